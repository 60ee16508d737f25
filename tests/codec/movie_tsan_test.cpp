// A packed movie streamed as the movie player does it: a fill thread decodes
// frames into the sector buffer and publishes the ready count under a mutex
// while the reader reads the sectors below it (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/movie.h"
#include "movie_fixture.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t S = 2352;

struct player {
    std::mutex mu;
    std::condition_variable cv;
    std::uint32_t ready = 0;
    bool stop = false;
};

void fill_work(player *p, velk_movie_filler *f, std::uint8_t *sectors)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(p->mu);
            if (p->stop)
                return;
        }
        std::uint32_t ready = 0;
        const int more = velk_movie_fill_next(f, sectors, &ready);
        {
            std::lock_guard<std::mutex> lock(p->mu);
            p->ready = ready;
        }
        p->cv.notify_all();
        if (!more)
            return;
    }
}

// Reads every sector once the filler has made it ready; stop_after (when
// nonzero) stops the thread early as closing a movie does.
bytes play(const bytes &packed, std::size_t stop_after = 0)
{
    std::size_t len = 0;
    velk_movie_filler *f = nullptr;
    std::uint8_t *sectors = velk_movie_unpack_begin(packed.data(), packed.size(), &len, &f);
    EXPECT_NE(sectors, nullptr);
    EXPECT_NE(f, nullptr);
    if (!sectors || !f)
        return {};
    player p;
    std::thread filler(fill_work, &p, f, sectors);
    bytes seen;
    const std::size_t count = len / S;
    for (std::size_t i = 0; i < count; i++) {
        if (stop_after && i == stop_after) {
            std::lock_guard<std::mutex> lock(p.mu);
            p.stop = true;
            break;
        }
        {
            std::unique_lock<std::mutex> lock(p.mu);
            p.cv.wait(lock, [&] { return p.ready > i; });
        }
        seen.insert(seen.end(), sectors + i * S, sectors + (i + 1) * S);
    }
    filler.join();
    velk_movie_fill_end(f);
    velk_free(sectors);
    return seen;
}

bytes pack(const bytes &sectors)
{
    std::size_t len = 0;
    std::uint8_t *p = velk_movie_pack(sectors.data(), sectors.size() / S, &len);
    bytes v(p, p + len);
    velk_free(p);
    return v;
}

} // namespace

TEST(MovieThreads, ReaderSeesEveryFrameFilledAhead)
{
    const bytes movie = movie_fixture::movie(6, 64, 48, true);
    const bytes packed = pack(movie);
    ASSERT_EQ(std::memcmp(packed.data(), "MOV1", 4), 0);
    EXPECT_EQ(play(packed), movie_fixture::without_checks(movie));
    EXPECT_EQ(play(packed, 5).size(), 5 * S);
}

// A filler that fails on a damaged frame marks every sector ready: the
// reader reaches the end instead of waiting for frames that never come.
TEST(MovieThreads, FailedFillerReleasesTheReader)
{
    const bytes movie = movie_fixture::movie(4, 64, 48, false);
    bytes packed = pack(movie);
    ASSERT_EQ(std::memcmp(packed.data(), "MOV1", 4), 0);
    // The stored header of frame 2's second chunk claims chunk 9.
    std::size_t hits = 0;
    for (std::size_t i = 12; i + 32 <= packed.size(); i++)
        if (packed[i] == 0x60 && packed[i + 1] == 0x01 && packed[i + 2] == 0x01 && packed[i + 3] == 0x80 &&
            packed[i + 4] == 1 && packed[i + 8] == 2) {
            packed[i + 4] = 9;
            hits++;
        }
    ASSERT_EQ(hits, 1u);
    const bytes seen = play(packed);
    ASSERT_EQ(seen.size(), movie.size());
    EXPECT_NE(seen, movie_fixture::without_checks(movie));
}
