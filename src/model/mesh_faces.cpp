// The faces walk: every primitive of a console model (or every triangle of a
// glTF mesh) as one face record, with the companion records some kinds draw.
#include <cstring>
#include <iterator>

#include "codec/le_bytes.h"
#include "model/mesh.h"
#include "model/mesh_local.h"

namespace {

// Kinds in drawing order; kinds outside a list are never drawn.
constexpr int STAGE_SLOTS[] = {0x94, 0x96, 0x98, 0x9a, 0x9c, 0x9e, 0xa0, 0xa2, 0xa4,
                               0xa6, 0x8c, 0x8e, 0xac, 0xae, 0x90, 0x92, 0xb8, 0xba};
// The kinds match the stage list plus 0xb6, but the order differs, and the order of each list is
// the order in which a node's records reach the callback.
constexpr int CHAR_SLOTS[] = {0x94, 0x96, 0x9c, 0x9e, 0x98, 0x9a, 0xa4, 0xa6, 0xa0, 0xa2,
                              0x8c, 0x8e, 0xac, 0xae, 0x90, 0x92, 0xb6, 0xb8, 0xba};

// Shared by one pass over the mesh: the inputs stay as given and only count changes, through
// hand_over.
struct walk {
    const velk_mesh *mesh;
    const velk_mat4 *poses;
    const velk_face_texmap *texmap;
    velk_mesh_face_fn callback;
    void *user;
    int count;
};

void hand_over(walk *w, const velk_mesh_face *f)
{
    // A null callback still counts, so a caller can ask for the number of records first. The
    // record lives on the walk's stack, so a callback must copy what it wants to keep.
    if (w->callback)
        w->callback(f, w->user);
    w->count++;
}

// Where corner c's per-corner values sit: quads store them in reverse order.
int stored(int corners, int c)
{
    // A quad's corners 0, 1, 2, 3 read stored places 3, 2, 1, 0. This holds for shades and texture
    // coordinates; vertex bytes are read in plain order.
    return corners == 4 ? 3 - c : c;
}

bool is_mesh(const velk_mesh *m, int i)
{
    // The range test comes first because callers pass indexes read from links and import entries,
    // which may be -1.
    return i >= 0 && i < m->node_count && m->nodes[i].kind == VELK_NODE_MESH;
}

// Corner c of a face drawn by `node` from `mesh_node`'s block; false when an
// imported vertex cannot be resolved.
bool corner(walk *w, velk_mesh_face *f, int node, int mesh_node, int c, int byte)
{
    const velk_mesh *m = w->mesh;
    int owner = mesh_node, index = byte, corner_node = node;
    // A byte below the block's own vertex count is a local vertex; otherwise the byte itself, not
    // its excess, picks the import entry. With 40 own vertices in node 2, byte 41 reads entry 2 *
    // 256 + 41 = 553.
    if (byte >= m->parts[mesh_node].vert_count) {
        if (!m->import_table)
            return false;
        const velk_vertex_ref ref =
            m->import_table[static_cast<std::size_t>(mesh_node) * VELK_MESH_IMPORTS + static_cast<std::size_t>(byte)];
        if (!is_mesh(m, ref.node) || ref.vertex < 0 || ref.vertex >= m->parts[ref.node].vert_count)
            return false;
        // An imported corner follows the pose of the node that owns the vertex, while a local
        // corner follows the drawing node. So an instance moves its local corners by its own pose
        // but keeps imported ones with their owner.
        owner = corner_node = ref.node;
        index = ref.vertex;
    }
    const velk_mesh_part *part = &m->parts[owner];
    const std::uint8_t *v = m->data + part->verts + 8 * static_cast<std::size_t>(index);
    f->corner_node[c] = corner_node;
    for (int k = 0; k < 3; k++)
        f->model[c][k] = velk_le16_signed(v + 2 * k);
    if (w->poses) {
        const velk_vec3 p = mat_transform_point(w->poses[corner_node], v3(f->model[c][0], f->model[c][1], f->model[c][2]));
        f->posed[c][0] = p.x;
        f->posed[c][1] = p.y;
        f->posed[c][2] = p.z;
    } else {
        std::memcpy(f->posed[c], f->model[c], sizeof f->posed[c]);
    }
    // Numbers the vertex by its place in the model data, in units of 8 bytes: an array at offset
    // 0x100 and index 3 give 32 + 3 = 35. Instances of one mesh share these numbers. The mask
    // keeps the value from going negative, so it can't be mistaken for -1.
    f->vertex[c] = static_cast<std::int32_t>((static_cast<std::uint32_t>(index) + part->verts / 8) & 0x1FFFFFFF);
    return true;
}

void texture(walk *w, velk_mesh_face *f, const velk_slot_desc &k, const std::uint8_t *rec)
{
    const velk_face_texmap *t = w->texmap;
    f->textured = 1;
    for (int c = 0; c < k.corners; c++) {
        f->u[c] = rec[k.uv_at + 2 * stored(k.corners, c)];
        f->v[c] = rec[k.uv_at + 2 * stored(k.corners, c) + 1];
    }
    // The low five bits are the slot. A stage also takes the blend from bits 5 to 7 and the
    // palette row from bits 8 to 15: 0x0347 gives slot 7, blend 2 - 1 = 1 and row 3.
    const std::uint32_t page = velk_le16(rec + k.page_at);
    int slot = static_cast<int>(page & 31);
    if (t && (t->flags & VELK_TEXMAP_STAGE)) {
        int row = static_cast<int>((page >> 8) & 0xFF);
        const bool bound = slot < t->slot_count;
        if (!bound)
            slot = row = 0;
        // Tested again because slot 0 is itself out of range when the binding has no slots; the
        // texture id is then 0 and no origin is applied.
        const bool known = slot < t->slot_count;
        f->texture_slot = slot;
        f->palette_row = row;
        // Replaces the blend that read_face took from the record; a zero field becomes -1, opaque.
        f->blend = static_cast<int>((page >> 5) & 7) - 1;
        f->texture_id = known && t->ids ? t->ids[slot] : 0;
        if (known && t->origins)
            for (int c = 0; c < k.corners; c++) {
                // Makes the coordinates relative to the slot's origin; they can become negative.
                f->u[c] -= t->origins[slot].u;
                f->v[c] -= t->origins[slot].v;
            }
        return;
    }
    // Without the stage flag the slot is kept unclamped, the row has five bits and the blend from
    // read_face stands. The slot is set even with no binding, which velk_mesh_char_materials
    // relies on.
    f->texture_slot = slot;
    f->palette_row = static_cast<int>((page >> 8) & 31);
    if (!t)
        f->texture_id = 0;
    else if (slot == 2 && t->slot2_id)
        f->texture_id = t->slot2_id;
    else if (slot == 1 && t->slot1_id)
        f->texture_id = t->slot1_id;
    else
        f->texture_id = t->default_id;
}

// The untextured record drawn before a face of kinds 0x9c, 0x9e, 0xa4, 0xa6.
velk_mesh_face companion_of(const velk_mesh_face &f)
{
    // Copies position, colour mode and shades as they are now, so read_face must call this before
    // it changes them for the second record.
    velk_mesh_face c = f;
    c.companion = 1;
    c.textured = 0;
    c.texture_slot = -1;
    c.texture_id = 0;
    c.palette_row = 0;
    c.blend = -1;
    std::memset(c.u, 0, sizeof c.u);
    std::memset(c.v, 0, sizeof c.v);
    return c;
}

void read_face(walk *w, int node, int mesh_node, const velk_slot_desc &k, int number, const std::uint8_t *rec)
{
    velk_mesh_face f{};
    f.node = node;
    f.slot = k.code;
    f.number = number;
    f.corners = k.corners;
    for (int c = 0; c < 4; c++)
        f.vertex[c] = -1;
    // One unresolved corner drops the whole face before anything is handed over. The remaining
    // faces keep their array index as number, so numbers can have gaps.
    for (int c = 0; c < k.corners; c++)
        if (!corner(w, &f, node, mesh_node, c, rec[k.vert_at + c]))
            return;
    f.depth_corners[0] = static_cast<std::int8_t>(k.corners == 4 ? 1 : 0);
    f.depth_corners[1] = static_cast<std::int8_t>(k.corners == 4 ? 3 : 1);
    // The byte is stored one higher than the blend: 0 means opaque (-1), and 1 means blend 0.
    f.blend = k.blend_at >= 0 && rec[k.blend_at] ? rec[k.blend_at] - 1 : -1;
    f.texture_slot = -1;
    if (k.colour) {
        f.colour_mode = VELK_FACE_FIXED;
        f.colour[0] = rec[4];
        f.colour[1] = rec[5];
        f.colour[2] = rec[6];
    } else {
        f.colour_mode = VELK_FACE_LIT;
        // A flat face repeats its one shade index on every corner. Otherwise each corner has two
        // bytes, so corner 0 of a quad reads at 4 + 2 * 3 = 10.
        for (int c = 0; c < k.corners; c++)
            f.shade[c] = velk_le16_signed(rec + 4 + (k.flat ? 0 : 2 * stored(k.corners, c)));
    }
    if (k.uv_at >= 0)
        texture(w, &f, k, rec);
    if (k.shade2_at >= 0) {
        // The untextured record goes first with the first set of shades, then the textured one
        // with the second set. Both carry the same number and both count.
        const velk_mesh_face lit = companion_of(f);
        hand_over(w, &lit);
        for (int c = 0; c < k.corners; c++)
            f.shade[c] = velk_le16_signed(rec + k.shade2_at + 2 * stored(k.corners, c));
        hand_over(w, &f);
    } else if (k.code == 0xa4 || k.code == 0xa6) {
        const velk_mesh_face lit = companion_of(f);
        hand_over(w, &lit);
        // Here the shades belong to the companion alone; the textured record gets a fixed mid grey
        // instead.
        f.colour_mode = VELK_FACE_FIXED;
        f.colour[0] = f.colour[1] = f.colour[2] = 128;
        hand_over(w, &f);
    } else {
        hand_over(w, &f);
    }
}

void walk_disc(walk *w, const std::uint8_t *hidden)
{
    const velk_mesh *m = w->mesh;
    // No binding counts as a dancer, so the other list is used.
    const bool stage = w->texmap && (w->texmap->flags & VELK_TEXMAP_STAGE);
    const int *list = stage ? STAGE_SLOTS : CHAR_SLOTS;
    const int kinds = stage ? static_cast<int>(std::size(STAGE_SLOTS)) : static_cast<int>(std::size(CHAR_SLOTS));
    for (int o = 0; o < m->order_count; o++) {
        const int node = m->order[o];
        // An instance reads its faces from the linked node. The hidden byte is looked up for the
        // drawing node, so hiding a mesh node leaves its instances drawn.
        const int mesh_node = m->nodes[node].kind == VELK_NODE_INSTANCE ? m->nodes[node].link : node;
        if (!is_mesh(m, mesh_node) || (hidden && (hidden[node] & 1)))
            continue;
        const velk_mesh_part *part = &m->parts[mesh_node];
        for (int i = 0; i < kinds; i++) {
            const velk_slot_desc &k = velk_slot_desc_tbl[velk_slot_index(list[i])];
            const velk_mesh_slot &s = part->slots[velk_slot_index(list[i])];
            for (int j = 0; j < s.count; j++)
                read_face(w, node, mesh_node, k, j, m->data + s.offset + static_cast<std::size_t>(j) * s.stride);
        }
    }
}

void walk_gltf(walk *w, const std::uint8_t *hidden)
{
    const velk_mesh *m = w->mesh;
    // Corners may name a skin blend as well as a node, so the limit is the pose count, not the
    // node count.
    const int poses = velk_mesh_pose_count(m);
    const velk_face_texmap *t = w->texmap;
    for (int i = 0; m->tris && i < m->tri_count; i++) {
        const velk_gltf_face &tri = m->tris[i];
        if (tri.node < 0 || tri.node >= m->node_count || (hidden && (hidden[tri.node] & 1)) || (tri.skip & 1))
            continue;
        bool ok = true;
        for (int c = 0; c < 3; c++)
            ok = ok && tri.corner_pose[c] >= 0 && tri.corner_pose[c] < poses;
        if (!ok)
            continue;
        velk_mesh_face f{};
        f.node = tri.node;
        f.number = i;
        f.corners = 3;
        for (int c = 0; c < 4; c++)
            f.vertex[c] = -1;
        for (int c = 0; c < 3; c++) {
            f.corner_node[c] = tri.corner_pose[c];
            std::memcpy(f.model[c], tri.pos[c], sizeof f.model[c]);
            const velk_vec3 p = w->poses ? velk_mesh_corner_point(m, w->poses, tri.corner_pose[c], tri.pos[c][0],
                                                                  tri.pos[c][1], tri.pos[c][2])
                                         : v3(tri.pos[c][0], tri.pos[c][1], tri.pos[c][2]);
            f.posed[c][0] = p.x;
            f.posed[c][1] = p.y;
            f.posed[c][2] = p.z;
            f.u[c] = tri.u[c];
            f.v[c] = tri.v[c];
        }
        f.depth_corners[0] = f.depth_corners[1] = -1;
        // The stage flag plays no part here: a slot needs only a binding with an id list that
        // covers it. Otherwise the face is handed over untextured, with its coordinates still
        // filled in.
        if (t && tri.texture_slot >= 0 && tri.texture_slot < t->slot_count && t->ids) {
            f.textured = 1;
            f.texture_slot = tri.texture_slot;
            f.texture_id = t->ids[tri.texture_slot];
        } else {
            f.texture_slot = -1;
        }
        f.blend = tri.blend;
        // The first corner alone decides whether the triangle is lit; the others are copied even
        // when they are -1.
        if (tri.shade[0] >= 0 && tri.shade[0] < m->shade_count) {
            f.colour_mode = VELK_FACE_LIT;
            for (int c = 0; c < 3; c++) {
                f.gltf_shade[c] = tri.shade[c];
                // The 16-bit field can't hold large indexes: 40000 becomes -1 here while
                // gltf_shade keeps 40000.
                f.shade[c] = static_cast<std::int16_t>(tri.shade[c] >= 0 && tri.shade[c] <= 32767 ? tri.shade[c] : -1);
            }
        } else {
            f.colour_mode = VELK_FACE_FIXED;
        }
        f.colour[0] = tri.r;
        f.colour[1] = tri.g;
        f.colour[2] = tri.b;
        f.double_sided = tri.double_sided;
        f.flags = tri.flags;
        hand_over(w, &f);
    }
}

void highest_slot(const velk_mesh_face *f, void *user)
{
    int *high = static_cast<int *>(user);
    if (f->textured && f->texture_slot > *high)
        *high = f->texture_slot;
}

// The sum over a skin blend's joints of weight x (joint pose x inverse bind).
velk_mat4 blend_matrix(const velk_mesh *mesh, const velk_mat4 *poses, const velk_skin_blend &b)
{
    // Starts from zero, and a joint outside the node range adds nothing. The weights are not
    // rescaled: if a joint of weight 0.25 is skipped, the rest still sum to 0.75.
    velk_mat4 out{};
    for (int j = 0; j < b.count && j < 4; j++) {
        if (b.joints[j] < 0 || b.joints[j] >= mesh->node_count)
            continue;
        const velk_mat4 m = mat_mul(poses[b.joints[j]], b.inv_bind[j]);
        for (int e = 0; e < 16; e++)
            out.m[e] += b.weights[j] * m.m[e];
    }
    return out;
}

} // namespace

int velk_mesh_faces(const velk_mesh *mesh, const velk_mat4 *poses, const velk_face_texmap *texmap,
                    const std::uint8_t *hidden, velk_mesh_face_fn callback, void *user)
{
    if (!mesh || mesh->node_count <= 0)
        return 0;
    walk w{mesh, poses, texmap, callback, user, 0};
    if (mesh->gltf)
        walk_gltf(&w, hidden);
    else if (mesh->data)
        walk_disc(&w, hidden);
    return w.count;
}

int velk_mesh_char_materials(const velk_mesh *mesh)
{
    int high = 0;
    // With no binding, texture() reports the raw slot, 0 to 31. A result of 0 can mean slot 0 or
    // no textured face.
    if (mesh && !mesh->gltf)
        velk_mesh_faces(mesh, nullptr, nullptr, nullptr, highest_slot, &high);
    return high;
}

int velk_mesh_pose_count(const velk_mesh *mesh)
{
    if (!mesh)
        return 0;
    // Nodes come first, then blends: 20 nodes and 6 blends need 26 matrices, with blend 0 at index
    // 20.
    return mesh->node_count + (mesh->gltf ? mesh->blend_count : 0);
}

void velk_mesh_blend_poses(const velk_mesh *mesh, velk_mat4 *poses)
{
    if (!mesh || !poses || !mesh->gltf || !mesh->blends)
        return;
    // The node poses must already be filled. Blends read only those and write past them, so their
    // order doesn't matter.
    for (int i = 0; i < mesh->blend_count; i++)
        poses[mesh->node_count + i] = blend_matrix(mesh, poses, mesh->blends[i]);
}

velk_vec3 velk_mesh_corner_point(const velk_mesh *mesh, const velk_mat4 *poses, int index, float x, float y,
                                 float z)
{
    const velk_vec3 p = v3(x, y, z);
    // A missing input or an index out of range returns the point unmoved.
    if (!mesh || !poses || index < 0)
        return p;
    if (index < mesh->node_count)
        return mat_transform_point(poses[index], p);
    const int b = index - mesh->node_count;
    // The blend is worked out from the node poses on each call, so the entries written by
    // velk_mesh_blend_poses are not needed here.
    if (mesh->gltf && mesh->blends && b < mesh->blend_count)
        return mat_transform_point(blend_matrix(mesh, poses, mesh->blends[b]), p);
    return p;
}
