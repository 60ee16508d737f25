// The console-exact projection, reproducing the geometry engine's perspective
// step bit for bit, and the float projections that share its record.
#include "model/projection.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "extract/region.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// The geometry engine's reciprocal seed table: entry i approximates
// 0x20000 / (i + 0x100) - 0x101; the last entry stands for d = 0x10000.
constexpr std::array<std::uint8_t, 257> make_unr_table()
{
    std::array<std::uint8_t, 257> t{};
    for (int i = 0; i < 256; i++) {
        int v = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        t[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v);
    }
    t[256] = 0;
    return t;
}

constexpr std::array<std::uint8_t, 257> UNR_TABLE = make_unr_table();

constexpr std::int32_t DEFAULT_H = 384;

// A float made an int32 the way a conversion that cannot trap should:
// NaN gives 0, values beyond the range stop at its ends.
std::int32_t clamp_i32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

std::int32_t clamp_range(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// The float view matrix as the integer matrix: elements times 4096, nearest,
// ties to even.
void to_imatrix(const velk_mat4 &view, velk_proj_imatrix *out)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = clamp_i32(std::nearbyint(static_cast<double>(view.m[4 * r + c]) * 4096.0));
}

// One row of the integer transform: 64-bit products and sum (formed unsigned
// so that a wild sum wraps instead of overflowing), an arithmetic shift by 12,
// kept as 32 bits.
std::int32_t mac_row(const std::int32_t row[4], const std::int32_t p[3])
{
    std::uint64_t sum = static_cast<std::uint64_t>(row[3]);
    for (int j = 0; j < 3; j++)
        sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(row[j]) * p[j]);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(sum) >> 12);
}

void truncate_point(float x, float y, float z, std::int32_t p[3])
{
    p[0] = clamp_i32(std::trunc(static_cast<double>(x)));
    p[1] = clamp_i32(std::trunc(static_cast<double>(y)));
    p[2] = clamp_i32(std::trunc(static_cast<double>(z)));
}

void mac(const velk_proj_imatrix *im, float x, float y, float z, std::int32_t out[3])
{
    std::int32_t p[3];
    truncate_point(x, y, z, p);
    for (int i = 0; i < 3; i++)
        out[i] = mac_row(im->m[i], p);
}

// The last matrix converted and its integer form. Per thread: the results are
// the same as one process-wide entry, and projecting on several threads at
// once stays safe.
struct matrix_cache {
    bool valid;
    velk_mat4 key;
    velk_proj_imatrix im;
};
thread_local matrix_cache t_cache;

const velk_proj_imatrix *cached_imatrix(const velk_mat4 &view)
{
    if (!t_cache.valid || std::memcmp(&t_cache.key, &view, sizeof view) != 0) {
        to_imatrix(view, &t_cache.im);
        t_cache.key = view;
        t_cache.valid = true;
    }
    return &t_cache.im;
}

// The perspective finish (RTPS) from MAC x, y, z with a depth floor.
void finish(const velk_projection *proj, const std::int32_t v[3], std::int32_t floor, velk_proj_point *out)
{
    std::int32_t x = v[0], y = v[1], z = v[2];
    out->behind = z < 1;
    out->view_dist = 0.0f;
    std::int32_t sz = z > floor ? z : floor;
    if (sz > 0xFFFF)
        sz = 0xFFFF;
    std::int32_t h = proj->h > 0 ? proj->h : DEFAULT_H;
    std::uint32_t n = velk_gte_div(static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(sz));
    std::int32_t ir1 = clamp_range(x, -0x8000, 0x7FFF), ir2 = clamp_range(y, -0x8000, 0x7FFF);
    // Flooring shifts of 64-bit signed products, as the hardware's MAC0 sums.
    std::int64_t sx = (static_cast<std::int64_t>(ir1) * n + (std::int64_t(256) << 16)) >> 16;
    std::int64_t sy = (static_cast<std::int64_t>(ir2) * n + (std::int64_t(128) << 16)) >> 16;
    std::int32_t csx = clamp_range(sx, -1024, 1023), csy = clamp_range(sy, -1024, 1023);
    out->clipped = ir1 != x || ir2 != y || z < 0 || z > 0xFFFF || csx != sx || csy != sy || n == 0x1FFFF;
    out->x = static_cast<float>(static_cast<std::int64_t>(csx) + proj->x_shift);
    out->y = static_cast<float>(csy);
    out->otz = (sz * 341) >> 12;
    out->sz = sz;
}

void orig_matrix(const velk_mat4 &view, velk_proj_imatrix *out)
{
    to_imatrix(view, out);
}

void orig_project_im(const velk_projection *proj, const velk_proj_imatrix *im, velk_proj_point *out, float x,
                     float y, float z)
{
    std::int32_t v[3];
    mac(im, x, y, z, v);
    finish(proj, v, 0, out);
}

void orig_project(const velk_projection *proj, const velk_mat4 &view, velk_proj_point *out, void *, float x,
                  float y, float z)
{
    std::int32_t v[3];
    mac(cached_imatrix(view), x, y, z, v);
    finish(proj, v, 0, out);
}

void overlay_project(const velk_projection *proj, const velk_mat4 &view, velk_proj_point *out, void *, float x,
                     float y, float z)
{
    std::int32_t v[3];
    mac(cached_imatrix(view), x, y, z, v);
    finish(proj, v, 1, out);
}

// The float kinds' depth at a clamped view distance: the console's scale
// (otz = d x 341 / 4096) without the 16-bit limit on sz.
void float_depth(float d, velk_proj_point *out)
{
    float o = d * 341.0f * (1.0f / 4096.0f);
    o = !(o > 0.0f) ? 0.0f : o > 65535.0f ? 65535.0f : o;
    out->otz = static_cast<std::int32_t>(o);
    out->sz = static_cast<std::int32_t>(o * 4096.0f / 341.0f);
}

// Distances that are NaN fall to the near plane rather than poisoning depths.
float at_least(float d, float near)
{
    return d > near ? d : near;
}

// The constant projection distances the enhanced kinds' user points to; two
// objects so that the main and overlay slots own distinct user data.
const float ENHANCED_MESH = 384.0f;
const float ENHANCED_OVERLAY_STATE = 384.0f;

void enh_to_view(const velk_projection *, const velk_mat4 &view, velk_vec3 *out, void *, float x, float y,
                 float z)
{
    *out = mat_transform_point(view, v3(x, y, z));
}

void enh_project_view(const velk_projection *proj, velk_proj_point *out, void *user, float x, float y, float z)
{
    float near = proj->near;
    out->behind = z < near;
    float h = proj->h >= 1 ? static_cast<float>(proj->h)
                           : user ? *static_cast<const float *>(user) : static_cast<float>(DEFAULT_H);
    float zc = z < near ? near : z;
    float k = h / zc;
    float sx = std::fma(x, k, 256.0f);
    float sy = std::fma(y, k, 128.0f);
    out->x = sx + static_cast<float>(proj->x_shift);
    out->y = sy;
    out->clipped = z > 65535.0f || z <= h / 2.0f || sx < -1024.0f || sx > 1023.0f || sy < -1024.0f || sy > 1023.0f;
    float_depth(zc, out);
    out->view_dist = zc;
}

void enh_project(const velk_projection *proj, const velk_mat4 &view, velk_proj_point *out, void *user, float x,
                 float y, float z)
{
    velk_vec3 p = mat_transform_point(view, v3(x, y, z));
    enh_project_view(proj, out, user, p.x, p.y, p.z);
}

// The perspective projection's parameter block, six floats in this order.
struct persp_params {
    float fx, fy, near, cx, cy;
    float depth; // 341 x 256: the console's depth factor of 341/4096, times 2^20
};

void persp_project(const velk_projection *proj, const velk_mat4 &view, velk_proj_point *out, void *user, float x,
                   float y, float z)
{
    const persp_params *p = static_cast<const persp_params *>(user);
    std::memset(out, 0, sizeof *out);
    if (!p) {
        // The block could not be allocated: nothing is in front of this camera.
        out->behind = 1;
        out->clipped = 1;
        return;
    }
    // Every camera of the scene builds its view as the console does: forward
    // is +z and y points down the screen. The pinhole looks the same way, or
    // everything in front of the camera would fall behind it.
    velk_vec3 v = mat_transform_point(view, v3(x, y, z));
    float d = v.z;
    out->behind = p->near > d;
    float dc = at_least(d, p->near);
    out->clipped = 0;
    out->view_dist = dc;
    out->x = p->cx + v.x * p->fx / dc + static_cast<float>(proj->x_shift);
    out->y = p->cy + v.y * p->fy / dc;
    // Depths grow with distance, as under every other projection, so that the
    // painter's sort draws far polygons first: d x 341 / 4096 like the
    // enhanced projection (the block's factor is 341 x 2^8 over 2^20).
    float o = dc * p->depth * (1.0f / 1048576.0f);
    o = !(o > 0.0f) ? 0.0f : o > 65535.0f ? 65535.0f : o;
    out->otz = static_cast<std::int32_t>(o);
    out->sz = static_cast<std::int32_t>(o * 4096.0f / 341.0f);
}

void persp_destroy(velk_projection *, void *user)
{
    velk_free(user);
}

velk_projection blank()
{
    velk_projection p;
    std::memset(&p, 0, sizeof p);
    return p;
}

} // namespace

std::uint32_t velk_gte_div(std::uint32_t h, std::uint32_t sz)
{
    sz &= 0xFFFF;
    if (h >= 2 * sz)
        return 0x1FFFF;
    int z = std::countl_zero(static_cast<std::uint16_t>(sz));
    std::uint32_t n = h << z;
    std::uint32_t d = sz << z;
    std::uint32_t u = UNR_TABLE[((d & 0x7FC0) + 0x40) >> 7] + 0x101u;
    d = ((0x2000080u - d * u) >> 8) & 0x1FFFF;
    d = (0x80u + d * u) >> 8;
    std::uint64_t q = (static_cast<std::uint64_t>(n) * d + 0x8000) >> 16;
    return q > 0x1FFFF ? 0x1FFFFu : static_cast<std::uint32_t>(q);
}

std::int32_t velk_projection_sz_im(const velk_proj_imatrix *im, float x, float y, float z)
{
    std::int32_t p[3];
    truncate_point(x, y, z, p);
    return clamp_range(mac_row(im->m[2], p), 0, 0xFFFF);
}

std::int32_t velk_projection_sz_view(const velk_projection *proj, float d)
{
    velk_proj_point pt;
    float_depth(at_least(d, proj->near), &pt);
    return pt.sz;
}

float velk_orig_x_stretch()
{
    return velk_region_is_ntsc() ? 6554.0f / 4096.0f : 6150.0f / 4096.0f;
}

float velk_orig_y_zoom()
{
    return velk_region_is_ntsc() ? 16.0f / 15.0f : 1.0f;
}

velk_projection velk_projection_original()
{
    velk_projection p = blank();
    p.project = orig_project;
    p.to_imatrix = orig_matrix;
    p.project_im = orig_project_im;
    p.kind = VELK_PROJECTION_ORIGINAL;
    return p;
}

velk_projection velk_projection_overlay()
{
    velk_projection p = blank();
    p.project = overlay_project;
    p.kind = VELK_PROJECTION_OTHER;
    return p;
}

static velk_projection enhanced_with(const float *distance)
{
    velk_projection p = blank();
    p.project = enh_project;
    p.to_view = enh_to_view;
    p.project_view = enh_project_view;
    p.user = const_cast<float *>(distance); // read only, never written
    p.near = 192.0f;
    p.kind = VELK_PROJECTION_ENHANCED;
    return p;
}

velk_projection velk_projection_enhanced()
{
    return enhanced_with(&ENHANCED_MESH);
}

velk_projection velk_projection_enhanced_overlay()
{
    return enhanced_with(&ENHANCED_OVERLAY_STATE);
}

velk_projection velk_projection_perspective_view(int w, int hgt, float fov, float n, float a)
{
    velk_projection p = blank();
    p.project = persp_project;
    p.destroy = persp_destroy;
    persp_params *params = static_cast<persp_params *>(velk_calloc(1, sizeof(persp_params)));
    if (!params) {
        velk_log_at(VELK_LOG_ERROR, "scene: no memory for the perspective projection\n");
    } else {
        params->fy = (static_cast<float>(hgt) / 2.0f) / std::tan(fov / 2.0f);
        params->fx = a > 0.0f ? params->fy / a : params->fy;
        params->near = n > 0.0f ? n : 0.01f;
        params->cx = static_cast<float>(w) / 2.0f;
        params->cy = static_cast<float>(hgt) / 2.0f;
        params->depth = 341.0f * 256.0f;
    }
    p.user = params;
    p.kind = VELK_PROJECTION_OTHER;
    return p;
}

void velk_projection_destroy(velk_projection *proj)
{
    if (!proj)
        return;
    if (proj->destroy)
        proj->destroy(proj, proj->user);
    proj->project = nullptr;
    proj->destroy = nullptr;
    proj->user = nullptr;
}
