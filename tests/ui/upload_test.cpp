// Texture uploads: PNG and JPEG pictures as RGBA with one-bit alpha (cjpeg
// makes the JPEG), archive entries of the sample disc, and art keys naming a
// picture or a sound bank.
#include "ui/upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/png.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "gfx/gfx.h"
#include "sampledisc/manifest_fixture.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/ui_support.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

// Encoded pictures go from memory, from a file made by cjpeg or from disc archives into the
// velk_upload functions, and the tests look at the texture behind the returned id. An id of 0
// means that nothing was uploaded, so ids are checked before velk_gfx_texture is asked for pixels.
// The helper here turns raw pixels into PNG bytes and copies them into a vector, so the encoder's
// buffer can be released at once. The width and height outputs are optional.
std::vector<std::uint8_t> png_of(int w, int h, int channels, const std::vector<std::uint8_t> &px)
{
    std::size_t n = 0;
    unsigned char *p = velk_png_encode(px.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), channels, &n);
    std::vector<std::uint8_t> out(p, p + n);
    velk_free(p);
    return out;
}

} // namespace

TEST(Upload, PicturesBecomeRgbaWithOneBitAlpha)
{
    ui_gfx_ptr gfx(velk_gfx_create(64, 64));
    // Alpha 100 uploads transparent, 200 opaque; colours are kept.
    const std::vector<std::uint8_t> rgba = {10, 20, 30, 100, 40, 50, 60, 200, 70, 80, 90, 128, 1, 2, 3, 127};
    const std::vector<std::uint8_t> file = png_of(2, 2, 4, rgba);
    int w = 0, h = 0;
    int id = velk_upload_image(gfx.get(), file.data(), file.size(), &w, &h);
    ASSERT_NE(id, 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    const velk_texture *t = velk_gfx_texture(gfx.get(), id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, VELK_TEXTURE_RGBA);
    // The last two pixels pin the threshold: alpha 128 becomes 255 and 127 becomes 0. Transparent
    // pixels keep their colour.
    const std::uint8_t want[16] = {10, 20, 30, 0, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(t->rgba, t->rgba + 16), std::vector<std::uint8_t>(want, want + 16));
    // A grey picture is opaque grey; an RGB one opaque.
    const std::vector<std::uint8_t> grey = png_of(2, 1, 1, {7, 250});
    id = velk_upload_image(gfx.get(), grey.data(), grey.size(), nullptr, nullptr);
    t = velk_gfx_texture(gfx.get(), id);
    ASSERT_NE(t, nullptr);
    // One grey byte spreads to red, green and blue, with 255 added as alpha, so two source bytes
    // become eight.
    const std::uint8_t grey_want[8] = {7, 7, 7, 255, 250, 250, 250, 255};
    EXPECT_EQ(std::vector<std::uint8_t>(t->rgba, t->rgba + 8), std::vector<std::uint8_t>(grey_want, grey_want + 8));
    const std::vector<std::uint8_t> rgb = png_of(1, 1, 3, {9, 8, 7});
    id = velk_upload_image(gfx.get(), rgb.data(), rgb.size(), nullptr, nullptr);
    ASSERT_NE(velk_gfx_texture(gfx.get(), id), nullptr);
    EXPECT_EQ(velk_gfx_texture(gfx.get(), id)->rgba[3], 255);
    // Garbage and a cut file give 0 and leave w and h alone.
    w = h = -5;
    const char junk[] = "no picture";
    EXPECT_EQ(velk_upload_image(gfx.get(), junk, sizeof junk, &w, &h), 0);
    EXPECT_EQ(velk_upload_image(gfx.get(), file.data(), file.size() / 2, &w, &h), 0);
    EXPECT_EQ(w, -5);
    // Even a whole, valid file gives 0 when there is no graphics object to hold the texture.
    EXPECT_EQ(velk_upload_image(nullptr, file.data(), file.size(), &w, &h), 0);
}

TEST(Upload, JpegFromCjpeg)
{
    velk_temp_dir dir;
    // A 16 x 8 grey-level ramp as a binary PGM, coded by cjpeg.
    std::string pgm = "P5 16 8 255\n";
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            pgm += static_cast<char>(x * 16);
    ASSERT_TRUE(velk_write_file((dir.path + "/ramp.pgm").c_str(), pgm.data(), pgm.size(), 0));
    // Starts as a failure, so a run that never sets it cannot pass for success.
    int status = -1;
    velk_test_run("cjpeg -quality 95 -outfile " + dir.path + "/ramp.jpg " + dir.path + "/ramp.pgm", &status);
    ASSERT_EQ(status, 0) << "cjpeg (libjpeg-turbo-progs) is needed";
    blob b{};
    ASSERT_TRUE(blob_read_file(&b, (dir.path + "/ramp.jpg").c_str()));
    ui_gfx_ptr gfx(velk_gfx_create(64, 64));
    int w = 0, h = 0;
    const int id = velk_upload_image(gfx.get(), b.data, b.length, &w, &h);
    // The file's bytes go before the texture is read, so the pixels checked below must be the
    // texture's own.
    blob_free(&b);
    ASSERT_NE(id, 0);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    const velk_texture *t = velk_gfx_texture(gfx.get(), id);
    ASSERT_NE(t, nullptr);
    // The last pixel of the top row was written as 15 * 16 = 240. JPEG is lossy, hence the
    // tolerance of 4.
    EXPECT_NEAR(t->rgba[4 * 15], 240, 4);
    EXPECT_EQ(t->rgba[4 * 15 + 3], 255);
}

TEST(Upload, ArchiveEntriesAndArtKeysOfTheSampleDisc)
{
    ui_in_child([] {
        ui_engine_fixture fx;
        // Each line maps an art key to an archive and an entry number, or to none. Just the first
        // is meant to work; the others each fail in their own way.
        fx.put("assets/art/intl.vdat", "[art]\nsheet = \"DFS1/HUD_E.DFS\" 0\nbank = \"DFS1/JOCYUS_E.DFS\" 0\n"
                                      "gone = none\nfar = \"DFS1/HUD_E.DFS\" 99\n");
        velk_assets *store = velk_assets_open(sdt::tree().c_str());
        ASSERT_NE(store, nullptr);
        ui_gfx_ptr gfx(velk_gfx_create(64, 64));
        int w = 0, h = 0;
        EXPECT_NE(velk_upload_art(gfx.get(), store, "sheet", 0, &w, &h), 0);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 256);
        // A sound bank, a key set to none, entry 99 and a key absent from the table all end in the
        // same 0, so callers cannot tell the reasons apart.
        for (const char *key : {"bank", "gone", "far", "missing"})
            EXPECT_EQ(velk_upload_art(gfx.get(), store, key, 0, nullptr, nullptr), 0) << key;
        // The same key uploads with 0 and fails with 1, so the number after the key has to be in
        // range as well.
        EXPECT_EQ(velk_upload_art(gfx.get(), store, "sheet", 1, nullptr, nullptr), 0);
        velk_archive *hud = velk_assets_archive(store, "DFS1/HUD_E.DFS");
        ASSERT_NE(hud, nullptr);
        EXPECT_NE(velk_upload_entry(gfx.get(), hud, 5, &w, &h), 0);
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(velk_upload_entry(gfx.get(), hud, 2, nullptr, nullptr), 0); // a palette alone
        EXPECT_EQ(velk_upload_entry(gfx.get(), nullptr, 0, nullptr, nullptr), 0);
        // The archive came from the store and is not released on its own, so its uploads have to
        // come before this call.
        velk_assets_close(store);
    });
}
