// Attack sprites: the effects' quads through two projection callbacks that
// record where each point fell inside its pixel, matched against the copies
// stepped half and one step ahead, blended by the drawing fraction and
// submitted as two-sided polygons.
#include "round/attack_draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "round/setup.h"

namespace {

// Recording stops at this many points in one draw. Later points are still projected, only their
// fractions are missing.
constexpr int PARTS = 768;
constexpr int TEXTURE_FLAT_LAYER = -16;
// Indexed by the low two bits of a quad's semi; a negative semi means opaque and does not reach
// this table.
const int ABR[4] = {VELK_BLEND_HALF, VELK_BLEND_ADD, VELK_BLEND_SUB, VELK_BLEND_QUARTER};

// A projected point: its rounded pixel, counted from the picture's left edge, and what the
// rounding took off, so that x + rx is the exact place.
struct part {
    std::int16_t x, y;
    float rx, ry;
};

struct project_context {
    const velk_scene *scene;
    int edge; // the game picture's left edge in the drawing space
};

// Process-wide buffers: no allocation a frame.
velk_attack_quad g_quads[VELK_ATTACK_QUADS], g_mids[VELK_ATTACK_QUADS], g_ahead[VELK_ATTACK_QUADS];
// Exact corner positions of the quads in g_quads, by the same index. submit draws from these, not
// from the integer corners.
float g_fx[VELK_ATTACK_QUADS][4], g_fy[VELK_ATTACK_QUADS][4];
// Corner positions of the half-step copies, meaningful only below the number of quads that draw
// gave.
float g_mx[VELK_ATTACK_QUADS][4], g_my[VELK_ATTACK_QUADS][4];
std::uint8_t g_mid_match[VELK_ATTACK_QUADS];
part g_parts[PARTS];
// draw_into empties the table, so the fractions of one draw must be taken with quad_parts before
// the next draw begins.
int g_part_count = 0;
bool g_recording = false;

std::int32_t round_away(float v)
{
    return static_cast<std::int32_t>(std::lround(v));
}

// Projects one point for both callbacks. It returns 0 without writing anything when the point is
// behind or there is no projection, and otherwise 1 only if the depth is above 0.
int project_point(const project_context *c, const velk_mat4 &view, const std::int32_t p[3], std::int32_t *x,
                  std::int32_t *y, std::int32_t *depth, bool in_view)
{
    const velk_projection *proj = &c->scene->main;
    const float px = static_cast<float>(p[0]), py = static_cast<float>(p[1]), pz = static_cast<float>(p[2]);
    velk_proj_point out{};
    float vz = pz;
    // A point already in view space uses project_view when there is one, else the general
    // projection with the identity matrix that attack_project_view passes.
    if (in_view && proj->project_view) {
        proj->project_view(proj, &out, proj->user, px, py, pz);
    } else if (proj->project) {
        proj->project(proj, view, &out, proj->user, px, py, pz);
        vz = in_view ? pz : mat_transform_point(view, v3(px, py, pz)).z;
    } else {
        return 0;
    }
    if (out.behind)
        return 0;
    // With out.x 130.7 and an edge of 20, sx is 131, x becomes 111 and the recorded fraction is
    // -0.3; submit adds the edge back and reaches 130.7 again.
    const std::int32_t sx = round_away(out.x), sy = round_away(out.y);
    if (x)
        *x = sx - c->edge;
    if (y)
        *y = sy;
    // Depth is a quarter of the view z, cut toward 0, so a z below 4 gives 0 and the point counts
    // as not visible.
    const auto d = static_cast<std::int32_t>(vz * 0.25f);
    if (depth)
        *depth = d;
    if (g_recording && g_part_count < PARTS)
        g_parts[g_part_count++] = {static_cast<std::int16_t>(sx - c->edge), static_cast<std::int16_t>(sy),
                                   out.x - static_cast<float>(sx), out.y - static_cast<float>(sy)};
    return d > 0;
}

int attack_project(void *context, const std::int32_t point[3], std::int32_t *x, std::int32_t *y, std::int32_t *depth)
{
    const project_context *c = static_cast<const project_context *>(context);
    return project_point(c, c->scene->view.matrix, point, x, y, depth, false);
}

int attack_project_view(void *context, const std::int32_t point[3], std::int32_t *x, std::int32_t *y,
                        std::int32_t *depth)
{
    const project_context *c = static_cast<const project_context *>(context);
    return project_point(c, mat_identity(), point, x, y, depth, true);
}

// Finds the lost fraction of each corner by looking for a recorded point on the same pixel. Where
// several share it, the first one recorded is taken.
void quad_parts(const velk_attack_quad &q, float dx[4], float dy[4])
{
    bool any = false;
    for (int k = 0; k < 4; k++) {
        dx[k] = dy[k] = 0.0f;
        for (int i = 0; i < g_part_count; i++)
            if (g_parts[i].x == q.x[k] && g_parts[i].y == q.y[k]) {
                dx[k] = g_parts[i].rx;
                dy[k] = g_parts[i].ry;
                any = true;
                break;
            }
    }
    // One matched corner is enough: the others keep a fraction of 0.
    if (any)
        return;
    // No corner is a projected point itself, as with a sprite built around one. The recorded point
    // nearest the quad's middle, at most one pixel off on either axis, then moves all four corners
    // alike.
    const float mx = (q.x[0] + q.x[1] + q.x[2] + q.x[3]) / 4.0f, my = (q.y[0] + q.y[1] + q.y[2] + q.y[3]) / 4.0f;
    int best = -1;
    float best_d = 0.0f;
    for (int i = 0; i < g_part_count; i++) {
        const float d = std::fmax(std::fabs(g_parts[i].x - mx), std::fabs(g_parts[i].y - my));
        if (d <= 1.0f && (best < 0 || d <= best_d)) {
            best = i;
            best_d = d;
        }
    }
    for (int k = 0; best >= 0 && k < 4; k++) {
        dx[k] = g_parts[best].rx;
        dy[k] = g_parts[best].ry;
    }
}

// Palette, blending and texture source cannot be blended between two quads, so a difference in
// them means the two are not the same sprite.
bool same_attributes(const velk_attack_quad &a, const velk_attack_quad &b)
{
    return a.clut == b.clut && a.semi == b.semi && a.untextured == b.untextured && a.gouraud == b.gouraud &&
           a.own_texture == b.own_texture && a.common_sheet == b.common_sheet && a.screen_coords == b.screen_coords;
}

// Besides equal attributes, the first corners may lie no further apart than the longer side plus
// 64: for a quad of 32 x 20 that is 96 pixels.
bool same_quad(const velk_attack_quad &a, const velk_attack_quad &b)
{
    if (!same_attributes(a, b))
        return false;
    int x0 = a.x[0], x1 = a.x[0], y0 = a.y[0], y1 = a.y[0];
    for (int k = 1; k < 4; k++) {
        x0 = a.x[k] < x0 ? a.x[k] : x0;
        x1 = a.x[k] > x1 ? a.x[k] : x1;
        y0 = a.y[k] < y0 ? a.y[k] : y0;
        y1 = a.y[k] > y1 ? a.y[k] : y1;
    }
    const float limit = static_cast<float>((x1 - x0 > y1 - y0 ? x1 - x0 : y1 - y0) + 64);
    const float dx = static_cast<float>(a.x[0] - b.x[0]), dy = static_cast<float>(a.y[0] - b.y[0]);
    return std::sqrt(dx * dx + dy * dy) <= limit;
}

// Draws a record into a buffer with the table emptied first: the count.
int draw_into(velk_setup *s, int side, velk_attack *a, project_context *ctx, velk_attack_quad *out)
{
    g_part_count = 0;
    // Without project_view nothing is recorded, quad_parts gives zeros, and submit rounds the
    // corners to whole pixels.
    g_recording = s->scene->main.project_view != nullptr;
    return velk_attack_draw(a, &s->attack_art[side], attack_project, attack_project_view, ctx, out,
                            VELK_ATTACK_QUADS);
}

// A byte or word moved by f toward its value a step ahead, rounded once at
// the result: rounding the step alone lands one off whenever the blend and
// the step round different ways (3 toward 0 by a half gives 2, not 1).
std::int32_t toward(std::int32_t a, std::int32_t b, float f)
{
    const double v = static_cast<double>(a) + static_cast<double>(f) * (static_cast<double>(b) - a);
    return static_cast<std::int32_t>(std::lround(v));
}

// Moves the current quads toward the copies stepped ahead.
void interpolate(velk_setup *s, int side, project_context *ctx, int count, float f)
{
    int mids = 0;
    // attacks_ahead[side][1] is the copy half a step ahead and [0] the one a whole step ahead. The
    // half-step corners are saved with their fractions now, because the second draw empties the
    // table.
    if (s->half_valid[side]) {
        mids = draw_into(s, side, &s->attacks_ahead[side][1], ctx, g_mids);
        for (int i = 0; i < mids && i < count; i++) {
            // With equal counts, quads of the same index are taken as a pair; otherwise each pair
            // has to pass same_quad.
            g_mid_match[i] = mids == count || same_quad(g_quads[i], g_mids[i]);
            float dx[4], dy[4];
            quad_parts(g_mids[i], dx, dy);
            for (int k = 0; k < 4; k++) {
                g_mx[i][k] = g_mids[i].x[k] + dx[k];
                g_my[i][k] = g_mids[i].y[k] + dy[k];
            }
        }
    }
    const int ahead = draw_into(s, side, &s->attacks_ahead[side][0], ctx, g_ahead);
    for (int i = 0; i < ahead && i < count; i++) {
        velk_attack_quad &q = g_quads[i];
        const velk_attack_quad &n = g_ahead[i];
        // A quad without a partner stays where it is for this step. Even with equal counts the
        // attributes must agree.
        if (!(ahead == count || same_quad(q, n)) || !same_attributes(q, n))
            continue;
        float dx[4], dy[4];
        quad_parts(n, dx, dy);
        const bool mid = i < mids && g_mid_match[i];
        for (int k = 0; k < 4; k++) {
            const float ax = n.x[k] + dx[k], ay = n.y[k] + dy[k];
            // With a half-step copy the path has two straight pieces. For x at 10 now, 14 halfway
            // and 20 ahead, f 0.25 gives 12 and f 0.75 gives 17.
            if (mid && f < 0.5f) {
                g_fx[i][k] += (g_mx[i][k] - g_fx[i][k]) * 2.0f * f;
                g_fy[i][k] += (g_my[i][k] - g_fy[i][k]) * 2.0f * f;
            } else if (mid) {
                g_fx[i][k] = g_mx[i][k] + (ax - g_mx[i][k]) * (2.0f * f - 1.0f);
                g_fy[i][k] = g_my[i][k] + (ay - g_my[i][k]) * (2.0f * f - 1.0f);
            } else {
                g_fx[i][k] += (ax - g_fx[i][k]) * f;
                g_fy[i][k] += (ay - g_fy[i][k]) * f;
            }
            q.x[k] = static_cast<std::int16_t>(toward(q.x[k], n.x[k], f));
            q.y[k] = static_cast<std::int16_t>(toward(q.y[k], n.y[k], f));
            // Shades and colours go straight to the values a step ahead, even where the corners
            // pass through the half-step copy.
            q.shade[k] = static_cast<std::uint8_t>(toward(q.shade[k], n.shade[k], f));
            for (int c = 0; c < 3; c++)
                q.rgb[k][c] = static_cast<std::uint8_t>(toward(q.rgb[k][c], n.rgb[k][c], f));
            if (q.screen_coords) {
                q.su[k] = static_cast<std::int16_t>(toward(q.su[k], n.su[k], f));
                q.sv[k] = static_cast<std::int16_t>(toward(q.sv[k], n.sv[k], f));
            }
        }
        // Depth is blended only when both quads have one; a 0 on either side leaves the current
        // value.
        if (q.depth && n.depth)
            q.depth = toward(q.depth, n.depth, f);
    }
}

void submit(velk_setup *s, velk_gfx *gfx, int side, int count, int edge)
{
    const bool smooth = s->scene->main.project_view != nullptr;
    for (int i = 0; i < count; i++) {
        const velk_attack_quad &q = g_quads[i];
        velk_poly p{};
        p.count = 4;
        for (int k = 0; k < 4; k++) {
            // Adds back the edge that project_point took off.
            p.x[k] = (smooth ? g_fx[i][k] : static_cast<float>(round_away(g_fx[i][k]))) + static_cast<float>(edge);
            p.y[k] = smooth ? g_fy[i][k] : static_cast<float>(round_away(g_fy[i][k]));
            if (q.screen_coords) {
                p.u[k] = static_cast<float>(edge + q.su[k]);
                p.v[k] = static_cast<float>(q.sv[k]);
            } else {
                p.u[k] = q.u[k];
                p.v[k] = q.v[k];
            }
            p.r[k] = q.gouraud ? q.rgb[k][0] : q.shade[k];
            p.g[k] = q.gouraud ? q.rgb[k][1] : q.shade[k];
            p.b[k] = q.gouraud ? q.rgb[k][2] : q.shade[k];
            // Scales the depth by 1364 / 4096, about a third, and keeps it at 1 or more: 3000
            // gives 999, and 2 would give 0 and becomes 1.
            const std::int32_t d = q.depth < 2 ? 1 : (q.depth * 1364) >> 12;
            p.depth[k] = d < 1 ? 1 : d;
        }
        // The order decides when several flags are set: screen coordinates come first, then no
        // texture, the dancer's own, the common sheet, and last the side's attack texture.
        if (q.screen_coords)
            p.texture = TEXTURE_FLAT_LAYER;
        else if (q.untextured)
            p.texture = 0;
        else if (q.own_texture)
            p.texture = s->scene->dancers[side].body_texture;
        else if (q.common_sheet)
            p.texture = velk_setup_common_texture(s);
        else
            p.texture = s->attack_texture[side];
        p.palette_row = q.clut;
        p.blend = q.semi < 0 ? VELK_BLEND_OPAQUE : ABR[q.semi & 3];
        p.two_sided = 1;
        velk_gfx_submit(gfx, &p);
    }
}

} // namespace

// Draws both sides' attacks, or nothing while the scene is frozen. The buffers are shared by the
// sides, so each side is drawn, blended and submitted before the next begins.
void velk_setup_draw_attacks(velk_setup *setup, velk_gfx *gfx, const velk_battle *battle)
{
    velk_setup *s = setup;
    if (!s || !s->scene || !battle || !gfx || s->scene->freeze)
        return;
    const velk_battle *b = battle;
    float f = 0.0f;
    if (b->sub_tick > 0.0f || s->scene->smooth) {
        const int length = s->step_length < 1 ? 2 : s->step_length;
        // Unsigned subtraction stays right when the tick counter wraps. With a length of 2, one
        // tick since the step and a sub_tick of 0.5, f is 0.75; it is held between 0 and 1.
        const std::uint32_t since = b->clock.tick - static_cast<std::uint32_t>(s->step_tick);
        f = (b->sub_tick + static_cast<float>(since)) / static_cast<float>(length);
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    }
    project_context ctx{s->scene, velk_gfx_origin_x(gfx)};
    for (int side = 0; side < 2; side++) {
        velk_attack *a = &s->attacks[side];
        if (!s->attack_texture[side] || !velk_attack_active(a))
            continue;
        const int count = draw_into(s, side, a, &ctx, g_quads);
        // The exact corners are built before interpolate runs, since its draws replace the
        // recorded points these fractions come from.
        for (int i = 0; i < count; i++) {
            float dx[4], dy[4];
            quad_parts(g_quads[i], dx, dy);
            for (int k = 0; k < 4; k++) {
                g_fx[i][k] = g_quads[i].x[k] + dx[k];
                g_fy[i][k] = g_quads[i].y[k] + dy[k];
            }
        }
        if (f > 0.0f && s->attack_on[side])
            interpolate(s, side, &ctx, count, f);
        g_recording = false;
        submit(s, gfx, side, count, ctx.edge);
    }
}
