// Models and motion: boxed dancers and their clips, stages, camera paths and
// cuts. Shapes are laid out with y growing downwards, then turned upright
// into the engine's world (y up, the floor at y = 0) at its units.
#include "sampledisc/design.h"
#include "sampledisc/design_guest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr double TAU = 6.283185307179586;

using vec3 = std::array<std::int16_t, 3>;

std::int16_t s16(double v)
{
    const long r = std::lround(v);
    return static_cast<std::int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// How a box's faces are drawn.
enum box_style { LIT_TEXTURED, LIT_PLAIN, COLOURED, SECOND_SHADES, FLAT_TEXTURED };

struct box_look {
    box_style style;
    int cell;          // atlas cell (64 x 64 texels) or texture slot for stages
    int palette;       // palette row
    int slot;          // texture slot
    std::uint8_t rgb[3];
    int u0, v0, size;  // texel square of textured faces
};

// Adds a box from (x0, y0, z0) to (x1, y1, z1): 8 vertices, a plain shade
// group of its 6 normals, 6 quads whose corners run top left, top right,
// bottom left, bottom right.
void add_box(sd_mnode &n, double x0, double y0, double z0, double x1, double y1, double z1, const box_look &look,
             std::uint32_t colour)
{
    const std::uint8_t base = static_cast<std::uint8_t>(n.verts.size());
    for (int i = 0; i < 8; i++)
        n.verts.push_back({s16(i & 1 ? x1 : x0), s16(i & 2 ? y1 : y0), s16(i & 4 ? z1 : z0)});
    int shade0 = 0;
    for (const sd_shade_group &g : n.groups)
        shade0 += static_cast<int>(g.normals.size());
    sd_shade_group g{colour, false, {}};
    static const int CORNERS[6][4] = {{4, 5, 6, 7}, {1, 0, 3, 2}, {0, 4, 2, 6}, {5, 1, 7, 3}, {0, 1, 4, 5}, {6, 7, 2, 3}};
    static const vec3 NORMALS[6] = {{0, 0, 4096}, {0, 0, -4096}, {-4096, 0, 0}, {4096, 0, 0}, {0, -4096, 0}, {0, 4096, 0}};
    for (int f = 0; f < 6; f++) {
        g.normals.push_back(NORMALS[f]);
        sd_face face{};
        for (int c = 0; c < 4; c++) {
            face.v[c] = static_cast<std::uint8_t>(base + CORNERS[f][c]);
            face.shade[c] = static_cast<std::int16_t>(shade0 + f);
            face.shade2[c] = static_cast<std::int16_t>(shade0 + (f + 1) % 6);
            face.u[c] = static_cast<std::uint8_t>(look.u0 + (c & 1 ? look.size - 1 : 0));
            face.t[c] = static_cast<std::uint8_t>(look.v0 + (c & 2 ? look.size - 1 : 0));
        }
        face.page = static_cast<std::uint16_t>(look.slot | look.palette << 8);
        face.rgb[0] = look.rgb[0];
        face.rgb[1] = look.rgb[1];
        face.rgb[2] = look.rgb[2];
        switch (look.style) {
        case LIT_TEXTURED: face.kind = SD_PRIM_GT4; break;
        case LIT_PLAIN: face.kind = SD_PRIM_G4; break;
        case COLOURED: face.kind = SD_PRIM_C4; break;
        case SECOND_SHADES: face.kind = f == 0 ? SD_PRIM_GT4S : SD_PRIM_GT4; break;
        case FLAT_TEXTURED: face.kind = SD_PRIM_FT4; break;
        }
        n.faces.push_back(face);
    }
    n.groups.push_back(g);
}

// Adds a shadow piece: a closed box from (x0, y0, z0) to (x1, y1, z1) whose
// quads wind one way seen from outside, so that flattened on the floor the
// faces turned to the light cover its outline once.
void add_shadow_box(sd_mnode &n, double x0, double y0, double z0, double x1, double y1, double z1)
{
    const std::uint8_t base = static_cast<std::uint8_t>(n.verts.size());
    for (int i = 0; i < 8; i++)
        n.verts.push_back({s16(i & 1 ? x1 : x0), s16(i & 2 ? y1 : y0), s16(i & 4 ? z1 : z0)});
    static const int RINGS[6][4] = {{4, 6, 2, 0}, {1, 3, 7, 5}, {0, 1, 5, 4}, {6, 7, 3, 2}, {2, 3, 1, 0}, {4, 5, 7, 6}};
    for (const auto &ring : RINGS) {
        sd_face f{};
        f.kind = SD_PRIM_F4;
        for (int c = 0; c < 4; c++)
            f.v[c] = static_cast<std::uint8_t>(base + ring[c]);
        n.faces.push_back(f);
    }
}

// Where the stands along the side walls begin and end, from the middle, and
// where the pillars stand along the back (half their width either way), the
// front left open for the cameras that look in from there.
constexpr int STAND_FRONT = 1990, STAND_BACK = 2320;
constexpr int PILLARS[4][2] = {{-2100, -2100}, {2100, -2100}, {-900, -2100}, {900, -2100}};
constexpr int PILLAR_HALF = 120;

// Adds a lit quad of a solid's surface: its corners round it clockwise as
// seen from its visible side (top left, top right, bottom right, bottom
// left), a plain shade group of its own colour and normal; the sort places
// it by the middle of its edge `sort` (from corner `sort` to the next).
void add_face(sd_mnode &n, const std::array<vec3, 4> &round, const vec3 &normal, std::uint32_t colour, int sort)
{
    int shade = 0;
    for (const sd_shade_group &g : n.groups)
        shade += static_cast<int>(g.normals.size());
    n.groups.push_back({colour, false, {normal}});
    const std::uint8_t base = static_cast<std::uint8_t>(n.verts.size());
    for (const vec3 &v : round)
        n.verts.push_back(v);
    sd_face q{};
    q.kind = SD_PRIM_G4;
    // The quad's corners: the sort reads its second and fourth.
    const int order[4] = {(sort + 3) % 4, sort, (sort + 2) % 4, (sort + 1) % 4};
    for (int c = 0; c < 4; c++) {
        q.v[c] = static_cast<std::uint8_t>(base + order[c]);
        q.shade[c] = static_cast<std::int16_t>(shade);
    }
    n.faces.push_back(q);
}

// Adds a wall of bands from end a (x, z) to end b, 1800 high, cut into 12
// by 4 panels. A panel's corners run from b's side: top and foot at b, top
// and foot at a, so that its ordering corners (the second and fourth) are
// its foot's ends and the sort places it by the middle of its foot; seen
// from the side the wall faces, a is on the left.
void add_panels(sd_mnode &n, const int ends[4], int palette)
{
    constexpr int COLS = 12, ROWS = 4;
    const std::uint8_t base = static_cast<std::uint8_t>(n.verts.size());
    for (int j = 0; j <= ROWS; j++)
        for (int i = 0; i <= COLS; i++) {
            const double f = static_cast<double>(i) / COLS;
            n.verts.push_back({s16(ends[0] + (ends[2] - ends[0]) * f), s16(-1800.0 + 1800.0 * j / ROWS),
                               s16(ends[1] + (ends[3] - ends[1]) * f)});
        }
    for (int j = 0; j < ROWS; j++)
        for (int i = 0; i < COLS; i++) {
            sd_face q{};
            q.kind = SD_PRIM_GT4;
            // b's top, b's foot, a's top, a's foot.
            const int col[4] = {i + 1, i + 1, i, i}, row[4] = {j, j + 1, j, j + 1};
            for (int c = 0; c < 4; c++) {
                q.v[c] = static_cast<std::uint8_t>(base + row[c] * (COLS + 1) + col[c]);
                q.shade[c] = 0;
                // The bands run along the wall: a panel takes the whole width
                // of the picture and its own quarter of the rows.
                q.u[c] = static_cast<std::uint8_t>(col[c] > i ? 127 : 64);
                q.t[c] = static_cast<std::uint8_t>(16 * j + (row[c] > j ? 15 : 0));
            }
            q.page = static_cast<std::uint16_t>(1 | palette << 8);
            n.faces.push_back(q);
        }
}

// Turns a model laid out y-down into the engine's y-up world and its units:
// y mirrored (positions, normals, the x and z turns), everything scaled.
void upright(sd_model &m, double scale)
{
    for (sd_mnode &n : m.nodes) {
        for (vec3 &v : n.verts)
            v = {s16(v[0] * scale), s16(-v[1] * scale), s16(v[2] * scale)};
        for (std::array<std::int16_t, 4> &p : n.points)
            p = {s16(p[0] * scale), s16(-p[1] * scale), s16(p[2] * scale), p[3]};
        for (sd_shade_group &g : n.groups)
            for (vec3 &v : g.normals)
                v[1] = static_cast<std::int16_t>(-v[1]);
        n.trans[0] = static_cast<std::int32_t>(std::lround(n.trans[0] * scale));
        n.trans[1] = static_cast<std::int32_t>(std::lround(-n.trans[1] * scale));
        n.trans[2] = static_cast<std::int32_t>(std::lround(n.trans[2] * scale));
        n.rot[0] = static_cast<std::int16_t>(-n.rot[0]);
        n.rot[2] = static_cast<std::int16_t>(-n.rot[2]);
    }
}

// A dancer body is posed at its own units and placed at the dancer's scale
// (about 4096 / 31): 28 units a designed one stands it about 1500 high.
constexpr double DANCER_UNITS = 28.0;
// A stage's root carries the loader's 0.375: its designed units are world units.
constexpr double STAGE_UNITS = 8.0 / 3.0;
// The designed hip joint's height above the soles (thigh, shin, foot).
constexpr int HIP_HEIGHT = 60 + 420 + 400 + 70;

box_look atlas_look(int cell, int palette, box_style style)
{
    box_look l{};
    l.style = style;
    l.cell = cell;
    l.palette = palette;
    l.slot = 0;
    l.u0 = (cell % 4) * 64 + 4;
    l.v0 = (cell / 4) * 64 + 4;
    l.size = 56;
    l.rgb[0] = l.rgb[1] = l.rgb[2] = 128;
    return l;
}

} // namespace

int sd_dancer_clip_groups(int dancer, int costume)
{
    const int groups = static_cast<int>(sd_dancer_model(dancer, costume).nodes.size());
    return dancer == SD_COMPANION_DANCER ? std::max(groups, SD_COMPANION_GROUPS) : groups;
}

sd_model sd_dancer_model(int dancer, int costume)
{
    sd_model m;
    auto node = [&](int parent, int kind, int tx, int ty, int tz) {
        m.nodes.push_back(sd_mnode_make(parent, kind, tx, ty, tz));
        return static_cast<int>(m.nodes.size()) - 1;
    };
    const std::uint32_t skin = 0x808080;
    const int pal = costume;
    // Hips (the root), torso, head.
    const int hips = node(-1, SD_NODE_MESH, 0, -950, 0);
    add_box(m.nodes[hips], -180, -60, -110, 180, 60, 110, atlas_look(0, pal, LIT_TEXTURED), skin);
    // The hips export their top corners; the torso's waist band uses them.
    for (int i = 0; i < 4; i++) {
        static const int TOP[4] = {0, 1, 4, 5};
        m.nodes[hips].exports.push_back(static_cast<std::uint32_t>((1 + i) << 16 | TOP[i]));
    }
    const int torso = node(hips, SD_NODE_MESH, 0, -60, 0);
    add_box(m.nodes[torso], -160, -420, -100, 160, 0, 100, atlas_look(1, pal, SECOND_SHADES), skin);
    for (int i = 0; i < 4; i++)
        m.nodes[torso].imports.push_back(static_cast<std::uint32_t>((8 + i) << 16 | (1 + i)));
    {
        sd_face band{};
        band.kind = SD_PRIM_G4;
        const std::uint8_t v[4] = {8, 9, 2, 3}; // the hips' top front edge, the torso's bottom front edge
        for (int c = 0; c < 4; c++) {
            band.v[c] = v[c];
            band.shade[c] = 5;
        }
        m.nodes[torso].faces.push_back(band);
    }
    const int head = node(torso, SD_NODE_MESH, 0, -440, 0);
    add_box(m.nodes[head], -90, -200, -90, 90, 0, 90, atlas_look(2, pal, LIT_TEXTURED), skin);
    {
        // A pyramid cap of lit textured triangles with its own squared
        // shade group (a shinier material).
        sd_mnode &h = m.nodes[head];
        const std::uint8_t apex = static_cast<std::uint8_t>(h.verts.size());
        h.verts.push_back({0, -320, 0});
        sd_shade_group g{0x02A0A0A0, true, {{0, -3000, 2800}, {0, -3000, -2800}, {2800, -3000, 0}, {-2800, -3000, 0}}};
        static const int EDGES[4][2] = {{4, 5}, {1, 0}, {5, 1}, {0, 4}};
        for (int k = 0; k < 4; k++) {
            sd_face f{};
            f.kind = SD_PRIM_GT3;
            f.v[0] = apex;
            f.v[1] = static_cast<std::uint8_t>(EDGES[k][0]);
            f.v[2] = static_cast<std::uint8_t>(EDGES[k][1]);
            for (int c = 0; c < 3; c++) {
                f.shade[c] = static_cast<std::int16_t>(6 + k);
                f.u[c] = static_cast<std::uint8_t>(3 * 64 + 8 + 20 * c);
                f.t[c] = static_cast<std::uint8_t>(8 + 40 * (c == 0));
            }
            f.page = static_cast<std::uint16_t>(pal << 8);
            h.faces.push_back(f);
        }
        h.groups.push_back(g);
    }
    // Arms: upper, lower, hand; legs: thigh, shin, foot; left then right.
    for (int side = 0; side < 2; side++) {
        const int sx = side ? 1 : -1;
        const int upper = node(torso, SD_NODE_MESH, sx * 210, -380, 0);
        add_box(m.nodes[upper], -45, 0, -45, 45, 300, 45, atlas_look(4 + side, pal, LIT_TEXTURED), skin);
        const int lower = node(upper, SD_NODE_MESH, 0, 300, 0);
        add_box(m.nodes[lower], -40, 0, -40, 40, 280, 40, atlas_look(6 + side, pal, LIT_TEXTURED), skin);
        const int hand = node(lower, SD_NODE_MESH, 0, 280, 0);
        box_look glove{};
        glove.style = COLOURED;
        glove.rgb[0] = static_cast<std::uint8_t>(200 - 10 * (dancer % 5));
        glove.rgb[1] = 180;
        glove.rgb[2] = static_cast<std::uint8_t>(120 + 8 * (dancer % 8));
        add_box(m.nodes[hand], -35, 0, -35, 35, 100, 35, glove, skin);
    }
    for (int side = 0; side < 2; side++) {
        const int sx = side ? 1 : -1;
        const int thigh = node(hips, SD_NODE_MESH, sx * 95, 60, 0);
        add_box(m.nodes[thigh], -60, 0, -60, 60, 420, 60, atlas_look(8 + side, pal, LIT_TEXTURED), skin);
        const int shin = node(thigh, SD_NODE_MESH, 0, 420, 0);
        add_box(m.nodes[shin], -50, 0, -50, 50, 400, 50, atlas_look(10 + side, pal, LIT_TEXTURED), skin);
        const int foot = node(shin, SD_NODE_MESH, 0, 400, 0);
        box_look shoe{};
        shoe.style = LIT_PLAIN;
        add_box(m.nodes[foot], -50, 0, -40, 50, 70, 140, shoe, 0x404060);
    }
    // The head's marker points (its top and the eyes), a badge on the chest
    // that draws the head's mesh small, and an empty pivot.
    const int points = node(head, SD_NODE_POINTS, 0, 0, 0);
    m.nodes[points].points = {{0, -320, 0, 0}, {-40, -110, 95, 0}, {40, -110, 95, 0}};
    const int badge = node(torso, SD_NODE_INSTANCE, 0, -300, 110);
    m.nodes[badge].instance_of = head;
    m.nodes[badge].scale[0] = m.nodes[badge].scale[1] = m.nodes[badge].scale[2] = 1229;
    node(hips, SD_NODE_EMPTY, 0, 0, 0);
    if (costume) {
        // Costume B: a cape of semi-transparent coloured quads on the torso.
        const int cape = node(torso, SD_NODE_MESH, 0, -400, -110);
        sd_mnode &c = m.nodes[cape];
        for (int i = 0; i < 6; i++)
            c.verts.push_back({s16(i % 2 ? 170 : -170), s16(i / 2 * 260), s16(-20 * (i / 2))});
        c.groups.push_back({0x808080, false, {{0, 0, -4096}}});
        for (int k = 0; k < 2; k++) {
            sd_face f{};
            f.kind = SD_PRIM_CB4;
            for (int j = 0; j < 4; j++)
                f.v[j] = static_cast<std::uint8_t>(2 * k + j);
            f.rgb[0] = 90;
            f.rgb[1] = 60;
            f.rgb[2] = 160;
            f.blend = 1; // half background, half foreground
            c.faces.push_back(f);
        }
    }
    // The shadow pieces, in the order of the dancer's shadow list (hips,
    // head, left and right foot, left and right hand), which puts each under
    // its body node: a box round that part and its neighbour in the node's
    // own frame (the hips' covers the torso, a foot's its shin, a hand's its
    // forearm).
    static const double PIECES[6][6] = {
        {-170, -480, -105, 170, 60, 105}, {-90, -320, -90, 90, 0, 90},   {-50, -300, -45, 50, 70, 140},
        {-50, -300, -45, 50, 70, 140},    {-38, -260, -38, 38, 100, 38}, {-38, -260, -38, 38, 100, 38},
    };
    for (const auto &b : PIECES) {
        const int n = node(hips, SD_NODE_SHADOW, 0, 0, 0);
        add_shadow_box(m.nodes[n], b[0], b[1], b[2], b[3], b[4], b[5]);
    }
    upright(m, DANCER_UNITS);
    return m;
}

sd_model sd_companion_model()
{
    sd_model m;
    auto node = [&](int parent, int kind, int tx, int ty, int tz) {
        m.nodes.push_back(sd_mnode_make(parent, kind, tx, ty, tz));
        return static_cast<int>(m.nodes.size()) - 1;
    };
    auto look = [](int r, int g, int b) {
        box_look l{};
        l.style = COLOURED;
        l.rgb[0] = static_cast<std::uint8_t>(r);
        l.rgb[1] = static_cast<std::uint8_t>(g);
        l.rgb[2] = static_cast<std::uint8_t>(b);
        return l;
    };
    box_look hull{};
    hull.style = LIT_PLAIN;
    // The core (the root, at the dancer's hip height), its eye, four rotor
    // arms, an antenna and a beacon.
    const int core = node(-1, SD_NODE_MESH, 0, -950, 0);
    add_box(m.nodes[core], -130, -90, -130, 130, 90, 130, hull, 0x50A0C0);
    const int eye = node(core, SD_NODE_MESH, 0, 0, 130);
    add_box(m.nodes[eye], -60, -40, 0, 60, 40, 50, look(250, 70, 40), 0x808080);
    for (int k = 0; k < 4; k++) {
        const int sx = k & 1 ? 1 : -1, sz = k & 2 ? 1 : -1;
        const int arm = node(core, SD_NODE_MESH, sx * 130, -40, sz * 130);
        add_box(m.nodes[arm], sx < 0 ? -180 : 0, -20, sz < 0 ? -180 : 0, sx < 0 ? 0 : 180, 20, sz < 0 ? 0 : 180,
                look(60 + 40 * k, 200, 120), 0x808080);
    }
    const int antenna = node(core, SD_NODE_MESH, 0, -90, -60);
    add_box(m.nodes[antenna], -12, -200, -12, 12, 0, 12, hull, 0xC0C0C0);
    const int beacon = node(antenna, SD_NODE_MESH, 0, -200, 0);
    add_box(m.nodes[beacon], -30, -60, -30, 30, 0, 30, look(255, 220, 60), 0x808080);
    upright(m, DANCER_UNITS);
    return m;
}

int sd_state_clip(int id)
{
    return (id - 100) * 7 % 64;
}

bool sd_clip_sounds(int clip)
{
    constexpr int INTRO = 105; // the battle state id of a round's intro
    return clip % 11 == 0 || clip == sd_state_clip(INTRO);
}

std::vector<sd_clip> sd_dancer_clips(int dancer, int costume, int nodes)
{
    const int attack = sd_state_clip(SD_ATTACK_ONE);
    std::vector<sd_clip> clips;
    for (int c = 0; c < SD_CLIPS; c++) {
        sd_clip k{};
        k.frames = 20 + 4 * ((c + dancer) % 6);
        k.speed = 1 + c % 2;
        for (int i = 0; i < nodes; i++)
            k.node_ids.push_back(static_cast<std::uint8_t>(i));
        k.channels.assign(3 + 3 * static_cast<std::size_t>(nodes), std::vector<std::int32_t>(static_cast<std::size_t>(k.frames)));
        const int beats = 1 + c % 3;
        for (int f = 0; f < k.frames; f++) {
            const double a = TAU * f / k.frames;
            // The root carries the hips' height (in sixteenths of the body's
            // units) with a bounce on the beat, and a sway.
            k.channels[0][static_cast<std::size_t>(f)] = static_cast<std::int32_t>(std::lround(240 * std::sin(a * beats)));
            k.channels[1][static_cast<std::size_t>(f)] = static_cast<std::int32_t>(std::lround(
                HIP_HEIGHT * DANCER_UNITS / 16 + 100 * std::fabs(std::sin(a * beats * 2)) - 40 * costume));
            k.channels[2][static_cast<std::size_t>(f)] = static_cast<std::int32_t>(std::lround(160 * std::cos(a)));
            for (int n = 0; n < nodes; n++) {
                const double amp = 120 + 30 * ((c + n + dancer) % 5);
                const double phase = 0.7 * n + 0.3 * c;
                for (int axis = 0; axis < 3; axis++) {
                    // Limbs swing about x, the body turns about y, arms lift about z.
                    const double weight = axis == 0 ? 1.0 : axis == 1 ? (n < 3 ? 0.6 : 0.15) : (n >= 3 && n < 9 ? 0.5 : 0.1);
                    // Turns about x and z are mirrored with the upright body.
                    const double turn = (axis == 1 ? 1 : -1) * weight * amp * std::sin(a * beats + phase + axis);
                    k.channels[3 + 3 * static_cast<std::size_t>(n) + axis][static_cast<std::size_t>(f)] =
                        static_cast<std::int32_t>(std::lround(turn));
                }
            }
        }
        k.wrap = static_cast<std::uint16_t>((c % 4) * 2);
        k.no_wrap = c % 9 == 8;
        k.flag2 = c % 5 == 4;
        k.list = {static_cast<std::int16_t>(c), static_cast<std::int16_t>(k.frames / 2)};
        if (c % 7 == 0)
            k.events.push_back({1, 2, 1});
        if (c % 7 == 3)
            k.events.push_back({1, 4, 4});
        if (sd_clip_sounds(c))
            k.events.push_back({2, static_cast<std::uint16_t>(k.frames / 2), static_cast<std::uint16_t>(SD_CLIP_CUE_BASE + c)});
        // The attack's clip tells its effect when the attack strikes: an
        // attack event two thirds of the way through. No other clip has one
        // (the clip of both attacks at once is a plain move's as well).
        if (c == attack)
            k.events.push_back({16, static_cast<std::uint16_t>(k.frames * 2 / 3), 7});
        clips.push_back(k);
    }
    return clips;
}

sd_model sd_stage_model(int stage)
{
    sd_model m;
    auto node = [&](int parent, int kind, int tx, int ty, int tz) {
        m.nodes.push_back(sd_mnode_make(parent, kind, tx, ty, tz));
        return static_cast<int>(m.nodes.size()) - 1;
    };
    const int root = node(-1, SD_NODE_EMPTY, 0, 0, 0);
    // The floor: 8 x 8 tiles of the first picture, its two palette rows in a
    // checker, around a dance floor of 6 x 4 in the middle (the stage's
    // floor tiles, where the dancers and their shadows are). Under the
    // stands along the side walls there is no floor: a strip before each
    // stand and one behind it. Each tile is placed in the sort by its edge
    // away from the middle, so that what stands on it sorts in front of it.
    const int floor = node(root, SD_NODE_MESH, 0, 0, 0);
    {
        sd_mnode &f = m.nodes[floor];
        f.groups.push_back({0x808080, false, {{0, -4096, 0}}});
        // A piece of the tile at (tx, tz) from x0 to x1 and z0 to z1, its
        // texels the same part of the picture, sorted by the edge `outer` of
        // its round (0 the z0 edge, 1 x1, 2 z1, 3 x0).
        auto tile = [&](int tx, int tz, int x0, int x1, int z0, int z1, int row, int outer) {
            const int u0 = 63 * (x0 - tx) / 600, u1 = 63 * (x1 - tx) / 600;
            const int t0 = 63 * (z0 - tz) / 600, t1 = 63 * (z1 - tz) / 600;
            const int ring[4][3] = {{x0, z0, 0}, {x1, z0, 1}, {x1, z1, 3}, {x0, z1, 2}};
            std::uint8_t at[4];
            int corner[4];
            for (int c = 0; c < 4; c++) {
                const vec3 v = {s16(ring[c][0]), 0, s16(ring[c][1])};
                const auto it = std::find(f.verts.begin(), f.verts.end(), v);
                at[c] = static_cast<std::uint8_t>(it - f.verts.begin());
                if (it == f.verts.end())
                    f.verts.push_back(v);
                corner[c] = ring[c][2];
            }
            sd_face q{};
            q.kind = SD_PRIM_FT4;
            const int order[4] = {(outer + 3) % 4, outer, (outer + 2) % 4, (outer + 1) % 4};
            for (int c = 0; c < 4; c++) {
                const int k = order[c];
                q.v[c] = at[k];
                q.u[c] = static_cast<std::uint8_t>(corner[k] & 1 ? u1 : u0);
                q.t[c] = static_cast<std::uint8_t>(corner[k] & 2 ? t1 : t0);
            }
            q.page = static_cast<std::uint16_t>(0 | row << 8);
            f.faces.push_back(q);
        };
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                if (i >= 1 && i <= 6 && j >= 2 && j <= 5)
                    continue;
                const int x0 = -2400 + 600 * i, z0 = -2400 + 600 * j;
                const int cx = 2 * i - 7, cz = 2 * j - 7; // the middle, in half tiles
                const int outer = std::abs(cx) >= std::abs(cz) ? (cx < 0 ? 3 : 1) : (cz < 0 ? 0 : 2);
                const int row = (i + j) % 2;
                // Pieces of floor round something standing there (none under
                // it) are sorted by their edges away from it: the pieces
                // beyond it sort behind it from every side, and those before
                // it lie below it on the screen.
                if ((i == 0 || i == 7) && j >= 1 && j <= 6) {
                    // A stand's column: the strip toward the middle and the
                    // strip behind the stand.
                    const int sx = i ? 1 : -1;
                    const int in = sx * 1800, front = sx * STAND_FRONT, back = sx * STAND_BACK, wall = sx * 2400;
                    tile(x0, z0, std::min(in, front), std::max(in, front), z0, z0 + 600, row, sx > 0 ? 3 : 1);
                    tile(x0, z0, std::min(back, wall), std::max(back, wall), z0, z0 + 600, row, sx > 0 ? 1 : 3);
                    continue;
                }
                bool pillar = false;
                for (const auto &pl : PILLARS) {
                    if (pl[0] < x0 || pl[0] >= x0 + 600 || pl[1] < z0 || pl[1] >= z0 + 600)
                        continue;
                    // The tile round a pillar's foot.
                    const int a = pl[0] - PILLAR_HALF, b = pl[0] + PILLAR_HALF;
                    const int c = pl[1] - PILLAR_HALF, d = pl[1] + PILLAR_HALF;
                    tile(x0, z0, x0, a, z0, z0 + 600, row, 3);
                    tile(x0, z0, b, x0 + 600, z0, z0 + 600, row, 1);
                    tile(x0, z0, a, b, z0, c, row, 0);
                    tile(x0, z0, a, b, d, z0 + 600, row, 2);
                    pillar = true;
                }
                if (!pillar)
                    tile(x0, z0, x0, x0 + 600, z0, z0 + 600, row, outer);
            }
    }
    // The cells the floor's tiles leave out get a plate of the stage's own in
    // the floor's picture, so the dance floor has no hole to look through.
    {
        const sd_stage_params d = sd_stage_design(stage);
        sd_mnode &f = m.nodes[static_cast<std::size_t>(node(root, SD_NODE_MESH, 0, 0, 0))];
        f.groups.push_back({0x808080, false, {{0, -4096, 0}}});
        for (int h = 0; h < 8 && d.holes[h] != 255; h++) {
            const int col = d.holes[h] % d.cols, row = d.holes[h] / d.cols;
            const std::uint8_t b = static_cast<std::uint8_t>(f.verts.size());
            for (int k = 0; k < 4; k++)
                f.verts.push_back({s16(d.x0 + d.step * (col + k % 2)), 0, s16(d.z0 + d.step * (row + k / 2))});
            sd_face q{};
            q.kind = SD_PRIM_FT4;
            for (int c = 0; c < 4; c++) {
                q.v[c] = static_cast<std::uint8_t>(b + c);
                q.u[c] = static_cast<std::uint8_t>((col & 1) * 32 + (c & 1 ? 31 : 0));
                q.t[c] = static_cast<std::uint8_t>((row & 1) * 32 + (c & 2 ? 31 : 0));
            }
            q.page = static_cast<std::uint16_t>(0 | ((col + row) & 1) << 8);
            f.faces.push_back(q);
        }
    }
    // The hall the stage stands in: a plain floor round it out to 4800 from
    // the centre, seen from the cameras that look in from beyond the walls.
    // Each square is placed in the sort by its edge away from the stage, so
    // the squares beyond a wall sort behind that wall.
    for (int side = 0; side < 4; side++) {
        sd_mnode &a = m.nodes[static_cast<std::size_t>(node(root, SD_NODE_MESH, 0, 0, 0))];
        a.groups.push_back({0x808080, false, {{0, -4096, 0}}});
        constexpr int STEP = 600, IN = 2400, OUT = 4800;
        // Strips: behind (z < -IN), in front (z > IN), left and right of the
        // stage between them.
        const bool across = side < 2;
        const int sign = side % 2 ? 1 : -1;
        for (int i = 0; i < (across ? 2 * OUT : 2 * IN) / STEP; i++)
            for (int j = 0; j < (OUT - IN) / STEP; j++) {
                const int along = (across ? -OUT : -IN) + STEP * i, out = IN + STEP * j;
                // The square's corners round it (as the floor's are) and
                // which of its edges lies away from the stage.
                int xs[2] = {along, along + STEP}, zs[2] = {sign * out, sign * (out + STEP)};
                if (!across)
                    std::swap(xs, zs);
                const int x0 = std::min(xs[0], xs[1]), x1 = std::max(xs[0], xs[1]);
                const int z0 = std::min(zs[0], zs[1]), z1 = std::max(zs[0], zs[1]);
                const int ring[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
                std::uint8_t at[4];
                for (int c = 0; c < 4; c++) {
                    const vec3 v = {s16(ring[c][0]), 0, s16(ring[c][1])};
                    const auto it = std::find(a.verts.begin(), a.verts.end(), v);
                    at[c] = static_cast<std::uint8_t>(it - a.verts.begin());
                    if (it == a.verts.end())
                        a.verts.push_back(v);
                }
                // Edges of the ring: 0 (z0), 1 (x1), 2 (z1), 3 (x0).
                const int outer = across ? (sign < 0 ? 0 : 2) : (sign < 0 ? 3 : 1);
                sd_face q{};
                q.kind = SD_PRIM_C4;
                q.v[0] = at[(outer + 3) % 4];
                q.v[1] = at[outer];
                q.v[3] = at[(outer + 1) % 4];
                q.v[2] = at[(outer + 2) % 4];
                const std::uint8_t grey = static_cast<std::uint8_t>((i + j) % 2 ? 44 : 56);
                q.rgb[0] = grey;
                q.rgb[1] = grey;
                q.rgb[2] = static_cast<std::uint8_t>(grey + 8);
                a.faces.push_back(q);
            }
    }
    // Walls on all four sides, bands of the second picture (origin 64, 0),
    // each seen from inside only. A wall is cut into panels as a console
    // stage is: the painter's sort places each panel by the middle of its
    // foot, so every panel behind a dancer sorts behind it, and no panel is
    // ever so large on the screen that the GPU's size limit drops it.
    static const int SIDES[4][4] = {
        {-2400, -2400, 2400, -2400}, {2400, -2400, 2400, 2400}, {2400, 2400, -2400, 2400}, {-2400, 2400, -2400, -2400}};
    static const vec3 INWARD[4] = {{0, 0, 4096}, {-4096, 0, 0}, {0, 0, -4096}, {4096, 0, 0}};
    for (int s = 0; s < 4; s++) {
        sd_mnode &w = m.nodes[static_cast<std::size_t>(node(root, SD_NODE_MESH, 0, 0, 0))];
        w.groups.push_back({0x808080, false, {INWARD[s]}});
        add_panels(w, SIDES[s], s >= 2 ? 1 : 0);
    }
    // The backdrop: the sky picture (8-bit, origin 0, 64) on high panels
    // over the walls, cut the same way as the walls. On most stages the sky
    // runs round all four walls, stands on their tops and rises high enough
    // that a camera beyond one wall, looking up across the hall, sees sky to
    // the picture's top: the hall is closed, and no camera of a round looks
    // into the frame's plain background. The stages whose background is
    // part of the show (a fade that follows the score tier, a panorama's
    // horizon) keep one lower sky panel, 100 inside the back wall: above the
    // other walls the sky stays open and the background shows there. A
    // glass sky stands as a closed one, its panels added to the background
    // (its texels are semi-transparent), so that the tier colour tints the
    // whole sky and no camera sees black above the walls below the tier.
    // The back's panel comes here, the others' after every other node.
    const sd_sky kind = sd_stage_sky(stage);
    const bool open = kind == SD_SKY_OPEN;
    // The page's blend bits hold the mode plus one: 1 + 1 adds the texel.
    const std::uint16_t sky_page = static_cast<std::uint16_t>(kind == SD_SKY_GLASS ? 2 | (1 + 1) << 5 : 2);
    const int top = open ? 3400 : 5400, rows = open ? 2 : 3;
    auto sky = [&](int s) {
        constexpr int COLS = 8;
        const double in = open ? 2300.0 / 2400.0 : 1.0;
        const int *e = SIDES[s];
        const int mx = static_cast<int>(std::lround(in * (e[0] + e[2]) / 2)),
                  mz = static_cast<int>(std::lround(in * (e[1] + e[3]) / 2));
        sd_mnode &n = m.nodes[static_cast<std::size_t>(node(root, SD_NODE_MESH, mx, 0, mz))];
        for (int j = 0; j <= rows; j++)
            for (int i = 0; i <= COLS; i++) {
                const double f = static_cast<double>(i) / COLS;
                n.verts.push_back({s16(in * (e[0] + (e[2] - e[0]) * f) - mx), s16(-top + (top - 1800.0) * j / rows),
                                   s16(in * (e[1] + (e[3] - e[1]) * f) - mz)});
            }
        n.groups.push_back({0x808080, false, {INWARD[s]}});
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < COLS; i++) {
                sd_face q{};
                q.kind = SD_PRIM_FT4;
                // Top left, top right, bottom left, bottom right (seen from
                // inside): the sort reads the right edge, short on a panel
                // this narrow.
                for (int c = 0; c < 4; c++) {
                    q.v[c] = static_cast<std::uint8_t>((j + c / 2) * (COLS + 1) + i + c % 2);
                    q.u[c] = static_cast<std::uint8_t>(16 * i + (c & 1 ? 15 : 0));
                    q.t[c] = static_cast<std::uint8_t>(c & 2 ? 63 + 64 * (j + 1) / rows : 64 + 64 * j / rows);
                }
                q.page = sky_page;
                n.faces.push_back(q);
            }
    };
    sky(0);
    // Pillars along the back: the corners' two built, the middle two drawn
    // as instances of them.
    int first_pillar = -1;
    for (int k = 0; k < 4; k++) {
        const int x = PILLARS[k][0], z = PILLARS[k][1];
        if (k < 2) {
            const int p = node(root, SD_NODE_MESH, x, 0, z);
            box_look look{};
            look.style = k ? COLOURED : LIT_PLAIN;
            look.rgb[0] = static_cast<std::uint8_t>(100 + 10 * (stage % 10));
            look.rgb[1] = 90;
            look.rgb[2] = 140;
            add_box(m.nodes[p], -PILLAR_HALF, -1600, -PILLAR_HALF, PILLAR_HALF, 0, PILLAR_HALF, look, 0x707090);
            if (first_pillar < 0)
                first_pillar = p;
        } else {
            const int p = node(root, SD_NODE_INSTANCE, x, 0, z);
            m.nodes[p].instance_of = first_pillar + (k - 2);
        }
    }
    // Lights over the stage: semi-transparent coloured panels on a rig that
    // tilts, and flat-lit speaker boxes beside it.
    const int rig = node(root, SD_NODE_EMPTY, 0, -2000, 0);
    m.nodes[rig].rot[0] = 128;
    for (int k = 0; k < 3; k++) {
        const int l = node(rig, SD_NODE_MESH, -1200 + 1200 * k, 0, 0);
        sd_mnode &n = m.nodes[l];
        for (int c = 0; c < 4; c++)
            n.verts.push_back({s16(c % 2 ? 300 : -300), 0, s16(c / 2 ? 300 : -300)});
        n.groups.push_back({0x808080, false, {{0, 4096, 0}}});
        sd_face q{};
        q.kind = SD_PRIM_CB4;
        for (int c = 0; c < 4; c++)
            q.v[c] = static_cast<std::uint8_t>(c);
        q.rgb[0] = static_cast<std::uint8_t>(k == 0 ? 200 : 60);
        q.rgb[1] = static_cast<std::uint8_t>(k == 1 ? 200 : 60);
        q.rgb[2] = static_cast<std::uint8_t>(k == 2 ? 200 : 60);
        q.blend = 2; // added to the background
        n.faces.push_back(q);
    }
    for (int k = 0; k < 2; k++) {
        const int s = node(root, SD_NODE_MESH, k ? 1500 : -1500, 0, -1900);
        sd_mnode &n = m.nodes[s];
        for (int c = 0; c < 4; c++)
            n.verts.push_back({s16(c % 2 ? 200 : -200), s16(c / 2 ? 0 : -500), 0});
        n.verts.push_back({0, -650, -100});
        n.groups.push_back({0x505050, false, {{0, 0, 4096}, {0, -4096, 0}}});
        sd_face q{};
        q.kind = SD_PRIM_F4;
        for (int c = 0; c < 4; c++)
            q.v[c] = static_cast<std::uint8_t>(c);
        q.shade[0] = 0;
        n.faces.push_back(q);
        sd_face t{};
        t.kind = SD_PRIM_F3;
        t.v[0] = 4;
        t.v[1] = 0;
        t.v[2] = 1;
        t.shade[0] = 1;
        n.faces.push_back(t);
    }
    // Stands along the side walls: three tiers of seats on each side, solid
    // steps from the floor in six lengths (a floor tile's each, so that their
    // feet meet the floor's strips corner to corner). Each step's riser and
    // tread, the back and the ends are faces of their own; seen from above
    // the steps, none covers another, so the sort has nothing to get wrong
    // between them.
    for (int side = 0; side < 2; side++) {
        const int sx = side ? 1 : -1;
        sd_mnode &n = m.nodes[static_cast<std::size_t>(node(root, SD_NODE_MESH, 0, 0, 0))];
        constexpr int TIERS = 3, LENGTHS = 6, RISE = 130;
        const int step = (STAND_BACK - STAND_FRONT) / TIERS;
        auto x_at = [&](int k) { return sx * (STAND_FRONT + step * k); };
        const vec3 inward = {static_cast<std::int16_t>(-sx * 4096), 0, 0}, up = {0, -4096, 0};
        for (int k = 0; k < LENGTHS; k++) {
            const int z0 = -1800 + 3600 * k / LENGTHS, z1 = -1800 + 3600 * (k + 1) / LENGTHS;
            // Seen from the middle, a stand's left end is at z0 on the right
            // side of the stage and at z1 on the left.
            const int zl = sx > 0 ? z0 : z1, zr = sx > 0 ? z1 : z0;
            for (int t = 0; t < TIERS; t++) {
                const std::uint32_t grey = 0x404040u + 0x101008u * static_cast<std::uint32_t>((t + k + stage) % 4);
                const int h0 = -RISE * t, h1 = -RISE * (t + 1);
                // The riser, sorted by its foot; the tread, by its front edge.
                add_face(n, {{{s16(x_at(t)), s16(h1), s16(zl)}, {s16(x_at(t)), s16(h1), s16(zr)},
                              {s16(x_at(t)), s16(h0), s16(zr)}, {s16(x_at(t)), s16(h0), s16(zl)}}},
                         inward, grey, 2);
                add_face(n, {{{s16(x_at(t + 1)), s16(h1), s16(zl)}, {s16(x_at(t + 1)), s16(h1), s16(zr)},
                              {s16(x_at(t)), s16(h1), s16(zr)}, {s16(x_at(t)), s16(h1), s16(zl)}}},
                         up, grey + 0x080808u, 2);
            }
            // The back, seen from beyond the wall, sorted by its foot.
            const int top = -RISE * TIERS;
            add_face(n, {{{s16(x_at(TIERS)), s16(top), s16(zr)}, {s16(x_at(TIERS)), s16(top), s16(zl)},
                          {s16(x_at(TIERS)), 0, s16(zl)}, {s16(x_at(TIERS)), 0, s16(zr)}}},
                     {static_cast<std::int16_t>(sx * 4096), 0, 0}, 0x303030u, 2);
        }
        // The two ends: a face a step, from the step's foot to its tread.
        for (int e = 0; e < 2; e++) {
            const int z = e ? 1800 : -1800, facing = e ? 1 : -1;
            for (int t = 0; t < TIERS; t++) {
                // Seen from beyond the end, x runs to the right when it faces
                // +z and to the left when it faces -z.
                int a = x_at(t), b = x_at(TIERS);
                if ((a < b) != (facing > 0))
                    std::swap(a, b);
                add_face(n, {{{s16(a), s16(-RISE * (t + 1)), s16(z)}, {s16(b), s16(-RISE * (t + 1)), s16(z)},
                              {s16(b), s16(-RISE * t), s16(z)}, {s16(a), s16(-RISE * t), s16(z)}}},
                         {0, 0, static_cast<std::int16_t>(facing * 4096)}, 0x383838u, 2);
            }
        }
    }
    // The dancers' marks on the floor.
    const int marks = node(root, SD_NODE_POINTS, 0, 0, 0);
    m.nodes[marks].points = {{-SD_DANCER_SPOT_X, 0, 0, 0}, {SD_DANCER_SPOT_X, 0, 0, 0}, {0, 0, 0, 0}};
    if (!open)
        for (int s = 1; s < 4; s++)
            sky(s);
    upright(m, STAGE_UNITS);
    return m;
}

namespace {

// An arc of a camera about a centre: the eye swings from angle a0 to a1
// (4096ths of a turn, 0 in front, where the neutral shot stands) and from
// radius r0 to r1, its height from y0 to y1, eased in and out; it looks at a
// point ty high, 200 units toward its own side. Heights are designed y-down
// like the models, and turned upright here.
struct arc {
    int form, keys;
    double a0, a1, r0, r1, y0, y1, ty;
    int low; // the flags' low bits: the stage playhead's speed, the director's projection distance
};

sd_cam_path orbit(const arc &c)
{
    sd_cam_path p{};
    p.flags = static_cast<std::uint16_t>(c.form | c.low);
    p.target[0] = 0;
    p.target[1] = s16(-c.ty);
    p.target[2] = 0;
    for (int j = 0; j < c.keys; j++) {
        const double d = c.keys > 1 ? static_cast<double>(j) / (c.keys - 1) : 0;
        const double s = d * d * (3 - 2 * d);
        const double a = (c.a0 + (c.a1 - c.a0) * s) * TAU / 4096, r = c.r0 + (c.r1 - c.r0) * s;
        sd_cam_key k{};
        k.eye[0] = s16(std::sin(a) * r);
        k.eye[1] = s16(-(c.y0 + (c.y1 - c.y0) * s));
        k.eye[2] = s16(std::cos(a) * r);
        k.target[0] = s16(200 * std::sin(a));
        k.target[1] = s16(-(c.ty + 40 * s));
        k.target[2] = 0;
        k.extra = s16(c.form & SD_CAM_EXTRA ? 60 * std::sin(TAU * d) : 0);
        p.keys.push_back(k);
    }
    return p;
}

// Key counts that keep every block a whole number of words: plain keys with
// a shared target come in odd counts, keys with target and extra in even ones.
int fit_keys(int form, int keys)
{
    if (form == 0)
        return keys | 1;
    if (form == (SD_CAM_TARGETS | SD_CAM_EXTRA))
        return keys + (keys & 1);
    return keys;
}

} // namespace

// A stage's paths circle its centre, every eye at least the clearance from
// both dancers' spots: path 0, the round's opening, sweeps down from high
// at one side to the front, where the settling shot takes over; the others
// circle beyond the walls, which are seen from inside only.
std::vector<sd_cam_path> sd_stage_paths(int stage)
{
    std::vector<sd_cam_path> out;
    const double side = stage % 2 ? -1 : 1;
    out.push_back(orbit({SD_CAM_TARGETS, 25, side * (1000 - 60 * (stage % 5)), side * (80 + 20 * (stage % 4)), 3800,
                         3400, -2400.0 + 100 * (stage % 3), -1000, -700, 300}));
    static const int FORMS[3] = {SD_CAM_TARGETS, 0, SD_CAM_TARGETS | SD_CAM_EXTRA};
    for (int k = 1; k < SD_STAGE_PATHS; k++) {
        const int form = FORMS[(k + stage) % 3];
        const double a0 = -1024 + 256 * ((k * 5 + stage) % 9), span = 200 + 60 * (k % 7);
        out.push_back(orbit({form, fit_keys(form, 3 + (k + stage) % 6), a0, a0 + (k % 2 ? span : -span),
                             3300 - 50.0 * (k % 9), 2800 + 60.0 * (k % 5), -600 - 80.0 * (k % 11), -900 - 60.0 * (k % 7),
                             -700, 320 + 16 * (k % 5)}));
    }
    return out;
}

// The generic cuts are shots of one dancer: the director and the Dance View
// put their centre on a dancer (at its feet or its head) for winner, loser,
// turn and finale shots, whichever side it stands on, and never mirror most
// of them. So every eye stays in front of that dancer, within an eighth of
// a right angle of straight ahead (every three cuts, one from the left, one
// from straight ahead and one from the right), between 2800 and 3400 units
// away: the other dancer, a spot's spacing to either side, stays at the
// clearance and off the line of sight, and a dancer that has roamed toward
// a side wall is still filmed from well inside the hall, so that wall fills
// no more than an edge of the picture. A cut lasts over a hundred keys,
// four seconds or so at the pace of winner shots.
std::vector<sd_cam_path> sd_generic_cuts()
{
    std::vector<sd_cam_path> out;
    for (int k = 0; k < SD_GENERIC_CUTS; k++) {
        const int form = k % 4 == 3 ? (SD_CAM_TARGETS | SD_CAM_EXTRA) : SD_CAM_TARGETS;
        // Swinging right on odd cuts, left on even ones.
        const double centre = 64 * (k % 3 - 1), half = (k % 2 ? 1 : -1) * (32 + 8 * (k % 4));
        out.push_back(orbit({form, fit_keys(form, 100 + 10 * (k % 5)), centre - half, centre + half,
                             3400 - 100.0 * (k % 6), 2800 + 120.0 * (k % 5), -800 - 80.0 * (k % 7),
                             -700 - 100.0 * (k % 5), -600, 384}));
    }
    return out;
}
