// Language content: the font face routine, the Dance View and credits
// overlays' tables, and the option screen drawn in each of its states with
// its primitives and texts captured instead of drawn, into frontend.vdat.
#include "script/extract_lang.h"

#include <cstdio>
#include <cstring>

#include "extract/assets.h"
#include "extract/exe.h"
#include "extract/extract_needs.h"
#include "extract/extract_run.h"
#include "extract/lang.h"
#include "extract/overlay.h"
#include "extract/region.h"
#include "game/content.h"
#include "script/extract_tables.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

constexpr std::uint32_t EXE_BASE = 0x80010000u;
constexpr std::uint32_t PACKETS = 0x800c0000u;
constexpr std::uint32_t DRAW_MODE = 0x8004fd40u;
constexpr int MAX_PRIMS = 1024, MAX_TEXTS = 64, MAX_MODES = 1024;

velk_font_extract_fn g_font_extract;
velk_fe_capture g_fe;

// What one option run captured.
struct opt_capture {
    struct {
        std::uint32_t packet;
        std::uint8_t code;
    } prims[MAX_PRIMS];
    int prim_count;
    struct {
        std::uint32_t sprite;
        char text[32];
        std::uint8_t font, palette;
    } texts[MAX_TEXTS];
    int text_count;
    struct {
        std::uint32_t packet;
        std::uint16_t value;
    } modes[MAX_MODES];
    int mode_count;
    velk_mips *ctx;
    std::uint32_t text_routine, draw_mode, font_var, palette_var;
};

opt_capture g_state_capture, g_test_capture;

// The option screen's places for the edition (words of the option-capture
// table): addresses already mapped, or the Japanese edition's own.
std::uint32_t g_opt[32];
velk_ovl_range g_opt_ranges[5];
int g_opt_range_count;

void read_cstr(const velk_mips *ctx, std::uint32_t addr, char out[32])
{
    int i = 0;
    for (; i < 31; i++) {
        const std::uint8_t c = velk_mips_rb(ctx, addr + static_cast<std::uint32_t>(i));
        if (!c)
            break;
        out[i] = static_cast<char>(c);
    }
    out[i] = 0;
}

std::int32_t stub_one(void *, std::uint32_t)
{
    return 1;
}

void opt_setpoly(void *user, std::uint32_t packet, std::uint8_t code)
{
    auto *c = static_cast<opt_capture *>(user);
    if (c->prim_count < MAX_PRIMS) {
        c->prims[c->prim_count].packet = packet;
        c->prims[c->prim_count].code = code;
        c->prim_count++;
    }
}

void opt_call(void *user, velk_mips *ctx)
{
    auto *c = static_cast<opt_capture *>(user);
    if (ctx->pc == c->draw_mode && c->mode_count < MAX_MODES) {
        c->modes[c->mode_count].packet = ctx->r[4];
        c->modes[c->mode_count].value = static_cast<std::uint16_t>(ctx->r[7]);
        c->mode_count++;
    } else if (ctx->pc == c->text_routine && c->text_count < MAX_TEXTS) {
        auto &t = c->texts[c->text_count++];
        t.sprite = ctx->r[5];
        read_cstr(ctx, ctx->r[6], t.text);
        t.font = velk_mips_rb(ctx, c->font_var);
        t.palette = velk_mips_rb(ctx, c->palette_var);
    }
}

int y_shift()
{
    const int e = velk_region_get();
    return e == VELK_REGION_JA ? -8 : e == VELK_REGION_NTSC_U ? 8 : 0;
}

// A pair of PAL addresses kept when its mapped length lies within bounds.
velk_ovl_range mapped_range(std::uint32_t lo, std::uint32_t hi, std::uint32_t min, std::uint32_t max)
{
    const std::uint32_t a = velk_ra(lo), b = velk_ra(hi);
    if (b <= a || b - a < min || b - a > max)
        return {0, 0};
    return {a, b};
}

void option_table()
{
    std::uint32_t *t = g_opt;
    if (velk_region_get() == VELK_REGION_JA) {
        const std::uint32_t ja[32] = {0,          0x8009cb44u, 0x8009dd4cu, 0x800a0834u, 0x800a745cu, 0x800a745eu,
                                      0x800a7460u, 0x800a7428u, 0x800a742cu, 0x800a6018u, 5,           0x800a73c4u,
                                      0x800a7500u, 0x8001c334u, 0x80075d78u, 0x80075f10u, 0x8006d2a0u, 0x80052a74u,
                                      0,           0x800a746cu, 0x800a746eu, 0x800a7464u, 0x800a7466u, 0x800a7472u,
                                      0x800a7476u, 0x800a613cu, 0x800a61f8u, 3,           8,           3,
                                      103u | 0x201u << 16, 0};
        memcpy(t, ja, sizeof ja);
    } else {
        auto ovl = [](std::uint32_t pal) { return velk_ra_ovl(VELK_OVL_ADVER, pal); };
        const std::uint32_t values[32] = {ovl(0x800a3570u), ovl(0x800a3898u), ovl(0x800a5618u), ovl(0x800a877cu),
                                          ovl(0x801a4528u), ovl(0x801a452au), ovl(0x801a452cu), ovl(0x801a4508u),
                                          0,                ovl(0x800ae7fcu), 13,               ovl(0x801a4500u),
                                          ovl(0x801a4500u) + 256, velk_ra(0x8001ea68u), velk_ra(0x80068458u),
                                          velk_ra(0x8006845au), velk_ra(0x80067528u), velk_ra(0x80056d9cu),
                                          velk_ra(0x80061498u), ovl(0x801a4548u), ovl(0x801a454au), ovl(0x801a4538u),
                                          ovl(0x801a453au), ovl(0x801a454eu), ovl(0x801a4552u), ovl(0x800aec64u),
                                          ovl(0x800aed10u), 4, 8, 3, 116u | 0x208u << 16, 1};
        memcpy(t, values, sizeof values);
    }
    g_opt_ranges[0] = mapped_range(0x8001dfacu, 0x8001e0c0u, 20, 532);
    g_opt_ranges[1] = mapped_range(0x8004a700u, 0x8004a900u, 256, 768);
    g_opt_ranges[2] = mapped_range(0x8004b140u, 0x8004b800u, 1472, 1984);
    g_opt_ranges[3] = mapped_range(0x8004bbb0u, 0x8004bd00u, 80, 592);
    g_opt_ranges[4] = mapped_range(0x8004c5b0u, 0x8004c740u, 144, 656);
    g_opt_range_count = 5;
}

// A mode-1 context with the executable's body and a BIN1 overlay (its
// 12-byte header skipped) at the mode-overlay base.
bool mode_context(velk_mips *ctx, const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl,
                  std::size_t ovl_length)
{
    if (!exe || exe_length < 2048 || !ovl || ovl_length < 12 || memcmp(ovl, "DBI_", 4) != 0)
        return false;
    velk_xrun_clock clock;
    velk_xrun_begin(&clock);
    velk_mips_init(ctx, VELK_MIPS_GTE);
    const bool ok = velk_mips_load(ctx, EXE_BASE, exe + 2048, exe_length - 2048) &&
                    velk_mips_load(ctx, velk_region_mode_overlay_base(), ovl + 12, ovl_length - 12);
    if (!ok)
        velk_mips_free(ctx);
    velk_xrun_end(&clock, VELK_XRUN_SETUP);
    return ok;
}

struct poke {
    std::uint32_t addr;
    std::uint16_t value;
};

int opt_run(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
            int page, int state, const poke *pokes, int count, velk_mips *ctx, opt_capture *cap)
{
    if (!mode_context(ctx, exe, exe_length, ovl, ovl_length))
        return 0;
    const std::uint32_t *t = g_opt;
    const std::uint32_t base = velk_region_mode_overlay_base();
    velk_ovl_cfg cfg{};
    cfg.lo = base;
    cfg.hi = base + static_cast<std::uint32_t>(ovl_length - 12);
    cfg.budget = 3000000;
    if (t[0]) {
        if (const char *message = velk_xrun_call(ctx, &cfg, t[0], 0)) {
            velk_log_at(VELK_LOG_ERROR, "content: the option update: %s\n", message);
            return 0;
        }
    } else {
        velk_mips_w(ctx, t[14], 2, 2);
    }
    for (std::uint32_t a = t[11]; a < t[12]; a++)
        velk_mips_wb(ctx, a, 0);
    for (std::uint32_t i = 0; i < 3840; i++)
        velk_mips_wb(ctx, t[16] + i, 0);
    if (t[18])
        velk_mips_wb(ctx, t[18], static_cast<std::uint8_t>(velk_lang()));
    velk_mips_w(ctx, t[7], static_cast<std::uint32_t>(page), 2);
    if (t[8])
        velk_mips_w(ctx, t[8], static_cast<std::uint32_t>(page), 2);
    velk_mips_w(ctx, t[4 + page], static_cast<std::uint32_t>(state), 2);
    for (std::uint32_t j = 0; j < t[10]; j++) {
        velk_mips_w(ctx, t[9] + 48 * j + 20, 256 + j, 2);
        velk_mips_w(ctx, t[9] + 48 * j + 22, j, 2);
    }
    for (int i = 0; i < count; i++)
        velk_mips_w(ctx, pokes[i].addr, pokes[i].value, 2);
    velk_mips_w(ctx, t[17], PACKETS, 4);
    cap->prim_count = cap->text_count = cap->mode_count = 0;
    cap->ctx = ctx;
    cap->text_routine = t[13];
    cap->draw_mode = velk_ra(DRAW_MODE);
    cap->font_var = t[14];
    cap->palette_var = t[15];
    cfg.on_setpoly = opt_setpoly;
    cfg.on_enter = opt_call;
    cfg.user = cap;
    cfg.step_ranges = g_opt_ranges;
    cfg.step_count = g_opt_range_count;
    if (const char *message = velk_xrun_call(ctx, &cfg, t[1 + page], 0)) {
        velk_log_at(VELK_LOG_ERROR, "content: option page %d: %s\n", page, message);
        return 0;
    }
    return 1;
}

void palette_fields(std::uint16_t p, velk_fe_prim *r)
{
    r->material = static_cast<std::uint8_t>(p & 0x3f);
    r->row = static_cast<std::uint8_t>(((p + 0x3f00u) >> 6) & 0xff);
}

std::int16_t s16(const velk_mips *ctx, std::uint32_t at)
{
    return static_cast<std::int16_t>(velk_mips_r(ctx, at, 2));
}

// A captured primitive as a rectangle; 1 for the codes it converts.
int opt_rect(const velk_mips *ctx, std::uint32_t packet, std::uint8_t code, velk_fe_prim *r)
{
    *r = velk_fe_prim{};
    auto box = [&](const std::uint32_t *at) {
        int x0 = s16(ctx, packet + at[0]), y0 = s16(ctx, packet + at[0] + 2), x1 = x0, y1 = y0;
        for (int i = 1; i < 4; i++) {
            const int x = s16(ctx, packet + at[i]), y = s16(ctx, packet + at[i] + 2);
            x0 = x < x0 ? x : x0;
            x1 = x > x1 ? x : x1;
            y0 = y < y0 ? y : y0;
            y1 = y > y1 ? y : y1;
        }
        r->x = static_cast<std::int16_t>(x0);
        r->y = static_cast<std::int16_t>(y0);
        r->w = static_cast<std::int16_t>(x1 - x0);
        r->h = static_cast<std::int16_t>(y1 - y0);
    };
    if (code == 0x28) {
        static const std::uint32_t AT[4] = {8, 12, 16, 20};
        box(AT);
        r->u0 = velk_mips_rb(ctx, packet + 4);
        r->v0 = velk_mips_rb(ctx, packet + 5);
        r->u1 = velk_mips_rb(ctx, packet + 6);
        r->material = 255;
        return 1;
    }
    if (code == 0x2c) {
        static const std::uint32_t AT[4] = {8, 16, 24, 32};
        box(AT);
        r->u0 = velk_mips_rb(ctx, packet + 12);
        r->u1 = velk_mips_rb(ctx, packet + 20);
        if (r->u1 < r->u0) {
            r->u0++;
            r->u1++;
        }
        r->v0 = velk_mips_rb(ctx, packet + 13);
        r->v1 = velk_mips_rb(ctx, packet + 29);
        if (r->v1 < r->v0) {
            r->v0++;
            r->v1++;
        }
        palette_fields(static_cast<std::uint16_t>(velk_mips_r(ctx, packet + 14, 2)), r);
        return 1;
    }
    if (code == 0x64) {
        r->x = s16(ctx, packet + 8);
        r->y = s16(ctx, packet + 10);
        r->w = s16(ctx, packet + 16);
        r->h = s16(ctx, packet + 18);
        r->u0 = velk_mips_rb(ctx, packet + 12);
        r->v0 = velk_mips_rb(ctx, packet + 13);
        r->u1 = static_cast<std::uint16_t>(r->u0 + r->w);
        r->v1 = static_cast<std::uint16_t>(r->v0 + r->h);
        palette_fields(static_cast<std::uint16_t>(velk_mips_r(ctx, packet + 14, 2)), r);
        return 1;
    }
    return 0;
}

// The texture page a captured primitive draws from.
void text_material(const opt_capture *c, std::uint32_t packet, std::uint8_t code, velk_fe_prim *r)
{
    r->text_material = r->material == 255 ? 0 : r->material;
    if (code == 0x2c)
        r->text_material = static_cast<std::uint8_t>(velk_mips_r(c->ctx, packet + 22, 2) & 0x1f);
    if (r->material != 255)
        for (int i = 0; i < c->mode_count; i++)
            if (c->modes[i].packet + 8 == packet) {
                r->text_material = static_cast<std::uint8_t>(c->modes[i].value & 0x1f);
                break;
            }
    if (velk_mips_rb(c->ctx, packet + 7) & 2)
        r->text_material = static_cast<std::uint8_t>(r->text_material + 0x80);
}

int opt_state(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
              int page, int state, const poke *pokes, int count, velk_fe_capture *fe, int row)
{
    opt_capture *c = &g_state_capture;
    velk_mips ctx;
    std::uint16_t *out = fe->page_states[row];
    out[0] = static_cast<std::uint16_t>(fe->prim_count);
    out[2] = static_cast<std::uint16_t>(fe->text_count);
    out[1] = out[3] = 0;
    if (!opt_run(exe, exe_length, ovl, ovl_length, page, state, pokes, count, &ctx, c)) {
        velk_mips_free(&ctx);
        return 0;
    }
    const std::uint32_t skip_y = g_opt[30] & 0xffff, skip_palette = g_opt[30] >> 16;
    int ok = 1;
    for (int i = 0; i < c->prim_count && ok; i++) {
        const std::uint32_t p = c->prims[i].packet;
        const std::uint8_t code = c->prims[i].code;
        if (code == 0x40)
            continue;
        if (code == 0x64) {
            const bool blink = velk_mips_rb(&ctx, p + 12) == 44 && velk_mips_rb(&ctx, p + 13) == 217 &&
                               velk_mips_r(&ctx, p + 16, 2) == 4 && velk_mips_r(&ctx, p + 18, 2) == 8;
            const bool label = velk_mips_r(&ctx, p + 10, 2) == skip_y && velk_mips_r(&ctx, p + 14, 2) == skip_palette;
            if (blink || label)
                continue;
        }
        velk_fe_prim r;
        if (!opt_rect(&ctx, p, code, &r))
            continue;
        text_material(c, p, code, &r);
        if (fe->prim_count >= VELK_FE_PRIMS) {
            ok = 0;
            break;
        }
        r.y = static_cast<std::int16_t>(r.y + y_shift());
        fe->prims[fe->prim_count++] = r;
    }
    for (int i = 0; i < c->text_count && ok; i++) {
        if (c->texts[i].font == 3)
            continue;
        if (fe->text_count >= VELK_FE_TEXTS) {
            ok = 0;
            break;
        }
        velk_fe_text &t = fe->texts[fe->text_count++];
        const std::uint32_t sprite = g_opt[16] + 128 * c->texts[i].sprite;
        t.x = s16(&ctx, sprite + 4);
        t.y = static_cast<std::int16_t>(s16(&ctx, sprite + 6) + y_shift());
        memcpy(t.text, c->texts[i].text, sizeof t.text);
        t.font = c->texts[i].font;
        t.palette = c->texts[i].palette;
    }
    out[1] = static_cast<std::uint16_t>(fe->prim_count - out[0]);
    out[3] = static_cast<std::uint16_t>(fe->text_count - out[2]);
    velk_mips_free(&ctx);
    return ok;
}

bool option_pages(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
                  velk_fe_capture *fe)
{
    const std::uint32_t *t = g_opt;
    const bool ja = velk_region_get() == VELK_REGION_JA;
    auto failed = [&](int page, int state) {
        velk_log_at(VELK_LOG_INFO, "content: option page %d state %d (%d packets, %d texts)\n", page, state,
                    fe->prim_count, fe->text_count);
        return false;
    };
    for (int s = 0; s < static_cast<int>(t[27]); s++)
        if (!opt_state(exe, exe_length, ovl, ovl_length, 0, s, nullptr, 0, fe, s))
            return failed(0, s);
    static const int GROUPS1[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}; // (B, A)
    for (const auto &g : GROUPS1) {
        const int b = g[0], a = g[1];
        const poke pokes[4] = {{t[19], static_cast<std::uint16_t>(a)},
                               {t[20], static_cast<std::uint16_t>(b)},
                               {0x800a7470u, 0x7f},
                               {0x800a7474u, 0x1000}};
        for (int s = 0; s < static_cast<int>(t[28]) && s < 8; s++)
            if (!opt_state(exe, exe_length, ovl, ovl_length, 1, s, pokes, ja ? 4 : 2, fe, 4 + 16 * b + 8 * a + s))
                return failed(1, s);
    }
    static const int GROUPS2[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}; // (A, B)
    for (int g = 0; g < 6; g++) {
        const poke pokes[2] = {{t[21], static_cast<std::uint16_t>(GROUPS2[g][0])},
                               {t[22], static_cast<std::uint16_t>(GROUPS2[g][1])}};
        for (int s = 0; s < static_cast<int>(t[29]) && s < 3; s++)
            if (!opt_state(exe, exe_length, ovl, ovl_length, 2, s, pokes, 2, fe, 36 + 3 * g + s))
                return failed(2, s);
    }
    return true;
}

bool test_tracks(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
                 velk_fe_capture *fe)
{
    const std::uint32_t *t = g_opt;
    opt_capture *c = &g_test_capture;
    for (int j = 0; j < 12; j++) {
        velk_mips ctx;
        const poke p{t[23], static_cast<std::uint16_t>(j)};
        if (!opt_run(exe, exe_length, ovl, ovl_length, 1, 3, &p, 1, &ctx, c)) {
            velk_mips_free(&ctx);
            return false;
        }
        int n = 0;
        for (int i = 0; i < c->prim_count; i++) {
            const std::uint32_t packet = c->prims[i].packet;
            if (c->prims[i].code != 0x64 || velk_mips_r(&ctx, packet + 14, 2) != (t[30] >> 16))
                continue;
            if (n < 2) {
                velk_fe_prim &r = fe->test_labels[j][n];
                opt_rect(&ctx, packet, 0x64, &r);
                r.y = static_cast<std::int16_t>(r.y + y_shift());
                text_material(c, packet, 0x64, &r);
            }
            n++;
        }
        fe->test_xa[j] = velk_mips_rb(&ctx, t[25] + 4u * static_cast<std::uint32_t>(j));
        velk_mips_free(&ctx);
        if (n < 1 || n > 2) {
            velk_log_at(VELK_LOG_INFO, "content: test track %d: %d label sprites\n", j, n);
            return false;
        }
        fe->test_label_count[j] = static_cast<std::uint8_t>(n);
    }
    return true;
}

bool sound_test(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
                velk_fe_capture *fe)
{
    const std::uint32_t *t = g_opt;
    opt_capture *c = &g_test_capture;
    velk_mips ctx;
    const poke p{t[24], 0};
    if (!opt_run(exe, exe_length, ovl, ovl_length, 1, 0, &p, 1, &ctx, c)) {
        velk_mips_free(&ctx);
        return false;
    }
    int printed = -1;
    for (int i = 0; i < c->text_count; i++)
        if (c->texts[i].font == 3)
            printed = i;
    if (printed < 0) {
        velk_mips_free(&ctx);
        velk_log_at(VELK_LOG_INFO, "content: the SE TEST name is not printed\n");
        return false;
    }
    const std::uint32_t sprite = t[16] + 128 * c->texts[printed].sprite;
    const std::uint32_t offset = t[31] == 1 ? 37u * static_cast<std::uint32_t>(velk_lang()) : 0;
    for (std::uint32_t l = 0; l < 37; l++) {
        velk_fe_text &s = fe->sfx[l];
        s.x = s16(&ctx, sprite + 4);
        s.y = static_cast<std::int16_t>(s16(&ctx, sprite + 6) + y_shift());
        s.font = c->texts[printed].font;
        s.palette = c->texts[printed].palette;
        read_cstr(&ctx, velk_mips_r(&ctx, t[26] + 4 * (offset + l), 4), s.text);
    }
    const bool same = strcmp(fe->sfx[0].text, c->texts[printed].text) == 0;
    velk_mips_free(&ctx);
    if (!same) {
        velk_log_at(VELK_LOG_ERROR, "content: the SE TEST names' table does not match the printed name\n");
        return false;
    }
    return true;
}

void font_faces(const std::uint8_t *exe, std::size_t exe_length, velk_fe_capture *fe)
{
    velk_mips ctx;
    velk_mips_init(&ctx, VELK_MIPS_CAPTURE);
    if (!velk_mips_load(&ctx, EXE_BASE, exe + 2048, exe_length - 2048)) {
        velk_mips_free(&ctx);
        return;
    }
    velk_ovl_range ranges[3] = {mapped_range(0x8001efb0u, 0x8001f084u, 0, 468),
                                mapped_range(0x8004fac0u, 0x8004fafcu, 0, 316),
                                mapped_range(0x8004fb00u, 0x8004fb18u, 0, 280)};
    velk_ovl_cfg cfg{};
    cfg.lo = velk_ra(0x8001e860u);
    cfg.hi = velk_ra(0x8001e9dcu);
    cfg.budget = 100000;
    cfg.step_ranges = ranges;
    cfg.step_count = 3;
    cfg.on_call = stub_one;
    const std::uint32_t text_size = exe[28] | exe[29] << 8 | exe[30] << 16 | static_cast<std::uint32_t>(exe[31]) << 24;
    cfg.exe_limit = EXE_BASE + text_size;
    if (const char *message = velk_xrun_call(&ctx, &cfg, cfg.lo, 0))
        velk_log_at(VELK_LOG_ERROR, "content: the font faces: %s\n", message);
    const std::uint32_t f = velk_ra(0x80054558u), p = velk_ra(0x80068438u);
    for (std::uint32_t i = 0; i < 4; i++) {
        const std::uint32_t font = f + 484 * i;
        fe->cell[i] = velk_mips_rb(&ctx, font + 2);
        for (std::uint32_t k = 0; k < 160; k++) {
            fe->glyphs[i][k].u = velk_mips_rb(&ctx, font + 4 + 3 * k);
            fe->glyphs[i][k].v = velk_mips_rb(&ctx, font + 5 + 3 * k);
            fe->glyphs[i][k].w = velk_mips_rb(&ctx, font + 6 + 3 * k);
        }
        fe->face[i].u = s16(&ctx, p + 8 * i);
        fe->face[i].v = s16(&ctx, p + 8 * i + 2);
        fe->face[i].row = static_cast<std::int16_t>((velk_mips_r(&ctx, p + 8 * i + 6, 2) >> 6) - 240);
    }
    velk_mips_free(&ctx);
}

bool dance_view(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
                velk_fe_capture *fe)
{
    velk_mips ctx;
    if (!mode_context(&ctx, exe, exe_length, ovl, ovl_length))
        return false;
    auto at = [](std::uint32_t pal) { return velk_ra_ovl(VELK_OVL_VIEW, pal); };
    const std::uint32_t names = velk_mips_r(&ctx, at(0x8009fdecu), 4);
    for (std::uint32_t i = 0; i < 66; i++) {
        read_cstr(&ctx, velk_mips_r(&ctx, names + 4 * i, 4), fe->view_move_name[i]);
        fe->view_move[i] = velk_mips_rb(&ctx, at(0x8009fe00u + i));
        fe->view_move_beats[i] = velk_mips_rb(&ctx, at(0x8009fe44u + i));
    }
    for (std::uint32_t i = 0; i < 8; i++)
        fe->view_presets[i] = velk_mips_rb(&ctx, at(0x8009fe88u + i));
    if (velk_region_get() == VELK_REGION_JA) {
        static const std::uint32_t LABELS[12] = {0x80098924u, 0x8009892cu, 0x80098934u, 0x80098940u,
                                                 0x80098950u, 0x80098940u, 0x80098958u, 0x80098968u,
                                                 0x80098970u, 0x80098974u, 0x80098980u, 0x80098988u};
        for (int k = 0; k < 12; k++)
            read_cstr(&ctx, LABELS[k], fe->view_label[k]);
        fe->x_label = 364;
        fe->x_display = 76;
        fe->x_cross = 344;
        fe->x_onoff = fe->x_onoff_free = 232;
        static const std::int16_t CAMERA[10] = {16, 212, 144, 212, 340, 212, 144, 212, 340, 212};
        memcpy(fe->view_camera, CAMERA, sizeof CAMERA);
    } else {
        static const std::uint32_t LABELS[12] = {0x800554bcu, 0x80055838u, 0x800554d0u, 0x800554e4u,
                                                 0x8005550cu, 0x800554f8u, 0x80055520u, 0x80055534u,
                                                 0x80055548u, 0x8005555cu, 0x80055570u, 0x80055584u};
        for (int k = 0; k < 12; k++)
            read_cstr(&ctx, velk_mips_r(&ctx, velk_ra(LABELS[k]), 4), fe->view_label[k]);
        fe->x_label = s16(&ctx, at(0x8009fe90u));
        fe->x_display = s16(&ctx, at(0x8009fe9cu));
        fe->x_cross = s16(&ctx, at(0x8009fea8u));
        fe->x_onoff = s16(&ctx, at(0x8009feb4u));
        fe->x_onoff_free = s16(&ctx, at(0x8009ff24u));
        for (std::uint32_t i = 0; i < 10; i++) {
            const int v = s16(&ctx, at(0x8009fec0u + 2 * i));
            fe->view_camera[i] = static_cast<std::int16_t>(v + (i % 2 && velk_region_get() == VELK_REGION_NTSC_U ? 8 : 0));
        }
    }
    velk_mips_free(&ctx);
    return true;
}

bool credits(const std::uint8_t *exe, std::size_t exe_length, const std::uint8_t *ovl, std::size_t ovl_length,
             velk_fe_capture *fe)
{
    velk_mips ctx;
    if (!mode_context(&ctx, exe, exe_length, ovl, ovl_length))
        return false;
    for (std::uint32_t i = 0; i < 96 * 4; i++)
        fe->credit_glyphs[i / 4][i % 4] = velk_mips_rb(&ctx, velk_ra_ovl(VELK_OVL_ENDING, 0x8009e59cu + i));
    if (velk_region_get() != VELK_REGION_JA)
        for (std::uint32_t i = 0; i < 45 * 2; i++)
            fe->credit_emblem[i / 2][i % 2] =
                static_cast<std::int8_t>(velk_mips_rb(&ctx, velk_ra_ovl(VELK_OVL_ENDING, 0x8009ef14u + i)));
    velk_mips_free(&ctx);
    return true;
}

// A text is written only without control bytes and double quotes.
bool writable(const char *text)
{
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++)
        if (*c < 32 || *c == '"')
            return false;
    return true;
}

void put_text(FILE *f, const char *text, bool *ok)
{
    if (writable(text))
        fprintf(f, "\"%s\"", text);
    else
        *ok = false;
}

void put_prim(FILE *f, const velk_fe_prim &p)
{
    fprintf(f, "%d %d %d %d %u %u %u %u %u %u %u\n", p.x, p.y, p.w, p.h, p.u0, p.v0, p.u1, p.v1, p.material, p.row,
            p.text_material);
}

void put_texts(FILE *f, const char *name, const velk_fe_text *texts, int count, bool *ok)
{
    fprintf(f, "\n[%s: x y text font palette]\n", name);
    for (int i = 0; i < count; i++) {
        fprintf(f, "%d %d ", texts[i].x, texts[i].y);
        put_text(f, texts[i].text, ok);
        fprintf(f, " %u %u\n", texts[i].font, texts[i].palette);
    }
}

// frontend.vdat; *texts_ok is cleared when a text could not be written.
void write_frontend(FILE *f, const velk_fe_capture *fe, bool *texts_ok)
{
    fputs("# Generated from the disc's EXE and BIN1 overlays by velk_content_extract: game data, never commit.\n", f);
    fputs("\n[fonts: cell face_u face_v face_row]   # the four UI fonts\n", f);
    for (int i = 0; i < 4; i++)
        fprintf(f, "%d %d %d %d\n", fe->cell[i], fe->face[i].u, fe->face[i].v, fe->face[i].row);
    fputs("\n[font_glyphs: font u v w]   # each font's glyphs from 0x20\n", f);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 160; k++)
            fprintf(f, "%d %d %d %d\n", i, fe->glyphs[i][k].u, fe->glyphs[i][k].v, fe->glyphs[i][k].w);
    fputs("\n[credit_glyphs: u v w h]   # from 0x20\n", f);
    for (const auto &g : fe->credit_glyphs)
        fprintf(f, "%d %d %d %d\n", g[0], g[1], g[2], g[3]);
    fputs("\n[credit_emblem_offsets: dx dy]   # of the extra codes 0xb1..0xdd\n", f);
    for (const auto &e : fe->credit_emblem)
        fprintf(f, "%d %d\n", e[0], e[1]);
    fputs("\n[view]\npresets =", f);
    for (std::uint8_t v : fe->view_presets)
        fprintf(f, " %d", v);
    fputs("\ncamera =", f);
    for (std::int16_t v : fe->view_camera)
        fprintf(f, " %d", v);
    fprintf(f, "\nx_label = %d\nx_display = %d\nx_cross = %d\nx_onoff = %d\nx_onoff_free = %d\n", fe->x_label,
            fe->x_display, fe->x_cross, fe->x_onoff, fe->x_onoff_free);
    fputs("\n[view_labels]\n", f);
    for (int k = 0; k < 12; k++) {
        fprintf(f, "%s = ", velk_view_label_key(k));
        put_text(f, fe->view_label[k], texts_ok);
        fputc('\n', f);
    }
    fputs("\n[view_moves: name move beats]   # beats 0: natural speed\n", f);
    for (int i = 0; i < 66; i++) {
        put_text(f, fe->view_move_name[i], texts_ok);
        fprintf(f, " %d %d\n", fe->view_move[i], fe->view_move_beats[i]);
    }
    fputs("\n[options]\ntest_xa =", f);
    for (std::uint8_t v : fe->test_xa)
        fprintf(f, " %d", v);
    fputs("\n\n[option_prims: x y w h u0 v0 u1 v1 material row text_material]   # u1 v1 exclusive\n", f);
    for (int i = 0; i < fe->prim_count; i++)
        put_prim(f, fe->prims[i]);
    put_texts(f, "option_texts", fe->texts, fe->text_count, texts_ok);
    bd_opt_states(f, "option_page0", fe->page_states, 4);
    bd_opt_states(f, "option_page1", fe->page_states + 4, 32);
    bd_opt_states(f, "option_page2", fe->page_states + 36, 18);
    fputs("\n[option_tests: track x y w h u0 v0 u1 v1 material row text_material]   # the test-music label's "
          "sprites\n",
          f);
    for (int j = 0; j < 12; j++)
        for (int n = 0; n < fe->test_label_count[j]; n++) {
            fprintf(f, "%d ", j);
            put_prim(f, fe->test_labels[j][n]);
        }
    put_texts(f, "option_sfx", fe->sfx, 37, texts_ok);
}

void stop(int n)
{
    velk_log_at(VELK_LOG_WARN, "content: the extraction stopped at extract:%d\n", n);
}

} // namespace

void velk_content_set_font_extract(velk_font_extract_fn fn)
{
    g_font_extract = fn;
}

int velk_extract_ui(velk_assets *store, velk_fe_capture *fe)
{
    memset(fe, 0, sizeof *fe);
    std::size_t exe_length = 0, adver_length = 0, view_length = 0, ending_length = 0;
    const std::uint8_t *exe = velk_exe_file(store, &exe_length);
    const std::uint8_t *adver = velk_assets_file(store, "BIN1/ADVER.DBI", &adver_length);
    const std::uint8_t *view = velk_assets_file(store, "BIN1/VIEW.DBI", &view_length);
    const std::uint8_t *ending = velk_assets_file(store, "BIN1/ENDING.DBI", &ending_length);
    if (!exe || exe_length < 2048 || !adver || !view || !ending)
        return 0;
    font_faces(exe, exe_length, fe);
    if (!dance_view(exe, exe_length, view, view_length, fe) || !credits(exe, exe_length, ending, ending_length, fe))
        return 0;
    option_table();
    if (!option_pages(exe, exe_length, adver, adver_length, fe) || !test_tracks(exe, exe_length, adver, adver_length, fe) ||
        !sound_test(exe, exe_length, adver, adver_length, fe))
        return 0;
    fe->ui_done = fe->options_done = 1;
    return 1;
}

int velk_content_extract_language(velk_assets *store, const char *dir)
{
    if (!store || !dir)
        return 0;
    const velk_extract_reads reads = velk_extract_reads_begin(store);
    char why[128], path[1200];
    if (!velk_content_maps_language(why, sizeof why)) {
        velk_log_at(VELK_LOG_ERROR,
                    "content: the %s edition's address map lacks the PAL address %s, which the extraction reads: no "
                    "language content is extracted from this disc\n",
                    velk_region_name(velk_region_get()), why);
        return 0;
    }
    if (!velk_make_dirs(dir)) {
        stop(755);
        return 0;
    }
    // The folder being rewritten is not current until its version is written.
    snprintf(path, sizeof path, "%s/version.vdat", dir);
    remove(path);
    snprintf(path, sizeof path, "%s/frontend.vdat", dir);
    FILE *f = velk_extract_ui(store, &g_fe) ? velk_fcreate_file(path, "w") : nullptr;
    if (!f) {
        velk_log_at(VELK_LOG_ERROR, "content: the frontend cannot be extracted\n");
        stop(758);
        return 0;
    }
    bool texts_ok = true;
    write_frontend(f, &g_fe, &texts_ok);
    const bool bad = ferror(f) != 0;
    const bool closed = fclose(f) == 0 && !bad;
    if (closed && texts_ok) {
        if (!g_font_extract || !g_font_extract(store, dir))
            velk_log_at(VELK_LOG_ERROR, "content: the fonts cannot be extracted (the menus fall back to cutting them)\n");
        // Texts or fonts taken from a file that did not read are not the
        // disc's: the folder is not made current.
        if (!velk_extract_reads_whole(&reads, "the language's files")) {
            stop(758);
            return 0;
        }
        return write_version(dir);
    }
    if (closed)
        velk_log_at(VELK_LOG_ERROR, "content: a frontend text holds a quote or a control character and cannot be "
                                    "written\n");
    velk_log_at(VELK_LOG_ERROR, "content: the frontend cannot be extracted\n");
    stop(758);
    return 0;
}
