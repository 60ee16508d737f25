// The sample stage's lamp ring flares while the camera looks along its
// light: a battle frame's polygon dump holds the flare's wash over the whole
// picture and the sparkles on the lamps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/engine_run.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

// One polygon line of the dump: texture, blend, corners, the first corner
// and the ordering depth.
struct poly {
    long long texture = -1;
    int blend = -1, corners = 0, depth = 0;
    double x0 = -1, y0 = -1;
};

bool parse(const std::string &line, poly *out)
{
    std::istringstream f(line);
    std::string tag, colour;
    int row = 0;
    if (!(f >> tag >> out->texture >> row >> out->blend >> out->corners) || tag != "P")
        return false;
    for (int k = 0; k < out->corners; k++) {
        double x = 0, y = 0, u = 0, v = 0;
        if (!(f >> x >> y >> u >> v >> colour))
            return false;
        if (k == 0) {
            out->x0 = x;
            out->y0 = y;
        }
    }
    return static_cast<bool>(f >> out->depth);
}

TEST(PlayFlare, TheLampRingFlaresInABattle)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string dump = home.path + "/polys.txt";
        setenv("VELK_POLY_DUMP", dump.c_str(), 1);
        std::string out, log;
        ASSERT_EQ(run_script(home, "wait(130) quit()",
                             {"--battle", "--p1", "PIRA", "--stage", "PIRA", "--speed", "max", "--frames", "130",
                              "--shot", home.path + "/flare.png", "--shot-frame", "120"},
                             &out, &log),
                  0)
            << out << log;
        EXPECT_EQ(log.find("script stage."), std::string::npos) << log;
        std::istringstream lines(velk_test_read(dump));
        std::string line;
        int washes = 0, sparkle_quads = 0;
        bool after_wash = false;
        while (std::getline(lines, line)) {
            poly p;
            const bool flat = parse(line, &p) && p.texture == 0 && p.blend == 1 && p.corners == 4;
            if (flat && p.x0 == 0 && p.y0 == 0 && p.depth == 16) {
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
