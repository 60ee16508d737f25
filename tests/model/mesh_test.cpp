// Disc meshes: the sample disc's models against their manifest and design
// (node, face and walk counts, face fields), hostile data, the link and import
// rules, the kinds' companion records and bindings, and glTF triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "codec/le_bytes.h"
#include "model/mesh.h"
#include "model/model_fixture.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Kinds whose own record must come out textured, with texels and a texture slot. The untextured
// companion that goes before some of them is checked apart from this set.
const std::set<int> TEXTURED = {0x90, 0x92, 0x94, 0x96, 0x9c, 0x9e, 0xa0, 0xa2, 0xa4, 0xa6};
// Kinds walked with the design face's own rgb as a fixed colour. 0xa4 is left out: its textured
// record has a fixed colour too, but grey 128 and not the design's rgb.
const std::set<int> COLOURED = {0xa0, 0xa2, 0xac, 0xae, 0xb8, 0xba};
// Kinds lit by a single shade record: each corner is expected to carry the number of the face's
// first one.
const std::set<int> FLAT = {0x8c, 0x8e, 0x90, 0x92};
// Kinds for which one design face gives two walk records, the companion and then the face itself.
const std::set<int> COMPANIONS = {0x9c, 0x9e, 0xa4, 0xa6};
// The stage and dancer sets differ only in 0xb6, which stages leave out. Being sets, they say
// nothing of the order of the walk; KindsCompanionsAndLists checks that.
const std::set<int> STAGE_KINDS = {0x94, 0x96, 0x98, 0x9a, 0x9c, 0x9e, 0xa0, 0xa2, 0xa4,
                                   0xa6, 0x8c, 0x8e, 0xac, 0xae, 0x90, 0x92, 0xb8, 0xba};
const std::set<int> DANCER_KINDS = {0x94, 0x96, 0x9c, 0x9e, 0x98, 0x9a, 0xa4, 0xa6, 0xa0, 0xa2,
                                    0x8c, 0x8e, 0xac, 0xae, 0x90, 0x92, 0xb6, 0xb8, 0xba};

using mdt::mesh_holder;

// Gathers a walk into a vector. The lambda captures nothing, so it converts to a plain function
// pointer, and the vector reaches it through the user pointer. Records are copied, so they can be
// compared after the walk has ended.
std::vector<velk_mesh_face> walk(const velk_mesh *m, const velk_mat4 *poses, const velk_face_texmap *t,
                                 const std::uint8_t *hidden = nullptr, int *count = nullptr)
{
    std::vector<velk_mesh_face> out;
    const int n = velk_mesh_faces(
        m, poses, t, hidden,
        [](const velk_mesh_face *f, void *u) { static_cast<std::vector<velk_mesh_face> *>(u)->push_back(*f); }, &out);
    if (count)
        *count = n;
    // The returned count must equal the number of callbacks made, so each test that walks through
    // this helper checks that as well.
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

// Shade records are numbered over the mesh nodes in index order.
int shade_base(const sd_model &d, int node)
{
    int base = 0;
    // Instances are passed over because they add no shade records of their own. A face drawn
    // through an instance is numbered from the base of the node it draws, so callers pass that
    // node and not the instance.
    for (int i = 0; i < node; i++)
        if (d.nodes[static_cast<std::size_t>(i)].kind == SD_NODE_MESH)
            for (const sd_shade_group &g : d.nodes[static_cast<std::size_t>(i)].groups)
                base += static_cast<int>(g.normals.size());
    return base;
}

// The node whose geometry is drawn at this index: the node itself or, for an instance, the one it
// refers to. Only one step is followed, so an instance must name a node that holds the faces.
const sd_mnode &drawn(const sd_model &d, int node)
{
    const sd_mnode &n = d.nodes[static_cast<std::size_t>(node)];
    return n.kind == SD_NODE_INSTANCE ? d.nodes[static_cast<std::size_t>(n.instance_of)] : n;
}

// The j-th design face of a kind in a node's list.
const sd_face *design_face(const sd_mnode &n, int kind, int j)
{
    // The && stops j from falling on faces of another kind. With j = 1 the first match compares 1
    // and leaves 0, and the second match compares 0 and is returned.
    for (const sd_face &f : n.faces)
        if (f.kind == kind && j-- == 0)
            return &f;
    return nullptr;
}

// A corner's vertex in the design: its own, or the one exported under the
// global id its import slot names; the node it comes from.
std::array<std::int16_t, 3> design_vertex(const sd_model &d, int mesh_node, int byte, int *from)
{
    const sd_mnode &n = d.nodes[static_cast<std::size_t>(mesh_node)];
    // Corner bytes below the vertex count are the node's own vertices; higher ones name import
    // slots. With four vertices, 3 is the last own vertex and 4 the first possible slot.
    if (byte < static_cast<int>(n.verts.size())) {
        *from = -1;
        return n.verts[static_cast<std::size_t>(byte)];
    }
    // An import word holds the slot above bit 16 and the global id below; an export word holds the
    // id above and the vertex index below. Import 4 << 16 | 9 and export 9 << 16 | 2 therefore
    // lead slot 4 to the exporter's vertex 2.
    for (std::uint32_t w : n.imports)
        if (static_cast<int>(w >> 16) == byte)
            for (std::size_t e = 0; e < d.nodes.size(); e++)
                for (std::uint32_t x : d.nodes[e].exports)
                    if ((x >> 16) == (w & 0xFFFF)) {
                        *from = static_cast<int>(e);
                        return d.nodes[e].verts[x & 0xFFFF];
                    }
    // This failure doesn't stop the test: the caller goes on with a vertex of zeros, and from
    // keeps the value it had before the call.
    ADD_FAILURE() << "no export for slot " << byte;
    return {};
}

int expected_walk(const sd_model &d, const std::set<int> &kinds, int *companions)
{
    int count = 0;
    *companions = 0;
    for (std::size_t i = 0; i < d.nodes.size(); i++) {
        if (d.nodes[i].kind != SD_NODE_MESH && d.nodes[i].kind != SD_NODE_INSTANCE)
            continue;
        // Faces are taken through drawn(), so a mesh with two instances counts three times here,
        // while the manifest's face total counts it once.
        for (const sd_face &f : drawn(d, static_cast<int>(i)).faces)
            if (kinds.count(f.kind)) {
                // A face of a companion kind adds 2 to the walk and 1 to the companions; another
                // listed kind adds 1 and 0.
                count += 1 + static_cast<int>(COMPANIONS.count(f.kind));
                *companions += static_cast<int>(COMPANIONS.count(f.kind));
            }
    }
    return count;
}

TEST(Mesh, SampleDiscModelsLoadToTheirManifestAndDesign)
{
    const auto rows = sdt::manifest_rows("models");
    // A stage's model, each dancer's in both costumes, and the companion in
    // both of its dancer's mesh archives.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(SD_STAGES + 2 * SD_DANCERS + 2));
    for (const sdt::row &r : rows) {
        SCOPED_TRACE(r[0]);
        const bytes data = mdt::entry(r[0], static_cast<int>(sdt::num(r[1])));
        mesh_holder h;
        ASSERT_EQ(velk_mesh_load(h.m, data.data(), data.size()), 1);
        EXPECT_EQ(h.m->node_count, sdt::num(r[2]));
        // Each node has a place in the visiting order, so the links of these models leave none
        // unreached.
        EXPECT_EQ(h.m->order_count, h.m->node_count);
        const mdt::model_source src = mdt::source_of(r[0], static_cast<int>(sdt::num(r[1])));
        const sd_model d = mdt::design_of(src);
        // Faces by kind, from the design and from the loaded slots. Instances are left out on both
        // sides, so shared geometry is counted once.
        std::map<int, int> want, got;
        for (const sd_mnode &n : d.nodes)
            if (n.kind == SD_NODE_MESH)
                for (const sd_face &f : n.faces)
                    want[f.kind]++;
        int total = 0;
        for (int i = 0; i < h.m->node_count; i++)
            if (h.m->nodes[i].kind == VELK_NODE_MESH)
                for (int k = 0; k < VELK_MESH_SLOTS; k++)
                    if (h.m->parts[i].slots[k].count) {
                        // Slot k holds kind 0x8c + 2k, so slot 8 is 0x9c. Empty slots are skipped
                        // above because indexing the map would add a zero entry, and the maps
                        // would then differ though the counts agree.
                        got[0x8c + 2 * k] += h.m->parts[i].slots[k].count;
                        total += h.m->parts[i].slots[k].count;
                    }
        EXPECT_EQ(total, sdt::num(r[3]));
        EXPECT_EQ(got, want);
        // The walk: a stage's kinds under a stage binding, a dancer's without,
        // each 0x9c, 0x9e, 0xa4 and 0xa6 face preceded by its companion.
        const bool stage = src.stage >= 0;
        velk_face_texmap t{};
        // The stage flag alone picks the list of kinds. The binding has no slots here, which
        // changes the texture fields but not the number of records.
        t.flags = stage ? std::uint32_t{VELK_TEXMAP_STAGE} : 0u;
        int companions = 0;
        const int expected = expected_walk(d, stage ? STAGE_KINDS : DANCER_KINDS, &companions);
        const std::vector<velk_mesh_face> faces = walk(h.m, nullptr, &t);
        EXPECT_EQ(static_cast<int>(faces.size()), expected);
        EXPECT_EQ(std::count_if(faces.begin(), faces.end(), [](const velk_mesh_face &f) { return f.companion; }),
                  companions);
        // With no callback the walk still returns the full count, so a caller can size a buffer
        // before filling it.
        EXPECT_EQ(velk_mesh_faces(h.m, nullptr, &t, nullptr, nullptr, nullptr), expected);
    }
}

// Every record of a dancer's walk against its design face: corners (own and
// imported), posed positions, texels and shades in corner order, colours and
// the texture binding; then a stage's faces under its binding.
TEST(Mesh, WalkedFacesMatchTheDesign)
{
    for (int costume = 0; costume < 2; costume++) {
        const mdt::model_source src{-1, 3, costume};
        const std::string path = sd_dancer_mesh_path(src.dancer, costume);
        const sd_model d = mdt::design_of(src);
        const bytes data = mdt::entry(path, 0);
        mesh_holder h;
        ASSERT_EQ(velk_mesh_load(h.m, data.data(), data.size()), 1);
        std::vector<velk_mat4> poses;
        // Each node gets its own x offset, so a posed corner shows whose pose moved it: model x 15
        // under node 2 must come out as 2015. The 7 in y shows that a pose was applied even at
        // node 0, where the x offset is 0.
        for (int i = 0; i < h.m->node_count; i++)
            poses.push_back(mat_translate(1000.0f * static_cast<float>(i), 7.0f, 0.0f));
        velk_face_texmap t{};
        // Three different ids, so that a mix-up would show: each textured face of the dancer is
        // expected to take 77, and neither 5 nor 6.
        t.default_id = 77;
        t.slot1_id = 5;
        t.slot2_id = 6;
        const std::vector<velk_mesh_face> faces = walk(h.m, poses.data(), &t);
        int imported = 0, instanced = 0;
        for (std::size_t i = 0; i < faces.size(); i++) {
            const velk_mesh_face &f = faces[i];
            SCOPED_TRACE(testing::Message() << "node " << f.node << " kind " << f.slot << " face " << f.number);
            const sd_mnode &owner = drawn(d, f.node);
            // Two indices are needed for an instance. Vertices, imports and shade numbers come
            // from the mesh it draws, but its own corners are posed by the instance's node,
            // f.node.
            const int mesh_node = d.nodes[static_cast<std::size_t>(f.node)].kind == SD_NODE_INSTANCE
                                      ? d.nodes[static_cast<std::size_t>(f.node)].instance_of
                                      : f.node;
            instanced += mesh_node != f.node;
            const sd_face *df = design_face(owner, f.slot, f.number);
            ASSERT_NE(df, nullptr);
            const int base = shade_base(d, mesh_node);
            ASSERT_EQ(f.corners, f.slot == SD_PRIM_GT3 ? 3 : (f.slot == 0x8c ? 3 : 4));
            for (int c = 0; c < f.corners; c++) {
                int from = -1;
                const auto v = design_vertex(d, mesh_node, df->v[c], &from);
                // An imported corner moves with the node that exported it, which lets a face
                // stretch across a joint; an own corner moves with the node being drawn.
                const int corner_node = from >= 0 ? from : f.node;
                imported += from >= 0;
                EXPECT_EQ(f.corner_node[c], corner_node);
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(f.model[c][k], v[static_cast<std::size_t>(k)]);
                EXPECT_EQ(f.posed[c][0], v[0] + 1000.0f * static_cast<float>(corner_node));
                EXPECT_EQ(f.posed[c][1], v[1] + 7.0f);
            }
            // True only for a companion followed directly by a record that isn't one. The bound
            // comes first, so a companion at the very end fails the check below without reading
            // past the vector.
            const bool companion_next = i + 1 < faces.size() && faces[i + 1].companion == 0 && f.companion;
            if (f.companion) {
                EXPECT_TRUE(companion_next);
                EXPECT_EQ(f.textured, 0);
                EXPECT_EQ(f.texture_id, 0);
                EXPECT_EQ(f.colour_mode, VELK_FACE_LIT);
                // The companion is lit by the face's first set of shades, also for the kind whose
                // own record uses the second set.
                for (int c = 0; c < f.corners; c++)
                    EXPECT_EQ(f.shade[c], base + df->shade[c]);
                // The checks below describe the face's own record, which comes next in the walk
                // and looks up the same design face.
                continue;
            }
            if (COLOURED.count(f.slot)) {
                EXPECT_EQ(f.colour_mode, VELK_FACE_FIXED);
                EXPECT_EQ(std::memcmp(f.colour, df->rgb, 3), 0);
            } else {
                EXPECT_EQ(f.colour_mode, VELK_FACE_LIT);
                // Three ways to light a face: the second shade set for SD_PRIM_GT4S, one shade for
                // all corners for the flat kinds, and otherwise one per corner. Each is moved by
                // base, since the design numbers shades within the node and the walk across the
                // whole mesh.
                for (int c = 0; c < f.corners; c++)
                    EXPECT_EQ(f.shade[c], base + (f.slot == SD_PRIM_GT4S ? df->shade2[c]
                                                  : FLAT.count(f.slot) ? df->shade[0]
                                                                       : df->shade[c]));
            }
            // The design stores the mode plus one, so 0 means opaque and becomes -1. On a dancer
            // only SD_PRIM_CB4 faces are expected to carry a mode.
            EXPECT_EQ(f.blend, f.slot == SD_PRIM_CB4 ? df->blend - 1 : -1);
            EXPECT_EQ(f.textured, TEXTURED.count(f.slot) ? 1 : 0);
            if (TEXTURED.count(f.slot)) {
                for (int c = 0; c < f.corners; c++) {
                    EXPECT_EQ(f.u[c], df->u[c]);
                    EXPECT_EQ(f.v[c], df->t[c]);
                }
                // The low five bits of the page are the slot. For a dancer the palette row must
                // equal the costume number, and the id falls back to default_id as the binding
                // lists no slots.
                EXPECT_EQ(f.texture_slot, df->page & 31);
                EXPECT_EQ(f.palette_row, costume);
                EXPECT_EQ(f.texture_id, 77);
            } else {
                EXPECT_EQ(f.texture_slot, -1);
            }
            // The pair of corners used for depth is 1 and 3 on a quad, and 0 and 1 on a triangle.
            EXPECT_EQ(f.depth_corners[0], f.corners == 4 ? 1 : 0);
            EXPECT_EQ(f.depth_corners[1], f.corners == 4 ? 3 : 1);
        }
        EXPECT_EQ(imported, 2); // the waist band's two corners on the hips
        EXPECT_GT(instanced, 0);
    }
    // A stage under its binding: texture ids by slot, texels less the slot's origin.
    const bytes data = mdt::entry(sd_stage_path(2), 6);
    const sd_model d = sd_stage_model(2);
    mesh_holder h;
    ASSERT_EQ(velk_mesh_load(h.m, data.data(), data.size()), 1);
    const std::int32_t ids[3] = {11, 12, 13};
    // Slots 1 and 2 are moved along different axes, so swapped u and v would show: a design u of
    // 70 in slot 1 must be walked as 6, with its v unchanged.
    const velk_tex_origin origins[3] = {{0, 0}, {64, 0}, {0, 64}};
    velk_face_texmap t{VELK_TEXMAP_STAGE, 99, 3, ids, origins, 0, 0};
    int textured = 0, added = 0;
    for (const velk_mesh_face &f : walk(h.m, nullptr, &t)) {
        // Companions are untextured and drop out here too, so a face of a companion kind counts
        // once, as it does in the design total below.
        if (!f.textured)
            continue;
        textured++;
        const sd_face *df = design_face(drawn(d, f.node), f.slot, f.number);
        ASSERT_NE(df, nullptr);
        const int slot = df->page & 31;
        EXPECT_EQ(f.texture_slot, slot);
        EXPECT_EQ(f.texture_id, ids[slot]);
        // The rest of a stage page, above the slot and blend bits, is the palette row. Page 0x142
        // gives slot 2, blend bits 2 and so mode 1, and row 1.
        EXPECT_EQ(f.palette_row, df->page >> 8);
        // A stage face's page carries its blend mode plus one in bits 5 to 7.
        EXPECT_EQ(f.blend, (df->page >> 5 & 7) - 1);
        added += f.blend == 1;
        for (int c = 0; c < f.corners; c++) {
            EXPECT_EQ(f.u[c], df->u[c] - origins[slot].u);
            EXPECT_EQ(f.v[c], df->t[c] - origins[slot].v);
        }
    }
    // Every textured face the design holds is walked once: the floor's tiles
    // round the dance floor, the four walls' 12 x 4 panels and the sky's
    // 8 x 3 over each wall, added to the background (this stage's sky is
    // glass over its tier colour).
    int designed = 0;
    for (std::size_t i = 0; i < d.nodes.size(); i++)
        for (const sd_face &df : drawn(d, static_cast<int>(i)).faces)
            designed += static_cast<int>(TEXTURED.count(df.kind));
    EXPECT_EQ(textured, designed);
    // The walls give 192 faces and the sky 96, so the total must pass 288 by at least one floor
    // tile. The sky's 96 are also the only added ones.
    EXPECT_GT(textured, 4 * 12 * 4 + 4 * 8 * 3);
    EXPECT_EQ(added, 4 * 8 * 3);
}

// Each child's rest matrix is its parent's times its local transform, and the
// fixed-point rest transform follows the float one.
void check_rest(const velk_mesh *m, int i)
{
    const velk_mesh_node &n = m->nodes[i];
    const velk_mat4 expect =
        n.parent >= 0 ? mat_mul(m->nodes[n.parent].rest, velk_mesh_local(m, i)) : velk_mesh_local(m, i);
    for (int e = 0; e < 16; e++)
        EXPECT_NEAR(n.rest.m[e], expect.m[e], 1e-3f);
    const velk_mat4 fixed = velk_gte_to_mat4(&m->gte_scaled[i]);
    // The rotation and scale part may be off by three steps of 1/4096. The translation, at index 3
    // of each row, is allowed two whole units, as rounding adds up down the chain of parents.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(fixed.m[4 * r + c], n.rest.m[4 * r + c], 3.0f / 4096);
        EXPECT_NEAR(fixed.m[4 * r + 3], n.rest.m[4 * r + 3], 2.0f);
    }
}

TEST(Mesh, RestTransformsAgree)
{
    const bytes stage = mdt::entry(sd_stage_path(3), 6);
    mesh_holder s;
    ASSERT_EQ(velk_mesh_load(s.m, stage.data(), stage.size()), 1);
    const bytes data = mdt::entry(sd_dancer_mesh_path(5, 1), 0);
    mesh_holder d;
    // One model is loaded plainly and the other at half scale, so the parent rule is checked both
    // with and without a root scale.
    ASSERT_EQ(velk_mesh_load_scaled(d.m, data.data(), data.size(), 0.5f), 1);
    for (const velk_mesh *m : {s.m, d.m})
        for (int i = 0; i < m->node_count; i++) {
            SCOPED_TRACE(i);
            check_rest(m, i);
        }
    const mesh_holder &h = d;
    // The root's scale applies to the roots only: 0.5 at the hips.
    EXPECT_NEAR(h.m->nodes[0].rest.m[0], 0.5f, 1e-6f);
    // One is 4096 in the fixed-point scale, so 0.5 is 2048.
    EXPECT_EQ(h.m->gte_scale[0][0], 2048);
    // The root's height takes the factor 0.375 and not the 0.5 of its axes, so it needs its own
    // check: a design height of 400 would rest at 150.
    EXPECT_NEAR(h.m->nodes[0].rest.m[7], static_cast<float>(sd_dancer_model(5, 1).nodes[0].trans[1]) * 0.375f, 1e-3f);
}

TEST(Mesh, AccessorsAndTheirDefaults)
{
    const int dancer = 1;
    const sd_model d = sd_dancer_model(dancer, 0);
    const bytes data = mdt::entry(sd_dancer_mesh_path(dancer, 0), 0);
    mesh_holder h;
    ASSERT_EQ(velk_mesh_load(h.m, data.data(), data.size()), 1);
    const auto &v = d.nodes[2].verts[3];
    // Three 16-bit coordinates packed with x lowest. The casts below cut out one field and restore
    // its sign: 0xFFFE reads as -2.
    const std::uint64_t packed = velk_mesh_vert(h.m, 2, 3);
    EXPECT_EQ(static_cast<std::int16_t>(packed), v[0]);
    EXPECT_EQ(static_cast<std::int16_t>(packed >> 16), v[1]);
    EXPECT_EQ(static_cast<std::int16_t>(packed >> 32), v[2]);
    // An index equal to the vertex count is the first one past the end, and 128 is the first node
    // index no mesh can have. Both give 0 and not a failure.
    EXPECT_EQ(velk_mesh_vert(h.m, 2, static_cast<int>(d.nodes[2].verts.size())), 0u);
    EXPECT_EQ(velk_mesh_vert(h.m, 128, 0), 0u);
    // The head's squared group: squaring count 2 and a 24-bit colour.
    const int head_sq = shade_base(d, 2) + 6;
    EXPECT_EQ(velk_mesh_shade_sqr(h.m, head_sq), 2);
    EXPECT_EQ(velk_mesh_shade_colour(h.m, head_sq), 0xA0A0A0u);
    EXPECT_EQ(velk_mesh_shade_node(h.m, head_sq), 2);
    std::int32_t n[3];
    velk_mesh_shade_raw(h.m, head_sq, n);
    EXPECT_EQ(n[1], d.nodes[2].groups[1].normals[0][1]);
    // Out-of-range records have defaults that can still be drawn: a normal with z at 4096, mid
    // grey, no node (-1) and no squaring. Both ends are tried, below 0 and at shade_count.
    velk_mesh_shade_raw(h.m, -1, n);
    EXPECT_EQ(n[2], 4096);
    EXPECT_EQ(velk_mesh_shade_colour(h.m, h.m->shade_count), 0x7F7F7Fu);
    EXPECT_EQ(velk_mesh_shade_node(h.m, h.m->shade_count), -1);
    EXPECT_EQ(velk_mesh_shade_sqr(h.m, -5), 0);
    EXPECT_EQ(velk_mesh_root_node(h.m, 0), 0);
    EXPECT_EQ(velk_mesh_root_node(h.m, 1), -1);
    EXPECT_EQ(velk_mesh_root_node(h.m, -1), -1);
    // Marker points (the head's), cut to the room given but counted whole.
    int points_node = -1;
    for (std::size_t i = 0; i < d.nodes.size(); i++)
        if (d.nodes[i].kind == SD_NODE_POINTS)
            points_node = static_cast<int>(i);
    std::int16_t pts[4][4] = {};
    // There is room for two points but the head has three: the call returns 3, and row 2 must keep
    // the zero it was set to above.
    EXPECT_EQ(velk_mesh_points(h.m, points_node, pts, 2), 3);
    EXPECT_EQ(pts[1][0], d.nodes[static_cast<std::size_t>(points_node)].points[1][0]);
    EXPECT_EQ(pts[1][2], d.nodes[static_cast<std::size_t>(points_node)].points[1][2]);
    EXPECT_EQ(pts[2][0], 0);
    EXPECT_EQ(velk_mesh_points(h.m, 0, pts, 4), 0);
    EXPECT_EQ(velk_mesh_char_materials(h.m), 0);
    // Without skin blends there is one pose per node; the glTF test below adds one for its blend.
    EXPECT_EQ(velk_mesh_pose_count(h.m), h.m->node_count);
    // A node index out of range gives the identity, so multiplying by it changes nothing.
    const velk_mat4 id = velk_mesh_local(h.m, 500);
    EXPECT_EQ(id.m[0], 1.0f);
    EXPECT_EQ(id.m[3], 0.0f);
}

// ---------------------------------------------------------------------------
// Hand-made models

sd_bytes build(const sd_model &m)
{
    // An empty result means the design couldn't be built. It is reported here, where the cause is,
    // and not only by a later load.
    sd_bytes b = sd_model_build(m, nullptr);
    EXPECT_FALSE(b.empty());
    return b;
}

// A one-face mesh node with values that name their corner: vertex i is at x = 10i, u is 10 + c, v
// is 20 + c, and the shades go 0, 1, 0, 1. A wrong index therefore shows in the number read back.
sd_mnode quad_node(int parent, int kind)
{
    sd_mnode n = sd_mnode_make(parent, SD_NODE_MESH, 0, 0, 0);
    for (int i = 0; i < 4; i++)
        n.verts.push_back({static_cast<std::int16_t>(i * 10), static_cast<std::int16_t>(i), 0});
    // The two normals make shade numbers 0 and 1 valid, the only ones the face uses; shade2 stays
    // zero until a test sets it.
    n.groups.push_back({0x102030, false, {{0, 0, 4096}, {0, 4096, 0}}});
    sd_face f{};
    f.kind = kind;
    for (int c = 0; c < 4; c++) {
        f.v[c] = static_cast<std::uint8_t>(c);
        f.shade[c] = static_cast<std::int16_t>(c & 1);
        f.u[c] = static_cast<std::uint8_t>(10 + c);
        f.t[c] = static_cast<std::uint8_t>(20 + c);
    }
    // Slot 7, no blend bits and palette row 3.
    f.page = 7 | 3 << 8;
    n.faces.push_back(f);
    return n;
}

// A node block of kind 4 (a shadow piece): a 76-byte header whose counts at
// +16, +20 and +22 size it, then their 8-byte records.
sd_bytes shadow_model(std::int32_t verts, std::int16_t tris, std::int16_t quads, std::size_t records)
{
    sd_bytes b;
    // A count of one node and its four links, all set to none. The block therefore starts at byte
    // 20.
    sd_put32(b, 1);
    for (int i = 0; i < 4; i++)
        sd_put32(b, 0xFFFFFFFF);
    const std::size_t block = b.size();
    b.resize(block + 76, 0);
    b[block] = 4;
    // The casts keep the bit pattern, so negative counts reach the loader as they would stand in a
    // damaged file.
    velk_put_le32(&b[block + 16], static_cast<std::uint32_t>(verts));
    velk_put_le16(&b[block + 20], static_cast<std::uint16_t>(tris));
    velk_put_le16(&b[block + 22], static_cast<std::uint16_t>(quads));
    // The 40 bytes after the records are part of what the node needs. Seven records give 20 + 76 +
    // 56 + 40 = 192 bytes, just enough for counts 5, 1 and 1; six leave the data 8 bytes short,
    // and it must be refused.
    b.resize(b.size() + 8 * records + 40, 0);
    return b;
}

TEST(Mesh, BadDataIsRefused)
{
    sd_model one;
    one.nodes.push_back(quad_node(-1, SD_PRIM_G4));
    const sd_bytes good = build(one);
    mesh_holder h;
    // The unpatched data must load first, or the refusals below would prove nothing about the
    // patches.
    ASSERT_EQ(velk_mesh_load(h.m, good.data(), good.size()), 1);
    velk_mesh_free(h.m);
    auto patched = [&](std::size_t at, std::uint32_t v) {
        sd_bytes b = good;
        velk_put_le32(&b[at], v);
        return b;
    };
    // The count word and one node's 16 bytes of links come before the first block. The offsets in
    // the cases are counted from here.
    const std::size_t block = 4 + 16;
    const struct {
        const char *what;
        sd_bytes data;
    } cases[] = {
        {"no bytes", {}},
        {"three bytes", {1, 0, 0}},
        {"node count 0", patched(0, 0)},
        {"node count 129", patched(0, 129)},
        {"node table cut", sd_bytes(good.begin(), good.begin() + 12)},
        {"block of kind 5", patched(block, 5)},
        {"vertex count past the end", patched(block + 116, 0x10000000)},
        {"shade groups past the end", patched(block + 124, 0x1000000)},
        {"import words past the end", patched(block + 136, 0x40000000)},
        {"kind 4 with a negative sum", shadow_model(-10, 1, 1, 0)},
        {"kind 4 whose records pass the end", shadow_model(5, 1, 1, 6)},
        {"kind 4 at the lowest counts", shadow_model(INT32_MIN, -1, -1, 0)},
    };
    for (const auto &c : cases) {
        // The same holder serves each case, so this also checks that a mesh can be freed after a
        // refused load and then used again. The lowest counts add up to a sum too small for 32
        // bits, which must not pass as a large positive one.
        EXPECT_EQ(velk_mesh_load(h.m, c.data.data(), c.data.size()), 0) << c.what;
        velk_mesh_free(h.m);
    }
    // Every cut of a real model ends inside a node block.
    const bytes full = mdt::entry(sd_dancer_mesh_path(0, 1), 0);
    // The step runs from 1 to 13 bytes (0, 1, 3, 7, 15, 18, 24 and so on), so cuts fall at odd and
    // even offsets without trying each length.
    for (std::size_t len = 0; len < full.size(); len += 1 + len % 13) {
        ASSERT_EQ(velk_mesh_load(h.m, full.data(), len), 0) << len;
        velk_mesh_free(h.m);
    }
    const sd_bytes shadow = shadow_model(5, 1, 1, 7);
    ASSERT_EQ(velk_mesh_load(h.m, shadow.data(), shadow.size()), 1);
    EXPECT_EQ(h.m->nodes[0].kind, VELK_NODE_SHADOW);
    // The body is the header and seven records, 132 bytes; the 40 bytes after them aren't counted.
    EXPECT_EQ(h.m->nodes[0].body_size, 76u + 8 * 7);
}

TEST(Mesh, LinksAreReadOnceAndUnreachedNodesNever)
{
    sd_model m;
    m.nodes.push_back(quad_node(-1, SD_PRIM_G4));
    m.nodes.push_back(quad_node(0, SD_PRIM_G4));
    m.nodes.push_back(quad_node(1, SD_PRIM_G4));
    sd_bytes b = build(m);
    // Node 1 is also listed as node 0's next root: it is read once.
    velk_put_le32(&b[4 + 12], 1);
    mesh_holder h;
    ASSERT_EQ(velk_mesh_load(h.m, b.data(), b.size()), 1);
    // Three and not four: a second visit would enter node 1 twice in the order and draw its face
    // twice.
    EXPECT_EQ(h.m->order_count, 3);
    EXPECT_EQ(walk(h.m, nullptr, nullptr).size(), 3u);
    // Without node 1's link from its parent nodes 1 and 2 are never reached.
    velk_mesh_free(h.m);
    b = build(m);
    velk_put_le32(&b[4 + 8], 0xFFFFFFFF);
    ASSERT_EQ(velk_mesh_load(h.m, b.data(), b.size()), 1);
    EXPECT_EQ(h.m->order_count, 1);
    // An unreached node keeps its place in the array but has no block and stays empty, so the walk
    // has nothing to draw for it.
    EXPECT_EQ(h.m->nodes[1].block, 0u);
    EXPECT_EQ(h.m->nodes[2].kind, VELK_NODE_EMPTY);
    EXPECT_EQ(walk(h.m, nullptr, nullptr).size(), 1u);
    // Linking by hand: children in order, roots along the chain.
    velk_mesh_node nodes[4];
    for (int i = 0; i < 4; i++)
        nodes[i] = velk_mesh_node{i, -1, -1, -1, -1, 0, -1, 0, 0, 0, {}, {}, {}, {}};
    nodes[1].parent = 0;
    nodes[3].parent = 0;
    // The tail is the last root linked so far, -1 before the first, and must be carried from call
    // to call. Node 0 starts the chain, 1 becomes its child, 2 joins the chain after 0, and 3 goes
    // behind 1 as the next child.
    int tail = -1;
    for (int i = 0; i < 4; i++)
        velk_mesh_link_node(nodes, i, &tail);
    EXPECT_EQ(nodes[0].child, 1);
    EXPECT_EQ(nodes[1].next, 3);
    EXPECT_EQ(nodes[0].next_root, 2);
    EXPECT_EQ(tail, 2);
}

TEST(Mesh, ImportsResolveOnlyFromNodesVisitedBefore)
{
    sd_model m;
    for (int i = 0; i < 3; i++)
        m.nodes.push_back(quad_node(i == 0 ? -1 : 0, SD_PRIM_G4));
    // Node 1 exports its vertex 2 as id 9; node 0 (visited first) and node 2
    // (visited after node 1) both import it into slot 4.
    m.nodes[1].exports.push_back(9u << 16 | 2);
    for (int i : {0, 2}) {
        // Slot 4 is the first number past the quad's own vertices 0 to 3, so corner 3 now points
        // at the import.
        m.nodes[static_cast<std::size_t>(i)].imports.push_back(4u << 16 | 9);
        m.nodes[static_cast<std::size_t>(i)].faces[0].v[3] = 4;
    }
    m.nodes[2].imports.push_back(0x01000000u | 5u << 16 | 9); // a top byte: ignored
    const sd_bytes b = build(m);
    mesh_holder h;
    ASSERT_EQ(velk_mesh_load(h.m, b.data(), b.size()), 1);
    const std::vector<velk_mesh_face> faces = walk(h.m, nullptr, nullptr);
    // Node 0 is visited before node 1 has exported anything, so its corner can't be resolved, and
    // its whole face is dropped, not drawn with a wrong corner.
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].node, 1);
    EXPECT_EQ(faces[1].node, 2);
    EXPECT_EQ(faces[1].corner_node[3], 1);
    // x = 20 is the exporter's vertex 2, in node 1's own space.
    EXPECT_EQ(faces[1].model[3][0], 20.0f);
    EXPECT_EQ(faces[1].corner_node[0], 2);
    // The table has 256 entries per node, one for each value of a corner byte. Slot 5 of node 2
    // stays unset because its import word was ignored.
    EXPECT_EQ(h.m->import_table[2 * 256 + 5].node, -1);
    // Corners 2 and 3 are both vertex 2 at the same model position, but of different nodes, so
    // their vertex numbers must differ.
    EXPECT_NE(faces[1].vertex[3], faces[1].vertex[2]);
}

// A 0xa4 face gives its lit untextured companion, then the texture at grey
// 128; 0xb6 is drawn for dancers only; the two kind lists order differently.
TEST(Mesh, KindsCompanionsAndLists)
{
    sd_model m;
    m.nodes.push_back(quad_node(-1, 0xa4));
    // The copy is taken before the kind is changed, so despite its name tri is still the 0xa4
    // face; the later faces are made from it too.
    sd_face tri = m.nodes[0].faces[0];
    m.nodes[0].faces[0].kind = SD_PRIM_G3; // a lit triangle: before 0x9c for stages only
    m.nodes[0].faces.push_back(tri);
    sd_face quad = tri;
    quad.kind = 0xb6;
    quad.blend = 3;
    m.nodes[0].faces.push_back(quad);
    sd_face second = tri;
    second.kind = 0x9c;
    // The first shade of this corner is 0, so a 1 in the walk can only come from the second set.
    second.shade2[0] = 1;
    m.nodes[0].faces.push_back(second);
    const sd_bytes b = build(m);
    mesh_holder h;
    ASSERT_EQ(velk_mesh_load(h.m, b.data(), b.size()), 1);
    const std::vector<velk_mesh_face> dancer = walk(h.m, nullptr, nullptr);
    std::vector<int> kinds;
    for (const velk_mesh_face &f : dancer)
        kinds.push_back(f.slot << 1 | f.companion);
    // The faces were added as 0x98, 0xa4, 0xb6, 0x9c. The walk follows its list of kinds and not
    // the order in the node.
    EXPECT_EQ(kinds, (std::vector<int>{0x9c << 1 | 1, 0x9c << 1, 0x98 << 1, 0xa4 << 1 | 1, 0xa4 << 1, 0xb6 << 1}));
    const velk_mesh_face &lit = dancer[3], &tex = dancer[4];
    EXPECT_EQ(lit.colour_mode, VELK_FACE_LIT);
    EXPECT_EQ(lit.textured, 0);
    EXPECT_EQ(lit.shade[1], 1);
    EXPECT_EQ(tex.colour_mode, VELK_FACE_FIXED);
    EXPECT_EQ(tex.colour[0], 128);
    EXPECT_EQ(tex.textured, 1);
    EXPECT_EQ(tex.u[2], 12.0f);
    EXPECT_EQ(dancer[5].blend, 2);
    EXPECT_EQ(dancer[5].shade[3], 1);
    EXPECT_EQ(dancer[1].shade[0], 1); // the face of 0x9c lit by its second shades
    EXPECT_EQ(dancer[0].shade[0], 0);
    velk_face_texmap t{};
    t.flags = VELK_TEXMAP_STAGE;
    const std::vector<velk_mesh_face> stage = walk(h.m, nullptr, &t);
    kinds.clear();
    for (const velk_mesh_face &f : stage)
        kinds.push_back(f.slot << 1 | f.companion);
    // For a stage 0x98 moves ahead of 0x9c, and 0xb6 is gone.
    EXPECT_EQ(kinds, (std::vector<int>{0x98 << 1, 0x9c << 1 | 1, 0x9c << 1, 0xa4 << 1 | 1, 0xa4 << 1}));
    // The page names slot 7 past an empty binding: slot 0, row 0, no texture;
    // its blend bits (0) mean opaque.
    EXPECT_EQ(stage[4].texture_slot, 0);
    EXPECT_EQ(stage[4].palette_row, 0);
    EXPECT_EQ(stage[4].texture_id, 0);
    EXPECT_EQ(stage[4].blend, -1);
    const std::int32_t ids[2] = {40, 41};
    // Slot 7 is still past a binding of two, so the face falls back to slot 0, which now has the
    // id 40.
    t.slot_count = 2;
    t.ids = ids;
    EXPECT_EQ(walk(h.m, nullptr, &t)[4].texture_id, 40);
    // Hidden nodes are skipped; dancers' pages keep slot 7 and row 3.
    const std::uint8_t hidden[1] = {1};
    EXPECT_TRUE(walk(h.m, nullptr, nullptr, hidden).empty());
    EXPECT_EQ(dancer[4].texture_slot, 7);
    EXPECT_EQ(dancer[4].palette_row, 3);
    EXPECT_EQ(velk_mesh_char_materials(h.m), 7);
}

// A mesh built the glTF way: triangles on poses, skin blends, bindings.
TEST(Mesh, GltfTrianglesAndSkinBlends)
{
    mesh_holder h;
    velk_mesh *m = h.m;
    m->gltf = 1;
    m->node_count = 2;
    m->shade_count = 0;
    m->tri_count = 4;
    // The arrays are zeroed, so a field not set below is 0. The mesh is filled by hand as the glTF
    // route would leave it, with no node blocks.
    m->tris = static_cast<velk_gltf_face *>(velk_calloc(4, sizeof(velk_gltf_face)));
    m->blend_count = 1;
    m->blends = static_cast<velk_skin_blend *>(velk_calloc(1, sizeof(velk_skin_blend)));
    m->blends[0].count = 2;
    // A blend's joints are pose indices: 0 and 1 are the nodes. The blend's own result comes after
    // the nodes, at index 2.
    m->blends[0].joints[0] = 0;
    m->blends[0].joints[1] = 1;
    m->blends[0].weights[0] = 0.25f;
    m->blends[0].weights[1] = 0.75f;
    m->blends[0].inv_bind[0] = mat_identity();
    m->blends[0].inv_bind[1] = mat_translate(0, -100, 0);
    for (int i = 0; i < 4; i++) {
        velk_gltf_face &t = m->tris[i];
        t.node = i == 3 ? 1 : 0;
        t.corner_pose[0] = 0;
        t.corner_pose[1] = 1;
        t.corner_pose[2] = 2; // the blend
        for (int c = 0; c < 3; c++) {
            t.pos[c][0] = static_cast<float>(c);
            // -1 means no shade record, so the triangle keeps its own colour and is walked as
            // fixed.
            t.shade[c] = -1;
        }
        t.texture_slot = 1;
        t.r = 10;
        t.blend = -1;
    }
    // Of the four triangles, 1 is marked to be skipped and 2 names a pose that doesn't exist, so
    // only 0 and 3 may be walked.
    m->tris[1].skip = 1;
    m->tris[2].corner_pose[2] = 3; // past the poses
    m->tris[3].blend = 0;
    m->tris[3].flags = 1;
    // There must be room for the blends after the nodes' poses. velk_mesh_blend_poses fills that
    // last entry from the first two, so it has to run before a walk that uses it.
    velk_mat4 poses[3] = {mat_translate(10, 0, 0), mat_translate(0, 1000, 0), {}};
    velk_mesh_blend_poses(m, poses);
    const velk_vec3 p = mat_transform_point(poses[2], v3(0, 0, 0));
    // Joint 0 gives 0.25 x 10 = 2.5 in x. Joint 1 is moved by 1000 after its inverse bind of -100,
    // giving 0.75 x 900 = 675 in y.
    EXPECT_FLOAT_EQ(p.x, 2.5f);
    EXPECT_FLOAT_EQ(p.y, 0.75f * 900);
    const velk_vec3 q = velk_mesh_corner_point(m, poses, 2, 0, 0, 0);
    EXPECT_FLOAT_EQ(q.y, p.y);
    // A pose index out of range leaves the point where it is.
    EXPECT_FLOAT_EQ(velk_mesh_corner_point(m, poses, 7, 1, 2, 3).z, 3.0f);
    EXPECT_EQ(velk_mesh_pose_count(m), 3);
    const std::int32_t ids[2] = {50, 51};
    velk_face_texmap t{0, 0, 2, ids, nullptr, 0, 0};
    const std::vector<velk_mesh_face> faces = walk(m, poses, &t);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].number, 0);
    EXPECT_EQ(faces[0].texture_id, 51);
    EXPECT_EQ(faces[0].colour_mode, VELK_FACE_FIXED);
    // These triangles have no numbered vertices and no depth corners, and -1 stands for both.
    EXPECT_EQ(faces[0].vertex[0], -1);
    EXPECT_EQ(faces[0].depth_corners[0], -1);
    EXPECT_FLOAT_EQ(faces[0].posed[0][0], 10.0f);
    EXPECT_FLOAT_EQ(faces[0].posed[2][1], p.y);
    // The number is the index in the triangle array, so dropped triangles leave gaps: 0 is
    // followed by 3.
    EXPECT_EQ(faces[1].number, 3);
    EXPECT_EQ(faces[1].blend, 0);
    EXPECT_EQ(faces[1].flags, 1);
    const std::uint8_t hidden[2] = {0, 1};
    // Hiding node 1 removes triangle 3. Triangle 2 stays out even with no poses given, so its
    // index is checked against the mesh's pose count and not against the array.
    EXPECT_EQ(walk(m, nullptr, nullptr, hidden).size(), 1u);
    EXPECT_EQ(walk(m, nullptr, nullptr)[0].texture_slot, -1);
    EXPECT_EQ(velk_mesh_char_materials(m), 0);
}

} // namespace
