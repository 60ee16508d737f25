// The on-screen touch pad: a d-pad block at the lower left, a diamond of face
// buttons at the lower right, a pause (or START) item and, for the controller
// layout, a SELECT item; laid out, hit-tested with an eight-sector d-pad and
// a slop margin, and drawn with its pressed states.
#include "ui/touch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "ui/layout.h"
#include "ui/touch_local.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t BODY = 0x303030;
constexpr std::uint32_t PRESSED = 0xA0A0A0;
// The two bits are the d-pad's left (0x40) and right (0x80). dpad_bits compares the mark as a
// whole, while draw_dpad uses it as a mask to choose which arms to draw, so the value has to stay
// in step with both.
constexpr std::int32_t REDUCED_MARK = 0xC0; // left and right
constexpr double PI = 3.14159265358979323846;

// One state for all pad records: the setters below write it and each layout reads it afresh, so a
// change takes effect at the next update, hit test or draw. The setters keep the insets and the
// area at 0 or more and the scale at 1 or more.
touch_state g = {0, 1.0f, {0, 0, 0, 0}, {}, 0, 0, 0.0f, 0, 256};

int scaled(const char *key, int i)
{
    return static_cast<int>(std::lround(static_cast<float>(velk_lay_i(key, i)) * g.scale));
}

int iround(float v)
{
    return static_cast<int>(std::lround(v));
}

// A null array and a size of 0 both mean that the automatic position is used.
bool placed(const velk_touch_place *place, int item)
{
    return place && place[item].size > 0.0f;
}

// The right and bottom edges are exclusive. With x 10, w 20 and slop 4, the columns 6 to 33 hit.
bool inside(const velk_touch_item &it, int slop, int x, int y)
{
    return x >= it.x - slop && x < it.x + it.w + slop && y >= it.y - slop && y < it.y + it.h + slop;
}

// The d-pad's bits for a touch: a dead zone of a sixth of its size, eight
// 45-degree sectors (y grows downward), only left and right when marked.
std::uint32_t dpad_bits(const velk_touch_item &it, int x, int y)
{
    // Indexed by sector, starting at right and going clockwise on the screen: right, right-down,
    // down, down-left, left, left-up, up, up-right. Diagonals are the two neighbouring bits
    // combined.
    static const std::uint32_t SECTORS[8] = {0x80, 0xA0, 0x20, 0x60, 0x40, 0x50, 0x10, 0x90};
    // The floor of 1 keeps the divisions below from dividing by zero on an empty item.
    const double w = std::max(it.w, 1), h = std::max(it.h, 1);
    // The offset from the centre is a fraction of each side, so a d-pad stretched in width still
    // has evenly divided directions.
    const double fx = (x - (it.x + it.w / 2.0)) / w, fy = (y - (it.y + it.h / 2.0)) / h;
    if (fx * fx + fy * fy < 1.0 / 36.0)
        return 0;
    // Only the side of the centre counts here, however far up or down the touch is; exactly on the
    // middle line counts as right.
    if (it.mark == REDUCED_MARK)
        return fx < 0 ? 0x40 : 0x80;
    // The added half sector centres each sector on its direction. Straight up has the angle -PI/2,
    // which gives -1.5, floored to -2; the wrap on the next line makes it 6, the entry 0x10.
    int sector = static_cast<int>(std::floor((std::atan2(fy, fx) + PI / 8) / (PI / 4)));
    sector = ((sector % 8) + 8) % 8;
    return SECTORS[sector];
}

// The mark is cleared because callers pass uninitialised arrays; the reduced layout sets it
// afterwards on the d-pad alone.
void item(velk_touch_item *out, std::int32_t code, float x, float y, float w, float h, std::int32_t shape,
          const char *label)
{
    out->code = code;
    out->x = iround(x);
    out->y = iround(y);
    out->w = iround(w);
    out->h = iround(h);
    out->shape = shape;
    out->label = label;
    out->mark = 0;
}

// Update, hit test and draw all go through here, so they take the mode and the pause flag from the
// same record.
int lay_out(const velk_touch_overlay *pad, int width, int height, float factor, velk_touch_item *items)
{
    return velk_touch_overlay_layout_xs(pad->mode, pad->pause, width, height, items, factor);
}

// Leaves out the "never" setting and the unlaid mode, which callers have to rule out themselves.
bool showing(const velk_touch_overlay *pad, int touch_buttons)
{
    return touch_buttons == VELK_TOUCH_ALWAYS || pad->visible;
}

// A disc of 16 triangles.
void disc(velk_gfx *gfx, float cx, float cy, float rx, float ry, std::uint32_t colour)
{
    // Each step is a 22.5 degree wedge, passed as a quad whose first and last corners are both the
    // centre. Separate radii let a stretched button come out as an ellipse.
    for (int i = 0; i < 16; i++) {
        const double a0 = 2 * PI * i / 16, a1 = 2 * PI * (i + 1) / 16;
        const float xs[4] = {cx, cx + rx * static_cast<float>(std::cos(a0)), cx + rx * static_cast<float>(std::cos(a1)),
                             cx};
        const float ys[4] = {cy, cy + ry * static_cast<float>(std::sin(a0)), cy + ry * static_cast<float>(std::sin(a1)),
                             cy};
        touch_quad(gfx, xs, ys, colour, VELK_BLEND_HALF);
    }
}

// A 2-pixel line: a quad across the segment.
void line(velk_gfx *gfx, float x0, float y0, float x1, float y1, std::uint32_t colour)
{
    const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction, and the division below would be by zero.
    if (len <= 0.0f)
        return;
    // The unit normal, added on one side and subtracted on the other, gives the width of 2. From
    // (0,0) to (10,0) it is (0,1), so the quad spans y -1 to 1.
    const float nx = -dy / len, ny = dx / len;
    const float xs[4] = {x0 + nx, x1 + nx, x1 - nx, x0 - nx}, ys[4] = {y0 + ny, y1 + ny, y1 - ny, y0 - ny};
    touch_quad(gfx, xs, ys, colour, VELK_BLEND_OPAQUE);
}

// The console's own face symbols as outlines, 0.27 of the button's size.
void outline_face(velk_gfx *gfx, const velk_touch_item &it)
{
    const float cx = it.x + it.w / 2.0f, cy = it.y + it.h / 2.0f;
    // The smaller side sets the size, so the symbol keeps its proportions on a stretched button:
    // 40 by 30 gives 8.1.
    const float r = 0.27f * static_cast<float>(std::min(it.w, it.h));
    switch (it.shape) {
    case VELK_SHAPE_SQUARE:
        line(gfx, cx - r, cy - r, cx + r, cy - r, 0xE080C0);
        line(gfx, cx + r, cy - r, cx + r, cy + r, 0xE080C0);
        line(gfx, cx + r, cy + r, cx - r, cy + r, 0xE080C0);
        line(gfx, cx - r, cy + r, cx - r, cy - r, 0xE080C0);
        break;
    case VELK_SHAPE_CIRCLE:
        for (int i = 0; i < 12; i++) {
            const double a0 = 2 * PI * i / 12, a1 = 2 * PI * (i + 1) / 12;
            line(gfx, cx + r * static_cast<float>(std::cos(a0)), cy + r * static_cast<float>(std::sin(a0)),
                 cx + r * static_cast<float>(std::cos(a1)), cy + r * static_cast<float>(std::sin(a1)), 0xFF6060);
        }
        break;
    case VELK_SHAPE_TRIANGLE: {
        // The base 0.8 of the way down the symbol's height.
        const float top = cy - r, base = cy - r + 1.6f * r;
        line(gfx, cx, top, cx + r, base, 0x40E0A0);
        line(gfx, cx + r, base, cx - r, base, 0x40E0A0);
        line(gfx, cx - r, base, cx, top, 0x40E0A0);
        break;
    }
    // Draws the cross, and also serves for a shape not named above.
    default:
        line(gfx, cx - r, cy - r, cx + r, cy + r, 0x80A0FF);
        line(gfx, cx + r, cy - r, cx - r, cy + r, 0x80A0FF);
        break;
    }
}

void draw_dpad(velk_gfx *gfx, const velk_touch_item &it, std::uint32_t bits, float dy)
{
    // One arm of the cross: the bit it shows as pressed and its cell in a grid of three by three.
    struct arm {
        std::uint32_t bit;
        int col, row;
    };
    static const arm ARMS[4] = {{0x10, 1, 0}, {0x40, 0, 1}, {0x80, 2, 1}, {0x20, 1, 2}};
    const float cw = it.w / 3.0f, ch = it.h / 3.0f, x0 = static_cast<float>(it.x), y0 = it.y + dy;
    // The middle cell belongs to no direction and is never drawn as pressed.
    touch_box(gfx, x0 + cw, y0 + ch, cw, ch, BODY, VELK_BLEND_HALF);
    for (const arm &a : ARMS) {
        // A mark of 0 draws all four arms; the reduced mark 0xC0 skips up (0x10) and down (0x20).
        if (it.mark && !(static_cast<std::uint32_t>(it.mark) & a.bit))
            continue;
        const float x = x0 + cw * a.col, y = y0 + ch * a.row;
        touch_box(gfx, x, y, cw, ch, (bits & a.bit) ? PRESSED : BODY, VELK_BLEND_HALF);
        // An arrow pointing outward, 0.28 of the cell.
        const float ox = static_cast<float>(a.col - 1), oy = static_cast<float>(a.row - 1);
        // (ox, oy) is the unit step outward, and swapping its parts gives the direction across.
        // The tip is both first and last corner, making a triangle. For the up arm (0, -1) the tip
        // is at (cx, cy - s) and the base runs from cx - s to cx + s at cy + s.
        const float cx = x + cw / 2, cy = y + ch / 2, s = 0.28f * std::min(cw, ch);
        const float xs[4] = {cx + ox * s, cx - ox * s + oy * s, cx - ox * s - oy * s, cx + ox * s};
        const float ys[4] = {cy + oy * s, cy - oy * s + ox * s, cy - oy * s - ox * s, cy + oy * s};
        touch_quad(gfx, xs, ys, 0xE0E0E0, VELK_BLEND_OPAQUE);
    }
}

void draw_label(velk_gfx *gfx, const velk_touch_item &it, float dy, const velk_ascifont *font, float inverse_scale)
{
    const char *text = velk_tr(it.label ? it.label : "");
    const int cx = it.x + it.w / 2, cy = iround(static_cast<float>(it.y + it.h / 2) + dy);
    if (font && velk_ascifont_ready(font)) {
        // The ASCII font has no scale of its own: in the screen pass its
        // glyphs are stretched across by the inverse of the screen scale.
        const int w = velk_ascifont_width(text, 2);
        // The measured width is multiplied by the same stretch before halving, or the label would
        // be off centre: a width of 40 at 0.5 starts 10 left of the middle.
        velk_ascifont_draw_sx(font, gfx, 0, 0, cx - iround(w * inverse_scale / 2.0f), cy - 6, text, 2, inverse_scale,
                              0);
        return;
    }
    // Used when the font is null or not ready; this path applies no inverse scale.
    velk_ui_text(gfx, cx - velk_ui_text_width(text) / 2, cy - 4, text, 0xFFFFFF);
}

} // namespace

// Returns a reference and not a copy, so a caller that holds it sees later setter calls.
const touch_state &touch_state_get()
{
    return g;
}

touch_metrics touch_metrics_get()
{
    touch_metrics m;
    m.edge = scaled("touch.edge", 0);
    m.dpad = scaled("touch.dpad", 0);
    m.face = scaled("touch.face", 0);
    m.spacing = scaled("touch.face", 1);
    m.pause_w = scaled("touch.pause", 0);
    m.pause_h = scaled("touch.pause", 1);
    // The slop is the one number read without the controller scale, so enlarging the buttons does
    // not widen the margin around them.
    m.slop = velk_lay_i("touch.slop", 0);
    return m;
}

void touch_quad(velk_gfx *gfx, const float xs[4], const float ys[4], std::uint32_t colour, int blend)
{
    velk_gfx_quad(gfx, xs, ys, colour, 0, blend);
}

// Empty or negative sizes are dropped here, so callers can pass a computed difference such as the
// height left below the reserved band.
void touch_box(velk_gfx *gfx, float x, float y, float w, float h, std::uint32_t colour, int blend)
{
    if (w > 0.0f && h > 0.0f)
        velk_gfx_tile(gfx, x, y, w, h, colour, 0, blend);
}

// The frame lies outside the rectangle. The top and bottom strips include the corners and the side
// strips stop short of them, so a half blend does not cover a corner twice.
void touch_frame(velk_gfx *gfx, float x, float y, float w, float h, float t, std::uint32_t colour, int blend)
{
    touch_box(gfx, x - t, y - t, w + 2 * t, t, colour, blend);
    touch_box(gfx, x - t, y + h, w + 2 * t, t, colour, blend);
    touch_box(gfx, x - t, y, t, h, colour, blend);
    touch_box(gfx, x + w, y, t, h, colour, blend);
}

// The largest side a block may have. On a wide screen each block gets at most half the width, so
// that two fit side by side: 1280 by 720 without a band gives 640, not 720.
int touch_largest(int width, int height)
{
    int largest = std::min(width, height - g.area);
    if (width > height && width / 2 < largest)
        largest = width / 2;
    return largest;
}

// Finds a block's square from its placement if it has one, otherwise from the density, otherwise
// from the layout numbers. The placement is a parameter, so a rectangle can be computed for one
// that is not the module's own.
void touch_block_rect(const velk_touch_place *place, int block, int W, int H, int *x, int *y, int *size)
{
    const touch_metrics m = touch_metrics_get();
    const int small = std::min(W, H), A = g.area, largest = touch_largest(W, H);
    // Anything but the face block is treated as the d-pad, so the index below is 0 or 1.
    block = block == VELK_TOUCH_FACE ? VELK_TOUCH_FACE : VELK_TOUCH_DPAD;
    int s;
    if (placed(place, block)) {
        const velk_touch_place &e = place[block];
        s = std::min(iround(e.size * small), largest);
        // The minimum of three sixteenths of the smaller side comes after the cap and therefore
        // wins over it; a smaller side of 720 gives at least 135.
        s = std::max(s, iround(small * 0.1875f));
        // std::clamp needs its low bound not above its high one, hence the inner max. On a screen
        // narrower than the block, the block then starts at the left edge.
        const float cx = std::clamp(e.x * W, s / 2.0f, std::max(s / 2.0f, W - s / 2.0f));
        // The same vertically, with the range starting below the reserved band.
        const float cy = std::clamp(e.y * H, A + s / 2.0f, std::max(A + s / 2.0f, H - s / 2.0f));
        *x = iround(cx - s / 2.0f);
        *y = iround(cy - s / 2.0f);
        *size = s;
        return;
    }
    // The diamond is one button wide plus one spacing on either side: a face of 40 and a spacing
    // of 30 make 100.
    const int dpad = m.dpad, face = m.face + 2 * m.spacing;
    const int natural = block == VELK_TOUCH_FACE ? face : dpad;
    float fs = static_cast<float>(natural);
    if (g.density > 0.0f) {
        // The d-pad aims at 125 times the density, held between 0.25 and 0.4 of the smaller side.
        // Density 2 on a side of 720 gives 250, inside 180 to 288.
        fs = std::clamp(g.density * 125.0f, small * 0.25f, small * 0.4f);
        // Keeps the face block in the same ratio to the d-pad as in the layout numbers; without a
        // d-pad size there is no ratio to apply.
        if (block == VELK_TOUCH_FACE && dpad > 0)
            fs *= static_cast<float>(face) / static_cast<float>(dpad);
    }
    // Without a band the block sits at the bottom edge. With one it is centred between the band
    // and the bottom inset: height 1000, band 400, no inset and size 200 give y 600.
    s = std::min(iround(fs), largest);
    *x = block == VELK_TOUCH_FACE ? W - g.insets[2] - m.edge - s : g.insets[0] + m.edge;
    *y = A <= 0 ? H - m.edge - g.insets[3] - s : (H + A - g.insets[3] - s) / 2;
    *size = s;
}

void touch_item_rect(const velk_touch_place *place, int item, int W, int H, int *x, int *y, int *w, int *h)
{
    const touch_metrics m = touch_metrics_get();
    // Anything but SELECT is treated as the pause item.
    item = item == VELK_TOUCH_SELECT ? VELK_TOUCH_SELECT : VELK_TOUCH_PAUSE;
    *w = m.pause_w;
    *h = m.pause_h;
    // Both positions stay below the band. In the automatic one the band takes the place of the top
    // inset and is not added to it.
    const int A = g.area;
    // For these items the placement's size only says that they are placed; width and height still
    // come from the layout numbers.
    if (placed(place, item)) {
        const float cx = std::clamp(place[item].x * W, *w / 2.0f, std::max(*w / 2.0f, W - *w / 2.0f));
        const float cy = std::clamp(place[item].y * H, A + *h / 2.0f, std::max(A + *h / 2.0f, H - *h / 2.0f));
        *x = iround(cx - *w / 2.0f);
        *y = iround(cy - *h / 2.0f);
        return;
    }
    *x = item == VELK_TOUCH_PAUSE ? W - *w - g.insets[2] - m.edge : g.insets[0] + m.edge;
    *y = (A > 0 ? A : g.insets[1]) + m.edge;
}

velk_touch_rect touch_rect_of(const velk_touch_place *place, int item, int width, int height)
{
    velk_touch_rect r{};
    if (item == VELK_TOUCH_DPAD || item == VELK_TOUCH_FACE) {
        touch_block_rect(place, item, width, height, &r.x, &r.y, &r.w);
        r.h = r.w;
    } else {
        touch_item_rect(place, item, width, height, &r.x, &r.y, &r.w, &r.h);
    }
    return r;
}

void velk_touch_overlay_init(velk_touch_overlay *pad, int visible)
{
    if (!pad)
        return;
    // Zeroing leaves the mode unlaid, so nothing is drawn or hit until the first update sets a
    // mode.
    std::memset(pad, 0, sizeof *pad);
    pad->visible = visible ? 1 : 0;
    pad->x_factor = 1.0f;
    pad->screen_scale = 1.0f;
}

void velk_touch_overlay_set_controller(int flag, float factor)
{
    g.controller = flag ? 1 : 0;
    // The factor can only enlarge, and only with the controller layout: 0.5 becomes 1.
    g.scale = flag && factor > 1.0f ? factor : 1.0f;
}

void velk_touch_overlay_set_insets(int left, int top, int right, int bottom)
{
    // The order is left, top, right, bottom; the layout code picks insets by these indexes.
    g.insets[0] = std::max(left, 0);
    g.insets[1] = std::max(top, 0);
    g.insets[2] = std::max(right, 0);
    g.insets[3] = std::max(bottom, 0);
}

// A height above 0 also switches the layout from the stretched arrangement to the two square
// blocks.
void velk_touch_overlay_set_area(int height)
{
    g.area = std::max(height, 0);
}

void velk_touch_overlay_set_density(float density)
{
    // 0 stands for no density, and a NaN ends up there too because the comparison fails.
    g.density = density > 0.0f ? density : 0.0f;
}

void velk_touch_overlay_set_blocks(const velk_touch_place *placement)
{
    // Rebuilt from zero, so a null placement clears it. One placed entry, even just the pause
    // item, is enough to switch the whole pad to the block layout.
    g.placed = 0;
    for (int i = 0; i < VELK_TOUCH_PLACES; i++) {
        g.place[i] = placement ? placement[i] : velk_touch_place{};
        g.placed = g.placed || g.place[i].size > 0.0f;
    }
}

// Changes only the label of the SELECT item, not the bit it presses.
void velk_touch_overlay_set_on_menu(int flag)
{
    g.on_menu = flag ? 1 : 0;
}

// Chooses the one face button that the reduced pad keeps: 2 circle, 256 cross.
void velk_touch_overlay_set_confirm(int code)
{
    g.confirm = code == 2 ? 2 : 256;
}

// Unlike showing(), this also covers the "never" setting and the unlaid mode, which wins even over
// "always".
int velk_touch_overlay_visible(const velk_touch_overlay *pad, int touch_buttons)
{
    if (!pad || touch_buttons == VELK_TOUCH_NEVER || pad->mode == VELK_TOUCH_UNLAID)
        return 0;
    return touch_buttons == VELK_TOUCH_ALWAYS ? 1 : pad->visible;
}

void velk_touch_overlay_block_rect(int block, int width, int height, int *x, int *y, int *size)
{
    // Results go through locals because each output pointer here may be null.
    int bx, by, bs;
    touch_block_rect(g.place, block, width, height, &bx, &by, &bs);
    if (x)
        *x = bx;
    if (y)
        *y = by;
    if (size)
        *size = bs;
}

void velk_touch_overlay_item_rect(int item, int width, int height, int *x, int *y, int *w, int *h)
{
    int ix, iy, iw, ih;
    touch_item_rect(g.place, item, width, height, &ix, &iy, &iw, &ih);
    if (x)
        *x = ix;
    if (y)
        *y = iy;
    if (w)
        *w = iw;
    if (h)
        *h = ih;
}

// Lays out the d-pad first, then the four face buttons, then the text items, and for the reduced
// mode filters that list at the end. Other modes and a null array give 0 items.
int velk_touch_overlay_layout_xs(int mode, int pause, int W, int H, velk_touch_item *items, float f)
{
    if ((mode != VELK_TOUCH_FULL && mode != VELK_TOUCH_REDUCED) || !items)
        return 0;
    // Written as a negation so that a NaN factor also becomes 1.
    if (!(f > 0.0f))
        f = 1.0f;
    const touch_metrics m = touch_metrics_get();
    // Any of the three settings selects the square blocks, which ignore the stretch factor;
    // otherwise the pad is anchored to the lower corners and stretched across by f.
    const bool blocks = g.placed || g.area > 0 || g.density > 0.0f;
    // At most seven entries are filled: the d-pad, four buttons, pause and SELECT, which fits in
    // VELK_TOUCH_ITEMS.
    int n = 0;
    if (blocks) {
        int x, y, s;
        touch_block_rect(g.place, VELK_TOUCH_DPAD, W, H, &x, &y, &s);
        item(&items[n++], -1, static_cast<float>(x), static_cast<float>(y), static_cast<float>(s),
             static_cast<float>(s), VELK_SHAPE_DPAD, nullptr);
        touch_block_rect(g.place, VELK_TOUCH_FACE, W, H, &x, &y, &s);
        const float natural = static_cast<float>(m.face + 2 * m.spacing);
        // Scales the diamond to fill the block. A face of 40 and a spacing of 30 in a block of 150
        // give k 1.5, buttons of 60 and steps of 45, and 60 + 2 * 45 is 150 again.
        const float k = natural > 0 ? s / natural : 0.0f;
        const float b = m.face * k, sp = m.spacing * k;
        // The corner of an imaginary button in the block's middle; each real one is a single step
        // away from it.
        const float ox = x + s / 2.0f - b / 2.0f, oy = y + s / 2.0f - b / 2.0f;
        item(&items[n++], 4, ox, oy - sp, b, b, VELK_SHAPE_TRIANGLE, nullptr);
        item(&items[n++], 1, ox - sp, oy, b, b, VELK_SHAPE_SQUARE, nullptr);
        item(&items[n++], 2, ox + sp, oy, b, b, VELK_SHAPE_CIRCLE, nullptr);
        item(&items[n++], 256, ox, oy + sp, b, b, VELK_SHAPE_CROSS, nullptr);
    } else {
        const float in_l = static_cast<float>(g.insets[0]), in_r = static_cast<float>(g.insets[2]);
        const float in_b = static_cast<float>(g.insets[3]);
        item(&items[n++], -1, in_l + m.edge * f, H - in_b - m.edge - m.dpad, m.dpad * f, static_cast<float>(m.dpad),
             VELK_SHAPE_DPAD, nullptr);
        // The diamond's centre, set so that the outer button ends at the edge margin. With edge
        // 10, spacing 30, face 40 and f 1 it is 60 from the right, and the circle button covers 50
        // to 10 from the right.
        const float cx = W - in_r - (m.edge + m.spacing + m.face / 2.0f) * f;
        const float cy = H - (in_b + m.edge + m.spacing + m.face / 2.0f);
        const float bw = m.face * f, bh = static_cast<float>(m.face), sx = m.spacing * f, sy = static_cast<float>(m.spacing);
        item(&items[n++], 4, cx - bw / 2, cy - sy - bh / 2, bw, bh, VELK_SHAPE_TRIANGLE, nullptr);
        item(&items[n++], 1, cx - sx - bw / 2, cy - bh / 2, bw, bh, VELK_SHAPE_SQUARE, nullptr);
        item(&items[n++], 2, cx + sx - bw / 2, cy - bh / 2, bw, bh, VELK_SHAPE_CIRCLE, nullptr);
        item(&items[n++], 256, cx - bw / 2, cy + sy - bh / 2, bw, bh, VELK_SHAPE_CROSS, nullptr);
    }
    // The controller layout has its START item even when no pause item was asked for.
    if (pause || g.controller) {
        const char *label = g.controller ? "START" : velk_text("touch.pause");
        if (blocks) {
            int x, y, w, h;
            touch_item_rect(g.place, VELK_TOUCH_PAUSE, W, H, &x, &y, &w, &h);
            item(&items[n++], 0, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                 static_cast<float>(h), VELK_SHAPE_TEXT, label);
        } else {
            item(&items[n++], 0, W - g.insets[2] - (m.edge + m.pause_w) * f, static_cast<float>(g.insets[1] + m.edge),
                 m.pause_w * f, static_cast<float>(m.pause_h), VELK_SHAPE_TEXT, label);
        }
        // SELECT exists only in the block layout, as the stretched one gives it no position.
        if (g.controller && blocks) {
            int x, y, w, h;
            touch_item_rect(g.place, VELK_TOUCH_SELECT, W, H, &x, &y, &w, &h);
            item(&items[n++], 4096, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                 static_cast<float>(h), VELK_SHAPE_TEXT, g.on_menu ? velk_text("bar.help") : "SELECT");
        }
    }
    if (mode == VELK_TOUCH_REDUCED) {
        // The list is compacted in place; the write index never passes the read index, so no
        // unread item is overwritten. The d-pad, the confirm button and pause stay, while SELECT
        // is dropped with the other buttons.
        int kept = 0;
        for (int i = 0; i < n; i++) {
            if (items[i].code == -1)
                items[i].mark = REDUCED_MARK;
            else if (items[i].code != g.confirm && items[i].code != 0)
                continue;
            items[kept++] = items[i];
        }
        n = kept;
    }
    return n;
}

void velk_touch_overlay_update(velk_touch_overlay *pad, int touch_buttons, const velk_touch_point *touches, int count,
                               int visible, int force, int mode, int pause, int width, int height)
{
    if (!pad)
        return;
    // The last step's results are saved before clearing, so a caller can compare the two to find
    // new presses and releases. This happens on every call, even if the pad is hidden.
    pad->prev_bits = pad->bits;
    pad->bits = 0;
    pad->prev_pause_pressed = pad->pause_pressed;
    pad->pause_pressed = 0;
    pad->mode = mode;
    pad->pause = pause ? 1 : 0;
    pad->width = width;
    pad->height = height;
    // Has to be taken before the visible flag changes: it tells whether a touch beginning this
    // frame could have been aimed at the pad.
    const bool was_showing = showing(pad, touch_buttons);
    // A nonzero visible shows the pad, but 0 hides it only together with force; otherwise the flag
    // keeps its value.
    if (visible || force)
        pad->visible = visible ? 1 : 0;
    if (!touches)
        count = 0;
    // Touches that began on a menu are ignored for as long as they last.
    int kept = 0;
    // Keeps the ids still among this frame's touches and drops the rest, so a later touch that
    // reuses an id is not ignored. A touch held down must therefore be passed in every frame.
    for (int i = 0; i < pad->menu_count; i++)
        for (int t = 0; t < count; t++)
            if (touches[t].id == pad->menu_touches[i]) {
                pad->menu_touches[kept++] = pad->menu_touches[i];
                break;
            }
    pad->menu_count = kept;
    // Comes after the clean-up above, so ended menu touches are forgotten while the pad is hidden
    // as well.
    if (touch_buttons == VELK_TOUCH_NEVER || mode == VELK_TOUCH_UNLAID || !showing(pad, touch_buttons))
        return;
    velk_touch_item items[VELK_TOUCH_ITEMS];
    const int n = lay_out(pad, width, height, pad->x_factor, items);
    const int slop = touch_metrics_get().slop;
    for (int t = 0; t < count; t++) {
        const velk_touch_point &p = touches[t];
        // The touch began before the pad was showing, so it belongs to whatever was under it and
        // its id is remembered. Otherwise the same finger would press a button on the next frame.
        if (p.phase == 1 && !was_showing) {
            if (pad->menu_count < VELK_TOUCH_MENU_TOUCHES)
                pad->menu_touches[pad->menu_count++] = p.id;
            continue;
        }
        bool on_menu = false;
        for (int i = 0; i < pad->menu_count; i++)
            on_menu = on_menu || pad->menu_touches[i] == p.id;
        if (on_menu)
            continue;
        // The search does not stop at the first hit: a touch where two margins overlap presses
        // both items. Since positions are tested anew each frame, a finger can slide from one
        // button to another.
        for (int i = 0; i < n; i++) {
            if (!inside(items[i], slop, p.x, p.y))
                continue;
            if (items[i].code == -1)
                pad->bits |= dpad_bits(items[i], p.x, p.y);
            else if (items[i].code == 0)
                pad->pause_pressed = 1;
            else
                pad->bits |= static_cast<std::uint32_t>(items[i].code);
        }
    }
}

// Uses the size, mode and pause flag stored by the last update, so the point has to be in those
// same pixels.
int velk_touch_overlay_covers(const velk_touch_overlay *pad, int touch_buttons, int x, int y)
{
    if (!pad || touch_buttons == VELK_TOUCH_NEVER || pad->mode == VELK_TOUCH_UNLAID || !showing(pad, touch_buttons))
        return 0;
    velk_touch_item items[VELK_TOUCH_ITEMS];
    const int n = lay_out(pad, pad->width, pad->height, pad->x_factor, items);
    const int slop = touch_metrics_get().slop;
    for (int i = 0; i < n; i++)
        if (inside(items[i], slop, x, y))
            return 1;
    return 0;
}

void velk_touch_overlay_draw(const velk_touch_overlay *pad, int touch_buttons, velk_gfx *gfx,
                             const velk_ascifont *font)
{
    if (!pad || !gfx || touch_buttons == VELK_TOUCH_NEVER || pad->mode == VELK_TOUCH_UNLAID ||
        !showing(pad, touch_buttons))
        return;
    velk_touch_item items[VELK_TOUCH_ITEMS];
    int n;
    float dy = 0.0f, inverse_scale = 1.0f;
    // The pass is open only if this succeeds, and only then is it ended below. If it fails, the
    // pad is drawn in the renderer's own drawing area instead.
    const bool screen = pad->screen_pass && velk_gfx_screen_begin(gfx, pad->width, pad->height);
    if (screen) {
        // The screen pass is laid out without stretch, whatever x_factor holds.
        n = lay_out(pad, pad->width, pad->height, 1.0f, items);
        if (g.area > 0)
            touch_box(gfx, 0.0f, static_cast<float>(g.area), static_cast<float>(pad->width),
                      static_cast<float>(pad->height - g.area), 0x181818, VELK_BLEND_OPAQUE);
        // Undoes the window scale for the label font: a screen scale of 2 gives 0.5.
        if (pad->screen_scale > 0.0f)
            inverse_scale = 1.0f / pad->screen_scale;
    } else {
        n = lay_out(pad, velk_gfx_width(gfx), velk_gfx_height(gfx), pad->x_factor, items);
        // The layout counts from the top of the view, so everything drawn is moved down by this
        // amount.
        dy = static_cast<float>(velk_gfx_view_top(gfx));
    }
    // Indexed by shape; the first two entries stand for text and d-pad, which are drawn by other
    // branches and never look here.
    static const int FACE_CODE[6] = {0, 0, VELK_FACE_SQUARE, VELK_FACE_CIRCLE, VELK_FACE_TRIANGLE, VELK_FACE_CROSS};
    for (int i = 0; i < n; i++) {
        const velk_touch_item &it = items[i];
        // The d-pad's code of -1 has to be kept out, because as a mask it would match every bit;
        // draw_dpad shows its pressed arms instead.
        const bool pressed = it.code == 0 ? pad->pause_pressed != 0
                                          : it.code > 0 && (pad->bits & static_cast<std::uint32_t>(it.code)) != 0;
        const std::uint32_t body = pressed ? PRESSED : BODY;
        const float x = static_cast<float>(it.x), y = it.y + dy, w = static_cast<float>(it.w), h = static_cast<float>(it.h);
        if (it.shape == VELK_SHAPE_TEXT) {
            touch_box(gfx, x, y, w, h, body, VELK_BLEND_HALF);
            draw_label(gfx, it, dy, font, inverse_scale);
        } else if (it.shape == VELK_SHAPE_DPAD) {
            draw_dpad(gfx, it, pad->bits, dy);
        } else {
            disc(gfx, x + w / 2, y + h / 2, w / 2, h / 2, body);
            // The picture is 9/16 of the button's height and starts 9/32 above the middle, which
            // centres it: a height of 32 gives 18, starting 9 above.
            const int fh = it.h * 9 / 16;
            const int fy = iround(y + h / 2 - it.h * 9.0f / 32.0f);
            // outline_face takes no vertical offset, so it gets a copy of the item with the offset
            // already added.
            velk_touch_item shifted = it;
            shifted.y = iround(y);
            // The outline is the fallback, drawn only when velk_hud_face returns 0.
            if (!velk_hud_face(gfx, pad->side, it.x, fy, it.w, fh, FACE_CODE[it.shape], 1))
                outline_face(gfx, shifted);
        }
    }
    if (screen)
        velk_gfx_screen_end(gfx);
}
