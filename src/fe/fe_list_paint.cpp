// The list painter: one whole list screen a frame (backdrop, title, tabs,
// rows with labels, values, sliders, key columns, answers and legends,
// scroll cues, bar and apply band), and the list's eased scrolling.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_draw.h"
#include "fe/fe_list.h"
#include "fe/fe_lst.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/look.h"
#include "ui/tpl.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"

namespace {

// Paints one list screen in a single pass that measures, scrolls, draws and registers hit
// rectangles together. velk_fe_draw_list_look copies the rows with translated words, counts the
// lines each needs, gets the column and pitch from velk_fe_list_layout, stacks the rows in a UI
// tree, lets follow() move the scroll position, and then draws tabs, clipped rows, cues, bar and
// apply band. Measuring and drawing share the same width helpers, so a change to one side must
// reach the other. The scroll state and the apply box outlive the call; the paint structure is
// rebuilt each time.
constexpr int LABEL_GAP = 12; // between a label and its value
constexpr int LINE_CHARS = 48;

// target is where the list should come to rest and pos is what is drawn, moving towards it over
// the frames. Title, count and tab together identify the list; when one differs, follow() starts
// again from the top.
struct scroll_state {
    float target, pos;
    int last_frame;
    int last_selected;
    int count, tab;
    char title[48];
    bool known;
};

// Copies of the caller's rows with label and value pointing at translated words, so the caller's
// array is not written to. A value that carries an icon prefix needs its own storage, which is
// g_values.
velk_list_entry g_rows[VELK_LIST_ROWS];
char g_values[VELK_LIST_ROWS][48];
scroll_state g_scroll;
const velk_list_style *g_style;
struct {
    bool drawn;
    int x, y, w, h;
} g_apply;

// What one frame's drawing shares.
struct paint {
    const velk_fe_art *art;
    velk_gfx *gfx;
    const velk_look *look; // null: plain numbers
    const char *style;     // null: built-in rows
    const velk_list_entry *rows;
    int count, drawn, selected, frame;
    int W, O, bottom, bar_top;
    velk_list_layout lay;
    // This pitch, not lay.pitch, is the one rows are drawn with: the row gap is added to it and it
    // may be tightened afterwards.
    int label_w, key_cap, pitch;
    // Height of each row in units of pitch. 0 marks an answer that shares the line of an earlier
    // answer in its group.
    int lines[VELK_LIST_DRAWN];
    // 1 when the value sits on an extra line below the label because the label would not fit
    // beside it.
    int under[VELK_LIST_DRAWN];
    int y[VELK_LIST_DRAWN]; // row tops within the list, before scrolling
    int top, room, clip_top;
};

const velk_list_desc *desc_of(const velk_list_entry &r)
{
    return r.desc;
}

int kind_of(const velk_list_entry &r)
{
    // A row without a description gives -1, which equals no velk_list_kind, so the comparisons
    // below need no separate null test.
    return r.desc ? r.desc->kind : -1;
}

int icon_of(const char *value)
{
    // The bytes 0x01 'C' give icon 2. Anything other than A..Z after 0x01 gives -1, and value_text
    // then returns the string with nothing skipped.
    return value && value[0] == 0x01 && value[1] >= 'A' && value[1] <= 'Z' ? value[1] - 'A' : -1;
}

const char *value_text(const char *value)
{
    return icon_of(value) >= 0 ? value + 2 : value;
}

bool has_value(const velk_list_entry &r)
{
    const int k = kind_of(r);
    // Sliders and key columns occupy the value side even with a null value string; the other kinds
    // need a string. A heading never has a value, whatever its fields hold.
    return !r.heading && (r.value || k == VELK_LIST_SLIDER || k == VELK_LIST_KEYS);
}

// The label in capitals, '&' spelt out when the size-2 face lacks it.
void label_text(const char *label, char *out, std::size_t size)
{
    const char *and_word = velk_ascifont_has('&', 2) ? nullptr : velk_tr_text("list.and");
    std::size_t n = 0;
    for (const char *c = label ? label : ""; *c && n + 1 < size && n < 95; c++) {
        if (*c == '&' && and_word) {
            // The bound is tested for each letter, so a long word is cut off at the buffer's end
            // instead of overrunning it, and a byte stays free for the terminator.
            for (const char *a = and_word; *a && n + 1 < size; a++)
                out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*a)));
            continue;
        }
        // The cast matters: toupper is undefined for negative values, which a plain char above
        // 0x7F can be.
        out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    out[n] = '\0';
}

// s (LINE_CHARS bytes) cut with "..." to room pixels of a size when it is
// wider, or always when force is set.
void cut_dots(char *s, int room, int size, bool force = false)
{
    // A forced cut goes on even when the text fits, because the dots then say that more words
    // follow than the line holds.
    if (!force && velk_ascifont_width(s, size) <= room)
        return;
    int n = static_cast<int>(std::strlen(s));
    char buf[LINE_CHARS + 4];
    for (; n > 0; n--) {
        // Drops one character at a time from the end until the text and its dots fit. At most 44
        // characters are kept: with three dots and the terminator that is 47 + 1 = 48, exactly
        // LINE_CHARS.
        std::snprintf(buf, sizeof buf, "%.*s...", std::min(n, LINE_CHARS - 4), s);
        if (velk_ascifont_width(buf, size) <= room)
            break;
    }
    // Not even one character fits, so the dots stand alone, even if they are wider than the room.
    if (n == 0)
        std::snprintf(buf, sizeof buf, "...");
    std::memcpy(s, buf, std::min<std::size_t>(std::strlen(buf) + 1, LINE_CHARS));
    s[LINE_CHARS - 1] = '\0';
}

// Wraps a label at spaces into at most max lines no wider than room at
// size 2; a word wider than the room, and the last line when text is left,
// are cut with "...". The lines used.
int wrap_text(const char *label, int room, char lines[][LINE_CHARS], int max)
{
    char text[96];
    label_text(label, text, sizeof text);
    int used = 0;
    const char *c = text;
    while (used < max) {
        while (*c == ' ')
            c++;
        if (!*c)
            break;
        // fit remembers the end of the last word that still fits while e runs ahead a word at a
        // time. It stays null when the very first word is already too wide.
        const char *fit = nullptr, *e = c;
        for (;;) {
            while (*e && *e != ' ')
                e++;
            char probe[96];
            std::snprintf(probe, sizeof probe, "%.*s", static_cast<int>(e - c), c);
            // The length test stops a run of narrow letters from growing past the line buffer even
            // though its pixel width would still be allowed.
            if (e - c >= LINE_CHARS || velk_ascifont_width(probe, 2) > room)
                break;
            fit = e;
            while (*e == ' ')
                e++;
            if (!*e)
                break;
        }
        const char *stop = fit;
        bool cut = false;
        // The first word alone is too wide: it is taken whole and cut with dots, and the words
        // after it go on to the next line.
        if (!stop) {
            stop = c;
            while (*stop && *stop != ' ')
                stop++;
            cut = true;
        }
        const char *rest = stop;
        while (*rest == ' ')
            rest++;
        // The last permitted line takes all the remaining text and is then cut. With max 2 and ONE
        // TWO THREE fitting one word a line, the second line starts as "TWO THREE" and is
        // shortened with dots.
        if (used == max - 1 && *rest) {
            stop = c + std::strlen(c);
            cut = true;
        }
        char *line = lines[used++];
        std::snprintf(line, LINE_CHARS, "%.*s", std::min(static_cast<int>(stop - c), LINE_CHARS - 1), c);
        if (cut)
            cut_dots(line, room, 2, true);
        c = stop;
    }
    return used;
}

// The lines a label needs at size 2 within a width; 99 when a word is wider.
int label_lines(const char *label, int width)
{
    char text[96];
    label_text(label, text, sizeof text);
    int lines = 0, line_w = 0;
    const int space = velk_ascifont_width(" ", 2);
    for (const char *c = text; *c;) {
        while (*c == ' ')
            c++;
        if (!*c)
            break;
        const char *e = c;
        while (*e && *e != ' ')
            e++;
        char word[96];
        std::snprintf(word, sizeof word, "%.*s", static_cast<int>(e - c), c);
        const int w = velk_ascifont_width(word, 2);
        // 99 is simply more than the two lines row_under accepts. A width that has gone negative
        // ends here too, so such a row puts its value underneath.
        if (w > width)
            return 99;
        // Greedy filling: at width 100 with a space of 4, words of 60, 30 and 50 give 60 + 4 + 30
        // = 94 on the first line, and the 50 opens a second.
        if (lines == 0 || line_w + space + w > width) {
            lines++;
            line_w = w;
        } else {
            line_w += space + w;
        }
        c = e;
    }
    return lines;
}

int slider_span()
{
    const std::int16_t *s = velk_layv("list.slider");
    // Track width plus the margin to its right, which together reach from the track's left end to
    // the column's right edge, as slider() places it.
    return s[0] + s[1];
}

// The room a slider's value text takes before its track ("90%", "-20ms").
constexpr int SLIDER_TEXT_GAP = 6;
int slider_text_width(const velk_list_entry &r)
{
    const char *v = r.value ? value_text(r.value) : "";
    // The gap is part of the width, so 0 means there is no text at all; slider() uses that as its
    // test.
    return v[0] ? velk_ascifont_width(v, 1) + SLIDER_TEXT_GAP : 0;
}

// The pixels the value part of a row takes beside its label.
int value_width(const paint &p, const velk_list_entry &r, int gap)
{
    const int k = kind_of(r);
    if (k == VELK_LIST_SLIDER)
        return slider_span() + slider_text_width(r) + 2 * gap;
    // Columns stand 9 pixels apart with none after the last: three columns of 50 take 3 * 59 - 9 =
    // 168. key_columns must use the same spacing.
    if (k == VELK_LIST_KEYS && r.desc->count > 0)
        return r.desc->count * (p.key_cap + 9) - 9 + gap;
    if (!r.value)
        return 0;
    const int icon = icon_of(r.value);
    // Called with a null gfx, the icon function serves here only for the width it returns; 4
    // pixels separate the icon from the text.
    const int iw = icon >= 0 ? velk_fe_button_icon(nullptr, 0, 0, icon, 0) + 4 : 0;
    return iw + velk_ascifont_width(value_text(r.value), 1) + gap;
}

int row_under(const paint &p, const velk_list_entry &r, int width, int gap)
{
    if (r.heading || !has_value(r))
        return 0;
    // A label that needs more than two lines beside its value gets the full column and the value
    // moves below. In a column of 300 with a value part of 120, the label is tested against 180.
    return label_lines(r.label, width - value_width(p, r, gap)) > 2;
}

int row_label_room(const paint &p, const velk_list_entry &r, int width, int gap)
{
    // Both the line count and plain_row take their wrapping width from here. If they differed, a
    // label could wrap to more lines than its row has height for.
    if (row_under(p, r, width, gap))
        return width;
    return width - value_width(p, r, gap);
}

int line_spacing(int lines, int pitch)
{
    const int line = velk_lay_i("list.line", 0);
    // Wrapped lines use the layout's own spacing unless the rows have been packed tighter than
    // that; then the pitch is used so a second line stays within the row.
    return lines > 1 && pitch < line ? pitch : line;
}

void text(const paint &p, const char *role, int index, const char *s, int x, int y, int size, int palette)
{
    if (!s || !*s)
        return;
    // The element is registered first and the letters are drawn only when that returns non-zero;
    // the icons, marks and plates of this painter follow the same pattern.
    if (velk_ui_add(VELK_UI_TEXT, role, index, x, y, x + velk_ascifont_width(s, size), y + velk_ascifont_cell(size),
                    size, palette, s)) {
        // The letters follow the global shade as the quads do.
        const std::uint8_t shade = velk_ascifont_shade;
        // Scales the font's own shade by the painters' shade: 128 under a shade of 64 becomes 128
        // * 64 / 128 = 64. The font shade is global, so it is put back straight after drawing.
        velk_ascifont_shade = static_cast<std::uint8_t>(std::clamp(shade * velk_fe_paint.shade / 128, 0, 255));
        velk_ascifont_draw(&p.art->ascii_font, p.gfx, 0, 0, x, y, s, size, palette);
        velk_ascifont_shade = shade;
    }
}

// A plate: the art's option plate at a level, else a template pill.
void plate(const paint &p, const char *role, int index, int x, int y, int w, int level, std::uint32_t rgb)
{
    if (!velk_ui_plate(role, index, x, y, x + w, y + 16, 0, 0x11))
        return;
    if (p.art->option_plate)
        velk_fe_plate_pill(p.art, p.gfx, x, y, w, level);
    else
        velk_tpl_pill(p.gfx, x, y, w, 16, rgb);
}

// ---------------------------------------------------------------------------
// Backdrop, title and tabs

void backdrop(const paint &p, const char *title)
{
    const int top = velk_gfx_view_top(p.gfx);
    // Starts at the view's top, which need not be 0, so the black reaches over the whole visible
    // height.
    velk_fe_fill_blend(p.gfx, 0, top, p.W, p.bottom - top, 0x000000, VELK_BLEND_OPAQUE);
    if (p.art->menu_noise) {
        const bool wide = p.W > 513;
        // The texture offset changes with the frame number, which makes the noise flicker: frame 3
        // gives 111 & 0x7E = 110 and 273 & 0x7F = 17. Both stay within the 128-pixel picture.
        velk_fe_draw_noise(p.art->menu_noise, p.gfx, wide ? 0 : p.O, 0, wide ? p.W : 512, std::min(256, p.bottom),
                           (p.frame * 37) & 0x7E, (p.frame * 91) & 0x7F, 0, 128);
    }
    const int hy = velk_lay_i("menu.header_dy", 0);
    if (p.art->menu_panel)
        velk_fe_draw_band(p.art->menu_panel, p.gfx, p.W, p.O, hy, 0);
    if (velk_fe_help_button() != -1)
        velk_fe_draw_help_button(p.art, p.O, hy);
    if (!title || !*title)
        return;
    // Word pictures or the art font come first; the ASCII font below is used only when they report
    // that they could not draw the title.
    if (velk_fe_draw_title_words(p.art, p.gfx, p.O, hy, title))
        return;
    const std::int16_t *ht = velk_layv("header.title");
    const std::int16_t *lt = velk_layv("list.title");
    char s[LINE_CHARS];
    std::snprintf(s, sizeof s, "%s", title);
    // With ht[2] set, the title starts at a fixed x and has the room the layout gives it;
    // otherwise it is centred and may use the picture's width less 24.
    cut_dots(s, ht[2] ? lt[1] : p.W - 24, 2);
    const int w = velk_ascifont_width(s, 2);
    const int x = ht[2] ? p.O + ht[0] : p.W / 2 - w / 2;
    text(p, "title", -1, s, x, lt[0], 2, 0);
}

int tab_icon_width(int slot)
{
    const int w = velk_fe_icon_width(slot);
    return w > 0 ? w : 0;
}

void tabs(const paint &p)
{
    int count = 0, current = 0;
    const char *const *names = velk_fe_list_tabs(&count, &current);
    // Emptied before the early return, so a list without tabs does not leave the previous list's
    // tab area in place for velk_fe_list_area_side.
    velk_fe_set_list_area(0, 0);
    if (!names || count < 1)
        return;
    // widths below holds eight entries; tabs beyond the eighth are neither measured nor drawn.
    count = std::min(count, 8);
    const std::int16_t *t = velk_layv("list.tabs");
    velk_fe_fill_blend(p.gfx, 0, t[4], p.W, t[5], 0x000000, VELK_BLEND_OPAQUE);
    velk_fe_fill_blend(p.gfx, 0, t[4] + t[5] - 1, p.W, 1, 0x606060, VELK_BLEND_OPAQUE);

    // The strip between the L1 and R1 icons (slots 5 and 6).
    const int l1 = tab_icon_width(5), r1 = tab_icon_width(6);
    const int x0 = p.lay.x0, x1 = p.lay.x1, y = t[0], h = t[1];
    // An icon of width 0 takes no gap either, so the strip then starts or ends right at the
    // column's edge.
    const int sx0 = x0 + (l1 ? l1 + 4 : 0), sx1 = x1 - (r1 ? r1 + 4 : 0);
    if (l1 && velk_ui_add(VELK_UI_ICON, "tabs.l1", -1, x0, y, x0 + l1, y + h, 0, 0, nullptr))
        velk_fe_slot_icon(p.gfx, x0, y + (h - velk_lay_i("bar.icon_h", 0)) / 2, 5);
    if (l1)
        velk_hit_add(VELK_HIT_PAD, 0x2000, x0, y, x0 + l1, y + h);
    if (r1 && velk_ui_add(VELK_UI_ICON, "tabs.r1", -1, x1 - r1, y, x1, y + h, 0, 0, nullptr))
        velk_fe_slot_icon(p.gfx, x1 - r1, y + (h - velk_lay_i("bar.icon_h", 0)) / 2, 6);
    if (r1)
        velk_hit_add(VELK_HIT_PAD, 0x4000, x1 - r1, y, x1, y + h);

    int widths[8], total = 0;
    for (int i = 0; i < count; i++) {
        widths[i] = velk_ascifont_width(velk_tr(names[i]), 1) + 2 * t[3];
        total += widths[i];
    }
    const int strip = sx1 - sx0;
    int left;
    if (total <= strip) {
        left = sx0 + (strip - total) / 2;
    } else {
        int centre = 0;
        for (int i = 0; i < current && i < count; i++)
            centre += widths[i];
        centre += widths[std::clamp(current, 0, count - 1)] / 2;
        // Centres the current tab but never scrolls past either end. With a strip of 200, tabs
        // totalling 320 and a current tab centred at 260, the wish of 160 is clamped to 120, which
        // puts the last tab's right edge on the strip's.
        const int shift = std::clamp(centre - strip / 2, 0, total - strip);
        left = sx0 - shift;
    }
    velk_fe_set_list_area(sx0, sx1);
    const int cell = velk_ascifont_cell(1);
    for (int i = 0, x = left; i < count; x += widths[i], i++) {
        // Cuts the tab to the strip; a tab left without any width is skipped and gets no hit
        // rectangle.
        const int a = std::max(x, sx0), b = std::min(x + widths[i], sx1);
        if (b <= a)
            continue;
        const bool cur = i == current;
        if (cur) {
            if (velk_ui_plate("tabs.tab", -1, a, y, b, y + h, 0, 0x11)) {
                if (p.art->option_plate)
                    velk_fe_plate_pill(p.art, p.gfx, a, y, b - a, 128);
                else
                    velk_tpl_pill(p.gfx, a, y, b - a, h, 0x101830);
            }
        }
        const char *name = velk_tr(names[i]);
        const int tw = velk_ascifont_width(name, 1);
        const bool cut = a > x || b < x + widths[i];
        if (cut) {
            // Marks at the cut end; the name when it still fits.
            const int mx = a > x ? a : b - 8;
            for (int k = 0; k < 4 && mx + 2 * k < b; k++)
                if (velk_ui_add(VELK_UI_MARK, "tabs.more", -1, mx + 2 * k, y + h / 2 - 2, mx + 2 * k + 1,
                                y + h / 2 + 2, 0, 0, nullptr))
                    velk_fe_fill_blend(p.gfx, mx + 2 * k, y + h / 2 - 2, 1, 4, 0x808080, VELK_BLEND_OPAQUE);
            // Ten pixels are kept back for the marks. A name that no longer fits becomes "...",
            // and if even that is too wide only the marks remain.
            if (tw <= b - a - 10)
                text(p, "tabs.tab", -1, name, a + (b - a - tw) / 2, y + (h - cell) / 2, 1, cur ? 0 : 1);
            else if (b - a > velk_ascifont_width("...", 1) + 8)
                text(p, "tabs.tab", -1, "...", a + (b - a - velk_ascifont_width("...", 1)) / 2, y + (h - cell) / 2, 1,
                     cur ? 0 : 1);
        } else {
            text(p, "tabs.tab", -1, name, x + t[3], y + (h - cell) / 2, 1, cur ? 0 : 1);
        }
        // Uses the cut edges, so a tab that is partly hidden can be hit only where it shows and
        // does not reach under the L1 and R1 icons.
        velk_hit_add(VELK_HIT_TAB, i, a, y, b, y + h);
    }
}

// ---------------------------------------------------------------------------
// Rows

// A line of up to three buttons: a plate, a pad icon and a label each.
struct button_item {
    const char *label;
    int icon; // pad button icon, -1 none
    const char *role;
    velk_hit_kind hit;
    int id, index;
};

void draw_buttons(const paint &p, const button_item *b, int n, int chosen, int y)
{
    if (n < 1)
        return;
    const int x0 = p.lay.x0, x1 = p.lay.x1;
    // Sized for three buttons, the most a caller may pass as n.
    int content[3], sum = 0;
    for (int i = 0; i < n; i++) {
        const int iw = b[i].icon >= 0 ? velk_fe_button_icon(nullptr, 0, 0, b[i].icon, 0) : 0;
        content[i] = (iw > 0 ? iw + 4 : 0) + velk_ascifont_width(b[i].label, 1) + 16;
        sum += content[i];
    }
    // Equal widths are used only when every button's content fits: a column of 300 with three
    // buttons gives (300 - 16) / 3 = 94 each. Otherwise each takes its own width and the group is
    // centred, starting at the left edge when it is wider than the column.
    const int equal = (x1 - x0 - 8 * (n - 1)) / n;
    bool fits = true;
    for (int i = 0; i < n; i++)
        fits = fits && content[i] <= equal;
    int x = fits ? x0 : x0 + std::max(0, (x1 - x0 - sum - 8 * (n - 1)) / 2);
    for (int i = 0; i < n; i++) {
        const int w = fits ? equal : content[i];
        const bool on = i == chosen;
        plate(p, b[i].role, b[i].index, x, y, w, on ? 80 : 40, on ? 0x101830 : 0x182440);
        const int iw = b[i].icon >= 0 ? velk_fe_button_icon(nullptr, 0, 0, b[i].icon, 0) : 0;
        const int lw = velk_ascifont_width(b[i].label, 1);
        int cx = x + (w - (iw > 0 ? iw + 4 : 0) - lw) / 2;
        if (iw > 0) {
            if (velk_ui_add(VELK_UI_ICON, b[i].role, b[i].index, cx, y + 2, cx + iw, y + 14, 0, 0, nullptr))
                velk_fe_button_icon(p.gfx, cx, y + 2, b[i].icon, 1);
            cx += iw + 4;
        }
        text(p, b[i].role, b[i].index, b[i].label, cx, y + (16 - velk_ascifont_cell(1)) / 2, 1, on ? 0 : 1);
        velk_hit_add(b[i].hit, b[i].id, x, y, x + w, y + 16);
        x += w + 8;
    }
}

void heading_row(const paint &p, int i, int y)
{
    const std::int16_t *hd = velk_layv("list.heading");
    const char *s = p.rows[i].label;
    char up[96];
    label_text(s, up, sizeof up);
    const int tw = velk_ascifont_width(up, 2);
    const int w = std::max<int>(velk_lay_i("plate.pill", 2), hd[0] + tw);
    // The plate is raised above the row's y by hd[1]. whole_headings reads the same layout number
    // to find the plate's top, so the two must agree.
    const int x = (p.W - w) / 2, py = y - hd[1];
    plate(p, "heading", i, x, py, w, 80, 0x101830);
    text(p, "heading", i, up, x + (w - tw) / 2, py + (16 - velk_ascifont_cell(2)) / 2, 2, 0);
}

void slider(const paint &p, int i, int mid, int palette_on, int *box)
{
    const std::int16_t *s = velk_layv("list.slider");
    const velk_list_desc *d = desc_of(p.rows[i]);
    const int w = s[0], tx = p.lay.x1 - s[1] - w;
    // Out-of-range values are clamped first, so the fill stays inside the track: 250 permille of a
    // track 100 wide fills 25 pixels.
    const int fill = w * std::clamp(d->permille, 0, 1000) / 1000;
    if (velk_ui_add(VELK_UI_MARK, "value", i, tx, mid - 2, tx + w, mid + 2, 0, 0, nullptr)) {
        velk_fe_fill_blend(p.gfx, tx, mid - 2, w, 4, 0x202020, VELK_BLEND_OPAQUE);
        velk_fe_fill_blend(p.gfx, tx, mid - 1, fill, 2, palette_on ? 0xFFFF00 : 0xA0A000, VELK_BLEND_OPAQUE);
    }
    const int kx = tx + fill - s[2] / 2, ky = mid - s[3] / 2;
    if (velk_ui_add(VELK_UI_MARK, "mark", i, kx, ky, kx + s[2], ky + s[3], 0, 0, nullptr))
        velk_fe_fill_blend(p.gfx, kx, ky, s[2], s[3], palette_on ? 0xFFFFFF : 0xA0A0A0, VELK_BLEND_OPAQUE);
    // The slot records the bare track, which is what positions are converted against, while the
    // hit rectangle reaches s[4] pixels past both ends. A press just outside therefore still works
    // and is clamped to 0 or 1000.
    velk_fe_list_slider_set(i, tx, w, mid - s[4], mid + s[4]);
    velk_hit_add(VELK_HIT_SLIDER, i, tx - s[4], mid - s[4], tx + w + s[4], mid + s[4]);
    box[0] = tx;
    box[1] = tx + w;
    // The value in words before the track: a position alone does not say
    // how many milliseconds or per cent it stands for.
    const velk_list_entry &r = p.rows[i];
    // Extends box to the left over the text, so plain_row's target for the row covers the words as
    // well as the track.
    if (const int tw = slider_text_width(r)) {
        const int vx = tx - tw;
        text(p, "value", i, value_text(r.value), vx, mid - velk_ascifont_cell(1) / 2, 1,
             !r.available ? 4 : palette_on ? 0 : 1);
        box[0] = vx;
    }
}

void key_columns(const paint &p, int i, int y, int *box)
{
    const velk_list_entry &r = p.rows[i];
    const velk_list_desc *d = r.desc;
    const int n = std::max(d->count, 0), cap = p.key_cap;
    // Counted back from the right edge, so the last column ends at the column's right side
    // whatever the number of columns.
    const int x0 = p.lay.x1 - (n * (cap + 9) - 9);
    box[0] = x0;
    box[1] = p.lay.x1;
    const int cell = velk_ascifont_cell(1);
    for (int c = 0; c < n && d->choices; c++) {
        const int x = x0 + c * (cap + 9);
        char name[LINE_CHARS];
        // Names are fixed arrays of 16 bytes; the precision of 15 bounds the read whether or not a
        // terminator is present.
        std::snprintf(name, sizeof name, "%.15s", d->choices[c]);
        cut_dots(name, cap - 4, 1);
        const int tw = velk_ascifont_width(name, 1);
        const bool on = c == d->choice && i == p.selected;
        text(p, "value", i, name, x + (cap - tw) / 2, y, 1, !r.available ? 4 : on ? 0 : 1);
        // The underline marks the chosen column whether or not the row is selected; the bright
        // lettering needs both.
        if (c == d->choice && velk_ui_add(VELK_UI_MARK, "value.focus", i, x + 2, y + cell, x + cap - 2, y + cell + 1,
                                          0, 0, nullptr))
            velk_fe_fill_blend(p.gfx, x + 2, y + cell, cap - 4, 1, 0xFFD040, VELK_BLEND_OPAQUE);
        if (c > 0 && velk_ui_add(VELK_UI_MARK, "value.separator", i, x - 6, y, x - 2, y + cell, 0, 0, nullptr))
            velk_fe_fill_blend(p.gfx, x - 5, y, 1, cell, 0x505050, VELK_BLEND_OPAQUE);
        // Packs row and column into one id: row 5, column 2 gives 5 + 256 * 3 = 773. Rows stay
        // below 64, so the low byte is the row, and the + 1 keeps these ids clear of bare row
        // numbers.
        if (r.available)
            velk_hit_add(VELK_HIT_OPTION, i + 256 * (c + 1), x, y - 5, x + cap, y - 5 + p.pitch * p.lines[i]);
    }
}

// A row drawn by the built-in code (not a heading, answer or legend).
void plain_row(const paint &p, int i, int y)
{
    // The row's own target goes beneath its slider and key columns.
    const int mark = velk_hit_mark();
    const velk_list_entry &r = p.rows[i];
    const int k = kind_of(r);
    const bool sel = i == p.selected;
    const int palette = !r.available ? 4 : sel ? 0 : 1;
    const int width = p.lay.x1 - p.lay.x0;
    const bool value = has_value(r);
    char lines[2][LINE_CHARS];
    // A row without a value is centred on the whole picture, not in the list column, and may use
    // nearly all of its width.
    const int room = value ? row_label_room(p, r, width, LABEL_GAP) : p.W - 16;
    const int n = wrap_text(r.label, room, lines, 2);
    const int step = line_spacing(p.lines[i], p.pitch);
    int lx0 = 1 << 20, lx1 = -(1 << 20);
    for (int l = 0; l < n; l++) {
        const int w = velk_ascifont_width(lines[l], 2);
        const int x = value ? p.lay.x0 : (p.W - w) / 2;
        text(p, "label", i, lines[l], x, y + 2 + l * step, 2, palette);
        lx0 = std::min(lx0, x);
        lx1 = std::max(lx1, x + w);
    }
    // No line was drawn, so the starting extremes are still in place; they are replaced before the
    // mark and the hit rectangle are computed from them.
    if (n == 0)
        lx0 = lx1 = p.lay.x0;
    const int cell2 = velk_ascifont_cell(2), cell1 = velk_ascifont_cell(1);
    if (r.marked) {
        const int mx = lx0 - 9, my = y + 2 + cell2 / 2 - 3;
        // Four one-pixel columns of heights 7, 5, 3 and 1 form a triangle pointing right, just
        // before the label.
        if (velk_ui_add(VELK_UI_MARK, "mark", i, mx, my, mx + 4, my + 7, 0, 0, nullptr))
            for (int c = 0; c < 4; c++)
                velk_fe_fill_blend(p.gfx, mx + c, my + c, 1, 7 - 2 * c, 0xFFFF00, VELK_BLEND_OPAQUE);
    }
    const bool under = p.under[i] != 0;
    // Centre line of the value: beside the first label line, or one step below the last label line
    // when the value goes underneath.
    const int mid = under ? y + 2 + n * step + cell2 / 2 : y + 2 + cell2 / 2;
    int box[2] = {lx0, lx1};
    if (k == VELK_LIST_SLIDER) {
        slider(p, i, mid, sel, box);
    } else if (k == VELK_LIST_KEYS) {
        key_columns(p, i, mid - cell1 / 2, box);
    } else if (r.value) {
        const int icon = icon_of(r.value);
        const int iw = icon >= 0 ? velk_fe_button_icon(nullptr, 0, 0, icon, 0) : 0;
        char v[LINE_CHARS];
        std::snprintf(v, sizeof v, "%s", value_text(r.value));
        // Beside the label, the value gets only what the widest wrapped line leaves over, less the
        // gap and any icon; on its own line it gets the whole column.
        const int vroom = under ? width - (iw > 0 ? iw + 4 : 0) : p.lay.x1 - lx1 - LABEL_GAP - (iw > 0 ? iw + 4 : 0);
        cut_dots(v, std::max(vroom, 0), 1);
        const int vw = velk_ascifont_width(v, 1);
        const int vx = p.lay.x1 - vw, vy = mid - cell1 / 2;
        box[0] = vx - (iw > 0 ? iw + 4 : 0);
        box[1] = p.lay.x1;
        if (iw > 0 && velk_ui_add(VELK_UI_ICON, "value", i, box[0], vy - 2, box[0] + iw, vy + 10, 0, 0, nullptr))
            velk_fe_button_icon(p.gfx, box[0], vy - 2, icon, 1);
        text(p, "value", i, v, vx, vy, 1, palette);
    }
    // For a row with a value, box now spans the value part alone, so the label itself is not a
    // target; without a value it spans the label. The 5 pixels above y match the margin used when
    // rows outside the view are skipped.
    if (k != VELK_LIST_PLAIN)
        velk_hit_insert(mark, VELK_HIT_LIST, i, box[0] - 10, y - 5, box[1] + 12, y - 5 + p.pitch * p.lines[i]);
}

// How many answer rows come straight before row i.
int answer_place(const paint &p, int i)
{
    int n = 0;
    // The caller takes this modulo 3 to split a run into lines: of five answers, places 0 and 3
    // start a line and 1, 2 and 4 join one.
    while (i - n - 1 >= 0 && kind_of(p.rows[i - n - 1]) == VELK_LIST_ANSWER)
        n++;
    return n;
}

// The answer rows from i on (up to three) as one line of buttons; the rows
// taken.
int answer_row(const paint &p, int i, int y)
{
    button_item b[3];
    int n = 0, chosen = -1;
    // Must be called on the first row of a group; it gathers up to three and stops at another kind
    // or at the last drawn row.
    for (; n < 3 && i + n < p.drawn && kind_of(p.rows[i + n]) == VELK_LIST_ANSWER; n++) {
        const velk_list_entry &r = p.rows[i + n];
        b[n] = {r.label, icon_of(r.value), "answer", VELK_HIT_LIST, i + n, i + n};
        if (i + n == p.selected)
            chosen = n;
    }
    // The buttons point into this array, so it has to live until draw_buttons has returned.
    char labels[3][LINE_CHARS];
    for (int k = 0; k < n; k++) {
        label_text(b[k].label, labels[k], sizeof labels[k]);
        b[k].label = labels[k];
    }
    draw_buttons(p, b, n, chosen, y);
    return n;
}

void legend_row(const paint &p, int i, int y)
{
    const velk_list_desc *d = desc_of(p.rows[i]);
    char play[LINE_CHARS], stop[LINE_CHARS];
    label_text(velk_tr(d->play ? d->play : "PLAY"), play, sizeof play);
    label_text(velk_tr(d->stop ? d->stop : "STOP"), stop, sizeof stop);
    const button_item b[2] = {{play, 3, "legend.play", VELK_HIT_PAD, 256, i},
                              {stop, 4, "legend.stop", VELK_HIT_PAD, 4, i}};
    // The lit button shows the present state: the first while playing, the second otherwise.
    draw_buttons(p, b, 2, d->playing ? 0 : 1, y);
}

void style_args(const paint &p, int i, int y, velk_style_row_args *a)
{
    *a = velk_style_row_args{};
    a->row = &p.rows[i];
    a->index = i;
    a->x0 = p.lay.x0;
    a->x1 = p.lay.x1;
    a->top = y;
    a->pitch = p.pitch;
    a->units = p.lines[i];
    // Already the larger of the measured labels and the caller's width, whereas the other widths
    // are passed on just as they were set, 0 when unset.
    a->label_w = p.label_w;
    a->label_w1 = velk_fe_list_width(0, 2);
    a->value_w = velk_fe_list_width(1, 1);
    a->value_w1 = velk_fe_list_width(1, 2);
    a->slide_w = velk_fe_list_width(2, 1);
    a->slide_w1 = velk_fe_list_width(2, 2);
    a->selected = i == p.selected;
    a->frame = p.frame;
}

// ---------------------------------------------------------------------------
// Scrolling, cues and the apply band

// The up cue's arrow takes the list's first lines (its last line is the
// arrow's rows + 1 below the list top): while the list is scrolled down, no
// row is drawn there, so no label or heading runs under the arrow.
int cue_clear()
{
    return velk_lay_i("list.scroll", 1) + 2;
}

// Where a target leaves the edge under the up cue's arrow cutting a heading's
// plate (a word the player could not read), the target that shows that
// heading whole (moving up) or puts it wholly above the edge (moving down),
// whichever of the two keeps the selected row's top..end in the room and the
// target within 0..overflow; the target unchanged when neither does.
float whole_headings(const paint &p, float target, bool up, int overflow, int top, int end)
{
    const int clear = cue_clear(), raise = velk_lay_i("list.heading", 1);
    const float edge = target + static_cast<float>(clear);
    for (int i = 0; i < p.drawn && target > 0; i++) {
        if (!p.rows[i].heading)
            continue;
        // The span the heading occupies: from its raised plate's top to the plate's end or the
        // row's end, whichever is lower.
        const int a = p.y[i] - raise, b = std::max(a + 16, p.y[i] + p.pitch);
        if (edge <= static_cast<float>(a) || edge >= static_cast<float>(b))
            continue;
        // With 8 lines under the arrow and a plate from 98 to 114, a target of 100 puts the edge
        // at 108, through the plate. Showing it needs 98 - 8 = 90 and hiding it 114 - 8 = 106;
        // moving up tries 90 first, moving down 106.
        const float show = static_cast<float>(std::max(a - clear, 0)), hide = static_cast<float>(b - clear);
        const float tries[2] = {up ? show : hide, up ? hide : show};
        for (const float t : tries) {
            // At target 0 no up cue is drawn, so the selected row may use the lines that are
            // otherwise kept for the arrow.
            const float shown_top = t > 0 ? t + static_cast<float>(clear) : 0.0f;
            if (t <= static_cast<float>(overflow) && static_cast<float>(top) >= shown_top &&
                static_cast<float>(end) <= t + static_cast<float>(p.room))
                return t;
        }
        break;
    }
    return target;
}

void follow(const paint &p, int overflow, int tab, const char *title)
{
    scroll_state &s = g_scroll;
    const bool changed = !s.known || s.count != p.count || s.tab != tab || std::strcmp(s.title, title) != 0;
    if (changed) {
        s = scroll_state{};
        s.known = true;
        s.count = p.count;
        s.tab = tab;
        std::snprintf(s.title, sizeof s.title, "%s", title);
        // Neither a row nor the -1 of no selection, so the first frame of a new list counts as a
        // selection change and brings the selected row into view.
        s.last_selected = -2;
        s.last_frame = p.frame;
    }
    // Half a cue band of distance keeps the selected row out of the darkest part of the shading; a
    // list that does not scroll needs none.
    const int margin = overflow > 0 ? velk_lay_i("list.scroll", 5) / 2 : 0;
    // Runs only when the selection changes. Without that test, a list moved by wheel or drag would
    // be pulled back to the selected row on the next frame.
    if (p.selected != s.last_selected && !velk_hit_pointer_owns() && p.selected >= 0 && p.selected < p.drawn) {
        const int top = p.y[p.selected], end = top + p.pitch * p.lines[p.selected];
        // Moves by the least amount: a row above the view is brought to its top, one below to its
        // bottom, and a row already inside leaves the target alone.
        if (top - margin < s.target)
            s.target = whole_headings(p, static_cast<float>(top - margin), true, overflow, top, end);
        else if (end + margin > s.target + p.room)
            s.target = whole_headings(p, static_cast<float>(end + margin - p.room), false, overflow, top, end);
    }
    s.last_selected = p.selected;
    const int drag = velk_hit_take_drag(), wheel = velk_hit_take_wheel();
    const float hi = static_cast<float>(std::max(overflow, 0));
    // The wheel moves only the target, so the list glides there; a drag moves target and position
    // alike, so the rows stay with the pointer. At pitch 20, two wheel steps add 40 to the target,
    // and a drag of 15 takes 15 from both.
    s.target = std::clamp(s.target + static_cast<float>(p.pitch * wheel - drag), 0.0f, hi);
    s.pos = std::clamp(s.pos - static_cast<float>(drag), 0.0f, hi);
    // A newly opened list appears at its place at once instead of sliding in from the top.
    if (changed) {
        s.pos = s.target;
        return;
    }
    // One step for each frame number passed, so skipped frames are caught up, at most eight at a
    // time. Drawing the same frame twice takes no step.
    const int steps = std::min(p.frame - s.last_frame, 8);
    for (int k = 0; k < steps; k++) {
        // Closes 30 percent of the distance per step: 100 pixels become 70, then 49. The last half
        // pixel is jumped, since the approach alone would not arrive.
        s.pos += (s.target - s.pos) * 0.3f;
        if (std::fabs(s.target - s.pos) < 0.5f)
            s.pos = s.target;
    }
    if (p.frame != s.last_frame && std::fabs(s.target - s.pos) < 0.5f)
        s.pos = s.target;
    s.last_frame = p.frame;
}

void scroll_cue(const paint &p, int y, int up, int left)
{
    const std::int16_t *s = velk_layv("list.scroll");
    // The shading fades in over the last 64 pixels of hidden content: strength 8 with 16 pixels
    // left gives 2. It thus vanishes smoothly as the list reaches its end.
    const int band = s[5], dark = s[4] * std::min(left, 64) / 64;
    const int by = up ? y : y - band;
    if (dark > 0)
        for (int k = 0; k < band; k += 2) {
            // Strongest at the list's outer edge and weaker towards the middle, so the ramp runs
            // the other way for the lower cue.
            const int d = dark * (up ? band - k : k) / band;
            const std::uint32_t g = static_cast<std::uint32_t>(std::clamp(d * 16, 0, 255));
            velk_fe_fill_blend(p.gfx, 0, by + k, p.W, 2, g << 16 | g << 8 | g, VELK_BLEND_SUB);
        }
    const int mid = p.W / 2, rows = s[1], half = s[0] / 2;
    for (int k = 0; k < rows; k++) {
        // Each line is narrower than the one before: half 6 over 6 rows gives 6, 5 .. 1 to either
        // side of the middle. The widest line lies towards the list and the tip points outwards.
        const int hw = half - k * half / rows;
        if (hw <= 0)
            break;
        const int ly = up ? y + 1 + rows - k : y - 2 - rows + k;
        velk_fe_fill_blend(p.gfx, mid - hw, ly, 2 * hw, 1, 0xFFD040, VELK_BLEND_OPAQUE);
    }
    // A press scrolls one view less a row, so a row of the old view stays visible: room 200 at
    // pitch 20 gives 9. It is at least 1, and negative for the upper cue.
    const int steps = std::max(p.room / std::max(p.pitch, 1) - 1, 1);
    const int hy0 = up ? y : y - s[3], hy1 = up ? y + s[3] : y;
    velk_hit_add(VELK_HIT_SCROLL, up ? -steps : steps, mid - s[2], hy0, mid + s[2], hy1);
}

void apply_band(const paint &p)
{
    const int h = velk_lay_i("bar.apply_band", 0);
    const int y = p.bar_top - h;
    const char *label = velk_text("bar.apply");
    // A pulse of 64 frames: the brightness climbs from 128 to 250 over the first 32, peaks at 254
    // and falls back to 132 before starting again.
    const int t = p.frame & 63, level = t < 32 ? 0x80 + t * 0x7E / 32 : 0xFE - (t - 32) * 0x7E / 32;
    const std::uint16_t ascii_depth = velk_ascifont_depth;
    velk_ascifont_depth = 0;
    char up[LINE_CHARS];
    label_text(label, up, sizeof up);
    const int w = std::max(velk_ascifont_width(up, 1) + 2 * velk_lay_i("bar.button", 1) + 8,
                           velk_lay_i("bar.button", 3));
    const int x = (p.W - w) / 2, by = y + (h - 16) / 2;
    velk_fe_fill_blend(p.gfx, 0, y, p.W, h, 0x000000, VELK_BLEND_HALF);
    if (velk_ui_plate("band.apply", -1, x, by, x + w, by + 16, 0, 0x11)) {
        if (p.art->option_plate)
            velk_fe_plate_pill(p.art, p.gfx, x, by, w, level);
        else
            velk_tpl_pill(p.gfx, x, by, w, 16, static_cast<std::uint32_t>(level / 4) << 16 |
                                                   static_cast<std::uint32_t>(level / 3) << 8 |
                                                   static_cast<std::uint32_t>(level / 2));
    }
    text(p, "band.apply", -1, up, x + (w - velk_ascifont_width(up, 1)) / 2, by + (16 - velk_ascifont_cell(1)) / 2, 1,
         0);
    // The recorded box has the button's width but the full height of the band, more than the plate
    // when the band is taller than 16. No hit rectangle is added here; callers get the box from
    // velk_fe_list_apply_box.
    g_apply = {true, x, y, w, h};
    velk_ascifont_depth = ascii_depth;
}

} // namespace

void velk_fe_set_list_style(const velk_list_style *style)
{
    g_style = style;
}

int velk_fe_list_apply_box(int *x, int *y, int *w, int *h)
{
    // The outputs are left as they were when there is no band, so a caller must test the result
    // before using them.
    if (!g_apply.drawn)
        return 0;
    *x = g_apply.x;
    *y = g_apply.y;
    *w = g_apply.w;
    *h = g_apply.h;
    return 1;
}

int velk_fe_list_scroll()
{
    return static_cast<int>(std::lround(g_scroll.pos));
}

int velk_fe_draw_list(const velk_fe_art *art, velk_gfx *gfx, int frame, const char *title, const velk_list_entry *rows,
                      int count, int selected)
{
    return velk_fe_draw_list_look(art, gfx, frame, title, nullptr, rows, count, selected, 0);
}

int velk_fe_draw_list_look(const velk_fe_art *art, velk_gfx *gfx, int frame, const char *title, const velk_look *look,
                           const velk_list_entry *rows, int count, int selected, int flags)
{
    // Leaves before anything is changed, so the sliders and apply box of the last list that was
    // drawn stay as they were.
    if (!art || !gfx || !velk_ascifont_ready(&art->ascii_font))
        return 0;
    velk_fe_list_sliders_clear();
    g_apply.drawn = false;
    count = std::max(count, 0);
    // Static, like the row copies, so this function must not be entered again while it runs, for
    // instance from a style's row function.
    static paint p;
    p = paint{};
    p.art = art;
    p.gfx = gfx;
    p.frame = frame;
    p.count = count;
    p.rows = rows;
    // A list of more than 128 rows skips translation and is read straight from the caller's array;
    // its first 64 rows are still drawn.
    if (count >= 1 && count <= VELK_LIST_ROWS && rows) {
        for (int i = 0; i < count; i++) {
            g_rows[i] = rows[i];
            g_rows[i].label = rows[i].label ? velk_tr(rows[i].label) : nullptr;
            const char *v = rows[i].value;
            if (v && icon_of(v) >= 0) {
                // The two prefix bytes are kept and only the word behind them is translated, so
                // icon_of still recognises the copy.
                std::snprintf(g_values[i], sizeof g_values[i], "%c%c%s", v[0], v[1], velk_tr(v + 2));
                g_rows[i].value = g_values[i];
            } else if (v) {
                g_rows[i].value = velk_tr(v);
            }
        }
        p.rows = g_rows;
    }
    p.drawn = rows ? std::min(count, VELK_LIST_DRAWN) : 0;
    // A selection beyond the drawn rows becomes -1: no row is highlighted and the scroll does not
    // follow it.
    p.selected = selected >= 0 && selected < p.drawn ? selected : -1;
    const char *shown_title = title ? velk_tr(title) : "";
    p.W = velk_gfx_width(gfx);
    p.O = velk_gfx_origin_x(gfx);
    p.bottom = velk_gfx_view_bottom(gfx);
    const int view_h = p.bottom - velk_gfx_view_top(gfx);
    p.bar_top = p.bottom - velk_lay_i("bar.h", 0);

    // The mode: a look's numbers, its style, or plain.
    p.look = look;
    if (p.look) {
        int n = 0;
        const std::int16_t *xs = velk_look_opt(p.look, "x", &n);
        if (xs && n >= 2 && xs[0] < xs[1]) {
            velk_list_layout pre{};
            // A trial layout, used only for its column width: when that is narrower than the
            // look's "plates" number, the look is dropped and the plain numbers apply.
            velk_fe_list_layout(p.look, p.W, view_h, p.drawn, std::max(p.selected, 0), 1, &pre);
            const std::int16_t *pl = velk_look_opt(p.look, "plates", &n);
            if (pl && n >= 1 && pre.x1 - pre.x0 < pl[0])
                p.look = nullptr;
        }
    }
    // A look that names a style depends on it: if no style is registered or it is not ready, the
    // look's numbers are dropped too, and the built-in rows are not drawn with distances meant for
    // the style.
    if (p.look && p.look->style[0]) {
        if (g_style && g_style->ready && g_style->row && g_style->ready(p.look->style))
            p.style = p.look->style;
        else
            p.look = nullptr;
    }

    // Depths are forced to 0 for this screen; both saved values are put back at the end, so a
    // return added in between would leak them to other painters.
    const velk_fe_draw_state saved = velk_fe_paint;
    const std::uint16_t ascii_depth = velk_ascifont_depth;
    velk_fe_paint.depth = 0;
    velk_ascifont_depth = 0;
    backdrop(p, shown_title);

    // Column widths and each row's lines.
    for (int i = 0; i < p.drawn; i++) {
        const velk_list_entry &r = p.rows[i];
        if (!r.heading && (r.value || r.desc))
            p.label_w = std::max(p.label_w, velk_ascifont_width(r.label ? r.label : "", 2));
    }
    p.label_w = std::max(p.label_w, velk_fe_list_width(0, 1));
    {
        int cap = velk_ascifont_width("MOUSE L", 1);
        for (int i = 0; i < p.drawn; i++) {
            const velk_list_desc *d = p.rows[i].desc;
            if (d && d->kind == VELK_LIST_KEYS && d->choices)
                for (int c = 0; c < d->count; c++) {
                    char name[17];
                    std::snprintf(name, sizeof name, "%.15s", d->choices[c]);
                    cap = std::max(cap, velk_ascifont_width(name, 1));
                }
        }
        // Caps are as wide as their longest name, but no narrower than MOUSE L and no wider than
        // BACKSPACE, plus 8 pixels of padding; longer names are cut in key_columns.
        p.key_cap = std::min(cap, velk_ascifont_width("BACKSPACE", 1)) + 8;
    }
    // Wrapping needs the column's width, and the final layout needs the wrapped line count. This
    // first call supplies the width, with one line assumed per row; the second, further down, uses
    // the true total.
    velk_fe_list_layout(p.look, p.W, view_h, p.drawn, std::max(p.selected, 0), 1, &p.lay);
    int unit = 1;
    if (p.style && g_style->units)
        unit = g_style->units(p.style, p.lay.x1 - p.lay.x0, velk_look_v(p.look, "text")[0], p.label_w,
                              velk_fe_list_width(0, 2), velk_fe_list_width(1, 1), velk_fe_list_width(2, 1)) == 2
                   ? 2
                   : 1;
    const int width = p.lay.x1 - p.lay.x0;
    int total_lines = 0, selected_end = 0;
    for (int i = 0; i < p.drawn; i++) {
        const velk_list_entry &r = p.rows[i];
        const int k = kind_of(r);
        int lines;
        if (k == VELK_LIST_ANSWER && answer_place(p, i) % 3 != 0) {
            lines = 0; // the answers share the first one's line
        } else if (p.style) {
            if (r.heading)
                lines = 1;
            else if (k == VELK_LIST_CHOICES && velk_look_v(p.look, "titles")[0] != 0)
                lines = 2;
            else if (unit == 2 && (k == VELK_LIST_SLIDER || k == VELK_LIST_CHOICES || (r.value && !r.desc)))
                lines = 2;
            else
                lines = 1;
        } else if (r.heading || kind_of(r) == VELK_LIST_LEGEND) {
            lines = 1;
        } else {
            char tmp[2][LINE_CHARS];
            const bool value = has_value(r);
            p.under[i] = value ? row_under(p, r, width, LABEL_GAP) : 0;
            const int room = value ? row_label_room(p, r, width, LABEL_GAP) : p.W - 16;
            // Measured with the same calls plain_row draws with, so the reserved height matches.
            // An empty label still takes a line.
            lines = std::max(wrap_text(r.label, room, tmp, 2), 1) + p.under[i];
        }
        p.lines[i] = lines;
        total_lines += lines;
        if (i == p.selected)
            selected_end = total_lines - 1;
    }
    velk_fe_list_layout(p.look, p.W, view_h, total_lines, selected_end, unit, &p.lay);
    p.pitch = p.lay.pitch;
    {
        int gap = 0;
        if (p.style && g_style->gap)
            gap = g_style->gap(p.style);
        else if (p.look) {
            int n = 0;
            const std::int16_t *rg = velk_look_opt(p.look, "row_gap", &n);
            // A row gap outside 1..63 is ignored. A style's own gap, when it supplies one, takes
            // the place of the look's.
            gap = rg && n >= 1 && rg[0] >= 1 && rg[0] <= 63 ? rg[0] : 0;
        }
        p.pitch += gap;
    }
    int hg_n = 0;
    const std::int16_t *hg = p.look ? velk_look_opt(p.look, "heading_gap", &hg_n) : nullptr;
    int extra[VELK_LIST_DRAWN + 1] = {};
    int running = 0;
    for (int i = 0; i < p.drawn; i++) {
        const velk_list_entry &r = p.rows[i];
        if (r.desc)
            running += r.desc->gap;
        if (r.heading && hg && hg_n >= 1)
            running += hg[0];
        // Running total of extra pixels down to and including the space above this row. The part
        // added after a heading shows up from the next row on: a leading heading with gaps 4 and 6
        // gives 4, then 10.
        extra[i] = running;
        if (r.heading && hg && hg_n >= 2)
            running += hg[1];
    }
    extra[p.drawn] = running;
    const std::int16_t *lb = velk_look_v(p.look, "bottom");
    p.top = p.lay.top;
    p.room = std::max(p.bottom - lb[0] - lb[1] - velk_lay_i("bar.h", 0) - p.top, 0);
    if (total_lines > 0 && total_lines * p.pitch + running > p.room) {
        // Slightly tighter rows are preferred to scrolling, down to four fifths of the pitch and
        // the layout's minimum. Ten lines at 20 need 200; a room of 180 gives 18, accepted as it
        // is above 16 if the minimum allows. A smaller result leaves the pitch alone and the list
        // scrolls.
        const int fitting = (p.room - running) / total_lines;
        if (fitting >= std::max(p.pitch * 4 / 5, static_cast<int>(velk_look_v(p.look, "pitch_min")[0])))
            p.pitch = fitting;
    }
    int tab_count = 0, tab = 0;
    velk_fe_list_tabs(&tab_count, &tab);
    p.clip_top = tab_count > 0 ? velk_lay_i("list.tabs", 4) + velk_lay_i("list.tabs", 5) : velk_lay_i("list.view", 0);

    // The rows' column, solved in the room.
    velk_ui_node nodes[VELK_LIST_DRAWN + 1];
    velk_ui_tree tree;
    velk_ui_tree_begin(&tree, nodes, VELK_LIST_DRAWN + 1);
    velk_ui_box root{};
    root.name = "list";
    root.direction = VELK_UI_COLUMN;
    root.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_CONTENT << 4;
    root.min_w = static_cast<std::int16_t>(std::max(width, 0));
    velk_ui_open(&tree, &root);
    int prev_extra = 0;
    for (int i = 0; i < p.drawn; i++) {
        velk_ui_box leaf{};
        leaf.name = "list.row";
        leaf.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
        leaf.min_w = root.min_w;
        // The space above a row is part of its leaf, so the leaf starts above the row itself; the
        // same amount is added again when p.y is read back.
        leaf.min_h = static_cast<std::int16_t>(p.pitch * p.lines[i] + (extra[i] - prev_extra));
        prev_extra = extra[i];
        velk_ui_leaf(&tree, &leaf);
    }
    velk_ui_close(&tree);
    const bool solved = p.drawn > 0 && velk_ui_tree_run(&tree, p.lay.x0, 0, std::max(width, 0), 32767);
    int content_end = 0;
    for (int i = 0; i < p.drawn; i++) {
        const int before = extra[i] - (i > 0 ? extra[i - 1] : 0);
        p.y[i] = (solved ? nodes[i + 1].y : 0) + before;
        content_end = p.y[i] + p.pitch * p.lines[i];
    }
    // Measured to the end of the last row, so a gap that would follow a final heading does not
    // make the list scroll.
    const int overflow = std::max(content_end - p.room, 0);
    follow(p, overflow, tab, shown_title);
    // Must come after follow(): the list still scrolls to the selection, and only its highlight is
    // hidden.
    if (velk_hit_cursor_hidden() || velk_hit_under_prompt())
        p.selected = -1;
    const int offset = static_cast<int>(std::lround(g_scroll.pos));

    tabs(p);

    // The rows, clipped to the band between the tabs (or, scrolled, the up
    // cue's arrow) and the bar.
    const int rows_top = offset > 0 ? std::max(p.clip_top, p.top + cue_clear()) : p.clip_top;
    // Pixels, hit rectangles and UI elements get the same limits, so a row that is scrolled half
    // away can neither be hit nor listed where it is not seen.
    velk_gfx_set_clip_y(gfx, rows_top, p.bar_top);
    velk_hit_set_clip_y(rows_top, p.bar_top);
    velk_ui_set_clip(rows_top, p.bar_top);
    const bool pick_selected = p.selected >= 0 && kind_of(p.rows[p.selected]) == VELK_LIST_PICK;
    for (int i = 0; i < p.drawn; i++) {
        const velk_list_entry &r = p.rows[i];
        const int y = p.top + p.y[i] - offset;
        // An answer on a shared line has 0 lines; counting it as one keeps its test for visibility
        // the same as that of its neighbours.
        const int h = p.pitch * std::max(p.lines[i], 1);
        if (y + h <= p.top || y - 5 >= p.top + p.room)
            continue;
        const int k = kind_of(r);
        // The buttons appear only while a pick row is selected, but their line stays reserved, so
        // the rows do not jump when the selection moves.
        if (k == VELK_LIST_LEGEND && !pick_selected)
            continue;
        if (p.style) {
            velk_style_row_args a;
            style_args(p, i, y, &a);
            // Taken before the style draws, so the row's own target can be inserted beneath the
            // targets the style adds.
            const int mark = velk_hit_mark();
            velk_lst_row ctx{art, gfx, p.look, i, mark, nullptr, 0};
            velk_lst_begin(&ctx);
            const int drew = g_style->row(p.style, &a);
            const int own = velk_lst_own_target();
            // ctx is local to this pass of the loop, so it is taken back before it goes out of
            // scope; the own-target answer is read first, while the context is still set.
            velk_lst_begin(nullptr);
            if (drew) {
                // A styled row is hit over the whole column, unlike the built-in rows, unless the
                // style has set a target of its own. When the style did not draw the row, the
                // built-in code below does.
                if (!own && !r.heading && k != VELK_LIST_LEGEND && k != VELK_LIST_PLAIN)
                    velk_hit_insert(mark, VELK_HIT_LIST, i, p.lay.x0, y, p.lay.x1, y + h);
                continue;
            }
        }
        if (r.heading) {
            heading_row(p, i, y);
        } else if (k == VELK_LIST_ANSWER) {
            // The first answer of a group has already drawn the others, so rows with 0 lines draw
            // nothing.
            if (p.lines[i] > 0)
                answer_row(p, i, y);
        } else if (k == VELK_LIST_LEGEND) {
            legend_row(p, i, y);
        } else {
            plain_row(p, i, y);
        }
    }
    // Released before the cues, the bar and the apply band, which must not be cut to the rows'
    // band.
    velk_gfx_set_clip_y(gfx, 0, 0);
    velk_hit_set_clip_y(0, 0);
    velk_ui_set_clip(0, 0);

    if (offset > 0)
        scroll_cue(p, p.top, 1, offset);
    // The amount passed is what is still hidden on that side, which sets how dark the cue's band
    // becomes.
    if (offset < overflow)
        scroll_cue(p, p.top + p.room, 0, overflow - offset);
    if (!(flags & VELK_LIST_NO_BAR))
        velk_fe_draw_bar_ex(art, gfx, nullptr, velk_text("bar.back"), 0);
    if (flags & VELK_LIST_APPLY)
        apply_band(p);
    velk_fe_paint = saved;
    velk_ascifont_depth = ascii_depth;
    return 1;
}
