// The play key: 0 for mods that change nothing that matters, a different
// key for each kind of change it watches, stable across runs and orderings
// of mods that do not change what wins, and the published FNV-1a 64.
#include "script/play_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "script/mod_fixture.h"

namespace {

// An independent FNV-1a 64 (published parameters) for the expected keys.
std::uint64_t fnv(std::uint64_t h, const std::string &bytes)
{
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001B3ull;
    return h;
}
constexpr std::uint64_t BASIS = 0xCBF29CE484222325ull;

std::string le64(std::uint64_t v)
{
    std::string s;
    for (int i = 0; i < 8; i++)
        s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

const char DANCER[] = "[dancer]\nname = Dova\nmodel = dova.glb\nneeds_clear = 3\nstage = DOVA\n\n"
                      "[moveset: move steps]\n1 \"x y\"\n2 \"y z\"\n\n[rules]\nspeed = 4\n";
const char STAGE[] = "[stage]\nname = Dova\nversus = 1\n\n[chart]\nbeats = 8\n";

struct PlayKey : ModsFixture {
    int fresh_count = 0;
    void SetUp() override
    {
        ModsFixture::SetUp();
        engine_file("data/roster.vdat", "# the roster\n[dancers: code base]\nDOVA -\n");
        engine_file("data/ladder.vdat", "[ladder]\nrows = 1 2 3\n");
        engine_file("data/select_order.vdat", "[select]\norder = DOVA\n");
        engine_file("data/story_order.vdat", "[story]\nspread = 3\n");
        engine_file("data/rules_default.vdat", "[rules]\nspeed = 4\n");
        engine_file("data/dancers/dova.vdat", DANCER);
        engine_file("data/stages/dova.vdat", STAGE);
    }
    // An empty mods folder of its own.
    void fresh()
    {
        mods = tmp.file("mods" + std::to_string(++fresh_count));
        velk_make_dirs(mods.c_str());
        setenv("VELK_MODS", mods.c_str(), 1);
        rescan();
    }
    std::uint64_t key()
    {
        rescan();
        return velk_play_key();
    }
};

std::string replace(std::string text, const std::string &from, const std::string &to)
{
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The key's building blocks on their own.
TEST_F(PlayKey, FileFingerprints)
{
    EXPECT_EQ(fnv(BASIS, "a"), 0xAF63DC4C8601EC8Cull); // the published vector
    const std::string ladder = "[ladder]\nrows = 3 2 1\n";
    const auto print = [](const char *rel, const std::string &text) {
        return velk_play_key_vdat(rel, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    };
    EXPECT_EQ(print("data/ladder.vdat", ladder), fnv(BASIS, ladder));
    EXPECT_EQ(print("data/ladder.vdat", ""), 0u);
    EXPECT_EQ(print("data/dancers/x.vdat", "[dancer]\nname = X\nmodel = x.glb\n"), 0u);
    EXPECT_EQ(print("data/dancers/x.vdat", "[dancer\n"), 0u);
    EXPECT_EQ(print("data/stages/x.vdat", "[stage]\nname = X\n\n[lights]\nx = 1\n"), 0u);

    // One watched key: h = basis; mix "dancer\0"; mix the inner hash of
    // (key name, kind 1, the number).
    std::uint64_t inner = fnv(BASIS, std::string("needs_clear\0", 12));
    inner = fnv(inner, std::string("\1\0\0\0", 4) + le64(5));
    const std::uint64_t want = fnv(fnv(BASIS, std::string("dancer\0", 7)), le64(inner));
    EXPECT_EQ(print("data/dancers/x.vdat", "[dancer]\nname = X\nneeds_clear = 5\n"), want);
    EXPECT_EQ(print("data/dancers/x.vdat", "# first\n[dancer]\n\nneeds_clear = 5   # five\nmodel = m.glb\n"), want);
}

// A table of mods: those that change nothing that matters give 0, each
// kind of change gives a key of its own.
TEST_F(PlayKey, WhatChangesTheKey)
{
    const std::string dancer = DANCER, stage = STAGE;
    const struct {
        const char *what;
        mod_files files;
        bool changes;
    } CASES[] = {
        {"no files", {}, false},
        {"pictures, settings and scripts",
         {{"textures/STAGEE/ST_DOVA.DFS/000.png", "png"}, {"data/settings.vdat", "[setting]\n"},
          {"styles/look.lua", "return {}"}, {"data/text.vdat", "[texts]\nx = y\n"}},
         false},
        {"the engine's ladder again", {{"data/ladder.vdat", "[ladder]\nrows = 1 2 3\n"}}, false},
        {"a dancer's name and model", {{"data/dancers/dova.vdat", replace(replace(dancer, "Dova", "Dove"), "dova.glb", "x.glb")}}, false},
        {"a dancer's comments and blanks", {{"data/dancers/dova.vdat", "# mine\n\n" + replace(dancer, "\n\n", "\n\n\n# x\n")}}, false},
        {"a stage's name and lights", {{"data/stages/dova.vdat", replace(stage, "Dova", "Dove") + "\n[lights]\nx = 1\n"}}, false},
        {"an empty custom_stages.lua", {{"custom_stages.lua", ""}}, false},
        {"the ladder", {{"data/ladder.vdat", "[ladder]\nrows = 3 2 1\n"}}, true},
        {"a comment in the roster", {{"data/roster.vdat", "# the roster, mine\n[dancers: code base]\nDOVA -\n"}}, true},
        {"the select order", {{"data/select_order.vdat", "[select]\norder = NOMA\n"}}, true},
        {"the story order", {{"data/story_order.vdat", "[story]\nspread = 4\n"}}, true},
        {"the default rules", {{"data/rules_default.vdat", "[rules]\nspeed = 5\n"}}, true},
        {"a dancer's needs_clear", {{"data/dancers/dova.vdat", replace(dancer, "needs_clear = 3", "needs_clear = 4")}}, true},
        {"a dancer's stage", {{"data/dancers/dova.vdat", replace(dancer, "stage = DOVA", "stage = NOMA")}}, true},
        {"a dancer's moveset", {{"data/dancers/dova.vdat", replace(dancer, "\"y z\"", "\"z y\"")}}, true},
        {"a dancer's rules", {{"data/dancers/dova.vdat", replace(dancer, "speed = 4", "speed = 6")}}, true},
        {"a dancer file that does not parse", {{"data/dancers/dova.vdat", "[dancer\n"}}, true},
        {"a new dancer", {{"data/dancers/newd.vdat", "[dancer]\nsets_unlock = 2\n"}}, true},
        {"a stage's versus", {{"data/stages/dova.vdat", replace(stage, "versus = 1", "versus = 0")}}, true},
        {"a stage's chart", {{"data/stages/dova.vdat", replace(stage, "beats = 8", "beats = 16")}}, true},
        {"custom stages", {{"custom_stages.lua", "return {}"}}, true},
    };
    fresh();
    EXPECT_EQ(key(), 0u) << "no mods";
    std::map<std::uint64_t, std::string> seen;
    for (const auto &c : CASES) {
        fresh();
        mod_files files = c.files;
        files["mod.vdat"] = "[mod]\nname = case\n";
        mod("case", files);
        const std::uint64_t k = key();
        if (!c.changes) {
            EXPECT_EQ(k, 0u) << c.what;
            continue;
        }
        EXPECT_NE(k, 0u) << c.what;
        EXPECT_EQ(velk_play_key(), k) << c.what << ": the same key again";
        EXPECT_TRUE(seen.emplace(k, c.what).second) << c.what << " gives the key of " << seen[k];
    }

    // The ladder's key worked by hand: basis, the path, the file's bytes.
    fresh();
    ordered("ladder", 0, {{"data/ladder.vdat", "[ladder]\nrows = 3 2 1\n"}});
    const std::uint64_t print = fnv(BASIS, "[ladder]\nrows = 3 2 1\n");
    EXPECT_EQ(key(), fnv(fnv(BASIS, std::string("data/ladder.vdat\0", 17)), le64(print)));
}

// Mods that change nothing leave the key of the others, in any order; a
// file two mods have counts once, from the mod with the higher priority;
// the order files were made in does not matter.
TEST_F(PlayKey, StableAcrossOrderings)
{
    fresh();
    ordered("changes", 0, {{"data/ladder.vdat", "[ladder]\nrows = 9\n"}});
    const std::uint64_t alone = key();
    ASSERT_NE(alone, 0u);
    ordered("cosmetic", 5, {{"textures/x/000.png", "png"}, {"data/dancers/dova.vdat", replace(DANCER, "Dova", "Dee")}});
    EXPECT_EQ(key(), alone);
    ordered("cosmetic", -5, {{"textures/x/000.png", "png"}});
    EXPECT_EQ(key(), alone);

    fresh();
    ordered("hi", 2, {{"data/dancers/dova.vdat", replace(DANCER, "needs_clear = 3", "needs_clear = 5")}});
    const std::uint64_t hi = key();
    ordered("lo", 1, {{"data/dancers/dova.vdat", replace(DANCER, "needs_clear = 3", "needs_clear = 7")}});
    EXPECT_EQ(key(), hi);

    fresh();
    ordered("ab", 0, {{"data/dancers/a_one.vdat", "[dancer]\nstage = A\n"},
                      {"data/dancers/b_two.vdat", "[dancer]\nstage = B\n"}});
    const std::uint64_t ab = key();
    fresh();
    ordered("ba", 0, {{"data/dancers/b_two.vdat", "[dancer]\nstage = B\n"}});
    put(mods + "/ba/data/dancers/a_one.vdat", "[dancer]\nstage = A\n");
    EXPECT_EQ(key(), ab);
}
