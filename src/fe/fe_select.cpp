// The dancer select: one screen for the story ladder and free play, practice
// and the tutorial's roulette, and the Dance View; its list scroll, cursors,
// swipes, confirmation and leave.
#include "fe/fe.h"
#include "fe/fe_local.h"
#include "ui/layout.h"

namespace {

// Moves a side's cursor by step slots, on to the first open slot.
void move_side(velk_fe *fe, int side, int step)
{
    int n = velk_fe_slot_count();
    fe->slide_up[side] = step < 0;
    if (n <= 0)
        return;
    std::int32_t *c = side ? &fe->sel_cursor2 : &fe->sel_cursor;
    // Wraps both ways: from slot 0, a step of -1 among 10 gives 9. At most n steps are tried, and
    // if no slot met is open the cursor ends where it began.
    for (int i = 0; i < n; i++) {
        *c = ((*c + step) % n + n) % n;
        if (velk_fe_slot_open(fe, *c))
            break;
    }
}

void swipes(velk_fe *fe, int a, int b)
{
    // The second side can be swiped just while the opponent is being picked in free play.
    bool opponent = fe->free_play && fe->sel_state == 1;
    if (a) {
        move_side(fe, 0, a);
        // Replaces the direction move_side has just stored with its opposite, so a swipe slides
        // the other way from a key press. It must therefore follow the call.
        fe->slide_up[0] = a > 0;
        // The first dancer was stored when it was confirmed, so a swipe that changes it afterwards
        // has to store it again.
        if (opponent)
            fe->dancer = velk_fe_slot_dancer(fe->sel_cursor);
    }
    if (b && opponent) {
        move_side(fe, 1, -b);
        fe->slide_up[1] = b < 0;
    }
}

// The slot after `slot` among the tutorial slots, wrapping.
int next_tutorial(const int *tut, int c, int slot)
{
    // Relies on tut being in ascending order and holding at least one slot; past the last it
    // returns the first.
    for (int i = 0; i < c; i++)
        if (tut[i] > slot)
            return tut[i];
    return tut[0];
}

void roulette_start(velk_fe *fe)
{
    int tut[VELK_FE_SLOTS];
    int c = velk_fe_tutorial_slots(tut);
    fe->sel_state = 2;
    // With no tutorial slots the dancer meets itself, and the zero counters make roulette_step
    // finish on its first call.
    if (c == 0) {
        fe->sel_cursor2 = fe->sel_cursor;
        fe->opponent = fe->dancer;
        fe->roulette_left = fe->roulette_total = fe->roulette_wait = 0;
        return;
    }
    // Mixes the cursor, the entry count and the ticks, so the pick depends on when confirm was
    // pressed, and equal values repeat it.
    std::uint32_t h = static_cast<std::uint32_t>(fe->sel_cursor) ^
                      (static_cast<std::uint32_t>(fe->entry_count) * 2654435761u) ^
                      (static_cast<std::uint32_t>(fe->ticks) * 40503u);
    h ^= h >> 15;
    std::uint32_t uc = static_cast<std::uint32_t>(c);
    int b = c == 1 ? 0 : static_cast<int>(h % uc);
    // Moves off the player's own dancer by 1 to c - 1 places, which cannot lead back to the same
    // entry: with four slots the shift is 1, 2 or 3.
    if (c > 1 && velk_fe_slot_dancer(tut[b]) == fe->dancer)
        b = static_cast<int>((b + (h >> 8) % (uc - 1) + 1) % uc);
    fe->opponent = velk_fe_slot_dancer(tut[b]);
    // Two full rounds plus up to c - 1 more steps.
    fe->roulette_total = fe->roulette_left = static_cast<int>((h >> 16) % uc) + 2 * c;
    // Starts as many steps before the chosen slot as the wheel will take, so it stops there by
    // itself. With c 5, b 1 and 12 steps, -11 % 5 + 5 gives entry 4, and 12 steps from entry 4 end
    // on entry 1.
    fe->sel_cursor2 = tut[((b - fe->roulette_total) % c + c) % c];
    fe->roulette_wait = 2;
}

// One tick of the roulette; 1 when it has ended.
int roulette_step(velk_fe *fe, bool confirm)
{
    int tut[VELK_FE_SLOTS];
    int c = velk_fe_tutorial_slots(tut);
    // A confirm press cuts the spin short; the opponent was already settled in roulette_start, so
    // the result does not change.
    bool end = confirm || fe->roulette_left <= 0 || c == 0;
    if (!end) {
        int was = fe->roulette_wait--;
        if (was > 1)
            return 0;
        fe->sel_cursor2 = next_tutorial(tut, c, fe->sel_cursor2);
        int t = fe->roulette_total;
        int g = t - fe->roulette_left + 1;
        fe->roulette_left--;
        // The wait grows with the square of the step number, slowing the wheel: of 10 steps the
        // first waits 2 ticks, the fifth 4 and the last 10.
        fe->roulette_wait = t ? 2 + 8 * g * g / (t * t) : 2;
        end = fe->roulette_left == 0;
    }
    if (!end)
        return 0;
    int n = velk_fe_slot_count();
    // Puts the cursor on the opponent even when the spin was cut short; if several slots hold that
    // dancer, the highest is taken.
    for (int i = n - 1; i >= 0; i--)
        if (velk_fe_slot_dancer(i) == fe->opponent) {
            fe->sel_cursor2 = i;
            break;
        }
    fe->roulette_left = 0;
    return 1;
}

void start_confirm(velk_fe *fe)
{
    velk_sel_confirm(&fe->sel_intro);
    fe->confirm_cue = 1;
}

void start_leave(velk_fe *fe)
{
    fe->sel_intro.leave = 1;
}

velk_fe_action confirmed(const velk_fe *fe)
{
    switch (fe->sel_mode) {
    case 1:
        return fe->free_play ? VELK_FE_FREE : VELK_FE_STORY;
    case 3:
        return fe->tutorial ? VELK_FE_TUTORIAL : VELK_FE_PRACTICE;
    case 4:
        return VELK_FE_DANCE_VIEW;
    default:
        return VELK_FE_STORY;
    }
}

void scroll(velk_fe *fe)
{
    int rows[VELK_FE_SLOTS];
    int n = velk_fe_sel_rows(fe, rows);
    int k = velk_fe_sel_shown(fe);
    // The list follows the second cursor while an opponent is being chosen or spun for.
    int cur = (fe->free_play || fe->tutorial) && fe->sel_state >= 1 ? fe->sel_cursor2 : fe->sel_cursor;
    int r = -1;
    for (int i = 0; i < n; i++)
        if (rows[i] == cur)
            r = i;
    int t = fe->top_row + fe->scroll_rows;
    fe->scroll_rows = 0;
    // The window is pulled to the cursor just when the cursor's row changes, so scroll_rows can
    // move the list away from it and it stays there.
    if (r != fe->last_row) {
        if (r >= 0) {
            // Moves the window no further than needed: showing 5 rows from 0, a cursor on row 7
            // gives a top of 3.
            t = t < r ? t : r;
            if (t + k <= r)
                t = r - k + 1;
        }
        fe->last_row = r;
    }
    // The lower bound comes second, so a list shorter than the window ends at 0 and not at a
    // negative row.
    t = t < n - k ? t : n - k;
    t = t > 0 ? t : 0;
    fe->top_row = t;
    int target = t * velk_lay_i("select.row_pitch", 0);
    // At the very end the list stops short by end_gap.
    if (t > 0 && t == n - k)
        target -= fe->end_gap;
    int d = target - fe->scroll_px;
    // Glides by at most 7 pixels a tick: 30 pixels take four ticks of 7 and one of 2.
    fe->scroll_px += d > 7 ? 7 : d < -7 ? -7 : d;
}

} // namespace

void fe_enter_select(velk_fe *fe, int mode)
{
    fe->screen = VELK_FE_SELECT;
    fe->ticks = 0;
    fe->sel_mode = mode;
    fe->costume = 0;
    fe->sel_state = 0;
    fe->free_play = 0;
    fe->tutorial = 0;
    fe->roulette_left = fe->roulette_total = fe->roulette_wait = 0;
    // Counted before the intro is set up, as the count seeds it and later the roulette.
    fe->entry_count++;
    velk_sel_intro_init(&fe->sel_intro, static_cast<std::uint32_t>(fe->entry_count));
    fe->sel_cursor = 0;
    int n = velk_fe_slot_count();
    for (int i = 0; i < n; i++)
        if (velk_fe_slot_open(fe, i)) {
            fe->sel_cursor = i;
            break;
        }
    fe->scroll_px = 0;
    fe->top_row = 0;
    // No row has this index, so the first scroll brings the cursor's row into view.
    fe->last_row = -1;
    fe->scroll_rows = 0;
    fe->swipe[0] = fe->swipe[1] = 0;
    velk_sel_slide_init(&fe->slide[0], fe->sel_cursor);
    velk_sel_slide_init(&fe->slide[1], fe->sel_cursor);
    fe->slide_up[0] = fe->slide_up[1] = 0;
}

void fe_select_point(velk_fe *fe, int slot)
{
    // Pointing is ignored during the intro, the leave, the confirmation and the roulette, and on
    // slots that are not open.
    if (fe->sel_intro.phase <= 3 || fe->sel_intro.leave || fe->sel_intro.confirm != 0 || fe->sel_state == 2 ||
        !velk_fe_slot_open(fe, slot))
        return;
    int side = fe->free_play && fe->sel_state == 1 ? 1 : 0;
    std::int32_t *c = side ? &fe->sel_cursor2 : &fe->sel_cursor;
    if (*c == slot)
        return;
    fe->slide_up[side] = slot < *c;
    *c = slot;
    fe->point_moved = 1;
}

velk_fe_action fe_select_tick(velk_fe *fe, std::uint32_t pressed)
{
    velk_sel_intro *in = &fe->sel_intro;
    // Read before the intro steps, so the tick that passes phase 3 still takes no input.
    int phase = in->phase;
    velk_sel_intro_step(in, 1);
    scroll(fe);
    // Taken and cleared ahead of the early returns, so swipes made during the intro or the leave
    // are dropped, not saved up.
    int swipe_a = fe->swipe[0], swipe_b = fe->swipe[1];
    fe->swipe[0] = fe->swipe[1] = 0;
    if (phase <= 3)
        return VELK_FE_NONE;
    // The menu comes back when the fade reaches 1024, the quarter turn at which the picture's
    // shade is 0.
    if (in->leave) {
        if (in->fade_angle >= 1024)
            fe_enter_menu(fe);
        return VELK_FE_NONE;
    }
    if (in->confirm != 0) {
        int before = in->confirm;
        fe->screen_cue = velk_sel_confirm_step(in, 1);
        // Starts the music fade once, on the tick the count crosses 3; the chosen action is
        // returned when it passes 7.
        if (before < 3 && in->confirm >= 3)
            fe->music_fade = 80;
        return in->confirm > 7 ? confirmed(fe) : VELK_FE_NONE;
    }

    if (fe->sel_mode == 1)
        in->fill_dir[1] = fe->free_play ? -1 : 1;
    else if (fe->sel_mode == 3)
        in->fill_dir[1] = fe->tutorial ? -1 : 1;
    else
        in->fill_dir[1] = 1;
    velk_sel_confirm_step(in, 1);

    // Switching between story and free play, or practice and tutorial, is closed once a dancer has
    // been confirmed.
    if ((pressed & (FE_L1 | FE_R1)) && fe->sel_state == 0) {
        if (fe->sel_mode == 3)
            fe->tutorial ^= 1;
        else if (fe->sel_mode == 1)
            fe->free_play ^= 1;
    }
    // While the wheel spins, confirm is the one button heard; back does nothing.
    if (fe->tutorial && fe->sel_state == 2) {
        if (roulette_step(fe, (pressed & FE_CONFIRM) != 0))
            start_confirm(fe);
        return VELK_FE_NONE;
    }
    std::uint32_t dirs = velk_dir_repeat_step(&fe->dir_repeat, pressed, static_cast<std::uint32_t>(fe->held[0]));
    int move = (dirs & FE_DOWN) ? 1 : (dirs & FE_UP) ? -1 : 0;
    swipes(fe, swipe_a, swipe_b);

    if (fe->free_play && fe->sel_state == 1) {
        if (move)
            move_side(fe, 1, move);
        // Back returns to choosing the first dancer and does not leave the screen.
        if (pressed & FE_BACK) {
            fe->sel_state = 0;
            fe->back_cue = 1;
        } else if ((pressed & FE_CONFIRM) && velk_fe_slot_open(fe, fe->sel_cursor2)) {
            fe->opponent = velk_fe_slot_dancer(fe->sel_cursor2);
            start_confirm(fe);
        }
        return VELK_FE_NONE;
    }

    if (move)
        move_side(fe, (fe->free_play || fe->tutorial) && fe->sel_state > 0 ? 1 : 0, move);
    // Select counts when held as well as when newly pressed, so it can modify start and confirm.
    bool select = ((pressed | static_cast<std::uint32_t>(fe->held[0])) & FE_SELECT) != 0;
    if (pressed & FE_BACK) {
        start_leave(fe);
        fe->leave_cue = 1;
    } else if ((pressed & FE_START) && select) {
        start_leave(fe);
        fe->music_fade = 80;
    } else if ((pressed & FE_CONFIRM) && velk_fe_slot_open(fe, fe->sel_cursor)) {
        if (fe->sel_state == 0 && select)
            fe->costume ^= 1;
        fe->dancer = velk_fe_slot_dancer(fe->sel_cursor);
        fe->confirm_cue = 1;
        // The tutorial spins for an opponent, free play opens the second cursor on the same slot,
        // and the other modes go straight to the confirmation.
        if (fe->sel_mode == 3 && fe->tutorial) {
            roulette_start(fe);
        } else if (fe->sel_mode == 1 && fe->free_play) {
            fe->sel_state = 1;
            fe->sel_cursor2 = fe->sel_cursor;
        } else {
            velk_sel_confirm(&fe->sel_intro);
        }
    }
    return VELK_FE_NONE;
}
