// The save record and its file: the layout as an outside reader sees it, the
// damage checks, the older versions it accepts and writes that fail cleanly.
#include "app/saves/save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "slot_files.h"
#include "support/temp_dir.h"
#include "util/blob.h"

// Pins the save format from both sides, checking the program's writer against a separate Python
// reader and its reader against files assembled by slotfile. The record is 256 bytes with its
// version in the last one; an XOR word follows at 256 and, for version 3, a CRC word at 260. The
// cases start with the accessors on a record in memory, then cover a full round trip, damaged or
// cut files, and a write made to fail. File cases work inside a velk_temp_dir of their own.
TEST(save, RecordHelpers)
{
    velk_save s;
    // Non-zero filler first, so the zeros checked below must come from velk_save_init.
    std::memset(s.bytes, 0xee, sizeof s.bytes);
    velk_save_init(&s);
    EXPECT_EQ(std::memcmp(s.bytes, "RIVOMBALATERO", 13), 0);
    for (int i = 13; i < 256; i++)
        ASSERT_EQ(s.bytes[i], 0) << i;
    // Out-of-range settings are stored as 1: both 3 and -1 put 1 in byte 40.
    static const struct {
        int set, stored, read;
    } DIFFICULTIES[] = {{0, 0, 0}, {2, 2, 2}, {3, 1, 1}, {-1, 1, 1}};
    for (const auto &d : DIFFICULTIES) {
        velk_save_set_difficulty(&s, d.set);
        EXPECT_EQ(s.bytes[40], d.stored);
        EXPECT_EQ(velk_save_difficulty(&s), d.read);
    }
    // Written past the setter, so the getter has to do its own range check: a stored 7 reads as 1.
    s.bytes[40] = 7;
    EXPECT_EQ(velk_save_difficulty(&s), 1);
    EXPECT_EQ(velk_save_difficulty(nullptr), 1);
    // The low byte comes first: 0x34 + 0x12 * 256 = 0x1234.
    s.bytes[16] = 0x34, s.bytes[17] = 0x12;
    EXPECT_EQ(velk_save_master(&s), 0x1234);
    EXPECT_EQ(velk_save_master(nullptr), 0);
    // Index 13 is the last flag, at byte 33. Byte 34 is set to 4 so that the 0 for index 14 proves
    // a bounds check and not an empty byte.
    s.bytes[20 + 13] = 9, s.bytes[34] = 4;
    EXPECT_EQ(velk_save_dancer_flag(&s, 13), 9);
    EXPECT_EQ(velk_save_dancer_flag(&s, 14), 0);
    EXPECT_EQ(velk_save_dancer_flag(&s, -1), 0);
}

// What the program writes, read back by the Python reader with its own XOR
// and CRC-32.
TEST(save, WrittenFileMatchesTheOutsideReader)
{
    velk_temp_dir tmp;
    velk_save s;
    velk_save_init(&s);
    s.bytes[40] = 2;
    velk_save_put32(&s, VELK_SAVE_STORY_WINS, 1234567);
    velk_save_put32(&s, VELK_SAVE_BEST_SCORE, -5);
    // Byte 200 lies past the XOR's cover, so in the version 2 pass the final memcmp is what would
    // notice its loss.
    s.bytes[200] = 0x77;
    // The same record is written twice with a new version byte: 3 gives 256 + 4 + 4 = 264 bytes, 2
    // leaves out the CRC and gives 260.
    for (int version : {3, 2}) {
        s.bytes[255] = static_cast<std::uint8_t>(version);
        std::string path = tmp.file("slot" + std::to_string(version) + ".bin");
        ASSERT_EQ(velk_save_write(&s, path.c_str()), 1);
        auto f = slotfile::python(path);
        EXPECT_EQ(f["size"], version == 3 ? "264" : "260");
        EXPECT_EQ(f["magic"], "RIVOMBALATERO");
        EXPECT_EQ(f["xor_ok"], "1");
        EXPECT_EQ(f["crc_ok"], version == 3 ? "1" : "0");
        EXPECT_EQ(f["difficulty"], "2");
        EXPECT_EQ(f["story_wins"], "1234567");
        EXPECT_EQ(f["best_score"], "-5");
        EXPECT_FALSE(access((path + ".tmp").c_str(), F_OK) == 0);
        velk_save back;
        EXPECT_EQ(velk_save_read(&back, path.c_str()), 1);
        EXPECT_EQ(std::memcmp(back.bytes, s.bytes, 256), 0);
    }
}

// Files made here byte by byte (zlib's CRC-32), each read by the program.
TEST(save, ChecksAndVersions)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("slot0.bin");
    auto rec3 = slotfile::record(3), rec2 = slotfile::record(2), rec0 = slotfile::record(0);
    rec3[100] = 'A';
    // Takes the file by value, so good3 stays intact for the later cases.
    auto flip = [](std::vector<std::uint8_t> f, std::size_t at) {
        f[at] ^= 0x10;
        return f;
    };
    auto magic13 = rec3;
    magic13[13] = 'X';
    const auto good3 = slotfile::file(rec3, 264);
    // The first offset the XOR leaves out: it covers bytes 0 to 123, which is 31 words of four
    // bytes.
    static const std::size_t UNCHECKED_BY_XOR = 124;
    // Length and version are judged together: version 2 passes at 260 and 263 bytes but not at
    // 264, while version 3 needs all 264.
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
        int ok;
    } CASES[] = {
        {"version 3", good3, 1},
        {"version 2 at 264 bytes", slotfile::file(rec2, 264), 0},
        {"version 2 cut to 260", slotfile::file(rec2, 260), 1},
        {"version 2 at 263", slotfile::file(rec2, 263), 1},
        {"version 0 at 261", slotfile::file(rec0, 261), 1},
        {"version 3 without its CRC", slotfile::file(rec3, 260), 0},
        {"version 3 at 263 bytes", slotfile::file(rec3, 263), 0},
        {"259 bytes", slotfile::file(rec2, 259), 0},
        {"empty", {}, 0},
        {"a byte under the XOR word changed", flip(good3, 50), 0},
        {"the last byte under the XOR word", flip(good3, 123), 0},
        {"a byte past the XOR words (CRC only)", flip(good3, UNCHECKED_BY_XOR), 0},
        {"the version-2 file changed past the XOR words", flip(slotfile::file(rec2, 260), 200), 1},
        {"the CRC word itself", flip(good3, 262), 0},
        {"the XOR word itself", flip(good3, 257), 0},
        {"magic damaged", flip(good3, 3), 0},
        {"byte 13 is not part of the magic", slotfile::file(magic13, 264), 1},
        {"version 7", slotfile::file(slotfile::record(7), 260), 1}, // the slot reader refuses it
    };
    for (const auto &c : CASES) {
        ASSERT_TRUE(slotfile::write(path, c.bytes));
        velk_save s;
        EXPECT_EQ(velk_save_read(&s, path.c_str()), c.ok) << c.what;
    }
    // A record that fails a check is still copied out for the caller.
    ASSERT_TRUE(slotfile::write(path, flip(good3, 262)));
    // Starts zeroed, so the 'A' at byte 100 can have come from nowhere but the refused file.
    velk_save s = {};
    EXPECT_EQ(velk_save_read(&s, path.c_str()), 0);
    EXPECT_EQ(s.bytes[100], 'A');
    // And one that is too short leaves the record alone.
    ASSERT_TRUE(slotfile::write(path, slotfile::file(rec2, 200)));
    // The filler differs from the magic's first letter, 'R' (0x52), so a partial copy would show
    // in byte 0.
    std::memset(s.bytes, 0x42, 256);
    EXPECT_EQ(velk_save_read(&s, path.c_str()), 0);
    EXPECT_EQ(s.bytes[0], 0x42);

    EXPECT_EQ(velk_save_read(&s, tmp.file("missing").c_str()), 0);
    EXPECT_EQ(velk_save_read(&s, tmp.path.c_str()), 0); // a folder
    EXPECT_EQ(velk_save_read(nullptr, path.c_str()), 0);
    EXPECT_EQ(velk_save_read(&s, nullptr), 0);
}

// A good file is written first, then a changed record is saved over it with a fault armed; the old
// bytes must survive and no temporary may stay beside them.
TEST(save, FailedWriteKeepsThePreviousFile)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("slot1.bin");
    velk_save s;
    velk_save_init(&s);
    s.bytes[255] = 3;
    ASSERT_EQ(velk_save_write(&s, path.c_str()), 1);
    auto before = slotfile::read(path);
    // Makes the new record differ from the one on disc, or the comparison below could not tell a
    // replaced file from a kept one.
    s.bytes[40] = 2;
    // The disc is full: the write fails and its temporary goes.
    velk_atomic_test_fail(path.c_str(), ENOSPC, 1);
    EXPECT_EQ(velk_save_write(&s, path.c_str()), 0);
    EXPECT_EQ(slotfile::read(path), before);
    EXPECT_EQ(velk_test_read_dir(tmp.path), "slot1.bin");
    // Missing parent folders make the write fail; they are not created.
    EXPECT_EQ(velk_save_write(&s, tmp.file("no/such/folder/slot").c_str()), 0);
    EXPECT_EQ(velk_save_write(nullptr, path.c_str()), 0);
}
