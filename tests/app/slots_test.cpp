// The save slots on disk: the files as an outside reader sees them, progress
// that survives a save and load, reconciliation of a slot with its autosave
// copy, the roster and keys companions, and saves cut off at every step.
#include "app/saves/slots.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/options/display_choices.h"
#include "app/options/settings_file.h"
#include "slot_files.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// True for a folder as well as a file, since access with F_OK asks just whether the path resolves.
// A path that cannot be reached because a parent is missing counts as absent.
bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

std::string text(const std::string &path)
{
    return velk_test_read(path);
}

// The assertion sits inside this void helper, so a failed write ends the helper and marks the test
// failed, but the calling test still goes on with its next line.
void write_text(const std::string &path, const std::string &t)
{
    ASSERT_EQ(velk_write_file(path.c_str(), t.data(), t.size(), 0), 1);
}

// The log lines written since `from`.
std::string log_since(std::uint32_t from)
{
    // Each line gets its own newline, so a test that compares the whole result with one expected
    // line also fails when a second, unexpected line was logged.
    std::string out;
    for (const std::string &line : velk_test_log_since(from))
        out += line + "\n";
    return out;
}

// Progress that differs from a fresh slot everywhere the files keep it.
void fill(velk_slot *s, int seed)
{
    // The values depend on the seed, so records from two seeds can be told apart field by field.
    // Seed 1 gives 101 songs played, 51 cleared and a best score of 90001.
    s->songs_played = 100 + seed;
    s->songs_cleared = 50 + seed;
    s->best_score = 90000 + seed;
    s->word3 = 3 + seed, s->word4 = 4 + seed, s->word5 = 5 + seed, s->word6 = -6 - seed;
    s->story_wins = 7 + seed, s->word8 = 8 + seed;
    for (int i = 0; i < VELK_ROSTER_SIZE; i++) {
        // The first 14 dancers keep their play count in one byte of the slot file, hence the wrap
        // at 256. Later dancers go to the roster file as text and get counts above 1000, which a
        // byte could not hold.
        s->dancers[i].played = i < 14 ? (i * 17 + seed) % 256 : 1000 + i + seed;
        s->dancers[i].best_score = 5000 * i + seed;
        s->dancers[i].word4 = -i - seed;
        // Clears two dancers of three and leaves the third open. With seed 1 the row starts 1 1 0
        // 1 1 0, because (2 + 1) % 3 is 0 for dancer 2.
        s->records.cleared[i] = (i + seed) % 3 != 0;
    }
    s->records.flags[0] = 1, s->records.flags[1] = static_cast<std::uint8_t>(seed & 1);
    s->records.flags[2] = 0, s->records.flags[3] = 1;
    // For the current slot an autosave takes the difficulty from the settings, so a test that
    // saves a filled current slot must give the settings the same value or expect this one to be
    // replaced.
    s->difficulty = 2;
    s->mods.player_attacks = 2, s->mods.limit = 5, s->mods.giant = 1, s->mods.self_attack = 1;
    s->mods.free_play_curve = 0, s->mods.stage_order = 1, s->mods.broken = 1;
    velk_input_map_set(&s->input_map, VELK_ACTION_DODGE, 'q', 'w');
    s->rebind.key[0] = 'a';
    std::snprintf(s->name, sizeof s->name, "P-%d", seed);
    s->used = 1;
}

// Compares raw bytes, padding included, so both records should descend from records made by
// velk_slots_create. A new field that the files do not keep makes this fail as soon as fill gives
// it a value, unless stored() clears it too.
testing::AssertionResult same(const velk_slot &a, const velk_slot &b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(&a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(&b);
    for (std::size_t i = 0; i < sizeof a; i++)
        if (x[i] != y[i])
            return testing::AssertionFailure() << "the records differ at byte " << i;
    return testing::AssertionSuccess();
}

// Every slot test runs with a roster of the disc's 14 dancers and, when
// asked, custom dancers C14..C63 after them.
class slots : public testing::Test {
protected:
    // Each test gets a folder of its own, so files left by one test cannot be loaded by the next.
    velk_temp_dir tmp;
    std::string base;

    void SetUp() override
    {
        // Ends in a slash because file() and several tests append names directly to it.
        base = tmp.path + "/";
        // The roster codes and the injected fault belong to the process and not to a velk_slots
        // record. They are reset both before and after a test, so one that stops at a failed
        // assertion cannot pass its state on.
        roster(false);
        velk_slots_inject_fault(0, 0);
    }
    void TearDown() override
    {
        roster(false);
        velk_slots_inject_fault(0, 0);
    }
    static void roster(bool custom)
    {
        char code[8];
        for (int i = 0; i < VELK_ROSTER_SIZE; i++) {
            // The longest code, such as C63, takes four bytes with its terminator. Index 13
            // becomes D13 and index 14 becomes C14; without custom dancers the later places get a
            // null code, which marks them as empty.
            std::snprintf(code, sizeof code, i < 14 ? "D%d" : "C%d", i);
            velk_roster_set_code(i, i < 14 || custom ? code : nullptr);
        }
    }
    std::string file(const std::string &name) const { return base + name; }
    // Creates a record and loads it from the fixture's folder, or from dir when that is not empty.
    // The caller owns the result and must destroy it. A folder without slot files still loads with
    // result 1.
    velk_slots *load(const std::string &dir = "") const
    {
        velk_slots *s = velk_slots_create();
        // An EXPECT, because the ASSERT macros return without a value and do not compile in a
        // function that returns one. After a failed load the record is still handed back.
        EXPECT_EQ(velk_slots_load(s, (dir.empty() ? base : dir).c_str()), 1);
        return s;
    }
    // A slot record that went through its files: what a load gives back.
    static velk_slot stored(velk_slot s)
    {
        // These two words of a dancer are not kept on disk and come back as 0, so the expected
        // record must have them cleared before a byte comparison.
        for (auto &d : s.dancers)
            d.word1 = d.word3 = 0;
        return s;
    }
};

} // namespace

TEST_F(slots, FilesAsTheOutsideReaderSeesThem)
{
    velk_slots *s = load();
    ASSERT_EQ(velk_slots_select(s, 0), 1);
    velk_slot *cur = velk_slots_current(s);
    fill(cur, 1);
    // Both counts lie outside what one byte holds. The file is expected to clamp them, 300 to 255
    // and -4 to 0, instead of letting them wrap to 44 and 252.
    cur->dancers[0].played = 300;
    cur->dancers[1].played = -4;
    // Copies ten letters without a terminator over the name from fill, filling the name field of
    // the file to its last byte.
    std::memcpy(cur->name, "ABCDEFGHIJ", 10);
    // The autosave copies the difficulty of the settings into the current slot, so the 2 from fill
    // reaches the file only if the settings say 2 as well.
    velk_settings_set_difficulty(s->settings, 2);
    ASSERT_EQ(velk_slots_autosave(s), 1);

    // Reads the files through the test helper, not through the slot code, so a mistake made alike
    // in saving and loading cannot hide here.
    auto f = slotfile::python(file("slot0.bin"), file("slot0.bin.keys"));
    EXPECT_EQ(f["size"], "264");
    EXPECT_EQ(f["xor_ok"], "1");
    EXPECT_EQ(f["crc_ok"], "1");
    EXPECT_EQ(f["version"], "3");
    EXPECT_EQ(f["spare_zero"], "1");
    EXPECT_EQ(f["flags"], "1 1 0 1");
    EXPECT_EQ(f["cleared"], "1 1 0 1 1 0 1 1 0 1 1 0 1 1");
    EXPECT_EQ(f["difficulty"], "2");
    EXPECT_EQ(f["mods"], "77 2 0 0 0 0 0 5");
    EXPECT_EQ(f["goofs"], "71 1 3 1");
    EXPECT_EQ(f["story_wins"], "8");
    EXPECT_EQ(f["word8"], "9");
    // The file holds the stage order one higher than memory does: fill sets 1 and the byte reads
    // 2.
    EXPECT_EQ(f["stage_order"], "2");
    EXPECT_EQ(f["best_score"], "90001");
    EXPECT_EQ(f["words"], "4 5 6 -7");
    EXPECT_EQ(f["name_bytes"], "65 66 67 68 69 70 71 72 73 74"); // ten letters, no terminator
    EXPECT_EQ(f["dancer_scores"], "1 5001 10001 15001 20001 25001 30001 35001 40001 45001 50001 55001 60001 65001");
    EXPECT_EQ(f["dancer_word4"], "-1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12 -13 -14");
    EXPECT_EQ(f["songs_played"], "101");
    EXPECT_EQ(f["songs_cleared"], "51");
    EXPECT_EQ(f["played"], "255 0 35 52 69 86 103 120 137 154 171 188 205 222");
    // The size adds up as 4 bytes of magic, 4 of count, 20 actions with two keys of 4 bytes each
    // (160) and 6 rebind words (24), 192 together.
    EXPECT_EQ(f["keys_size"], "192");
    EXPECT_EQ(f["keys_magic"], "ACT1");
    EXPECT_EQ(f["keys_count"], "20");
    EXPECT_EQ(f["keys"].substr(0, 26), "13 99 8 -1 112 -1 210 -1 2"); // confirm, back, pause, up...
    EXPECT_NE(f["keys"].find(" 113 119 "), std::string::npos);      // dodge on q and w
    // Three pairs of a key and a button. The first key is the 97, the letter a, that fill put in;
    // the others are what a fresh slot holds.
    EXPECT_EQ(f["rebind"], "97 1024 122 512 120 2048");

    // The autosave copy is the same file; nothing temporary is left.
    EXPECT_EQ(slotfile::read(file("slot0.bin.autosave")), slotfile::read(file("slot0.bin")));
    EXPECT_EQ(slotfile::read(file("slot0.bin.autosave.keys")), slotfile::read(file("slot0.bin.keys")));
    EXPECT_EQ(text(file("last")), "0\n");
    EXPECT_TRUE(exists(file("settings.txt")));
    // No roster file is expected either, since this test runs without custom dancers and has no
    // kept lines.
    for (const char *name : {"slot0.bin.tmp", "slot0.bin.tmp.keys", "slot0.bin.roster", "last.tmp"})
        EXPECT_FALSE(exists(file(name))) << name;
    velk_slots_destroy(s);
}

// Every field a slot keeps comes back, the clear records and progress of all
// 64 roster dancers included (those past the disc's 14 through the roster file).
TEST_F(slots, EverythingSurvivesASaveAndLoad)
{
    roster(true);
    velk_slots *s = load();
    velk_slot want[VELK_SLOT_COUNT];
    for (int n : {1, 4}) {
        fill(&s->slot[n], n);
        // Taken from the filled slot before the save, so the save cannot alter the expectation.
        // Later changes to the slot have to be made in want as well, as the next lines do.
        want[n] = stored(s->slot[n]);
    }
    // Covers the other value of the stage order, since fill gives 1 to both slots.
    s->slot[4].mods.stage_order = 0;
    want[4].mods.stage_order = 0;
    std::memset(s->slot[1].name, 0, sizeof s->slot[1].name); // no name
    std::memset(want[1].name, 0, sizeof want[1].name);
    ASSERT_EQ(velk_slots_save(s, base.c_str()), 1);
    std::string roster_text = text(file("slot4.bin.roster"));
    // The numbers are cleared, played, best score and word4. For C14 with seed 4 they are (14 + 4)
    // % 3 = 0, so not cleared, then 1000 + 14 + 4 = 1018, 5000 * 14 + 4 = 70004 and -14 - 4 = -18.
    EXPECT_EQ(roster_text.substr(0, 34), "C14 0 1018 70004 -18\nC15 1 1019 75");
    velk_slots_destroy(s);

    velk_slots *back = load();
    for (int n : {1, 4}) {
        EXPECT_TRUE(same(back->slot[n], want[n])) << n;
        // The byte comparison already covers these; the loop names the dancer when one is wrong.
        for (int i = 0; i < VELK_ROSTER_SIZE; i++)
            ASSERT_EQ(back->slot[n].records.cleared[i], want[n].records.cleared[i]) << i;
    }
    EXPECT_EQ(velk_slots_current(back), &back->slot[1]); // no last file: the first used
    // The settings file was written without a current slot, so this 2 comes from slot 1, which the
    // load made current.
    EXPECT_EQ(velk_settings_difficulty(back->settings), 2);
    for (int n : {0, 2, 3, 5})
        EXPECT_FALSE(back->slot[n].used);
    velk_slots_destroy(back);
}

// Files of older versions, and values a save may hold that the slot refuses.
TEST_F(slots, OlderVersionsAndStrangeValues)
{
    // Offsets shift between versions. In version 0 byte 16 counts songs played, while in version 2
    // the same byte is the first flag and the song count sits at 224.
    auto v0 = slotfile::record(0);
    v0[16] = 12, v0[17] = 7;        // songs played and cleared
    // One byte per disc dancer from 20 to 33, so these two are the first and the last.
    v0[20] = 3, v0[33] = 250;       // times played
    slotfile::put32(&v0[80], 4321); // best score
    // The scores start at 112 and take eight bytes per dancer, which puts dancer 13 at 216.
    slotfile::put32(&v0[112 + 8 * 13], 77);
    ASSERT_TRUE(slotfile::write(file("slot0.bin"), slotfile::file(v0, 262)));

    auto v2 = slotfile::record(2);
    // The file byte 2 for dancer 5 must load as 1: a clear record is read as zero or not zero, as
    // the 9 in the first flag shows too.
    v2[16] = 9, v2[20 + 5] = 2, v2[40] = 0;
    // The letter M marks the block. The 7 for the player's attacks and the 8 for the limit are out
    // of range and load as 0, while the 1 for the other side's attacks is kept.
    std::memcpy(&v2[56], "M\x07\x01\x00\x01\x00\x00\x08", 8);
    slotfile::put32(&v2[68], 5), slotfile::put32(&v2[72], -1); // one negative: both 0
    v2[76] = 5;                                                 // stage order out of range
    std::memcpy(&v2[100], "abc", 3);                            // lower case: no name
    slotfile::put32(&v2[224], 40);
    v2[232] = 200;
    ASSERT_TRUE(slotfile::write(file("slot1.bin"), slotfile::file(v2, 260)));

    ASSERT_TRUE(slotfile::write(file("slot2.bin"), slotfile::file(slotfile::record(1), 260)));
    auto v3 = slotfile::record(3);
    std::memcpy(&v3[100], "OK GO!", 6);
    // The counterpart of the 5 above: the byte 2 is in range and loads as stage order 1.
    v3[76] = 2;
    ASSERT_TRUE(slotfile::write(file("slot3.bin"), slotfile::file(v3, 264)));

    velk_slots *s = load();
    const velk_slot &a = s->slot[0], &b = s->slot[1];
    EXPECT_EQ(a.songs_played, 12);
    EXPECT_EQ(a.songs_cleared, 7);
    EXPECT_EQ(a.dancers[0].played, 3);
    EXPECT_EQ(a.dancers[13].played, 250);
    EXPECT_EQ(a.best_score, 4321);
    EXPECT_EQ(a.dancers[13].best_score, 77);
    EXPECT_EQ(a.records.flags[0], 0); // version 0 has no clear records
    // The version 0 record leaves the difficulty as a fresh slot has it, 1.
    EXPECT_EQ(a.difficulty, 1);

    EXPECT_EQ(b.records.flags[0], 1);
    EXPECT_EQ(b.records.cleared[5], 1);
    EXPECT_EQ(b.difficulty, 0);
    EXPECT_EQ(b.mods.player_attacks, 0);
    EXPECT_EQ(b.mods.cpu_attacks, 1);
    EXPECT_EQ(b.mods.limit, 0);
    EXPECT_EQ(b.mods.free_play_curve, 1);
    EXPECT_EQ(b.story_wins, 0);
    EXPECT_EQ(b.word8, 0);
    EXPECT_EQ(b.mods.stage_order, 0);
    EXPECT_STREQ(b.name, "");
    EXPECT_EQ(b.songs_played, 40);
    EXPECT_EQ(b.dancers[0].played, 200);

    EXPECT_FALSE(s->slot[2].used); // version 1 is not read
    EXPECT_STREQ(s->slot[3].name, "OK GO!");
    EXPECT_EQ(s->slot[3].mods.stage_order, 1);
    velk_slots_destroy(s);
}

// Writes a slot record as slot<n>.bin<suffix> with its keys file.
void put_slot(const std::string &base, int n, const velk_slot &rec, const std::string &suffix)
{
    velk_temp_dir other;
    velk_slots *s = velk_slots_create();
    // No slot is current in this record, so the save leaves the difficulty of rec alone and does
    // not replace it with that of the settings.
    s->slot[n] = rec;
    s->slot[n].used = 1;
    ASSERT_EQ(velk_slots_save(s, other.path.c_str()), 1);
    velk_slots_destroy(s);
    std::string name = "/slot" + std::to_string(n) + ".bin";
    ASSERT_TRUE(slotfile::write(base + name + suffix, slotfile::read(other.path + name)));
    // Companions take the full name plus their ending, so the keys of the autosave copy are
    // slot0.bin.autosave.keys and those of the temporary file slot0.bin.tmp.keys.
    ASSERT_TRUE(slotfile::write(base + name + suffix + ".keys", slotfile::read(other.path + name + ".keys")));
}

TEST_F(slots, SlotAndAutosaveCopyReconciled)
{
    // Plain locals without initial values, so each is assigned a whole record before a field is
    // changed.
    velk_slot plain, more_songs, with_flag, other_choices, damaged;
    for (velk_slot *s : {&plain, &more_songs, &with_flag, &other_choices})
        *s = [] {
            // Starts from a record that velk_slots_create filled in, because a fresh slot is not
            // all zeros: its difficulty is 1, word5 and word6 are -1 and the keys are the default
            // map.
            velk_slots *t = velk_slots_create();
            velk_slot r = t->slot[0];
            velk_slots_destroy(t);
            return r;
        }();
    plain.songs_played = 10;
    more_songs = plain, more_songs.songs_played = 11;
    with_flag = plain, with_flag.records.flags[2] = 1;
    // Differs in choices but not in progress, so neither side is ahead of the other and no
    // question to the player is needed.
    other_choices = plain, other_choices.difficulty = 0;
    velk_input_map_set(&other_choices.input_map, VELK_ACTION_PAUSE, 'm', -1);
    // Holds the same values as plain; what marks it as damaged is its address, which the loop
    // below compares.
    damaged = plain;
    // A file from &damaged is written and then cut off mid-write.
    const struct {
        // The three records are what lies on disk before the load, null for no such file. The
        // numbers are what slot 0 must hold afterwards, and file_is_copy says whether the file and
        // its autosave copy end up byte for byte equal.
        const char *what;
        const velk_slot *file, *tmp, *copy;
        int songs, flag2, difficulty, conflict, file_is_copy, used;
        const char *log;
    } CASES[] = {
        {"only the copy", nullptr, nullptr, &plain, 10, 0, 1, 0, 1, 1, "restored from its autosave copy"},
        {"a damaged file", &damaged, nullptr, &with_flag, 10, 1, 1, 0, 1, 1, "restored from its autosave copy"},
        {"each ahead", &more_songs, nullptr, &with_flag, 11, 0, 1, 1, 0, 1, "the player chooses"},
        {"only the copy ahead", &plain, nullptr, &more_songs, 11, 0, 1, 0, 1, 1, "behind its autosave copy"},
        {"choices differ", &other_choices, nullptr, &plain, 10, 0, 0, 0, 1, 1, ""},
        {"only the file", &more_songs, nullptr, nullptr, 11, 0, 1, 0, 1, 1, ""},
        {"the temporary file", &damaged, &more_songs, &plain, 11, 0, 1, 0, 0, 1, ""},
        {"nothing readable", &damaged, &damaged, &damaged, 0, 0, 1, 0, 0, 0, "is damaged and has no readable copy"},
    };
    // In the case "each ahead" the file has 11 songs against 10 but lacks the flag the copy has,
    // so neither may be dropped: the file's side stays loaded and the slot is in conflict. With
    // more_songs against plain the copy holds everything the file does, and it wins without a
    // question.
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        const struct {
            const velk_slot *rec;
            const char *suffix;
        } FILES[] = {{c.file, ""}, {c.tmp, ".tmp"}, {c.copy, ".autosave"}};
        for (const auto &f : FILES) {
            if (!f.rec)
                continue;
            put_slot(b, 0, *f.rec, f.suffix);
            // Compares pointers, not contents, so a case can use plain and damaged side by side.
            if (f.rec == &damaged) {
                std::string name = b + "slot0.bin" + f.suffix;
                auto bytes = slotfile::read(name);
                // Cuts the slot file to half its length and leaves its keys file whole.
                bytes.resize(bytes.size() / 2);
                ASSERT_TRUE(slotfile::write(name, bytes));
            }
        }
        // Marks the log after the setup saves, so only lines from the load are looked at.
        std::uint32_t mark = velk_log_count();
        velk_slots *s = load(b);
        const velk_slot &got = s->slot[0];
        EXPECT_EQ(got.used, c.used);
        EXPECT_EQ(got.songs_played, c.songs);
        EXPECT_EQ(got.records.flags[2], c.flag2);
        EXPECT_EQ(got.difficulty, c.difficulty);
        // The call returns the index of a slot in conflict, here 0, or -1 for none.
        EXPECT_EQ(velk_slots_conflict(s), c.conflict ? 0 : -1);
        // With nothing readable the slot files have been moved aside, so there is no pair left to
        // compare.
        if (c.used) {
            EXPECT_EQ(slotfile::read(b + "slot0.bin") == slotfile::read(b + "slot0.bin.autosave"),
                      static_cast<bool>(c.file_is_copy));
        }
        std::string lines = log_since(mark);
        if (c.log[0])
            EXPECT_NE(lines.find(c.log), std::string::npos) << lines;
        else
            EXPECT_EQ(lines.find("slots: slot 1"), std::string::npos) << lines;
        velk_slots_destroy(s);
    }
}

// A slot file cut at any length, or with one byte flipped, and no autosave
// copy to restore it from: the load logs it once and keeps it aside with its
// companions, and later saves into that slot never touch what was kept.
TEST_F(slots, DamagedSlotWithoutACopyIsKeptAside)
{
    roster(true);
    velk_slot progress;
    {
        velk_slots *t = velk_slots_create();
        progress = t->slot[0];
        velk_slots_destroy(t);
    }
    fill(&progress, 3);
    velk_temp_dir made;
    put_slot(made.path + "/", 0, progress, "");
    const std::vector<std::uint8_t> whole = slotfile::read(made.path + "/slot0.bin");
    const std::string keys = text(made.path + "/slot0.bin.keys");
    ASSERT_EQ(whole.size(), 264u);

    std::vector<std::vector<std::uint8_t>> damages;
    // Each length from 0 to 263 is one damage, stored at the index equal to its length:
    // damages[100] is the first 100 bytes.
    for (std::size_t len = 0; len < whole.size(); len++)
        damages.emplace_back(whole.begin(), whole.begin() + static_cast<long>(len));
    // Flips one bit at four places, among them the first byte and one of the last four, so the
    // length stays right and only the contents can give the damage away.
    for (std::size_t at : {0u, 100u, 255u, 260u}) {
        damages.push_back(whole);
        damages.back()[at] ^= 0x10;
    }
    for (std::size_t i = 0; i < damages.size(); i++) {
        SCOPED_TRACE("damage " + std::to_string(i));
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        ASSERT_TRUE(slotfile::write(b + "slot0.bin", damages[i]));
        write_text(b + "slot0.bin.keys", keys);
        // The kept roster file must be the old text byte for byte, so a load that rewrote it
        // before moving it aside would fail here.
        write_text(b + "slot0.bin.roster", "C20 1 2 3 4\n");
        std::uint32_t mark = velk_log_count();
        velk_slots *s = load(b);
        // An exact match, so a second log line about the same slot fails the test too.
        EXPECT_EQ(log_since(mark),
                  "slots: slot 1 is damaged and has no readable copy; kept as " + b + "slot0.bin.damaged\n");
        EXPECT_EQ(s->slot[0].used, 0);
        EXPECT_FALSE(exists(b + "slot0.bin"));
        EXPECT_EQ(slotfile::read(b + "slot0.bin.damaged"), damages[i]);
        EXPECT_EQ(text(b + "slot0.bin.damaged.keys"), keys);
        EXPECT_EQ(text(b + "slot0.bin.damaged.roster"), "C20 1 2 3 4\n");

        // The player starts afresh in that slot: what was kept stays.
        if (i % 64 != 0 && i != damages.size() - 1) {
            velk_slots_destroy(s);
            continue;
        }
        ASSERT_EQ(velk_slots_select(s, 0), 1);
        // Makes the new slot differ from a fresh one, so the second load can tell that it read
        // this save.
        velk_slots_current(s)->songs_played = 1;
        ASSERT_EQ(velk_slots_autosave(s), 1);
        ASSERT_EQ(velk_slots_save(s, b.c_str()), 1);
        velk_slots_destroy(s);
        EXPECT_EQ(slotfile::read(b + "slot0.bin.damaged"), damages[i]);
        EXPECT_EQ(text(b + "slot0.bin.damaged.keys"), keys);
        velk_slots *again = load(b);
        EXPECT_EQ(again->slot[0].songs_played, 1);
        velk_slots_destroy(again);
    }

    // Damage found twice is kept twice; a damaged autosave copy alone is kept
    // as well.
    velk_temp_dir dir;
    std::string b = dir.path + "/";
    // The first load moves its file aside, which frees the name for the second one. The second
    // must find slot0.bin.damaged taken and use slot0.bin.damaged2.
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(slotfile::write(b + "slot0.bin", damages[100 + round]));
        velk_slots_destroy(load(b));
    }
    EXPECT_EQ(slotfile::read(b + "slot0.bin.damaged"), damages[100]);
    EXPECT_EQ(slotfile::read(b + "slot0.bin.damaged2"), damages[101]);
    // No slot1.bin exists beside it. The damaged copy is kept under its own full name, autosave
    // ending included.
    ASSERT_TRUE(slotfile::write(b + "slot1.bin.autosave", damages[7]));
    std::uint32_t mark = velk_log_count();
    velk_slots_destroy(load(b));
    EXPECT_EQ(log_since(mark),
              "slots: slot 2 is damaged and has no readable copy; kept as " + b + "slot1.bin.autosave.damaged\n");
    EXPECT_EQ(slotfile::read(b + "slot1.bin.autosave.damaged"), damages[7]);
}

// A conflict waits for the player; either answer writes the chosen side to
// both files, and an answer for a slot without a conflict does nothing.
TEST_F(slots, ConflictResolvedEitherWay)
{
    for (int take : {0, 1}) {
        SCOPED_TRACE(take);
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        velk_slots *fresh = velk_slots_create();
        velk_slot mine = fresh->slot[0], theirs = fresh->slot[0];
        velk_slots_destroy(fresh);
        // Mine is ahead in songs, 5 against 0, and theirs in a flag, so neither side contains the
        // other and the load has to leave a conflict.
        mine.songs_played = 5, mine.difficulty = 2;
        theirs.records.flags[0] = 1, theirs.difficulty = 0;
        put_slot(b, 2, mine, "");
        put_slot(b, 2, theirs, ".autosave");
        // Makes slot 2 current on load. The settings then follow its difficulty, which is what
        // shows below that an answer reaches them as well.
        write_text(b + "last", "2\n");
        velk_slots *s = load(b);
        EXPECT_EQ(velk_slots_conflict(s), 2);
        // Slot 1 has no conflict, so the answer is refused and the one in slot 2 stays open.
        EXPECT_EQ(velk_slots_resolve(s, 1, take), 0);
        EXPECT_EQ(velk_slots_autosave(s), 1); // nothing changed: the conflict stays
        EXPECT_EQ(velk_slots_conflict(s), 2);
        EXPECT_EQ(velk_slots_resolve(s, 2, take), 1);
        EXPECT_EQ(velk_slots_conflict(s), -1);
        // The first answer closed the conflict, so a repeated one finds nothing to settle.
        EXPECT_EQ(velk_slots_resolve(s, 2, take), 0);
        // With take 0 the file's side is kept, 5 songs and no flag; with take 1 the autosave side,
        // 0 songs and the flag.
        EXPECT_EQ(s->slot[2].songs_played, take ? 0 : 5);
        EXPECT_EQ(s->slot[2].records.flags[0], take ? 1 : 0);
        EXPECT_EQ(velk_settings_difficulty(s->settings), take ? 0 : 2);
        // The answer was written at once and counts as saved, so no autosave is due.
        EXPECT_EQ(velk_slots_changed(s), 0);
        EXPECT_EQ(slotfile::read(b + "slot2.bin"), slotfile::read(b + "slot2.bin.autosave"));
        velk_slots_destroy(s);
    }
}

// Taking the autosave copy keeps the custom dancers' progress, which only
// the roster file holds.
TEST_F(slots, TakingTheCopyKeepsTheCustomDancers)
{
    roster(true);
    velk_slots *fresh = velk_slots_create();
    velk_slot mine = fresh->slot[0], theirs = fresh->slot[0];
    velk_slots_destroy(fresh);
    mine.songs_played = 5;
    // The flag on one side and the songs on the other force a conflict; without one the resolve
    // below would return 0.
    theirs.records.flags[0] = 1;
    put_slot(base, 0, mine, "");
    put_slot(base, 0, theirs, ".autosave");
    // Written by hand because put_slot copies no roster file. The line reads cleared 1, played 9,
    // best score 800 and word4 -2.
    write_text(file("slot0.bin.roster"), "C30 1 9 800 -2\n");
    velk_slots *s = load();
    ASSERT_EQ(velk_slots_resolve(s, 0, 1), 1);
    EXPECT_EQ(s->slot[0].records.cleared[30], 1);
    EXPECT_EQ(s->slot[0].dancers[30].best_score, 800);
    EXPECT_EQ(velk_slots_save(s, base.c_str()), 1);
    // The save after the answer must write the line back unchanged, not the empty progress the
    // copy's record has for C30.
    EXPECT_NE(text(file("slot0.bin.roster")).find("C30 1 9 800 -2\n"), std::string::npos);
    velk_slots_destroy(s);
}

TEST_F(slots, LastFileChoosesTheCurrentSlot)
{
    velk_slots *s = load();
    for (int n : {2, 4})
        fill(&s->slot[n], n);
    // Gives the two slots different difficulties, 0 here and 2 in slot 4, so the settings show
    // which of them the load took over.
    s->slot[2].difficulty = 0;
    ASSERT_EQ(velk_slots_save(s, base.c_str()), 1);
    velk_slots_destroy(s);
    const struct {
        const char *last;
        // Only 4 names a used slot. Slot 3 is in range but unused, 9 and -1 are out of range and x
        // is no number, so these fall back to the first used slot, 2, as a missing file does.
        int current;
    } CASES[] = {{"4\n", 4}, {"3\n", 2}, {"9\n", 2}, {"-1\n", 2}, {"x\n", 2}, {nullptr, 2}};
    for (const auto &c : CASES) {
        // Removes the file of the case before; the result is ignored because there may be none.
        unlink(file("last").c_str());
        if (c.last)
            write_text(file("last"), c.last);
        s = load();
        EXPECT_EQ(s->current, c.current) << (c.last ? c.last : "none");
        EXPECT_EQ(velk_settings_difficulty(s->settings), c.current == 2 ? 0 : 2);
        // Taking the difficulty over from the slot must not count as a change the player made.
        EXPECT_EQ(velk_slots_changed(s), 0);
        velk_slots_destroy(s);
    }
}

// Autosaves write only when the slot or the settings changed, and an
// unchanged slot is not written again at the end.
TEST_F(slots, AutosaveWritesOnlyChanges)
{
    velk_slots *s = load();
    EXPECT_EQ(velk_slots_autosave(s), 0); // no current slot
    EXPECT_EQ(velk_slots_changed(s), 0);
    ASSERT_EQ(velk_slots_select(s, 1), 1);
    // An unused slot counts as changed once selected, so the first autosave creates its files and
    // marks it used.
    EXPECT_EQ(velk_slots_changed(s), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    EXPECT_TRUE(s->slot[1].used);
    EXPECT_EQ(velk_slots_changed(s), 0);
    // Any file step would fail now: nothing is written.
    velk_slots_inject_fault(1, 0);
    EXPECT_EQ(velk_slots_autosave(s), 1);
    EXPECT_EQ(velk_slots_save(s, base.c_str()), 1);
    // Disarming returns what was left of the countdown. Above 0 means that no file step ran, which
    // proves the two calls before it wrote nothing although both returned 1.
    EXPECT_GT(velk_slots_inject_fault(0, 0), 0);

    s->slot[1].dancers[3].played++;
    EXPECT_EQ(velk_slots_changed(s), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    // The change is made in the settings alone; the autosave carries it into the slot, as the
    // check two lines on shows.
    velk_settings_set_difficulty(s->settings, 0);
    EXPECT_EQ(velk_slots_changed(s), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    EXPECT_EQ(s->slot[1].difficulty, 0);
    velk_settings_set_music_volume(s->settings, 3);
    EXPECT_EQ(velk_slots_changed(s), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    EXPECT_NE(text(file("settings.txt")).find("music_volume 3\n"), std::string::npos);

    // A failed autosave is tried again.
    s->slot[1].songs_played = 9;
    velk_slots_inject_fault(1, 0);
    // The fault fires once. This autosave fails on its first file step, the slot still counts as
    // changed, and the next call goes through.
    EXPECT_EQ(velk_slots_autosave(s), 0);
    EXPECT_EQ(velk_slots_changed(s), 1);
    EXPECT_EQ(velk_slots_autosave(s), 1);
    velk_slots_destroy(s);

    s = load();
    EXPECT_EQ(s->current, 1);
    EXPECT_EQ(s->slot[1].songs_played, 9);
    velk_slots_destroy(s);
}

TEST_F(slots, RosterFileLines)
{
    roster(true);
    // Leaves a gap in the middle of the custom dancers, so C40 in the file below names a dancer
    // the present roster lacks.
    velk_roster_set_code(40, nullptr);
    velk_slots *s = load();
    ASSERT_EQ(velk_slots_select(s, 0), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    velk_slots_destroy(s);
    // A line of 143 characters, 13 for the start and 130 digits. It names an unknown dancer and
    // yet must not be kept, as the check of the kept text shows.
    std::string long_line = "ZZLONG 1 1 1 " + std::string(130, '1') + "\n";
    // Lines for dancers in the roster are read, well-formed lines for unknown codes are kept as
    // text, and the rest is dropped. C24 is dropped because 99999999999 does not fit in 32 bits;
    // C25 is read in spite of its tab, spaces and carriage return.
    write_text(file("slot0.bin.roster"), "C20 5 3 900 -1\n"
                                         "GONE 1 2 3 4\n"
                                         "C21 1 2 3\n"     // three numbers: ignored
                                         "D3 1 2 3 4\n"    // a disc dancer: ignored
                                         "C22 1 2 3 4 5\n" // five: ignored
                                         "C40 1 7 7 7\n"   // not in this roster: kept
                                         + long_line +
                                         "C23 1 x 3 4\n"
                                         "C24 0 99999999999 3 4\n"
                                         "  C25\t1 4 5 6  \r\n"
                                         "LAST 0 0 0 0");
    s = load();
    const velk_slot &slot = s->slot[0];
    // The file says 5, and a clear record loads as 1 for a value that is not zero.
    EXPECT_EQ(slot.records.cleared[20], 1);
    EXPECT_EQ(slot.dancers[20].played, 3);
    EXPECT_EQ(slot.dancers[20].best_score, 900);
    EXPECT_EQ(slot.dancers[20].word4, -1);
    EXPECT_EQ(slot.dancers[25].played, 4);
    for (int i : {21, 22, 23, 24})
        EXPECT_EQ(slot.dancers[i].played, 0) << i;
    EXPECT_EQ(slot.dancers[3].played, 0);
    // The last line had no newline in the file and gains one here, so that text can be written
    // after it.
    EXPECT_STREQ(s->kept[0], "GONE 1 2 3 4\nC40 1 7 7 7\nLAST 0 0 0 0\n");
    s->slot[0].dancers[20].played = 4;
    ASSERT_EQ(velk_slots_changed(s), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    std::string written = text(file("slot0.bin.roster"));
    // A find restricted to position 0, so this checks how the file begins: the custom dancers come
    // in roster order, with zeros for those never played.
    EXPECT_EQ(written.rfind("C14 0 0 0 0\nC15 0 0 0 0\nC16 0 0 0 0\n", 0), 0u);
    EXPECT_NE(written.find("\nC20 1 4 900 -1\n"), std::string::npos);
    // The kept lines follow after the last dancer, in the order they were read.
    EXPECT_NE(written.find("\nC63 0 0 0 0\nGONE 1 2 3 4\nC40 1 7 7 7\nLAST 0 0 0 0\n"), std::string::npos);
    // The place of C40 is empty, so it gets no line of its own, only the kept one.
    EXPECT_EQ(written.find("C40 0"), std::string::npos);
    velk_slots_destroy(s);

    // With the disc's dancers only and no kept lines, the file goes.
    roster(false);
    write_text(file("slot0.bin.roster"), "D3 5 3 900 -1\n");
    s = load();
    EXPECT_STREQ(s->kept[0], "");
    // An unchanged slot would not be written, and then the roster file would not be removed
    // either.
    s->slot[0].songs_played++;
    EXPECT_EQ(velk_slots_save(s, base.c_str()), 1);
    EXPECT_FALSE(exists(file("slot0.bin.roster")));
    velk_slots_destroy(s);
}

TEST_F(slots, KeptRosterTextStaysWithinItsSize)
{
    velk_slots *s = load();
    ASSERT_EQ(velk_slots_select(s, 0), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    velk_slots_destroy(s);
    // The lines add up to 5090 bytes: 10 of 11, 90 of 12 and 300 of 13. That is more than the 4095
    // characters that may be kept.
    std::string many;
    for (int i = 0; i < 400; i++)
        many += "X" + std::to_string(i) + " 1 2 3 4\n";
    write_text(file("slot0.bin.roster"), many);
    s = load();
    std::size_t kept = std::strlen(s->kept[0]);
    EXPECT_LE(kept, 4095u);
    EXPECT_GT(kept, 4000u);
    // The text must end at a line's end; a line cut in half would be written back to the file as a
    // broken one.
    EXPECT_EQ(s->kept[0][kept - 1], '\n');
    velk_slots_destroy(s);
}

// The keys file in each form it may have on disk.
TEST_F(slots, KeysFileForms)
{
    // Packs the numbers as 32-bit words with the lowest byte first, after four letters of magic
    // when there are some. Going through an unsigned type makes -1 come out as four bytes of 255.
    auto words = [](std::initializer_list<std::int32_t> w, const char *magic) {
        std::vector<std::uint8_t> out;
        out.reserve(4 + 4 * w.size());
        for (int i = 0; magic && i < 4; i++)
            out.push_back(static_cast<std::uint8_t>(magic[i]));
        for (std::int32_t v : w)
            for (int i = 0; i < 4; i++)
                out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return out;
    };
    // The count written and the number of pairs that follow are separate, so a case can promise
    // more pairs than it holds.
    auto act1 = [&](int count, int pairs, std::vector<std::int32_t> rebind) {
        std::vector<std::uint8_t> out = words({count}, "ACT1");
        for (int a = 0; a < pairs; a++) {
            // Action a gets the key 'a' + a and no second key, so the key found after a load tells
            // which entry it came from. Action 15 alone has 27 as its second key.
            auto w = words({'a' + a, a == 15 ? 27 : -1}, nullptr);
            out.insert(out.end(), w.begin(), w.end());
        }
        for (std::int32_t v : rebind) {
            auto w = words({v}, nullptr);
            out.insert(out.end(), w.begin(), w.end());
        }
        return out;
    };
    const std::vector<std::int32_t> good_rebind = {'j', VELK_FACE_SOUTH, 'k', VELK_FACE_EAST, 'l', VELK_FACE_WEST};
    // The key j stands twice, which makes the whole rebind invalid, not just its second pair.
    const std::vector<std::int32_t> bad_rebind = {'j', VELK_FACE_SOUTH, 'j', VELK_FACE_EAST, 'l', VELK_FACE_WEST};
    velk_input_map def;
    velk_input_map_default(&def);
    velk_rebind def_rebind;
    velk_rebind_default(&def_rebind);
    std::int32_t legacy[VELK_KEY_COUNT] = {};
    legacy['q'] = VELK_PAD_SQUARE;
    legacy['e'] = VELK_PAD_CROSS;
    velk_input_map from_legacy;
    // The expected map is made by the same conversion the load uses, from the two valid pairs of
    // the legacy case below.
    velk_input_map_from_legacy(&from_legacy, legacy);

    struct expect {
        int dodge_key;  // first key of the dodge action
        int menu_up;    // first key of menu up
        bool rebind;    // the file's rebind taken
        // When set, the loaded map must equal this one byte for byte, and the two keys above are
        // not looked at.
        const velk_input_map *whole;
    };
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
        expect want;
    } CASES[] = {
        {"twenty actions", act1(20, 20, good_rebind), {'a' + 7, 'a' + 16, true, nullptr}},
        {"more actions than the map", act1(22, 22, good_rebind), {'a' + 7, 'a' + 16, true, nullptr}},
        {"from before the menu directions", act1(15, 15, good_rebind), {'a' + 7, 'a' + 3, true, nullptr}},
        {"a bad rebind", act1(20, 20, bad_rebind), {'a' + 7, 'a' + 16, false, nullptr}},
        {"a short rebind", act1(20, 20, {'j', 1, 'k'}), {'a' + 7, 'a' + 16, false, nullptr}},
        {"cut in the pairs", act1(20, 9, {}), {'a' + 7, VELK_KEY_UP, false, nullptr}},
        {"a count past 64", act1(65, 20, good_rebind), {0, 0, false, &def}},
        {"a negative count", act1(-1, 0, good_rebind), {0, 0, false, &def}},
        {"the legacy form",
         [&] {
             // The count is followed by pairs of key and button. The key 9999 is beyond the key
             // table, so that pair is passed over, while the rebind after it is still read.
             auto b = words({3, 'q', VELK_PAD_SQUARE, 'e', VELK_PAD_CROSS, 9999, VELK_PAD_CIRCLE}, nullptr);
             auto r = words({'j', VELK_FACE_SOUTH, 'k', VELK_FACE_EAST, 'l', VELK_FACE_WEST}, nullptr);
             b.insert(b.end(), r.begin(), r.end());
             return b;
         }(),
         {0, 0, true, &from_legacy}},
        {"a legacy count past 264", words({265, 'q', 1}, nullptr), {0, 0, false, &def}},
        {"empty", {}, {0, 0, false, &def}},
    };
    velk_slots *fresh = velk_slots_create();
    velk_slot plain = fresh->slot[0];
    velk_slots_destroy(fresh);
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        put_slot(b, 0, plain, "");
        ASSERT_TRUE(slotfile::write(b + "slot0.bin.keys", c.bytes));
        velk_slots *s = load(b);
        const velk_slot &got = s->slot[0];
        if (c.want.whole) {
            EXPECT_EQ(std::memcmp(&got.input_map, c.want.whole, sizeof got.input_map), 0);
        } else {
            EXPECT_EQ(velk_input_map_key(&got.input_map, VELK_ACTION_DODGE, 0), c.want.dodge_key);
            EXPECT_EQ(velk_input_map_key(&got.input_map, VELK_ACTION_MENU_UP, 0), c.want.menu_up);
        }
        // The second key tells the two apart: the file's valid rebind has k there.
        EXPECT_EQ(got.rebind.key[1], c.want.rebind ? 'k' : def_rebind.key[1]);
        velk_slots_destroy(s);
    }
}

TEST_F(slots, ModdedContentKeepsItsOwnSlots)
{
    velk_slots *s = load();
    // The content starts as 0, and setting the value it already has returns 0 and reloads nothing.
    EXPECT_EQ(velk_slots_set_content(s, 0), 0);
    ASSERT_EQ(velk_slots_set_content(s, 0x1234), 1);
    EXPECT_EQ(velk_slots_set_content(s, 0x1234), 0);
    ASSERT_EQ(velk_slots_select(s, 3), 1);
    s->slot[3].songs_played = 42;
    ASSERT_EQ(velk_slots_autosave(s), 1);
    // The folder is named after the content number in sixteen hexadecimal digits. Settings stay in
    // the base folder, shared by the plain game and modded content.
    std::string dir = base + "content/0000000000001234/";
    EXPECT_TRUE(exists(dir + "slot3.bin"));
    EXPECT_TRUE(exists(dir + "slot3.bin.autosave"));
    EXPECT_EQ(text(dir + "last"), "3\n");
    EXPECT_TRUE(exists(file("settings.txt")));
    EXPECT_FALSE(exists(dir + "settings.txt"));
    EXPECT_FALSE(exists(file("slot3.bin")));

    // Back to the plain game: its own (empty) slots.
    ASSERT_EQ(velk_slots_set_content(s, 0), 1);
    // The plain game's folder has no used slot, so nothing is current after the switch and nothing
    // waits to be saved.
    EXPECT_EQ(velk_slots_current(s), nullptr);
    EXPECT_EQ(velk_slots_changed(s), 0);
    ASSERT_EQ(velk_slots_set_content(s, 0x1234), 1);
    // The slot comes back as current through the last file of its own folder.
    EXPECT_EQ(velk_slots_current(s)->songs_played, 42);
    velk_slots_destroy(s);

    // Without a base folder the slots are simply emptied.
    velk_slots *bare = velk_slots_create();
    bare->slot[0].used = 1;
    bare->current = 0;
    EXPECT_EQ(velk_slots_set_content(bare, 7), 1);
    EXPECT_EQ(bare->current, -1);
    EXPECT_FALSE(bare->slot[0].used);
    // With no folder and no current slot there is nothing to write, which is reported as 0.
    EXPECT_EQ(velk_slots_autosave(bare), 0);
    velk_slots_destroy(bare);
}

TEST_F(slots, Names)
{
    static const struct {
        // The result is the character as stored, with letters raised to capitals, or 0 for one
        // that a name may not hold.
        int ch, want;
    } CHARS[] = {{'a', 'A'}, {'z', 'Z'}, {'Q', 'Q'}, {'7', '7'}, {' ', ' '}, {'!', '!'}, {'-', '-'},
                 {'.', '.'}, {'?', '?'}, {'_', 0},   {'/', 0},   {0xe9, 0},  {0, 0},     {'\n', 0}};
    for (const auto &c : CHARS)
        EXPECT_EQ(velk_slot_name_char(c.ch), c.want) << c.ch;
    velk_slots *s = velk_slots_create();
    static const struct {
        const char *text, *want;
    } NAMES[] = {{" hi!", "HI!"},          {"   ", ""},           {"a/b_c", "ABC"},
                 {"abcdefghijkl", "ABCDEFGHIJ"}, {"ab   ", "AB"}, {"x y", "X Y"}};
    for (const auto &c : NAMES) {
        ASSERT_EQ(velk_slots_set_name(s, 2, c.text), 1);
        EXPECT_STREQ(s->slot[2].name, c.want) << c.text;
    }
    EXPECT_EQ(velk_slots_set_name(s, 6, "x"), 0);
    char buf[32];
    ASSERT_EQ(velk_slots_slot_name(s, 2, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "X Y");
    ASSERT_EQ(velk_slots_slot_name(s, 4, buf, sizeof buf), 1);
    // A slot without a name is shown by its number counted from 1, so index 4 reads 5.
    EXPECT_STREQ(buf, "slots.slot 5");
    EXPECT_EQ(velk_slots_slot_name(s, -1, buf, sizeof buf), 0);
    velk_slots_destroy(s);
}

TEST_F(slots, DeletingTheCurrentSlot)
{
    roster(true);
    velk_slots *s = load();
    for (int n : {1, 3})
        fill(&s->slot[n], n);
    ASSERT_EQ(velk_slots_select(s, 1), 1);
    ASSERT_EQ(velk_slots_save(s, base.c_str()), 1);
    EXPECT_TRUE(exists(file("slot1.bin.roster")));
    ASSERT_EQ(velk_slots_delete(s, 1), 1);
    // The only other used slot becomes current, so the game is not left without one while progress
    // exists.
    EXPECT_EQ(s->current, 3);
    EXPECT_FALSE(s->slot[1].used);
    EXPECT_STREQ(s->slot[1].name, "");
    for (const char *name : {"slot1.bin", "slot1.bin.keys", "slot1.bin.roster", "slot1.bin.autosave",
                             "slot1.bin.autosave.keys"})
        EXPECT_FALSE(exists(file(name))) << name;
    EXPECT_TRUE(exists(file("slot3.bin")));
    EXPECT_EQ(velk_slots_changed(s), 1); // the last autosave counts as failed
    ASSERT_EQ(velk_slots_delete(s, 3), 1);
    // With no used slot left there is no current one either.
    EXPECT_EQ(s->current, -1);
    EXPECT_EQ(velk_slots_delete(s, 6), 0);
    velk_slots_destroy(s);
}

TEST_F(slots, SelectCarriesTheDifficulty)
{
    velk_slots *s = load();
    fill(&s->slot[0], 0);
    s->slot[0].difficulty = 0;
    ASSERT_EQ(velk_slots_select(s, 0), 1);
    EXPECT_EQ(velk_settings_difficulty(s->settings), 0);
    EXPECT_EQ(text(file("last")), "0\n");
    velk_settings_set_difficulty(s->settings, 2);
    ASSERT_EQ(velk_slots_select(s, 5), 1); // unused: the settings keep theirs
    // Leaving a slot stores the difficulty of the settings in it first. Without that step the
    // change made in the menu would be lost with the switch.
    EXPECT_EQ(s->slot[0].difficulty, 2);
    EXPECT_EQ(velk_settings_difficulty(s->settings), 2);
    EXPECT_EQ(text(file("last")), "5\n");
    // A refused index leaves the current slot as it was, 5.
    EXPECT_EQ(velk_slots_select(s, 6), 0);
    EXPECT_EQ(velk_slots_select(s, -1), 0);
    EXPECT_EQ(s->current, 5);
    velk_slots_destroy(s);
}

// A projection chosen for this run does not reach settings.txt, until the
// player chooses a preset of their own.
TEST_F(slots, RunProjectionStaysOutOfTheSettingsFile)
{
    velk_slots *s = load();
    ASSERT_EQ(velk_settings_projection(s->settings), 0);
    // The value shows in the settings in memory at once, but the file written below still has the
    // player's own projection 0 and preset 1.
    velk_slots_run_projection(s, 1);
    EXPECT_EQ(velk_settings_projection(s->settings), 1);
    ASSERT_EQ(velk_slots_select(s, 0), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    std::string saved = text(file("settings.txt"));
    EXPECT_NE(saved.find("\nprojection 0\n"), std::string::npos);
    EXPECT_NE(saved.find("\npreset 1\n"), std::string::npos);
    velk_settings_set_preset(s->settings, VELK_PRESET_ENHANCED);
    // Choosing a preset ends the override for this run, so now both the preset and its projection
    // go to the file.
    EXPECT_EQ(velk_slots_changed(s), 1);
    ASSERT_EQ(velk_slots_autosave(s), 1);
    saved = text(file("settings.txt"));
    EXPECT_NE(saved.find("\nprojection 1\n"), std::string::npos);
    EXPECT_NE(saved.find("\npreset 2\n"), std::string::npos);
    velk_slots_destroy(s);
}

// A save to another folder writes every used slot, the settings and last;
// one that cannot write reports it.
TEST_F(slots, SaveToAnotherFolder)
{
    roster(true);
    velk_slots *s = load();
    fill(&s->slot[2], 2);
    ASSERT_EQ(velk_slots_select(s, 2), 1);
    // The folder does not exist yet; the save makes it.
    std::string other = tmp.path + "/elsewhere";
    ASSERT_EQ(velk_slots_save(s, other.c_str()), 1);
    for (const char *name : {"/settings.txt", "/slot2.bin", "/slot2.bin.keys", "/slot2.bin.autosave",
                             "/slot2.bin.autosave.keys", "/slot2.bin.roster"})
        EXPECT_TRUE(exists(other + name)) << name;
    EXPECT_EQ(text(other + "/last"), "2\n");
    velk_slots *back = load(other);
    EXPECT_TRUE(same(back->slot[2], stored(s->slot[2])));
    velk_slots_destroy(back);

    // A file where the folder should be, and a slot file that cannot be replaced.
    std::string blocked = tmp.path + "/blocked";
    write_text(blocked, "x");
    EXPECT_EQ(velk_slots_save(s, (blocked + "/sub").c_str()), 0);
    // Expected to fail, which shows that the autosave copy is there before it is swapped for a
    // folder of the same name.
    ASSERT_EQ(mkdir((other + "/slot2.bin.autosave").c_str(), 0700), -1); // exists as a file
    unlink((other + "/slot2.bin.autosave").c_str());
    ASSERT_EQ(mkdir((other + "/slot2.bin.autosave").c_str(), 0700), 0);
    // A file cannot be renamed over a folder, and with something inside it the folder cannot be
    // removed as an empty one either.
    ASSERT_EQ(velk_write_file((other + "/slot2.bin.autosave/x").c_str(), "x", 1, 0), 1);
    EXPECT_EQ(velk_slots_save(s, other.c_str()), 0);
    EXPECT_TRUE(exists(other + "/last")); // the rest is still written
    EXPECT_EQ(velk_slots_save(s, nullptr), 0);
    EXPECT_EQ(velk_slots_save(nullptr, other.c_str()), 0);
    velk_slots_destroy(s);
}

// ---- Saves cut off between any two steps ----

namespace {

// Two used slots with a custom roster; state 0 is on disk, state 1 is being saved.
void prepare(velk_slots *s, int state)
{
    for (int n : {0, 2}) {
        // Slot 0 gets seeds 0 and 1 and slot 2 gets 20 and 21, so no two records here are alike
        // and a mixed one matches neither state.
        fill(&s->slot[n], n * 10 + state);
        s->slot[n].difficulty = 2;
    }
    velk_settings_set_difficulty(s->settings, 2);
    // Changes the settings between the states too, so the save being cut off includes
    // settings.txt.
    velk_settings_set_music_volume(s->settings, 10 + state);
}

// Whether slot n as loaded is wholly the slot of state 0 or of state 1, its
// record and its custom dancers each (they live in two files).
void expect_old_or_new(const velk_slots *s, int n)
{
    velk_slot states[2];
    for (int state = 0; state < 2; state++) {
        // Builds both expected records with prepare instead of reading them from files, so they do
        // not depend on the save under test.
        velk_slots *t = velk_slots_create();
        prepare(t, state);
        states[state] = [](velk_slot x) {
            for (auto &d : x.dancers)
                d.word1 = d.word3 = 0;
            return x;
        }(t->slot[n]);
        velk_slots_destroy(t);
    }
    const velk_slot &got = s->slot[n];
    ASSERT_TRUE(got.used) << "slot " << n << " lost";
    // Blanks what the roster file holds, since a cut may leave the new slot file beside the old
    // roster file. Each part must be wholly old or wholly new, but the two parts need not match.
    auto disc_part = [](velk_slot x) {
        for (int i = VELK_ROSTER_DISC; i < VELK_ROSTER_SIZE; i++) {
            x.dancers[i] = {};
            x.records.cleared[i] = 0;
        }
        return x;
    };
    auto roster_part = [](const velk_slot &x, const velk_slot &y) {
        return std::memcmp(&x.dancers[VELK_ROSTER_DISC], &y.dancers[VELK_ROSTER_DISC],
                           sizeof(velk_dancer_progress) * (VELK_ROSTER_SIZE - VELK_ROSTER_DISC)) == 0 &&
               std::memcmp(&x.records.cleared[VELK_ROSTER_DISC], &y.records.cleared[VELK_ROSTER_DISC],
                           VELK_ROSTER_SIZE - VELK_ROSTER_DISC) == 0;
    };
    EXPECT_TRUE(same(disc_part(got), disc_part(states[0])) || same(disc_part(got), disc_part(states[1])))
        << "slot " << n << " is neither old nor new: songs " << got.songs_played;
    EXPECT_TRUE(roster_part(got, states[0]) || roster_part(got, states[1])) << "slot " << n << " custom dancers";
}

void expect_readable_old_or_new(const std::string &base)
{
    velk_slots *s = velk_slots_create();
    // This load also reconciles the slot with its autosave copy and may write files, so calling
    // the function twice tests the folder as the first load left it.
    ASSERT_EQ(velk_slots_load(s, base.c_str()), 1);
    expect_old_or_new(s, 0);
    expect_old_or_new(s, 2);
    velk_slots_destroy(s);
}

// The state-0 files in base, and a record holding state 1 with slot 0 current.
velk_slots *begin_saving(const std::string &base)
{
    velk_slots *s = velk_slots_create();
    EXPECT_EQ(velk_slots_load(s, base.c_str()), 1);
    prepare(s, 0);
    EXPECT_EQ(velk_slots_select(s, 0), 1);
    EXPECT_EQ(velk_slots_save(s, base.c_str()), 1);
    prepare(s, 1);
    return s;
}

} // namespace

TEST_F(slots, FailureAtEveryStepLeavesOldOrNew)
{
    roster(true);
    int steps = 0;
    for (int k = 1; k < 100; k++) {
        SCOPED_TRACE(k);
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        velk_slots *s = begin_saving(b);
        // Makes the k-th file step from here fail. It is armed after begin_saving, so the steps of
        // the first save do not count.
        velk_slots_inject_fault(k, 0);
        int ok = velk_slots_save(s, b.c_str());
        // A value above 0 means the save ended before reaching step k, so it must have succeeded.
        // Otherwise the step failed and the save must return 0.
        int left = velk_slots_inject_fault(0, 0);
        velk_slots_destroy(s);
        EXPECT_EQ(ok, left > 0); // a failed step is reported
        expect_readable_old_or_new(b);
        if (left > 0) {
            // The first fault that is not reached ends the search: the save has k - 1 steps. If 99
            // faults were all reached, steps stays 0 and the check after the loop fails.
            steps = k - 1;
            break;
        }
    }
    EXPECT_GE(steps, 10); // settings, slot 0's five files and renames, slot 2's, last
}

TEST_F(slots, CrashAtEveryStepLeavesOldOrNew)
{
    roster(true);
    int finished = 0;
    for (int k = 1; k < 100 && !finished; k++) {
        SCOPED_TRACE(k);
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        velk_slots *s = begin_saving(b);
        // Empties the output buffers before the fork, so the child has no copy of pending output
        // to write a second time.
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With 1 as its second argument the fault ends the process at step k with exit status
            // 9, leaving the files as they are at that moment.
            velk_slots_inject_fault(k, 1);
            velk_slots_save(s, b.c_str());
            // Reached when the save had fewer than k steps. _exit leaves at once and skips the
            // exit handlers inherited from the test program.
            _exit(0);
        }
        velk_slots_destroy(s);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // Status 0 says that step k was not reached, so the steps before it have each been tried
        // and the loop can end.
        finished = WEXITSTATUS(status) == 0;
        if (!finished) {
            EXPECT_EQ(WEXITSTATUS(status), 9);
        }
        expect_readable_old_or_new(b);
        // A second load, after the first reconciled the files, agrees.
        expect_readable_old_or_new(b);
    }
    EXPECT_TRUE(finished);
}

// Every file a save writes replaces the old one whole (a new file renamed
// over it), never rewriting it in place: a link to the old file keeps the
// old bytes.
TEST_F(slots, FilesAreReplacedWhole)
{
    roster(true);
    velk_temp_dir dir;
    std::string b = dir.path + "/";
    velk_slots *s = begin_saving(b);
    const char *const NAMES[] = {"settings.txt", "last", "slot0.bin", "slot0.bin.keys", "slot0.bin.autosave",
                                 "slot0.bin.autosave.keys", "slot0.bin.roster", "slot2.bin", "slot2.bin.keys",
                                 "slot2.bin.autosave", "slot2.bin.roster"};
    // A hard link keeps the old file alive. That also stops the file system from giving its inode
    // number to the new file, which would make the comparison below meaningless.
    for (const char *name : NAMES)
        ASSERT_EQ(link((b + name).c_str(), (b + name + ".link").c_str()), 0) << name;
    ASSERT_EQ(velk_slots_save(s, b.c_str()), 1);
    velk_slots_destroy(s);
    for (const char *name : NAMES) {
        EXPECT_FALSE(text(b + name + ".link").empty()) << name;
        struct stat a, c;
        ASSERT_EQ(stat((b + name).c_str(), &a), 0);
        ASSERT_EQ(stat((b + name + ".link").c_str(), &c), 0);
        EXPECT_NE(a.st_ino, c.st_ino) << name << " was rewritten in place";
    }
}

// A child saving over and over is killed at random moments, mid-write too.
TEST_F(slots, KilledMidSaveLeavesAReadableSlot)
{
    roster(true);
    // A fixed seed repeats the waiting times on a given C library; where in a save the kill lands
    // still varies with the machine.
    srand(12345);
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        velk_temp_dir dir;
        std::string b = dir.path + "/";
        // The child reports through this pipe that one save is complete. Before that there might
        // be no slot on disk, and the checks after the kill could not demand one.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            velk_slots *s = velk_slots_create();
            velk_slots_load(s, b.c_str());
            velk_slots_select(s, 0);
            // Has no end of its own; the parent's SIGKILL stops it. Both numbers in the slot file
            // and the one in the roster file carry the round, so the files tell which save they
            // came from.
            for (int i = 1;; i++) {
                velk_slot *cur = velk_slots_current(s);
                cur->songs_played = i;
                cur->best_score = i;
                cur->dancers[30].played = i;
                velk_slots_save(s, b.c_str());
                if (i == 1 && write(ready[1], "r", 1) != 1)
                    _exit(1);
            }
        }
        // Closing the parent's writing end makes the read below return 0 if the child dies early,
        // so the test fails instead of waiting forever.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(rand() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        velk_slots *s = velk_slots_create();
        ASSERT_EQ(velk_slots_load(s, b.c_str()), 1);
        const velk_slot &got = s->slot[0];
        ASSERT_TRUE(got.used);
        EXPECT_GE(got.songs_played, 1);
        EXPECT_EQ(got.best_score, got.songs_played); // one save's record, never a mix
        // The custom dancers live in a second file, so the kill may fall between the two and leave
        // one of them a save behind the other.
        EXPECT_GE(got.dancers[30].played, got.songs_played - 1);
        EXPECT_LE(got.dancers[30].played, got.songs_played + 1);
        velk_slots_destroy(s);
    }
}

TEST_F(slots, NullAndEdgeArguments)
{
    EXPECT_EQ(velk_slots_load(nullptr, "x"), 0);
    velk_slots *s = velk_slots_create();
    EXPECT_EQ(velk_slots_load(s, nullptr), 0);
    EXPECT_EQ(velk_slots_load(s, ""), 0);
    // A path of 600 characters is refused as a whole and not cut short, which would point to
    // another folder.
    EXPECT_EQ(velk_slots_load(s, std::string(600, 'a').c_str()), 0);
    EXPECT_EQ(velk_slots_current(s), nullptr);
    EXPECT_EQ(velk_slots_current(nullptr), nullptr);
    EXPECT_EQ(velk_slots_conflict(nullptr), -1);
    EXPECT_EQ(velk_slots_changed(s), 0);
    EXPECT_EQ(velk_slots_resolve(s, 0, 1), 0);
    // Fresh slots: words 5 and 6 are -1, the difficulty 1, the default choices.
    EXPECT_EQ(s->slot[3].word5, -1);
    EXPECT_EQ(s->slot[3].word6, -1);
    EXPECT_EQ(s->slot[3].difficulty, 1);
    EXPECT_EQ(s->slot[3].mods.free_play_curve, 1);
    velk_input_map def;
    velk_input_map_default(&def);
    EXPECT_EQ(std::memcmp(&s->slot[3].input_map, &def, sizeof def), 0);
    velk_slots_destroy(s);
    // These two calls return nothing to check; the test is that null does not crash them.
    velk_slots_destroy(nullptr);
    velk_slots_run_projection(nullptr, 1);
}
