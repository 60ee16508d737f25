// The loop trace (VELK_TRACE): one tab-separated line an iteration with the
// screen, the music and, in a battle, its clock, phase, scores and dancers.
#include "app/play/play.h"

#include <cstdio>
#include <cstdlib>

#include "game/battle.h"
#include "game/beat.h"
#include "gfx/gfx.h"
#include "model/scene.h"
#include "platform/platform.h"
#include "round/stage_fx.h"
#include "ui/hud.h"
#include "util/log.h"

namespace {

FILE *g_trace;
int g_trace_state = -1; // -1 unread, 0 off, 1 on

FILE *g_input_log;
int g_input_state = -1;
std::uint32_t g_last_pad;
velk_player_state g_last_judged;
std::int32_t g_last_score;

bool same_state(const velk_player_state &a, const velk_player_state &b)
{
    return a.code == b.code && a.combo == b.combo && a.flags == b.flags && a.chain == b.chain && a.stun == b.stun &&
           a.timing == b.timing && a.attacks == b.attacks && a.level == b.level && a.attacker == b.attacker;
}

} // namespace

void velk_play_input_log(const velk_battle *b, std::uint32_t acc, std::uint32_t held, std::uint64_t first_press_us,
                         double music)
{
    if (g_input_state < 0) {
        const char *path = getenv("VELK_INPUT_LOG");
        g_input_log = path && path[0] ? fopen(path, "w") : nullptr;
        g_input_state = g_input_log ? 1 : 0;
        if (g_input_log)
            velk_log("input log: %s", path);
    }
    if (g_input_state != 1 || !b)
        return;
    FILE *f = g_input_log;
    const std::uint64_t now = velk_platform_micros();
    const std::uint32_t beat = b->ctx.beat > 0 ? static_cast<std::uint32_t>(b->ctx.beat) : 0;
    const std::uint32_t onset = velk_beat_time(&b->clock, beat);
    const std::uint32_t prev = beat > 0 ? velk_beat_time(&b->clock, beat - 1) : 0;
    const std::uint32_t fresh = b->pad & ~g_last_pad;
    g_last_pad = b->pad;
    if (fresh) {
        static const struct {
            const char *name;
            std::uint32_t bit;
        } NAMES[] = {{"up", 0x10},     {"down", 0x20},   {"left", 0x40},  {"right", 0x80}, {"cross", 0x100},
                     {"circle", 0x2},  {"square", 0x1},  {"triangle", 0x4}, {"start", 0x8}, {"select", 0x1000}};
        fprintf(f, "press\tus=%llu\ttick=%u\tbeat=%d\tonset=%u\tprev=%u\tmusic=%.3f\tpress=",
                static_cast<unsigned long long>(now), b->clock.tick, b->ctx.beat, onset, prev, music);
        const char *sep = "";
        for (const auto &n : NAMES)
            if (fresh & n.bit) {
                fprintf(f, "%s%s", sep, n.name);
                sep = ",";
            }
        const bool latched = (fresh & acc & ~held) != 0;
        fprintf(f, "\tlatched=%s\twait_us=%llu\n", latched ? "yes" : "no",
                static_cast<unsigned long long>(first_press_us ? now - first_press_us : 0));
    }
    const int h = b->human & 1;
    const velk_player_state &ps = b->ctx.players[h];
    if (!same_state(ps, g_last_judged) || b->ctx.score[h] != g_last_score) {
        g_last_judged = ps;
        g_last_score = b->ctx.score[h];
        fprintf(f,
                "judge\tus=%llu\ttick=%u\tbeat=%d\tonset=%u\tprev=%u\tcombo=%d\tscore=%d\ttiming_err=%u\t"
                "energy=%d\tlevel=%d\tflags=0x%04x\tlast_move=0x%x\n",
                static_cast<unsigned long long>(now), b->clock.tick, b->ctx.beat, onset, prev, ps.combo,
                b->ctx.score[h], static_cast<unsigned>(ps.timing), b->ctx.gauge[h], ps.level, ps.flags, ps.code);
    }
    fflush(f);
}

void velk_play_trace(std::uint32_t loop, int ticks, int held, const char *screen, const velk_battle *b,
                     const velk_setup *setup, double music)
{
    if (g_trace_state < 0) {
        const char *path = getenv("VELK_TRACE");
        g_trace = path && path[0] ? fopen(path, "w") : nullptr;
        g_trace_state = g_trace ? 1 : 0;
        if (g_trace)
            velk_log("trace: %s", path);
    }
    if (g_trace_state != 1)
        return;
    FILE *f = g_trace;
    fprintf(f, "loop=%u\tus=%llu\tframes=%d\theld=%d\tscreen=%s\tmusic=%.3f", loop,
            static_cast<unsigned long long>(velk_platform_micros()), ticks, held, screen ? screen : "", music);
    if (b) {
        fprintf(f, "\tstage=%d\tladder=%d/%d\tphase=%d\ttick=%u\tbeat=%d\tintro=%d,%d\thud=%d\tfin=%d\tresult=%d\tfree=%d",
                b->stage, b->ladder.order, b->ladder.round, b->phase, b->clock.tick, b->ctx.beat, b->intro[0],
                b->intro[1], velk_battle_hud_on(b), b->finale, b->outcome, b->free);
        fprintf(f, "\tscore=%d,%d\ttier=%d\trng=%08x", b->ctx.score[0], b->ctx.score[1],
                velk_stage_tier(b->ctx.score[b->human == 1 ? 1 : 0]), b->ctx.rng);
        for (int s = 0; s < 2; s++) {
            const velk_battle_side &d = b->sides[s];
            fprintf(f, "\tp%d=anim:%d,clip:%d,t:%d/%u,fin:%d,loop:%d,pos:%d/%d/%d,xf:%d/%d/%d,bl:%d/%d", s, d.anim,
                    d.clip, static_cast<int>(b->clock.tick - d.start), d.length, d.finished, d.loop, d.pos[0],
                    d.pos[1], d.pos[2], d.blend, d.blend_start, d.blend_rate, d.cap, d.queued);
        }
        if (setup) {
            const velk_camera_desc &c = setup->camera;
            fprintf(f, "\tcam=%.0f/%.0f/%.0f>%.0f/%.0f/%.0f", c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y,
                    c.target.z);
        }
        for (int s = 0; setup && s < 2; s++) {
            std::int32_t head[3];
            if (velk_setup_head_point(setup, s, head))
                fprintf(f, "\thead%d=%d/%d/%d\thome%d=%d/%d/%d", s, head[0], head[1], head[2], s, b->sides[s].home[0],
                        b->sides[s].home[1], b->sides[s].home[2]);
            velk_vec3 root{};
            if (setup->scene && !setup->scene->hide_actors && velk_scene_node_point(setup->scene, s, 0, &root, 0, 0, 0))
                fprintf(f, "\troot%d=%.1f/%.1f/%.1f", s, root.x, root.y, root.z);
        }
        // With the draw trace: the frame's size and where the dancers drew.
        if (setup && setup->scene && setup->scene->draw_trace && setup->gfx) {
            fprintf(f, "\tfb=%dx%d", velk_gfx_pixel_width(setup->gfx), velk_gfx_pixel_height(setup->gfx));
            for (int group = 4; group <= 5; group++) {
                velk_gfx_measure m{};
                if (velk_gfx_measured(setup->gfx, group, &m))
                    fprintf(f, "\tbox%d=%.1f/%.1f/%.1f/%.1f/%.1f/%.1f", group, m.x0, m.y0, m.x1, m.y1,
                            m.sum_x / m.corners, m.sum_y / m.corners);
            }
        }
    }
    fputs("\n", f);
    fflush(f);
}

void velk_play_trace_close()
{
    if (g_input_log)
        fclose(g_input_log);
    g_input_log = nullptr;
    g_input_state = -1;
    if (g_trace)
        fclose(g_trace);
    g_trace = nullptr;
    g_trace_state = -1;
}
