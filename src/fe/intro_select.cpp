// The select screen's animations: its intro, the confirmation that ends in a
// television-style switch-off, the side panels and the two list slides.
#include <cstdint>

#include "fe/intro.h"
#include "fe/intro_local.h"
#include "game/rules_ctx.h"
#include "ui/layout.h"
#include "util/fixed.h"

namespace {

int sel_draw(velk_sel_intro *s)
{
    return fe_draw(&s->rng, s->rand, s->rand_ctx);
}

// The select shake: offsets and the three bounces of the smaller swing.
int sel_shake(velk_sel_intro *s)
{
    fe_shake k{&s->progress, &s->amp, &s->diagonal, &s->bounce_angle, &s->shake_x, &s->shake_y};
    int over = fe_shake_step(&k, &s->rng, s->rand, s->rand_ctx);
    int swing = velk_isin(s->bounce_angle);
    s->bounce[0] = s->amp * swing / (1 << 11);
    s->bounce[1] = -s->amp * swing / (1 << 12);
    s->bounce[2] = s->amp * swing / (1 << 12);
    return over;
}

void sel_step(velk_sel_intro *s)
{
    s->last_phase = s->phase;
    s->blink ^= 1;
    if (s->leave) {
        s->fade_angle += 32;
        if (s->fade_angle > 1024)
            s->fade_angle = 1024;
    }
    s->noise_u = sel_draw(s) & 0x7E;
    s->noise_v = sel_draw(s) & 0x7F;
    switch (s->phase) {
    case 0:
        s->fade += 32;
        if (s->fade >= 1024) {
            s->fade = 1024;
            s->phase = 1;
        }
        break;
    case 1:
        if (fe_ease_to(&s->band, &s->progress, 48, -3, 0))
            s->phase = 2;
        break;
    case 2: {
        int top = velk_lay_i("select.body_top", 0);
        s->progress = fe_progress(s->progress, 48);
        int v = velk_isin(s->progress) * 48;
        s->start[3] = s->start[1] + v / 4096;
        s->start[1] = s->start[3];
        s->start[5] -= v / 4096;
        if (s->start[3] >= top) {
            s->start[1] = s->start[3] = s->start[5] = top;
            s->progress = 0;
            s->phase = 3;
        }
        break;
    }
    case 3:
        if (sel_shake(s))
            s->phase = 4;
        break;
    default: // 4 settled
        break;
    }
}

int confirm_step(velk_sel_intro *s)
{
    int cue = 0;
    int body = velk_lay_i("select.body_h", 0);
    s->confirm_last = s->confirm;
    for (int i = 0; i < 2; i++) {
        s->fill[i] += 8 * s->fill_dir[i];
        s->fill[i] = s->fill[i] < 0 ? 0 : s->fill[i] > body ? body : s->fill[i];
    }
    if (s->shake_started)
        s->shake_count++;
    if (s->confirm > 2)
        s->confirm_count++;
    switch (s->confirm) {
    case 1:
        if (s->fill[0] >= body) {
            if (!s->shake_started) {
                s->shake_started = 1;
                cue = VELK_CUE_SELECT_SHAKE;
            }
            if (sel_shake(s))
                s->confirm = 2;
        }
        break;
    case 2:
        if (s->shake_count > 49) {
            s->progress = 1024;
            s->confirm_count = 0;
            s->confirm = 3;
        }
        break;
    case 3: {
        int n = velk_lay_i("select_intro.noise", 0);
        s->progress += 64;
        int sn = velk_isin(s->progress);
        s->start[0] = n * sn / 4096 - n;
        s->start[2] = 512 - n * sn / 4096;
        s->start[5] = 256 - sn * velk_lay_i("select.fill_h", 0) / 4096;
        if (s->progress > 2047) {
            s->progress = 1024;
            s->confirm = 4;
        }
        break;
    }
    case 4:
        s->progress += 32;
        s->band = velk_isin(s->progress) / 8 - 512;
        if (s->progress > 2047) {
            s->fade = 1024;
            s->progress = 0;
            s->confirm_fade = 0;
            s->confirm = 5;
        }
        break;
    case 5:
    case 6:
        s->fade += 96;
        s->confirm_fade = s->fade;
        if (s->fade > 2047) {
            s->confirm_fade = 2048;
            s->fade = s->confirm == 5 ? 1024 : 0;
            s->confirm++;
        }
        break;
    case 7:
        if (s->confirm_count > 81)
            s->confirm = 8;
        break;
    default: // 0 none, 8 done
        break;
    }
    return cue;
}

void side_step(velk_sel_intro *s, int side, int moving, int idle)
{
    velk_sel_panel *p = &s->panel[side];
    switch (p->state) {
    case 0:
        p->kind = 0;
        p->progress = fe_progress(p->progress, s->fast ? 57 : 32);
        if (moving) {
            std::int64_t lit = static_cast<std::int64_t>(velk_icos(s->fade_angle)) * velk_isin(p->progress) / 32;
            if (lit > 0x20FFF) {
                p->state = 1;
            } else {
                p->state = 3;
                p->progress = 0;
            }
        }
        break;
    case 1:
        p->kind = 1;
        p->progress += s->fast ? 171 : 96;
        if (p->progress >= 2048) {
            p->state = 2;
            p->progress = 1024;
        }
        break;
    case 2:
        p->kind = 2;
        p->progress += s->fast ? 256 : 128;
        if (p->progress > 2047) {
            p->state = 3;
            p->progress = 0;
        }
        break;
    default:
        p->kind = 3;
        if (!idle) {
            p->hold = 0;
        } else if (!s->enhanced || ++p->hold > 10) {
            p->hold = 0;
            p->state = 0;
        }
        break;
    }
    p->output = p->progress;
}

} // namespace

void velk_sel_intro_init(velk_sel_intro *intro, std::uint32_t seed)
{
    *intro = velk_sel_intro{};
    velk_rng_seed(&intro->rng, seed);
    intro->band = velk_lay_i("select_intro.band", 0);
    for (int i = 0; i < 6; i++)
        intro->start[i] = velk_lay_i("select_intro.start", i);
    intro->amp = velk_lay_i("select_intro.amp", 0);
    intro->diagonal = fe_diagonal(sel_draw(intro));
    intro->blink = 1;
    for (velk_sel_panel &p : intro->panel) {
        p.progress = 1024;
        p.output = 1024;
    }
    intro->fill[1] = velk_lay_i("select.body_h", 0);
}

void velk_sel_intro_step(velk_sel_intro *intro, int ticks)
{
    for (int i = 0; i < ticks; i++)
        sel_step(intro);
}

void velk_sel_confirm(velk_sel_intro *intro)
{
    intro->amp = velk_lay_i("select_intro.amp", 0);
    intro->diagonal = fe_diagonal(sel_draw(intro));
    intro->progress = 0;
    intro->bounce_angle = 0;
    intro->fill_dir[0] = 1;
    if (intro->fill[1] < velk_lay_i("select.body_h", 0))
        intro->fill_dir[1] = 1;
    intro->confirm = 1;
}

int velk_sel_confirm_step(velk_sel_intro *intro, int ticks)
{
    int cue = 0;
    for (int i = 0; i < ticks; i++) {
        int c = confirm_step(intro);
        if (c)
            cue = c;
    }
    return cue;
}

void velk_sel_side_step(velk_sel_intro *intro, int side, int moving, int idle, int ticks)
{
    if (side < 0 || side > 1)
        return;
    for (int i = 0; i < ticks; i++)
        side_step(intro, side, moving, idle);
}

int velk_sel_side_rect(const velk_sel_intro *intro, int side, int width, int height, int top, int out[4], int *level)
{
    if (side < 0 || side > 1)
        return 0;
    const velk_sel_panel *p = &intro->panel[side];
    int c = velk_icos(intro->fade_angle);
    int sn = velk_isin(p->output);
    switch (p->kind) {
    case 0:
        out[0] = 0;
        out[1] = top;
        out[2] = width;
        out[3] = height - top;
        *level = static_cast<int>(static_cast<std::int64_t>(c) * sn / (1 << 17));
        return 1;
    case 1: {
        int t = sn * (height - 1) / 4096 + 1;
        int y = (height - t) / 2;
        if (y < top) {
            t -= top - y;
            y = top;
        }
        if (t < 1)
            return 0;
        out[0] = 0;
        out[1] = y;
        out[2] = width;
        out[3] = t;
        *level = c * (128 - velk_icos(p->output) * 127 / 4096) / 4096;
        return 1;
    }
    case 2: {
        int t = sn * (width - 1) / 4096 + 1;
        out[0] = (width - t) / 2;
        out[1] = height / 2;
        out[2] = t;
        out[3] = 1;
        *level = c * 255 / 4096;
        return 1;
    }
    default:
        return 0;
    }
}

void velk_sel_intro_noise(const velk_sel_intro *intro, velk_sel_noise *out)
{
    *out = velk_sel_noise{};
    out->noise_u = intro->noise_u;
    out->noise_v = intro->noise_v;
    out->blink = intro->blink;
    int base = velk_icos(intro->fade_angle) / 32;
    out->level = base;
    int top = velk_lay_i("select.body_top", 0);
    int fill_h = velk_lay_i("select.fill_h", 0);
    int n0 = velk_lay_i("select_intro.noise", 0);
    auto add = [out](int x, int y, int w, int h) {
        if (out->count < 3) {
            int *r = out->rects[out->count++];
            r[0] = x;
            r[1] = y;
            r[2] = w;
            r[3] = h;
        }
    };
    const std::int32_t *s = intro->start;
    if (intro->phase < 4) {
        switch (intro->last_phase) {
        case 0:
            out->level = base * velk_isin(intro->fade) / 4096;
            add(0, 0, 512, 256);
            break;
        case 1:
            if (intro->band > 0)
                add(0, 0, intro->band, top);
            add(0, top, 512, fill_h);
            break;
        case 2:
            if (s[1] < top)
                add(s[0], s[1] + fill_h, n0, top - s[1]);
            if (s[3] < top)
                add(s[2], s[3] + fill_h, n0, top - s[3]);
            if (s[5] > top)
                add(s[4], top, velk_lay_i("select_intro.noise", 3), s[5] - top);
            break;
        default:
            break;
        }
        return;
    }
    switch (intro->confirm_last) {
    case 3:
        add(s[0] + n0, top, -s[0], fill_h);
        add(velk_lay_i("select_intro.noise", 1), top, -s[0], fill_h);
        if (s[5] > top)
            add(n0, top, velk_lay_i("select_intro.noise", 2), s[5] - top);
        break;
    case 4:
        if (intro->band < 0)
            add(intro->band + 512, 0, -intro->band, top);
        add(0, top, 512, fill_h);
        break;
    case 5: {
        int l = velk_isin(intro->confirm_fade) * 255 / 4096;
        out->level = velk_icos(intro->fade_angle) * (128 - velk_icos(intro->confirm_fade) * 127 / 4096) / 4096;
        add(0, velk_lay_i("select_intro.tube", 0) + (255 - l) / 2, 512, l + 1);
        break;
    }
    case 6: {
        int g = velk_isin(intro->confirm_fade) * 511 / 4096;
        out->level = velk_icos(intro->fade_angle) * 255 / 4096;
        add((511 - g) / 2, velk_lay_i("select_intro.tube", 1), g + 1, 1);
        break;
    }
    default:
        break;
    }
}

void velk_sel_slide_init(velk_sel_slide *slide, int row)
{
    *slide = velk_sel_slide{};
    slide->row = row;
}

void velk_sel_slide_step(velk_sel_slide *slide, int row, int up)
{
    int speed = slide->speed ? slide->speed : 96;
    switch (slide->kind) {
    case 0:
        if (row != slide->row) {
            slide->kind = 1;
            slide->up = up != 0;
            slide->progress = static_cast<std::uint16_t>(speed > 1024 ? 1024 : speed);
        }
        break;
    case 1:
        slide->progress = static_cast<std::uint16_t>(fe_progress(slide->progress, speed));
        if (slide->progress >= 1024) {
            slide->kind = 2;
            slide->progress = 0;
            slide->row = row;
            slide->up = up != 0;
        }
        break;
    default:
        slide->progress = static_cast<std::uint16_t>(fe_progress(slide->progress, speed));
        if (slide->progress >= 1024)
            slide->kind = 0;
        break;
    }
}

void velk_sel_slide_place(const velk_sel_slide *slide, int y, int h, int limit, int *out_y, int *out_h)
{
    int at = y;
    if (slide->kind == 1) {
        int c = velk_icos(slide->progress);
        at = slide->up ? -h + (y + h) * c / 4096 : limit - (limit - y) * c / 4096;
    } else if (slide->kind == 2) {
        int sn = velk_isin(slide->progress);
        at = slide->up ? limit + (y - limit) * sn / 4096 : -h + (y + h) * sn / 4096;
    }
    int visible = limit - at < 2 * h ? limit - at : 2 * h;
    *out_y = at;
    *out_h = visible < 0 ? 0 : visible;
}
