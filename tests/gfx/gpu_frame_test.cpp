// The shared GPU frame without a GPU: polygons as vertices, indices and
// batches, the painter's values and depth curves, the ordered frame's split by
// texel kinds, rectangles, mesh faces, the shelf packer and the alpha coding;
// and the texel masks it asks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/gfx_fixture.h"
#include "gfx/gpu_frame.h"
#include "util/mem.h"

namespace {

// A frame record with one texture entry view of plain heads.
struct frame_fixture {
    velk_gpu_frame f{};
    velk_gpu_tex_entry entries[4]{};
    frame_fixture()
    {
        f.width = 320;
        f.height = 240;
        const std::uint16_t flat[8] = {7, 9, 1, 1, 3, 1, 1, 0};
        std::memcpy(f.flat_tmpl, flat, sizeof flat);
        f.atlas.entries = reinterpret_cast<std::uint8_t *>(entries);
        f.atlas.entry_size = sizeof(velk_gpu_tex_entry);
        f.atlas.entry_count = 4;
        velk_gpu_frame_begin(&f, 0);
    }
    ~frame_fixture()
    {
        for (velk_gpu_tex_entry &e : entries)
            velk_texels_free(&e.texels);
        velk_gpu_atlas_free(&f.atlas);
        velk_gpu_frame_free(&f);
    }
    // An indexed entry of 16 x 16 in the atlas, its texel masks made from the texture.
    velk_gpu_tex_entry *indexed(int id, const velk_texture &t)
    {
        velk_gpu_tex_entry *e = &entries[id - 1];
        *e = {};
        e->width = t.width;
        e->height = t.height;
        e->rows = t.palette_rows;
        e->kind = VELK_GPU_TEX_INDEXED;
        e->in_atlas = 1;
        e->atlas_x = 32;
        e->atlas_y = 64;
        e->pal_row = 5;
        velk_gpu_tex_keep(&f.atlas, e, &t, 0, 0, t.width, t.height, 1);
        return e;
    }
};

velk_poly tri(std::uint32_t colour = 0x808080) { return fx_poly({0, 0, 10, 0, 0, 10}, colour, 300); }

TEST(GpuFrame, PolygonVerticesAndMergedBatches)
{
    frame_fixture x;
    velk_poly p = fx_sprite(1, 2, 3, 4, 0);
    p.w[0] = 2, p.w[1] = 2, p.w[2] = 2, p.w[3] = 0; // one corner without w: affine
    p.r[1] = 90;
    velk_gpu_frame_poly(&x.f, &p, nullptr);
    velk_gpu_frame_poly(&x.f, &p, nullptr);
    ASSERT_EQ(x.f.main.vert_count, 8);
    ASSERT_EQ(x.f.main.index_count, 12);
    ASSERT_EQ(x.f.main.batch_count, 1); // same key (the atlas), state and mesh flag
    const velk_gpu_batch &b = x.f.main.batches[0];
    EXPECT_EQ(b.key, VELK_GPU_KEY_ATLAS);
    EXPECT_EQ(b.kind, 0u);
    EXPECT_EQ(b.count, 12u);
    const velk_gpu_vertex &v = x.f.main.verts[2];
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.y, 6.0f);
    EXPECT_EQ(v.w, 0.0f);
    EXPECT_EQ(v.shaded, 0xFF); // corner colours differ
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.tex[0], 7); // the flat texel's place
    EXPECT_EQ(x.f.main.indices[3], 0u);
    EXPECT_EQ(x.f.main.indices[5], 3u);
    // A blended polygon is a batch of its own; so is a textured one without its entry: dropped.
    p.blend = VELK_BLEND_ADD;
    velk_gpu_frame_poly(&x.f, &p, nullptr);
    EXPECT_EQ(x.f.main.batch_count, 2);
    EXPECT_EQ(x.f.main.batches[1].state, 1u);
    p.texture = 3;
    velk_gpu_frame_poly(&x.f, &p, nullptr);
    EXPECT_EQ(x.f.main.vert_count, 12);
}

TEST(GpuFrame, DepthValues)
{
    // The mesh curve is continuous to within rounding.
    EXPECT_NEAR(velk_gfx_mesh_depth(16), 0.028114, 1e-6);
    EXPECT_NEAR(velk_gfx_mesh_depth(17), 0.029871, 1e-6);
    EXPECT_NEAR(velk_gfx_mesh_depth(5461), 0.498536, 1e-6);
    EXPECT_NEAR(velk_gfx_mesh_depth(5462), 0.5000083, 1e-6);
    EXPECT_EQ(velk_gfx_mesh_depth(65535), 1.0f);
    // Depth mode 2: an unrefined polygon sits at 1.0 whatever its depth.
    frame_fixture x;
    x.f.depth_mode = 2;
    velk_poly p = tri();
    velk_gpu_frame_poly(&x.f, &p, nullptr);
    EXPECT_EQ(x.f.main.verts[0].z, 1.0f);
    // The ordered frame: the 65534th item and all later ones share 1 / 65536.
    frame_fixture o;
    o.f.order_on = 1;
    o.f.painter = 65533;
    velk_gpu_frame_poly(&o.f, &p, nullptr);
    velk_gpu_frame_poly(&o.f, &p, nullptr);
    EXPECT_EQ(o.f.main.verts[0].z, 1.0f / 65536.0f);
    EXPECT_EQ(o.f.main.verts[3].z, 1.0f / 65536.0f);
}

// The ordered frame sends each polygon by the kinds of texels it shows.
TEST(GpuFrame, OrderedSplitByTexelKinds)
{
    // Row 0: index 0 transparent, 1 opaque, 2 semi-transparent.
    std::vector<std::uint16_t> row(256, 0x1234);
    row[0] = 0;
    row[2] = 0x8421;
    // Columns 0..3 index 1 (opaque), 4..7 index 2 (semi), 8..11 index 0, 12..15 mixed.
    velk_texture t = fx_indexed(16, 16, [](int x, int y) { return x < 4 ? 1 : x < 8 ? 2 : x < 12 ? 0 : (x + y) % 3; },
                                {row});
    const struct {
        float u0, u1;
        int blend;
        int main, discard, blend_list; // indices in each list
        std::uint32_t discard_state;
    } rows[] = {
        {0, 3, 0, 3, 0, 0, 0},       // opaque texels: the main stream
        {4, 7, 0, 3, 0, 0, 0},       // semi-transparent texels drawn opaque show too
        {8, 11, 0, 0, 0, 0, 0},      // all transparent: nothing
        {12, 15, 0, 0, 3, 0, 0},     // with transparent texels: the discard list
        {0, 3, 1, 3, 0, 0, 0},       // blended, but every texel opaque: drawn opaque
        {4, 7, 1, 0, 0, 3, 0},       // semi-transparent texels: the blend list only
        {12, 15, 1, 0, 3, 3, 0x800}, // both: opaque texels first, then the blend
    };
    for (const auto &r : rows) {
        frame_fixture x;
        x.f.order_on = 1;
        velk_gpu_tex_entry *e = x.indexed(1, t);
        velk_poly p = fx_poly({0, 0, 10, 0, 0, 10});
        p.texture = 1;
        p.u[0] = r.u0, p.u[1] = r.u1, p.u[2] = r.u0;
        p.v[0] = p.v[1] = 0, p.v[2] = 3;
        p.blend = r.blend;
        velk_gpu_frame_poly(&x.f, &p, e);
        SCOPED_TRACE(std::to_string(r.u0) + " blend " + std::to_string(r.blend));
        EXPECT_EQ(x.f.main.index_count, r.main);
        EXPECT_EQ(x.f.discard.index_count, r.discard);
        EXPECT_EQ(x.f.blend.index_count, r.blend_list);
        if (r.discard) {
            EXPECT_EQ(x.f.discard.batches[0].state, r.discard_state);
        }
    }
    velk_texture_free(&t);
    // The mask bit, and an untextured blended polygon, go whole to the blend list.
    frame_fixture x;
    x.f.order_on = 1;
    velk_poly m = tri();
    m.mask = 1;
    velk_gpu_frame_poly(&x.f, &m, nullptr);
    velk_poly h = tri();
    h.blend = VELK_BLEND_HALF;
    velk_gpu_frame_poly(&x.f, &h, nullptr);
    EXPECT_EQ(x.f.blend.index_count, 6);
    EXPECT_EQ(x.f.blend.batch_count, 2);
    EXPECT_EQ(x.f.blend.batches[0].state, 0x100u);
}

// The frame is ordered only in depth mode 0 with the order switch on, no scene
// effect, and no GPU mesh of the float transform.
TEST(GpuFrame, OrderDecision)
{
    const struct {
        int mode, on, effect, meshes, exact, ordered;
    } rows[] = {
        {0, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0},
        {0, 1, 0, 1, 0, 0}, {0, 1, 0, 1, 1, 1},
    };
    for (const auto &r : rows) {
        frame_fixture x;
        x.f.depth_mode = r.mode;
        x.f.order_on = static_cast<std::uint8_t>(r.on);
        x.f.scene_effect = static_cast<std::uint8_t>(r.effect);
        x.f.meshes = static_cast<std::uint8_t>(r.meshes);
        x.f.all_exact = static_cast<std::uint8_t>(r.exact);
        velk_poly p = tri();
        // A layer polygon decides nothing.
        velk_gpu_frame_layer_poly(&x.f, &x.f.flat, &p, nullptr);
        EXPECT_EQ(x.f.order, VELK_GPU_UNDECIDED);
        velk_gpu_frame_poly(&x.f, &p, nullptr);
        EXPECT_EQ(x.f.order, r.ordered ? VELK_GPU_ORDERED : VELK_GPU_UNORDERED);
    }
}

TEST(GpuFrame, LayersRectanglesAndQuads)
{
    frame_fixture x;
    velk_poly prev = fx_sprite(0, 0, 4, 4, VELK_TEXTURE_PREVIOUS);
    velk_gpu_frame_layer_poly(&x.f, &x.f.layer, &prev, nullptr); // ignored in a layer
    EXPECT_EQ(x.f.layer.vert_count, 0);
    velk_gpu_frame_rect(&x.f, 400, 10, 5, 5, 0xFF); // wholly outside
    velk_gpu_frame_rect(&x.f, -10, 230, 30, 30, 0x123456);
    ASSERT_EQ(x.f.rect_count, 1);
    EXPECT_EQ(x.f.rects[0].x, 0);
    EXPECT_EQ(x.f.rects[0].w, 20);
    EXPECT_EQ(x.f.rects[0].h, 10);
    x.f.late_rects = 1;
    velk_gpu_frame_rect(&x.f, 1, 1, 1, 1, 0);
    EXPECT_EQ(x.f.late_count, 1);
    velk_gpu_frame_flat_rect(&x.f, 2, 3, 4, 5, 0xABCDEF);
    velk_gpu_frame_flat_rect(&x.f, 2, 3, 0, 5, 0xABCDEF); // nothing
    ASSERT_EQ(x.f.flat.vert_count, 4);
    EXPECT_EQ(x.f.flat.verts[2].x, 6.0f);
    EXPECT_EQ(x.f.flat.verts[2].y, 8.0f);
    EXPECT_EQ(x.f.flat.verts[2].r, 0xAB);
    EXPECT_EQ(x.f.main.vert_count, 0);
}

TEST(GpuFrame, MeshFacesAndTheirOrderValues)
{
    velk_gfx_mesh_face faces[3] = {};
    for (velk_gfx_mesh_face &f : faces) {
        f.key = static_cast<std::int32_t>(VELK_GPU_KEY_ATLAS);
        f.corners = 4;
        f.in_atlas = 1;
        f.kinds = VELK_TEXEL_ANY;
    }
    faces[1].corners = 3;
    faces[2].refined = 1;
    const std::uint32_t run[4] = {2, 0, 1, 7}; // 7 is past the faces: skipped
    frame_fixture x;
    x.f.depth_mode = 3;
    velk_gpu_frame_mesh_faces(&x.f, faces, 3, run, 4);
    ASSERT_EQ(x.f.main.index_count, 15);
    EXPECT_EQ(x.f.main.indices[0], 8u);
    EXPECT_EQ(x.f.main.indices[5], 11u);
    EXPECT_EQ(x.f.main.batches[0].state, 0x200u);
    EXPECT_EQ(x.f.main.batches[0].mesh, 1u);
    EXPECT_EQ(x.f.order_lo, 0);
    EXPECT_EQ(x.f.order_hi, 12);
    EXPECT_EQ(x.f.mesh_order[8], 0.0f); // the first refined face: no step nearer
    frame_fixture o;
    o.f.order_on = 1;
    for (velk_gfx_mesh_face &f : faces)
        f.kind = VELK_GPU_TEX_INDEXED; // textured, its texels' kinds not known
    velk_gpu_frame_mesh_faces(&o.f, faces, 3, run, 3);
    EXPECT_EQ(o.f.mesh_order[8], 65534.0f / 65536.0f);
    EXPECT_EQ(o.f.mesh_order[0], 65533.0f / 65536.0f);
    EXPECT_EQ(o.f.main.index_count, 0); // maybe transparent texels: the discard list
    EXPECT_EQ(o.f.discard.index_count, 15);
}

TEST(GpuFrame, TrianglesReversed)
{
    std::uint32_t idx[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    velk_gpu_triangles_reverse(idx, 9);
    const std::uint32_t want[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    EXPECT_EQ(std::memcmp(idx, want, sizeof idx), 0);
    velk_gpu_triangles_reverse(idx, 3);
    EXPECT_EQ(idx[0], 6u);
}

TEST(GpuAtlas, ShelvesAndPlacement)
{
    velk_gpu_shelves s{};
    int x = 0, y = 0;
    ASSERT_EQ(velk_gpu_shelves_place(&s, 256, 256, 10, 40, &x, &y), 1);
    EXPECT_EQ(s.rows[0].height, 40);
    // A shelf of 40 takes heights 26 to 40; 25 opens a shelf of 32.
    ASSERT_EQ(velk_gpu_shelves_place(&s, 256, 256, 10, 26, &x, &y), 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(velk_gpu_shelves_place(&s, 256, 256, 10, 25, &x, &y), 1);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(s.rows[1].height, 32);
    EXPECT_EQ(velk_gpu_shelves_place(&s, 256, 256, 257, 1, &x, &y), 0);
    EXPECT_EQ(velk_gpu_shelves_place(&s, 256, 256, 10, 190, &x, &y), 0); // past the height
    velk_free(s.rows);

    velk_gpu_atlas a{};
    a.width = a.height = 64;
    a.pal_rows = 4;
    a.max_height = 128;
    a.max_pal_rows = 8;
    velk_gpu_tex_entry e{};
    e.kind = VELK_GPU_TEX_INDEXED;
    e.width = e.height = 32;
    e.rows = 3;
    ASSERT_EQ(velk_gpu_atlas_put(&a, &e), 1);
    EXPECT_EQ(e.pal_row, 0);
    velk_gpu_tex_entry f = e;
    EXPECT_EQ(velk_gpu_atlas_put(&a, &f), 0); // 6 rows of 4
    EXPECT_TRUE(a.full && a.grow_rows && !a.grow_height);
    f.rows = 1;
    f.height = 64;
    EXPECT_EQ(velk_gpu_atlas_put(&a, &f), 0); // no room below the first shelf
    EXPECT_TRUE(a.grow_height);
    int gen = a.generation;
    velk_gpu_atlas_empty(&a);
    EXPECT_TRUE(a.emptied && !a.full && !a.grow_rows && a.rows_used == 0 && a.generation == gen + 1);
    velk_gpu_atlas_free(&a);
}

TEST(GpuAtlas, AlphaCoding)
{
    velk_texture t = fx_indexed(1, 1, [](int, int) { return 0; }, {{0x0000, 0x001F, 0x8000, 0xFFFF}});
    std::uint8_t *pal = velk_gpu_palette_rgba(&t);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal[3], 0);
    EXPECT_EQ(pal[7], 128);
    EXPECT_EQ(pal[4], 255); // 5-bit red 31 widened
    EXPECT_EQ(pal[11], 255);
    EXPECT_EQ(pal[8], 0);
    velk_free(pal);
    velk_texture_free(&t);
    velk_texture d = fx_direct(3, 1, [](int x, int) { return x == 0 ? 0u : x == 1 ? 0xFE102030u : 0xFF405060u; });
    std::uint8_t *px = velk_gpu_direct_rgba(&d);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[11], 128);
    velk_gpu_direct_alpha_back(px, 3);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 254);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(std::memcmp(px, d.rgba, 12), 0);
    velk_free(px);
    velk_texture_free(&d);
}

// Texel masks: kinds of a rectangle under a palette row, 4-bit textures by
// index sets, wider ones per row, and the memo's refresh after a write.
TEST(Texels, KindsOfRectangles)
{
    std::vector<std::uint16_t> a(256, 0x4210), b(256, 0x4210);
    a[0] = 0x0000;
    b[0] = 0x8000;
    velk_texture t = fx_indexed(8, 8, [](int x, int y) { return x < 4 && y < 4 ? 0 : 1; }, {a, b});
    velk_texels m{};
    std::int32_t counter = 0;
    velk_texels_palette(&m, &t, 2, &counter);
    velk_texels_cells(&m, &t, 8, 8, 2, 0, 0, 8, 8, &counter);
    EXPECT_EQ(m.mode, 0);
    const int K = VELK_GPU_TEX_INDEXED;
    EXPECT_EQ(velk_texels_of(&m, K, 8, 8, 2, 0, 0, 0, 3, 3), 1); // index 0 under row 0: transparent
    EXPECT_EQ(velk_texels_of(&m, K, 8, 8, 2, 1, 0, 0, 3, 3), 4); // under row 1: semi-transparent
    EXPECT_EQ(velk_texels_of(&m, K, 8, 8, 2, 0, 4, 4, 7, 7), 2);
    EXPECT_EQ(velk_texels_of(&m, K, 8, 8, 2, 0, 3, 0, 8, 0), 3); // reaching u = width: the whole texture
    EXPECT_EQ(velk_texels_of(&m, K, 8, 8, 2, 2, 4, 4, 7, 7), 7); // a row past the texture's
    EXPECT_EQ(velk_texels_of(&m, VELK_GPU_TEX_NONE, 8, 8, 2, 0, 4, 4, 7, 7), 7);

    velk_texel_memo memo{};
    EXPECT_EQ(velk_texels_memo_of(&memo, 5, &m, K, 8, 8, 2, 0, 4, 4, 7, 7), 2);
    // Writing index 16 into a cell switches to kinds per row, recomputed everywhere.
    t.indexed[7 * 8 + 7] = 16;
    int gen = m.generation;
    velk_texels_cells(&m, &t, 8, 8, 2, 7, 7, 1, 1, &counter);
    EXPECT_EQ(m.mode, 1);
    EXPECT_GT(m.generation, gen);
    EXPECT_EQ(velk_texels_memo_of(&memo, 5, &m, K, 8, 8, 2, 0, 4, 4, 7, 7), 2); // index 16 is opaque in row 0
    // A palette that turns index 16 transparent cannot replace the old one in place.
    t.palette[16] = 0;
    EXPECT_EQ(velk_texels_palette_keeps(&m, &t, 2), 0);
    velk_texels_palette(&m, &t, 2, &counter);
    EXPECT_EQ(velk_texels_palette_keeps(&m, &t, 2), 1);
    velk_texels_cells(&m, &t, 8, 8, 2, 0, 0, 8, 8, &counter);
    EXPECT_EQ(velk_texels_memo_of(&memo, 5, &m, K, 8, 8, 2, 0, 4, 4, 7, 7), 3);
    velk_texels_free(&m);
    velk_texture_free(&t);
}

} // namespace
