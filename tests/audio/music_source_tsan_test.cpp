// The music player's threads under ThreadSanitizer, with the disc slowed by
// VELK_SLOW_IO: an audio thread pulls music under the audio lock that the
// player's hook takes, the main thread plays, loops, skips and stops songs
// read ahead from a folder XA file and an "XAC3" entry, a loader thread
// prepares the next song, and sources are freed while their threads work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/music.h"
#include "audio/music_source.h"
#include "audio/song_entry.h"
#include "codec/pack.h"
#include "extract/assets.h"
#include "song_fixture.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

using frames_t = std::vector<std::int16_t>;

// The platform's part: the audio lock, the hook that takes it, and an audio
// thread that pulls 1024 frames at a time and keeps what it heard since the
// last song change the main thread asked to watch.
struct audio {
    std::mutex lock;
    velk_music *music = nullptr;
    frames_t heard;
    bool clear_at_unlock = false;
    std::atomic<bool> quit{false};
    std::thread thread;
};

void hook(void *user, velk_music *, int event)
{
    auto *a = static_cast<audio *>(user);
    if (event == 0) {
        a->lock.lock();
    } else if (event == 1) {
        if (a->clear_at_unlock) {
            a->heard.clear();
            a->clear_at_unlock = false;
        }
        a->lock.unlock();
    }
}

void pull(audio *a)
{
    std::int16_t buf[2 * 1024];
    while (!a->quit) {
        {
            std::lock_guard<std::mutex> hold(a->lock);
            const std::uint32_t n = velk_music_read(a->music, buf, 1024);
            a->heard.insert(a->heard.end(), buf, buf + 2 * n);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// Waits until the audio thread has heard n frames of the current song (or
// the song stopped giving frames) and returns them.
frames_t heard(audio *a, std::size_t n)
{
    for (int tries = 0; tries < 4000; tries++) {
        {
            std::lock_guard<std::mutex> hold(a->lock);
            if (a->heard.size() >= 2 * n || (a->music->ended && a->music->ring_count == 0))
                return frames_t(a->heard.begin(), a->heard.begin() + static_cast<long>(std::min(a->heard.size(), 2 * n)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

frames_t prefix(const frames_t &f, std::size_t n)
{
    return frames_t(f.begin(), f.begin() + static_cast<long>(std::min(f.size(), 2 * n)));
}

TEST(MusicThreads, AudioMainAndLoaderThreadsMeetOnlyAtTheLocks)
{
    setenv("VELK_SLOW_IO", "30,0.2", 1);
    velk_temp_dir dir;
    // Song 2 from the folder's first XA file; song 10 (file 2, channel 2)
    // from the pack's trained entry, as the folder has no second file.
    const sector_list song2 = song_sectors(80, 2, 11), song10 = song_sectors(70, 2, 12);
    const std::vector<std::uint8_t> file = xa_file({song_sectors(20, 0, 13), {}, song2});
    ASSERT_TRUE(velk_write_file(dir.file("disc/XA/VEVUDER1.XA").c_str(), file.data(), file.size(), 1));
    const std::vector<std::uint8_t> raw10 = joined(song10);
    std::size_t len = 0;
    std::uint8_t *entry = velk_music_song_entry(raw10.data(), 70, 1, 1, &len);
    ASSERT_NE(entry, nullptr);
    const std::string pack = dir.file("game.velkpak");
    ASSERT_TRUE(write_pack(pack, {{"xa/song10.xac", std::vector<std::uint8_t>(entry, entry + len)}}));
    velk_free(entry);
    velk_assets *store = velk_assets_open_both(dir.file("disc").c_str(), pack.c_str());
    ASSERT_NE(store, nullptr);
    const frames_t want2 = decoded(joined(song2)), want10 = decoded(raw10);

    audio a;
    a.music = velk_music_create_assets_disc(store, dir.file("disc").c_str());
    velk_music_set_hook(a.music, hook, &a);
    a.thread = std::thread(pull, &a);

    // Each song, heard from its start while the source's thread reads ahead.
    for (int round = 0; round < 2; round++) {
        for (int song : {2, 10}) {
            SCOPED_TRACE(song);
            a.lock.lock();
            a.clear_at_unlock = true;
            a.lock.unlock();
            ASSERT_TRUE(velk_music_play(a.music, song));
            const frames_t &want = song == 2 ? want2 : want10;
            EXPECT_EQ(heard(&a, 60000), prefix(want, 60000));
            EXPECT_GT(velk_music_position(a.music), 0.0);
        }
    }

    // A loader thread prepares song 2 while song 10 plays and loops.
    velk_music_set_loop(a.music, 0.5, 1.5, 0.1);
    int prepared = 0;
    std::thread loader([&] { prepared = velk_music_prepare(a.music, 2); });
    for (int i = 0; i < 20; i++) {
        velk_music_finished(a.music);
        velk_music_duration(a.music);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    loader.join();
    ASSERT_TRUE(prepared);
    a.lock.lock();
    a.clear_at_unlock = true;
    a.lock.unlock();
    ASSERT_TRUE(velk_music_play(a.music, 2)); // takes the prepared source over
    EXPECT_EQ(heard(&a, 40000), prefix(want2, 40000));

    // Changes while the audio thread pulls: skips, loops set and cleared,
    // restarts, stops.
    for (int i = 0; i < 30; i++) {
        switch (i % 6) {
        case 0: velk_music_play(a.music, i % 12 ? 10 : 2); break;
        case 1: velk_music_skip_to(a.music, 0.3 * (i % 5)); break;
        case 2: velk_music_set_loop(a.music, 0.2, 0.2 + 0.1 * (i % 4), 0.05); break;
        case 3: velk_music_set_loop(a.music, 0, 0, 0); break;
        case 4: velk_music_position(a.music); break;
        default:
            if (i % 4 == 1)
                velk_music_stop(a.music);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    a.quit = true;
    a.thread.join();
    velk_music_destroy(a.music);
    velk_assets_close(store);
}

// Sources freed and restarted at random while their threads fill buffers.
TEST(MusicThreads, SourcesFreedWhileTheirThreadsWork)
{
    setenv("VELK_SLOW_IO", "50", 1);
    velk_temp_dir dir;
    const sector_list song = song_sectors(70, 1, 14);
    const std::vector<std::uint8_t> file = xa_file({{}, song});
    ASSERT_TRUE(velk_write_file(dir.file("XA/VEVUDER1.XA").c_str(), file.data(), file.size(), 1));
    const std::vector<std::uint8_t> raw = joined(song);
    std::size_t len = 0;
    std::uint8_t *entry = velk_music_song_entry(raw.data(), 70, 1, 1, &len);
    ASSERT_NE(entry, nullptr);
    const std::string pack_path = dir.file("song.velkpak");
    ASSERT_TRUE(write_pack(pack_path, {{"xa/song01.xac", std::vector<std::uint8_t>(entry, entry + len)}}));
    velk_free(entry);
    velk_pack *pack = velk_pack_open(pack_path.c_str());
    ASSERT_NE(pack, nullptr);

    std::uint32_t seed = 5;
    for (int round = 0; round < 6; round++) {
        velk_music_source *s = round % 2 ? src_open_entry(pack, "xa/song01.xac")
                                         : src_open_file(dir.path.c_str(), "XA/VEVUDER1.XA", 1);
        ASSERT_NE(s, nullptr);
        for (int k = 0; k < round % 4 * 3; k++) {
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t i = (seed >> 16) % 70;
            const std::uint8_t *p = src_sector(s, i);
            ASSERT_NE(p, nullptr) << i;
            EXPECT_EQ(memcmp(p, raw.data() + static_cast<std::size_t>(i) * 2352, 2352), 0) << i;
        }
        src_free(s);
    }
    velk_pack_close(pack);
}

} // namespace
