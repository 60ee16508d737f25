#version 450
// The full-screen stages' vertex stage: one triangle over the viewport from
// three vertices without input, turned by the push block's quarter turns
// (none for the picture), its coordinate 0..1 over the viewport.
layout(push_constant) uniform Push {
    layout(offset = 12) int turns;
} pc;
layout(location = 0) out vec2 vCoord;
void main() {
    vec2 p = vec2((gl_VertexIndex * 2) & 2, gl_VertexIndex & 2);
    vCoord = p;
    vec2 c = p * 2.0 - 1.0;
    if (pc.turns == 1)
        c = vec2(-c.y, c.x);
    else if (pc.turns == 2)
        c = -c;
    else if (pc.turns == 3)
        c = vec2(c.y, -c.x);
    gl_Position = vec4(c, 0.0, 1.0);
}
