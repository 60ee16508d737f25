// A packed movie played while its fill thread rebuilds the video sectors just
// ahead of the reader (also run under ThreadSanitizer): the same pictures as
// the movie read whole, a close in the middle, and a filler that fails.
#include <gtest/gtest.h>

#include "audio/str_fixture.h"
#include "codec/cds.h"
#include "codec/movie.h"
#include "support/log_lines.h"
#include "util/log.h"

namespace {

using strfx::bytes;

bytes pack(const bytes &movie)
{
    std::size_t n = 0;
    std::uint8_t *p = velk_movie_pack(movie.data(), movie.size() / VELK_STR_SECTOR, &n);
    EXPECT_NE(p, nullptr);
    bytes out(p, p + n);
    velk_free(p);
    EXPECT_EQ(std::memcmp(out.data(), "MOV1", 4), 0);
    return out;
}

strfx::decoded decode_entry(const bytes &packed)
{
    velk_str *s = velk_str_open_entry(strfx::engine_copy(packed), packed.size());
    EXPECT_NE(s, nullptr);
    strfx::decoded d = strfx::decode(s);
    velk_str_close(s);
    return d;
}

int stop_after_two(void *user, const std::uint32_t *, int, int, std::uint32_t index, double, double)
{
    *static_cast<std::uint32_t *>(user) = index;
    return index < 1;
}

} // namespace

TEST(StrFill, PackedMoviePlaysAsTheWholeOneWhileItFills)
{
    const bytes movie = strfx::paced_movie(96, 64, 10, 6, true);
    ASSERT_FALSE(movie.empty());
    const bytes packed = pack(movie);
    const strfx::decoded whole = strfx::decode_bytes(movie);
    ASSERT_EQ(whole.frames.size(), 10u);
    for (int round = 0; round < 4; round++) {
        const strfx::decoded filled = decode_entry(packed);
        EXPECT_EQ(filled.frames, whole.frames);
        EXPECT_EQ(filled.pcm, whole.pcm);
        EXPECT_EQ(filled.stats.undecodable, 0u);
    }
    // Closed in the middle of the movie: the thread stops and is joined.
    for (int round = 0; round < 4; round++) {
        velk_str *s = velk_str_open_entry(strfx::engine_copy(packed), packed.size());
        std::uint32_t last = 99;
        velk_fmv_play_str(s, stop_after_two, &last, nullptr);
        EXPECT_EQ(last, 1u);
        velk_str_close(s);
    }
    // A plain CDS1 stream has no filler: every sector is there at once.
    std::size_t n = 0;
    std::uint8_t *cds = velk_cds_pack(movie.data(), movie.size() / VELK_STR_SECTOR, &n);
    ASSERT_NE(cds, nullptr);
    const bytes plain(cds, cds + n);
    velk_free(cds);
    EXPECT_EQ(decode_entry(plain).frames, whole.frames);
}

// A filler that fails on a damaged frame releases the reader: the frames
// before it play, the rest are counted undecodable, and nothing waits.
TEST(StrFill, FailedFillerEndsTheMovie)
{
    const bytes movie = strfx::paced_movie(96, 64, 8, 6, false);
    const strfx::decoded whole = strfx::decode_bytes(movie);
    bytes packed = pack(movie);
    // The stored header of frame 4's second chunk claims chunk 9.
    int hits = 0;
    for (std::size_t i = 12; i + 32 <= packed.size(); i++)
        if (packed[i] == 0x60 && packed[i + 1] == 0x01 && packed[i + 2] == 0x01 && packed[i + 3] == 0x80 &&
            packed[i + 4] == 1 && packed[i + 5] == 0 && packed[i + 8] == 4 && packed[i + 9] == 0) {
            packed[i + 4] = 9;
            hits++;
        }
    ASSERT_EQ(hits, 1);
    const strfx::decoded d = decode_entry(packed);
    ASSERT_EQ(d.frames.size(), 8u);
    EXPECT_EQ(d.stats.undecodable, 5u);
    for (std::size_t k = 0; k < 3; k++)
        EXPECT_EQ(d.frames[k], whole.frames[k]) << k;
}

// A fill that runs out of memory on frame 4 (the standard library's
// std::bad_alloc thrown in its step) ends the fill as a failed frame does:
// the frames before it play, the rest are counted undecodable, nothing
// waits, and one line says so. The throw used to end the program.
TEST(StrFill, FillThatRunsOutOfMemoryEndsTheMovie)
{
    const bytes movie = strfx::paced_movie(96, 64, 8, 6, false);
    const strfx::decoded whole = strfx::decode_bytes(movie);
    const bytes packed = pack(movie);
    const std::uint32_t mark = velk_log_count();
    velk_mem_test_throw(4); // the fill thread's fourth step, one frame a step
    const strfx::decoded d = decode_entry(packed);
    velk_mem_test_throw(0);
    ASSERT_EQ(d.frames.size(), 8u);
    EXPECT_EQ(d.stats.undecodable, 5u);
    for (std::size_t k = 0; k < 3; k++)
        EXPECT_EQ(d.frames[k], whole.frames[k]) << k;
    EXPECT_EQ(velk_test_logged(mark, "movie: memory ran out"), 1);
}
