// The sound-effect player: gains from volume, master ratio, level and pans
// (a table of cases), which callback plays what, the owner's banks first,
// looping samples, explicit volume pairs, clips, slot volumes and the
// muted list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/sfx.h"
#include "codec/flac_encode.h"
#include "extract/sound_bank.h"
#include "game/cue.h"
#include "support/log_lines.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

struct played {
    bool ex;
    int slot;
    std::vector<std::int16_t> samples;
    std::uint32_t rate;
    int volume; // the plain callback's
    std::int32_t loop;
    int left, right;
};

std::vector<played> g_played;

void on_play(void *, int slot, const std::int16_t *s, std::uint32_t frames, std::uint32_t rate, int volume, int left,
             int right)
{
    g_played.push_back({false, slot, std::vector<std::int16_t>(s, s + frames), rate, volume, -2, left, right});
}

void on_play_ex(void *, int slot, const std::int16_t *s, std::uint32_t frames, std::uint32_t rate, std::int32_t loop,
                int left, int right)
{
    g_played.push_back({true, slot, std::vector<std::int16_t>(s, s + frames), rate, -1, loop, left, right});
}

// A bank of PCM clips: clip k holds `frames` samples of value base + k.
struct bank {
    velk_sound_bank b{};
    bank(int clips, int base, std::int32_t loop_of_clip1 = -1)
    {
        b.clips = static_cast<velk_sound_clip *>(velk_calloc(clips, sizeof(velk_sound_clip)));
        b.clip_count = clips;
        for (int k = 0; k < clips; k++) {
            velk_sound_clip &c = b.clips[k];
            c.frames = 4;
            c.rate = 11025 * (k + 1);
            c.loop = k == 1 ? loop_of_clip1 : -1;
            c.kind = VELK_CLIP_PCM;
            c.pcm = static_cast<std::int16_t *>(velk_alloc(8));
            for (int i = 0; i < 4; i++)
                c.pcm[i] = static_cast<std::int16_t>(base + k);
        }
    }
    ~bank() { velk_sound_bank_free(&b); }
    void cue(std::uint16_t id, std::int32_t clip, std::int32_t volume = 100, std::int32_t mix = VELK_MIX_UNITY,
             std::uint8_t pan1 = 64, std::uint8_t pan2 = 64, std::uint32_t rate = 0)
    {
        b.cues = static_cast<velk_sound_cue *>(velk_realloc(b.cues, sizeof(velk_sound_cue) * (b.cue_count + 1)));
        b.cues[b.cue_count++] = {id, clip, rate, volume, 0, mix, pan1, pan2};
    }
};

velk_sfx *player_on(velk_sound_bank *const *banks, const int *owners, int count, bool ex = true)
{
    velk_sfx *sfx = velk_sfx_create_banks(banks, owners, count);
    velk_sfx_set_player(sfx, on_play, nullptr);
    if (ex)
        velk_sfx_set_player_ex(sfx, on_play_ex, nullptr);
    g_played.clear();
    return sfx;
}

TEST(Sfx, GainsFromVolumeMasterLevelAndPans)
{
    const struct {
        int volume, num, den;
        std::int32_t mix;
        std::uint8_t pan1, pan2;
        bool ex;
        int left, right;
    } cases[] = {
        {127, 1, 1, VELK_MIX_UNITY, 0, 64, true, 128, 0},        // hard left
        {127, 1, 1, VELK_MIX_UNITY, 127, 64, true, 0, 128},      // hard right by pan 1
        {100, 1, 1, VELK_MIX_UNITY, 64, 64, false, 100, 100},    // centre: 100 x 128 / 127 = 100
        {100, 1, 1, VELK_MIX_UNITY, 63, 63, false, 100, 100},    // 63 is centre too
        {127, 1, 1, VELK_MIX_UNITY, 64, 0, true, 128, 0},        // pan 2 silences the right
        {127, 1, 1, VELK_MIX_UNITY, 64, 127, true, 0, 128},
        {127, 1, 2, VELK_MIX_UNITY, 64, 64, false, 63, 63},      // halved before x 128 / 127: 63 -> 63
        {127, 1, 1, VELK_MIX_UNITY / 2, 64, 64, false, 64, 64},
        {-1, 1, 1, VELK_MIX_UNITY, 64, 64, false, 50, 50},       // the cue's own volume, 50
        {0, 1, 1, VELK_MIX_UNITY, 64, 64, false, 0, 0},
        {127, 1, 1, VELK_MIX_UNITY, 96, 32, true, 63, 65},       // 128 x 31/63 + .5, 128 x 32/63 + .5
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.num << "/" << c.den << " pans " << int(c.pan1) << "/"
                                        << int(c.pan2));
        bank b(1, 10);
        b.cue(7, 0, 50, c.mix, c.pan1, c.pan2);
        velk_sound_bank *banks[] = {&b.b};
        velk_sfx *sfx = player_on(banks, nullptr, 1);
        velk_sfx_set_master(sfx, c.num, c.den);
        ASSERT_EQ(velk_sfx_play_cue(sfx, 7, -1, 3, c.volume), 1);
        ASSERT_EQ(g_played.size(), 1u);
        const played &p = g_played[0];
        EXPECT_EQ(p.ex, c.ex);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.right, c.right);
        EXPECT_EQ(p.slot, 3);
        EXPECT_EQ(p.rate, 11025u);
        EXPECT_EQ(p.samples, std::vector<std::int16_t>(4, 10));
        if (!c.ex)
            EXPECT_EQ(p.volume, std::max(c.left, c.right));
        else
            EXPECT_EQ(p.loop, -1);
        velk_sfx_destroy(sfx);
    }
}

TEST(Sfx, CallbacksLoopsAndRates)
{
    bank b(2, 0, 2); // clip 1 loops from sample 2
    b.cue(1, 1, 100);
    b.cue(2, 0, 100, VELK_MIX_UNITY, 64, 64, 8000);
    b.cue(3, 1, 100, VELK_MIX_UNITY, 0, 64);
    velk_sound_bank *banks[] = {&b.b};
    velk_sfx *sfx = player_on(banks, nullptr, 1);
    // A looping sample on a slot goes to the extended callback with its loop.
    ASSERT_EQ(velk_sfx_play_cue(sfx, 1, -1, 5, -1), 1);
    EXPECT_TRUE(g_played.back().ex);
    EXPECT_EQ(g_played.back().loop, 2);
    EXPECT_EQ(g_played.back().rate, 22050u);
    // On slot -1 with equal gains it is a one-shot through the plain callback.
    ASSERT_EQ(velk_sfx_play_cue(sfx, 1, -1, -1, -1), 1);
    EXPECT_FALSE(g_played.back().ex);
    // The cue's own rate wins over the sample's.
    ASSERT_EQ(velk_sfx_play_cue(sfx, 2, -1, -1, -1), 1);
    EXPECT_EQ(g_played.back().rate, 8000u);
    // Unequal gains on slot -1: the extended callback without a loop.
    ASSERT_EQ(velk_sfx_play_cue(sfx, 3, -1, -1, 127), 1);
    EXPECT_TRUE(g_played.back().ex);
    EXPECT_EQ(g_played.back().loop, -1);
    // Without the extended callback everything goes to the plain one.
    velk_sfx_set_player_ex(sfx, nullptr, nullptr);
    ASSERT_EQ(velk_sfx_play_cue(sfx, 3, -1, 5, 127), 1);
    EXPECT_FALSE(g_played.back().ex);
    EXPECT_EQ(g_played.back().volume, 128);
    EXPECT_EQ(velk_sfx_play_cue_ex(sfx, 3, -1, 5, 127, 127), 0);
    // Without the plain callback nothing plays.
    velk_sfx_set_player(sfx, nullptr, nullptr);
    EXPECT_EQ(velk_sfx_play_cue(sfx, 1, -1, 5, -1), 0);
    EXPECT_EQ(velk_sfx_play_cue(nullptr, 1, -1, 5, -1), 0);
    velk_sfx_destroy(sfx);
}

// Samples kept encoded are decoded for the call and freed after it; one
// that does not decode plays nothing.
TEST(Sfx, EncodedSamples)
{
    bank b(2, 0);
    const std::int16_t mono[6] = {1, -2, 3, -4, 5, -6};
    std::size_t len = 0;
    for (int k = 0; k < 2; k++) {
        velk_sound_clip &c = b.b.clips[k];
        velk_free(c.pcm);
        c.pcm = nullptr;
        c.kind = VELK_CLIP_FLAC;
        c.frames = 6;
        c.data = velk_flac_encode(mono, 6, 1, 22050, &len);
        c.size = static_cast<std::uint32_t>(len);
    }
    b.b.clips[1].size = 20; // cut inside its metadata
    b.cue(1, 0);
    b.cue(2, 1);
    velk_sound_bank *banks[] = {&b.b};
    velk_sfx *sfx = player_on(banks, nullptr, 1);
    ASSERT_EQ(velk_sfx_play_cue(sfx, 1, -1, -1, 100), 1);
    EXPECT_EQ(g_played.back().samples, std::vector<std::int16_t>(mono, mono + 6));
    EXPECT_EQ(velk_sfx_play_cue(sfx, 2, -1, -1, 100), 0);
    EXPECT_EQ(g_played.size(), 1u);
    velk_sfx_destroy(sfx);
}

TEST(Sfx, OwnersBanksFirst)
{
    bank any(1, 100), p0(1, 200), p1(1, 300), broken(1, 400);
    any.cue(5, 0);
    p0.cue(5, 0);
    p1.cue(5, 0);
    any.cue(6, 0);
    broken.cue(8, 9); // sample index out of range
    p1.cue(8, 0);
    p1.cue(9, 0);
    velk_sound_bank *banks[] = {&any.b, nullptr, &p0.b, &broken.b, &p1.b};
    const int owners[] = {-1, 0, 0, -1, 1};
    velk_sfx *sfx = player_on(banks, owners, 5);
    const struct {
        int id, owner;
        int played; // sample value, or -1 for none
    } cases[] = {
        {5, -1, 100}, // any owner: the first bank in order
        {5, 0, 200},  // the owner's bank before an earlier bank of another owner
        {5, 1, 300},
        {5, 2, 100},  // no bank of that owner: all in order
        {6, 1, 100},  // the owner has no such cue: the others
        {8, -1, -1},  // the first match decides, even with a bad sample
        {8, 1, 300},
        {9, -1, 300},
        {10, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " owner " << c.owner);
        g_played.clear();
        EXPECT_EQ(velk_sfx_play_cue(sfx, c.id, c.owner, -1, 100), c.played >= 0);
        if (c.played >= 0) {
            ASSERT_EQ(g_played.size(), 1u);
            EXPECT_EQ(g_played[0].samples[0], c.played);
        } else {
            EXPECT_TRUE(g_played.empty());
        }
    }
    // The current bank plays no part in the lookup.
    velk_sfx_set_vag_bank(sfx, 4);
    EXPECT_EQ(sfx->current, &p1.b);
    velk_sfx_set_vag_bank(sfx, 5);
    EXPECT_EQ(sfx->current, &p1.b);
    EXPECT_EQ(velk_sfx_play_cue(sfx, 5, -1, -1, 100), 1);
    EXPECT_EQ(g_played.back().samples[0], 100);
    velk_sfx_destroy(sfx);

    EXPECT_EQ(velk_sfx_create(nullptr), nullptr);
    velk_sound_bank *first_missing[] = {nullptr, &any.b};
    EXPECT_EQ(velk_sfx_create_banks(first_missing, nullptr, 2), nullptr);
    EXPECT_EQ(velk_sfx_create_banks(banks, owners, 0), nullptr);
    EXPECT_EQ(velk_sfx_create_banks(banks, owners, 17), nullptr);
}

TEST(Sfx, ExplicitVolumePairsClipsAndSlotVolumes)
{
    bank b(2, 5, 1);
    b.cue(1, 1, 90, VELK_MIX_UNITY, 96, 64);
    b.cue(2, 0, 127, VELK_MIX_UNITY, 64, 64, 16000);
    velk_sound_bank *banks[] = {&b.b};
    velk_sfx *sfx = player_on(banks, nullptr, 1);
    velk_sfx_set_master(sfx, 1, 2);
    velk_sfx_set_master(sfx, 1, 0);  // refused
    velk_sfx_set_master(sfx, -1, 3); // refused
    EXPECT_EQ(sfx->master_num, 1);
    EXPECT_EQ(sfx->master_den, 2);
    // Each side's volume through the master ratio, x 128 / 127 and its pan:
    // 100 -> 50 -> 50 x 31/63 + .5; 60 -> 30 -> 30.
    ASSERT_EQ(velk_sfx_play_cue_ex(sfx, 1, -1, 4, 100, 60), 1);
    EXPECT_TRUE(g_played.back().ex);
    EXPECT_EQ(g_played.back().left, 25);
    EXPECT_EQ(g_played.back().right, 30);
    EXPECT_EQ(g_played.back().loop, 1); // on a slot: the sample's loop start
    ASSERT_EQ(velk_sfx_play_cue_ex(sfx, 1, -1, -1, 100, 60), 1);
    EXPECT_EQ(g_played.back().loop, -1);

    // The slot keeps the cue's pans for later volume changes; a slot that
    // never played, or one out of range, leaves the gains as they are.
    int left = 100, right = 100;
    velk_sfx_slot_volume(sfx, 4, &left, &right);
    EXPECT_EQ(left, 49);
    EXPECT_EQ(right, 100);
    left = right = 100;
    velk_sfx_slot_volume(sfx, 5, &left, &right);
    velk_sfx_slot_volume(sfx, 32, &left, &right);
    velk_sfx_slot_volume(sfx, -1, &left, &right);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 100);

    // A clip: a copy of the samples, the cue's rate and its gain at its own
    // volume through the master ratio (127 / 2 = 63 -> 63).
    std::uint32_t frames = 0, rate = 0;
    int gain = 0;
    std::int16_t *clip = velk_sfx_cue_clip(sfx, 2, &frames, &rate, &gain);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(rate, 16000u);
    EXPECT_EQ(gain, 63);
    EXPECT_EQ(clip[3], 5);
    velk_free(clip);
    EXPECT_EQ(velk_sfx_cue_clip(sfx, 3, &frames, &rate, &gain), nullptr);
    velk_sfx_destroy(sfx);
}

TEST(Sfx, MutedList)
{
    bank b(1, 0);
    b.cue(0x15, 0);
    velk_sound_bank *banks[] = {&b.b};
    velk_sfx *sfx = player_on(banks, nullptr, 1);
    velk_sfx_mute_cue(0x10015, 1); // ids are 16-bit
    EXPECT_TRUE(velk_sfx_cue_muted(0x15));
    EXPECT_EQ(velk_sfx_play_cue(sfx, 0x15, -1, -1, 100), 1);
    EXPECT_EQ(velk_sfx_play_cue_ex(sfx, 0x15, -1, -1, 100, 100), 1);
    EXPECT_EQ(velk_sfx_play_cue(sfx, 0x99, -1, -1, 100), 0);
    velk_sfx_mute_cue(0x99, 1);
    EXPECT_EQ(velk_sfx_play_cue(sfx, 0x99, -1, -1, 100), 1); // muted and missing: still success
    EXPECT_TRUE(g_played.empty());
    velk_sfx_mute_cue(0x15, 0);
    EXPECT_FALSE(velk_sfx_cue_muted(0x15));
    EXPECT_TRUE(velk_sfx_cue_muted(0x99)); // the last entry took its place
    EXPECT_EQ(velk_sfx_play_cue(sfx, 0x15, -1, -1, 100), 1);
    EXPECT_EQ(g_played.size(), 1u);
    velk_sfx_mute_cue(0x15, 0); // not listed: nothing
    velk_sfx_mute_cue(0x99, 1); // listed: not twice
    velk_sfx_mute_cue(0x99, 0);
    EXPECT_FALSE(velk_sfx_cue_muted(0x99));
    // 32 ids at most: the 33rd is ignored.
    for (int id = 1000; id < 1033; id++)
        velk_sfx_mute_cue(id, 1);
    EXPECT_TRUE(velk_sfx_cue_muted(1031));
    EXPECT_FALSE(velk_sfx_cue_muted(1032));
    for (int id = 1000; id < 1033; id++)
        velk_sfx_mute_cue(id, 0);
    velk_sfx_destroy(sfx);
}

} // namespace

// Cue debugging: each cue says which player, bank and sample played it, or
// why none did.
TEST(Sfx, CueDebuggingNamesWhatPlayed)
{
    bank first(1, 100), second(2, 200);
    first.cue(5, 0);
    second.cue(7, 1);
    velk_sound_bank *banks[] = {&first.b, &second.b};
    velk_sfx *sfx = player_on(banks, nullptr, 2);
    velk_sfx_set_name(sfx, "test");
    velk_cue_set_debug(1);
    velk_sfx_mute_cue(9, 1);
    const struct {
        int id;
        bool ex;
        const char *line;
    } cases[] = {
        {7, false, "cue 0x7: played by the test player, bank 1 sample 1 \"\" on slot 3"},
        {7, true, "cue 0x7: played by the test player, bank 1 sample 1 \"\" on slot 3"},
        {5, false, "cue 0x5: played by the test player, bank 0 sample 0"},
        {6, false, "cue 0x6: not played: no bank has it (the test player)"},
        {6, true, "cue 0x6: not played: no bank has it (the test player)"},
        {9, false, "cue 0x9: not played: muted (the test player)"},
    };
    for (const auto &c : cases) {
        const std::uint32_t mark = velk_log_count();
        if (c.ex)
            velk_sfx_play_cue_ex(sfx, c.id, -1, 3, 100, 100);
        else
            velk_sfx_play_cue(sfx, c.id, -1, 3, 100);
        EXPECT_EQ(velk_test_logged(mark, c.line), 1) << c.line;
    }
    const std::uint32_t mark = velk_log_count();
    velk_sfx_play_cue(nullptr, 5, -1, -1, 100);
    EXPECT_EQ(velk_test_logged(mark, "cue 0x5: not played: no player"), 1);
    velk_sfx_mute_cue(9, 0);
    velk_cue_set_debug(0);
    velk_sfx_destroy(sfx);
}
