// The two-player versus screen's picture: the noise, the dancer cells with
// the cursors and tags, the stage-name columns, the stage picture (custom
// stages' previews cached until the per-screen art is released), the title
// band and heading, the bottom bar and the exit marks.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "codec/image.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "extract/roster.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_draw.h"
#include "fe/fe_layer_local.h"
#include "fe/fe_screen.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "script/custom_stage.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/ui_tree.h"
#include "ui/upload.h"
#include "util/blob.h"
#include "util/fixed.h"
#include "util/log.h"

namespace {

// The exit marks' glyphs: 5 rows of 3 bits, bit 4 the left column.
const int GLYPH_P[5] = {7, 5, 7, 4, 4};
// Indexed by side: side 0 shows a 1 and side 1 a 2. A row of 6 is binary 110 and fills the left
// and middle columns.
const int GLYPH_DIGITS[2][5] = {{2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}};

// A texture of 0 means there is no picture. tried tells a stage not looked at yet from one whose
// picture is absent or failed.
struct preview {
    std::uint32_t texture;
    int w, h;
    std::uint8_t tried;
};
preview g_previews[VELK_ROSTER_SIZE];

// What the helpers need for one frame. E is the extra width on each side of the 512-pixel picture,
// and oy is the view's vertical origin.
struct vs_frame {
    const velk_fe *fe;
    const velk_fe_art *art;
    velk_gfx *gfx;
    velk_vs_intro in;
    int W, E, oy;
    bool wide;
};

void fill(const vs_frame &s, int x, int y, int w, int h, std::uint32_t rgb)
{
    // Adds the vertical origin, so callers pass y as the layout tree gives it; direct sprite and
    // hit calls must add s.oy themselves.
    velk_fe_fill_blend(s.gfx, x, s.oy + y, w, h, rgb, 0);
}

// A wide view stretches a start x away from its rest: t is the distance the
// layout gives from the rest to where the move starts.
int stretch(int x, int rest, int t, int E)
{
    // With rest 100, t 50 and E 60, the start x of 50 becomes 100 - 50 * 110 / 50 = -10, which is
    // 60 further out, while x = 100 stays. A t below 1 returns x unchanged and avoids dividing by
    // zero.
    return t >= 1 ? rest + (x - rest) * (t + E) / t : x;
}

// A stage's name in the list: its owner's name, else its code.
const char *stage_list_name(int id)
{
    const int dancer = velk_stage_dancer(id);
    if (dancer >= 0)
        return velk_fe_dancer_name(dancer);
    const char *code = velk_stage_code(id);
    return code ? code : "";
}

// Returns the cached preview, loading it on the first request, or null when the stage has none.
const preview *stage_preview(velk_gfx *gfx, int id)
{
    if (id < 0 || id >= VELK_ROSTER_SIZE)
        return nullptr;
    preview &p = g_previews[id];
    if (!p.tried) {
        // Set before loading, so a missing or bad picture is not read again on each frame.
        p.tried = 1;
        const char *code = velk_stage_code(id);
        velk_custom_stage def{};
        if (code && code[0] && velk_custom_stage_get(code, &def) && def.select_image[0]) {
            blob b{};
            const int read = blob_read_file(&b, def.select_image);
            if (read)
                p.texture = static_cast<std::uint32_t>(velk_upload_image(gfx, b.data, b.length, &p.w, &p.h));
            // Reached when the file could not be read as well as when the upload gave no texture;
            // the report gets the data only if the read worked.
            if (!p.texture) {
                char who[64];
                std::snprintf(who, sizeof who, "stage %s: select_image", code);
                velk_image_refuse(read ? b.data : nullptr, b.length, who, def.select_image, nullptr);
            }
            blob_free(&b);
        }
    }
    return p.texture ? &p : nullptr;
}

// A 2-pixel frame: bars left and right of x..x + w from y0 over y1 - y0 + 1,
// lines along its top (y0) and bottom (y1 - 1).
void frame_lines(const vs_frame &s, int x, int w, int y0, int y1, std::uint32_t rgb)
{
    // The side bars lie outside x..x + w. With y0 = 10 and y1 = 19 they cover ten rows and the
    // bottom line covers 18 and 19, so it ends level with them.
    if (y1 >= y0) {
        fill(s, x - 2, y0, 2, y1 - y0 + 1, rgb);
        fill(s, x + w, y0, 2, y1 - y0 + 1, rgb);
    }
    if (w > 0) {
        fill(s, x, y0, w, 2, rgb);
        fill(s, x, y1 - 1, w, 2, rgb);
    }
}

// The row of a stage art index in its column (0..4, 5 for the extra names).
int art_row(int a)
{
    return a >= 10 ? 5 : a % 5;
}

int art_column(int a)
{
    // Index 7 is column 1, row 2; index 11 is column 1, row 5. A negative index would also give
    // column 0, so callers test for it first.
    return a >= 10 ? a - 10 : a / 5;
}

} // namespace

void velk_fe_vs_previews_release(velk_gfx *gfx)
{
    for (preview &p : g_previews) {
        // Without a gfx the handle is dropped and not freed. Clearing the entry also clears tried,
        // so the next request loads the picture again.
        if (p.texture && gfx)
            velk_gfx_free_texture(gfx, static_cast<velk_texture_id>(p.texture));
        p = preview{};
    }
}

// Places everything in a layout tree first and then draws from the nodes, found through the
// indexes kept while building. Adding or moving a box in the first half therefore affects the
// second.
void velk_fe_draw_versus_art_inner(const velk_fe *fe, const velk_fe_art *art, velk_gfx *gfx, int W)
{
    vs_frame s{};
    s.fe = fe;
    s.art = art;
    s.gfx = gfx;
    s.W = W;
    // A view 768 wide gives E = 128. Stretching starts at 514, where E is at least 1.
    s.E = (W - 512) / 2;
    s.wide = W >= 514;
    s.oy = velk_gfx_origin_y(gfx);
    velk_fe_drawn_vs(fe, &s.in);
    const velk_vs_intro &in = s.in;
    const int E = s.E, last = in.last_phase;
    if (last >= 12)
        return;
    // 3. The collapse.
    auto vnoise = [&](int x, int y, int w, int h, int shade) {
        // The texture offset follows x - E, which ties the pattern to the 512-pixel picture and
        // not to the left edge of the strip.
        velk_fe_draw_noise(art->vs_noise, gfx, x, s.oy + y, w, h, velk_fe_wrap128(in.noise_u + x - E), in.noise_v, in.blink,
                           shade);
    };
    if (last == 11) {
        // Takes the cosine as 4096 for 1: the line shrinks from 513 pixels to 1, scaled to W in a
        // wide view.
        int w = 512 * velk_icos(in.collapse) / 4096 + 1;
        if (s.wide)
            w = W * w / 512;
        w = std::max(w, 1);
        vnoise((W - w) / 2, 127, w, 1, 255);
        return;
    }
    if (last == 10) {
        // At a cosine of 4096 the noise is 256 rows high from y 0; at 0 it is one row at y 127,
        // with the shade grown from 128 to 255. That is the line the next phase narrows.
        const int h = 255 * velk_icos(in.collapse) / 4096;
        vnoise(s.wide ? 0 : E, (255 - h) / 2, s.wide ? W : 512, h + 1, 128 + 127 * velk_isin(in.collapse) / 4096);
        return;
    }

    // 1. The tag places: 0 none, 1 on the stage, 2 on the cursor's cell.
    const int count = velk_fe_vs_cell_count();
    const int page0 = fe->vs_page * VELK_VS_CELLS;
    int tag_at[2] = {};
    for (int side = 0; side < 2; side++) {
        // A side that asks to leave has no tag here; its mark appears at the bottom bar. A cursor
        // on another page leaves the place at 0.
        if (fe->quit_ask[side])
            continue;
        if (fe->stage_chooser == side)
            tag_at[side] = 1;
        else if (fe->vs_cursor[side] >= page0 && fe->vs_cursor[side] < page0 + VELK_VS_CELLS)
            tag_at[side] = 2;
    }
    // Two tags on one cell take their places from another layout entry, so they do not cover each
    // other's normal position.
    const bool same_cell = tag_at[0] == 2 && tag_at[1] == 2 && fe->vs_cursor[0] == fe->vs_cursor[1];

    // 2. The layout tree.
    const std::int16_t *start = velk_layv("vs_intro.start"), *names_x = velk_layv("versus.names_x");
    const std::int16_t *cell = velk_layv("versus.cell"), *cell_x = velk_layv("versus.cell_x");
    const std::int16_t *cell_y = velk_layv("versus.cell_y"), *panel = velk_layv("versus.panel");
    const std::int16_t *stage_pic = velk_layv("versus.stage_pic"), *tag_stage = velk_layv("versus.tag_stage");
    const std::int16_t *tag_cell = velk_layv(same_cell ? "versus.tag_same" : "versus.tag_cell");
    const int pitch = velk_lay_i("versus.name_pitch", 0), name_h = velk_lay_i("versus.name_h", 0);
    int names_n = 0;
    const std::int16_t *names = velk_lay_quiet("versus.names", &names_n);
    // Four numbers for each name: x, the two sheet coordinates and the width. Entries past the end
    // read as 0, and a width of 0 skips the name when drawing.
    auto name_of = [&](int a, int k) { return names && 4 * a + k < names_n ? names[4 * a + k] : 0; };
    int win_n = 0;
    const std::int16_t *win = velk_fe_lang_key("versus.tag_win", &win_n);
    const int tag_w = win && win_n >= 5 ? win[3] : 0, tag_h = win && win_n >= 5 ? win[4] : 0;
    int head_n = 0;
    const std::int16_t *head = velk_fe_lang_key("versus.head", &head_n);
    // Five leading numbers are followed by five for each piece, so 15 numbers make 2 pieces and
    // fewer than 10 make none.
    const int heads = head && head_n >= 10 ? (head_n - 5) / 5 : 0;

    velk_ui_node nodes[64];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, 64);
    velk_fe_open_composition(&t, "versus", "versus.composition", in.shake_x, in.shake_y);
    auto node = velk_fe_float_box;
    int column[2] = {};
    for (int c = 1; c >= 0; c--) {
        int x = c ? in.name2_x : in.name1_x;
        if (s.wide) {
            if (c == 0 && x < names_x[0])
                x = stretch(x, names_x[0], names_x[0] - start[1], E);
            else if (c == 1 && x > names_x[1])
                x = stretch(x, names_x[1], start[2] - names_x[1], E);
        }
        // The spread drives the columns apart, the left one further left and the right one further
        // right.
        x += c ? 2 * in.spread : -2 * in.spread;
        velk_ui_box b = node("versus.names", x, velk_lay_i("versus.names_y", 0), 0, 0);
        // The drawing code counts from this index: the panel is the next node and the five names
        // follow it. Keep the order in which these boxes are added.
        column[c] = velk_ui_open(&t, &b);
        b = node("versus.panel", panel[0], panel[1], panel[2], panel[3]);
        velk_ui_leaf(&t, &b);
        for (int r = 0; r < 5; r++) {
            const int a = 5 * c + r;
            b = node("versus.name", name_of(a, 0), r * pitch, name_of(a, 3), name_h);
            velk_ui_leaf(&t, &b);
        }
        velk_ui_close(&t);
    }
    velk_ui_box b = node("versus.stage", velk_lay_i("versus.stage", 0), in.stage_y + in.spread, stage_pic[0], stage_pic[1]);
    const int stage = velk_ui_open(&t, &b);
    // -1 means no tag box. A side has at most one, either on the stage or on a cell.
    int stage_tag[2] = {-1, -1};
    for (int side = 1; side >= 0; side--)
        if (tag_at[side] == 1) {
            b = node("versus.tag", tag_stage[side], tag_stage[2], tag_w, tag_h);
            stage_tag[side] = velk_ui_leaf(&t, &b);
        }
    velk_ui_close(&t);
    int cells[VELK_VS_CELLS] = {}, cell_tag[2] = {-1, -1};
    for (int k = 0; k < VELK_VS_CELLS; k++) {
        const int o = cell_x[0] + (k % 7) * cell_x[1];
        int x = in.cells[k];
        // A cell is stretched only while it is away from its resting place o, with the distance
        // taken from the side it comes from.
        if (s.wide && x != o)
            x = stretch(x, o, x < o ? o - start[4] : start[5] - o, E);
        // The factor runs from -7 to -1 in the upper row and from 1 to 7 in the lower, so the rows
        // fly apart to the left and right and no cell stays put.
        x += in.spread * (k < 7 ? k - 7 : k - 6);
        b = node("versus.cell", x, cell_y[k < 7 ? 0 : 1], cell[0], cell[1]);
        cells[k] = velk_ui_open(&t, &b);
        for (int side = 1; side >= 0; side--)
            if (tag_at[side] == 2 && fe->vs_cursor[side] == page0 + k) {
                b = node("versus.tag", tag_cell[side], tag_cell[2] + (same_cell && side == 1 ? 1 : 0), tag_w, tag_h);
                cell_tag[side] = velk_ui_leaf(&t, &b);
            }
        velk_ui_close(&t);
    }
    int hx = in.header + 2 * in.spread;
    // A header at start[0] lands 2 * E further along and one at 0 stays at 0. start[0] is tested
    // because it is the divisor.
    if (s.wide && start[0] != 0)
        hx = in.header * (start[0] + 2 * E) / start[0] + 2 * in.spread;
    b = node("versus.header", hx, velk_lay_i("versus.header_dy", 0), 0, 0);
    const int header = velk_ui_open(&t, &b);
    // These leaves must follow the header box directly, since the drawing finds them at header + 1
    // + g.
    for (int g = 0; g < heads; g++) {
        const std::int16_t *h = head + 5 + 5 * g;
        // Subtracting the piece's height puts all lower edges on one line: a piece 12 high starts
        // at label_dy + 6 and ends at label_dy + 18.
        b = node("versus.head", h[0], velk_lay_i("header.label_dy", 0) - h[4] + 18, h[3], h[4]);
        velk_ui_leaf(&t, &b);
    }
    velk_ui_close(&t);
    // The header has been closed already; these two closes are for the boxes opened by
    // velk_fe_open_composition.
    velk_ui_close(&t);
    velk_ui_close(&t);
    // Without a layout there are no positions, so not even the backdrop is drawn.
    if (!velk_ui_tree_run(&t, 0, 0, W, 256))
        return;

    // 4. The backdrop.
    vnoise(s.wide ? 0 : E, 0, s.wide ? W : 512, 256, last == 0 ? in.fade : 128);

    const int a_cursor = velk_fe_vs_stage_art(fe->stage_cursor);
    const std::uint32_t stage_rgb = velk_fe_vs_stage_frame_rgb(fe);
    const bool japanese = velk_edition_get()->japanese_text == 1;
    // 5. The stage columns, 6. the stage picture.
    if (last >= 3 && last <= 8) {
        const std::int16_t *mark = velk_layv("versus.name_mark"), *extra = velk_layv("versus.name_extra");
        const int stages = velk_fe_vs_stage_count();
        // Touching a stage works for side 0 alone, and only while that side chooses the stage; the
        // tick passes a pointed stage to no other side.
        const bool stage_hits = last <= 5 && fe->vs_state[0] == 1 && !fe->quit_ask[0];
        for (int c = 1; c >= 0; c--) {
            const velk_ui_node &col = nodes[column[c]], &pn = nodes[column[c] + 1];
            fill(s, pn.x, pn.y, pn.w, pn.h, 0);
            frame_lines(s, pn.x, pn.w, col.y + panel[4], col.y + panel[5], 0x0000FF);
            // A width of -1 means the chosen stage is not in this column, and no mark is drawn.
            int mark_x = 0, mark_w = -1;
            for (int r = 4; r >= 0; r--) {
                const velk_ui_node &n = nodes[column[c] + 2 + r];
                const int a = 5 * c + r;
                if (name_h > 0 && art->vs_sheet && name_of(a, 3) > 0) {
                    // The half setting is shared paint state, so it is put back after each name.
                    const std::uint8_t half = velk_fe_paint.half;
                    velk_fe_paint.half = japanese ? 1 : half;
                    velk_fe_sprite_uvs_th(gfx, art->vs_sheet, 0, n.x, s.oy + n.y, name_of(a, 1), name_of(a, 2),
                                          name_of(a, 3), name_h, name_h, 0, 128);
                    velk_fe_paint.half = half;
                }
                if (a == a_cursor) {
                    mark_x = name_of(a, 0);
                    mark_w = name_of(a, 3);
                }
            }
            for (int i = 0; i < stages; i++) {
                // The sixth row shows the first open stage whose art index is 10 + c; the break at
                // the end of the loop leaves out later ones.
                if (velk_fe_vs_stage_art(i) != 10 + c || !velk_fe_vs_stage_open(fe, i))
                    continue;
                const char *name = stage_list_name(velk_fe_vs_stage_id(i));
                // A name that is too long is squeezed and not cut: 120 measured with 90 allowed is
                // drawn at 0.75. The plus turns the 16-bit number into an int, as std::min needs
                // two equal types.
                const int measured = velk_ascifont_width(name, 2), w = std::min(measured, +extra[1]);
                if (measured > 0 && w > 0) {
                    velk_ascifont_depth = velk_fe_paint.depth;
                    velk_ascifont_draw_sx(&art->ascii_font, gfx, 0, s.oy, col.x + extra[0] - w / 2, col.y + 5 * pitch,
                                          name, 2, static_cast<float>(w) / static_cast<float>(measured), 0);
                    velk_ascifont_depth = 0;
                }
                if (10 + c == a_cursor) {
                    mark_x = extra[0] - w / 2;
                    mark_w = w;
                }
                break;
            }
            // The mark shows once a side has the stage choice, not while both still choose
            // dancers.
            if (mark_w >= 0 && a_cursor >= 0 && art_column(a_cursor) == c && fe->stage_chooser >= 0) {
                const int row = art_row(a_cursor);
                // mark[1] and mark[2] are the first and last rows of the frame, both included,
                // hence the + 1.
                const int top = col.y + row * pitch + mark[1], h = mark[2] - mark[1] + 1;
                const int x0 = col.x + mark_x - mark[0] - 2;
                fill(s, x0, top, 2, h, stage_rgb);
                fill(s, x0 + 2 + mark_w + 2 * mark[0], top, 2, h, stage_rgb);
                fill(s, x0 + 2, top, mark_w + 2 * mark[0], 2, stage_rgb);
                fill(s, x0 + 2, col.y + row * pitch + mark[2] - 1, mark_w + 2 * mark[0], 2, stage_rgb);
            }
            if (stage_hits)
                for (int i = 0; i < stages; i++) {
                    const int a = velk_fe_vs_stage_art(i);
                    if (a < 0 || art_column(a) != c || !velk_fe_vs_stage_open(fe, i))
                        continue;
                    const int row = art_row(a), x0 = col.x + panel[0];
                    // The area spans the panel's width and one pitch, starting 2 above the row.
                    // Neighbouring rows meet without a gap, so a touch between two names still
                    // hits one.
                    velk_hit_add(VELK_HIT_STAGE, i, x0, s.oy + col.y - 2 + row * pitch, x0 + panel[2],
                                 s.oy + col.y - 2 + (row + 1) * pitch);
                }
            // Column 0 is the last pass, so the stage picture is drawn once and after both
            // columns.
            if (c == 0) {
                const velk_ui_node &sn = nodes[stage];
                frame_lines(s, sn.x, stage_pic[0], sn.y + stage_pic[2], sn.y + stage_pic[3], stage_rgb);
                if (last < 6 && fe->vs_state[0] == 1 && !fe->quit_ask[0])
                    velk_hit_add(VELK_HIT_SWIPE, 0, sn.x, s.oy + sn.y, sn.x + stage_pic[0], s.oy + sn.y + stage_pic[1]);
                const int id = velk_fe_vs_stage_id(fe->stage_cursor);
                // The picture comes from the art if it has one for this index, then from the
                // stage's own preview, and otherwise from a black box with its name.
                if (a_cursor >= 0 && a_cursor <= 10 && a_cursor < VELK_FE_ART_VS_STAGES && art->vs_stages[a_cursor]) {
                    velk_fe_sprite_uv(gfx, art->vs_stages[a_cursor], 0, sn.x, s.oy + sn.y, stage_pic[0], stage_pic[1],
                                      0, 0, static_cast<float>(stage_pic[0]), static_cast<float>(stage_pic[1]), 128);
                } else if (const preview *p = stage_preview(gfx, id)) {
                    // The preview is drawn at shade 128, and the old shade is put back for what
                    // follows.
                    const int shade = velk_fe_paint.shade;
                    velk_fe_paint.shade = 128;
                    velk_fe_sprite_uv(gfx, p->texture, 0, sn.x, s.oy + sn.y, stage_pic[0], stage_pic[1], 0, 0,
                                      static_cast<float>(p->w), static_cast<float>(p->h), 128);
                    velk_fe_paint.shade = shade;
                } else {
                    fill(s, sn.x, sn.y, stage_pic[0], stage_pic[1], 0);
                    // A cursor without a stage id leaves the box black.
                    if (id >= 0) {
                        // A stage named in words, most often after its
                        // dancer: the caption says the box is the stage.
                        const char *caption = velk_label("loading.stage");
                        velk_ascifont_draw(&art->ascii_font, gfx, 0, s.oy,
                                           sn.x + velk_lay_i("versus.stage_caption", 0) -
                                               velk_ascifont_width(caption, 1) / 2,
                                           sn.y + velk_lay_i("versus.stage_caption", 1), caption, 1, 1);
                        const char *name = velk_fe_stage_name(id);
                        velk_ascifont_draw(&art->ascii_font, gfx, 0, s.oy,
                                           sn.x + velk_lay_i("versus.stage_text", 0) - velk_ascifont_width(name, 2) / 2,
                                           sn.y + velk_lay_i("versus.stage_text", 1), name, 2, 0);
                    }
                }
            }
        }
    }
    // 7. The cells.
    const std::int16_t *cell_hit = velk_layv("versus.cell_hit"), *cell_text = velk_layv("versus.cell_text");
    if (last >= 2 && last <= 8)
        for (int i = VELK_VS_CELLS - 1; i >= 0; i--) {
            const int j = page0 + i;
            // The last page may be short: with 20 cells, page 1 shows 14 to 19. The other boxes
            // are in the tree but are not drawn and take no touches.
            if (j >= count)
                continue;
            const velk_ui_node &n = nodes[cells[i]];
            fill(s, n.x, n.y, n.w, n.h, 0);
            frame_lines(s, n.x, n.w, n.y + cell[2], n.y + cell[3], 0x0000FF);
            // A closed cell keeps its black ground and blue frame and shows neither picture nor
            // name.
            if (velk_fe_vs_cell_open(fe, j)) {
                const int picture = velk_fe_vs_cell_picture(velk_fe_vs_cell_art(j));
                const std::uint32_t tex = picture >= 0 ? art->vs_cells[picture] : 0;
                if (tex) {
                    velk_fe_sprite_uv(gfx, tex, 0, n.x, s.oy + n.y, n.w, n.h, 0, 0, static_cast<float>(n.w),
                                      static_cast<float>(n.h), 128);
                } else {
                    fill(s, n.x, n.y, n.w, n.h, 0x101828); // (shade / 8, 3 shade / 16, 5 shade / 16)
                    const int dancer = velk_fe_vs_cell_dancer(j);
                    const velk_character_rec *rec = dancer >= 0 ? velk_content_character_id(dancer) : nullptr;
                    // The name falls back from the character record to the roster code and then to
                    // an empty text, which measures nothing and is skipped.
                    const char *name = rec && rec->name[0] ? rec->name : dancer >= 0 && dancer < VELK_ROSTER_SIZE ? g_roster.codes[dancer] : "";
                    const int measured = velk_ascifont_width(name, 1), w = std::min(measured, +cell_text[2]);
                    if (measured > 0 && w > 0)
                        velk_ascifont_draw_sx(&art->ascii_font, gfx, 0, s.oy, n.x + cell_text[0] - w / 2,
                                              n.y + cell_text[1], name, 1,
                                              static_cast<float>(w) / static_cast<float>(measured), 0);
                }
            }
            // Cells are added whether open or closed; the index passed is the cell's number over
            // all pages, not its place on this one.
            if (last >= 3 && last <= 5)
                velk_hit_add(VELK_HIT_VERSUS, j, n.x + cell_hit[0], s.oy + n.y + cell_hit[1], n.x + cell_hit[2],
                             s.oy + n.y + cell_hit[3]);
        }
    if (last >= 3 && last <= 8) {
        // 8. The cursors, 9. the tags.
        for (int side = 1; side >= 0; side--) {
            const int j = fe->vs_cursor[side];
            // This test also protects the cells lookup below, as a cursor on another page has no
            // node here.
            if (fe->quit_ask[side] || j < page0 || j >= page0 + VELK_VS_CELLS || j >= count)
                continue;
            const velk_ui_node &n = nodes[cells[j - page0]];
            // The shade is clamped to a byte because it is shifted into the colour: 128 gives
            // 0x800000 for side 1 and 0x808000 for side 0. Side 0 is drawn last and ends on top
            // when both share a cell.
            const std::uint32_t v = static_cast<std::uint32_t>(std::clamp(velk_fe_vs_cursor_shade(fe, side), 0, 255));
            frame_lines(s, n.x, n.w, n.y + cell[2], n.y + cell[3], side ? v << 16 : v << 16 | v << 8);
        }
        if (win && win_n >= 5)
            for (int side = 1; side >= 0; side--) {
                const int leaf = stage_tag[side] >= 0 ? stage_tag[side] : cell_tag[side];
                if (leaf < 0)
                    continue;
                // Side 1 has its own sheet row when the entry holds a sixth number, and otherwise
                // shares the row of side 0.
                const int u = win[side], v = side && win_n >= 6 ? win[5] : win[2];
                velk_fe_sprite_uvs_th(gfx, art->vs_sheet, side ? 9 : 8, nodes[leaf].x, s.oy + nodes[leaf].y, u, v,
                                      win[3], win[4], win[4], 0, 128);
            }
    }
    // 10. The heading.
    if (last >= 1 && last <= 9) {
        const velk_ui_node &hn = nodes[header];
        velk_fe_draw_band(art->vs_panel, gfx, W, hn.x, s.oy + hn.y, 0);
        for (int g = 0; g < heads; g++) {
            const std::int16_t *h = head + 5 + 5 * g;
            velk_fe_sprite_uvs_th(gfx, art->vs_sheet, 1, nodes[header + 1 + g].x, s.oy + nodes[header + 1 + g].y, h[1],
                                  h[2], h[3], h[4], h[4], 0, 128);
        }
    }
    // 11. The bottom bar and the exit marks left of its exit button.
    if (last >= 3 && last <= 5) {
        velk_fe_draw_bar_ex(art, gfx, nullptr, velk_text("bar.exit"), 0);
        velk_bar_button buttons[VELK_BAR_BUTTONS];
        const int n = velk_fe_bar_buttons(buttons);
        // If the bar has no back button, the marks are placed from the right edge of the view.
        int tags_x = W;
        for (int i = 0; i < n; i++)
            if (buttons[i].name && std::strcmp(buttons[i].name, "back") == 0)
                tags_x = buttons[i].x;
        // The marks are drawn at depth 0, and the old depth is restored after the loop.
        const std::uint16_t depth = velk_fe_paint.depth;
        velk_fe_paint.depth = 0;
        const int y0 = velk_gfx_view_bottom(gfx) - velk_lay_i("bar.h", 0) / 2 + velk_lay_i("bar.tags", 1);
        for (int slot = 0; slot < 2; slot++) {
            // Slots follow the order of asking, so the side that asked first stands on the left;
            // -1 marks a free slot.
            const int side = fe->quit_order[slot];
            if (side < 0 || side > 1 || !fe->quit_ask[side])
                continue;
            // A mark is 14 wide: two glyphs 8 apart, each of three 2-pixel columns. The slots
            // start at -32 and -14, which leaves 4 between the marks and ends the second exactly
            // at the bar.tags distance from the button.
            const int x = tags_x - velk_lay_i("bar.tags", 0) - 32 + 18 * slot;
            // Red for side 1 and yellow for side 0, the hues of their cursors.
            const std::uint32_t rgb = side ? 0xFF0000 : 0xFFFF00;
            for (int g = 0; g < 2; g++) {
                const int *glyph = g ? GLYPH_DIGITS[side] : GLYPH_P;
                for (int r = 0; r < 5; r++)
                    for (int bit = 0; bit < 3; bit++)
                        if (glyph[r] & (4 >> bit))
                            velk_fe_fill_blend(gfx, x + 8 * g + 2 * bit, y0 + 2 * r, 2, 2, rgb, 0);
            }
        }
        velk_fe_paint.depth = depth;
    }
}
