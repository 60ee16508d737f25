// XA sound: the sample disc's XA writer checked against ffmpeg's adpcm_xa;
// the xac coder round-trips set-apart sound groups (flat and trained models,
// any parameter nibbles), and ffmpeg hears the same sound after the trip.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/cds.h"
#include "codec/crc.h"
#include "codec/xac.h"
#include "oracle_tools.h"
#include "range_reference.h"
#include "sampledisc/xa_writer.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t S = 2352;

// A few seconds of music-like sound: tones with a beat, different per side.
std::vector<std::int16_t> tune(std::size_t samples, bool stereo, unsigned seed)
{
    std::vector<std::int16_t> pcm(samples);
    const std::size_t step = stereo ? 2 : 1;
    for (std::size_t i = 0; i < samples; i += step)
        for (std::size_t side = 0; side < step; side++) {
            const double t = static_cast<double>(i / step) / 37800.0;
            const double beat = std::exp(-8.0 * std::fmod(t * (2.0 + seed % 3), 1.0));
            const double f = 220.0 * (side + 1) + 55.0 * (seed % 5);
            const double v = 9000 * std::sin(2 * M_PI * f * t) + 5000 * beat * std::sin(2 * M_PI * 3.1 * f * t) +
                             2500 * std::sin(2 * M_PI * 41.0 * t * (1 + t));
            pcm[i + side] = static_cast<std::int16_t>(v);
        }
    return pcm;
}

// Sound sectors of one stream; decoded receives what an XA decoder must give.
bytes xa_stream(const std::vector<std::int16_t> &pcm, bool stereo, std::vector<std::int16_t> *decoded)
{
    const std::size_t n = (pcm.size() + SD_XA_SECTOR_SAMPLES - 1) / SD_XA_SECTOR_SAMPLES;
    bytes v(n * S);
    if (decoded)
        decoded->assign(n * SD_XA_SECTOR_SAMPLES, 0);
    sd_xa_encoder enc = {};
    for (std::size_t i = 0; i < n; i++)
        sd_xa_sector(&enc, pcm.data() + i * SD_XA_SECTOR_SAMPLES, pcm.size() - i * SD_XA_SECTOR_SAMPLES, stereo,
                     false, {1, 3, 0, 0}, static_cast<std::uint32_t>(i), &v[i * S],
                     decoded ? decoded->data() + i * SD_XA_SECTOR_SAMPLES : nullptr);
    return v;
}

struct sound_apart {
    bytes records;
    bytes stereo;
    std::uint32_t count = 0;
    std::uint8_t *stream = nullptr;
    std::size_t len = 0;
    ~sound_apart() { velk_free(stream); }
};

void set_apart(const bytes &sectors, sound_apart *out)
{
    const std::size_t n = sectors.size() / S;
    out->records.resize(n * VELK_CDS_SOUND_RECORD);
    out->stereo.resize(n);
    out->stream = velk_cds_pack_sound(sectors.data(), n, &out->len, out->records.data(), out->stereo.data(),
                                      &out->count);
    out->records.resize(out->count * VELK_CDS_SOUND_RECORD);
    out->stereo.resize(out->count);
}

bytes encode(const bytes &records, const bytes &stereo, const velk_xac_model *model)
{
    std::size_t len = 0;
    std::uint8_t *c = velk_xac_encode(records.data(), stereo.size(), stereo.data(), model, &len);
    bytes v;
    if (c)
        v.assign(c, c + len);
    velk_free(c);
    return v;
}

bytes decode(const bytes &coded, const bytes &stereo, const velk_xac_model *model)
{
    velk_xac_decoder dec;
    velk_xac_decode_begin(&dec, coded.data(), coded.size(), model);
    bytes out(stereo.size() * VELK_XAC_RECORD);
    for (std::size_t i = 0; i < stereo.size(); i++)
        if (!velk_xac_decode_sector(&dec, stereo[i], &out[i * VELK_XAC_RECORD]))
            return {};
    return out;
}

double snr_db(const std::vector<std::int16_t> &ref, const std::vector<std::int16_t> &got)
{
    double sig = 0, err = 0;
    for (std::size_t i = 0; i < ref.size(); i++) {
        sig += double(ref[i]) * ref[i];
        err += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
    }
    return err == 0 ? 200 : 10 * std::log10(sig / err);
}

} // namespace

// ffmpeg decodes the writer's sectors to exactly the samples the writer
// says a decoder gives, and they sound like the input.
TEST(XaWriter, FfmpegDecodesWhatTheWriterMeant)
{
    if (!oracle::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir dir;
    for (const bool stereo : {true, false}) {
        const std::vector<std::int16_t> pcm = tune(10 * SD_XA_SECTOR_SAMPLES - 500, stereo, 1);
        std::vector<std::int16_t> decoded;
        const bytes sectors = xa_stream(pcm, stereo, &decoded);
        ASSERT_TRUE(oracle::write(dir.file("s.xa"), sectors.data(), sectors.size()));
        const std::vector<std::int16_t> heard = oracle::xa_pcm(dir.file("s.xa"), dir.file("s.raw"));
        ASSERT_EQ(heard.size(), decoded.size()) << "stereo " << stereo;
        EXPECT_EQ(heard, decoded) << "stereo " << stereo;
        decoded.resize(pcm.size());
        EXPECT_GT(snr_db(pcm, decoded), 30.0) << "stereo " << stereo;
    }
}

// Stereo and mono sound sectors among data sectors: the groups set apart,
// coded, decoded and put back give the same sectors, and ffmpeg decodes the
// original and the rebuilt file to the same sound.
TEST(Xac, SoundSectorsRoundTripThroughTheCoder)
{
    bytes sectors = xa_stream(tune(6 * SD_XA_SECTOR_SAMPLES, true, 2), true, nullptr);
    const bytes mono = xa_stream(tune(3 * SD_XA_SECTOR_SAMPLES, false, 3), false, nullptr);
    sectors.insert(sectors.begin() + 3 * S, mono.begin(), mono.end());
    bytes data(S, 0);
    sectors.insert(sectors.begin() + 5 * S, data.begin(), data.end()); // a non-Mode 2 sector between

    sound_apart a;
    set_apart(sectors, &a);
    ASSERT_NE(a.stream, nullptr);
    ASSERT_EQ(a.count, 9u);
    const bytes coded = encode(a.records, a.stereo, nullptr);
    ASSERT_FALSE(coded.empty());
    EXPECT_LT(coded.size(), a.records.size() * 9 / 10);
    const bytes back = decode(coded, a.stereo, nullptr);
    ASSERT_EQ(back, a.records);

    velk_cds_reader r;
    ASSERT_TRUE(velk_cds_read_begin(&r, a.stream, a.len, 1));
    bytes rebuilt(sectors.size());
    velk_xac_decoder dec;
    velk_xac_decode_begin(&dec, coded.data(), coded.size(), nullptr);
    std::uint8_t groups[VELK_XAC_RECORD];
    for (std::uint32_t i = 0; i < r.count; i++) {
        const int kind = velk_cds_read_sound(&r);
        if (kind) {
            ASSERT_TRUE(velk_xac_decode_sector(&dec, kind == 2, groups));
        }
        ASSERT_TRUE(velk_cds_read_sector(&r, kind ? groups : nullptr, &rebuilt[i * S]));
    }
    ASSERT_EQ(rebuilt, sectors);

    if (!oracle::have("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    velk_temp_dir dir;
    ASSERT_TRUE(oracle::write(dir.file("a.xa"), sectors.data(), sectors.size()));
    ASSERT_TRUE(oracle::write(dir.file("b.xa"), rebuilt.data(), rebuilt.size()));
    const std::vector<std::int16_t> pa = oracle::xa_pcm(dir.file("a.xa"), dir.file("a.raw"));
    const std::vector<std::int16_t> pb = oracle::xa_pcm(dir.file("b.xa"), dir.file("b.raw"));
    EXPECT_FALSE(pa.empty());
    EXPECT_EQ(pa, pb);
}

// A model trained on parts of a song codes it smaller than the flat model;
// serialised and read back it codes byte for byte the same, and decodes.
TEST(Xac, TrainedModelRoundTrips)
{
    const bytes song = xa_stream(tune(24 * SD_XA_SECTOR_SAMPLES, true, 4), true, nullptr);
    sound_apart a;
    set_apart(song, &a);
    ASSERT_EQ(a.count, 24u);

    // Two training parts of 8 sectors (the first of every 12).
    std::vector<velk_xac_train_stats> parts(2);
    for (int p = 0; p < 2; p++)
        ASSERT_TRUE(velk_xac_train_part(&a.records[12 * p * VELK_XAC_RECORD], 8, &a.stereo[12 * p], &parts[p]));
    velk_xac_model *model = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    velk_xac_model *read = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    velk_xac_train_finish(parts.data(), parts.size(), model);
    bytes form(VELK_XAC_MODEL_BYTES);
    velk_xac_model_write(model, form.data());
    ASSERT_TRUE(velk_xac_model_read(read, form.data()));
    bytes again(VELK_XAC_MODEL_BYTES);
    velk_xac_model_write(read, again.data());
    EXPECT_EQ(again, form);

    const bytes trained = encode(a.records, a.stereo, model);
    EXPECT_EQ(encode(a.records, a.stereo, read), trained);
    EXPECT_LT(trained.size(), encode(a.records, a.stereo, nullptr).size());
    EXPECT_EQ(decode(trained, a.stereo, read), a.records);
    // Chunks decode on their own from a fresh copy of the model.
    const bytes tail(a.records.begin() + 16 * VELK_XAC_RECORD, a.records.end());
    const bytes tail_stereo(a.stereo.begin() + 16, a.stereo.end());
    EXPECT_EQ(decode(encode(tail, tail_stereo, read), tail_stereo, read), tail);
    velk_free(model);
    velk_free(read);
}

// Records of any bytes round-trip: shift nibbles 13-15, filters 4-15, a
// stereo sector followed by mono ones, and a long silence first that drives
// a few frequency models past their limit (halving must keep them nonzero).
TEST(Xac, AnyNibblesRoundTrip)
{
    std::mt19937 rng(7);
    const std::size_t silent = 24, noisy = 6;
    bytes records((silent + noisy) * VELK_XAC_RECORD, 0), stereo(silent + noisy, 1);
    for (std::size_t i = silent * VELK_XAC_RECORD; i < records.size(); i++)
        records[i] = static_cast<std::uint8_t>(rng());
    stereo[silent + 2] = stereo[silent + 3] = 0;
    const bytes coded = encode(records, stereo, nullptr);
    ASSERT_FALSE(coded.empty());
    EXPECT_EQ(decode(coded, stereo, nullptr), records);
}

TEST(Xac, EmptyStreamsAndInputPastTheEnd)
{
    const bytes none = encode({}, {}, nullptr);
    EXPECT_EQ(none, bytes(5, 0));

    velk_xac_decoder dec;
    std::uint8_t out[VELK_XAC_RECORD];
    velk_xac_decode_begin(&dec, nullptr, 0, nullptr);
    EXPECT_EQ(velk_xac_decode_sector(&dec, 1, out), 0);
    // Past its end a stream reads as zero bytes: decoding goes on without error.
    const std::uint8_t two[2] = {0, 0x80};
    velk_xac_decode_begin(&dec, two, sizeof two, nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(velk_xac_decode_sector(&dec, i & 1, out), 1);
}

// Merging: counts summing to 1600 keep count + 1; above that they are
// scaled to 1600; weights and averages are the means over the units.
TEST(XacModel, MergeAndSerialisedForm)
{
    std::vector<velk_xac_train_stats> parts(2);
    std::memset(parts.data(), 0, parts.size() * sizeof parts[0]);
    parts[0].counts[0][0] = 800;
    parts[1].counts[0][1] = 800; // model 0: 1600 in all
    parts[0].counts[1][0] = 801;
    parts[1].counts[1][1] = 800; // model 1: 1601 in all
    parts[0].weight_sums[0][3] = -7;
    parts[0].units[0] = 1;
    parts[1].units[0] = 1;
    parts[0].average_sums[0] = 1000;
    parts[1].average_sums[0] = 1001;
    velk_xac_model *m = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    velk_xac_train_finish(parts.data(), 2, m);
    bytes form(VELK_XAC_MODEL_BYTES);
    velk_xac_model_write(m, form.data());
    auto freq = [&](int model, int sym) { return form[32 * model + 2 * sym] | (form[32 * model + 2 * sym + 1] << 8); };
    auto i32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(form[at] | (form[at + 1] << 8) | (form[at + 2] << 16) |
                                         (static_cast<std::uint32_t>(form[at + 3]) << 24));
    };
    EXPECT_EQ(freq(0, 0), 801);
    EXPECT_EQ(freq(0, 1), 801);
    EXPECT_EQ(freq(0, 2), 1);
    EXPECT_EQ(freq(1, 0), 801);
    EXPECT_EQ(freq(1, 1), 800);
    EXPECT_EQ(freq(2, 5), 2); // no counts: flat
    EXPECT_EQ(i32(25088 + 12), -3); // -7 / 2, toward zero
    EXPECT_EQ(i32(25136), 1000);
    EXPECT_EQ(i32(25140), 0); // channel 1 without units: weights 0
    EXPECT_EQ(i32(25188), 256);

    // Values a model cannot hold are refused.
    struct bad {
        const char *what;
        std::size_t at;
        std::uint32_t value;
        int width;
    };
    const bad cases[] = {
        {"zero frequency", 32 * 7 + 4, 0, 2},
        {"total above 6000", 32 * 9, 5971, 2},
        {"weight too large", 25088 + 8, 0x100001, 4},
        {"weight too small", 25140, static_cast<std::uint32_t>(-0x100001), 4},
        {"negative average", 25136, static_cast<std::uint32_t>(-1), 4},
        {"average too large", 25188, 0x1000001, 4},
    };
    velk_xac_model *r = static_cast<velk_xac_model *>(velk_alloc(sizeof(velk_xac_model)));
    ASSERT_TRUE(velk_xac_model_read(r, form.data()));
    for (const bad &b : cases) {
        bytes f = form;
        for (int k = 0; k < b.width; k++)
            f[b.at + k] = static_cast<std::uint8_t>(b.value >> (8 * k));
        EXPECT_EQ(velk_xac_model_read(r, f.data()), 0) << b.what;
    }
    bytes edge = form;
    edge[32 * 9] = static_cast<std::uint8_t>(5970 & 0xFF); // total exactly 6000
    edge[32 * 9 + 1] = static_cast<std::uint8_t>(5970 >> 8);
    EXPECT_EQ(velk_xac_model_read(r, edge.data()), 1);
    velk_free(m);
    velk_free(r);
}

namespace {

// The range coder written out once more, apart from the coder: 16-symbol
// models that gain 24 a use and halve (rounding up) past a total of 6000,
// the carry-propagating byte output and the five-byte flush.
struct reference_coder : range_reference {
    std::vector<std::array<std::uint32_t, 16>> f =
        std::vector<std::array<std::uint32_t, 16>>(VELK_XAC_MODELS, std::array<std::uint32_t, 16>{});

    reference_coder()
    {
        for (auto &m : f)
            m.fill(2);
    }
    void code(int model, int symbol)
    {
        auto &m = f[static_cast<std::size_t>(model)];
        std::uint32_t total = 0, below = 0;
        for (int i = 0; i < 16; i++) {
            total += m[static_cast<std::size_t>(i)];
            if (i < symbol)
                below += m[static_cast<std::size_t>(i)];
        }
        const std::uint32_t r = range / total;
        low += static_cast<std::uint64_t>(r) * below;
        range = r * m[static_cast<std::size_t>(symbol)];
        normalise();
        m[static_cast<std::size_t>(symbol)] += 24;
        if (total + 24 > 6000)
            for (std::uint32_t &v : m)
                v = (v + 1) >> 1;
    }
};

} // namespace

// A mono sector of silence at shift 12 whose filter nibbles run through
// 0..15, under the flat model: the shifts are coded with model 512 + the
// last shift, the filters with model 528 + 16 x the last filter + shift, and
// every sample with model 256 + the error class (D is 0), which falls from 4
// to 0 as the error average decays from 256; model 256 is used past a total
// of 6000 and halves, rounding up, so no frequency drops to 0. The stream is
// pinned, and so is the CRC-32 of a stream of music (stereo, then mono): a
// pack made by one build must decode in every other.
TEST(Xac, PinnedStreams)
{
    bytes record(VELK_XAC_RECORD, 0);
    for (int g = 0; g < 18; g++)
        for (int u = 0; u < 8; u++)
            record[static_cast<std::size_t>(120 * g + u)] = static_cast<std::uint8_t>((g * 8 + u) % 16 << 4 | 12);
    const bytes mono(1, 0);
    reference_coder r;
    int prev = 0, average = 256;
    for (int g = 0; g < 18; g++)
        for (int u = 0; u < 8; u++) {
            const int param = record[static_cast<std::size_t>(120 * g + u)];
            r.code(512 + (prev & 15), param & 15);
            r.code(528 + 16 * (prev >> 4) + (param & 15), param >> 4);
            prev = param;
            for (int m = 0; m < 28; m++) {
                const int e = average < 90 ? 0 : average < 128 ? 1 : average < 192 ? 2 : average < 256 ? 3 : 4;
                r.code(256 + e, 0);
                average += (0 - average) >> 5;
            }
        }
    const bytes want = r.end();
    EXPECT_EQ(range_hex(encode(record, mono, nullptr)), range_hex(want));
    EXPECT_EQ(range_hex(want), "00bfffffe81a2e0c08464aa56d92d1e08eafcb3f946c026307e95a97895e");
    EXPECT_EQ(decode(want, mono, nullptr), record);

    bytes sectors = xa_stream(tune(2 * SD_XA_SECTOR_SAMPLES, true, 4), true, nullptr);
    const bytes tail = xa_stream(tune(SD_XA_SECTOR_SAMPLES, false, 1), false, nullptr);
    sectors.insert(sectors.end(), tail.begin(), tail.end());
    sound_apart a;
    set_apart(sectors, &a);
    ASSERT_EQ(a.stereo, (bytes{1, 1, 0}));
    const bytes coded = encode(a.records, a.stereo, nullptr);
    EXPECT_EQ(coded.size(), 6126u);
    EXPECT_EQ(velk_crc32(0, coded.data(), coded.size()), 3973222984u);
    EXPECT_EQ(decode(coded, a.stereo, nullptr), a.records);
}
