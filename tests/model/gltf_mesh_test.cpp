// Stage meshes from glTF: node order and kinds, rest transforms, triangles
// with reversed winding, texture slots and colours, marker points, limits,
// and an assimp sample's triangle count against Python's walk of its JSON.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/gltf_fixture.h"
#include "model/gltf_mesh.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace {

struct built {
    velk_mesh mesh{};
    velk_gltf_split split{};
    int ok;
    std::string error;
    built(const velk_gltf &g, const std::int32_t *slots, const float *us, const float *vs, float scale)
    {
        char msg[120] = "";
        ok = velk_mesh_from_gltf(&mesh, &g, slots, us, vs, msg, sizeof msg, scale, &split);
        error = msg;
    }
    ~built() { velk_mesh_free(&mesh); }
};

void hand(const velk_mesh_face *f, void *user)
{
    static_cast<std::vector<velk_mesh_face> *>(user)->push_back(*f);
}

TEST(GltfMesh, StageNodesTrianglesAndPoints)
{
    gft::model m(gft::fixture("stage.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    const std::int32_t slots[1] = {7};
    const float us[1] = {4}, vs[1] = {2};
    built b(m.g, slots, us, vs, 100.0f);
    ASSERT_TRUE(b.ok) << b.error;
    const velk_mesh &mesh = b.mesh;
    EXPECT_EQ(mesh.gltf, 1);
    ASSERT_EQ(mesh.node_count, 4);
    const int kinds[4] = {VELK_NODE_MESH, VELK_NODE_MESH, VELK_NODE_POINTS, VELK_NODE_EMPTY};
    const int parents[4] = {-1, 0, 0, -1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(mesh.nodes[i].kind, kinds[i]) << i;
        EXPECT_EQ(mesh.nodes[i].parent, parents[i]) << i;
        EXPECT_EQ(mesh.order[i], i);
    }
    EXPECT_EQ(mesh.nodes[0].child, 1);
    EXPECT_EQ(mesh.nodes[1].next, 2);
    EXPECT_EQ(mesh.nodes[0].next_root, 3);
    std::int32_t order[8];
    ASSERT_EQ(velk_mesh_gltf_order(&m.g, order, 8), 4);
    EXPECT_EQ(order[3], 3);
    EXPECT_EQ(velk_mesh_gltf_order(&m.g, order, 2), 2);
    // The lamp: a quarter turn about y, its offset scaled by 100.
    const velk_mat4 lamp = velk_mesh_local(&mesh, 1);
    EXPECT_NEAR(lamp.m[2], 1.0f, 1e-6);
    EXPECT_NEAR(lamp.m[8], -1.0f, 1e-6);
    EXPECT_NEAR(lamp.m[3], 100.0f, 1e-4);
    EXPECT_NEAR(lamp.m[11], 300.0f, 1e-4);
    EXPECT_NEAR(mesh.nodes[3].rest.m[7], 500.0f, 1e-4);
    ASSERT_EQ(mesh.tri_count, 3);
    const velk_gltf_face &floor = mesh.tris[0];
    // Indices 0, 1, 2: corners 0, 2, 1.
    EXPECT_EQ(floor.pos[1][0], 100.0f);
    EXPECT_EQ(floor.pos[1][2], 100.0f);
    EXPECT_EQ(floor.pos[2][0], 100.0f);
    EXPECT_EQ(floor.pos[2][2], -100.0f);
    EXPECT_EQ(floor.texture_slot, 7);
    EXPECT_EQ(floor.u[1], 4.0f);
    EXPECT_EQ(floor.v[1], 2.0f);
    EXPECT_EQ(floor.r, 128);
    EXPECT_EQ(floor.blend, -1);
    EXPECT_EQ(floor.shade[0], -1);
    EXPECT_EQ(floor.corner_pose[2], 0);
    const velk_gltf_face &glass = mesh.tris[2];
    EXPECT_EQ(glass.node, 1);
    EXPECT_EQ(glass.texture_slot, -1);
    EXPECT_EQ(glass.u[0], 0.0f);
    EXPECT_EQ(glass.r, 43); // (1/3) x 128
    EXPECT_EQ(glass.g, 21); // (1/3) x 0.5 x 128
    EXPECT_EQ(glass.b, 43);
    EXPECT_EQ(glass.blend, 0);
    EXPECT_EQ(glass.double_sided, 1);
    std::int16_t pts[4][4];
    ASSERT_EQ(velk_mesh_points(&mesh, 2, pts, 4), 2);
    EXPECT_EQ(pts[0][0], 100);
    EXPECT_EQ(pts[0][2], 200);
    EXPECT_EQ(pts[1][2], -200);
    // The faces walk hands the triangles over with the stage's binding.
    const std::int32_t ids[8] = {0, 0, 0, 0, 0, 0, 0, 55};
    velk_face_texmap map{VELK_TEXMAP_STAGE, 0, 8, ids, nullptr, 0, 0};
    std::vector<velk_mesh_face> faces;
    EXPECT_EQ(velk_mesh_faces(&mesh, nullptr, &map, nullptr, hand, &faces), 3);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[0].texture_id, 55);
    EXPECT_EQ(faces[2].colour_mode, VELK_FACE_FIXED);
    // Without maps: no texture, uv 0.
    built plain(m.g, nullptr, nullptr, nullptr, 1.0f);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.mesh.tris[0].texture_slot, -1);
    EXPECT_EQ(plain.mesh.tris[0].u[1], 0.0f);
}

std::string chain(int n)
{
    std::string nodes;
    for (int i = 0; i < n; i++)
        nodes += std::string(i ? "," : "") + (i + 1 < n ? "{\"children\":[" + std::to_string(i + 1) + "]}" : "{}");
    return "{\"nodes\":[" + nodes + "]}";
}

// The stage's 2 x 2 floor quad at 3000 units a metre (6000 units across):
// each of its two triangles is split into pieces no longer than the limit
// on a side, wound as the whole, covering its area, with texture
// coordinates interpolated; at 100 units a metre nothing is split.
TEST(GltfMesh, LargeTrianglesAreSplitAtLoad)
{
    gft::model m(gft::fixture("stage.glb"));
    ASSERT_TRUE(m.ok) << m.error;
    const std::int32_t slots[1] = {0};
    const float us[1] = {4}, vs[1] = {2};
    built small(m.g, slots, us, vs, 100.0f), big(m.g, slots, us, vs, 3000.0f);
    ASSERT_TRUE(small.ok && big.ok);
    EXPECT_EQ(small.split.tris, 0);
    EXPECT_EQ(small.mesh.tri_count, 3);
    EXPECT_EQ(big.split.tris, 3); // the floor's two and the lamp's (3000 x 1.41 on a side)
    EXPECT_EQ(big.mesh.tri_count, big.split.pieces);
    auto turn = [](const velk_gltf_face &f) {
        const float ax = f.pos[1][0] - f.pos[0][0], az = f.pos[1][2] - f.pos[0][2];
        const float bx = f.pos[2][0] - f.pos[0][0], bz = f.pos[2][2] - f.pos[0][2];
        return az * bx - ax * bz; // the y of (b - a) x (c - a)
    };
    ASSERT_EQ(small.mesh.tris[0].texture_slot, 0);
    const bool positive = turn(small.mesh.tris[0]) > 0.0f;
    double floor_area = 0.0;
    for (int t = 0; t < big.mesh.tri_count; t++) {
        const velk_gltf_face &f = big.mesh.tris[t];
        for (int c = 0; c < 3; c++) {
            float d2 = 0.0f;
            for (int a = 0; a < 3; a++)
                d2 += (f.pos[c][a] - f.pos[(c + 1) % 3][a]) * (f.pos[c][a] - f.pos[(c + 1) % 3][a]);
            EXPECT_LE(std::sqrt(d2), static_cast<float>(VELK_GLTF_SPLIT_EDGE)) << t;
            if (f.texture_slot == 0) {
                // The floor lies at y 0 from -3000 to 3000: u and v follow x and z.
                EXPECT_FLOAT_EQ(f.u[c], (f.pos[c][0] + 3000.0f) / 6000.0f * 4.0f) << t;
                EXPECT_FLOAT_EQ(f.v[c], (f.pos[c][2] + 3000.0f) / 6000.0f * 2.0f) << t;
            }
        }
        if (f.texture_slot != 0)
            continue;
        // Wound as the unsplit floor.
        const float y = turn(f);
        EXPECT_EQ(y > 0.0f, positive) << t;
        floor_area += 0.5 * std::fabs(y);
    }
    EXPECT_NEAR(floor_area, 6000.0 * 6000.0, 1.0);
}

TEST(GltfMesh, Limits)
{
    const struct {
        std::string json;
        int ok;
        const char *message;
    } cases[] = {
        {chain(128), 1, ""},
        {chain(129), 0, "more than 128 nodes in the scene"},
        {chain(1025), 0, "more than 1024 glTF nodes"},
        {"{}", 0, "no nodes in the scene"},
        {R"({"nodes":[{}],"scenes":[{"nodes":[5,-1,"x"]}]})", 0, "no nodes in the scene"},
        {R"({"nodes":[{"children":[1]},{}],"scenes":[{"nodes":[1,0,1]}]})", 1, ""},
        // One node listed, its instances past the scene's nodes.
        {R"({"accessors":[{"count":200}],"nodes":[{"mesh":0,"extensions":{"EXT_mesh_gpu_instancing":)"
         R"({"attributes":{"_ID":0}}}}]})",
         0, "more than 128 nodes in the scene (200 of them made of the instances of EXT_mesh_gpu_instancing)"},
    };
    for (const auto &c : cases) {
        gft::model m(gft::glb(c.json));
        ASSERT_TRUE(m.ok) << m.error;
        built b(m.g, nullptr, nullptr, nullptr, 1.0f);
        EXPECT_EQ(b.ok, c.ok) << c.message;
        EXPECT_EQ(b.error, c.message);
    }
    // A root listed before its parent stays a root; its parent is listed once.
    gft::model m(gft::glb(R"({"nodes":[{"children":[1]},{}],"scenes":[{"nodes":[1,0]}]})"));
    built b(m.g, nullptr, nullptr, nullptr, 1.0f);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.mesh.node_count, 2);
    EXPECT_EQ(b.mesh.nodes[0].parent, -1);
    EXPECT_EQ(b.mesh.nodes[1].parent, -1);
}

// A mesh drawn through GPU instances (EXT_mesh_gpu_instancing) stands once
// where each instance puts it, under the node that lists them, which draws
// nothing itself (the mesh was once drawn there alone).
TEST(GltfMesh, InstancesStandWhereTheyArePut)
{
    std::vector<std::uint8_t> bin = gft::triangle_bin();
    gft::put_floats(bin, {-2, 0, 0, 0, 0, 0, 2, 0, 0});
    const std::string json =
        R"({"extensionsUsed":["EXT_mesh_gpu_instancing"],"bufferViews":[{"byteLength":36},{"byteOffset":36,"byteLength":36}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("nodes":[{"name":"row","mesh":0,"translation":[0,0,1],"extensions":{"EXT_mesh_gpu_instancing":)"
        R"({"attributes":{"TRANSLATION":1}}}}]})";
    gft::model m(gft::glb(json, bin));
    ASSERT_TRUE(m.ok) << m.error;
    built b(m.g, nullptr, nullptr, nullptr, 10.0f);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.mesh.node_count, 4);
    EXPECT_EQ(b.mesh.nodes[0].kind, VELK_NODE_EMPTY);
    ASSERT_EQ(b.mesh.tri_count, 3);
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(b.mesh.nodes[i].kind, VELK_NODE_MESH);
        EXPECT_EQ(b.mesh.nodes[i].parent, 0);
        EXPECT_EQ(b.mesh.tris[i - 1].node, i);
        // Row-major rest matrices: the instance's x and the row's z, scaled.
        EXPECT_FLOAT_EQ(b.mesh.nodes[i].rest.m[3], 20.0f * static_cast<float>(i - 2));
        EXPECT_FLOAT_EQ(b.mesh.nodes[i].rest.m[11], 10.0f);
    }
}

TEST(GltfMesh, AssimpEngineSampleTriangles)
{
    const std::string path = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    const std::vector<std::uint8_t> bytes = gft::read_file(path);
    if (bytes.empty()) {
        ADD_FAILURE() << path << " is missing: tools/deps.sh installs assimp-testmodels";
        return;
    }
    velk_temp_dir tmp;
    if (FILE *py = std::fopen(tmp.file("count.py").c_str(), "w")) {
        std::fputs(R"(import json,struct,sys
d=open(sys.argv[1],'rb').read()
j=json.loads(d[20:20+struct.unpack('<I',d[12:16])[0]])
n=j['nodes']; a=j['accessors']; seen=set(); tris=0
stack=list(reversed(j['scenes'][j.get('scene',0)]['nodes']))
while stack:
  i=stack.pop()
  if i in seen: continue
  seen.add(i)
  if 'mesh' in n[i]:
    for p in j['meshes'][n[i]['mesh']]['primitives']:
      tris+=a[p['indices']]['count']//3
  stack+=reversed(n[i].get('children',[]))
print(len(seen),tris)
)",
                   py);
        std::fclose(py);
    }
    int status = -1;
    const std::string out = velk_test_run("python3 " + tmp.file("count.py") + " " + path, &status);
    ASSERT_EQ(status, 0);
    int nodes = 0, triangles = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &nodes, &triangles), 2);
    gft::model m(bytes);
    ASSERT_TRUE(m.ok) << m.error;
    built b(m.g, nullptr, nullptr, nullptr, 1.0f);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.mesh.node_count, nodes);
    EXPECT_EQ(b.mesh.tri_count, triangles);
    EXPECT_GT(triangles, 1000);
}

} // namespace

// A stage whose objects Blender mirrors (scale -1 in x; tests/fixtures/gltf/
// blender/mirror.glb) keeps its faces' fronts where the stage it mirrors
// (own_stage.glb) has them: glTF turns a mirrored triangle's winding over.
// Its one-sided board and floor were once drawn from behind, that is not at
// all.
TEST(GltfMesh, MirroredNodesKeepTheirFronts)
{
    // By the face's larger part, the board (along z) and the floor (along
    // y): which way the front of each faces, -1 or 1, and 0 when its faces
    // disagree.
    auto fronts = [](const char *file) {
        gft::model m(gft::fixture(file));
        EXPECT_TRUE(m.ok) << file << ": " << m.error;
        built b(m.g, nullptr, nullptr, nullptr, 1.0f);
        EXPECT_TRUE(b.ok) << file << ": " << b.error;
        int side[2] = {}, faces[2] = {};
        for (int t = 0; t < b.mesh.tri_count; t++) {
            const velk_gltf_face &f = b.mesh.tris[t];
            velk_vec3 c[3];
            for (int k = 0; k < 3; k++)
                c[k] = mat_transform_point(b.mesh.nodes[f.node].rest, v3(f.pos[k][0], f.pos[k][1], f.pos[k][2]));
            const velk_vec3 n = v3_cross(v3_sub(c[1], c[0]), v3_sub(c[2], c[0]));
            const int floor = std::fabs(n.y) > std::fabs(n.z);
            const int s = (floor ? n.y : n.z) > 0 ? 1 : -1;
            side[floor] = faces[floor]++ == 0 || side[floor] == s ? s : 0;
        }
        EXPECT_GT(faces[0], 0) << file;
        EXPECT_GT(faces[1], 0) << file;
        return std::vector<int>{side[0], side[1]};
    };
    const std::vector<int> own = fronts("own_stage.glb");
    EXPECT_NE(own[0], 0);
    EXPECT_NE(own[1], 0);
    EXPECT_EQ(fronts("blender/mirror.glb"), own);
}
