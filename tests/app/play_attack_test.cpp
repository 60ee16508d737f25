// A launched attack in a story battle on the sample disc: the attacker's
// scripted effect draws its streaks, stars, sparks, glow and shimmer from
// the dancer's own attack sheet, in the frame and in its polygon dump, and
// plays the sound of its throw from the dancer's own bank.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/engine_run.h"
#include "app/poly_dump.h"
#include "support/child.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

// The polygons drawn in the effects group before the attack mark, by what
// they sample: the attack sheet, nothing, or the finished frame.
struct effect_polys {
    int sheet = 0, untextured = 0, frame = 0, streak = 0;
};

effect_polys effects_of(const std::string &dump)
{
    effect_polys out;
    const std::size_t from = dump.find("\nG effects\n"), to = dump.find("\nH\n");
    if (from == std::string::npos || to == std::string::npos || to < from)
        return out;
    std::istringstream lines(dump.substr(from + 1, to - from));
    std::string line;
    while (std::getline(lines, line)) {
        dump_poly p;
        if (!dump_parse(line, &p))
            continue;
        if (p.texture == 0) {
            out.untextured++;
        } else if (p.texture == DUMP_FRAME_TEXTURE) {
            out.frame++;
        } else {
            out.sheet++;
            // The sheet's streak strip lies under its sixteen cells (v 64..79).
            out.streak += p.v[0] >= 64 ? 1 : 0;
        }
    }
    return out;
}

TEST(PlayAttack, ALaunchedAttackDrawsTheDancersEffect)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string shot = home.path + "/attack.png";
        const std::string dump = home.path + "/polys.txt";
        setenv("VELK_POLY_DUMP", dump.c_str(), 1);
        // One tick a frame: the attack button on every 37th frame until the
        // judging takes it, then the frame the volley (thrown on the beat
        // after the launch) is in full flight (the script ends on the shot's
        // frame).
        const std::string script = R"(
local launched
for i = 1, 470 do
  local b = state().battle
  if b and not launched and b.players[1].attacks < 2 then launched = i end
  if b and not launched and i % 37 == 0 then press('triangle') end
  wait()
end
expect(launched and launched < 440, 'the attack is launched before the shot')
log('launched at frame ' .. tostring(launched))
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--battle", "--p1", "NOMA", "--stage", "NOMA", "--speed", "max", "--frames", "490",
                              "--shot", shot, "--shot-frame", "470", "--cue-debug"},
                             &out, &log),
                  0)
            << out << log;
        EXPECT_EQ(log.find("script fx."), std::string::npos) << log;
        // The throw's sound (the strike's comes later in the attack clip,
        // after the shot: the normal round's recording hears it).
        EXPECT_NE(log.find("cue 0x1110: played"), std::string::npos) << "Noma's throw\n" << log;
        const effect_polys e = effects_of(velk_test_read(dump));
        EXPECT_GT(e.sheet, 0) << "stars, sparks and streaks from the attack sheet";
        EXPECT_GT(e.streak, 0) << "the streaks sample the sheet's strip";
        EXPECT_GT(e.untextured, 0) << "the glow";
        EXPECT_GT(e.frame, 0) << "the shimmer samples the finished frame";
        expect_shot_golden(shot, "battle_attack_volley.png");
    });
}

} // namespace
