// The front-end painters' test frame: the engine folder with a layout, a
// renderer with one blank texture, and the polygons a drawing submits read
// back from the renderer's dump.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/texture.h"
#include "fe/fe_draw.h"
#include "fe/fe_fixture.h"
#include "gfx/gfx.h"
#include "ui/text_fixture.h"
#include "util/mem.h"

struct fe_paint {
    fe_world world;
    velk_gfx *gfx = velk_gfx_create(512, 256);
    std::uint32_t tex = 0; // 128 x 128, transparent

    explicit fe_paint(const char *layout) : world(14, 12, layout)
    {
        velk_fe_draw_reset();
        velk_texture t{};
        t.width = t.height = 128;
        t.format = VELK_TEXTURE_RGBA;
        t.rgba = static_cast<std::uint8_t *>(velk_calloc(128 * 128, 4));
        tex = static_cast<std::uint32_t>(velk_gfx_upload_texture(gfx, &t));
        velk_texture_free(&t);
    }
    ~fe_paint()
    {
        velk_fe_draw_reset();
        velk_gfx_destroy(gfx);
    }

    // The polygons fn submits inside a frame's flat pass.
    template <typename F> std::vector<dumped_poly> draw(F fn)
    {
        return text_capture([&] {
            velk_gfx_begin(gfx, 0);
            velk_gfx_flat_begin(gfx);
            fn();
            velk_gfx_flat_end(gfx);
            velk_gfx_end(gfx);
        });
    }
};
