// The battle record and its modes: the starts (story, versus, free play,
// tutorial, attract demo, practice), round control, setters and the queries
// the engine, the HUD and the front end make between ticks.
#include <cmath>
#include <cstring>

#include "extract/exe.h"
#include "extract/region.h"
#include "extract/roster.h"
#include "game/battle_local.h"
#include "game/content.h"
#include "game/cue.h"
#include "game/rules.h"
#include "util/log.h"

int g_intro_poses = -1;
int g_alt_song;
velk_mods g_battle_mods;
const velk_records *g_battle_records;
std::uint32_t g_finale_last_pad;
velk_fx g_fx_ahead;

namespace {

constexpr int MAX_CHART = 41;

int other(int side)
{
    return (side + 1) & 1;
}

void set_cpu_level(velk_battle *b, int level)
{
    b->ladder.level = static_cast<std::uint8_t>(level);
    b->ladder.start_level = static_cast<std::uint8_t>(level);
    b->ctx.cpu_level = static_cast<std::uint8_t>(level);
}

// Places both dancers again after a start set them by side.
void replace_dancers(velk_battle *b)
{
    b->ctx.dancer[0] = b->ladder.dancers[0];
    b->ctx.dancer[1] = b->ladder.dancers[1];
    place_dancer(b, 0);
    place_dancer(b, 1);
}

// The rule tables of a start: the content's rules and the language's words.
void load_rules(velk_battle *b, velk_assets *assets)
{
    b->rules_loaded = velk_rules_data(&b->tables) ? 1 : 0;
    if (!b->rules_loaded) {
        velk_log("battle: the content has no rule tables (rules.vdat); the battle runs without rules");
        std::memset(&b->tables, 0, sizeof b->tables);
        return;
    }
    velk_exe exe = {};
    velk_data_load_lang(&b->tables, assets && velk_exe_open(&exe, assets) ? &exe : nullptr);
}

void coaching_clock(velk_battle *b)
{
    velk_beat_set_loop(&b->clock, 1);
    fit_intro_quietly(b);
}

} // namespace

void tutorial_coaching(velk_battle *b)
{
    b->tut_gauge_cap = 1;
    b->tut_hold = 0;
    b->tut_release = 0;
    b->tut_attack_off[0] = b->tut_attack_off[1] = 1;
    b->tut_saved_attacks[0] = b->tut_saved_attacks[1] = -1;
    b->tut_hud_parts = 0;
    b->tut_freeze = 0;
    b->tut_armed = 0;
    b->tut_gauge_floor = 0;
    b->tut_fade[0] = b->tut_fade[1] = b->tut_fade[2] = 128;
}

void tutorial_duel_switches(velk_battle *b)
{
    b->tut_gauge_cap = 0;
    b->tut_hold = 0;
    b->tut_release = 0;
    b->tut_attack_off[0] = b->tut_attack_off[1] = 1;
    b->tut_saved_attacks[0] = b->tut_saved_attacks[1] = -1;
    b->tut_hud_parts = 2 | 4 | 8;
    b->tut_freeze = 0;
    b->tut_fade[0] = b->tut_fade[1] = b->tut_fade[2] = 128;
}

void bind_chart(velk_battle *b)
{
    int chart = -1;
    if (const velk_stage_rec *s = velk_content_stage(b->stage))
        chart = g_alt_song == 1 ? s->alt_chart : s->chart;
    else if (b->stage >= 0 && b->stage < VELK_CONTENT_DISC_STAGES)
        chart = g_alt_song ? b->stage + VELK_CONTENT_DISC_STAGES : b->stage;
    if (chart < 0 || chart > MAX_CHART)
        chart = -1;
    b->chart = chart;
    if (chart < 0)
        return;
    velk_beat_start_stage(&b->clock, chart);
    velk_chart_stream_start(&b->stream, chart);
    b->first_beat_wait = 0;
}

void begin_round(velk_battle *b)
{
    const std::uint32_t rng = b->ctx.rng;
    const std::int32_t press_early = b->ctx.press_early;
    velk_ctx_init(&b->ctx, &b->tables, &b->clock);
    b->ctx.rng = rng;
    b->ctx.press_early = press_early;
    for (int side = 0; side < 2; side++) {
        b->fx[side] = velk_fx{};
        b->fx_count[side] = b->fx_ahead_count[side] = 0;
        b->intro[side] = 0;
        b->notice[side] = b->notice_shown[side] = 0;
        b->notice_timer[side] = 0;
        b->result_state[side] = b->result_voice[side] = 0;
        b->prompt_count[side] = 0;
    }
    std::memset(b->ring_valid, 0, sizeof b->ring_valid);
    b->fx_tick = 0;
    velk_ambience_init(&b->crowd);
    b->finale = 0;
    b->finale_count = 0;
    b->fever_hold = b->skip_fade_on = b->fever_clip_on = 0;
    b->fever_ticks = 0;
    b->music_ended = 0;
    b->music_fade = 0;
    b->draw = 0;
    b->result_ready = 0;
    b->voice_tick = b->results_tick = 0;
    b->loss_state = VELK_LOSS_NONE;
    b->loss_timer = 0;
    b->loss_last_pad = b->loss_presses = 0;
    b->continue_yes = 0;
    b->leadin_cue_played = 0;
    b->miss_timer = b->miss_shown = 0;
    b->mods_started = 0;
    b->ctx.human = b->human;
    b->ctx.cpu_level = b->ladder.level;
    b->ctx.dancer[0] = b->ladder.dancers[0];
    b->ctx.dancer[1] = b->ladder.dancers[1];
    place_dancer(b, 0);
    place_dancer(b, 1);
    bind_chart(b);
    // The input window follows the song just bound.
    b->ctx.window = velk_ctx_match_param(&b->clock);
    b->ladder.start_level = b->ladder.level;
    b->markers = 0;
    b->pending_voice = 0xFFFF;
    b->bar = 0;
    b->chart_beats = 0;
    b->phase = VELK_PHASE_DANCING;
    b->outcome = VELK_OUTCOME_NEXT;
    b->running = 1;
    b->crowd_start = 1;
    b->crowd_level = -1;
    b->music_request = -1;
    b->miss_kind = -1;
    b->levelup_timer = -1;
    b->bar_end = 4;
    for (int side = 0; side < 2; side++) {
        set_dancer(b, side, VELK_CLIP_IDLE, 0, 1);
        b->sides[side].cap = 4096;
    }
    // The round's own clips are bound after this (or the tutorial's clock
    // set), which fits the intro again and says so.
    if (b->anims[0] || b->anims[1])
        fit_intro_quietly(b);
}

int velk_battle_start(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int difficulty, int stage)
{
    if (!b)
        return 0;
    // A battle that still holds its rules gives them back before the record
    // is cleared.
    if (b->rules_loaded)
        velk_battle_free(b);
    std::memset(b, 0, sizeof *b);
    b->human = 0;
    b->stage = -1;
    load_rules(b, assets);
    velk_ctx_init(&b->ctx, &b->tables, &b->clock);
    velk_rng_seed(&b->ctx.rng, seed < 2 ? 1 : seed);
    velk_ladder_init(&b->ladder, &b->ctx.rng, difficulty, b->human, dancer);
    const int cpu = other(b->human);
    if (rules_on(b)) {
        const int opponent = velk_ladder_opponent(&b->ladder, &b->tables);
        int owner = -1;
        const int base = stage >= 0 ? velk_stage_base(stage) : -1;
        if (base >= 0) {
            owner = velk_stage_dancer(stage);
            if (owner < 0 && velk_content_stage(stage))
                owner = opponent;
        }
        if (base >= 0 && owner >= 0) {
            b->ladder.stage = base;
            b->ladder.dancers[cpu] = owner;
            b->ladder.flip[cpu] = owner == velk_dancer_mirror_id(dancer) ? 1 : 0;
            b->stage = stage;
        } else {
            b->stage = velk_dancer_stage(opponent);
        }
    } else {
        b->stage = stage > 0 ? stage : 0;
        b->ladder.dancers[b->human] = dancer;
        b->ladder.dancers[cpu] = b->stage;
    }
    begin_round(b);
    return 1;
}

int velk_battle_start_versus(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer1, int dancer2,
                             int alternate1, int alternate2, int stage)
{
    if (!velk_battle_start(b, assets, seed, dancer1, VELK_DIFFICULTY_NORMAL, stage))
        return 0;
    b->versus = 1;
    b->ladder.dancers[0] = dancer1;
    b->ladder.dancers[1] = dancer2;
    b->ladder.flip[0] = alternate1 ? 1 : 0;
    b->ladder.flip[1] = alternate2 || (!alternate1 && dancer1 == dancer2) ? 1 : 0;
    replace_dancers(b);
    return 1;
}

int velk_battle_start_free(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int opponent,
                           int difficulty)
{
    if (!velk_battle_start(b, assets, seed, dancer, difficulty, velk_dancer_stage(opponent)))
        return 0;
    b->free = 1;
    b->ladder.dancers[0] = dancer;
    b->ladder.dancers[1] = opponent;
    b->ladder.flip[0] = 0;
    b->ladder.flip[1] = opponent == dancer ? 1 : 0;
    replace_dancers(b);
    return 1;
}

int velk_battle_start_tutorial(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int opponent)
{
    if (!velk_battle_start(b, assets, seed, dancer, VELK_DIFFICULTY_EASY, velk_dancer_stage(dancer)))
        return 0;
    b->free = 1;
    b->tutorial = VELK_TUTORIAL_COACHING;
    b->ladder.dancers[0] = dancer;
    b->ladder.dancers[1] = opponent;
    b->ladder.flip[0] = 0;
    b->ladder.flip[1] = opponent == dancer ? 1 : 0;
    replace_dancers(b);
    tutorial_coaching(b);
    coaching_clock(b);
    set_cpu_level(b, 0);
    return 1;
}

void velk_battle_tutorial_duel(velk_battle *b)
{
    if (!b || !b->tutorial)
        return;
    begin_round(b);
    b->tutorial = VELK_TUTORIAL_DUEL;
    tutorial_duel_switches(b);
    velk_beat_set_loop(&b->clock, 0);
    set_cpu_level(b, 0);
}

int velk_battle_start_demo(velk_battle *b, velk_assets *assets, std::uint32_t seed, int demo)
{
    if (!velk_battle_start(b, assets, seed, 0, VELK_DIFFICULTY_NORMAL, -1))
        return 0;
    int opponent = 0;
    if (rules_on(b)) {
        int order = demo & 3;
        if (order >= b->tables.ladder_count || b->tables.ladder_len[order] == 0)
            order = 0;
        opponent = b->tables.ladder_len[order] ? b->tables.ladder[order][0] : 0;
        if (opponent < 0)
            opponent = 0;
    }
    int candidates[VELK_DANCERS];
    int n = 0;
    for (int id = 0; id < VELK_DANCERS; id++)
        if (velk_content_character_id(id) && velk_records_dancer_open(g_battle_records, id))
            candidates[n++] = id;
    int player = 0;
    const bool choice = n > 1 || (n == 1 && candidates[0] != opponent);
    if (choice) {
        std::uint32_t pick = seed < 2 ? 1 : seed;
        do
            player = candidates[velk_rand(&pick) % n];
        while (player == opponent);
    }
    velk_battle_free(b);
    velk_battle_start(b, assets, seed, player, VELK_DIFFICULTY_NORMAL, velk_dancer_stage(opponent));
    b->demo = 1;
    b->ladder.dancers[0] = player;
    b->ladder.dancers[1] = opponent;
    b->ladder.flip[0] = b->ladder.flip[1] = 0;
    replace_dancers(b);
    velk_battle_set_ai_level(b, 50);
    return 1;
}

int velk_battle_start_practice(velk_battle *b, velk_assets *assets, std::uint32_t seed, int dancer, int level)
{
    if (!velk_battle_start(b, assets, seed, dancer, VELK_DIFFICULTY_NORMAL, velk_dancer_stage(dancer)))
        return 0;
    b->practice = 1;
    b->picker_shown = 1;
    b->picker_confirmed = 0;
    b->ctx.players[b->human].level = static_cast<std::int16_t>(level < 0 ? 0 : level > 6 ? 6 : level);
    b->levelup_timer = -1;
    return 1;
}

void velk_battle_restart(velk_battle *b)
{
    if (!b)
        return;
    begin_round(b);
    if (b->tutorial) {
        b->tutorial = VELK_TUTORIAL_COACHING;
        tutorial_coaching(b);
        coaching_clock(b);
        set_cpu_level(b, 0);
    }
}

int velk_battle_next_round(velk_battle *b)
{
    if (!b || b->phase != VELK_PHASE_OVER || b->outcome != VELK_OUTCOME_NEXT)
        return -1;
    const int opponent = velk_ladder_opponent(&b->ladder, &b->tables);
    if (opponent < 0)
        return -1;
    b->stage = velk_ladder_stage(&b->ladder, opponent);
    b->rounds++;
    begin_round(b);
    return opponent;
}

void velk_battle_force_end(velk_battle *b, int win)
{
    if (!b || !b->running || b->practice)
        return;
    b->ctx.score[b->human] = win ? 999999 : 0;
    b->ctx.score[other(b->human)] = win ? 0 : 999999;
    if (b->phase != VELK_PHASE_DANCING)
        return;
    b->phase = VELK_PHASE_SONG_OVER;
    for (int side = 0; side < 2; side++) {
        velk_player_reset(&b->ctx, side);
        b->prompt_count[side] = 0;
        velk_battle_side *s = &b->sides[side];
        s->start = b->clock.tick;
        s->length = 1;
        s->loop = 0;
        s->natural = 0;
        s->finished = 0;
        s->queued = -1;
    }
}

void velk_battle_free(velk_battle *b)
{
    if (!b)
        return;
    if (b->rules_loaded)
        velk_data_free(&b->tables);
    b->rules_loaded = 0;
}

void velk_battle_set_stage(velk_battle *b, int stage)
{
    if (!b)
        return;
    b->stage = stage;
    bind_chart(b);
}

void velk_battle_set_order(velk_battle *b, const int *order, const int *stages, int length)
{
    if (!b)
        return;
    velk_ladder_set_order(&b->ladder, order, stages, length);
    if (!rules_on(b) || b->ladder.round != 0)
        return;
    const int opponent = velk_ladder_opponent(&b->ladder, &b->tables);
    if (opponent < 0)
        return;
    b->stage = velk_ladder_stage(&b->ladder, opponent);
    begin_round(b);
}

void velk_battle_set_alt_song(int on)
{
    g_alt_song = on ? 1 : 0;
}

int velk_battle_alt_song()
{
    return g_alt_song;
}

void velk_battle_set_intro_poses(int value)
{
    g_intro_poses = value;
}

void velk_battle_set_mods(const velk_mods *mods)
{
    if (mods)
        g_battle_mods = *mods;
    else
        g_battle_mods = velk_mods{};
}

void velk_battle_set_records(const velk_records *records)
{
    g_battle_records = records;
}

void velk_battle_set_human_costume(velk_battle *b, int on)
{
    if (!b)
        return;
    const int h = b->human & 1, o = other(h);
    b->ladder.flip[h] = on ? 1 : 0;
    if (!b->versus && b->ladder.dancers[o] >= 0)
        b->ladder.flip[o] = b->ladder.dancers[o] == velk_dancer_mirror_id(b->ladder.dancers[h]) && !on ? 1 : 0;
}

void velk_battle_set_ai_level(velk_battle *b, int level)
{
    if (b)
        set_cpu_level(b, level < 0 ? 0 : level > 99 ? 99 : level);
}

void velk_battle_set_pad(velk_battle *b, std::uint32_t bits)
{
    if (b)
        b->pad = bits;
}

void velk_battle_set_pad2(velk_battle *b, std::uint32_t bits)
{
    if (b)
        b->pad2 = bits;
}

int velk_battle_vs_stage(int dancer)
{
    return velk_dancer_stage(dancer);
}

int velk_battle_music_behind(const velk_battle *b, double heard_seconds)
{
    if (!b || !b->running || b->phase != VELK_PHASE_DANCING || !(heard_seconds > 0))
        return 0;
    const double heard = heard_seconds * velk_region_vblank_hz();
    if (heard > 1e9)
        return 0;
    const std::int64_t gap = b->first_beat_wait + static_cast<std::int64_t>(heard) - static_cast<std::int64_t>(b->clock.tick);
    return gap >= 6 ? static_cast<int>(gap) : 0;
}

int velk_battle_autoplays(const velk_battle *b)
{
    return b && !b->versus && !b->practice && !b->demo && !b->dview;
}

int velk_battle_in_finale(const velk_battle *b)
{
    if (!b)
        return 0;
    return (b->finale >= 1 && b->finale <= 5) || (b->phase == VELK_PHASE_RESULTS && b->fever_hold);
}

void velk_battle_skip_finale(velk_battle *b)
{
    if (!velk_battle_in_finale(b))
        return;
    b->fever_hold = 0;
    b->music_request = -1;
    const int ticks = story_mode(b) ? 12 : 8;
    b->finale = story_mode(b) ? 7 : 6;
    b->skip_fade_on = story_mode(b) ? 1 : b->skip_fade_on;
    b->music_fade = ticks;
    velk_ambience_fall(&b->crowd, ticks, 0);
    b->finale_count = 0;
}

int velk_battle_skip_fade(const velk_battle *b)
{
    if (!b || !b->skip_fade_on)
        return 0;
    if (b->finale != 7)
        return 255;
    const double x = (b->finale_count + 1) / 25.0;
    const int v = static_cast<int>(255 * x * x * x + 0.5);
    return v > 255 ? 255 : v;
}

void velk_battle_loss_answer(velk_battle *b, int yes)
{
    if (!b || b->loss_state != VELK_LOSS_ASKING)
        return;
    if (yes) {
        b->continue_yes = 1;
        b->loss_state = VELK_LOSS_DECIDED;
    } else {
        b->loss_state = VELK_LOSS_ENDING;
        b->loss_timer = 100;
    }
}

int velk_battle_hud_on(const velk_battle *b)
{
    return b && b->phase == VELK_PHASE_DANCING && b->intro[0] > 1;
}
