// The archives through the project's readers and outside programs (ImageMagick,
// ffmpeg), with walks of the model, clip and camera path formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "extract/dfs.h"
#include "extract/sound_bank.h"
#include "extract/tim.h"
#include "extract/vag.h"
#include "sampledisc/design.h"
#include "sampledisc/design_loading.h"
#include "sampledisc/manifest_fixture.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

using sdt::bytes;
using sdt::row;

// An archive of the tree, expanded when it is stored byte-pair packed.
struct archive {
    bytes data;
    velk_dfs dfs{};
    explicit archive(const std::string &path)
    {
        data = sdt::tree_file(path);
        if (data.size() >= 4 && std::memcmp(data.data(), "BPE_", 4) == 0) {
            std::size_t n = 0;
            std::uint8_t *out = bpe_decode(data.data(), data.size(), &n);
            EXPECT_NE(out, nullptr) << path;
            data.assign(out, out + n);
            velk_free(out);
        }
        EXPECT_EQ(dfs_open(&dfs, data.data(), data.size()), 1) << path;
    }
    ~archive() { dfs_close(&dfs); }
    bytes entry(std::uint32_t i) const
    {
        std::uint32_t size = 0;
        const std::uint8_t *p = dfs_entry_data(&dfs, i, &size);
        return p ? bytes(p, p + size) : bytes();
    }
};

double snr_db(const std::vector<std::int16_t> &want, const std::vector<std::int16_t> &got, std::size_t n)
{
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; i++) {
        signal += static_cast<double>(want[i]) * want[i];
        const double e = static_cast<double>(want[i]) - got[i];
        noise += e * e;
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

} // namespace

// Every archive opens (the front end's after byte-pair expansion) with the
// entries the manifest lists, and the asset store's rule tells their kinds:
// a TIM that parses is a picture, an SEDT a sound bank, anything else raw
// (palette-only TIMs among them).
TEST(Archives, EveryEntryAsListed)
{
    std::map<std::string, std::vector<row>> by_archive;
    for (const row &r : sdt::manifest_rows("entries"))
        by_archive[r[0]].push_back(r);
    // Stages, dancers, and G_COMM, PRACTI, SELECT, LETTER, HUD, FRONT, JOCYUS
    // and DVIEW.
    ASSERT_EQ(by_archive.size(), 12u + 14 * 6 + 8);
    for (const auto &[path, rows] : by_archive) {
        archive a(path);
        ASSERT_EQ(a.dfs.count, rows.size()) << path;
        for (std::uint32_t i = 0; i < a.dfs.count; i++) {
            const bytes e = a.entry(i);
            EXPECT_EQ(e.size(), static_cast<std::size_t>(sdt::num(rows[i][3]))) << path << " " << i;
            velk_tim_info info;
            velk_sedt sedt;
            const bool picture = e.size() > 7 && sdt::u32(e.data()) == 16 && tim_parse(e.data(), e.size(), &info);
            const bool bank = !picture && sedt_open(&sedt, e.data(), e.size());
            if (bank)
                sedt_close(&sedt);
            const std::string &kind = rows[i][2];
            EXPECT_EQ(picture, kind == "picture") << path << " " << i;
            EXPECT_EQ(bank, kind == "bank") << path << " " << i;
        }
    }
}

namespace {

// A TIM with only palette row k kept: ImageMagick reads one row of colours.
bytes one_row(const bytes &tim, int k)
{
    const std::uint32_t len = sdt::u32(tim.data() + 8), w = sdt::u16(tim.data() + 16);
    bytes out(tim.begin(), tim.begin() + 20);
    out[8] = static_cast<std::uint8_t>(12 + 2 * w);
    out[9] = static_cast<std::uint8_t>((12 + 2 * w) >> 8);
    out[10] = out[11] = 0;
    out[18] = 1;
    out[19] = 0;
    out.insert(out.end(), tim.begin() + 20 + 2 * w * static_cast<std::uint32_t>(k), tim.begin() + 20 + 2 * w * (static_cast<std::uint32_t>(k) + 1));
    out.insert(out.end(), tim.begin() + 8 + len, tim.end());
    return out;
}

bytes as_rgb(const velk_texture &t, int row)
{
    bytes rgb;
    auto widen = [](std::uint32_t v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
    for (int i = 0; i < t.width * t.height; i++) {
        if (t.format == 1) {
            rgb.insert(rgb.end(), t.rgba + 4 * i, t.rgba + 4 * i + 3);
            continue;
        }
        const std::uint16_t c = t.palette[row * 256 + t.indexed[i]];
        rgb.push_back(widen(c & 31));
        rgb.push_back(widen(c >> 5 & 31));
        rgb.push_back(widen(c >> 10 & 31));
    }
    return rgb;
}

} // namespace

// Pictures decode at the manifest's sizes with their palette rows, and
// ImageMagick sees the same colours with each palette row (one stage, one
// dancer's texture file, the common sheet and the packed front end's
// pictures: 4-, 8- and 16-bit pictures, one to four rows).
TEST(Archives, PicturesAsImageMagickReadsThem)
{
    const std::vector<row> pictures = sdt::manifest_rows("pictures");
    ASSERT_GT(pictures.size(), 100u);
    for (const row &p : pictures) {
        archive a(p[0]);
        const bytes e = a.entry(static_cast<std::uint32_t>(sdt::num(p[1])));
        velk_texture t{};
        ASSERT_EQ(velk_tim_decode(e.data(), e.size(), &t), 1) << p[0];
        EXPECT_EQ(t.width, sdt::num(p[3]));
        EXPECT_EQ(t.height, sdt::num(p[4]));
        EXPECT_EQ(p[2] == "16" ? 0 : t.palette_rows, sdt::num(p[5]));
        velk_texture_free(&t);
    }
    if (!sdt::have("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    velk_temp_dir tmp;
    int compared = 0;
    for (const char *path : {"STAGEE/ST_RUDA.DFS", "PLAYER1E/P_ZUT_B2.DFS", "DFS1/G_COMM_E.DFS", "DFS1/SELECT_E.BPE"}) {
        archive a(path);
        for (const row &p : sdt::manifest_rows_of("pictures", path)) {
            const bytes e = a.entry(static_cast<std::uint32_t>(sdt::num(p[1])));
            velk_texture t{};
            ASSERT_EQ(velk_tim_decode(e.data(), e.size(), &t), 1);
            const int rows = p[2] == "16" ? 1 : t.palette_rows;
            for (int k = 0; k < rows; k++) {
                disc_write(tmp.file("p.tim"), p[2] == "16" ? e : one_row(e, k));
                ASSERT_EQ(disc_run("convert '" + tmp.file("p.tim") + "' -depth 8 'rgb:" + tmp.file("p.rgb") + "'"), 0)
                    << path << " " << p[1];
                EXPECT_TRUE(disc_read(tmp.file("p.rgb")) == as_rgb(t, k)) << path << " entry " << p[1] << " row " << k;
                compared++;
            }
            velk_texture_free(&t);
        }
    }
    EXPECT_GE(compared, 20);
}

// Sound banks: every bank decodes into the manifest's clips and cues; the
// cue ids are the design's, each cue finds its clip at the sample's own
// rate, and the clips decode to the design's sound (our decoder and ffmpeg's
// alike).
TEST(Archives, SoundBanksDecode)
{
    const std::vector<row> banks = sdt::manifest_rows("banks");
    ASSERT_EQ(banks.size(), 12u + 14 * 4 * 2 + 2);
    for (const row &b : banks) {
        archive a(b[0]);
        const bytes e = a.entry(static_cast<std::uint32_t>(sdt::num(b[1])));
        velk_sound_bank bank{};
        ASSERT_EQ(velk_sound_decode_sedt(&bank, e.data(), e.size()), 1) << b[0];
        EXPECT_EQ(bank.clip_count, sdt::num(b[3])) << b[0];
        EXPECT_EQ(bank.cue_count, sdt::num(b[4])) << b[0];
        std::set<int> banks_named;
        for (int c = 0; c < bank.cue_count; c++) {
            const velk_sound_cue &cue = bank.cues[c];
            ASSERT_GE(cue.clip, 0) << b[0] << " cue " << c;
            EXPECT_EQ(cue.rate, static_cast<std::uint32_t>(bank.clips[cue.clip].rate)) << b[0];
            EXPECT_GT(cue.volume, 0);
            banks_named.insert(cue.bank);
        }
        EXPECT_EQ(banks_named.size(), static_cast<std::size_t>(sdt::num(b[2])));
        velk_sound_bank_free(&bank);
    }
    // The announcer: its calls' ids, and its samples as designed.
    archive jocyus("DFS1/JOCYUS_E.DFS");
    const bytes e = jocyus.entry(0);
    velk_sound_bank bank{};
    ASSERT_EQ(velk_sound_decode_sedt(&bank, e.data(), e.size()), 1);
    const std::vector<sd_cue> cues = sd_announcer_cues();
    const std::vector<sd_voice> voices = sd_announcer_voices();
    ASSERT_EQ(bank.cue_count, static_cast<int>(cues.size()));
    for (std::size_t c = 0; c < cues.size(); c++)
        EXPECT_EQ(bank.cues[c].id, cues[c].id);
    EXPECT_EQ(bank.cues[2 * SD_DANCERS].id, SD_VERSUS_CUE);
    velk_temp_dir tmp;
    const bool ffmpeg = sdt::have("ffmpeg");
    for (int k = 0; k < bank.clip_count; k += 7) {
        const velk_sound_clip &clip = bank.clips[k];
        const sd_voice &v = voices[static_cast<std::size_t>(k)];
        EXPECT_EQ(clip.rate, v.rate);
        std::int16_t *owned = nullptr;
        const std::int16_t *pcm = velk_sound_samples(&clip, &owned);
        ASSERT_NE(pcm, nullptr);
        ASSERT_GE(clip.frames, static_cast<int>(v.pcm.size()));
        EXPECT_GT(snr_db(v.pcm, std::vector<std::int16_t>(pcm, pcm + clip.frames), v.pcm.size()), 20.0) << "clip " << k;
        velk_free(owned);
        if (!ffmpeg)
            continue;
        bytes file = {'V', 'A', 'G', 'p', 0, 0, 0, 0x20, 0, 0, 0, 0};
        for (std::uint32_t w : {clip.size, static_cast<std::uint32_t>(clip.rate)})
            for (int s = 24; s >= 0; s -= 8)
                file.push_back(static_cast<std::uint8_t>(w >> s));
        file.resize(48, 0);
        file.insert(file.end(), clip.data, clip.data + clip.size);
        disc_write(tmp.file("c.vag"), file);
        ASSERT_EQ(disc_run("ffmpeg -v error -y -f vag -i '" + tmp.file("c.vag") + "' -f s16le -acodec pcm_s16le '" +
                           tmp.file("c.raw") + "'"),
                  0);
        const std::vector<std::int16_t> theirs = sdt::pcm16(disc_read(tmp.file("c.raw")));
        ASSERT_GE(theirs.size(), v.pcm.size());
        EXPECT_GT(snr_db(v.pcm, theirs, v.pcm.size()), 15.0) << "ffmpeg, clip " << k;
    }
    velk_sound_bank_free(&bank);
}

namespace {

// The model format walked as its loader reads it: node table, blocks in the
// stack order (next sibling before first child), each block's size by its
// kind, primitives by their slot's stride. Counts faces; checks corners.
struct model_walk {
    int nodes = 0, faces = 0, shades = 0;
    bool ok = false;
    std::string why;
};

const int STRIDES[24] = {8, 8, 16, 16, 20, 24, 12, 12, 24, 32, 16, 20, 20, 24, 16, 20, 8, 8, 8, 8, 12, 16, 8, 8};
const int CORNERS[24] = {3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 0, 0, 3, 4, 0, 0, 0, 4, 3, 4};

model_walk walk_model(const bytes &d)
{
    model_walk w;
    auto fail = [&w](const char *why) {
        w.why = why;
        return w;
    };
    if (d.size() < 4)
        return fail("short");
    const std::uint32_t n = sdt::u32(d.data());
    if (n < 1 || n > 128 || d.size() < 4 + 16 * n)
        return fail("node count");
    w.nodes = static_cast<int>(n);
    auto link = [&](std::uint32_t i, int k) { return static_cast<std::int32_t>(sdt::u32(d.data() + 4 + 16 * i + 4 * static_cast<std::uint32_t>(k))); };
    std::vector<int> stack;
    std::vector<int> roots;
    for (int r = 0; r >= 0 && r < static_cast<int>(n) && roots.size() < 128; r = link(static_cast<std::uint32_t>(r), 3))
        roots.push_back(r);
    stack.assign(roots.rbegin(), roots.rend());
    std::vector<bool> read(n, false);
    std::vector<std::uint32_t> vcount(n, 0);
    std::set<std::uint32_t> exported;
    std::size_t at = 4 + 16 * n;
    std::vector<std::pair<std::size_t, std::uint32_t>> shade_refs; // offset of a shade index, node
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        if (i < 0 || i >= static_cast<int>(n) || read[static_cast<std::size_t>(i)])
            continue;
        read[static_cast<std::size_t>(i)] = true;
        if (at + 4 > d.size())
            return fail("block past the end");
        const std::uint32_t kind = sdt::u32(d.data() + at);
        std::size_t body = 0;
        if (kind == 0) {
            body = 4;
        } else if (kind == 2) {
            body = 8;
        } else if (kind == 3) {
            body = 12 + 8 * static_cast<std::size_t>(sdt::u32(d.data() + at + 8));
        } else if (kind == 4) {
            // A shadow piece: its vertices, then triangles and quads whose
            // corners name them, 8 bytes each.
            if (at + 76 > d.size())
                return fail("shadow piece past the end");
            const std::uint32_t verts = sdt::u32(d.data() + at + 16), tris = sdt::u16(d.data() + at + 20),
                                quads = sdt::u16(d.data() + at + 22);
            if (verts < 1 || verts > 256 || at + 76 + 8 * std::size_t{verts + tris + quads} > d.size())
                return fail("shadow piece sizes");
            const std::size_t faces = at + 76 + 8 * std::size_t{verts};
            for (std::uint32_t f = 0; f < tris + quads; f++)
                for (std::uint32_t c = f < tris ? 1 : 0; c < 4; c++)
                    if (d[faces + 8 * f + c] >= verts)
                        return fail("a shadow corner names no vertex");
            body = 76 + 8 * std::size_t{verts + tris + quads};
        } else if (kind == 1) {
            const std::uint8_t *h = d.data() + at;
            const std::uint32_t verts = sdt::u32(h + 116), plain = sdt::u32(h + 124), squared = sdt::u32(h + 128),
                                exports = sdt::u32(h + 132), imports = sdt::u32(h + 136);
            std::size_t p = at + 240 + 8 * static_cast<std::size_t>(verts);
            for (std::uint32_t g = 0; g < plain + squared; g++) {
                if (p + 8 > d.size())
                    return fail("shade group past the end");
                const std::uint32_t k = sdt::u32(d.data() + p + 4);
                p += 8 + 8 * static_cast<std::size_t>(k);
                w.shades += static_cast<int>(k);
            }
            for (std::uint32_t e = 0; e < exports; e++, p += 4) {
                const std::uint32_t word = sdt::u32(d.data() + p);
                if ((word & 0xFFFF) >= verts)
                    return fail("an export names no vertex");
                exported.insert(word >> 16);
            }
            std::set<std::uint32_t> slots;
            for (std::uint32_t e = 0; e < imports; e++, p += 4) {
                const std::uint32_t word = sdt::u32(d.data() + p);
                if (word >> 24 == 0) {
                    if (!exported.count(word & 0xFFFF))
                        return fail("an import of a vertex not exported before");
                    slots.insert(word >> 16 & 0xFF);
                }
            }
            for (int k = 0; k < 24; k++) {
                const std::uint32_t count = sdt::u16(h + 140 + 2 * k);
                for (std::uint32_t f = 0; f < count; f++, p += static_cast<std::size_t>(STRIDES[k])) {
                    if (p + static_cast<std::size_t>(STRIDES[k]) > d.size())
                        return fail("primitive past the end");
                    const int c = CORNERS[k];
                    const std::size_t vb = c == 3 ? 1 : 0;
                    for (int j = 0; j < c; j++) {
                        const std::uint32_t v = d[p + vb + static_cast<std::size_t>(j)];
                        if (v >= verts && !slots.count(v))
                            return fail("a corner names no vertex");
                    }
                    const bool colour = k == 10 || k == 11 || k == 16 || k == 17 || k == 22 || k == 23;
                    const bool flat = k < 4;
                    if (!colour && c)
                        for (int j = 0; j < (flat ? 1 : c); j++)
                            shade_refs.push_back({p + 4 + 2 * static_cast<std::size_t>(j), static_cast<std::uint32_t>(i)});
                    w.faces += c ? 1 : 0;
                }
            }
            body = p - at;
        } else {
            return fail("an unknown block kind");
        }
        if (at + body + 40 > d.size() || (kind == 2 && at + 48 > d.size()))
            return fail("transform past the end");
        at += body + 40;
        stack.push_back(link(static_cast<std::uint32_t>(i), 2));
        stack.push_back(link(static_cast<std::uint32_t>(i), 1));
    }
    for (std::uint32_t i = 0; i < n; i++)
        if (!read[i])
            return fail("a node no chain reaches");
    if (at != d.size())
        return fail("bytes after the last block");
    for (const auto &ref : shade_refs)
        if (static_cast<int>(sdt::u16(d.data() + ref.first)) >= w.shades)
            return fail("a shade index past the shade records");
    w.ok = true;
    return w;
}

} // namespace

// Models: every node read once in the loader's order, the data used exactly,
// corners on own or imported vertices, shade indices among the records; the
// manifest's node and face counts.
TEST(Archives, ModelsWalkAsTheLoaderReadsThem)
{
    const std::vector<row> models = sdt::manifest_rows("models");
    ASSERT_EQ(models.size(), 12u + 28 + 2); // stages, dancers by costume, the companion by costume
    for (const row &m : models) {
        archive a(m[0]);
        const model_walk w = walk_model(a.entry(static_cast<std::uint32_t>(sdt::num(m[1]))));
        EXPECT_TRUE(w.ok) << m[0] << ": " << w.why;
        EXPECT_EQ(w.nodes, sdt::num(m[2])) << m[0];
        EXPECT_EQ(w.faces, sdt::num(m[3])) << m[0];
        EXPECT_LE(w.nodes, m[0].rfind("STAGEE/", 0) == 0 ? 64 : 128);
    }
}

namespace {

// The clip archive decoded as its loader decodes it: per clip the frame
// count, node count, events, and every channel's values.
struct clip_read {
    int frames, nodes, events;
    std::vector<std::vector<std::int32_t>> channels;
};

std::vector<clip_read> decode_clips(const bytes &d)
{
    std::vector<clip_read> out;
    std::size_t at = 0;
    while (at + 8 <= d.size() && out.size() < 128) {
        const std::uint32_t size = sdt::u32(d.data() + at);
        if (size == 0 || at + 4 + size > d.size())
            break;
        const std::uint32_t dd = sdt::u32(d.data() + at + 4);
        clip_read c{static_cast<int>(sdt::u16(d.data() + at + 8)), d[at + 11], 0, {}};
        const std::size_t area = at + 4 + dd;
        const std::uint32_t h = sdt::u32(d.data() + area);
        std::size_t p = area + 4;
        for (int ch = 0; ch < 3 + 3 * c.nodes; ch++) {
            const std::uint32_t len = sdt::u16(d.data() + p);
            std::vector<std::int32_t> v{static_cast<std::int16_t>(sdt::u16(d.data() + p + 2))};
            for (std::size_t q = p + 4; q < p + len;) {
                std::int32_t delta;
                const std::uint8_t b = d[q++];
                if (ch < 3) {
                    if (b == 0x80) {
                        delta = static_cast<std::int16_t>(d[q] << 8 | d[q + 1]);
                        q += 2;
                    } else {
                        delta = static_cast<std::int8_t>(b);
                    }
                } else if (b < 0xF0) {
                    delta = b - 120;
                } else {
                    const std::int32_t u = (b & 0x0F) << 8 | d[q++];
                    delta = u & 0x800 ? u - 4096 : u;
                }
                v.push_back(v.back() + delta);
            }
            c.channels.push_back(v);
            p += len;
        }
        const std::size_t extra = area + h;
        const std::uint32_t list = sdt::u16(d.data() + extra + 2);
        for (std::size_t e = extra + 2 * list + 4; sdt::u16(d.data() + e) != 0 && c.events < 32; e += 6)
            c.events++;
        out.push_back(c);
        at += 4 + size;
    }
    return out;
}

} // namespace

// Clips: at least 61 a dancer, one channel group a model node (and the
// companion's groups after them), frames and events as listed, and every
// value as the design made it.
TEST(Archives, ClipsDecodeToTheDesign)
{
    for (int d = 0; d < SD_DANCERS; d++)
        for (int costume = 0; costume < 2; costume++) {
            const std::string path = sd_dancer_mesh_path(d, costume);
            archive a(path);
            const std::vector<clip_read> clips = decode_clips(a.entry(1));
            ASSERT_GE(clips.size(), 61u) << path;
            const std::vector<row> rows = sdt::manifest_rows_of("clips", path);
            ASSERT_EQ(rows.size(), clips.size());
            const int body = static_cast<int>(sdt::num(sdt::manifest_rows_of("models", path)[0][2]));
            const int nodes = d == SD_COMPANION_DANCER ? SD_COMPANION_GROUPS : body;
            ASSERT_LE(body, nodes) << path;
            const std::vector<sd_clip> design = sd_dancer_clips(d, costume, nodes);
            for (std::size_t c = 0; c < clips.size(); c++) {
                EXPECT_EQ(clips[c].frames, sdt::num(rows[c][3]));
                EXPECT_EQ(clips[c].nodes, nodes);
                EXPECT_EQ(clips[c].events, sdt::num(rows[c][5]));
                ASSERT_EQ(clips[c].channels.size(), design[c].channels.size());
                for (std::size_t ch = 0; ch < clips[c].channels.size(); ch++)
                    ASSERT_EQ(clips[c].channels[ch], design[c].channels[ch]) << path << " clip " << c << " channel " << ch;
            }
        }
}

namespace {

// Camera path blocks as the stage loader parses them: a size, key count and
// flags, the shared target unless each key has one, keys of 6, 12, 8 or 14
// bytes; the next block at the size rounded down to a word, plus 4; the
// list ends at a zero word and nothing may follow. The path count, or 0;
// each key's eye seen from above (x, z) into `eyes` when it is given.
using eye_xz = std::array<int, 2>;
int parse_paths(const bytes &d, int *keys, std::vector<eye_xz> *eyes = nullptr)
{
    static const int STRIDE[4] = {6, 12, 8, 14};
    std::size_t at = 0;
    int paths = 0;
    *keys = 0;
    while (at + 4 <= d.size()) {
        const std::uint32_t size = sdt::u32(d.data() + at);
        if (size == 0)
            return at + 4 == d.size() ? paths : 0;
        if (size < 8 || at + 4 + size > d.size() || paths == 24)
            return 0;
        const std::uint32_t count = sdt::u16(d.data() + at + 4), flags = sdt::u16(d.data() + at + 6);
        const std::uint32_t want = STRIDE[flags >> 14] * count + (flags & 0x4000 ? 4 : 10);
        if (size != want)
            return 0;
        for (std::uint32_t k = 0; eyes && k < count; k++) {
            const std::uint8_t *key = d.data() + at + (flags & 0x4000 ? 8 : 14) + STRIDE[flags >> 14] * k;
            eyes->push_back({static_cast<std::int16_t>(sdt::u16(key)), static_cast<std::int16_t>(sdt::u16(key + 4))});
        }
        paths++;
        *keys += static_cast<int>(count);
        at += (size & ~3u) + 4;
    }
    return 0;
}

} // namespace

// Camera paths of the stages and the common archive's cut list: the stage
// loader's parse and the project's block-list reader agree with the manifest.
TEST(Archives, CameraPathsParse)
{
    for (const row &p : sdt::manifest_rows("paths")) {
        archive a(p[0]);
        const bytes e = a.entry(static_cast<std::uint32_t>(sdt::num(p[1])));
        int keys = 0;
        EXPECT_EQ(parse_paths(e, &keys), sdt::num(p[2])) << p[0];
        EXPECT_EQ(keys, sdt::num(p[3])) << p[0];
        const std::uint8_t *blocks[32];
        EXPECT_EQ(block_list_ptrs(e.data(), e.size(), blocks, 32), sdt::num(p[2])) << p[0];
    }
    archive common("DFS1/G_COMM_E.DFS");
    const std::uint8_t *cuts[32];
    const bytes e = common.entry(0);
    EXPECT_GT(block_list_ptrs(e.data(), e.size(), cuts, 24), 20) << "more than the 20 cuts below which built-in ones serve";
}

// No camera comes near a dancer: seen from above, every eye of a stage's
// paths (the round's opening, and the stage's shots) keeps the clearance
// from both dancers' spots, and so does every eye of the common cuts with
// their centre on either dancer (winner, loser, turn, finale and Dance
// View shots; a mirrored cut on one side is the cut on the other).
TEST(Archives, CamerasKeepClearOfTheDancers)
{
    const double spots[2][2] = {{-SD_DANCER_SPOT_X, 0}, {SD_DANCER_SPOT_X, 0}};
    auto nearest = [&](const std::vector<eye_xz> &eyes, const double centre[2]) {
        double least = 1e9;
        for (const eye_xz &e : eyes)
            for (const auto &s : spots)
                least = std::min(least, std::hypot(e[0] + centre[0] - s[0], e[1] + centre[1] - s[1]));
        return least;
    };
    const double middle[2] = {0, 0};
    int walked = 0;
    for (const row &p : sdt::manifest_rows("paths")) {
        SCOPED_TRACE(p[0]);
        archive a(p[0]);
        std::vector<eye_xz> eyes;
        int keys = 0;
        ASSERT_GT(parse_paths(a.entry(static_cast<std::uint32_t>(sdt::num(p[1]))), &keys, &eyes), 0);
        if (p[0] == "DFS1/G_COMM_E.DFS")
            for (const auto &dancer : spots)
                EXPECT_GE(nearest(eyes, dancer), SD_CAMERA_CLEARANCE) << "a cut on the dancer at " << dancer[0];
        else
            EXPECT_GE(nearest(eyes, middle), SD_CAMERA_CLEARANCE);
        walked++;
    }
    EXPECT_EQ(walked, SD_STAGES + 1) << "every stage's paths and the common cuts";
}

// Entry order as the loaders expect it: a stage's overlay first ("DBI_"),
// its sound bank second, and its model the first raw entry that reads as
// one (1..64 nodes); a dancer's overlay first, its atlas the first picture
// of 256 x 256 indexed texels; a mesh file's model then clips; the common
// sheet with a palette TIM of 16 colours a row at entry 4.
TEST(Archives, EntriesWhereTheLoadersLook)
{
    for (int s = 0; s < SD_STAGES; s++) {
        const std::string path = sd_stage_path(s);
        archive a(path);
        const bytes overlay = a.entry(0);
        ASSERT_GE(overlay.size(), 16u);
        EXPECT_EQ(std::memcmp(overlay.data(), "DBI_", 4), 0);
        velk_sedt sedt;
        const bytes bank = a.entry(1);
        ASSERT_EQ(sedt_open(&sedt, bank.data(), bank.size()), 1);
        sedt_close(&sedt);
        int model = -1;
        for (std::uint32_t i = 0; i < a.dfs.count && model < 0; i++) {
            const bytes e = a.entry(i);
            if (e.size() >= 4 && sdt::u32(e.data()) == 16)
                continue; // a picture
            if (sedt_open(&sedt, e.data(), e.size())) {
                sedt_close(&sedt);
                continue; // a sound bank
            }
            const std::uint32_t n = e.size() > 7 ? sdt::u32(e.data()) : 0;
            if (n >= 1 && n <= 64 && e.size() >= 16 * n + 4)
                model = static_cast<int>(i);
        }
        EXPECT_EQ(model, sdt::num(sdt::manifest_rows_of("models", path)[0][1])) << path;
    }
    for (int d = 0; d < SD_DANCERS; d++) {
        archive a(sd_dancer_texture_path(d, 0, 0));
        // The loading page's picture and name plate lead, then a label, then the overlay.
        for (int k = 0; k < SD_LOADING_PICTURES; k++) {
            const bytes e = a.entry(static_cast<std::uint32_t>(k));
            velk_texture t{};
            ASSERT_EQ(velk_tim_decode(e.data(), e.size(), &t), 1) << d << " entry " << k;
            if (k == 0) {
                EXPECT_EQ(t.width, SD_LOADING_ART_W);
                EXPECT_EQ(t.height, SD_LOADING_ART_H);
            }
            velk_texture_free(&t);
        }
        EXPECT_EQ(std::memcmp(a.entry(SD_LOADING_PICTURES).data(), "DBI_", 4), 0);
        int atlas = -1;
        for (std::uint32_t i = 0; i < a.dfs.count && atlas < 0; i++) {
            const bytes e = a.entry(i);
            velk_texture t{};
            if (velk_tim_decode(e.data(), e.size(), &t) && t.format == 0 && t.width == 256 && t.height == 256 &&
                t.palette_rows > 0)
                atlas = static_cast<int>(i);
            velk_texture_free(&t);
        }
        EXPECT_EQ(atlas, SD_LOADING_PICTURES + 1);
        archive mesh(sd_dancer_mesh_path(d, 0));
        EXPECT_EQ(mesh.dfs.count, d == SD_COMPANION_DANCER ? 3u : 2u); // the model, the clips, a companion
    }
    archive common("DFS1/G_COMM_E.DFS");
    const bytes sheet = common.entry(1), palette = common.entry(4);
    velk_texture t{};
    ASSERT_EQ(velk_tim_decode(sheet.data(), sheet.size(), &t), 1);
    ASSERT_GT(palette.size(), 23u);
    EXPECT_EQ(sdt::u32(palette.data()), 16u);
    EXPECT_TRUE(sdt::u32(palette.data() + 4) & 8);
    EXPECT_EQ(sdt::u16(palette.data() + 16), 16u);
    const std::uint32_t rows = sdt::u16(palette.data() + 18);
    EXPECT_GE(rows, 1u);
    EXPECT_LE(rows, static_cast<std::uint32_t>(t.palette_rows));
    EXPECT_GE(palette.size(), rows * 32 + 20);
    velk_texture_free(&t);
}
