// Stages: the sample disc's stage archives against their manifest and design
// (texture places, model, camera paths), camera path blocks made by hand with
// their sampling and playhead, and palette cycling and texel moves in a renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/texture.h"
#include "model/model_fixture.h"
#include "model/stage.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct stage_holder {
    velk_stage *s;
    stage_holder() : s(static_cast<velk_stage *>(velk_calloc(1, sizeof(velk_stage)))) {}
    ~stage_holder()
    {
        velk_stage_free(s);
        velk_free(s);
    }
    stage_holder(const stage_holder &) = delete;
    stage_holder &operator=(const stage_holder &) = delete;
};

struct paths_holder {
    velk_cam_paths *p;
    paths_holder() : p(static_cast<velk_cam_paths *>(velk_calloc(1, sizeof(velk_cam_paths)))) {}
    ~paths_holder() { velk_free(p); }
    paths_holder(const paths_holder &) = delete;
    paths_holder &operator=(const paths_holder &) = delete;
};

TEST(Stage, SampleDiscStagesLoadToTheirManifestAndDesign)
{
    for (int st = 0; st < SD_STAGES; st++) {
        const std::string path = sd_stage_path(st);
        SCOPED_TRACE(path);
        stage_holder h;
        ASSERT_EQ(velk_stage_load(h.s, mdt::archive(path)), 1);
        // Pictures: entry, texels a word and the place inside the texture page.
        const auto pictures = sdt::manifest_rows_of("pictures", path);
        ASSERT_EQ(h.s->texture_count, static_cast<int>(pictures.size()));
        for (std::size_t k = 0; k < pictures.size(); k++) {
            const int bits = static_cast<int>(sdt::num(pictures[k][2]));
            const int x = static_cast<int>(sdt::num(pictures[k][6])), y = static_cast<int>(sdt::num(pictures[k][7]));
            const int per_word = bits == 4 ? 4 : bits == 8 ? 2 : 1;
            EXPECT_EQ(h.s->textures[k].entry, sdt::num(pictures[k][1]));
            EXPECT_EQ(h.s->textures[k].texels_per_word, per_word);
            EXPECT_EQ(h.s->origins[k].u, ((x & 63) * per_word));
            EXPECT_EQ(h.s->origins[k].v, y & 255);
        }
        const auto models = sdt::manifest_rows_of("models", path);
        ASSERT_EQ(models.size(), 1u);
        EXPECT_EQ(h.s->mesh.node_count, sdt::num(models[0][2]));
        // Camera paths: counts, and keys against the design.
        const auto rows = sdt::manifest_rows_of("paths", path);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(h.s->has_paths, 1);
        ASSERT_EQ(h.s->paths.count, sdt::num(rows[0][2]));
        const std::vector<sd_cam_path> design = sd_stage_paths(st);
        int keys = 0;
        for (int p = 0; p < h.s->paths.count; p++) {
            const velk_cam_path &got = h.s->paths.paths[p];
            const sd_cam_path &want = design[static_cast<std::size_t>(p)];
            keys += got.key_count;
            ASSERT_EQ(got.key_count, static_cast<int>(want.keys.size()));
            EXPECT_EQ(got.flags, want.flags);
            for (int k = 0; k < got.key_count; k++) {
                const sd_cam_key &wk = want.keys[static_cast<std::size_t>(k)];
                for (int c = 0; c < 3; c++) {
                    EXPECT_EQ(got.keys[k].eye[c], wk.eye[c]);
                    EXPECT_EQ(got.keys[k].target[c], want.flags & SD_CAM_TARGETS ? wk.target[c] : want.target[c]);
                }
                EXPECT_EQ(got.keys[k].has_fov, want.flags & SD_CAM_EXTRA ? 1 : 0);
                if (want.flags & SD_CAM_EXTRA) {
                    EXPECT_EQ(got.keys[k].fov, wk.extra);
                }
            }
        }
        EXPECT_EQ(keys, sdt::num(rows[0][3]));
        // The stage's binding for the faces walk.
        velk_face_texmap t{};
        velk_stage_face_texmap(h.s, &t);
        EXPECT_EQ(t.flags, std::uint32_t{VELK_TEXMAP_STAGE});
        EXPECT_EQ(t.slot_count, h.s->texture_count);
        EXPECT_EQ(t.ids, h.s->texture_ids);
        EXPECT_EQ(t.origins, h.s->origins);
    }
    stage_holder h;
    EXPECT_EQ(velk_stage_load(h.s, nullptr), 0);
}

void put16(bytes &b, int v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(bytes &b, std::uint32_t v)
{
    put16(b, static_cast<int>(v & 0xFFFF));
    put16(b, static_cast<int>(v >> 16));
}

// One block: eye-only keys with a shared target (eye = (k, 2k, 3k)), padded
// to the next block's start (the size rounded down to a word, plus 4).
bytes eye_block(int keys, int speed = 0)
{
    bytes b;
    const std::uint32_t size = 6u * static_cast<std::uint32_t>(keys) + 10;
    put32(b, size);
    put16(b, keys);
    put16(b, speed);
    for (int c = 0; c < 3; c++)
        put16(b, 100 + c);
    for (int k = 0; k < keys; k++)
        for (int c = 0; c < 3; c++)
            put16(b, k * (c + 1));
    b.resize((size & ~3u) + 4);
    return b;
}

bytes list(const std::vector<bytes> &blocks)
{
    bytes out;
    for (const bytes &b : blocks)
        out.insert(out.end(), b.begin(), b.end());
    put32(out, 0);
    return out;
}

TEST(Stage, CameraPathBlocks)
{
    paths_holder h;
    // Three eye-only keys: size 28, the next block 32 bytes on.
    bytes three = eye_block(3);
    EXPECT_EQ(three.size(), 32u);
    bytes data = list({three, three});
    ASSERT_EQ(velk_cam_parse(h.p, data.data(), data.size()), 2);
    EXPECT_EQ(h.p->paths[1].key_count, 3);
    EXPECT_EQ(h.p->paths[1].keys[2].eye[2], 6);
    EXPECT_EQ(h.p->paths[1].keys[2].target[0], 100);
    EXPECT_EQ(h.p->paths[1].keys[2].has_fov, 0);
    // Two keys: size 22, and the next block starts 24 bytes on, inside the
    // last key (whose eye z is then the low half of the next size word).
    data.clear();
    put32(data, 22);
    put16(data, 2);
    put16(data, 0);
    for (int v : {100, 101, 102, 10, 11, 12, 20, 21})
        put16(data, v);
    put16(data, 0); // key 1's eye z, and the zero word's low half
    put16(data, 0);
    ASSERT_EQ(data.size(), 28u);
    ASSERT_EQ(velk_cam_parse(h.p, data.data(), data.size()), 1);
    EXPECT_EQ(h.p->paths[0].keys[1].eye[1], 21);
    // Per-key targets and field of view: 14-byte keys, size 14 k + 4.
    data.clear();
    put32(data, 14 * 2 + 4);
    put16(data, 2);
    put16(data, 0xC000 | 7);
    for (int k = 0; k < 2; k++)
        for (int v = 0; v < 7; v++)
            put16(data, 10 * k + v);
    put32(data, 0);
    ASSERT_EQ(velk_cam_parse(h.p, data.data(), data.size()), 1);
    EXPECT_EQ(h.p->paths[0].keys[1].target[2], 15);
    EXPECT_EQ(h.p->paths[0].keys[1].fov, 16);
    EXPECT_EQ(h.p->paths[0].keys[1].has_fov, 1);
    float eye[3], target[3], view = -1;
    ASSERT_EQ(velk_cam_sample(h.p, 0, eye, target, &view, 0.5f), 1);
    EXPECT_FLOAT_EQ(eye[0], 5.0f);
    EXPECT_FLOAT_EQ(target[0], 8.0f);
    EXPECT_FLOAT_EQ(view, 11.0f);

    // Refused lists give no paths at all.
    std::vector<std::pair<const char *, bytes>> bad;
    bytes stray = list({three});
    stray.push_back(0);
    bad.push_back({"stray byte after the list", stray});
    bytes mismatch = list({three});
    mismatch[4] = 4; // key count 4 no longer matches the size
    bad.push_back({"size and key count disagree", mismatch});
    bytes small = list({three});
    small[0] = 4;
    bad.push_back({"size below 8", small});
    bytes past = three; // no zero word and the block runs on
    past.resize(20);
    bad.push_back({"block past the data", past});
    bad.push_back({"25 paths", list(std::vector<bytes>(25, three))});
    for (const auto &b : bad) {
        EXPECT_EQ(velk_cam_parse(h.p, b.second.data(), b.second.size()), 0) << b.first;
        EXPECT_EQ(h.p->count, 0) << b.first;
    }
    data = list(std::vector<bytes>(24, three));
    EXPECT_EQ(velk_cam_parse(h.p, data.data(), data.size()), 24);
    // The list may end at the last block's step without a zero word.
    EXPECT_EQ(velk_cam_parse(h.p, three.data(), three.size()), 1);
}

TEST(Stage, SamplingAndThePlayhead)
{
    paths_holder h;
    // 600 keys keep 512: the path samples over those.
    const bytes data = list({eye_block(1), eye_block(600), eye_block(4)});
    ASSERT_EQ(velk_cam_parse(h.p, data.data(), data.size()), 3);
    EXPECT_EQ(h.p->paths[1].key_count, 512);
    float eye[3], target[3];
    for (float t : {-1.0f, 0.0f, 0.7f, 5.0f}) {
        ASSERT_EQ(velk_cam_sample(h.p, 0, eye, target, nullptr, t), 1);
        EXPECT_EQ(eye[0], 0.0f) << t;
        EXPECT_EQ(target[1], 101.0f) << t;
    }
    ASSERT_EQ(velk_cam_sample(h.p, 1, eye, target, nullptr, 1.0f), 1);
    EXPECT_FLOAT_EQ(eye[2], 3.0f * 511);
    ASSERT_EQ(velk_cam_sample(h.p, 2, eye, target, nullptr, 0.5f), 1);
    EXPECT_FLOAT_EQ(eye[1], 3.0f); // key 1.5 of 0..3: eye y = 2 x 1.5
    EXPECT_EQ(velk_cam_sample(h.p, 3, eye, target, nullptr, 0.5f), 0);
    EXPECT_EQ(velk_cam_sample(h.p, -1, eye, target, nullptr, 0.5f), 0);

    // Speed 0 advances 384 a call: a 4-key path takes 32 calls to move on,
    // and after the last path comes path 0.
    velk_cam_playhead ph{};
    velk_cam_playhead_start(&ph, 2);
    int calls = 1;
    while (!velk_cam_playhead_advance(&ph, h.p))
        calls++;
    EXPECT_EQ(calls, 32);
    EXPECT_EQ(ph.path, 0);
    EXPECT_EQ(ph.position, 0u);
    // A one-key path spans 4096.
    EXPECT_EQ(velk_cam_playhead_advance(&ph, h.p), 0);
    ASSERT_EQ(velk_cam_playhead_sample(&ph, h.p, eye, target, nullptr), 1);
    EXPECT_EQ(eye[0], 0.0f);
    for (int i = 0; i < 9; i++)
        velk_cam_playhead_advance(&ph, h.p);
    EXPECT_EQ(ph.path, 0);
    EXPECT_EQ(velk_cam_playhead_advance(&ph, h.p), 1); // 11 x 384 passes 4096
    EXPECT_EQ(ph.path, 1);
    EXPECT_EQ(ph.position, 11u * 384 - 4096);
    // A path's own speed, sampled at the playhead.
    const bytes fast = list({eye_block(3, 2048)});
    ASSERT_EQ(velk_cam_parse(h.p, fast.data(), fast.size()), 1);
    velk_cam_playhead_start(&ph, 0);
    velk_cam_playhead_advance(&ph, h.p);
    ASSERT_EQ(velk_cam_playhead_sample(&ph, h.p, eye, target, nullptr), 1);
    EXPECT_FLOAT_EQ(eye[2], 1.5f); // half a key span: eye z 0 .. 3
    velk_cam_playhead_start(&ph, 5);
    EXPECT_EQ(velk_cam_playhead_advance(&ph, h.p), 0);
    EXPECT_EQ(velk_cam_playhead_sample(&ph, h.p, eye, target, nullptr), 0);
}

// The first 16 colours of a palette row of an archive picture.
std::vector<std::uint16_t> row_of(velk_archive *a, int entry, int row)
{
    velk_texture t{};
    EXPECT_EQ(velk_archive_texture(a, entry, &t), 1);
    std::vector<std::uint16_t> out(16);
    if (t.palette && row < t.palette_rows)
        std::memcpy(out.data(), t.palette + static_cast<std::size_t>(row) * VELK_PALETTE_ROW, 32);
    velk_texture_free(&t);
    return out;
}

std::vector<std::uint16_t> shown(velk_gfx *gfx, int id, int row)
{
    const velk_texture *t = velk_gfx_texture(gfx, id);
    return std::vector<std::uint16_t>(t->palette + static_cast<std::size_t>(row) * VELK_PALETTE_ROW,
                                      t->palette + static_cast<std::size_t>(row) * VELK_PALETTE_ROW + 16);
}

TEST(Stage, PaletteCyclingAndTexelMoves)
{
    // The first stage's entry 2 (4-bit, two palette rows) is the target; its
    // row 1 and entry 3's rows 0 and 1 are the sources.
    const std::string path = sd_stage_path(0);
    velk_archive *a = mdt::archive(path);
    stage_holder h;
    ASSERT_EQ(velk_stage_load(h.s, a), 1);
    ASSERT_EQ(h.s->textures[0].entry, 2);
    velk_gfx *gfx = velk_gfx_create(1024, 512);
    velk_texture tex{};
    ASSERT_EQ(velk_archive_texture(a, 2, &tex), 1);
    const std::vector<std::uint8_t> pixels(tex.indexed, tex.indexed + tex.width * tex.height);
    const int width = tex.width;
    h.s->texture_ids[0] = velk_gfx_upload_texture(gfx, &tex);
    ASSERT_NE(h.s->texture_ids[0], 0);
    const int id = h.s->texture_ids[0];

    mdt::content_begin();
    velk_stage_rec *s = mdt::add_stage("CYC");
    velk_cycler &delays = s->cyclers[s->cycler_count++];
    delays.dst[0] = 2;
    delays.dst[1] = 0;
    delays.rows = 1;
    delays.first = 5;
    delays.source_count = 4;
    const std::uint8_t sources[4][2] = {{2, 1}, {3, 0}, {3, 1}, {3, 200}}; // the last is missing
    std::memcpy(delays.sources, sources, sizeof sources);
    const std::uint16_t d[4] = {10, 20, 30, 5};
    std::memcpy(delays.delays, d, sizeof d);
    velk_cycler &tiered = s->cyclers[s->cycler_count++];
    tiered = delays;
    tiered.dst[1] = 1;
    tiered.tier = 1;
    tiered.first = 0;
    tiered.step = 4;
    tiered.source_count = 2;
    tiered.sources[0][0] = 3; // entry 3's row 1, then its row 0
    tiered.sources[0][1] = 1;
    tiered.sources[1][1] = 0;
    velk_texel_move &m = s->texel_moves[s->texel_move_count++];
    const std::uint8_t move[8] = {2, 2, 0, 0, 4, 0, 2, 3}; // x2: 4 texels from (0, 0) to (8, 0), 3 rows
    std::memcpy(m.bytes, move, sizeof move);
    m.phase = 3;
    m.period = 50;
    velk_content_publish();

    velk_stage_anim anim{};
    ASSERT_EQ(velk_stage_anim_init(&anim, "CYC", &h.s->archive), 1);
    EXPECT_EQ(anim.slots[0][3], -1);
    EXPECT_EQ(anim.next_row, 5);
    const auto src0 = row_of(a, 2, 1), src1 = row_of(a, 3, 0), src2 = row_of(a, 3, 1), orig0 = row_of(a, 2, 0),
               orig1 = src0;
    ASSERT_NE(src0, src1);
    ASSERT_NE(src1, src2);
    // Delays 10, 20, 30, 5 (sum 65) from tick 5: source 0 at h mod 65 = 0,
    // 1 at 10, 2 at 30, the missing 3 at 60 (nothing shown), else nothing.
    const struct {
        int tick;
        const std::vector<std::uint16_t> *row0;
    } steps[] = {{4, &orig0}, {5, &src0}, {15, &src1}, {20, &src1}, {35, &src2}, {65, &src2}, {70, &src0}};
    for (const auto &st : steps) {
        velk_stage_anim_frame(&anim, h.s, gfx, st.tick, 1);
        EXPECT_EQ(shown(gfx, id, 0), *st.row0) << st.tick;
        // The tier cycler waits while the tier stays below 2.
        EXPECT_EQ(shown(gfx, id, 1), orig1) << st.tick;
    }
    // The tier passes 1 at tick 80: its cycler counts from there, a source each
    // 4 ticks.
    velk_stage_anim_frame(&anim, h.s, gfx, 80, 2);
    EXPECT_EQ(anim.tier_start, 80);
    EXPECT_EQ(shown(gfx, id, 1), src2);
    velk_stage_anim_frame(&anim, h.s, gfx, 84, 1);
    EXPECT_EQ(shown(gfx, id, 1), src1);
    // The stop flag halts the cycling.
    anim.stop = 1;
    velk_stage_anim_frame(&anim, h.s, gfx, 88, 1);
    EXPECT_EQ(shown(gfx, id, 1), src1);

    // The texel move ran at ticks where tick mod 50 = 3 (none yet); now at 103.
    const velk_texture *t = velk_gfx_texture(gfx, id);
    EXPECT_EQ(std::vector<std::uint8_t>(t->indexed + 8, t->indexed + 12),
              std::vector<std::uint8_t>(pixels.begin() + 8, pixels.begin() + 12));
    velk_stage_anim_frame(&anim, h.s, gfx, 103, 1);
    t = velk_gfx_texture(gfx, id);
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(std::vector<std::uint8_t>(t->indexed + y * width + 8, t->indexed + y * width + 12),
                  std::vector<std::uint8_t>(pixels.begin() + y * width + (y < 3 ? 0 : 8),
                                            pixels.begin() + y * width + (y < 3 ? 4 : 12)))
            << y;
    velk_stage_anim_free(&anim);
    velk_gfx_destroy(gfx);
}

} // namespace
