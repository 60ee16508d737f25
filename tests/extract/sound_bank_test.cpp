// Sound banks from SEDT containers: VAB headers paired with their bodies,
// clips with rates from the tones' centre notes, cues with their mix, pans
// and rates, hostile cue counts, and clip samples decoded on demand (VAG,
// and FLAC files written by libFLAC).
#include "extract/sound_bank.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "extract/vag.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void put16(bytes &b, std::size_t at, unsigned v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(bytes &b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

struct tone {
    int program, slot;
    int volume, pan, centre, low, high, vag;
};

struct program {
    int volume, pan;
};

// A VAB header: master volume 100, the given programs and tones, and the
// sample sizes in bytes (sample i + 1 is sizes[i]).
bytes make_vab(const std::vector<program> &programs, const std::vector<tone> &tones, const std::vector<unsigned> &sizes)
{
    std::size_t ps = programs.size();
    bytes h(2080 + 512 * ps + 512, 0);
    memcpy(h.data(), "pBAV", 4);
    put16(h, 18, static_cast<unsigned>(ps));
    put16(h, 22, static_cast<unsigned>(sizes.size()));
    h[24] = 100;
    for (std::size_t j = 0; j < ps; j++) {
        h[32 + 16 * j + 1] = static_cast<std::uint8_t>(programs[j].volume);
        h[32 + 16 * j + 4] = static_cast<std::uint8_t>(programs[j].pan);
    }
    for (const tone &t : tones) {
        std::size_t at = 2080 + 512 * static_cast<std::size_t>(t.program) + 32 * static_cast<std::size_t>(t.slot);
        h[at + 2] = static_cast<std::uint8_t>(t.volume);
        h[at + 3] = static_cast<std::uint8_t>(t.pan);
        h[at + 4] = static_cast<std::uint8_t>(t.centre);
        h[at + 6] = static_cast<std::uint8_t>(t.low);
        h[at + 7] = static_cast<std::uint8_t>(t.high);
        put16(h, at + 22, static_cast<unsigned>(t.vag));
    }
    for (std::size_t i = 0; i < sizes.size(); i++)
        put16(h, 2080 + 512 * ps + 2 * (i + 1), sizes[i] / 8);
    return h;
}

// A VAG sample of `blocks` 16-byte blocks, the last an end block.
bytes make_sample(int blocks, std::uint8_t fill, int loop_block = -1)
{
    bytes b(16 * static_cast<std::size_t>(blocks), fill);
    for (int i = 0; i < blocks; i++) {
        b[16 * static_cast<std::size_t>(i)] = 0x12;
        b[16 * static_cast<std::size_t>(i) + 1] = i == loop_block ? 4 : 0;
    }
    if (loop_block >= 0)
        b[16 * static_cast<std::size_t>(blocks - 2) + 1] = 3;
    b[16 * static_cast<std::size_t>(blocks - 1) + 1] = 7;
    return b;
}

bytes make_sedt(const std::vector<bytes> &entries)
{
    bytes b(8 + 4 * entries.size(), 0);
    memcpy(b.data(), "SEDT", 4);
    put32(b, 4, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); i++) {
        put32(b, 8 + 4 * i, static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), entries[i].begin(), entries[i].end());
    }
    return b;
}

bytes cue_table(const std::vector<std::array<std::uint32_t, 4>> &cues) // id, volume, note, fine
{
    bytes t(4 + 8 * cues.size(), 0);
    put32(t, 0, static_cast<std::uint32_t>(cues.size()));
    for (std::size_t e = 0; e < cues.size(); e++) {
        put16(t, 4 + 8 * e, cues[e][0]);
        put16(t, 6 + 8 * e, cues[e][1] << 6 | 0x8003); // bits outside 6..12 are not the volume
        put32(t, 8 + 8 * e, cues[e][2] << 7 | cues[e][3] | 0xFFFFC000u);
    }
    return t;
}

struct fixture {
    bytes header, body, cues, sedt;
    std::vector<bytes> samples;
};

// Three programs and four samples: sample 4 has no tone; program 1's first
// tone names no sample; program 2's only tone is out of every cue's range.
fixture make_fixture()
{
    fixture f;
    f.samples = {make_sample(3, 0x11), make_sample(4, 0x22, 1), make_sample(2, 0x33), make_sample(2, 0x44)};
    std::vector<unsigned> sizes;
    for (const bytes &s : f.samples) {
        sizes.push_back(static_cast<unsigned>(s.size()));
        f.body.insert(f.body.end(), s.begin(), s.end());
    }
    f.header = make_vab({{90, 30}, {127, 64}, {50, 5}},
                        {{0, 0, 80, 10, 60, 0, 59, 1},
                         {0, 1, 70, 100, 72, 60, 100, 2},
                         {1, 0, 127, 64, 60, 0, 127, 0},
                         {1, 1, 60, 90, 48, 40, 80, 3},
                         {2, 0, 99, 99, 60, 0, 10, 1}},
                        sizes);
    f.cues = cue_table({{100, 50, 30, 0}, {101, 127, 72, 64}, {102, 7, 110, 0}, {103, 9, 60, 0}});
    f.sedt = make_sedt({f.header, f.body, f.cues});
    return f;
}

} // namespace

TEST(SoundBank, ClipsAndCuesFromAnSedt)
{
    fixture f = make_fixture();
    velk_sound_bank bank;
    ASSERT_EQ(velk_sound_decode_sedt(&bank, f.sedt.data(), f.sedt.size()), 1);
    ASSERT_EQ(bank.clip_count, 4);
    struct clip_want {
        const char *name;
        std::int32_t frames, rate, loop;
    };
    const clip_want clips[] = {
        {"v01", 56, 44100, -1}, {"v02", 84, 22050, 28}, {"v03", 28, 88200, -1}, {"v04", 28, 22050, -1}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const velk_sound_clip &c = bank.clips[i];
        EXPECT_STREQ(c.name, clips[i].name);
        EXPECT_EQ(c.frames, clips[i].frames);
        EXPECT_EQ(c.rate, clips[i].rate);
        EXPECT_EQ(c.loop, clips[i].loop);
        EXPECT_EQ(c.kind, VELK_CLIP_VAG);
        EXPECT_EQ(c.pcm, nullptr);
        EXPECT_EQ(bytes(c.data, c.data + c.size), f.samples[static_cast<std::size_t>(i)]);
    }

    ASSERT_EQ(bank.cue_count, 4);
    const velk_sound_cue cues[] = {
        // id, clip, rate, volume, bank, mix, tone pan, program pan
        {100, 0, 7796, 50, 0, 100 * 90 * 80, 10, 30},    // note 30 in tone 0 of program 0
        {101, 2, 181569, 127, 0, 100 * 127 * 60, 90, 64}, // fine pitch 64, 24 notes over the centre
        {102, -1, 0, 7, 0, VELK_MIX_UNITY, 64, 5},        // no tone holds note 110
        {103, -1, 0, 9, 0, VELK_MIX_UNITY, 64, 64},       // no program 3
    };
    for (int e = 0; e < 4; e++) {
        SCOPED_TRACE(e);
        const velk_sound_cue &c = bank.cues[e];
        EXPECT_EQ(c.id, cues[e].id);
        EXPECT_EQ(c.clip, cues[e].clip);
        EXPECT_EQ(c.rate, cues[e].rate);
        EXPECT_EQ(c.volume, cues[e].volume);
        EXPECT_EQ(c.bank, cues[e].bank);
        EXPECT_EQ(c.mix, cues[e].mix);
        EXPECT_EQ(c.tone_pan, cues[e].tone_pan);
        EXPECT_EQ(c.program_pan, cues[e].program_pan);
    }
    velk_sound_bank_free(&bank);
    EXPECT_EQ(bank.clips, nullptr);
    EXPECT_EQ(bank.cue_count, 0);
    velk_sound_bank_free(nullptr);
}

TEST(SoundBank, SamplesOnDemand)
{
    fixture f = make_fixture();
    velk_sound_bank bank;
    ASSERT_EQ(velk_sound_decode_sedt(&bank, f.sedt.data(), f.sedt.size()), 1);
    velk_sound_clip &c = bank.clips[1];
    std::int16_t *owned = nullptr;
    std::int16_t *pcm = velk_sound_samples(&c, &owned);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(owned, pcm);
    std::vector<std::int16_t> want(84);
    ASSERT_EQ(vag_decode_loop(c.data, c.size, want.data(), 84, nullptr), 84u);
    EXPECT_EQ(std::vector<std::int16_t>(pcm, pcm + 84), want);
    velk_free(owned);

    // A clip claiming more frames than its data can hold gives nothing.
    c.frames = 85;
    EXPECT_EQ(velk_sound_samples(&c, &owned), nullptr);
    c.frames = 0x7FFFFFFF;
    EXPECT_EQ(velk_sound_samples(&c, &owned), nullptr);
    EXPECT_EQ(owned, nullptr);

    // A clip's own PCM is handed out, not copied.
    velk_sound_clip held{};
    std::int16_t samples[3] = {1, 2, 3};
    held.pcm = samples;
    held.frames = 3;
    owned = samples;
    EXPECT_EQ(velk_sound_samples(&held, &owned), samples);
    EXPECT_EQ(owned, nullptr);
    held.pcm = nullptr;
    EXPECT_EQ(velk_sound_samples(&held, &owned), nullptr);
    EXPECT_EQ(velk_sound_samples(nullptr, &owned), nullptr);
    velk_sound_bank_free(&bank);
}

// Cue counts whose table would not fit, also where 8 x count + 4 wraps in
// 32 bits, add no cues and read nothing past the table.
TEST(SoundBank, HostileCueCounts)
{
    fixture f = make_fixture();
    for (std::uint32_t count : {5u, 0x20000000u, 0xFFFFFFFFu, 0x1FFFFFFFu}) {
        SCOPED_TRACE(count);
        bytes cues = f.cues;
        put32(cues, 0, count);
        bytes sedt = make_sedt({f.header, f.body, cues});
        velk_sound_bank bank;
        EXPECT_EQ(velk_sound_decode_sedt(&bank, sedt.data(), sedt.size()), 1);
        EXPECT_EQ(bank.clip_count, 4);
        EXPECT_EQ(bank.cue_count, 0);
        velk_sound_bank_free(&bank);
    }
}

TEST(SoundBank, Pairing)
{
    fixture f = make_fixture();
    // Entry 1 is not the size of entry 0's samples: no clips.
    bytes shorter(f.body.begin(), f.body.end() - 16);
    bytes sedt = make_sedt({f.header, shorter, f.cues});
    velk_sound_bank bank;
    EXPECT_EQ(velk_sound_decode_sedt(&bank, sedt.data(), sedt.size()), 0);
    EXPECT_EQ(bank.clip_count, 0);
    velk_sound_bank_free(&bank);

    // Two headers with bodies of the same size: each takes its own body, in
    // entry order, and a header-shaped entry of that size is no body.
    bytes other = f.header;
    bytes fake(f.body.size(), 0);
    memcpy(fake.data(), "pBAV", 4);
    sedt = make_sedt({f.header, other, fake, f.body, f.body, f.cues});
    velk_sedt s;
    ASSERT_EQ(sedt_open(&s, sedt.data(), sedt.size()), 1);
    std::uint32_t heads[4], bodies[4];
    ASSERT_EQ(sedt_pair_vabs(&s, heads, bodies, 4), 2);
    EXPECT_EQ(heads[0], 0u);
    EXPECT_EQ(bodies[0], 3u);
    EXPECT_EQ(heads[1], 1u);
    EXPECT_EQ(bodies[1], 4u);
    EXPECT_EQ(sedt_pair_vabs(&s, heads, bodies, 1), 2); // counted, the first written
    sedt_close(&s);
    // Header 0's body is entry 3, not 0 + 6/3: no cue table is taken.
    ASSERT_EQ(velk_sound_decode_sedt(&bank, sedt.data(), sedt.size()), 1);
    EXPECT_EQ(bank.clip_count, 8);
    EXPECT_EQ(bank.cue_count, 0);
    EXPECT_EQ(bank.clips[4].name, std::string("v01"));
    velk_sound_bank_free(&bank);
}

TEST(SoundBank, Containers)
{
    velk_sedt s;
    bytes empty = make_sedt({});
    ASSERT_EQ(sedt_open(&s, empty.data(), empty.size()), 1);
    EXPECT_EQ(s.count, 0u);
    sedt_close(&s);
    sedt_close(nullptr);
    EXPECT_EQ(sedt_open(&s, empty.data(), 7), 0);

    bytes two = make_sedt({{1, 2, 3}, {4, 5}});
    ASSERT_EQ(sedt_open(&s, two.data(), two.size()), 1);
    EXPECT_EQ(s.entries[0].size, 3u);
    EXPECT_EQ(s.entries[1].size, 2u);
    sedt_close(&s);
    struct bad {
        std::size_t at;
        std::uint32_t value;
    };
    for (bad b : {bad{4, 3}, bad{4, 0xFFFFFFFFu}, bad{12, 15}, bad{8, 22}, bad{12, 22}}) {
        bytes c = two;
        put32(c, b.at, b.value);
        EXPECT_EQ(sedt_open(&s, c.data(), c.size()), 0) << b.at << " " << b.value;
        EXPECT_EQ(s.entries, nullptr);
    }

    // VAB headers: the magic and the tables inside the bytes.
    fixture f = make_fixture();
    velk_vab vab;
    EXPECT_EQ(vab_parse(f.header.data(), f.header.size(), 0, &vab), 1);
    EXPECT_EQ(vab.ps, 3);
    EXPECT_EQ(vab.vs, 4);
    EXPECT_EQ(vab_parse(f.header.data(), f.header.size() - 1, 0, &vab), 0);
    EXPECT_EQ(vab_parse(f.header.data(), f.header.size(), 1, &vab), 0);
    EXPECT_EQ(vab_parse(f.header.data(), 25, 0, &vab), 0);
    ASSERT_EQ(vab_parse(f.header.data(), f.header.size(), 0, &vab), 1);
    EXPECT_EQ(vab_vag_size(f.header.data(), f.header.size(), &vab, 2), 64u);
    EXPECT_EQ(vab_vag_size(f.header.data(), f.header.size(), &vab, 256), 0u);
    EXPECT_EQ(vab_center_note(f.header.data(), f.header.size(), &vab, 3), 48);
    EXPECT_EQ(vab_center_note(f.header.data(), f.header.size(), &vab, 4), 72);
    EXPECT_EQ(vab_center_note(f.header.data(), f.header.size(), &vab, 0), 72);
    EXPECT_EQ(vab_vag_rate(72), 22050u);
    EXPECT_EQ(vab_vag_rate(60), 44100u);
}

namespace {

// A FLAC file in memory from 16-bit PCM, written by libFLAC.
bytes flac_file(const std::vector<std::int16_t> &pcm, unsigned channels, unsigned rate)
{
    bytes out;
    FLAC__StreamEncoder *enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(enc, channels);
    FLAC__stream_encoder_set_bits_per_sample(enc, 16);
    FLAC__stream_encoder_set_sample_rate(enc, rate);
    auto write = [](const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t n, uint32_t, uint32_t,
                    void *user) {
        bytes *o = static_cast<bytes *>(user);
        o->insert(o->end(), buffer, buffer + n);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    FLAC__stream_encoder_init_stream(enc, write, nullptr, nullptr, nullptr, &out);
    std::vector<FLAC__int32> wide(pcm.begin(), pcm.end());
    FLAC__stream_encoder_process_interleaved(enc, wide.data(), static_cast<uint32_t>(pcm.size() / channels));
    FLAC__stream_encoder_finish(enc);
    FLAC__stream_encoder_delete(enc);
    return out;
}

} // namespace

TEST(SoundBank, FlacClips)
{
    std::vector<std::int16_t> mono(3000);
    for (std::size_t i = 0; i < mono.size(); i++)
        mono[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    bytes file = flac_file(mono, 1, 22050);
    velk_sound_clip c{};
    c.kind = VELK_CLIP_FLAC;
    c.data = file.data();
    c.size = static_cast<std::uint32_t>(file.size());
    c.frames = 3000;
    std::int16_t *owned = nullptr;
    std::int16_t *pcm = velk_sound_samples(&c, &owned);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(owned, pcm);
    EXPECT_EQ(std::vector<std::int16_t>(pcm, pcm + 3000), mono);
    velk_free(owned);

    c.frames = 3001; // more frames than the file holds
    EXPECT_EQ(velk_sound_samples(&c, &owned), nullptr);
    EXPECT_EQ(owned, nullptr);

    std::vector<std::int16_t> stereo(2000, 5);
    bytes two = flac_file(stereo, 2, 22050);
    c.data = two.data();
    c.size = static_cast<std::uint32_t>(two.size());
    c.frames = 10;
    EXPECT_EQ(velk_sound_samples(&c, &owned), nullptr); // clips are mono
    c.size = 20; // damaged
    EXPECT_EQ(velk_sound_samples(&c, &owned), nullptr);
}
