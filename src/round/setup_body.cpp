// Where a round's dancer is: its head point in world units, which the engine
// uses to place notices and the practice display above the dancer.
#include <cmath>

#include "model/scene.h"
#include "round/setup.h"

int velk_body_node(const velk_mesh *mesh, const velk_character_rec *c, int which)
{
    if (mesh && mesh->gltf)
        return which == 0 ? mesh->head_node : mesh->chest_node;
    return c && c->head_nodes[which] ? c->head_nodes[which] : which == 0 ? 12 : 8;
}

int velk_setup_head_point(const velk_setup *setup, int side, std::int32_t out[3])
{
    if (!setup || !setup->scene || !out || side < 0 || side >= 2)
        return 0;
    const velk_scene *sc = setup->scene;
    if (side >= sc->dancer_count || sc->dancers[side].mesh.node_count <= 0 || sc->hide_side[side])
        return 0;
    const int head = velk_body_node(&sc->dancers[side].mesh, velk_content_character(sc->dancers[side].code), 0);
    velk_vec3 p{};
    if (!velk_scene_node_point(sc, side, head, &p, 0.0f, 8192.0f, 0.0f))
        return 0;
    out[0] = static_cast<std::int32_t>(std::lround(p.x));
    out[1] = static_cast<std::int32_t>(std::lround(p.y));
    out[2] = static_cast<std::int32_t>(std::lround(p.z));
    return 1;
}
