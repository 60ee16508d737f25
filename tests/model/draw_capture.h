// A renderer frame whose submitted polygons the scene tests read back, as the
// renderer's own tests do, from its polygon list.
#pragma once

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "gfx/gfx_local.h"

struct draw_capture {
    velk_gfx *gfx;

    // Large enough that the console's 512 x 256 screen and its margins are in view.
    draw_capture() : gfx(velk_gfx_create(2048, 1024)) { velk_gfx_begin(gfx, 0); }
    ~draw_capture() { velk_gfx_destroy(gfx); }
    draw_capture(const draw_capture &) = delete;
    draw_capture &operator=(const draw_capture &) = delete;

    int count() const { return gfx->poly_count; }
    const velk_poly &poly(int i) const { return gfx->polys[i].p; }
};
