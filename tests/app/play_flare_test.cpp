// The sample stage's lamp ring flares while the camera looks along its
// light (early in the round's opening sweep, before it turns away): a
// battle frame's polygon dump holds the flare's wash over the whole picture
// and the sparkles on the lamps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/engine_run.h"
#include "app/poly_dump.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

TEST(PlayFlare, TheLampRingFlaresInABattle)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string dump = home.path + "/polys.txt";
        setenv("VELK_POLY_DUMP", dump.c_str(), 1);
        std::string out, log;
        ASSERT_EQ(run_script(home, "wait(40) quit()",
                             {"--battle", "--p1", "PIRA", "--stage", "PIRA", "--speed", "max", "--frames", "50",
                              "--shot", home.path + "/flare.png", "--shot-frame", "40"},
                             &out, &log),
                  0)
            << out << log;
        EXPECT_EQ(log.find("script stage."), std::string::npos) << log;
        std::istringstream lines(velk_test_read(dump));
        std::string line;
        int washes = 0, sparkle_quads = 0;
        bool after_wash = false;
        while (std::getline(lines, line)) {
            dump_poly p;
            const bool flat = dump_parse(line, &p) && p.texture == 0 && p.blend == 1 && p.corners == 4;
            if (flat && p.x[0] == 0 && p.y[0] == 0 && p.depth == 16) {
                washes++;
                after_wash = true;
            } else if (after_wash && flat) {
                sparkle_quads++;
            } else {
                after_wash = false;
            }
        }
        EXPECT_EQ(washes, 1) << "the flare's wash over the picture";
        EXPECT_GE(sparkle_quads, 2) << "a sparkle is two additive quads";
    });
}

} // namespace
