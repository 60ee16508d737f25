// The saves screen over slots on disk: the actions each slot state offers,
// every operation driven by buttons with the files checked after it, the
// questions, the name entry by grid, typed text and pointer, a save cut off
// midway, and the rows, bar text and plain drawing.
#include "app/saves/slot_screen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/engine_run.h"
#include "app/saves/slots.h"
#include "game/keys.h"
#include "gfx/gfx.h"
#include "slot_files.h"
#include "support/child.h"
#include "support/display.h"
#include "support/sample_battle.h"
#include "support/temp_dir.h"
#include "ui/data.h"

namespace {

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

constexpr std::uint32_t UP = VELK_PAD_UP, DOWN = VELK_PAD_DOWN, LEFT = VELK_PAD_LEFT, RIGHT = VELK_PAD_RIGHT,
                        CROSS = VELK_PAD_CROSS, CIRCLE = VELK_PAD_CIRCLE, START = VELK_PAD_START,
                        SQUARE = VELK_PAD_SQUARE, TRIANGLE = VELK_PAD_TRIANGLE, L1 = VELK_PAD_L1, R1 = VELK_PAD_R1;

// Slots 0 (current, "ALPHA", 12 songs) and 1 ("BETA", 3 songs) in use on
// disk, 2..5 empty; reloaded so the record knows its folder.
class SlotScreen : public testing::Test {
protected:
    velk_temp_dir tmp;
    std::string base;
    velk_slots *slots = nullptr;
    velk_slot_screen s{};

    void SetUp() override
    {
        base = tmp.path + "/";
        velk_slots_inject_fault(0, 0);
        velk_slots *made = velk_slots_create();
        made->slot[0].used = made->slot[1].used = 1;
        made->slot[0].songs_played = 12;
        made->slot[1].songs_played = 3;
        std::snprintf(made->slot[0].name, sizeof made->slot[0].name, "ALPHA");
        std::snprintf(made->slot[1].name, sizeof made->slot[1].name, "BETA");
        velk_slots_select(made, 0);
        ASSERT_EQ(velk_slots_save(made, tmp.path.c_str()), 1);
        velk_slots_destroy(made);
        reload();
    }
    void TearDown() override
    {
        velk_slots_inject_fault(0, 0);
        velk_slots_destroy(slots);
    }
    void reload()
    {
        velk_slots_destroy(slots);
        slots = velk_slots_create();
        ASSERT_EQ(velk_slots_load(slots, tmp.path.c_str()), 1);
    }
    std::string file(int n, const char *suffix = "") const
    {
        return base + "slot" + std::to_string(n) + ".bin" + suffix;
    }
    // One press as the engine gives it: the slots saved when asked, the
    // current slot autosaved after a switch. The call's answer.
    int press(std::uint32_t bits)
    {
        const int acted = velk_slot_screen_input(&s, bits);
        if (s.save_asked) {
            EXPECT_EQ(velk_slots_save(slots, tmp.path.c_str()), 1);
        }
        if (s.switched) {
            EXPECT_EQ(velk_slots_autosave(slots), 1);
        }
        return acted;
    }
    void presses(std::initializer_list<std::uint32_t> list)
    {
        for (std::uint32_t b : list)
            press(b);
    }
    std::vector<int> actions()
    {
        int a[6];
        const int k = velk_slot_screen_actions(&s, a);
        return std::vector<int>(a, a + k);
    }
    std::vector<std::string> rows(int *cursor = nullptr, std::string *title = nullptr,
                                  std::vector<std::string> *rights = nullptr)
    {
        char texts[6][48], r[6][16], t[64];
        int c = -1;
        const int n = velk_slot_screen_rows_v(&s, texts, r, 6, &c, t, sizeof t);
        std::vector<std::string> out;
        for (int i = 0; i < n; i++) {
            out.emplace_back(texts[i]);
            if (rights)
                rights->emplace_back(r[i]);
        }
        if (cursor)
            *cursor = c;
        if (title)
            *title = t;
        return out;
    }
};

} // namespace

// The actions offered follow the chosen slot and the current save.
TEST_F(SlotScreen, ActionsFollowTheSlotState)
{
    enum { LOAD = VELK_SLOT_LOAD, NEW = VELK_SLOT_NEW, COPY = VELK_SLOT_COPY_HERE, RENAME = VELK_SLOT_RENAME,
           ERASE = VELK_SLOT_ERASE, CANCEL = VELK_SLOT_CANCEL };
    const struct {
        const char *what;
        int current, chosen;
        std::vector<int> want;
    } CASES[] = {
        {"the current slot", 0, 0, {RENAME, ERASE, CANCEL}},
        {"another used slot", 0, 1, {LOAD, COPY, RENAME, ERASE, CANCEL}},
        {"an empty slot", 0, 2, {NEW, COPY, CANCEL}},
        {"an empty slot, no current save", -1, 2, {NEW, CANCEL}},
        {"a used slot, no current save", -1, 1, {LOAD, RENAME, ERASE, CANCEL}},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        velk_slot_screen_open(&s, slots);
        slots->current = c.current;
        s.chosen = c.chosen;
        EXPECT_EQ(actions(), c.want);
    }
}

// Each operation driven by buttons from the list, the files on disk after it.
TEST_F(SlotScreen, OperationsReachTheFiles)
{
    velk_slot_screen_open(&s, slots);
    EXPECT_EQ(s.cursor, 0);

    // Load slot 1: the screen closes on it and "last" names it.
    presses({DOWN, CROSS, CROSS});
    EXPECT_FALSE(s.open);
    EXPECT_EQ(slots->current, 1);
    EXPECT_TRUE(s.switched);
    EXPECT_EQ(velk_test_read(base + "last"), "1\n");

    // New game on empty slot 3: used, current, its files written.
    velk_slot_screen_open(&s, slots);
    EXPECT_EQ(s.cursor, 1);
    presses({DOWN, DOWN, CROSS});
    EXPECT_EQ(s.mode, VELK_SLOTS_ACTIONS);
    press(CROSS);
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.mode, VELK_SLOTS_LIST);
    EXPECT_EQ(slots->current, 3);
    EXPECT_TRUE(slots->slot[3].used);
    EXPECT_EQ(slots->slot[3].songs_played, 0);
    EXPECT_TRUE(exists(file(3)));

    // Copy the current save (slot 3, fresh) over slot 0: asked first; "no"
    // goes back to the actions with nothing written.
    const auto before = slotfile::read(file(0));
    presses({UP, UP, UP, CROSS}); // slot 0: load, copy, rename, erase, cancel
    ASSERT_EQ(s.chosen, 0);
    presses({DOWN, CROSS});
    EXPECT_EQ(s.mode, VELK_SLOTS_COPY);
    EXPECT_EQ(s.row, 0);
    press(CROSS);
    EXPECT_EQ(s.mode, VELK_SLOTS_ACTIONS);
    EXPECT_EQ(slotfile::read(file(0)), before);
    presses({DOWN, CROSS, RIGHT, CROSS});
    EXPECT_EQ(slots->current, 0);
    EXPECT_EQ(slots->slot[0].songs_played, 0);
    EXPECT_STREQ(slots->slot[0].name, "");
    EXPECT_NE(slotfile::read(file(0)), before);

    // Copy onto an empty slot happens at once and switches to it.
    presses({DOWN, DOWN, DOWN, DOWN, CROSS});
    ASSERT_EQ(s.chosen, 4);
    EXPECT_EQ(actions()[1], VELK_SLOT_COPY_HERE);
    presses({DOWN, CROSS});
    EXPECT_EQ(slots->current, 4);
    EXPECT_TRUE(exists(file(4)));

    // Erase slot 1: its files go; back out of the question first.
    velk_slot_screen_open(&s, slots);
    presses({UP, UP, UP, CROSS}); // slot 1
    ASSERT_EQ(s.chosen, 1);
    presses({DOWN, DOWN, DOWN, CROSS}); // load, copy, rename, erase
    EXPECT_EQ(s.mode, VELK_SLOTS_ERASE);
    press(CIRCLE);
    EXPECT_EQ(s.mode, VELK_SLOTS_ACTIONS);
    EXPECT_TRUE(exists(file(1)));
    presses({DOWN, DOWN, DOWN, CROSS, UP, CROSS});
    EXPECT_EQ(s.mode, VELK_SLOTS_LIST);
    EXPECT_FALSE(slots->slot[1].used);
    EXPECT_FALSE(exists(file(1)));
    EXPECT_FALSE(exists(file(1, ".autosave")));
    EXPECT_FALSE(s.switched);

    // The disk agrees with the record.
    reload();
    EXPECT_EQ(slots->current, 4);
    EXPECT_FALSE(slots->slot[1].used);
    for (int n : {0, 3, 4})
        EXPECT_TRUE(slots->slot[n].used) << n;

    // Back from the list closes the screen with its flag and cue 31.
    velk_slot_screen_open(&s, slots);
    press(CIRCLE);
    EXPECT_FALSE(s.open);
    EXPECT_TRUE(s.closed_by_back);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
}

// Erasing the current save moves the slots to another and says so.
TEST_F(SlotScreen, ErasingTheCurrentSaveSwitches)
{
    velk_slot_screen_open(&s, slots);
    presses({CROSS, DOWN, CROSS}); // slot 0: rename, erase, cancel
    ASSERT_EQ(s.mode, VELK_SLOTS_ERASE);
    presses({DOWN, CROSS});
    EXPECT_TRUE(s.switched);
    EXPECT_EQ(slots->current, 1);
    EXPECT_FALSE(exists(file(0)));
}

// Cues and what counts as acting.
TEST_F(SlotScreen, CuesAndIgnoredButtons)
{
    velk_slot_screen_open(&s, slots);
    const struct {
        std::uint32_t bits;
        int acted, cue;
    } CASES[] = {
        {DOWN, 1, VELK_SLOTS_CUE_MOVE}, {LEFT, 0, 0}, {SQUARE, 0, 0}, {TRIANGLE, 0, 0},
        {CROSS, 1, VELK_SLOTS_CUE_CHOICE}, // actions
        {UP, 1, VELK_SLOTS_CUE_MOVE},      {RIGHT, 0, 0}, {CIRCLE, 1, VELK_SLOTS_CUE_BACK}, // list
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(velk_slot_screen_input(&s, c.bits), c.acted);
        EXPECT_EQ(s.cue, c.cue);
    }
    // The list wraps over the six slots.
    EXPECT_EQ(s.mode, VELK_SLOTS_LIST);
    s.cursor = 5;
    press(DOWN);
    EXPECT_EQ(s.cursor, 0);
    press(UP);
    EXPECT_EQ(s.cursor, 5);
    // In a question left and right toggle the answer.
    s.cursor = 1;
    presses({CROSS, DOWN, DOWN, DOWN, CROSS});
    ASSERT_EQ(s.mode, VELK_SLOTS_ERASE);
    EXPECT_EQ(velk_slot_screen_input(&s, RIGHT), 1);
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(velk_slot_screen_input(&s, LEFT), 1);
    EXPECT_EQ(s.row, 0);
    EXPECT_EQ(velk_slot_screen_input(&s, SQUARE), 0);
}

// Renaming with the letter grid, the name cursor and the questions; the
// name reaches the file once confirmed.
TEST_F(SlotScreen, RenameWithTheGrid)
{
    velk_slot_screen_open(&s, slots);
    presses({DOWN, CROSS, DOWN, DOWN, CROSS}); // slot 1: load, copy, rename
    ASSERT_EQ(s.mode, VELK_SLOTS_RENAME);
    EXPECT_TRUE(velk_slot_screen_typing(&s));
    EXPECT_STREQ(s.name, "");

    presses({CROSS, RIGHT, CROSS}); // A, B
    EXPECT_STREQ(s.name, "AB");
    EXPECT_EQ(s.name_cursor, 2);
    // The cursor stops at the name's ends with cue 31.
    press(R1);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    EXPECT_EQ(s.name_cursor, 2);
    presses({L1, L1});
    EXPECT_EQ(s.name_cursor, 0);
    press(L1);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    press(SQUARE); // nothing before the cursor
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    EXPECT_STREQ(s.name, "AB");
    // Overwriting in the middle, then deleting at the end.
    presses({R1, LEFT, LEFT, CROSS}); // the grid cursor wraps to J, which replaces B
    EXPECT_STREQ(s.name, "AJ");
    press(SQUARE);
    EXPECT_STREQ(s.name, "A");

    // Moving between the grid and the key line.
    s.key_line = 3, s.key_col = 9;
    press(DOWN);
    EXPECT_EQ(s.key_line, 4);
    EXPECT_EQ(s.key_col, 2);
    press(UP);
    EXPECT_EQ(s.key_line, 3);
    EXPECT_EQ(s.key_col, 7);
    presses({DOWN, RIGHT});
    EXPECT_EQ(s.key_col, 0); // three keys wrap
    press(CROSS);            // space
    EXPECT_STREQ(s.name, "A ");
    presses({RIGHT, CROSS}); // backspace key
    EXPECT_STREQ(s.name, "A");

    // Start jumps to finish, then asks; "no" returns to typing.
    s.key_line = 0, s.key_col = 3;
    press(START);
    EXPECT_EQ(s.key_line, 4);
    EXPECT_EQ(s.key_col, 2);
    press(START);
    EXPECT_EQ(s.confirm, 2);
    EXPECT_FALSE(velk_slot_screen_typing(&s));
    press(CROSS);
    EXPECT_EQ(s.confirm, 0);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    presses({CROSS, DOWN});
    EXPECT_EQ(s.row, 1);
    press(CROSS);
    EXPECT_EQ(s.mode, VELK_SLOTS_ACTIONS);
    EXPECT_EQ(actions()[s.row], VELK_SLOT_RENAME);
    EXPECT_STREQ(slots->slot[1].name, "A");
    reload();
    EXPECT_STREQ(slots->slot[1].name, "A");
    EXPECT_EQ(slots->slot[1].songs_played, 3);
}

// Back while typing asks to leave; leaving keeps the old name.
TEST_F(SlotScreen, LeavingARenameKeepsTheName)
{
    velk_slot_screen_open(&s, slots);
    presses({CROSS, CROSS}); // slot 0: rename first
    ASSERT_TRUE(velk_slot_screen_typing(&s));
    presses({CROSS, CIRCLE});
    EXPECT_EQ(s.confirm, 1);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    presses({DOWN, CROSS});
    EXPECT_EQ(s.mode, VELK_SLOTS_ACTIONS);
    EXPECT_STREQ(slots->slot[0].name, "ALPHA");
    EXPECT_FALSE(s.save_asked);
}

// Ten characters fill a name; more are refused with cue 31.
TEST_F(SlotScreen, NameHoldsTenCharacters)
{
    velk_slot_screen_open(&s, slots);
    presses({CROSS, CROSS});
    for (int i = 0; i < 10; i++)
        press(CROSS);
    EXPECT_STREQ(s.name, "AAAAAAAAAA");
    press(CROSS);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    EXPECT_STREQ(s.name, "AAAAAAAAAA");
    velk_slot_screen_type(&s, "b", 0, 0, 0);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    EXPECT_STREQ(s.name, "AAAAAAAAAA");
}

// Typed text: allowed characters upper-cased, others skipped; Enter sets
// the name, Escape leaves it.
TEST_F(SlotScreen, TypedText)
{
    velk_slot_screen_open(&s, slots);
    EXPECT_EQ(velk_slot_screen_type(&s, "x", 0, 0, 0), 0); // not renaming
    presses({CROSS, CROSS});
    EXPECT_EQ(velk_slot_screen_type(&s, "ab1?#", 0, 0, 0), 1);
    EXPECT_STREQ(s.name, "AB1?");
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_MOVE);
    velk_slot_screen_type(&s, "", 1, 0, 0);
    EXPECT_STREQ(s.name, "AB1");
    velk_slot_screen_type(&s, "", 0, 0, 1);
    EXPECT_EQ(s.mode, VELK_SLOTS_ACTIONS);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_BACK);
    EXPECT_STREQ(slots->slot[0].name, "ALPHA");

    press(CROSS); // rename again
    velk_slot_screen_type(&s, "zed", 0, 1, 0);
    EXPECT_TRUE(s.save_asked);
    EXPECT_EQ(s.cue, VELK_SLOTS_CUE_CHOICE);
    EXPECT_STREQ(slots->slot[0].name, "ZED");
}

// A save cut off at any step after a rename loses no slot: the files hold
// the old name or the new, and every slot's progress.
TEST_F(SlotScreen, RenameSaveCutOffLosesNoSlot)
{
    for (int step = 1; step < 40; step++) {
        SCOPED_TRACE(step);
        SetUp();
        velk_slot_screen_open(&s, slots);
        presses({DOWN, CROSS, DOWN, DOWN, CROSS});
        ASSERT_TRUE(velk_slot_screen_typing(&s));
        velk_slots_inject_fault(step, 0);
        velk_slot_screen_type(&s, "nova", 0, 1, 0);
        ASSERT_TRUE(s.save_asked);
        const bool failed = velk_slots_save(slots, tmp.path.c_str()) == 0;
        const int left = velk_slots_inject_fault(0, 0);
        reload();
        EXPECT_TRUE(slots->slot[0].used);
        EXPECT_TRUE(slots->slot[1].used);
        EXPECT_EQ(slots->slot[0].songs_played, 12);
        EXPECT_EQ(slots->slot[1].songs_played, 3);
        const std::string name = slots->slot[1].name;
        EXPECT_TRUE(name == "BETA" || name == "NOVA") << name;
        velk_slots_destroy(slots);
        slots = nullptr;
        if (!failed && left > 0)
            break; // the save had fewer steps than the fault
    }
}

// The restore question settles each disagreeing slot in turn and closes
// when asked to.
TEST_F(SlotScreen, RestoreQuestion)
{
    // Slot 1's autosave copy holds a record the file lacks; slot 0's file
    // holds songs its copy lacks: each is ahead of the other.
    velk_slot ahead = slots->slot[1], copy = slots->slot[1];
    ahead.songs_played = 9;
    copy.records.flags[0] = 1;
    for (const auto &[rec, suffix] : {std::pair{&ahead, ""}, std::pair{&copy, ".autosave"}}) {
        velk_slots *one = velk_slots_create();
        one->slot[1] = *rec;
        one->slot[1].used = 1;
        velk_temp_dir other;
        ASSERT_EQ(velk_slots_save(one, other.path.c_str()), 1);
        velk_slots_destroy(one);
        ASSERT_TRUE(slotfile::write(file(1, suffix), slotfile::read(other.path + "/slot1.bin")));
        ASSERT_TRUE(slotfile::write(file(1, suffix) + ".keys", slotfile::read(other.path + "/slot1.bin.keys")));
    }
    reload();
    ASSERT_EQ(velk_slots_conflict(slots), 1);

    EXPECT_EQ(velk_slot_screen_open_restore(&s, slots, 1), 1);
    EXPECT_EQ(s.mode, VELK_SLOTS_RESTORE);
    EXPECT_EQ(s.chosen, 1);
    int cursor = -1;
    std::string title;
    auto r = rows(&cursor, &title);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], std::string(velk_tr_text("slots.use_autosave")) + " BETA?");
    EXPECT_EQ(cursor, 1);
    presses({DOWN, CROSS}); // yes: the copy is taken
    EXPECT_FALSE(s.open);
    EXPECT_EQ(slots->slot[1].records.flags[0], 1);
    EXPECT_EQ(slotfile::read(file(1)), slotfile::read(file(1, ".autosave")));
    EXPECT_EQ(velk_slot_screen_open_restore(&s, slots, 1), 0);
}

// The rows, cursor, right texts and bar text of each mode.
TEST_F(SlotScreen, RowsAndBarText)
{
    slots->slot[0].records.flags[0] = 1;
    velk_slot_screen_open(&s, slots);
    int cursor = -1;
    std::string title;
    std::vector<std::string> rights;
    auto r = rows(&cursor, &title, &rights);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(title, velk_tr_text("slots.saves"));
    EXPECT_EQ(r[0], "ALPHA");
    EXPECT_EQ(r[2], std::string(velk_tr_text("slots.slot")) + " 3");
    EXPECT_EQ(rights[2], velk_tr_text("slots.empty"));
    for (int n : {0, 1})
        EXPECT_EQ(rights[n], s.completion[n] >= 0 ? std::to_string(s.completion[n]) + "%" : "??%");
    EXPECT_EQ(velk_slot_screen_icons_slot(&s), 0);
    char bar[64];
    EXPECT_EQ(velk_slot_screen_bar_text(&s, bar, sizeof bar), 0);

    presses({DOWN, DOWN});
    EXPECT_EQ(velk_slot_screen_icons_slot(&s), -1); // empty
    presses({UP, CROSS});
    rights.clear();
    r = rows(&cursor, &title, &rights);
    EXPECT_EQ(r, (std::vector<std::string>{velk_tr_text("slots.load"), velk_tr_text("slots.copy_current_here"),
                                           velk_tr_text("slots.rename"), velk_tr_text("slots.erase"),
                                           velk_tr_text("slots.cancel")}));
    EXPECT_EQ(rights, std::vector<std::string>(5, ""));
    EXPECT_EQ(velk_slot_screen_icons_slot(&s), 1);

    presses({DOWN, DOWN, CROSS});
    velk_slot_screen_type(&s, "z", 0, 0, 0);
    rights.clear();
    r = rows(&cursor, &title, &rights);
    EXPECT_EQ(title, velk_tr_text("slots.rename"));
    EXPECT_EQ(r, std::vector<std::string>(1, "Z"));
    EXPECT_EQ(rights[0], "1/10");
    ASSERT_EQ(velk_slot_screen_bar_text(&s, bar, sizeof bar), 1);
    EXPECT_EQ(std::string(bar), "BETA\n" + (s.completion[1] >= 0 ? std::to_string(s.completion[1]) + "%" : "??%"));
    presses({START, START});
    r = rows(&cursor);
    EXPECT_EQ(r[0], std::string(velk_tr_text("slots.rename_to")) + " Z?");
    EXPECT_EQ(cursor, 1);
}

// A pointer on a row: list rows, action rows, the question's answers, the
// grid's letters and keys, the on-screen keyboard row.
TEST_F(SlotScreen, PointerRows)
{
    velk_slot_screen_open(&s, slots);
    EXPECT_EQ(velk_slot_screen_point(&s, 4), 1);
    EXPECT_EQ(s.cursor, 4);
    EXPECT_EQ(velk_slot_screen_point(&s, 6), 0);
    EXPECT_EQ(s.cursor, 4);
    s.cursor = 1;
    press(CROSS);
    EXPECT_EQ(velk_slot_screen_point(&s, 4), 1); // cancel
    EXPECT_EQ(s.row, 4);
    EXPECT_EQ(velk_slot_screen_point(&s, 5), 0);
    velk_slot_screen_point(&s, 3);
    press(CROSS); // erase asks
    ASSERT_EQ(s.mode, VELK_SLOTS_ERASE);
    EXPECT_EQ(velk_slot_screen_point(&s, 0), 0);
    EXPECT_EQ(velk_slot_screen_point(&s, 2), 1);
    EXPECT_EQ(s.row, 1);
    press(CIRCLE);
    velk_slot_screen_point(&s, 2);
    press(CROSS); // rename
    ASSERT_TRUE(velk_slot_screen_typing(&s));
    const struct {
        int row, answer, line, col;
    } CASES[] = {{0, 1, 0, 0}, {25, 1, 2, 5}, {39, 1, 3, 9}, {40, 1, 4, 0}, {42, 1, 4, 2}, {43, 0, 4, 2}, {44, 0, 4, 2}};
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.row);
        s.keyboard_asked = 0;
        EXPECT_EQ(velk_slot_screen_point(&s, c.row), c.answer);
        EXPECT_EQ(s.key_line, c.line);
        EXPECT_EQ(s.key_col, c.col);
        EXPECT_EQ(s.keyboard_asked, c.row == 43);
    }
}

// Triangle proposes dancers' names: the same sequence every time the
// screen opens, each different from the name before.
TEST_F(SlotScreen, RandomNamesRepeatOnEachOpening)
{
    ASSERT_EQ(sample_battle::load_disc_content(), 1);
    std::vector<std::string> runs[2];
    for (auto &run : runs) {
        velk_slot_screen_open(&s, slots);
        presses({CROSS, CROSS});
        for (int i = 0; i < 4; i++) {
            press(TRIANGLE);
            run.emplace_back(s.name);
            EXPECT_EQ(s.name_cursor, static_cast<int>(std::strlen(s.name)));
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    for (std::size_t i = 0; i < runs[0].size(); i++) {
        EXPECT_FALSE(runs[0][i].empty());
        EXPECT_LE(runs[0][i].size(), 10u);
        if (i) {
            EXPECT_NE(runs[0][i], runs[0][i - 1]);
        }
    }
}

// The plain drawing: the view filled, the title in yellow, the cursor row
// white, the others grey; nothing when the styled drawing drew.
TEST_F(SlotScreen, PlainDrawing)
{
    velk_gfx *gfx = velk_gfx_create(320, 240);
    ASSERT_NE(gfx, nullptr);
    velk_slot_screen_open(&s, slots);
    auto colours = [&] {
        velk_gfx_begin(gfx, 0);
        velk_gfx_flat_begin(gfx);
        velk_slot_screen_draw(&s, gfx);
        velk_gfx_end(gfx);
        const std::uint32_t *px = velk_gfx_pixels(gfx);
        std::vector<int> seen(4, 0);
        for (int i = 0; i < 320 * 240; i++) {
            const std::uint32_t rgb = px[i] & 0xFFFFFF;
            seen[0] += rgb == 0x101010;
            seen[1] += rgb == 0xFFFF00;
            seen[2] += rgb == 0xFFFFFF;
            seen[3] += rgb == 0x808080;
        }
        return seen;
    };
    auto seen = colours();
    EXPECT_GT(seen[0], 320 * 200);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    EXPECT_GT(seen[3], seen[2]); // five rows grey, one white
    s.drawn = 1;
    seen = colours();
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(s.drawn, 0);
    velk_gfx_destroy(gfx);
}

// In a window with --pick-slot the saves screen opens at start; scripted
// buttons start a new game in slot 3 and typed text names it, Enter sets
// the name and the slots are saved at once; the files hold it.
TEST(SlotScreenRun, PickASlotAndNameItInAWindow)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + R"(
reach('saves', 300)
wait(5)
press('down') wait(2)
press('down') wait(2)
press('cross') wait(2)
press('cross') wait(2)
press('cross') wait(2)
press('cross') wait(2)
type_text('no#va') wait(2)
key('\r') wait(4)
log('named')
press('circle') wait(2)
press('circle') wait(4)
expect(state().screen ~= 'saves', 'the saves screen closed')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "2000", "--pick-slot", "--settings", settings}, &out, &log,
                             false),
                  0)
            << out << log;
        const std::size_t named = log.find("named");
        ASSERT_NE(named, std::string::npos) << log;
        EXPECT_LT(log.find("slots: saved in"), named) << log;
        EXPECT_EQ(velk_test_read(conf.path + "/last"), "2\n");
        velk_slots *slots = velk_slots_create();
        ASSERT_EQ(velk_slots_load(slots, conf.path.c_str()), 1);
        EXPECT_EQ(slots->current, 2);
        EXPECT_TRUE(slots->slot[2].used);
        EXPECT_STREQ(slots->slot[2].name, "NOVA");
        velk_slots_destroy(slots);
    });
}
