// Shader effects: the scan of the shaders folders (replacement by file name,
// faulty descriptions skipped with their lines), the choices and shaders.txt,
// the Vulkan builds checked against their texts, and the effects drawn for
// real on OpenGL and on Vulkan (lavapipe with the validation layer), where a
// failing effect falls back to the plain picture with one log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/gfx_fixture.h"
#include "gfx/gl_fixture.h"
#include "gfx/golden_scenes.h"
#include "gfx/gpu_compare.h"
#include "gfx/shader_fx.h"
#include "gfx/vk_fixture.h"
#include "support/golden.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// ASSERT_NE needs a function that returns void, and it leaves this helper alone: the calling test
// carries on after a failed open.
void write(const std::string &path, const std::string &text)
{
    // Binary mode writes the bytes as given on every platform, and opening truncates, which the
    // tests that rewrite a description or shaders.txt depend on.
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The arguments are pasted in unescaped, so callers bring their own Lua braces and quotes. Empty
// stages leave a comma before the closing brace, which Lua accepts.
std::string effect(const std::string &name, const std::string &params, const std::string &stages)
{
    return "return { name = \"" + name + "\", params = {" + params + "}, " + stages + " }\n";
}

// Both stages hand the colour through unchanged. The Lua long brackets let the GLSL stand without
// escapes.
const char SHADE[] = "shade = [[vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }]]";
const char SCREEN[] = "screen = [[vec3 fx_screen(vec2 uv) { return fx_src(uv); }]]";

// A clean start: no choices kept from another test.
void fresh()
{
    velk_shaders_clear();
    // A missing file makes remove fail, and that is ignored: either way no choices are left to
    // read.
    std::remove(velk_config_path("shaders.txt"));
}

// Gives the index of the effect with this file name (no folder, no extension), or -1. An index
// holds for the current list, so look it up again after a scan that changes the files.
int find(const char *file)
{
    for (int i = 0; i < velk_shaders_count(); i++)
        if (std::string(velk_shaders_get(i)->file) == file)
            return i;
    return -1;
}

// An engine folder and a mod folder, each with a shaders folder inside. tmp must stay declared
// before engine and mod, since their initialisers call it and members are built in declaration
// order.
struct folders {
    velk_temp_dir tmp;
    std::string engine = tmp.file("engine"), mod = tmp.file("mod");
    folders()
    {
        velk_make_dirs((engine + "/shaders").c_str());
        velk_make_dirs((mod + "/shaders").c_str());
    }
    int scan()
    {
        // The order matters: the later folder's description replaces an earlier one of the same
        // file name.
        const char *dirs[2] = {engine.c_str(), mod.c_str()};
        return velk_shaders_scan_dirs(dirs, 2);
    }
};

TEST(ShaderScan, DescriptionsReplacementAndFaults)
{
    fresh();
    folders f;
    const std::string e = f.engine + "/shaders/", m = f.mod + "/shaders/";
    write(e + "aaa.lua",
          effect("Engine A", "{ id = 'gain', label = 'GAIN', values = {0.5, 0.75, 1}, labels = {'LOW'}, default = 0.8 }",
                 SHADE));
    write(e + "bbb.lua", effect("B", "", SCREEN));
    write(e + "nostage.lua", effect("N", "", ""));
    write(e + "both.lua", effect("Both", "", std::string(SHADE) + ", " + SCREEN));
    // Valid Lua with the wrong kind of result, while broken.lua below stops inside its table and
    // does not parse.
    write(e + "notable.lua", "return 7\n");
    write(e + "broken.lua", "return {\n");
    // Five entries, one fault after another: an id with a space, a good one, one without values, a
    // bare number, and a good one after the number that is never reached.
    write(e + "badparam.lua", effect("P", "{ id = 'no space', values = {1} }, { id = 'ok' , values = {2, 3} }, "
                                          "{ id = 'novalues' }, 5, { id = 'after', values = {1} }",
                                     SHADE));
    // The post stage is named as a file beside the description; the shade stage's path tries to
    // leave the folder.
    write(e + "fromfile.lua", "return { post_file = 'fromfile.glsl', shade_file = '../x.glsl' }\n");
    write(e + "fromfile.glsl", "vec3 fx_post(vec2 uv) { return fx_src(uv); }\n");
    write(e + "x.txt", "not a description");
    // This one has no parameters, so the count of 0 checked below shows that the whole description
    // is replaced, not merged with the engine's.
    write(m + "aaa.lua", effect("Mod A", "", SHADE));
    // Taken after the files are written and before the scan, so the counts below cover this scan's
    // lines.
    std::uint32_t mark = velk_log_count();
    // Of the engine's eight descriptions aaa, bbb, badparam and fromfile are usable; the mod's aaa
    // takes over a place and adds none.
    ASSERT_EQ(f.scan(), 4);
    // The engine's list in name order, the mod's aaa in the engine one's place.
    EXPECT_EQ(find("aaa"), 0);
    EXPECT_STREQ(velk_shaders_get(0)->name, "Mod A");
    EXPECT_EQ(velk_shaders_get(0)->param_count, 0);
    EXPECT_EQ(find("both"), -1);
    EXPECT_EQ(find("nostage"), -1);
    // One past the last index gives null.
    EXPECT_EQ(velk_shaders_get(4), nullptr);
    EXPECT_TRUE(velk_shader_is_screen(velk_shaders_get(find("bbb"))));
    const velk_shader_def *p = velk_shaders_get(find("badparam"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->param_count, 1); // the list ends at the 5
    EXPECT_STREQ(p->params[0].id, "ok");
    // No labels were given, so the label is the value's own text.
    EXPECT_STREQ(p->params[0].value_labels[1], "3");
    const velk_shader_def *ff = velk_shaders_get(find("fromfile"));
    ASSERT_NE(ff, nullptr);
    EXPECT_NE(ff->glsl[VELK_SHADER_POST], nullptr);
    EXPECT_EQ(ff->glsl[VELK_SHADER_SHADE], nullptr); // a name with ".." is not read
    // Parameters are numbered from 1 and refused entries keep their number: the id with a space is
    // 1, the good one 2, the one without values 3.
    EXPECT_EQ(velk_test_logged(mark, "parameter 1 needs an id"), 1);
    EXPECT_EQ(velk_test_logged(mark, "parameter 3 needs an id"), 1);
    EXPECT_EQ(velk_test_logged(mark, "both.lua: a screen shader has the screen stage alone"), 1);
    EXPECT_EQ(velk_test_logged(mark, "nostage.lua: no stage (shade, post or screen)"), 1);
    EXPECT_EQ(velk_test_logged(mark, "notable.lua: does not return a table"), 1);
    EXPECT_GE(velk_test_logged(mark, "shaders: " + e.substr(0, e.size() - 1) + "/broken.lua: "), 1);

    // The engine's own parameter: label, value labels, default nearest 0.8.
    velk_temp_dir only;
    // A folder of its own is needed here, because in the scan above the mod's aaa hid the engine's
    // and its parameter.
    velk_make_dirs((only.path + "/shaders").c_str());
    write(only.file("shaders/aaa.lua"),
          effect("A", "{ id = 'gain', label = 'GAIN', values = {0.5, 0.75, 1}, labels = {'LOW'}, default = 0.8 }",
                 SHADE));
    const char *one[1] = {only.path.c_str()};
    ASSERT_EQ(velk_shaders_scan_dirs(one, 1), 1);
    const velk_shader_param &g = velk_shaders_get(0)->params[0];
    EXPECT_STREQ(g.label, "GAIN");
    EXPECT_EQ(g.value_count, 3);
    EXPECT_STREQ(g.value_labels[0], "LOW");
    // One label for three values: the rest fall back to the value as text.
    EXPECT_STREQ(g.value_labels[1], "0.75");
    // 0.8 is 0.05 from 0.75 and 0.2 from 1, so index 1 is chosen.
    EXPECT_EQ(g.default_index, 1);
    velk_shaders_clear();
}

TEST(ShaderScan, TheTwentyFifthIsDropped)
{
    fresh();
    folders f;
    for (int i = 0; i < 26; i++) {
        char name[32];
        // The zero padding makes name order the same as number order, so e23 lands at index 23.
        std::snprintf(name, sizeof name, "/shaders/e%02d.lua", i);
        write(f.engine + name, effect("E", "", SHADE));
    }
    std::uint32_t mark = velk_log_count();
    EXPECT_EQ(f.scan(), VELK_SHADER_MAX);
    EXPECT_EQ(find("e23"), 23);
    EXPECT_EQ(find("e24"), -1);
    // The files past the limit are dropped without a log line.
    EXPECT_EQ(velk_test_logged(mark, "shaders:"), 0);
    velk_shaders_clear();
}

// Choices go to shaders.txt whole and come back by file name on a rescan;
// saved values take the nearest (the first on ties); an "effect" line naming
// a screen effect sets the screen slot.
TEST(ShaderChoices, KeptInShadersTxt)
{
    fresh();
    folders f;
    write(f.engine + "/shaders/scene.lua",
          effect("S", "{ id = 'k', values = {0.5, 0.75, 1} }, { id = 'j', values = {0.5, 1} }", SHADE));
    // The default is a value, not an index: 3 is the last of the three, so index 2.
    write(f.engine + "/shaders/tv.lua", effect("T", "{ id = 'd', values = {1, 2, 3}, default = 3 }", SCREEN));
    ASSERT_EQ(f.scan(), 2);
    const int scene = find("scene"), tv = find("tv");
    // Slot 0 holds the scene effect and slot 1 the screen effect. There is no slot 2, and asking
    // for it gives -1 like an empty slot.
    EXPECT_EQ(velk_shaders_current_of(0), -1);
    EXPECT_EQ(velk_shaders_current_of(2), -1);
    // The effect's own stages decide the slot, so choosing tv fills slot 1 and choosing scene
    // later leaves it alone.
    velk_shaders_choose(tv);
    EXPECT_EQ(velk_shaders_current_of(1), tv);
    EXPECT_EQ(velk_shaders_param_of(1, 0), 2); // the default
    velk_shaders_set_param_of(1, 0, -1);       // wraps to the last value
    EXPECT_EQ(velk_shaders_param_of(1, 0), 2);
    // Indices wrap around the three values: 4 becomes 1, which is the value 2 seen in the file
    // below.
    velk_shaders_set_param_of(1, 0, 4);
    EXPECT_EQ(velk_shaders_param_of(1, 0), 1);
    velk_shaders_choose(scene);
    velk_shaders_set_param_of(0, 1, 1);
    velk_shaders_set_param_of(0, 5, 1); // past its parameters: nothing
    // No save call comes before this: choosing and setting write the file themselves. It stores
    // values rather than indices, and k, never set, is written with its first value, 0.5.
    EXPECT_EQ(velk_test_read(velk_config_path("shaders.txt")),
              "# shader effects (OPTIONS > SHADERS): the scene shader, the screen shader\n"
              "effect scene\nparam scene k 0.5\nparam scene j 1\n"
              "screen tv\nparam tv d 2\n");

    // Each line tries one case: 2.9 is nearest to 3, and the names "other" and "missing" match no
    // effect. The last line must not empty the scene slot that "effect scene" filled.
    write(velk_config_path("shaders.txt"), "effect tv\nparam tv d 2.9\neffect scene\nparam scene k 0.74\n"
                                           "param scene j 0.75\nparam other k 1\neffect missing\n");
    ASSERT_EQ(f.scan(), 2);
    EXPECT_EQ(velk_shaders_current_of(0), scene);
    EXPECT_EQ(velk_shaders_current_of(1), tv);
    EXPECT_EQ(velk_shaders_param_of(0, 0), 1); // 0.74 -> 0.75
    EXPECT_EQ(velk_shaders_param_of(0, 1), 0); // 0.75 between 0.5 and 1 -> 0.5
    EXPECT_EQ(velk_shaders_param_of(1, 0), 2);

    // The fold is compared for change alone, so no particular number is expected of it.
    const std::uint32_t before = velk_shaders_fold(1);
    velk_shaders_choose_off(1);
    EXPECT_EQ(velk_shaders_current_of(1), -1);
    EXPECT_NE(velk_shaders_fold(1), before);
    velk_shaders_choose(-1); // out of range clears the scene slot
    EXPECT_EQ(velk_shaders_current_of(0), -1);
    // Both slots are empty now, so the effect, screen and param lines are all gone and the heading
    // stays.
    EXPECT_EQ(velk_test_read(velk_config_path("shaders.txt")),
              "# shader effects (OPTIONS > SHADERS): the scene shader, the screen shader\n");
    velk_shaders_clear();
}

// A build made by the compiler is attached to every stage; one whose text
// was edited after it, or that is cut short, is refused with its line and
// the effect stays OpenGL's alone.
TEST(ShaderBuilds, CheckedAgainstTheirTexts)
{
    fresh();
    folders f;
    const std::string lua = f.engine + "/shaders/fx.lua";
    write(lua, effect("F", "{ id = 'amount', values = {1, 2} }",
                      "shade = [[vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c * fx_amount; }]], "
                      "post = [[vec3 fx_post(vec2 uv) { return fx_src(uv) * fx_scene(uv); }]]"));
    // This one calls for an undeclared name, so it must fail without stopping the build of fx
    // beside it.
    write(f.engine + "/shaders/bad.lua", effect("B", "", "shade = [[vec3 fx_shade(vec3 c) { return nope; }]]"));
    std::vector<std::string> said;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through the user argument. Each text is copied into a string and outlives the call.
    auto report = [](void *user, int, const char *text) {
        static_cast<std::vector<std::string> *>(user)->push_back(text);
    };
    EXPECT_EQ(velk_shaders_build_vulkan(nullptr, f.engine.c_str(), report, &said), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "bad.lua: does not compile for Vulkan");
    // A compiler that cannot be found gives -1, apart from the 0 for a folder without effects
    // below.
    EXPECT_EQ(velk_shaders_build_vulkan("/nonexistent/glslc", f.engine.c_str(), report, &said), -1);
    EXPECT_EQ(said.back(), "the effects are not built for Vulkan on this system");
    EXPECT_EQ(velk_shaders_build_vulkan(nullptr, f.mod.c_str(), report, &said), 0); // no effects

    ASSERT_EQ(f.scan(), 2);
    const velk_shader_def *d = velk_shaders_get(find("fx"));
    // These two must be asserts: the first word is read through the pointer a few lines down.
    ASSERT_NE(d->spirv[VELK_SHADER_SHADE], nullptr);
    ASSERT_NE(d->spirv[VELK_SHADER_POST], nullptr);
    EXPECT_EQ(d->spirv[VELK_SHADER_SCREEN], nullptr);
    // The magic number that opens every SPIR-V module, here in the machine's own byte order.
    EXPECT_EQ(d->spirv[VELK_SHADER_SHADE][0], 0x07230203u);

    std::string build = velk_test_read(f.engine + "/shaders/fx.spv");
    struct cut {
        const char *what;
        std::string data;
    };
    std::string other_id = build;
    other_id[16] = 'b';
    // The short case loses its last four bytes, one SPIR-V word. The other three keep their length
    // and change a single byte, so a check of the size alone would let them through.
    const cut cuts[] = {{"short", build.substr(0, build.size() - 4)}, {"one stage", build.substr(0, 12) + '\1' +
                                                                                         build.substr(13)},
                        {"another id", other_id}, {"version", build.substr(0, 4) + '\3' + build.substr(5)}};
    for (const cut &c : cuts) {
        // The copy is shallow and its build pointers are cleared first, so the list's own
        // definition stays as it was and anything attached by a refused read would show.
        velk_shader_def copy = *d;
        for (auto &w : copy.spirv)
            w = nullptr;
        EXPECT_EQ(velk_shader_build_read(&copy, reinterpret_cast<const unsigned char *>(c.data.data()),
                                         static_cast<std::int64_t>(c.data.size())),
                  0)
            << c.what;
        EXPECT_EQ(copy.spirv[0], nullptr) << c.what;
    }

    // A Lua comment changes the file but no stage text, so the match does not rest on the file's
    // bytes or its time.
    write(lua, velk_test_read(lua) + "-- edited\n"); // the texts are the same: still the build
    ASSERT_EQ(f.scan(), 2);
    EXPECT_NE(velk_shaders_get(find("fx"))->spirv[VELK_SHADER_SHADE], nullptr);
    // The shade text alone changes, yet both stages lose their build below: one build file stands
    // or falls as a whole.
    write(lua, effect("F", "{ id = 'amount', values = {1, 2} }",
                      "shade = [[vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c * fx_amount * 0.5; }]], "
                      "post = [[vec3 fx_post(vec2 uv) { return fx_src(uv) * fx_scene(uv); }]]"));
    std::uint32_t mark = velk_log_count();
    ASSERT_EQ(f.scan(), 2);
    EXPECT_EQ(velk_shaders_get(find("fx"))->spirv[VELK_SHADER_SHADE], nullptr);
    EXPECT_EQ(velk_shaders_get(find("fx"))->spirv[VELK_SHADER_POST], nullptr);
    EXPECT_EQ(velk_test_logged(mark, "fx.spv is not fx.lua's build: run tools/vk_effect on it"), 1);
    velk_shaders_clear();
}

// The engine's example effects all load, each with a current Vulkan build.
TEST(ShaderScan, EngineExamplesHaveCurrentBuilds)
{
    fresh();
    const char *dirs[1] = {VELK_SOURCE_DIR "/scripts"};
    std::uint32_t mark = velk_log_count();
    ASSERT_EQ(velk_shaders_scan_dirs(dirs, 1), 3);
    EXPECT_EQ(velk_test_logged(mark, "shaders:"), 0);
    for (int i = 0; i < 3; i++) {
        const velk_shader_def *d = velk_shaders_get(i);
        // A stage has both its text and its build or neither. A stale build would leave the text
        // without its SPIR-V and fail here.
        for (int s = 0; s < 3; s++)
            EXPECT_EQ(d->glsl[s] != nullptr, d->spirv[s] != nullptr) << d->file << " stage " << s;
    }
    velk_shaders_clear();
}

// ---- Drawn ----

// Scene polygons (a Gouraud triangle, a textured quad) and a tile that is
// not scene, in the console's colour.
void effect_scene(velk_gfx *g)
{
    velk_gfx_set_ps1_colour(g, 1);
    velk_gfx_set_dither(g, 1);
    velk_texture t = checker_texture();
    int id = velk_gfx_upload_texture(g, &t);
    velk_gfx_begin(g, 0x182030);
    // The flag applies to what is submitted while it is on, so it must go off again before the
    // tile.
    velk_gfx_set_scene(g, 1);
    velk_poly tri = fx_poly({64, 4, 120, 60, 8, 70}, 0xFF0000, 3000);
    // Corner 1 gets full green and no red, corner 2 full blue and no red; corner 0 keeps the base
    // colour.
    tri.g[1] = 255, tri.r[1] = 0, tri.b[2] = 255, tri.r[2] = 0;
    velk_gfx_submit(g, &tri);
    velk_poly q = fx_poly({20, 10, 70, 20, 60, 70, 10, 60}, 0x808080, 2000);
    q.texture = id;
    // Same corner order as the quad's points, so the 16 by 16 texture lies upright on it.
    const float u[4] = {0, 16, 16, 0}, v[4] = {0, 0, 16, 16};
    for (int i = 0; i < 4; i++)
        q.u[i] = u[i], q.v[i] = v[i];
    velk_gfx_submit(g, &q);
    velk_gfx_set_scene(g, 0);
    // Covers x 80 to 119 and y 70 to 89 of the frame; the checks sample its inside at (100, 80).
    velk_gfx_tile(g, 80, 70, 40, 20, 0x6080FF, 50, 0);
    velk_gfx_end(g);
}

// Frame and window sizes. The factor is exactly 2, so a frame pixel (x, y) shows at window (2x,
// 2y) and the three pixels beside and below it.
constexpr int FW = 128, FH = 96, WW = 256, WH = 192;

// Reads a window picture stored row by row from the top. The mask drops the top byte, so the
// renderers may fill it differently. x and y are not checked against the size.
std::uint32_t at(const std::vector<std::uint32_t> &px, int x, int y)
{
    return px[static_cast<std::size_t>(y) * WW + x] & 0xFFFFFFu;
}

// What the effects must show in a window at twice the frame's size: the
// warm tint changes scene pixels only, the scanlines darken every odd row
// to half of the row above it (both rows show one frame row).
void expect_effects(const std::vector<std::uint32_t> &plain, const std::vector<std::uint32_t> &fx)
{
    EXPECT_EQ(at(fx, 2 * 100, 2 * 80), at(plain, 2 * 100, 2 * 80)); // the tile, not scene
    int changed = 0, halves = 0, rows = 0;
    // Takes even rows and every seventh column: 96 rows by 37 columns, so rows ends at 3552
    // sampled pairs and more than 355 of them must change.
    for (int y = 0; y + 1 < WH; y += 2)
        for (int x = 0; x < WW; x += 7) {
            std::uint32_t p = at(plain, x, y), e = at(fx, x, y), o = at(fx, x, y + 1);
            changed += p != e;
            rows++;
            bool half = true;
            for (int s = 0; s < 24; s += 8) {
                int a = static_cast<int>(e >> s & 0xFF), b = static_cast<int>(o >> s & 0xFF);
                // Allows one step of rounding in each channel: 255 halves to 127, and 126 to 128
                // pass. All three channels must agree for the pair to count.
                half = half && std::abs(b - a / 2) <= 1;
            }
            halves += half;
        }
    EXPECT_GT(changed, rows / 10);
    EXPECT_EQ(halves, rows);
}

// The outline darkens scene pixels next to what is not scene: the quad's
// and the tile's insides stay, some edge pixels change.
void expect_outline(const std::vector<std::uint32_t> &plain, const std::vector<std::uint32_t> &edge)
{
    EXPECT_EQ(at(edge, 2 * 40, 2 * 40), at(plain, 2 * 40, 2 * 40));
    EXPECT_EQ(at(edge, 2 * 100, 2 * 80), at(plain, 2 * 100, 2 * 80));
    int darker = 0;
    // Counts pixels whose colour differs at all, out of 256 * 192 = 49152. The bounds ask for a
    // visible edge that is still far from a tint over the whole picture.
    for (std::size_t i = 0; i < plain.size(); i++)
        darker += (edge[i] & 0xFFFFFFu) != (plain[i] & 0xFFFFFFu);
    EXPECT_GT(darker, 200);
    EXPECT_LT(darker, 4000);
}

// Loads the engine's three examples, then puts warm in the scene slot and scanlines in the screen
// slot. It returns 0 on a wrong count because a gtest assert cannot be used in a function with a
// result; callers assert on it.
int choose_examples()
{
    fresh();
    const char *dirs[1] = {VELK_SOURCE_DIR "/scripts"};
    if (velk_shaders_scan_dirs(dirs, 1) != 3)
        return 0;
    velk_shaders_choose(find("warm"));
    velk_shaders_set_param_of(0, 0, 2); // strongest
    velk_shaders_choose(find("scanlines"));
    return 1;
}

std::vector<std::uint32_t> gl_window(velk_gl *gl)
{
    // The entry point is fetched by name at run time, so the test need not link against OpenGL.
    auto read = reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void *)>(
        velk_platform_gl_getproc("glReadPixels"));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(WW) * WH * 4);
    // Presenting comes first, since the read below takes the pixels from the window it has just
    // drawn.
    velk_gl_present(gl, WW, WH, 0, 0, 0, 0, 0);
    // 0x1908 is GL_RGBA and 0x1401 GL_UNSIGNED_BYTE, hence four bytes a pixel.
    read(0, 0, WW, WH, 0x1908, 0x1401, rgba.data());
    std::vector<std::uint32_t> px(static_cast<std::size_t>(WW) * WH);
    for (int y = 0; y < WH; y++)
        for (int x = 0; x < WW; x++) {
            // OpenGL counts rows from the bottom: picture row 0 comes from row 191 of the read.
            const std::uint8_t *p = &rgba[(static_cast<std::size_t>(WH - 1 - y) * WW + x) * 4];
            px[static_cast<std::size_t>(y) * WW + x] = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        }
    return px;
}

TEST(ShaderEffectsGl, SceneAndScreenEffects)
{
    gl_rig r({VELK_GL_CORE33, 0}, FW, FH);
    VELK_NEED_RIG(r);
    effect_scene(r.gfx.get());
    // Kept from before an effect is chosen; both comparisons below measure against it.
    std::vector<std::uint32_t> plain = gl_window(r.gl.get());
    ASSERT_TRUE(choose_examples());
    velk_shaders_sync(r.gl.get(), nullptr, 1.5);
    EXPECT_TRUE(velk_gl_effect_on(r.gl.get()));
    EXPECT_TRUE(velk_gl_screen_effect_on(r.gl.get()));
    EXPECT_TRUE(velk_shaders_runnable());
    // Drawn again because the scene effect works on the frame, and the one already there was made
    // without it.
    effect_scene(r.gfx.get());
    std::vector<std::uint32_t> fx = gl_window(r.gl.get());
    expect_effects(plain, fx);
    velk_test_golden(VELK_TEST_SOURCE_DIR "/gfx/golden/effects_gl.png", fx.data(), WW, WH);

    // The outline's post stage reads which pixels are scene: edges darken.
    velk_shaders_choose(find("outline"));
    // With the scanlines left on, every odd row would differ from the plain picture and the
    // outline's upper bound could not hold.
    velk_shaders_choose_off(1);
    velk_shaders_sync(r.gl.get(), nullptr, 2.0);
    EXPECT_FALSE(velk_gl_screen_effect_on(r.gl.get()));
    effect_scene(r.gfx.get());
    std::vector<std::uint32_t> edge = gl_window(r.gl.get());
    expect_outline(plain, edge);
    velk_shaders_clear();
    velk_shaders_sync(r.gl.get(), nullptr, 2.0);
    EXPECT_FALSE(velk_gl_effect_on(r.gl.get()));
    EXPECT_NO_GL_DEBUG();
}

// An effect the driver refuses: one line naming the compiler's complaint,
// the slot cleared, the picture as without effects; so is one with nine
// parameters.
TEST(ShaderEffectsGl, RefusedEffectLeavesThePicture)
{
    gl_rig r({VELK_GL_CORE33, 0}, FW, FH);
    VELK_NEED_RIG(r);
    fresh();
    folders f;
    write(f.engine + "/shaders/bad.lua", effect("Bad", "", "shade = [[vec3 fx_shade(vec3 c) { return nope; }]]"));
    // The scan accepts it: the GLSL is first compiled by the sync below.
    ASSERT_EQ(f.scan(), 1);
    effect_scene(r.gfx.get());
    std::vector<std::uint32_t> plain = gl_window(r.gl.get());
    velk_shaders_choose(0);
    std::uint32_t mark = velk_log_count();
    velk_shaders_sync(r.gl.get(), nullptr, 0);
    EXPECT_EQ(velk_test_logged(mark, "shaders: bad: shader compile: "), 1);
    EXPECT_EQ(velk_test_log_since(mark).size(), 1u); // the complaint on one line
    EXPECT_EQ(velk_shaders_current_of(0), -1);
    EXPECT_FALSE(velk_gl_effect_on(r.gl.get()));
    effect_scene(r.gfx.get());
    EXPECT_EQ(gl_window(r.gl.get()), plain);

    // Handed straight to the renderer, past the descriptions. The shade text is sound, so the
    // parameter count is the one reason to refuse it.
    velk_shader_stages many{};
    many.shade = "vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }";
    many.param_count = 9;
    char err[600];
    EXPECT_EQ(velk_gl_set_effect(r.gl.get(), &many, err, sizeof err), 0);
    EXPECT_STREQ(err, "too many parameters");
    EXPECT_FALSE(velk_gl_effect_on(r.gl.get()));
    velk_shaders_clear();
}

TEST(ShaderEffectsGl, Es20ShowsNothing)
{
    gl_rig r({VELK_GL_ES20, 0}, FW, FH);
    VELK_NEED_RIG(r);
    ASSERT_TRUE(choose_examples());
    velk_shaders_sync(r.gl.get(), nullptr, 0);
    // The examples load and can be chosen here, but the sync puts none of them on. The direct call
    // below shows the reason given.
    EXPECT_FALSE(velk_shaders_runnable());
    EXPECT_TRUE(velk_shaders_es2());
    EXPECT_FALSE(velk_gl_effect_on(r.gl.get()));
    velk_shader_stages st{};
    st.shade = "vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }";
    char err[600];
    EXPECT_EQ(velk_gl_set_effect(r.gl.get(), &st, err, sizeof err), 0);
    EXPECT_STREQ(err, "shader effects need OpenGL 3.3 or OpenGL ES 3.0 (this is OpenGL ES 2.0)");
    velk_shaders_clear();
}

// A Vulkan renderer with a gfx attached. err comes before vk because making vk writes into it. gfx
// comes after vk, so it is destroyed first. If vk cannot be made, gfx stays null and err goes to
// VELK_NEED_VK.
struct vk_fx_rig {
    char err[256] = "";
    vk_ptr vk;
    gfx_ptr gfx;
    vk_fx_rig() : vk(vk_make(FW, FH, err, sizeof err))
    {
        if (!vk)
            return;
        gfx.reset(velk_gfx_create(FW, FH));
        velk_gfx_attach_vk(gfx.get(), vk.get());
    }
    // The body runs before the members are destroyed, so vk and gfx still exist while the links to
    // them are cut.
    ~vk_fx_rig()
    {
        velk_shaders_forget_backend();
        if (gfx)
            velk_gfx_attach_vk(gfx.get(), nullptr);
    }
    std::vector<std::uint32_t> window()
    {
        std::vector<std::uint32_t> px(static_cast<std::size_t>(WW) * WH);
        // An expect, since this function returns a value. The rows arrive from the top, so unlike
        // gl_window there is no flip, and the same expectations serve both renderers.
        EXPECT_EQ(velk_vk_present_read(vk.get(), WW, WH, 0, 0, 0, 0, 0, px.data()), 1);
        return px;
    }
};

TEST(ShaderEffectsVk, SceneAndScreenEffects)
{
    vk_fx_rig r;
    VELK_NEED_VK(r.vk, r.err);
    effect_scene(r.gfx.get());
    std::vector<std::uint32_t> plain = r.window();
    ASSERT_TRUE(choose_examples());
    velk_shaders_sync(nullptr, r.vk.get(), 1.5);
    EXPECT_TRUE(velk_shaders_vulkan_only());
    EXPECT_TRUE(velk_vk_effect_on(r.vk.get()));
    EXPECT_TRUE(velk_vk_screen_effect_on(r.vk.get()));
    effect_scene(r.gfx.get());
    std::vector<std::uint32_t> fx = r.window();
    expect_effects(plain, fx);
    velk_test_golden(VELK_TEST_SOURCE_DIR "/gfx/golden/effects_vk.png", fx.data(), WW, WH);
    // On a turned surface the effects compose upright and the picture turns.
    for (int turns = 1; turns < 4; turns++) {
        std::vector<std::uint32_t> got(fx.size());
        // The read gives the picture back upright at the same size, so each turn can be compared
        // with the unturned one pixel for pixel.
        ASSERT_EQ(velk_vk_present_read_turned(r.vk.get(), turns, WW, WH, 0, 0, 0, 0, 0, got.data()), 1);
        EXPECT_EQ(got, fx) << turns << " turns";
    }

    // A scene effect like warm, so it takes warm's place in slot 0.
    velk_shaders_choose(find("outline"));
    velk_shaders_choose_off(1);
    velk_shaders_sync(nullptr, r.vk.get(), 2.0);
    effect_scene(r.gfx.get());
    std::vector<std::uint32_t> edge = r.window();
    expect_outline(plain, edge);
    velk_shaders_clear();
    velk_shaders_sync(nullptr, r.vk.get(), 2.0);
    EXPECT_FALSE(velk_vk_effect_on(r.vk.get()));
    EXPECT_NO_VK_MESSAGES();
}

// Under Vulkan an effect without a build stays off with its line; stages
// that are not SPIR-V are refused whole.
TEST(ShaderEffectsVk, WithoutBuildsOrSpirvStaysOff)
{
    vk_fx_rig r;
    VELK_NEED_VK(r.vk, r.err);
    fresh();
    folders f;
    // No build is made beside it, so the effect has its GLSL text and nothing for Vulkan.
    write(f.engine + "/shaders/plain.lua", effect("P", "", SHADE));
    ASSERT_EQ(f.scan(), 1);
    velk_shaders_choose(0);
    // The capture must start before the sync that prints the line and end before the text is
    // searched.
    testing::internal::CaptureStdout();
    velk_shaders_sync(nullptr, r.vk.get(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("shaders: plain has no Vulkan build (tools/vk_effect): off under Vulkan"), std::string::npos)
        << out;
    EXPECT_FALSE(velk_vk_effect_on(r.vk.get()));

    // A real shade stage with a post stage of four words.
    ASSERT_TRUE(choose_examples());
    const velk_shader_def *warm = velk_shaders_get(find("warm"));
    velk_shader_builds b{};
    // The builds point into the effect list's own words, so the list may be cleared only after the
    // call that reads them.
    b.shade = warm->spirv[VELK_SHADER_SHADE];
    b.shade_words = warm->spirv_words[VELK_SHADER_SHADE];
    b.post = warm->spirv[VELK_SHADER_SHADE];
    // The words begin with the right magic number, but a SPIR-V header alone takes five, so four
    // cannot be a module. The sound shade stage must not go on without its partner.
    b.post_words = 4;
    b.param_count = 1;
    char err[600];
    EXPECT_EQ(velk_vk_set_effect(r.vk.get(), &b, err, sizeof err), 0);
    EXPECT_STREQ(err, "the post stage is not SPIR-V");
    EXPECT_FALSE(velk_vk_effect_on(r.vk.get()));
    velk_shaders_clear();
    EXPECT_NO_VK_MESSAGES();
}

} // namespace
