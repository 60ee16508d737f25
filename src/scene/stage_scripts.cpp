// Stage behaviours: instances made from the stage's behaviour entries, their
// tick, draw and camera hooks called in list order, and the panorama quads
// they write, handed to the scene blended between their writes.
#include "scene/stage_scripts.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>

#include "game/battle.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "round/setup.h"
#include "scene/objects.h"
#include "scene/stage_scripts_local.h"
#include "script/api.h"
#include "script/content_load.h"
#include "script/custom_stage.h"
#include "script/disc_params.h"
#include "script/host.h"
#include "script/script.h"
#include "util/log.h"

namespace {

// One behaviour's panorama quads for a band layer and half key.
struct pano_entry {
    std::int32_t owner, layer, key;
    std::int32_t count, prev_count;
    std::int32_t stamp, prev_stamp;
    velk_pano_quad quads[VELK_PANO_QUADS], prev[VELK_PANO_QUADS];
    std::int16_t scroll[VELK_PANO_QUADS];
};

struct stage_binding {
    velk_gfx *gfx;
    const velk_mat4 *view;
    std::int32_t index;
    float sub;
};

int g_count;
char g_script[VELK_STAGE_BEHAVIOURS][64]; // each behaviour's module
std::uint8_t g_has_draw[VELK_STAGE_BEHAVIOURS], g_has_late[VELK_STAGE_BEHAVIOURS];
int g_immediate;       // velk.immediate draws in this frame
bool g_immediate_told; // the frame's cap was logged this round
int g_draw_hooks;
int g_tier; // the stage tier of the last tick, which the frame's drawing holds
pano_entry g_pano[VELK_STAGE_PANO_ENTRIES];
int g_pano_count;

stage_call &g_call = g_stage_call;

void clear_call()
{
    g_call = stage_call{nullptr, nullptr, nullptr, nullptr, -1, 0};
}

void stage_fields(lua_State *L, void *user)
{
    lua_pushnumber(L, static_cast<const stage_binding *>(user)->sub);
    lua_setfield(L, -2, "sub");
}

void stage_bind(void *user, int on)
{
    const stage_binding *b = static_cast<const stage_binding *>(user);
    g_call.current = on ? b->index : -1;
    if (!on) {
        velk_objects_bind(nullptr);
        return;
    }
    const velk_objects_binding owner{g_call.setup, g_call.battle, b->gfx, b->view, b->sub, b->index, g_tier};
    velk_objects_bind(&owner);
}

// Calls hook of behaviour i with the nargs arguments on top.
int call(int i, const char *hook, int nargs, int nresults, int tier, stage_binding binding)
{
    velk_host_ctx how{VELK_HOST_STAGE, tier, stage_fields, stage_bind, &binding};
    return velk_host_call(velk_host_stage_key(i), hook, nargs, nresults, &how);
}

std::int32_t tick_of(const velk_battle *b)
{
    return b ? static_cast<std::int32_t>(b->clock.tick) : 0;
}

// The picture's place between the last tick and the next, when the scene
// draws between ticks; else 0.
float frame_fraction(const velk_setup *s, const velk_battle *b)
{
    if (!b || !s || !s->scene || !s->scene->smooth)
        return 0.0f;
    const float f = b->sub_tick;
    return f > 0.0f && f < 1.0f ? f : 0.0f;
}

// ---- the panorama quads

// Reads the integer list field `name` (4 values) of the table on top.
void corner_ints(lua_State *L, const char *name, std::int32_t out[4])
{
    lua_getfield(L, -1, name);
    for (int k = 0; k < 4; k++) {
        out[k] = 0;
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, k + 1);
            if (lua_isinteger(L, -1))
                out[k] = static_cast<std::int32_t>(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

std::int32_t int_field(lua_State *L, const char *name)
{
    lua_getfield(L, -1, name);
    const std::int32_t v = lua_isinteger(L, -1) ? static_cast<std::int32_t>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return v;
}

// One quad from the table on top (zeroed when it is not a table); its
// scroll divisor into *scroll.
void read_pano_quad(lua_State *L, velk_pano_quad *q, std::int16_t *scroll)
{
    *q = velk_pano_quad{};
    *scroll = 0;
    if (!lua_istable(L, -1))
        return;
    lua_getfield(L, -1, "bx");
    for (int k = 0; k < 4; k++) {
        double x = 0.0;
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, k + 1);
            x = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
            lua_pop(L, 1);
        }
        const double whole = std::floor(x);
        q->band[k] = static_cast<std::int16_t>(whole);
        if (k == 0)
            q->lerp = static_cast<float>(x - whole);
    }
    lua_pop(L, 1);
    std::int32_t v[4];
    corner_ints(L, "by", v);
    for (int k = 0; k < 4; k++)
        q->row[k] = static_cast<std::int16_t>(v[k]);
    corner_ints(L, "u", v);
    for (int k = 0; k < 4; k++)
        q->u[k] = static_cast<std::uint8_t>(v[k]);
    corner_ints(L, "v", v);
    for (int k = 0; k < 4; k++)
        q->v[k] = static_cast<std::uint8_t>(v[k]);
    q->texture = int_field(L, "tex");
    q->palette_row = int_field(L, "row");
    q->y_offset = static_cast<std::int16_t>(int_field(L, "dy"));
    q->blend = static_cast<std::uint8_t>(int_field(L, "blend"));
    lua_getfield(L, -1, "rgb");
    for (int k = 0; lua_istable(L, -1) && k < 4; k++) {
        lua_rawgeti(L, -1, k + 1);
        std::int32_t c[4] = {0, 0, 0, 0};
        if (lua_istable(L, -1)) {
            for (int j = 0; j < 3; j++) {
                lua_rawgeti(L, -1, j + 1);
                c[j] = lua_isinteger(L, -1) ? static_cast<std::int32_t>(lua_tointeger(L, -1)) : 0;
                lua_pop(L, 1);
            }
        }
        for (int j = 0; j < 3; j++)
            q->colour[k][j] = static_cast<std::uint8_t>(c[j]);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    *scroll = static_cast<std::int16_t>(int_field(L, "scroll"));
}

// velk.stage.pano(layer, key, list): the current behaviour's quads.
int s_pano(lua_State *L)
{
    const std::int32_t layer = static_cast<std::int32_t>(luaL_checkinteger(L, 1));
    const std::int32_t key = static_cast<std::int32_t>(luaL_checkinteger(L, 2));
    luaL_checktype(L, 3, LUA_TTABLE);
    const int owner = g_call.current;
    if (owner < 0)
        return 0;
    // Charged to the script's call: the write and each quad it can read.
    const std::uint64_t listed = lua_rawlen(L, 3);
    velk_script_spend(L, VELK_HOST_COST_WRITE * (1 + (listed < VELK_PANO_QUADS ? listed : VELK_PANO_QUADS)));
    pano_entry *e = nullptr;
    for (int i = 0; i < g_pano_count && !e; i++)
        if (g_pano[i].owner == owner && g_pano[i].layer == layer && g_pano[i].key == key)
            e = &g_pano[i];
    if (!e) {
        if (g_pano_count >= VELK_STAGE_PANO_ENTRIES)
            return 0;
        e = &g_pano[g_pano_count++];
        std::memset(e, 0, sizeof *e);
        e->owner = owner;
        e->layer = layer;
        e->key = key;
        e->stamp = e->prev_stamp = -1;
    }
    e->prev_count = e->count;
    std::memcpy(e->prev, e->quads, sizeof e->prev);
    e->prev_stamp = e->stamp;
    e->stamp = tick_of(g_call.battle);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 3));
    e->count = 0;
    for (lua_Integer i = 1; i <= n && e->count < VELK_PANO_QUADS; i++) {
        lua_rawgeti(L, 3, i);
        read_pano_quad(L, &e->quads[e->count], &e->scroll[e->count]);
        e->count++;
        lua_pop(L, 1);
    }
    return 0;
}

// A coordinate blended from prev to cur by f: whole part and fraction.
void blend_coord(std::int16_t prev, std::int16_t cur, float prev_frac, float cur_frac, float f, std::int16_t *whole,
                 float *frac)
{
    const double a = prev + static_cast<double>(prev_frac), b = cur + static_cast<double>(cur_frac);
    const double v = a + (b - a) * f;
    const double w = std::floor(v);
    *whole = static_cast<std::int16_t>(w);
    *frac = static_cast<float>(v - w);
}

bool same_look(const velk_pano_quad &a, const velk_pano_quad &b)
{
    if (a.texture != b.texture || a.palette_row != b.palette_row || a.blend != b.blend)
        return false;
    for (int k = 0; k < 4; k++)
        if (std::abs(a.band[k] - b.band[k]) > 64 || std::abs(a.row[k] - b.row[k]) > 64)
            return false;
    return true;
}

int pano_content(void *context, int layer, int key, velk_pano_quad *out, int capacity)
{
    const velk_setup *s = static_cast<const velk_setup *>(context);
    if (!out || capacity < 1 || g_pano_count == 0)
        return 0;
    int lowest = g_pano[0].owner;
    for (int i = 1; i < g_pano_count; i++)
        lowest = g_pano[i].owner < lowest ? g_pano[i].owner : lowest;
    const pano_entry *e = nullptr;
    for (int i = 0; i < g_pano_count && !e; i++)
        if (g_pano[i].owner == lowest && g_pano[i].layer == layer && g_pano[i].key == key)
            e = &g_pano[i];
    if (!e)
        return 0;
    const int n = e->count < capacity ? e->count : capacity;
    const velk_battle *b = s ? s->battle : nullptr;
    double d = 0.0, ef = 0.0, f = 1.0;
    if (b) {
        d = static_cast<double>(b->clock.tick);
        if (s->scene && s->scene->smooth) {
            ef = frame_fraction(s, b);
            const std::int32_t span = e->stamp - e->prev_stamp;
            if (e->count == e->prev_count && e->prev_stamp >= 0 && span > 0 && span <= 2)
                f = (ef + (d - e->stamp)) / span;
        }
    }
    for (int i = 0; i < n; i++) {
        velk_pano_quad &q = out[i];
        q = e->quads[i];
        const velk_pano_quad &p = e->prev[i];
        if (f >= 0.0 && f < 1.0 && same_look(p, q)) {
            const float w = static_cast<float>(f);
            for (int k = 0; k < 4; k++) {
                blend_coord(p.band[k], e->quads[i].band[k], p.x_weight[k], e->quads[i].x_weight[k], w, &q.band[k],
                            &q.x_weight[k]);
                blend_coord(p.row[k], e->quads[i].row[k], p.y_weight[k], e->quads[i].y_weight[k], w, &q.row[k],
                            &q.y_weight[k]);
            }
        }
        const int g = e->scroll[i];
        if (g > 0) {
            const double h = ef > 0.0 ? std::fmod((ef + d) / g, 256.0)
                                      : static_cast<double>((static_cast<std::int64_t>(d) / g) % 256);
            const double whole = std::floor(h);
            for (int k = 0; k < 4; k++)
                q.band[k] = static_cast<std::int16_t>(q.band[k] + static_cast<int>(whole));
            q.lerp = static_cast<float>(h - whole);
        }
    }
    return n;
}

// ---- drawing

// The normal pass (late = 0) inside the scene's stage group: each
// behaviour's objects of pass 0, its draw hook, its objects of pass 1; the
// late pass: each behaviour's late objects, then its late_draw hook.
void draw_pass(velk_setup *s, velk_gfx *gfx, const velk_mat4 *view, int late)
{
    if (!s || g_count == 0 || !velk_host_state())
        return;
    velk_battle *b = s->battle;
    const float fraction = frame_fraction(s, b);
    if (g_draw_hooks > 0)
        velk_host_round(s, b);
    // A frame's immediate draws start with its normal pass.
    if (!late)
        g_immediate = 0;
    g_call = stage_call{s, b, nullptr, nullptr, -1, 0};
    const std::uint64_t price = velk_gfx_pixel_price(gfx);
    for (int i = 0; i < g_count; i++) {
        // A behaviour switched off draws nothing more, and what it kept to
        // be drawn every frame goes with it.
        if (velk_host_key_switched(velk_host_stage_key(i))) {
            velk_objects_drop(i);
            continue;
        }
        // What the behaviour's objects and draws cover on the screen this
        // frame is charged to its mod.
        // (the engine's time drawing its objects is charged too: the draw
        // hooks' own is their calls', with what their draws cover).
        const std::uint64_t area = velk_gfx_area(gfx);
        std::uint64_t start = velk_script_clock_ns();
        const velk_objects_binding owner{s, b, gfx, view, fraction, i, g_tier};
        velk_objects_bind(&owner);
        velk_objects_draw(i, late ? 2 : 0);
        std::uint64_t spent = velk_script_clock_ns() - start;
        std::uint64_t in_call = 0; // the area the draw hook's call was charged
        if (late ? g_has_late[i] : g_has_draw[i]) {
            g_call.gfx = gfx;
            g_call.view = view;
            g_call.in_draw = 1;
            g_call.area = velk_gfx_area(gfx);
            const std::uint64_t from = g_call.area;
            call(i, late ? "late_draw" : "draw", 0, 0, g_tier, stage_binding{gfx, view, i, fraction});
            in_call = g_call.area - from;
            g_call.in_draw = 0;
            g_call.gfx = nullptr;
            g_call.view = nullptr;
            velk_objects_bind(&owner);
        }
        if (!late) {
            start = velk_script_clock_ns();
            velk_objects_draw(i, 1);
            spent += velk_script_clock_ns() - start;
        }
        velk_objects_bind(nullptr);
        velk_host_charge(velk_host_stage_key(i),
                         spent + velk_host_pixels_ns(velk_gfx_area(gfx) - area - in_call, price));
    }
    clear_call();
}

void stage_draw(void *context, velk_gfx *gfx, const velk_mat4 &view)
{
    draw_pass(static_cast<velk_setup *>(context), gfx, &view, 0);
}

const velk_api_reg ROWS[] = {
    {"stage", "pano", s_pano},
};

// Pushes the stage's behaviour entries as a fresh list (nothing usable: an
// empty one), each passed through the disc parameters.
void push_entries(lua_State *L, velk_setup *s, const velk_stage_rec *st)
{
    lua_newtable(L);
    const int list = lua_gettop(L);
    velk_script *rt = velk_content_runtime();
    const velk_stage_rec *base = st->base >= 0 ? velk_content_stage(st->base) : nullptr;
    int n = 0;
    auto add = [&](int index) {
        velk_disc_params_push(L, index, s->assets, st->code, st->base, base ? &base->disc_bytes : nullptr);
        lua_rawseti(L, list, ++n);
    };
    velk_custom_stage def{};
    if (velk_custom_stage_get(st->code, &def) && def.has_behaviours) {
        velk_custom_stage_push_behaviours(rt, st->code);
        const int from = lua_gettop(L);
        const lua_Integer len = lua_istable(L, from) ? static_cast<lua_Integer>(lua_rawlen(L, from)) : 0;
        for (lua_Integer i = 1; i <= len; i++) {
            lua_rawgeti(L, from, i);
            add(lua_gettop(L));
            lua_pop(L, 1);
        }
        lua_settop(L, list);
        return;
    }
    if (st->behaviour_count <= 0 || !velk_script_has_module(rt, "stage_modules") ||
        !velk_host_require(rt, "stage_modules")) {
        lua_settop(L, list);
        return;
    }
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, st->code);
        const int from = lua_gettop(L);
        for (int k = 0; lua_istable(L, from) && k < st->behaviour_count && k < 8; k++) {
            lua_rawgeti(L, from, st->behaviour_entries[k]);
            add(lua_gettop(L));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, list);
}

} // namespace

stage_call g_stage_call{nullptr, nullptr, nullptr, nullptr, -1, 0};

bool stage_immediate_take(lua_State *L)
{
    velk_script_spend(L, VELK_HOST_COST_DRAW);
    // The renderer's work on the draws so far is the call's: a flood of
    // large polygons meets the call's time as a loop does, and stops there.
    if (g_call.gfx) {
        const std::uint64_t area = velk_gfx_area(g_call.gfx);
        const std::uint64_t fresh = area - g_call.area;
        g_call.area = area;
        velk_script_charge_ns(L, velk_host_pixels_ns(fresh, velk_gfx_pixel_price(g_call.gfx)));
    }
    if (++g_immediate <= VELK_STAGE_IMMEDIATE_DRAWS)
        return true;
    if (!g_immediate_told) {
        g_immediate_told = true;
        const int i = g_call.current;
        const char *script = i >= 0 && i < g_count ? g_script[i] : "?";
        char blame[96];
        velk_log_at(VELK_LOG_WARN, "stage script %s%s: more than %d immediate draws in a frame: the rest are dropped\n",
                    script, velk_script_blame(velk_content_runtime(), script, blame, sizeof blame),
                    VELK_STAGE_IMMEDIATE_DRAWS);
    }
    return false;
}

void velk_stage_api_install(lua_State *L)
{
    if (!L || velk_api_installed(L, "stage", "pano"))
        return;
    velk_api_register(L, ROWS, static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
    stage_api_register_mesh(L);
    stage_api_register_world(L);
    stage_api_register_round(L);
    velk_objects_register(L);
}

void velk_stage_layer_install()
{
    velk_content_set_api_installer(VELK_API_STAGE, velk_stage_api_install);
    velk_stage_round_install();
}

void velk_stage_round_install()
{
    static const velk_stage_behaviour_hooks hooks = {velk_stage_scripts_init, velk_stage_scripts_run,
                                                     velk_stage_scripts_camera, velk_stage_scripts_count};
    velk_stage_set_behaviour_hooks(&hooks);
}

int velk_stage_scripts_count()
{
    return g_count;
}

void velk_stage_scripts_init(velk_setup *setup, velk_battle *battle)
{
    lua_State *L = velk_host_state();
    for (int i = 0; L && i < g_count; i++)
        velk_host_free(velk_host_stage_key(i));
    g_count = 0;
    velk_objects_reset();
    g_pano_count = 0;
    g_immediate = 0;
    g_immediate_told = false;
    g_draw_hooks = 0;
    g_tier = 0;
    std::memset(g_has_draw, 0, sizeof g_has_draw);
    std::memset(g_has_late, 0, sizeof g_has_late);
    if (setup && setup->scene) {
        setup->scene->stage_draw = nullptr;
        setup->scene->pano_quads = nullptr;
    }
    if (!L || !setup || !setup->scene || !battle)
        return;
    velk_stage_api_install(L);
    velk_host_round(setup, battle);
    const velk_stage_rec *st = velk_content_stage(battle->stage);
    if (!st)
        return;
    const int top = lua_gettop(L);
    push_entries(L, setup, st);
    const int list = lua_gettop(L);
    const lua_Integer len = static_cast<lua_Integer>(lua_rawlen(L, list));
    if (len == 0) {
        lua_settop(L, top);
        return;
    }
    setup->scene->stage_draw = stage_draw;
    setup->scene->pano_quads = pano_content;
    setup->scene->hook_context = setup;
    g_call = stage_call{setup, battle, nullptr, nullptr, -1, 0};
    for (lua_Integer e = 1; e <= len && g_count < VELK_STAGE_BEHAVIOURS; e++) {
        lua_rawgeti(L, list, e);
        const int entry = lua_gettop(L);
        char script[64] = "";
        if (lua_istable(L, entry)) {
            lua_getfield(L, entry, "script");
            std::size_t n = 0;
            const char *name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &n) : nullptr;
            if (name && n < sizeof script)
                std::memcpy(script, name, n + 1);
            lua_pop(L, 1);
        }
        // The behaviour's parameters: an entry's `params` table ({script = ...,
        // params = {...}}, as a custom stage writes it), else the entry's own
        // keys (a [behaviour] section of a stage's data file).
        int params = entry;
        if (lua_istable(L, entry)) {
            lua_getfield(L, entry, "params");
            if (lua_istable(L, -1))
                params = lua_gettop(L);
            else
                lua_pop(L, 1);
        }
        if (!script[0]) {
            velk_log_at(VELK_LOG_WARN, "stage script: an entry without a script\n");
        } else if (velk_host_make(velk_host_stage_key(g_count), script, params)) {
            const int i = g_count++;
            std::memcpy(g_script[i], script, sizeof script);
            call(i, "init", 0, 0, 0, stage_binding{nullptr, nullptr, i, 0.0f});
            g_has_draw[i] = velk_host_has(velk_host_stage_key(i), "draw");
            g_has_late[i] = velk_host_has(velk_host_stage_key(i), "late_draw");
            g_draw_hooks += g_has_draw[i] + g_has_late[i];
        }
        lua_settop(L, list);
    }
    lua_settop(L, top);
    clear_call();
}

void velk_stage_scripts_run(velk_setup *setup, velk_battle *battle, velk_gfx *gfx, int tier, int hook)
{
    static const char *const HOOKS[4] = {"tick", "frame", "before_lights", "after_lights"};
    lua_State *L = velk_host_state();
    if (!L || !setup || g_count == 0 || hook < 0 || hook > 3)
        return;
    g_tier = tier;
    velk_host_round(setup, battle);
    // The frame hooks project through the scene's stage view.
    const velk_mat4 *view = hook == VELK_STAGE_FRAME && setup->scene ? &setup->scene->view.matrix : nullptr;
    g_call = stage_call{setup, battle, gfx, view, -1, 0};
    if (hook == VELK_STAGE_FRAME && setup->scene) {
        // The stage API's node drivers are set again by this frame's hooks.
        setup->scene->driver_count = 0;
        setup->scene->driver_matrix_count = 0;
    }
    for (int i = 0; i < g_count; i++) {
        const int top = lua_gettop(L);
        int nargs = 0;
        if (hook == VELK_STAGE_FRAME) {
            lua_pushinteger(L, 2);
            nargs = 1;
        }
        call(i, HOOKS[hook], nargs, 0, tier, stage_binding{gfx, view, i, 0.0f});
        lua_settop(L, top);
    }
    clear_call();
}

void velk_stage_scripts_draw_late(velk_setup *setup, velk_gfx *gfx)
{
    if (setup && setup->scene && setup->scene->stage_draw)
        draw_pass(setup, gfx, &setup->scene->view.matrix, 1);
}

int velk_stage_scripts_camera(velk_setup *setup, velk_battle *battle, int tier, float out[7])
{
    lua_State *L = velk_host_state();
    if (!L || !setup || !out || g_count == 0)
        return 0;
    velk_host_round(setup, battle);
    g_call = stage_call{setup, battle, nullptr, nullptr, -1, 0};
    int answered = 0;
    for (int i = 0; i < g_count && !answered; i++) {
        const int top = lua_gettop(L);
        if (call(i, "camera", 0, 7, tier, stage_binding{nullptr, nullptr, i, 0.0f}) && lua_isnumber(L, top + 1) &&
            lua_isnumber(L, top + 6)) {
            for (int k = 0; k < 7; k++)
                out[k] = lua_isnumber(L, top + 1 + k) ? static_cast<float>(lua_tonumber(L, top + 1 + k)) : 0.0f;
            answered = 1;
        }
        lua_settop(L, top);
    }
    clear_call();
    return answered;
}
