// Texture uploads: decoded pictures handed to the renderer, which takes over
// their pixels; nothing stays allocated on any failure.
#include "ui/upload.h"

#include "codec/image.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "gfx/gfx.h"
#include "ui/data.h"
#include "util/mem.h"

namespace {

// Turns archive entries, art keys and encoded images into renderer textures. The art path resolves
// its key to an archive entry and joins the entry path; that and the image path each fill a
// velk_texture and end in hand_over, which uploads it, frees it whether or not that worked, and
// returns the id. An id of 0 means failure and leaves w and h unwritten.
int hand_over(velk_gfx *gfx, velk_texture *tex, int *w, int *h)
{
    // Read before the upload, which can leave tex empty.
    const int width = tex->width, height = tex->height;
    const int id = static_cast<int>(velk_gfx_upload_texture(gfx, tex));
    // Empty after a successful upload; frees what a refused one left behind.
    velk_texture_free(tex);
    if (id) {
        if (w)
            *w = width;
        if (h)
            *h = height;
    }
    return id;
}

} // namespace

int velk_upload_entry(velk_gfx *gfx, velk_archive *archive, int index, int *w, int *h)
{
    velk_texture tex{};
    if (!gfx || !archive || !velk_archive_texture(archive, index, &tex))
        return 0;
    return hand_over(gfx, &tex, w, h);
}

int velk_upload_art(velk_gfx *gfx, velk_assets *assets, const char *key, int i, int *w, int *h)
{
    int index = 0;
    velk_archive *a = velk_art_archive(assets, key, i, &index);
    return a ? velk_upload_entry(gfx, a, index, w, h) : 0;
}

int velk_upload_image(velk_gfx *gfx, const void *bytes, std::size_t size, int *w, int *h)
{
    velk_image img{};
    if (!gfx || !bytes || !velk_image_decode(bytes, size, &img))
        return 0;
    const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
    velk_texture tex{};
    tex.width = static_cast<std::int32_t>(img.width);
    tex.height = static_cast<std::int32_t>(img.height);
    tex.format = VELK_TEXTURE_RGBA;
    tex.rgba = static_cast<std::uint8_t *>(velk_alloc(n * 4));
    if (!tex.rgba) {
        velk_free(img.pixels);
        return 0;
    }
    const int c = img.channels;
    // One or two channels repeat the first as grey, three or four copy the colours; only a fourth
    // channel supplies alpha, so 127 becomes 0 and 128 becomes 255.
    for (std::size_t i = 0; i < n; i++) {
        const std::uint8_t *s = img.pixels + i * static_cast<std::size_t>(c);
        std::uint8_t *d = tex.rgba + i * 4;
        d[0] = s[0];
        d[1] = c >= 3 ? s[1] : s[0];
        d[2] = c >= 3 ? s[2] : s[0];
        d[3] = c == 4 ? (s[3] >= 128 ? 255 : 0) : 255;
    }
    // The converted copy lives in tex, so the decoder's buffer can go before the upload.
    velk_free(img.pixels);
    return hand_over(gfx, &tex, w, h);
}
