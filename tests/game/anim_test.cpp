// Clips: the sample disc's animation archives against their manifest and design
// value for value, every delta escape, damaged and edge-case archives, sampling
// and loop points, the dancer look-ups, hidden nodes and the fixed-point hinge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "game/anim.h"
#include "model/model_fixture.h"
#include "util/mem.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct anim_holder {
    velk_anim *a;
    anim_holder() : a(static_cast<velk_anim *>(velk_calloc(1, sizeof(velk_anim)))) {}
    ~anim_holder()
    {
        velk_anim_free(a);
        velk_free(a);
    }
    anim_holder(const anim_holder &) = delete;
    anim_holder &operator=(const anim_holder &) = delete;
};

// Channel k of a clip at a frame, through the samplers.
std::int32_t value(const velk_anim_clip *c, int k, int f)
{
    if (k < 3) {
        std::int32_t t[3];
        velk_anim_root(c, f, t);
        return t[k];
    }
    std::int16_t e[3];
    velk_anim_group_euler(c, (k - 3) / 3, f, e);
    return e[(k - 3) % 3];
}

void expect_clip(const velk_anim_clip *c, const sd_clip &want)
{
    ASSERT_EQ(c->frames, want.frames);
    EXPECT_EQ(c->speed, want.speed);
    ASSERT_EQ(c->node_count, want.node_ids.size());
    EXPECT_EQ(c->channel_count, static_cast<int>(want.channels.size()));
    for (std::size_t g = 0; g < want.node_ids.size(); g++)
        EXPECT_EQ(c->node_ids[g], want.node_ids[g]);
    for (std::size_t k = 0; k < want.channels.size(); k++) {
        ASSERT_EQ(c->channels[k].count, want.frames) << "channel " << k;
        for (int f = 0; f < want.frames; f++)
            ASSERT_EQ(value(c, static_cast<int>(k), f), want.channels[k][static_cast<std::size_t>(f)])
                << "channel " << k << " frame " << f;
    }
    EXPECT_EQ(c->wrap, want.wrap);
    EXPECT_EQ(c->no_wrap, want.no_wrap ? 1 : 0);
    EXPECT_EQ(c->flag2, want.flag2 ? 1 : 0);
    EXPECT_EQ(c->list[0], static_cast<int>(want.list.size()) + 1);
    for (std::size_t i = 0; i < want.list.size(); i++)
        EXPECT_EQ(c->list[1 + i], want.list[i]);
    ASSERT_EQ(c->event_count, want.events.size());
    for (std::size_t e = 0; e < want.events.size(); e++) {
        EXPECT_EQ(static_cast<std::uint16_t>(c->events[e].kind), want.events[e][0]);
        EXPECT_EQ(static_cast<std::uint16_t>(c->events[e].frame), want.events[e][1]);
        EXPECT_EQ(static_cast<std::uint16_t>(c->events[e].arg), want.events[e][2]);
    }
}

// Which escapes the clips' deltas need: a translation step outside a signed
// byte, an angle step outside -120..119.
void escapes(const std::vector<sd_clip> &clips, bool *wide_translation, bool *wide_angle)
{
    for (const sd_clip &c : clips)
        for (std::size_t k = 0; k < c.channels.size(); k++)
            for (std::size_t f = 1; f < c.channels[k].size(); f++) {
                const std::int32_t d = c.channels[k][f] - c.channels[k][f - 1];
                if (k < 3 && (d < -127 || d > 127))
                    *wide_translation = true;
                if (k >= 3 && (d < -120 || d > 119))
                    *wide_angle = true;
            }
}

TEST(Anim, SampleDiscClipsMatchTheirManifestAndDesign)
{
    std::map<std::string, std::vector<sdt::row>> by_archive;
    for (const sdt::row &r : sdt::manifest_rows("clips"))
        by_archive[r[0]].push_back(r);
    ASSERT_EQ(by_archive.size(), static_cast<std::size_t>(2 * SD_DANCERS));
    bool wide_translation = false, wide_angle = false;
    for (const auto &[path, rows] : by_archive) {
        SCOPED_TRACE(path);
        const mdt::model_source src = mdt::source_of(path);
        ASSERT_GE(src.dancer, 0);
        const int nodes = sd_dancer_clip_groups(src.dancer, src.costume);
        const std::vector<sd_clip> design = sd_dancer_clips(src.dancer, src.costume, nodes);
        escapes(design, &wide_translation, &wide_angle);
        const bytes data = mdt::entry(path, static_cast<int>(sdt::num(rows[0][1])));
        anim_holder h;
        ASSERT_EQ(velk_anim_load(h.a, data.data(), data.size()), 1);
        ASSERT_EQ(h.a->clip_count, static_cast<int>(rows.size()));
        for (const sdt::row &r : rows) {
            const velk_anim_clip *c = &h.a->clips[sdt::num(r[2])];
            SCOPED_TRACE(r[2]);
            EXPECT_EQ(c->frames, sdt::num(r[3]));
            EXPECT_EQ(c->node_count, sdt::num(r[4]));
            EXPECT_EQ(c->event_count, sdt::num(r[5]));
            expect_clip(c, design[static_cast<std::size_t>(sdt::num(r[2]))]);
        }
    }
    // The disc's angles need the 12-bit escape; the fixture below covers the rest.
    EXPECT_TRUE(wide_angle);
    (void)wide_translation;
}

// Every delta form: a signed byte and the 0x80 escape with a big-endian
// 16-bit step for translations; byte - 120 and the 0xF0 escape for angles.
TEST(Anim, EveryDeltaEscapeDecodes)
{
    sd_clip c{};
    c.frames = 9;
    c.speed = 0; // read as 1
    c.node_ids = {7};
    c.channels.assign(6, {});
    c.channels[0] = {0, 127, 0, -127, -255, 32512, 0, -32768, -32768 + 127};
    c.channels[1] = {-5, -133, 0, 128, 1, 2, 3, 4, 5};
    c.channels[2] = {100, 100, 100, 100, 100, 100, 100, 100, 100};
    c.channels[3] = {0, 119, -1, -2049, -2, 2045, -3, 117, 237};
    c.channels[4] = {4000, 4100, 2052, 4099, 4000, 3879, 3880, 5927, 3879};
    c.channels[5] = {-32000, -29953, -32001, -31881, -31881, -31881, -31881, -31881, -31881};
    c.events = {{1, 3, 4}, {2, 65535, 9}};
    sd_bytes data = sd_anim_build({c});
    ASSERT_FALSE(data.empty());
    const auto has = [&](std::initializer_list<std::uint8_t> seq) {
        return std::search(data.begin(), data.end(), seq.begin(), seq.end()) != data.end();
    };
    EXPECT_TRUE(has({0x80, 0x7F, 0xFF})); // +32767 as a big-endian 16-bit step
    EXPECT_TRUE(has({0xF8, 0x00}));       // -2048
    EXPECT_TRUE(has({0xF7, 0xFF}));       // 2047
    anim_holder h;
    ASSERT_EQ(velk_anim_load(h.a, data.data(), data.size()), 1);
    ASSERT_EQ(h.a->clip_count, 1);
    c.speed = 1;
    expect_clip(&h.a->clips[0], c);
    EXPECT_EQ(h.a->clips[0].events[1].frame, -1); // 65535 kept as a signed 16-bit value
}

// A hand-made clip block: its channels given as raw delta bytes.
bytes channel(std::int16_t initial, bytes deltas)
{
    bytes b;
    const std::size_t l = 4 + deltas.size();
    b.push_back(static_cast<std::uint8_t>(l));
    b.push_back(static_cast<std::uint8_t>(l >> 8));
    b.push_back(static_cast<std::uint8_t>(initial));
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(initial) >> 8));
    b.insert(b.end(), deltas.begin(), deltas.end());
    return b;
}

void put32(bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

bytes block(int frames, int speed, int nodes, const std::vector<bytes> &channels, const bytes &extra)
{
    bytes b(12, 0);
    b[8] = static_cast<std::uint8_t>(frames);
    b[10] = static_cast<std::uint8_t>(speed);
    b[11] = static_cast<std::uint8_t>(nodes);
    for (int i = 0; i < nodes; i++)
        b.push_back(static_cast<std::uint8_t>(i));
    while (b.size() % 4)
        b.push_back(0);
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 4));
    const std::size_t area = b.size();
    b.resize(area + 4, 0);
    for (const bytes &c : channels)
        b.insert(b.end(), c.begin(), c.end());
    while (b.size() % 4)
        b.push_back(0);
    put32(b, area, static_cast<std::uint32_t>(b.size() - area));
    b.insert(b.end(), extra.begin(), extra.end());
    put32(b, 0, static_cast<std::uint32_t>(b.size() - 4));
    return b;
}

TEST(Anim, DamagedAndEdgeArchives)
{
    anim_holder h;
    // A node count byte of 200 reads as 128 nodes and 387 channels; with no
    // channel data every channel samples as 0.
    bytes b = block(5, 3, 200, {}, {});
    ASSERT_EQ(velk_anim_load(h.a, b.data(), b.size()), 1);
    EXPECT_EQ(h.a->clips[0].node_count, 128);
    EXPECT_EQ(h.a->clips[0].channel_count, 387);
    EXPECT_EQ(value(&h.a->clips[0], 386, 2), 0);
    velk_anim_free(h.a);
    // An escape cut off by the channel's end ends its values; a channel whose
    // length word runs past the data ends the pass (its values are missing).
    const std::vector<bytes> chans = {channel(10, {5, 0x80, 0x01}), channel(0, {1}), channel(0, {}),
                                      channel(50, {121, 0xF8}), channel(7, {0xF7, 0xFF, 122}), channel(-1, {})};
    b = block(4, 1, 1, chans, {});
    ASSERT_EQ(velk_anim_load(h.a, b.data(), b.size()), 1);
    const velk_anim_clip *c = &h.a->clips[0];
    EXPECT_EQ(c->channels[0].count, 2);
    EXPECT_EQ(value(c, 0, 3), 15);
    EXPECT_EQ(c->channels[3].count, 2);
    EXPECT_EQ(value(c, 3, 1), 51);
    EXPECT_EQ(value(c, 4, 1), 2054);
    EXPECT_EQ(value(c, 4, 2), 2056);
    velk_anim_free(h.a);
    bytes cut = b;
    cut[12 + 4 + 4 + 7 + 5 + 4] = 0xFF; // channel 3's length: past the data
    ASSERT_EQ(velk_anim_load(h.a, cut.data(), cut.size()), 1);
    EXPECT_EQ(h.a->clips[0].channels[2].count, 1);
    EXPECT_EQ(h.a->clips[0].channels[3].count, 0);
    EXPECT_EQ(h.a->clips[0].channels[5].count, 0);
    EXPECT_EQ(value(&h.a->clips[0], 4, 0), 0);
    velk_anim_free(h.a);
    // The channel area's word at block + 4 + d past the data: no channels, no
    // extra area, the clip still counts.
    bytes far = b;
    put32(far, 4, 0x7FFFFFF0);
    ASSERT_EQ(velk_anim_load(h.a, far.data(), far.size()), 1);
    EXPECT_EQ(h.a->clips[0].channels[0].count, 0);
    EXPECT_EQ(value(&h.a->clips[0], 0, 0), 0);
    velk_anim_free(h.a);
    // A channel area named past the clip's own block (here the next clip's) is
    // not read: the clip keeps no channels, the next one is whole.
    bytes pair = b;
    pair.insert(pair.end(), b.begin(), b.end());
    put32(pair, 4, static_cast<std::uint32_t>(b.size() + 16 - 4));
    ASSERT_EQ(velk_anim_load(h.a, pair.data(), pair.size()), 1);
    ASSERT_EQ(h.a->clip_count, 2);
    EXPECT_EQ(h.a->clips[0].channels[0].count, 0);
    EXPECT_EQ(h.a->clips[1].channels[0].count, 2);
    velk_anim_free(h.a);
    // An empty entry: the next block begins 16 bytes on; a second empty
    // entry ends the archive.
    bytes two(16, 0);
    two.insert(two.end(), b.begin(), b.end());
    two.insert(two.end(), 20, 0);
    two.insert(two.end(), b.begin(), b.end());
    ASSERT_EQ(velk_anim_load(h.a, two.data(), two.size()), 1);
    EXPECT_EQ(h.a->clip_count, 1);
    velk_anim_free(h.a);
    // At most 128 clips; every cut of an archive gives the clips read so far.
    bytes many;
    for (int i = 0; i < 130; i++)
        many.insert(many.end(), b.begin(), b.end());
    ASSERT_EQ(velk_anim_load(h.a, many.data(), many.size()), 1);
    EXPECT_EQ(h.a->clip_count, 128);
    velk_anim_free(h.a);
    const bytes disc = mdt::entry(sd_dancer_mesh_path(2, 0), 1);
    int last = 0;
    for (std::size_t len = 0; len < disc.size(); len += 1 + len / 7) {
        velk_anim_load(h.a, disc.data(), len);
        EXPECT_GE(h.a->clip_count, last);
        last = h.a->clip_count;
        velk_anim_free(h.a);
    }
    EXPECT_EQ(velk_anim_load(h.a, nullptr, 0), 0);
    EXPECT_EQ(velk_anim_load(h.a, disc.data(), 7), 0);
}

TEST(Anim, SamplingAndLoopPoints)
{
    sd_clip c{};
    c.frames = 30;
    c.speed = 2;
    c.node_ids = {4, 9, 4};
    c.channels.assign(12, std::vector<std::int32_t>(30));
    for (int f = 0; f < 30; f++) {
        c.channels[0][static_cast<std::size_t>(f)] = f * 3;
        c.channels[6][static_cast<std::size_t>(f)] = 100 + f;
        c.channels[9][static_cast<std::size_t>(f)] = -f;
    }
    c.wrap = 10;
    const sd_bytes data = sd_anim_build({c});
    anim_holder h;
    ASSERT_EQ(velk_anim_load(h.a, data.data(), data.size()), 1);
    velk_anim_clip *clip = &h.a->clips[0];
    EXPECT_EQ(value(clip, 0, 1000), 87); // past the end: the 30th value
    EXPECT_EQ(value(clip, 0, -1), 0);
    EXPECT_EQ(value(clip, 0, 29), 87);
    std::int16_t e[3];
    ASSERT_EQ(velk_anim_node_euler(clip, 9, 5, e), 1);
    EXPECT_EQ(e[0], 105);
    ASSERT_EQ(velk_anim_node_euler(clip, 4, 5, e), 1); // the first group of node 4
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(velk_anim_node_euler(clip, 5, 5, e), 0);
    std::int32_t t[3], s[3];
    EXPECT_EQ(velk_anim_node_trs(clip, 9, 0, t, s), 0); // a disc clip has none
    std::int32_t tx[2] = {11, 22};
    velk_anim_track trs[18] = {};
    trs[6] = {tx, 2};
    clip->trs = trs;
    ASSERT_EQ(velk_anim_node_trs(clip, 9, 5, t, s), 1);
    EXPECT_EQ(t[0], 22);
    EXPECT_EQ(t[1], 0);
    EXPECT_EQ(s[2], 4096);
    clip->trs = nullptr;
    // Loop points: frame count 60 and wrap offset 10 (through the record).
    clip->frames = 60;
    const struct {
        int a, b, wraps;
    } cases[] = {{45, 55, 1}, {40, 45, 0}, {0, 59, 1}, {0, 49, 0}, {49, 50, 1}, {50, 49, 0}, {-1, 0, 0}};
    for (const auto &k : cases)
        EXPECT_EQ(velk_clip_wrapped(clip, k.a, k.b), k.wraps) << k.a << " to " << k.b;
    clip->no_wrap = 1;
    EXPECT_EQ(velk_clip_wrapped(clip, 45, 55), 0);
    clip->no_wrap = 0;
    clip->frames = 0;
    EXPECT_EQ(velk_clip_wrapped(clip, 45, 55), 0);
    EXPECT_EQ(velk_clip_wrapped(nullptr, 45, 55), 0);
}

TEST(Anim, DancerLookUpsAndHiddenNodes)
{
    mdt::content_begin();
    mdt::add_dancer(3, "GEMI")->scale = 200;
    velk_character_rec *m = mdt::add_dancer(4, "MAPP");
    m->node_map_present = 1;
    for (int i = 0; i < 30; i++)
        m->node_map[i] = static_cast<std::int8_t>(29 - i);
    velk_content_publish();
    EXPECT_EQ(velk_char_scale("GEMI"), 200);
    EXPECT_EQ(velk_char_scale("NONE"), 131);
    EXPECT_EQ(velk_char_scale(nullptr), 131);
    int count = -1;
    EXPECT_EQ(velk_char_node_map("GEMI", &count), nullptr);
    EXPECT_EQ(count, 0);
    const std::int8_t *map = velk_char_node_map("MAPP", &count);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(count, 30);
    EXPECT_EQ(map[1], 28);
    // Hidden nodes: the second root's subtree.
    sd_model model;
    model.nodes.push_back(sd_mnode_make(-1, SD_NODE_EMPTY, 0, 0, 0));
    model.nodes.push_back(sd_mnode_make(0, SD_NODE_EMPTY, 0, 0, 0));
    model.nodes.push_back(sd_mnode_make(-1, SD_NODE_EMPTY, 0, 0, 0));
    model.nodes.push_back(sd_mnode_make(2, SD_NODE_EMPTY, 0, 0, 0));
    model.nodes.push_back(sd_mnode_make(3, SD_NODE_EMPTY, 0, 0, 0));
    model.nodes.push_back(sd_mnode_make(1, SD_NODE_EMPTY, 0, 0, 0));
    sd_bytes data = sd_model_build(model, nullptr);
    velk_mesh *mesh = static_cast<velk_mesh *>(velk_calloc(1, sizeof(velk_mesh)));
    ASSERT_EQ(velk_mesh_load(mesh, data.data(), data.size()), 1);
    std::uint8_t out[6];
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(velk_char_hidden_nodes(mesh, "GEMI", out), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 0}));
    velk_mesh_free(mesh);
    model.nodes[2].parent = 0; // a single root
    data = sd_model_build(model, nullptr);
    ASSERT_EQ(velk_mesh_load(mesh, data.data(), data.size()), 1);
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(velk_char_hidden_nodes(mesh, nullptr, out), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), std::vector<std::uint8_t>(6, 0));
    velk_mesh_free(mesh);
    velk_free(mesh);
}

// The console's hinge: at angle 0 it gives the rest transforms of the node and
// its subtree; at a quarter turn it follows the float product parent x T x Rx x R x S.
TEST(Anim, HingeTurnsASubtree)
{
    const bytes data = mdt::entry(sd_dancer_mesh_path(6, 0), 0);
    velk_mesh *mesh = static_cast<velk_mesh *>(velk_calloc(1, sizeof(velk_mesh)));
    ASSERT_EQ(velk_mesh_load(mesh, data.data(), data.size()), 1);
    const sd_model d = sd_dancer_model(6, 0);
    int upper = -1; // the left upper arm: a child of the torso with two descendants
    for (std::size_t i = 0; i < d.nodes.size() && upper < 0; i++)
        if (d.nodes[i].parent == 1 && d.nodes[i].kind == SD_NODE_MESH && d.nodes[i].trans[0] < 0)
            upper = static_cast<int>(i);
    ASSERT_GT(upper, 1);
    velk_gte_matrix out[128] = {};
    std::uint8_t marks[128];
    velk_mesh_gte_hinge_x(mesh, upper, 0, out, marks);
    int marked = 0;
    for (int i = 0; i < mesh->node_count; i++) {
        const bool in_subtree = i == upper || d.nodes[static_cast<std::size_t>(i)].parent == upper ||
                                (d.nodes[static_cast<std::size_t>(i)].parent > 0 &&
                                 d.nodes[static_cast<std::size_t>(d.nodes[static_cast<std::size_t>(i)].parent)].parent == upper);
        EXPECT_EQ(marks[i], in_subtree ? 1 : 0) << i;
        marked += marks[i];
        if (in_subtree) {
            EXPECT_EQ(std::memcmp(out[i].m, mesh->gte_scaled[i].m, sizeof out[i].m), 0) << i;
            EXPECT_EQ(std::memcmp(out[i].t, mesh->gte_scaled[i].t, sizeof out[i].t), 0) << i;
        }
    }
    EXPECT_EQ(marked, 3);
    velk_mesh_gte_hinge_x(mesh, upper, 1024, out, marks);
    std::vector<velk_mat4> world(static_cast<std::size_t>(mesh->node_count));
    const velk_mesh_node &n = mesh->nodes[upper];
    world[static_cast<std::size_t>(upper)] =
        mat_mul(mesh->nodes[n.parent].rest,
                mat_mul(mat_translate(static_cast<float>(n.trans[0]), static_cast<float>(n.trans[1]),
                                      static_cast<float>(n.trans[2])),
                        mat_mul(mat_rotate_ps1(1024, 0, 0), mat_mul(mat_rotate_ps1(n.rot[0], n.rot[1], n.rot[2]),
                                                                     mat_scale(n.scale[0] / 4096.0f,
                                                                               n.scale[1] / 4096.0f,
                                                                               n.scale[2] / 4096.0f)))));
    for (int i = 0; i < mesh->node_count; i++) {
        if (!marks[i])
            continue;
        const int p = mesh->nodes[i].parent;
        if (i != upper)
            world[static_cast<std::size_t>(i)] = mat_mul(world[static_cast<std::size_t>(p)], velk_mesh_local(mesh, i));
        const velk_mat4 fixed = velk_gte_to_mat4(&out[i]);
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(fixed.m[4 * r + c], world[static_cast<std::size_t>(i)].m[4 * r + c], 3.0f / 4096) << i;
            EXPECT_NEAR(fixed.m[4 * r + 3], world[static_cast<std::size_t>(i)].m[4 * r + 3], 2.0f) << i;
        }
    }
    // A root has no parent to turn against: nothing happens.
    std::memset(marks, 7, sizeof marks);
    velk_mesh_gte_hinge_x(mesh, 0, 1024, out, marks);
    EXPECT_EQ(marks[0], 7);
    velk_mesh_free(mesh);
    velk_free(mesh);
}

} // namespace
