// Custom stage geometry: runs a custom stage's `geometry(velk)` under pcall
// in the content runtime and fills the stage mesh from the node and face
// tables it returns: the node tree with rest frames, marker points, lit
// corners' normal records and triangles in the form glTF stages use.
#include "model/stage_geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "game/content.h"
#include "model/mesh.h"
#include "script/custom_stage.h"
#include "script/script.h"
#include "util/mem.h"

namespace {

struct build {
    velk_mesh *mesh;
    char *error;
    std::size_t capacity;
};

int fail(build *b, const char *text)
{
    if (b->error && b->capacity > 0)
        std::snprintf(b->error, b->capacity, "%s", text);
    velk_mesh_free(b->mesh);
    return 0;
}

std::int16_t s16(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    return static_cast<std::int16_t>(r > 32767.0 ? 32767 : r < -32768.0 ? -32768 : r);
}

std::int32_t i32(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    return static_cast<std::int32_t>(r > 2147483647.0 ? 2147483647.0 : r < -2147483648.0 ? -2147483648.0 : r);
}

std::uint8_t byte(double v)
{
    if (!(v > 0.0))
        return 0;
    const double r = std::round(v);
    return static_cast<std::uint8_t>(r > 255.0 ? 255 : r);
}

// Entry i (1-based) of the table at t as a number; missing reads 0.
double number_at(lua_State *L, int t, int i)
{
    lua_rawgeti(L, t, i);
    const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return std::isnan(v) ? 0.0 : v;
}

// The triple {x, y, z} at field `name` of the table at t into out; 1 when
// the field is a table.
int triple(lua_State *L, int t, const char *name, double out[3], double fallback)
{
    lua_getfield(L, t, name);
    const int there = lua_istable(L, -1);
    for (int k = 0; k < 3; k++)
        out[k] = there ? number_at(L, lua_gettop(L), k + 1) : fallback;
    lua_pop(L, 1);
    return there;
}

// Reads the nodes list at `nodes` (or one root at the origin): rest frames,
// links and the point count; 0 with the error set when a node's parent does
// not come before it (the node is then a root).
int read_nodes(lua_State *L, int nodes, build *b, int count, std::int64_t *points)
{
    velk_mesh *m = b->mesh;
    int root_tail = -1, good = 1;
    for (int i = 0; i < count; i++) {
        velk_mesh_node *node = &m->nodes[i];
        node->index = i;
        node->parent = node->next = node->child = node->next_root = node->link = -1;
        node->kind = VELK_NODE_EMPTY;
        double t[3] = {0, 0, 0}, r[3] = {0, 0, 0};
        if (nodes) {
            lua_rawgeti(L, nodes, i + 1);
            const int n = lua_gettop(L);
            if (lua_istable(L, n)) {
                lua_getfield(L, n, "parent");
                if (lua_isinteger(L, -1)) {
                    const lua_Integer p = lua_tointeger(L, -1);
                    if (p >= 1 && p <= i) {
                        node->parent = static_cast<std::int32_t>(p - 1);
                    } else if (good) {
                        good = 0;
                        std::snprintf(b->error, b->capacity, "node %d: its parent must come before it", i + 1);
                    }
                }
                lua_pop(L, 1);
                triple(L, n, "t", t, 0.0);
                triple(L, n, "r", r, 0.0);
                lua_getfield(L, n, "points");
                if (lua_istable(L, -1)) {
                    const lua_Integer np = static_cast<lua_Integer>(lua_rawlen(L, -1));
                    m->node_points[i] = static_cast<std::int32_t>(np > 65536 ? 65536 : np);
                    *points += m->node_points[i];
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        for (int k = 0; k < 3; k++) {
            node->rot[k] = s16(r[k]);
            node->scale[k] = 4096;
            node->trans[k] = i32(t[k]);
        }
        const velk_mat4 local = mat_mul(mat_translate(static_cast<float>(node->trans[0]), static_cast<float>(node->trans[1]),
                                                      static_cast<float>(node->trans[2])),
                                        mat_rotate_ps1(node->rot[0], node->rot[1], node->rot[2]));
        m->locals[i] = local;
        node->rest = node->parent >= 0 ? mat_mul(m->nodes[node->parent].rest, local) : local;
        if (m->node_points[i] > 0)
            node->kind = VELK_NODE_POINTS;
        velk_mesh_link_node(m->nodes, i, &root_tail);
        m->order[m->order_count++] = i;
    }
    return good;
}

void read_points(lua_State *L, int nodes, velk_mesh *m)
{
    for (int i = 0; nodes && i < m->node_count; i++) {
        m->point_start[i] = m->point_count;
        if (m->node_points[i] <= 0)
            continue;
        lua_rawgeti(L, nodes, i + 1);
        lua_getfield(L, -1, "points");
        const int list = lua_gettop(L);
        for (int k = 0; k < m->node_points[i]; k++) {
            lua_rawgeti(L, list, k + 1);
            const int p = lua_gettop(L);
            for (int a = 0; a < 3; a++)
                m->points[m->point_count][a] = s16(lua_istable(L, p) ? number_at(L, p, a + 1) : 0.0);
            m->point_count++;
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }
}

struct corner {
    double pos[3];
    double rgb[3];
    double normal[3];
    double uv[2];
};

int blend_code(lua_State *L, int face)
{
    lua_getfield(L, face, "blend");
    const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    const int code = std::strcmp(s, "average") == 0 ? 0
                     : std::strcmp(s, "add") == 0   ? 1
                     : std::strcmp(s, "sub") == 0   ? 2
                     : std::strcmp(s, "quarter") == 0 ? 3
                                                      : -1;
    lua_pop(L, 1);
    return code;
}

bool flag(lua_State *L, int face, const char *name)
{
    lua_getfield(L, face, name);
    const bool on = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return on;
}

// Per-corner lists (`colours`, `normals`, `uv`) of the face into the corners.
void corner_lists(lua_State *L, int face, const char *name, corner *c, int n, int width, int what)
{
    lua_getfield(L, face, name);
    const int list = lua_gettop(L);
    for (int k = 0; lua_istable(L, list) && k < n; k++) {
        lua_rawgeti(L, list, k + 1);
        const int e = lua_gettop(L);
        if (lua_istable(L, e))
            for (int a = 0; a < width; a++) {
                const double v = number_at(L, e, a + 1);
                if (what == 0)
                    c[k].rgb[a] = v;
                else if (what == 1)
                    c[k].normal[a] = v;
                else
                    c[k].uv[a] = v;
            }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// One face: its triangles and, when lit, its normal records. 0 with the
// error set for a malformed face.
int read_face(lua_State *L, int face, int index, build *b, const std::int32_t *image_index,
              const std::int32_t *image_width, const std::int32_t *image_height, int image_count)
{
    velk_mesh *m = b->mesh;
    if (!lua_istable(L, face)) {
        std::snprintf(b->error, b->capacity, "face %d is not a table", index);
        return 0;
    }
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, face));
    if (n != 3 && n != 4) {
        std::snprintf(b->error, b->capacity, "face %d: 3 or 4 corners", index);
        return 0;
    }
    lua_getfield(L, face, "node");
    const lua_Integer node1 = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 1;
    lua_pop(L, 1);
    if (node1 < 1 || node1 > m->node_count) {
        std::snprintf(b->error, b->capacity, "face %d: no node %lld", index, static_cast<long long>(node1));
        return 0;
    }
    const int node = static_cast<int>(node1 - 1);
    corner c[4];
    double rgb[3];
    triple(L, face, "rgb", rgb, 128.0);
    double normal[3];
    const bool one_normal = triple(L, face, "normal", normal, 0.0);
    for (int k = 0; k < n; k++) {
        lua_rawgeti(L, face, k + 1);
        const int p = lua_gettop(L);
        for (int a = 0; a < 3; a++) {
            c[k].pos[a] = lua_istable(L, p) ? number_at(L, p, a + 1) : 0.0;
            c[k].rgb[a] = rgb[a];
            c[k].normal[a] = one_normal ? normal[a] : 0.0;
        }
        c[k].uv[0] = c[k].uv[1] = 0.0;
        lua_pop(L, 1);
    }
    corner_lists(L, face, "colours", c, static_cast<int>(n), 3, 0);
    lua_getfield(L, face, "normals");
    const bool many_normals = lua_istable(L, -1);
    lua_pop(L, 1);
    corner_lists(L, face, "normals", c, static_cast<int>(n), 3, 1);
    corner_lists(L, face, "uv", c, static_cast<int>(n), 2, 2);
    lua_getfield(L, face, "lit");
    const bool lit = lua_isnil(L, -1) ? (one_normal || many_normals) : lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    lua_getfield(L, face, "image");
    const lua_Integer image = lua_isinteger(L, -1) ? lua_tointeger(L, -1) : 0;
    lua_pop(L, 1);
    const bool has_image = image >= 1 && image <= image_count && image_index && image_index[image - 1] >= 0;
    const double uw = has_image && image_width ? image_width[image - 1] : 1.0;
    const double vh = has_image && image_height ? image_height[image - 1] : 1.0;
    const int blend = blend_code(L, face);
    const bool twin = flag(L, face, "double"), floor = flag(L, face, "floor");
    std::int32_t shade[4] = {-1, -1, -1, -1};
    if (lit)
        for (int k = 0; k < n; k++) {
            velk_shade_rec &s = m->shades[m->shade_count];
            const double len = std::sqrt(c[k].normal[0] * c[k].normal[0] + c[k].normal[1] * c[k].normal[1] +
                                         c[k].normal[2] * c[k].normal[2]);
            if (len > 0.0) {
                s.nx = s16(c[k].normal[0] / len * 4096.0);
                s.ny = s16(c[k].normal[1] / len * 4096.0);
                s.nz = s16(c[k].normal[2] / len * 4096.0);
            } else {
                s.nx = s.nz = 0;
                s.ny = 4096;
            }
            s.colour = static_cast<std::uint32_t>(byte(c[k].rgb[0])) | static_cast<std::uint32_t>(byte(c[k].rgb[1])) << 8 |
                       static_cast<std::uint32_t>(byte(c[k].rgb[2])) << 16;
            s.node = static_cast<std::int16_t>(node);
            shade[k] = m->shade_count++;
        }
    static const int ORDER[2][3] = {{0, 2, 1}, {0, 3, 2}};
    for (int t = 0; t < (n == 4 ? 2 : 1); t++) {
        velk_gltf_face *f = &m->tris[m->tri_count++];
        std::memset(f, 0, sizeof *f);
        double sum[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            const corner &cc = c[ORDER[t][k]];
            for (int a = 0; a < 3; a++) {
                f->pos[k][a] = static_cast<float>(cc.pos[a]);
                sum[a] += cc.rgb[a] < 0.0 ? 0.0 : cc.rgb[a] > 255.0 ? 255.0 : cc.rgb[a];
            }
            f->u[k] = static_cast<float>(cc.uv[0] * uw);
            f->v[k] = static_cast<float>(cc.uv[1] * vh);
            f->shade[k] = shade[ORDER[t][k]];
            f->corner_pose[k] = node;
        }
        f->r = byte(sum[0] / 3.0);
        f->g = byte(sum[1] / 3.0);
        f->b = byte(sum[2] / 3.0);
        f->node = node;
        f->texture_slot = has_image ? image_index[image - 1] : -1;
        f->blend = static_cast<std::int8_t>(blend);
        f->double_sided = twin ? 1 : 0;
        f->flags = floor ? 1 : 0;
    }
    if (m->nodes[node].kind == VELK_NODE_EMPTY)
        m->nodes[node].kind = VELK_NODE_MESH;
    return 1;
}

} // namespace

int velk_stage_geometry_build(const char *name, velk_mesh *mesh, const std::int32_t *image_index,
                              const std::int32_t *image_width, const std::int32_t *image_height, int image_count,
                              char *error, std::size_t capacity)
{
    if (!mesh)
        return 0;
    char sink[8];
    build b{mesh, error && capacity > 0 ? error : sink, error && capacity > 0 ? capacity : sizeof sink};
    b.error[0] = 0;
    velk_mesh_free(mesh); // what an earlier build left goes first

    image_count = image_count < 0 ? 0 : image_count > VELK_GEOMETRY_IMAGES ? VELK_GEOMETRY_IMAGES : image_count;
    velk_script *rt = velk_content_runtime();
    lua_State *L = rt ? velk_script_state(rt) : nullptr;
    if (!L || !name)
        return fail(&b, "no Lua runtime");
    const int top = lua_gettop(L);
    velk_custom_stage_push_defs(rt);
    lua_getfield(L, -1, name);
    const bool has_fn = lua_istable(L, -1) && lua_getfield(L, -1, "geometry") == LUA_TFUNCTION;
    if (!has_fn) {
        lua_settop(L, top);
        return fail(&b, "no geometry function");
    }
    lua_getglobal(L, "velk");
    if (velk_script_pcall(rt, 1, 1, 0) != LUA_OK) {
        // The error whatever its value, and the mod whose definition it is.
        char message[160], blame[96], text[300];
        velk_script_error_text(L, -1, message, sizeof message);
        lua_settop(L, top);
        velk_script_path_blame(rt, velk_custom_stage_dir_in(rt, name), blame, sizeof blame);
        std::snprintf(text, sizeof text, "geometry%s: %s", blame, message);
        return fail(&b, text);
    }
    const int result = lua_gettop(L);
    if (!lua_istable(L, result)) {
        lua_settop(L, top);
        return fail(&b, "geometry returned no table");
    }
    lua_getfield(L, result, "nodes");
    const int nodes = lua_istable(L, -1) ? lua_gettop(L) : 0;
    const lua_Integer node_count = nodes ? static_cast<lua_Integer>(lua_rawlen(L, nodes)) : 0;
    if (node_count > VELK_GEOMETRY_NODES) {
        lua_settop(L, top);
        return fail(&b, "more than 128 nodes");
    }
    lua_getfield(L, result, "faces");
    const int faces = lua_istable(L, -1) ? lua_gettop(L) : 0;
    const lua_Integer face_count = faces ? static_cast<lua_Integer>(lua_rawlen(L, faces)) : 0;
    const int count = node_count > 0 ? static_cast<int>(node_count) : 1;
    mesh->gltf = 1;
    mesh->scale = 1.0f;
    mesh->node_count = count;
    mesh->locals = static_cast<velk_mat4 *>(velk_alloc(static_cast<std::size_t>(count) * sizeof(velk_mat4)));
    const lua_Integer faces_cap = face_count > (1 << 24) ? (1 << 24) : face_count;
    mesh->tris = static_cast<velk_gltf_face *>(velk_calloc(static_cast<std::size_t>(faces_cap * 2 + 1), sizeof(velk_gltf_face)));
    mesh->shades = static_cast<velk_shade_rec *>(velk_calloc(static_cast<std::size_t>(faces_cap * 6 + 1), sizeof(velk_shade_rec)));
    mesh->shade_capacity = static_cast<std::int32_t>(faces_cap * 6 + 1);
    if (face_count > faces_cap || !mesh->locals || !mesh->tris || !mesh->shades) {
        lua_settop(L, top);
        return fail(&b, "out of memory");
    }
    std::int64_t points = 0;
    const int nodes_good = read_nodes(L, node_count > 0 ? nodes : 0, &b, count, &points);
    if (!nodes_good) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", b.error);
        lua_settop(L, top);
        return fail(&b, text);
    }
    mesh->points = static_cast<std::int16_t(*)[3]>(velk_alloc(static_cast<std::size_t>(points + 1) * sizeof(std::int16_t[3])));
    if (!mesh->points) {
        lua_settop(L, top);
        return fail(&b, "out of memory");
    }
    read_points(L, node_count > 0 ? nodes : 0, mesh);
    for (lua_Integer i = 1; i <= face_count; i++) {
        lua_rawgeti(L, faces, i);
        const int ok = read_face(L, lua_gettop(L), static_cast<int>(i), &b, image_index, image_width, image_height,
                                 image_count);
        lua_pop(L, 1);
        if (!ok) {
            char text[64];
            std::snprintf(text, sizeof text, "%s", b.error);
            lua_settop(L, top);
            return fail(&b, text);
        }
    }
    lua_settop(L, top);
    velk_mesh_generation++;
    return 1;
}
