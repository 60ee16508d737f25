// What a battle on the sample disc shows of its stage and dancers beyond the
// bodies: the panorama's horizon, the background colour the stage modules
// give with the score tier, the dancers' body shadows and a companion, each
// from a headless battle's shot and polygon dump; the free perspective view;
// the shadows in the refined depth mode under OpenGL, in a window; a mod's
// own stage made with glTF-Transform, its textured board and its one big
// floor quad, on each renderer in the console-exact and enhanced pictures.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/mod_run.h"
#include "support/child.h"
#include "support/temp_dir.h"

namespace {

// One polygon of the dump: its blend mode, corners (on the 512-wide screen),
// corner colours and ordering depth.
struct dumped_poly {
    int blend = 0;
    int corners = 0;
    std::vector<double> xs, ys;
    std::vector<std::string> colours;
    long depth = 0;
};

// The polygons of a dump by the draw group they were drawn in.
std::map<std::string, std::vector<dumped_poly>> by_group(const std::string &dump)
{
    std::map<std::string, std::vector<dumped_poly>> out;
    std::istringstream in(dump);
    std::string line, group = "none";
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tag;
        w >> tag;
        if (tag == "G") {
            w >> group;
        } else if (tag == "P") {
            dumped_poly p;
            unsigned texture = 0, row = 0;
            w >> texture >> row >> p.blend >> p.corners;
            for (int c = 0; c < p.corners; c++) {
                double x = 0, y = 0, u = 0, v = 0;
                std::string rgb;
                w >> x >> y >> u >> v >> rgb;
                p.xs.push_back(x);
                p.ys.push_back(y);
                p.colours.push_back(rgb);
            }
            w >> p.depth;
            out[group].push_back(p);
        }
    }
    return out;
}

// A headless battle that plays itself, shot at `frame` with its polygon
// dump; `env` is set for the run (name, value pairs).
struct battle_run {
    std::string shot, dump, out, log;
    int status = -1;
};

battle_run run_battle(const velk_temp_dir &home, std::vector<std::string> args, int frame,
                      const std::vector<std::pair<const char *, const char *>> &env = {})
{
    battle_run r;
    r.shot = home.path + "/battle.png";
    const std::string dump = home.path + "/polys.txt";
    setenv("VELK_POLY_DUMP", dump.c_str(), 1);
    for (const auto &[name, value] : env)
        setenv(name, value, 1);
    args.insert(args.begin(), {"--battle", "--autoplay", "--frames", std::to_string(frame + 1), "--shot", r.shot,
                               "--shot-frame", std::to_string(frame)});
    r.status = run_script(home, "wait(" + std::to_string(frame) + ") quit()", args, &r.out, &r.log);
    r.dump = velk_test_read(dump);
    return r;
}

// The shot's pixel at (x, y) as 0xRRGGBB.
std::uint32_t pixel(const std::string &shot, int x, int y)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, shot.c_str()))
        return 0xFFFFFFFFu;
    img.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) || x >= static_cast<int>(img.width) ||
        y >= static_cast<int>(img.height))
        return 0xFFFFFFFFu;
    const std::uint8_t *p = &px[(static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 3];
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

} // namespace

// LIRE's data file gives it the panorama module and the horizon behaviour:
// the sky, peaks and hills are drawn in the stage group behind everything
// (band 0 at depth 0xFFFE, band 1 at 0xFFFD), and show in the picture's top
// corners above the stage's walls.
TEST(StageLook, PanoramaDrawsTheHorizonBehindTheStage)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const battle_run r = run_battle(home, {"--stage", "LIRE"}, 400);
        ASSERT_EQ(r.status, 0) << r.out << r.log;
        int bands[2] = {0, 0};
        auto groups = by_group(r.dump);
        for (const dumped_poly &p : groups["stage"])
            if (p.depth == 0xFFFE || p.depth == 0xFFFD)
                bands[0xFFFE - p.depth]++;
        EXPECT_GT(bands[0], 0) << "the far band's sky and peaks";
        EXPECT_GT(bands[1], 0) << "the near band's hills";
        expect_shot_golden(r.shot, "stage_panorama.png");
    });
}

// The background (the frame's clear colour, seen above the walls, where
// these stages leave their sky open): DOVA names clear_fade over its
// clear_colours table, night blue at the round's start and on through violet
// to a dusk orange, which it reaches at the second cap (8192, 16 a frame)
// while the tier stays at 2. TUPA names clear_tier, a deep red from tier 1
// and black below it; its sky is added to the background, so that from the
// front camera (looking in over the front wall) the band above the walls is
// a dusk sky at tier 0, nowhere black, and at tier 1 every pixel of it is
// brighter by exactly the tier colour.
TEST(StageLook, BackgroundFollowsTheScoreTier)
{
    struct row {
        const char *stage, *tier;
        int tick;
        std::uint32_t colour;
    };
    const row rows[] = {
        {"DOVA", "0", 150, 0x100C28},
        {"DOVA", "2", 700, 0x963C28},
    };
    for (const row &w : rows)
        velk_test_in_child([&w] {
            velk_temp_dir home;
            const battle_run r = run_battle(home, {"--stage", w.stage}, w.tick, {{"VELK_FORCE_TIER", w.tier}});
            ASSERT_EQ(r.status, 0) << r.out << r.log;
            const picture p = read_shot(r.shot);
            ASSERT_GT(p.w, 0) << r.shot;
            if (w.tick > 150) {
                // The fade's last colour over the open sky, a good part of
                // the picture.
                int seen = 0;
                for (int y = 0; y < p.h; y++)
                    for (int x = 0; x < p.w; x++)
                        seen += p.at(x, y) == w.colour;
                EXPECT_GT(seen, 2000) << w.stage << " at tier " << w.tier << ": the fade's end colour";
                expect_shot_golden(r.shot, "stage_clear_fade.png");
                return;
            }
            // The camera may stand so that a wall or the sky panel fills the
            // top left corner: the background is looked for along the whole
            // top row.
            int seen = 0;
            for (int x = 0; x < p.w; x++)
                seen += p.at(x, 0) == w.colour;
            EXPECT_GT(seen, 0) << w.stage << " at tier " << w.tier << ": the top left is 0x" << std::hex
                               << pixel(r.shot, 0, 0);
        });
    // The tier turns from 0 to 1 at tick 400, while the front camera holds
    // still: a shot two ticks before and two after.
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string low = home.path + "/low.png", high = home.path + "/high.png";
        setenv("VELK_FORCE_TIER", "0,400:1", 1);
        std::string out, log;
        const std::string script = "expect(wait_until(function(s) return s.battle and s.battle.tick >= 398 end, 3000), "
                                   "'tick 398') shot('" + low + "') wait(4) shot('" + high + "') quit()";
        ASSERT_EQ(run_script(home, script, {"--battle", "--autoplay", "--stage", "TUPA"}, &out, &log), 0) << out << log;
        const picture a = read_shot(low), b = read_shot(high);
        ASSERT_GT(a.w, 0) << low;
        ASSERT_EQ(a.w, b.w);
        ASSERT_EQ(a.h, b.h);
        constexpr std::uint32_t TIER = 0x501828;
        auto plus_tier = [&](std::uint32_t c) {
            std::uint32_t sum = 0;
            for (int shift : {0, 8, 16})
                sum |= std::min<std::uint32_t>(255, (c >> shift & 255) + (TIER >> shift & 255)) << shift;
            return sum;
        };
        // The top twentieth of the picture, above the HUD's lines: sky over
        // the side walls left and right, over the back wall between them.
        int black = 0, tinted = 0, band = 0;
        for (int y = 0; y < a.h / 20; y++)
            for (int x = 0; x < a.w; x++) {
                band++;
                black += a.at(x, y) == 0;
                tinted += b.at(x, y) == plus_tier(a.at(x, y));
            }
        EXPECT_EQ(black, 0) << "of " << band << " pixels above the walls at tier 0";
        EXPECT_EQ(tinted, band) << "pixels brighter by the tier colour at tier 1";
    });
}

// Both dancers throw shadows: grey (48) polygons subtracted from the floor at
// the far depth 0xFFE0, in the shadow groups of their sides; on the debug
// stage's plain floor with a disc dancer's shadow pieces against a glTF
// dancer's whole body. RUDA brings its companion, drawn in its own group.
TEST(StageLook, DancersThrowShadowsAndACompanionComes)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const battle_run r = run_battle(home, {"--stage", "DEBUG", "--p2", "VEXA"}, 400);
        ASSERT_EQ(r.status, 0) << r.out << r.log;
        auto groups = by_group(r.dump);
        for (const char *side : {"shadow1", "shadow2"}) {
            const std::vector<dumped_poly> &polys = groups[side];
            ASSERT_FALSE(polys.empty()) << side;
            for (const dumped_poly &p : polys) {
                EXPECT_EQ(p.blend, 2) << side;
                EXPECT_EQ(p.depth, 0xFFE0) << side;
                for (const std::string &c : p.colours)
                    EXPECT_EQ(c, "303030") << side;
            }
        }
        expect_shot_golden(r.shot, "stage_shadows.png");
    });
    velk_test_in_child([] {
        velk_temp_dir home;
        const battle_run r = run_battle(home, {"--p1", "RUDA"}, 150);
        ASSERT_EQ(r.status, 0) << r.out << r.log;
        auto groups = by_group(r.dump);
        EXPECT_GT(groups["companion1"].size(), 10u) << "RUDA's drone";
        EXPECT_TRUE(groups["companion2"].empty());
        EXPECT_FALSE(groups["shadow1"].empty());
    });
}

// The free perspective view draws the stage and both dancers through the
// round's own camera and through the plain look-at camera: faces of the
// stage, the floor and each dancer lie whole on the picture. It once looked
// down the other axis and drew nothing but the HUD over the clear colour.
TEST(StageLook, ThePerspectiveViewDrawsTheScene)
{
    struct row {
        const char *camera, *golden;
    };
    const row rows[] = {{"original", "stage_free_view.png"}, {"lookat", "stage_free_view_lookat.png"}};
    for (const row &w : rows)
        velk_test_in_child([&w] {
            velk_temp_dir home;
            const battle_run r = run_battle(home, {"--projection", "perspective", "--camera", w.camera}, 200);
            ASSERT_EQ(r.status, 0) << r.out << r.log;
            auto groups = by_group(r.dump);
            for (const char *group : {"stage", "floor", "dancer1", "dancer2"}) {
                const std::vector<dumped_poly> &polys = groups[group];
                std::size_t seen = 0;
                for (const dumped_poly &p : polys) {
                    bool in = true;
                    for (std::size_t c = 0; c < p.xs.size(); c++)
                        in = in && p.xs[c] >= 0 && p.xs[c] < 1024 && p.ys[c] >= 0 && p.ys[c] <= 256;
                    seen += in;
                }
                EXPECT_GE(seen, 10u) << w.camera << ": " << group << ", " << seen << " of " << polys.size();
            }
            expect_shot_golden(r.shot, w.golden);
        });
}

// The shadows in the refined depth mode under OpenGL: each is depth-tested
// among the dancers' own faces, so that where its pieces overlap (a limb's
// print over the body's) the floor is darkened once. The paused battle shot
// with shadows and without them differs by the shadows' grey 48 alone, never
// by twice or three times it.
TEST(StageLook, ShadowsDarkenTheFloorOnceInTheRefinedDepthMode)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
        const std::string on = home.path + "/on.png", off = home.path + "/off.png";
        const std::string script = R"(
for i = 1, 3000 do
  if state().battle and state().battle.tick and state().battle.tick >= 300 then break end
  wait()
end
console('pause')
wait(5)
shot(')" + on + R"(')
wait(2)
console('shadows off')
wait(5)
shot(')" + off + R"(')
wait(2)
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script,
                             {"--settings", settings, "--battle", "--autoplay", "--gl", "--depth", "refined", "--stage",
                              "DEBUG", "--p2", "VEXA"},
                             &out, &log, false),
                  0)
            << out << log;
        const std::vector<std::uint32_t> a = read_shot(on).px, b = read_shot(off).px;
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        std::map<int, int> darker; // grey differences by their size
        for (std::size_t i = 0; i < a.size(); i++) {
            int d[3];
            for (int c = 0; c < 3; c++)
                d[c] = static_cast<int>((b[i] >> (8 * c)) & 0xFF) - static_cast<int>((a[i] >> (8 * c)) & 0xFF);
            if (d[0] > 0 && d[0] == d[1] && d[1] == d[2])
                darker[d[0]]++;
        }
        EXPECT_GT(darker[48], 200) << "the shadows' grey on the floor";
        for (const auto &[by, count] : darker)
            EXPECT_LE(by, 48) << count << " pixels darkened by " << by;
    });
}

// A mod's dancer whose body is a smooth-skinned glTF model in metres as
// three.js exports it, given a unit that makes it as tall as the disc's
// dancers, in the default (console-exact) projection: the body stands with
// its width and bends at the spine. Its skinned vertices once stayed in
// metres, which the projection's whole numbers flattened into a line.
TEST(StageLook, SmoothSkinnedGltfDancerShowsItsBody)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string mod = home.file("mods/body/");
        const std::string model = velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/threejs_dancer.glb");
        ASSERT_FALSE(model.empty());
        const std::pair<const char *, std::string> files[] = {
            {"mod.vdat", "[mod]\nname = body\n"},
            {"data/roster.vdat", "[dancers: code base]\nGLTD DOVA\n"},
            {"data/dancers/gltd.vdat", "[dancer]\nmodel = gltd/body.glb\nskinning = smooth\nunit = 14000\n"},
            {"data/dancers/gltd/body.glb", model},
        };
        for (const auto &[name, text] : files)
            ASSERT_TRUE(velk_write_file((mod + name).c_str(), text.data(), text.size(), 1)) << name;
        const std::string mods = home.file("mods");
        const battle_run r = run_battle(home, {"--stage", "DEBUG", "--p2", "GLTD"}, 400, {{"VELK_MODS", mods.c_str()}});
        ASSERT_EQ(r.status, 0) << r.out << r.log;
        ASSERT_NE(r.out.find("DOVA vs GLTD"), std::string::npos) << r.out;
        // On the 512 x 256 screen: a standing dancer's height, and faces
        // with room in them (a flattened body's faces are lines).
        const std::vector<dumped_poly> body = by_group(r.dump)["dancer2"];
        ASSERT_GT(body.size(), 100u);
        double top = 1e9, bottom = -1e9;
        std::size_t flat = 0;
        for (const dumped_poly &p : body) {
            double area = 0;
            for (std::size_t c = 0; c < p.xs.size(); c++) {
                const std::size_t d = (c + 1) % p.xs.size();
                area += p.xs[c] * p.ys[d] - p.xs[d] * p.ys[c];
                top = std::min(top, p.ys[c]);
                bottom = std::max(bottom, p.ys[c]);
            }
            flat += std::fabs(area) < 2.0; // twice the area: under a pixel
        }
        EXPECT_GT(bottom - top, 70.0) << "the body's height";
        EXPECT_LT(flat, body.size() / 20) << "faces flattened into lines";
        expect_shot_golden(r.shot, "battle_gltf_smooth.png");
    });
}

namespace {

// What a pixel of the own stage's shot shows: one of the board picture's
// four colours (in its quadrant order), the floor's magenta, or else.
enum class board_seen { red, green, blue, yellow, floor, other };

board_seen board_colour_of(std::uint32_t c)
{
    const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    if (r > 200 && g < 60 && b < 60)
        return board_seen::red;
    if (g > 200 && r < 60 && b < 60)
        return board_seen::green;
    if (b > 200 && r < 60 && g < 60)
        return board_seen::blue;
    if (r > 200 && g > 200 && b < 60)
        return board_seen::yellow;
    if (g < 40 && r > 60 && b > 60 && std::abs(r - b) < 40)
        return board_seen::floor;
    return board_seen::other;
}

bool on_board(board_seen s)
{
    return s == board_seen::red || s == board_seen::green || s == board_seen::blue || s == board_seen::yellow;
}

struct own_stage_row {
    const char *name;
    const char *renderer; // VELK_RENDERER, or null: headless (the software picture)
    const char *preset;
    double near_floor;    // the share of the picture's bottom quarter the floor covers at least
    const char *model = "own_stage.glb"; // in tests/fixtures/gltf
};

void PrintTo(const own_stage_row &row, std::ostream *os)
{
    *os << row.name;
}

class OwnStageShots : public testing::TestWithParam<own_stage_row> {};

} // namespace

// A mod's own stage as a modder makes one (tests/fixtures/gltf/own_stage.glb,
// by glTF-Transform): a 2 x 2 m board textured with a picture of four
// colours and one floor quad 16 m across that reaches under and behind the
// camera, shot a few ticks into the round on each renderer, in the
// console-exact and the enhanced picture. Each colour covers most of its own
// quarter of the board (the stage's texture coordinates were once left in
// the 0..1 of the file, which drew the picture's top left texel over all of
// it). The floor shows round and below the board, and near the camera:
// there the console-exact picture leaves out the floor's pieces that pass
// under the eye or past the GPU's size limit (the floor was once one piece,
// and vanished whole), and the enhanced picture cuts them to what shows (it
// once dropped them, the cut pieces being past the limit). The same stage as
// Blender writes it with its objects mirrored (blender/mirror.glb: scaled -1
// in x, their one-sided faces turned over by glTF's rule, once when the
// model is built, for every picture) shows the same on each renderer: it
// once showed nothing, every face drawn from behind.
TEST_P(OwnStageShots, TheBoardsPictureAndTheFloorShow)
{
    const own_stage_row &row = GetParam();
    if (row.renderer)
        VELK_NEED_DISPLAY();
    velk_test_in_child([&row] {
        if (row.renderer) {
            ASSERT_TRUE(pin_video_libraries());
            setenv("VELK_RENDERER", row.renderer, 1);
        }
        velk_temp_dir home, conf;
        const std::string mods = home.file("mods");
        write_mod(mods + "/own",
                  {{"mod.vdat", "[mod]\nname = own\n"},
                   {"custom_stages.lua",
                    "return { OWNS = { name = 'Own', data = 'own/own.vdat', mesh = 'own/own.glb', music = '@chart',\n"
                    "  camera = { { records = { {-4000, 1600, 4500, -4000, 1000, -1000} } } } } }\n"},
                   {"own/own.vdat", "[chart]\nbeats = 100\nbpm = 120\n\n[sections: turn beats name]\nfree 4 -\n"},
                   {"own/own.glb", velk_test_read(std::string(VELK_TEST_SOURCE_DIR "/fixtures/gltf/") + row.model)}});
        setenv("VELK_MODS", mods.c_str(), 1);
        const std::string shot = home.file("own.png");
        const std::string script = "expect(wait_until(function(s) return s.battle and s.battle.tick and "
                                   "s.battle.tick >= 40 end, 3000), 'the round') shot('" + shot + "') wait(2) quit()";
        std::vector<std::string> args = {"--battle", "--single", "--stage", "OWNS", "--preset", row.preset};
        if (row.renderer) {
            const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
            ASSERT_FALSE(settings.empty());
            args.insert(args.end(), {"--settings", settings, "--speed", "max"});
        }
        std::string out, log;
        ASSERT_EQ(run_script(home, script, args, &out, &log, !row.renderer), 0) << out << log;
        if (row.renderer) {
            EXPECT_NE((out + log).find(std::string(row.renderer) == "gl" ? "renderer: OpenGL" : "(Vulkan"),
                      std::string::npos)
                << "drawn by " << row.renderer << ":\n" << out << log;
        }
        const picture pic = read_shot(shot);
        ASSERT_GT(pic.w, 0) << shot;

        // The board: the rows and columns that hold its colours.
        int x0 = pic.w, x1 = -1, y0 = pic.h, y1 = -1;
        for (int y = 0; y < pic.h; y++) {
            int n = 0;
            for (int x = 0; x < pic.w; x++)
                n += on_board(board_colour_of(pic.at(x, y)));
            if (n >= pic.w / 20) {
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
        for (int x = 0; x < pic.w; x++) {
            int n = 0;
            for (int y = 0; y < pic.h; y++)
                n += on_board(board_colour_of(pic.at(x, y)));
            if (n >= pic.h / 20) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
        }
        ASSERT_GT(x1 - x0, pic.w / 10) << "the board's width";
        ASSERT_GT(y1 - y0, pic.h / 10) << "the board's height";
        // Each quarter, less a tenth at its sides, mostly in its own colour.
        const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        const board_seen want[4] = {board_seen::red, board_seen::green, board_seen::blue, board_seen::yellow};
        for (int q = 0; q < 4; q++) {
            const int qx0 = q % 2 ? mx : x0, qx1 = q % 2 ? x1 : mx, qy0 = q / 2 ? my : y0, qy1 = q / 2 ? y1 : my;
            const int dx = (qx1 - qx0) / 10, dy = (qy1 - qy0) / 10;
            int own = 0, all = 0;
            for (int y = qy0 + dy; y < qy1 - dy; y++)
                for (int x = qx0 + dx; x < qx1 - dx; x++) {
                    all++;
                    own += board_colour_of(pic.at(x, y)) == want[q];
                }
            EXPECT_GT(own, all * 6 / 10) << "quarter " << q << " of the board (" << x0 << ".." << x1 << ", " << y0
                                         << ".." << y1 << "): " << own << " of " << all << " pixels in its colour";
        }
        // The floor round the board's foot, and in the picture's bottom
        // quarter, near the camera.
        // (Over the board's columns and half its width each side: a window's
        // console-exact picture stands between black bars.)
        const int fx0 = std::max(0, x0 - (x1 - x0) / 2), fx1 = std::min(pic.w, x1 + (x1 - x0) / 2);
        auto floor_share = [&](int from, int to) {
            int n = 0, all = 0;
            for (int y = from; y < to; y++)
                for (int x = fx0; x < fx1; x++) {
                    all++;
                    n += board_colour_of(pic.at(x, y)) == board_seen::floor;
                }
            return all ? static_cast<double>(n) / all : 0.0;
        };
        const int below = y1 + (pic.h - y1) / 20;
        EXPECT_GT(floor_share(below, below + (pic.h - y1) / 4), 0.9) << "the floor round the board's foot";
        EXPECT_GT(floor_share(pic.h * 3 / 4, pic.h), row.near_floor) << "the floor near the camera";
    });
}

INSTANTIATE_TEST_SUITE_P(Renderers, OwnStageShots,
                         testing::Values(own_stage_row{"software_original", nullptr, "original", 0.5},
                                         own_stage_row{"software_enhanced", nullptr, "enhanced", 0.85},
                                         own_stage_row{"gl_original", "gl", "original", 0.5},
                                         own_stage_row{"gl_enhanced", "gl", "enhanced", 0.85},
                                         own_stage_row{"vulkan_original", "vulkan", "original", 0.5},
                                         own_stage_row{"vulkan_enhanced", "vulkan", "enhanced", 0.85},
                                         own_stage_row{"software_original_mirror", nullptr, "original", 0.5,
                                                       "blender/mirror.glb"},
                                         own_stage_row{"gl_enhanced_mirror", "gl", "enhanced", 0.85,
                                                       "blender/mirror.glb"},
                                         own_stage_row{"vulkan_enhanced_mirror", "vulkan", "enhanced", 0.85,
                                                       "blender/mirror.glb"}),
                         [](const testing::TestParamInfo<own_stage_row> &info) { return std::string(info.param.name); });
