// The mod list and overlay: priority order, mod.vdat, the overlay through
// velk_engine_file, zips made by Info-ZIP and Python's zipfile, hostile mods
// (escaping names, links, zip bombs, bad mod.vdat) and replacement textures.
#include "extract/mods.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "codec/texture.h"
#include "codec/texture_png.h"
#include "codec/zip.h"
#include "extract/assets.h"
#include "extract/engine_file.h"
#include "script/mod_fixture.h"
#include "support/log_lines.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string overlay(const char *relative)
{
    char buf[1200] = "x";
    velk_engine_file(relative, buf, sizeof buf);
    return buf;
}

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (int i = 0; i < velk_modfiles_count(); i++)
        out.push_back(velk_modfiles_name(i));
    return out;
}

// The data folder's unpacked copy of a zipped mod, removed with its stamp.
struct unpacked_dir {
    std::string path;
    explicit unpacked_dir(const std::string &name) : path(std::string(velk_data_dir()) + "mods/" + name)
    {
        clear();
    }
    ~unpacked_dir() { clear(); }
    void clear()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        std::filesystem::remove(path + ".stamp", ec);
    }
};

} // namespace

using Mods = ModsFixture;

// Highest order first; equal orders by the greater path; mods without an
// order after them; disabled, broken and unordered ones left out with a log
// line; mod.vdat's texts and credits read.
TEST_F(Mods, PriorityOrderAndInformation)
{
    ordered("a", 5);
    ordered("b", 5);
    ordered("c", 6);
    mod("d", {{"mod.vdat", "[mod]\nauthor = Ann\nlicense = CC-BY-4.0\nversion = 1.2\nurl = \"https://example.org/d\"\n\n"
                           "[credits: what who license]\n\"the song\" Bob CC0\n\"no one\" \"\" x\nmesh Carol \"\"\n"}});
    mod("e", {{"mod.vdat", "[mod]\nenabled = false\norder = 99\n"}});
    mod("f", {{"mod.vdat", "[mod]\nenabled = no\nname = \"Eff Mod\"\n"}});
    mod("g", {{"readme.txt", "no mod.vdat: not a mod"}});
    mod("h", {{"mod.vdat", "[mod\nname = broken\n"}});
    mod("i", {{"mod.vdat", "[mod]\norder = soon\n"}});
    mod("j", {{"mod.vdat", "# no [mod] section\n[other]\nname = ignored\n"}});
    ordered(".hidden", 100);
    put(mods + "/notes.txt", "a file beside the mods");
    const std::uint32_t mark = velk_log_count();

    EXPECT_EQ(names(), (std::vector<std::string>{"c", "b", "a", "j", "Eff Mod", "d"}));
    EXPECT_EQ(velk_modfiles_dir(0), mods + "/c");
    EXPECT_EQ(velk_modfiles_dir(6), nullptr);
    EXPECT_EQ(velk_modfiles_dir(-1), nullptr);
    EXPECT_EQ(velk_modfiles_name(16), nullptr);
    EXPECT_EQ(velk_modfiles_info(16), nullptr);
    const velk_mod_info *d = velk_modfiles_info(5);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->author, "Ann");
    EXPECT_STREQ(d->license, "CC-BY-4.0");
    EXPECT_STREQ(d->version, "1.2");
    EXPECT_STREQ(d->url, "https://example.org/d");
    ASSERT_EQ(d->credit_count, 2);
    EXPECT_STREQ(d->credits[0].what, "the song");
    EXPECT_STREQ(d->credits[0].who, "Bob");
    EXPECT_STREQ(d->credits[0].license, "CC0");
    EXPECT_STREQ(d->credits[1].what, "mesh");
    EXPECT_STREQ(d->credits[1].license, "");

    // "no" is not "false": the mod stays on, and the log says how to turn it off.
    EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/f/mod.vdat:2: enabled = no: the game reads only true or "
                                     "false, so the mod is on (write enabled = false to turn it off)"),
              1);
    EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/h/mod.vdat:"), 1);
    EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/i/mod.vdat:2: order must be one whole number"), 1);
    EXPECT_EQ(velk_test_logged(mark, mods + "/j/mod.vdat: no [mod] section: the folder's name is used"), 1);
    EXPECT_EQ(velk_test_logged(mark, "mods: d by Ann, CC-BY-4.0 (" + mods + "/d)"), 1);
    EXPECT_EQ(velk_test_logged(mark, "mods:   the song: Bob, CC0"), 1);
    EXPECT_EQ(velk_test_logged(mark, "mods: c (" + mods + "/c)"), 1);

    // A name longer than the game keeps is not cut: the folder's name
    // stands in, with the line saying so.
    mod("long", {{"mod.vdat", "[mod]\nname = \"" + std::string(80, 'n') + "\"\n"}});
    rescan();
    const std::uint32_t named = velk_log_count();
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "b", "a", "long", "j", "Eff Mod", "d"}));
    EXPECT_EQ(velk_test_logged(named, "mods: " + mods + "/long/mod.vdat:2: name: 80 characters, more than the 63 a "
                                      "mod's name may have: the game calls the mod long (its folder's name)"),
              1);
    velk_remove_tree((mods + "/long").c_str());
    rescan();
    ASSERT_EQ(velk_modfiles_count(), 6);

    // The scan is kept until it is forgotten.
    ordered("k", 50);
    EXPECT_EQ(velk_modfiles_count(), 6);
    rescan();
    EXPECT_EQ(velk_modfiles_name(0), std::string("k"));
}

// Of seventeen mods the first sixteen in name order are read.
TEST_F(Mods, SixteenAtMost)
{
    for (int i = 0; i < 17; i++) {
        char name[8];
        std::snprintf(name, sizeof name, "m%02d", i);
        ordered(name, 0);
    }
    ASSERT_EQ(velk_modfiles_count(), VELK_MOD_MAX);
    EXPECT_EQ(velk_modfiles_name(0), std::string("m15"));
    EXPECT_EQ(velk_modfiles_name(15), std::string("m00"));
}

// The overlay: the mod with the higher priority gives the file; a file no
// mod has is the engine's, whether the engine has it or not.
TEST_F(Mods, OverlayTakesTheFirstModThatHasTheFile)
{
    ordered("low", 1, {{"data/ladder.vdat", "low"}, {"data/only_low.vdat", "x"}});
    mod("high", {{"mod.vdat", "[mod]\norder = 2\nauthor = Hal\n"}, {"data/ladder.vdat", "high"}});
    engine_file("data/ladder.vdat", "engine");
    EXPECT_EQ(overlay("data/ladder.vdat"), mods + "/high/data/ladder.vdat");
    EXPECT_EQ(overlay("data/only_low.vdat"), mods + "/low/data/only_low.vdat");
    EXPECT_EQ(overlay("data/none.vdat"), engine + "/data/none.vdat");
    EXPECT_EQ(overlay("../mods/high/data/ladder.vdat"), "");
    EXPECT_EQ(overlay("/etc/passwd"), "");
    EXPECT_STREQ(velk_modfiles_author_of("data/ladder.vdat"), "Hal");
    EXPECT_STREQ(velk_modfiles_author_of("data/only_low.vdat"), "");
    EXPECT_STREQ(velk_modfiles_author_of("data/none.vdat"), "");
}

// Links in a mod that lead out of its folder are not the mod's files (one
// log line each); a link inside the mod is; a mod.vdat that leads out makes
// no mod.
TEST_F(Mods, LinksOutOfAModAreRefused)
{
    put(tmp.file("outside/secret.vdat"), "secret");
    put(tmp.file("outside/mod.vdat"), "[mod]\nname = evil\n");
    ordered("linky", 1, {{"data/inner.vdat", "inner"}});
    ASSERT_EQ(symlink(tmp.file("outside/secret.vdat").c_str(), (mods + "/linky/data/ladder.vdat").c_str()), 0);
    ASSERT_EQ(symlink("inner.vdat", (mods + "/linky/data/roster.vdat").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("outside").c_str(), (mods + "/linky/data/dancers").c_str()), 0);
    velk_make_dirs((mods + "/evil").c_str());
    ASSERT_EQ(symlink(tmp.file("outside/mod.vdat").c_str(), (mods + "/evil/mod.vdat").c_str()), 0);
    const std::uint32_t mark = velk_log_count();

    EXPECT_EQ(names(), (std::vector<std::string>{"linky"}));
    EXPECT_EQ(velk_test_logged(mark, mods + "/evil/mod.vdat: leads out of the mod's folder"), 1);
    EXPECT_EQ(overlay("data/ladder.vdat"), engine + "/data/ladder.vdat");
    EXPECT_EQ(overlay("data/ladder.vdat"), engine + "/data/ladder.vdat");
    EXPECT_EQ(overlay("data/dancers/secret.vdat"), engine + "/data/dancers/secret.vdat");
    EXPECT_EQ(overlay("data/roster.vdat"), mods + "/linky/data/roster.vdat");
    EXPECT_EQ(velk_test_logged(mark, mods + "/linky/data/ladder.vdat: leads out of the mod's folder"), 1);
    EXPECT_EQ(velk_test_logged(mark, mods + "/linky/data/dancers/secret.vdat: leads out"), 1);
    std::vector<std::string> listed;
    EXPECT_EQ(velk_modfiles_names(0, "data/dancers", &listed), 0);
    EXPECT_TRUE(listed.empty());
}

// Zipped mods made by Info-ZIP and by Python's zipfile (its files under a
// top folder) are unpacked into the data folder once; a changed zip is
// unpacked again into an emptied folder.
TEST_F(Mods, ZipsUnpackOnceAndAgainWhenChanged)
{
    unpacked_dir info("zips-infozip"), top("zips-top");
    put(tmp.file("src/mod.vdat"), "[mod]\nname = InfoZip\norder = 1\n");
    put(tmp.file("src/data/ladder.vdat"), "from infozip");
    int status = -1;
    velk_test_run("cd " + tmp.file("src") + " && zip -qr " + mods + "/zips-infozip.zip .", &status);
    ASSERT_EQ(status, 0);
    velk_test_run("python3 -c \"import zipfile,sys\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('Top Mod/mod.vdat', '[mod]\\nauthor = Zed\\n')\n"
                  "    z.writestr('Top Mod/data/roster.vdat', 'from python ' * 40)\n"
                  "\" " + mods + "/zips-top.zip",
                  &status);
    ASSERT_EQ(status, 0);
    const std::uint32_t mark = velk_log_count();

    EXPECT_EQ(names(), (std::vector<std::string>{"InfoZip", "zips-top.zip"}));
    EXPECT_EQ(velk_modfiles_dir(1), top.path);
    EXPECT_EQ(overlay("data/ladder.vdat"), info.path + "/data/ladder.vdat");
    EXPECT_EQ(overlay("data/roster.vdat"), top.path + "/data/roster.vdat");
    EXPECT_EQ(velk_test_read(top.path + "/data/roster.vdat").substr(0, 12), "from python ");
    EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/zips-top.zip unpacked (2 files) to " + top.path), 1);
    struct stat st;
    ASSERT_EQ(stat((mods + "/zips-top.zip").c_str(), &st), 0);
    EXPECT_EQ(velk_test_read(top.path + ".stamp"),
              std::to_string(st.st_size) + " " + std::to_string(static_cast<long long>(st.st_mtime)) + "\n");

    // Unchanged: the folder is used as it is.
    put(top.path + "/marker", "left by the test");
    rescan();
    ASSERT_EQ(velk_modfiles_count(), 2);
    EXPECT_TRUE(exists(top.path + "/marker"));

    // A new time: unpacked again into an emptied folder.
    utimbuf times{st.st_atime, st.st_mtime + 100};
    ASSERT_EQ(utime((mods + "/zips-top.zip").c_str(), &times), 0);
    rescan();
    ASSERT_EQ(velk_modfiles_count(), 2);
    EXPECT_FALSE(exists(top.path + "/marker"));
    EXPECT_TRUE(exists(top.path + "/data/roster.vdat"));
}

// The zips of one mod as Windows' and macOS's zippers make them are read as
// mods; equal orders go by the folder's name (a zip's without ".zip")
// wherever it is unpacked, and the file both ship is said, naming the copy
// the game uses.
TEST_F(Mods, ZipsFromWindowsAndMacOrderedByName)
{
    unpacked_dir win("win"), mac("mac");
    int status = -1;
    velk_test_run("python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/zip_world.py " + tmp.path + " && mv " +
                      tmp.file("windows.zip") + " " + mods + "/win.zip && mv " + tmp.file("finder.zip") + " " + mods +
                      "/mac.zip",
                  &status);
    ASSERT_EQ(status, 0);
    // A folder name between the two zips' that sorts otherwise by whole path
    // (the zips lie in the data folder).
    const std::string between = velk_data_dir() < mods ? "mz" : "mb";
    mod(between, {{"mod.vdat", "[mod]\n"}, {"data/moves.vdat", "mid"}});
    const std::uint32_t mark = velk_log_count();

    EXPECT_EQ(names(), (std::vector<std::string>{"world", between, "world"}));
    EXPECT_EQ(velk_modfiles_dir(0), win.path);
    EXPECT_EQ(velk_modfiles_dir(2), mac.path);
    EXPECT_EQ(overlay("data/moves.vdat"), win.path + "/data/moves.vdat");
    EXPECT_FALSE(exists(mac.path + "/.DS_Store"));
    EXPECT_FALSE(exists(mac.path + "/__MACOSX"));
    EXPECT_EQ(velk_test_logged(mark, "unpacked (2 files) to " + mac.path), 1);

    std::vector<std::string> said;
    {
        said_refusals refusals;
        EXPECT_EQ(velk_modfiles_say_clashes(), 1);
        said = refusals.lines;
    }
    std::vector<std::string> want;
    for (const std::string &dir : {win.path, mods + "/" + between, mac.path})
        want.push_back(dir + "/data/moves.vdat: mods world and " + between +
                       ", world ship this one file: the game uses world's (the first in the mods' order), " +
                       win.path + "/data/moves.vdat, and no other's; a higher [mod] order in a mod's mod.vdat puts "
                       "it first");
    EXPECT_EQ(said, want);
}

// Hostile zips: names that leave the folder, sizes past the reader's caps,
// and a zip bomb within them are refused with a log line each, and nothing
// is written outside the unpack folders (which are removed again).
TEST_F(Mods, HostileZipsAreRefused)
{
    int status = -1;
    velk_test_run("python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/zip_hostile.py " + mods, &status);
    ASSERT_EQ(status, 0);
    velk_test_run("python3 -c \"import zipfile,sys\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('mod.vdat', '[mod]\\n')\n"
                  "    z.writestr('zeros.bin', bytes(64 << 20))\n"
                  "\" " + mods + "/bomb.zip",
                  &status);
    ASSERT_EQ(status, 0);
    ordered("fine", 0);
    std::vector<std::string> zips;
    for (const auto &e : std::filesystem::directory_iterator(mods))
        if (e.path().extension() == ".zip")
            zips.push_back(e.path().stem().string());
    ASSERT_GE(zips.size(), 13u);
    std::vector<unpacked_dir> dirs;
    dirs.reserve(zips.size());
    for (const std::string &z : zips)
        dirs.emplace_back(z);
    const bool had_escape = exists("/tmp/escape.txt");
    const std::uint32_t mark = velk_log_count();

    EXPECT_EQ(names(), (std::vector<std::string>{"fine"}));
    for (std::size_t i = 0; i < zips.size(); i++) {
        EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/" + zips[i] + ".zip: "), 1) << zips[i];
        EXPECT_FALSE(exists(dirs[i].path)) << zips[i];
        EXPECT_FALSE(exists(dirs[i].path + ".stamp")) << zips[i];
    }
    EXPECT_EQ(velk_test_logged(mark, "/bomb.zip: unpacks to more than"), 1);
    EXPECT_EQ(velk_test_logged(mark, "/huge.zip: too large"), 1);
    for (const std::string &p : {std::string(velk_data_dir()) + "escape.txt",
                                 std::string(velk_data_dir()) + "mods/escape.txt", tmp.file("escape.txt"),
                                 mods + "/escape.txt"})
        EXPECT_FALSE(exists(p)) << p;
    EXPECT_EQ(exists("/tmp/escape.txt"), had_escape);
}

// An unpack folder that is a link is removed as a link: what it points to
// stays untouched, and the zip is unpacked into a real folder.
TEST_F(Mods, UnpackingNeverFollowsALink)
{
    unpacked_dir dir("linked");
    put(tmp.file("victim/keep.txt"), "keep me");
    velk_make_dirs((std::string(velk_data_dir()) + "mods").c_str());
    ASSERT_EQ(symlink(tmp.file("victim").c_str(), dir.path.c_str()), 0);
    velk_zip_writer *w = velk_zip_create((mods + "/linked.zip").c_str());
    ASSERT_NE(w, nullptr);
    const std::string vdat = "[mod]\nname = linked\n";
    ASSERT_EQ(velk_zip_add(w, "mod.vdat", vdat.data(), vdat.size()), 1);
    ASSERT_EQ(velk_zip_finish(w), 1);

    EXPECT_EQ(names(), (std::vector<std::string>{"linked"}));
    EXPECT_EQ(velk_test_read(tmp.file("victim/keep.txt")), "keep me");
    struct stat st;
    ASSERT_EQ(lstat(dir.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Replacement textures reach the asset store: the first mod whose picture
// decodes to the disc texture's size wins; other sizes and broken pictures
// are logged and passed over.
TEST_F(Mods, ReplacementTexturesReachTheAssetStore)
{
    velk_assets *store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
    ASSERT_NE(store, nullptr);
    const char *path = "STAGEE/ST_DOVA.DFS";
    velk_archive *archive = velk_assets_archive(store, path);
    ASSERT_NE(archive, nullptr);
    int entry = -1;
    for (int i = 0; i < velk_archive_count(archive) && entry < 0; i++)
        if (velk_archive_kind(archive, i) == VELK_ARCHIVE_TEXTURE)
            entry = i;
    ASSERT_GE(entry, 0);
    velk_texture disc{};
    ASSERT_EQ(velk_archive_texture(archive, entry, &disc), 1);

    // The replacement: the same size with every pixel changed.
    velk_texture changed = disc;
    const std::size_t pixels = static_cast<std::size_t>(disc.width) * static_cast<std::size_t>(disc.height);
    std::vector<std::uint8_t> px(disc.format == VELK_TEXTURE_INDEXED ? disc.indexed : disc.rgba,
                                 (disc.format == VELK_TEXTURE_INDEXED ? disc.indexed : disc.rgba) +
                                     pixels * (disc.format == VELK_TEXTURE_INDEXED ? 1 : 4));
    for (std::uint8_t &p : px)
        p = static_cast<std::uint8_t>(disc.format == VELK_TEXTURE_INDEXED ? (p ^ 1) : ~p);
    (disc.format == VELK_TEXTURE_INDEXED ? changed.indexed : changed.rgba) = px.data();
    velk_texture_png png{};
    ASSERT_EQ(velk_texture_encode(&changed, &png), 1);
    char rel[64];
    std::snprintf(rel, sizeof rel, "textures/%s/%03d", path, entry);
    ordered("good", 1,
            {{std::string(rel) + ".png", std::string(reinterpret_cast<char *>(png.image), png.image_length)}});
    if (png.palette)
        put(mods + "/good/" + rel + ".pal.png", std::string(reinterpret_cast<char *>(png.palette), png.palette_length));
    velk_free(png.image);
    velk_free(png.palette);

    velk_texture tiny{};
    tiny.width = tiny.height = 4;
    tiny.format = VELK_TEXTURE_RGBA;
    std::vector<std::uint8_t> tiny_px(64, 200);
    tiny.rgba = tiny_px.data();
    ASSERT_EQ(velk_texture_encode(&tiny, &png), 1);
    ordered("small", 2, {{std::string(rel) + ".png", std::string(reinterpret_cast<char *>(png.image), png.image_length)}});
    velk_free(png.image);
    ordered("broken", 3, {{std::string(rel) + ".png", "not a picture"}});
    const std::uint32_t mark = velk_log_count();

    velk_modfiles_install();
    velk_texture got{};
    ASSERT_EQ(velk_archive_texture(archive, entry, &got), 1);
    EXPECT_EQ(got.width, disc.width);
    EXPECT_EQ(got.height, disc.height);
    ASSERT_EQ(got.format, disc.format);
    if (got.format == VELK_TEXTURE_INDEXED) {
        EXPECT_EQ(std::vector<std::uint8_t>(got.indexed, got.indexed + pixels), px);
        ASSERT_EQ(got.palette_rows, disc.palette_rows);
        EXPECT_EQ(0, std::memcmp(got.palette, disc.palette,
                                 static_cast<std::size_t>(disc.palette_rows) * VELK_PALETTE_ROW * 2));
    } else {
        EXPECT_EQ(std::vector<std::uint8_t>(got.rgba, got.rgba + pixels * 4), px);
    }
    EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/broken/" + rel + ".png: does not decode as a texture"), 1);
    EXPECT_EQ(velk_test_logged(mark, "mods: " + mods + "/small/" + rel + ".png: is 4x4, the original " +
                                         std::to_string(disc.width) + "x" + std::to_string(disc.height) +
                                         ": not used"),
              1);
    velk_texture_free(&got);

    // Without mods the hook goes and the disc's texture comes back.
    std::filesystem::remove_all(mods);
    rescan();
    velk_modfiles_install();
    ASSERT_EQ(velk_archive_texture(archive, entry, &got), 1);
    ASSERT_EQ(got.format, disc.format);
    if (got.format == VELK_TEXTURE_INDEXED) {
        EXPECT_EQ(0, std::memcmp(got.indexed, disc.indexed, pixels));
    }
    velk_texture_free(&got);
    velk_texture_free(&disc);
    velk_assets_close(store);
}
