#version 450
// The picture stage of the present: each window pixel finds its pixel of the
// render target through the push block's transform (scale, offset and the
// quarter turn of the surface), nearest or linear.
layout(set = 0, binding = 2) uniform sampler2D uPicture;
layout(push_constant) uniform Push {
    layout(offset = 8) int linear;
    layout(offset = 20) float m[8];
} pc;
layout(location = 0) out vec4 oColour;
void main() {
    vec2 f = gl_FragCoord.xy;
    vec2 t = vec2(pc.m[0] * f.x + pc.m[1] * f.y + pc.m[2], pc.m[3] * f.x + pc.m[4] * f.y + pc.m[5]);
    if (pc.linear == 0)
        t = floor(t) + 0.5;
    oColour = vec4(texture(uPicture, t * vec2(pc.m[6], pc.m[7])).rgb, 1.0);
}
