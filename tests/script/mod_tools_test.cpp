// The mod tools: the checker on a good mod and on a table of mods with one
// fault each (every finding with its level), hostile definitions, the walk's
// limits; the packer against Info-ZIP's unzip; the installer over an
// existing mod and with hostile zips.
#include "script/mod_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/tools/mod_load.h"
#include "codec/png.h"
#include "codec/texture.h"
#include "codec/zip.h"
#include "extract/assets.h"
#include "model/gltf_fixture.h"
#include "script/mod_fixture.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

// A 4 x 4 PNG of that many channels (1 grey, 3 RGB).
std::string png_of(int channels)
{
    const std::vector<unsigned char> px(static_cast<std::size_t>(16 * channels), 0x40);
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(px.data(), 4, 4, channels, &length);
    std::string out(reinterpret_cast<char *>(png), png ? length : 0);
    velk_free(png);
    return out;
}

// A 2 x 2 RGBA PNG, a picture the texture decoder takes.
const char PNG[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x19\x60\x0c\x00\x47\xca\x07\xf9\x67\x59\x6e\xb7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";


// A 16-bit PCM WAVE of a few samples, a sound the game plays.
std::string wav_of(int samples)
{
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int k = 0; k < bytes; k++)
            out += static_cast<char>(v >> (8 * k));
        return out;
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples) * 2;
    return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(22050, 4) + le(44100, 4) +
           le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\x10');
}

// The textures of the sample disc's DOVA stage as the paths of their
// replacements in a mod, with their sizes.
struct disc_texture {
    std::string rel;
    int width, height;
};

std::vector<disc_texture> dova_textures()
{
    const char *archive = "STAGEE/ST_DOVA.DFS";
    velk_assets *store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    velk_archive *a = store ? velk_assets_archive(store, archive) : nullptr;
    std::vector<disc_texture> out;
    for (int i = 0; a && i < velk_archive_count(a); i++) {
        velk_texture tex{};
        if (velk_archive_kind(a, i) != VELK_ARCHIVE_TEXTURE || !velk_archive_texture(a, i, &tex))
            continue;
        char name[64];
        std::snprintf(name, sizeof name, "textures/%s/%03d.png", archive, i);
        out.push_back({name, tex.width, tex.height});
        velk_texture_free(&tex);
    }
    velk_assets_close(store);
    return out;
}
const std::vector<disc_texture> DOVA = dova_textures();

// The first of them as a replacement the game takes: an RGBA PNG of the
// original's size.
std::pair<std::string, std::string> fitting_texture()
{
    if (DOVA.empty())
        return {"textures/none", ""};
    const std::vector<unsigned char> px(static_cast<std::size_t>(DOVA[0].width) * DOVA[0].height * 4, 0x80);
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(px.data(), static_cast<std::uint32_t>(DOVA[0].width),
                                         static_cast<std::uint32_t>(DOVA[0].height), 4, &length);
    std::pair<std::string, std::string> out{DOVA[0].rel, std::string(reinterpret_cast<char *>(png), png ? length : 0)};
    velk_free(png);
    return out;
}
const std::pair<std::string, std::string> TEXTURE = fitting_texture();

using findings = std::vector<std::pair<int, std::string>>;

void collect(void *user, int level, const char *text)
{
    static_cast<findings *>(user)->emplace_back(level, text);
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

const std::string MODEL = velk_test_read(std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/skinned.glb");
const std::string STAGE = velk_test_read(std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/stage.glb");

// A stage of its own's data as the game's stage reader takes it: a chart
// with its lead-in row, and these lights (none: no [lights]).
std::string stage_data(const std::string &lights)
{
    return "[chart]\nbeats = 100\nbpm = 120\n\n[sections: turn beats name]\nfree 4 -\n" +
           (lights.empty() ? "" : "\n[lights]\n" + lights);
}
const std::string LIGHTS = [] {
    std::string s;
    for (const char *l : {"light0", "light1", "light2"})
        s += std::string(l) + "_lcm = 4096 0 0 0 4096 0 0 0 4096\n" + l + "_bk = 40 40 40\n" + l + "_e0 = 0 0 0\n" +
             l + "_e2 = 0 1024 0\n";
    return s;
}();

// A mod with one of each kind of file the checker follows, and no fault.
mod_files good_mod()
{
    return {
        {"mod.vdat", "[mod]\nname = Good\nauthor = Ann\nlicense = CC0\n\n[credits: what who license]\nmesh Ann CC0\n"},
        {"custom_stages.lua", "return {\n"
                              "  Club = {\n"
                              "    data = 'stages/club/club.vdat', mesh = 'stages/club/club.glb', music = '@chart',\n"
                              "    select_image = 'stages/club/select.png',\n"
                              "    camera = { { records = { {0, 0, 0, 0, 0, 0} } } },\n"
                              "    images = { 'stages/club/sky.png' },\n"
                              "    sounds = { { cue = 1, file = 'sounds/horn.wav' } },\n"
                              "    behaviours = { { script = 'stages.club.spin' } },\n"
                              "  },\n"
                              "  Remix = { base = 'DOVA' },\n"
                              "}\n"},
        {"stages/club/club.vdat", stage_data(LIGHTS)},
        {"stages/club/club.glb", STAGE},
        {"stages/club/select.png", std::string(PNG, sizeof PNG - 1)},
        {"stages/club/sky.png", std::string(PNG, sizeof PNG - 1)},
        {"sounds/horn.wav", wav_of(64)},
        {"stages/club/spin.lua", "local M = {}\n-- velk.nothing here in a comment\n"
                                 "function M.init(self, ctx) return velk.math.sin(0) + velk.gate.beat end\nreturn M\n"},
        {"data/stages/dova.vdat", "[behaviour]\nscript = stages.club.spin\n"},
        {"data/dancers/zed.vdat", "[dancer]\nmodel = zed.glb\nunit = 49000\nstage = DOVA\n\n[clips: slot animation]\nA walk\n\n"
                                  "[sounds: cue file volume]\n1 zed_hi.wav 100\n\n[effect]\nscript = zed_boom\n"},
        {"zed_boom.lua", "return {}\n"},
        {"data/roster.vdat", "[dancers: code base]\nZED -\n"},
        {"data/dancers/zed.glb", MODEL},
        {"data/dancers/zed_hi.wav", wav_of(64)},
        TEXTURE,
        {"lang/e.txt", "text"},
        {"README.txt", "read me"},
        {".git/config", "hidden"},
    };
}

struct ModTools : ModsFixture {
    std::string dir;
    velk_mod_report rep{};
    findings f;
    int result = -1;

    velk_assets *data = nullptr;

    // The check loads the mod as the game does, over the sample disc, with
    // the engine's own scripts and the test's (linked into its engine folder).
    void SetUp() override
    {
        ModsFixture::SetUp();
        dir = tmp.file("src/good");
        velk_test_run("cp -rs " VELK_BINARY_DIR "/scripts/. " + engine);
        data = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        velk_mod_check_set_loader(velk_mod_load);
        velk_mod_load_set_data(data);
    }
    void TearDown() override
    {
        velk_mod_check_set_loader(nullptr);
        velk_mod_load_set_data(nullptr);
        velk_assets_close(data);
        ModsFixture::TearDown();
    }
    void write(const std::string &at, const mod_files &files)
    {
        velk_remove_tree(at.c_str());
        velk_make_dirs(at.c_str());
        for (const auto &[rel, text] : files)
            put(at + "/" + rel, text);
    }
    void run(const mod_files &files)
    {
        write(dir, files);
        f.clear();
        result = velk_mod_check(dir.c_str(), engine.c_str(), &rep, collect, &f);
    }
    int count(int level, const std::string &text, bool prefix = false) const
    {
        return static_cast<int>(std::count_if(f.begin(), f.end(), [&](const auto &p) {
            return p.first == level && (prefix ? p.second.rfind(text, 0) == 0 : p.second == text);
        }));
    }
    std::string dump() const
    {
        std::string s;
        for (const auto &[level, text] : f)
            s += std::to_string(level) + " " + text + "\n";
        return s;
    }
};

} // namespace

// How tall a glTF dancer stands in a battle, with its dancer file's unit
// and scale as the round applies them, on a model in metres as three.js
// exports it: without a unit it is too small to see, at the unit that
// warning names it stands as the disc's dancers do, and a huge scale makes
// it too large; each warning names the unit that fits. The same dancer
// exported with +Z up lies on its side: the warning says to export it with
// +Y up and names the unit that fits then (it once named a unit from its
// thickness, which made a giant lying on the floor).
TEST_F(ModTools, GltfDancerHeightInABattle)
{
    const std::string upright = velk_test_read(std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/threejs_dancer.glb");
    const std::string lying = gft::z_up_dancer();
    ASSERT_FALSE(lying.empty());
    struct row {
        const char *keys;
        int level;
        const char *says;
        bool z_up = false;
    };
    const row rows[] = {
        {"", 2,
         "stands 0.05917 units tall in a battle (unit 1, scale 131), too small to see; the disc's dancers stand about "
         "782: [dancer] unit = 13000 gives that height"},
        {"unit = 13000\n", 1, "stands 769 units tall in a battle (unit 13000, scale 131); the disc's dancers stand about 782"},
        {"unit = 13000\nscale = 4096\n", 2,
         "stands 2.405e+04 units tall in a battle (unit 13000, scale 4096), too large to see; the disc's dancers "
         "stand about 782: [dancer] unit = 420 gives that height"},
        {"", 2,
         "lies on its side in a battle (unit 1, scale 131): 0.0592 units long along z and "
         "0.0128 tall, as a model exported with +Z up: re-export it with +Y up; then [dancer] unit = 13000 gives the "
         "disc's dancers' height",
         true},
        {"unit = 13000\n", 2,
         "lies on its side in a battle (unit 13000, scale 131): 769 units long along z and "
         "166 tall, as a model exported with +Z up: re-export it with +Y up; it then stands 769 units tall",
         true},
    };
    for (const row &r : rows) {
        run({{"mod.vdat", "[mod]\nname = Tall\n"},
             {"data/roster.vdat", "[dancers: code base]\nTALL -\n"},
             {"data/dancers/tall.vdat", std::string("[dancer]\nmodel = tall.glb\n") + r.keys},
             {"data/dancers/tall.glb", r.z_up ? lying : upright}});
        EXPECT_EQ(count(r.level, "data/dancers/tall.glb: " + std::string(r.says)), 1) << r.keys << dump();
        EXPECT_EQ(count(3, "", true), 0) << r.keys << dump(); // the three.js export loads without an error
    }
}

// The good mod, loaded as the game loads it: its dancer's model described
// (its slot lines left out), its stage model's summary, the one stray file
// reported as carried, and the summary; no error, no warning.
TEST_F(ModTools, GoodModHasNoErrors)
{
    run(good_mod());
    EXPECT_EQ(result, 1);
    const std::string model = "data/dancers/zed.glb";
    const findings want = {
        {1, model + ": 3 joints, 3 triangles, 1 skins, 3 animations"},
        {1, model + ": the head is joint spine, found by its name ([dancer] head_joint = NAME picks another)"},
        {1, model + ": stands 784 units tall in a battle (unit 49000, scale 131); the disc's dancers stand about 782"},
        {1, model + ": 4 of 84 clip slots have an animation of their own, 80 play a stand-in; 0 animations unused"},
        {1, "stages/club/club.glb: stage Club: 4 nodes, 3 triangles, 2 pictures"},
        {1, "README.txt: at no path the engine reads and named by none of the mod's files (carried, not used)"},
        {1, "Good: 17 files: 2 stages, 1 dancers, 3 data files, 2 scripts, 1 textures, 1 unused; 0 errors, 0 warnings"},
    };
    EXPECT_EQ(f, want) << dump();
    EXPECT_STREQ(rep.name, "Good");
    EXPECT_EQ(rep.files, 17);
    EXPECT_EQ(rep.errors, 0);
    EXPECT_EQ(rep.warnings, 0);

    // Without the loader (the engine hands it over) the mod is said not to be
    // loaded, and what only a load takes is carried.
    velk_mod_check_set_loader(nullptr);
    run(good_mod());
    EXPECT_EQ(count(1, "the mod is not loaded here: the game's tools (--check-mod) load it as the game does"), 1)
        << dump();
    // A file another of the mod's files names is the mod's all the same:
    // only the one nothing names is carried.
    findings carried;
    for (const auto &[level, text] : f)
        if (text.find("(carried, not used)") != std::string::npos)
            carried.emplace_back(level, text);
    EXPECT_EQ(carried, (findings{{1, "README.txt: at no path the engine reads and named by none of the mod's files "
                                     "(carried, not used)"}}))
        << dump();
    EXPECT_EQ(rep.warnings, 0);
}

// One fault a mod: the finding the check gives for it, at its level, in the
// words of the game's reader that refuses it.
TEST_F(ModTools, EachKindOfFinding)
{
    struct row {
        const char *what;
        std::function<void(mod_files &)> change;
        findings expect;      // each must be given (exactly once)
        bool prefix = false;  // the expected texts are beginnings
        int result = 1;
    };
    const std::string stage_defs = "return { Club = { data = 'stages/club/club.vdat', mesh = 'stages/club/club.glb', "
                                   "music = '@chart', camera = {} } }\n";
    auto stages = [&](const std::string &fields) {
        return [fields](mod_files &m) {
            m["custom_stages.lua"] = "return { Club = { " + fields + " } }\n";
        };
    };
    const std::string texture_forms = ": the game takes an RGBA PNG, or an 8-bit grey PNG of palette indices with its "
                                      "palette beside it as NNN.pal.png (an RGBA PNG 256 pixels wide)";
    const std::string not_decoded = ": does not decode as a texture (the disc's stays): ";
    const std::string damaged = "is not a readable PNG or JPEG (damaged, or of another kind): save it as an 8-bit RGB "
                                "or RGBA PNG, not interlaced";
    const std::vector<row> rows = {
        {"no mod.vdat", [](mod_files &m) { m.erase("mod.vdat"); }, {{3, "no mod.vdat: not a mod"}}, false, 0},
        {"broken mod.vdat", [](mod_files &m) { m["mod.vdat"] = "[mod\n"; }, {{3, "mod.vdat:1: "}}, true, 0},
        {"no [mod]",
         [](mod_files &m) { m["mod.vdat"] = "[credits: what who license]\nmesh Ann CC0\n"; },
         {{2, "mod.vdat: no [mod] section: the folder's name is used"},
          {2, "mod.vdat: no author"},
          {2, "mod.vdat: no license: say under which terms the mod is shared"}}},
        {"no credits",
         [](mod_files &m) { m["mod.vdat"] = "[mod]\nname = Good\nauthor = Ann\nlicense = CC0\n"; },
         {{2, "mod.vdat: no [credits: what who license] rows: name the author of each work in the mod"}}},
        {"broken data file", [](mod_files &m) { m["data/stages/dova.vdat"] = "[behaviour\n"; },
         {{3, "data/stages/dova.vdat:1: a section without its ]"},
          {1, "the game leaves the whole mod out for data/stages/dova.vdat (the error above)"}}},
        {"behaviour script missing",
         [](mod_files &m) { m["data/stages/dova.vdat"] = "[behaviour]\nscript = stages.club.gone\n"; },
         {{3, "data/stages/dova.vdat:2: [behaviour] script = stages.club.gone: no such script: stages/club/gone.lua is "
              "neither in the mod nor in the engine's scripts (the round runs without it)"}}},
        {"dancer model missing",
         [](mod_files &m) { m["data/dancers/zed.vdat"] = "[dancer]\nmodel = gone.glb\nmodel_b = zed_b.glb\n"; },
         {{3, "data/dancers/zed.vdat:2: model = gone.glb: the file is missing beside the dancer file"}}},
        {"dancer costume B's model missing",
         [](mod_files &m) { m["data/dancers/zed.vdat"] = "[dancer]\nmodel = zed.glb\nmodel_b = zed_b.glb\n"; },
         {{3, "data/dancers/zed.vdat:3: model_b = zed_b.glb: the file is missing beside the dancer file"}}},
        {"dancer sound outside its folder",
         [](mod_files &m) {
             m["data/dancers/zed.vdat"] = "[dancer]\nmodel = zed.glb\n\n[sounds: cue file volume]\n1 ../hi.wav 9\n";
         },
         {{3, "data/dancers/zed.vdat:5: ../hi.wav: a file inside the data file's folder is required"}}},
        {"dancer sound missing",
         [](mod_files &m) {
             m["data/dancers/zed.vdat"] = "[dancer]\nmodel = zed.glb\n\n[sounds: cue file volume]\n1 hi.wav 9\n";
         },
         {{3, "data/dancers/hi.wav: the sound file is missing"}}},
        {"a clip row's slot",
         [](mod_files &m) { m["data/dancers/zed.vdat"] = "[dancer]\nmodel = zed.glb\n\n[clips: slot animation]\n99 walk\n"; },
         {{3, "data/dancers/zed.vdat:5: [clips] 99: not a clip slot: a slot 0 .. 83 or its label (WAIT, A, SOLO_4_A, "
              "...) is required"}}},
        {"a clip row's animation",
         [](mod_files &m) { m["data/dancers/zed.vdat"] = "[dancer]\nmodel = zed.glb\n\n[clips: slot animation]\nB fly\n"; },
         {{2, "data/dancers/zed.glb: [clips] B fly: the model has no animation named fly: the slot plays a stand-in"}}},
        {"a texture that does not decode, a roster code twice",
         [](mod_files &m) {
             m[DOVA.at(1).rel] = "not a picture";
             m["data/roster.vdat"] = "[dancers: code base]\nZED -\nZED DOVA\n";
         },
         {{3, DOVA.at(1).rel + not_decoded + "it is not a PNG" + texture_forms},
          {3, "data/roster.vdat:3: custom dancer ZED is left out: the code is taken: an earlier row gives it, the first "
              "row keeps it"}}},
        {"a texture saved as a JPEG",
         [](mod_files &m) {
             const std::string base = DOVA.at(1).rel.substr(0, DOVA.at(1).rel.size() - 4);
             m[base + ".jpg"] = "a JPEG";
         },
         {{2, DOVA.at(1).rel.substr(0, DOVA.at(1).rel.size() - 4) +
                  ".jpg: a replacement texture is read only as a PNG named NNN.png (an RGBA PNG, or an 8-bit grey PNG "
                  "of palette indices with NNN.pal.png): convert it (convert " +
                  DOVA.at(1).rel.substr(0, DOVA.at(1).rel.size() - 4) + ".jpg PNG32:" +
                  DOVA.at(1).rel.substr(0, DOVA.at(1).rel.size() - 4) + ".png); carried, not used"}}},
        {"textures in forms the game does not take",
         [](mod_files &m) {
             m[DOVA.at(1).rel] = png_of(3);
             m[DOVA.at(2).rel] = png_of(1);
             m[DOVA.at(3).rel] = png_of(1);
             m[DOVA.at(3).rel.substr(0, DOVA.at(3).rel.size() - 4) + ".pal.png"] = png_of(3);
         },
         {{3, DOVA.at(1).rel + not_decoded + "it is an RGB PNG without alpha" + texture_forms},
          {3, DOVA.at(2).rel + not_decoded + "it is a grey index picture without its .pal.png palette" + texture_forms},
          {3, DOVA.at(3).rel + not_decoded + "its .pal.png is not an RGBA PNG 256 pixels wide" + texture_forms}}},
        {"an effect script missing",
         [](mod_files &m) { m.erase("zed_boom.lua"); },
         {{3, "data/dancers/zed.vdat:13: [effect] script = zed_boom: no such script: zed_boom.lua is neither in the mod "
              "nor in the engine's scripts (the dancer attacks without it)"}}},
        {"a roster code of eight characters",
         [](mod_files &m) { m["data/roster.vdat"] = "[dancers: code base]\nZED -\nLONGCODE DOVA\n"; },
         {{3, "data/roster.vdat:3: custom dancer LONGCODE is left out: its code LONGCODE has 8 characters, a dancer's "
              "code at most 7"}}},
        {"roster dancer of its own without a file",
         [](mod_files &m) { m["data/roster.vdat"] = "[dancers: code base]\nNEW -\nALT DOVA\n"; },
         {{3, "data/roster.vdat:2: custom dancer NEW is left out: base - needs a model in its file: give "
              "data/dancers/new.vdat a [dancer] model = FILE.glb"}}},
        {"roster dancer of its own without a model",
         [](mod_files &m) {
             m["data/roster.vdat"] = "[dancers: code base]\nZED -\n";
             m["data/dancers/zed.vdat"] = "[dancer]\nname = Zed\n";
         },
         {{3, "data/roster.vdat:2: custom dancer ZED is left out: base - needs a model in its file: give "
              "data/dancers/zed.vdat a [dancer] model = FILE.glb"},
          {1, "data/dancers/zed.glb: at no path the engine reads and named by none of the mod's files (carried, not "
              "used)"}}},
        {"definitions that do not compile", [](mod_files &m) { m["custom_stages.lua"] = "return {"; },
         {{3, "custom_stages.lua:1: "}}, true},
        {"definitions that raise", [](mod_files &m) { m["custom_stages.lua"] = "error('boom')"; },
         {{3, "custom_stages.lua:1: boom"}}},
        {"definitions that are bytecode", [](mod_files &m) { m["custom_stages.lua"] = "\x1bLua\x54"; },
         {{3, "custom_stages.lua: attempt to load a binary chunk (mode is 't')"}}},
        {"definitions that are no table", [](mod_files &m) { m["custom_stages.lua"] = "return 5"; },
         {{3, "custom_stages.lua: it returns no table of definitions: end it with return { NAME = { ... }, ... }"}}},
        {"definitions that fill the memory",
         [](mod_files &m) { m["custom_stages.lua"] = "local t, s = {}, ('x'):rep(1 << 20) for i = 1, 1e6 do t[i] = s .. i end"; },
         {{3, "custom_stages.lua: not enough memory"}}},
        {"a stage of its own with nothing", stages(""),
         {{3, "custom_stages.lua: stage Club: no data: a stage of its own needs its definition's `data` (a .vdat with "
              "its [chart])"}}},
        {"a stage of its own without a mesh, music or camera", stages("data = 'stages/club/club.vdat'"),
         {{3, "custom_stages.lua: stage Club: a stage of its own needs a `mesh` (a .glb) or a `geometry` function"},
          {3, "stage Club does not load: the game plays its rounds on the debug stage (what is refused above says "
              "why)"},
          {2, "custom_stages.lua: stage Club: no music: the round plays silent (music = \"@chart\" is the engine's own "
              "song)"},
          {2, "custom_stages.lua: stage Club: no camera path: without the disc's director only a behaviour's camera "
              "hook moves the camera (camera = { { records = { ... } } })"}}},
        {"a stage of its own without music or camera", stages("data = 'stages/club/club.vdat', mesh = 'stages/club/club.glb'"),
         {{2, "custom_stages.lua: stage Club: no music: the round plays silent (music = \"@chart\" is the engine's own "
              "song)"},
          {2, "custom_stages.lua: stage Club: no camera path: without the disc's director only a behaviour's camera "
              "hook moves the camera (camera = { { records = { ... } } })"}}},
        {"a stage's data missing", stages("data = 'stages/club/gone.vdat', mesh = 'stages/club/club.glb'"),
         {{3, "custom_stages.lua: stage Club: its `data` stages/club/gone.vdat is missing"}}},
        {"a stage's model missing",
         stages("data = 'stages/club/club.vdat', mesh = 'gone.glb', music = '@chart', camera = {}"),
         {{3, "custom_stages.lua:1: the mesh gone.glb is missing (looked for gone.glb)"},
          {3, "stage Club does not load: the game plays its rounds on the debug stage (what is refused above says "
              "why)"}}},
        {"a stage's pictures, sounds, music and select picture missing",
         stages("data = 'stages/club/club.vdat', mesh = 'stages/club/club.glb', music = 'gone.ogg', select_image = "
                "'nothing.png', camera = {}, images = { 'stages/club/sky.png', 'gone.png' }, sounds = { { cue = 1, file "
                "= 'gone.wav' } }, behaviours = { { script = 'stages.club.spin' }, { params = 1 } }"),
         {{3, "gone.ogg: the sound file is missing"},
          {3, "nothing.png: is missing"},
          {3, "custom_stages.lua:1: the image gone.png is missing (looked for gone.png)"},
          {3, "gone.wav: the sound file is missing"},
          {3, "custom_stages.lua: stage Club: behaviours[2] names no script: { script = \"module.name\" } is required"}}},
        {"a stage's data without a chart",
         [stage_defs](mod_files &m) {
             m["custom_stages.lua"] = stage_defs;
             m["stages/club/club.vdat"] = "[stage]\nx = 1\n";
         },
         {{3, "stages/club/club.vdat: a [chart] section is required"}}},
        // What the game's readers refuse when a round loads, found by the
        // same readers: a light without its rows, a model and pictures the
        // round does not read, settings it drops, a head joint it cannot find.
        {"a stage's lights without their rows",
         [](mod_files &m) { m["stages/club/club.vdat"] = stage_data("light1_lcm = 4096 0 0\n"); },
         {{3, "stages/club/club.vdat:9: [lights] light1_lcm: 9 values are required"}}},
        // A light's block copied for the next light and not renamed whole, and
        // a light without one of its rows: said of that light, at its rows.
        {"a light's rows given twice",
         [](mod_files &m) {
             std::string lights = LIGHTS.substr(0, LIGHTS.find("light2_lcm"));
             lights += lights.substr(lights.find("light1_lcm"));
             m["stages/club/club.vdat"] = stage_data(lights);
         },
         {{3, "stages/club/club.vdat:17: [lights] light1_lcm is given again (first at line 13): each of light0, light1 "
              "and light2 has rows of its own (light2_lcm, light2_bk, ...)"}}},
        {"a light without one of its rows",
         [](mod_files &m) {
             std::string lights = LIGHTS;
             const std::size_t bk = lights.find("light2_bk");
             lights.erase(bk, lights.find('\n', bk) + 1 - bk);
             m["stages/club/club.vdat"] = stage_data(lights);
         },
         {{3, "stages/club/club.vdat:17: [lights] light2_bk: 3 values are required (light2 has no light2_bk row)"}}},
        {"a camera longer than a camera may be",
         [](mod_files &m) {
             m["custom_stages.lua"] = "local r = {} for i = 1, 600 do r[i] = {0, 0, 0, 0, 0, 0} end\nreturn { Club = { "
                                      "data = 'stages/club/club.vdat', mesh = 'stages/club/club.glb', music = "
                                      "'@chart', camera = { { records = r } } } }\n";
         },
         {{3, "custom_stages.lua: stage Club: camera[1] has more than 512 records: the round does not use it (split it "
              "into cameras of 512 records or fewer)"}}},
        {"mod.vdat's words the game does not take as meant",
         [](mod_files &m) {
             m["mod.vdat"] = "[mod]\nname = " + std::string(80, 'n') + "\nenabled = no\nauthor = Ann\nlicense = "
                             "CC0\n\n[credits: what who license]\nmesh Ann CC0\n";
         },
         {{2, "mod.vdat:2: name: 80 characters, more than the 63 a mod's name may have: the game calls the mod good "
              "(its folder's name); give it a shorter name"},
          {2, "mod.vdat:3: enabled = no: the game reads only true or false, so the mod is on (write enabled = false to "
              "turn it off)"}}},
        {"a setting's name with a blank",
         [](mod_files &m) { m["data/settings.vdat"] = "[setting]\nname = glow level\nlabel = Glow\nchoices = off on\n"; },
         {{3, "data/settings.vdat:2: name = glow level: a setting's name is one word without blanks or dots (name = "
              "glow_level)"}}},
        {"a stage without lights", [](mod_files &m) { m["stages/club/club.vdat"] = stage_data(""); },
         {{2, "stages/club/club.vdat: no [lights]: the stage has no lights of its own (give light0, light1 and light2 "
              "their rows)"}}},
        {"a stage model and pictures the round does not read",
         [](mod_files &m) {
             m["stages/club/club.glb"] = "a stage model";
             m["stages/club/sky.png"] = png_of(3).substr(0, 30);
         },
         {{3, "stages/club/sky.png: " + std::string(damaged)},
          {3, "stages/club/club.glb: "},
          {3, "stage Club does not load: the game plays its rounds on the debug stage (what is refused above says "
              "why)"}},
         true},
        {"a stage model's picture beside it that the round does not read",
         [](mod_files &m) {
             std::string glb = STAGE;
             const std::string embedded = R"({"name":"tiles","mimeType":"image/png","bufferView":0})";
             const std::string beside = R"({"uri":"tiles.png"})";
             glb.replace(glb.find(embedded), embedded.size(), beside + std::string(embedded.size() - beside.size(), ' '));
             m["stages/club/club.glb"] = glb;
             m["stages/club/tiles.png"] = "not a picture";
         },
         {{3, "stages/club/tiles.png: " + std::string(damaged)}}},
        {"settings the game refuses or drops",
         [](mod_files &m) {
             m["data/settings.vdat"] = "[setting]\nname = glow\nlabel = Glow\nchoices = off on\n\n[setting]\nname = "
                                       "a.b\nlabel = Dot\nchoices = x y\n\n[setting]\nname = size\nlabel = Size\n\n"
                                       "[setting]\nname = glow\nlabel = Again\nrange = 0 9 1\n";
         },
         {{3, "data/settings.vdat:7: name = a.b: a setting's name is one word without blanks or dots (name = a_b)"},
          {3, "data/settings.vdat:12: a name (no dot or space), a label, and two choices or more, or range = LO HI "
              "STEP"},
          {2, "data/settings.vdat:16: the setting good.glow is declared twice: the game keeps the first"}}},
        {"a head joint the model does not have",
         [](mod_files &m) { m["data/dancers/zed.vdat"] = "[dancer]\nmodel = zed.glb\nhead_joint = Head\n"; },
         {{2, "data/dancers/zed.glb: [dancer] head_joint Head: the model has no joint of that name: the head is joint "
              "spine"}}},
        {"an absolute path", stages("base = 'DOVA', mesh = '/nonexistent/club.glb'"),
         {{3, "custom_stages.lua: stage Club: /nonexistent/club.glb is not a file of its mod (a path inside the mod's "
              "folder, without \"..\"): not used"}}},
        // The game's line names the module as the mod names it, and the mod.
        {"a script that does not compile",
         [](mod_files &m) { m["stages/club/spin.lua"] = "local M = {\nreturn M\n"; },
         {{3, "stages/club/spin.lua:2: "},
          {3, "the game logs: script stages.club.spin (mod Good): error loading module 'stages.club.spin' from file "
              "'stages/club/spin.lua':"}},
         true},
        {"calls outside the engine's API",
         [](mod_files &m) {
             std::string s = "local a = velk.math.nosuch(1)\nlocal b = velk.nosuch\nlocal c = myvelk.math.x\n";
             for (int i = 0; i < 10; i++)
                 s += "velk.sound.gone" + std::to_string(i) + "()\n";
             m["stages/club/spin.lua"] = s;
         },
         {{2, "stages/club/spin.lua: velk.math.nosuch is not in the engine's API (--dump-api lists it)"},
          {2, "stages/club/spin.lua: velk.nosuch is not in the engine's API (--dump-api lists it)"},
          {2, "stages/club/spin.lua: velk.sound.gone5 is not in the engine's API (--dump-api lists it)"},
          // The module run as the game runs it fails at its first call.
          {3, "the game logs: script stages.club.spin (mod Good): stages/club/spin.lua:1: attempt to call a nil "
              "value (field 'nosuch')"}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        mod_files m = good_mod();
        r.change(m);
        run(m);
        EXPECT_EQ(result, r.result) << dump();
        int errors = 0, warnings = 0;
        for (const auto &[level, text] : r.expect) {
            EXPECT_EQ(count(level, text, r.prefix), 1) << text << "\n" << dump();
            errors += level == 3;
        }
        if (r.result == 0) {
            EXPECT_EQ(f.size(), r.expect.size()) << dump();
            continue;
        }
        for (const auto &[level, text] : f)
            warnings += level == 2;
        EXPECT_EQ(rep.errors, errors) << dump();
        // The API scan stops at the eighth warning of a file.
        if (std::string(r.what) == "calls outside the engine's API") {
            EXPECT_EQ(warnings, 8) << dump();
        }
        EXPECT_EQ(f.back().first, 1);
        EXPECT_EQ(f.back().second.rfind("Good: ", 0) == 0 || f.back().second.rfind("good: ", 0) == 0 ||
                      f.back().second.rfind("(unnamed): ", 0) == 0,
                  true);
    }
}

// A definition's path that climbs out of its folder ("..") is refused as the
// game refuses it; behaviour modules are found in the mod or the engine's
// scripts, and one in neither is refused by the game's load.
TEST_F(ModTools, PathsAsTheGameTakesThemAndModulesFoundInTheEngine)
{
    mod_files m = good_mod();
    m["custom_stages.lua"] = "return { Club = { base = 'DOVA', mesh = 'stages/x/../club//./club.glb', "
                             "behaviours = { { script = 'shared.wave' } } } }";
    m["data/stages/dova.vdat"] = "[behaviour]\nscript = stages.club.spin\n\n[behaviour]\nscript = shared.wave\n";
    engine_file("shared/wave.lua", "return {}");
    run(m);
    EXPECT_EQ(count(3, "custom_stages.lua: stage Club: stages/x/../club//./club.glb is not a file of its mod (a path "
                       "inside the mod's folder, without \"..\"): not used"),
              1)
        << dump();
    EXPECT_EQ(rep.errors, 1) << dump();
    EXPECT_EQ(count(1, "stages/club/spin.lua: at no path the engine reads", true), 0) << dump();
    // Neither in the mod nor in the engine, the module is missing.
    ASSERT_EQ(unlink((engine + "/shared/wave.lua").c_str()), 0);
    run(m);
    EXPECT_EQ(count(3, "custom_stages.lua: stage Club: behaviours[1]: no such script: shared/wave.lua is neither in the "
                       "mod nor in the engine's scripts"),
              1)
        << dump();
    EXPECT_EQ(count(3, "data/stages/dova.vdat:5: [behaviour] script = shared.wave: no such script: shared/wave.lua is "
                       "neither in the mod nor in the engine's scripts (the round runs without it)"),
              1)
        << dump();
}

// The walk: hidden names skipped, a path of 300 characters or more left
// out, at most 2048 files, links out of the mod not followed.
TEST_F(ModTools, TheWalksLimits)
{
    mod_files m = good_mod();
    const std::string deep(250, 'd'), leaf(50, 'f');
    m["deep/" + deep + "/" + leaf] = "too deep";
    for (int i = 0; i < 2040; i++)
        m["zmany/" + std::to_string(i)] = "";
    write(dir, m);
    ASSERT_EQ(symlink("/etc/hostname", (dir + "/stages/club/out.png").c_str()), 0);
    ASSERT_EQ(symlink("sky.png", (dir + "/stages/club/in.png").c_str()), 0);
    result = velk_mod_check(dir.c_str(), engine.c_str(), &rep, collect, &f);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count(2, "deep/" + deep + "/" + leaf + ": the path is too long, not read"), 1) << dump();
    EXPECT_EQ(count(2, "stages/club/out.png: a link out of the mod, not read"), 1);
    EXPECT_EQ(count(2, "more than 2048 files: the rest are not checked"), 1);
    EXPECT_EQ(rep.files, 2048);
    EXPECT_EQ(count(1, ".git/config", true), 0);
    EXPECT_EQ(count(1, "stages/club/in.png: at no path the engine reads", true), 1);
}

// A definitions file that never returns is stopped by the call budget.
TEST_F(ModTools, EndlessDefinitionsAreStopped)
{
    mod_files m = good_mod();
    m["custom_stages.lua"] = "while true do end";
    run(m);
    EXPECT_EQ(count(3, "custom_stages.lua:1: the call ran past its budget of ", true), 1) << dump();
}

// Packing: hidden names left out at every depth; Info-ZIP's unzip tests the
// zip and lists exactly the mod's files; the zip installs into the mods
// folder and unpacks back to the same bytes.
TEST_F(ModTools, PackTestInstallAndUnpackBack)
{
    mod_files m = good_mod();
    m["stages/.cache/x"] = "hidden";
    write(dir, m);
    const std::string zip = tmp.file("good.zip");
    char err[400] = "";
    const int packed = velk_mod_pack(dir.c_str(), zip.c_str(), err, sizeof err);
    ASSERT_EQ(packed, 17) << err;
    EXPECT_FALSE(exists(zip + ".tmp"));
    int status = -1;
    const std::string test = velk_test_run("unzip -t " + zip, &status);
    EXPECT_EQ(status, 0) << test;
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    const std::string listed = velk_test_run("unzip -Z1 " + zip + " | sort", &status);
    std::string want;
    std::vector<std::string> names;
    for (const auto &[rel, text] : m)
        if (rel[0] != '.' && rel.find("/.") == std::string::npos)
            names.push_back(rel);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        want += n + "\n";
    EXPECT_EQ(listed, want);

    char name[128] = "";
    ASSERT_EQ(velk_mod_install(zip.c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 1) << err;
    EXPECT_STREQ(name, "good.zip");
    const std::string back = tmp.file("back");
    ASSERT_EQ(velk_modfiles_unpack((mods + "/good.zip").c_str(), back.c_str(), err, sizeof err), 1) << err;
    for (const std::string &n : names)
        EXPECT_EQ(velk_test_read(back + "/" + n), m[n]) << n;
    EXPECT_FALSE(exists(back + "/stages/.cache"));
    EXPECT_FALSE(exists(back + "/.git"));

    // A zip written inside the folder never holds itself.
    const std::string inner = dir + "/inner.zip";
    ASSERT_EQ(velk_mod_pack(dir.c_str(), inner.c_str(), err, sizeof err), 17) << err;
    ASSERT_EQ(velk_mod_pack(dir.c_str(), inner.c_str(), err, sizeof err), 17) << err;
    EXPECT_EQ(velk_test_run("unzip -Z1 " + inner + " | grep -c inner", &status), "0\n");

    // Not a mod: nothing is written.
    EXPECT_EQ(velk_mod_pack(tmp.file("src").c_str(), tmp.file("none.zip").c_str(), err, sizeof err), -1);
    EXPECT_EQ(std::string(err), tmp.file("src") + ": no mod.vdat: not a mod");
    EXPECT_FALSE(exists(tmp.file("none.zip")));
    EXPECT_EQ(velk_mod_pack(dir.c_str(), tmp.file("no/such/folder/x.zip").c_str(), err, sizeof err), -1);
    EXPECT_EQ(std::string(err), tmp.file("no/such/folder/x.zip") + ": cannot be written: No such file or directory");
}

// The packer writes a new file, or over a zip of a mod's; anything else
// named as its target (a save, a zip of no mod, a link, a folder, a target
// too long to name whole) is refused and left as it was.
TEST_F(ModTools, PackWritesOnlyANewFileOrOverAModsZip)
{
    write(dir, good_mod());
    char err[400] = "";
    const std::string ours = tmp.file("ours.zip");
    ASSERT_EQ(velk_mod_pack(dir.c_str(), ours.c_str(), err, sizeof err), 17) << err;
    ASSERT_EQ(velk_mod_pack(dir.c_str(), ours.c_str(), err, sizeof err), 17) << err; // over its own kind

    const std::string save = tmp.file("slot0.bin"), plain = tmp.file("plain.zip"), link = tmp.file("link.zip"),
                      folder = tmp.file("folder.zip"), part_link = tmp.file("parted.zip");
    put(save, std::string(264, '\x5a'));
    velk_zip_writer *w = velk_zip_create(plain.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(velk_zip_add(w, "notes.txt", "no mod", 6), 1);
    ASSERT_EQ(velk_zip_finish(w), 1);
    ASSERT_EQ(symlink(ours.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink(save.c_str(), (part_link + ".tmp").c_str()), 0);
    const std::string plain_bytes = velk_test_read(plain), ours_bytes = velk_test_read(ours);
    const struct {
        std::string target, said;
    } refused[] = {
        {save, save + ": something that is not a mod's zip is there: not replaced"},
        {plain, plain + ": something that is not a mod's zip is there: not replaced"},
        {link, link + ": something that is not a mod's zip is there: not replaced"},
        {folder, folder + ": something that is not a mod's zip is there: not replaced"},
        {part_link, part_link + ".tmp: something that is not a file is there: not written"},
        {tmp.file(std::string(1200, 'z') + ".zip"), "the zip's path is too long"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(velk_mod_pack(dir.c_str(), r.target.c_str(), err, sizeof err), -1) << r.target;
        EXPECT_NE(std::string(err).find(r.said), std::string::npos) << err;
    }
    EXPECT_EQ(velk_test_read(save), std::string(264, '\x5a'));
    EXPECT_EQ(velk_test_read(plain), plain_bytes);
    EXPECT_EQ(velk_test_read(ours), ours_bytes);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(exists(part_link));
}

// Installing: a folder (with a trailing "/") is packed as "<name>.zip"; a
// newer zip replaces the mod installed under its name, a refused one leaves
// it as it was; hostile zips, zips without mod.vdat and zip bombs are
// refused with nothing written; long names keep their ".zip".
TEST_F(ModTools, InstallOverAModAndRefuseHostileZips)
{
    write(dir, good_mod());
    char name[128] = "", err[400] = "";
    ASSERT_EQ(velk_mod_install((dir + "/").c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 1) << err;
    EXPECT_STREQ(name, "good.zip");
    const std::string installed = mods + "/good.zip";
    const std::string first = velk_test_read(installed);
    ASSERT_FALSE(first.empty());

    // A new version of the mod, zipped by Info-ZIP, replaces it.
    const std::string v2 = tmp.file("v2/good");
    mod_files m = good_mod();
    m["README.txt"] = "version two";
    write(v2, m);
    int status = -1;
    velk_test_run("cd " + v2 + " && zip -qr ../good.zip .", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(velk_mod_install((tmp.file("v2/good.zip")).c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 1)
        << err;
    EXPECT_EQ(velk_test_read(installed), velk_test_read(tmp.file("v2/good.zip")));
    ASSERT_EQ(velk_modfiles_count(), 1);
    EXPECT_EQ(velk_test_read(std::string(velk_modfiles_dir(0)) + "/README.txt"), "version two");

    // Hostile zips under the same name: refused, the mod stays.
    const std::string hostile = tmp.file("hostile");
    velk_make_dirs(hostile.c_str());
    velk_test_run("python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/zip_hostile.py " + hostile, &status);
    ASSERT_EQ(status, 0);
    velk_test_run("python3 -c \"import zipfile,sys\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('Top/mod.vdat', '[mod]\\n')\n"
                  "    z.writestr('Top/zeros.bin', bytes(64 << 20))\n"
                  "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                  "    z.writestr('sub/mod.vdat', '[mod]\\n')\n"
                  "    z.writestr('other.txt', 'x')\n"
                  "\" " + hostile + "/bomb.zip " + hostile + "/nomod.zip",
                  &status);
    ASSERT_EQ(status, 0);
    const std::string before = velk_test_read(installed);
    const struct {
        const char *zip, *why;
    } refused[] = {
        {"dotdot.zip", "an entry outside the archive's directory"}, {"absolute.zip", "an entry outside"},
        {"backslash.zip", "an entry outside"}, {"nul.zip", "a name with a zero byte"}, {"huge.zip", "too large"},
        {"total.zip", "too large"}, {"bomb.zip", "unpacks to more than"},
        {"nomod.zip", "no mod.vdat at its top: not a mod"},
    };
    for (const auto &r : refused) {
        const std::string path = hostile + "/" + r.zip;
        EXPECT_EQ(velk_mod_install(path.c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 0) << r.zip;
        EXPECT_EQ(std::string(err).rfind(path + ": ", 0), 0u) << err;
        EXPECT_NE(std::string(err).find(r.why), std::string::npos) << err;
        EXPECT_FALSE(exists(mods + "/" + r.zip)) << r.zip;
    }
    EXPECT_EQ(velk_test_read(installed), before);

    // Names the mods' list would pass over: a zip or a folder whose name
    // begins with ".", refused with the reason, nothing written.
    const std::string good_zip = velk_test_read(tmp.file("v2/good.zip"));
    write(tmp.file("dots/.hidden"), good_mod());
    put(tmp.file("dots/..zip"), good_zip);
    put(tmp.file("dots/.secret.zip"), good_zip);
    for (const char *dotted : {"..zip", ".secret.zip", ".hidden", ".hidden/"}) {
        const std::string path = tmp.file(std::string("dots/") + dotted);
        EXPECT_EQ(velk_mod_install(path.c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 0) << dotted;
        EXPECT_NE(std::string(err).find("the mods' list passes over names beginning with \".\": rename it, not "
                                        "installed"),
                  std::string::npos)
            << err;
    }
    EXPECT_EQ(velk_test_run("ls -A " + mods, &status), "good.zip\n");

    // Neither a zip nor a folder; a name past 100 characters keeps ".zip".
    EXPECT_EQ(velk_mod_install((dir + "/README.txt").c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), dir + "/README.txt: not a .zip or a mod's directory");
    const std::string longer = tmp.file(std::string(120, 'n'));
    write(longer, good_mod());
    ASSERT_EQ(velk_mod_install(longer.c_str(), mods.c_str(), name, sizeof name, err, sizeof err), 1) << err;
    EXPECT_EQ(std::string(name), std::string(96, 'n') + ".zip");
    rescan();
    EXPECT_EQ(velk_modfiles_count(), 2);
    // A mods folder that cannot be made.
    EXPECT_EQ(velk_mod_install(dir.c_str(), (dir + "/README.txt/mods").c_str(), name, sizeof name, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), dir + "/README.txt/mods: cannot be made");
}

// A dancer code that an installed mod's roster also gives: the game keeps
// the code for the mod first in the mods' order and leaves the other's
// dancer out, and the check gives the game's line naming both mods, whichever
// loses; the mod's own folder, installed, is no clash with itself.
TEST_F(ModTools, ACodeAnInstalledModAlsoGives)
{
    ordered("Other", 1, {{"data/roster.vdat", "[dancers: code base]\nZED DOVA\nOWN DOVA\n"}});
    mod_files m = good_mod();
    m["data/roster.vdat"] = "[dancers: code base]\nZED -\n";
    run(m);
    const std::string lost = "data/roster.vdat:2: custom dancer ZED of mod Good is left out: the code is taken by mod "
                             "Other, which comes first in the mods' order and keeps it";
    EXPECT_EQ(count(2, lost), 1) << dump();
    EXPECT_EQ(count(2, "OWN", true), 0) << dump();
    rescan();
    dir = mods + "/Good";
    run(m);
    EXPECT_EQ(count(2, lost), 1) << dump();
    EXPECT_EQ(count(2, "of mod Good is left out: the code is taken by mod Good", false), 0) << dump();
    // Ahead of the other mod in the order, the mod keeps the code, and the
    // check says which dancer the game then leaves out.
    rescan();
    ordered("Other", -1, {{"data/roster.vdat", "[dancers: code base]\nZED DOVA\nOWN DOVA\n"}});
    dir = tmp.file("src/good");
    run(m);
    EXPECT_EQ(count(2, mods + "/Other/data/roster.vdat:2: custom dancer ZED of mod Other is left out: the code is taken "
                              "by mod Good, which comes first in the mods' order and keeps it"),
              1)
        << dump();
}

// An installed mod of the same order that sorts after the checked one by its
// whole path but before it by its folder's name: the check takes the game's
// order (by the name), so it names the installed mod's stage and data file
// as the ones played, and the checked mod's files its shadowed stage names
// are not called carried.
TEST_F(ModTools, ClashesWithAnInstalledModNameTheGamesWinner)
{
    const std::string dova = good_mod().at("data/stages/dova.vdat");
    mod("zz", {{"mod.vdat", "[mod]\nname = Zed\n"},
               {"custom_stages.lua", "return { Club = { base = 'DOVA' } }\n"},
               {"data/stages/dova.vdat", dova},
               TEXTURE});
    ASSERT_GT(dir, mods); // by whole path the checked mod would come first
    run(good_mod());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count(2, "custom_stages.lua: stage Club: mods Zed and Good both define it: the game plays mod Zed's (the "
                       "first in the mods' order), " +
                           mods + "/zz/custom_stages.lua, and not this one; give the stage a name of its own"),
              1)
        << dump();
    EXPECT_EQ(count(2, "data/stages/dova.vdat: mods Zed and Good ship this one file: the game uses Zed's (the first "
                       "in the mods' order), " +
                           mods + "/zz/data/stages/dova.vdat, and no other's; a higher [mod] order in a mod's mod.vdat "
                           "puts it first"),
              1)
        << dump();
    EXPECT_EQ(count(2, TEXTURE.first + ": mods Zed and Good ship this one file: the game uses Zed's (the first in "
                       "the mods' order), " +
                           mods + "/zz/" + TEXTURE.first + ", and no other's; a higher [mod] order in a mod's mod.vdat "
                           "puts it first"),
              1)
        << dump();
    EXPECT_EQ(count(1, "stages/club/", true), 0) << dump();
    EXPECT_EQ(count(2, mods + "/zz/", true), 0) << dump(); // the installed mod's copies are its own lines
}
