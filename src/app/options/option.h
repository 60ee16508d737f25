// The option table: every user option an option page or the console's system
// command can show, by id, with its choices, texts, locks and page rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/padicons.h"

struct velk_settings;
struct velk_rebind;
struct velk_input_map;

constexpr int VELK_OPTION_COUNT = 79;
constexpr int VELK_OPTION_ROWS = 64;

// What every table function is handed: the record being edited, the live one,
// the staging baseline (may be null), the pad rebind and the input map (null:
// the edited record's own).
struct velk_option_ctx {
    velk_settings *edited;
    velk_settings *live;
    velk_settings *baseline;
    velk_rebind *rebind;
    const velk_input_map *input;
};

// One row of an option page, zeroed before it is filled.
struct velk_option_row {
    std::uint8_t kind;          // 0 heading, 1 setting or value, 2 action, 3 legend, 4 tab
    std::uint8_t settings_list; // came from a [rows] list: its name is an option of the table
    std::uint8_t reset_off, has_reset;
    std::int32_t reset_value;
    std::int16_t option;        // option id, -1 none
    char lock_text[96];
    const char *lock;           // lock reason key, or lock_text; null when unlocked
    std::uint8_t available, marked, on_repeat;
    char label[40];
    char name[64];
    char script[48];
    char choices[8][16];
    std::int32_t choice_count;
    std::uint8_t range;
    std::int32_t lo, hi, step;
    char unit[8];
    std::uint8_t pick;
    char badge[16];
    char text[40];
    std::int16_t badge_art[4];
    std::int32_t colour;
    std::int32_t gap;
    char play[16], stop[16];
    char action[16];
    char confirm[3][40];
};

// Names and kinds.
const char *velk_option_label(int id);
const char *velk_option_name(int id);
int velk_option_find(const char *name);
int velk_option_stages(int id);
int velk_option_action(int id);

// Values by display position.
int velk_option_count(const velk_option_ctx *ctx, int id);
int velk_option_get(const velk_option_ctx *ctx, int id);
int velk_option_allows(const velk_option_ctx *ctx, int id, int position);
void velk_option_set(const velk_option_ctx *ctx, int id, int position);
// The text of a position (-1: the current value); the length written.
int velk_option_text(const velk_option_ctx *ctx, int id, int position, char *buf, std::size_t size);
// The next (direction >= 0) or previous allowed position, wrapping; 1 when
// the option's text changed.
int velk_option_step(const velk_option_ctx *ctx, int id, int direction);
// What the row's value does not say of the picture in force: for the
// renderer, " (OpenGL in use)" while another back end than the one chosen
// draws (the environment's or --gl's choice, or a fall-back); else empty.
// The length written.
int velk_option_note(const velk_option_ctx *ctx, int id, char *buf, std::size_t size);
// The same note in the player's language, each word translated on its own
// (the console answers in English; the option page shows this one).
int velk_option_note_shown(const velk_option_ctx *ctx, int id, char *buf, std::size_t size);
// A leading pad-button marker (byte 1 and a letter) made plain text in place.
void velk_option_plain(char *text, std::size_t size);
int velk_option_hidden(const velk_settings *s, int id);
// The lock reason key when the option cannot be changed now, else null.
const char *velk_option_lock(const velk_option_ctx *ctx, int id);
// Copies a row: a lock reason held in the row's own lock text points into
// the copy's.
void velk_option_row_copy(velk_option_row *dst, const velk_option_row *src);

// The rows of page `name` (at most size), its title into title (40); the count.
int velk_option_page_rows(const char *name, const velk_option_ctx *ctx, int all_unlocked, velk_option_row *rows,
                          char *title, int size);

// The pad icons the settings ask for: the brand, its stored layout and
// whether icons show as their names.
velk_icon_prefs velk_option_icon_prefs(const velk_settings *s);
