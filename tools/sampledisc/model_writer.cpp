// Console model writer: primitive records by the kinds' strides and offsets
// (quads keep their shades and texels in reverse corner order), blocks in the
// loader's visiting order, shade indices counted over the model's mesh nodes.
#include "sampledisc/model_writer.h"

namespace {

// Serialises a tree of model nodes into one byte buffer. sd_model_build links the nodes by index,
// writes the link table, then walks the tree and appends each node's body followed by its
// transform. Mesh bodies go through put_mesh, which sorts faces by kind and has put_face fill each
// record from the offsets in KINDS, where -1 marks a field the kind lacks. Shade bases must be
// known before the walk, because faces store indices that count over the whole model. A node that
// can't be written makes the whole build return an empty buffer.
struct kind_desc {
    int code, stride, corners, vert_at, uv_at, page_at, shade2_at;
    bool colour, flat;
    int blend_at;
};

// The 24 kinds in slot-code order (the arrays follow each other so).
constexpr kind_desc KINDS[24] = {
    {0x8c, 8, 3, 1, -1, -1, -1, false, true, -1},   {0x8e, 8, 4, 0, -1, -1, -1, false, true, -1},
    {0x90, 16, 3, 1, 8, 14, -1, false, true, -1},   {0x92, 16, 4, 0, 6, 14, -1, false, true, -1},
    {0x94, 20, 3, 1, 12, 18, -1, false, false, -1}, {0x96, 24, 4, 0, 12, 20, -1, false, false, -1},
    {0x98, 12, 3, 1, -1, -1, -1, false, false, -1}, {0x9a, 12, 4, 0, -1, -1, -1, false, false, -1},
    {0x9c, 24, 3, 1, 16, 22, 10, false, false, -1}, {0x9e, 32, 4, 0, 20, 28, 12, false, false, -1},
    {0xa0, 16, 3, 1, 8, 14, -1, true, false, -1},   {0xa2, 20, 4, 0, 8, 16, -1, true, false, -1},
    {0xa4, 20, 3, 1, 12, 18, -1, false, false, -1}, {0xa6, 24, 4, 0, 12, 20, -1, false, false, -1},
    {0xa8, 16, 0, -1, -1, -1, -1, false, false, -1}, {0xaa, 20, 0, -1, -1, -1, -1, false, false, -1},
    {0xac, 8, 3, 1, -1, -1, -1, true, false, -1},   {0xae, 8, 4, 0, -1, -1, -1, true, false, -1},
    {0xb0, 8, 0, -1, -1, -1, -1, false, false, -1},  {0xb2, 8, 0, -1, -1, -1, -1, false, false, -1},
    {0xb4, 12, 0, -1, -1, -1, -1, false, false, -1}, {0xb6, 16, 4, 0, -1, -1, -1, false, false, 12},
    {0xb8, 8, 3, 1, -1, -1, -1, true, false, 7},    {0xba, 8, 4, 0, -1, -1, -1, true, false, 7},
};

int kind_index(int code)
{
    // The index found here is also the kind's slot in by_kind and in the header's counts, so the
    // table order is part of the output.
    for (int i = 0; i < 24; i++)
        if (KINDS[i].code == code)
            return i;
    return -1;
}

void put_s16(std::uint8_t *p, int v)
{
    // Low byte first; the cast to unsigned gives a negative value its two's complement bytes.
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(static_cast<unsigned>(v) >> 8);
}

// One primitive record; shade indices shifted by the node's base.
bool put_face(const sd_face &f, const kind_desc &k, int base, std::uint8_t *rec)
{
    // Expects rec zeroed and at least k.stride bytes long: bytes that no branch writes, such as
    // byte 0 of a triangle, keep their zero.
    const int n = k.corners;
    for (int c = 0; c < n; c++)
        rec[k.vert_at + c] = f.v[c];
    // Stored position of corner c: quads keep per-corner values reversed.
    auto slot = [n](int c) { return n == 4 ? 3 - c : c; };
    // Coloured kinds hold the colour itself in bytes 4..6 and take no shade index, so base doesn't
    // affect them.
    if (k.colour) {
        rec[4] = f.rgb[0];
        rec[5] = f.rgb[1];
        rec[6] = f.rgb[2];
    } else if (k.flat) {
        put_s16(rec + 4, base + f.shade[0]);
    } else {
        // In a quad, corner 0 lands in slot 3 (bytes 10 and 11) and corner 3 in slot 0 (bytes 4
        // and 5); a triangle keeps its order.
        for (int c = 0; c < n; c++)
            put_s16(rec + 4 + 2 * slot(c), base + f.shade[c]);
    }
    if (k.shade2_at >= 0)
        for (int c = 0; c < n; c++)
            put_s16(rec + k.shade2_at + 2 * slot(c), base + f.shade2[c]);
    // Each corner takes two bytes, u then t. For kind 0x9e, corner 0 goes to 20 + 2 * 3 = 26 and
    // 27, and the page follows at 28, low byte first.
    if (k.uv_at >= 0) {
        for (int c = 0; c < n; c++) {
            rec[k.uv_at + 2 * slot(c)] = f.u[c];
            rec[k.uv_at + 2 * slot(c) + 1] = f.t[c];
        }
        rec[k.page_at] = static_cast<std::uint8_t>(f.page);
        rec[k.page_at + 1] = static_cast<std::uint8_t>(f.page >> 8);
    }
    if (k.blend_at >= 0)
        rec[k.blend_at] = f.blend;
    return true;
}

void put_transform(sd_bytes &out, const sd_mnode &n)
{
    // Each triple is padded with a zero to four values, so a transform takes 8 + 16 + 16 = 40
    // bytes.
    for (int i = 0; i < 3; i++)
        sd_put16(out, static_cast<std::uint16_t>(n.rot[i]));
    sd_put16(out, 0);
    for (int i = 0; i < 3; i++)
        sd_put32(out, static_cast<std::uint32_t>(n.scale[i]));
    sd_put32(out, 0);
    for (int i = 0; i < 3; i++)
        sd_put32(out, static_cast<std::uint32_t>(n.trans[i]));
    sd_put32(out, 0);
}

std::size_t normal_count(const sd_mnode &n)
{
    std::size_t c = 0;
    // Plain and squared groups both count, since faces index the normals of either.
    for (const sd_shade_group &g : n.groups)
        c += g.normals.size();
    return c;
}

bool put_mesh(sd_bytes &out, const sd_mnode &n, int base, int *faces)
{
    // Face records name their vertices with single bytes. A false return may leave a partial node
    // in out, which the caller then discards.
    if (n.verts.size() > 255)
        return false;
    // Kept as an offset because out grows below and the header is filled in place; header bytes
    // not set stay zero.
    const std::size_t start = out.size();
    out.resize(start + 240, 0);
    sd_set32(out, start, SD_NODE_MESH);
    std::size_t plain = 0, squared = 0;
    // Counts groups, not normals; each group carries its own normal count further down.
    for (const sd_shade_group &g : n.groups)
        (g.squared ? squared : plain)++;
    sd_set32(out, start + 116, static_cast<std::uint32_t>(n.verts.size()));
    sd_set32(out, start + 124, static_cast<std::uint32_t>(plain));
    sd_set32(out, start + 128, static_cast<std::uint32_t>(squared));
    sd_set32(out, start + 132, static_cast<std::uint32_t>(n.exports.size()));
    sd_set32(out, start + 136, static_cast<std::uint32_t>(n.imports.size()));
    // The pointers refer to n.faces, which stays unchanged here. Faces of one kind keep their
    // relative order.
    std::vector<const sd_face *> by_kind[24];
    for (const sd_face &f : n.faces) {
        const int k = kind_index(f.kind);
        // Kinds with no corners have no vertex offset in KINDS, so put_face couldn't lay them out.
        if (k < 0 || KINDS[k].corners == 0)
            return false;
        by_kind[k].push_back(&f);
    }
    for (int k = 0; k < 24; k++) {
        // The header has 16 bits for each count: slot 3 (kind 0x92), for instance, is at 140 + 6 =
        // 146.
        if (by_kind[k].size() > 0xFFFF)
            return false;
        sd_set16(out, start + 140 + 2 * static_cast<std::size_t>(k), static_cast<std::uint32_t>(by_kind[k].size()));
    }
    for (const auto &v : n.verts) {
        for (int i = 0; i < 3; i++)
            sd_put16(out, static_cast<std::uint16_t>(v[i]));
        sd_put16(out, 0);
    }
    // All plain groups come before the squared ones, whatever their order in n.groups, to match
    // the two separate counts in the header.
    for (int pass = 0; pass < 2; pass++)
        for (const sd_shade_group &g : n.groups) {
            if (g.squared != (pass == 1))
                continue;
            sd_put32(out, g.colour);
            sd_put32(out, static_cast<std::uint32_t>(g.normals.size()));
            for (const auto &nv : g.normals) {
                for (int i = 0; i < 3; i++)
                    sd_put16(out, static_cast<std::uint16_t>(nv[i]));
                sd_put16(out, 0);
            }
        }
    for (std::uint32_t w : n.exports)
        sd_put32(out, w);
    for (std::uint32_t w : n.imports)
        sd_put32(out, w);
    for (int k = 0; k < 24; k++)
        for (const sd_face *f : by_kind[k]) {
            // 32 bytes hold the longest stride in KINDS; only the kind's own stride is appended.
            std::uint8_t rec[32] = {};
            put_face(*f, KINDS[k], base, rec);
            sd_put_bytes(out, rec, static_cast<std::size_t>(KINDS[k].stride));
            ++*faces;
        }
    return true;
}

// A shadow piece: a 76-byte header (vertex count at +16, triangle and quad
// counts at +20 and +22), the vertices, the triangles {0, i0, i1, i2}, then
// the quads {i0, i1, i2, i3}, 8 bytes each.
bool put_shadow(sd_bytes &out, const sd_mnode &n)
{
    // Indices are bytes, so 256 vertices (0..255) is the most a piece can address.
    if (n.verts.empty() || n.verts.size() > 256)
        return false;
    std::vector<const sd_face *> tris, quads;
    for (const sd_face &f : n.faces) {
        if (f.kind != SD_PRIM_F3 && f.kind != SD_PRIM_F4)
            return false;
        (f.kind == SD_PRIM_F3 ? tris : quads).push_back(&f);
    }
    const std::size_t start = out.size();
    sd_put32(out, SD_NODE_SHADOW);
    // The size is taken from start, so the kind word already written is part of the 76 bytes.
    out.resize(start + 76, 0);
    sd_set32(out, start + 16, static_cast<std::uint32_t>(n.verts.size()));
    sd_set16(out, start + 20, static_cast<std::uint32_t>(tris.size()));
    sd_set16(out, start + 22, static_cast<std::uint32_t>(quads.size()));
    for (const auto &v : n.verts) {
        for (int k = 0; k < 3; k++)
            sd_put16(out, static_cast<std::uint16_t>(v[static_cast<std::size_t>(k)]));
        sd_put16(out, 0);
    }
    // Only the vertex indices of a shadow face are written; its shades, colour and texels are
    // ignored, and it isn't added to the model's face count.
    for (const sd_face *f : tris) {
        sd_put8(out, 0);
        for (int k = 0; k < 3; k++)
            sd_put8(out, f->v[k]);
        sd_put32(out, 0);
    }
    for (const sd_face *f : quads) {
        for (int k = 0; k < 4; k++)
            sd_put8(out, f->v[k]);
        sd_put32(out, 0);
    }
    return true;
}

} // namespace

sd_mnode sd_mnode_make(int parent, int kind, int tx, int ty, int tz)
{
    sd_mnode n{};
    n.parent = parent;
    n.kind = kind;
    // An instance node needs a real target set afterwards, since the build writes this as a
    // distance from the node.
    n.instance_of = -1;
    n.scale[0] = n.scale[1] = n.scale[2] = 4096;
    n.trans[0] = tx;
    n.trans[1] = ty;
    n.trans[2] = tz;
    return n;
}

sd_bytes sd_model_build(const sd_model &model, int *faces_out)
{
    const int n = static_cast<int>(model.nodes.size());
    // Cleared first, so a failed build reports no faces.
    if (faces_out)
        *faces_out = 0;
    // An empty result is the failure signal; a successful one has at least the node count.
    if (n < 1 || n > 128)
        return {};
    // Links from the parents: children and roots chained in index order.
    std::vector<int> sibling(n, -1), child(n, -1), next_root(n, -1);
    int last_root = -1;
    std::vector<int> last_child(n, -1);
    for (int i = 0; i < n; i++) {
        const int p = model.nodes[i].parent;
        // A parent must precede its children, which rules out cycles and forces node 0 to be a
        // root.
        if (p >= i)
            return {};
        if (p < 0) {
            if (last_root >= 0)
                next_root[last_root] = i;
            else if (i != 0)
                return {};
            last_root = i;
        } else {
            // With parents -1, 0, 0, node 1 becomes child[0] and node 2 becomes sibling[1].
            if (last_child[p] >= 0)
                sibling[last_child[p]] = i;
            else
                child[p] = i;
            last_child[p] = i;
        }
    }
    sd_bytes out;
    sd_put32(out, static_cast<std::uint32_t>(n));
    // The link table is in index order, unlike the bodies after it; a missing link is written as
    // -1, all bits set.
    for (int i = 0; i < n; i++) {
        sd_put32(out, static_cast<std::uint32_t>(model.nodes[i].parent));
        sd_put32(out, static_cast<std::uint32_t>(sibling[i]));
        sd_put32(out, static_cast<std::uint32_t>(child[i]));
        sd_put32(out, static_cast<std::uint32_t>(next_root[i]));
    }
    // Shade bases: the records run over the mesh nodes in index order.
    std::vector<int> base(n, 0);
    int shades = 0;
    for (int i = 0; i < n; i++) {
        // Taken before the node's own normals are added: meshes with 10 and 5 normals get bases 0
        // and 10. Other kinds add nothing.
        base[i] = shades;
        if (model.nodes[i].kind == SD_NODE_MESH)
            shades += static_cast<int>(normal_count(model.nodes[i]));
    }
    // Keeps every base within the signed 16-bit range of a stored shade index.
    if (shades > 32767)
        return {};
    // The loader's visit: a stack seeded with the root chain (node 0 on top);
    // after a node, its first child and then its next sibling are pushed.
    std::vector<int> stack, roots;
    for (int r = 0; r >= 0 && roots.size() < 128; r = next_root[r])
        roots.push_back(r);
    // Pushed in reverse so that node 0 is popped first.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back(*it);
    std::vector<bool> read(n, false);
    int faces = 0;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        // Missing links are pushed as -1 and dropped here.
        if (i < 0 || i >= n || read[i])
            continue;
        read[i] = true;
        const sd_mnode &node = model.nodes[i];
        switch (node.kind) {
        case SD_NODE_EMPTY:
            sd_put32(out, SD_NODE_EMPTY);
            break;
        case SD_NODE_MESH:
            if (!put_mesh(out, node, base[i], &faces))
                return {};
            break;
        case SD_NODE_INSTANCE:
            sd_put32(out, SD_NODE_INSTANCE);
            // Relative to this node: node 5 repeating node 2 stores -3.
            sd_put32(out, static_cast<std::uint32_t>(node.instance_of - i));
            break;
        case SD_NODE_POINTS:
            sd_put32(out, SD_NODE_POINTS);
            sd_put32(out, 0);
            sd_put32(out, static_cast<std::uint32_t>(node.points.size()));
            for (const auto &p : node.points)
                for (int k = 0; k < 4; k++)
                    sd_put16(out, static_cast<std::uint16_t>(p[k]));
            break;
        case SD_NODE_SHADOW:
            if (!put_shadow(out, node))
                return {};
            break;
        default:
            return {};
        }
        put_transform(out, node);
        // The sibling is pushed last and so is visited before the child. With parents -1, 0, 1, 0
        // the bodies come out as 0, 1, 3, 2.
        stack.push_back(child[i]);
        stack.push_back(sibling[i]);
    }
    // A node the walk didn't reach would be in the link table without a body.
    for (int i = 0; i < n; i++)
        if (!read[i])
            return {};
    if (faces_out)
        *faces_out = faces;
    return out;
}
