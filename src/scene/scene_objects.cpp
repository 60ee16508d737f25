// The stage behaviours' velk.scene: retained lists of billboards, quads,
// lines, triangles, flares and cones, and rigs on stage nodes, set or moved
// at the tick rate with the stamps their drawing blends between.
#include <cmath>
#include <cstring>
#include <lua.hpp>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "round/setup.h"
#include "scene/scene_objects_local.h"
#include "script/api.h"
#include "script/host.h"
#include "script/script.h"
#include "util/mem.h"

so_store g_so = [] {
    so_store s{};
    s.bound.owner = -1;
    return s;
}();

std::int32_t so_tick()
{
    return g_so.bound.battle ? static_cast<std::int32_t>(g_so.bound.battle->clock.tick) : 0;
}

int velk_blend_named(const char *name)
{
    if (!name || std::strcmp(name, "opaque") == 0)
        return 0;
    if (std::strcmp(name, "additive") == 0)
        return 1;
    if (std::strcmp(name, "subtractive") == 0)
        return 2;
    if (std::strcmp(name, "quarter") == 0)
        return 3;
    return 5;
}

velk_mat4 velk_yaw_scale(double rx, double ry, double rz, double yaw, double scale, double dx, double dz)
{
    const double a = yaw * 6.283185307179586 / 4096.0, l = scale / 4096.0;
    const double c = std::cos(a) * l, s = std::sin(a) * l;
    const double lin[3][3] = {{c, 0.0, s}, {0.0, l, 0.0}, {-s, 0.0, c}};
    const double r[3] = {rx, ry, rz}, d[3] = {dx, 0.0, dz};
    velk_mat4 m = mat_identity();
    for (int i = 0; i < 3; i++) {
        double t = r[i] + d[i];
        for (int j = 0; j < 3; j++) {
            m.m[4 * i + j] = static_cast<float>(lin[i][j]);
            t -= lin[i][j] * r[j];
        }
        m.m[4 * i + 3] = static_cast<float>(t);
    }
    return m;
}

namespace {

constexpr std::size_t SIZES[SO_KINDS] = {sizeof(so_billboard), sizeof(so_quad),  sizeof(so_line),
                                         sizeof(so_tri),       sizeof(so_spark), sizeof(so_cone)};

// ---- Lua arguments

std::int64_t clamp64(lua_Integer v, std::int64_t lo, std::int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

std::int32_t arg_i32(lua_State *L, int arg)
{
    return static_cast<std::int32_t>(clamp64(luaL_checkinteger(L, arg), INT32_MIN, INT32_MAX));
}

std::int16_t arg_i16(lua_State *L, int arg)
{
    return static_cast<std::int16_t>(clamp64(luaL_checkinteger(L, arg), INT16_MIN, INT16_MAX));
}

std::uint8_t arg_u8(lua_State *L, int arg)
{
    return static_cast<std::uint8_t>(clamp64(luaL_checkinteger(L, arg), 0, 255));
}

// A number argument; NaN reads as 0.
double arg_num(lua_State *L, int arg)
{
    const double v = luaL_checknumber(L, arg);
    return std::isnan(v) ? 0.0 : v;
}

// A 64-bit integer argument kept within 48 bits, so that sums and products
// of stored values never overflow.
std::int64_t arg_i48(lua_State *L, int arg)
{
    return clamp64(luaL_checkinteger(L, arg), -(1ll << 47), 1ll << 47);
}

int arg_blend(lua_State *L, int arg)
{
    return velk_blend_named(lua_type(L, arg) == LUA_TSTRING ? lua_tostring(L, arg) : nullptr);
}

// A point table {x, y, z} into out; missing entries read 0.
void arg_point(lua_State *L, int arg, float out[3])
{
    luaL_checktype(L, arg, LUA_TTABLE);
    for (int k = 0; k < 3; k++) {
        lua_rawgeti(L, arg, k + 1);
        const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        out[k] = std::isnan(v) ? 0.0f : static_cast<float>(v);
        lua_pop(L, 1);
    }
}

// The list at argument 1 when it is a list of that kind, else null. Every
// write to a list passes here and is charged to the script's call.
so_list *list_arg(lua_State *L, int kind)
{
    velk_script_spend(L, VELK_HOST_COST_WRITE);
    int ok = 0;
    const lua_Integer h = lua_tointegerx(L, 1, &ok);
    if (!ok || h < 1 || h > g_so.list_count)
        return nullptr;
    so_list *l = &g_so.lists[h - 1];
    return l->kind == kind ? l : nullptr;
}

// Element arg 2 of a list of that kind, or null.
template <typename T> T *element(lua_State *L, int kind)
{
    so_list *l = list_arg(L, kind);
    if (!l)
        return nullptr;
    int ok = 0;
    const lua_Integer i = lua_tointegerx(L, 2, &ok);
    if (!ok || i < 1 || i > l->count)
        return nullptr;
    return static_cast<T *>(l->elements) + (i - 1);
}

// ---- constructors

void list_defaults(so_list *l, int kind, int owner, int count)
{
    std::memset(l, 0, sizeof *l);
    l->kind = kind;
    l->owner = owner;
    l->count = count;
    l->bins = -1;
    l->extent[1] = 1;
    l->near = 96;
    l->threshold = 3840;
    l->radius = 16384;
    l->tilt = 256;
    l->spin = 4;
    l->base = 512;
    l->wobble = 19;
    l->wobble_div = 32;
    l->step = 512;
    l->fade = 8;
    l->top = 3968;
    l->aspect = 1.6f;
    l->colour[0] = l->colour[1] = 96;
    l->spot[0] = l->spot[1] = 192;
    l->flip_tim = -1;
    l->error = 1;
}

// An option that must be an integer when present.
void strict_int(lua_State *L, int t, const char *name, std::int32_t *out)
{
    lua_getfield(L, t, name);
    if (!lua_isnil(L, -1)) {
        if (!lua_isinteger(L, -1))
            luaL_argerror(L, 2, lua_pushfstring(L, "option %s must be an integer", name));
        *out = static_cast<std::int32_t>(clamp64(lua_tointeger(L, -1), INT32_MIN, INT32_MAX));
    }
    lua_pop(L, 1);
}

// An option taken only when it is an integer.
void loose_int(lua_State *L, int t, const char *name, std::int32_t *out)
{
    lua_getfield(L, t, name);
    if (lua_isinteger(L, -1))
        *out = static_cast<std::int32_t>(clamp64(lua_tointeger(L, -1), INT32_MIN, INT32_MAX));
    lua_pop(L, 1);
}

void flag(lua_State *L, int t, const char *name, std::uint8_t *out)
{
    lua_getfield(L, t, name);
    if (!lua_isnil(L, -1))
        *out = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
}

// 1 when the string option `name` equals `want`.
int named(lua_State *L, int t, const char *name, const char *want)
{
    lua_getfield(L, t, name);
    const int is = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), want) == 0;
    lua_pop(L, 1);
    return is;
}

// Up to three integers of the sub-table `name`, each only when an integer.
void triple(lua_State *L, int t, const char *name, std::int32_t out[3])
{
    lua_getfield(L, t, name);
    for (int k = 0; lua_istable(L, -1) && k < 3; k++) {
        lua_rawgeti(L, -1, k + 1);
        if (lua_isinteger(L, -1))
            out[k] = static_cast<std::int32_t>(clamp64(lua_tointeger(L, -1), INT32_MIN, INT32_MAX));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void colour_opt(lua_State *L, int t, const char *name, std::uint8_t out[3])
{
    std::int32_t c[3] = {out[0], out[1], out[2]};
    triple(L, t, name, c);
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<std::uint8_t>(c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k]);
}

// A rig handle option: its index, or -1.
int rig_opt(lua_State *L, int t, const char *name)
{
    lua_getfield(L, t, name);
    int ok = 0;
    const lua_Integer h = lua_tointegerx(L, -1, &ok);
    lua_pop(L, 1);
    return ok && h >= 1 && h <= g_so.rig_count ? static_cast<int>(h - 1) : -1;
}

void read_options(lua_State *L, so_list *l)
{
    if (lua_isinteger(L, 2)) {
        l->bins = static_cast<std::int32_t>(clamp64(lua_tointeger(L, 2), INT32_MIN, INT32_MAX));
        return;
    }
    if (!lua_istable(L, 2))
        return;
    const int t = 2;
    strict_int(L, t, "bins", &l->bins);
    strict_int(L, t, "width", &l->width);
    strict_int(L, t, "turn", &l->turn);
    strict_int(L, t, "near", &l->near);
    strict_int(L, t, "less", &l->less);
    l->otz_int = named(L, t, "otz", "int");
    l->otz_floor = named(L, t, "otz", "floor");
    flag(L, t, "error", &l->error);
    l->style = named(L, t, "style", "taper")   ? SO_STYLE_TAPER
               : named(L, t, "style", "world") ? SO_STYLE_WORLD
               : named(L, t, "style", "colour") ? SO_STYLE_COLOUR
                                                : SO_STYLE_PLAIN;
    l->depth_ot = named(L, t, "depth", "ot");
    flag(L, t, "camera", &l->camera);
    const struct {
        const char *name;
        std::int32_t *out;
    } ints[] = {{"threshold", &l->threshold}, {"radius", &l->radius}, {"tilt", &l->tilt},
                {"spin", &l->spin},           {"base", &l->base},     {"wobble", &l->wobble},
                {"wobble_div", &l->wobble_div}, {"step", &l->step},   {"fade", &l->fade},
                {"top", &l->top},             {"tier", &l->tier}};
    for (const auto &o : ints)
        loose_int(L, t, o.name, o.out);
    lua_getfield(L, t, "aspect");
    if (lua_isnumber(L, -1) && !std::isnan(lua_tonumber(L, -1)))
        l->aspect = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    colour_opt(L, t, "colour", l->colour);
    colour_opt(L, t, "spot", l->spot);
    triple(L, t, "light", l->light);
    flag(L, t, "late", &l->late);
    if (named(L, t, "extent", "scale")) {
        l->extent_scale = 1;
    } else {
        triple(L, t, "extent", l->extent);
        if (l->extent[1] == 0)
            l->extent[1] = 1;
    }
    flag(L, t, "after", &l->after);
    flag(L, t, "cull", &l->cull);
    flag(L, t, "tri", &l->tri);
    flag(L, t, "swing", &l->swing);
    flag(L, t, "whole", &l->whole);
    flag(L, t, "ray", &l->ray);
    flag(L, t, "f32", &l->f32);
    l->visible_nearer = named(L, t, "visible", "nearer");
    l->anchor_bottom = named(L, t, "anchor", "bottom");
    int r = rig_opt(L, t, "rig");
    if (r >= 0) {
        l->rig = r;
        l->rig_mode = SO_RIG_FRAME;
    }
    r = rig_opt(L, t, "follow");
    if (r >= 0) {
        l->rig = r;
        l->rig_mode = SO_RIG_FOLLOW;
    }
}

// Every element zeroed, hidden, its stamps -1.
void fresh_elements(so_list *l)
{
    for (int i = 0; i < l->count; i++) {
        if (l->kind == SO_BILLBOARDS) {
            so_billboard &e = static_cast<so_billboard *>(l->elements)[i];
            e.stamp = e.prev_stamp = e.move_stamp = -1;
        } else if (l->kind == SO_QUADS) {
            so_quad &e = static_cast<so_quad *>(l->elements)[i];
            e.stamp = e.prev_stamp = -1;
        } else if (l->kind == SO_LINES) {
            so_line &e = static_cast<so_line *>(l->elements)[i];
            e.a.stamp = e.a.prev_stamp = e.a.move_stamp = -1;
            e.b.stamp = e.b.prev_stamp = e.b.move_stamp = -1;
        }
    }
}

int make(lua_State *L, int kind)
{
    const lua_Integer n = luaL_checkinteger(L, 1);
    if (n > 0 && n <= SO_MAX_ELEMENTS)
        velk_script_spend(L, VELK_HOST_COST_WRITE * static_cast<std::uint64_t>(n));
    so_list probe;
    list_defaults(&probe, kind, g_so.bound.owner, 0);
    read_options(L, &probe);
    if (g_so.bound.owner < 0 || g_so.list_count >= SO_LISTS || n < 1 || n > SO_MAX_ELEMENTS) {
        lua_pushnil(L);
        return 1;
    }
    void *elements = velk_calloc(static_cast<std::size_t>(n), SIZES[kind]);
    if (!elements) {
        lua_pushnil(L);
        return 1;
    }
    so_list *l = &g_so.lists[g_so.list_count++];
    *l = probe;
    l->count = static_cast<std::int32_t>(n);
    l->elements = elements;
    fresh_elements(l);
    lua_pushinteger(L, g_so.list_count);
    return 1;
}

int s_billboards(lua_State *L) { return make(L, SO_BILLBOARDS); }
int s_quads(lua_State *L) { return make(L, SO_QUADS); }
int s_lines(lua_State *L) { return make(L, SO_LINES); }
int s_tris(lua_State *L) { return make(L, SO_TRIS); }
int s_flares(lua_State *L) { return make(L, SO_FLARES); }
int s_cones(lua_State *L) { return make(L, SO_CONES); }

// ---- billboards

void numerators(so_billboard *e)
{
    e->kx = static_cast<std::int32_t>(static_cast<std::int64_t>(e->scale) * e->w * 32 / 5);
    e->ky = static_cast<std::int32_t>(static_cast<std::int64_t>(e->scale) * e->h * 4);
}

// Optional turn and extents at args 6, 7 and 8; move = 1 keeps the current
// values as the previous ones first, 0 sets both alike.
void turn_and_extents(lua_State *L, so_billboard *e, int move)
{
    if (move) {
        e->prev_turn = e->turn;
        e->prev_a = e->a;
        e->prev_b = e->b;
    }
    if (!lua_isnoneornil(L, 6)) {
        e->turn = arg_i48(L, 6);
        if (!move)
            e->prev_turn = e->turn;
    }
    if (!lua_isnoneornil(L, 7)) {
        e->a = arg_i48(L, 7);
        e->b = arg_i48(L, 8);
        if (!move) {
            e->prev_a = e->a;
            e->prev_b = e->b;
        }
    }
}

int s_billboard(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const double p[3] = {arg_num(L, 3), arg_num(L, 4), arg_num(L, 5)};
    const std::int16_t u = arg_i16(L, 6), v = arg_i16(L, 7), w = arg_i16(L, 8), h = arg_i16(L, 9);
    const std::int16_t scale = arg_i16(L, 10);
    const std::uint8_t row = arg_u8(L, 11);
    const std::int16_t tim = arg_i16(L, 12);
    const std::int32_t texture = arg_i32(L, 13);
    const int blend = arg_blend(L, 14);
    const std::uint8_t shade = lua_isnoneornil(L, 15) ? 128 : arg_u8(L, 15);
    if (!e)
        return 0;
    for (int k = 0; k < 3; k++)
        e->pos[k] = e->prev[k] = p[k];
    e->stamp = so_tick();
    e->prev_stamp = -1;
    e->u = u;
    e->v = v;
    e->w = w;
    e->h = h;
    e->scale = scale;
    numerators(e);
    e->turn = e->prev_turn = 0;
    e->a = e->b = e->prev_a = e->prev_b = 0;
    e->less = 0;
    e->rgb[0] = e->rgb[1] = e->rgb[2] = shade;
    e->row = row;
    e->tim = tim;
    e->texture = texture;
    e->blend = static_cast<std::uint8_t>(blend);
    e->shown = 1;
    return 0;
}

int s_billboard_at(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const double p[3] = {arg_num(L, 3), arg_num(L, 4), arg_num(L, 5)};
    if (!e)
        return 0;
    for (int k = 0; k < 3; k++) {
        e->prev[k] = e->pos[k];
        e->pos[k] = p[k];
    }
    e->prev_stamp = e->stamp;
    e->stamp = e->move_stamp = so_tick();
    turn_and_extents(L, e, 1);
    return 0;
}

int s_billboard_spawn(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const double p[3] = {arg_num(L, 3), arg_num(L, 4), arg_num(L, 5)};
    if (!e)
        return 0;
    for (int k = 0; k < 3; k++)
        e->pos[k] = e->prev[k] = p[k];
    e->stamp = e->move_stamp;
    e->prev_stamp = -1;
    turn_and_extents(L, e, 0);
    return 0;
}

int s_billboard_extent(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int64_t a = arg_i48(L, 3), b = arg_i48(L, 4);
    if (e) {
        e->a = e->prev_a = a;
        e->b = e->prev_b = b;
    }
    return 0;
}

int s_billboard_turn(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int64_t t = arg_i48(L, 3);
    if (e)
        e->turn = e->prev_turn = t;
    return 0;
}

int s_billboard_swing(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int32_t v[4] = {arg_i32(L, 3), arg_i32(L, 4), arg_i32(L, 5), arg_i32(L, 6)};
    if (e) {
        e->swing_c[0] = v[0];
        e->swing_c[1] = v[1];
        e->swing_r[0] = v[2];
        e->swing_r[1] = v[3];
    }
    return 0;
}

int s_billboard_scale(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int16_t s = arg_i16(L, 3);
    if (e) {
        e->scale = s;
        numerators(e);
    }
    return 0;
}

int s_billboard_cell(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int16_t v[4] = {arg_i16(L, 3), arg_i16(L, 4), arg_i16(L, 5), arg_i16(L, 6)};
    if (e) {
        e->u = v[0];
        e->v = v[1];
        e->w = v[2];
        e->h = v[3];
        numerators(e);
    }
    return 0;
}

int s_billboard_depth(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int16_t less = arg_i16(L, 3);
    if (e)
        e->less = less;
    return 0;
}

int s_billboard_size(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int32_t kx = arg_i32(L, 3), ky = arg_i32(L, 4);
    if (e) {
        e->kx = kx;
        e->ky = ky;
    }
    return 0;
}

int s_billboard_colour(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::uint8_t c[3] = {arg_u8(L, 3), arg_u8(L, 4), arg_u8(L, 5)};
    if (e)
        std::memcpy(e->rgb, c, 3);
    return 0;
}

int s_billboard_row(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::uint8_t row = arg_u8(L, 3);
    if (e)
        e->row = row;
    return 0;
}

int s_billboard_texture(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    const std::int16_t tim = arg_i16(L, 3);
    const std::int32_t texture = arg_i32(L, 4);
    const int blend = arg_blend(L, 5);
    if (e) {
        e->tim = tim;
        e->texture = texture;
        e->blend = static_cast<std::uint8_t>(blend);
    }
    return 0;
}

int s_billboard_show(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    if (e)
        e->shown = lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}

int s_billboard_off(lua_State *L)
{
    so_billboard *e = element<so_billboard>(L, SO_BILLBOARDS);
    if (e)
        e->shown = 0;
    return 0;
}

// ---- quads

int s_quad(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    float c[4][3];
    for (int k = 0; k < 4; k++)
        arg_point(L, 3 + k, c[k]);
    const std::int16_t u0 = arg_i16(L, 7), u1 = arg_i16(L, 8), v0 = arg_i16(L, 9), v1 = arg_i16(L, 10);
    const std::int16_t tim = arg_i16(L, 11);
    std::int32_t texture = 0;
    if (lua_type(L, 12) == LUA_TSTRING && std::strcmp(lua_tostring(L, 12), "frame") == 0)
        texture = VELK_TEXTURE_PREVIOUS;
    else
        texture = arg_i32(L, 12);
    const std::uint8_t row = arg_u8(L, 13);
    const int blend = arg_blend(L, 14);
    const std::int16_t bu0 = lua_isnoneornil(L, 15) ? -1 : arg_i16(L, 15);
    const std::int16_t bu1 = lua_isnoneornil(L, 16) ? -1 : arg_i16(L, 16);
    const std::uint8_t shade = lua_isnoneornil(L, 17) ? 128 : arg_u8(L, 17);
    if (!e)
        return 0;
    std::memcpy(e->c, c, sizeof c);
    std::memcpy(e->prev_c, c, sizeof c);
    e->u0 = u0;
    e->u1 = u1;
    e->v0 = v0;
    e->v1 = v1;
    e->tim = tim;
    e->texture = texture;
    e->row = row;
    e->blend = static_cast<std::uint8_t>(blend);
    e->back_u0 = bu0;
    e->back_u1 = bu1;
    e->shade = shade;
    e->faced = e->colours = 0;
    e->shown = 1;
    e->stamp = so_tick();
    e->prev_stamp = -1;
    return 0;
}

int s_quad_row(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    const std::uint8_t row = arg_u8(L, 3);
    if (e)
        e->row = row;
    return 0;
}

int s_quad_cell(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    const std::int16_t v[5] = {arg_i16(L, 3), arg_i16(L, 4), arg_i16(L, 5), arg_i16(L, 6), arg_i16(L, 7)};
    const std::uint8_t row = arg_u8(L, 8);
    if (e) {
        e->u0 = v[0];
        e->u1 = v[1];
        e->v0 = v[2];
        e->v1 = v[3];
        e->tim = v[4];
        e->row = row;
    }
    return 0;
}

int s_quad_shade(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    const std::uint8_t shade = arg_u8(L, 3);
    if (e)
        e->shade = shade;
    return 0;
}

int s_quads_flip(lua_State *L)
{
    so_list *l = list_arg(L, SO_QUADS);
    const std::int16_t du = arg_i16(L, 2), dv = arg_i16(L, 3), tim = arg_i16(L, 4);
    if (l) {
        l->flip_du = du;
        l->flip_dv = dv;
        l->flip_tim = tim;
    }
    return 0;
}

int s_quad_colours(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    std::uint8_t c[6];
    for (int k = 0; k < 6; k++)
        c[k] = arg_u8(L, 3 + k);
    if (e) {
        std::memcpy(e->top, c, 3);
        std::memcpy(e->bottom, c + 3, 3);
        e->colours = 1;
        e->tim = -1;
        e->texture = 0;
    }
    return 0;
}

int s_quad_at(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    float c[4][3];
    for (int k = 0; k < 4; k++)
        arg_point(L, 3 + k, c[k]);
    if (!e)
        return 0;
    std::memcpy(e->prev_c, e->c, sizeof e->c);
    std::memcpy(e->prev_face, e->face, sizeof e->face);
    std::memcpy(e->prev_top, e->top, 3);
    std::memcpy(e->prev_bottom, e->bottom, 3);
    e->prev_stamp = e->stamp;
    e->stamp = so_tick();
    std::memcpy(e->c, c, sizeof c);
    return 0;
}

int s_quad_face(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    const float f[3] = {static_cast<float>(arg_num(L, 3)), static_cast<float>(arg_num(L, 4)),
                        static_cast<float>(arg_num(L, 5))};
    if (e) {
        std::memcpy(e->face, f, sizeof f);
        e->faced = 1;
    }
    return 0;
}

int s_quad_show(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    if (e)
        e->shown = lua_isnoneornil(L, 3) || lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}

int s_quad_off(lua_State *L)
{
    so_quad *e = element<so_quad>(L, SO_QUADS);
    if (e)
        e->shown = 0;
    return 0;
}

// ---- lines and triangles

void end_place(so_end *e, const double p[3], std::int32_t tick)
{
    for (int k = 0; k < 3; k++)
        e->p[k] = e->prev[k] = p[k];
    e->stamp = e->move_stamp = tick;
    e->prev_stamp = -1;
}

void end_move(so_end *e, const double p[3], std::int32_t tick)
{
    for (int k = 0; k < 3; k++) {
        e->prev[k] = e->p[k];
        e->p[k] = p[k];
    }
    e->prev_stamp = e->stamp;
    e->stamp = e->move_stamp = tick;
}

int s_line(lua_State *L)
{
    so_line *e = element<so_line>(L, SO_LINES);
    double p[6];
    for (int k = 0; k < 6; k++)
        p[k] = arg_num(L, 3 + k);
    const int blend = arg_blend(L, 9);
    std::uint8_t c[6];
    for (int k = 0; k < 3; k++)
        c[k] = arg_u8(L, 10 + k);
    const int two = !lua_isnoneornil(L, 13);
    for (int k = 0; k < 3; k++)
        c[3 + k] = two ? arg_u8(L, 13 + k) : c[k];
    if (!e)
        return 0;
    end_place(&e->a, p, so_tick());
    end_place(&e->b, p + 3, so_tick());
    std::memcpy(e->ca, c, 3);
    std::memcpy(e->cb, c + 3, 3);
    e->blend = static_cast<std::uint8_t>(blend);
    e->shown = 1;
    return 0;
}

int s_line_at(lua_State *L)
{
    so_line *e = element<so_line>(L, SO_LINES);
    double p[6];
    for (int k = 0; k < 6; k++)
        p[k] = arg_num(L, 3 + k);
    if (e) {
        end_move(&e->a, p, so_tick());
        end_move(&e->b, p + 3, so_tick());
    }
    return 0;
}

int s_line_off(lua_State *L)
{
    so_line *e = element<so_line>(L, SO_LINES);
    if (e)
        e->shown = 0;
    return 0;
}

int s_tri(lua_State *L)
{
    so_tri *e = element<so_tri>(L, SO_TRIS);
    float c[3][3];
    for (int k = 0; k < 9; k++)
        c[k / 3][k % 3] = static_cast<float>(arg_num(L, 3 + k));
    const int blend = arg_blend(L, 12);
    std::uint8_t rgb[3][3];
    for (int k = 0; k < 9; k++)
        rgb[k / 3][k % 3] = arg_u8(L, 13 + k);
    const int edged = !lua_isnoneornil(L, 22);
    std::uint8_t edge[3] = {0, 0, 0};
    for (int k = 0; edged && k < 3; k++)
        edge[k] = arg_u8(L, 22 + k);
    if (!e)
        return 0;
    std::memcpy(e->c, c, sizeof c);
    std::memcpy(e->rgb, rgb, sizeof rgb);
    std::memcpy(e->edge, edge, sizeof edge);
    e->edged = static_cast<std::uint8_t>(edged);
    e->blend = static_cast<std::uint8_t>(blend);
    e->shown = 1;
    return 0;
}

int s_tri_off(lua_State *L)
{
    so_tri *e = element<so_tri>(L, SO_TRIS);
    if (e)
        e->shown = 0;
    return 0;
}

// ---- flares, cones and rigs

int s_flare_point(lua_State *L)
{
    so_spark *e = element<so_spark>(L, SO_FLARES);
    const float p[3] = {static_cast<float>(arg_num(L, 3)), static_cast<float>(arg_num(L, 4)),
                        static_cast<float>(arg_num(L, 5))};
    if (e) {
        std::memcpy(e->p, p, sizeof p);
        e->shown = 1;
    }
    return 0;
}

int s_cone_show(lua_State *L)
{
    so_cone *e = element<so_cone>(L, SO_CONES);
    if (e)
        e->shown = lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}

int s_rig(lua_State *L)
{
    const lua_Integer node = luaL_checkinteger(L, 1);
    const velk_setup *s = g_so.bound.setup;
    if (!s || !s->stage_loaded || node < 0 || node >= s->stage.mesh.node_count || node >= VELK_MESH_NODES ||
        g_so.rig_count >= SO_RIGS) {
        lua_pushnil(L);
        return 1;
    }
    so_rig *r = &g_so.rigs[g_so.rig_count++];
    std::memset(r, 0, sizeof *r);
    r->rest = s->stage.mesh.nodes[node].rest;
    r->point[0] = r->rest.m[3];
    r->point[1] = r->rest.m[7];
    r->point[2] = r->rest.m[11];
    r->scale = r->prev_scale = 4096;
    r->stamp = r->prev_stamp = -1;
    r->frame = mat_identity();
    lua_pushinteger(L, g_so.rig_count);
    return 1;
}

int s_rig_yaw_scale(lua_State *L)
{
    int ok = 0;
    const lua_Integer h = lua_tointegerx(L, 1, &ok);
    const std::int64_t v[4] = {arg_i48(L, 2), arg_i48(L, 3), arg_i48(L, 4), arg_i48(L, 5)};
    if (!ok || h < 1 || h > g_so.rig_count)
        return 0;
    so_rig *r = &g_so.rigs[h - 1];
    r->prev_yaw = r->yaw;
    r->prev_scale = r->scale;
    r->prev_dx = r->dx;
    r->prev_dz = r->dz;
    r->prev_stamp = r->stamp;
    r->stamp = so_tick();
    r->yaw = v[0];
    r->scale = v[1];
    r->dx = v[2];
    r->dz = v[3];
    return 0;
}

const velk_api_reg ROWS[] = {
    {"scene", "billboards", s_billboards},
    {"scene", "billboard", s_billboard},
    {"scene", "billboard_at", s_billboard_at},
    {"scene", "billboard_extent", s_billboard_extent},
    {"scene", "billboard_turn", s_billboard_turn},
    {"scene", "billboard_spawn", s_billboard_spawn},
    {"scene", "billboard_swing", s_billboard_swing},
    {"scene", "billboard_scale", s_billboard_scale},
    {"scene", "billboard_cell", s_billboard_cell},
    {"scene", "billboard_depth", s_billboard_depth},
    {"scene", "billboard_size", s_billboard_size},
    {"scene", "billboard_colour", s_billboard_colour},
    {"scene", "billboard_row", s_billboard_row},
    {"scene", "billboard_texture", s_billboard_texture},
    {"scene", "billboard_show", s_billboard_show},
    {"scene", "billboard_off", s_billboard_off},
    {"scene", "quads", s_quads},
    {"scene", "quad", s_quad},
    {"scene", "quad_row", s_quad_row},
    {"scene", "quad_cell", s_quad_cell},
    {"scene", "quad_shade", s_quad_shade},
    {"scene", "quads_flip", s_quads_flip},
    {"scene", "quad_colours", s_quad_colours},
    {"scene", "quad_at", s_quad_at},
    {"scene", "quad_face", s_quad_face},
    {"scene", "quad_show", s_quad_show},
    {"scene", "quad_off", s_quad_off},
    {"scene", "lines", s_lines},
    {"scene", "line", s_line},
    {"scene", "line_at", s_line_at},
    {"scene", "line_off", s_line_off},
    {"scene", "tris", s_tris},
    {"scene", "tri", s_tri},
    {"scene", "tri_off", s_tri_off},
    {"scene", "flares", s_flares},
    {"scene", "flare_point", s_flare_point},
    {"scene", "cones", s_cones},
    {"scene", "cone_show", s_cone_show},
    {"scene", "rig", s_rig},
    {"scene", "rig_yaw_scale", s_rig_yaw_scale},
};

} // namespace

void velk_objects_register(lua_State *L)
{
    if (L)
        velk_api_register(L, ROWS, static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
}

void velk_objects_bind(const velk_objects_binding *binding)
{
    if (binding)
        g_so.bound = *binding;
    else
        g_so.bound = velk_objects_binding{nullptr, nullptr, nullptr, nullptr, 0.0f, -1, 0};
}

void velk_objects_reset()
{
    for (int i = 0; i < g_so.list_count; i++)
        velk_free(g_so.lists[i].elements);
    std::memset(g_so.lists, 0, sizeof g_so.lists);
    std::memset(g_so.rigs, 0, sizeof g_so.rigs);
    g_so.list_count = 0;
    g_so.rig_count = 0;
}

void velk_objects_drop(int owner)
{
    for (int i = 0; i < g_so.list_count; i++) {
        so_list &l = g_so.lists[i];
        if (l.owner != owner || owner < 0)
            continue;
        velk_free(l.elements);
        l.elements = nullptr;
        l.count = 0;
        l.owner = -1;
    }
}

int velk_objects_list_count()
{
    return g_so.list_count;
}

int velk_objects_rig_count()
{
    return g_so.rig_count;
}
