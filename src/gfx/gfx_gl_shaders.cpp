// The OpenGL back end's shader texts: the polygon shaders that reproduce the
// console's texel fetch, shading, semi-transparency passes and dither, their
// OpenGL ES 2.0 forms, and the present program.
#include "gfx/gfx_gl_local.h"
#include "gfx/mesh_glsl.h"

const char *const GL_SCENE_DEFINES[4] = {
    "#define DIRECT 0\n#define PS1 0\n",
    "#define DIRECT 0\n#define PS1 1\n",
    "#define DIRECT 1\n#define PS1 0\n",
    "#define DIRECT 1\n#define PS1 1\n",
};

const char *gl_header(const velk_gl *gl)
{
    if (gl->es2)
        return "#version 100\nprecision highp float;\nprecision highp int;\n";
    if (gl->es)
        return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp usampler2D;\n";
    return "#version 330 core\n";
}

// Corners land on the sixteenth-pixel grid where the software rasteriser
// places them, so that both cover the same pixel centres. The frame's first
// row is the target's first row, where the rasteriser's own top-left rule
// then falls on the frame's top edges (uFlipY -1 draws into a window, whose
// first row is its bottom). Colours travel as
// whole numbers 0..255, so that a value halfway between two steps rounds as
// the software's does. A polygon that names a palette row its texture lacks
// goes outside the picture.
static const char POLY_VS[] = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in float aRow;
layout(location = 3) in vec4 aCol;
layout(location = 4) in float aW;
layout(location = 5) in uvec4 aTex;
layout(location = 6) in uvec4 aPal;
uniform vec2 uSize;
uniform int uPass;
uniform float uFlipY;
out vec2 vUV;
out vec3 vCol;
flat out uvec4 vTexF;
flat out vec4 vPalF;
flat out vec2 vKill;
flat out uint vScene;
void main() {
    int row = int(floor(aRow + 0.5));
    vUV = aUV;
    vCol = floor(aCol.rgb * 255.0 + 0.5);
    vTexF = aTex;
    vPalF = vec4(1.0 / max(float(aTex.z), 1.0), 1.0 / max(float(aTex.w), 1.0), float(int(aPal.x) + row), aCol.a);
    vKill = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0);
    vScene = aPal.w;
    if (aPal.z != 2u && (row < 0 || row >= int(aPal.y))) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    float w = aW > 0.0 ? aW : 1.0;
    vec2 p = floor(aPos.xy * 16.0 + 0.5) / 16.0;
    gl_Position = vec4((p.x / uSize.x * 2.0 - 1.0) * w, (p.y / uSize.y * 2.0 - 1.0) * uFlipY * w, (aPos.z * 2.0 - 1.0) * w, w);
}
)";

// Texels are fetched whole (no filtering) with true-modulo wrapping, tested
// by their alpha for the pass, multiplied by the colour over 128 and, in the
// console's colour, dithered by the frame position and cut to 15 bits. A
// scene effect's shade stage recolours scene polygons before the cut and
// marks them in the alpha (1, others 0.5) for its post stage.
static const char POLY_FS[] = R"(
in vec2 vUV;
in vec3 vCol;
flat in uvec4 vTexF;
flat in vec4 vPalF;
flat in vec2 vKill;
flat in uint vScene;
uniform usampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform int uDither;
uniform vec2 uTie;
uniform float uTieShade;
out vec4 outColor;
const int DITHER[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);
void main() {
    vec3 sh = floor(vCol + 0.5 + uTieShade);
    vec2 size = vec2(vTexF.zw);
    vec2 t = floor(vUV + uTie);
    t -= size * floor(t / size);
    t += mix(vec2(0.0), size, lessThan(t, vec2(0.0)));
    t -= mix(vec2(0.0), size, greaterThanEqual(t, size));
    ivec2 tc = ivec2(t) + ivec2(vTexF.xy);
#if DIRECT
    vec4 texel = texelFetch(uDirect, tc, 0);
#else
    uint index = texelFetch(uIndex, tc, 0).r;
    vec4 texel = texelFetch(uPal, ivec2(int(index), int(vPalF.z)), 0);
#endif
#if !(defined(SOLID) && SOLID)
    if (texel.a < vKill.x || texel.a > vKill.y)
        discard;
#endif
    vec3 c = floor(floor(texel.rgb * 255.0 + 0.5) * sh / 128.0);
#if defined(FX_SHADE)
    if (vScene != 0u)
        c = clamp(floor(fx_shade(c, sh, floor(texel.rgb * 255.0 + 0.5)) + 0.5), 0.0, 255.0);
#endif
#if PS1
    int px = int(gl_FragCoord.x);
    int py = int(gl_FragCoord.y);
    int d = (vPalF.w > 0.5 && uDither != 0) ? DITHER[(py & 3) * 4 + (px & 3)] : 0;
    vec3 c5 = floor(clamp(c + float(d), 0.0, 255.0) / 8.0);
    c = c5 * 8.0 + floor(c5 / 4.0);
#endif
#if defined(FX_SHADE)
    outColor = vec4(c / 255.0, vScene != 0u ? 1.0 : 0.5);
#else
    outColor = vec4(c / 255.0, 1.0);
#endif
}
)";

static const char POLY_VS_ES2[] = R"(
attribute vec3 aPos;
attribute vec2 aUV;
attribute float aRow;
attribute vec4 aCol;
attribute float aW;
attribute vec4 aTex;
attribute vec4 aPal;
uniform vec2 uSize;
uniform float uFlipY;
varying vec2 vUV;
varying vec3 vCol;
varying vec4 vTex;
varying vec4 vPal;
varying float vShaded;
void main() {
    vUV = aUV;
    vCol = floor(aCol.rgb * 255.0 + 0.5);
    vTex = aTex;
    vPal = vec4(aPal.xyz, aRow);
    vShaded = aCol.a;
    float w = aW > 0.0 ? aW : 1.0;
    vec2 p = floor(aPos.xy * 16.0 + 0.5) / 16.0;
    gl_Position = vec4((p.x / uSize.x * 2.0 - 1.0) * w, (p.y / uSize.y * 2.0 - 1.0) * uFlipY * w, (aPos.z * 2.0 - 1.0) * w, w);
}
)";

// OpenGL ES 2.0: normalised index texels read back as bytes, half-texel
// centring, and the dither matrix worked out from the position's bits.
static const char POLY_FS_ES2[] = R"(
varying vec2 vUV;
varying vec3 vCol;
varying vec4 vTex;
varying vec4 vPal;
varying float vShaded;
uniform sampler2D uIndex;
uniform sampler2D uPal;
uniform sampler2D uDirect;
uniform vec2 uIndexSize;
uniform float uPalH;
uniform int uDither;
uniform int uPass;
uniform vec2 uTie;
uniform float uTieShade;
float wrap(float t, float size) {
    if (t >= 0.0 && t < size)
        return t;
    t -= size * floor(t / size);
    if (t < 0.0)
        t += size;
    if (t >= size)
        t -= size;
    return t;
}
void main() {
    vec4 tex = floor(vTex + 0.5);
    vec4 pal = floor(vPal + 0.5);
    if (pal.z != 2.0 && (pal.w < 0.0 || pal.w >= pal.y))
        discard;
    vec3 sh = min(floor(vCol + 0.5 + uTieShade), 255.0);
    vec2 t = floor(vUV + uTie);
    t = vec2(wrap(t.x, tex.z), wrap(t.y, tex.w));
#if DIRECT
    vec4 texel = texture2D(uDirect, (t + 0.5) / tex.zw);
#else
    float index = floor(texture2D(uIndex, (t + tex.xy + 0.5) / uIndexSize).r * 255.0 + 0.5);
    vec4 texel = texture2D(uPal, vec2((index + 0.5) / 256.0, (pal.x + pal.w + 0.5) / uPalH));
#endif
    if (texel.a < 0.25)
        discard;
    if (uPass == 1 && texel.a > 0.75)
        discard;
    if (uPass == 2 && texel.a <= 0.75)
        discard;
    vec3 c = min(floor(floor(texel.rgb * 255.0 + 0.5) * sh / 128.0), 255.0);
#if PS1
    float px = floor(gl_FragCoord.x);
    float py = floor(gl_FragCoord.y);
    float d = 0.0;
    if (vShaded > 0.5 && uDither != 0) {
        float a = mod(px, 2.0), b = mod(floor(px / 2.0), 2.0);
        float cy = mod(py, 2.0), e = mod(floor(py / 2.0), 2.0);
        d = 4.0 * abs(a - cy) + 2.0 * cy + abs(b - e) - 4.0;
    }
    vec3 c5 = floor(clamp(c + d, 0.0, 255.0) / 8.0);
    c = c5 * 8.0 + floor(c5 / 4.0);
#endif
    gl_FragColor = vec4(c / 255.0, 1.0);
}
)";

// One triangle over the whole viewport, from the vertex number.
static const char PRESENT_VS[] = R"(
out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The target holds the frame's first row first (the window's is its last);
// an uploaded picture of 0x00RRGGBB values is read as BGRA.
static const char PRESENT_FS[] = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform float uRectY;
uniform float uRectH;
uniform int uSoft;
out vec4 outColor;
void main() {
    vec4 c = texture(uTex, vec2(vUV.x, 1.0 - vUV.y));
    outColor = vec4(uSoft != 0 ? c.bgr : c.rgb, 1.0);
}
)";

static const char PRESENT_VS_ES2[] = R"(
attribute vec2 aPos;
varying vec2 vUV;
void main() {
    vUV = aPos;
    gl_Position = vec4(aPos * 2.0 - 1.0, 0.0, 1.0);
}
)";

static const char PRESENT_FS_ES2[] = R"(
varying vec2 vUV;
uniform sampler2D uTex;
uniform float uRectY;
uniform float uRectH;
uniform int uSoft;
void main() {
    vec4 c = texture2D(uTex, vec2(vUV.x, 1.0 - vUV.y));
    gl_FragColor = vec4(uSoft != 0 ? c.bgr : c.rgb, 1.0);
}
)";

const char *gl_poly_vs(const velk_gl *gl) { return gl->es2 ? POLY_VS_ES2 : POLY_VS; }
const char *gl_poly_fs(const velk_gl *gl) { return gl->es2 ? POLY_FS_ES2 : POLY_FS; }
const char *gl_present_vs(const velk_gl *gl) { return gl->es2 ? PRESENT_VS_ES2 : PRESENT_VS; }
const char *gl_present_fs(const velk_gl *gl) { return gl->es2 ? PRESENT_FS_ES2 : PRESENT_FS; }

// The mesh vertex shader's text below its first line (the Vulkan version line).
const char *gl_mesh_vs_body()
{
    const char *s = VELK_MESH_VERT;
    while (*s && *s != '\n')
        s++;
    return *s ? s + 1 : s;
}
