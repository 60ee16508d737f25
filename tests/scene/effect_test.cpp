// Scripted attack effects: instances made with their params, the hooks'
// ctx tables and answers, the requests they queue, copies, and the Lua maths.
#include "scene/effect.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "game/attack.h"
#include "game/content.h"
#include "script/api.h"
#include "script/host.h"
#include "script/lua_support.h"
#include "script/script.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

const char CHARACTERS[] = R"(
return { kiko = { attack_effect = { colour = 7 } }, bare = {} }
)";

const char SPARK[] = R"(
local M = {}
function M.init(self, ctx)
  velk.sound.cue(99)
  self.init_rand = velk.math.rand()
  self.init_body = ctx.body
  self.ticks = 0
end
function M.frame(self, ctx, n)
  self.ticks = self.ticks + n
  for i = 1, 5 do velk.sound.cue(10 + i, i - 2) end
  velk.sound.voice(3, 100)
  velk.dancer.prop(true, 1, 2, 3)
  velk.dancer.deform(1, true, 2048)
  velk.dancer.deform(3, true, 1, 1)
  velk.dancer.pin(1, 1)
  velk.dancer.pin(2, 1)
  self.rand = velk.math.rand()
  self.seen = { side = ctx.side, gate = ctx.gate, small = ctx.small, beat = velk.gate.beat,
                body_x = ctx.body.pos[1], body_which = ctx.body.which, target_dancer = ctx.target.dancer,
                companion = ctx.companion and ctx.companion.scale, art = ctx.art }
  self.point = { velk.dancer.point(1, 4, 10, 20, 30) }
  self.nopoint = velk.dancer.point(3, 4, 10, 20, 30)
  self.hand = velk.dancer.hand(0, 12)
end
function M.event(self, ctx, a, b, info)
  if a == 0 then return 0 end
  if a == 1 then return 3.5 end
  if a == 2 then return 'three' end
  if a == 3 then error('no spark') end
  if a == 4 then return info.own[1] + info.other[3] + info.other_scale + b end
  if a == 5 then
    local same = self.art == ctx.art
    self.art = ctx.art
    return same and 1 or 2
  end
  return ctx.art and ctx.art.uv[2][1] + ctx.art.points[4][3] or -2
end
function M.active(self) return self.ticks < 4 end
function M.ticks_of(self) return self.ticks end
function M.params_of(self) return self.params and self.params.colour or -1 end
return M
)";

// Reads or writes the side views as its mode (set by `set`) says.
const char WATCH[] = R"(
local M = {}
function M.init(self) self.mode = 'none' end
function M.set(self, ctx, mode) self.mode = mode end
function M.hand(self, ctx, command) end
function M.frame(self, ctx, n)
  local m = self.mode
  if m == 'read' then
    self.pos, self.flags, self.dancer, self.gate = ctx.body.pos[1], ctx.body.flags, ctx.target.dancer, ctx.gate
    velk.dancer.prop(true, ctx.body.pos[1], 0, 0)
  elseif m == 'keep' then
    self.held = ctx.body
  elseif m == 'held' then
    self.pos = self.held.pos[1]
    self.same = rawequal(ctx.body, self.held) and 1 or 0
  elseif m == 'scribble' then
    ctx.body.flags, ctx.body.pos[1] = 999, -1
  elseif m == 'drop' then
    ctx.companion = nil
    self.companion = ctx.companion == nil and 1 or 0
  elseif m == 'companion' then
    self.companion = ctx.companion and ctx.companion.scale or -1
  elseif m == 'walk' then
    for k, v in pairs(ctx) do if k == 'target' then self.walked = v.dancer end end
  elseif m == 'probe' then
    local keys, b = 0, ctx.body
    for k in pairs(b) do keys = keys + 1 end
    self.keys, self.len, self.raw = keys, #b.pos, rawget(b, 'dancer')
    self.hidden = (getmetatable(b) == nil and next(b) ~= nil) and 1 or 0
  elseif m == 'meta' then
    setmetatable(self.held, {})
  end
end
return M
)";

// A body whose node points are the local point plus the node times 100.
int point_cb(void *ctx, int node, const std::int16_t local[3], std::int32_t world[3])
{
    const int base = *static_cast<int *>(ctx);
    for (int i = 0; i < 3; i++)
        world[i] = base + node * 100 + local[i];
    return 1;
}

// Screen x, y = the world x, y; otz = z / 4.
int flat_project(void *, const std::int32_t p[3], std::int32_t *x, std::int32_t *y, std::int32_t *otz)
{
    *x = p[0];
    *y = p[1];
    *otz = p[2] / 4;
    return *otz > 0;
}

std::int32_t hand_cb(void *ctx, int command)
{
    return *static_cast<int *>(ctx) + command;
}

struct Effect : testing::Test {
    velk_temp_dir dir;
    velk_script *rt = nullptr;
    lua_State *L = nullptr;
    velk_attack attack{};
    int base = 1000;
    velk_effect_side body{}, target{};

    void SetUp() override
    {
        write_text(dir.file("character_modules.lua"), CHARACTERS);
        write_text(dir.file("spark.lua"), SPARK);
        std::string d = dir.path;
        const char *dirs[] = {d.c_str()};
        rt = velk_script_create(dirs, 1);
        ASSERT_NE(rt, nullptr);
        velk_content_set_runtime(rt);
        L = velk_host_state();
        velk_host_round(nullptr, nullptr);
        attack.side = 1;
        body.pos[0] = 55;
        body.hand = hand_cb;
        body.context = &base;
        target.dancer = 9;
        target.point = point_cb;
        target.context = &base;
    }
    void TearDown() override
    {
        velk_effect_free(&attack);
        velk_effect_set_shared_rng(nullptr);
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
    }

    // Calls a helper hook of the instance and returns its integer answer.
    long long ask(const velk_attack *a, const char *hook)
    {
        const int top = lua_gettop(L);
        long long v = -99;
        if (velk_host_call(a, hook, 0, 1, nullptr))
            v = lua_tointeger(L, -1);
        lua_settop(L, top);
        return v;
    }

    // The instance's field `name` (an integer), -99 when absent.
    long long field(const char *path)
    {
        const int top = lua_gettop(L);
        long long v = -99;
        if (velk_host_push_entry(L, &attack)) {
            lua_rawgeti(L, -1, 2);
            std::string chunk = std::string("local self = ...; return ") + path;
            if (luaL_loadstring(L, chunk.c_str()) == LUA_OK) {
                lua_insert(L, -2);
                if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_isinteger(L, -1))
                    v = lua_tointeger(L, -1);
            }
        }
        lua_settop(L, top);
        return v;
    }
};

TEST_F(Effect, MakeBindsParamsAndInitRunsWithNoRecordsBound)
{
    ASSERT_EQ(velk_effect_make(&attack, "spark", "kiko"), 1);
    EXPECT_EQ(attack.scripted, 1);
    EXPECT_EQ(ask(&attack, "params_of"), 7);
    EXPECT_EQ(field("self.side"), 1);
    EXPECT_EQ(attack.cue_count, 0);              // cue during init queues nothing
    EXPECT_EQ(field("self.init_rand"), 0);       // no stream during init
    EXPECT_EQ(field("self.init_body and 1 or 0"), 0);

    velk_attack other{};
    EXPECT_EQ(velk_effect_make(&other, "spark", "bare"), 1);
    EXPECT_EQ(ask(&other, "params_of"), -1); // no attack_effect entry: no params
    velk_effect_free(&other);
    EXPECT_EQ(other.scripted, 0);
    EXPECT_EQ(velk_effect_event(&other, nullptr, 0, 0, nullptr, nullptr, 132, 0, &body, &target, nullptr), -1);

    for (const char *module : {"", "missing_module"}) {
        velk_attack none{};
        EXPECT_EQ(velk_effect_make(&none, module, "kiko"), 0) << module;
        EXPECT_EQ(none.scripted, 0);
        EXPECT_EQ(velk_effect_active(&none), 0);
    }
}

TEST_F(Effect, FrameQueuesTheRequestsAndSeesTheSides)
{
    ASSERT_EQ(velk_effect_make(&attack, "spark", "kiko"), 1);
    attack.gate = 17;
    attack.companion_present = 1;
    attack.companion.scale = 321;
    std::uint32_t rng = 1;
    velk_effect_frame(&attack, 2, &rng, 1, &body, &target);

    ASSERT_EQ(attack.cue_count, 4); // the fifth is ignored
    EXPECT_EQ(attack.cue_ids[0], 11);
    EXPECT_EQ(attack.cue_slots[0], -1);
    EXPECT_EQ(attack.cue_ids[3], 14);
    EXPECT_EQ(attack.cue_slots[3], 2);
    ASSERT_EQ(attack.voice_count, 1);
    EXPECT_EQ(attack.voices[0].slot, 3);
    EXPECT_EQ(attack.voices[0].left, 100);
    EXPECT_EQ(attack.voices[0].right, 0);
    EXPECT_EQ(attack.prop_on, 1);
    EXPECT_EQ(attack.prop_pos[2], 3);
    EXPECT_EQ(attack.deform1_on, 1);
    EXPECT_EQ(attack.deform1_a, 2048);
    EXPECT_EQ(attack.deform2_on, 0); // k = 3 does nothing
    EXPECT_EQ(attack.pins[1], 1);
    EXPECT_EQ(attack.pins[0], 0);

    EXPECT_EQ(field("self.rand"), 16838); // the call's stream, seeded with 1
    EXPECT_EQ(rng, 1103527590u);
    EXPECT_EQ(field("self.seen.side"), 1);
    EXPECT_EQ(field("self.seen.gate"), 17);
    EXPECT_EQ(field("self.seen.small and 1 or 0"), 1);
    EXPECT_EQ(field("self.seen.beat"), 1);
    EXPECT_EQ(field("self.seen.body_x"), 55);
    EXPECT_EQ(field("self.seen.body_which"), 0);
    EXPECT_EQ(field("self.seen.target_dancer"), 9);
    EXPECT_EQ(field("self.seen.companion"), 321);
    EXPECT_EQ(field("self.seen.art and 1 or 0"), 0);
    EXPECT_EQ(field("self.point[1]"), 1000 + 400 + 10);
    EXPECT_EQ(field("self.point[3]"), 1000 + 400 + 30);
    EXPECT_EQ(field("self.nopoint and 1 or 0"), 0);
    EXPECT_EQ(field("self.hand"), 1012);

    // The battle clears the queues before each frame; the hook refills them.
    velk_attack_set_effects(nullptr);
    velk_effect_layer_install();
    velk_attack_frame(&attack, 2, nullptr, 0, &body, &target);
    EXPECT_EQ(attack.cue_count, 4);
    EXPECT_EQ(field("self.ticks"), 4);
    EXPECT_EQ(velk_effect_active(&attack), 0); // active answers ticks < 4
    velk_attack_set_effects(nullptr);
}

// The side views are made only when a hook reaches for them; whenever it
// does, it sees the engine's latest values, and a view it holds follows the
// engine too.
TEST_F(Effect, SideViewsShowTheEnginesLatestValuesWhenReached)
{
    write_text(dir.file("watch.lua"), WATCH);
    ASSERT_EQ(velk_effect_make(&attack, "watch", "kiko"), 1);
    attack.companion.scale = 77;
    auto frame = [&](const char *mode, const velk_effect_side *t = nullptr) {
        lua_pushstring(L, mode);
        ASSERT_EQ(velk_host_call(&attack, "set", 1, 0, nullptr), 1) << mode;
        velk_effect_frame(&attack, 2, nullptr, 0, &body, t ? t : &target);
    };
    // Steps that read nothing while the engine moves on; then a read.
    for (int i = 0; i < 3; i++) {
        body.pos[0] = 100 + i;
        body.flags = static_cast<std::uint16_t>(i);
        target.dancer = 20 + i;
        attack.gate = 4 + i;
        frame("none");
    }
    body.pos[0] = 300;
    target.dancer = 31;
    frame("read");
    EXPECT_EQ(field("self.pos"), 300);
    EXPECT_EQ(field("self.flags"), 2);
    EXPECT_EQ(field("self.dancer"), 31);
    EXPECT_EQ(field("self.gate"), 6);
    EXPECT_EQ(attack.prop_pos[0], 300); // what the hook asks reaches the record

    // A view the hook keeps is refreshed on steps that do not read it.
    frame("keep");
    body.pos[0] = 400;
    frame("none");
    body.pos[0] = 401;
    frame("held");
    EXPECT_EQ(field("self.pos"), 401);
    EXPECT_EQ(field("self.same"), 1);

    // A hook's own writes into a view last until the next step.
    frame("scribble");
    frame("read");
    EXPECT_EQ(field("self.pos"), 401);
    EXPECT_EQ(field("self.flags"), 2);

    // A view looks like a plain table to the library's functions.
    body.dancer = 12;
    frame("probe");
    EXPECT_EQ(field("self.keys"), 16);
    EXPECT_EQ(field("self.len"), 3);
    EXPECT_EQ(field("self.raw"), 12);
    EXPECT_EQ(field("self.hidden"), 1);

    // A copy of the effect holds a copy of the view: the engine's later
    // values reach the original's view only.
    velk_attack copy{};
    ASSERT_EQ(velk_effect_copy(&copy, &attack), 1);
    body.pos[0] = 500;
    frame("none");
    EXPECT_EQ(field("self.held.pos[1]"), 500);
    {
        const int top = lua_gettop(L);
        ASSERT_TRUE(velk_host_push_entry(L, &copy));
        lua_rawgeti(L, -1, 2);
        lua_getfield(L, -1, "held");
        lua_getfield(L, -1, "pos");
        lua_rawgeti(L, -1, 1);
        EXPECT_EQ(lua_tointeger(L, -1), 401);
        lua_settop(L, top);
    }
    velk_effect_free(&copy);

    // A view the hook gave a metatable of its own still follows the engine.
    frame("meta");
    body.pos[0] = 600;
    frame("held");
    EXPECT_EQ(field("self.pos"), 600);

    // A view still to be made gives way to the hook's own write; the next
    // step makes it again.
    attack.companion_present = 1;
    frame("drop");
    EXPECT_EQ(field("self.companion"), 1);
    frame("companion");
    EXPECT_EQ(field("self.companion"), 77);

    // A side that was gone is back, unread: a walk of the ctx lists it.
    velk_effect_hand(&attack, nullptr, 0, &body, nullptr); // no target there
    target.dancer = 42;
    frame("walk");
    EXPECT_EQ(field("self.walked"), 42);
}

TEST_F(Effect, EventAnswersOnlyIntegers)
{
    ASSERT_EQ(velk_effect_make(&attack, "spark", "kiko"), 1);
    const std::int32_t own[3] = {5, 0, 0}, other[3] = {0, 0, 40};
    const struct {
        int a;
        int want;
        bool logged;
    } cases[] = {{0, 0, false}, {1, -1, false}, {2, -1, false}, {3, -1, true}, {4, 5 + 40 + 132 + 3, false}};
    for (const auto &c : cases) {
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_effect_event(&attack, nullptr, c.a, 3, own, other, 132, 0, &body, &target, nullptr), c.want)
            << c.a;
        EXPECT_EQ(velk_test_logged(mark, "no spark"), c.logged ? 1 : 0) << c.a;
    }
}

TEST_F(Effect, OneArtRecordKeepsOneTableUntilEightOthersReplaceIt)
{
    ASSERT_EQ(velk_effect_make(&attack, "spark", "kiko"), 1);
    velk_attack_art arts[9]{};
    for (int i = 0; i < 9; i++) {
        arts[i].frames[1][0] = static_cast<std::uint8_t>(i);
        arts[i].points[3][2] = 100;
    }
    auto event = [&](int a, const velk_attack_art *art) {
        return velk_effect_event(&attack, art, a, 0, nullptr, nullptr, 132, 0, &body, &target, nullptr);
    };
    velk_attack_art probe{};
    probe.frames[1][0] = 50;
    probe.points[3][2] = 100;
    EXPECT_EQ(event(6, &probe), 150); // the fields reach Lua
    EXPECT_EQ(event(6, nullptr), -2);
    EXPECT_EQ(event(5, &arts[0]), 2);
    EXPECT_EQ(event(5, &arts[0]), 1); // the same table again
    velk_attack_art same = arts[0];
    EXPECT_EQ(event(5, &same), 1); // equal bytes, equal table
    for (int i = 1; i < 9; i++)
        event(6, &arts[i]);
    EXPECT_EQ(event(5, &arts[0]), 2); // eight new ones replaced it
}

TEST_F(Effect, CopiesAreDeepAndReloadsDropInstances)
{
    ASSERT_EQ(velk_effect_make(&attack, "spark", "kiko"), 1);
    velk_effect_frame(&attack, 2, nullptr, 0, &body, &target);
    velk_attack copy = attack;
    ASSERT_EQ(velk_effect_copy(&copy, &attack), 1);
    velk_effect_frame(&copy, 6, nullptr, 0, &body, &target);
    EXPECT_EQ(ask(&copy, "ticks_of"), 8);
    EXPECT_EQ(ask(&attack, "ticks_of"), 2);

    velk_attack plain{};
    EXPECT_EQ(velk_effect_copy(&copy, &plain), 0); // an unscripted source unscripts
    EXPECT_EQ(copy.scripted, 0);
    EXPECT_FALSE(velk_host_push_entry(L, &copy));

    // Through the battle's calls: copies stepped ahead and dropped records.
    velk_effect_layer_install();
    velk_attack ahead{};
    velk_attack_copy(&ahead, &attack);
    EXPECT_EQ(ahead.scripted, 1);
    EXPECT_EQ(ask(&ahead, "ticks_of"), 2);
    velk_attack_copy(&ahead, &plain);
    EXPECT_FALSE(velk_host_push_entry(L, &ahead)); // the old copy's state went with it
    velk_attack_copy(&ahead, &attack);
    velk_attack_free(&ahead);
    EXPECT_EQ(ahead.scripted, 0);
    EXPECT_FALSE(velk_host_push_entry(L, &ahead));
    velk_attack_set_effects(nullptr);

    // A new runtime does not know the old instances: hooks do nothing.
    std::string d = dir.path;
    const char *dirs[] = {d.c_str()};
    velk_script *fresh = velk_script_create(dirs, 1);
    ASSERT_NE(fresh, nullptr);
    velk_content_set_runtime(fresh);
    L = velk_host_state();
    EXPECT_EQ(velk_effect_event(&attack, nullptr, 0, 0, nullptr, nullptr, 132, 0, &body, &target, nullptr), -1);
    EXPECT_EQ(velk_effect_active(&attack), 0);
    ASSERT_EQ(velk_effect_make(&attack, "spark", "kiko"), 1);
    EXPECT_EQ(velk_effect_event(&attack, nullptr, 0, 0, nullptr, nullptr, 132, 0, &body, &target, nullptr), 0);
    velk_effect_free(&attack);
    velk_content_set_runtime(rt);
    velk_script_destroy(fresh);
    L = velk_host_state();
}

TEST_F(Effect, MathInFixedPointUnits)
{
    velk_effect_api_install(L);
    std::uint32_t shared = 7;
    velk_effect_set_shared_rng(&shared);
    const struct {
        const char *expr;
        long long want;
    } cases[] = {
        {"velk.math.sin(0)", 0},
        {"velk.math.sin(1024)", 4096},
        {"velk.math.sin(2048)", 0},
        {"velk.math.sin(3072)", -4096},
        {"velk.math.sin(512 + 4096)", 2896},
        {"velk.math.cos(0)", 4096},
        {"velk.math.cos(1024)", 0},
        {"velk.math.cos(2048)", -4096},
        {"velk.math.cos(-4096)", 4096},
        {"velk.math.idiv(-7, 2)", -3},
        {"velk.math.imod(-7, 2)", -1},
        {"velk.math.idiv(9, 0)", 0},
        {"velk.math.imod(9, 0)", 0},
        {"velk.math.idiv(9, -1)", -9},
        {"velk.math.idiv(math.mininteger, -1)", LLONG_MIN},
        {"velk.math.asr(-1, 100)", -1},
        {"velk.math.asr(256, 4)", 16},
        {"velk.math.s16(40000)", 40000 - 65536},
        {"velk.math.s32(0x80000000)", -2147483648LL},
        {"velk.math.u8(-1)", 255},
        {"velk.math.u16(0x12345)", 0x2345},
        {"velk.math.sqrt0(4096 * 4096)", 4096},
        {"velk.math.ratan2(0, 100)", 0},
        {"select(1, velk.math.rotate(0, 0, 0, 1.5, -1.5, 2.5))", 2},
        {"select(2, velk.math.rotate(0, 0, 0, 1.5, -1.5, 2.5))", -2},
        {"select(3, velk.math.rotate(0, 0, 0, 1.5, -1.5, 2.5))", 3},
        {"select(2, velk.math.rotate(1024, 0, 0, 0, 100, 0))", 0},
        {"select(3, velk.math.rotate(1024, 0, 0, 0, 100, 0, 8192))", 200},
        {"select(1, velk.math.rotate_xyz(0, 1024, 0, 0, 0, 100))", 100},
        {"velk.math.rng(1):next()", 16838},
        {"(function() local r = velk.math.rng(5) r:set(-1) return r:state() end)()", 4294967295LL},
        {"(function() local a, b = velk.math.shared_rng(), velk.math.shared_rng() a:next() return b:state() end)()",
         (7LL * 1103515245 + 12345) & 0xFFFFFFFF},
        {"velk.math.rand()", 0},
        {"velk.gate.turn_mask + velk.gate.stream_end", 76},
        {"select('#', velk.dancer.point(0, 1, 2, 3, 4))", 0},
        {"select('#', velk.dancer.hand(0, 1))", 1},
    };
    for (const auto &c : cases) {
        std::string chunk = std::string("return ") + c.expr;
        ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), LUA_OK) << c.expr;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << c.expr << ": " << lua_tostring(L, -1);
        EXPECT_TRUE(lua_isinteger(L, -1)) << c.expr;
        EXPECT_EQ(lua_tointeger(L, -1), c.want) << c.expr;
        lua_pop(L, 1);
    }
    // Every function installed is documented for --dump-api.
    for (const char *module : {"math", "dancer", "sound"}) {
        lua_getglobal(L, "velk");
        lua_getfield(L, -1, module);
        const std::string full = std::string("velk.") + module;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_isfunction(L, -1)) {
                EXPECT_EQ(velk_api_has(full.c_str(), lua_tostring(L, -2)), 1) << full << "." << lua_tostring(L, -2);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }
    velk_effect_set_shared_rng(nullptr);
    ASSERT_EQ(luaL_dostring(L, "return velk.math.shared_rng() == nil"), LUA_OK);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    for (const char *bad : {"velk.math.sin('x')", "velk.math.rng(1).next(5)", "velk.dancer.pin(nil, 1)"}) {
        EXPECT_NE(luaL_dostring(L, bad), LUA_OK) << bad;
        lua_settop(L, 0);
    }
}

// The engine's own beat squash, with the params the sample dancers give it:
// nothing until the dancer launches its attack (its launched flag rising),
// the throw with its sound on the next beat, and on each of the beats after
// it a squash with its sound, the wobble dying away between beats.
TEST_F(Effect, BeatSquashWobblesTheTargetOnTheBeatsAfterTheThrow)
{
    write_text(dir.file("character_modules.lua"), R"(
return { DOVA = { attack_effect = { script = 'fx.beat_squash', amp = 1200, decay = 12, rate = 640, beats = 2,
                                    cue = 0x1010, hit = 0x1011 } },
         KESO = { attack_effect = { script = 'fx.beat_squash', amp = 800, decay = 20, rate = 384, partner = true } } }
)");
    const std::string engine = std::string(velk_exe_dir("")) + "../scripts";
    std::string d = dir.path;
    const char *dirs[] = {d.c_str(), engine.c_str()};
    velk_script *own = velk_script_create(dirs, 2);
    ASSERT_NE(own, nullptr);
    velk_content_set_runtime(own);
    L = velk_host_state();

    velk_attack dova{}, keso{};
    ASSERT_EQ(velk_effect_make(&dova, "fx.beat_squash", "DOVA"), 1);
    ASSERT_EQ(velk_effect_make(&keso, "fx.beat_squash", "KESO"), 1);
    keso.companion_present = 1;
    // The z value takes the place of the body's own scale: a dancer of scale
    // 128 gets 128 x the depth factor, a partner of scale 4096 the factor.
    target.scale = 128;
    keso.companion.scale = 4096;
    constexpr int BEAT = 1 | 16;
    const struct {
        int gate;
        bool launched;
        int on, z, y; // dova's deform after the step: z in the target's scale
        int active, ring;
        std::vector<int> cues;
    } steps[] = {
        {BEAT, false, 0, 0, 0, 0, 0, {}},            // a beat before any launch: nothing
        {0, true, 0, 0, 0, 1, 0, {}},                // the launch: the throw waits for the beat
        {BEAT, true, 0, 0, 0, 1, 0, {0x1010}},       // thrown on it: its sound; the beats are due
        {BEAT, true, 1, 142, 3173, 1, 16, {0x1011}}, // factors 4557 and 3173 (1000 x sin(1280) / 4096 = 923)
        {0, true, 1, 119, 4662, 1, 16, {}},          // 833 x sin(2560): swung back past rest (3813)
        {0, true, 1, 124, 4326, 1, 16, {}},          // 3981
        {0, true, 1, 134, 3696, 1, 16, {}},          // 4296
        {0, true, 1, 126, 4173, 1, 16, {}},          // 4058
        {0, false, 1, 128, 4096, 1, 0, {}},          // died away: the rest shape is sent once; a beat is still due
        {0, false, 0, 128, 4096, 1, 0, {}},          // then the deform is left alone
        {BEAT, false, 1, 142, 3173, 1, 16, {0x1011}}, // the second and last beat
        {0, false, 1, 119, 4662, 1, 16, {}},
        {0, false, 1, 124, 4326, 1, 16, {}},
        {0, false, 1, 134, 3696, 1, 16, {}},
        {0, false, 1, 126, 4173, 1, 16, {}},
        {0, false, 1, 128, 4096, 0, 0, {}},          // over
        {BEAT, false, 0, 128, 4096, 0, 0, {}},       // no more beats squash
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(testing::Message() << "gate " << st.gate << " launched " << st.launched);
        dova.gate = keso.gate = st.gate;
        body.flags = st.launched ? 8 : 0;
        dova.cue_count = keso.cue_count = 0;
        velk_effect_frame(&dova, 2, nullptr, 0, &body, &target);
        velk_effect_frame(&keso, 2, nullptr, 0, &body, &target);
        EXPECT_EQ(dova.deform1_on, st.on);
        EXPECT_EQ(velk_effect_active(&dova), st.active);
        if (st.on) {
            EXPECT_EQ(dova.deform1_a, st.z);
            EXPECT_EQ(dova.deform1_b, st.y);
        }
        EXPECT_EQ(std::vector<int>(dova.cue_ids, dova.cue_ids + dova.cue_count), st.cues);
        EXPECT_EQ(keso.cue_count, 0); // no sounds named
        EXPECT_EQ(dova.deform2_on, 0); // no partner asked
        EXPECT_EQ(keso.deform2_on, keso.deform1_on);
        EXPECT_EQ(keso.deform2_b, keso.deform1_b);
        if (keso.deform1_on) {
            EXPECT_EQ(keso.deform1_a, keso.deform2_a * 128 / 4096);
        }
        // The ring on the target's chest (1000, 1000, 1000 here) lasts as
        // long as each wobble: one disc, sixteen triangles.
        velk_attack_quad quads[32];
        const int drawn = velk_effect_draw(&dova, flat_project, flat_project, nullptr, quads, 32);
        EXPECT_EQ(drawn, st.ring);
        if (drawn && st.gate) {
            EXPECT_EQ(quads[0].x[0], 1000);
            EXPECT_EQ(quads[0].rgb[0][0], 255 * 10 / 12); // fading from the beat
        }
    }
    EXPECT_EQ(velk_effect_active(&keso), 1); // the slower wobble still runs
    velk_effect_free(&dova);
    velk_effect_free(&keso);
    velk_content_set_runtime(rt);
    velk_script_destroy(own);
    L = velk_host_state();
}

} // namespace
