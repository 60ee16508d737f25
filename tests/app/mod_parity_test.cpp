// The mod check is the game: for each mod of a corpus of broken mods (one a
// fault modders met, and the earlier broken-mod fixtures), the refusals and
// warnings the game logs when it loads the mod and plays a round with its
// dancers and stage on the sample disc are, file by file and reason by
// reason, the errors and warnings --check-mod reports of it; and each
// fault is among them, said in the modder's words with what to write.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/mod_run.h"
#include "audio/audio_file.h"
#include "codec/image.h"
#include "support/child.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

const std::string DISC = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
const std::string DANCER = velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/threejs_dancer.glb");
const std::string STAGE = velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/stage.glb");
const std::string ASSIMP = "/usr/share/assimp/models/glTF2/";

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string mod_vdat(const std::string &name)
{
    return "[mod]\nname = " + name + "\nauthor = Ann\nlicense = CC0\n\n[credits: what who license]\nall Ann CC0\n";
}

// Three whole lights: a three-colour light, as the guide's example gives it.
std::string lights()
{
    std::string s = "[lights]\n";
    for (const char *l : {"light0", "light1", "light2"})
        s += std::string(l) + "_lcm = 4096 0 0 0 4096 0 0 0 4096\n" + l + "_bk = 40 40 40\n" + l + "_e0 = 0 0 0\n" +
             l + "_e2 = 0 1024 0\n";
    return s;
}

std::string chart()
{
    return "[chart]\nbeats = 100\nbpm = 120\n\n[sections: turn beats name]\nfree 4 -\n\n";
}

// A stage of its own named `code` in folder `dir` of the mod: its data, its
// model and the fields given.
std::string own_stage(const std::string &code, const std::string &dir, const std::string &fields)
{
    return "  " + code + " = { name = '" + code + "', data = '" + dir + "/" + code + ".vdat', mesh = '" + dir + "/" +
           code + ".glb', camera = { { records = { {0, 1500, 4000, 0, 800, 0} } } }, " + fields + " },\n";
}

// The stage model with its one picture as a file beside it.
std::string stage_with_picture(const std::string &uri)
{
    return glb_edited(STAGE, [&](std::string &json) {
        const std::string embedded = R"({"name":"tiles","mimeType":"image/png","bufferView":0})";
        json.replace(json.find(embedded), embedded.size(), R"({"uri":")" + uri + R"("})");
    });
}

// A picture by ImageMagick in a form the game does not read: its options
// and the format written ("PNG8:").
std::string picture(const std::string &dir, const std::string &name, const std::string &how)
{
    int status = -1;
    const std::size_t format = how.rfind(' ');
    const std::string options = format == std::string::npos ? "" : how.substr(0, format);
    velk_test_run("convert -size 4x4 xc:red " + options + " " + how.substr(format == std::string::npos ? 0 : format + 1) +
                      dir + "/" + name,
                  &status);
    EXPECT_EQ(status, 0) << name;
    return velk_test_read(dir + "/" + name);
}

// A second of a tone by ffmpeg in a sound form.
std::string sound(const std::string &dir, const std::string &name, const std::string &codec)
{
    int status = -1;
    velk_test_run("ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=0.3 -c:a " + codec + " " + dir + "/" + name,
                  &status);
    EXPECT_EQ(status, 0) << name;
    return velk_test_read(dir + "/" + name);
}

// Where the JSON array that begins with `opening` ends (its closing bracket).
std::size_t array_end(const std::string &json, const std::string &opening)
{
    std::size_t at = json.find(opening);
    if (at == std::string::npos)
        return std::string::npos;
    int depth = 0;
    for (at = json.find('[', at); at < json.size(); at++) {
        depth += json[at] == '[' ? 1 : json[at] == ']' ? -1 : 0;
        if (depth == 0)
            return at;
    }
    return std::string::npos;
}

using files = std::vector<std::pair<std::string, std::string>>;

struct parity_case {
    const char *what;
    std::string name;                              // the mod's folder
    std::function<files(const std::string &)> make; // its files (a scratch folder given for tools)
    std::vector<std::string> battle;               // --stage ... --p1 ...
    std::vector<std::string> seen;                 // refusals the game and the check both say
    std::vector<std::string> logged;               // more the game says (its notices, its rounds)
    std::vector<std::string> checked;              // more lines the check prints
    std::size_t deep = 0;                          // the mods folder's path length, 0 for a short one
};

// Checks the mod, then plays it, and holds the two to each other.
void parity(const parity_case &c)
{
    SCOPED_TRACE(c.what);
    velk_test_in_child([&] {
        velk_temp_dir home;
        const std::string mods = c.deep ? deep_folder(home.path, c.deep) : home.file("mods");
        const std::string mod = mods + "/" + c.name;
        velk_make_dirs(home.file("scratch").c_str());
        write_mod(mod, c.make(home.file("scratch")));
        int status = -1;
        const std::string check = check_mod(home.path, mods, mod, &status, " --disc " + DISC);
        setenv("VELK_MODS", mods.c_str(), 1);
        std::vector<std::string> args = {"--headless", "--battle", "--single"};
        args.insert(args.end(), c.battle.begin(), c.battle.end());
        args.insert(args.end(), {"--frames", "300", DISC});
        std::string log;
        testing::internal::CaptureStdout();
        run_engine(home.path, args, &log);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::set<std::string> game = folded(log_refusals(log, mod)), checked = check_refusals(check);
        EXPECT_EQ(game, checked) << "the check:\n" << check << "\nthe game:\n" << log << out;
        // The game says each of them once, however many of its loaders read the file.
        std::map<std::string, int> said;
        for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos)
                end = log.size();
            const std::string line = log.substr(at, end - at);
            if (has(line, ": " + mod + "/"))
                said[line]++;
        }
        for (const auto &[line, times] : said)
            EXPECT_EQ(times, 1) << line;
        for (const std::string &s : c.seen)
            EXPECT_EQ(game.count(s), 1u) << s << "\nthe game:\n" << log;
        for (const std::string &s : c.logged)
            EXPECT_TRUE(has(log, s) || has(out, s)) << s << "\nthe game:\n" << log << out;
        for (const std::string &s : c.checked)
            EXPECT_TRUE(has(check, s)) << s << "\nthe check:\n" << check;
        EXPECT_EQ(status, checked.empty() || !has(check, "error: ") ? 0 : 1) << check;
    });
}

const std::string QUOTE = ": a value of several words is quoted (\"two words\"): quote it";
const std::string PNG_FIX = "which is not read: save it as an 8-bit RGB or RGBA PNG, not interlaced";
const std::string SOUND_FIX = "which is not read: export it as 16-bit PCM WAV or FLAC, mono or stereo";

} // namespace

// A dancer file's texts of several words written without quotes are read
// whole, with a line that asks to quote them (a name once left the whole mod
// out naming internal tables; a head joint was read as its first word); a
// [clips] row of three words says to quote; a head joint the dancer file
// names as the model has it is said as such, not as a complaint.
TEST(ModParity, UnquotedWordsInADancerFile)
{
    parity({"unquoted names and head joint", "aura",
            [](const std::string &) {
                return files{{"mod.vdat", mod_vdat("Aura")},
                             {"data/roster.vdat", "[dancers: code base]\nAURA -\n"},
                             {"data/dancers/aura.vdat", "[dancer]\nname = Aura Prime\nselect_name = Aura P\nmodel = "
                                                        "aura.glb\nunit = 13000\nskinning = smooth\nhead_joint = "
                                                        "Head Bone\nstage = DOVA\n"},
                             {"data/dancers/aura.glb", DANCER}};
            },
            {"--stage", "DOVA", "--p1", "AURA"},
            {"data/dancers/aura.vdat:2: name = Aura Prime: a text of several words: quote it (name = \"Aura Prime\")",
             "data/dancers/aura.vdat:3: select_name = Aura P: a text of several words: quote it (select_name = \"Aura "
             "P\")",
             "data/dancers/aura.vdat:7: head_joint = Head Bone: a text of several words: quote it (head_joint = "
             "\"Head Bone\")",
             "data/dancers/aura.glb: [dancer] head_joint Head Bone: the model has no joint of that name: the head is "
             "joint head"},
            {"round 1: stage DOVA, AURA vs "},
            {}});
    parity({"a clip row of three words", "clips",
            [](const std::string &) {
                return files{{"mod.vdat", mod_vdat("Clips")},
                             {"data/roster.vdat", "[dancers: code base]\nCLIP -\n"},
                             {"data/dancers/clip.vdat", "[dancer]\nmodel = clip.glb\nunit = 13000\nhead_joint = "
                                                        "\"head\"\nstage = DOVA\n\n[clips: slot animation]\nWALK Walk "
                                                        "Fast\n"},
                             {"data/dancers/clip.glb", DANCER}};
            },
            {"--stage", "DOVA"},
            {"data/dancers/clip.vdat:8: 3 values for 2 columns" + QUOTE},
            {"notice: A mod is left out / Clips / data/dancers/clip.vdat:8: 3 values for 2 columns: a value of"},
            {}});
    // Quoted and named as the model has it: no warning, and the head said as named.
    parity({"a head joint named as the model has it", "head",
            [](const std::string &) {
                return files{{"mod.vdat", mod_vdat("Head")},
                             {"data/roster.vdat", "[dancers: code base]\nHEAD -\n"},
                             {"data/dancers/head.vdat", "[dancer]\nname = \"Head One\"\nmodel = head.glb\nunit = "
                                                        "13000\nhead_joint = head\nstage = DOVA\n"},
                             {"data/dancers/head.glb", DANCER}};
            },
            {"--stage", "DOVA", "--p1", "HEAD"},
            {},
            {"round 1: stage DOVA, HEAD vs "},
            {"\ndata/dancers/head.glb: the head is joint head, as [dancer] head_joint names it\n"}});
}

// A dancer model's pictures the game does not read (palette colours, 16-bit
// samples, interlaced, a file that is not there) and a stage model's palette
// picture: once passed by the check, they are refused by both with what to
// save the picture as, and the round's notice names the first; the pictures
// the models use are not "carried, not used"; the stage's behaviour script
// counts in the summary.
TEST(ModParity, PicturesOfModels)
{
    parity({"pictures", "pics",
            [](const std::string &scratch) {
                const std::string four = glb_edited(DANCER, [](std::string &json) {
                    json.insert(json.rfind('}'), R"(,"images":[{"uri":"pal.png"},{"uri":"deep.png"},)"
                                                 R"({"uri":"inter.png"},{"uri":"gone.png"}])");
                });
                return files{{"mod.vdat", mod_vdat("Pics")},
                             {"data/roster.vdat", "[dancers: code base]\nPICS -\n"},
                             {"data/dancers/pics.vdat", "[dancer]\nmodel = pics.glb\nunit = 13000\nstage = CLUB\n"},
                             {"data/dancers/pics.glb", four},
                             {"data/dancers/pal.png", picture(scratch, "pal.png", "PNG8:")},
                             {"data/dancers/deep.png", picture(scratch, "deep.png", "-depth 16 PNG48:")},
                             {"data/dancers/inter.png", picture(scratch, "inter.png", "-interlace PNG PNG24:")},
                             {"custom_stages.lua", "return {\n" +
                                                       own_stage("CLUB", "club",
                                                                 "music = '@chart', behaviours = { { script = "
                                                                 "'club.glow' } }") +
                                                       "}\n"},
                             {"club/CLUB.vdat", chart() + lights()},
                             {"club/CLUB.glb", stage_with_picture("pal.png")},
                             {"club/pal.png", picture(scratch, "pal.png", "PNG8:")},
                             {"club/glow.lua", "local M = {}\nfunction M.init(self, ctx) end\nreturn M\n"}};
            },
            {"--stage", "CLUB", "--p1", "PICS"},
            {"data/dancers/pal.png: is a PNG of palette colours, " + PNG_FIX,
             "data/dancers/deep.png: is a PNG of 16-bit samples, " + PNG_FIX,
             "data/dancers/inter.png: is an interlaced PNG, which is not read: save it without interlacing "
             "(ImageMagick: convert it.png -interlace none PNG32:it.png)",
             "data/dancers/pics.glb: image 3: its file gone.png is missing: put it beside the model, or export the "
             ".glb with its images inside",
             "club/pal.png: is a PNG of palette colours, " + PNG_FIX},
            {"notice: A part of a mod is left out / Pics: club/pal.png / is a PNG of palette colours"},
            {"Pics: 12 files: 1 stages, 1 dancers, 2 data files, 1 scripts, 0 textures, 0 unused; 5 errors, 0 "
             "warnings\n"}});
}

// Sounds the game does not play (8-bit, 24-bit and float WAVE as a dancer's
// and a stage's sounds, Ogg music): refused by both with what to export
// them as, where the check once passed them.
TEST(ModParity, SoundsAndMusic)
{
    parity({"sounds", "loud",
            [](const std::string &scratch) {
                return files{{"mod.vdat", mod_vdat("Loud")},
                             {"data/roster.vdat", "[dancers: code base]\nSND -\n"},
                             {"data/dancers/snd.vdat", "[dancer]\nmodel = snd.glb\nunit = 13000\nstage = LOUD\n\n"
                                                       "[sounds: cue file volume]\n1 u8.wav 100\n2 s24.wav 100\n3 "
                                                       "f32.wav 100\n"},
                             {"data/dancers/snd.glb", DANCER},
                             {"data/dancers/u8.wav", sound(scratch, "u8.wav", "pcm_u8")},
                             {"data/dancers/s24.wav", sound(scratch, "s24.wav", "pcm_s24le")},
                             {"data/dancers/f32.wav", sound(scratch, "f32.wav", "pcm_f32le")},
                             {"custom_stages.lua", "return {\n" +
                                                       own_stage("LOUD", "loud",
                                                                 "music = 'loud/song.ogg', sounds = { { cue = 9, file "
                                                                 "= 'loud/horn.wav' } }") +
                                                       "}\n"},
                             {"loud/LOUD.vdat", chart() + lights()},
                             {"loud/LOUD.glb", STAGE},
                             {"loud/song.ogg", sound(scratch, "song.ogg", "libvorbis")},
                             {"loud/horn.wav", sound(scratch, "horn.wav", "pcm_u8")}};
            },
            {"--stage", "LOUD", "--p1", "SND"},
            {"data/dancers/u8.wav: is a WAV of 8-bit samples, " + SOUND_FIX,
             "data/dancers/s24.wav: is a WAV of 24-bit samples, " + SOUND_FIX,
             "data/dancers/f32.wav: is a WAV of 32-bit floating-point samples, " + SOUND_FIX,
             "loud/horn.wav: is a WAV of 8-bit samples, " + SOUND_FIX,
             "loud/song.ogg: is an Ogg Vorbis file, " + SOUND_FIX},
            {},
            {}});
}

// Models other readers refuse or warn of, and a file merged from two rigs:
// whatever the glTF reader says of positions that are not finite or of
// instanced meshes, the check says the same; a mesh whose skin is not the
// rig's is a warning naming the model.
TEST(ModParity, ModelsTheReaderRefusesOrWarnsOf)
{
    const std::string infinite = velk_test_read(ASSIMP + "BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb");
    if (infinite.empty())
        GTEST_FAIL() << "assimp-testmodels is not installed (tools/deps.sh installs it)";
    parity({"non-finite positions, instancing and a merged rig", "models",
            [&](const std::string &) {
                const std::string instanced = glb_edited(STAGE, [](std::string &json) {
                    json.insert(1, R"("extensionsUsed":["EXT_mesh_gpu_instancing"],)");
                    const std::size_t mesh = json.find(R"("mesh":)");
                    json.insert(mesh, R"("extensions":{"EXT_mesh_gpu_instancing":{"attributes":)"
                                      R"({"TRANSLATION":0}}},)");
                });
                // A second rig of its own and a mesh bound to it, as a file
                // merged from two exports has them.
                const std::string merged = glb_edited(DANCER, [](std::string &json) {
                    json.replace(json.find(R"("children":[1,4])"), 16, R"("children":[1,4,5,6])");
                    json.insert(array_end(json, R"("nodes":[{)"), R"(,{"name":"rig2","children":[7]},)"
                                                          R"({"name":"body2","mesh":0,"skin":1},{"name":"bone2"})");
                    json.insert(array_end(json, R"("skins":[)"), R"(,{"joints":[5,7,7]})");
                });
                return files{{"mod.vdat", mod_vdat("Models")},
                             {"data/roster.vdat", "[dancers: code base]\nINF -\nMERG -\n"},
                             {"data/dancers/inf.vdat", "[dancer]\nmodel = inf.glb\nunit = 400\nstage = INST\n"},
                             {"data/dancers/inf.glb", infinite},
                             {"data/dancers/merg.vdat", "[dancer]\nmodel = merge.glb\nunit = 13000\nskinning = "
                                                        "smooth\nstage = INST\n"},
                             {"data/dancers/merge.glb", merged},
                             {"custom_stages.lua", "return {\n" + own_stage("INST", "inst", "music = '@chart'") + "}\n"},
                             {"inst/INST.vdat", chart() + lights()},
                             {"inst/INST.glb", instanced}};
            },
            {"--stage", "INST", "--p1", "INF", "--p2", "MERG"},
            {"data/dancers/merge.glb: mesh 0's skin is not the rig's: the mesh is left out (bind every mesh to one "
             "skeleton)"},
            {},
            {"warning: data/dancers/merge.glb: mesh 0's skin is not the rig's"}});
}

// Under a mods folder some 600 characters deep every line is whole: the
// refusal of a stage model's picture and the stage model's summary.
TEST(ModParity, DeepFoldersKeepLinesWhole)
{
    parity({"deep", "deep",
            [](const std::string &scratch) {
                return files{{"mod.vdat", mod_vdat("Deep")},
                             {"custom_stages.lua", "return {\n" + own_stage("DEEP", "stage", "music = '@chart'") + "}\n"},
                             {"stage/DEEP.vdat", chart() + lights()},
                             {"stage/DEEP.glb", stage_with_picture("palette_picture_with_a_long_name.png")},
                             {"stage/palette_picture_with_a_long_name.png", picture(scratch, "p.png", "PNG8:")}};
            },
            {"--stage", "DEEP"},
            {"stage/palette_picture_with_a_long_name.png: is a PNG of palette colours, " + PNG_FIX},
            {},
            {"\nstage/DEEP.glb: stage DEEP: 4 nodes, 3 triangles, 0 pictures\n"},
            600});
}

// The project's earlier broken mods, each a refusal the check and the game
// share, in the game's words: three tests of a few mods each.
const std::vector<parity_case> &earlier_mods()
{
    static const std::string box = ASSIMP + "BoxTextured-glTF/";
    static const std::vector<parity_case> cases = {
        {"a stage's lights without their rows", "lamps",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("Lamps")},
                          {"custom_stages.lua", "return {\n" + own_stage("LAMP", "lamp", "music = '@chart'") + "}\n"},
                          {"lamp/LAMP.vdat", chart() + "[lights]\nlight1_lcm = 4096 0 0\n"},
                          {"lamp/LAMP.glb", STAGE}};
         },
         {"--stage", "DOVA"},
         {"lamp/LAMP.vdat:9: [lights] light1_lcm: 9 values are required"}},
        {"a stage model as a .gltf text file", "texts",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("Texts")},
                          {"custom_stages.lua", "return { BOX = { name = 'Box', data = 'box/BOX.vdat', mesh = "
                                                "'box/BoxTextured.gltf', music = '@chart', camera = { { records = { "
                                                "{0, 1500, 4000, 0, 800, 0} } } } } }\n"},
                          {"box/BOX.vdat", chart() + lights()},
                          {"box/BoxTextured.gltf", velk_test_read(box + "BoxTextured.gltf")},
                          {"box/BoxTextured0.bin", velk_test_read(box + "BoxTextured0.bin")},
                          {"box/CesiumLogoFlat.png", velk_test_read(box + "CesiumLogoFlat.png")}};
         },
         {"--stage", "BOX"},
         {"box/BoxTextured.gltf: a glTF text file (.gltf): save it as a binary .glb with its buffers inside"},
         {"notice: A part of a mod is left out / Texts: box/BoxTextured.gltf / a glTF text file (.gltf)"}},
        {"a setting without choices", "settings",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("Settings")},
                          {"data/settings.vdat", "[setting]\nname = level\nlabel = Level\n"}};
         },
         {"--stage", "DOVA"},
         {"data/settings.vdat:2: a name (no dot or space), a label, and two choices or more, or range = LO HI STEP"}},
        {"a dancer's value the game does not take", "bad_dancer",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("bad_dancer")}, {"data/dancers/dova.vdat", "[dangle]\nkind = rope\n"}};
         },
         {"--stage", "DOVA"},
         {"data/dancers/dova.vdat:2: [dangle] kind = rope: \"pendulum\", \"tail\" or \"spring\" is required"},
         {"notice: A mod is left out / bad_dancer / data/dancers/dova.vdat:2: [dangle] kind = rope: \"pendulum\","}},
        {"a stage file that does not parse", "stage_broken",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("stage_broken")},
                          {"data/stages/pira.vdat", "[stage\nthis is not a table\n"}};
         },
         {"--stage", "DOVA"},
         {"data/stages/pira.vdat:1: a section without its ]"}},
        {"a model with Draco compression", "odd",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("Odd")},
                          {"data/roster.vdat", "[dancers: code base]\nDRAC -\n"},
                          {"data/dancers/drac.vdat", "[dancer]\nmodel = draco.glb\nstage = DOVA\n"},
                          {"data/dancers/draco.glb", draco_glb()}};
         },
         {"--stage", "DOVA", "--p1", "DRAC"},
         {"data/dancers/draco.glb: the file requires the extension KHR_draco_mesh_compression, which this reader "
          "does not read: gltf-transform copy in.glb out.glb writes it uncompressed: a round with the dancer cannot "
          "be loaded"},
         {},
         {"; 1 errors, "}},
        {"a stage on a disc stage that is none", "nobase",
         [](const std::string &) {
             return files{{"mod.vdat", mod_vdat("Nobase")},
                          {"custom_stages.lua", "return { CLUB = { name = 'Club', base = 'NOPE', data = 'club.vdat' } }\n"},
                          {"club.vdat", lights()}};
         },
         {"--stage", "DOVA"},
         {"custom_stages.lua: stage CLUB: its `base` NOPE is not a disc stage of this content: the stage is left out"}},
    };
    return cases;
}

void earlier(std::initializer_list<const char *> names)
{
    if (velk_test_read(ASSIMP + "BoxTextured-glTF/BoxTextured.gltf").empty())
        GTEST_FAIL() << "assimp-testmodels is not installed (tools/deps.sh installs it)";
    for (const char *name : names)
        for (const parity_case &c : earlier_mods())
            if (c.name == name)
                parity(c);
}

TEST(ModParity, EarlierBrokenStages)
{
    earlier({"lamps", "texts", "nobase"});
}

TEST(ModParity, EarlierBrokenModsLeftOut)
{
    earlier({"bad_dancer", "stage_broken", "settings"});
}

TEST(ModParity, EarlierBrokenModel)
{
    earlier({"odd"});
}

// The guide's fixes work: each ImageMagick and ffmpeg command line its
// formats table gives, run on a picture or a sound the game refuses, makes
// one the game's readers take.
TEST(ModParity, TheGuidesFixesAreReadByTheGame)
{
    const std::string guide = velk_test_read(VELK_SOURCE_DIR "/docs/modding.md");
    const std::size_t from = guide.find("## Formats the game reads"), to = guide.find("\n## ", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string formats = guide.substr(from, to - from);
    // The table's command lines, between backquotes.
    std::vector<std::string> commands;
    for (std::size_t at = formats.find("(`"); at != std::string::npos; at = formats.find("(`", at + 1)) {
        const std::size_t end = formats.find("`)", at);
        const std::string line = formats.substr(at + 2, end - at - 2);
        if (line.rfind("convert ", 0) == 0 || line.rfind("ffmpeg ", 0) == 0)
            commands.push_back(line);
    }
    ASSERT_EQ(commands.size(), 3u) << formats;
    velk_temp_dir dir;
    struct refused {
        std::string file; // a file the game refuses, made as the corpus makes it
        std::string made;
    };
    const std::vector<refused> pictures = {{"pal.png", picture(dir.path, "pal.png", "PNG8:")},
                                           {"deep.png", picture(dir.path, "deep.png", "-depth 16 PNG48:")},
                                           {"inter.png", picture(dir.path, "inter.png", "-interlace PNG PNG24:")}};
    const std::vector<refused> sounds = {{"u8.wav", sound(dir.path, "u8.wav", "pcm_u8")},
                                         {"f32.wav", sound(dir.path, "f32.wav", "pcm_f32le")},
                                         {"three.wav", sound(dir.path, "three.wav", "pcm_s16le -ac 3")},
                                         {"song.ogg", sound(dir.path, "song.ogg", "libvorbis")}};
    for (const std::string &command : commands) {
        const bool image = command.rfind("convert ", 0) == 0, song = has(command, "song.ogg");
        for (const refused &r : image ? pictures : sounds) {
            if (!image && song != (r.file == "song.ogg"))
                continue;
            // The guide's names stand for the modder's files.
            std::string line = command;
            const std::string in = image ? "in.png" : song ? "song.ogg" : "in.wav";
            const std::string out = image ? "out.png" : song ? "song.flac" : "out.wav";
            line.replace(line.find(in), in.size(), dir.file(r.file));
            line.replace(line.find(out), out.size(), dir.file("fixed_" + r.file + out.substr(out.find('.'))));
            int status = -1;
            velk_test_run("cd " + dir.path + " && " + line + " </dev/null >/dev/null 2>&1", &status);
            const std::string fixed = velk_test_read(dir.file("fixed_" + r.file + out.substr(out.find('.'))));
            ASSERT_FALSE(fixed.empty()) << line;
            if (image) {
                velk_image pic{};
                EXPECT_EQ(velk_image_decode(fixed.data(), fixed.size(), &pic), 1) << line;
                velk_free(pic.pixels);
            } else {
                std::int16_t *pcm = nullptr;
                std::uint32_t frames = 0, rate = 0;
                EXPECT_EQ(velk_audio_decode(fixed.data(), fixed.size(), &pcm, &frames, &rate), 1) << line;
                EXPECT_GT(frames, 0u) << line;
                velk_free(pcm);
            }
        }
    }
}
