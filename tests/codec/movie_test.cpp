// MOV1 packed movies: STR movies from the sample disc's writers pack and
// unpack byte for byte (whole and streamed) and ffmpeg plays the original and
// the unpacked movie alike; frames the coder cannot take stay in the sector
// stream; damaged movies are refused and a failed filler releases its reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cds.h"
#include "codec/movie.h"
#include "movie_fixture.h"
#include "oracle_tools.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using movie_fixture::without_checks;
constexpr std::size_t S = 2352;

bytes pack(const bytes &sectors)
{
    std::size_t len = 0;
    std::uint8_t *p = velk_movie_pack(sectors.data(), sectors.size() / S, &len);
    bytes v;
    if (p)
        v.assign(p, p + len);
    velk_free(p);
    return v;
}

bytes unpack(const bytes &packed, int recompute)
{
    std::size_t len = 0;
    std::uint8_t *p = velk_movie_unpack(packed.data(), packed.size(), recompute, &len);
    bytes v;
    if (p)
        v.assign(p, p + len);
    velk_free(p);
    return v;
}

struct streamed {
    bytes sectors;
    std::vector<std::uint32_t> ready; // after each call, the last one returning 0
    bool began = false;
    bool had_filler = false;
};

// Unpacks frame by frame; first receives the sectors before any frame is filled.
streamed stream(const bytes &packed, bytes *first = nullptr)
{
    streamed out;
    std::size_t len = 0;
    velk_movie_filler *f = nullptr;
    std::uint8_t *s = velk_movie_unpack_begin(packed.data(), packed.size(), &len, &f);
    if (!s)
        return out;
    out.began = true;
    out.had_filler = f != nullptr;
    if (first)
        first->assign(s, s + len);
    std::uint32_t ready = 0;
    for (int guard = 0; f && guard < 10000; guard++) {
        const int more = velk_movie_fill_next(f, s, &ready);
        out.ready.push_back(ready);
        if (!more)
            break;
    }
    if (f) { // a finished or failed filler keeps answering 0 with every sector ready
        ready = 0;
        EXPECT_EQ(velk_movie_fill_next(f, s, &ready), 0);
        EXPECT_EQ(ready, len / S);
    }
    velk_movie_fill_end(f);
    out.sectors.assign(s, s + len);
    velk_free(s);
    return out;
}

// The CDS1 part's flag byte of sector i in a packed movie.
std::uint8_t movie_flag(const bytes &packed, std::size_t i)
{
    return packed[12 + 8 + i];
}

bool is_video_chunk(const bytes &sectors, std::size_t i)
{
    const std::uint8_t *s = &sectors[i * S];
    return s[15] == 2 && !(s[18] & 0x20) && s[24] == 0x60 && s[25] == 0x01 && s[26] == 0x01 && s[27] == 0x80;
}

} // namespace

// The writer's movie as ffmpeg sees it, then packed: whole, streamed and
// played by ffmpeg after the trip.
TEST(Movie, PackedMovieRoundTripsAndPlaysAlike)
{
    const int w = 64, h = 48, frames = 8;
    const bytes movie = movie_fixture::movie(frames, w, h, true);
    ASSERT_FALSE(movie.empty());
    const std::size_t n = movie.size() / S;

    const bytes packed = pack(movie);
    ASSERT_GE(packed.size(), 12u);
    ASSERT_EQ(std::memcmp(packed.data(), "MOV1", 4), 0);
    std::size_t plain_len = 0;
    std::uint8_t *plain = velk_cds_pack(movie.data(), n, &plain_len);
    ASSERT_NE(plain, nullptr);
    EXPECT_LT(packed.size(), plain_len);
    velk_free(plain);
    for (std::size_t i = 0; i < n; i++)
        EXPECT_EQ((movie_flag(packed, i) & 0x49) == 0x40, is_video_chunk(movie, i)) << "sector " << i;

    const bytes whole = unpack(packed, 1);
    ASSERT_EQ(whole, movie);

    // Streamed: sound and other sectors are final before any frame is filled.
    bytes first;
    const streamed st = stream(packed, &first);
    ASSERT_TRUE(st.began);
    ASSERT_TRUE(st.had_filler);
    const bytes bare = without_checks(movie);
    for (std::size_t i = 0; i < n; i++) {
        if (!is_video_chunk(movie, i)) {
            EXPECT_EQ(std::memcmp(&first[i * S], &bare[i * S], S), 0) << "sector " << i;
        }
    }
    ASSERT_EQ(st.ready.size(), static_cast<std::size_t>(frames + 1));
    EXPECT_TRUE(std::is_sorted(st.ready.begin(), st.ready.end()));
    EXPECT_EQ(st.ready.back(), n);
    EXPECT_EQ(st.sectors, bare);

    if (!oracle::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir dir;
    ASSERT_TRUE(oracle::write(dir.file("a.str"), movie.data(), movie.size()));
    ASSERT_TRUE(oracle::write(dir.file("b.str"), whole.data(), whole.size()));
    bytes va, vb;
    std::vector<std::int16_t> sa, sb;
    ASSERT_TRUE(oracle::str_av(dir.file("a.str"), dir.file("a"), "yuvj420p", &va, &sa));
    ASSERT_TRUE(oracle::str_av(dir.file("b.str"), dir.file("b"), "yuvj420p", &vb, &sb));
    ASSERT_EQ(va.size(), static_cast<std::size_t>(frames) * w * h * 3 / 2) << "every frame, full size";
    EXPECT_EQ(va, vb);
    EXPECT_FALSE(sa.empty());
    EXPECT_EQ(sa, sb);
}

// Without STR video the result is a plain CDS1 stream, and every reader takes it.
TEST(Movie, WithoutVideoIsPlainCds)
{
    const bytes movie = movie_fixture::movie(0, 16, 16, true);
    ASSERT_FALSE(movie.empty());
    const bytes packed = pack(movie);
    ASSERT_TRUE(velk_cds_is(packed.data(), packed.size()));
    EXPECT_EQ(unpack(packed, 1), movie);
    const streamed st = stream(packed);
    ASSERT_TRUE(st.began);
    EXPECT_FALSE(st.had_filler);
    EXPECT_EQ(st.sectors, without_checks(movie));

    const bytes empty = pack({});
    ASSERT_TRUE(velk_cds_is(empty.data(), empty.size()));
    std::size_t len = 1;
    std::uint8_t *none = velk_movie_unpack(empty.data(), empty.size(), 1, &len);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(len, 0u);
    velk_free(none);
}

// Frames interleaved with another frame's chunks, with bytes past their size,
// or refused by the coder stay whole in the sector stream; frames of 1 and of
// 64 chunks are re-coded; the movie still comes back exactly.
TEST(Movie, FramesTheCoderCannotTakeStayWhole)
{
    const int w = 64, h = 48;
    const bytes f1 = movie_fixture::frame(w, h, 1), f2 = movie_fixture::frame(w, h, 2, 20);
    ASSERT_LE(f2.size(), 2016u); // a one-chunk frame
    bytes big = movie_fixture::frame(w, h, 3, 1);
    big.resize(64 * 2016 - 10, 0); // 64 chunks: zero bits after the standard tail
    bytes refused = movie_fixture::frame(w, h, 4);
    refused[6] = 3; // version 3: the coder does not take it

    sd_str_writer s;
    sd_str_init(&s, 0);
    // Frame 1 and frame 2 interleaved: 1/0, 2/0, 1/1 ...
    const int c1 = static_cast<int>((f1.size() + 2015) / 2016);
    ASSERT_GE(c1, 2);
    ASSERT_NE(f1.size() % 2016, 0u);
    ASSERT_TRUE(sd_str_add_chunk(&s, f1.data(), f1.size(), 1, w, h, 0, c1));
    ASSERT_TRUE(sd_str_add_chunk(&s, f2.data(), f2.size(), 2, w, h, 0, 1));
    for (int c = 1; c < c1; c++)
        ASSERT_TRUE(sd_str_add_chunk(&s, f1.data(), f1.size(), 1, w, h, c, c1));
    const std::size_t refused_at = s.count;
    ASSERT_TRUE(sd_str_add_frame(&s, refused.data(), refused.size(), 3, w, h));
    const std::size_t big_at = s.count;
    ASSERT_TRUE(sd_str_add_frame(&s, big.data(), big.size(), 4, w, h));
    ASSERT_EQ(s.count - big_at, 64u);
    const std::size_t padded_at = s.count;
    ASSERT_TRUE(sd_str_add_frame(&s, f1.data(), f1.size(), 5, w, h));
    // Nonzero bytes past the stated size (but inside the last chunk).
    s.sectors[(s.count - 1) * S + 2071] = 0x55;
    velk_sector_fill_checks(&s.sectors[(s.count - 1) * S]);
    const bytes movie(s.sectors, s.sectors + s.count * S);
    sd_str_free(&s);

    const bytes packed = pack(movie);
    ASSERT_EQ(std::memcmp(packed.data(), "MOV1", 4), 0);
    EXPECT_EQ(movie_flag(packed, 0) & 0x40, 0) << "interleaved frame stays whole";
    EXPECT_EQ(movie_flag(packed, 1) & 0x40, 0x40) << "the one-chunk frame inside it is re-coded";
    EXPECT_EQ(movie_flag(packed, refused_at) & 0x40, 0);
    for (std::size_t i = big_at; i < padded_at; i++)
        ASSERT_EQ(movie_flag(packed, i) & 0x40, 0x40) << "64-chunk frame, sector " << i;
    EXPECT_EQ(movie_flag(packed, padded_at) & 0x40, 0);
    EXPECT_EQ(unpack(packed, 1), movie);
    const streamed st = stream(packed);
    EXPECT_EQ(st.sectors, without_checks(movie));
    EXPECT_EQ(st.ready.back(), movie.size() / S);
}

// Packed movies with wrong lengths, chunk headers out of order or set-apart
// sound are refused; a filler that meets a bad frame stops, and reports every
// sector ready so that no reader waits for it.
TEST(Movie, DamagedMoviesRefused)
{
    const bytes movie = movie_fixture::movie(3, 64, 48, true);
    const bytes packed = pack(movie);
    ASSERT_EQ(std::memcmp(packed.data(), "MOV1", 4), 0);

    struct damage {
        const char *what;
        void (*apply)(bytes &);
    };
    const damage lengths[] = {
        {"one byte short", [](bytes &b) { b.pop_back(); }},
        {"one byte more", [](bytes &b) { b.push_back(0); }},
        {"bad magic", [](bytes &b) { b[0] = 'N'; }},
        {"CDS1 length past the end", [](bytes &b) { b[7] = 0x7F; }},
        {"header only", [](bytes &b) { b.resize(11); }},
    };
    for (const damage &d : lengths) {
        bytes b = packed;
        d.apply(b);
        EXPECT_TRUE(unpack(b, 1).empty()) << d.what;
        EXPECT_FALSE(stream(b).began) << d.what;
    }

    // The stored header of frame 2's second chunk claims chunk 5 of 2.
    bytes b = packed;
    std::size_t at = 0, found = 0;
    for (std::size_t i = 12; i + 32 <= b.size(); i++)
        if (b[i] == 0x60 && b[i + 1] == 0x01 && b[i + 2] == 0x01 && b[i + 3] == 0x80 && b[i + 4] == 1 && b[i + 8] == 2) {
            at = i;
            found++;
        }
    ASSERT_EQ(found, 1u);
    b[at + 4] = 5;
    EXPECT_TRUE(unpack(b, 1).empty());
    const streamed st = stream(b);
    ASSERT_TRUE(st.began);
    ASSERT_EQ(st.ready.size(), 2u) << "frame 1, then the failure";
    EXPECT_LT(st.ready[0], movie.size() / S);
    EXPECT_EQ(st.ready[1], movie.size() / S);

    // A packed movie whose sector stream holds set-apart sound.
    std::vector<std::uint8_t> groups(movie.size() / S * 2160), stereo(movie.size() / S);
    std::uint32_t nsound = 0;
    std::size_t lc = 0;
    std::uint8_t *cds = velk_cds_pack_sound(movie.data(), movie.size() / S, &lc, groups.data(), stereo.data(), &nsound);
    ASSERT_NE(cds, nullptr);
    ASSERT_GT(nsound, 0u);
    bytes sound = {'M', 'O', 'V', '1', 0, 0, 0, 0, 5, 0, 0, 0};
    for (int k = 0; k < 4; k++)
        sound[4 + k] = static_cast<std::uint8_t>(lc >> (8 * k));
    sound.insert(sound.end(), cds, cds + lc);
    sound.insert(sound.end(), 5, 0);
    velk_free(cds);
    EXPECT_FALSE(stream(sound).began);
    EXPECT_TRUE(unpack(sound, 1).empty());
}
