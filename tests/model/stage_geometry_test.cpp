// Custom stage geometry from a Lua function: the node tree and its rest
// frames, points, triangles in their corner order with texels, colours and
// normal records, and every malformed result refused with its message.
#include "model/stage_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/content.h"
#include "model/mesh.h"
#include "script/mod_fixture.h"
#include "script/script.h"
#include "util/mem.h"

namespace {

// Each stage's geometry function returns the table written after it.
const char STAGES[] = R"(
local function g(t) return { geometry = function(velk) return t end } end
return {
  EMPTY = g({}),
  TREE = g({
    nodes = {
      { t = {100, 0, 0} },
      { parent = 1, t = {0, -50, 0}, r = {0, 1024, 0}, points = { {1, 2, 3}, {4.6, 5, 6} } },
      { parent = 2, t = {10, 0, 0} },
    },
    faces = {
      -- A quad given clockwise, lit by one normal, coloured a corner.
      { {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, node = 3, normal = {0, 0, 5},
        colours = { {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {300, 300, 300} },
        image = 1, uv = { {0, 0}, {1, 0}, {1, 1}, {0, 1} }, blend = 'add', double = true },
      -- A triangle with normals but not lit, an image that did not load.
      { {0, 0, 0}, {5, 0, 0}, {0, 5, 0}, normals = { {1, 0, 0}, {0, 1, 0}, {0, 0, 1} }, lit = false,
        image = 2, uv = { {0.5, 0.5}, {1, 1}, {0, 0} }, floor = true, rgb = {10, 20, 30} },
    },
  }),
  SELF = g({ nodes = { {}, {}, { parent = 3 } } }),
  FIVE = g({ faces = { { {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0} } } }),
  NOTABLE = g({ faces = { 7 } }),
  NONODE = g({ faces = { { {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, node = 4 } } }),
  MANY = { geometry = function() local n = {} for i = 1, 129 do n[i] = {} end return { nodes = n } end },
  BREAKS = { geometry = function() error('no model today', 0) end },
  NUMBER = { geometry = function() return 5 end },
  PLAIN = { mesh = 'x.glb' },
}
)";

struct StageGeometry : ModsFixture {
    velk_script *rt = nullptr;
    velk_mesh *mesh = static_cast<velk_mesh *>(velk_calloc(1, sizeof(velk_mesh)));
    // Image 1 loaded as stage image 5 (64 x 32); image 2 failed.
    const std::int32_t index[2] = {5, -1}, width[2] = {64, 1}, height[2] = {32, 1};

    void SetUp() override
    {
        ModsFixture::SetUp();
        engine_file("custom_stages.lua", STAGES);
        rt = velk_script_create(nullptr, 0);
        ASSERT_NE(rt, nullptr);
        velk_content_set_runtime(rt);
    }
    void TearDown() override
    {
        velk_mesh_free(mesh);
        velk_free(mesh);
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
        ModsFixture::TearDown();
    }
    std::string build(const char *name)
    {
        char error[64] = "unset";
        if (velk_stage_geometry_build(name, mesh, index, width, height, 2, error, sizeof error))
            return "ok";
        return error;
    }
};

TEST_F(StageGeometry, MalformedResultsAreRefusedWithTheirReason)
{
    const struct {
        const char *name;
        const char *want;
    } cases[] = {
        {"EMPTY", "ok"},
        {"SELF", "node 3: its parent must come before it"},
        {"FIVE", "face 1: 3 or 4 corners"},
        {"NOTABLE", "face 1 is not a table"},
        {"NONODE", "face 1: no node 4"},
        {"MANY", "more than 128 nodes"},
        {"BREAKS", "geometry: no model today"},
        {"NUMBER", "geometry returned no table"},
        {"PLAIN", "no geometry function"},
        {"NOSUCH", "no geometry function"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(build(c.name), c.want) << c.name;
        if (std::string(c.want) != "ok") {
            EXPECT_EQ(mesh->node_count, 0) << c.name; // the mesh is freed
            EXPECT_EQ(mesh->tris, nullptr) << c.name;
        }
    }
    // The error text keeps to its buffer.
    char small[8];
    EXPECT_EQ(velk_stage_geometry_build("SELF", mesh, index, width, height, 2, small, sizeof small), 0);
    EXPECT_STREQ(small, "node 3:");

    // An empty result is one root node at the origin and nothing else.
    ASSERT_EQ(build("EMPTY"), "ok");
    EXPECT_EQ(mesh->node_count, 1);
    EXPECT_EQ(mesh->nodes[0].parent, -1);
    EXPECT_EQ(mesh->nodes[0].kind, VELK_NODE_EMPTY);
    EXPECT_EQ(mesh->tri_count, 0);
    EXPECT_EQ(velk_mesh_root_node(mesh, 0), 0);

    velk_content_set_runtime(nullptr);
    EXPECT_EQ(build("EMPTY"), "no Lua runtime");
}

// A mod's geometry function that fails with an error value that is no
// string: the reason names the value and the mod.
TEST_F(StageGeometry, AModsFailingGeometryIsNamedWithItsMod)
{
    ordered("Shaper", 0, {{"custom_stages.lua", "return { SHAPED = { geometry = function() error({}) end } }\n"}});
    rescan();
    const std::string folder = mods + "/Shaper";
    const char *dirs[] = {folder.c_str()};
    velk_script *modded = velk_script_create(dirs, 1);
    ASSERT_NE(modded, nullptr);
    velk_script_set_owner(modded, 0, "Shaper");
    velk_content_set_runtime(modded);
    EXPECT_EQ(build("SHAPED"), "geometry (mod Shaper): (error object: table)");
    velk_content_set_runtime(rt);
    velk_script_destroy(modded);
}

TEST_F(StageGeometry, NodesPointsAndFacesFillTheMesh)
{
    const std::uint32_t generation = velk_mesh_generation;
    ASSERT_EQ(build("TREE"), "ok");
    EXPECT_NE(velk_mesh_generation, generation);
    ASSERT_EQ(mesh->node_count, 3);
    EXPECT_EQ(mesh->gltf, 1);
    // Rest frames: node 2 turned a quarter about y under node 1.
    EXPECT_EQ(mesh->nodes[1].parent, 0);
    EXPECT_EQ(mesh->nodes[1].rot[1], 1024);
    EXPECT_EQ(mesh->nodes[1].scale[0], 4096);
    const velk_vec3 p = mat_transform_point(mesh->nodes[2].rest, v3(0, 0, 0));
    EXPECT_NEAR(p.x, 100.0f, 1e-3f);
    EXPECT_NEAR(p.y, -50.0f, 1e-3f);
    EXPECT_NEAR(p.z, -10.0f, 1e-3f); // node 3's x offset turned onto -z
    EXPECT_EQ(mesh->nodes[0].child, 1);
    // Kinds: a data node of points, nodes that carry faces.
    EXPECT_EQ(mesh->nodes[0].kind, VELK_NODE_MESH);
    EXPECT_EQ(mesh->nodes[1].kind, VELK_NODE_POINTS);
    EXPECT_EQ(mesh->nodes[2].kind, VELK_NODE_MESH);
    std::int16_t pts[4][4];
    ASSERT_EQ(velk_mesh_points(mesh, 1, pts, 4), 2);
    EXPECT_EQ(pts[1][0], 5); // rounded
    EXPECT_EQ(pts[1][2], 6);

    // The quad: triangles (1, 3, 2) and (1, 4, 3) of its corners.
    ASSERT_EQ(mesh->tri_count, 3);
    const velk_gltf_face &a = mesh->tris[0], &b = mesh->tris[1], &t = mesh->tris[2];
    const float want_a[3][2] = {{0, 0}, {10, 10}, {10, 0}}, want_b[3][2] = {{0, 0}, {0, 10}, {10, 10}};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(a.pos[k][0], want_a[k][0]) << k;
        EXPECT_EQ(a.pos[k][1], want_a[k][1]) << k;
        EXPECT_EQ(b.pos[k][0], want_b[k][0]) << k;
        EXPECT_EQ(b.pos[k][1], want_b[k][1]) << k;
    }
    EXPECT_EQ(a.node, 2);
    EXPECT_EQ(a.texture_slot, 5);
    EXPECT_EQ(a.u[1], 64.0f); // uv times the image's size
    EXPECT_EQ(a.v[1], 32.0f);
    EXPECT_EQ(a.blend, 1);
    EXPECT_EQ(a.double_sided, 1);
    EXPECT_EQ(a.flags, 0);
    // Flat colours: the means of red, blue and green, and of red, the
    // clamped white and blue.
    EXPECT_EQ(a.r, 85);
    EXPECT_EQ(a.g, 85);
    EXPECT_EQ(b.r, 170);
    EXPECT_EQ(b.g, 85);
    EXPECT_EQ(b.b, 170);
    // Four normal records, the normal made unit, each with its corner's colour.
    ASSERT_EQ(mesh->shade_count, 4);
    EXPECT_EQ(a.shade[0], 0);
    EXPECT_EQ(a.shade[1], 2);
    EXPECT_EQ(b.shade[1], 3);
    EXPECT_EQ(mesh->shades[0].nz, 4096);
    EXPECT_EQ(mesh->shades[0].colour, 0x0000FFu);
    EXPECT_EQ(mesh->shades[3].colour, 0xFFFFFFu);
    EXPECT_EQ(mesh->shades[3].node, 2);

    // The triangle: unlit despite its normals, its image missing so its
    // texels are not scaled, a floor face on node 1.
    EXPECT_EQ(t.shade[0], -1);
    EXPECT_EQ(t.texture_slot, -1);
    EXPECT_EQ(t.u[0], 0.5f);
    EXPECT_EQ(t.flags, 1);
    EXPECT_EQ(t.blend, -1);
    EXPECT_EQ(t.node, 0);
    EXPECT_EQ(t.r, 10);
}

} // namespace
