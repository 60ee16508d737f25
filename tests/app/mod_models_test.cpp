// Models and archives from outside tools, as a modder brings them to the
// game and to its checks: a stage whose pillars gltf-transform made GPU
// instances, models whose numbers are infinite, a dancer exported with +Z
// up, files that require an extension the reader does not read, a picture
// coded in a way the decoder does not read and a zip packed with bzip2. The
// check and the game each say the same thing of them, with what to do, and
// the battle draws what it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/gltf_fixture.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

using files = std::map<std::string, std::string>;

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string bytes_of(const std::vector<std::uint8_t> &b)
{
    return std::string(b.begin(), b.end());
}

void write_files(const std::string &dir, const files &m)
{
    for (const auto &[name, text] : m)
        ASSERT_TRUE(velk_write_file((dir + "/" + name).c_str(), text.data(), text.size(), 1)) << dir << "/" << name;
}

// The executable run as a modder runs it, with the test's home and mods
// folder: its output (both streams) and exit status.
std::string tool(const std::string &home, const std::string &mods, const std::string &args, int *status)
{
    std::string env = "VELK_SCRIPTS=" + home + "/content VELK_MODS=" + mods;
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env += std::string(" ") + v + "=" + home;
    return velk_test_run(env + " " VELK_BINARY_DIR "/bin/rivombalatero " + args + " 2>&1", status);
}

// The mod check of `mod`, with the sample disc's game data it loads the mod
// over, as a modder runs it.
std::string check_mod(const std::string &home, const std::string &mods, const std::string &mod, int *status)
{
    return tool(home, mods, "--check-mod " + mod + " --disc " VELK_SAMPLEDISC_DIR "/rivombalatero-sample", status);
}

// A headless battle of `p1` against the stage's dancer on `stage`, run as
// a player runs the game, shot at its last frame (the round plays from
// frame 200): the exit status, the game's log and the shot's path.
struct battle {
    int status = -1;
    std::string log, shot;
};

battle play(const velk_temp_dir &home, const std::string &mods, const std::string &stage, const std::string &p1)
{
    battle b;
    b.shot = home.file("battle.png");
    tool(home.path, mods,
         "--headless --battle --single --autoplay --stage " + stage + " --frames 301 --shot " + b.shot +
             " --shot-frame 300 " + (p1.empty() ? "" : "--p1 " + p1 + " ") + VELK_SAMPLEDISC_DIR "/rivombalatero-sample",
         &b.status);
    b.log = velk_test_read(home.file("rivombalatero/last_run.log"));
    return b;
}

// A stage of its own, CLUB, whose model is `model`, with whole lights and
// one camera; more files join it.
files club(const std::string &model, const files &more = {})
{
    std::string lights;
    for (const char *l : {"light0", "light1", "light2"})
        for (const char *row : {"_lcm = 4096 0 0 0 4096 0 0 0 4096\n", "_bk = 40 40 40\n", "_e0 = 0 0 0\n",
                                "_e2 = 0 1024 0\n"})
            lights += std::string(l) + row;
    files m = {{"mod.vdat", "[mod]\nname = Club\nauthor = Ann\nlicense = CC0\n\n[credits: what who license]\nall Ann "
                            "CC0\n"},
               {"custom_stages.lua", "return { CLUB = { name = 'Club', data = 'club.vdat', mesh = 'club.glb', "
                                     "music = '@chart',\n  camera = { { records = { {0, 1500, 4000, 0, 800, 0} } } } } }\n"},
               {"club.vdat", "[chart]\nbeats = 100\nbpm = 120\n\n[sections: turn beats name]\nfree 4 -\n\n[lights]\n" +
                                 lights},
               {"club.glb", model}};
    for (const auto &[name, text] : more)
        m[name] = text;
    return m;
}

// A stage model: a grey floor 6 units wide and six red pillars standing in
// a row behind the dancers, as six nodes of one mesh ("nodes"), as GPU
// instances of one node ("instances", as gltf-transform's `instance`
// writes them), or left out ("none"); `more` joins the JSON's top level.
std::string pillars(const std::string &how, const std::string &more = "")
{
    std::vector<std::uint8_t> bin;
    gft::put_floats(bin, {-3, 0, -3, 3, 0, -3, 3, 0, 3, -3, 0, 3}); // floor: 48 bytes at 0
    for (float y : {0.0f, 1.5f})                                    // pillar: 96 bytes at 48
        gft::put_floats(bin, {-0.15f, y, -0.15f, 0.15f, y, -0.15f, 0.15f, y, 0.15f, -0.15f, y, 0.15f});
    for (unsigned i : {0, 2, 1, 0, 3, 2}) // 12 bytes at 144
        velk_test_le16(bin, i);
    for (unsigned i : {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 5, 1, 0, 4, 5, 1, 6, 2, 1, 5, 6,
                       2, 7, 3, 2, 6, 7, 3, 4, 0, 3, 7, 4}) // 72 bytes at 156
        velk_test_le16(bin, i);
    const float xs[6] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f};
    for (float x : xs) // 72 bytes at 228
        gft::put_floats(bin, {x, 0, -1.5f});
    std::string nodes = R"({"name":"floor","mesh":0,"children":[1]},)";
    if (how == "instances") {
        nodes += R"({"name":"pillars","mesh":1,"extensions":{"EXT_mesh_gpu_instancing":{"attributes":{"TRANSLATION":4}}}})";
    } else if (how == "nodes") {
        nodes += R"({"name":"pillars","children":[2,3,4,5,6,7]})";
        for (float x : xs)
            nodes += R"(,{"name":"pillar","mesh":1,"translation":[)" + std::to_string(x) + ",0,-1.5]}";
    } else {
        nodes += R"({"name":"pillars"})";
    }
    const std::string json =
        R"({"asset":{"version":"2.0"},"extensionsUsed":["EXT_mesh_gpu_instancing"],"buffers":[{"byteLength":300}],)"
        R"("bufferViews":[{"byteLength":48},{"byteOffset":48,"byteLength":96},{"byteOffset":144,"byteLength":12},)"
        R"({"byteOffset":156,"byteLength":72},{"byteOffset":228,"byteLength":72}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":8,"type":"VEC3"},)"
        R"({"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"},)"
        R"({"bufferView":3,"componentType":5123,"count":36,"type":"SCALAR"},)"
        R"({"bufferView":4,"componentType":5126,"count":6,"type":"VEC3"}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.5,0.5,0.6,1]},"doubleSided":true},)"
        R"({"pbrMetallicRoughness":{"baseColorFactor":[1,0.2,0.1,1]},"doubleSided":true}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":2,"material":0}]},)"
        R"({"primitives":[{"attributes":{"POSITION":1},"indices":3,"material":1}]}],)"
        R"("scenes":[{"nodes":[0]}],"nodes":[)" +
        nodes + "]" + more + "}";
    return bytes_of(gft::glb(json, bin));
}

std::string assimp(const std::string &name)
{
    return velk_test_read("/usr/share/assimp/models/glTF2/" + name);
}

} // namespace

// A stage whose six pillars are GPU instances of one node (gltf-transform's
// `instance` and its default `optimize` write them so) stands all six, as
// the same stage written as six nodes does: the check counts their
// triangles and the battle's picture is the same to the byte, and not the
// picture of the stage without pillars. The instances were once passed
// over without a word, and five pillars of six were missing.
TEST(ModModels, InstancedPillarsAllStand)
{
    velk_temp_dir shots;
    for (const char *how : {"instances", "nodes", "none"}) {
            velk_temp_dir home;
            const std::string mods = home.file("mods");
            write_files(mods + "/club", club(pillars(how)));
            int status = -1;
            const std::string check = check_mod(home.path, mods, mods + "/club", &status);
            EXPECT_EQ(status, 0) << check;
            if (std::string(how) != "none") {
                // The floor's two long triangles are split into 16 at load.
                EXPECT_TRUE(has(check, "club.glb: stage CLUB: 8 nodes, 88 triangles, 0 pictures\n")) << check;
            }
            const battle b = play(home, mods, "CLUB", "");
            ASSERT_EQ(b.status, 0) << b.log;
            // Nothing said of the stage but how its long floor is drawn.
            std::istringstream lines(b.log);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(line.find("custom stage CLUB") == std::string::npos ||
                            line.find("longer than 4096 units on a side are drawn as") != std::string::npos)
                    << line;
            ASSERT_EQ(std::rename(b.shot.c_str(), shots.file(std::string(how) + ".png").c_str()), 0);
    }
    const std::string instances = velk_test_read(shots.file("instances.png"));
    ASSERT_FALSE(instances.empty());
    EXPECT_TRUE(instances == velk_test_read(shots.file("nodes.png")))
        << "the instanced stage's picture is not the six nodes' one";
    EXPECT_FALSE(velk_test_read(shots.file("nodes.png")) == velk_test_read(shots.file("none.png")))
        << "the pillars are not in the picture";
}

// Models whose positions are infinite or NaN (assimp's BoxWithInfinites, a
// dancer of one triangle with one NaN corner) are refused by the check and
// by the game, each naming the mesh and how many positions: a dancer's
// round cannot be loaded and its notice says why; a stage model is left out
// with a log line. Such a dancer once passed the check with no height and
// stood invisible in the battle with nothing said.
TEST(ModModels, PositionsNotFiniteAreRefused)
{
    const std::string box = assimp("BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb");
    if (box.empty())
        GTEST_FAIL() << "assimp-testmodels is not installed (tools/deps.sh installs it)";
    std::vector<std::uint8_t> bin;
    gft::put_floats(bin, {0, 0, 0, 1, NAN, 0, 0, 1, 0});
    const std::string nan = bytes_of(gft::glb(gft::one_triangle(""), bin));
    const std::string box_says = "mesh Mesh: 24 of 24 positions are infinite or not a number: mend the model and "
                                 "export it again";
    struct row {
        const char *what;
        std::string model;
        bool stage;
        std::string says;
    };
    const row rows[] = {
        {"BoxWithInfinites as a dancer", box, false, box_says},
        {"one NaN corner", nan, false,
         "mesh 0: 1 of 3 positions are infinite or not a number: mend the model and export it again"},
        {"BoxWithInfinites as a stage", box, true, box_says},
    };
    for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            velk_temp_dir home;
            const std::string mods = home.file("mods"), mod = mods + "/club";
            files m = club(r.stage ? r.model : pillars("nodes"));
            if (!r.stage) {
                m["data/roster.vdat"] = "[dancers: code base]\nVOID -\n";
                m["data/dancers/void.vdat"] = "[dancer]\nname = Void\nmodel = void.glb\nunit = 1000\nstage = CLUB\n";
                m["data/dancers/void.glb"] = r.model;
            }
            write_files(mod, m);
            const std::string file = r.stage ? "club.glb" : "data/dancers/void.glb", model = mod + "/" + file;
            int status = -1;
            const std::string check = check_mod(home.path, mods, mod, &status);
            EXPECT_EQ(status, 1) << check;
            EXPECT_TRUE(has(check, "error: " + file + ": " + r.says + "\n")) << check;
            if (!r.stage) {
                const std::string alone = tool(home.path, mods, "--check-model " + model, &status);
                EXPECT_EQ(status, 1) << alone;
                EXPECT_EQ(alone, "error: " + model + ": " + r.says + "\n");
            }
            const battle b = play(home, mods, "CLUB", r.stage ? "" : "VOID");
            if (r.stage) {
                EXPECT_TRUE(has(b.log, "custom stage CLUB: " + model + ": " + r.says + "\n")) << b.log;
            } else {
                EXPECT_TRUE(has(b.log, "this round cannot be loaded: NO DANCER FILE void.glb: " + r.says)) << b.log;
                EXPECT_TRUE(has(b.log, "notice: This round cannot be loaded / NO DANCER FILE void.glb / ")) << b.log;
            }
    }
}

// A dancer exported with +Z up lies on its side: the check and the game's
// log say so and to export it with +Y up, and how tall it stands then (the
// check once named a unit from its thickness, which made a giant lying on
// the floor).
TEST(ModModels, ADancerOnItsSideIsToldToStandUp)
{
    const std::string lying = gft::z_up_dancer();
    ASSERT_FALSE(lying.empty());
    velk_temp_dir home;
    const std::string mods = home.file("mods"), mod = mods + "/club";
    files m = club(pillars("nodes"));
    m["data/roster.vdat"] = "[dancers: code base]\nLIE -\n";
    m["data/dancers/lie.vdat"] =
        "[dancer]\nname = Lie\nmodel = lie.glb\nskinning = smooth\nunit = 13000\nstage = CLUB\n";
    m["data/dancers/lie.glb"] = lying;
    write_files(mod, m);
    const std::string says = mod + "/data/dancers/lie.glb: lies on its side in a battle (unit 13000, scale 131): 769 "
                                   "units long along z and 166 tall, as a model exported with +Z up: re-export it "
                                   "with +Y up; it then stands 769 units tall";
    int status = -1;
    const std::string check = check_mod(home.path, mods, mod, &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_TRUE(has(check, "warning: " + says.substr(mod.size() + 1) + "\n")) << check;
    EXPECT_FALSE(has(check, "[dancer] unit =")) << check;
    const battle b = play(home, mods, "CLUB", "LIE");
    EXPECT_EQ(b.status, 0) << b.log;
    EXPECT_TRUE(has(b.log, "glTF dancer LIE: " + says + "\n")) << b.log;
}

// Files the readers refuse, each with what to do, from the check and the
// game alike: stage models that require quantized geometry or WebP pictures
// (gltf-transform's `quantize` and `webp` write them), a stage model's
// picture saved as an arithmetic-coded JPEG (once only "not a readable PNG
// or JPEG"), and a mod zipped with bzip2 (once "a compression method the
// engine does not read", naming none).
TEST(ModModels, RefusalsSayWhatToDo)
{
    velk_temp_dir tools;
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; i++)
        ppm += std::string{static_cast<char>(4 * i), static_cast<char>(100), static_cast<char>(255 - 4 * i)};
    ASSERT_TRUE(velk_write_file(tools.file("wall.ppm").c_str(), ppm.data(), ppm.size(), 0));
    int made = -1;
    velk_test_run("cjpeg -arithmetic -outfile " + tools.file("wall.jpg") + " " + tools.file("wall.ppm"), &made);
    ASSERT_EQ(made, 0) << "cjpeg (libjpeg-turbo-progs) is missing: tools/deps.sh installs it";
    const std::string arithmetic = velk_test_read(tools.file("wall.jpg"));
    const std::string required = ", which this reader does not read: ";
    struct row {
        const char *what;
        files mod;
        std::string check; // the check's error, of the mod's file
        std::string game;  // the game's log line
        bool zip = false;
    };
    const row rows[] = {
        {"quantized geometry", club(pillars("nodes", R"(,"extensionsRequired":["KHR_mesh_quantization"])")),
         "error: club.glb: the file requires the extension KHR_mesh_quantization" + required +
             "run gltf-transform dequantize on it\n",
         "custom stage CLUB: MODS/club/club.glb: the file requires the extension KHR_mesh_quantization" + required +
             "run gltf-transform dequantize on it\n"},
        {"WebP pictures", club(pillars("nodes", R"(,"extensionsRequired":["EXT_texture_webp"])")),
         "error: club.glb: the file requires the extension EXT_texture_webp" + required +
             "re-export its images as PNG or JPEG\n",
         "custom stage CLUB: MODS/club/club.glb: the file requires the extension EXT_texture_webp" + required +
             "re-export its images as PNG or JPEG\n"},
        {"an arithmetic-coded JPEG", club(pillars("nodes", R"(,"images":[{"uri":"wall.jpg"}])"), {{"wall.jpg", arithmetic}}),
         "error: wall.jpg: is an arithmetic-coded JPEG, which is not read: save it as a baseline JPEG of YCbCr or "
         "grey colours, or an 8-bit RGB or RGBA PNG\n",
         "custom stage CLUB: MODS/club/wall.jpg: is an arithmetic-coded JPEG, which is not read: save it as a "
         "baseline JPEG of YCbCr or grey colours, or an 8-bit RGB or RGBA PNG\n"},
        {"a zip packed with bzip2", club(pillars("nodes")),
         "error: MODS/club.zip: an entry packed with bzip2 (method 12), which the engine does not read: pack the mod "
         "again with deflate or store (rivombalatero --pack-mod FOLDER, or zip -r): club/",
         "mods: MODS/club.zip: an entry packed with bzip2 (method 12), which the engine does not read: pack the mod "
         "again with deflate or store (rivombalatero --pack-mod FOLDER, or zip -r): club/",
         true},
    };
    for (const row &r : rows) {
            SCOPED_TRACE(r.what);
            velk_temp_dir home;
            const std::string mods = home.file("mods");
            auto in_mods = [&](std::string text) {
                const std::size_t at = text.find("MODS");
                return at == std::string::npos ? text : text.replace(at, 4, mods);
            };
            std::string target = mods + "/club";
            if (r.zip) {
                // Packed in a folder beside the mods, the zip alone in them.
                write_files(home.file("src/club"), r.mod);
                ASSERT_TRUE(velk_make_dirs(mods.c_str()));
                int zipped = -1;
                velk_test_run("cd " + home.file("src") + " && zip -q -r -Z bzip2 " + mods + "/club.zip club", &zipped);
                ASSERT_EQ(zipped, 0);
                target += ".zip";
            } else {
                write_files(target, r.mod);
            }
            int status = -1;
            const std::string check = check_mod(home.path, mods, target, &status);
            EXPECT_EQ(status, 1) << check;
            EXPECT_TRUE(has(check, in_mods(r.check))) << check;
            const battle b = play(home, mods, r.zip ? "DOVA" : "CLUB", "");
            EXPECT_EQ(b.status, 0) << b.log;
            EXPECT_TRUE(has(b.log, in_mods(r.game))) << b.log;
    }
}
