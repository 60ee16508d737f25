// The battle tick: ticks a second of whole battles on the sample disc's
// content (two dancers with their clips, effects, the CPU and the autoplay)
// against the 50 ticks a second the game needs.
#include "bench.h"

#include "support/sample_battle.h"

VELK_BENCH(battle_tick)
{
    namespace sb = sample_battle;
    sb::reset_statics();
    sb::publish_content();
    sb::battle_ptr b = sb::new_battle();
    const int rounds = 40;
    long ticks = 0;
    const double seconds = velk_bench_seconds(3, [&] {
        ticks = 0;
        for (int r = 0; r < rounds; r++) {
            velk_battle_start(b.get(), nullptr, static_cast<std::uint32_t>(r + 1), r % 14, VELK_DIFFICULTY_HARD, r % 12);
            b->autoplay = VELK_AUTOPLAY_BEST;
            sb::bind_clips(b.get());
            while (b->phase != VELK_PHASE_OVER && ticks < 10000000) {
                velk_battle_tick(b.get());
                ticks++;
            }
        }
    });
    velk_bench_report("battle ticks a second (vs the game's 50)", ticks / seconds, 50.0, "ticks/s");
}
