// The engine's sound players: the play callbacks every player gets, the
// front end's and announcer's players, the battle's cue sink and a round's
// music with its volume.
#include "app/play/play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/engine/engine_app.h"
#include "app/play/play_modes.h"
#include "app/play/round_music.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "audio/synth.h"
#include "codec/xa.h"
#include "extract/assets.h"
#include "extract/region.h"
#include "extract/sound_bank.h"
#include "game/battle.h"
#include "game/chart.h"
#include "game/content.h"
#include "game/cue.h"
#include "platform/platform.h"
#include "script/custom_stage.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// The game's clock of its sounds, in ticks: every tick the game runs, a
// battle's one by one as it runs them. When each slot's last sound ends on
// it (0 silent, infinity a loop): what the game itself waits for (the result
// call before the results) lasts the same ticks in a window as headless,
// however the device plays, stalls or catches up.
double g_sound_ticks;
double g_slot_until[VELK_SFX_SLOTS];

// The output frame the sound being played starts at (-1 at once), and the
// game's ticks from now to it: set by velk_play_sound_at around its
// player's call, read by the play callbacks.
double g_play_at = -1.0;
double g_play_ahead = 0.0;


// The cue lead's margin: the clock keeps within a tick of the music heard;
// an iteration's ticks count up to PACE_MOST (a longer stall is a stall).
constexpr double CLOCK_STEP = 1.0;
constexpr int PACE_MOST = 8;
constexpr double LEAD_MOST = 60.0;

// The battle's cues sent ahead by the look-ahead, each with the tick whose
// run would play it: that run finds it here and plays it no more.
struct sent_cue {
    std::uint32_t tick;
    std::int32_t id;
};
constexpr int SENT_MOST = 8;
sent_cue g_sent[SENT_MOST];
int g_sent_count;

// 1 when the cue was sent ahead for this tick (and is taken off the list);
// cues of ticks gone by leave the list.
bool take_sent(std::int32_t id, std::uint32_t tick)
{
    bool found = false;
    int kept = 0;
    for (int i = 0; i < g_sent_count; i++) {
        if (!found && g_sent[i].id == id && g_sent[i].tick == tick) {
            found = true;
            continue;
        }
        // Kept while still to come; one far beyond any lead is left by a
        // clock that went back (a round begun again).
        if (g_sent[i].tick >= tick && g_sent[i].tick - tick <= 2 * LEAD_MOST)
            g_sent[kept++] = g_sent[i];
    }
    g_sent_count = kept;
    return found;
}

bool was_sent(std::int32_t id, std::uint32_t tick)
{
    for (int i = 0; i < g_sent_count; i++)
        if (g_sent[i].id == id && g_sent[i].tick == tick)
            return true;
    return false;
}

void sound_lasts(int slot, std::uint32_t frames, std::uint32_t rate, bool loops)
{
    if (slot < 0 || slot >= VELK_SFX_SLOTS || rate == 0)
        return;
    // A sound sent ahead lasts from its own tick.
    g_slot_until[slot] = loops ? HUGE_VAL
                               : g_sound_ticks + g_play_ahead +
                                     static_cast<double>(frames) * velk_region_vblank_hz() / rate;
}

int stage_level(int stage)
{
    const velk_stage_rec *rec = stage >= 0 ? velk_content_stage(velk_stage_base(stage)) : nullptr;
    return rec && rec->master > 0 ? rec->master : 0;
}

velk_platform *platform_of_play()
{
    return g_play.app ? velk_app_sound(g_play.app) : nullptr;
}

// The output frame at which a battle tick is heard: where the round's music
// stands at the tick's moment in its song (*song gets that moment), or,
// with no music mixed (before the first beat, at another speed, after the
// song), the clock as it is heard now and the tick that far from it (*song
// -1); -1 (at once) without a running battle, or in a run that mixes in the
// game's time with no music yet.
double frame_of_tick(double tick, double *song)
{
    *song = -1.0;
    velk_platform *p = platform_of_play();
    const velk_battle *b = g_play.battle;
    if (!p || !b || !b->running || tick < 0)
        return -1.0;
    const double hz = velk_region_vblank_hz();
    double frame = 0;
    const double at = (tick - b->first_beat_wait) / hz + velk_play_tutorial_song_offset();
    if (g_play.music && !velk_music_finished(g_play.music) && velk_platform_music_frame(p, at, &frame)) {
        *song = at;
        return frame;
    }
    if (p->audio_queued || !velk_platform_heard_frame(p, &frame))
        return -1.0;
    // Before its song the round is heard a whole lag after it runs: its
    // tick now is the output mixed now, so that a sound the battle decides
    // on its own tick (the lead-in on the round's first ticks among them)
    // still lies ahead of what is mixed, and the song, mixed from the first
    // beat's tick on, is heard that lag later as well.
    const double lag = g_play.music_waits || (b->phase == VELK_PHASE_DANCING && tick < b->first_beat_wait)
                           ? velk_platform_sound_lag(p)
                           : 0.0;
    return frame + ((tick - static_cast<double>(b->clock.tick)) / hz + lag) * VELK_PLATFORM_AUDIO_RATE;
}

void battle_cue(void *, const velk_cue *cue)
{
    velk_sfx *player = g_play.setup.sfx ? g_play.setup.sfx : g_play.announcer_sfx;
    const int id = cue->id & 0xFFFF;
    if (!player) {
        if (velk_cue_debug())
            velk_log("cue 0x%x: not played: no round or announcer player", static_cast<unsigned>(id));
        return;
    }
    const velk_battle *b = g_play.battle;
    if (b && b->running && !g_play.front_end && cue->delay == 0 && take_sent(id, b->clock.tick)) {
        if (velk_cue_debug())
            velk_log("cue 0x%x: sent ahead for tick %u", static_cast<unsigned>(id), b->clock.tick);
        return;
    }
    velk_play_sound sound{};
    sound.id = id;
    sound.owner = -1;
    sound.slot = cue->slot;
    sound.volume = cue->volume;
    sound.right = cue->pair ? cue->volume_right : -1;
    sound.tick = b && b->running && !g_play.front_end ? static_cast<double>(b->clock.tick) + cue->delay : -1.0;
    sound.side = -1;
    sound.what = "battle";
    velk_play_sound_at(player, &sound);
}

// The round's sounds, timed as the battle's.
int round_sound(void *, velk_sfx *player, const velk_setup_sound *s)
{
    velk_play_sound sound{};
    sound.id = s->id;
    sound.owner = s->owner;
    sound.slot = s->slot;
    sound.volume = -1;
    sound.right = -1;
    sound.tick = s->tick;
    sound.side = s->side;
    sound.what = s->what;
    return velk_play_sound_at(player, &sound);
}

// The round's voice control: a negative left volume stops the slot, else
// the pair scaled by the pans the round's player stored for the slot.
void voice_ctl(void *platform, int slot, int left, int right)
{
    velk_platform *p = static_cast<velk_platform *>(platform);
    if (left < 0 && slot >= 0 && slot < VELK_SFX_SLOTS)
        g_slot_until[slot] = 0;
    if (!p)
        return;
    if (left < 0) {
        velk_platform_stop_slot(p, slot);
        return;
    }
    velk_sfx_slot_volume(g_play.setup.sfx, slot, &left, &right);
    velk_platform_set_slot_volume(p, slot, left, right);
}

} // namespace

void velk_play_sfx(void *platform, int slot, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate,
                   int volume, int, int)
{
    sound_lasts(slot, frames, rate, false);
    if (platform)
        velk_platform_play_voice_at(static_cast<velk_platform *>(platform), slot, samples, frames, rate, -1, volume,
                                    volume, g_play_at);
}

void velk_play_sfx_ex(void *platform, int slot, const std::int16_t *samples, std::uint32_t frames,
                      std::uint32_t rate, std::int32_t loop_start, int left, int right)
{
    sound_lasts(slot, frames, rate, loop_start >= 0);
    if (platform)
        velk_platform_play_voice_at(static_cast<velk_platform *>(platform), slot, samples, frames, rate, loop_start,
                                    left, right, g_play_at);
}

int velk_play_sound_at(velk_sfx *player, const velk_play_sound *sound)
{
    if (!player || !sound)
        return 0;
    double song = -1.0;
    const double frame = frame_of_tick(sound->tick, &song);
    // A sound found after its frame was mixed (one the battle decides on its
    // own tick, found as late as the sound's lag) starts on the first frame
    // still to come, and says how late that is.
    velk_platform *p = platform_of_play();
    const double next = frame >= 0 && p ? static_cast<double>(velk_platform_next_frame(p)) : -1.0;
    const double late_ms = next > frame + 0.5 ? (next - frame) * 1000.0 / VELK_PLATFORM_AUDIO_RATE : 0.0;
    if (velk_cue_debug() && late_ms > 0)
        velk_log("sound 0x%x (%s) found %.1f ms late: from output frame %.0f, the first still to come",
                 static_cast<unsigned>(sound->id), sound->what ? sound->what : "cue", late_ms, next);
    if (velk_cue_debug()) {
        // The line says where the sound is meant to start, and against what:
        // the song's moment, or the clock heard before the song.
        const char *what = sound->what ? sound->what : "cue";
        const unsigned id = static_cast<unsigned>(sound->id);
        const velk_battle *b = g_play.battle;
        const unsigned now = b ? b->clock.tick : 0u;
        if (frame >= 0 && song >= 0)
            velk_log("sound 0x%x (%s, side %d) at tick %u for tick %.2f (song %.5f s) at output frame %.0f", id, what,
                     sound->side, now, sound->tick, song, frame);
        else if (frame >= 0)
            velk_log("sound 0x%x (%s, side %d) at tick %u for tick %.2f (clock) at output frame %.0f", id, what,
                     sound->side, now, sound->tick, frame);
        else
            velk_log("sound 0x%x (%s, side %d) at once", id, what, sound->side);
    }
    g_play_at = frame;
    const velk_battle *running = g_play.battle;
    g_play_ahead = frame >= 0 && running ? std::max(0.0, sound->tick - static_cast<double>(running->clock.tick)) : 0.0;
    const int played = sound->right >= 0 ? velk_sfx_play_cue_ex(player, sound->id, sound->owner, sound->slot,
                                                                 sound->volume, sound->right)
                                         : velk_sfx_play_cue(player, sound->id, sound->owner, sound->slot,
                                                             sound->volume);
    g_play_at = -1.0;
    g_play_ahead = 0.0;
    return played;
}

void velk_play_send_cues_ahead(double lead)
{
    velk_battle *b = g_play.battle;
    velk_sfx *player = g_play.setup.sfx ? g_play.setup.sfx : g_play.announcer_sfx;
    if (!b || !player || !b->running || g_play.front_end || lead <= 0)
        return;
    velk_cue_ahead ahead[4];
    const auto until = static_cast<std::uint32_t>(b->clock.tick + std::ceil(lead));
    const int n = velk_battle_cues_ahead(b, until, ahead, 4);
    for (int i = 0; i < n; i++) {
        const std::int32_t id = ahead[i].id & 0xFFFF;
        if (was_sent(id, ahead[i].tick) || g_sent_count >= SENT_MOST)
            continue;
        g_sent[g_sent_count++] = {ahead[i].tick, id};
        velk_play_sound sound{};
        sound.id = id;
        sound.owner = -1;
        sound.slot = ahead[i].slot;
        sound.volume = -1;
        sound.right = -1;
        sound.tick = ahead[i].tick;
        sound.side = -1;
        sound.what = "battle";
        velk_play_sound_at(player, &sound);
    }
}

void velk_play_forget_sent()
{
    g_sent_count = 0;
}

double velk_play_cue_lead(velk_platform *p, double hz, int pace)
{
    if (!p || hz <= 0)
        return 0.0;
    pace = pace < 1 ? 1 : pace > PACE_MOST ? PACE_MOST : pace;
    const double lead = (velk_platform_sound_lag(p) + velk_platform_input_latency(p)) * hz + CLOCK_STEP + pace;
    return lead < LEAD_MOST ? lead : LEAD_MOST;
}

int velk_play_slot_playing(const velk_app *app, int slot)
{
    if (!app)
        return 0;
    if (app->headless)
        return velk_play_slot_lasts(slot);
    if (!app->platform)
        return 0;
    // A device that stalls holds nothing up for more than a second past the
    // sound's length on the game's clock.
    const bool late = slot >= 0 && slot < VELK_SFX_SLOTS && g_sound_ticks > g_slot_until[slot] + velk_region_vblank_hz();
    return !late && velk_platform_slot_playing(app->platform, slot);
}

int velk_play_slot_lasts(int slot)
{
    return slot >= 0 && slot < VELK_SFX_SLOTS && g_slot_until[slot] > g_sound_ticks;
}

void velk_play_sound_ticks(int ticks)
{
    if (ticks > 0)
        g_sound_ticks += ticks;
}

void velk_play_sfx_wire(velk_sfx *sfx, int stage, velk_platform *platform)
{
    if (!sfx)
        return;
    const int level = stage_level(stage);
    velk_sfx_set_master(sfx, level > 0 ? level : 80, 80);
    velk_sfx_set_player(sfx, velk_play_sfx, platform);
    velk_sfx_set_player_ex(sfx, velk_play_sfx_ex, platform);
}

int velk_play_music_volume(int level, int alt_level, int alternate)
{
    const int base = level > 0 ? level * 96 / 80 : 96;
    const int alt = alternate && level > 0 && alt_level > 0 ? alt_level : 225;
    return base * alt / 225;
}

int velk_play_round_music(velk_music *player, int song, int stage, std::int32_t *out)
{
    velk_platform *platform = platform_of_play();
    velk_stage_fx_init(&g_play.stage_fx);
    g_sent_count = 0; // a new round's clock
    g_play.tier = 0;
    g_play.music_waits = 0;
    if (!player)
        return 0;
    const velk_stage_rec *rec = stage >= 0 ? velk_content_stage(stage) : nullptr;
    const velk_stage_rec *base = stage >= 0 ? velk_content_stage(velk_stage_base(stage)) : nullptr;
    const int level = base && base->master > 0 ? base->master : 0;
    int id = song;
    int ok = 0;
    if (song < 0) {
        velk_custom_stage custom{};
        if (rec && velk_custom_stage_get(rec->code, &custom) && custom.music[0]) {
            *out = -1;
            velk_chart_header chart{};
            const int which = velk_battle_alt_song() && rec->alt_chart >= 0 ? rec->alt_chart : rec->chart;
            velk_chart_header_get(which, &chart);
            if (velk_round_music_custom(player, custom.music, &chart, velk_region_vblank_hz())) {
                const int v = level > 0 ? level * 96 / 80 : 96;
                if (platform) {
                    velk_platform_set_music(platform, player);
                    velk_platform_set_music_volume(platform, v);
                }
                g_play.music_volume = v;
                ok = 1;
            }
            id = 40; // nothing more to play
        } else {
            id = velk_chart_alt_music_channel(stage, velk_battle_alt_song());
        }
    }
    if (id >= 0 && id < 40) {
        *out = id;
        const std::uint64_t before = velk_platform_wall_micros();
        if (velk_music_play(player, id)) {
            if (getenv("VELK_TIMING_LOG"))
                velk_log("timing: the song's start took %.1f ms",
                         static_cast<double>(velk_platform_wall_micros() - before) / 1000.0);
            const int v = velk_play_music_volume(level, base ? base->alt_volume : 0, velk_battle_alt_song());
            if (platform) {
                velk_platform_set_music(platform, player);
                velk_platform_set_music_volume(platform, v);
            }
            g_play.music_volume = v;
            const velk_xa_song *xa = velk_xa_song_of(id);
            printf("music: song %d (file %d, channel %d, %.0f s)\n", id, xa ? xa->file : 0, xa ? xa->channel : 0,
                   velk_music_duration(player));
            fflush(stdout);
            ok = 1;
        } else {
            velk_log_at(VELK_LOG_ERROR, "cannot play the music\n");
        }
    }
    const velk_battle *b = g_play.battle;
    // Silent until the clock reaches the first beat's wait, or while a
    // practice round waits on its level picker.
    if (ok && song != 15 && b && b->stage == stage &&
        (static_cast<std::int64_t>(b->first_beat_wait) > static_cast<std::int64_t>(b->clock.tick) ||
         g_play.practice == 1)) {
        if (platform)
            velk_platform_set_music(platform, nullptr);
        g_play.music_waits = 1;
    }
    velk_platform_reset_clock();
    return ok;
}

void velk_play_load_select_sounds(velk_assets *store, velk_platform *platform)
{
    velk_sfx_destroy(g_play.fe_sfx);
    g_play.fe_sfx = nullptr;
    if (g_play.fe_bank) {
        velk_sound_bank_free(g_play.fe_bank);
        velk_free(g_play.fe_bank);
        g_play.fe_bank = nullptr;
    }
    auto *bank = static_cast<velk_sound_bank *>(velk_calloc(1, sizeof(velk_sound_bank)));
    if (!bank)
        return;
    if (store) {
        const int mark = velk_assets_mark(store);
        velk_archive *a = velk_assets_archive(store, "DFS1/SELECT_E.BPE");
        if (a && velk_archive_sounds(a, 0, bank))
            g_play.fe_sfx = velk_sfx_create(bank);
        velk_assets_release_since(store, mark);
    }
    if (!g_play.fe_sfx) {
        velk_sound_bank_free(bank);
        *bank = velk_sound_bank{};
        if (velk_ui_sounds_bank(bank))
            g_play.fe_sfx = velk_sfx_create(bank);
        if (g_play.fe_sfx) {
            printf("sound: the engine's front-end sounds (no select bank)\n");
            fflush(stdout);
        }
    }
    if (!g_play.fe_sfx) {
        velk_sound_bank_free(bank);
        velk_free(bank);
        return;
    }
    g_play.fe_bank = bank;
    velk_sfx_set_name(g_play.fe_sfx, "front end's");
    velk_play_sfx_wire(g_play.fe_sfx, g_play.battle ? g_play.battle->stage : -1, platform);
}

void velk_play_install_cue_sink(velk_platform *platform)
{
    velk_cue_set_sink(battle_cue, nullptr);
    g_play.setup.voice = voice_ctl;
    g_play.setup.voice_user = platform;
    g_play.setup.sound = round_sound;
    g_play.setup.sound_user = nullptr;
}

void velk_play_load_fe_sounds(velk_platform *platform)
{
    velk_sfx_destroy(g_play.announcer_sfx);
    g_play.announcer_sfx = nullptr;
    velk_sound_bank *bank = velk_setup_load_announcer(&g_play.setup);
    if (!bank)
        return;
    g_play.announcer_sfx = velk_sfx_create(bank);
    velk_sfx_set_name(g_play.announcer_sfx, "announcer's");
    velk_play_sfx_wire(g_play.announcer_sfx, g_play.battle ? g_play.battle->stage : -1, platform);
}

int velk_play_song_heard(velk_platform *platform, double *seconds)
{
    return platform && g_play.music && !velk_music_finished(g_play.music) &&
           velk_platform_music_heard(platform, seconds);
}
