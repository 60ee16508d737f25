// The loop trace (VELK_TRACE): one tab-separated line an iteration with the
// screen, the music and, in a battle, its clock, phase, scores and dancers.
#include "app/play.h"

#include <cstdio>
#include <cstdlib>

#include "game/battle.h"
#include "platform/platform.h"
#include "ui/hud.h"
#include "util/log.h"

namespace {

// Writes the loop trace, opening its file on the first call and adding one flushed line a call.
// g_trace_state keeps a missing path or a failed open from being tried again on each iteration.
// Closing sets it back to unread, so a later trace call reads the variable and opens the file
// anew.
FILE *g_trace;
int g_trace_state = -1; // -1 unread, 0 off, 1 on

} // namespace

void velk_play_trace(std::uint32_t loop, int ticks, int held, const char *screen, const velk_battle *b,
                     const velk_setup *setup, double music)
{
    if (g_trace_state < 0) {
        const char *path = getenv("VELK_TRACE");
        // Mode "w" empties an existing file, so a trace reopened on the same path replaces the
        // earlier one.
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
        fprintf(f, "\tscore=%d,%d\ttier=%d\trng=%08x", b->ctx.score[0], b->ctx.score[1], g_play.tier, b->ctx.rng);
        for (int s = 0; s < 2; s++) {
            const velk_battle_side &d = b->sides[s];
            // The clip time is cast to int because a start can lie ahead of the clock: tick 10
            // with start 12 prints -2, not a huge unsigned number.
            fprintf(f, "\tp%d=anim:%d,clip:%d,t:%d/%u,fin:%d,loop:%d,pos:%d/%d/%d,xf:%d/%d/%d,bl:%d/%d", s, d.anim,
                    d.clip, static_cast<int>(b->clock.tick - d.start), d.length, d.finished, d.loop, d.pos[0],
                    d.pos[1], d.pos[2], d.blend, d.blend_start, d.blend_rate, d.cap, d.queued);
        }
        // The head and home fields are left out without a setup or when no head point is found, so
        // read fields by name, not by column.
        for (int s = 0; setup && s < 2; s++) {
            std::int32_t head[3];
            if (velk_setup_head_point(setup, s, head))
                fprintf(f, "\thead%d=%d/%d/%d\thome%d=%d/%d/%d", s, head[0], head[1], head[2], s, b->sides[s].home[0],
                        b->sides[s].home[1], b->sides[s].home[2]);
        }
    }
    fputs("\n", f);
    fflush(f);
}

void velk_play_trace_close()
{
    if (g_trace)
        fclose(g_trace);
    g_trace = nullptr;
    g_trace_state = -1;
}
