// A renderer frame whose submitted polygons the scene tests read back, as the
// renderer's own tests do, from its polygon list.
#pragma once

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "gfx/gfx_local.h"

struct draw_capture {
    velk_gfx *gfx;

    // By default large enough that the console's 512 x 256 screen and its
    // margins are in view.
    explicit draw_capture(int width = 2048, int height = 1024) : gfx(velk_gfx_create(width, height))
    {
        velk_gfx_begin(gfx, 0);
    }
    ~draw_capture() { velk_gfx_destroy(gfx); }
    draw_capture(const draw_capture &) = delete;
    draw_capture &operator=(const draw_capture &) = delete;

    int count() const { return gfx->poly_count; }
    const velk_poly &poly(int i) const { return gfx->polys[i].p; }
};
