-- A scene effect: the scene's polygons warmed towards red and yellow before
-- the console's 15-bit cut; the menus and overlays keep their colours.
return {
    name = "WARM TINT",
    description = "Warms the stage and the dancers; menus keep their colours.",
    params = {
        { id = "strength", label = "STRENGTH", values = { 0.25, 0.5, 1.0 }, labels = { "LOW", "MEDIUM", "HIGH" },
          default = 0.5 },
    },
    shade = [[
vec3 fx_shade(vec3 colour, vec3 shade, vec3 texel) {
    return colour * mix(vec3(1.0), vec3(1.2, 1.05, 0.75), fx_strength);
}
]],
}
