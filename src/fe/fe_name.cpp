// The name entry: places, cursor underline, letter grid and buttons placed
// by a layout tree over the list painter's frame.
#include "fe/fe_name.h"

#include <algorithm>
#include <cstring>

#include "fe/fe_art.h"
#include "fe/fe_draw.h"
#include "fe/fe_list.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/hit.h"
#include "ui/layout.h"
#include "ui/ui_tree.h"

namespace {

int g_blink = -1;
int g_grid_off;

constexpr std::uint32_t CURSOR = 0xFFD040;
constexpr int NODES = 128;

velk_ui_box fixed(const char *name, int w, int h)
{
    velk_ui_box b{};
    b.name = name;
    b.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_FIXED << 4;
    b.min_w = static_cast<std::int16_t>(w);
    b.min_h = static_cast<std::int16_t>(h);
    return b;
}

// A node floating at the root's top centre, y below its top.
velk_ui_box floating(const char *name, int direction, int y)
{
    velk_ui_box b{};
    b.name = name;
    b.size = VELK_UI_SIZE_CONTENT | VELK_UI_SIZE_CONTENT << 4;
    b.direction = static_cast<std::uint8_t>(direction);
    b.floating = VELK_UI_FLOAT_PARENT;
    b.anchor = 1;
    b.float_y = static_cast<std::int16_t>(y);
    return b;
}

void frame_lines(velk_gfx *gfx, int x, int y, int w, int h, int inset)
{
    velk_fe_fill_blend(gfx, x + inset, y, w - 2 * inset, 1, CURSOR, VELK_BLEND_OPAQUE);
    velk_fe_fill_blend(gfx, x + inset, y + h - 2, w - 2 * inset, 1, CURSOR, VELK_BLEND_OPAQUE);
    velk_fe_fill_blend(gfx, x + inset, y, 1, h - 1, CURSOR, VELK_BLEND_OPAQUE);
    velk_fe_fill_blend(gfx, x + w - 1 - inset, y, 1, h - 1, CURSOR, VELK_BLEND_OPAQUE);
}

int row_length(const char *row, int cols)
{
    int n = 0;
    while (row && n < cols && row[n])
        n++;
    return n;
}

} // namespace

void velk_fe_set_name_blink(int n)
{
    g_blink = n;
}

void velk_fe_set_name_grid_off(int flag)
{
    g_grid_off = flag ? 1 : 0;
}

int velk_fe_draw_name_entry(const velk_fe_art *art, velk_gfx *gfx, int frame, const char *title, const char *name,
                            int places, int cursor, const char *const *grid, std::int32_t rows, std::int32_t cols,
                            const char *const buttons[3], std::int32_t cursor_col, std::int32_t cursor_row)
{
    const int drawn = velk_fe_draw_list_look(art, gfx, frame, title, nullptr, nullptr, 0, -1, 0);
    if (!drawn)
        return 0;
    const std::uint16_t depth = velk_fe_paint.depth, ascii_depth = velk_ascifont_depth;
    velk_fe_paint.depth = 0;
    velk_ascifont_depth = 0;
    const std::int16_t *nm = velk_layv("name_entry.name");
    const std::int16_t *gr = velk_layv("name_entry.grid");
    const std::int16_t *bt = velk_layv("name_entry.buttons");
    places = std::clamp(places, 0, 40);
    rows = std::clamp(rows, 0, 16);
    cols = std::clamp(cols, 0, 26);
    const bool grid_on = !g_grid_off && grid;

    velk_ui_node nodes[NODES];
    velk_ui_tree t;
    velk_ui_tree_begin(&t, nodes, NODES);
    velk_ui_box root = fixed("name_entry", velk_gfx_width(gfx), 256);
    velk_ui_open(&t, &root);
    velk_ui_box row = floating("name_entry.name", VELK_UI_ROW, nm[0]);
    const int name_node = velk_ui_open(&t, &row);
    for (int i = 0; i < places; i++) {
        velk_ui_box place = fixed("name_entry.place", nm[1], 1);
        velk_ui_leaf(&t, &place);
    }
    velk_ui_close(&t);
    int grid_node = -1, buttons_node = -1;
    if (grid_on) {
        velk_ui_box column = floating("name_entry.grid", VELK_UI_COLUMN, gr[0]);
        column.size = VELK_UI_SIZE_FIXED | VELK_UI_SIZE_CONTENT << 4;
        column.min_w = static_cast<std::int16_t>(cols * gr[1]);
        grid_node = velk_ui_open(&t, &column);
        for (int r = 0; r < rows; r++) {
            velk_ui_box line{};
            line.name = "name_entry.row";
            line.size = VELK_UI_SIZE_FILL | VELK_UI_SIZE_FIXED << 4;
            line.min_h = gr[2];
            velk_ui_open(&t, &line);
            for (int c = 0; c < row_length(grid[r], cols); c++) {
                velk_ui_box cell = fixed("name_entry.cell", gr[1], gr[2]);
                velk_ui_leaf(&t, &cell);
            }
            velk_ui_close(&t);
        }
        velk_ui_close(&t);
        velk_ui_box line = floating("name_entry.buttons", VELK_UI_ROW, bt[0]);
        line.gap = bt[2];
        buttons_node = velk_ui_open(&t, &line);
        for (int b = 0; b < 3; b++) {
            velk_ui_box button = fixed("name_entry.button", bt[1], gr[2]);
            velk_ui_leaf(&t, &button);
        }
        velk_ui_close(&t);
    }
    velk_ui_close(&t);
    if (!velk_ui_tree_run(&t, 0, 0, velk_gfx_width(gfx), 256)) {
        velk_fe_paint.depth = depth;
        velk_ascifont_depth = ascii_depth;
        return drawn;
    }
    const velk_ascifont *font = &art->ascii_font;

    // The places, the letters typed so far and the underlines.
    const int name_len = name ? static_cast<int>(std::strlen(name)) : 0;
    const bool blink_on = g_blink == -1 ? (frame / 24) % 2 == 0 : g_blink == 1;
    for (int i = 0; i < places; i++) {
        const velk_ui_node &p = nodes[name_node + 1 + i];
        if (i < name_len && name[i] != ' ') {
            const char ch[2] = {name[i], '\0'};
            velk_ascifont_draw(font, gfx, 0, 0, p.x + (nm[1] - velk_ascifont_width(ch, 2)) / 2, p.y, ch, 2, 0);
        }
        if (i != cursor || blink_on)
            velk_fe_fill_blend(gfx, p.x + 2, p.y + nm[2], nm[1] - 4, 2, i == cursor ? CURSOR : 0xC0C0C0,
                               VELK_BLEND_OPAQUE);
    }
    const velk_ui_node &nr = nodes[name_node];
    velk_hit_add(VELK_HIT_LIST, rows * cols + 3, nr.x, nr.y - 4, nr.x + nr.w, nr.y + nm[2] + 4);

    if (grid_on) {
        // The letter grid: the tree's cells in row order.
        int n = grid_node + 1;
        for (int r = 0; r < rows; r++) {
            n++; // the row node
            for (int c = 0; c < row_length(grid[r], cols); c++, n++) {
                const velk_ui_node &cell = nodes[n];
                const char ch[2] = {grid[r][c], '\0'};
                const bool on = r == cursor_row && c == cursor_col;
                velk_ascifont_draw(font, gfx, 0, 0, cell.x + (gr[1] - velk_ascifont_width(ch, 2)) / 2, cell.y + 2,
                                   ch, 2, on ? 0 : 1);
                velk_hit_add(VELK_HIT_LIST, r * cols + c, cell.x, cell.y, cell.x + gr[1], cell.y + gr[2]);
                if (on)
                    frame_lines(gfx, cell.x, cell.y, gr[1], gr[2], 1);
            }
        }
        for (int b = 0; b < 3; b++) {
            const velk_ui_node &bn = nodes[buttons_node + 1 + b];
            const char *label = velk_tr(buttons && buttons[b] ? buttons[b] : "");
            const bool on = cursor_row == rows && cursor_col == b;
            velk_ascifont_draw(font, gfx, 0, 0, bn.x + (bt[1] - velk_ascifont_width(label, 2)) / 2, bn.y + 2, label,
                               2, on ? 0 : 1);
            velk_hit_add(VELK_HIT_LIST, rows * cols + b, bn.x, bn.y, bn.x + bt[1], bn.y + gr[2]);
            if (on)
                frame_lines(gfx, bn.x, bn.y, bt[1], gr[2], 0);
        }
    }
    velk_fe_paint.depth = depth;
    velk_ascifont_depth = ascii_depth;
    return drawn;
}
