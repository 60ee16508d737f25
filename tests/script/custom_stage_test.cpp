// Custom stages: the mods' and the engine's definitions merged (first name
// wins, DEBUG added), hostile definitions files stopped by the sandbox,
// definitions read into records, cameras packed, pictures and sounds.
#include "script/custom_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <lua.hpp>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/content.h"
#include "model/mesh.h"
#include "model/stage_geometry.h"
#include "script/mod_fixture.h"
#include "script/script.h"
#include "support/child.h"
#include "support/log_lines.h"
#include "support/run.h"
#include "util/mem.h"
#include "util/refusal.h"

namespace {

struct CustomStages : ModsFixture {
    velk_script *rt = nullptr;
    void SetUp() override
    {
        ModsFixture::SetUp();
        rt = velk_script_create(nullptr, 0);
        ASSERT_NE(rt, nullptr);
        velk_content_set_runtime(rt);
    }
    void TearDown() override
    {
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
        ModsFixture::TearDown();
    }
    // The merged table's names.
    std::set<std::string> defined()
    {
        std::set<std::string> out;
        lua_State *L = velk_script_state(rt);
        int top = lua_gettop(L);
        velk_custom_stage_push_defs(rt);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            out.insert(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return out;
    }
    velk_custom_stage get(const char *name)
    {
        velk_custom_stage rec{};
        EXPECT_EQ(velk_custom_stage_get(name, &rec), 1) << name;
        return rec;
    }
};

std::vector<unsigned char> camera(const char *name)
{
    std::size_t size = 99;
    unsigned char *blob = velk_custom_stage_camera(name, &size);
    std::vector<unsigned char> out;
    if (blob)
        out.assign(blob, blob + size);
    else
        EXPECT_EQ(size, 0u);
    velk_free(blob);
    return out;
}

void put16(std::vector<unsigned char> &v, unsigned x)
{
    v.push_back(static_cast<unsigned char>(x & 0xFF));
    v.push_back(static_cast<unsigned char>(x >> 8 & 0xFF));
}

// A camera block's header and its records' values.
void block(std::vector<unsigned char> &v, int values, int records, std::initializer_list<int> numbers)
{
    put16(v, static_cast<unsigned>(records * values * 2 + 4));
    put16(v, 0);
    put16(v, static_cast<unsigned>(records));
    v.push_back(0);
    v.push_back(values == 7 ? 0xC0 : 0x40);
    for (int n : numbers)
        put16(v, static_cast<unsigned>(n) & 0xFFFF);
}

} // namespace

// A name defined by a mod and by the engine is the mod's, with the mod's
// folder; names keep the folder of the file that defined them unless they
// set their own; DEBUG comes from the engine's stages/debug/stage.lua.
TEST_F(CustomStages, MergedFromTheModsAndTheEngine)
{
    ordered("hi", 2, {{"custom_stages.lua", "return {ZED = {mesh = 'zed.glb', music = 'song.ogg', animation = 'spin'},"
                                            " HI = {base = 'DOVA', behaviours = {{script = 'x'}}}, [3] = {}}"}});
    ordered("lo", 1,
            {{"custom_stages.lua", "return {ZED = {mesh = 'other.glb'}, LO = {base = 7, _dir = '" + mods +
                                       "/lo/sub', mesh = 'lo.glb', unit = 250}}"}});
    engine_file("custom_stages.lua", "return {ZED = {}, ENG = {_dir = '/somewhere/own', mesh = 'm.glb',"
                                     " geometry = function() end, music = '@12', select_image = 'sel.png'}}");
    engine_file("stages/debug/stage.lua", "return {mesh = 'debug.glb', unit = 500}");
    std::vector<std::string> said;
    {
        said_refusals refusals;
        EXPECT_EQ(defined(), (std::set<std::string>{"ZED", "HI", "LO", "ENG", "DEBUG"}));
        said = refusals.lines;
    }
    velk_custom_stage zed = get("ZED");
    EXPECT_STREQ(zed.mesh, (mods + "/hi/zed.glb").c_str());
    EXPECT_STREQ(zed.dir, (mods + "/hi").c_str());
    EXPECT_STREQ(zed.music, (mods + "/hi/song.ogg").c_str());
    EXPECT_STREQ(zed.animation, "spin");
    EXPECT_EQ(zed.no_base, 1);
    EXPECT_EQ(zed.has_behaviours, 0);
    EXPECT_EQ(zed.unit, 1000.0f);
    velk_custom_stage hi = get("HI");
    EXPECT_EQ(hi.no_base, 0);
    EXPECT_EQ(hi.has_behaviours, 1);
    EXPECT_STREQ(hi.dir, (mods + "/hi").c_str());
    EXPECT_STREQ(hi.mesh, "");
    velk_custom_stage lo = get("LO");
    EXPECT_EQ(lo.no_base, 0); // a number counts as text
    EXPECT_STREQ(lo.mesh, (mods + "/lo/sub/lo.glb").c_str());
    EXPECT_STREQ(lo.dir, (mods + "/lo/sub").c_str());
    EXPECT_EQ(lo.unit, 250.0f);
    velk_custom_stage eng = get("ENG");
    EXPECT_STREQ(eng.dir, "/somewhere/own");
    EXPECT_STREQ(eng.mesh, "/somewhere/own/m.glb");
    EXPECT_STREQ(eng.music, "@12");
    EXPECT_STREQ(eng.select_image, "/somewhere/own/sel.png");
    EXPECT_EQ(eng.has_geometry, 1);
    velk_custom_stage debug = get("DEBUG");
    EXPECT_EQ(debug.builtin, 1);
    EXPECT_EQ(debug.unit, 500.0f);
    EXPECT_STREQ(debug.mesh, (engine + "/stages/debug/debug.glb").c_str());

    // The stage name two mods define is said of the one not played, naming
    // the mod whose stage is; the engine's stage a mod replaces is not a clash.
    EXPECT_EQ(said, (std::vector<std::string>{mods + "/lo/custom_stages.lua: stage ZED: mods hi and lo both define "
                                              "it: the game plays mod hi's (the first in the mods' order), " +
                                              mods + "/hi/custom_stages.lua, and not this one; give the stage a name "
                                                     "of its own"}));

    velk_custom_stage untouched{};
    untouched.unit = 7;
    EXPECT_EQ(velk_custom_stage_get("NOPE", &untouched), 0);
    EXPECT_EQ(untouched.unit, 7.0f);
    EXPECT_EQ(velk_custom_stage_get(nullptr, &untouched), 0);
    EXPECT_STREQ(velk_custom_stage_dir_in(rt, "NOPE"), (mods + "/hi").c_str());
    EXPECT_STREQ(velk_custom_stage_dir_in(rt, "ENG"), "/somewhere/own");

    lua_State *L = velk_script_state(rt);
    const int top = lua_gettop(L);
    velk_custom_stage_push_behaviours(rt, "HI");
    EXPECT_TRUE(lua_istable(L, -1));
    velk_custom_stage_push_behaviours(rt, "ZED");
    EXPECT_TRUE(lua_isnil(L, -1));
    velk_custom_stage_push_behaviours(rt, "NOPE");
    EXPECT_EQ(lua_gettop(L), top + 3);
    lua_settop(L, top);

    // A new runtime merges again; without a runtime nothing is read.
    velk_content_set_runtime(nullptr);
    EXPECT_EQ(velk_custom_stage_get("ZED", &untouched), 0);
    EXPECT_EQ(velk_custom_stage_camera("ZED", nullptr), nullptr);
}

// With VELK_CUSTOM_STAGES only that file is read, and DEBUG is still added.
TEST_F(CustomStages, OneFileFromTheEnvironment)
{
    ordered("hi", 2, {{"custom_stages.lua", "return {ZED = {}}"}});
    engine_file("custom_stages.lua", "return {ENG = {}}");
    engine_file("stages/debug/stage.lua", "return {mesh = 'debug.glb'}");
    ModsFixture::put(tmp.file("dev/defs.lua"), "return {DEV = {mesh = 'dev.glb'}}");
    setenv("VELK_CUSTOM_STAGES", tmp.file("dev/defs.lua").c_str(), 1);
    EXPECT_EQ(defined(), (std::set<std::string>{"DEV", "DEBUG"}));
    EXPECT_STREQ(get("DEV").mesh, tmp.file("dev/dev.glb").c_str());
    EXPECT_STREQ(velk_custom_stage_dir_in(rt, "NOPE"), tmp.file("dev").c_str());
}

// Definitions files that do not compile, raise, are bytecode, fill the
// memory or return no table count as empty, each with its log line; the
// other files still merge, and the state stays usable.
TEST_F(CustomStages, HostileFilesCountAsEmpty)
{
    velk_script_set_memory_limit(rt, 32u << 20);
    ordered("a_syntax", 1, {{"custom_stages.lua", "return {"}});
    ordered("b_raises", 1, {{"custom_stages.lua", "error('boom')"}});
    ordered("c_memory", 1, {{"custom_stages.lua", "local t = {} while true do t[#t + 1] = ('x'):rep(65536) .. #t end"}});
    ordered("d_number", 1, {{"custom_stages.lua", "return 5"}});
    ordered("e_bytecode", 1, {});
    ModsFixture::put(tmp.file("src.lua"), "return {BYTE = {}}");
    int status = -1;
    velk_test_run("luac5.4 -o " + mods + "/e_bytecode/custom_stages.lua " + tmp.file("src.lua"), &status);
    ASSERT_EQ(status, 0);
    ordered("f_good", 0, {{"custom_stages.lua", "return {GOOD = {mesh = 'g.glb'}}"}});
    const std::uint32_t mark = velk_log_count();

    EXPECT_EQ(defined(), (std::set<std::string>{"GOOD"}));
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + mods + "/a_syntax/custom_stages.lua:1: "), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + mods + "/b_raises/custom_stages.lua:1: boom"),
              1);
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + mods + "/c_memory/custom_stages.lua: not enough memory"), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + mods + "/e_bytecode/custom_stages.lua: "), 1);
    EXPECT_EQ(velk_test_logged(mark, "binary chunk"), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + engine + "/stages/debug/stage.lua: no definition"), 1);
    EXPECT_EQ(velk_script_run_string(rt, "local t = {} for i = 1, 1000 do t[i] = i end", "=after"), 1);
    EXPECT_STREQ(get("GOOD").mesh, (mods + "/f_good/g.glb").c_str());
}

// A definitions file that never ends is stopped by the script call budget
// of the sandbox, and the merge goes on. Run in a child with an alarm, so
// that a sandbox without the budget fails the case instead of hanging it.
TEST_F(CustomStages, EndlessFileIsStopped)
{
    ordered("loops", 1, {{"custom_stages.lua", "while true do end"}});
    ordered("next", 0, {{"custom_stages.lua", "return {NEXT = {}}"}});
    velk_test_in_child([&] {
        alarm(120);
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(defined(), (std::set<std::string>{"NEXT"}));
        EXPECT_EQ(velk_test_logged(mark, "custom stages: " + mods + "/loops/custom_stages.lua:1: the call ran past its budget"), 1);
    });
}

// A mod's definition names files of its own mod only: escaping, absolute
// and linked-out names are refused with a log line, an outside _dir gives
// way to the mod's folder; the engine's definitions may name any file.
TEST_F(CustomStages, ModDefinitionsStayInTheirMod)
{
    ModsFixture::put(tmp.file("outside.png"), "x");
    ordered("m", 1, {{"custom_stages.lua",
                      "return {"
                      " ESC = {mesh = '../../outside.glb', music = '/abs.ogg', select_image = 'pics/sel.png',"
                      "        images = {'pics/a.png', '/etc/b.png', 'link.png'}},"
                      " OUT = {_dir = '/etc', mesh = 'passwd'},"
                      " ABS = {mesh = '/etc/passwd', music = '@3'}}"}});
    ASSERT_EQ(symlink(tmp.file("outside.png").c_str(), (mods + "/m/link.png").c_str()), 0);
    engine_file("custom_stages.lua", "return {ENG = {mesh = '/opt/models/any.glb'}}");
    const std::uint32_t mark = velk_log_count();

    velk_custom_stage esc = get("ESC");
    EXPECT_STREQ(esc.mesh, "");
    EXPECT_STREQ(esc.music, "");
    EXPECT_STREQ(esc.dir, (mods + "/m").c_str());
    EXPECT_STREQ(esc.select_image, (mods + "/m/pics/sel.png").c_str());
    char paths[4][1024];
    ASSERT_EQ(velk_custom_stage_images("ESC", paths, 4), 1);
    EXPECT_STREQ(paths[0], (mods + "/m/pics/a.png").c_str());
    velk_custom_stage out = get("OUT");
    EXPECT_STREQ(out.mesh, (mods + "/m/passwd").c_str());
    velk_custom_stage abs = get("ABS");
    EXPECT_STREQ(abs.mesh, "");
    EXPECT_STREQ(abs.music, "@3");
    EXPECT_STREQ(get("ENG").mesh, "/opt/models/any.glb");
    char file[1024];
    EXPECT_EQ(velk_custom_stage_file(rt, "ESC", "data/esc.vdat", file, sizeof file), 1);
    EXPECT_STREQ(file, (mods + "/m/data/esc.vdat").c_str());
    EXPECT_EQ(velk_custom_stage_file(rt, "ESC", "/etc/passwd", file, sizeof file), 0);
    EXPECT_STREQ(file, "");

    EXPECT_EQ(velk_test_logged(mark, "custom_stages.lua: stage ESC: ../../outside.glb is not a file of its mod"), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom_stages.lua: stage ESC: /abs.ogg is not a file of its mod"), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom_stages.lua: stage ESC: /etc/b.png is not a file of its mod"), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom_stages.lua: stage ESC: " + mods + "/m/link.png leads out of its mod"), 1);
    EXPECT_EQ(velk_test_logged(mark, "custom_stages.lua: stage OUT: its _dir /etc is not inside its mod"), 1);
}

// The engine's own DEBUG from its script tree: built in, a stage of its own
// whose every file is the engine's (its data table, the chart's song, its
// geometry). The cameras look at the dancers from inside the wall, the
// floor reaches the wall, the dancers' places are its marker points and no
// face needs a light.
TEST_F(CustomStages, TheEnginesDebugStage)
{
    const std::string scripts = std::string(VELK_SOURCE_DIR) + "/scripts";
    velk_content_set_engine_scripts(scripts.c_str());
    const std::uint32_t mark = velk_log_count();
    EXPECT_EQ(defined(), (std::set<std::string>{"DEBUG"}));
    EXPECT_EQ(velk_test_logged(mark, "custom stages: "), 0);
    lua_State *L = velk_script_state(rt);
    const int top = lua_gettop(L);
    velk_custom_stage_push_defs(rt);
    lua_getfield(L, -1, "DEBUG");
    EXPECT_EQ(lua_getfield(L, -1, "_builtin"), LUA_TBOOLEAN);
    EXPECT_TRUE(lua_toboolean(L, -1));
    ASSERT_EQ(lua_getfield(L, -2, "data"), LUA_TSTRING);
    char data[1024];
    ASSERT_EQ(velk_custom_stage_file(rt, "DEBUG", lua_tostring(L, -1), data, sizeof data), 1);
    lua_settop(L, top);
    EXPECT_EQ(access(data, R_OK), 0) << data;

    velk_custom_stage debug = get("DEBUG");
    EXPECT_EQ(debug.builtin, 1);
    EXPECT_EQ(debug.no_base, 1);
    EXPECT_EQ(debug.has_geometry, 1);
    EXPECT_STREQ(debug.dir, (scripts + "/stages/debug").c_str());
    EXPECT_STREQ(debug.music, "@chart");
    EXPECT_STREQ(debug.mesh, "");
    char paths[4][1024];
    std::uint16_t cues[4];
    int volumes[4];
    EXPECT_EQ(velk_custom_stage_images("DEBUG", paths, 4), 0);
    EXPECT_EQ(velk_custom_stage_sounds("DEBUG", cues, paths, volumes, 4), 0);

    velk_mesh *mesh = static_cast<velk_mesh *>(velk_calloc(1, sizeof(velk_mesh)));
    ASSERT_NE(mesh, nullptr);
    char error[201] = "";
    ASSERT_EQ(velk_stage_geometry_build("DEBUG", mesh, nullptr, nullptr, nullptr, 0, error, sizeof error), 1) << error;
    ASSERT_EQ(mesh->node_count, 2);
    std::int16_t marks[4][4];
    ASSERT_EQ(velk_mesh_points(mesh, 1, marks, 4), 3);
    const int want[3][3] = {{-784, 0, 0}, {784, 0, 0}, {0, 0, 0}};
    for (int m = 0; m < 3; m++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(marks[m][k], want[m][k]) << m;
    float floor_reach = 0, wall_reach = 0;
    int floor_faces = 0;
    for (int t = 0; t < mesh->tri_count; t++) {
        const velk_gltf_face &f = mesh->tris[t];
        const bool flat = f.pos[0][1] == 0 && f.pos[1][1] == 0 && f.pos[2][1] == 0;
        EXPECT_EQ((f.flags & 1) != 0, flat) << "triangle " << t << ": floor faces are the faces at y = 0";
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(f.shade[c], -1) << "triangle " << t;
            float &reach = flat ? floor_reach : wall_reach;
            reach = std::max({reach, std::fabs(f.pos[c][0]), std::fabs(f.pos[c][2])});
        }
        floor_faces += flat;
    }
    EXPECT_GT(floor_faces, 0);
    EXPECT_EQ(floor_reach, wall_reach);
    velk_mesh_free(mesh);
    velk_free(mesh);

    // Cameras: blocks of 6-value records, every eye above the floor and
    // inside the wall, every target above the floor between the dancers.
    const std::vector<unsigned char> blob = camera("DEBUG");
    int cameras = 0;
    std::size_t at = 0;
    auto s16 = [&](std::size_t i) { return static_cast<std::int16_t>(blob[i] | blob[i + 1] << 8); };
    while (at + 8 <= blob.size() && (blob[at] | blob[at + 1]) != 0) {
        const int records = blob[at + 4] | blob[at + 5] << 8;
        ASSERT_EQ(blob[at + 7], 0x40);
        ASSERT_GE(records, 2);
        ASSERT_LE(at + 8 + records * 12u, blob.size());
        for (int r = 0; r < records; r++) {
            const std::size_t v = at + 8 + r * 12u;
            SCOPED_TRACE("camera " + std::to_string(cameras) + " record " + std::to_string(r));
            EXPECT_GT(s16(v + 2), 0);
            EXPECT_LT(std::max(std::abs(s16(v)), std::abs(s16(v + 4))), wall_reach);
            EXPECT_GT(s16(v + 8), 0);
            EXPECT_LT(std::abs(s16(v + 6)), 784);
            EXPECT_LT(std::abs(s16(v + 10)), 784);
        }
        at += 8 + records * 12u;
        cameras++;
    }
    EXPECT_EQ(cameras, 4);
    EXPECT_EQ(at + 4, blob.size());
}

// Cameras pack as blocks of 6- or 7-value records (an odd count of 7-value
// records repeats the last), values cut to 16 bits, then a 32-bit 0; what is
// not a table is skipped, a 25th camera ignored.
TEST_F(CustomStages, CamerasPackAsBytes)
{
    engine_file("custom_stages.lua", R"(
local many = {}
for i = 1, 25 do many[i] = {records = {{i, 0, 0, 0, 0, 0}}} end
local long = {}
for i = 1, 600 do long[i] = {i, 0, 0, 0, 0, 0} end
return {
  LONG = {camera = {{records = long}}},
  SEVEN = {camera = {{records = {{1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14}, {1, 2, 3, 4, 5, 6, -1}}}}},
  SIX = {camera = {'no table', {records = {}}, {records = {{70000, 2.5, -1, 3.0, '5', 6}, 'skip', {7}}},
                   {nothing = 1}, {records = {{1, 1, 1, 1, 1, 1}}}}},
  MANY = {camera = many},
  NONE = {camera = {{records = {}}}},
  NOCAM = {},
})");
    std::vector<unsigned char> seven;
    block(seven, 7, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2, 3, 4, 5, 6, -1, 1, 2, 3, 4, 5, 6, -1});
    seven.insert(seven.end(), {0, 0, 0, 0});
    EXPECT_EQ(camera("SEVEN"), seven);

    std::vector<unsigned char> six;
    block(six, 6, 2, {70000, 0, -1, 3, 0, 6, 7, 0, 0, 0, 0, 0});
    block(six, 6, 1, {1, 1, 1, 1, 1, 1});
    six.insert(six.end(), {0, 0, 0, 0});
    EXPECT_EQ(camera("SIX"), six);

    std::vector<unsigned char> many = camera("MANY");
    ASSERT_EQ(many.size(), 24u * 20 + 4);
    EXPECT_EQ(many[23 * 20 + 8], 24);
    // A camera past 512 records is left out with a line saying so.
    const std::uint32_t mark = velk_log_count();
    EXPECT_TRUE(camera("LONG").empty());
    EXPECT_EQ(velk_test_logged(mark, "custom stages: " + engine + "/custom_stages.lua: stage LONG: camera[1] has more "
                                     "than 512 records: the round does not use it (split it into cameras of 512 "
                                     "records or fewer)"),
              1);
    EXPECT_TRUE(camera("NONE").empty());
    EXPECT_TRUE(camera("NOCAM").empty());
    EXPECT_TRUE(camera("NOPE").empty());
}

// Pictures and sounds: paths as for the mesh; a sound needs a cue 1..65535
// and a file (else it is logged and skipped); volumes clamp to 0..127.
TEST_F(CustomStages, PicturesAndSounds)
{
    engine_file("custom_stages.lua", R"(
return {SND = {
  images = {'a.png', '/abs/b.png', 5, '', 'c.png'},
  sounds = {{cue = 0, file = 'x.wav'}, {cue = 3, file = 's.wav', volume = 300},
            {cue = 4, file = 't.wav', volume = -5}, {cue = 5}, 'not a table',
            {cue = 70000, file = 'y.wav'}, {cue = 6, file = 'u.wav'}},
}})");
    char paths[8][1024];
    ASSERT_EQ(velk_custom_stage_images("SND", paths, 8), 3);
    EXPECT_STREQ(paths[0], (engine + "/a.png").c_str());
    EXPECT_STREQ(paths[1], "/abs/b.png");
    EXPECT_STREQ(paths[2], (engine + "/c.png").c_str());
    EXPECT_EQ(velk_custom_stage_images("SND", paths, 1), 1);

    const std::uint32_t mark = velk_log_count();
    std::uint16_t cues[8];
    int volumes[8];
    ASSERT_EQ(velk_custom_stage_sounds("SND", cues, paths, volumes, 8), 3);
    EXPECT_EQ(cues[0], 3);
    EXPECT_EQ(volumes[0], 127);
    EXPECT_STREQ(paths[0], (engine + "/s.wav").c_str());
    EXPECT_EQ(cues[1], 4);
    EXPECT_EQ(volumes[1], 0);
    EXPECT_EQ(cues[2], 6);
    EXPECT_EQ(volumes[2], 100);
    for (int bad : {1, 4, 6})
        EXPECT_EQ(velk_test_logged(mark, "stage SND: sounds[" + std::to_string(bad) + "] needs a cue 1 .. 65535 and a file"), 1);
    EXPECT_EQ(velk_test_logged(mark, "sounds[5]"), 0);
}

// Two authors' mods ship a script at one path: each mod's stage runs its own
// file (its behaviour's module pinned to its mod), a plain require takes
// the first mod's, and the clash is said of each copy with the file that
// wins it.
TEST_F(CustomStages, AModsStageRunsItsOwnScript)
{
    ordered("glow", 2, {{"stage/camswing.lua", "return {eye = 1400}"},
                        {"custom_stages.lua", "return {GLOW = {behaviours = {{script = 'stage.camswing'}}}}"}});
    ordered("arena", 1, {{"stage/camswing.lua", "return {eye = 3333}"},
                         {"custom_stages.lua", "return {ARENA = {behaviours = {{script = 'stage.camswing', params = "
                                               "{k = 5}}, {script = 'engine.only'}}}}"}});
    engine_file("engine/only.lua", "return {eye = 1}");
    ASSERT_EQ(velk_modfiles_count(), 2);
    ASSERT_STREQ(velk_modfiles_name(1), "arena");
    const char *dirs[3] = {velk_modfiles_dir(0), velk_modfiles_dir(1), engine.c_str()};
    velk_script *own = velk_script_create(dirs, 3);
    ASSERT_NE(own, nullptr);
    velk_content_set_runtime(own);
    lua_State *L = velk_script_state(own);
    auto eye_of = [&](const std::string &module) {
        if (!velk_script_require(own, module.c_str()))
            return -1;
        lua_getfield(L, -1, "eye");
        const int eye = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 2);
        return eye;
    };
    // Each stage's behaviours, as the round's stage scripts take them.
    auto scripts_of = [&](const char *stage) {
        std::vector<std::string> out;
        const int top = lua_gettop(L);
        velk_custom_stage_push_behaviours(own, stage);
        for (lua_Integer k = 1; lua_istable(L, -1) && k <= static_cast<lua_Integer>(lua_rawlen(L, -1)); k++) {
            lua_rawgeti(L, -1, k);
            lua_getfield(L, -1, "script");
            out.push_back(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 2);
        }
        lua_settop(L, top);
        return out;
    };
    const std::vector<std::string> arena = scripts_of("ARENA"), glow = scripts_of("GLOW");
    ASSERT_EQ(arena.size(), 2u);
    ASSERT_EQ(glow.size(), 1u);
    EXPECT_EQ(eye_of(arena[0]), 3333);
    EXPECT_EQ(eye_of(glow[0]), 1400);
    EXPECT_EQ(eye_of("stage.camswing"), 1400); // the first mod in the order
    EXPECT_EQ(arena[1], "engine.only");        // not the mod's own: the overlay's
    EXPECT_EQ(eye_of(arena[1]), 1);
    // The entry keeps its parameters.
    velk_custom_stage_push_behaviours(own, "ARENA");
    lua_rawgeti(L, -1, 1);
    lua_getfield(L, -1, "params");
    lua_getfield(L, -1, "k");
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_settop(L, 0);

    std::vector<std::string> said;
    {
        said_refusals refusals;
        EXPECT_EQ(velk_modfiles_say_clashes(), 1);
        said = refusals.lines;
    }
    ASSERT_EQ(said.size(), 2u);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(said[static_cast<std::size_t>(i)],
                  mods + (i == 0 ? "/glow" : "/arena") +
                      "/stage/camswing.lua: mods glow and arena ship this one path: each mod's own stages run their "
                      "own file; any other script that requires it runs mod glow's (the first in the mods' order), " +
                      mods + "/glow/stage/camswing.lua; give a mod's scripts a folder of the mod's own name");
    velk_content_set_runtime(rt);
    velk_script_destroy(own);
}
