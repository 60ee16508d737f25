// The OpenGL back end against the software rasteriser: the golden scenes read
// back from OpenGL 3.3 core, ES 3.0 and ES 2.0 (on Xvfb and through EGL) equal
// the software frames, with no KHR_debug message from the driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>

#include "gfx/gfx_fixture.h"
#include "gfx/gl_fixture.h"
#include "gfx/golden_scenes.h"
#include "gfx/gpu_compare.h"
#include "gfx/gpu_frame.h"
#include "support/log_lines.h"
#include "support/run.h"

namespace {

using scene_fn = std::function<void(velk_gfx *)>;

std::vector<std::uint32_t> soft_frame(int w, int h, const scene_fn &scene)
{
    gfx_ptr g(velk_gfx_create(w, h));
    scene(g.get());
    return fx_frame(g.get());
}

std::vector<std::uint32_t> gl_frame(velk_gl *gl, int w, int h, const scene_fn &scene)
{
    gfx_ptr g(velk_gfx_create(w, h));
    velk_gfx_attach_gl(g.get(), gl);
    scene(g.get());
    std::vector<std::uint32_t> out = fx_frame(g.get());
    velk_gfx_attach_gl(g.get(), nullptr);
    return out;
}

class GlBackEnd : public testing::TestWithParam<gl_way> {};

TEST_P(GlBackEnd, GoldenScenesEqualSoftware)
{
    gl_context ctx(GetParam(), 128, 96);
    VELK_NEED_GL(ctx);
    char err[256];
    gl_ptr gl(velk_gl_create(velk_platform_gl_getproc, 128, 96, err, sizeof err));
    ASSERT_NE(gl, nullptr) << err;
    const struct {
        const char *name;
        scene_fn fn;
        std::vector<area> blends; // the polygons blended in modes 3 and 5
    } scenes[] = {
        {"console", console_scene, {{76, 72, 96, 92}, {100, 72, 120, 92}, {106, 4, 114, 44}, {116, 4, 124, 44}}},
        {"depth_buffer", depth_scene, {{50, 40, 78, 56}}},
        {"flat_baked", flat_scene, {{80, 40, 120, 80}}},
        {"late", late_scene, {}},
    };
    std::uint32_t mark = velk_log_count();
    for (const auto &sc : scenes) {
        std::vector<std::uint32_t> soft = soft_frame(128, 96, sc.fn);
        std::vector<std::vector<std::uint32_t>> hard;
        for (const std::vector<float> &t : gpu_ties()) {
            velk_gl_test_tie(gl.get(), t[0], t[1], t[2]);
            hard.push_back(gl_frame(gl.get(), 128, 96, sc.fn));
        }
        velk_gl_test_tie(gl.get(), 0, 0, 0);
        EXPECT_EQ(differences(soft, hard, 128, sc.blends), "") << sc.name;
    }
    // Late polygons reach the picture on OpenGL too: none is dropped.
    EXPECT_EQ(velk_test_logged(mark, "submitted after the frame's end is dropped"), 0);
    EXPECT_NO_GL_DEBUG();
}

INSTANTIATE_TEST_SUITE_P(Ways, GlBackEnd, testing::ValuesIn(gl_ways()),
                         [](const testing::TestParamInfo<gl_way> &i) { return gl_way_name(i.param); });

} // namespace

namespace {

template <typename F> F gl_fn(const char *name) { return reinterpret_cast<F>(velk_platform_gl_getproc(name)); }

// The driver's debug messages reach the tests: an invalid enumerant is heard.
TEST(GlContext, DebugMessagesAreHeard)
{
    gl_context ctx({VELK_GL_ES30, 1});
    VELK_NEED_GL(ctx);
    gl_fn<void (*)(unsigned)>("glEnable")(0x1234);
    EXPECT_FALSE(gl_debug_messages().empty());
    gl_debug_messages().clear();
}

// The API level and ordered drawing follow the context, VELK_GLES and VELK_GL_ORDER.
TEST(GlContext, LevelAndOrderFollowTheEnvironment)
{
    const struct {
        int version;
        const char *gles, *order;
        const char *name;
        int ordered, meshes;
    } rows[] = {
        {VELK_GL_ES30, nullptr, nullptr, "OpenGL ES 3.0", 1, 1},
        {VELK_GL_ES30, nullptr, "0", "OpenGL ES 3.0", 0, 1},
        {VELK_GL_ES30, nullptr, "yes", "OpenGL ES 3.0", 0, 1},
        {VELK_GL_ES30, nullptr, "", "OpenGL ES 3.0", 1, 1},
        {VELK_GL_ES30, "2", nullptr, "OpenGL ES 2.0", 0, 0},
        {VELK_GL_CORE33, nullptr, nullptr, "OpenGL 3.3", 0, 1},
        {VELK_GL_CORE33, nullptr, "1", "OpenGL 3.3", 1, 1},
    };
    for (const auto &r : rows) {
        gl_context ctx({r.version, 1});
        VELK_NEED_GL(ctx);
        env_scope gles("VELK_GLES", r.gles);
        env_scope order("VELK_GL_ORDER", r.order);
        char err[256];
        gl_ptr gl(velk_gl_create(velk_platform_gl_getproc, 64, 64, err, sizeof err));
        ASSERT_NE(gl, nullptr) << err;
        SCOPED_TRACE(std::string(r.name) + " VELK_GLES " + (r.gles ? r.gles : "-") + " VELK_GL_ORDER " +
                     (r.order ? r.order : "-"));
        EXPECT_STREQ(velk_gl_name(gl.get()), r.name);
        EXPECT_EQ(velk_gl_base(gl.get())->order_on, r.ordered);
        EXPECT_EQ(velk_gl_mesh_capable(gl.get()), r.meshes);
        EXPECT_EQ(velk_gl_reads_textures(gl.get()), !velk_gl_is_es2(gl.get()));
        EXPECT_GT(velk_gl_max_frame(gl.get()), 1024);
        EXPECT_NO_GL_DEBUG();
    }
}

class GlWays : public testing::TestWithParam<gl_way> {};

// Texels the core let go of come back from the GPU as they were sent: an
// indexed texture in the atlas, one too large for it, a direct one. On
// OpenGL ES 2.0 the core keeps them, since nothing can be read back.
TEST_P(GlWays, TexturesComeBack)
{
    gl_rig r(GetParam(), 64, 64);
    VELK_NEED_RIG(r);
    velk_gl *gl = r.gl.get();
    velk_gfx *g = r.gfx.get();
    int ids[3];
    gpu_textures_come_back(g, ids);
    const bool es2 = velk_gl_is_es2(gl);
    std::vector<std::uint8_t> back(16 * 16);
    EXPECT_EQ(velk_gl_texture_read(gl, ids[0], back.data()), es2 ? 0 : 1);
    EXPECT_NO_GL_DEBUG();
}

// The previous frame's picture is the last frame drawn, also the first time a
// frame samples it (the target's colour and the copy swap roles).
TEST_P(GlWays, PreviousFrameFromTheFirstTime)
{
    gl_rig r(GetParam(), 64, 64);
    VELK_NEED_RIG(r);
    gpu_previous_frame_from_the_first_time(r.gfx.get());
    EXPECT_NO_GL_DEBUG();
}

// A movie frame uploaded whole reads back as it was, whole and in rectangles
// of 64 columns.
TEST_P(GlWays, UploadedPictureReadsBack)
{
    gl_rig r(GetParam(), 64, 64);
    VELK_NEED_RIG(r);
    velk_gl *gl = r.gl.get();
    std::vector<std::uint32_t> pic = gpu_test_picture();
    velk_gl_upload_frame(gl, pic.data(), 100, 70);
    std::vector<std::uint32_t> whole(pic.size()), rect(64 * 10);
    velk_gl_read(gl, whole.data());
    ASSERT_EQ(velk_gl_read_rect(gl, 30, 55, 64, 10, rect.data()), 1);
    EXPECT_EQ(gpu_picture_misses(pic, whole, rect), 0);
    EXPECT_EQ(velk_gl_read_rect(gl, 40, 0, 65, 1, rect.data()), 0);
    EXPECT_NO_GL_DEBUG();
}

// The auxiliary target takes the drawing while it is on; the frame target
// keeps its picture and takes over again.
TEST_P(GlWays, AuxiliaryTarget)
{
    gl_rig r(GetParam(), 32, 32);
    VELK_NEED_RIG(r);
    velk_gl *gl = r.gl.get();
    velk_gfx *g = r.gfx.get();
    velk_gfx_begin(g, 0xFF0000);
    velk_gfx_end(g);
    EXPECT_EQ(fx_px(g, 5, 5), 0xFF0000u);
    velk_gl_use_aux(gl, 1);
    velk_gfx_begin(g, 0x00FF00);
    velk_gfx_end(g);
    EXPECT_EQ(fx_px(g, 5, 5), 0x00FF00u);
    velk_gl_use_aux(gl, 0);
    EXPECT_EQ(fx_px(g, 5, 5), 0xFF0000u);
    EXPECT_NO_GL_DEBUG();
}

INSTANTIATE_TEST_SUITE_P(Ways, GlWays, testing::ValuesIn(gl_ways()),
                         [](const testing::TestParamInfo<gl_way> &i) { return gl_way_name(i.param); });

// The present: the frame scaled into the picture rectangle of the window
// (black around it), the flat layer drawn over the picture at its own size
// and a picture width of 0 taking the whole window.
TEST(GlPresent, PictureRectangleAndFlatLayer)
{
    gl_context ctx({VELK_GL_CORE33, 0}, 160, 120); // a window of 320 x 240
    VELK_NEED_GL(ctx);
    char err[256];
    gl_ptr gl(velk_gl_create(velk_platform_gl_getproc, 32, 24, err, sizeof err));
    ASSERT_NE(gl, nullptr) << err;
    gfx_ptr g(velk_gfx_create(32, 24));
    velk_gfx_attach_gl(g.get(), gl.get());
    gpu_present_scene(g.get());
    auto read = gl_fn<void (*)(int, int, int, int, unsigned, unsigned, void *)>("glReadPixels");
    std::vector<std::uint8_t> px(320 * 240 * 4);
    auto at = [&](int x, int y) { // window pixel from the top
        const std::uint8_t *p = &px[(static_cast<std::size_t>(239 - y) * 320 + x) * 4];
        return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    };
    velk_gl_present(gl.get(), 320, 240, 0, 0, 20, 320, 200);
    read(0, 0, 320, 240, 0x1908, 0x1401, px.data());
    EXPECT_EQ(at(5, 5), 0u);         // above the picture
    EXPECT_EQ(at(5, 25), 0xFF0000u); // the frame's left half
    EXPECT_EQ(at(200, 100), 0x0000FFu);
    EXPECT_EQ(at(300, 210), 0x00FF00u); // the flat layer's tile in the corner
    EXPECT_EQ(at(5, 230), 0u);          // below
    velk_gl_present(gl.get(), 320, 240, 0, 0, 0, 0, 0);
    read(0, 0, 320, 240, 0x1908, 0x1401, px.data());
    EXPECT_EQ(at(5, 2), 0xFF0000u);
    EXPECT_EQ(at(317, 237), 0x00FF00u);
    velk_gfx_attach_gl(g.get(), nullptr);
    EXPECT_NO_GL_DEBUG();
}

// The mesh shader is shared with the Vulkan back end: glslang compiles the
// file as it stands to SPIR-V for Vulkan 1.3 (the OpenGL forms are compiled by
// the driver in the tests above).
TEST(MeshShader, CompilesForVulkan)
{
    int status = -1;
    std::string out = velk_test_run("glslangValidator -V --target-env vulkan1.3 -o /dev/null " +
                                        std::string(VELK_SOURCE_DIR) + "/shaders/mesh.vert 2>&1",
                                    &status);
    EXPECT_EQ(status, 0) << out;
}

} // namespace
