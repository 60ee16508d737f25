// The orders in which the select screen lists dancers and the versus screen
// lays out its cells and stages (select_order.vdat, else index order), and
// the queries over them: dancers, art rows, open and cleared entries.
#include <cstring>

#include "codec/vdat.h"
#include "extract/roster.h"
#include "fe/fe.h"
#include "fe/fe_local.h"
#include "game/content.h"
#include "ui/data.h"
#include "ui/layout.h"
#include "util/fixed.h"

namespace {

struct orders {
    std::uint32_t epoch; // of the tables it was built from
    int built;
    int slots[VELK_FE_SLOTS];
    int slot_count;
    int cells[VELK_FE_SLOTS];
    int cell_count;
    int stages[VELK_FE_VS_STAGES];
    int stage_count;
};

orders g_order;

const char *const SECTION = "select";

// The table and column of select_order.vdat; 0 when either is missing.
int order_column(const char *column, const vdat_file **file, int *section, int *col)
{
    const vdat_file *f = velk_data_file("select_order");
    int s = vdat_section(f, SECTION);
    int c = s >= 0 ? vdat_column(f, s, column) : -1;
    if (!f || s < 0 || c < 0)
        return 0;
    *file = f;
    *section = s;
    *col = c;
    return 1;
}

int stage_of_code(const char *code)
{
    int n = velk_content_stage_count();
    for (int i = 0; i < n && i < VELK_CONTENT_STAGES; i++) {
        const char *own = velk_stage_code(i);
        if (own && own[0] && std::strcmp(own, code) == 0)
            return i;
    }
    return -1;
}

int build_order(const char *column, bool stages, int *out, int cap)
{
    int count = 0;
    bool taken[VELK_FE_SLOTS] = {};
    bool disc_stages = false;
    if (stages)
        for (int i = 0; i < VELK_CONTENT_DISC_STAGES; i++) {
            const char *code = velk_stage_code(i);
            if (code && code[0])
                disc_stages = true;
        }
    const vdat_file *f;
    int s, c;
    if (order_column(column, &f, &s, &c))
        for (int r = 0; count < cap; r++) {
            char code[VELK_CONTENT_CODE];
            if (!vdat_row_text(f, s, r, c, code, sizeof code))
                break;
            int id = stages ? stage_of_code(code) : velk_roster_id(code);
            if (id < 0 || id >= VELK_FE_SLOTS || taken[id])
                continue;
            taken[id] = true;
            out[count++] = id;
        }
    if (stages) {
        int n = velk_content_stage_count();
        int debug = velk_debug_stage_id();
        for (int i = 0; i < n && i < VELK_CONTENT_STAGES && count < cap; i++) {
            const char *code = velk_stage_code(i);
            if (taken[i] || !code || !code[0] || (disc_stages && i == debug))
                continue;
            out[count++] = i;
        }
    } else {
        for (int i = 0; i < VELK_ROSTER_SIZE && count < cap; i++)
            if (!taken[i] && velk_roster_has(i))
                out[count++] = i;
    }
    return count;
}

const orders &order()
{
    const std::uint32_t epoch = velk_ui_tables_epoch();
    if (!g_order.built || g_order.epoch != epoch) {
        g_order.slot_count = build_order("slots", false, g_order.slots, VELK_FE_SLOTS);
        g_order.cell_count = build_order("versus_cells", false, g_order.cells, VELK_FE_SLOTS);
        g_order.stage_count = build_order("versus_stages", true, g_order.stages, VELK_FE_VS_STAGES);
        g_order.epoch = epoch;
        g_order.built = 1;
    }
    return g_order;
}

int entry(const int *list, int count, int i)
{
    return i >= 0 && i < count ? list[i] : 0;
}

// The row at which a code stands in a column of select_order.vdat.
int art_row(const char *column, const char *code)
{
    const vdat_file *f;
    int s, c;
    if (!code || !code[0] || !order_column(column, &f, &s, &c))
        return -1;
    for (int r = 0;; r++) {
        char text[VELK_CONTENT_CODE];
        if (!vdat_row_text(f, s, r, c, text, sizeof text))
            return -1;
        if (std::strcmp(text, code) == 0)
            return r;
    }
}

int dancer_open(const velk_fe *fe, int dancer)
{
    return velk_records_dancer_open(fe->records, dancer);
}

int pulse_shade(int pulse)
{
    return 255 - velk_isin(pulse) * 127 / 4096;
}

} // namespace

int velk_fe_slot_count()
{
    return order().slot_count;
}

int velk_fe_vs_cell_count()
{
    return order().cell_count;
}

int velk_fe_vs_stage_count()
{
    return order().stage_count;
}

int velk_fe_slot_dancer(int slot)
{
    const orders &o = order();
    return entry(o.slots, o.slot_count, slot);
}

int velk_fe_vs_cell_dancer(int cell)
{
    const orders &o = order();
    return entry(o.cells, o.cell_count, cell);
}

int velk_fe_vs_stage_id(int index)
{
    const orders &o = order();
    return entry(o.stages, o.stage_count, index);
}

int velk_fe_slot_art(int slot)
{
    if (slot < 0 || slot >= velk_fe_slot_count())
        return -1;
    return art_row("slots", g_roster.codes[velk_fe_slot_dancer(slot)]);
}

int velk_fe_vs_cell_art(int cell)
{
    if (cell < 0 || cell >= velk_fe_vs_cell_count())
        return -1;
    return art_row("versus_cells", g_roster.codes[velk_fe_vs_cell_dancer(cell)]);
}

int velk_fe_vs_stage_art(int index)
{
    if (index < 0 || index >= velk_fe_vs_stage_count())
        return -1;
    return art_row("versus_stages", velk_stage_code(velk_fe_vs_stage_id(index)));
}

int velk_fe_vs_cell_picture(int art)
{
    static const int PICTURE[14] = {10, 0, 1, 2, 3, 4, 11, 12, 5, 6, 7, 8, 9, 13};
    return art >= 0 && art < 14 ? PICTURE[art] : -1;
}

int velk_fe_slot_open(const velk_fe *fe, int slot)
{
    if (slot < 0 || slot >= velk_fe_slot_count())
        return 0;
    int d = velk_fe_slot_dancer(slot);
    if (fe->sel_mode == 4)
        return fe->records && fe->records->cleared[d] != 0;
    return dancer_open(fe, d);
}

int velk_fe_slot_cleared(const velk_fe *fe, int slot)
{
    if (!fe->records || slot < 0 || slot >= velk_fe_slot_count())
        return 0;
    return fe->records->cleared[velk_fe_slot_dancer(slot)] != 0;
}

int velk_fe_vs_cell_open(const velk_fe *fe, int cell)
{
    if (cell < 0 || cell >= velk_fe_vs_cell_count())
        return 0;
    return dancer_open(fe, velk_fe_vs_cell_dancer(cell));
}

int velk_fe_vs_stage_open(const velk_fe *fe, int index)
{
    if (index < 0 || index >= velk_fe_vs_stage_count())
        return 0;
    int id = velk_fe_vs_stage_id(index);
    const velk_stage_rec *rec = velk_content_stage(id);
    if (!rec)
        return 1;
    if (rec->needs_clear >= 0)
        return velk_records_clear_met(fe->records, rec->needs_clear);
    int owner = velk_stage_dancer(id);
    return owner < 0 || dancer_open(fe, owner);
}

int velk_fe_tutorial_slots(int *out)
{
    const orders &o = order();
    int n = 0;
    for (int i = 0; i < o.slot_count; i++) {
        int d = o.slots[i];
        int s = velk_dancer_stage(d);
        if (s >= 0 && velk_stage_dancer(s) == d)
            out[n++] = i;
    }
    return n;
}

int velk_fe_sel_rows(const velk_fe *fe, int *out)
{
    int n = velk_fe_slot_count();
    int always = velk_lay_i("select.rows_shown", 0);
    int count = 0;
    for (int i = 0; i < n; i++)
        if (i < always || velk_fe_slot_open(fe, i))
            out[count++] = i;
    return count;
}

int velk_fe_sel_row_of(const velk_fe *fe, int slot)
{
    int rows[VELK_FE_SLOTS];
    int n = velk_fe_sel_rows(fe, rows);
    for (int i = 0; i < n; i++)
        if (rows[i] == slot)
            return i;
    return -1;
}

int velk_fe_sel_shown(const velk_fe *fe)
{
    int shown = velk_lay_i("select.rows_shown", 0);
    return fe->rows_shown > 0 && fe->rows_shown < shown ? fe->rows_shown : shown;
}

void velk_fe_set_sel_shown(velk_fe *fe, int n)
{
    if (n == fe->rows_shown)
        return;
    fe->rows_shown = n;
    fe->last_row = -1;
}

void velk_fe_costume_toggle(velk_fe *fe)
{
    if (fe->screen == VELK_FE_SELECT && fe->sel_intro.phase > 3 && !fe->sel_intro.leave && fe->sel_intro.confirm == 0 &&
        fe->sel_state == 0)
        fe->costume ^= 1;
}

int velk_fe_vs_cursor_shade(const velk_fe *fe, int side)
{
    if (side < 0 || side > 1)
        return 255;
    return fe->vs_state[side] != 0 ? 255 : pulse_shade(fe->pulse[side]);
}

std::uint32_t velk_fe_vs_stage_frame_rgb(const velk_fe *fe)
{
    int side = fe->stage_chooser;
    if (side != 0 && side != 1)
        return 0x0000FF;
    std::uint32_t v = fe->vs_state[side] == 2 ? 255u : static_cast<std::uint32_t>(pulse_shade(fe->stage_pulse));
    return side == 0 ? (v << 16) | (v << 8) : v << 16;
}

int fe_versus_same(int a, int b)
{
    if (a == b)
        return 1;
    const vdat_file *f;
    int s, c;
    if (!order_column("versus_same", &f, &s, &c))
        return 0;
    for (int r = 0;; r += 2) {
        char x[VELK_CONTENT_CODE], y[VELK_CONTENT_CODE];
        if (!vdat_row_text(f, s, r, c, x, sizeof x) || !vdat_row_text(f, s, r + 1, c, y, sizeof y))
            return 0;
        int dx = velk_roster_id(x), dy = velk_roster_id(y);
        if (dx >= 0 && dy >= 0 && ((dx == a && dy == b) || (dx == b && dy == a)))
            return 1;
    }
}
