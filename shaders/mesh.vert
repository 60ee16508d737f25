#version 450
// The GPU meshes' vertex shader, shared by the OpenGL and Vulkan back ends
// (OpenGL takes the text below the first line behind its own version line).
// Each corner reads its whole face record, places the face's corners under
// their nodes, projects and tests them as the console does and lights the
// corner with the console's arithmetic, so that a mesh drawn here gives the
// pixels of the same faces projected on the CPU.
#ifdef VULKAN
layout(location = 0) in float aOrder;
layout(std430, set = 1, binding = 3) readonly buffer Faces { ivec4 fw[]; };
layout(std140, set = 1, binding = 0) uniform Nodes { ivec4 nm[1008]; };
layout(std140, set = 1, binding = 1) uniform Lights { ivec4 nl[1008]; };
layout(std140, set = 1, binding = 2) uniform Meshes { ivec4 mi[64]; vec4 mf[32]; };
layout(push_constant) uniform Push {
    vec2 size;
    int dither;
    int pass;
    layout(offset = 64) int ordered;
} pc;
#define uSize pc.size
#define uPass pc.pass
#define uOrdered pc.ordered
#define VERTEX_ID gl_VertexIndex
layout(location = 0) out vec2 vUV;
layout(location = 1) out vec3 vCol;
layout(location = 2) flat out uvec4 vTexF;
layout(location = 3) flat out vec4 vPalF;
layout(location = 4) flat out vec2 vKill;
layout(location = 5) flat out uint vScene;
#else
layout(location = 0) in float aOrder;
uniform highp isampler2D uFaces;
layout(std140) uniform Nodes { ivec4 nm[1008]; };
layout(std140) uniform Lights { ivec4 nl[1008]; };
layout(std140) uniform Meshes { ivec4 mi[64]; vec4 mf[32]; };
uniform vec2 uSize;
uniform int uPass;
uniform int uOrdered;
#define VERTEX_ID gl_VertexID
out vec2 vUV;
out vec3 vCol;
flat out uvec4 vTexF;
flat out vec4 vPalF;
flat out vec2 vKill;
flat out uint vScene;
#endif

const int OFX = 256;
const int OFY = 128;
const float DEPTH_UNIT = 4096.0 / 341.0;
const int FLAG_DOUBLE = 1;
const int FLAG_LIT = 2;
const int FLAG_BIAS = 4;
const int FLAG_SHADED = 8;
const int FLAG_REC_VARY = 16;
const int FLAG_BASE_VARY = 32;
const int FLAG_MESH_COLOUR = 64;

ivec4 group_of(int face, int k)
{
#ifdef VULKAN
    return fw[face * 8 + k];
#else
    return texelFetch(uFaces, ivec2((face % 128) * 8 + k, face / 128), 0);
#endif
}

// The low and high signed 16-bit halves of a word.
int lo16(int w) { return (w << 16) >> 16; }
int hi16(int w) { return w >> 16; }

// (a x b + 0x8000) >> 16 of two unsigned values below 2^18, capped at 0x1FFFF,
// formed from 16-bit halves so that no product passes 32 bits.
uint mul_round16(uint a, uint b)
{
    uint ah = a >> 16u, al = a & 0xFFFFu, bh = b >> 16u, bl = b & 0xFFFFu;
    uint r = al * bh + ah * bl + ((al * bl + 0x8000u) >> 16u) + ((ah * bh) << 16u);
    return min(r, 0x1FFFFu);
}

// The geometry engine's division of h by sz (16.16, at most 0x1FFFF), its
// reciprocal seed worked out by a float quotient corrected with integer products.
uint gte_div(uint h, uint sz)
{
    if (h >= 2u * sz)
        return 0x1FFFFu;
    uint s = sz, n = h;
    if (s < 0x100u) { s <<= 8u; n <<= 8u; }
    if (s < 0x1000u) { s <<= 4u; n <<= 4u; }
    if (s < 0x4000u) { s <<= 2u; n <<= 2u; }
    if (s < 0x8000u) { s <<= 1u; n <<= 1u; }
    uint i = ((s & 0x7FFFu) + 0x40u) >> 7u;
    uint d = i + 0x100u;
    uint q = uint(float(0x40000u) / float(d));
    if (q * d > 0x40000u)
        q -= 1u;
    if ((q + 1u) * d <= 0x40000u)
        q += 1u;
    uint u = uint(max(0, int((q + 1u) / 2u) - 0x101)) + 0x101u;
    uint r = ((0x80u - u * s) >> 8u) & 0x1FFFFu;
    uint recip = (u * r + 0x80u) >> 8u;
    return mul_round16(recip, n);
}

// The console's (t + R v) >> 12 of one row, in two halves without overflow.
int mac_row(ivec4 m, ivec3 v)
{
    ivec3 hi = m.xyz >> 12;
    ivec3 lo = m.xyz & 4095;
    return (m.w >> 12) + (hi.x * v.x + hi.y * v.y + hi.z * v.z) +
           (((m.w & 4095) + (lo.x * v.x + lo.y * v.y + lo.z * v.z)) >> 12);
}

int square_times(int x, int times)
{
    for (int k = 0; k < times; k++)
        x = clamp((x * x) >> 12, 0, 0x7FFF);
    return x;
}

// A corner's lit colour: normal n under lighting node ln, base word, mesh and model.
ivec3 lit_colour(ivec3 n, int ln, int word, int mesh, int model)
{
    ivec3 ir, io;
    for (int i = 0; i < 3; i++) {
        ivec3 l = nl[ln * 3 + i].xyz;
        int d = (l.x * n.x + l.y * n.y + l.z * n.z) >> 12;
        io[i] = clamp(d, 0, 0x7FFF);
        if (model == 1) {
            int c = clamp(d, -0x1000, 0x7FFF);
            int hh = (min(c, 0x1000) + 0x1000) >> 1;
            ir[i] = max((hh * hh) >> 12, c);
        } else {
            ir[i] = io[i];
        }
    }
    int sq = min((word >> 24) & 255, 4);
    for (int i = 0; i < 3; i++) {
        ir[i] = square_times(ir[i], sq);
        io[i] = square_times(io[i], sq);
    }
    int cue = nl[ln * 3].w;
    ivec3 o;
    for (int j = 0; j < 3; j++) {
        ivec4 c = mi[mesh * 4 + j];
        ivec3 t = ivec3(c.x > 0 ? ir.x : io.x, c.y > 0 ? ir.y : io.y, c.z > 0 ? ir.z : io.z);
        ivec3 th = t >> 12, tl = t & 4095;
        int sum = c.w * 16 + (c.x * th.x + c.y * th.y + c.z * th.z) + ((c.x * tl.x + c.y * tl.y + c.z * tl.z) >> 12);
        int base = (word >> (8 * j)) & 255;
        int v = clamp((base * clamp(sum, 0, 0x7FFF)) >> 12, 0, 255);
        o[j] = v - ((v * cue) >> 12);
    }
    return o;
}

void main()
{
    int n = VERTEX_ID;
    int face = n >> 2, corner = n & 3;
    ivec4 g[8];
    for (int k = 0; k < 8; k++)
        g[k] = group_of(face, k);
    int count = g[7].y & 255;
    int flags = (g[7].y >> 8) & 255;
    int node = lo16(g[7].x);
    int row = hi16(g[7].x);
    int hidden = nl[node * 3 + 1].w;
    int mesh = nl[node * 3 + 2].w;
    ivec4 info = mi[mesh * 4 + 3]; // kind, h, lit, model
    vec4 view = mf[mesh * 2];      // scale x, scale y, top line, x shift
    vec4 view2 = mf[mesh * 2 + 1]; // near plane, own colour
    int h = info.y;
    int bias = (flags & FLAG_BIAS) != 0 ? 1 : 0;
    bool drop = hidden != 0 || count < 3;
    uvec4 tex = uvec4(uint(g[6].x) & 0xFFFFu, uint(g[6].x) >> 16u, uint(g[6].y) & 0xFFFFu, uint(g[6].y) >> 16u);
    uvec4 pal = uvec4(uint(g[6].z) & 0xFFFFu, uint(g[6].z) >> 16u, uint(g[6].w) & 0xFFFFu, uint(g[6].w) >> 16u);

    ivec3 pos[4];
    int pnode[4];
    for (int c = 0; c < 4; c++) {
        int a = c < 2 ? g[0][2 * c] : g[1][2 * (c - 2)];
        int b = c < 2 ? g[0][2 * c + 1] : g[1][2 * (c - 2) + 1];
        pos[c] = ivec3(lo16(a), hi16(a), lo16(b));
        pnode[c] = hi16(b);
    }

    vec4 clip = vec4(2.0, 2.0, 2.0, 1.0);
    if (info.x == 1) {
        ivec2 sp[4];
        int depth = 0;
        for (int c = 0; c < 4; c++) {
            int nn = pnode[c] * 3;
            int m1 = mac_row(nm[nn], pos[c]);
            int m2 = mac_row(nm[nn + 1], pos[c]);
            int m3 = mac_row(nm[nn + 2], pos[c]);
            int sz = clamp(m3, 0, 0xFFFF);
            uint q = gte_div(uint(h > 0 ? h : 384), uint(sz));
            int dh = int(q >> 16u), dl = int(q & 0xFFFFu);
            int ir1 = clamp(m1, -0x8000, 0x7FFF), ir2 = clamp(m2, -0x8000, 0x7FFF);
            int sx = clamp(OFX + ir1 * dh + ((ir1 * dl) >> 16), -1024, 1023);
            int sy = clamp(OFY + ir2 * dh + ((ir2 * dl) >> 16), -1024, 1023);
            sp[c] = ivec2(sx, sy);
            if (c == corner)
                depth = (sz * 341) >> 12;
        }
        ivec2 lo = sp[0], hi = sp[0];
        int area = 0;
        for (int c = 0; c < count && c < 4; c++) {
            lo = min(lo, sp[c]);
            hi = max(hi, sp[c]);
            ivec2 a = sp[c], b = sp[c + 1 == count ? 0 : c + 1];
            area += a.x * b.y - b.x * a.y;
        }
        if (hi.x - lo.x > 1023 || hi.y - lo.y > 511 || ((flags & FLAG_DOUBLE) == 0 && area <= 0))
            drop = true;
        vec2 p = vec2((float(sp[corner].x) + view.w) * view.x, (float(sp[corner].y) - view.z) * view.y);
        p = floor(p * 16.0 + 0.5) / 16.0;
        int d = max(depth - bias, 0);
        float z = d < 17 ? 0.5 * (1.0 - 192.0 / (17.0 * DEPTH_UNIT)) * float(d) / 17.0
                         : 0.5 * (1.0 - 192.0 / (float(d) * DEPTH_UNIT));
        if (uOrdered == 1)
            z = aOrder;
        else if (uOrdered == 2)
            z = max(z - aOrder, 0.0);
#ifdef VULKAN
        clip = vec4(p.x / uSize.x * 2.0 - 1.0, p.y / uSize.y * 2.0 - 1.0, z, 1.0);
#else
        clip = vec4(p.x / uSize.x * 2.0 - 1.0, p.y / uSize.y * 2.0 - 1.0, 2.0 * z - 1.0, 1.0);
#endif
    } else {
        float near = view2.x;
        float fh = float(h > 0 ? h : 384);
        vec3 v[4];
        for (int c = 0; c < 4; c++) {
            int nn = pnode[c] * 3;
            vec3 pt = vec3(pos[c]);
            for (int i = 0; i < 3; i++) {
                vec4 r = intBitsToFloat(nm[nn + i]);
                v[c][i] = dot(r.xyz, pt) + r.w;
            }
        }
        // The face cut at the near plane decides its size and winding.
        vec2 lo = vec2(1e30), hi = vec2(-1e30);
        float area = 0.0;
        int kept = 0;
        vec2 first = vec2(0.0), prev = vec2(0.0);
        for (int c = 0; c < count && c < 4; c++) {
            vec3 a = v[c], b = v[c + 1 == count ? 0 : c + 1];
            for (int s = 0; s < 2; s++) {
                vec3 q;
                if (s == 0) {
                    if (a.z < near)
                        continue;
                    q = a;
                } else {
                    if ((a.z < near) == (b.z < near))
                        continue;
                    q = a + (b - a) * ((near - a.z) / (b.z - a.z));
                    q.z = near;
                }
                float k = fh / max(q.z, near);
                vec2 sp = vec2(float(OFX) + q.x * k, float(OFY) + q.y * k);
                lo = min(lo, sp);
                hi = max(hi, sp);
                if (kept == 0)
                    first = sp;
                else
                    area += prev.x * sp.y - sp.x * prev.y;
                prev = sp;
                kept++;
            }
        }
        area += prev.x * first.y - first.x * prev.y;
        if (kept < 3 || hi.x - lo.x > 1023.0 || hi.y - lo.y > 511.0 || ((flags & FLAG_DOUBLE) == 0 && area <= 0.0))
            drop = true;
        vec3 vc = v[corner];
        float sx = 2.0 * view.x / uSize.x, sy = 2.0 * view.y / uSize.y;
        float zc = 0.5 * (vc.z - near - float(bias) * DEPTH_UNIT * near / max(v[0].z, near));
        if (uOrdered == 2)
            zc -= aOrder * vc.z;
        float xc = ((float(OFX) + view.w) * sx - 1.0) * vc.z + vc.x * fh * sx;
        float yc = ((float(OFY) - view.z) * sy - 1.0) * vc.z + vc.y * fh * sy;
#ifdef VULKAN
        clip = vec4(xc, yc, zc, vc.z);
#else
        clip = vec4(xc, yc, 2.0 * zc - vc.z, vc.z);
#endif
    }
    if (pal.z != 2u && (row < 0 || row >= int(pal.y)))
        drop = true;

    // Colour: lit from the normal records, or the base words as they are.
    bool lit = (flags & FLAG_LIT) != 0 && info.z != 0;
    int own = int(view2.y);
    ivec3 col[4];
    bool vary = (flags & FLAG_SHADED) != 0 || (!lit && (flags & FLAG_BASE_VARY) != 0);
    bool lit_vary = lit && (flags & FLAG_REC_VARY) != 0;
    for (int c = 0; c < 4; c++) {
        if (c != corner && !(lit_vary && c < count))
            continue;
        int word = (flags & FLAG_MESH_COLOUR) != 0 ? own : g[4][c];
        if (lit) {
            int a = c < 2 ? g[2][2 * c] : g[3][2 * (c - 2)];
            int b = c < 2 ? g[2][2 * c + 1] : g[3][2 * (c - 2) + 1];
            col[c] = lit_colour(ivec3(lo16(a), hi16(a), lo16(b)), hi16(b), word, mesh, info.w);
        } else {
            col[c] = ivec3(word & 255, (word >> 8) & 255, (word >> 16) & 255);
        }
    }
    if (lit_vary)
        for (int c = 1; c < count && c < 4; c++)
            vary = vary || col[c] != col[0];

    int texel = g[5][corner];
    vUV = vec2(float(lo16(texel)), float(hi16(texel)));
    vCol = vec3(col[corner]); // 0..255, as the polygon shaders pass colours
    vTexF = tex;
    vPalF = vec4(1.0 / max(float(tex.z), 1.0), 1.0 / max(float(tex.w), 1.0), float(int(pal.x) + row), vary ? 1.0 : 0.0);
    vKill = uPass == 2 ? vec2(191.5 / 255.0, 2.0) : uPass == 1 ? vec2(0.25, 0.75) : vec2(0.25, 2.0);
    vScene = pal.w;
    gl_Position = drop ? vec4(2.0, 2.0, 2.0, 1.0) : clip;
}
