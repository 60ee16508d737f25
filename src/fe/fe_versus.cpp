// The two-player versus screen: both players' cursors on the grid of dancer
// cells, the stage choice of the side that confirms first, the costumes of
// a mirror match, asking to leave, and the pulses of the cursors.
#include "fe/fe.h"
#include "fe/fe_local.h"

namespace {

constexpr std::uint32_t FE_BACK_CONFIRM = FE_BACK | FE_CONFIRM; // 0x10a

// Cells lie in rows of 7; with more than 14 cells in pages of two rows.
int cell_step(int cell, std::uint32_t dir, int count)
{
    // With 20 cells there are (20 + 13) / 14 = 2 pages, and right from cell 6 leads to cell 14.
    // Left from cell 0 leads to 20, which is past the last cell, so callers must test the result
    // with velk_fe_vs_cell_open before using it.
    int col = cell % 7;
    int row = (cell / 7) % 2;
    int page = cell / 14;
    int pages = count > 14 ? (count + 13) / 14 : 1;
    if (dir & (FE_UP | FE_DOWN)) {
        // With two rows to a page, up and down are the same move.
        row ^= 1;
    } else if (dir & FE_LEFT) {
        if (col == 0) {
            col = 6;
            page = (page - 1 + pages) % pages;
        } else {
            col--;
        }
    } else if (dir & FE_RIGHT) {
        if (col == 6) {
            col = 0;
            page = (page + 1) % pages;
        } else {
            col++;
        }
    }
    return page * 14 + row * 7 + col;
}

// Seven still ticks, then a rise of 64 a tick up to 1984, then again.
void pulse_step(std::int32_t *wait, std::int32_t *pulse)
{
    // A full round takes 39 ticks: 7 of waiting, 31 rises (31 * 64 = 1984) and one that sets both
    // values back to 0.
    if (*wait > 6) {
        if (*pulse > 1983) {
            *pulse = 0;
            *wait = 0;
        } else {
            *pulse += 64;
        }
    } else {
        ++*wait;
    }
}

void side_moves(velk_fe *fe, int side, std::uint32_t buttons, int point)
{
    // State 0 chooses a dancer, state 1 chooses the stage, and in state 2 the side is done and
    // nothing moves.
    if (fe->vs_state[side] == 0) {
        int n = velk_fe_vs_cell_count();
        int cell = fe->vs_cursor[side];
        if (buttons & (FE_LEFT | FE_RIGHT)) {
            std::uint32_t h = (buttons & FE_RIGHT) ? FE_RIGHT : FE_LEFT;
            int c = cell;
            // Skips closed cells. The limit of n steps ends the search when no cell in reach is
            // open, and the test after the loop then keeps the old cell.
            for (int i = 0; i < n; i++) {
                c = cell_step(c, h, n);
                if (velk_fe_vs_cell_open(fe, c))
                    break;
            }
            if (velk_fe_vs_cell_open(fe, c))
                cell = c;
        }
        if (buttons & (FE_UP | FE_DOWN)) {
            int c = cell_step(cell, FE_UP, n);
            if (velk_fe_vs_cell_open(fe, c))
                cell = c;
        }
        if (cell != fe->vs_cursor[side]) {
            fe->vs_cursor[side] = cell;
            // Both sides share one page, so it follows the cursor that moved last.
            fe->vs_page = cell / 14;
            fe->screen_cue = VELK_CUE_MOVE;
        }
    } else if (fe->vs_state[side] == 1) {
        int m = velk_fe_vs_stage_count();
        int s = fe->stage_cursor;
        // A point of -1 means none; a pointed stage becomes the start for a left or right press in
        // the same tick.
        if (point >= 0 && velk_fe_vs_stage_open(fe, point))
            s = point;
        if ((buttons & (FE_LEFT | FE_RIGHT)) && m > 0) {
            int step = (buttons & FE_RIGHT) ? 1 : -1;
            int c = s;
            for (int i = 0; i < m; i++) {
                // Adding m before the second remainder keeps the index from going negative: from 0
                // to the left with m = 10, -1 becomes 9.
                c = ((c + step) % m + m) % m;
                if (velk_fe_vs_stage_open(fe, c)) {
                    s = c;
                    break;
                }
            }
        }
        if (s != fe->stage_cursor) {
            fe->stage_cursor = s;
            fe->screen_cue = VELK_CUE_MOVE;
        }
    }
}

void start_leave(velk_fe *fe)
{
    // Only starts the fade; versus_body goes to the menu once leave_fade reaches 1024.
    fe->vs_intro.leave = 1;
    fe->music_fade = 80;
    fe->leave_cue = 1;
    fe->back_hold = 0;
}

void withdraw(velk_fe *fe, int side)
{
    fe->quit_ask[side] = 0;
    // Keeps the order packed from the front: when side 1 withdraws from {1, 0}, {0, -1} remains.
    if (fe->quit_order[0] == side) {
        fe->quit_order[0] = fe->quit_order[1];
        fe->quit_order[1] = -1;
    } else if (fe->quit_order[1] == side) {
        fe->quit_order[1] = -1;
    }
}

void ask_quit(velk_fe *fe, int side)
{
    fe->quit_ask[side] = 1;
    // The side must not be in the order yet; side_choice calls this only when quit_ask is 0.
    if (fe->quit_order[0] < 0)
        fe->quit_order[0] = side;
    else
        fe->quit_order[1] = side;
}

// What side i does with its buttons this tick.
void side_choice(velk_fe *fe, int i, std::uint32_t b, std::uint32_t raw)
{
    int o = 1 - i;
    bool back = (b & FE_BACK) != 0;
    bool conf = (b & FE_CONFIRM) != 0;
    if (fe->quit_ask[i]) {
        if (back) {
            withdraw(fe, i);
            fe->back_cue = 1;
        }
    } else if (fe->vs_state[i] == 0 && back) {
        // While choosing a dancer, back wins over a confirm pressed in the same tick; in the later
        // states confirm wins.
        ask_quit(fe, i);
        fe->back_cue = 1;
    } else if (back && !conf) {
        if (fe->vs_state[i] == 2) {
            // Back returns to the stage choice unless the other side is making it; then this side
            // goes back to its dancer.
            fe->vs_state[i] = fe->vs_state[o] != 1 ? 1 : 0;
            fe->back_cue = 1;
        } else if (fe->vs_state[i] == 1) {
            fe->vs_state[i] = 0;
            // The stage choice passes to the other side if that side was already done, so it is
            // not left without a chooser.
            if (fe->vs_state[o] == 2) {
                fe->vs_state[o] = 1;
                fe->stage_chooser = o;
            }
            fe->back_cue = 1;
        }
    } else if (conf && fe->vs_state[i] == 0 && velk_fe_vs_cell_open(fe, fe->vs_cursor[i])) {
        fe->screen_cue = VELK_CUE_CONFIRM;
        fe->pulse[i] = 0;
        fe->pulse_wait[i] = 0;
        // The first side to confirm goes on to the stage; the second has nothing more to choose
        // and is done.
        if (fe->vs_state[o] > 0) {
            fe->vs_state[i] = 2;
        } else {
            fe->vs_state[i] = 1;
            fe->stage_chooser = i;
        }
        std::uint32_t held = static_cast<std::uint32_t>(fe->held[i]);
        fe->vs_costume[i] = ((raw | held) & FE_SELECT) ? 1 : 0;
        // In a mirror match the later side gets the opposite of the other's costume, 0 to 1 or 1
        // to 0, whatever its select button says.
        if (fe->vs_state[o] > 0 && fe_versus_same(velk_fe_vs_cell_dancer(fe->vs_cursor[i]),
                                                  velk_fe_vs_cell_dancer(fe->vs_cursor[o])))
            fe->vs_costume[i] = fe->vs_costume[o] ^ 1;
    } else if (conf && fe->vs_state[i] == 1 && velk_fe_vs_stage_open(fe, fe->stage_cursor)) {
        fe->vs_state[i] = 2;
        fe->screen_cue = VELK_CUE_CONFIRM;
    }
}

velk_fe_action versus_body(velk_fe *fe, std::uint32_t pressed, int phase, int point)
{
    velk_vs_intro *in = &fe->vs_intro;
    // From phase 6 the choice is settled and input is ignored; the battle starts at phase 13.
    if (in->phase >= 6) {
        if (in->music_trigger)
            fe->music_fade = 80;
        return in->phase >= 13 ? VELK_FE_VERSUS_BATTLE : VELK_FE_NONE;
    }
    if (in->leave) {
        if (in->leave_fade >= 1024)
            fe_enter_menu(fe);
        return VELK_FE_NONE;
    }
    if (phase <= 4)
        return VELK_FE_NONE;

    if ((static_cast<std::uint32_t>(fe->held[0]) & FE_BACK) || fe->back_touch) {
        // Back held for 100 ticks running leaves the screen; letting go sets the count to 0.
        if (++fe->back_hold >= 100) {
            start_leave(fe);
            return VELK_FE_NONE;
        }
    } else {
        fe->back_hold = 0;
    }

    std::uint32_t raw[2] = {pressed, fe_pad2()};
    std::uint32_t b[2] = {raw[0], raw[1]};
    bool both = fe->quit_ask[0] && fe->quit_ask[1];
    // A side that asks to leave can only take it back. Once both ask, confirm gets through as
    // well, and one side's confirm is then enough to leave.
    for (int i = 0; i < 2; i++)
        if (fe->quit_ask[i])
            b[i] &= both ? FE_BACK_CONFIRM : FE_BACK;
    for (int i = 0; i < 2; i++)
        if (!fe->quit_ask[i])
            side_moves(fe, i, b[i], i == 0 ? point : -1);

    bool select = ((pressed | static_cast<std::uint32_t>(fe->held[0])) & FE_SELECT) != 0;
    if (((pressed & FE_START) && select) || (both && ((b[0] | b[1]) & FE_CONFIRM))) {
        start_leave(fe);
        return VELK_FE_NONE;
    }
    // Side 0 goes first, so when both confirm a dancer in the same tick, side 0 gets the stage
    // choice.
    for (int i = 0; i < 2; i++)
        side_choice(fe, i, b[i], raw[i]);

    if (fe->vs_state[0] == 2 && fe->vs_state[1] == 2) {
        fe->vs_dancer[0] = velk_fe_vs_cell_dancer(fe->vs_cursor[0]);
        fe->vs_dancer[1] = velk_fe_vs_cell_dancer(fe->vs_cursor[1]);
        fe->vs_stage = velk_fe_vs_stage_id(fe->stage_cursor);
        fe->back_hold = 0;
        // Phase 6 makes the next tick take the early branch above, so these choices are stored
        // once.
        in->phase = 6;
    }
    if (fe->vs_state[0] == 0 && fe->vs_state[1] == 0)
        fe->stage_chooser = -1;
    return VELK_FE_NONE;
}

} // namespace

void fe_enter_versus(velk_fe *fe)
{
    fe->screen = VELK_FE_VERSUS;
    fe->ticks = 0;
    fe->vs_cursor[0] = 1;
    fe->vs_cursor[1] = 2;
    fe->vs_page = 0;
    // The cursors start on cells 1 and 2. If cell 1 is closed, side 0 takes the first open cell,
    // and side 1 moves to the next open one only if cell 2 is closed too.
    if (!velk_fe_vs_cell_open(fe, 1)) {
        int n = velk_fe_vs_cell_count();
        int first = 0;
        for (int i = 0; i < n; i++)
            if (velk_fe_vs_cell_open(fe, i)) {
                first = i;
                break;
            }
        fe->vs_cursor[0] = first;
        if (!velk_fe_vs_cell_open(fe, 2))
            for (int i = first + 1; i < n; i++)
                if (velk_fe_vs_cell_open(fe, i)) {
                    fe->vs_cursor[1] = i;
                    break;
                }
    }
    fe->vs_state[0] = fe->vs_state[1] = 0;
    fe->vs_costume[0] = fe->vs_costume[1] = 0;
    fe->stage_cursor = 0;
    fe->pulse[0] = fe->pulse[1] = 0;
    fe->pulse_wait[0] = fe->pulse_wait[1] = 0;
    fe->stage_pulse = fe->stage_pulse_wait = 0;
    fe->stage_chooser = -1;
    fe->quit_ask[0] = fe->quit_ask[1] = 0;
    fe->quit_order[0] = fe->quit_order[1] = -1;
    fe->back_touch = 0;
    fe->back_hold = 0;
    // Raised before the intro is set up, so each entry hands it a new number.
    fe->entry_count++;
    velk_vs_intro_init(&fe->vs_intro, static_cast<std::uint32_t>(fe->entry_count));
}

velk_fe_action fe_versus_tick(velk_fe *fe, std::uint32_t pressed)
{
    int point = fe->stage_point;
    // A pointed stage counts for one tick.
    fe->stage_point = -1;
    int phase = fe->vs_intro.phase;
    // The step comes before versus_body, whose move and confirm cues may replace the one set here.
    // The body gets the phase from before the step.
    fe->screen_cue = velk_vs_intro_step(&fe->vs_intro, 1);
    if (phase >= 2 && phase <= 8)
        for (int i = 0; i < 2; i++)
            pulse_step(&fe->pulse_wait[i], &fe->pulse[i]);
    velk_fe_action action = versus_body(fe, pressed, phase, point);
    // versus_body may have gone to the menu, so the screen is tested again.
    if (fe->screen == VELK_FE_VERSUS && fe->stage_chooser >= 0 && phase >= 3 && phase <= 8)
        pulse_step(&fe->stage_pulse_wait, &fe->stage_pulse);
    return action;
}
