-- A screen effect: every other row of the presented picture darkened, as on
-- a television of the console's time.
return {
    name = "SCANLINES",
    description = "Darkens every other row of the screen.",
    params = {
        { id = "depth", label = "DEPTH", values = { 0.25, 0.5, 0.75 }, default = 0.5 },
    },
    screen = [[
vec3 fx_screen(vec2 uv) {
    float row = floor(uv.y * fx_out_size.y);
    return fx_src(uv) * (mod(row, 2.0) < 1.0 ? 1.0 : 1.0 - fx_depth);
}
]],
}
