// The tutorial coach's pages: boxes stacked so that none overlaps the one
// above, frames and lines to the HUD parts they explain, the fades of opening
// and closing, and the press prompt with the button's icon.
#include "fe/tutorial_draw.h"

#include <cstdio>
#include <cstring>

#include "fe/fe_bar.h"
#include "game/battle.h"
#include "game/keys.h"
#include "game/tutorial.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/hit.h"
#include "ui/hud.h"
#include "ui/hud_art.h"
#include "ui/layout.h"
#include "ui/padicons.h"
#include "ui/ui_text.h"

namespace {

// Draws the tutorial page named by the state's page number, with the state's timer setting how far
// it has faded in. The entry point turns that timer into two fade levels, has the boxes stacked,
// and then for each box draws the frame and line to its HUD part, the darkened back, the border,
// the text and an icon row. Stacking and drawing wrap the text through the same helper, so a box's
// height matches the lines put in it. Box and part positions are relative to the gfx origin, which
// is added while drawing. The press prompt comes last and also registers the touch area.
constexpr int MAX_LINES = 10;
constexpr int ICON_W = 22;

struct press_text {
    const char *key;
    const char *english;
};
// Indexed by the tutorial's wait kind; a kind outside 0..2 takes the first entry. The %b is not a
// printf format: press_prompt searches for it and puts the button's icon in its place.
const press_text PRESS[3] = {
    {"tutorial.press.continue", "Press %b to continue"},
    {"tutorial.press.dodge", "Press %b to dodge!"},
    {"tutorial.press.attack", "Press %b to attack!"},
};
const press_text TAP = {"tutorial.press.tap", "Tap to continue"};

std::uint32_t grey(int v)
{
    // Without the clamp, a value over 255 would carry into the neighbouring channel in the
    // multiplication. 0x80 becomes 0x808080.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return static_cast<std::uint32_t>(v) * 0x010101u;
}

std::uint32_t rgb(int r, int g, int b)
{
    auto c = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

void tile(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour, int blend)
{
    // Empty and negative sizes are dropped here, so callers may pass computed sizes unchecked,
    // such as the h - 4 sides of a low frame.
    if (w < 1 || h < 1)
        return;
    velk_gfx_tile(gfx, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                  colour, 0, blend);
}

// A 2-pixel frame around (x, y, w, h).
void frame(velk_gfx *gfx, int x, int y, int w, int h, std::uint32_t colour, int blend)
{
    // The sides start below the top bar and stop above the bottom one, so no corner is drawn
    // twice; with additive blending a doubled corner would show brighter.
    tile(gfx, x, y, w, 2, colour, blend);
    tile(gfx, x, y + h - 2, w, 2, colour, blend);
    tile(gfx, x, y + 2, 2, h - 4, colour, blend);
    tile(gfx, x + w - 2, y + 2, 2, h - 4, colour, blend);
}

// The 12 pixels are a margin of 6 on each side, matching the text drawn at the box's x + 6.
// `lines` must hold MAX_LINES rows.
int wrap(const velk_tutorial_box &box, char (*lines)[VELK_UI_LINE])
{
    return velk_ui_text_wrap(velk_tr_id(box.key, box.text), box.width - 12, lines, MAX_LINES, nullptr);
}

// The line from a box to the frame of its part: from the box edge nearest
// the frame's middle to the frame's edge, vertical when the boxes lie more
// above each other than beside.
void pointer_line(velk_gfx *gfx, int bx, int by, int bw, int bh, int fx, int fy, int fw, int fh, std::uint32_t c)
{
    const int cx = fx + fw / 2, cy = fy + fh / 2;
    // Each gap is positive only when the part lies wholly on that side of the box. A box at x 100,
    // 80 wide, and a part at x 200, 40 wide, give right = 20 and left = -140, so hd is 20.
    const int left = bx - (fx + fw), right = fx - (bx + bw), above = by - (fy + fh), below = fy - (by + bh);
    const int hd = left > right ? left : right, vd = above > below ? above : below;
    // The box and the frame touch or overlap, so there is no gap to bridge.
    if (hd <= 0 && vd <= 0)
        return;
    if (hd < vd) {
        // Follows the part's middle but is held within the box's width, less the line's own 2
        // pixels, so that the line meets the box's edge.
        const int x = cx < bx ? bx : cx > bx + bw - 2 ? bx + bw - 2 : cx;
        if (above > 0)
            tile(gfx, x, fy + fh, 2, above, c, VELK_BLEND_ADD);
        else
            tile(gfx, x, by + bh, 2, below, c, VELK_BLEND_ADD);
    } else {
        const int y = cy < by ? by : cy > by + bh - 2 ? by + bh - 2 : cy;
        if (left > 0)
            tile(gfx, fx + fw, y, left, 2, c, VELK_BLEND_ADD);
        else
            tile(gfx, bx + bw, y, right, 2, c, VELK_BLEND_ADD);
    }
}

// The press prompt centred at the view's bottom.
void press_prompt(velk_gfx *gfx, const velk_tutorial *t, const velk_battle *b)
{
    const int side = b->human == 1 ? 1 : 0;
    const velk_icon_scheme scheme = velk_padicons_scheme();
    int face = 0, button = -1;
    if (t->wait != VELK_TUTORIAL_WAIT_CONFIRM) {
        face = velk_tutorial_face(b, t->wait == VELK_TUTORIAL_WAIT_ATTACK ? VELK_MOVE_ATTACK : VELK_MOVE_DODGE);
        // Turns the single face bit into the button number the named-button call takes. Any other
        // value leaves -1, which means no fallback icon.
        button = face == 1 ? 3 : face == 2 ? 1 : face == 4 ? 0 : face == 8 ? 2 : -1;
    }
    // A confirm page asks for a tap when touch is in use or when the confirm action has no icon to
    // measure.
    const bool tap = t->wait == VELK_TUTORIAL_WAIT_CONFIRM &&
                     (scheme.touch || velk_fe_named_action(gfx, 0, 0, 3, 0) <= 0);
    const press_text &p = tap ? TAP : PRESS[t->wait < 0 || t->wait > 2 ? 0 : t->wait];
    char text[160];
    // Copied because the text is cut in two at the mark, and passed through "%s" so that percent
    // signs in a translation are not read as formats.
    std::snprintf(text, sizeof text, "%s", velk_tr_id(p.key, p.english));
    char *mark = std::strstr(text, "%b");
    const char *right = "";
    if (mark) {
        *mark = 0;
        right = mark + 2;
    }
    // The icon takes its own width (a key cap's name may be long) and at
    // least the icon cell, so that it pushes the words after it aside.
    int icon_w = ICON_W;
    if (mark) {
        // Measures with the same preference as the drawing below: the HUD's own face first, then
        // the named button. Keep the two in step, or the words after the icon will be misplaced.
        const int w = t->wait == VELK_TUTORIAL_WAIT_CONFIRM ? velk_fe_named_action(gfx, 0, 0, 3, 0)
                      : velk_hud_face_width(side, face, 15) > 0 ? velk_hud_face_width(side, face, 15)
                      : button >= 0 ? velk_fe_named_button(gfx, 0, 0, button, 0)
                                    : 0;
        // Two pixels are left on each side of the icon: a width of 30 takes 34, while a width of
        // 10 still takes the 22 of the cell.
        icon_w = w + 4 > ICON_W ? w + 4 : ICON_W;
    }
    const int lw = velk_ui_text_width(text), rw = velk_ui_text_width(right);
    const int total = lw + (mark ? icon_w : 0) + rw;
    const velk_lay_frame lf = velk_lay_frame_of(gfx);
    const int ox = velk_gfx_origin_x(gfx);
    const int x = ox + (512 - total) / 2, y = lf.view_bottom - 21;
    tile(gfx, x - 6, y, total + 12, 15, 0xA0A0A0, VELK_BLEND_SUB);
    velk_ui_text(gfx, x, y + 4, text, 0xFFFFFF);
    if (mark) {
        const int ix = x + lw + 2;
        if (t->wait == VELK_TUTORIAL_WAIT_CONFIRM)
            velk_fe_named_action(gfx, ix, y + 1, 3, 1);
        else if (!velk_hud_face(gfx, side, ix, y, icon_w - 4, 15, face, 0) && button >= 0)
            velk_fe_named_button(gfx, ix, y + 1, button, 1);
        velk_ui_text(gfx, x + lw + icon_w, y + 4, right, 0xFFFFFF);
    }
    // On confirm pages a touch anywhere across the frame's width, over 256 rows, counts as the
    // cross button. The dodge and attack pages register no such area.
    if (t->wait == VELK_TUTORIAL_WAIT_CONFIRM)
        velk_hit_add(VELK_HIT_PAD, VELK_PAD_CROSS, 0, velk_gfx_origin_y(gfx), lf.width,
                     velk_gfx_origin_y(gfx) + 256);
}

} // namespace

int velk_tutorial_page_tops(int page, int tops[3], int heights[3])
{
    const velk_tutorial_box *boxes = nullptr;
    const int n = velk_tutorial_page_boxes(page, &boxes);
    char lines[MAX_LINES][VELK_UI_LINE];
    for (int i = 0; i < n; i++) {
        const int count = wrap(boxes[i], lines);
        // Three lines take 37 pixels, or 54 with an icon row beneath them.
        heights[i] = 9 * count + (boxes[i].icons ? 27 : 10);
        tops[i] = boxes[i].y;
        // Only a box at the same x as the previous one is pushed down, and the test uses the
        // previous box's adjusted top, so a push carries on down the column. A top of 40 and a
        // height of 37 move a box from y 70 to 82.
        if (i > 0 && boxes[i - 1].x == boxes[i].x && tops[i - 1] + heights[i - 1] + 5 > boxes[i].y)
            tops[i] = tops[i - 1] + heights[i - 1] + 5;
    }
    return n;
}

int velk_tutorial_part_rect(int kind, int side, int *x, int *y, int *w, int *h)
{
    // Results leave out the gfx origin, which the caller adds. For an unlisted kind the outputs
    // stay unwritten, so use them only after a return of 1.
    const std::int16_t *p = velk_layv("hud.prompt");
    const int s = side == 1 ? 1 : 0;
    const int px = p[4] + s * p[8], py = p[0] + p[5];
    switch (kind) {
    case 1: *x = px; *y = py; *w = 5 * p[3]; *h = p[7]; return 1;
    case 2: *x = px + 5 * p[3]; *y = py; *w = p[6]; *h = p[7]; return 1;
    case 3: {
        const std::int16_t *bar = velk_layv("practice.bar");
        *x = bar[0] + s * bar[1];
        *y = p[1] + bar[2] - p[0];
        *w = bar[3];
        *h = bar[4];
        return 1;
    }
    case 4: {
        const std::int16_t *l = velk_layv("hud_art.level");
        *x = l[s]; *y = l[2]; *w = l[6]; *h = l[7];
        return 1;
    }
    case 5: *x = px; *y = p[1] + p[5]; *w = 5 * p[3] + p[6]; *h = p[7]; return 1;
    case 6: {
        const std::int16_t *st = velk_layv("hud.stock");
        *x = st[0] + s * st[1]; *y = st[2]; *w = 2 * st[3]; *h = st[4];
        return 1;
    }
    // The side's offset is reversed here, giving the other side's row: side 0 gets p[4] + p[8],
    // side 1 gets p[4].
    case 7: *x = p[4] + p[8] - s * p[8]; *y = py; *w = 5 * p[3] + p[6]; *h = p[7]; return 1;
    // Spans both rows, from the top of kind 1 down to the bottom of kind 5.
    case 8: *x = px; *y = py; *w = 5 * p[3] + p[6]; *h = p[1] + p[7] - p[0]; return 1;
    default: return 0;
    }
}

void velk_tutorial_draw(velk_gfx *gfx, const velk_tutorial *t, const velk_battle *b, const velk_hud_art *art)
{
    if (!gfx || !t || !b || !t->showing || t->page < 0 || t->page >= VELK_TUTORIAL_PAGES)
        return;
    const int timer = t->timer;
    // The back darkens first, over timer 0 to 8, and only then do border, text and pointer
    // brighten through d: 0 at timer 7, 17 at 8 and 256 at 15.
    const int k = timer >= 8 ? 256 : 512 * timer / 15;
    int d = timer < 8 ? 0 : 512 * timer / 15 - 256;
    d = d > 256 ? 256 : d;
    const int e = 3 * d / 4;
    const std::uint32_t back = grey(k * 184 / 256), border = rgb(3 * d / 16, 72 * d / 256, 120 * d / 256);
    const std::uint32_t ink = grey(244 * d / 256), pointer = rgb(e, 208 * e / 256, e / 4);
    const int ox = velk_gfx_origin_x(gfx), oy = velk_gfx_origin_y(gfx);
    const int side = b->human == 1 ? 1 : 0;
    const velk_tutorial_box *boxes = nullptr;
    const int n = velk_tutorial_page_boxes(t->page, &boxes);
    int tops[3] = {}, heights[3] = {};
    velk_tutorial_page_tops(t->page, tops, heights);
    char lines[MAX_LINES][VELK_UI_LINE];
    for (int i = 0; i < n; i++) {
        const velk_tutorial_box &box = boxes[i];
        const int bx = ox + box.x, by = oy + tops[i], bw = box.width, bh = heights[i];
        int fx, fy, fw, fh;
        if (velk_tutorial_part_rect(box.pointer, side, &fx, &fy, &fw, &fh)) {
            // Grown by the frame's 2 pixels on every side, so that the frame surrounds the part
            // instead of covering its edge.
            fx += ox - 2;
            fy += oy - 2;
            fw += 4;
            fh += 4;
            frame(gfx, fx, fy, fw, fh, pointer, VELK_BLEND_ADD);
            pointer_line(gfx, bx, by, bw, bh, fx, fy, fw, fh, pointer);
        }
        // Subtractive, so it also darkens any piece of a part's frame beneath the box. It must
        // come before the border and text, which would otherwise be dimmed too.
        tile(gfx, bx, by, bw, bh, back, VELK_BLEND_SUB);
        frame(gfx, bx, by, bw, bh, border, VELK_BLEND_ADD);
        const int count = wrap(box, lines);
        for (int l = 0; l < count; l++)
            velk_ui_text(gfx, bx + 6, by + 6 + 9 * l, lines[l], ink);
        // The icon row is given no fade level, so it waits until the text is about half lit, which
        // is from timer 12 on.
        if (d > 127 && art && box.icons) {
            const std::uint8_t arrows[4] = {0x10, 0x20, 0x40, 0x80};
            const std::uint8_t confirm[1] = {VELK_FACE_CROSS};
            const int iy = tops[i] + 6 + 9 * count + 2;
            const int pitch = velk_lay_i("hud.prompt", 3);
            // The row is right-aligned in six cells: place its first cell at the text's left.
            const int cells = box.icons == 1 ? 4 : 1;
            // Four cells start two pitches left of the text and one cell starts five, which brings
            // the first used cell to the text's edge. Unlike the tiles, this position goes in
            // without the gfx origin.
            velk_hud_art_prompt_row(art, gfx, side, box.icons == 1 ? arrows : confirm, cells,
                                    box.x + 6 - (6 - cells) * pitch, iy, 0, nullptr);
        }
    }
    // With opening at -1 the boxes are still drawn, but the prompt and its touch area are left
    // out.
    if (t->opening != -1)
        press_prompt(gfx, t, b);
}
