// The texture table: ids, block writes and moves, palette rows, revert
// copies, and the mirror on a GPU back end with texels freed and read back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/gfx_fixture.h"

namespace {

// Lets gfx_ptr release the handle through velk_gfx_destroy, so a failed ASSERT that returns early
// from a test still destroys it.
struct gfx_deleter {
    void operator()(velk_gfx *g) const { velk_gfx_destroy(g); }
};
using gfx_ptr = std::unique_ptr<velk_gfx, gfx_deleter>;

std::vector<std::uint16_t> grey_row(std::uint16_t c = 0x4210) { return std::vector<std::uint16_t>(256, c); }

// Texel (x, y) holds its own index, x + y * w, cut to 8 bits, and palette row r holds 0x100 + r in
// each of its 256 entries. Tests can therefore tell from one value where a texel or row came from:
// in an 8 wide texture (5, 6) starts as 53, and row 1 reads 0x101.
velk_texture pattern(int w, int h, int rows = 1)
{
    std::vector<std::vector<std::uint16_t>> pal;
    for (int r = 0; r < rows; r++)
        pal.push_back(grey_row(static_cast<std::uint16_t>(0x100 + r)));
    return fx_indexed(w, h, [w](int x, int y) { return (x + y * w) & 255; }, pal);
}

// Empty frames draw nothing and so use no texture; they only let the idle time of the uploaded
// ones grow.
void frames(velk_gfx *g, int n)
{
    for (int i = 0; i < n; i++) {
        velk_gfx_begin(g, 0);
        velk_gfx_end(g);
    }
}

} // namespace

TEST(Texture, EmptyTextureStaysTheCallers)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    velk_texture t = pattern(4, 4);
    t.width = 0;
    // Kept to show that the refused upload leaves the pointer as it was, where a successful one
    // clears it.
    std::uint8_t *texels = t.indexed;
    EXPECT_EQ(velk_gfx_upload_texture(g.get(), &t), 0);
    EXPECT_EQ(t.indexed, texels);
    // The record still belongs to the test, so it gets its real width back and is freed here.
    t.width = 4;
    velk_texture_free(&t);
}

TEST(Texture, IdsGrowAndAreNeverReused)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    // Ids start at 1, which leaves 0 free to mean a failed upload.
    for (int i = 1; i <= 10; i++) {
        velk_texture t = pattern(2, 2);
        EXPECT_EQ(velk_gfx_upload_texture(g.get(), &t), i);
        EXPECT_EQ(t.indexed, nullptr); // the record's contents moved in
        EXPECT_EQ(t.width, 0);
    }
    EXPECT_EQ(velk_gfx_texture(g.get(), 9)->id, 9);
    velk_gfx_free_texture(g.get(), 3);
    EXPECT_EQ(velk_gfx_texture(g.get(), 3), nullptr);
    velk_texture t = pattern(2, 2);
    // Slot 3 is empty by now, yet the next id is 11: an old id held by a caller can't come to mean
    // another texture.
    EXPECT_EQ(velk_gfx_upload_texture(g.get(), &t), 11);
    EXPECT_EQ(velk_gfx_texture(g.get(), 12), nullptr);
    EXPECT_EQ(velk_gfx_texture(g.get(), 0), nullptr);
}

TEST(Texture, RecordWithoutPixelsIsRefusedAndFreed)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    velk_texture t = pattern(4, 4);
    velk_free(t.indexed);
    t.indexed = nullptr;
    EXPECT_EQ(velk_gfx_upload_texture(g.get(), &t), 0);
    // Unlike the zero-width record, this one is taken over even though the upload fails: its
    // palette is gone, so the caller has nothing left to free.
    EXPECT_EQ(t.palette, nullptr);
}

TEST(Texture, BlockWriteChecksItsRectangle)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    velk_texture t = pattern(8, 8);
    int id = velk_gfx_upload_texture(g.get(), &t);
    velk_texture d = fx_direct(8, 8, [](int, int) { return 0xFFFFFFFFu; });
    int did = velk_gfx_upload_texture(g.get(), &d);
    // Two rows of three texels, tightly packed, which is why the writes pass a pitch of 3.
    const std::uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    struct write_case {
        int tex, x, y, w, h;
        bool ok;
    } cases[] = {
        {did, 0, 0, 3, 2, false}, // direct texture
        {id, 6, 0, 3, 2, false},  // past the right edge
        {id, 0, 7, 3, 2, false},  // past the bottom
        {id, -1, 0, 3, 2, false}, {id, 0, 0, 0, 2, false}, {id, 5, 6, 3, 2, true},
    };
    // The cases share one texture and only the last may write. It just fits: 5 + 3 and 6 + 2 both
    // give 8, the texture's size, while 6 + 3 = 9 is refused.
    for (const write_case &c : cases)
        EXPECT_EQ(velk_gfx_texture_write_block(g.get(), c.tex, c.x, c.y, src, 3, c.w, c.h), c.ok) << c.x << "," << c.y;
    const velk_texture *r = velk_gfx_texture(g.get(), id);
    // The first source texel lands on (5, 6) and the last, src[1 * 3 + 2] = 6, on (7, 7). Texel
    // (4, 7), just left of the rectangle, keeps its pattern value 60.
    EXPECT_EQ(r->indexed[6 * 8 + 5], 1);
    EXPECT_EQ(r->indexed[7 * 8 + 7], 6);
    EXPECT_EQ(r->indexed[7 * 8 + 4], (4 + 7 * 8) & 255);
}

// An overlapping move inside one texture gives what a copy through a
// separate buffer gives, whichever way the rectangles overlap.
TEST(Texture, BlockMoveHandlesOverlap)
{
    // The moves go down, up, right, up-left and down-right, so a copy that runs in one fixed
    // direction would overwrite source texels before reading them in some of the cases.
    struct move_case {
        int sx, sy, dx, dy, w, h;
    } cases[] = {{0, 0, 0, 1, 5, 4}, {0, 1, 0, 0, 5, 4}, {0, 0, 2, 0, 5, 3}, {2, 2, 0, 0, 5, 5}, {1, 1, 2, 2, 6, 6}};
    for (const move_case &c : cases) {
        gfx_ptr g(velk_gfx_create(4, 4));
        velk_texture t = pattern(8, 8);
        // The expected picture reads from an untouched copy, so no texel moved earlier can leak
        // into a later one. It's taken before the upload, which empties t.
        std::vector<std::uint8_t> want(t.indexed, t.indexed + 64), before = want;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                want[static_cast<std::size_t>((c.dy + y) * 8 + c.dx + x)] =
                    before[static_cast<std::size_t>((c.sy + y) * 8 + c.sx + x)];
        int id = velk_gfx_upload_texture(g.get(), &t);
        ASSERT_TRUE(velk_gfx_texture_copy_block(g.get(), id, c.sx, c.sy, c.dx, c.dy, c.w, c.h));
        const velk_texture *r = velk_gfx_texture(g.get(), id);
        EXPECT_EQ(std::vector<std::uint8_t>(r->indexed, r->indexed + 64), want) << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy;
        EXPECT_FALSE(velk_gfx_texture_copy_block(g.get(), id, 0, 0, 4, 4, 5, 1)); // target past the edge
    }
}

TEST(Texture, PaletteRows)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    velk_texture t = pattern(4, 4, 2);
    int id = velk_gfx_upload_texture(g.get(), &t);
    velk_texture d = fx_direct(2, 2, [](int, int) { return 0xFFFFFFFFu; });
    int did = velk_gfx_upload_texture(g.get(), &d);
    // Longer than a palette row and zeroed, so that entry 256 shows whether the read stopped after
    // 256 colours.
    std::uint16_t row[300] = {};
    EXPECT_TRUE(velk_gfx_texture_clut_row(g.get(), id, 1, row, 300));
    EXPECT_EQ(row[255], 0x101);
    EXPECT_EQ(row[256], 0); // at most 256 colours
    EXPECT_FALSE(velk_gfx_texture_clut_row(g.get(), id, 2, row, 4));
    EXPECT_FALSE(velk_gfx_texture_clut_row(g.get(), id, -1, row, 4));
    EXPECT_FALSE(velk_gfx_texture_clut_row(g.get(), did, 0, row, 4));
    // With no buffer and a count of 0 the call copies nothing and still reports that the row
    // exists.
    EXPECT_TRUE(velk_gfx_texture_clut_row(g.get(), id, 0, nullptr, 0));
    const std::uint16_t mine[3] = {7, 8, 9};
    EXPECT_FALSE(velk_gfx_texture_set_clut_row(g.get(), id, 2, mine, 3));
    EXPECT_TRUE(velk_gfx_texture_set_clut_row(g.get(), id, 1, mine, 3));
    // Only three entries were set, so entry 2 is the new 9 while entry 3 still has the row's old
    // 0x101.
    EXPECT_TRUE(velk_gfx_texture_clut_row(g.get(), id, 1, row, 4));
    EXPECT_EQ(row[2], 9);
    EXPECT_EQ(row[3], 0x101);
}

// A palette change shows in the very next frame: the software look-up table
// is made again.
TEST(Texture, PaletteChangeReachesThePicture)
{
    gfx_ptr g(velk_gfx_create(2, 2));
    std::vector<std::uint16_t> r = grey_row(0);
    // Each texel has index 5, so this one entry decides the whole picture.
    r[5] = fx_c15(248, 0, 0);
    velk_texture t = fx_indexed(2, 2, [](int, int) { return 5; }, {r});
    int id = velk_gfx_upload_texture(g.get(), &t);
    // The first pass draws red, so a look-up table exists by the time the second pass turns entry
    // 5 blue. A stale table would show red again.
    for (std::uint16_t colour : {fx_c15(248, 0, 0), fx_c15(0, 0, 248)}) {
        std::uint16_t c[6] = {0, 0, 0, 0, 0, colour};
        velk_gfx_texture_set_clut_row(g.get(), id, 0, c, 6);
        velk_gfx_begin(g.get(), 0);
        velk_poly s = fx_sprite(0, 0, 2, 2, id);
        velk_gfx_submit(g.get(), &s);
        velk_gfx_end(g.get());
        EXPECT_EQ(fx_px(g.get(), 1, 1), colour == fx_c15(248, 0, 0) ? 0xFF0000u : 0x0000FFu);
    }
}

TEST(Texture, RevertPutsBackWhatTheFirstChangeFound)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    fake_backend vk;
    // The fake operations go in before the attach, because the pointer attached next is really a
    // fake_backend and must not reach real back end code.
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_vk(g.get(), reinterpret_cast<velk_vk *>(&vk));
    velk_texture t = pattern(4, 4, 2);
    int id = velk_gfx_upload_texture(g.get(), &t);
    EXPECT_FALSE(velk_gfx_texture_revert(g.get(), id)); // nothing kept yet

    // Palette rows only: the palette alone is sent back.
    const std::uint16_t c[2] = {1, 2};
    velk_gfx_texture_set_clut_row(g.get(), id, 0, c, 2);
    velk_gfx_texture_set_clut_row(g.get(), id, 1, c, 2);
    // Forgets the calls made by the upload and the row changes, so the counts below cover the
    // revert alone.
    vk.calls.clear();
    EXPECT_TRUE(velk_gfx_texture_revert(g.get(), id));
    EXPECT_EQ(vk.count("palette"), 1);
    EXPECT_EQ(vk.count("texture"), 0);
    std::uint16_t row[2];
    velk_gfx_texture_clut_row(g.get(), id, 1, row, 2);
    // Row 1 was changed after row 0, and its old value still comes back: the kept copy covers both
    // rows.
    EXPECT_EQ(row[0], 0x101);
    // A revert uses up the kept copy, so a second one has nothing to put back until the texture
    // changes again.
    EXPECT_FALSE(velk_gfx_texture_revert(g.get(), id));

    // A block write and a later palette change: texels and rows come back.
    const std::uint8_t block[4] = {9, 9, 9, 9};
    velk_gfx_texture_write_block(g.get(), id, 1, 1, block, 2, 2, 2);
    // The move carries the written 9s on to (0, 0), so the revert has to undo two overlapping
    // changes, not just the latest.
    velk_gfx_texture_copy_block(g.get(), id, 1, 1, 0, 0, 2, 2);
    velk_gfx_texture_set_clut_row(g.get(), id, 0, c, 2);
    vk.calls.clear();
    EXPECT_TRUE(velk_gfx_texture_revert(g.get(), id));
    EXPECT_EQ(vk.count("texture"), 1);
    const velk_texture *r = velk_gfx_texture(g.get(), id);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(r->indexed[i], i);
    EXPECT_EQ(r->palette[0], 0x100);
    // Texel 5 is (1, 1), which the block write had set to 9; the back end's copy must be restored
    // as well as the CPU's.
    EXPECT_EQ(vk.copies[0].indexed[5], 5);
    EXPECT_FALSE(velk_gfx_texture_revert(g.get(), id));
    // Locals are destroyed in reverse order, so vk goes before g. Detaching here keeps g from
    // holding a pointer to a dead back end while it is destroyed.
    velk_gfx_attach_vk(g.get(), nullptr);
}

// Under a back end that can give texels back, a texture unused for two
// frames keeps its texels only on the GPU; a use reads them back (counted),
// and after two read-backs it keeps them on the CPU for good.
TEST(Texture, UnusedTexelsLiveOnTheGpu)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    fake_backend vk;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_vk(g.get(), reinterpret_cast<velk_vk *>(&vk));
    velk_texture t = pattern(4, 4);
    int id = velk_gfx_upload_texture(g.get(), &t);
    // The test checks the read counter rather than looking the texture up, since a lookup is
    // itself a use and would restart the idle time.
    frames(g.get(), 1);
    EXPECT_EQ(vk.texture_reads, 0);
    frames(g.get(), 1); // two frames unused: freed
    // This lookup triggers the first read-back; the one two lines down finds the texels on the CPU
    // and adds none.
    ASSERT_NE(velk_gfx_texture(g.get(), id), nullptr);
    EXPECT_EQ(vk.texture_reads, 1);
    EXPECT_EQ(velk_gfx_texture(g.get(), id)->indexed[7], 7);
    frames(g.get(), 3); // freed again; a drawn polygon reads them back
    velk_gfx_begin(g.get(), 0);
    velk_poly s = fx_sprite(0, 0, 2, 2, id);
    velk_gfx_submit(g.get(), &s);
    velk_gfx_end(g.get());
    EXPECT_EQ(vk.texture_reads, 2);
    frames(g.get(), 4); // read back twice: never freed again
    velk_gfx_texture(g.get(), id);
    EXPECT_EQ(vk.texture_reads, 2);
    velk_gfx_attach_vk(g.get(), nullptr);
}

TEST(Texture, KeepSwitch)
{
    for (const char *keep : {"1", "0"}) {
        // The variable is set only around velk_gfx_create, so the switch has to be read there;
        // later changes to the environment play no part.
        setenv("VELK_TEX_KEEP", keep, 1);
        gfx_ptr g(velk_gfx_create(4, 4));
        unsetenv("VELK_TEX_KEEP");
        fake_backend vk;
        velk_gfx_set_backend_ops(fake_backend_ops());
        velk_gfx_attach_vk(g.get(), reinterpret_cast<velk_vk *>(&vk));
        velk_texture t = pattern(4, 4);
        int id = velk_gfx_upload_texture(g.get(), &t);
        // Five idle frames are well past the limit of two, so the lookup needs one read-back with
        // "0" and none with "1".
        frames(g.get(), 5);
        velk_gfx_texture(g.get(), id);
        EXPECT_EQ(vk.texture_reads, keep[0] == '1' ? 0 : 1) << keep;
        velk_gfx_attach_vk(g.get(), nullptr);
    }
}

// OpenGL: changed rectangles merge per texture and go up once a frame; more
// than 16 changed textures flush the queue early.
TEST(Texture, OpenGLRectanglesMergeAndFlush)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    fake_backend gl;
    // This back end can't give texels back, so the CPU copy has to stay.
    gl.reads_textures = 0;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_gl(g.get(), reinterpret_cast<velk_gl *>(&gl));
    int ids[18];
    for (int &id : ids) {
        velk_texture t = pattern(8, 8);
        id = velk_gfx_upload_texture(g.get(), &t);
    }
    const std::uint8_t b[4] = {};
    // The two rectangles cover x 1 to 2, y 1 to 2 and the single texel (5, 4). Their bounding box
    // starts at 1,1 and is 5 wide and 4 high, the one upload expected below.
    velk_gfx_texture_write_block(g.get(), ids[0], 1, 1, b, 2, 2, 2);
    velk_gfx_texture_write_block(g.get(), ids[0], 5, 4, b, 1, 1, 1);
    EXPECT_EQ(gl.count("rect-upload"), 0);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_EQ(gl.count("rect-upload"), 1);
    EXPECT_EQ(gl.count("rect-upload " + std::to_string(ids[0]) + " 1,1 5x4"), 1);

    // Sixteen textures fill the queue; the seventeenth write sends those 16 first and then waits
    // alone, until the next frame brings the total to 1 + 17.
    for (int i = 0; i < 17; i++)
        velk_gfx_texture_write_block(g.get(), ids[i], 0, 0, b, 1, 1, 1);
    EXPECT_EQ(gl.count("rect-upload"), 1 + 16);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_EQ(gl.count("rect-upload"), 1 + 17);

    // A back end that sent the whole texture itself takes it off the queue.
    velk_gfx_texture_write_block(g.get(), ids[17], 0, 0, b, 1, 1, 1);
    // The write before this one queued a rectangle for the same texture. From here the fake
    // reports no rectangle support, and the unchanged count after the frame shows that the queued
    // entry was dropped too.
    gl.rect_texels = 0;
    velk_gfx_texture_write_block(g.get(), ids[17], 1, 0, b, 1, 1, 1);
    velk_gfx_begin(g.get(), 0);
    velk_gfx_end(g.get());
    EXPECT_EQ(gl.count("rect-upload"), 1 + 17);
    velk_gfx_attach_gl(g.get(), nullptr);
}

TEST(Texture, PaletteNotUpdatedInPlaceSendsTheTexture)
{
    gfx_ptr g(velk_gfx_create(4, 4));
    fake_backend gl;
    // Makes the fake turn down palette updates in place, so each change has to fall back on
    // sending the texture.
    gl.palette_in_place = 0;
    velk_gfx_set_backend_ops(fake_backend_ops());
    velk_gfx_attach_gl(g.get(), reinterpret_cast<velk_gl *>(&gl));
    velk_texture t = pattern(4, 4);
    int id = velk_gfx_upload_texture(g.get(), &t);
    gl.calls.clear();
    const std::uint16_t c[1] = {3};
    velk_gfx_texture_set_clut_row(g.get(), id, 0, c, 1);
    // The palette update is tried first, and its refusal leads to exactly one upload of the
    // texture under the same id.
    EXPECT_EQ(gl.count("palette"), 1);
    EXPECT_EQ(gl.count("texture " + std::to_string(id)), 1);
    velk_gfx_attach_gl(g.get(), nullptr);
}
