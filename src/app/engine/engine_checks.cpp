// The GPU mesh check: the battle's scene drawn three times (twice with the
// CPU mesh pass, once with the GPU's) and the pictures compared.
#include "app/engine/engine_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine/engine_app.h"
#include "app/engine/shot.h"
#include "app/play/play.h"
#include "game/battle.h"
#include "gfx/gfx.h"
#include "gfx/gfx_vk.h"
#include "model/scene_render.h"
#include "round/attack_draw.h"
#include "round/stage_fx.h"
#include "util/log.h"

namespace {

constexpr std::uint32_t CHECK_EVERY = 250; // ticks between two checks

int g_check = -1; // VELK_GPU_MESH_CHECK: -1 unread, 0 off, 1 on
long long g_mem_tick = -2; // VELK_MEM_LOG: -2 unread, -1 off or done, else the battle tick
std::string g_prefix; // the pictures' name stem (two characters or more)

int channel_diff(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
        if (d > most)
            most = d;
    }
    return most;
}

// The battle's scene and attack sprites in one frame, with the GPU mesh pass
// on or off.
void draw_pass(velk_app *app, const velk_battle *b, int gpu)
{
    velk_gfx *gfx = app->gfx;
    app->scene.gpu_meshes = static_cast<std::uint8_t>(gpu);
    velk_gfx_begin(gfx, app->scene.hold_clear ? 0 : velk_stage_fx_clear(&g_play.stage_fx, b->stage, g_play.tier));
    velk_scene_render(&app->scene, gfx);
    velk_setup_draw_attacks(&g_play.setup, gfx, b);
    velk_gfx_end(gfx);
}

void write_picture(const char *suffix, const std::uint32_t *pixels, int w, int h)
{
    const std::string path = g_prefix + suffix;
    if (velk_shot_write_png(path.c_str(), pixels, w, h))
        velk_log("mesh check: wrote %s", path.c_str());
    else
        velk_log_not_written(path.c_str(), errno);
}

} // namespace

velk_mesh_diff velk_app_mesh_diff(const std::uint32_t *a, const std::uint32_t *b, std::uint32_t count)
{
    velk_mesh_diff d{0, 0, 0, count};
    for (std::uint32_t i = 0; i < count; i++) {
        const int most = channel_diff(a[i], b[i]);
        d.over_1 += most > 1;
        d.over_12 += most > 12;
        d.over_48 += most > 48;
    }
    return d;
}

void velk_app_mesh_check(velk_app *app)
{
    if (g_check < 0) {
        const char *v = getenv("VELK_GPU_MESH_CHECK");
        g_check = v && v[0] && v[0] != '0';
        g_prefix = g_check && std::strlen(v) >= 2 ? v : "";
    }
    const velk_battle *b = g_play.battle;
    if (!g_check || !b || g_play.front_end || g_play.page_up || !app->gfx)
        return;
    if (b->clock.tick < app->mesh_check_tick)
        return;
    app->mesh_check_tick = b->clock.tick + CHECK_EVERY;
    velk_gfx *gfx = app->gfx;
    if (!velk_gfx_mesh_capable(gfx)) {
        velk_log_at(VELK_LOG_INFO, "mesh check: this renderer has no GPU meshes\n");
        return;
    }
    const std::uint8_t gpu_was = app->scene.gpu_meshes;
    draw_pass(app, b, 0);
    draw_pass(app, b, 0);
    const int w = velk_gfx_pixel_width(gfx), h = velk_gfx_pixel_height(gfx);
    const std::uint32_t count = static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h);
    const std::uint32_t *cpu_pixels = velk_gfx_pixels(gfx);
    std::vector<std::uint32_t> cpu(cpu_pixels, cpu_pixels + (cpu_pixels ? count : 0));
    draw_pass(app, b, 1);
    const int faces = velk_gfx_mesh_drawn(gfx);
    const std::uint32_t *gpu = velk_gfx_pixels(gfx);
    app->scene.gpu_meshes = gpu_was;
    if (!gpu || cpu.size() != count)
        return;
    const velk_mesh_diff d = velk_app_mesh_diff(cpu.data(), gpu, count);
    velk_log_at(VELK_LOG_INFO,
                "mesh check: tick %u, %d faces on the GPU: %u of %u pixels differ from the CPU's mesh pass by "
                "more than 1, %u by more than 12, %u by more than 48\n",
                static_cast<unsigned>(b->clock.tick), faces, d.over_1, d.total, d.over_12, d.over_48);
    if (!g_prefix.empty() && !app->mesh_check_written && d.over_1 * 1000ull > d.total) {
        app->mesh_check_written = 1;
        write_picture("_cpu.png", cpu.data(), w, h);
        write_picture("_gpu.png", gpu, w, h);
    }
}

void velk_app_memory_report(velk_app *app)
{
    if (g_mem_tick == -2) {
        const char *v = getenv("VELK_MEM_LOG");
        g_mem_tick = v && v[0] ? std::strtoll(v, nullptr, 10) : -1;
        if (g_mem_tick < 0)
            g_mem_tick = -1;
    }
    const velk_battle *b = g_play.battle;
    if (g_mem_tick < 0 || !b || g_play.front_end || g_play.page_up || !app->gfx)
        return;
    if (static_cast<long long>(b->clock.tick) < g_mem_tick)
        return;
    g_mem_tick = -1;
    if (velk_vk *vk = velk_gfx_vk(app->gfx))
        velk_vk_memory_report(vk);
}
