// The music player's table songs: playing, restarting and preparing songs
// from the folder, the pack's FLAC songs and missing songs, duration and
// finished, loops and crossfades on PCM and on XA songs (checked against a
// plain model of the loop), skipping ahead, fades and the hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/music.h"
#include "audio/music_source.h"
#include "codec/flac_encode.h"
#include "extract/assets.h"
#include "pcm_helpers.h"
#include "song_fixture.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

using frames_t = std::vector<std::int16_t>;

frames_t read_frames(velk_music *m, std::size_t n, std::uint32_t chunk = 777)
{
    frames_t out(2 * n);
    std::size_t got = 0;
    while (got < n) {
        const std::uint32_t want = static_cast<std::uint32_t>(n - got < chunk ? n - got : chunk);
        const std::uint32_t r = velk_music_read(m, out.data() + 2 * got, want);
        got += r;
        if (r < want)
            break;
    }
    out.resize(2 * got);
    return out;
}

// A disc folder whose first XA file holds song 2 (channel 2) and song 0.
struct disc {
    velk_temp_dir dir;
    sector_list song2 = song_sectors(80, 2, 7); // 161280 frames, more than the ring
    disc()
    {
        const std::vector<std::uint8_t> file = xa_file({song_sectors(3, 0, 8), {}, song2});
        velk_write_file(dir.file("XA/VEVUDER1.XA").c_str(), file.data(), file.size(), 1);
    }
};

TEST(MusicPlay, TableSongsFromTheFolder)
{
    disc d;
    velk_music *m = velk_music_create(d.dir.path.c_str());
    ASSERT_TRUE(velk_music_play(m, 2));
    EXPECT_EQ(m->song, 2);
    EXPECT_EQ(m->channel, 2);
    EXPECT_EQ(velk_music_duration(m), 145.0); // the table's length
    const frames_t want = decoded(joined(d.song2));
    EXPECT_EQ(read_frames(m, 200000), want);
    EXPECT_TRUE(m->ended);
    EXPECT_TRUE(velk_music_finished(m)); // ended early, well before 145 s
    EXPECT_NEAR(velk_music_position(m), want.size() / 2 / 37800.0, 1e-9);

    // Playing the current song again restarts its source, read once; so does
    // playing it after a stop, which keeps the source.
    velk_music_source *src = m->source;
    for (int stop = 0; stop < 2; stop++) {
        if (stop)
            velk_music_stop(m);
        ASSERT_TRUE(velk_music_play(m, 2));
        EXPECT_EQ(m->source, src);
        EXPECT_EQ(velk_music_position(m), 0.0);
        EXPECT_EQ(read_frames(m, 5000), frames_t(want.begin(), want.begin() + 10000));
    }
    velk_music_destroy(m);
}

TEST(MusicPlay, PreparedSongs)
{
    disc d;
    velk_music *m = velk_music_create(d.dir.path.c_str());
    EXPECT_FALSE(velk_music_prepare(m, 40));
    EXPECT_FALSE(velk_music_prepare(m, 9)); // no second XA file
    ASSERT_TRUE(velk_music_prepare(m, 2));
    velk_music_source *prepared = m->prepared;
    ASSERT_TRUE(velk_music_prepare(m, 2)); // held already: nothing read
    EXPECT_EQ(m->prepared, prepared);
    ASSERT_TRUE(velk_music_play(m, 2));
    EXPECT_EQ(m->source, prepared);
    EXPECT_EQ(m->prepared, nullptr);
    EXPECT_EQ(m->prepared_song, -1);
    EXPECT_TRUE(velk_music_prepare(m, 2)); // the current one holds it
    EXPECT_EQ(m->prepared, nullptr);
    // A prepared song of another index stays until it is replaced.
    ASSERT_TRUE(velk_music_prepare(m, 0));
    prepared = m->prepared;
    ASSERT_TRUE(velk_music_play(m, 2));
    EXPECT_EQ(m->prepared, prepared);
    EXPECT_EQ(m->prepared_song, 0);
    velk_music_destroy(m);

    velk_music *bare = velk_music_create("");
    EXPECT_FALSE(velk_music_prepare(bare, 2)); // neither folder nor store
    EXPECT_FALSE(velk_music_prepare(nullptr, 2));
    velk_music_destroy(bare);
}

std::vector<std::uint8_t> flac_of(int channels, std::uint32_t frames, std::uint32_t rate)
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
    std::size_t len = 0;
    std::uint8_t *f = velk_flac_encode(pcm.data(), frames, channels, rate, &len);
    std::vector<std::uint8_t> out(f, f + len);
    velk_free(f);
    return out;
}

TEST(MusicPlay, PackFlacSongsAndMissingSongs)
{
    velk_temp_dir dir;
    const std::string pack = dir.file("game.velkpak");
    ASSERT_TRUE(write_pack(pack, {{"audio/music/song03.flac", flac_of(2, 5000, 44100)},
                                  {"audio/music/song04.flac", flac_of(1, 5000, 44100)},
                                  {"audio/music/song05.flac", {'f', 'L', 'a', 'C', 0}}}));
    velk_assets *store = velk_assets_open_pack_file(pack.c_str());
    ASSERT_NE(store, nullptr);
    velk_music *m = velk_music_create_assets_disc(store, nullptr);
    EXPECT_STREQ(m->folder, "");

    // The FLAC plays as 37800 Hz whatever its rate, and its song keeps the
    // table's length.
    ASSERT_TRUE(velk_music_play(m, 3));
    EXPECT_EQ(m->song, 3);
    EXPECT_EQ(m->pcm_frames, 5000u);
    EXPECT_EQ(velk_music_duration(m), 115.0);
    const frames_t got = read_frames(m, 6000);
    ASSERT_EQ(got.size(), 10000u);
    EXPECT_EQ(got[2 * 4999 + 1], static_cast<std::int16_t>((2 * 4999 + 1) * 37 % 20000 - 10000));

    const struct {
        int song;
        const char *message; // null: none
    } misses[] = {
        {4, nullptr},                                            // a mono FLAC
        {5, "music: no audio/music/song05.flac in the pack"},   // damaged
        {6, "music: no audio/music/song06.flac in the pack"},   // missing
    };
    for (const auto &miss : misses) {
        SCOPED_TRACE(miss.song);
        ASSERT_TRUE(velk_music_play(m, 3));
        const int lines = velk_log_count();
        EXPECT_FALSE(velk_music_play(m, miss.song));
        EXPECT_EQ(m->song, -1); // stopped
        EXPECT_FALSE(m->playing);
        if (miss.message)
            EXPECT_NE(last_log_line().find(miss.message), std::string::npos);
        else
            EXPECT_NE(last_log_line().find("music: no XA/VEVUDER1.XA"), std::string::npos);
        EXPECT_EQ(velk_log_count(), lines + (miss.message ? 2 : 1));
    }
    velk_music_destroy(m);
    velk_assets_close(store);

    // Without a store: stopped, with the XA file's message alone.
    disc d;
    m = velk_music_create(d.dir.path.c_str());
    ASSERT_TRUE(velk_music_play(m, 2));
    EXPECT_FALSE(velk_music_play(m, 9));
    EXPECT_EQ(m->song, -1);
    EXPECT_NE(last_log_line().find("music: no XA/VEVUDER2.XA"), std::string::npos);
    // Numbers outside the table change nothing.
    ASSERT_TRUE(velk_music_play(m, 2));
    EXPECT_FALSE(velk_music_play(m, 40));
    EXPECT_FALSE(velk_music_play(m, -1));
    const velk_xa_song few[] = {{0, 0, 10}, {0, 1, 10}};
    velk_xa_set_songs(few, 2);
    EXPECT_FALSE(velk_music_play(m, 2));
    EXPECT_EQ(m->song, 2);
    EXPECT_TRUE(m->playing);
    velk_xa_set_songs(nullptr, -1);
    velk_music_destroy(m);
}

TEST(MusicPlay, FinishedAndDuration)
{
    velk_music *m = velk_music_create("");
    EXPECT_TRUE(velk_music_finished(m)); // stopped: length 0
    EXPECT_EQ(velk_music_duration(m), 0.0);
    EXPECT_TRUE(velk_music_finished(nullptr));
    ASSERT_TRUE(velk_music_play_pcm(m, static_cast<std::int16_t *>(velk_calloc(4, 75600)), 75600, 37800));
    EXPECT_EQ(velk_music_duration(m), 2.0);
    EXPECT_FALSE(velk_music_finished(m));
    read_frames(m, 75600);
    EXPECT_TRUE(velk_music_finished(m));
    velk_music_destroy(m);

    // A table song of 1 s whose source holds 4.3 s: finished by the table at
    // 1 s; with a loop set, only when the source has ended and its last
    // frames were given.
    disc d;
    const velk_xa_song table[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}};
    velk_xa_set_songs(table, 3);
    m = velk_music_create(d.dir.path.c_str());
    ASSERT_TRUE(velk_music_play(m, 2));
    read_frames(m, 37798);
    EXPECT_FALSE(velk_music_finished(m));
    read_frames(m, 10); // a little past 1 s: the seconds are summed in steps
    EXPECT_TRUE(velk_music_finished(m));
    EXPECT_FALSE(m->ended);
    velk_music_set_loop(m, 0, 100, 0);
    EXPECT_FALSE(velk_music_finished(m));
    read_frames(m, 161280 - 37808 - 1); // 4.3 s in all
    EXPECT_TRUE(m->ended);
    EXPECT_FALSE(velk_music_finished(m));
    read_frames(m, 1);
    EXPECT_TRUE(velk_music_finished(m));
    velk_xa_set_songs(nullptr, -1);
    velk_music_destroy(m);
}

// Frame i of a numbered song: (i mod 30011, -(i mod 29989)).
// The loop as a listener hears it: the frames before `from` as they were,
// then from song frame `from` on, a jump to s at e, the l frames before s
// captured and blended into the l frames before e (once all are captured).
frames_t loop_model(const frames_t &song, std::size_t from, std::size_t s, std::size_t e, std::size_t l,
                    std::size_t n)
{
    frames_t out(song.begin(), song.begin() + static_cast<long>(2 * from));
    frames_t cap(2 * l);
    std::size_t captured = 0;
    for (std::size_t o = from; out.size() < 2 * n;) {
        if (o >= e) {
            o = s;
            continue;
        }
        if (2 * o >= song.size())
            break;
        std::int16_t f[2] = {song[2 * o], song[2 * o + 1]};
        if (l && o < s && o + l >= s) {
            const std::size_t w = o + l - s;
            cap[2 * w] = f[0];
            cap[2 * w + 1] = f[1];
            captured = w + 1 > captured ? w + 1 : captured;
        }
        if (l && captured == l && o + l >= e) {
            const std::size_t w = o + l - e;
            const int u = static_cast<int>((w + 1) * 4096 / (l + 1));
            for (int c = 0; c < 2; c++)
                f[c] = static_cast<std::int16_t>((cap[2 * w + c] * u + (4096 - u) * f[c]) >> 12);
        }
        out.push_back(f[0]);
        out.push_back(f[1]);
        o++;
    }
    out.resize(std::min(out.size(), 2 * n));
    return out;
}

TEST(MusicPlay, PcmLoopsAndCrossfades)
{
    const std::uint32_t total = 400000;
    std::int16_t *p = numbered(total);
    const frames_t whole(p, p + 2 * total);
    velk_free(p);

    const struct {
        double start, end, fade;
        std::size_t s, e, l;
    } loops[] = {
        {1.0, 2.0, 0.1, 37800, 75600, 3780},
        {0.5, 0.6, 0.2, 18900, 22680, 7560},   // a fade longer than the loop
        {0.01, 3.0, 1.0, 378, 113400, 378},    // cut to the loop start
        {2.0, 5.0, 0, 75600, 189000, 0},       // longer than the ring
        {0.0, 0.25, 0.1, 0, 9450, 0},          // nothing before the start to fade from
    };
    for (const auto &lp : loops) {
        SCOPED_TRACE(lp.start);
        velk_music *m = velk_music_create("");
        ASSERT_TRUE(velk_music_play_pcm(m, numbered(total), total, VELK_MUSIC_RATE));
        velk_music_set_loop(m, lp.start, lp.end, lp.fade);
        EXPECT_EQ(m->loop_start, lp.s);
        EXPECT_EQ(m->loop_end, lp.e);
        EXPECT_EQ(m->xfade_length, lp.l);
        const frames_t got = read_frames(m, 500000, 4096);
        EXPECT_EQ(got, loop_model(whole, 0, lp.s, lp.e, lp.l, 500000));
        EXPECT_FALSE(velk_music_finished(m));
        velk_music_destroy(m);
    }

    // Set late: a capture window already behind drops the crossfade, and a
    // loop end before the decode position jumps back at the next frame.
    velk_music *m = velk_music_create("");
    ASSERT_TRUE(velk_music_play_pcm(m, numbered(total), total, VELK_MUSIC_RATE));
    read_frames(m, 10); // fills the ring: 151200 frames decoded
    velk_music_set_loop(m, 1.0, 2.0, 0.5);
    EXPECT_EQ(m->xfade_length, 0u);
    frames_t got = read_frames(m, 300000 - 10);
    frames_t want = loop_model(whole, 151200, 37800, 75600, 0, 300000);
    EXPECT_EQ(got, frames_t(want.begin() + 20, want.end()));

    // Off again: a start and end that make no loop, and a negative start.
    const double bad[][2] = {{2.0, 2.0}, {2.0, 1.0}, {-1.0, 2.0}, {1e-7, 2e-7}};
    for (const auto &b : bad) {
        velk_music_set_loop(m, 1.0, 2.0, 0);
        velk_music_set_loop(m, b[0], b[1], 0);
        EXPECT_FALSE(m->loop) << b[0] << " " << b[1];
    }
    velk_music_destroy(m);
}

// An XA song loops exactly as its decoded frames would: set before the
// first read, set ahead of the decoding (the checkpoint is taken on the
// way), and set behind it (back to the song's start).
TEST(MusicPlay, XaLoopsFollowTheDecodedSong)
{
    disc d;
    const frames_t song = decoded(joined(d.song2));
    const struct {
        std::size_t before; // frames read before the loop is set
        double start, end, fade;
    } cases[] = {
        {0, 0.5, 1.5, 0.1},
        {0, 3.9, 4.5, 0.05},   // the loop end past the song's end: the song ends
        {1, 0.2, 0.3, 0.05},   // set once the ring is full: the loop end is behind
        {50000, 3.8, 4.2, 0.3}, // the checkpoint is taken on the way
        {0, 0.05, 0.06, 0.2},  // fade cut to the start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        velk_music *m = velk_music_create(d.dir.path.c_str());
        ASSERT_TRUE(velk_music_play(m, 2));
        frames_t got = read_frames(m, c.before);
        const std::size_t from = m->decode_pos;
        velk_music_set_loop(m, c.start, c.end, c.fade);
        const frames_t more = read_frames(m, 400000 - c.before, 3000);
        got.insert(got.end(), more.begin(), more.end());
        const frames_t want = loop_model(song, from, m->loop_start, m->loop_end, m->xfade_length, 400000);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got, want);
        velk_music_destroy(m);
    }
}

TEST(MusicPlay, SkipTo)
{
    velk_music *m = velk_music_create("");
    ASSERT_TRUE(velk_music_play_pcm(m, numbered(100000), 100000, VELK_MUSIC_RATE));
    velk_music_skip_to(m, 1.0);
    EXPECT_GE(velk_music_position(m), 1.0);
    const std::uint32_t at = static_cast<std::uint32_t>(std::lround(velk_music_position(m) * 37800));
    EXPECT_LE(at, 37801u);
    std::int16_t f[2];
    ASSERT_EQ(velk_music_read(m, f, 1), 1u);
    EXPECT_EQ(f[0], static_cast<std::int16_t>(at % 30011));
    velk_music_skip_to(m, 0.5); // behind: nothing
    EXPECT_NEAR(velk_music_position(m), (at + 1) / 37800.0, 1e-9);
    velk_music_skip_to(m, 1e30); // past the end: stops when the reads give nothing
    EXPECT_NEAR(velk_music_position(m), 100000 / 37800.0, 1e-9);
    velk_music_skip_to(nullptr, 1);
    velk_music_destroy(m);
}

TEST(MusicPlay, Fades)
{
    velk_music_fade f{};
    int v = -1;
    EXPECT_EQ(velk_music_fade_tick(&f, 100, &v), 0);
    EXPECT_EQ(velk_music_fade_tick(nullptr, 100, &v), 0);
    velk_music_fade_start(&f, 4);
    const int want[] = {75, 50, 25, 0};
    for (int w : want) {
        EXPECT_EQ(velk_music_fade_tick(&f, 100, &v), 1);
        EXPECT_EQ(v, w);
    }
    EXPECT_EQ(velk_music_fade_tick(&f, 100, &v), 2);
    EXPECT_EQ(f.running, 0);
    EXPECT_EQ(velk_music_fade_tick(&f, 100, &v), 0);
    // Kept to 8 bits: 300 steps are 44, the scaled volume is cut to a byte.
    velk_music_fade_start(&f, 300);
    EXPECT_EQ(f.total, 44);
    EXPECT_EQ(velk_music_fade_tick(&f, 1000, nullptr), 1);
    EXPECT_EQ(velk_music_fade_tick(&f, 1000, &v), 1);
    EXPECT_EQ(v, (42 * 1000 * 4096 / 44 >> 12) & 0xFF);
    velk_music_fade_start(&f, 0); // no steps: done at the first tick
    EXPECT_EQ(velk_music_fade_tick(&f, 100, &v), 2);
    velk_music_fade_start(&f, 3);
    velk_music_fade_reset(&f);
    EXPECT_EQ(velk_music_fade_tick(&f, 100, &v), 0);
}

TEST(MusicPlay, HookBracketsEveryChangeAndQuery)
{
    disc d;
    velk_music *m = velk_music_create(d.dir.path.c_str());
    hook_log log;
    velk_music_set_hook(m, record, &log);
    velk_music_prepare(m, 2); // the loader's thread: no bracket
    EXPECT_TRUE(log.events.empty());
    velk_music_play(m, 2);
    velk_music_set_loop(m, 0.1, 0.2, 0.01);
    velk_music_skip_to(m, 0.5);
    velk_music_duration(m);
    velk_music_finished(m);
    velk_music_position(m);
    velk_music_stop(m);
    EXPECT_EQ(log.events.size(), 14u);
    EXPECT_EQ(log.depth, 0);
    EXPECT_EQ(log.deepest, 1);
    velk_music_play(m, 9); // a missing song stops the player: one bracket
    EXPECT_EQ(log.events.size(), 16u);
    velk_music_destroy(m);
    EXPECT_EQ(log.events.back(), 2);
}

} // namespace
