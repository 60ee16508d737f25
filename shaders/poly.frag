#version 450
// The polygon fragment stage of the Vulkan back end: texels fetched whole
// with true-modulo wrapping, tested by their alpha for the pass, multiplied
// by the colour over 128 and, in the console's colour, dithered by the frame
// position and cut to 15 bits.
layout(constant_id = 0) const int DIRECT = 0;
layout(constant_id = 1) const int PS1 = 0;
layout(constant_id = 2) const int SOLID = 0;
layout(set = 0, binding = 0) uniform usampler2D uIndex;
layout(set = 0, binding = 1) uniform sampler2D uPal;
layout(set = 0, binding = 2) uniform sampler2D uDirect;
layout(push_constant) uniform Push {
    layout(offset = 0) vec2 size;
    layout(offset = 8) int dither;
    layout(offset = 12) int pass;
    layout(offset = 16) float time;
    layout(offset = 20) float params[8];
    layout(offset = 52) int turns;
    layout(offset = 56) vec2 nudge;
    layout(offset = 64) int ordered;
    layout(offset = 68) float tie_shade;
    layout(offset = 72) vec2 tie;
} pc;
layout(location = 0) in vec2 vUV;
layout(location = 1) in vec3 vCol;
layout(location = 2) flat in uvec4 vTexF;
layout(location = 3) flat in vec4 vPalF;
layout(location = 4) flat in vec2 vKill;
layout(location = 5) flat in uint vScene;
layout(location = 0) out vec4 outColor;
const int DITHER[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);
void main() {
    vec3 sh = floor(vCol + 0.5 + pc.tie_shade);
    vec2 size = vec2(vTexF.zw);
    vec2 t = floor(vUV + pc.tie);
    t -= size * floor(t / size);
    t += mix(vec2(0.0), size, lessThan(t, vec2(0.0)));
    t -= mix(vec2(0.0), size, greaterThanEqual(t, size));
    ivec2 tc = ivec2(t) + ivec2(vTexF.xy);
    vec4 texel;
    if (DIRECT != 0) {
        texel = texelFetch(uDirect, tc, 0);
    } else {
        uint index = texelFetch(uIndex, tc, 0).r;
        texel = texelFetch(uPal, ivec2(int(index), int(vPalF.z)), 0);
    }
    // Discarded outright rather than demoted: nothing after needs helper
    // lanes (no derivatives), and lavapipe draws demoted fragments on a path
    // several times slower.
    if (SOLID == 0 && (texel.a < vKill.x || texel.a > vKill.y))
        discard;
    vec3 c = floor(floor(texel.rgb * 255.0 + 0.5) * sh / 128.0);
#ifdef FX_SHADE
    // A scene effect's shade stage recolours scene polygons before the cut.
    if (vScene != 0u)
        c = clamp(floor(fx_shade(c, sh, floor(texel.rgb * 255.0 + 0.5)) + 0.5), 0.0, 255.0);
#endif
    if (PS1 != 0) {
        int px = int(gl_FragCoord.x);
        int py = int(gl_FragCoord.y);
        int d = (vPalF.w > 0.5 && pc.dither != 0) ? DITHER[(py & 3) * 4 + (px & 3)] : 0;
        vec3 c5 = floor(clamp(c + float(d), 0.0, 255.0) / 8.0);
        c = c5 * 8.0 + floor(c5 / 4.0);
    }
#ifdef FX_SHADE
    // Scene polygons marked for the effect's post stage.
    outColor = vec4(c / 255.0, vScene != 0u ? 1.0 : 0.5);
#else
    outColor = vec4(c / 255.0, 1.0);
#endif
}
