// Texture uploads of the UI: archive entries decoded into texture records
// and moved into the renderer.
#include "ui/upload.h"

#include "codec/texture.h"
#include "extract/assets.h"
#include "gfx/gfx.h"

std::int32_t velk_upload_entry(velk_gfx *gfx, velk_archive *archive, int index, int *w, int *h)
{
    velk_texture tex{};
    if (!gfx || !archive || !velk_archive_texture(archive, index, &tex))
        return 0;
    int width = tex.width, height = tex.height;
    velk_texture_id id = velk_gfx_upload_texture(gfx, &tex);
    // Empty after a successful upload; what a refused one left behind.
    velk_texture_free(&tex);
    if (!id)
        return 0;
    if (w)
        *w = width;
    if (h)
        *h = height;
    return id;
}
