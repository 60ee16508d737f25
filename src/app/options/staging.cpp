// Staged settings: the clones an option page edits, the safe and the trial
// apply, keep, revert and discard.
#include "app/options/staging.h"

#include "app/options/display_choices.h"
#include "app/options/settings.h"

namespace {

void replace(velk_settings **slot, const velk_settings *with)
{
    velk_settings_destroy(*slot);
    *slot = with ? velk_settings_clone(with) : nullptr;
}

// Whether moving from a to b keeps a usable picture: the same renderer and
// no move into or out of fullscreen; within fullscreen, the same size, rate
// and aspect.
bool safe_change(const velk_settings *a, const velk_settings *b)
{
    if (velk_settings_renderer(a) != velk_settings_renderer(b))
        return false;
    const bool full_a = velk_settings_window_type(a) == 2, full_b = velk_settings_window_type(b) == 2;
    if (full_a != full_b)
        return false;
    if (!full_a)
        return true;
    int wa = 0, ha = 0, wb = 0, hb = 0;
    velk_settings_window_size(a, &wa, &ha);
    velk_settings_window_size(b, &wb, &hb);
    return wa == wb && ha == hb && velk_settings_render_rate(a) == velk_settings_render_rate(b) &&
           velk_settings_display_aspect(a) == velk_settings_display_aspect(b);
}

} // namespace

velk_settings *velk_staging_open(velk_staging *st, velk_settings *live)
{
    if (!st)
        return nullptr;
    velk_staging_release(st);
    st->live = live;
    if (!live)
        return nullptr;
    st->baseline = velk_settings_clone(live);
    st->staged = velk_settings_clone(live);
    return st->staged;
}

void velk_staging_release(velk_staging *st)
{
    if (!st)
        return;
    if (st->trial_held)
        velk_settings_commit_held(st->live);
    velk_settings_destroy(st->baseline);
    velk_settings_destroy(st->staged);
    velk_settings_destroy(st->backup);
    *st = velk_staging{};
}

int velk_staging_pending(const velk_staging *st)
{
    return st && st->baseline && st->staged && !velk_settings_system_equal(st->baseline, st->staged);
}

int velk_staging_apply(velk_staging *st)
{
    if (!st || !st->staged || !st->live)
        return 0;
    if (safe_change(st->live, st->staged)) {
        velk_settings_copy_system(st->live, st->staged);
        velk_settings_commit_held(st->live);
        replace(&st->baseline, st->staged);
        return 0;
    }
    replace(&st->backup, st->live);
    // A trial that is not kept goes back to the renderer the game was
    // drawing with, which may be another than the settings' (VELK_RENDERER,
    // --gl).
    if (const int active = velk_settings_active_renderer(st->live); active >= 0)
        velk_settings_keep_renderer(st->backup, active);
    if (!velk_settings_held(st->live)) {
        velk_settings_hold(st->live);
        st->trial_held = 1;
    }
    velk_settings_copy_system(st->live, st->staged);
    return 1;
}

void velk_staging_keep(velk_staging *st)
{
    if (!st || !st->live)
        return;
    velk_settings_commit_held(st->live);
    st->trial_held = 0;
    replace(&st->baseline, st->live);
    replace(&st->backup, nullptr);
}

void velk_staging_revert(velk_staging *st)
{
    if (!st)
        return;
    if (st->backup) {
        velk_settings_copy_system(st->live, st->backup);
        velk_settings_copy_system(st->staged, st->backup);
    }
    if (st->trial_held)
        velk_settings_commit_held(st->live); // the live record is its held values again
    st->trial_held = 0;
    replace(&st->backup, nullptr);
}

void velk_staging_discard(velk_staging *st)
{
    if (st && st->baseline && st->live)
        velk_settings_copy_system(st->live, st->baseline);
}
