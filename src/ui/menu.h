// Front-end menus as data: data/menus/<name>.vdat read into rows with their
// actions, targets, labels and conditions, and the rows that run a Lua script.
#pragma once

#include <cstdint>

struct vdat_file;

constexpr int VELK_MENU_TEXT = 28;   // a label or title: 27 characters
constexpr int VELK_MENU_TARGET = 24; // a target menu or page: 23 characters
constexpr std::uint8_t VELK_MENU_NO_ART = 0xFF;

// Front-end codes of the menu actions.
enum velk_menu_action : std::uint8_t {
    VELK_MENU_LADDER = 1,
    VELK_MENU_VERSUS = 2,
    VELK_MENU_PRACTICE = 3,
    VELK_MENU_DANCE_VIEW = 4,
    VELK_MENU_OPEN = 5, // "menu" and "option"
    VELK_MENU_BACK = 6,
    VELK_MENU_SOUND = 7,
    VELK_MENU_GAME = 8,
    VELK_MENU_SAVES = 9,
    VELK_MENU_PC_SETTINGS = 10,
    VELK_MENU_SCRIPT = 11,
    VELK_MENU_PAGE = 12,
    VELK_MENU_CONTROLS = 13,
    VELK_MENU_MANUAL = 14,
};

// One row as the front end receives it.
struct velk_menu_row {
    std::uint8_t action;    // velk_menu_action
    std::uint8_t art_word;  // 0..4: one of the five entries drawn with the disc's art; 0xFF: the label
    std::uint8_t available; // 0: shown greyed
    char label[VELK_MENU_TEXT];
    char target[VELK_MENU_TARGET]; // menu or page; for a script row the menu it belongs to
    std::int32_t script_row;       // a script row's [row] section index, else -1
};

// What the conditions know of the front end.
struct velk_menu_ctx {
    std::uint8_t two_pads;
    std::uint8_t any_cleared;
};

// The menu source the front end reads its menus through: the rows of a
// named menu (at most max), its title into a 28-character buffer; a negative
// count when the menu does not exist.
using velk_menu_rows_fn = int (*)(void *user, const char *name, const velk_menu_ctx *ctx, velk_menu_row *rows,
                                  int max, char *title);
struct velk_menu_source {
    velk_menu_rows_fn rows;
    void *user;
};

// Reads menu `name` into at most max rows and its title (when given). The
// row count; 0 when the file has an error or the rows do not fit; -1 for a
// null name or context or a missing menu file.
int velk_script_menu_rows(void *user, const char *name, const velk_menu_ctx *ctx, velk_menu_row *rows, int max,
                          char *title);
// The menu source in force: the content's menu files through
// velk_script_menu_rows (no rows while no content is published).
velk_menu_source velk_menu_source_get();
// Runs a script row: the front-end action it chose, with the target menu of
// action 5 in `menu` (24 characters); -1 when the row is no script row,
// nothing is loaded or the script fails.
int velk_script_menu_run(const velk_menu_row *row, const velk_menu_ctx *ctx, char *menu);

// One condition key of a section (absent: true); *ok cleared when it is
// malformed (the error logged).
int velk_menu_condition(const vdat_file *file, int section, const char *key, const velk_menu_ctx *ctx,
                        int all_unlocked, int *ok);
// The two Bluetooth flags the conditions test (the engine sets them);
// bit 0 tells, bit 1 bluetooth.
void velk_menu_set_bluetooth(int tells, int bluetooth);
int velk_menu_bluetooth_state();
// The index of an action name in the action table; -1 for none or null.
int find_action(const char *name);
