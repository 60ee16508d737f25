// The stage behaviours' view of the world: projections and screen facts
// (velk.view), drawing from a draw hook (velk.immediate) and the stage-wide
// switches, floor rows and camera (velk.stage).
#include <cmath>
#include <cstring>
#include <lua.hpp>

#include "extract/region.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "model/scene_draw.h"
#include "round/setup.h"
#include "scene/objects.h"
#include "scene/stage_scripts_local.h"
#include "script/api.h"

namespace {

// Reads a number argument and raises a Lua error when it isn't one. NaN becomes 0, so the scene's
// projection never receives one from here. Infinities pass through as they are.
double num(lua_State *L, int arg)
{
    const double v = luaL_checknumber(L, arg);
    return std::isnan(v) ? 0.0 : v;
}

// The exact type test matters: lua_tostring would also accept a number and turn it into a string
// in place on the stack. Anything but a real string, an absent argument included, asks
// velk_blend_named with null.
int blend_arg(lua_State *L, int arg)
{
    return velk_blend_named(lua_type(L, arg) == LUA_TSTRING ? lua_tostring(L, arg) : nullptr);
}

// Clamps to 0..255 and drops the fraction: -4 gives 0, 127.9 gives 127, 300 gives 255. NaN has to
// be tested first, because both comparisons are false for it and the cast of a NaN is undefined.
std::uint8_t channel(double v)
{
    return static_cast<std::uint8_t>(std::isnan(v) ? 0 : v < 0 ? 0 : v > 255 ? 255 : v);
}

// Saturates instead of keeping the low 32 bits: 4294967296 becomes 2147483647, where a bare cast
// would make it 0.
std::int32_t clamp_i32(lua_Integer v)
{
    return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The scene of the running hook, or null when the current call has no setup. Callers test for
// null, so a function reached outside a hook does nothing or returns a default.
velk_scene *scene_of()
{
    return g_stage_call.setup ? g_stage_call.setup->scene : nullptr;
}

// Reads a point as a list {x, y, z}. An argument that isn't a table raises an error, but a missing
// or non-number element just counts as 0, so {5} is the point (5, 0, 0).
void point_arg(lua_State *L, int arg, float out[3])
{
    luaL_checktype(L, arg, LUA_TTABLE);
    for (int k = 0; k < 3; k++) {
        lua_rawgeti(L, arg, k + 1);
        const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
        out[k] = std::isnan(v) ? 0.0f : static_cast<float>(v);
        lua_pop(L, 1);
    }
}

// ---- velk.view

int v_x_shift(lua_State *L)
{
    const velk_scene *sc = scene_of();
    lua_pushinteger(L, sc ? sc->overlay.x_shift : 0);
    return 1;
}

// Returns screen x and y, the ordering depth, the behind and clipped flags, and the view depth.
// The result is a single nil when the current call has no scene or no view. The arguments are read
// first, so a wrong one raises an error even then.
int v_project(lua_State *L)
{
    const float x = static_cast<float>(num(L, 1)), y = static_cast<float>(num(L, 2)), z = static_cast<float>(num(L, 3));
    const velk_scene *sc = scene_of();
    if (!sc || !g_stage_call.view) {
        lua_pushnil(L);
        return 1;
    }
    velk_proj_point p;
    velk_scene_project(sc, *g_stage_call.view, &p, x, y, z);
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    lua_pushinteger(L, p.otz);
    lua_pushboolean(L, p.behind);
    lua_pushboolean(L, p.clipped);
    lua_pushnumber(L, velk_scene_view_otz(*g_stage_call.view, x, y, z));
    return 6;
}

// A call without a renderer gets 512 by 256, so a script can ask for the size from any hook.
int v_screen_size(lua_State *L)
{
    velk_gfx *g = g_stage_call.gfx;
    lua_pushinteger(L, g ? velk_gfx_width(g) : 512);
    lua_pushinteger(L, g ? velk_gfx_height(g) : 256);
    return 2;
}

int v_screen_lines(lua_State *L)
{
    lua_pushinteger(L, velk_region_is_ntsc() ? 240 : 256);
    return 1;
}

// Projects through the scene's main camera and its own matrix, not the view of the current call,
// so it also works in hooks where that view is null. It returns five values, without the clipped
// flag that project gives.
int v_project_camera(lua_State *L)
{
    const float x = static_cast<float>(num(L, 1)), y = static_cast<float>(num(L, 2)), z = static_cast<float>(num(L, 3));
    const velk_scene *sc = scene_of();
    if (!sc || !sc->main.project) {
        lua_pushnil(L);
        return 1;
    }
    velk_proj_point p;
    sc->main.project(&sc->main, sc->view.matrix, &p, sc->main.user, x, y, z);
    // On the console's 512-wide screen: a wide picture's shift taken off.
    lua_pushnumber(L, p.x - static_cast<float>(sc->main.x_shift));
    lua_pushnumber(L, p.y);
    lua_pushinteger(L, p.otz);
    lua_pushboolean(L, p.behind);
    lua_pushnumber(L, velk_scene_view_otz(sc->view.matrix, x, y, z));
    return 5;
}

// ---- velk.immediate

// The scene to draw into, or a Lua error outside a draw hook; null for a
// draw past the frame's cap, which is dropped.
velk_scene *drawing(lua_State *L)
{
    velk_scene *sc = scene_of();
    // luaL_error doesn't return, so past this test the scene, the renderer and the view are all
    // set. The draw functions rely on that when they dereference the view.
    if (!g_stage_call.in_draw || !sc || !g_stage_call.gfx || !g_stage_call.view)
        luaL_error(L, "velk.immediate draws from a draw or late_draw hook alone");
    // Each pass through here counts one draw against the frame's cap, so a draw function must call
    // drawing exactly once per picture element.
    return stage_immediate_take(L) ? sc : nullptr;
}

// Spreads four arguments u0, u1, v0, v1 over the corners in order around the quad. For 0, 16, 32,
// 48 the corners get (0, 32), (16, 32), (16, 48) and (0, 48).
void texels(lua_State *L, int at, float u[4], float v[4])
{
    const float u0 = static_cast<float>(num(L, at)), u1 = static_cast<float>(num(L, at + 1));
    const float v0 = static_cast<float>(num(L, at + 2)), v1 = static_cast<float>(num(L, at + 3));
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    std::memcpy(u, us, sizeof us);
    std::memcpy(v, vs, sizeof vs);
}

// An absent or nil shade is 128. Otherwise it must be an integer value: 127.5 raises an error,
// while 300 is clamped to 255.
std::uint8_t shade_arg(lua_State *L, int arg)
{
    return lua_isnoneornil(L, arg) ? 128 : channel(static_cast<double>(luaL_checkinteger(L, arg)));
}

// Takes four points, four texel bounds, tim, row, blend and shade. All are read before drawing is
// called, so a bad argument raises its error without using up one of the frame's draws.
int i_world_quad(lua_State *L)
{
    float p[4][3], u[4], v[4];
    for (int k = 0; k < 4; k++)
        point_arg(L, 1 + k, p[k]);
    texels(L, 5, u, v);
    const int tim = clamp_i32(luaL_checkinteger(L, 9)), row = clamp_i32(luaL_checkinteger(L, 10));
    const int blend = blend_arg(L, 11);
    const std::uint8_t shade = shade_arg(L, 12);
    if (velk_scene *sc = drawing(L))
        velk_scene_world_quad(sc, g_stage_call.gfx, *g_stage_call.view, p, u, v, tim, row, blend, shade, 0);
    return 0;
}

int i_colour_quad(lua_State *L)
{
    float p[4][3];
    for (int k = 0; k < 4; k++)
        point_arg(L, 1 + k, p[k]);
    std::uint8_t rgb[4][3];
    int blend_at = 8;
    // The colour comes in two shapes, which move the blend argument. A table of four {r, g, b}
    // corners takes one slot and puts blend at 6; three plain numbers shared by all corners take 5
    // to 7 and put it at 8.
    if (lua_istable(L, 5)) {
        for (int k = 0; k < 4; k++) {
            lua_rawgeti(L, 5, k + 1);
            for (int c = 0; c < 3; c++) {
                double x = 0.0;
                // A corner that is missing or isn't a table comes out black, and a missing
                // component is 0. The plain-number shape is stricter and raises an error instead.
                if (lua_istable(L, -1)) {
                    lua_rawgeti(L, -1, c + 1);
                    x = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
                    lua_pop(L, 1);
                }
                rgb[k][c] = channel(x);
            }
            lua_pop(L, 1);
        }
        blend_at = 6;
    } else {
        const std::uint8_t c[3] = {channel(num(L, 5)), channel(num(L, 6)), channel(num(L, 7))};
        for (auto &corner : rgb)
            std::memcpy(corner, c, 3);
    }
    const int blend = blend_arg(L, blend_at);
    if (velk_scene *sc = drawing(L))
        velk_scene_colour_quad(sc, g_stage_call.gfx, *g_stage_call.view, p, rgb, blend);
    return 0;
}

int i_sprite(lua_State *L)
{
    const float x = static_cast<float>(num(L, 1)), y = static_cast<float>(num(L, 2)), z = static_cast<float>(num(L, 3));
    std::int32_t dx[4], dy[4];
    // Four x offsets stand at arguments 4 to 7 and four y offsets at 8 to 11, so one loop fills
    // both. The texel bounds follow from 12.
    for (int k = 0; k < 4; k++) {
        dx[k] = clamp_i32(luaL_checkinteger(L, 4 + k));
        dy[k] = clamp_i32(luaL_checkinteger(L, 8 + k));
    }
    float u[4], v[4];
    texels(L, 12, u, v);
    const int tim = clamp_i32(luaL_checkinteger(L, 16)), row = clamp_i32(luaL_checkinteger(L, 17));
    const int blend = blend_arg(L, 18);
    const std::uint8_t shade = shade_arg(L, 19);
    const std::int32_t nearer = clamp_i32(luaL_optinteger(L, 20, 0));
    if (velk_scene *sc = drawing(L))
        velk_scene_sprite(sc, g_stage_call.gfx, *g_stage_call.view, dx, dy, u, v, tim, x, y, z, row, blend, shade,
                          nearer);
    return 0;
}

// Up to four numbers of the list field `name` into out; the list's length.
int corner_list(lua_State *L, const char *name, float out[4])
{
    lua_getfield(L, 1, name);
    int n = 0;
    if (lua_istable(L, -1)) {
        // The returned length isn't capped at four, so the caller can tell a list of five from one
        // of four. Slots past the end of a short list keep what the caller put there.
        n = static_cast<int>(lua_rawlen(L, -1));
        for (int k = 0; k < 4 && k < n; k++) {
            lua_rawgeti(L, -1, k + 1);
            const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
            out[k] = std::isnan(v) ? 0.0f : static_cast<float>(v);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return n;
}

// Only a value Lua holds as an integer counts. A float such as 3.0 or a string such as "3" gives
// the fallback, without an error.
lua_Integer int_field(lua_State *L, const char *name, lua_Integer fallback)
{
    lua_getfield(L, 1, name);
    const lua_Integer v = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : fallback;
    lua_pop(L, 1);
    return v;
}

int i_screen_poly(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // Unlike the other draws, this one is counted before its fields are read, so a table then
    // refused for its corner count has still been charged.
    velk_scene *sc = drawing(L);
    if (!sc)
        return 0;
    float x[4] = {}, y[4] = {}, u[4] = {}, v[4] = {};
    // The x list alone decides whether this is a triangle or a quad. Shorter y, u and v lists are
    // filled up by the zeros set above.
    const int n = corner_list(L, "x", x);
    if (n != 3 && n != 4)
        return 0;
    corner_list(L, "y", y);
    corner_list(L, "u", u);
    corner_list(L, "v", v);
    std::uint8_t rgb[4][3];
    const std::uint8_t shade = channel(static_cast<double>(int_field(L, "shade", 128)));
    // The shade is a grey for all corners, which the colour list below overrides corner by corner.
    // A corner with no table of its own keeps the grey.
    for (auto &c : rgb)
        c[0] = c[1] = c[2] = shade;
    lua_getfield(L, 1, "colour");
    // Both loop conditions look at the top of the stack, so each pass must pop exactly what it
    // pushed. After the inner pop the colour field is on top again for the next test.
    for (int k = 0; lua_istable(L, -1) && k < n; k++) {
        lua_rawgeti(L, -1, k + 1);
        for (int c = 0; lua_istable(L, -1) && c < 3; c++) {
            lua_rawgeti(L, -1, c + 1);
            rgb[k][c] = channel(lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::int32_t depth[4] = {0, 0, 0, 0};
    // Depth may be a list with one integer per corner or a single integer for all of them.
    // Anything else leaves 0.
    lua_getfield(L, 1, "depth");
    if (lua_istable(L, -1)) {
        for (int k = 0; k < n; k++) {
            lua_rawgeti(L, -1, k + 1);
            depth[k] = lua_isinteger(L, -1) ? clamp_i32(lua_tointeger(L, -1)) : 0;
            lua_pop(L, 1);
        }
    } else if (lua_isinteger(L, -1)) {
        depth[0] = depth[1] = depth[2] = depth[3] = clamp_i32(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);
    lua_getfield(L, 1, "frame");
    const bool frame = lua_toboolean(L, -1);
    lua_pop(L, 1);
    // A true frame field wins over the texture field, which is then not read.
    const std::int32_t texture = frame ? VELK_TEXTURE_PREVIOUS : clamp_i32(int_field(L, "texture", 0));
    const int tim = clamp_i32(int_field(L, "tim", -1)), row = clamp_i32(int_field(L, "row", 0));
    lua_getfield(L, 1, "blend");
    const int blend = blend_arg(L, -1);
    lua_pop(L, 1);
    velk_scene_screen_poly(sc, g_stage_call.gfx, n, x, y, u, v, rgb, depth, tim, texture, row, blend);
    return 0;
}

// ---- velk.stage

velk_setup *loaded_setup()
{
    velk_setup *s = g_stage_call.setup;
    return s && s->stage_loaded ? s : nullptr;
}

// The floor rows a script set, kept for the round.
std::uint8_t g_floor_rows[256];

int t_floor_grid(lua_State *L)
{
    const velk_setup *s = loaded_setup();
    lua_pushinteger(L, s && s->stage.floor_tiles ? s->floor_grid : 0);
    return 1;
}

// With nil or no argument the rows are taken away again. Otherwise the argument must be a list,
// and that is checked even when no stage is loaded.
int t_floor_rows(lua_State *L)
{
    velk_setup *s = loaded_setup();
    if (lua_isnoneornil(L, 1)) {
        if (s)
            s->floor_rows = s->stage.floor_rows = nullptr;
        return 0;
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    if (!s)
        return 0;
    // Clearing first means a list shorter than 256 leaves zeros behind it, not entries from an
    // earlier call.
    std::memset(g_floor_rows, 0, sizeof g_floor_rows);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 1));
    for (lua_Integer i = 0; i < n && i < 256; i++) {
        lua_rawgeti(L, 1, i + 1);
        // The cast keeps the low eight bits, so 257 is stored as 1. Entries that aren't integers
        // are stored as 0.
        g_floor_rows[i] = static_cast<std::uint8_t>(lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 0);
        lua_pop(L, 1);
    }
    // Both pointers refer to the static array, which outlives this call. They must be set
    // together, as the nil case clears them together; a later call rewrites the same array in
    // place.
    s->floor_rows = s->stage.floor_rows = g_floor_rows;
    return 0;
}

int t_floor_row(lua_State *L)
{
    const lua_Integer row = luaL_checkinteger(L, 1);
    velk_setup *s = loaded_setup();
    if (s)
        s->stage.floor_row_base = clamp_i32(row);
    return 0;
}

int t_hold_panorama(lua_State *)
{
    if (velk_scene *sc = scene_of())
        sc->hold_panorama = 1;
    return 0;
}

int t_release_panorama(lua_State *)
{
    if (velk_scene *sc = scene_of())
        sc->hold_panorama = 0;
    return 0;
}

// Called with nil it only drops the given flag and leaves the three numbers in place. Otherwise
// the first value must be an integer, not a boolean, and the others default: pano_form(1) stores
// 1, 2 and 511.
int t_pano_form(lua_State *L)
{
    velk_scene *sc = scene_of();
    if (lua_isnoneornil(L, 1)) {
        if (sc)
            sc->form_given = 0;
        return 0;
    }
    const std::int32_t tall = clamp_i32(luaL_checkinteger(L, 1));
    const std::int32_t div = clamp_i32(luaL_optinteger(L, 2, 2)), mask = clamp_i32(luaL_optinteger(L, 3, 511));
    if (sc) {
        sc->form_given = 1;
        sc->form[0] = tall;
        sc->form[1] = div;
        sc->form[2] = mask;
    }
    return 0;
}

int t_hold_clear(lua_State *)
{
    if (velk_scene *sc = scene_of())
        sc->hold_clear = 1;
    return 0;
}

int t_release_clear(lua_State *)
{
    if (velk_scene *sc = scene_of())
        sc->hold_clear = 0;
    return 0;
}

int t_smooth(lua_State *L)
{
    const velk_scene *sc = scene_of();
    lua_pushboolean(L, sc && sc->smooth);
    return 1;
}

int t_table(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    const velk_battle *b = g_stage_call.battle;
    const velk_stage_rec *st = b ? velk_content_stage(velk_stage_base(b->stage)) : nullptr;
    int count = 0;
    // The result is nil without a battle, a stage record or a table of that name. The values are
    // unsigned 16-bit, so a word with all bits set reaches the script as 65535, not -1.
    const std::uint16_t *t = st ? velk_content_table16(st->code, name, &count) : nullptr;
    if (!t) {
        lua_pushnil(L);
        return 1;
    }
    // The script gets a fresh copy counted from 1, so changing it leaves the content's own table
    // as it was.
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; i++) {
        lua_pushinteger(L, t[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int t_chart(lua_State *L)
{
    const velk_battle *b = g_stage_call.battle;
    velk_chart_header h{};
    // The beats test also guards the division for ticks_per_beat below.
    if (!b || b->chart < 0 || !velk_chart_header_get(b->chart, &h) || h.beats <= 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 6);
    lua_pushinteger(L, h.beats);
    lua_setfield(L, -2, "beats");
    lua_pushinteger(L, h.start_tick);
    lua_setfield(L, -2, "start_tick");
    lua_pushinteger(L, h.total_ticks);
    lua_setfield(L, -2, "total_ticks");
    lua_pushnumber(L, static_cast<double>(h.total_ticks) / h.beats);
    lua_setfield(L, -2, "ticks_per_beat");
    // Keeps the tempo's divisor from being 0. At 60 vblanks a second, 120 beats over 3600 ticks
    // give 60 * 60 * 120 / 3600 = 120 bpm, and 30 ticks per beat.
    const double total = h.total_ticks < 2 ? 1.0 : static_cast<double>(h.total_ticks);
    lua_pushnumber(L, velk_region_vblank_hz() * 60.0 * h.beats / total);
    lua_setfield(L, -2, "bpm");
    // The lead-in, the rows, and the rest of the song when the rows end first.
    const int rows = velk_chart_section_count(b->chart);
    lua_createtable(L, rows + 2, 0);
    int at = 0;
    // Section 0 is the lead-in and is listed even with no beats; only the last one, past the rows,
    // is left out when it has none. With 3 rows the list has 5 entries, or 4 without that rest.
    for (int n = 0; n <= rows + 1; n++) {
        const int beats = velk_chart_section_beats(b->chart, n);
        if (n == rows + 1 && beats <= 0)
            break;
        lua_createtable(L, 0, 4);
        lua_pushstring(L, velk_chart_section_name(b->chart, n));
        lua_setfield(L, -2, "name");
        lua_pushinteger(L, velk_chart_section_turn(b->chart, n));
        lua_setfield(L, -2, "turn");
        lua_pushinteger(L, velk_chart_section_start(b->chart, n));
        lua_setfield(L, -2, "start");
        lua_pushinteger(L, beats);
        lua_setfield(L, -2, "beats");
        lua_rawseti(L, -2, ++at);
    }
    lua_setfield(L, -2, "sections");
    return 1;
}

int t_wind(lua_State *L)
{
    // Lua truth decides: nil or no argument turns it off, while the number 0 turns it on.
    const bool on = lua_toboolean(L, 1);
    if (velk_setup *s = g_stage_call.setup)
        s->wind = on ? 1 : 0;
    return 0;
}

int t_camera(lua_State *L)
{
    // The placement the round last gave the camera: the stage's path, the
    // director, a behaviour's hold or its camera hook.
    const velk_setup *s = g_stage_call.setup;
    const velk_camera_desc *c = s ? &s->camera : nullptr;
    // The order is the one set_camera takes: eye, target, roll. Without a setup all seven values
    // are 0.
    const float v[7] = {c ? c->eye.x : 0.0f,    c ? c->eye.y : 0.0f,    c ? c->eye.z : 0.0f, c ? c->target.x : 0.0f,
                        c ? c->target.y : 0.0f, c ? c->target.z : 0.0f, c ? c->roll : 0.0f};
    for (float x : v)
        lua_pushnumber(L, x);
    return 7;
}

int t_set_camera(lua_State *L)
{
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    int count = 0;
    // Reading stops at the first argument that isn't a number, so (1, 2, 3, nil, 5) passes a count
    // of 3 and the 5 is ignored. The count tells velk_setup_set_camera how many values were really
    // given.
    while (count < 7 && lua_isnumber(L, count + 1)) {
        v[count] = static_cast<float>(lua_tonumber(L, count + 1));
        count++;
    }
    velk_setup_set_camera(g_stage_call.setup, v, count);
    return 0;
}

// Each row holds the sub-table of velk, the function's name there and its C function. A new
// function reaches scripts only through a row here.
const velk_api_reg ROWS[] = {
    {"view", "x_shift", v_x_shift},
    {"view", "project", v_project},
    {"view", "screen_size", v_screen_size},
    {"view", "screen_lines", v_screen_lines},
    {"view", "project_camera", v_project_camera},
    {"immediate", "world_quad", i_world_quad},
    {"immediate", "colour_quad", i_colour_quad},
    {"immediate", "sprite", i_sprite},
    {"immediate", "screen_poly", i_screen_poly},
    {"stage", "floor_grid", t_floor_grid},
    {"stage", "floor_rows", t_floor_rows},
    {"stage", "release_panorama", t_release_panorama},
    {"stage", "hold_panorama", t_hold_panorama},
    {"stage", "pano_form", t_pano_form},
    {"stage", "hold_clear", t_hold_clear},
    {"stage", "release_clear", t_release_clear},
    {"stage", "smooth", t_smooth},
    {"stage", "floor_row", t_floor_row},
    {"stage", "table", t_table},
    {"stage", "chart", t_chart},
    {"stage", "wind", t_wind},
    {"stage", "camera", t_camera},
    {"stage", "set_camera", t_set_camera},
};

} // namespace

void stage_api_register_world(lua_State *L)
{
    // The count is taken from the array itself, so adding a row needs no change here.
    velk_api_register(L, ROWS, static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
}
