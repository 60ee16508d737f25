// Mods as a player installs them: two mods' rosters side by side in a
// battle, deep mods folders and long names, mod.vdat values written without
// quotes, replacement textures and models in a form the game does not take,
// and the mod check against the game on the same mods.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/engine_run.h"
#include "app/mod_run.h"
#include "codec/png.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "support/child.h"
#include "support/ocr.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A stage's data: its chart and the lights given.
std::string club_data(const std::string &lights)
{
    return "[chart]\nbeats = 100\nbpm = 120\n\n[sections: turn beats name]\nfree 4 -\n\n[lights]\n" + lights;
}

// The file of a glTF dancer of its own, its head joint named when given.
std::string glow_dancer(const std::string &head)
{
    return "[dancer]\nname = Glow\nmodel = glow.glb\nskinning = smooth\nunit = 13000\nstage = CLUB\n" +
           (head.empty() ? std::string() : "head_joint = " + head + "\n");
}

// A stage of its own: its definition, data and model.
std::vector<std::pair<std::string, std::string>> own_stage(const std::string &lights)
{
    return {{"custom_stages.lua",
             "return { CLUB = { name = 'Club', data = 'club.vdat', mesh = 'club.glb', music = '@chart',\n"
             "  camera = { { records = { {0, 1500, 4000, 0, 800, 0} } } } } }\n"},
            {"club.vdat", club_data(lights)},
            {"club.glb", velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/stage.glb")}};
}

// Three whole lights, as the stage reader takes them.
std::string whole_lights()
{
    std::string s;
    for (const char *l : {"light0", "light1", "light2"})
        s += std::string(l) + "_lcm = 4096 0 0 0 4096 0 0 0 4096\n" + l + "_bk = 40 40 40\n" + l + "_e0 = 0 0 0\n" +
             l + "_e2 = 0 1024 0\n";
    return s;
}

// A headless battle on the stage CLUB with the mods folder `mods`, `frames`
// long (the round loads in 200): its exit status, the engine's log and what
// it printed.
int club_battle(const std::string &home, const std::string &mods, std::string *log, std::string *out,
                const std::vector<std::string> &extra = {}, const char *frames = "60")
{
    setenv("VELK_MODS", mods.c_str(), 1);
    std::vector<std::string> args = {"--headless", "--battle", "--single", "--stage", "CLUB", "--frames", frames};
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    testing::internal::CaptureStdout();
    const int status = run_engine(home, args, log);
    *out = testing::internal::GetCapturedStdout();
    return status;
}

} // namespace

// Two dancer mods in one mods folder: every enabled mod's roster is read in
// the overlay's order, so the battle plays one dancer of each; a code that
// the first mod took is left out of the second with a line naming both. The
// first mod's glTF dancer sits in a mods folder deeper than 150 characters,
// whose model path was once cut to nothing; an unquoted two-word name is
// read whole, with a warning. At 300 characters the model's path is too
// long for the record: the dancer is left out with a message saying so.
TEST(ModDancers, TwoModsDeepFoldersAndUnquotedNames)
{
    const std::string model = velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/threejs_dancer.glb");
    ASSERT_FALSE(model.empty());
    struct row {
        std::size_t length; // of the mods folder's path
        bool fits;          // the glTF dancer's path fits
    };
    for (const row r : {row{200, true}, row{300, false}})
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string mods = deep_folder(home.path, r.length);
            ASSERT_EQ(mods.size(), r.length);
            write_mod(mods + "/alpha", {{"mod.vdat", "[mod]\nname = Alpha Dancers\norder = 2\n"},
                                        {"data/roster.vdat", "[dancers: code base]\nGLTA DOVA\nGLTD DOVA\n"},
                                        {"data/dancers/gltd.vdat",
                                         "[dancer]\nmodel = gltd.glb\nskinning = smooth\nunit = 14000\n"},
                                        {"data/dancers/gltd.glb", model}});
            write_mod(mods + "/beta", {{"mod.vdat", "[mod]\nname = beta\norder = 1\n"},
                                       {"data/roster.vdat", "[dancers: code base]\nGLTA -\nGLTB PIRA\n"}});
            setenv("VELK_MODS", mods.c_str(), 1);
            std::string log;
            testing::internal::CaptureStdout();
            EXPECT_EQ(run_engine(home.path,
                                 {"--headless", "--battle", "--single", "--stage", "DOVA", "--p1", "GLTB", "--p2",
                                  "GLTD", "--frames", "120", VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                                 &log),
                      r.fits ? 0 : 1)
                << log;
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_TRUE(has(log, "mods: " + mods + "/alpha/mod.vdat:2: name = Alpha Dancers: a text of several "
                                 "words: quote it (name = \"Alpha Dancers\")"))
                << log;
            EXPECT_TRUE(has(log, "mods: Alpha Dancers (")) << log;
            EXPECT_TRUE(has(log, "content: " + mods + "/beta/data/roster.vdat:2: custom dancer GLTA of mod beta is "
                                 "left out: the code is taken by mod Alpha Dancers"))
                << log;
            if (r.fits) {
                EXPECT_TRUE(has(out, "console: battle DOVA, GLTB vs GLTD (single)")) << out << log;
                // The player sees the dancer left out on the notice line, and
                // the mod check of the second mod says so before it is played.
                EXPECT_TRUE(has(log, "notice: A mod's dancer is left out / GLTA (beta) / Its code is taken by the "
                                     "mod Alpha Dancers"))
                    << log;
                int status = -1;
                const std::string check = check_mod(home.path, mods, mods + "/beta", &status,
                                                    " --disc " VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
                EXPECT_TRUE(has(check, "warning: data/roster.vdat:2: custom dancer GLTA of mod beta is left out: the "
                                       "code is taken by mod Alpha Dancers, which comes first in the mods' order and "
                                       "keeps it\n"))
                    << check;
                EXPECT_FALSE(has(log, "left out: " + mods + "/alpha")) << log;
                EXPECT_FALSE(has(log, "glTF dancer GLTD")) << log;
            } else {
                EXPECT_TRUE(has(log, "content: custom dancer GLTD is left out: " + mods +
                                         "/alpha/data/dancers/gltd.vdat:2: model: gltd.glb: its path is longer "
                                         "than 255 characters"))
                    << log;
                // The dancer left out is not one the command line may name.
                EXPECT_TRUE(has(log, "--p2 GLTD: no such dancer; the dancers are ")) << log;
            }
        });
}

// A replacement texture saved as an RGB PNG without alpha: the battle keeps
// the disc's texture and the log says why, naming the forms the game takes
// (it once said only that the picture does not decode).
TEST(ModDancers, ARefusedTextureSaysWhy)
{
    const std::string archive = "STAGEE/ST_DOVA.DFS";
    velk_assets *store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    ASSERT_NE(store, nullptr);
    velk_archive *a = velk_assets_archive(store, archive.c_str());
    int index = -1;
    velk_texture tex{};
    for (int i = 0; a && i < velk_archive_count(a) && index < 0; i++)
        if (velk_archive_kind(a, i) == VELK_ARCHIVE_TEXTURE && velk_archive_texture(a, i, &tex))
            index = i;
    velk_assets_close(store);
    ASSERT_GE(index, 0);
    const std::uint32_t w = static_cast<std::uint32_t>(tex.width), h = static_cast<std::uint32_t>(tex.height);
    velk_texture_free(&tex);
    const std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 0x80);
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(px.data(), w, h, 3, &length);
    ASSERT_NE(png, nullptr);
    const std::string picture(reinterpret_cast<char *>(png), length);
    velk_free(png);
    char name[32];
    std::snprintf(name, sizeof name, "%03d.png", index);
    velk_test_in_child([&] {
        velk_temp_dir home;
        const std::string mod = home.file("mods/rgb");
        const std::string rel = "textures/" + archive + "/" + name;
        write_mod(mod, {{"mod.vdat", "[mod]\nname = rgb\n"}, {rel, picture}});
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path,
                             {"--headless", "--battle", "--single", "--stage", "DOVA", "--frames", "60",
                              VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                             &log),
                  0)
            << log;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(log, "mods: " + mod + "/" + rel +
                                 ": does not decode as a texture (the disc's stays): it is an RGB PNG without alpha: "
                                 "the game takes an RGBA PNG, or an 8-bit grey PNG of palette indices with its palette "
                                 "beside it as NNN.pal.png (an RGBA PNG 256 pixels wide)"))
            << log;
    });
}

// The mod check and the game read a mod alike, run on the same mods: a mod
// with a stage of its own (its model, lights and a behaviour that reads the
// mod's setting) and a glTF dancer naming its head joint passes the check
// and plays whole; each fault the check once passed and the game then
// refused is an error or warning of the check in the game's own words, and
// the game's log gives the same words when it reads the file: lights without
// their rows (the game then said the stage was no stage of this content), a
// stage model whose picture is a palette PNG (assimp's BoxTextured.glb), a
// stage model written as .gltf with its buffer beside it, a setting without
// choices, a head joint the model does not have.
TEST(ModDancers, TheCheckAndTheGameReadAModAlike)
{
    const std::string assimp = "/usr/share/assimp/models/glTF2/";
    const std::string box = velk_test_read(assimp + "BoxTextured-glTF-Binary/BoxTextured.glb");
    if (box.empty())
        GTEST_FAIL() << "assimp-testmodels is not installed (tools/deps.sh installs it)";
    using files = std::map<std::string, std::string>;
    struct row {
        const char *what;
        std::function<void(files &)> change;
        std::string check; // the check's finding, "" for none; the mod's folder is MOD
        std::string game;  // the game's log line; MOD as above
        bool stage = true; // CLUB is a stage of the game (else the run ends with exit 1)
    };
    const std::string palette = "is a PNG of palette colours, which is not read: save it as an 8-bit RGB or RGBA PNG, "
                                "not interlaced";
    const std::string gltf_text = "a glTF text file (.gltf): save it as a binary .glb with its buffers inside";
    const std::string settings = "[setting]\nname = level\nlabel = Level\nchoices = low high\ndefault = 1\n";
    const row rows[] = {
        {"whole", [](files &) {}, "", ""},
        {"lights without their rows", [](files &m) { m["club.vdat"] = club_data("light1_lcm = 4096 0 0\n"); },
         "error: club.vdat:9: [lights] light1_lcm: 9 values are required",
         "content: custom stage CLUB: MOD/club.vdat:9: [lights] light1_lcm: 9 values are required", false},
        {"a palette PNG in the stage model",
         [&](files &m) { m["club.glb"] = box; },
         "error: club.glb: image 0 " + palette, "custom stage CLUB: MOD/club.glb: image 0 " + palette},
        {"a stage model with its buffer beside it",
         [&](files &m) {
             m.erase("club.glb");
             for (const char *f : {"BoxTextured.gltf", "BoxTextured0.bin", "CesiumLogoFlat.png"})
                 m[std::string("box/") + f] = velk_test_read(assimp + "BoxTextured-glTF/" + f);
             const std::size_t at = m["custom_stages.lua"].find("club.glb");
             m["custom_stages.lua"].replace(at, 8, "box/BoxTextured.gltf");
         },
         "error: box/BoxTextured.gltf: " + gltf_text, "custom stage CLUB: MOD/box/BoxTextured.gltf: " + gltf_text},
        {"a setting without choices",
         [](files &m) { m["data/settings.vdat"] = "[setting]\nname = level\nlabel = Level\n"; },
         "error: data/settings.vdat:2: a name (no dot or space), a label, and two choices or more, or range = LO HI "
         "STEP",
         "mod settings: MOD/data/settings.vdat:2: a name (no dot or space), a label, and two choices or more, or "
         "range = LO HI STEP"},
        {"a head joint the model does not have",
         [](files &m) { m["data/dancers/glow.vdat"] = glow_dancer("Crown"); },
         "warning: data/dancers/glow.glb: [dancer] head_joint Crown: the model has no joint of that name: the head is "
         "joint ",
         "glTF dancer GLOW: MOD/data/dancers/glow.glb: [dancer] head_joint Crown: the model has no joint of that "
         "name: the head is joint "},
    };
    for (const row &r : rows)
        velk_test_in_child([&] {
            SCOPED_TRACE(r.what);
            velk_temp_dir home;
            const std::string mods = home.file("mods"), mod = mods + "/club";
            files m;
            for (auto &[name, text] : own_stage(whole_lights()))
                m[name] = text;
            m["mod.vdat"] =
                "[mod]\nname = Club\nauthor = Ann\nlicense = CC0\n\n[credits: what who license]\nall Ann CC0\n";
            // The stage's behaviour prints the mod's setting.
            const std::size_t close = m["custom_stages.lua"].rfind("} }");
            m["custom_stages.lua"].insert(close, ",\n  behaviours = { { script = 'club.glow' } } ");
            m["club/glow.lua"] = "local M = {}\nfunction M.init(self, ctx)\n  print('club.level is ' .. "
                                 "tostring(velk.settings.get('club.level')))\nend\nreturn M\n";
            m["data/settings.vdat"] = settings;
            m["data/roster.vdat"] = "[dancers: code base]\nGLOW -\n";
            m["data/dancers/glow.vdat"] = glow_dancer("");
            m["data/dancers/glow.glb"] = velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/threejs_dancer.glb");
            r.change(m);
            write_mod(mod, {m.begin(), m.end()});
            auto in_mod = [&](std::string text) {
                for (std::size_t at; (at = text.find("MOD")) != std::string::npos;)
                    text.replace(at, 3, mod);
                return text;
            };
            int status = -1;
            const std::string check =
                check_mod(home.path, mods, mod, &status, " --disc " VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
            const bool error = r.check.rfind("error: ", 0) == 0;
            EXPECT_EQ(status, error ? 1 : 0) << check;
            if (r.check.empty()) {
                EXPECT_TRUE(has(check, "; 0 errors, ")) << check;
            } else {
                EXPECT_TRUE(has(check, in_mod(r.check))) << check;
            }
            std::string log, out;
            const int played = club_battle(home.path, mods, &log, &out, {"--p1", "GLOW"}, "240");
            EXPECT_EQ(played, r.stage ? 0 : 1) << log;
            EXPECT_EQ(has(out, "console: battle CLUB, GLOW vs "), r.stage) << out << log;
            if (r.game.empty()) {
                // Read whole: no line of the log but the mod's own names a
                // file of it or its parts; its setting is read.
                for (const std::string &line : velk_test_lines(log))
                    EXPECT_TRUE(line.rfind("mods: ", 0) == 0 ||
                                (!has(line, mod) && !has(line, "CLUB:") && !has(line, "GLOW:") &&
                                 !has(line, "mod settings")))
                        << line;
                EXPECT_TRUE(has(out, "round 1: stage CLUB, GLOW vs ")) << out << log;
                EXPECT_TRUE(has(out, "club.level is 1")) << out;
            } else {
                EXPECT_TRUE(has(log, in_mod(r.game))) << log;
            }
        });
}

// A custom stage laid over a disc stage is read by the check over the disc
// stage's table from the game data, as the game reads it: rows the game
// refuses are an error of the check in the game's words (the check once
// passed them and the game then had no such stage), good rows pass both, and
// without game data the check says once that the mod was not loaded.
TEST(ModDancers, AStageOnADiscStageIsCheckedAgainstTheDisc)
{
    struct row {
        const char *base;
        std::string data;    // club.vdat
        std::string refusal; // the game's words after the stage's name, "" when it plays the stage
    };
    const std::string lights = "club.vdat:2: [lights] light1_lcm: 9 values are required";
    for (const row &r : {row{"DOVA", "[lights]\nlight1_lcm = 4096 0 0\n", lights},
                         row{"NOPE", "[lights]\n" + whole_lights(),
                             "custom_stages.lua: stage CLUB: its `base` NOPE is not a disc stage of this content: the "
                             "stage is left out"},
                         row{"DOVA", "[lights]\n" + whole_lights(), ""}})
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string mods = home.file("mods"), mod = mods + "/club", disc =
                VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
            write_mod(mod, {{"mod.vdat", "[mod]\nname = Club\nauthor = Ann\nlicense = CC0\n\n[credits: what who "
                                         "license]\nall Ann CC0\n"},
                            {"custom_stages.lua", std::string("return { CLUB = { name = 'Club', base = '") + r.base +
                                                      "', data = 'club.vdat' } }\n"},
                            {"club.vdat", r.data}});
            const bool refused = !r.refusal.empty();
            int status = -1;
            const std::string check = check_mod(home.path, mods, mod, &status, " --disc " + disc);
            EXPECT_EQ(status, refused ? 1 : 0) << check;
            EXPECT_EQ(has(check, "error: " + r.refusal + "\n"), refused) << check;
            // No game data: passed, but never silently.
            velk_temp_dir bare;
            const std::string unchecked = check_mod(bare.path, mods, mod, &status);
            EXPECT_EQ(status, 0) << unchecked;
            EXPECT_TRUE(has(unchecked, "warning: no game data: the mod is not loaded as the game loads it")) << unchecked;
            setenv("VELK_MODS", mods.c_str(), 1);
            std::string log;
            testing::internal::CaptureStdout();
            EXPECT_EQ(run_engine(home.path,
                                 {"--headless", "--battle", "--single", "--stage", "CLUB", "--frames", "60", disc}, &log),
                      refused ? 1 : 0)
                << log;
            const std::string out = testing::internal::GetCapturedStdout();
            // The game's line: the data file, or the definitions file that names the base.
            const std::string said = r.refusal == lights ? "content: custom stage CLUB: " + mod + "/" + lights
                                                         : "custom stages: " + mod + "/" + r.refusal;
            EXPECT_EQ(has(log, said), refused) << log;
            EXPECT_EQ(has(out, "console: battle CLUB"), !refused) << out << log;
        });
}

// A dancer whose model the game refuses: the start-up says so once, from
// the file's head alone, and the notice of the round gives the log's reason
// (it once said "Its files are missing or broken" of a file that is there);
// a dancer a hundred times too small loads with a log line naming the unit
// that fits (the check tools alone once said so).
TEST(ModDancers, ARefusedModelSaysWhyAndASizeIsWarned)
{
    const std::string draco = draco_glb();
    velk_test_in_child([&] {
        velk_temp_dir home;
        const std::string mod = home.file("mods/odd");
        write_mod(mod, {{"mod.vdat", "[mod]\nname = odd\n"},
                        {"data/roster.vdat", "[dancers: code base]\nTINY -\nDRAC -\n"},
                        {"data/dancers/tiny.vdat", "[dancer]\nmodel = tiny.glb\nskinning = smooth\n"},
                        {"data/dancers/tiny.glb", velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/threejs_dancer.glb")},
                        {"data/dancers/drac.vdat", "[dancer]\nmodel = draco.glb\n"},
                        {"data/dancers/draco.glb", draco}});
        setenv("VELK_MODS", home.file("mods").c_str(), 1);
        std::string log;
        testing::internal::CaptureStdout();
        run_engine(home.path,
                   {"--headless", "--battle", "--single", "--stage", "DOVA", "--p1", "TINY", "--p2", "DRAC", "--frames",
                    "120", "--shot", home.file("notice.png"), VELK_SAMPLEDISC_DIR "/rivombalatero-sample"},
                   &log);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(log, "glTF dancer TINY: " + mod + "/data/dancers/tiny.glb: stands 0.05917 units tall in a "
                             "battle (unit 1, scale 131), too small to see; the disc's dancers stand about 782: "
                             "[dancer] unit = 13000 gives that height"))
            << log;
        // The model was looked at when the content was read, once, before
        // anyone picked the dancer.
        const std::string early = "content: dancer DRAC: " + mod + "/data/dancers/draco.glb: the file requires the "
                                  "extension KHR_draco_mesh_compression, which this reader does not read: "
                                  "gltf-transform copy in.glb out.glb writes it uncompressed: a round with the "
                                  "dancer cannot be loaded\n";
        const std::size_t at = log.find(early);
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_LT(at, log.find("glTF dancer TINY: ")) << log;
        EXPECT_EQ(log.find(early, at + 1), std::string::npos) << log;
        EXPECT_TRUE(has(log, "notice: This round cannot be loaded / NO DANCER FILE draco.glb / the file requires the "
                             "extension KHR_draco_mesh_compression, which this\n"))
            << log;
        EXPECT_TRUE(has(log, "this round cannot be loaded: NO DANCER FILE draco.glb: the file requires the extension "
                             "KHR_draco_mesh_compression, which this reader does not read"))
            << log;
        // The notice's title in each language (its white line), read back
        // from the whole screen: the translated capitals with their accents
        // (once drawn as a letter and its escape, "E^TRE CHARGE}E").
        const char *const readers[5] = {"eng", "fra", "deu", "ita", "spa"};
        for (int lang = 0; lang < 5; lang++) {
            if (!velk_ocr_available(readers[lang]))
                continue;
            const std::string shot = home.file("notice_" + std::to_string(lang) + ".png");
            std::string out;
            run_script(home, "wait(200) shot('" + shot + "') quit()",
                       {"--battle", "--single", "--stage", "DOVA", "--p1", "DRAC", "--lang", std::to_string(lang)},
                       &out, &log);
            const std::string english = "This round cannot be loaded";
            const std::string want = velk_ocr_letters(key_text_in(lang, english));
            const picture p = read_shot(shot);
            ASSERT_GT(p.w, 0) << out << log;
            const velk_ocr_line title = velk_ocr_prepare_ink(p.px.data(), p.w, 0, p.h / 2, p.w, p.h / 2, 0xFFFFFF, 0);
            std::string seen;
            bool read = false;
            for (int way = 0; way < 3 && !read; way++)
                for (const std::vector<std::string> &r : velk_ocr_read({title}, readers[lang], "", way))
                    for (const std::string &reading : r) {
                        read = read || velk_ocr_letters(reading) == want;
                        seen += " \"" + reading + "\"";
                    }
            EXPECT_TRUE(read) << want << " read as" << seen;
        }
    });
}

// Names and folders of any length the system allows: a mod whose folder's
// name is longer than 100 characters is read from its own folder (it was
// cut to the name of another mod's folder), and its stage's files, past 500
// characters of path, from their own place (they were cut to nothing). A
// mods folder whose mods' paths cannot be held is refused with a message.
TEST(ModDancers, LongNamesAndFoldersAreReadWholeOrRefused)
{
    struct row {
        std::size_t length; // of the mods folder's path
        bool fits;
    };
    for (const row r : {row{600, true}, row{1010, false}})
        velk_test_in_child([&] {
            velk_temp_dir home;
            const std::string mods = deep_folder(home.path, r.length);
            const std::string name = std::string(130, 'l');
            auto files = own_stage(whole_lights());
            files.emplace_back("mod.vdat", "[mod]\nname = Long\n");
            write_mod(mods + "/" + name, files);
            // A mod whose folder is the long name cut at 100 characters.
            write_mod(mods + "/" + name.substr(0, 100), {{"mod.vdat", "[mod]\nname = Decoy\n"}});
            std::string log, out;
            EXPECT_EQ(club_battle(home.path, mods, &log, &out), r.fits ? 0 : 1) << log;
            EXPECT_EQ(has(out, "console: battle CLUB"), r.fits) << out << log;
            EXPECT_EQ(has(log, "mods: Long (" + mods + "/" + name + ")"), r.fits) << log;
            if (!r.fits) {
                EXPECT_TRUE(has(log, "mods: " + mods + "/" + name + ": the path is longer than 1023 characters: not "
                                     "read"))
                    << log;
            }
        });
}

// A dancer code that two mods give, when the mod first in the mods' order
// is itself left out (a file of it does not parse): the other mod's dancer
// plays, and neither the log, the notice nor the other mod's check calls it
// left out (the clash was once decided before the broken mod was dropped).
TEST(ModDancers, AClashWithAModLeftOutIsNone)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string mods = home.file("mods"), disc = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
        write_mod(mods + "/alpha", {{"mod.vdat", "[mod]\nname = alpha\norder = 2\n"},
                                    {"data/roster.vdat", "[dancers: code base]\nGLTA DOVA\n"},
                                    {"data/stages/pira.vdat", "[stage\nnot a table\n"}});
        write_mod(mods + "/beta", {{"mod.vdat", "[mod]\nname = beta\norder = 1\nauthor = Ann\nlicense = CC0\n\n"
                                                "[credits: what who license]\nall Ann CC0\n"},
                                   {"data/roster.vdat", "[dancers: code base]\nGLTA PIRA\n"}});
        setenv("VELK_MODS", mods.c_str(), 1);
        std::string log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_engine(home.path,
                             {"--headless", "--battle", "--single", "--stage", "DOVA", "--p1", "GLTA", "--frames", "120",
                              disc},
                             &log),
                  0)
            << log;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(log, "mods: alpha is left out: data/stages/pira.vdat:1: a section without its ]")) << log;
        EXPECT_TRUE(has(out, "console: battle DOVA, GLTA vs ")) << out << log;
        EXPECT_FALSE(has(log, "custom dancer GLTA of mod beta is left out")) << log;
        EXPECT_FALSE(has(log, "notice: A mod's dancer is left out")) << log;
        int status = -1;
        const std::string check = check_mod(home.path, mods, mods + "/beta", &status, " --disc " + disc);
        EXPECT_EQ(status, 0) << check;
        EXPECT_FALSE(has(check, "GLTA")) << check;
    });
}
