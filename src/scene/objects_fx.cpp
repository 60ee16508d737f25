// The attack effects' velk.draw lists: a store of retained lists owned by
// attack records, the Lua functions that make and set them, copy and free.
#include <cstring>
#include <lua.hpp>

#include "scene/objects.h"
#include "scene/objects_fx_local.h"
#include "script/api.h"
#include "script/host.h"
#include "script/script.h"
#include "util/mem.h"

namespace {

fx_list *g_lists;
std::int32_t g_capacity;
const void *g_owner;

constexpr std::size_t SIZES[FX_KINDS] = {sizeof(fx_billboard), sizeof(fx_ripple), sizeof(fx_sprite),
                                         sizeof(fx_quad),      sizeof(fx_band),   sizeof(fx_disc)};

int owner_lists(const void *owner)
{
    int n = 0;
    for (int i = 0; owner && i < g_capacity; i++)
        n += g_lists[i].elements && g_lists[i].owner == owner;
    return n;
}

// A free record (the store grows when full), or -1.
int free_slot()
{
    for (int i = 0; i < g_capacity; i++)
        if (!g_lists[i].elements)
            return i;
    const std::int32_t old = g_capacity;
    if (!velk_grow(&g_lists, &g_capacity, old + 1, 32))
        return -1;
    std::memset(g_lists + old, 0, static_cast<std::size_t>(g_capacity - old) * sizeof(fx_list));
    return old;
}

// A new list of the owner with zeroed (hidden) elements, or null.
fx_list *make_list(const void *owner, int kind, int count, const fx_options &opts)
{
    const int slot = free_slot();
    if (slot < 0)
        return nullptr;
    void *elements = velk_calloc(static_cast<std::size_t>(count), SIZES[kind]);
    if (!elements)
        return nullptr;
    fx_list *l = &g_lists[slot];
    *l = fx_list{owner, owner_lists(owner) + 1, kind, count, opts, elements};
    return l;
}

fx_list *find(const void *owner, int serial)
{
    for (int i = 0; owner && i < g_capacity; i++)
        if (g_lists[i].elements && g_lists[i].owner == owner && g_lists[i].serial == serial)
            return &g_lists[i];
    return nullptr;
}

// ---- Lua arguments

std::int32_t arg_i32(lua_State *L, int arg)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(luaL_checkinteger(L, arg)));
}

std::uint8_t arg_u8(lua_State *L, int arg)
{
    return static_cast<std::uint8_t>(luaL_checkinteger(L, arg));
}

std::int32_t opt_i32(lua_State *L, int arg, std::int32_t fallback)
{
    return lua_isnoneornil(L, arg) ? fallback : arg_i32(L, arg);
}

// A switch argument: Lua truth, where an integer counts when it is not 0.
std::uint8_t arg_flag(lua_State *L, int arg)
{
    if (lua_isinteger(L, arg))
        return lua_tointeger(L, arg) != 0;
    return lua_toboolean(L, arg) ? 1 : 0;
}

// The option at field `name` of the table at `t`: an integer, a boolean as
// 1 or 0, otherwise the fallback.
std::int32_t opt_field(lua_State *L, int t, const char *name, std::int32_t fallback)
{
    lua_getfield(L, t, name);
    std::int32_t v = fallback;
    if (lua_isinteger(L, -1))
        v = static_cast<std::int32_t>(lua_tointeger(L, -1));
    else if (lua_isboolean(L, -1))
        v = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
}

// Reads up to n integers of the sub-table `name` (by position, or by the
// given keys) into out; what is missing stays. 1 when the table was there.
int opt_group(lua_State *L, int t, const char *name, const char *const *keys, std::int32_t *out, int n)
{
    lua_getfield(L, t, name);
    const int there = lua_istable(L, -1);
    if (there) {
        const int g = lua_gettop(L);
        for (int i = 0; i < n; i++) {
            lua_rawgeti(L, g, i + 1);
            if (lua_isinteger(L, -1))
                out[i] = static_cast<std::int32_t>(lua_tointeger(L, -1));
            lua_pop(L, 1);
            out[i] = opt_field(L, g, keys[i], out[i]);
        }
    }
    lua_pop(L, 1);
    return there;
}

// The element i (1-based, arg 2) of the bound owner's list at arg 1 when it
// is of this kind, else null.
void *element(lua_State *L, int kind)
{
    // Every write to a list passes here and is charged to the script's call.
    velk_script_spend(L, VELK_HOST_COST_WRITE);
    const lua_Integer serial = luaL_checkinteger(L, 1);
    const lua_Integer i = luaL_checkinteger(L, 2);
    fx_list *l = serial > 0 && serial <= INT32_MAX ? find(g_owner, static_cast<int>(serial)) : nullptr;
    if (!l || l->kind != kind || i < 1 || i > l->count)
        return nullptr;
    return static_cast<std::uint8_t *>(l->elements) + static_cast<std::size_t>(i - 1) * SIZES[kind];
}

template <typename T> T *el(lua_State *L, int kind)
{
    return static_cast<T *>(element(L, kind));
}

fx_options defaults()
{
    fx_options o{};
    o.step = 1;
    o.divisor = 1;
    o.right = 511;
    o.mx = o.dx = 1;
    o.width = 4608;
    o.radius = 30000;
    o.num = o.den = 1;
    return o;
}

// Makes a list of n (1..limit) with the options at arg 2; pushes its handle
// or nil.
int construct(lua_State *L, int kind, int limit, fx_options opts)
{
    const lua_Integer n = luaL_checkinteger(L, 1);
    if (!g_owner || n < 1 || n > limit) {
        lua_pushnil(L);
        return 1;
    }
    velk_script_spend(L, VELK_HOST_COST_WRITE * static_cast<std::uint64_t>(n));
    const fx_list *l = make_list(g_owner, kind, static_cast<int>(n), opts);
    if (l)
        lua_pushinteger(L, l->serial);
    else
        lua_pushnil(L);
    return 1;
}

// ---- velk.draw: billboards

int d_billboards(lua_State *L)
{
    fx_options o = defaults();
    if (lua_istable(L, 2))
        o.turned = opt_field(L, 2, "turned", 0) != 0;
    return construct(L, FX_BILLBOARDS, 4096, o);
}

void billboard_look(lua_State *L, fx_billboard *b, int arg)
{
    b->u = arg_i32(L, arg);
    b->v = arg_i32(L, arg + 1);
    b->w = arg_i32(L, arg + 2);
    b->h = arg_i32(L, arg + 3);
    b->scale = arg_i32(L, arg + 4);
    b->bright = arg_u8(L, arg + 5);
    b->row = arg_u8(L, arg + 6);
}

int d_billboard(lua_State *L)
{
    fx_billboard *b = el<fx_billboard>(L, FX_BILLBOARDS);
    if (!b)
        return 0;
    b->x = arg_i32(L, 3);
    b->y = arg_i32(L, 4);
    b->z = arg_i32(L, 5);
    billboard_look(L, b, 6);
    b->common = b->atlas = 0;
    b->abr = 1;
    if (lua_istable(L, 13)) {
        b->common = opt_field(L, 13, "common", 0) != 0;
        b->atlas = opt_field(L, 13, "atlas", 0) != 0;
        b->abr = static_cast<std::uint8_t>(opt_field(L, 13, "abr", 1));
    } else {
        b->common = arg_flag(L, 13);
    }
    b->on = 1;
    return 0;
}

int d_billboard_at(lua_State *L)
{
    fx_billboard *b = el<fx_billboard>(L, FX_BILLBOARDS);
    if (b) {
        b->x = arg_i32(L, 3);
        b->y = arg_i32(L, 4);
        b->z = arg_i32(L, 5);
    }
    return 0;
}

int d_billboard_look(lua_State *L)
{
    fx_billboard *b = el<fx_billboard>(L, FX_BILLBOARDS);
    if (b) {
        billboard_look(L, b, 3);
        b->angle = opt_i32(L, 10, b->angle);
    }
    return 0;
}

int d_billboard_turn(lua_State *L)
{
    fx_billboard *b = el<fx_billboard>(L, FX_BILLBOARDS);
    if (b)
        b->angle = arg_i32(L, 3);
    return 0;
}

// ---- sprites

int d_sprites(lua_State *L)
{
    fx_options o = defaults();
    if (lua_istable(L, 2)) {
        o.mx = opt_field(L, 2, "mx", 1);
        o.dx = opt_field(L, 2, "dx", 1);
        o.dx = o.dx ? o.dx : 1;
        o.bias = opt_field(L, 2, "bias", 0);
        o.common = opt_field(L, 2, "common", 0) != 0;
        o.atlas = opt_field(L, 2, "atlas", 0) != 0;
    }
    return construct(L, FX_SPRITES, 4096, o);
}

int d_sprite(lua_State *L)
{
    fx_sprite *s = el<fx_sprite>(L, FX_SPRITES);
    if (!s)
        return 0;
    s->x = arg_i32(L, 3);
    s->y = arg_i32(L, 4);
    s->z = arg_i32(L, 5);
    s->kx = arg_i32(L, 6);
    s->ky = arg_i32(L, 7);
    s->u0 = arg_u8(L, 8);
    s->u1 = arg_u8(L, 9);
    s->v0 = arg_u8(L, 10);
    s->v1 = arg_u8(L, 11);
    std::memset(s->shades, arg_u8(L, 12), sizeof s->shades);
    s->row = arg_u8(L, 13);
    s->abr = arg_u8(L, 14);
    s->ya = static_cast<std::int16_t>(opt_i32(L, 15, -1));
    s->yb = static_cast<std::int16_t>(opt_i32(L, 16, 1));
    s->mirror = arg_flag(L, 17);
    s->on = 1;
    return 0;
}

int d_sprite_shades(lua_State *L)
{
    fx_sprite *s = el<fx_sprite>(L, FX_SPRITES);
    for (int k = 0; s && k < 4; k++)
        s->shades[k] = arg_u8(L, 3 + k);
    return 0;
}

// ---- quads

int d_quads(lua_State *L)
{
    fx_options o = defaults();
    if (lua_istable(L, 2)) {
        o.upto = opt_field(L, 2, "upto", 0) != 0;
        o.bias = opt_field(L, 2, "bias", 0);
        o.floor1 = opt_field(L, 2, "floor1", 0) != 0;
        o.common = opt_field(L, 2, "common", 0) != 0;
        o.atlas = opt_field(L, 2, "atlas", 0) != 0;
    }
    return construct(L, FX_QUADS, 4096, o);
}

// The corner texels (u0, v0), (u1, v0), (u0, v1), (u1, v1) from arg on.
void corner_texels(lua_State *L, int arg, std::uint8_t u[4], std::uint8_t v[4])
{
    u[0] = u[2] = arg_u8(L, arg);
    u[1] = u[3] = arg_u8(L, arg + 1);
    v[0] = v[1] = arg_u8(L, arg + 2);
    v[2] = v[3] = arg_u8(L, arg + 3);
}

int d_quad(lua_State *L)
{
    fx_quad *q = el<fx_quad>(L, FX_QUADS);
    if (!q)
        return 0;
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 3; c++)
            q->c[k][c] = arg_i32(L, 3 + k * 3 + c);
    corner_texels(L, 15, q->fu, q->fv);
    std::memset(q->shades, arg_u8(L, 19), sizeof q->shades);
    q->row = arg_u8(L, 20);
    q->abr = arg_u8(L, 21);
    q->flat = arg_flag(L, 22);
    q->view = arg_flag(L, 23);
    q->back = q->screen = 0;
    q->on = 1;
    return 0;
}

int d_quad_screen(lua_State *L)
{
    fx_quad *q = el<fx_quad>(L, FX_QUADS);
    if (!q)
        return 0;
    for (int k = 0; k < 4; k++) {
        q->c[k][0] = arg_i32(L, 3 + k * 2);
        q->c[k][1] = arg_i32(L, 4 + k * 2);
        q->c[k][2] = 0;
    }
    corner_texels(L, 11, q->fu, q->fv);
    std::memset(q->shades, arg_u8(L, 15), sizeof q->shades);
    q->row = arg_u8(L, 16);
    q->abr = arg_u8(L, 17);
    q->otz = arg_i32(L, 18);
    q->screen = 1;
    q->view = q->flat = q->back = 0;
    q->on = 1;
    return 0;
}

int d_quad_back(lua_State *L)
{
    fx_quad *q = el<fx_quad>(L, FX_QUADS);
    if (q) {
        corner_texels(L, 3, q->bu, q->bv);
        q->back = 1;
    }
    return 0;
}

// ---- bands

int d_bands(lua_State *L)
{
    fx_options o = defaults();
    if (lua_istable(L, 2))
        o.width = opt_field(L, 2, "width", 4608);
    return construct(L, FX_BANDS, 4096, o);
}

int d_band(lua_State *L)
{
    fx_band *b = el<fx_band>(L, FX_BANDS);
    if (!b)
        return 0;
    for (int c = 0; c < 3; c++) {
        b->a[c] = arg_i32(L, 3 + c);
        b->b[c] = arg_i32(L, 6 + c);
    }
    // Corners a+, a-, b+, b-: u along the band, v across it.
    b->u[0] = b->u[1] = arg_u8(L, 9);
    b->u[2] = b->u[3] = arg_u8(L, 10);
    b->v[0] = b->v[2] = arg_u8(L, 11);
    b->v[1] = b->v[3] = arg_u8(L, 12);
    b->row = arg_u8(L, 13);
    b->abr = arg_u8(L, 14);
    b->shade = 128;
    b->on = 1;
    return 0;
}

// ---- discs

int d_discs(lua_State *L)
{
    fx_options o = defaults();
    if (lua_istable(L, 2)) {
        o.radius = opt_field(L, 2, "radius", 30000);
        o.bias = opt_field(L, 2, "bias", 0);
        static const char *const KEYS[] = {"num", "den"};
        std::int32_t a[2] = {1, 1};
        opt_group(L, 2, "aspect", KEYS, a, 2);
        o.num = a[0];
        o.den = a[1] ? a[1] : 1;
    }
    return construct(L, FX_DISCS, 64, o);
}

int d_disc(lua_State *L)
{
    fx_disc *d = el<fx_disc>(L, FX_DISCS);
    if (!d)
        return 0;
    d->x = arg_i32(L, 3);
    d->y = arg_i32(L, 4);
    d->z = arg_i32(L, 5);
    for (int c = 0; c < 3; c++) {
        d->centre[c] = arg_u8(L, 6 + c);
        d->rim[c] = arg_u8(L, 9 + c);
    }
    d->abr = arg_u8(L, 12);
    d->on = 1;
    return 0;
}

// ---- ripples

int d_ripples(lua_State *L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    fx_options o = defaults();
    o.near = opt_field(L, 2, "near", 0);
    o.right = opt_field(L, 2, "right", 511);
    static const char *const ROWS[] = {"first", "last", "step"};
    std::int32_t rows[3] = {0, 0, 1};
    opt_group(L, 2, "rows", ROWS, rows, 3);
    o.first = rows[0];
    o.last = rows[1];
    o.step = rows[2] < 1 ? 1 : rows[2];
    static const char *const WIDTH[] = {"base", "peak"};
    std::int32_t width[2] = {0, 0};
    opt_group(L, 2, "width", WIDTH, width, 2);
    o.base = width[0];
    o.peak = width[1];
    static const char *const SHIFT[] = {"divisor", "step"};
    std::int32_t shift[2] = {1, 0};
    opt_group(L, 2, "shift", SHIFT, shift, 2);
    o.divisor = shift[0] ? shift[0] : 1;
    o.shift_step = shift[1];
    static const char *const LINES[] = {"amp", "step", "mul", "blend"};
    std::int32_t lines[4] = {0, 0, 0, 0};
    o.lines = static_cast<std::uint8_t>(opt_group(L, 2, "lines", LINES, lines, 4));
    o.line_amp = lines[0];
    o.line_step = lines[1];
    o.line_mul = lines[2];
    o.line_blend = lines[3];
    return construct(L, FX_RIPPLES, 64, o);
}

int d_ripple(lua_State *L)
{
    fx_ripple *r = el<fx_ripple>(L, FX_RIPPLES);
    if (!r)
        return 0;
    r->x = arg_i32(L, 3);
    r->y = arg_i32(L, 4);
    r->z = arg_i32(L, 5);
    r->phase = arg_i32(L, 6);
    r->amp = arg_i32(L, 7);
    r->on = 1;
    return 0;
}

// ---- off, for every kind: the `on` byte of the element

template <typename T, int KIND> int d_off(lua_State *L)
{
    T *e = el<T>(L, KIND);
    if (e)
        e->on = 0;
    return 0;
}

const velk_api_reg ROWS[] = {
    {"draw", "billboards", d_billboards},
    {"draw", "billboard", d_billboard},
    {"draw", "billboard_at", d_billboard_at},
    {"draw", "billboard_look", d_billboard_look},
    {"draw", "billboard_turn", d_billboard_turn},
    {"draw", "billboard_off", d_off<fx_billboard, FX_BILLBOARDS>},
    {"draw", "sprites", d_sprites},
    {"draw", "sprite", d_sprite},
    {"draw", "sprite_shades", d_sprite_shades},
    {"draw", "sprite_off", d_off<fx_sprite, FX_SPRITES>},
    {"draw", "quads", d_quads},
    {"draw", "quad", d_quad},
    {"draw", "quad_screen", d_quad_screen},
    {"draw", "quad_back", d_quad_back},
    {"draw", "quad_off", d_off<fx_quad, FX_QUADS>},
    {"draw", "bands", d_bands},
    {"draw", "band", d_band},
    {"draw", "band_off", d_off<fx_band, FX_BANDS>},
    {"draw", "discs", d_discs},
    {"draw", "disc", d_disc},
    {"draw", "disc_off", d_off<fx_disc, FX_DISCS>},
    {"draw", "ripples", d_ripples},
    {"draw", "ripple", d_ripple},
    {"draw", "ripple_off", d_off<fx_ripple, FX_RIPPLES>},
};

} // namespace

const fx_list *fx_find(const void *owner, int serial)
{
    return find(owner, serial);
}

void velk_objects_register_draw(lua_State *L)
{
    if (L)
        velk_api_register(L, ROWS, static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
}

void velk_objects_bind_fx(const void *owner)
{
    g_owner = owner;
}

void velk_objects_fx_free(const void *owner)
{
    for (int i = 0; owner && i < g_capacity; i++)
        if (g_lists[i].elements && g_lists[i].owner == owner) {
            velk_free(g_lists[i].elements);
            g_lists[i] = fx_list{};
        }
}

void velk_objects_fx_copy(const void *dst, const void *src)
{
    if (!dst || !src || dst == src)
        return;
    const int n = owner_lists(src);
    bool same = owner_lists(dst) == n;
    for (int s = 1; same && s <= n; s++) {
        const fx_list *a = find(src, s), *b = find(dst, s);
        same = a && b && a->kind == b->kind && a->count == b->count;
    }
    if (!same) {
        velk_objects_fx_free(dst);
        for (int s = 1; s <= n; s++) {
            const fx_list *a = find(src, s);
            if (!a)
                break;
            const int kind = a->kind, count = a->count; // the store may move
            const fx_options opts = a->opts;
            if (!make_list(dst, kind, count, opts))
                return;
        }
    }
    for (int s = 1; s <= n; s++) {
        const fx_list *a = find(src, s);
        fx_list *b = find(dst, s);
        if (!a || !b)
            return;
        b->opts = a->opts;
        std::memcpy(b->elements, a->elements, static_cast<std::size_t>(a->count) * SIZES[a->kind]);
    }
}
