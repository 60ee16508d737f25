// Battle effects: each kind's particles, grown and faded in steps of n ticks,
// placed on circles from the console's sine table, and turned into sprites.
#include "game/fx.h"

#include <cstring>

#include "game/rules_ctx.h"
#include "util/fixed.h"

namespace {

using i32 = std::int32_t;

// The start directions of burst and spark particles, by random numbers mod 4.
constexpr i32 ANGLES_DIAG[13] = {512, 1536, 2560, 3584, 0, 1024, 2048, 3072, 819, 1638, 2457, 3276, 4095};
constexpr i32 GLOW_SPARKS[8] = {1024, 2048, 3072, 512, 1536, 2560, 3584, 0};
constexpr i32 ORBIT_ROWS[6] = {8, 9, 10, 11, 10, 9};

struct cell {
    std::uint8_t u, v, w, h;
};
constexpr cell ORBIT_ODD = {72, 56, 16, 16};
constexpr cell PUFF = {96, 64, 32, 24};
constexpr cell PUFF_ALT[8] = {{24, 72, 24, 24}, {48, 72, 24, 24}, {72, 72, 24, 24}, {0, 88, 24, 24},
                              {0, 96, 24, 32},  {24, 96, 24, 32}, {72, 96, 16, 32}, {0, 112, 24, 24}};
constexpr cell FLASH = {0, 72, 16, 16};
constexpr cell SPARK = {88, 96, 48, 48};

enum particle_flag : i32 {
    P_RELEASED = 1,
    P_FADING = 2,
    P_DONE = 4,
};

constexpr int ORBIT_DROP = 696; // the orbit's height above the anchor
constexpr int PUFF_LIFE = 31;   // ticks a puff grows before it shrinks

// Sine and cosine (4096 = 1.0) of a 12-bit angle from the quarter-wave table.
i32 isin(i32 a)
{
    const std::int16_t *t = velk_sin_table();
    a &= 4095;
    const i32 r = a & 1023;
    auto quarter = [t](i32 i) { return i >= 1024 ? 4096 : t[i]; };
    switch (a >> 10) {
    case 0:
        return quarter(r);
    case 1:
        return quarter(1024 - r);
    case 2:
        return -quarter(r);
    default:
        return -quarter(1024 - r);
    }
}

i32 icos(i32 a)
{
    return isin(a + 1024);
}

i32 clamp(i32 v, i32 lo, i32 hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

struct writer {
    velk_fx_sprite *out;
    int count;

    velk_fx_sprite *add(i32 x, i32 y, i32 z, i32 brightness, i32 size, cell c, int clut, int blend)
    {
        if (!out || count >= VELK_FX_SPRITES)
            return nullptr;
        velk_fx_sprite *s = &out[count++];
        *s = velk_fx_sprite{};
        s->x = x;
        s->y = y;
        s->z = z;
        s->brightness = brightness;
        s->size = size;
        s->u = c.u;
        s->v = c.v;
        s->w = c.w;
        s->h = c.h;
        s->clut = static_cast<std::uint8_t>(clut);
        s->blend = static_cast<std::uint8_t>(blend);
        return s;
    }
};

// A point on the circle of radius r round the ring's centre (the floor).
void on_circle(const velk_fx *fx, i32 angle, i32 r, i32 *x, i32 *z)
{
    *x = fx->anchor[0] + static_cast<i32>((static_cast<std::int64_t>(r) * icos(angle)) >> 12);
    *z = fx->anchor[2] + static_cast<i32>((static_cast<std::int64_t>(r) * isin(angle)) >> 12);
}

// --- Kind 1: eight records orbiting the dancer, widening and fading.

void orbit_init(velk_fx *fx)
{
    const i32 *centre = fx->override_on ? fx->override_pos : fx->anchor;
    for (int i = 0; i < VELK_FX_ORBITS; i++) {
        velk_fx_orbit &o = fx->orbits[i];
        o.angle = 512 * i;
        o.radius = 200;
        o.y = centre[1] - ORBIT_DROP;
        o.brightness = 128;
        o.size = i % 2 ? 40 : 20;
        o.dir = 1;
        o.blend = i % 2 ? 2 : 1;
    }
}

bool orbit_step(velk_fx *fx, int n, writer *w)
{
    const i32 *centre = fx->override_on ? fx->override_pos : fx->anchor;
    for (int i = 0; i < VELK_FX_ORBITS; i++) {
        velk_fx_orbit &o = fx->orbits[i];
        o.angle = (o.angle + 22 * n) & 4095;
        o.radius += 4 * n;
        o.age += n;
        if (i % 2 == 0) {
            o.size += 2 * n;
        } else {
            const i32 phase = o.age % 16;
            o.size = 40 + (phase < 8 ? phase : 16 - phase) * 2;
            o.palette = ORBIT_ROWS[(o.age / 12) % 6];
        }
        if (o.age > 80)
            o.brightness = o.brightness > 4 * n ? o.brightness - 4 * n : 0;
    }
    for (int i = 0; i < VELK_FX_ORBITS; i++) {
        const velk_fx_orbit &o = fx->orbits[i];
        const cell c = i % 2 ? ORBIT_ODD : cell{static_cast<std::uint8_t>((o.age / 8) % 2 ? 56 : 40), 56, 16, 16};
        const int clut = i % 2 ? o.palette : 6;
        const i32 x = centre[0] + ((o.radius * icos(o.angle)) >> 12);
        const i32 z = centre[2] + ((o.radius * isin(o.angle)) >> 12);
        velk_fx_sprite *s = w->add(x, o.y, z, o.brightness, o.size, c, clut, o.blend);
        if (s && i % 2 == 0) {
            // Flipped by its motion: the tangent of its circle.
            s->dir_x = static_cast<std::int16_t>(-isin(o.angle) >> 4);
            s->dir_z = static_cast<std::int16_t>(icos(o.angle) >> 4);
        }
        if (o.age >= 25) {
            const i32 lag = (o.angle - 88) & 4095;
            w->add(centre[0] + ((o.radius * icos(lag)) >> 12), o.y, centre[2] + ((o.radius * isin(lag)) >> 12),
                   o.brightness / 2, o.size, c, 13, 3);
        }
    }
    return fx->orbits[VELK_FX_ORBITS - 1].brightness > 0;
}

// --- Kinds 2 and 102: puffs released six ticks apart, turning outward and rising.

void puffs_init(velk_fx *fx)
{
    for (int i = 0; i < VELK_FX_ORBITS; i++) {
        velk_fx_orbit &o = fx->orbits[i];
        o.angle = 512 * i;
        o.dir = i % 2 ? -1 : 1;
        o.y = fx->anchor[1];
        o.brightness = 128;
        o.size = 16;
    }
}

bool puffs_step(velk_fx *fx, int n, writer *w)
{
    const bool alt = fx->kind == VELK_FX_PUFFS_ALT;
    int active = fx->stage_ticks / 6;
    if (active > VELK_FX_ORBITS)
        active = VELK_FX_ORBITS;
    bool any = false;
    for (int i = 0; i < VELK_FX_ORBITS; i++) {
        velk_fx_orbit &o = fx->orbits[i];
        if (i >= active) {
            any = true;
            continue;
        }
        if (o.done)
            continue;
        o.angle = (o.angle + o.dir * 100 * n) & 4095;
        o.radius += 16 * n;
        o.y -= 8 * n;
        o.age += n;
        o.palette = (o.age / 8) % 8;
        if (o.age > PUFF_LIFE) {
            o.size -= 4 * n;
            o.blend = 2;
        } else {
            o.size += (alt ? 4 : 2) * n;
        }
        if (o.size <= 0) {
            o.done = 1;
            continue;
        }
        any = true;
        const cell c = alt ? PUFF_ALT[o.palette] : PUFF;
        for (int k = 0; k < 2; k++) {
            i32 x, z;
            on_circle(fx, o.angle + 2048 * k, o.radius, &x, &z);
            w->add(x, o.y, z, o.brightness, o.size, c, alt ? 7 : 0, o.blend);
        }
    }
    return any;
}

// --- Particle stages of the bursting kinds.

// A burst: particles released one by one that fall toward the centre.
void burst_init(velk_fx *fx, std::uint32_t *rng)
{
    static const i32 RADII[3] = {840, 1160, 1320};
    std::memset(fx->particles, 0, sizeof fx->particles);
    for (int i = 0; i < VELK_FX_PARTICLES; i++) {
        velk_fx_particle &p = fx->particles[i];
        p.radius = RADII[(i + fx->kind) % 3];
        p.angle = ANGLES_DIAG[velk_rand(rng) % 4 + 4 * (i % 2)];
        p.brightness = 128;
        p.size = 48;
        p.delay = 2 * i;
    }
    fx->stage_ticks = 0;
    fx->count = 0;
}

bool burst_step(velk_fx *fx, int n, int speed, int fade, writer *w)
{
    int released = 0;
    for (int i = 0; i < VELK_FX_PARTICLES; i++) {
        velk_fx_particle &p = fx->particles[i];
        if (!(p.flags & P_RELEASED)) {
            if (fx->stage_ticks < p.delay)
                continue;
            p.flags |= P_RELEASED;
        }
        released++;
        p.radius = p.radius > speed * n ? p.radius - speed * n : 0;
        p.brightness -= 3 * n;
        p.size = p.size > fade * n ? p.size - fade * n : 0;
        if (p.brightness <= 0) {
            p.brightness = 0;
            continue;
        }
        i32 x, z;
        on_circle(fx, p.angle, p.radius, &x, &z);
        w->add(x, fx->anchor[1] - 400, z, p.brightness, p.size, FLASH, 12, 2);
    }
    fx->count = released;
    return fx->particles[VELK_FX_PARTICLES - 1].brightness > 0 || !(fx->particles[VELK_FX_PARTICLES - 1].flags & P_RELEASED);
}

// Sparks: up to kind + 1 of them, released at random delays, each glowing
// up and out again on its circle.
void sparks_init(velk_fx *fx, int kind, std::uint32_t *rng)
{
    std::memset(fx->particles, 0, sizeof fx->particles);
    const int n = kind + 1 < VELK_FX_PARTICLES ? kind + 1 : VELK_FX_PARTICLES;
    for (int i = 0; i < VELK_FX_PARTICLES; i++) {
        velk_fx_particle &p = fx->particles[i];
        if (i >= n) {
            p.flags = P_DONE;
            continue;
        }
        p.radius = i % 2 ? 800 : 640;
        p.delay = velk_rand(rng) % 10 + (kind == VELK_FX_SPARKS ? 2 : 0);
        p.angle = kind == VELK_FX_GLOW ? GLOW_SPARKS[i] : ANGLES_DIAG[8 + velk_rand(rng) % 4];
    }
    fx->stage_ticks = 0;
    fx->count = 0;
}

bool sparks_step(velk_fx *fx, int n, writer *w)
{
    bool any = false;
    int released = 0;
    for (int i = 0; i < VELK_FX_PARTICLES; i++) {
        velk_fx_particle &p = fx->particles[i];
        if (p.flags & P_DONE)
            continue;
        any = true;
        if (!(p.flags & P_RELEASED)) {
            if (fx->stage_ticks < p.delay)
                continue;
            p.flags |= P_RELEASED;
        }
        released++;
        if (!(p.flags & P_FADING)) {
            p.brightness += 8 * n;
            p.size += 4 * n;
            if (p.brightness >= 128) {
                p.brightness = 128;
                p.flags |= P_FADING;
            }
        } else {
            p.brightness -= 8 * n;
            p.size -= 4 * n;
            if (p.brightness <= 0) {
                p.brightness = 0;
                p.flags |= P_DONE;
                continue;
            }
        }
        i32 x, z;
        on_circle(fx, p.angle, p.radius, &x, &z);
        w->add(x, fx->anchor[1], z, p.brightness, p.size, SPARK, 6, 2);
    }
    fx->count = released;
    return any;
}

// --- The ring's colour of each bursting kind.

bool ring_step(velk_fx *fx, int n)
{
    switch (fx->kind) {
    case VELK_FX_RING:
        if (!fx->fading) {
            fx->red += 32 * n;
            fx->green = fx->green + 2 * n > 16 ? 16 : fx->green + 2 * n;
            if (fx->red > 255) {
                fx->red = 255;
                fx->fading = 1;
            }
            return true;
        }
        fx->red -= 4 * n;
        for (fx->acc += n; fx->acc > 4; fx->acc -= 4)
            fx->green = fx->green > n ? fx->green - n : 0;
        if (fx->red < 0) {
            fx->red = 0;
            return false;
        }
        return true;
    case VELK_FX_SPARKS:
        if (!fx->fading) {
            fx->red = fx->red + 24 * n > 255 ? 255 : fx->red + 24 * n;
            fx->blue += 24 * n;
            if (fx->blue > 255) {
                fx->blue = 255;
                fx->fading = 1;
            }
        } else {
            fx->red = fx->red > 4 * n ? fx->red - 4 * n : 0;
            fx->blue -= 4 * n;
            if (fx->blue <= 0) {
                // The ring grows again while the sparks last.
                fx->blue = 0;
                fx->fading = 0;
            }
        }
        return true;
    case VELK_FX_ORBIT_RING:
        if (!fx->fading) {
            fx->green = fx->green + 6 * n > 64 ? 64 : fx->green + 6 * n;
            fx->blue += 24 * n;
            if (fx->blue > 255) {
                fx->blue = 255;
                fx->fading = 1;
            }
            return true;
        }
        fx->green = fx->green > n ? fx->green - n : 0;
        fx->blue -= 3 * n;
        if (fx->blue < 0) {
            fx->blue = 0;
            return false;
        }
        return true;
    case VELK_FX_BURST:
        if (!fx->fading) {
            fx->green += 16 * n;
            if (fx->green >= 255) {
                fx->green = 255;
                fx->fading = 1;
            }
        } else {
            fx->green = fx->green > 3 * n ? fx->green - 3 * n : 0;
        }
        return true;
    default: // VELK_FX_GLOW
        if (!fx->fading) {
            fx->red += 16 * n;
            if (fx->red >= 255) {
                fx->red = 255;
                fx->fading = 1;
            }
        } else {
            fx->red = fx->red > 6 * n ? fx->red - 6 * n : 0;
        }
        fx->green = fx->red;
        return true;
    }
}

// Kind 6: up to five sprites released one after another, orbiting the ring.
void orbit_ring_sprites(velk_fx *fx, writer *w)
{
    const int released = fx->stage_ticks / 8 + 1;
    fx->count = released < 5 ? released : 5;
    const i32 r = fx->radius >> 7;
    for (int i = 0; i < fx->count; i++) {
        const i32 angle = i * 819 + fx->stage_ticks * 32;
        i32 x, z;
        on_circle(fx, angle, r, &x, &z);
        w->add(x, fx->anchor[1] - 300, z, fx->blue, 24, FLASH, 12, 2);
    }
}

// Kind 8's glow at the ring's centre: it grows, then fades.
bool glow_step(velk_fx *fx, int n, writer *w)
{
    velk_fx_particle &g = fx->particles[0];
    if (!(g.flags & P_FADING)) {
        g.size = g.size + 8 * n > 128 ? 128 : g.size + 8 * n;
        g.brightness = g.brightness + 32 * n > 255 ? 255 : g.brightness + 32 * n;
        if (g.size >= 128)
            g.flags |= P_FADING;
    } else {
        g.size = g.size > 8 * n ? g.size - 8 * n : 0;
        g.brightness -= 32 * n;
        if (g.brightness <= 0)
            return false;
    }
    w->add(fx->anchor[0], fx->anchor[1] - 400, fx->anchor[2], g.brightness, g.size, SPARK, 6, 2);
    return true;
}

bool bursts_step(velk_fx *fx, int n, std::uint32_t *rng, writer *w)
{
    ring_step(fx, n);
    if (fx->kind == VELK_FX_SPARKS)
        return sparks_step(fx, n, w);
    if (fx->kind == VELK_FX_BURST) {
        if (fx->stage == 0 && !burst_step(fx, n, 40, 3, w)) {
            fx->stage = 1;
            sparks_init(fx, VELK_FX_SPARKS, rng);
        }
        return fx->stage == 0 || sparks_step(fx, n, w);
    }
    // Kind 8: burst, glow, sparks.
    if (fx->stage == 0) {
        if (burst_step(fx, n, 48, 4, w))
            return true;
        fx->stage = 1;
        std::memset(fx->particles, 0, sizeof fx->particles);
        fx->stage_ticks = 0;
        return true;
    }
    if (fx->stage == 1) {
        if (glow_step(fx, n, w))
            return true;
        fx->stage = 2;
        sparks_init(fx, VELK_FX_GLOW, rng);
        return true;
    }
    return sparks_step(fx, n, w);
}

} // namespace

void velk_fx_start(velk_fx *fx, int kind, const std::int32_t position[3], int size, int companion, int small,
                   std::uint32_t *rng)
{
    if (!fx)
        return;
    const bool known = (kind >= VELK_FX_ORBIT && kind <= VELK_FX_GLOW) || kind == VELK_FX_PUFFS_ALT;
    if (!known) {
        fx->kind = VELK_FX_NONE;
        return;
    }
    std::memset(fx, 0, sizeof *fx);
    fx->kind = kind;
    if (position)
        std::memcpy(fx->anchor, position, sizeof fx->anchor);
    fx->companion = companion;
    fx->small = small;
    fx->size = size >= 1 ? size : VELK_FX_SIZE;
    fx->variant = kind == VELK_FX_PUFFS_ALT ? 7 : 0;
    std::uint32_t scratch = 1;
    if (!rng)
        rng = &scratch;
    switch (kind) {
    case VELK_FX_ORBIT:
        orbit_init(fx);
        break;
    case VELK_FX_PUFFS:
    case VELK_FX_PUFFS_ALT:
        puffs_init(fx);
        break;
    case VELK_FX_FLASH:
        fx->particles[0].brightness = 255;
        fx->particles[0].size = 32;
        fx->red = fx->green = fx->blue = 255;
        break;
    default: {
        static const i32 BASE[9] = {0, 0, 0, 0, 300, 400, 500, 600, 600};
        fx->radius = BASE[kind] * fx->size;
        fx->count = 2;
        if (kind == VELK_FX_SPARKS)
            sparks_init(fx, kind, rng);
        else if (kind == VELK_FX_BURST || kind == VELK_FX_GLOW)
            burst_init(fx, rng);
        break;
    }
    }
}

int velk_fx_frame(velk_fx *fx, int n, std::uint32_t *rng, velk_fx_sprite *out)
{
    if (!fx || fx->kind == VELK_FX_NONE || n < 1)
        return 0;
    std::uint32_t scratch = 1;
    if (!rng)
        rng = &scratch;
    writer w{out, 0};
    fx->stage_ticks += n;
    bool running;
    switch (fx->kind) {
    case VELK_FX_ORBIT:
        running = orbit_step(fx, n, &w);
        break;
    case VELK_FX_PUFFS:
    case VELK_FX_PUFFS_ALT:
        running = puffs_step(fx, n, &w);
        break;
    case VELK_FX_FLASH: {
        velk_fx_particle &p = fx->particles[0];
        p.size += 50 * n;
        p.brightness -= 16 * n;
        running = p.brightness >= 0;
        fx->red = fx->green = fx->blue = clamp(p.brightness, 0, 255);
        if (running)
            w.add(fx->anchor[0], fx->anchor[1] - 400, fx->anchor[2], p.brightness, p.size, FLASH, 12, 2);
        break;
    }
    case VELK_FX_RING:
        running = ring_step(fx, n);
        break;
    case VELK_FX_ORBIT_RING:
        running = ring_step(fx, n);
        if (running)
            orbit_ring_sprites(fx, &w);
        break;
    default:
        running = bursts_step(fx, n, rng, &w);
        break;
    }
    if (!running) {
        fx->kind = VELK_FX_NONE;
        return 0;
    }
    return w.count;
}

int velk_fx_active(const velk_fx *fx)
{
    return fx && fx->kind != VELK_FX_NONE;
}

int velk_fx_ring_get(const velk_fx *fx, velk_fx_ring *out)
{
    if (!fx || !out || fx->kind < VELK_FX_RING || fx->kind > VELK_FX_GLOW)
        return 0;
    const i32 offset = fx->small ? 32 : 256;
    out->x = fx->anchor[0] + (fx->companion == 1 ? -offset : fx->companion == 2 ? offset : 0);
    out->y = fx->anchor[1];
    out->z = fx->anchor[2];
    out->radius = fx->radius;
    out->red = fx->red;
    out->green = fx->green;
    out->blue = fx->blue;
    return 1;
}
