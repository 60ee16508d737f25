// The in-game manual: tabs of pages read from data/manual.vdat (titles,
// paragraphs, bullets, buttons with their explanations, figures of HUD
// pieces, dancer cards with their notes), turned with left and right and
// slid sideways, drawn over the front end or the battle picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_fe;
struct velk_fe_art;
struct velk_gfx;
struct velk_hud_art;

constexpr int VELK_MANUAL_TABS = 8;
constexpr int VELK_MANUAL_ROWS = 256;
constexpr int VELK_MANUAL_PAGES = 16;
constexpr int VELK_MANUAL_SLIDE = 10; // ticks of a page turn

enum velk_manual_kind : std::uint8_t {
    VELK_MANUAL_TITLE = 0,
    VELK_MANUAL_TEXT = 1,
    VELK_MANUAL_ITEM = 2,
    VELK_MANUAL_KEY = 3,
    VELK_MANUAL_FIGURE = 4,
    VELK_MANUAL_DANCER = 5,
};

// One row of the loaded manual.
struct velk_manual_row {
    std::uint8_t kind;     // velk_manual_kind
    std::uint8_t argument; // button code (keys), figure code (figures)
    std::uint8_t tab;
    std::uint8_t page;     // 0..15
    char dancer[8];        // dancer rows: the roster code
    char label[32];        // "manual." + the label cell
    char text[256];
};

// The open manual's state (in the engine's record; zeroed when opened).
struct velk_manual {
    std::uint8_t open;
    std::int32_t tab, page;
    std::int32_t prev_tab, prev_page; // the page sliding out
    std::int32_t slide;               // ticks left, 0..10
    std::int32_t direction;           // +1: the new page comes from the right
    std::int32_t cue;                 // for the engine: 0 none, 31 close, 257 page turn
};

// Opens the manual on the first tab that has pages; 0 without content.
int velk_manual_open(velk_manual *manual);
// A pointer on tab n: 1 when it turned to that tab's first page.
int velk_manual_tab(velk_manual *manual, int n);
// One tick of pressed buttons; 1 when the input was used.
int velk_manual_input(velk_manual *manual, std::uint32_t pressed);
// The slide advances by ticks (negative counts as 0).
void velk_manual_tick(velk_manual *manual, int ticks);
// Draws the open manual over what is drawn; hud may be null.
void velk_manual_draw(const velk_manual *manual, velk_gfx *gfx, const velk_fe_art *art, const velk_hud_art *hud,
                      const velk_fe *fe, int ticks);
// A dancer's note in the text language (else English) from
// assets/lore/dancers.vdat; 1 when found.
int velk_manual_dancer_notes(const char *code, char *out, std::size_t size);

// The loaded content (loaded on first use): tab count, a tab's translated
// name and page count, the rows.
int velk_manual_tab_count();
const char *velk_manual_tab_name(int tab);
int velk_manual_pages(int tab);
int velk_manual_rows(const velk_manual_row **rows);
