// The mod tools as the executable's sub-commands (their lines and exit
// statuses, run as a player runs them) and as the console's mod commands.
#include "app/tools/mod_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/console/console.h"
#include "codec/png.h"
#include "codec/zip.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "script/mod_tools.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

void put(const std::string &path, const std::string &text)
{
    velk_make_dirs(path.substr(0, path.rfind('/')).c_str());
    ASSERT_TRUE(velk_write_file(path.c_str(), text.data(), text.size(), 0)) << path;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A small mod: a stage of its own with its chart and a model, one stray file.
void small_mod(const std::string &dir)
{
    put(dir + "/mod.vdat", "[mod]\nname = Neon\nauthor = Ada\nlicense = CC0\n\n[credits: what who license]\nall Ada CC0\n");
    put(dir + "/custom_stages.lua", "return { Neon = { data = 'neon.vdat', mesh = 'neon.glb', music = '@chart', "
                                    "camera = {} } }\n");
    std::string lights = "[lights]\n";
    for (const char *l : {"light0", "light1", "light2"})
        lights += std::string(l) + "_lcm = 4096 0 0 0 4096 0 0 0 4096\n" + l + "_bk = 40 40 40\n" + l + "_e0 = 0 0 0\n" + l +
                  "_e2 = 0 1024 0\n";
    put(dir + "/neon.vdat", "[chart]\nbeats = 100\nbpm = 120\n[sections: turn beats name]\nfree 4 -\n" + lights);
    put(dir + "/neon.glb", velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/stage.glb"));
    put(dir + "/notes.txt", "notes");
}

struct ModTool : testing::Test {
    velk_temp_dir tmp;
    std::string exe = std::string(VELK_BINARY_DIR) + "/bin/rivombalatero";

    // Runs the executable with a mods folder of the test's own and the
    // sample disc as the game data ($VELK_DISC); its output.
    std::string run(const std::string &args, int *status)
    {
        return run_bare("VELK_DISC=" VELK_SAMPLEDISC_DIR "/rivombalatero-sample " + exe + " " + args, status);
    }
    // The same without game data.
    std::string run_bare(const std::string &command, int *status)
    {
        return velk_test_run("VELK_MODS=" + tmp.file("mods") + " " + command + " 2>&1", status);
    }
    void TearDown() override
    {
        velk_console_set_hooks(nullptr);
        velk_mod_check_set_loader(nullptr);
    }
};

// A mod replacing the first two textures of a sample stage archive: the
// first one pixel wider than the original, the second as wide. The mod's
// folder, and the error line the check gives for the first.
struct texture_mod {
    std::string dir, line, fitting;
};

texture_mod wrong_size_mod(const velk_temp_dir &tmp)
{
    const std::string tree = VELK_SAMPLEDISC_DIR "/rivombalatero-sample", archive = "STAGEE/ST_DOVA.DFS";
    texture_mod out;
    velk_assets *store = velk_assets_open(tree.c_str());
    EXPECT_NE(store, nullptr);
    velk_archive *a = store ? velk_assets_archive(store, archive.c_str()) : nullptr;
    EXPECT_NE(a, nullptr);
    std::vector<std::pair<int, velk_texture>> found; // the archive's first two textures
    for (int i = 0; a && i < velk_archive_count(a) && found.size() < 2; i++) {
        velk_texture tex{};
        if (velk_archive_kind(a, i) == VELK_ARCHIVE_TEXTURE && velk_archive_texture(a, i, &tex))
            found.emplace_back(i, tex);
    }
    velk_assets_close(store);
    EXPECT_EQ(found.size(), 2u);
    if (found.size() != 2)
        return out;
    out.dir = tmp.file("tex");
    put(out.dir + "/mod.vdat",
        "[mod]\nname = Tex\nauthor = Ada\nlicense = CC0\n\n[credits: what who license]\nall Ada CC0\n");
    char name[2][64];
    for (int k = 0; k < 2; k++) {
        const std::uint32_t w = static_cast<std::uint32_t>(found[k].second.width) + (k == 0 ? 1 : 0);
        const std::uint32_t h = static_cast<std::uint32_t>(found[k].second.height);
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0xff);
        std::size_t length = 0;
        unsigned char *png = velk_png_encode(px.data(), w, h, 4, &length);
        EXPECT_NE(png, nullptr);
        std::snprintf(name[k], sizeof name[k], "%03d.png", found[k].first);
        put(out.dir + "/textures/" + archive + "/" + name[k], std::string(reinterpret_cast<char *>(png), length));
        velk_free(png);
    }
    const unsigned w = static_cast<unsigned>(found[0].second.width), h = static_cast<unsigned>(found[0].second.height);
    for (auto &f : found)
        velk_texture_free(&f.second);
    out.line = "textures/" + archive + "/" + name[0] + ": is " + std::to_string(w + 1) + "x" + std::to_string(h) +
               ", the original " + std::to_string(w) + "x" + std::to_string(h) +
               ": not used (the disc's stays): save it at the original's size";
    out.fitting = name[1];
    return out;
}

} // namespace

TEST_F(ModTool, SubCommandsThroughTheExecutable)
{
    const std::string mod = tmp.file("neon");
    small_mod(mod);
    int status = -1;
    const std::string checked = run("--check-mod " + mod + "/", &status);
    EXPECT_EQ(status, 0) << checked;
    EXPECT_EQ(checked, "neon.glb: stage Neon: 4 nodes, 3 triangles, 1 pictures\nnotes.txt: at no path the engine "
                       "reads and named by none of the mod's files (carried, not used)\nNeon: 5 files: 1 stages, 0 "
                       "dancers, 0 data files, 0 scripts, 0 textures, 1 unused; 0 errors, 0 warnings\n");

    EXPECT_EQ(run("--pack-mod " + mod, &status), "" + checked + "packed 5 files into " + mod + ".zip\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("--pack-mod " + mod + " " + tmp.file("other.zip"), &status),
              checked + "packed 5 files into " + tmp.file("other.zip") + "\n");
    EXPECT_EQ(status, 0);
    // A zip is checked from its unpacked copy in the state folder.
    const std::string zipped = run("--check-mod " + mod + ".zip", &status);
    EXPECT_EQ(status, 0) << zipped;
    EXPECT_NE(zipped.find("Neon: 5 files"), std::string::npos) << zipped;

    EXPECT_EQ(run("--install-mod " + mod + ".zip", &status), "installed neon.zip into " + tmp.file("mods") + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(exists(tmp.file("mods/neon.zip")));
    EXPECT_EQ(run("--install-mod " + tmp.file("nothing"), &status),
              "error: " + tmp.file("nothing") + ": not a .zip or a mod's directory\n");
    EXPECT_EQ(status, 1);

    // Errors: the check fails and nothing is packed.
    put(mod + "/custom_stages.lua", "return { Neon = { data = 'neon.vdat', mesh = 'gone.glb' } }\n");
    const std::string bad = run("--check-mod " + mod, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(bad.find("error: custom_stages.lua:1: the mesh gone.glb is missing (looked for gone.glb)\n"),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find("warning: custom_stages.lua: stage Neon: no music: the round plays silent"), std::string::npos)
        << bad;
    const std::string refused = run("--pack-mod " + mod + " " + tmp.file("bad.zip"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(refused.substr(refused.size() - 31), "not packed: the mod has errors\n");
    EXPECT_FALSE(exists(tmp.file("bad.zip")));
    EXPECT_EQ(run("--check-mod " + tmp.file("nothing"), &status), "error: no mod.vdat: not a mod\n");
    EXPECT_EQ(status, 1);

    // The model check.
    const std::string model = run("--check-model " VELK_TEST_SOURCE_DIR "/fixtures/gltf/skinned.glb", &status);
    EXPECT_EQ(status, 0) << model;
    // Half a metre tall at unit 1: too small to see, and the unit that fits.
    EXPECT_EQ(model.rfind(VELK_TEST_SOURCE_DIR "/fixtures/gltf/skinned.glb: 3 joints, 3 triangles, 1 skins, "
                                               "3 animations\n" VELK_TEST_SOURCE_DIR "/fixtures/gltf/skinned.glb: the head is joint spine, found "
                                               "by its name ([dancer] head_joint = NAME picks another)\nwarning: " VELK_TEST_SOURCE_DIR
                                               "/fixtures/gltf/skinned.glb: stands 0.01599 units tall in a battle (unit 1, a "
                                               "dancer of its own's scale 131), too small to see; the disc's dancers stand about "
                                               "782: [dancer] unit = 49000 gives that height\n  slot  0 NEUTRAL    stand-in: WAIT\n",
                          0),
              0u)
        << model;
    // At the unit the warning names, the same model stands as tall as the disc's dancers.
    const std::string fitted =
        run("--check-model " VELK_TEST_SOURCE_DIR "/fixtures/gltf/skinned.glb --unit 49000", &status);
    EXPECT_EQ(status, 0) << fitted;
    EXPECT_NE(fitted.find("(unit 49000, "), std::string::npos) << fitted;
    EXPECT_EQ(fitted.find("too small to see"), std::string::npos) << fitted;
    EXPECT_EQ(run("--check-model " VELK_TEST_SOURCE_DIR "/fixtures/gltf/skinned.glb --unit 0", &status),
              "error: --unit: a positive number is required, not 0\n");
    EXPECT_EQ(status, 1);
    // A stage's model is a dancer of its nodes; Blender's default rig with an
    // unweighted vertex is refused with the fix.
    const std::string rig = VELK_TEST_SOURCE_DIR "/fixtures/gltf/blender/rig.glb";
    EXPECT_EQ(run("--check-model " + mod + "/neon.glb", &status).find("error: "), std::string::npos);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("--check-model " + rig, &status).rfind("error: " + rig + ": the joints have more than one root (Hips, "
                                                         "neutral_bone): Blender adds neutral_bone",
                                                         0),
              0u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run("--check-model", &status), "error: --check-model needs a path\n");
    EXPECT_EQ(status, 1);

    // A chain of 100,000 nodes (2 MB) is read in linear time and refused for
    // its joints: a reader that walks the node list at each look-up takes
    // minutes over it, past the minute the run is given.
    std::string json = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)";
    const int chain = 100000;
    for (int i = 0; i < chain; i++)
        json += i + 1 < chain ? "{\"children\":[" + std::to_string(i + 1) + "]}," : std::string("{}");
    json += "]}";
    while (json.size() % 4)
        json += ' ';
    std::string glb;
    for (std::uint32_t word : {0x46546C67u, 2u, static_cast<std::uint32_t>(20 + json.size()),
                               static_cast<std::uint32_t>(json.size()), 0x4E4F534Au})
        for (int k = 0; k < 4; k++)
            glb += static_cast<char>(word >> (8 * k));
    put(tmp.file("chain.glb"), glb + json);
    EXPECT_EQ(velk_test_run("timeout 60 " + exe + " --check-model " + tmp.file("chain.glb") + " 2>&1", &status),
              "error: " + tmp.file("chain.glb") + ": more than 128 joints\n");
    EXPECT_EQ(status, 1);
}

// A folder mod holds the cap a zip's member has. A mod with an 8 GiB file
// (sparse) is checked, packed and started with at once, the file never read:
// the check names it, the pack refuses, and the game leaves that mod out with
// a line naming the file while the other mod is taken.
namespace {

// The files of a zip by name (its bytes); empty when it does not read.
std::map<std::string, std::string> zip_files(const std::string &path)
{
    std::map<std::string, std::string> files;
    char err[400];
    velk_zip_read(path.c_str(),
                  [](void *user, const char *name, const unsigned char *data, std::size_t size) {
                      (*static_cast<std::map<std::string, std::string> *>(user))[name] =
                          std::string(reinterpret_cast<const char *>(data), size);
                      return 1;
                  },
                  &files, nullptr, 0, err, sizeof err);
    return files;
}

std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

} // namespace

// Under transient I/O faults (libfiu failing 2 % of the POSIX I/O calls,
// reads and writes cut short among them, folders listed short) an install or a pack that says
// it is done holds every file of the mod as it is, and one that fails says
// so and leaves no zip of its own (nor a part of one) behind.
TEST_F(ModTool, InstallsAndPacksUnderIoFaultsAreWholeOrNone)
{
    if (std::system("command -v fiu-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "fiu-run is not installed (tools/deps.sh installs it)";
    const std::string mod = tmp.file("neon");
    std::map<std::string, std::string> want;
    want["mod.vdat"] = "[mod]\nname = Neon\nauthor = Ada\nlicense = CC0\n\n[credits: what who license]\nall Ada CC0\n";
    for (int i = 0; i < 9; i++)
        want["assets/part" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt"] =
            std::string(20 + 7 * i, static_cast<char>('a' + i));
    for (const auto &f : want)
        put(mod + "/" + f.first, f.second);
    // Every POSIX I/O call may fail but unlink, which a failed run needs to
    // clear what it wrote. A sanitizer's runtime goes before the injector's
    // libraries, which would otherwise start before it.
    const std::string asan = velk_test_run("ldd '" + exe + "' | awk '/libasan/ {printf \"%s\", $3}'");
    std::string faulty = "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0:detect_leaks=0 timeout -s KILL 60 fiu-run -x";
    for (const char *point : {"rw/*", "oc/*", "sync/*", "dir/opendir", "dir/readdir", "dir/closedir", "dir/rename"})
        faulty += std::string(" -c 'enable_random name=posix/io/") + point + ",probability=0.02'";
    faulty += " sh -c 'LD_PRELOAD=\"" + asan + " $LD_PRELOAD\" exec \"$0\" \"$@\"' " + exe;
    int done[2] = {0, 0}, refused[2] = {0, 0};
    // Runs until both ways have done some (or 30 runs): each success is
    // checked whole, each failure for what it left.
    for (int run_no = 0; run_no < 30 && (run_no < 8 || done[0] < 2 || done[1] < 2); run_no++) {
        const bool install = run_no % 2 == 0;
        const std::string place = install ? tmp.file("mods") : tmp.file("packed");
        velk_test_run("rm -rf '" + place + "'");
        velk_make_dirs(place.c_str());
        const std::string zip = place + "/neon.zip";
        int status = -1;
        const std::string out = run_bare(faulty + (install ? " --install-mod " + mod : " --pack-mod " + mod + " " + zip),
                                         &status);
        SCOPED_TRACE((install ? "install: " : "pack: ") + out);
        if (status == 0) {
            done[install]++;
            EXPECT_EQ(zip_files(zip), want);
            EXPECT_EQ(names_in(place), std::vector<std::string>{"neon.zip"});
        } else {
            refused[install]++;
            EXPECT_EQ(names_in(place), std::vector<std::string>{}) << "nothing of the zip is left";
        }
    }
    // Both ways ran both ways: the faults struck some runs and spared others.
    std::printf("installs: %d done, %d failed; packs: %d done, %d failed\n", done[1], refused[1], done[0], refused[0]);
    EXPECT_GT(done[0] + done[1], 0);
}

// --check-mod with --disc IMAGE on a home that never extracted it: the
// image is extracted first, saying so, and the mod is checked over it as
// the game loads it (status 0 for a sound mod); game data named that cannot
// be had fails the check, saying why, never passes it unchecked.
TEST_F(ModTool, CheckModExtractsTheDiscItIsGiven)
{
    const std::string mod = tmp.file("neon");
    small_mod(mod);
    const std::string home = "HOME='" + tmp.path + "' XDG_DATA_HOME='" + tmp.file("data") + "' XDG_STATE_HOME='" +
                             tmp.file("state") + "' XDG_CONFIG_HOME='" + tmp.file("config") + "' ";
    const std::string cue = VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue";
    int status = -1;
    std::string out = run_bare(home + exe + " --check-mod " + mod + " --disc " + cue, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("extracting " + cue + " to "), std::string::npos) << out;
    EXPECT_EQ(out.find("no game data"), std::string::npos) << out;
    EXPECT_NE(out.find("Neon: 5 files"), std::string::npos) << out;
    // Once extracted, the next check uses the folder as it is.
    out = run_bare(home + exe + " --check-mod " + mod + " --disc " + cue, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("extracting "), std::string::npos) << out;
    // A mod the game would not load is no mod that passes.
    const std::string vdat = velk_test_read(mod + "/mod.vdat");
    put(mod + "/mod.vdat", "[mod]\nname = Neon\nauthor = Ada\nlicense = CC0\nenabled = false\n\n[credits: what who "
                           "license]\nall Ada CC0\n");
    out = run_bare(home + exe + " --check-mod " + mod + " --disc " + cue, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("error: the game does not take the mod"), std::string::npos) << out;
    put(mod + "/mod.vdat", vdat);

    for (const std::string &data : {" --disc " + tmp.file("gone.cue"), " --pack " + tmp.file("gone.velkpak")}) {
        out = run_bare(home + exe + " --check-mod " + mod + data, &status);
        EXPECT_EQ(status, 1) << data << "\n" << out;
        EXPECT_NE(out.find("error: " + data.substr(data.find(' ', 1) + 1) + ": "), std::string::npos) << out;
    }
}

TEST_F(ModTool, AFolderModsFileOverTheZipsCapIsNeverRead)
{
    const std::string mods = tmp.file("mods"), huge = mods + "/huge";
    small_mod(mods + "/neon");
    put(huge + "/mod.vdat", "[mod]\nname = Huge\nauthor = Ada\nlicense = CC0\n");
    put(huge + "/custom_stages.lua", "return {}\n");
    ASSERT_EQ(truncate((huge + "/custom_stages.lua").c_str(), 8ll << 30), 0);
    const std::string line =
        "custom_stages.lua: 8589934592 bytes, more than the 268435456 a file of a mod may hold (as in a zip)";
    const std::string home = tmp.file("home"), env = "timeout 120 env HOME=" + home + " XDG_CONFIG_HOME=" + home +
                                                   "/c XDG_DATA_HOME=" + home + "/d XDG_STATE_HOME=" + home +
                                                   "/s VELK_MODS=" + mods + " " + exe + " ";
    int status = -1;
    const std::string checked = velk_test_run(env + "--check-mod " + huge + " 2>&1", &status);
    EXPECT_EQ(status, 1) << checked;
    EXPECT_NE(checked.find("error: " + line), std::string::npos) << checked;
    const std::string packed = velk_test_run(env + "--pack-mod " + huge + " " + tmp.file("huge.zip") + " 2>&1", &status);
    EXPECT_EQ(status, 1) << packed;
    EXPECT_NE(packed.find("not packed: the mod has errors"), std::string::npos) << packed;
    EXPECT_FALSE(exists(tmp.file("huge.zip")));
    const std::string started = velk_test_run(
        env + "--headless --frames 2 " VELK_SAMPLEDISC_DIR "/rivombalatero-sample 2>&1", &status);
    EXPECT_EQ(status, 0) << started;
    EXPECT_NE(started.find("mods: " + huge + "/" + line + ": the mod is left out"), std::string::npos) << started;
    EXPECT_NE(started.find("mods: Neon by Ada, CC0"), std::string::npos) << started;
}

// --install-mod checks as --pack-mod does: a folder whose mod.vdat does not
// parse, or a zip holding a mod with errors, is refused with its errors and
// exit 1, and nothing lands in the mods folder. The check also names values
// of several unquoted words, which the game would read whole with a warning.
TEST_F(ModTool, InstallChecksFirstAndUnquotedWords)
{
    const std::string broken = tmp.file("broken");
    put(broken + "/mod.vdat", "[mod\nname = Broken\n");
    int status = -1;
    std::string out = run("--install-mod " + broken, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("error: mod.vdat:1: "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 34), "not installed: the mod has errors\n") << out;
    EXPECT_FALSE(exists(tmp.file("mods/broken.zip")));

    // A zip packed without the check: its stage names a mesh it lacks.
    const std::string neon = tmp.file("neon");
    small_mod(neon);
    put(neon + "/custom_stages.lua", "return { Neon = { data = 'neon.vdat', mesh = 'gone.glb', music = '@chart', "
                                     "camera = {} } }\n");
    char err[400] = "";
    ASSERT_GT(velk_mod_pack(neon.c_str(), tmp.file("neon.zip").c_str(), err, sizeof err), 0) << err;
    out = run("--install-mod " + tmp.file("neon.zip"), &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("error: custom_stages.lua:1: the mesh gone.glb is missing"), std::string::npos) << out;
    EXPECT_FALSE(exists(tmp.file("mods/neon.zip")));

    // Mended, it installs; information lines are not repeated at install.
    put(neon + "/custom_stages.lua", "return { Neon = { data = 'neon.vdat', mesh = 'neon.glb', music = '@chart', "
                                     "camera = {} } }\n");
    out = run("--install-mod " + neon, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "installed neon.zip into " + tmp.file("mods") + "\n");

    put(neon + "/mod.vdat", "[mod]\nname = Neon Nights\nauthor = \"Ada B\"\nlicense = CC0\n\n"
                            "[credits: what who license]\nall Ada CC0\n");
    out = run("--check-mod " + neon, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("warning: mod.vdat:2: name = Neon Nights: a text of several words: quote it (name = "
                       "\"Neon Nights\")\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Neon Nights: 5 files"), std::string::npos) << out;
}

// Packing builds the mod's shader effects for Vulkan first: the build goes
// into the zip; an effect that does not compile is a warning.
TEST_F(ModTool, PackBuildsShaderEffects)
{
    const std::string mod = tmp.file("neon");
    small_mod(mod);
    put(mod + "/shaders/tint.lua", "return { screen = [[vec3 fx_screen(vec2 uv) { return fx_src(uv) * 0.5; }]] }\n");
    put(mod + "/shaders/broken.lua", "return { screen = [[vec3 fx_screen(vec2 uv) { return nope; }]] }\n");
    char *text = nullptr;
    std::size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_EQ(velk_mod_tool_pack(mod.c_str(), tmp.file("fx.zip").c_str(), out), 0);
    std::fclose(out);
    const std::string said(text, size);
    std::free(text);
    EXPECT_NE(said.find("warning: broken.lua: does not compile for Vulkan\nbuilt 1 shader effect for Vulkan\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(exists(mod + "/shaders/tint.spv"));
    EXPECT_FALSE(exists(mod + "/shaders/broken.spv"));
    EXPECT_NE(velk_test_run("unzip -l " + tmp.file("fx.zip")).find("shaders/tint.spv"), std::string::npos);
}

// The console's mod commands reach the same tools once the engine installed
// them; the check loads the mod over the running game's data.
TEST_F(ModTool, ConsoleModCommands)
{
    const std::string mod = tmp.file("neon"), mods = tmp.file("mods");
    small_mod(mod);
    setenv("VELK_MODS", mods.c_str(), 1);
    velk_assets *running = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    ASSERT_NE(running, nullptr);
    velk_mod_tools_install(&running);
    velk_console c;
    velk_console_init(&c);
    char reply[4096];
    EXPECT_EQ(velk_console_exec(&c, ("mod check " + mod).c_str(), reply, sizeof reply), 1);
    EXPECT_NE(std::string(reply).find("Neon: 5 files: 1 stages"), std::string::npos) << reply;
    EXPECT_EQ(velk_console_exec(&c, ("mod pack " + mod + " " + tmp.file("n.zip")).c_str(), reply, sizeof reply), 1);
    EXPECT_EQ(std::string(reply), "packed 5 files into " + tmp.file("n.zip"));
    EXPECT_EQ(velk_console_exec(&c, ("mod install " + tmp.file("n.zip")).c_str(), reply, sizeof reply), 1);
    EXPECT_EQ(std::string(reply), "installed n.zip into " + mods);
    EXPECT_EQ(c.mods_installed, 1);
    put(mod + "/custom_stages.lua", "return 1");
    EXPECT_EQ(velk_console_exec(&c, ("mod check " + mod).c_str(), reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("error: custom_stages.lua: it returns no table of definitions"), std::string::npos)
        << reply;
    // A mod with errors is neither packed nor installed, as the command
    // line's tools refuse it: its errors said, nothing written.
    c.mods_installed = 0;
    const struct {
        std::string line, verdict;
    } refused[] = {
        {"mod pack " + mod + " " + tmp.file("b.zip"), "not packed: the mod has errors"},
        {"mod install " + mod, "not installed: the mod has errors"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(velk_console_exec(&c, r.line.c_str(), reply, sizeof reply), 0) << r.line;
        const std::string said = reply;
        EXPECT_NE(said.find("error: custom_stages.lua: it returns no table of definitions"), std::string::npos)
            << said;
        EXPECT_EQ(said.substr(said.rfind('\n') + 1), r.verdict) << said;
    }
    EXPECT_FALSE(exists(tmp.file("b.zip")));
    EXPECT_FALSE(exists(mods + "/neon"));
    EXPECT_EQ(c.mods_installed, 0);
    velk_mod_tools_install(nullptr);
    velk_assets_close(running);
    unsetenv("VELK_MODS");
}

// A replacement texture the game would refuse for its size is an error of
// the check, in the game's own words, when the check has the game data to
// load the mod over (--disc here); without it the check says once that the
// mod was not loaded.
TEST_F(ModTool, ReplacementTexturesOfTheWrongSize)
{
    const std::string tree = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";
    const texture_mod tm = wrong_size_mod(tmp);
    ASSERT_FALSE(tm.dir.empty());
    const std::string &mod = tm.dir;
    int status = -1;
    const std::string checked = run("--check-mod " + mod + " --disc " + tree, &status);
    EXPECT_EQ(status, 1) << checked;
    EXPECT_NE(checked.find("error: " + tm.line + "\n"), std::string::npos) << checked;
    EXPECT_EQ(checked.find(tm.fitting), std::string::npos) << checked;
    EXPECT_NE(checked.find("2 textures, 0 unused; 1 errors, 0 warnings"), std::string::npos) << checked;
    // No game data: nothing to load the mod over, and the check says so once.
    const std::string unchecked = run_bare(exe + " --check-mod " + mod, &status);
    EXPECT_EQ(status, 0) << unchecked;
    EXPECT_EQ(unchecked.find("error: "), std::string::npos) << unchecked;
    const std::string note = "warning: no game data: the mod is not loaded as the game loads it, so its tables, "
                             "models, pictures and sounds are not checked (give --disc DIR-or-IMAGE or --pack "
                             "FILE.velkpak, or run the game once)\n";
    const std::size_t at = unchecked.find(note);
    EXPECT_NE(at, std::string::npos) << unchecked;
    EXPECT_EQ(unchecked.find(note, at + 1), std::string::npos) << unchecked;

    // Pictures for no texture of the game data: an archive it lacks, an entry
    // past the archive's end, a name that is no entry's.
    const std::vector<std::uint8_t> px(4 * 4 * 4, 0xff);
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(px.data(), 4, 4, 4, &length);
    ASSERT_NE(png, nullptr);
    const std::string picture(reinterpret_cast<char *>(png), length);
    velk_free(png);
    for (const char *name :
         {"NOPE/000.png", "STAGEE/NOPE.DFS/000.png", "STAGEE/ST_DOVA.DFS/999.png", "STAGEE/ST_DOVA.DFS/first.png"})
        put(mod + "/textures/" + name, picture);
    const std::string stray = run("--check-mod " + mod + " --disc " + tree, &status);
    // Each names what the game data has in its place: the names at the
    // top, or in the archive's folder, or the archive's textures.
    const std::size_t top = stray.find("warning: textures/NOPE/000.png: the game data has no archive NOPE (its top "
                                       "holds ");
    EXPECT_NE(top, std::string::npos) << stray;
    EXPECT_NE(stray.find("STAGEE/", top), std::string::npos) << stray;
    const std::size_t folder = stray.find("warning: textures/STAGEE/NOPE.DFS/000.png: the game data has no archive "
                                          "STAGEE/NOPE.DFS (STAGEE holds ");
    EXPECT_NE(folder, std::string::npos) << stray;
    EXPECT_LT(stray.find("STAGEE/ST_DOVA.DFS", folder), stray.find('\n', folder)) << stray;
    for (const char *line : {"warning: textures/STAGEE/ST_DOVA.DFS/999.png: the game data has no texture 999 in "
                             "STAGEE/ST_DOVA.DFS (its textures: 00",
                             "warning: textures/STAGEE/ST_DOVA.DFS/first.png: not a texture's name "
                             "(textures/ARCHIVE/NNN.png): the game does not use it\n"})
        EXPECT_NE(stray.find(line), std::string::npos) << line << stray;
}

// The console's mod check in a running game compares replacement textures
// with the game data the game runs on, as --check-mod does with --disc.
TEST_F(ModTool, ConsoleModCheckComparesWithTheRunningGame)
{
    const texture_mod tm = wrong_size_mod(tmp);
    ASSERT_FALSE(tm.dir.empty());
    velk_assets *running = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    ASSERT_NE(running, nullptr);
    velk_mod_tools_install(&running);
    velk_console c;
    velk_console_init(&c);
    char reply[4096];
    EXPECT_EQ(velk_console_exec(&c, ("mod check " + tm.dir).c_str(), reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("error: " + tm.line), std::string::npos) << reply;
    EXPECT_EQ(std::string(reply).find(tm.fitting), std::string::npos) << reply;
    // Without game data (a run that has none yet) the mod is not loaded.
    velk_assets_close(running);
    running = nullptr;
    EXPECT_EQ(velk_console_exec(&c, ("mod check " + tm.dir).c_str(), reply, sizeof reply), 1);
    EXPECT_NE(std::string(reply).find("no game data: the mod is not loaded as the game loads it"), std::string::npos)
        << reply;
    velk_mod_tools_install(nullptr);
}
