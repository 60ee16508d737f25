vec3 fx_post(vec2 uv) {
    vec2 px = 1.0 / fx_src_size;
    float around = fx_scene(uv + vec2(px.x, 0.0)) + fx_scene(uv - vec2(px.x, 0.0)) +
                   fx_scene(uv + vec2(0.0, px.y)) + fx_scene(uv - vec2(0.0, px.y));
    vec3 c = fx_src(uv);
    return fx_scene(uv) > 0.5 && around < 3.5 ? c * (1.0 - fx_weight) : c;
}
