// The renderer benchmark: the mode text, renderer_bench.txt read and written
// atomically, whether a result still holds, the choice, and the measurement
// of a battle frame under each GPU back end.
#include "app/engine/renderer_bench.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/engine/engine_app.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "model/scene.h"
#include "model/scene_render.h"
#include "platform/platform.h"
#include "round/attack_draw.h"
#include "round/pose.h"
#include "round/setup.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/strings.h"

// Copies at most size - 1 characters with line ends turned into blanks.
static void copy_line(char *dst, int size, const char *src)
{
    int i = 0;
    for (; src && src[i] && i < size - 1; i++)
        dst[i] = src[i] == '\n' || src[i] == '\r' ? ' ' : src[i];
    dst[i] = 0;
}

int velk_bench_mode(char *buf, int size, int width, int height, int rate)
{
    if (!buf || size < 1)
        return 0;
    char text[160];
    snprintf(text, sizeof text, "%d x %d at %d Hz, build %s %s", width, height, rate, __DATE__, __TIME__);
    copy_line(buf, size, text);
    return static_cast<int>(strlen(buf));
}

int velk_bench_load(const char *path, velk_bench *b)
{
    if (!b)
        return 0;
    memset(b, 0, sizeof *b);
    b->renderer = -1;
    FILE *f = path ? velk_fopen_file(path, nullptr) : nullptr;
    if (!f)
        return 0;
    char line[640];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (strncmp(line, "opengl ", 7) == 0)
            copy_line(b->opengl, sizeof b->opengl, line + 7);
        else if (strncmp(line, "vulkan ", 7) == 0)
            copy_line(b->vulkan, sizeof b->vulkan, line + 7);
        else if (strncmp(line, "mode ", 5) == 0)
            copy_line(b->mode, sizeof b->mode, line + 5);
        else if (strncmp(line, "renderer ", 9) == 0)
            b->renderer = atoi(line + 9);
        else if (strncmp(line, "opengl_ms ", 10) == 0)
            b->opengl_ms = strtof(line + 10, nullptr);
        else if (strncmp(line, "vulkan_ms ", 10) == 0)
            b->vulkan_ms = strtof(line + 10, nullptr);
    }
    fclose(f);
    return b->mode[0] && (b->renderer == 2 || b->renderer == 3);
}

int velk_bench_save(const char *path, const velk_bench *b)
{
    if (!path || !b)
        return 0;
    char tmp[1100];
    FILE *f = velk_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f)
        return 0;
    char text[256];
    fprintf(f, "# The renderer benchmark: measured again when the OpenGL renderer, the Vulkan device, the mode or "
               "the build changes.\n");
    if (b->opengl[0]) {
        copy_line(text, sizeof text, b->opengl);
        fprintf(f, "opengl %s\n", text);
    }
    if (b->vulkan[0]) {
        copy_line(text, sizeof text, b->vulkan);
        fprintf(f, "vulkan %s\n", text);
    }
    copy_line(text, 160, b->mode);
    fprintf(f, "mode %s\nrenderer %d\nopengl_ms %.4f\nvulkan_ms %.4f\n", text, b->renderer,
            static_cast<double>(b->opengl_ms), static_cast<double>(b->vulkan_ms));
    return velk_atomic_close(f, tmp, path, 1);
}

int velk_bench_holds(const velk_bench *b, int vulkan, const char *backend, const char *mode)
{
    if (!b || !backend || !mode || !backend[0])
        return 0;
    char text[256];
    copy_line(text, sizeof text, backend);
    return strcmp(b->mode, mode) == 0 && strcmp(vulkan ? b->vulkan : b->opengl, text) == 0;
}

int velk_bench_pick(float opengl_ms, float vulkan_ms)
{
    if (vulkan_ms > 0 && (opengl_ms <= 0 || vulkan_ms * 1.05f < opengl_ms))
        return 3;
    return 2;
}

// ---- Measurement ----

static double ms_since(std::uint64_t start_us)
{
    return static_cast<double>(velk_platform_ticks_us() - start_us) / 1e3;
}

static void bench_frame(velk_gfx *gfx, const velk_bench_scene *s)
{
    velk_gfx_begin(gfx, 0);
    velk_scene_render(s->scene, gfx);
    velk_setup_draw_attacks(s->setup, gfx, s->battle);
    velk_gfx_end(gfx);
}

float velk_bench_time(velk_gfx *gfx, const velk_bench_scene *s)
{
    if (!gfx || !s || !s->scene || !s->setup || !s->battle)
        return 0.001f;
    const std::uint64_t start = velk_platform_ticks_us();
    for (int i = 0; i < 4; i++)
        bench_frame(gfx, s);
    for (int more = 0; more < 25 && ms_since(start) < 200.0; more++)
        bench_frame(gfx, s);
    double best = -1.0;
    std::uint32_t pixel = 0;
    for (int run = 0; run < 3; run++) {
        // A pixel read back first and last: the GPU has finished what came before.
        velk_gfx_read_rect(gfx, 0, 0, 1, 1, &pixel);
        const std::uint64_t t0 = velk_platform_ticks_us();
        int frames = 0;
        while (frames < 4 || (frames < 100 && ms_since(t0) < 200.0)) {
            bench_frame(gfx, s);
            frames++;
        }
        velk_gfx_read_rect(gfx, 0, 0, 1, 1, &pixel);
        const double ms = ms_since(t0) / frames;
        if (best < 0 || ms < best)
            best = ms;
    }
    return best > 0 ? static_cast<float>(best) : 0.001f;
}

namespace {

// What the measurement owns, freed in reverse order.
struct bench_rig {
    velk_gfx *gfx = nullptr;
    velk_scene *scene = nullptr;
    velk_battle *battle = nullptr;
    velk_setup *setup = nullptr;
    int scene_made = 0, setup_made = 0;

    ~bench_rig()
    {
        if (setup_made)
            velk_setup_free(setup);
        velk_free(setup);
        if (battle)
            velk_battle_free(battle);
        velk_free(battle);
        if (scene_made)
            velk_scene_free(scene);
        velk_free(scene);
        velk_gfx_destroy(gfx);
    }
};

// The private round: DOVA against the CPU on DOVA's stage, 600 ticks in.
int rig_round(bench_rig *r, velk_assets *store, int width, int height)
{
    r->gfx = velk_gfx_create(width, height);
    r->scene = static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)));
    r->battle = static_cast<velk_battle *>(velk_calloc(1, sizeof(velk_battle)));
    r->setup = static_cast<velk_setup *>(velk_calloc(1, sizeof(velk_setup)));
    if (!r->gfx || !r->scene || !r->battle || !r->setup)
        return 0;
    velk_scene_init(r->scene);
    r->scene_made = 1;
    velk_app_apply_view(r->gfx, r->scene, 0, 1);
    r->scene->enhanced_texturing = 1;
    r->scene->gpu_meshes = 1;
    velk_gfx_set_depth_mode(r->gfx, 3);
    const velk_character_rec *dova = velk_content_character("DOVA");
    const int stage = velk_chart_stage_of("DOVA");
    if (!velk_battle_start(r->battle, store, 7, dova ? dova->id : 0, 1, stage < 0 ? 0 : stage))
        return 0;
    velk_setup_init(r->setup, store, r->gfx, r->scene);
    r->setup_made = 1;
    if (!velk_setup_load_round(r->setup, r->battle)) {
        velk_log_at(VELK_LOG_WARN, "renderer benchmark: no round: %s\n", r->setup->error);
        return 0;
    }
    r->battle->running = 1;
    for (int i = 0; i < 600; i++) {
        velk_battle_tick(r->battle);
        velk_setup_pose_dancers(r->setup, r->battle);
        velk_setup_step_camera(r->setup, 1);
    }
    return 1;
}

} // namespace

int velk_bench_measure(velk_platform *p, velk_assets *store, int width, int height, const char *mode,
                       velk_bench *out)
{
    if (!out)
        return 0;
    std::memset(out, 0, sizeof *out);
    out->renderer = -1;
    copy_line(out->mode, sizeof out->mode, mode);
    if (!store || width < 1 || height < 1 || !velk_platform_side_gl_open(p))
        return 0;
    void *loader = velk_platform_side_vk_open();
    if (!loader) {
        velk_platform_side_gl_close(p);
        return 0;
    }
    int ok = 0;
    {
        bench_rig r;
        if (rig_round(&r, store, width, height)) {
            const velk_bench_scene s = {r.scene, r.setup, r.battle};
            char err[256] = "";
            velk_gl *gl = velk_gl_create(velk_platform_gl_getproc, width, height, err, sizeof err);
            if (gl) {
                snprintf(out->opengl, sizeof out->opengl, "%s, %s", velk_gl_name(gl), velk_gl_driver(gl));
                velk_gfx_attach_gl(r.gfx, gl);
                out->opengl_ms = velk_bench_time(r.gfx, &s);
                velk_gfx_attach_gl(r.gfx, nullptr);
                velk_gl_destroy(gl);
            }
            velk_platform_side_gl_close(p);
            // A run that is ending measures no more.
            velk_vk *vk = velk_platform_stop_signalled()
                              ? nullptr
                              : velk_vk_create(loader, nullptr, 0, width, height, err, sizeof err);
            if (vk) {
                snprintf(out->vulkan, sizeof out->vulkan, "Vulkan, %s, driver %u", velk_vk_device_name(vk),
                         velk_vk_driver_version(vk));
                velk_gfx_attach_vk(r.gfx, vk);
                out->vulkan_ms = velk_bench_time(r.gfx, &s);
                velk_gfx_attach_vk(r.gfx, nullptr);
                velk_vk_destroy(vk);
            }
            ok = 1;
        }
    }
    velk_platform_side_gl_close(p);
    velk_platform_side_vk_close();
    return ok;
}

int velk_bench_window_start(const velk_bench_start *s)
{
    if (!s || (!s->gl && !s->vk))
        return 0;
    char backend[256];
    if (s->vk)
        snprintf(backend, sizeof backend, "Vulkan, %s, driver %u", velk_vk_device_name(s->vk),
                 velk_vk_driver_version(s->vk));
    else
        snprintf(backend, sizeof backend, "%s, %s", velk_gl_name(s->gl), velk_gl_driver(s->gl));
    char mode[160];
    velk_bench_mode(mode, sizeof mode, s->width, s->height, s->rate);
    const char *dir = s->slot_dir ? s->slot_dir : "";
    const std::size_t n = strlen(dir);
    char path[544];
    snprintf(path, sizeof path, "%s%s%s", dir, n && dir[n - 1] != '/' ? "/" : "", "renderer_bench.txt");
    velk_bench kept;
    if (velk_bench_load(path, &kept) && !s->forced && velk_bench_holds(&kept, s->vk != nullptr, backend, mode))
        return kept.renderer;
    if (!(s->forced || s->may_measure) || s->width < 64 || s->height < 64)
        return 0;
    const std::uint64_t start = velk_platform_ticks_us();
    velk_bench b;
    if (!velk_bench_measure(s->platform, s->store, s->width, s->height, mode, &b))
        return 0;
    // A stop during the measurement: the renderers drew nothing from then
    // on, so its figures are not kept and choose nothing.
    if (velk_platform_stop_signalled())
        return 0;
    b.renderer = b.opengl_ms > 0 && b.vulkan_ms > 0 ? velk_bench_pick(b.opengl_ms, b.vulkan_ms) : s->vk ? 3 : 2;
    velk_log_at(VELK_LOG_INFO,
                "renderer benchmark: a battle frame at %d x %d takes %.3f ms under OpenGL and %.3f ms under Vulkan: "
                "ENHANCED draws with %s (measured in %u ms, kept in %s)\n",
                s->width, s->height, static_cast<double>(b.opengl_ms), static_cast<double>(b.vulkan_ms),
                b.renderer == 3 ? "Vulkan" : "OpenGL",
                static_cast<unsigned>((velk_platform_ticks_us() - start) / 1000), path);
    if (!velk_bench_save(path, &b)) {
        char why[160];
        velk_log_at(VELK_LOG_WARN, "renderer benchmark: %s could not be written: %s\n", path,
                    velk_strerror(errno, why, sizeof why));
    }
    return b.renderer;
}
