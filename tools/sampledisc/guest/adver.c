/* The option screen's overlay (BIN1/ADVER.DBI): an update routine run once
 * after loading and one draw routine a page. A page draws its panel, title,
 * rows with their icons, the highlight bar on the row of its state, a
 * cursor, a rule under the title and the values its variables choose, in
 * the language the language byte names; the sound page prints a sound's
 * name and the music test its track's label sprites. */
#include "guest.h"

typedef uint32_t (*alloc_fn)(uint32_t size);
typedef void (*sprite_fn)(uint32_t p, uint32_t xy, uint32_t wh, uint32_t uv_clut);
typedef void (*place_fn)(uint32_t sprite, int x, int y);
typedef void (*quad_fn)(uint32_t p, uint32_t xy, uint32_t wh, uint32_t stride);
typedef void (*number_fn)(char *buf, int value);
typedef void (*mode_fn)(uint32_t packet, uint32_t a1, uint32_t a2, uint32_t page);
typedef void (*print_fn)(uint32_t a0, uint32_t sprite, uint32_t text);

#define PRIM_ALLOC 0x8004a700u
#define SPRITE_FILL 0x8004b140u
#define TEXT_PLACE 0x8004bbb0u
#define QUAD_FILL 0x8004c5b0u
#define OPT_NUMBER 0x8001dfacu

#define PARAMS ((const sd_opt_params *)(uintptr_t)SD_ADVER_PARAMS)

static inline uint32_t xy(int x, int y)
{
    return (uint32_t)(uint16_t)y << 16 | (uint16_t)x;
}

/* The row table's record k: its palette word and page word. */
static inline uint32_t record_clut(int k)
{
    return U16(SD_ADVER_ROWS + 48u * (uint32_t)k + 20);
}
static inline uint32_t record_page(int k)
{
    return U16(SD_ADVER_ROWS + 48u * (uint32_t)k + 22);
}

static void print(uint32_t sprite, int x, int y, int font, int palette, uint32_t text)
{
    U16(SD_FONT_VAR) = (uint16_t)font;
    U16(SD_PALETTE_VAR) = (uint16_t)palette;
    CALL(place_fn, TEXT_PLACE)(sprite, x, y);
    CALL(print_fn, SD_TEXT_PRINT)(0, sprite, text);
}

/* A textured sprite behind its drawing mode (8 bytes before it). */
static void sprite(int x, int y, int w, int h, int u, int v, uint32_t clut, uint32_t page)
{
    const uint32_t mode = CALL(alloc_fn, PRIM_ALLOC)(8);
    const uint32_t p = CALL(alloc_fn, PRIM_ALLOC)(20);
    CALL(mode_fn, SD_DRAW_MODE)(mode, 0, 0, page);
    CALL(sprite_fn, SPRITE_FILL)(p, xy(x, y), xy(w, h), clut << 16 | (uint32_t)v << 8 | (uint32_t)u);
}

static void draw(int page)
{
    const sd_opt_page *pg = &PARAMS->page[page];
    int lang = U8(SD_LANGUAGE);
    if (lang >= SD_LANGUAGES)
        lang = 0;
    int state = U16(SD_VAR_STATE0 + 2u * (uint32_t)page);
    if (state >= pg->states)
        state = pg->states - 1;
    const int a = page == 1 ? U16(SD_VAR_PAGE1_A) : page == 2 ? U16(SD_VAR_PAGE2_A) : 0;
    const int b = page == 1 ? U16(SD_VAR_PAGE1_B) : page == 2 ? U16(SD_VAR_PAGE2_B) : 0;

    /* The panel, a flat quad of the page's colour. */
    uint32_t p = CALL(alloc_fn, PRIM_ALLOC)(24);
    U8(p + 4) = pg->rgb[0];
    U8(p + 5) = pg->rgb[1];
    U8(p + 6) = pg->rgb[2];
    CALL(quad_fn, QUAD_FILL)(p, xy(pg->x, pg->y), xy(pg->w, pg->h), 4);
    CALL(set_packet_fn, SD_SET_POLY_F4)(p);
    print(0, pg->title_x, pg->title_y, 1, page, pg->title[lang]);
    /* The rule under the title. */
    p = CALL(alloc_fn, PRIM_ALLOC)(16);
    U32(p + 8) = xy(pg->x + 8, pg->title_y + 14);
    U32(p + 12) = xy(pg->x + pg->w - 8, pg->title_y + 14);
    CALL(set_packet_fn, SD_SET_LINE_F2)(p);

    for (int r = 0; r < pg->rows; r++) {
        const int y = pg->row_y + r * pg->row_step;
        sprite(pg->row_x - pg->icon_w - 4, y, pg->icon_w, pg->icon_h, pg->icon_u + (r & 3) * pg->icon_w, pg->icon_v,
               record_clut(pg->icon_record + r), record_page(pg->icon_record + r));
        print(1u + (uint32_t)r, pg->row_x, y, 2, r == state ? 1 : 0, pg->labels[lang][r]);
    }

    /* The highlight bar: a half-transparent textured quad on the state's row. */
    const int bar_y = pg->row_y + state * pg->row_step - 2;
    p = CALL(alloc_fn, PRIM_ALLOC)(40);
    CALL(quad_fn, QUAD_FILL)(p, xy(pg->row_x - 4, bar_y), xy(pg->w - (pg->row_x - pg->x) - 4, pg->row_step), 8);
    U8(p + 4) = 0x60;
    U8(p + 5) = 0x60;
    U8(p + 6) = 0x60;
    U8(p + 12) = pg->bar_u;
    U8(p + 13) = pg->bar_v;
    U8(p + 20) = (uint8_t)(pg->bar_u + pg->bar_w);
    U8(p + 21) = pg->bar_v;
    U8(p + 28) = pg->bar_u;
    U8(p + 29) = (uint8_t)(pg->bar_v + pg->bar_h);
    U8(p + 36) = (uint8_t)(pg->bar_u + pg->bar_w);
    U8(p + 37) = (uint8_t)(pg->bar_v + pg->bar_h);
    U16(p + 14) = (uint16_t)record_clut(pg->bar_record);
    U16(p + 22) = (uint16_t)record_page(pg->bar_record);
    CALL(set_packet_fn, SD_SET_POLY_FT4)(p);
    U8(p + 7) |= 2;
    /* The blinking cursor beside it. */
    sprite(PARAMS->cursor_x, bar_y + 2, 4, 8, 44, 217, record_clut(0), record_page(0));

    char number[4];
    if (page == 1) {
        print(1u + (uint32_t)pg->rows, pg->value_x, pg->row_y, 2, 0, PARAMS->on_off[lang][a ? 1 : 0]);
        CALL(number_fn, OPT_NUMBER)(number, 10 * b + state);
        print(2u + (uint32_t)pg->rows, pg->value_x, pg->row_y + pg->row_step, 2, 0, (uint32_t)(uintptr_t)number);
        if (state == 3) {
            const int track = U16(SD_VAR_TRACK);
            print(3u + (uint32_t)pg->rows, pg->value_x, pg->row_y + 3 * pg->row_step, 2, 0, PARAMS->track_word[lang]);
            const int labels = track < 12 ? PARAMS->track_labels[track] : 1;
            for (int i = 0; i < labels; i++)
                sprite(PARAMS->label_x + i * PARAMS->label_w, PARAMS->label_y, PARAMS->label_w, PARAMS->label_h,
                       PARAMS->label_u + i * PARAMS->label_w, PARAMS->label_v + (track & 7) * PARAMS->label_h,
                       PARAMS->label_palette, record_page(12));
        }
        if (state == 0) {
            const uint32_t names = SD_ADVER_NAMES + 4u * 37u * (uint32_t)lang;
            print(20, PARAMS->name_x, PARAMS->name_y, 3, 0, U32(names + 4u * U16(SD_VAR_SOUND)));
        }
    } else if (page == 2) {
        CALL(number_fn, OPT_NUMBER)(number, a + 1);
        print(1u + (uint32_t)pg->rows, pg->value_x, pg->row_y + state * pg->row_step, 2, b, (uint32_t)(uintptr_t)number);
    }
}

ROUTINE(".update") void option_update(void)
{
    U16(SD_FONT_VAR) = 2;
    U16(SD_PALETTE_VAR) = 0;
}

ROUTINE(".page0") void option_page0(void)
{
    draw(0);
}

ROUTINE(".page1") void option_page1(void)
{
    draw(1);
}

ROUTINE(".page2") void option_page2(void)
{
    draw(2);
}
