// Lights built from a stage's light sets, the normal-colour-depth operation in
// its plain, squared and soft forms, and light retargets blended over ticks.
#include "model/light.h"

#include <cmath>
#include <cstring>

#include "model/stage_find.h"
#include "util/fixed.h"

namespace {

// The chosen light set of the first stage with that code whose main set is present.
const velk_light_block *stage_set(const char *code, int alt)
{
    const velk_stage_rec *s = velk_stage_find(code, [](const velk_stage_rec *r) { return r->lights.present != 0; });
    if (!s)
        return nullptr;
    return alt && s->lights_alt.present ? &s->lights_alt : &s->lights;
}

void rows_from_angles(const std::int16_t e0[3], const std::int16_t e2[3], std::int16_t l[3][3])
{
    velk_gte_matrix a{}, b{};
    velk_rot_matrix_gte(e0, &a);
    velk_rot_matrix_gte(e2, &b);
    for (int j = 0; j < 3; j++) {
        l[0][j] = a.m[0][j];
        l[1][j] = static_cast<std::int16_t>(-a.m[0][j]);
        l[2][j] = b.m[0][j];
    }
}

// The light intensity along light k: the dot product in 32 bits.
std::int32_t dot(const velk_light *dir, int k, int nx, int ny, int nz)
{
    const std::int64_t d = static_cast<std::int64_t>(dir->l[k][0]) * nx + static_cast<std::int64_t>(dir->l[k][1]) * ny +
                           static_cast<std::int64_t>(dir->l[k][2]) * nz;
    return static_cast<std::int32_t>(d);
}

std::int32_t square(std::int32_t i, int times)
{
    for (int s = 0; s < times; s++)
        i = i * i < 0x7FFF000 ? (i * i) >> 12 : 0x7FFF;
    return i;
}

std::int32_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Colour matrix, back colour and surface colour: channel c lit by the
// intensities (`soft` for positive weights, `plain` for the others).
void finish(const velk_light *col, const std::int32_t plain[3], const std::int32_t soft[3],
            const std::uint8_t colour[3], std::uint8_t out[3])
{
    for (int c = 0; c < 3; c++) {
        std::int64_t sum = static_cast<std::int64_t>(col->bk[c]) * 65536;
        for (int k = 0; k < 3; k++)
            sum += static_cast<std::int64_t>(col->lcm[c][k]) * (col->lcm[c][k] > 0 ? soft[k] : plain[k]);
        const std::int32_t s = clamp(sum >> 12, 0, 0x7FFF);
        out[c] = static_cast<std::uint8_t>(clamp((static_cast<std::int64_t>(s) * colour[c]) >> 12, 0, 255));
    }
}

void lit(const velk_light *dir, const velk_light *col, int nx, int ny, int nz, int squarings,
         const std::uint8_t colour[3], std::uint8_t out[3])
{
    std::int32_t in[3];
    for (int k = 0; k < 3; k++) {
        const std::int32_t d = dot(dir, k, nx, ny, nz);
        in[k] = square(d < 0 ? 0 : clamp(d >> 12, 0, 0x7FFF), squarings);
    }
    finish(col, in, in, colour, out);
}

// ---------------------------------------------------------------------------
// Light animation

void finish_part(velk_light_anim *a, int k, int part)
{
    velk_light_state &cur = a->current[k];
    const velk_light_state &tgt = a->target[k];
    if (part == VELK_LIGHT_COLOUR)
        std::memcpy(cur.bk, tgt.bk, sizeof cur.bk);
    else if (part == VELK_LIGHT_MATRIX)
        std::memcpy(cur.lcm, tgt.lcm, sizeof cur.lcm);
    else {
        std::memcpy(cur.e0, tgt.e0, sizeof cur.e0);
        std::memcpy(cur.e2, tgt.e2, sizeof cur.e2);
    }
    a->duration[k][part] = 0;
    a->elapsed[k][part] = 0;
}

// A retarget restarts the part's timer; one of no length takes effect at once
// (an idle timer would otherwise never reach the new target).
void start_part(velk_light_anim *a, int k, int part, std::int32_t interval)
{
    a->duration[k][part] = interval;
    a->elapsed[k][part] = 0;
    if (interval <= 0)
        finish_part(a, k, part);
}

void apply_light(velk_light_anim *a, const velk_light_retarget &e, int j)
{
    const velk_retarget_light &src = e.lights[j];
    velk_light_state &tgt = a->target[j];
    if (e.blends & 1) {
        std::memcpy(tgt.bk, src.bk, sizeof tgt.bk);
        start_part(a, j, VELK_LIGHT_COLOUR, e.interval);
    }
    if (e.blends & 2) {
        std::memcpy(tgt.lcm, src.lcm, sizeof tgt.lcm);
        start_part(a, j, VELK_LIGHT_MATRIX, e.interval);
    }
    if (e.blends & 4) {
        std::memcpy(tgt.e0, src.e0, sizeof tgt.e0);
        std::memcpy(tgt.e2, src.e2, sizeof tgt.e2);
        start_part(a, j, VELK_LIGHT_DIRECTION, e.interval);
    }
}

void apply_entry(velk_light_anim *a, const velk_light_retarget &e)
{
    apply_light(a, e, 0);
    if (e.light_count >= 2)
        apply_light(a, e, 1);
    if (e.light_count == 3)
        apply_light(a, e, 2);
}

int retargets(const velk_light_anim *a, const velk_light_retarget **out)
{
    const int n = velk_content_light_retargets(a->code, out);
    return *out ? (n < 0 ? 0 : n > 8 ? 8 : n) : 0;
}

// Advances part `part` of light k by ticks: the blend factor (0..4096) while
// it runs, -1 when it is idle or has just ended.
std::int32_t advance(velk_light_anim *a, int k, int part, int ticks)
{
    if (a->duration[k][part] == 0)
        return -1;
    std::int64_t e = static_cast<std::int64_t>(a->elapsed[k][part]) + ticks;
    const std::int64_t d = a->duration[k][part];
    if (e < d) {
        a->elapsed[k][part] = static_cast<std::int32_t>(e);
        return static_cast<std::int32_t>(e * 4096 / d);
    }
    finish_part(a, k, part);
    return -1;
}

std::int16_t turn_by(std::int16_t cur, std::int16_t tgt, std::int32_t factor)
{
    std::int32_t d = (tgt - cur) & 0xFFF;
    if (d >= 2048)
        d -= 4096;
    return static_cast<std::int16_t>(cur + ((d * factor) >> 12));
}

void state_light(const velk_light_state &s, velk_light *out)
{
    std::memcpy(out->lcm, s.lcm, sizeof out->lcm);
    std::memcpy(out->bk, s.bk, sizeof out->bk);
    rows_from_angles(s.e0, s.e2, out->l);
}

} // namespace

void light_from_stage(const velk_stage_light *slot, velk_light *out)
{
    std::memcpy(out->lcm, slot->lcm, sizeof out->lcm);
    std::memcpy(out->bk, slot->bk, sizeof out->bk);
    if (slot->has_dir)
        std::memcpy(out->l, slot->dir, sizeof out->l);
    else
        rows_from_angles(slot->e0, slot->e2, out->l);
}

int velk_light_for_stage_alt(const char *code, int alt, int which, velk_light *out)
{
    const velk_light_block *set = stage_set(code, alt);
    if (!set || !out)
        return 0;
    light_from_stage(&set->lights[which & 1], out);
    return 1;
}

void velk_light_node_matrix(const std::int16_t l[3][3], const float r[9], std::int16_t out[3][3])
{
    std::int64_t rr[9];
    for (int i = 0; i < 9; i++) {
        const double v = std::round(static_cast<double>(r[i]) * 4096.0);
        rr[i] = std::isfinite(v) ? static_cast<std::int64_t>(v < -1e15 ? -1e15 : v > 1e15 ? 1e15 : v) : 0;
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            std::int64_t sum = 0;
            for (int k = 0; k < 3; k++)
                sum += l[i][k] * rr[3 * k + j];
            out[i][j] = static_cast<std::int16_t>(sum < -0x7FFF000 ? -32768 : (sum >> 12) > 32767 ? 32767 : sum >> 12);
        }
}

void velk_light_ncd(const velk_light *dir, const velk_light *col, int nx, int ny, int nz,
                    const std::uint8_t colour[3], std::uint8_t out[3])
{
    lit(dir, col, nx, ny, nz, 0, colour, out);
}

void velk_light_ncd_sqr(const velk_light *dir, const velk_light *col, int nx, int ny, int nz, int squarings,
                        const std::uint8_t colour[3], std::uint8_t out[3])
{
    lit(dir, col, nx, ny, nz, squarings, colour, out);
}

void velk_light_ncd_soft(const velk_light *dir, const velk_light *col, int nx, int ny, int nz, int squarings,
                         const std::uint8_t colour[3], std::uint8_t out[3])
{
    std::int32_t plain[3], soft[3];
    for (int k = 0; k < 3; k++) {
        std::int32_t d = dot(dir, k, nx, ny, nz) >> 12;
        if (d < -4096)
            d = -4096;
        const std::int32_t h = ((d < 4096 ? d : 4096) + 4096) / 2;
        const std::int32_t capped = d < 0x7FFF ? d : 0x7FFF;
        const std::int32_t hh = (h * h) >> 12;
        plain[k] = square(clamp(d, 0, 0x7FFF), squarings);
        soft[k] = square(hh > capped ? hh : capped, squarings);
    }
    finish(col, plain, soft, colour, out);
}

void velk_light_anim_init_alt(velk_light_anim *anim, const char *code, int alt)
{
    if (!anim)
        return;
    std::memset(anim, 0, sizeof *anim);
    const velk_light_block *set = stage_set(code, alt);
    if (!set)
        return;
    const velk_stage_light *light0 = &set->lights[2];
    if (light0->lcm[0] || light0->lcm[1] || light0->lcm[3]) {
        light_from_stage(light0, &anim->own);
        anim->own_valid = 1;
    }
    // Direct matrices cannot be blended through angles: such sets stay still.
    if (set->lights[0].has_dir || set->lights[1].has_dir)
        return;
    for (int k = 0; k < 3; k++) {
        velk_light_state &s = anim->current[k];
        std::memcpy(s.bk, set->lights[k].bk, sizeof s.bk);
        std::memcpy(s.lcm, set->lights[k].lcm, sizeof s.lcm);
        std::memcpy(s.e0, set->lights[k].e0, sizeof s.e0);
        std::memcpy(s.e2, set->lights[k].e2, sizeof s.e2);
        anim->target[k] = s;
    }
    light_from_stage(light0, &anim->own);
    anim->own_valid = 1;
    anim->state = 1;
    std::strncpy(anim->code, code, VELK_CONTENT_CODE - 1);
}

void velk_light_anim_frame(velk_light_anim *anim, int tier, int beat, int ticks, velk_light *lights)
{
    if (!anim || anim->state != 1)
        return;
    const velk_light_retarget *e = nullptr;
    const int n = retargets(anim, &e);
    bool flicker = false;
    for (int i = 0; i < n; i++)
        flicker = flicker || e[i].trigger == 4;
    // The two flicker triggers take turns whenever light 0's matrix blend is done.
    if (flicker && anim->duration[0][VELK_LIGHT_MATRIX] == 0) {
        const int c = anim->flicker;
        anim->flicker = static_cast<std::uint8_t>(c + 3);
        for (int i = 0; i < n; i++)
            if (e[i].trigger + (c & 1) == 5 && e[i].light_count == 3)
                apply_light(anim, e[i], 2);
        for (int i = 0; i < n; i++)
            if (e[i].trigger + ((c + 1) & 1) == 5)
                apply_light(anim, e[i], 0);
        for (int i = 0; i < n; i++)
            if (e[i].trigger + ((c + 2) & 1) == 5 && e[i].light_count >= 2)
                apply_light(anim, e[i], 1);
    }
    if (tier != anim->last_tier) {
        const velk_light_retarget *early = nullptr;
        for (int i = 0; i < n && !early; i++)
            if (e[i].trigger == 2)
                early = &e[i];
        if (early) {
            if (tier == 2) {
                const int want = beat >= early->beat ? 3 : 2;
                for (int i = 0; i < n; i++)
                    if (e[i].trigger == want)
                        apply_entry(anim, e[i]);
            }
        } else {
            for (int i = 0; i < n; i++)
                if (e[i].trigger == (tier == 1 ? 0 : 1))
                    apply_entry(anim, e[i]);
        }
        anim->last_tier = tier;
    }
    velk_light_anim_step(anim, ticks, lights);
}

void velk_light_anim_step(velk_light_anim *anim, int ticks, velk_light *lights)
{
    if (!anim || anim->state != 1)
        return;
    for (int k = 0; k < 3; k++) {
        velk_light_state out = anim->current[k];
        const std::int32_t tc = advance(anim, k, VELK_LIGHT_COLOUR, ticks);
        const std::int32_t tm = advance(anim, k, VELK_LIGHT_MATRIX, ticks);
        const std::int32_t td = advance(anim, k, VELK_LIGHT_DIRECTION, ticks);
        // An ended part shows its target, which is now the current value.
        const velk_light_state &cur = anim->current[k];
        const velk_light_state &tgt = anim->target[k];
        for (int c = 0; c < 3; c++)
            out.bk[c] = tc < 0 ? cur.bk[c]
                               : static_cast<std::uint8_t>(((4096 - tc) * cur.bk[c] + tc * tgt.bk[c]) >> 12);
        for (int i = 0; i < 9; i++)
            out.lcm[i] = tm < 0 ? cur.lcm[i]
                                : static_cast<std::int16_t>(((cur.lcm[i] * (4096 - tm)) >> 12) + ((tgt.lcm[i] * tm) >> 12));
        if (td >= 0) {
            const std::int32_t factor = tm >= 0 ? tm : 4096;
            for (int c = 0; c < 3; c++) {
                out.e0[c] = turn_by(cur.e0[c], tgt.e0[c], factor);
                out.e2[c] = turn_by(cur.e2[c], tgt.e2[c], factor);
            }
        } else {
            std::memcpy(out.e0, cur.e0, sizeof out.e0);
            std::memcpy(out.e2, cur.e2, sizeof out.e2);
        }
        if (k < 2) {
            if (lights)
                state_light(out, &lights[k]);
        } else {
            state_light(out, &anim->own);
        }
    }
}

void velk_light_anim_prop(velk_light_anim *anim, int on)
{
    if (!anim || anim->state != 1)
        return;
    const std::uint8_t state = on ? 1 : 0;
    if (state == anim->last_prop)
        return;
    const velk_light_retarget *e = nullptr;
    const int n = retargets(anim, &e);
    for (int i = 0; i < n; i++)
        if (e[i].trigger == 6)
            apply_entry(anim, e[i]);
    anim->last_prop = state;
}
