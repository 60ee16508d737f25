// The touch pad's layout editor: one finger drags an item, two pinch a block
// larger or smaller, items snap to each other's lines and push each other
// aside, and four buttons finish, reset, switch snapping and undo. It edits
// its own copy of the placement; the engine stores it when the editor is done.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "ui/touch.h"
#include "ui/touch_local.h"
#include "ui/ui_text.h"

namespace {

constexpr int SNAP_DISTANCE = 5;      // an offer closer than this wins
constexpr int SIZE_SNAP = 4;          // a pinched size this close to the other block's takes it
// Share of the gap to the wanted size that one update closes during a pinch. With 200 held and 300
// wanted, the size goes to 235 and then to 257.75, so a jittery finger does not make the block
// jump.
constexpr float PINCH_EASE = 0.35f;
// On a 1280 x 720 screen this makes the smallest block 135 pixels.
constexpr float MIN_BLOCK = 0.1875f;  // of the screen's smaller side
constexpr int BUTTON_W = 92;
constexpr std::int64_t NO_TOUCH = -1; // the id of no touch
// Limits the touches that can drag or pinch; buttons_step still looks through the whole list it is
// given.
constexpr int MAX_TOUCHES = 10;

struct box {
    float x0, y0, x1, y1;
};

box box_of(const velk_touch_rect &r)
{
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.w),
            static_cast<float>(r.y + r.h)};
}

// The comparisons are strict, so boxes that merely share an edge do not overlap. edit_place
// depends on this: it pushes an item flush against an obstacle and then expects that spot to count
// as free.
bool overlaps(const box &a, const box &b)
{
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// An item that is not in use is skipped by grabbing, snapping, pushing and drawing alike, so an
// unseen SELECT can neither be hit nor block another item.
bool item_used(int item)
{
    return item != VELK_TOUCH_SELECT || touch_state_get().controller;
}

// Reads the edited copy, not the placement in the module state. An entry of size 0 yields the
// default rectangle, which is why a zeroed placement is a valid one.
velk_touch_rect rect_of(const velk_touch_edit *ed, int item, int W, int H)
{
    return touch_rect_of(ed->placement, item, W, H);
}

// The item's width and height under the edited placement.
void edit_item(const velk_touch_edit *ed, int item, int W, int H, float *w, float *h)
{
    const velk_touch_rect r = rect_of(ed, item, W, H);
    *w = static_cast<float>(r.w);
    *h = static_cast<float>(r.h);
}

// One box around all four buttons, the gaps between them included, so that no item can be parked
// in a gap.
box buttons_box(int W)
{
    velk_touch_rect b[4];
    velk_touch_edit_buttons(W, b);
    box out = box_of(b[0]);
    for (int i = 1; i < 4; i++) {
        const box o = box_of(b[i]);
        out = {std::min(out.x0, o.x0), std::min(out.y0, o.y0), std::max(out.x1, o.x1), std::max(out.y1, o.y1)};
    }
    return out;
}

// Moves (and for a block resizes) an item to the wanted centre, kept on the
// screen and pushed out of the obstacles; stored as fractions.
void edit_place(velk_touch_edit *ed, int item, int W, int H, float cx, float cy, float size)
{
    const touch_state &st = touch_state_get();
    const touch_metrics m = touch_metrics_get();
    const int small = std::min(W, H);
    const bool block = item == VELK_TOUCH_DPAD || item == VELK_TOUCH_FACE;
    float w, h;
    if (block) {
        size = std::min(size, static_cast<float>(touch_largest(W, H)));
        // The minimum is applied last and therefore wins on a screen whose largest block would be
        // smaller than it.
        size = std::max(size, small * MIN_BLOCK);
        w = h = size;
    } else {
        w = static_cast<float>(m.pause_w);
        h = static_cast<float>(m.pause_h);
    }
    const float A = static_cast<float>(st.area);
    // The upper bound is raised to at least the lower one because std::clamp requires ordered
    // bounds. An item 140 wide on a screen 100 wide gets 70 for both and so starts at the left
    // edge. Vertically the range begins below the reserved band.
    auto clamp_centre = [&](float &x, float &y) {
        x = std::clamp(x, w / 2, std::max(w / 2, W - w / 2));
        y = std::clamp(y, A + h / 2, std::max(A + h / 2, H - h / 2));
    };
    clamp_centre(cx, cy);
    // Room for the items plus one more entry for the box of the buttons.
    box obstacles[VELK_TOUCH_PLACES + 1];
    int n = 0;
    // With snapping off the items may lie over one another, and only the buttons can still push.
    if (ed->snap)
        for (int o = 0; o < VELK_TOUCH_PLACES; o++)
            if (o != item && item_used(o))
                obstacles[n++] = box_of(rect_of(ed, o, W, H));
    // When the reserved band reaches down past the buttons, the clamp already keeps items clear of
    // them and no obstacle is needed.
    const box buttons = buttons_box(W);
    if (A < buttons.y1)
        obstacles[n++] = buttons;
    auto at = [&](float x, float y) { return box{x - w / 2, y - h / 2, x + w / 2, y + h / 2}; };
    auto free_at = [&](float x, float y) {
        for (int i = 0; i < n; i++)
            if (overlaps(at(x, y), obstacles[i]))
                return false;
        return true;
    };
    // A chosen candidate is clear of all obstacles, so the round after a push finds no hit and
    // ends the loop. If no side of the obstacle is free, the clamped centre is stored as it
    // stands.
    for (int round = 0; round < 4; round++) {
        int hit = -1;
        for (int i = 0; i < n && hit < 0; i++)
            if (overlaps(at(cx, cy), obstacles[i]))
                hit = i;
        if (hit < 0)
            break;
        const box &o = obstacles[hit];
        // Flush left, right, above and below the obstacle, each moving along one axis. With an
        // obstacle from x 100 to 200 and an item 40 wide, the centre goes to 80 or 220.
        float cand[4][2] = {{o.x0 - w / 2, cy}, {o.x1 + w / 2, cy}, {cx, o.y0 - h / 2}, {cx, o.y1 + h / 2}};
        int best = -1;
        float best_d = 0;
        for (int c = 0; c < 4; c++) {
            // Clamp before testing: near the screen's edge the clamp can push the candidate back
            // into the obstacle, and the test then rejects it.
            clamp_centre(cand[c][0], cand[c][1]);
            if (!free_at(cand[c][0], cand[c][1]))
                continue;
            const float dx = cand[c][0] - cx, dy = cand[c][1] - cy, d = dx * dx + dy * dy;
            // The shortest push wins; on a tie the earlier candidate stays.
            if (best < 0 || d < best_d) {
                best = c;
                best_d = d;
            }
        }
        if (best < 0)
            break;
        cx = cand[best][0];
        cy = cand[best][1];
    }
    velk_touch_place &e = ed->placement[item];
    // The centre is a fraction of each side but the size is one of the smaller side, so 180 on a
    // 1280 x 720 screen is stored as 0.25. Small items store 1 because a size of 0 would mean the
    // default place.
    e.x = cx / static_cast<float>(W);
    e.y = cy / static_cast<float>(H);
    e.size = block ? size / static_cast<float>(small) : 1.0f;
}

// Snaps a wanted centre to the other items' lines: each axis takes its
// nearest offer closer than 5 pixels and shows it as a guide.
void snap_centre(velk_touch_edit *ed, int item, int W, int H, float *cx, float *cy)
{
    float w, h;
    edit_item(ed, item, W, H, &w, &h);
    // Starting at the limit with a strict comparison means an offer exactly 5 pixels away is
    // refused. Without a closer offer the centre goes back unchanged.
    float best_x = SNAP_DISTANCE, best_y = SNAP_DISTANCE;
    float to_x = *cx, to_y = *cy;
    ed->guide_x = ed->guide_y = -1;
    for (int o = 0; o < VELK_TOUCH_PLACES; o++) {
        if (o == ed->dragged || !item_used(o))
            continue;
        const box b = box_of(rect_of(ed, o, W, H));
        const float mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
        // Centre on centre, left on left, right on right, right on left.
        const float xs[4][2] = {{mx, mx}, {b.x0 + w / 2, b.x0}, {b.x1 - w / 2, b.x1}, {b.x0 - w / 2, b.x0}};
        // The same offers for the vertical axis. Each pair holds the centre to take and the line
        // to show: for a neighbour from 300 to 400 and an item 60 long the centres are 350, 330,
        // 370 and 270, so a wanted 327 becomes 330 with the guide at 300.
        const float ys[4][2] = {{my, my}, {b.y0 + h / 2, b.y0}, {b.y1 - h / 2, b.y1}, {b.y0 - h / 2, b.y0}};
        for (int k = 0; k < 4; k++) {
            // The axes are judged apart, so x may snap to one item while y snaps to another.
            const float dx = std::fabs(xs[k][0] - *cx), dy = std::fabs(ys[k][0] - *cy);
            if (dx < best_x) {
                best_x = dx;
                to_x = xs[k][0];
                ed->guide_x = static_cast<std::int32_t>(std::lround(xs[k][1]));
            }
            if (dy < best_y) {
                best_y = dy;
                to_y = ys[k][0];
                ed->guide_y = static_cast<std::int32_t>(std::lround(ys[k][1]));
            }
        }
    }
    *cx = to_x;
    *cy = to_y;
}

// Besides clearing the guides, this keeps a single finger still resting on the pad from writing
// its item back over a placement that was just reset or undone; it has to touch down anew to grab.
void end_drag(velk_touch_edit *ed)
{
    ed->dragged = -1;
    ed->pinching = 0;
    ed->size_snapped = 0;
    ed->guide_x = ed->guide_y = -1;
}

void fire(velk_touch_edit *ed, int button)
{
    switch (button) {
    case VELK_EDIT_DONE:
        // Raises a flag and leaves open set, so updating and drawing go on until the owner reacts.
        ed->done = 1;
        break;
    case VELK_EDIT_RESET:
        // Entries of size 0 stand for the default places, so zeroing is the whole reset.
        std::memset(ed->placement, 0, sizeof ed->placement);
        end_drag(ed);
        break;
    case VELK_EDIT_SNAP:
        ed->snap = !ed->snap;
        break;
    default:
        // Undo returns to the placement the editor was opened with, not to the previous step. The
        // saved copy is not touched, so undo also works after a reset.
        std::memcpy(ed->placement, ed->undo, sizeof ed->placement);
        end_drag(ed);
        break;
    }
}

bool in_rect(const velk_touch_rect &r, int x, int y)
{
    // The right and bottom edges are excluded, so a point on the border of two touching rectangles
    // belongs to one of them.
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

const velk_touch_point *find_touch(const velk_touch_point *touches, int count, std::int64_t id)
{
    for (int i = 0; i < count; i++)
        if (touches[i].id == id)
            return &touches[i];
    return nullptr;
}

// The buttons: a touch that begins alone inside one arms it; lifted while
// still inside, the button fires. The touch stays the buttons' until it lifts.
void buttons_step(velk_touch_edit *ed, const velk_touch_point *touches, int count, int W)
{
    velk_touch_rect rects[4];
    velk_touch_edit_buttons(W, rects);
    // A lift is recognised by the id being absent from the list. The armed state is copied and
    // cleared before firing, so a release fires once.
    if (ed->armed_id != NO_TOUCH) {
        const velk_touch_point *p = find_touch(touches, count, ed->armed_id);
        if (!p) {
            const int button = ed->armed;
            ed->armed = -1;
            ed->armed_id = NO_TOUCH;
            if (button >= 0)
                fire(ed, button);
        } else if (ed->armed >= 0 && !in_rect(rects[ed->armed], p->x, p->y)) {
            // Sliding out disarms the button but keeps the id. The finger therefore cannot arm it
            // again by sliding back, and the update still withholds it from the items.
            ed->armed = -1;
        }
    }
    if (count == 1 && touches[0].phase == 1)
        for (int b = 0; b < 4; b++)
            if (in_rect(rects[b], touches[0].x, touches[0].y)) {
                ed->armed = b;
                ed->armed_id = touches[0].id;
            }
}

// Resizes one block from the change in finger distance. The first call of a pinch records the
// starting values and returns; later calls scale from those values, so rounding of the stored size
// does not build up.
void pinch_step(velk_touch_edit *ed, const velk_touch_point &a, const velk_touch_point &b, int W, int H)
{
    const float mx = (a.x + b.x) / 2.0f, my = (a.y + b.y) / 2.0f;
    // At least 1, because the starting distance is later a divisor.
    const float dist = std::max(1.0f, std::hypot(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y)));
    // A block already being dragged is the one resized. Otherwise, also when a small item was
    // held, the block whose centre is nearest the point between the fingers takes over and stays
    // chosen while touches remain.
    int block = ed->dragged;
    if (block != VELK_TOUCH_DPAD && block != VELK_TOUCH_FACE) {
        float best = -1;
        for (int k = VELK_TOUCH_DPAD; k <= VELK_TOUCH_FACE; k++) {
            const velk_touch_rect r = rect_of(ed, k, W, H);
            const float dx = r.x + r.w / 2.0f - mx, dy = r.y + r.h / 2.0f - my, d = dx * dx + dy * dy;
            if (best < 0 || d < best) {
                best = d;
                block = k;
            }
        }
        ed->dragged = block;
    }
    const velk_touch_rect r = rect_of(ed, block, W, H);
    if (!ed->pinching) {
        ed->pinching = 1;
        ed->pinch_dist0 = dist;
        ed->pinch_size0 = static_cast<float>(r.w);
        // The centre is kept from the start of the pinch and passed to every resize, so a push at
        // one size does not shift the block for the sizes that follow.
        ed->pinch_cx = r.x + r.w / 2.0f;
        ed->pinch_cy = r.y + r.h / 2.0f;
        ed->smooth_size = ed->pinch_size0;
        return;
    }
    ed->smooth_size += PINCH_EASE * (ed->pinch_size0 * dist / ed->pinch_dist0 - ed->smooth_size);
    // Rounds to an even number so that half the size is a whole pixel: 235 becomes 236 and 257.75
    // becomes 258.
    float wanted = 2.0f * std::floor(ed->smooth_size / 2.0f + 0.5f);
    ed->size_snapped = 0;
    if (ed->snap) {
        const velk_touch_rect other = rect_of(ed, block == VELK_TOUCH_DPAD ? VELK_TOUCH_FACE : VELK_TOUCH_DPAD, W, H);
        // A wanted 236 beside a block of 240 becomes 240. The eased size itself is left alone, so
        // spreading the fingers further pulls the block out of the snap.
        if (std::fabs(wanted - static_cast<float>(other.w)) <= SIZE_SNAP) {
            wanted = static_cast<float>(other.w);
            ed->size_snapped = 1;
        }
    }
    // Skipping changes below one pixel keeps resting fingers from storing the same place again and
    // again.
    if (std::fabs(wanted - static_cast<float>(r.w)) >= 1.0f)
        edit_place(ed, block, W, H, ed->pinch_cx, ed->pinch_cy, wanted);
}

void label(velk_gfx *gfx, const velk_touch_rect &r, const char *text_id, float scale)
{
    const char *text = velk_tr(velk_text(text_id));
    const velk_ascifont *font = velk_hud_font();
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    if (font && velk_ascifont_ready(font)) {
        // A scale of zero or less counts as 1. The width is measured unstretched and multiplied,
        // so the text stays centred when it is stretched.
        const float sx = scale > 0.0f ? scale : 1.0f;
        const int w = static_cast<int>(std::lround(velk_ascifont_width(text, 1) * sx));
        velk_ascifont_draw_sx(font, gfx, 0, 0, cx - w / 2, cy - velk_ascifont_cell(1) / 2, text, 1, sx, 0);
        return;
    }
    velk_ui_text(gfx, cx - velk_ui_text_width(text) / 2, cy - 4, text, 0xFFFFFF);
}

} // namespace

// Starts a session. The placement, if given, must hold a full set of entries, since the whole
// array is copied; null starts from the default places. The fields set to -1 need it after the
// clearing, because 0 is a valid item, button and guide position.
void velk_touch_edit_open(velk_touch_edit *ed, const velk_touch_place *placement)
{
    if (!ed)
        return;
    std::memset(ed, 0, sizeof *ed);
    ed->open = 1;
    ed->snap = 1;
    ed->dragged = -1;
    ed->guide_x = ed->guide_y = -1;
    ed->armed = -1;
    ed->armed_id = NO_TOUCH;
    if (placement)
        std::memcpy(ed->placement, placement, sizeof ed->placement);
    std::memcpy(ed->undo, ed->placement, sizeof ed->undo);
}

// Two rows of two, centred below the top inset. Hit tests, the obstacle box and drawing all take
// the rectangles from here, so they agree for the same width.
void velk_touch_edit_buttons(int width, velk_touch_rect out[4])
{
    if (!out)
        return;
    const touch_metrics m = touch_metrics_get();
    const int gap = m.edge, edge = m.edge, h = m.pause_h;
    int w = BUTTON_W;
    // Narrows both columns equally. At width 200 with an edge of 10, two buttons of 92 and the gap
    // need 194 of the 180 available, so each becomes 85.
    if (2 * w + gap > width - 2 * edge)
        w = (width - gap - 2 * edge) / 2;
    const int y0 = touch_state_get().insets[1] + edge / 2, y1 = y0 + h + gap / 2;
    // The gap is split so that an odd one loses no pixel: 5 puts 2 left of the middle and 3 right
    // of it.
    const int left = width / 2 - gap / 2 - w, right = width / 2 + gap - gap / 2;
    out[VELK_EDIT_RESET] = {left, y0, w, h};
    out[VELK_EDIT_SNAP] = {left, y1, w, h};
    out[VELK_EDIT_UNDO] = {right, y0, w, h};
    out[VELK_EDIT_DONE] = {right, y1, w, h};
}

// One step of the editor: buttons first, then grabbing by new touches, then a pinch with two or
// more fingers or a drag with one. The touch list must hold all fingers now down, since a missing
// id is read as a lift.
void velk_touch_edit_update(velk_touch_edit *ed, const velk_touch_point *touches, int count, int W, int H)
{
    if (!ed || !ed->open || W <= 0 || H <= 0)
        return;
    if (!touches)
        count = 0;
    // Must run before the list is filtered, so that a touch arming a button in this update is
    // already kept from grabbing an item under it.
    buttons_step(ed, touches, count, W);
    // A touch that armed a button does nothing else, even once it has left it.
    velk_touch_point mine[MAX_TOUCHES];
    int n = 0;
    for (int i = 0; i < count && n < MAX_TOUCHES; i++)
        if (ed->armed_id == NO_TOUCH || touches[i].id != ed->armed_id)
            mine[n++] = touches[i];
    if (n == 0) {
        ed->dragged = -1;
        ed->pinching = 0;
        ed->guide_x = ed->guide_y = -1;
        return;
    }
    // Small items come before the blocks, so where the widened areas meet the small one is grabbed
    // and stays reachable.
    static const int ORDER[4] = {VELK_TOUCH_PAUSE, VELK_TOUCH_SELECT, VELK_TOUCH_DPAD, VELK_TOUCH_FACE};
    const int slop = touch_metrics_get().slop;
    for (int t = 0; t < n; t++) {
        const velk_touch_point &p = mine[t];
        // Only a beginning touch can grab. A further finger does not take over while something is
        // held; it turns the drag into a pinch.
        if (p.phase != 1 || (ed->dragged >= 0 && n > 1))
            continue;
        for (int item : ORDER) {
            if (!item_used(item))
                continue;
            const velk_touch_rect r = rect_of(ed, item, W, H);
            if (p.x >= r.x - slop && p.x < r.x + r.w + slop && p.y >= r.y - slop && p.y < r.y + r.h + slop) {
                ed->dragged = item;
                ed->grab_id = p.id;
                // Remembering where the item was gripped keeps its centre from jumping to the
                // finger. Gripped 12 right of the centre, an item follows a finger at 150 with its
                // centre at 138.
                ed->grab_dx = p.x - (r.x + r.w / 2.0f);
                ed->grab_dy = p.y - (r.y + r.h / 2.0f);
                ed->pinching = 0;
                break;
            }
        }
    }
    // The first two free touches form the pinch and further ones are ignored.
    if (n >= 2) {
        pinch_step(ed, mine[0], mine[1], W, H);
        return;
    }
    // Ending the pinch here makes the next second finger record a new starting distance and size.
    ed->pinching = 0;
    const velk_touch_point *p = find_touch(mine, n, ed->grab_id);
    // After a pinch the item goes on moving only if the remaining finger is the one that grabbed
    // it.
    if (ed->dragged < 0 || !p)
        return;
    float cx = p->x - ed->grab_dx, cy = p->y - ed->grab_dy;
    ed->guide_x = ed->guide_y = -1;
    if (ed->snap)
        snap_centre(ed, ed->dragged, W, H, &cx, &cy);
    // The current size is passed along so that a drag moves a block without scaling it.
    const velk_touch_rect r = rect_of(ed, ed->dragged, W, H);
    edit_place(ed, ed->dragged, W, H, cx, cy, static_cast<float>(r.w));
}

void velk_touch_edit_draw_under(const velk_touch_edit *ed, velk_gfx *gfx, int W, int H, int view_x, int view_y,
                                int view_w, int view_h)
{
    // The screen pass is opened last in the condition, so no early return leaves it open.
    if (!ed || !ed->open || !gfx || !velk_gfx_screen_begin(gfx, W, H))
        return;
    const float xs[4] = {0, static_cast<float>(W), static_cast<float>(W), 0};
    const float ys[4] = {0, 0, static_cast<float>(H), static_cast<float>(H)};
    touch_quad(gfx, xs, ys, 0x000000, VELK_BLEND_OPAQUE);
    if (view_w > 0 && view_h > 0)
        touch_frame(gfx, static_cast<float>(view_x), static_cast<float>(view_y), static_cast<float>(view_w),
                    static_cast<float>(view_h), 1.0f, 0xFFFFFF, VELK_BLEND_HALF);
    velk_gfx_screen_end(gfx);
}

void velk_touch_edit_draw_over(const velk_touch_edit *ed, velk_gfx *gfx, const velk_touch_point *touches, int count,
                               int W, int H, float scale)
{
    (void)touches;
    (void)count;
    if (!ed || !ed->open || !gfx)
        return;
    // Without a screen pass (the software picture) the frame is the window.
    const bool screen = velk_gfx_screen_begin(gfx, W, H);
    for (int item = 0; item < VELK_TOUCH_PLACES; item++) {
        if (!item_used(item))
            continue;
        const velk_touch_rect r = rect_of(ed, item, W, H);
        const float x = static_cast<float>(r.x), y = static_cast<float>(r.y);
        const float w = static_cast<float>(r.w), h = static_cast<float>(r.h);
        // The held item gets a thicker outline, whose colour changes while its size is snapped to
        // the other block's.
        if (item == ed->dragged)
            touch_frame(gfx, x, y, w, h, 2.0f, ed->size_snapped ? 0x40C0FF : 0xFFD040, VELK_BLEND_OPAQUE);
        else
            touch_frame(gfx, x, y, w, h, 1.0f, 0xFFFFFF, VELK_BLEND_HALF);
    }
    if (ed->guide_x >= 0)
        touch_box(gfx, static_cast<float>(ed->guide_x), 0, 1, static_cast<float>(H), 0x40C0FF, VELK_BLEND_OPAQUE);
    if (ed->guide_y >= 0)
        touch_box(gfx, 0, static_cast<float>(ed->guide_y), static_cast<float>(W), 1, 0x40C0FF, VELK_BLEND_OPAQUE);
    velk_touch_rect rects[4];
    velk_touch_edit_buttons(W, rects);
    // Indexed by button number, so the order must match the VELK_EDIT_ values. The empty slot is
    // the snap button, whose text depends on its state.
    static const char *const TEXTS[4] = {"touch.done", "touch.reset", nullptr, "touch.undo"};
    for (int b = 0; b < 4; b++) {
        std::uint32_t body = ed->armed == b ? 0x707070 : 0x303030;
        // The pressed shade takes precedence over the one that shows snapping is on.
        if (b == VELK_EDIT_SNAP && ed->snap && ed->armed != b)
            body = 0x205070;
        const velk_touch_rect &r = rects[b];
        touch_box(gfx, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w),
                  static_cast<float>(r.h), body, VELK_BLEND_OPAQUE);
        label(gfx, r, b == VELK_EDIT_SNAP ? (ed->snap ? "touch.snap_on" : "touch.snap_off") : TEXTS[b], scale);
    }
    if (screen)
        velk_gfx_screen_end(gfx);
}
