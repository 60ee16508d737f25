// The files the game writes for the player on a disk that fails the write
// (full, or a folder that refuses it), played on the sample disc: the file
// that was there stays whole, nothing partial is left behind, the log and
// the console's replies say why, and the next write of the path works.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/engine_run.h"
#include "codec/png.h"
#include "script/mod_tools.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace full_disk {

bool there(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void put(const std::string &path, const std::string &bytes)
{
    ASSERT_EQ(velk_write_file(path.c_str(), bytes.data(), bytes.size(), 1), 1) << path;
}

// A small picture of one grey, as a shot taken before would be.
std::string grey_png()
{
    std::vector<std::uint8_t> px(8 * 8 * 4, 0x80);
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(px.data(), 8, 8, 4, &length);
    std::string bytes(reinterpret_cast<const char *>(png), png ? length : 0);
    velk_free(png);
    return bytes;
}

std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}

} // namespace full_disk

using namespace full_disk;

// A script's shots on a full disk: over an earlier shot the old picture
// stays byte for byte, at a new path nothing is left (no empty file that a
// later shot would refuse as "not a PNG"), no ".tmp" is left beside either,
// the log says why and the run fails; the next shot to the new path works.
TEST(FullDisk, AShotThatFailsKeepsTheOldPictureAndLeavesNothing)
{
    velk_temp_dir dir, conf;
    const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
    ASSERT_FALSE(settings.empty());
    const std::string earlier = dir.file("earlier.png"), fresh = dir.file("fresh.png");
    const std::string old_bytes = grey_png();
    ASSERT_FALSE(old_bytes.empty());
    put(earlier, old_bytes);
    velk_test_in_child([&] {
        velk_temp_dir home;
        velk_atomic_test_fail(earlier.c_str(), ENOSPC, 1);
        velk_atomic_test_fail(fresh.c_str(), ENOSPC, 1);
        std::string out, log;
        const std::string shots =
            "wait(2)\nshot(" + quoted(earlier) + ")\nwait(1)\nshot(" + quoted(fresh) + ")\nwait(1)\nquit()\n";
        EXPECT_EQ(run_script(home, shots, {"--settings", settings, "--frames", "400"}, &out, &log), 1) << log;
        EXPECT_EQ(velk_test_read(earlier), old_bytes);
        EXPECT_FALSE(there(fresh));
        EXPECT_FALSE(there(earlier + ".tmp"));
        EXPECT_FALSE(there(fresh + ".tmp"));
        for (const std::string &path : {earlier, fresh})
            EXPECT_NE(log.find("cannot write " + path + ": No space left on device"), std::string::npos) << log;

        // The disk has room again: the shot to the new path is taken.
        const std::string again = "wait(2)\nshot(" + quoted(fresh) + ")\nwait(1)\nquit()\n";
        EXPECT_EQ(run_script(home, again, {"--settings", settings, "--frames", "400"}, &out, &log), 0) << log;
        EXPECT_GT(read_shot(fresh).w, 0) << log;
    });
}

// The console's replies are the writer's: changes applied while the
// settings file cannot be written say so and why, and the file keeps what
// it held; a mod packed over an earlier zip on a full disk is refused with
// the reason, the earlier zip left as it was and nothing beside it.
TEST(FullDisk, RepliesSayWhatWasNotWritten)
{
    velk_temp_dir conf, src, home;
    const std::string settings = background_settings(conf.path, "show_logos 0\nshow_intro 0\n");
    ASSERT_FALSE(settings.empty());
    const std::string settings_bytes = velk_test_read(settings);
    put(src.file("mod.vdat"), "[mod]\nname = Packed\nauthor = Ada\nlicense = CC0\n");
    const std::string zip_dir = home.file("state/rivombalatero"), zip = zip_dir + "/packed.zip";
    ASSERT_EQ(velk_make_dirs(zip_dir.c_str()), 1);
    char err[400] = "";
    ASSERT_EQ(velk_mod_pack(src.path.c_str(), zip.c_str(), err, sizeof err), 1) << err;
    const std::string zip_bytes = velk_test_read(zip);
    put(src.file("notes.txt"), "a file the earlier zip lacks");
    velk_test_in_child([&] {
        velk_atomic_test_fail(settings.c_str(), ENOSPC, 100);
        // The zip is written whole beside its place first, to be read back.
        velk_atomic_test_fail((zip + ".new").c_str(), ENOSPC, 1);
        std::string out, log;
        const std::string script = "wait(2)\nconsole('system show_fps on')\nconsole('system changes apply')\n"
                                   "console('mod pack " + src.path + " " + zip + "')\nwait(1)\nquit()\n";
        // The settings not saved at the end fail the run too.
        EXPECT_EQ(run_script(home, script, {"--settings", settings, "--frames", "400"}, &out, &log), 1) << log;
        EXPECT_NE(out.find("system changes: applied, but not saved: No space left on device"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("saved with the settings"), std::string::npos) << out;
        EXPECT_NE(out.find("mod: " + zip + ": not written: No space left on device"), std::string::npos) << out;
        EXPECT_EQ(velk_test_read(settings), settings_bytes);
        EXPECT_EQ(velk_test_read(zip), zip_bytes);
        EXPECT_FALSE(there(settings + ".tmp"));
        EXPECT_FALSE(there(zip + ".tmp"));
        EXPECT_FALSE(there(zip + ".new"));
        EXPECT_FALSE(there(zip + ".new.tmp"));
    });
}
