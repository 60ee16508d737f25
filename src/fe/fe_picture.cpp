// The framed picture: one textured quad at grey 128 (the texture as it is)
// behind everything else drawn in the frame.
#include "fe/fe_picture.h"

#include "ui/layout.h"

// Keeps the texture at one texel per pixel down the screen: v runs to the capped height, so a
// picture taller than 256 loses its lower rows and is not squeezed.
void velk_fe_draw_picture(velk_gfx *gfx, velk_texture_id texture, int width, int height)
{
    if (!gfx || !texture)
        return;
    const int h = height < 256 ? height : 256;
    const float x0 = static_cast<float>(velk_gfx_origin_x(gfx) + velk_lay_i("picture.frame", 0));
    const float x1 = x0 + static_cast<float>(velk_lay_i("picture.frame", 1));
    // Half of the unused lines go above the picture: a height of 240 starts 8 lines below the
    // origin.
    const float y0 = static_cast<float>(velk_gfx_origin_y(gfx) + (256 - h) / 2);
    const float y1 = y0 + static_cast<float>(h);
    velk_poly q{};
    q.count = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    // Texture coordinates count in texels; u covers the whole width even where the frame is
    // narrower or wider, which stretches the picture sideways.
    const float us[4] = {0, static_cast<float>(width), static_cast<float>(width), 0};
    const float vs[4] = {0, 0, static_cast<float>(h), static_cast<float>(h)};
    for (int i = 0; i < 4; i++) {
        q.x[i] = xs[i];
        q.y[i] = ys[i];
        q.u[i] = us[i];
        q.v[i] = vs[i];
        q.r[i] = q.g[i] = q.b[i] = 128;
        q.depth[i] = 65534;
    }
    q.texture = texture;
    q.two_sided = 1;
    velk_gfx_submit(gfx, &q);
}
