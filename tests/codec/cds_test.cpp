// CDS1 sector streams: a video CD image that vcdimager mastered (its EDC and
// ECC written by another program) round-trips exactly; header counting,
// check bytes, set-apart sound and video bytes; damaged streams are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cds.h"
#include "codec/sector_ecc.h"
#include "oracle_tools.h"
#include "sampledisc/sector_writer.h"
#include "sampledisc/xa_writer.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t S = 2352;

struct packed {
    std::uint8_t *data = nullptr;
    std::size_t len = 0;
    ~packed() { velk_free(data); }
    std::uint8_t flag(std::size_t i) const { return data[8 + i]; }
};

bytes unpack(const packed &p, int recompute)
{
    std::size_t n = 0;
    std::uint8_t *out = velk_cds_unpack(p.data, p.len, recompute, &n);
    bytes v;
    if (out)
        v.assign(out, out + n);
    velk_free(out);
    return v;
}

std::uint32_t le32(const std::uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bytes data_sectors(std::size_t n, std::uint32_t lba, bool form2)
{
    bytes v(n * S);
    std::uint8_t data[SD_FORM2_DATA];
    for (std::size_t i = 0; i < n; i++) {
        for (std::size_t k = 0; k < sizeof data; k++)
            data[k] = static_cast<std::uint8_t>(k * 7 + i * 13);
        const sd_subheader sub = {1, 0, SD_SUB_DATA, 0};
        if (form2)
            sd_sector_form2(&v[i * S], lba + static_cast<std::uint32_t>(i), sub, data, false);
        else
            sd_sector_form1(&v[i * S], lba + static_cast<std::uint32_t>(i), sub, data);
    }
    return v;
}

bytes xa_sectors(std::size_t n, bool stereo)
{
    bytes v(n * S);
    sd_xa_encoder enc = {};
    std::vector<std::int16_t> pcm(SD_XA_SECTOR_SAMPLES);
    for (std::size_t i = 0; i < n; i++) {
        for (std::size_t k = 0; k < pcm.size(); k++)
            pcm[k] = static_cast<std::int16_t>(((k * 37 + i * 1000) % 4000) * 5 - 10000);
        sd_xa_sector(&enc, pcm.data(), pcm.size(), stereo, false, {1, 2, 0, 0}, static_cast<std::uint32_t>(i),
                     &v[i * S], nullptr);
    }
    return v;
}

} // namespace

// An MPEG that ffmpeg writes, mastered by vcdimager into a Mode 2 image: the
// EDC and ECC we compute equal vcdimager's, so nothing but the sectors'
// contents is stored, and the image comes back byte for byte.
TEST(CdsOutside, VideoCdImagePacksExactlyWithRecomputedChecks)
{
    if (!oracle::have("ffmpeg") || !oracle::have("vcdimager"))
        GTEST_SKIP() << "ffmpeg or vcdimager is not installed";
    velk_temp_dir dir;
    ASSERT_TRUE(oracle::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100 -t 0.5 -target pal-vcd '" +
                            dir.file("a.mpg") + "'"));
    ASSERT_TRUE(oracle::run("cd '" + dir.path + "' && vcdimager -q -t vcd2 -c a.cue -b a.bin a.mpg >/dev/null 2>&1"));
    const bytes image = oracle::read(dir.file("a.bin"));
    ASSERT_GT(image.size(), 100 * S);
    ASSERT_EQ(image.size() % S, 0u);
    const std::size_t n = image.size() / S;

    std::size_t form1 = 0, form2 = 0;
    for (std::size_t i = 0; i < n; i++) {
        const std::uint8_t *s = &image[i * S];
        ASSERT_EQ(s[15], 2) << "sector " << i;
        if (s[18] & 0x20) {
            const std::uint32_t field = le32(s + VELK_SECTOR_FORM2_EDC);
            ASSERT_NE(field, 0u);
            EXPECT_EQ(velk_sector_edc(0, s + 16, 2332), field) << "sector " << i;
            form2++;
        } else {
            EXPECT_EQ(velk_sector_edc(0, s + 16, 2056), le32(s + VELK_SECTOR_FORM1_EDC)) << "sector " << i;
            std::uint8_t ecc[VELK_SECTOR_ECC_SIZE];
            velk_sector_ecc(s, ecc);
            EXPECT_EQ(std::memcmp(ecc, s + 2076, sizeof ecc), 0) << "sector " << i;
            form1++;
        }
    }
    EXPECT_GT(form1, 100u);
    EXPECT_GT(form2, 100u);

    packed p;
    p.data = velk_cds_pack(image.data(), n, &p.len);
    ASSERT_NE(p.data, nullptr);
    ASSERT_EQ(velk_cds_sectors(p.data, p.len), n);
    for (std::size_t i = 0; i < n; i++)
        ASSERT_EQ(p.flag(i) & 0x11, 0) << "sector " << i << " kept its own check bytes or went raw";
    EXPECT_LT(p.len, image.size());
    EXPECT_EQ(unpack(p, 1), image);

    // Without recomputing, the same sectors with zero check bytes.
    bytes plain = unpack(p, 0);
    ASSERT_EQ(plain.size(), image.size());
    bytes expect = image;
    for (std::size_t i = 0; i < n; i++) {
        std::uint8_t *s = &expect[i * S];
        if (s[18] & 0x20)
            std::memset(s + VELK_SECTOR_FORM2_EDC, 0, 4);
        else
            std::memset(s + VELK_SECTOR_FORM1_EDC, 0, 280);
    }
    EXPECT_EQ(plain, expect);
}

// Headers that count on by one frame (the BCD carries included) are left out;
// any other header is stored.
TEST(Cds, HeadersCountOnAcrossCarries)
{
    struct header_case {
        std::uint8_t a[3], b[3];
        bool stored;
    };
    const header_case cases[] = {
        {{0x00, 0x01, 0x74}, {0x00, 0x02, 0x00}, false},
        {{0x00, 0x59, 0x74}, {0x01, 0x00, 0x00}, false},
        {{0x99, 0x59, 0x74}, {0x00, 0x00, 0x00}, false},
        {{0x12, 0x34, 0x09}, {0x12, 0x34, 0x10}, false},
        {{0x00, 0x00, 0x0F}, {0x00, 0x00, 0x10}, false}, // not BCD: the same rule
        {{0x00, 0x02, 0x05}, {0x00, 0x02, 0x07}, true},
        {{0x00, 0x02, 0x05}, {0x00, 0x02, 0x05}, true},
    };
    for (const header_case &c : cases) {
        bytes v = data_sectors(2, 0, true);
        std::memcpy(&v[12], c.a, 3);
        std::memcpy(&v[S + 12], c.b, 3);
        packed p;
        p.data = velk_cds_pack(v.data(), 2, &p.len);
        ASSERT_NE(p.data, nullptr);
        EXPECT_TRUE(p.flag(0) & 0x02);
        EXPECT_EQ((p.flag(1) & 0x02) != 0, c.stored) << std::hex << int(c.a[2]) << " -> " << int(c.b[2]);
        EXPECT_EQ(unpack(p, 1), v);
    }
}

// Sectors that are not Mode 2 go whole; the Mode 2 sector after one stores
// its header again. Zero sectors make an 8-byte stream.
TEST(Cds, RawSectorsAndEmptyStream)
{
    bytes v = data_sectors(4, 100, false);
    v[S + 15] = 1;     // a Mode 1 sector
    v[2 * S + 3] = 0;  // no sync pattern
    packed p;
    p.data = velk_cds_pack(v.data(), 4, &p.len);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.flag(0), 0x02);
    EXPECT_EQ(p.flag(1), 0x01);
    EXPECT_EQ(p.flag(2), 0x01);
    EXPECT_EQ(p.flag(3) & 0x02, 0x02);
    EXPECT_EQ(unpack(p, 1), v);

    packed e;
    e.data = velk_cds_pack(nullptr, 0, &e.len);
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(e.len, 8u);
    EXPECT_TRUE(velk_cds_is(e.data, e.len));
    std::size_t n = 99;
    std::uint8_t *out = velk_cds_unpack(e.data, e.len, 1, &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 0u);
    velk_free(out);
}

// Check bytes: a zero Form 2 EDC stays zero when recomputing; wrong EDC or
// ECC bytes come back as they were; subheader copies that differ are kept.
TEST(Cds, CheckBytesAndSubheaderCopiesAsTheyWere)
{
    bytes v = data_sectors(3, 0, true);
    bytes f1 = data_sectors(2, 3, false);
    v.insert(v.end(), f1.begin(), f1.end());
    std::memset(&v[VELK_SECTOR_FORM2_EDC], 0, 4);      // sector 0: zero EDC
    v[S + VELK_SECTOR_FORM2_EDC] ^= 0x5A;             // sector 1: wrong EDC
    v[2 * S + 22] ^= 0x01;                            // sector 2: subheader copy differs
    velk_sector_fill_checks(&v[2 * S]);
    v[4 * S + 2300] ^= 0x80;                          // sector 4: wrong ECC (Form 1)
    packed p;
    p.data = velk_cds_pack(v.data(), 5, &p.len);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.flag(0) & 0x30, 0x20);
    EXPECT_EQ(p.flag(1) & 0x30, 0x10);
    EXPECT_EQ(p.flag(2) & 0x04, 0x04);
    EXPECT_EQ(p.flag(3) & 0x10, 0x00);
    EXPECT_EQ(p.flag(4) & 0x10, 0x10);
    EXPECT_EQ(unpack(p, 1), v);

    // Recompute flag 0: only the stored check bytes come back.
    const bytes plain = unpack(p, 0);
    ASSERT_EQ(plain.size(), v.size());
    EXPECT_EQ(le32(&plain[2 * S + VELK_SECTOR_FORM2_EDC]), 0u);
    EXPECT_TRUE(std::all_of(&plain[3 * S + VELK_SECTOR_FORM1_EDC], &plain[4 * S], [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(&plain[4 * S + VELK_SECTOR_FORM1_EDC], &v[4 * S + VELK_SECTOR_FORM1_EDC], 280), 0);
    EXPECT_EQ(std::memcmp(&plain[S + VELK_SECTOR_FORM2_EDC], &v[S + VELK_SECTOR_FORM2_EDC], 4), 0);
}

// 4-bit XA sound sectors: the groups go to the sound buffer (parameters
// 4-11 and the samples) and come back only when supplied; 8-bit sound stays in
// the stream; doubled parameters that disagree are kept in the payload.
TEST(Cds, SoundGroupsSetApart)
{
    bytes v = xa_sectors(4, true);
    bytes mono = xa_sectors(1, false);
    v.insert(v.end(), mono.begin(), mono.end());
    v[2 * S + 19] |= 0x10;                  // sector 2: 8-bit sound, never set apart
    v[2 * S + 23] |= 0x10;
    v[3 * S + 24 + 128 * 5 + 1] ^= 0x01;    // sector 3: one group's parameter copy disagrees
    velk_sector_fill_checks(&v[2 * S]);
    velk_sector_fill_checks(&v[3 * S]);
    std::vector<std::uint8_t> groups(5 * VELK_CDS_SOUND_RECORD), stereo(5);
    std::uint32_t nsound = 0;
    packed p;
    p.data = velk_cds_pack_sound(v.data(), 5, &p.len, groups.data(), stereo.data(), &nsound);
    ASSERT_NE(p.data, nullptr);
    ASSERT_EQ(nsound, 4u);
    EXPECT_EQ(stereo[0], 1);
    EXPECT_EQ(stereo[3], 0);
    EXPECT_EQ(p.flag(0) & 0xC8, 0xC8);
    EXPECT_EQ(p.flag(2) & 0xD8, 0x48); // stays in the stream, doubled parameters dropped
    EXPECT_EQ(p.flag(3) & 0xC8, 0x88);
    for (std::size_t i = 0; i < 5; i++)
        EXPECT_EQ(p.flag(i) & 0x30, 0) << "sector " << i;
    // The record holds parameter bytes 4-11 and the 112 sample bytes of each group.
    for (int g = 0; g < 18; g++) {
        EXPECT_EQ(std::memcmp(&groups[120 * g], &v[24 + 128 * g + 4], 8), 0);
        EXPECT_EQ(std::memcmp(&groups[120 * g + 8], &v[24 + 128 * g + 16], 112), 0);
    }

    EXPECT_TRUE(unpack(p, 1).empty()) << "set-apart sound needs its groups";
    velk_cds_reader r;
    ASSERT_TRUE(velk_cds_read_begin(&r, p.data, p.len, 1));
    bytes out(S);
    std::size_t next_group = 0;
    const int kinds[5] = {2, 2, 0, 2, 1};
    for (std::size_t i = 0; i < 5; i++) {
        ASSERT_EQ(velk_cds_read_sound(&r), kinds[i]) << i;
        if (kinds[i]) {
            EXPECT_EQ(velk_cds_read_sector(&r, nullptr, out.data()), 0);
            EXPECT_EQ(r.next, i) << "a refused read stays at its sector";
            ASSERT_EQ(velk_cds_read_sector(&r, &groups[VELK_CDS_SOUND_RECORD * next_group++], out.data()), 1);
        } else {
            ASSERT_EQ(velk_cds_read_sector(&r, nullptr, out.data()), 1);
        }
        EXPECT_EQ(std::memcmp(out.data(), &v[i * S], S), 0) << "sector " << i;
    }
    EXPECT_EQ(velk_cds_read_sector(&r, groups.data(), out.data()), 0);

    // Without a sound buffer the disagreeing sector keeps its 2324 bytes and
    // the others drop only the doubled parameters.
    packed q;
    q.data = velk_cds_pack(v.data(), 5, &q.len);
    ASSERT_NE(q.data, nullptr);
    EXPECT_EQ(q.flag(0) & 0xC8, 0x48);
    EXPECT_EQ(q.flag(3) & 0xC8, 0x08);
    EXPECT_EQ(unpack(q, 1), v);
}

// A Form 1 video sector whose 2016 data bytes the caller keeps: rebuilt
// exactly only when the same bytes are supplied.
TEST(Cds, VideoBytesLeftOut)
{
    bytes v = data_sectors(3, 0, false);
    const std::uint8_t video[3] = {0, 1, 0};
    packed p;
    p.data = velk_cds_pack_apart(v.data(), 3, &p.len, nullptr, nullptr, nullptr, video);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.flag(1) & 0x48, 0x40);
    EXPECT_TRUE(unpack(p, 1).empty());
    velk_cds_reader r;
    ASSERT_TRUE(velk_cds_read_begin(&r, p.data, p.len, 1));
    bytes out(S);
    ASSERT_TRUE(velk_cds_read_sector(&r, nullptr, out.data()));
    EXPECT_EQ(velk_cds_read_video(&r) != nullptr, true);
    EXPECT_EQ(std::memcmp(velk_cds_read_video(&r), &v[S + 24], 32), 0);
    bytes other(VELK_CDS_VIDEO_BYTES, 0x11);
    velk_cds_reader again = r;
    ASSERT_TRUE(velk_cds_read_sector(&again, other.data(), out.data()));
    EXPECT_NE(std::memcmp(out.data(), &v[S], S), 0);
    ASSERT_TRUE(velk_cds_read_sector(&r, &v[S + 56], out.data()));
    EXPECT_EQ(std::memcmp(out.data(), &v[S], S), 0);
    EXPECT_EQ(velk_cds_read_video(&r), nullptr);
}

// Streams whose magic, count or sizes do not add up, or whose flag bytes no
// writer makes, are refused by every entry point.
TEST(Cds, DamagedStreamsRefused)
{
    bytes v = data_sectors(3, 0, true);
    packed p;
    p.data = velk_cds_pack(v.data(), 3, &p.len);
    ASSERT_NE(p.data, nullptr);
    const bytes good(p.data, p.data + p.len);

    struct damage {
        const char *what;
        void (*apply)(bytes &);
    };
    const damage cases[] = {
        {"short by one byte", [](bytes &b) { b.pop_back(); }},
        {"one byte too many", [](bytes &b) { b.push_back(0); }},
        {"bad magic", [](bytes &b) { b[3] = '2'; }},
        {"count past the data", [](bytes &b) { b[7] = 0x40; }},
        {"count one more", [](bytes &b) { b[4]++; }},
        {"raw flag with another bit", [](bytes &b) { b[8] = 0x03; }},
        {"zero and stored EDC together", [](bytes &b) { b[8] |= 0x30; }},
        {"Form 1 with a Form 2 bit", [](bytes &b) { b[8] = static_cast<std::uint8_t>((b[8] & ~0x08) | 0x80); }},
        {"cut to the header", [](bytes &b) { b.resize(7); }},
    };
    for (const damage &d : cases) {
        bytes b = good;
        d.apply(b);
        velk_cds_reader r;
        EXPECT_EQ(velk_cds_read_begin(&r, b.data(), b.size(), 1), 0) << d.what;
        EXPECT_EQ(r.count, 0u) << d.what;
        std::size_t n = 0;
        EXPECT_EQ(velk_cds_unpack(b.data(), b.size(), 1, &n), nullptr) << d.what;
        bytes out(3 * S);
        EXPECT_EQ(velk_cds_unpack_into(b.data(), b.size(), 1, out.data(), out.size()), 0) << d.what;
    }
    bytes out(3 * S - 1);
    EXPECT_EQ(velk_cds_unpack_into(good.data(), good.size(), 1, out.data(), out.size()), 0) << "output too small";
    EXPECT_EQ(velk_cds_sectors(good.data(), 7), 0u);
    EXPECT_EQ(velk_cds_is(nullptr, 8), 0);
}
