// The renderer object: sizes, view and origin, depth modes, the frame's begin
// and end, back ends attached through their operations, pixel read-back.
#include <gtest/gtest.h>

#include <string>

#include "gfx/gfx_fixture.h"
#include "support/log_lines.h"
#include "util/log.h"

namespace {

// Destroys the renderer when its gfx_ptr leaves scope, which also covers the early return of a
// failed ASSERT. Locals go in reverse order, so a fake back end declared after the renderer dies
// before it. The tests that attach one therefore detach it by attaching null before they end.
struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

// The cast only gives the fake the handle type that the attach call takes. It holds while the
// operations from fake_backend_ops() are installed, since those know what the pointer really is,
// so each test sets them before it attaches.
velk_vk *as_vk(fake_backend *f) { return reinterpret_cast<velk_vk *>(f); }
velk_gl *as_gl(fake_backend *f) { return reinterpret_cast<velk_gl *>(f); }

} // namespace

TEST(Frame, SizesBelowTwoBecomeOne)
{
    // Zero and a negative size take the same path to 1, so the object always has at least one
    // pixel.
    gfx_ptr g(velk_gfx_create(0, -3));
    ASSERT_TRUE(g);
    EXPECT_EQ(velk_gfx_pixel_width(g.get()), 1);
    EXPECT_EQ(velk_gfx_pixel_height(g.get()), 1);
    velk_gfx_resize(g.get(), 7, 1);
    EXPECT_EQ(velk_gfx_pixel_width(g.get()), 7);
    EXPECT_EQ(velk_gfx_pixel_height(g.get()), 1);
    velk_gfx_begin(g.get(), 0x123456);
    velk_gfx_end(g.get());
    // Index 6 is the last pixel of the 7 x 1 frame, so the resize must have given the whole row
    // storage. The value is compared unmasked, so the top byte has to be 0 as well.
    EXPECT_EQ(velk_gfx_pixels(g.get())[6], 0x123456u); // the clear colour as given
}

TEST(Frame, NullRendererDoesNothing)
{
    // The polygon is a real one, so the null renderer is the only thing wrong with the submit
    // below.
    velk_poly p = fx_poly({0, 0, 1, 0, 0, 1});
    velk_gfx_destroy(nullptr);
    velk_gfx_begin(nullptr, 0);
    velk_gfx_submit(nullptr, &p);
    velk_gfx_draw_rect(nullptr, 0, 0, 1, 1, 0);
    velk_gfx_end(nullptr);
    // These are the origin sums for a size of 0: 0 / 2 - 256 and 0 / 2 - 128.
    EXPECT_EQ(velk_gfx_origin_x(nullptr), -256);
    EXPECT_EQ(velk_gfx_origin_y(nullptr), -128);
    EXPECT_EQ(velk_gfx_pixels(nullptr), nullptr);
    EXPECT_EQ(velk_gfx_upload_texture(nullptr, nullptr), 0);
    EXPECT_EQ(velk_gfx_depth_mode(nullptr), 0);
    EXPECT_FALSE(velk_gfx_flat_begin(nullptr));
    EXPECT_FALSE(velk_gfx_measured(nullptr, 0, nullptr));
    // Both start at 0, so reading 1 afterwards shows that the call wrote them even without a
    // renderer.
    float ux = 0, uy = 0;
    velk_gfx_unit_pixels(nullptr, &ux, &uy);
    EXPECT_EQ(ux, 1.0f);
    EXPECT_EQ(uy, 1.0f);
}

TEST(Frame, ViewAndOrigin)
{
    gfx_ptr g(velk_gfx_create(1024, 480));
    // With no view set the origin comes from the frame's size: 1024 / 2 - 256 = 256 across and 480
    // / 2 - 128 = 112 down.
    EXPECT_EQ(velk_gfx_origin_x(g.get()), 256);
    EXPECT_EQ(velk_gfx_origin_y(g.get()), 112);
    velk_gfx_set_view(g.get(), 512, 240);
    velk_gfx_set_view_y0(g.get(), 20);
    EXPECT_EQ(velk_gfx_width(g.get()), 512);
    EXPECT_EQ(velk_gfx_height(g.get()), 240);
    EXPECT_EQ(velk_gfx_origin_x(g.get()), 0);
    // The view's height gives 240 / 2 - 128 = -8, and the top line is added to that, making 12.
    EXPECT_EQ(velk_gfx_origin_y(g.get()), 20 - 8);
    EXPECT_EQ(velk_gfx_view_top(g.get()), 20);
    EXPECT_EQ(velk_gfx_view_bottom(g.get()), 260);
    // A polygon at drawing (10, 30) lands at frame (20, 20): scale 2, top 20.
    velk_gfx_begin(g.get(), 0);
    // One unit is two pixels here: x is 10 * 2 = 20 and y is (30 - 20) * 2 = 20. The tile covers
    // pixels 20 and 21 each way, and 22 stays at the clear colour.
    velk_gfx_tile(g.get(), 10, 30, 1, 1, 0xFFFFFF, 0, 0);
    velk_gfx_end(g.get());
    EXPECT_EQ(fx_px(g.get(), 20, 20), 0xFFFFFFu);
    EXPECT_EQ(fx_px(g.get(), 21, 21), 0xFFFFFFu);
    EXPECT_EQ(fx_px(g.get(), 22, 22), 0u);
    // Setting a view puts the top back to 0; a resize drops the view.
    velk_gfx_set_view(g.get(), 256, 120);
    EXPECT_EQ(velk_gfx_view_top(g.get()), 0);
    velk_gfx_resize(g.get(), 300, 200);
    EXPECT_EQ(velk_gfx_width(g.get()), 300);
    EXPECT_EQ(velk_gfx_height(g.get()), 200);
}

TEST(Frame, TopLineWithoutAViewMapsOnlyWhenNotZero)
{
    gfx_ptr g(velk_gfx_create(16, 16));
    // Both passes share one renderer, so the begin has to clear the first tile. The tile at y 8
    // lands on row 8 with top 0 and on row 8 - 4 = 4 with top 4.
    for (int top : {0, 4}) {
        velk_gfx_set_view_y0(g.get(), top);
        velk_gfx_begin(g.get(), 0);
        velk_gfx_tile(g.get(), 0, 8, 1, 1, 0xFFFFFF, 0, 0);
        velk_gfx_end(g.get());
        EXPECT_EQ(fx_px(g.get(), 0, 8 - top), 0xFFFFFFu) << top;
    }
}

TEST(Frame, ReadRect)
{
    gfx_ptr g(velk_gfx_create(100, 10));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_tile(g.get(), 3, 2, 1, 1, 0xABCDEF, 0, 0);
    velk_gfx_end(g.get());
    // Sized for the widest request below, including the one that is refused.
    std::vector<std::uint32_t> out(65 * 10);
    // 65 columns would fit in the 100 wide frame, so it is the width itself that is refused; 64 is
    // accepted on the next line.
    EXPECT_FALSE(velk_gfx_read_rect(g.get(), 0, 0, 65, 1, out.data()));
    EXPECT_TRUE(velk_gfx_read_rect(g.get(), 0, 0, 64, 10, out.data()));
    // Rows are packed at the rectangle's width, not the frame's: pixel (3, 2) is at 2 * 64 + 3 =
    // 131. The top byte is masked off because only the colour is being compared.
    EXPECT_EQ(out[2 * 64 + 3] & 0xFFFFFF, 0xABCDEFu);
    // 40 + 64 = 104 passes the frame's 100 columns. The request is refused whole rather than cut,
    // unlike a drawn rectangle.
    EXPECT_FALSE(velk_gfx_read_rect(g.get(), 40, 0, 64, 1, out.data())); // past the right edge
    EXPECT_FALSE(velk_gfx_read_rect(g.get(), 0, 5, 4, 6, out.data()));   // past the bottom
    EXPECT_FALSE(velk_gfx_read_rect(g.get(), -1, 0, 4, 1, out.data()));
    EXPECT_FALSE(velk_gfx_read_rect(g.get(), 0, 0, 4, 0, out.data()));
}

// Rectangles wholly past the right or bottom edge after the frame's end draw
// nothing (and write nothing past the picture); one across an edge is cut.
TEST(Frame, RectanglesPastTheEdgesAfterTheEnd)
{
    gfx_ptr g(velk_gfx_create(16, 16));
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    velk_gfx_draw_rect(g.get(), 20, 2, 3, 3, 0xFF0000);
    velk_gfx_draw_rect(g.get(), 2, 17, 3, 3, 0xFF0000);
    velk_gfx_draw_rect(g.get(), 14, 14, 6, 6, 0x00FF00);
    // Every pixel is checked because a column past the edge would show up elsewhere: x 20 in a 16
    // wide picture is x 4 of the next row.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(fx_px(g.get(), x, y), x >= 14 && y >= 14 ? 0x00FF00u : 0u) << x << "," << y;
}

TEST(Frame, DepthModeThreeNeedsAGpuBackEnd)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    velk_gfx_set_depth_mode(g.get(), VELK_DEPTH_SCENE);
    // Software lowers the request when it is set, and the lowered mode is what is stored. That is
    // why attaching a back end below does not bring the scene mode back.
    EXPECT_EQ(velk_gfx_depth_mode(g.get()), VELK_DEPTH_REFINED);
    fake_backend vk;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_vk(g.get(), as_vk(&vk));
    EXPECT_EQ(velk_gfx_depth_mode(g.get()), VELK_DEPTH_REFINED); // kept until set again
    velk_gfx_set_depth_mode(g.get(), VELK_DEPTH_SCENE);
    EXPECT_EQ(velk_gfx_depth_mode(g.get()), VELK_DEPTH_SCENE);
    velk_gfx_attach_vk(g.get(), nullptr);
    EXPECT_EQ(velk_gfx_depth_mode(g.get()), VELK_DEPTH_REFINED); // software has no mode 3
}

// Polygons after the end still reach the picture (the HUD and the debug line
// draw then); only those that cannot be drawn are dropped, with one warning
// in the object's life.
TEST(Frame, PolygonsAfterTheEnd)
{
    gfx_ptr g(velk_gfx_create(16, 16));
    // Marks the log's position, so the counts below take in only lines written from here on.
    std::uint32_t from = velk_log_count();
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_TRUE(velk_gfx_ended(g.get()));
    velk_gfx_tile(g.get(), 2, 2, 3, 3, 0x00FF00, 0, 0);
    EXPECT_EQ(fx_px(g.get(), 3, 3), 0x00FF00u);
    // The previous frame's picture is the texture that cannot be drawn after the end. It is
    // submitted twice, yet one line is logged.
    velk_poly prev = fx_sprite(0, 0, 4, 4, VELK_TEXTURE_PREVIOUS);
    velk_gfx_submit(g.get(), &prev);
    velk_gfx_submit(g.get(), &prev);
    EXPECT_EQ(velk_test_logged(from, "submitted after the frame's end is dropped (velk_gfx_late_polys)"), 1);
    velk_gfx_begin(g.get(), 0);
    EXPECT_FALSE(velk_gfx_ended(g.get()));
    velk_gfx_end(g.get());
    // A whole new frame has passed, and the count stays at 1: begin does not arm the warning
    // again.
    velk_gfx_submit(g.get(), &prev);
    EXPECT_EQ(velk_test_logged(from, "velk_gfx_late_polys"), 1);
}

TEST(Frame, MeshesAreOfferedOnlyWithTheirPool)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    EXPECT_FALSE(velk_gfx_mesh_capable(g.get()));
    EXPECT_EQ(velk_gfx_mesh_create(g.get(), nullptr, nullptr, 1, 1), 0);
    // The epoch is compared only for change, never for a value. A reset moves it even when no mesh
    // was ever made.
    int e = velk_gfx_mesh_epoch(g.get());
    velk_gfx_mesh_reset(g.get());
    EXPECT_NE(velk_gfx_mesh_epoch(g.get()), e);
    fake_backend gl;
    velk_gfx_set_backend_ops(fake_backend_ops());
    // Read again after the reset, so the next comparison sees the attach alone.
    e = velk_gfx_mesh_epoch(g.get());
    velk_gfx_attach_gl(g.get(), as_gl(&gl));
    EXPECT_NE(velk_gfx_mesh_epoch(g.get()), e);
    velk_gfx_attach_gl(g.get(), nullptr);
}

TEST(Frame, AttachSendsEverythingAndResizesTheTarget)
{
    gfx_ptr g(velk_gfx_create(40, 30));
    velk_texture a = fx_indexed(4, 4, [](int x, int) { return x; }, {std::vector<std::uint16_t>(256, 1)});
    velk_texture b = fx_direct(2, 2, [](int, int) { return 0xFF00FF00u; });
    int ia = velk_gfx_upload_texture(g.get(), &a);
    int ib = velk_gfx_upload_texture(g.get(), &b);
    // Freed before the attach, so that sending everything has a gap in the ids to pass over.
    velk_gfx_free_texture(g.get(), ia);
    fake_backend gl;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_gl(g.get(), as_gl(&gl));
    EXPECT_EQ(velk_gfx_gl(g.get()), as_gl(&gl));
    EXPECT_TRUE(velk_gfx_screen_layer(g.get()));
    EXPECT_EQ(gl.count("resize 40x30"), 1);
    EXPECT_EQ(gl.count("texture " + std::to_string(ib)), 1);
    EXPECT_EQ(gl.count("texture " + std::to_string(ia)), 0); // freed: width 0
    // With a back end attached, a resize is passed on at once, before any frame begins.
    velk_gfx_resize(g.get(), 50, 30);
    EXPECT_EQ(gl.count("resize 50x30"), 1);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_EQ(gl.count("begin"), 1);
    EXPECT_EQ(gl.count("end"), 1);
    velk_gfx_attach_gl(g.get(), nullptr);
    EXPECT_FALSE(velk_gfx_screen_layer(g.get()));
}

// Reading the frame back from Vulkan needs the target at the frame's size;
// otherwise the target is made again and the frame returned as it is.
TEST(Frame, VulkanReadBackChecksTheTargetSize)
{
    gfx_ptr g(velk_gfx_create(20, 10));
    fake_backend vk;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_vk(g.get(), as_vk(&vk));
    velk_gfx_pixels(g.get());
    EXPECT_EQ(vk.count("read"), 1);
    // Makes the fake report a target 5 wide while the frame stays 20, so the next read finds a
    // mismatch.
    vk.frame_w = 5;
    std::uint32_t from = velk_log_count();
    velk_gfx_pixels(g.get());
    // Still 1: the second call did not read from the wrongly sized target.
    EXPECT_EQ(vk.count("read"), 1);
    EXPECT_EQ(velk_test_logged(from, "vulkan: the target is 5 x 10, the frame 20 x 10: made again at the frame's size"), 1);
    EXPECT_EQ(vk.frame_w, 20);
    velk_gfx_attach_vk(g.get(), nullptr);
}

// A texture that only one back end holds is read back before another is
// attached, so the new back end's copy is complete.
TEST(Frame, AttachBringsGpuOnlyTexelsBackFirst)
{
    gfx_ptr g(velk_gfx_create(8, 8));
    fake_backend vk, gl;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_vk(g.get(), as_vk(&vk));
    // Each texel holds its own position, x + 4 * y, so a copy with rows or columns mixed up would
    // show.
    velk_texture t = fx_indexed(4, 4, [](int x, int y) { return x + 4 * y; }, {std::vector<std::uint16_t>(256, 1)});
    int id = velk_gfx_upload_texture(g.get(), &t);
    for (int i = 0; i < 3; i++) {
        velk_gfx_begin(g.get(), 0);
        velk_gfx_end(g.get());
    }
    // Three frames have passed without a read-back, so the one counted next comes from the detach.
    ASSERT_EQ(vk.count("read-texture"), 0);
    velk_gfx_attach_vk(g.get(), nullptr);
    EXPECT_EQ(vk.count("read-texture"), 1);
    velk_gfx_attach_gl(g.get(), as_gl(&gl));
    ASSERT_GE(static_cast<int>(gl.copies.size()), id);
    ASSERT_NE(gl.copies[0].indexed, nullptr);
    // Texel 13 is column 1 of row 3: 1 + 4 * 3 = 13.
    EXPECT_EQ(gl.copies[0].indexed[13], 13);
    velk_gfx_attach_gl(g.get(), nullptr);
}
