#version 450
// The polygon vertex stage of the Vulkan back end: corners snapped to the
// sixteenth-pixel grid the software rasteriser uses, colours as whole numbers
// 0..255, and a polygon naming a palette row its texture lacks put outside.
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in float aRow;
layout(location = 3) in vec4 aCol;
layout(location = 4) in float aW;
layout(location = 5) in uvec4 aTex;
layout(location = 6) in uvec4 aPal;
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
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec3 vCol;
layout(location = 2) flat out uvec4 vTexF;
layout(location = 3) flat out vec4 vPalF;
layout(location = 4) flat out vec2 vKill;
layout(location = 5) flat out uint vScene;
void main() {
    int row = int(floor(aRow + 0.5));
    vUV = aUV;
    vCol = floor(aCol.rgb * 255.0 + 0.5);
    vTexF = aTex;
    vPalF = vec4(1.0 / max(float(aTex.z), 1.0), 1.0 / max(float(aTex.w), 1.0), float(int(aPal.x) + row), aCol.a);
    vKill = pc.pass == 2 ? vec2(191.5 / 255.0, 2.0) : pc.pass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0);
    vScene = aPal.w;
    if (aPal.z != 2u && (row < 0 || row >= int(aPal.y))) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    float w = aW > 0.0 ? aW : 1.0;
    vec2 p = floor(aPos.xy * 16.0 + 0.5) / 16.0;
    vec2 c = vec2(p.x / pc.size.x * 2.0 - 1.0, p.y / pc.size.y * 2.0 - 1.0);
    // Window layers turn with the device: quarter turns of the picture.
    if (pc.turns == 1)
        c = vec2(-c.y, c.x);
    else if (pc.turns == 2)
        c = -c;
    else if (pc.turns == 3)
        c = vec2(c.y, -c.x);
    c += pc.nudge;
    gl_Position = vec4(c * w, aPos.z * w, w);
}
