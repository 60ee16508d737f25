// The model check: slot states, [clips] rows, stand-ins and unused
// animations on models put together here, and its counts on models made by
// outside tools against what the Khronos validator and their JSON say.
#include "model/model_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/tools/mod_tool.h"
#include "model/gltf_dancer.h"
#include "model/gltf_fixture.h"
#include "support/fifo_guard.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

using findings = std::vector<std::pair<int, std::string>>;

void collect(void *user, int level, const char *text)
{
    static_cast<findings *>(user)->emplace_back(level, text);
}

// One triangle on one node and one animation a name (a translation of two keys).
std::vector<std::uint8_t> animated(const std::vector<std::string> &names)
{
    std::vector<std::uint8_t> bin = gft::triangle_bin();
    gft::put_floats(bin, {0, 1});
    gft::put_floats(bin, {0, 0, 0, 0, 1, 0});
    std::string anims;
    for (const std::string &n : names)
        anims += std::string(anims.empty() ? "" : ",") + R"({"name":")" + n +
                 R"(","samplers":[{"input":1,"output":2}],"channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]})";
    return gft::glb(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":68}],)"
                    R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":8},)"
                    R"({"buffer":0,"byteOffset":44,"byteLength":24}],)"
                    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
                    R"({"bufferView":1,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},)"
                    R"({"bufferView":2,"componentType":5126,"count":2,"type":"VEC3"}],)"
                    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"name":"body","mesh":0}],)"
                    R"("animations":[)" +
                        anims + "]}",
                    bin);
}

struct checked {
    int result = -1, slots = -1;
    findings f;

    int count(int level, const std::string &part) const
    {
        int n = 0;
        for (const auto &[l, t] : f)
            n += l == level && t.find(part) != std::string::npos;
        return n;
    }
    std::string line(const std::string &start) const
    {
        for (const auto &[l, t] : f)
            if (t.compare(0, start.size(), start) == 0)
                return t;
        return "";
    }
};

checked check(const velk_temp_dir &tmp, const std::vector<std::uint8_t> &bytes,
              const std::vector<velk_clip_row> &rows = {})
{
    const std::string path = tmp.file("model.glb");
    EXPECT_TRUE(velk_write_file(path.c_str(), bytes.data(), bytes.size(), 0));
    checked c;
    // The one-metre triangle at a unit that gives it a dancer's height.
    const velk_model_stand stand{24000.0f, 131, true};
    c.result = velk_model_check(path.c_str(), rows.data(), static_cast<int>(rows.size()), &stand, collect, &c.f,
                                &c.slots);
    return c;
}

} // namespace

TEST(ModelCheck, EverySlotNamedIsInformationOnly)
{
    velk_temp_dir tmp;
    std::vector<std::string> names;
    for (int s = 0; s < VELK_CLIP_SLOTS; s++)
        names.emplace_back(velk_dancer_clip_label(s));
    const checked c = check(tmp, animated(names));
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.slots, 84);
    for (const auto &[level, text] : c.f)
        EXPECT_EQ(level, 1) << text;
    const std::string path = tmp.file("model.glb");
    EXPECT_EQ(c.f.front().second, path + ": 1 joints, 1 triangles, 0 skins, 84 animations");
    EXPECT_EQ(c.f.back().second,
              path + ": 84 of 84 clip slots have an animation of their own, 0 play a stand-in; 0 animations unused");
    EXPECT_EQ(c.count(1, "  slot "), 84);
    EXPECT_EQ(c.line("  slot 60"), "  slot 60 WAIT       its own: WAIT");
    EXPECT_EQ(c.line("  slot  6"), "  slot  6 E_alt      its own: E_alt");
}

TEST(ModelCheck, ClipRowsMapSlotsByNumberOrLabel)
{
    velk_temp_dir tmp;
    const std::vector<std::uint8_t> model = animated({"WAIT", "hop", "spin", "A", "A"});
    // Rows by decimal, hexadecimal and label; two bad rows keep the check going.
    const checked c = check(tmp, model, {{"5", "hop"}, {"0x10", "spin"}, {"99", "hop"}, {"DODGE", "fly"}, {"B", "A"}});
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.slots, 5); // WAIT and A of their own, 5, 16 and B by rows
    EXPECT_EQ(c.line("  slot  5"), "  slot  5 E          [clips]:  hop");
    EXPECT_EQ(c.line("  slot 16"), "  slot 16 L_alt      [clips]:  spin");
    EXPECT_EQ(c.line("  slot  1"), "  slot  1 A          its own: A");
    EXPECT_EQ(c.line("  slot  3"), "  slot  3 C          stand-in: WAIT");
    EXPECT_EQ(c.count(3, "[clips] 99: not a clip slot (0 .. 83 or a label)"), 1);
    EXPECT_EQ(c.count(3, "[clips] DODGE: the model has no animation named fly"), 1);
    // Slot A plays the first "A", row B the last: nothing is left unused.
    EXPECT_EQ(c.count(2, "no slot plays it"), 0);
    EXPECT_EQ(c.count(2, "5 of 84 clip slots have an animation of their own, 79 play a stand-in; 0 animations unused"),
              1);

    // Without the row the second "A" plays nowhere; without WAIT the first
    // animation stands in.
    const checked d = check(tmp, animated({"hop", "A", "A"}));
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.count(2, "animation A: no slot plays it by its name (name it after a slot, or give it a [clips] row)"), 1);
    EXPECT_EQ(d.count(2, "animation hop: no slot plays it"), 1);
    EXPECT_EQ(d.count(2, ": no idle (WAIT): the first animation stands in for every slot without its own"), 1);
    EXPECT_EQ(d.line("  slot 60"), "  slot 60 WAIT       stand-in: hop");
    EXPECT_EQ(d.count(2, "1 of 84 clip slots have an animation of their own, 83 play a stand-in; 2 animations unused"), 1);
}

TEST(ModelCheck, RestPoseModelsAndFilesThatAreNoModel)
{
    velk_temp_dir tmp;
    const checked none = check(tmp, animated({}));
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(none.slots, 0);
    EXPECT_EQ(none.count(2, ": no animations: the dancer stands in its rest pose"), 1);
    EXPECT_EQ(none.count(2, "0 of 84 clip slots have an animation of their own, 84 play a stand-in"), 1);
    EXPECT_EQ(none.line("  slot  0"), "  slot  0 NEUTRAL    stand-in: (none)");

    const std::string text = "not a model\n";
    const checked bad = check(tmp, std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(bad.result, 0);
    EXPECT_EQ(bad.slots, 0);
    ASSERT_EQ(bad.f.size(), 1u);
    EXPECT_EQ(bad.f[0].first, 3);
    EXPECT_EQ(bad.f[0].second.rfind(tmp.file("model.glb") + ": ", 0), 0u) << bad.f[0].second;

    findings f;
    EXPECT_EQ(velk_model_check(tmp.file("missing.glb").c_str(), nullptr, 0, nullptr, collect, &f, nullptr), 0);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0], std::make_pair(3, tmp.file("missing.glb") + ": cannot be read"));

    // The sub-command prints the error and fails; a model passes.
    FILE *out = std::tmpfile();
    EXPECT_EQ(velk_model_tool_check(tmp.file("model.glb").c_str(), out), 1);
    EXPECT_EQ(velk_model_tool_check((std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/skinned.glb").c_str(), out), 0);
    std::rewind(out);
    char line[700];
    ASSERT_TRUE(std::fgets(line, sizeof line, out));
    EXPECT_EQ(std::string(line).rfind("error: " + tmp.file("model.glb") + ": ", 0), 0u) << line;
    // It names the joint that serves as the head (the highest of the rig).
    bool head = false;
    while (std::fgets(line, sizeof line, out))
        head = head || std::string(line).find("skinned.glb: the head is joint spine, found by its name ") != std::string::npos;
    EXPECT_TRUE(head);
    std::fclose(out);
}

// What the reader leaves out is said: a second set of joints a vertex
// (warned, the model still checks) and an extension the file cannot be read
// without (refused with its name).
TEST(ModelCheck, WhatTheReaderLeavesOutIsSaid)
{
    velk_temp_dir tmp;
    std::vector<std::uint8_t> model = animated({"A"});
    std::string json(model.begin() + 20, model.begin() + 20 + static_cast<long>(model[12] | model[13] << 8));
    const std::string with_joints = [&] {
        std::string j = json;
        j.replace(j.find(R"({"POSITION":0})"), 14, R"({"POSITION":0,"JOINTS_1":0})");
        return j;
    }();
    std::vector<std::uint8_t> bin(model.begin() + 20 + static_cast<long>(json.size()) + 8, model.end());
    const checked joints = check(tmp, gft::glb(with_joints, bin));
    EXPECT_EQ(joints.result, 1);
    EXPECT_EQ(joints.count(2, ": 1 primitives give a vertex more than four joints: only the first four"), 1);

    std::string required = json;
    required.insert(1, R"("extensionsRequired":["EXT_meshopt_compression"],)");
    const checked refused = check(tmp, gft::glb(required, bin));
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.count(3, ": the file requires the extension EXT_meshopt_compression, which this reader does not read: "
                                "gltf-transform copy in.glb out.glb writes it uncompressed"),
              1);
    // As --check-model prints it.
    FILE *out = std::tmpfile();
    EXPECT_EQ(velk_model_tool_check(tmp.file("model.glb").c_str(), out), 1);
    std::rewind(out);
    char line[700] = "";
    ASSERT_TRUE(std::fgets(line, sizeof line, out));
    EXPECT_NE(std::string(line).find("requires the extension EXT_meshopt_compression"), std::string::npos) << line;
    std::fclose(out);
}

// What the game's loaders say of a model, the check says once, as they
// say it: the reader's notes (a texture through a second UV map) and the
// builder's refusal of Blender's default rig with its fix. The rig was once
// refused with no way forward, the UV map not named at all.
TEST(ModelCheck, WhatTheLoadersSayIsSaidOnce)
{
    velk_temp_dir tmp;
    std::vector<std::uint8_t> model = animated({"WAIT"});
    std::string json(model.begin() + 20, model.begin() + 20 + static_cast<long>(model[12] | model[13] << 8));
    std::vector<std::uint8_t> bin(model.begin() + 20 + static_cast<long>(json.size()) + 8, model.end());
    json.replace(json.find(R"({"POSITION":0})"), 14, R"({"POSITION":0},"material":0)");
    json.insert(1, R"("images":[{"uri":"skin.png"}],"textures":[{"source":0}],)"
                   R"("materials":[{"name":"skin","pbrMetallicRoughness":{"baseColorTexture":{"index":0,"texCoord":1}}}],)");
    const checked uv = check(tmp, gft::glb(json, bin));
    EXPECT_EQ(uv.result, 1);
    EXPECT_EQ(uv.count(2, "model.glb: material skin: its base colour texture reads UV map 2 (texCoord 1)"), 1);
    EXPECT_EQ(uv.count(2, "texCoord"), 1);

    const std::string rig = std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/blender/rig.glb";
    findings got;
    EXPECT_EQ(velk_model_check(rig.c_str(), nullptr, 0, nullptr, collect, &got, nullptr), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_pair(3, rig + ": the joints have more than one root (Hips, neutral_bone): Blender adds "
                                              "neutral_bone for the vertices no bone weighs: give every vertex a weight "
                                              "(Weight Paint: Weights > Assign Automatic From Bones, or Normalize "
                                              "All), and export again"));
}

// Models made by glTF-Transform (the committed fixtures) and Debian's
// assimp-testmodels: the counts the check prints are the file's own (read by
// node from the JSON chunk), its animations those the validator counts, and
// a model whose nodes have two roots that carry meshes or whose positions are
// infinite is refused as the engine refuses it.
TEST(ModelCheck, OutsideModelsAgreeWithTheValidatorAndTheirJson)
{
    const std::string node = VELK_NODE_PROGRAM, tools = VELK_GLTF_TOOLS;
    if (tools.empty() || node.empty() || node.find("NOTFOUND") != std::string::npos)
        GTEST_FAIL() << "node or the glTF npm tools are missing: run tools/deps.sh";
    const std::string fixtures = std::string(VELK_TEST_SOURCE_DIR) + "/fixtures/gltf/";
    const std::string assimp = "/usr/share/assimp/models/glTF2/";
    const std::vector<std::string> files = {
        fixtures + "skinned.glb",
        fixtures + "skinned_cm.glb",
        fixtures + "morph.glb",
        fixtures + "channels.glb",
        fixtures + "attributes.glb",
        fixtures + "stage.glb",
        assimp + "BoxTextured-glTF-Binary/BoxTextured.glb",
        assimp + "BoxBadNormals-glTF-Binary/BoxBadNormals.glb",
        assimp + "BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb",
        assimp + "2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
    };
    std::string cmd = "NODE_PATH=" + tools + " " + node + " " + VELK_TEST_SOURCE_DIR + "/model/scripts/model_facts.cjs";
    for (const std::string &f : files)
        cmd += " " + f;
    int status = -1;
    std::istringstream lines(velk_test_run(cmd, &status));
    ASSERT_EQ(status, 0) << "assimp-testmodels missing? tools/deps.sh installs it";
    int loaded = 0, refused = 0;
    for (const std::string &f : files) {
        int errors, v_anims, v_skins, joints, roots, tris, skins, anims;
        std::string bar;
        ASSERT_TRUE(lines >> errors >> v_anims >> v_skins >> bar >> joints >> roots >> tris >> skins >> anims) << f;
        EXPECT_EQ(v_anims, anims) << f;
        EXPECT_EQ(v_skins, skins > 0) << f;
        findings got;
        int slots = -1;
        const int result = velk_model_check(f.c_str(), nullptr, 0, nullptr, collect, &got, &slots);
        if (f.find("Infinites") != std::string::npos) {
            // Its positions are infinite: the validator passes it, the reader
            // refuses it (it once loaded, with no height, and drew nothing).
            EXPECT_EQ(result, 0) << f;
            ASSERT_EQ(got.size(), 1u) << f;
            EXPECT_EQ(got[0], std::make_pair(3, f + ": mesh Mesh: 24 of 24 positions are infinite or not a number: "
                                                    "mend the model and export it again"));
            refused++;
            continue;
        }
        // Of several roots, one that moves nothing (stage.glb's camera
        // target, the engine's empty root) is read under the one that does,
        // and said; the engine is then refused for its size.
        if (skins == 0 && roots > 1 && f.find("stage.glb") == std::string::npos) {
            EXPECT_EQ(result, 0) << f;
            ASSERT_EQ(got.size(), 2u) << f;
            EXPECT_EQ(got[0], std::make_pair(1, f + ": joint (no name) is a second root joint that moves no vertex: "
                                                    "the rig is read with (no name) as its root"));
            EXPECT_EQ(got[1], std::make_pair(3, f + ": more than 65536 vertices"));
            refused++;
            continue;
        }
        EXPECT_EQ(result, 1) << f;
        ASSERT_FALSE(got.empty()) << f;
        std::ostringstream want;
        want << f << ": " << joints << " joints, " << tris << " triangles, " << skins << " skins, " << anims
             << " animations";
        EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(1, want.str())), got.end()) << want.str();
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto &p) { return p.second.rfind("  slot", 0) == 0; }),
                  84);
        loaded++;
    }
    EXPECT_EQ(loaded, 8);
    EXPECT_EQ(refused, 2);
}

// The start-up look at a model reads its header and JSON chunk alone: a
// file whose body is cut off passes it (the body is read when a round loads
// the dancer), what the reader refuses for the file's extensions, buffers or
// container is refused with the reader's own sentence.
TEST(ModelCheck, TheHeadAloneIsLookedAt)
{
    velk_temp_dir tmp;
    const std::string whole = velk_test_read(VELK_TEST_SOURCE_DIR "/fixtures/gltf/skinned.glb");
    ASSERT_GT(whole.size(), 20u);
    const std::uint32_t json = static_cast<std::uint8_t>(whole[12]) | static_cast<std::uint8_t>(whole[13]) << 8 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(whole[14])) << 16;
    auto glb = [](std::string doc) {
        while (doc.size() % 4)
            doc += ' ';
        std::string out;
        for (std::uint32_t word : {0x46546C67u, 2u, static_cast<std::uint32_t>(20 + doc.size()),
                                   static_cast<std::uint32_t>(doc.size()), 0x4E4F534Au})
            for (int k = 0; k < 4; k++)
                out += static_cast<char>(word >> (8 * k));
        return out + doc;
    };
    struct row {
        const char *what;
        std::string bytes;
        const char *why; // null: passes
    };
    const row rows[] = {
        {"a whole model", whole, nullptr},
        {"the body cut off after the JSON", whole.substr(0, 20 + json), nullptr},
        {"Draco", glb(R"({"asset":{"version":"2.0"},"extensionsRequired":["KHR_draco_mesh_compression"]})"),
         "the file requires the extension KHR_draco_mesh_compression, which this reader does not read: gltf-transform copy "
         "in.glb out.glb writes it uncompressed"},
        {"an external buffer", glb(R"({"asset":{"version":"2.0"},"buffers":[{"uri":"body.bin","byteLength":4}]})"),
         "an external buffer"},
        {"a text file", "not a model\n", "not a glTF 2.0 binary"},
    };
    for (const row &r : rows) {
        const std::string path = tmp.file("head.glb");
        ASSERT_TRUE(velk_write_file(path.c_str(), r.bytes.data(), r.bytes.size(), 0));
        char why[300] = "";
        EXPECT_EQ(velk_model_check_head(path.c_str(), why, sizeof why), r.why ? 0 : 1) << r.what << ": " << why;
        if (r.why) {
            EXPECT_STREQ(why, r.why) << r.what;
        }
    }
    char why[300] = "";
    EXPECT_EQ(velk_model_check_head(tmp.file("none.glb").c_str(), why, sizeof why), 0);
    EXPECT_STREQ(why, "cannot be read");
    // A named pipe of that name is refused unopened.
    velk_fifo_guard pipe(tmp.file("pipe.glb"));
    ASSERT_TRUE(pipe.made);
    EXPECT_EQ(velk_model_check_head(pipe.path.c_str(), why, sizeof why), 0);
    EXPECT_STREQ(why, "is a named pipe, not a file");
    EXPECT_FALSE(pipe.was_opened());
}
