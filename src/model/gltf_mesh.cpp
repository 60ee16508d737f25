// Stage meshes from glTF: the scene's nodes parents first, their rest
// transforms, the triangles of every mesh and the marker points of "points" nodes.
#include "model/gltf_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/mem.h"

namespace {

// Triangles and points a stage may have in all (a mesh drawn by many nodes
// counts each time); checked before anything is sized for them.
constexpr std::int64_t MAX_PRIMS = std::int64_t(1) << 21;

int fail(char *error, std::size_t size, const char *sentence)
{
    if (error && size)
        std::snprintf(error, size, "%s", sentence);
    return 0;
}

// A count of nodes past a limit; the file may list far fewer when the
// reader made nodes of its instances, and the sentence then says so.
int too_many(char *error, std::size_t size, const char *sentence, const velk_gltf *g)
{
    if (g->instance_nodes == 0)
        return fail(error, size, sentence);
    if (error && size)
        std::snprintf(error, size, "%s (%d of them made of the instances of EXT_mesh_gpu_instancing)", sentence,
                      g->instance_nodes);
    return 0;
}

// The scene's nodes parents first: a pre-order from each root in turn, the
// children in node order; at most cap of them.
int list_nodes(const velk_gltf *g, std::int32_t *out, int cap)
{
    const int n = g->node_count;
    if (n <= 0 || !g->nodes || cap <= 0)
        return 0;
    auto *first = static_cast<std::int32_t *>(velk_alloc(3 * static_cast<std::size_t>(n) * sizeof(std::int32_t)));
    auto *seen = static_cast<std::uint8_t *>(velk_calloc(static_cast<std::size_t>(n), 1));
    if (!first || !seen) {
        velk_free(first);
        velk_free(seen);
        return 0;
    }
    std::int32_t *next = first + n, *stack = first + 2 * n;
    for (int i = 0; i < n; i++)
        first[i] = next[i] = -1;
    for (int i = n - 1; i >= 0; i--) {
        const int p = g->nodes[i].parent;
        if (p >= 0 && p < n) {
            next[i] = first[p];
            first[p] = i;
        }
    }
    int count = 0;
    for (int r = 0; r < g->root_count && count < cap; r++) {
        const int root = g->roots[r];
        if (root < 0 || root >= n || seen[root])
            continue;
        int top = 0;
        stack[top++] = root;
        while (top > 0 && count < cap) {
            const int node = stack[--top];
            if (seen[node])
                continue;
            seen[node] = 1;
            out[count++] = node;
            // Children go on in reverse so that the lowest index comes off first.
            int kids = 0;
            for (int c = first[node]; c >= 0; c = next[c])
                kids++;
            for (int k = kids - 1; k >= 0; k--) {
                int c = first[node];
                for (int s = 0; s < k; s++)
                    c = next[c];
                if (top < n && !seen[c])
                    stack[top++] = c;
            }
        }
    }
    velk_free(first);
    velk_free(seen);
    return count;
}

std::int16_t s16(float v)
{
    if (std::isnan(v))
        return 0;
    const float r = std::round(v);
    return static_cast<std::int16_t>(r > 32767.0f ? 32767 : r < -32768.0f ? -32768 : static_cast<int>(r));
}

std::uint8_t byte_of(float v)
{
    if (!(v > 0.0f))
        return 0;
    const float r = std::round(v);
    return static_cast<std::uint8_t>(r > 255.0f ? 255 : static_cast<int>(r));
}

bool has_mesh(const velk_gltf *g, int node)
{
    return g->nodes[node].mesh >= 0 && g->nodes[node].mesh < g->mesh_count;
}

// A stage triangle longer than VELK_GLTF_SPLIT_EDGE on any side (game
// units, five dancers' heights; the GPU's 1024-pixel limit at about 1500
// units from the eye) is split at load. The console's pictures draw a
// polygon whose corners all project, and one whose screen size passes the
// GPU's limit not at all: a modder's one big floor quad near the
// camera vanished, and sorted by one depth over what stands on it. Split,
// the pieces near the camera go and the rest of the floor shows, each
// sorting by its own depth. (The enhanced picture clips at the near plane
// as well.)
constexpr float SPLIT_EDGE = static_cast<float>(VELK_GLTF_SPLIT_EDGE);
constexpr int SPLIT_DEPTH = 10; // at most 1024 pieces a triangle

struct corner {
    float pos[3];
    float u, v;
};

float edge2(const corner &a, const corner &b)
{
    float d = 0.0f;
    for (int k = 0; k < 3; k++)
        d += (a.pos[k] - b.pos[k]) * (a.pos[k] - b.pos[k]);
    return d;
}

// The side (from corner i to i + 1) to halve, or -1 when the triangle is
// small enough or split deep enough.
int side_to_split(const corner c[3], int depth)
{
    if (depth >= SPLIT_DEPTH)
        return -1;
    int side = -1;
    float longest = SPLIT_EDGE * SPLIT_EDGE;
    for (int i = 0; i < 3; i++) {
        const float d = edge2(c[i], c[(i + 1) % 3]);
        if (d > longest) {
            longest = d;
            side = i;
        }
    }
    return side;
}

// Halves the side from corner i: the two triangles, each wound as the whole.
void halves(const corner c[3], int i, corner first[3], corner second[3])
{
    const int j = (i + 1) % 3;
    corner mid;
    for (int k = 0; k < 3; k++)
        mid.pos[k] = 0.5f * (c[i].pos[k] + c[j].pos[k]);
    mid.u = 0.5f * (c[i].u + c[j].u);
    mid.v = 0.5f * (c[i].v + c[j].v);
    for (int k = 0; k < 3; k++)
        first[k] = second[k] = c[k];
    first[j] = mid;
    second[i] = mid;
}

std::int64_t pieces_of(const corner c[3], int depth)
{
    const int side = side_to_split(c, depth);
    if (side < 0)
        return 1;
    corner a[3], b[3];
    halves(c, side, a, b);
    return pieces_of(a, depth + 1) + pieces_of(b, depth + 1);
}

// Appends the triangle, split as pieces_of counts, each piece a copy of the
// face record with its own corners.
void put_pieces(velk_mesh *mesh, const velk_gltf_face &face, const corner c[3], int depth)
{
    const int side = side_to_split(c, depth);
    if (side >= 0) {
        corner a[3], b[3];
        halves(c, side, a, b);
        put_pieces(mesh, face, a, depth + 1);
        put_pieces(mesh, face, b, depth + 1);
        return;
    }
    velk_gltf_face *f = &mesh->tris[mesh->tri_count++];
    *f = face;
    for (int k = 0; k < 3; k++) {
        std::memcpy(f->pos[k], c[k].pos, sizeof f->pos[k]);
        f->u[k] = c[k].u;
        f->v[k] = c[k].v;
    }
}

// A primitive's triangle k (0, 3, 6, ...) as its file indices in the
// engine's winding: the second and third swapped, unless the node mirrors
// (glTF turns a mirrored triangle's front over).
void indices_of(const velk_gltf_prim *p, std::int32_t k, bool mirrored, std::int32_t index[3])
{
    index[0] = p->indices[k];
    index[1] = p->indices[mirrored ? k + 1 : k + 2];
    index[2] = p->indices[mirrored ? k + 2 : k + 1];
}

// A primitive's triangle k as corners, positions scaled; uv left 0.
void corners_of(const velk_gltf_prim *p, std::int32_t k, float scale, bool mirrored, corner c[3])
{
    std::int32_t index[3];
    indices_of(p, k, mirrored, index);
    for (int i = 0; i < 3; i++) {
        for (int a = 0; a < 3; a++)
            c[i].pos[a] = p->positions[3 * index[i] + a] * scale;
        c[i].u = c[i].v = 0.0f;
    }
}

void add_triangles(velk_mesh *mesh, const velk_gltf *g, int node, const velk_gltf_prim *p, const std::int32_t *slots,
                   const float *us, const float *vs, float scale, velk_gltf_split *split)
{
    const bool mirrored = mat_det3(mesh->nodes[node].rest) < 0.0;
    const velk_gltf_material *mat = p->material >= 0 && p->material < g->material_count ? &g->materials[p->material] : nullptr;
    const int image = mat ? mat->image : -1;
    const bool textured = image >= 0 && slots;
    for (std::int32_t k = 0; k + 2 < p->index_count; k += 3) {
        velk_gltf_face face;
        velk_gltf_face *f = &face;
        std::memset(f, 0, sizeof *f);
        std::int32_t corner_index[3];
        indices_of(p, k, mirrored, corner_index);
        corner c3[3];
        corners_of(p, k, scale, mirrored, c3);
        float sum[3] = {};
        for (int c = 0; c < 3; c++) {
            const std::int32_t v = corner_index[c];
            for (int a = 0; a < 3; a++)
                sum[a] += (p->colours ? p->colours[4 * v + a] : 1.0f) / 3.0f;
            if (textured && p->texcoords) {
                c3[c].u = p->texcoords[2 * v] * (us ? us[image] : 1.0f);
                c3[c].v = p->texcoords[2 * v + 1] * (vs ? vs[image] : 1.0f);
            }
            f->shade[c] = -1;
            f->corner_pose[c] = node;
        }
        f->r = byte_of(sum[0] * (mat ? mat->base_colour[0] : 1.0f) * 128.0f);
        f->g = byte_of(sum[1] * (mat ? mat->base_colour[1] : 1.0f) * 128.0f);
        f->b = byte_of(sum[2] * (mat ? mat->base_colour[2] : 1.0f) * 128.0f);
        f->node = node;
        f->texture_slot = textured ? slots[image] : -1;
        f->blend = static_cast<std::int8_t>(mat && mat->alpha_mode == VELK_GLTF_BLEND ? 0 : -1);
        f->double_sided = mat ? mat->double_sided : 0;
        const std::int32_t before = mesh->tri_count;
        put_pieces(mesh, face, c3, 0);
        if (mesh->tri_count - before > 1) {
            split->tris++;
            split->pieces += mesh->tri_count - before;
        }
    }
}

} // namespace

int velk_mesh_gltf_order(const velk_gltf *gltf, std::int32_t *out, int max)
{
    if (!gltf || !out)
        return 0;
    return list_nodes(gltf, out, max < VELK_MESH_NODES ? max : VELK_MESH_NODES);
}

int velk_mesh_from_gltf(velk_mesh *mesh, const velk_gltf *gltf, const std::int32_t *image_slots,
                        const float *u_scales, const float *v_scales, char *error, std::size_t error_size, float scale,
                        velk_gltf_split *split)
{
    velk_gltf_split none{};
    if (!split)
        split = &none;
    *split = velk_gltf_split{};
    if (!mesh || !gltf)
        return fail(error, error_size, "no nodes in the scene");
    if (gltf->node_count > VELK_GLTF_STAGE_NODES)
        return too_many(error, error_size, "more than 1024 glTF nodes", gltf);
    std::int32_t list[VELK_MESH_NODES + 1];
    const int n = list_nodes(gltf, list, VELK_MESH_NODES + 1);
    if (n == 0)
        return fail(error, error_size, "no nodes in the scene");
    if (n > VELK_MESH_NODES)
        return too_many(error, error_size, "more than 128 nodes in the scene", gltf);
    std::memset(mesh, 0, sizeof *mesh);
    mesh->gltf = 1;
    velk_mesh_generation++;
    mesh->node_count = n;
    mesh->scale = 1.0f;
    mesh->locals = static_cast<velk_mat4 *>(velk_alloc(static_cast<std::size_t>(n) * sizeof(velk_mat4)));
    if (!mesh->locals)
        return fail(error, error_size, "out of memory");
    std::int32_t mesh_of[VELK_GLTF_STAGE_NODES];
    for (int i = 0; i < gltf->node_count; i++)
        mesh_of[i] = -1;
    int root_tail = -1;
    std::int64_t triangles = 0, points = 0;
    for (int i = 0; i < n; i++) {
        const velk_gltf_node *gn = &gltf->nodes[list[i]];
        velk_mesh_node *node = &mesh->nodes[i];
        mesh_of[list[i]] = i;
        node->index = i;
        node->parent = gn->parent >= 0 ? mesh_of[gn->parent] : -1;
        node->next = node->child = node->next_root = node->link = -1;
        const bool meshed = has_mesh(gltf, list[i]);
        node->kind = !meshed ? VELK_NODE_EMPTY : std::strncmp(gn->name, "points", 6) == 0 ? VELK_NODE_POINTS : VELK_NODE_MESH;
        velk_mat4 local;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                local.m[4 * r + c] = gn->matrix[4 * c + r];
        for (int k = 0; k < 3; k++)
            local.m[4 * k + 3] *= scale;
        mesh->locals[i] = local;
        node->rest = node->parent >= 0 ? mat_mul(mesh->nodes[node->parent].rest, local) : local;
        velk_mesh_link_node(mesh->nodes, i, &root_tail);
        mesh->order[mesh->order_count++] = i;
        if (!meshed)
            continue;
        const velk_gltf_mesh *gm = &gltf->meshes[gn->mesh];
        for (int p = 0; p < gm->prim_count; p++) {
            const velk_gltf_prim *prim = &gm->prims[p];
            if (node->kind != VELK_NODE_MESH) {
                points += prim->vertex_count;
                continue;
            }
            for (std::int32_t k = 0; k + 2 < prim->index_count && triangles <= MAX_PRIMS; k += 3) {
                corner c3[3];
                corners_of(prim, k, scale, false, c3);
                triangles += pieces_of(c3, 0);
            }
        }
        if (triangles > MAX_PRIMS || points > MAX_PRIMS)
            return fail(error, error_size, "more than 2097152 triangles or points");
    }
    mesh->tris = static_cast<velk_gltf_face *>(velk_alloc(static_cast<std::size_t>(triangles > 0 ? triangles : 1) * sizeof(velk_gltf_face)));
    mesh->points = static_cast<std::int16_t(*)[3]>(velk_alloc(static_cast<std::size_t>(points > 0 ? points : 1) * sizeof(std::int16_t[3])));
    if (!mesh->tris || !mesh->points)
        return fail(error, error_size, "out of memory");
    for (int i = 0; i < n; i++) {
        const velk_mesh_node *node = &mesh->nodes[i];
        if (node->kind == VELK_NODE_EMPTY)
            continue;
        const velk_gltf_mesh *gm = &gltf->meshes[gltf->nodes[list[i]].mesh];
        if (node->kind == VELK_NODE_POINTS) {
            mesh->point_start[i] = mesh->point_count;
            for (int p = 0; p < gm->prim_count; p++)
                for (std::int32_t v = 0; v < gm->prims[p].vertex_count; v++) {
                    for (int a = 0; a < 3; a++)
                        mesh->points[mesh->point_count][a] = s16(gm->prims[p].positions[3 * v + a] * scale);
                    mesh->point_count++;
                }
            mesh->node_points[i] = mesh->point_count - mesh->point_start[i];
            continue;
        }
        for (int p = 0; p < gm->prim_count; p++)
            add_triangles(mesh, gltf, i, &gm->prims[p], image_slots, u_scales, v_scales, scale, split);
    }
    return 1;
}
