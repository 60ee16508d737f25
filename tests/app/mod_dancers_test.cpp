// Mods as a player installs them: two mods' rosters side by side in a
// battle, deep mods folders, mod.vdat values written without quotes, and
// replacement textures in a form the game does not take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/engine_run.h"
#include "codec/png.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A folder under `home` whose path is `length` characters long, made of
// parts of at most 100 characters.
std::string deep_folder(const std::string &home, std::size_t length)
{
    std::string path = home;
    while (path.size() < length) {
        const std::size_t part = std::min<std::size_t>(100, length - path.size() - 1);
        path += "/" + std::string(part ? part : 1, 'd');
    }
    return path;
}

void write_mod(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &files)
{
    for (const auto &[name, text] : files)
        ASSERT_TRUE(velk_write_file((dir + "/" + name).c_str(), text.data(), text.size(), 1)) << dir << name;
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
                                 " does not decode: it is an RGB PNG without alpha: the game takes an RGBA PNG, or an "
                                 "8-bit grey PNG of palette indices with its palette beside it as NNN.pal.png (an RGBA "
                                 "PNG 256 pixels wide)"))
            << log;
    });
}
