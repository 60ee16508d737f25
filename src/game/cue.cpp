// Sound cue requests and the process-wide sink the engine installs; with cue
// debugging on every request is logged before it is handed over.
#include "game/cue.h"

#include "util/log.h"

namespace {

velk_cue_sink_fn g_sink;
void *g_sink_context;
int g_debug;

} // namespace

void velk_cue_set_sink(velk_cue_sink_fn fn, void *context)
{
    g_sink = fn;
    g_sink_context = context;
}

void velk_cue_sink_dispatch(const velk_cue *cue)
{
    if (cue && g_sink)
        g_sink(g_sink_context, cue);
}

void velk_cue_play(const velk_cue *cue)
{
    if (!cue)
        return;
    if (g_debug)
        velk_log("cue: slot %d id 0x%x vol %d +%d ticks", cue->slot, static_cast<unsigned>(cue->id), cue->volume,
                 cue->delay);
    if (g_debug && !g_sink)
        velk_log("cue 0x%x: not played: no sink", static_cast<unsigned>(cue->id & 0xFFFF));
    velk_cue_sink_dispatch(cue);
}

void velk_cue_play_id(int slot, int id)
{
    const velk_cue cue = {slot, id, -1, 0, 0, 0};
    velk_cue_play(&cue);
}

void velk_cue_set_debug(int on)
{
    g_debug = on ? 1 : 0;
}

int velk_cue_debug()
{
    return g_debug;
}
