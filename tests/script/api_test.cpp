// The Lua API registry: rows installed as velk.<module>.<name> by several
// installers, and the documentation table as the mod checker and
// --dump-api read it.
#include "script/api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <lua.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script/script.h"
#include "support/temp_dir.h"

namespace {

// The three stub functions differ only in the number they push, so a script that calls
// velk.math.sin() can tell which row's function is installed under that name.
int one(lua_State *L)
{
    lua_pushinteger(L, 1);
    return 1;
}

int two(lua_State *L)
{
    lua_pushinteger(L, 2);
    return 1;
}

int three(lua_State *L)
{
    lua_pushinteger(L, 3);
    return 1;
}

// Members are initialised in declaration order, so s must stay above L, which is fetched from it.
// The destructor destroys s, which is why copying is deleted: a copy would destroy the same script
// twice.
struct state_guard {
    velk_script *s = velk_script_create(nullptr, 0);
    lua_State *L = velk_script_state(s);
    state_guard() = default;
    ~state_guard() { velk_script_destroy(s); }
    state_guard(const state_guard &) = delete;
    state_guard &operator=(const state_guard &) = delete;
    // A failed assert inside the chunk comes back as false, so the tests can put their checks in
    // Lua and wrap the call in EXPECT_TRUE.
    bool run(const char *chunk) { return velk_script_run_string(s, chunk, "=test") == 1; }
};

std::vector<std::string> dump_lines()
{
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    velk_api_dump(f);
    std::string text;
    // The dump leaves the position at the end of what it wrote, and C requires a repositioning
    // call between writing and reading the same stream.
    rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    return velk_test_lines(text);
}

} // namespace

TEST(Api, InstallersSharingAModuleKeepEachOthersRows)
{
    state_guard g;
    static const velk_api_reg effect_rows[] = {{"math", "sin", one}, {"math", "cos", one}, {"sound", "cue", one}};
    static const velk_api_reg stage_rows[] = {{"math", "rotate_f", two}, {"math", "sin", two}, {"mesh", "hide", two}};
    // Registering must leave the Lua stack at the height it found, whatever tables it pushes on
    // the way.
    int top = lua_gettop(g.L);
    velk_api_register(g.L, effect_rows, 3);
    // The first call gives math sin and cos; this one adds rotate_f and replaces sin, so the chunk
    // below counts three names in math, not four.
    velk_api_register(g.L, stage_rows, 3);
    EXPECT_EQ(lua_gettop(g.L), top);
    // The later installer's sin overwrote the earlier one; both sets stay.
    EXPECT_TRUE(g.run(R"(
        assert(velk.math.cos() == 1 and velk.math.rotate_f() == 2 and velk.math.sin() == 2)
        assert(velk.sound.cue() == 1 and velk.mesh.hide() == 2)
        local n = 0 for _ in pairs(velk.math) do n = n + 1 end
        assert(n == 3, n)
    )")) << velk_script_error(g.s);
    // Registering the same rows again leaves one function a name.
    velk_api_register(g.L, effect_rows, 3);
    // The repeat takes sin back from 2 to 1, while rotate_f, which has no row in effect_rows,
    // keeps its 2.
    EXPECT_TRUE(g.run("assert(velk.math.sin() == 1 and velk.math.rotate_f() == 2)")) << velk_script_error(g.s);
}

TEST(Api, ValuesThatAreNotTablesAreReplaced)
{
    state_guard g;
    static const velk_api_reg rows[] = {{"math", "sin", three}};
    ASSERT_TRUE(g.run("velk = 5"));
    velk_api_register(g.L, rows, 1);
    EXPECT_TRUE(g.run("assert(type(velk) == 'table' and velk.math.sin() == 3)"));
    // The same case one level down: the module is now a string and has to be replaced, while keep
    // shows that the velk table around it is reused and not rebuilt.
    ASSERT_TRUE(g.run("velk.math = 'lost'; velk.keep = 1"));
    velk_api_register(g.L, rows, 1);
    EXPECT_TRUE(g.run("assert(velk.math.sin() == 3 and velk.keep == 1)"));
}

TEST(Api, InstalledAsksForAFunction)
{
    state_guard g;
    // Asked before any row is registered, the query has to answer false and not raise a Lua error.
    EXPECT_FALSE(velk_api_installed(g.L, "math", "sin"));
    static const velk_api_reg rows[] = {{"math", "sin", one}};
    velk_api_register(g.L, rows, 1);
    int top = lua_gettop(g.L);
    EXPECT_TRUE(velk_api_installed(g.L, "math", "sin"));
    EXPECT_FALSE(velk_api_installed(g.L, "math", "cos"));
    EXPECT_FALSE(velk_api_installed(g.L, "mesh", "sin"));
    // A field that exists but holds a number does not count as installed, so cos is still reported
    // missing.
    ASSERT_TRUE(g.run("velk.math.cos = 4"));
    EXPECT_FALSE(velk_api_installed(g.L, "math", "cos"));
    EXPECT_EQ(lua_gettop(g.L), top);
    EXPECT_FALSE(velk_api_installed(nullptr, "math", "sin"));
}

TEST(Api, DocumentationAnswersByPrefixedModule)
{
    // The documentation is looked up by the full "velk.math", unlike velk_api_register and
    // velk_api_installed, which take the bare "math". It needs no Lua state.
    EXPECT_EQ(velk_api_has("velk.math", "sin"), 1);
    EXPECT_EQ(velk_api_has("math", "sin"), 0);
    EXPECT_EQ(velk_api_has("velk.math", "tan"), 0);
    EXPECT_EQ(velk_api_has("velk.settings", "get"), 1);
    EXPECT_EQ(velk_api_has(nullptr, "sin"), 0);
    EXPECT_EQ(velk_api_table("velk.ui"), 1);
    EXPECT_EQ(velk_api_table("ui"), 0);
    EXPECT_EQ(velk_api_table("velk.io"), 0);
}

TEST(Api, DumpPrintsEveryDocumentedFunctionOnce)
{
    std::vector<std::string> lines = dump_lines();
    // This has to stop the test on a mismatch, because lines is indexed up to 179 below. The
    // module counts add up to the same 180.
    ASSERT_EQ(lines.size(), 180u);
    EXPECT_EQ(lines[0], "velk.math.sin(a)\tthe EXE's sine of a 4096-a-turn angle, 4096 = 1");

    // Modules in their order, each a block of its own row count.
    const std::vector<std::pair<std::string, int>> modules = {
        {"velk.math", 22},  {"velk.mesh", 18},   {"velk.dancer", 10}, {"velk.light", 6},      {"velk.vram", 6},
        {"velk.sound", 3},  {"velk.view", 5},    {"velk.immediate", 4}, {"velk.stage", 15},   {"velk.scene", 40},
        {"velk.draw", 24},  {"velk.settings", 1}, {"velk.ui", 26}};
    int count = 0;
    const velk_api_doc *docs = velk_api_docs(&count);
    ASSERT_EQ(count, 180);
    // Runs on across the modules and is not reset: velk.math takes rows 0 to 21, velk.mesh 22 to
    // 39.
    int at = 0;
    std::set<std::string> seen;
    for (const auto &[module, rows] : modules) {
        for (int i = 0; i < rows; i++, at++) {
            ASSERT_EQ(docs[at].module, module) << at;
            std::string full = module + "." + docs[at].name;
            // insert reports false in second when the name is already in the set, which catches a
            // function documented twice.
            EXPECT_TRUE(seen.insert(full).second) << full;
            char first = docs[at].signature[0];
            EXPECT_TRUE(first == '(' || first == '{') << full;
            EXPECT_NE(docs[at].text[0], 0) << full;
            EXPECT_EQ(lines[at], full + docs[at].signature + "\t" + docs[at].text);
            // First and last tab at the same place means there is just one, so a reader can split
            // the line there into signature and text.
            EXPECT_EQ(lines[at].find('\t'), lines[at].rfind('\t')) << full;
        }
    }

    // The rows whose wording scripts and the checker's users rely on.
    const std::map<std::string, std::string> telling = {
        {"velk.math.rng", "(seed)\ta rand() stream of its own: r:next(), r:set(state), r:state()"},
        {"velk.math.shared_rng", "()\tthe game's one rand() stream, nil without a battle"},
        {"velk.view.screen_size", "()\tthe drawing space's width and height"},
        {"velk.settings.get", "(name)\ta mod's own setting (<mod>.<name>) or one of the engine's a script may read: a "
                              "choice from 0 or the number; nil for another"},
        {"velk.ui.tick", "()\tthe menus' clock, in ticks: a row that asks is drawn by its function again when it has "
                         "moved on"},
        {"velk.math.idiv", "(a, b)\t"},
        {"velk.math.imod", "(a, b)\t"},
    };
    for (const auto &[name, tail] : telling) {
        bool found = false;
        // Only the start of a line has to match. The idiv and imod entries end at the tab, so they
        // pin the signature and leave the wording free.
        for (const std::string &l : lines)
            if (l.rfind(name + tail, 0) == 0)
                found = true;
        EXPECT_TRUE(found) << name;
    }
}

// The modding guide's Lua API is the registry's, as --dump-api prints it: a
// heading a module, then one line a function with its signature and text, in
// the registry's order. A function added, renamed or reworded in the engine
// and not in the guide fails here with the section to paste.
TEST(Api, TheModdingGuideListsTheRegistry)
{
    const std::string guide = velk_test_read(VELK_SOURCE_DIR "/docs/modding.md");
    const std::size_t at = guide.find("\n## The Lua API\n");
    ASSERT_NE(at, std::string::npos) << "docs/modding.md has no \"## The Lua API\" section";
    // Searching from at + 1 skips the newline that opens this heading. The space in the pattern
    // keeps the "### " module headings from ending the section.
    const std::size_t end = guide.find("\n## ", at + 1);
    std::vector<std::string> listed, want;
    for (const std::string &line : velk_test_lines(guide.substr(at, end == std::string::npos ? end : end - at)))
        if (line.rfind("### ", 0) == 0 || line.rfind("- ", 0) == 0)
            listed.push_back(line);
    std::string registry, module;
    int count = 0;
    const velk_api_doc *docs = velk_api_docs(&count);
    for (int i = 0; i < count; i++) {
        // module starts empty, so the first row opens a heading too. A module whose rows were not
        // adjacent would get its heading twice.
        if (module != docs[i].module) {
            module = docs[i].module;
            want.push_back("### `" + module + "`");
            registry += "\n" + want.back() + "\n\n";
        }
        want.push_back("- `" + module + "." + docs[i].name + docs[i].signature + "`: " + docs[i].text);
        registry += want.back() + "\n";
    }
    // Counts the entries that agree from the start. With 3 listed and 4 wanted, same stops at 3
    // and the message shows entry 4 as "(none)" for the guide, so both sizes must be reached to
    // pass.
    std::size_t same = 0;
    while (same < listed.size() && same < want.size() && listed[same] == want[same])
        same++;
    EXPECT_TRUE(same == listed.size() && same == want.size())
        << "the guide's entry " << same + 1 << ": " << (same < listed.size() ? listed[same] : "(none)")
        << "\nthe registry's: " << (same < want.size() ? want[same] : "(none)")
        << "\nthe section the guide should hold:\n" << registry;
}
