// The round loader thread (song preparation and pack read-ahead) and the run
// that decides after each round whether to restart, go on or end.
#include "round/round.h"

#include <cstring>
#include <ctime>

#include "audio/music.h"
#include "extract/assets.h"
#include "extract/roster.h"
#include "game/battle.h"
#include "util/mem.h"

namespace {

std::int64_t now_us()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The read-ahead only: a song or file it did not reach (memory ran out) is
// read when the round takes it, so done is said whatever happened.
void loader_work(velk_round_loader *l)
{
    velk_mem_guard("round loader", "the next round reads its song and files as it starts", [l] {
        if (l->song >= 0 && l->music)
            velk_music_prepare(l->music, l->song);
        for (int i = 0; i < l->count; i++)
            velk_assets_prefetch(l->assets, l->names[i]);
    });
    l->duration_us = now_us() - l->start_us;
    l->done.store(1, std::memory_order_release);
}

void *loader_main(void *arg)
{
    loader_work(static_cast<velk_round_loader *>(arg));
    return nullptr;
}

} // namespace

void velk_round_loader_start(velk_round_loader *loader, velk_assets *assets, velk_music *music, int song,
                             const char (*names)[VELK_ROUND_NAME], int count)
{
    if (!loader)
        return;
    velk_round_loader_join(loader);
    loader->assets = assets;
    loader->music = music;
    loader->song = music ? song : -1;
    loader->count = 0;
    for (int i = 0; names && i < count && i < VELK_ROUND_FILES; i++) {
        std::strncpy(loader->names[i], names[i], VELK_ROUND_NAME - 1);
        loader->names[i][VELK_ROUND_NAME - 1] = 0;
        loader->count++;
    }
    loader->done.store(0, std::memory_order_release);
    loader->duration_us = 0;
    loader->start_us = now_us();
    loader->running = 1;
    loader->has_thread = pthread_create(&loader->thread, nullptr, loader_main, loader) == 0;
    if (loader->has_thread)
        pthread_setname_np(loader->thread, "round loader");
    else
        loader_work(loader);
}

void velk_round_loader_join(velk_round_loader *loader)
{
    if (!loader || !loader->running)
        return;
    if (loader->has_thread)
        pthread_join(loader->thread, nullptr);
    loader->has_thread = 0;
    loader->running = 0;
}

int velk_round_loader_done(const velk_round_loader *loader)
{
    if (!loader || !loader->running)
        return 1;
    return loader->done.load(std::memory_order_acquire);
}

void velk_run_start(velk_run *run, int dancer, int difficulty, velk_records *records)
{
    if (!run)
        return;
    *run = velk_run{};
    run->dancer = dancer;
    run->difficulty = difficulty;
    run->records = records;
}

void velk_run_set_hook(velk_run *run, velk_run_hook hook, void *user)
{
    if (!run)
        return;
    run->hook = hook;
    run->hook_user = user;
}

namespace {

int run_over(velk_run *run, int result)
{
    run->result = result;
    run->scene_kind = result == VELK_RUN_CLEARED ? 27 : 5;
    if (run->hook)
        run->hook(run->hook_user, run);
    return 2;
}

} // namespace

int velk_run_update(velk_run *run, velk_battle *battle)
{
    if (!run)
        return 0;
    if (run->result != VELK_RUN_GOING)
        return 2;
    if (!battle || battle->phase != VELK_PHASE_OVER)
        return 0;
    if (battle->outcome == VELK_OUTCOME_CONTINUE) {
        battle->ladder.level = 0;
        battle->ladder.start_level = 0;
        velk_battle_restart(battle);
        return 1;
    }
    const int human = battle->human == 1 ? 1 : 0;
    run->last_score = battle->ctx.score[human];
    run->total += run->last_score;
    run->round = static_cast<std::int8_t>(battle->ladder.round);
    if (battle->outcome == VELK_OUTCOME_FINISHED) {
        velk_records *r = run->records;
        if (r) {
            const int id = run->dancer;
            run->first_clear = id > 63 || id < 0 || !r->cleared[id];
            const std::uint8_t a = r->flags[2], b = r->flags[3];
            velk_records_mark_clear(r, id, run->difficulty);
            run->unlock_a = !a && r->flags[2];
            run->unlock_b = !b && r->flags[3];
        }
        return run_over(run, VELK_RUN_CLEARED);
    }
    if (battle->outcome == VELK_OUTCOME_NEXT && velk_battle_next_round(battle) >= 0)
        return 1;
    return run_over(run, VELK_RUN_LOST);
}
