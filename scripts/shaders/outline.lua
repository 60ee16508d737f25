-- A scene effect with both stages: the shade stage marks the scene's
-- polygons, the post stage darkens the picture where the scene meets what
-- is not scene (menus, overlays, the clear colour).
return {
    name = "OUTLINE",
    description = "Draws a dark edge around the stage and the dancers.",
    params = {
        { id = "weight", label = "DARKNESS", values = { 0.5, 0.8, 1.0 }, default = 0.8 },
    },
    shade = [[
vec3 fx_shade(vec3 colour, vec3 shade, vec3 texel) {
    return colour;
}
]],
    post_file = "outline_post.glsl",
}
