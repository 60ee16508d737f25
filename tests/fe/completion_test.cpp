// Save completion: the built-in count over lockable and plain dancers, the
// disc-set rule, and `completion` modules that answer, clamp, fail or return
// the wrong thing (each failure logged once, the built-in value kept).
#include "fe/completion.h"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "fe/fe_fixture.h"
#include "script/script.h"
#include "support/log_lines.h"

namespace {

struct completion_case : testing::Test {
    fe_world world;
    velk_completion_slot slot{};
    velk_script *rt = nullptr;
    void SetUp() override
    {
        // Dancers 10..13 are lockable: 11 and 12 open only after story clear
        // 0, 13 open at once (its condition is no mode clear).
        world.content(14, 12, [](velk_content *c) {
            c->dancers[10].needs_unlock = 0;
            c->dancers[11].needs_clear = 0;
            c->dancers[12].needs_clear = 0;
            c->dancers[13].needs_clear = 5;
        });
        world.records.cleared[0] = world.records.cleared[3] = world.records.cleared[11] = 1;
        slot.records = &world.records;
        slot.story_wins = 3;
        slot.songs_played = 9;
        slot.songs_cleared = 4;
        slot.best_score = 1234;
        slot.played[3] = 7;
        slot.best_scores[3] = 900;
    }
    void TearDown() override
    {
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
    }
    // A runtime whose completion.lua is `source` (in mod `mod`'s folder when
    // one is named).
    void module(const std::string &source, const char *mod = nullptr)
    {
        world.put("scripts/completion.lua", source);
        std::string dir = world.engine + "/scripts";
        const char *dirs[] = {dir.c_str()};
        velk_content_set_runtime(nullptr);
        velk_script_destroy(rt);
        rt = velk_script_create(dirs, 1);
        ASSERT_NE(rt, nullptr);
        if (mod)
            velk_script_set_owner(rt, 0, mod);
        velk_content_set_runtime(rt);
    }
};

TEST_F(completion_case, built_in_count)
{
    EXPECT_TRUE(velk_completion_disc_set());
    // Ten plain dancers (1 point each, two cleared) and four lockable ones
    // (2 points: cleared, open): 11 cleared and open, 13 open; 10 needs an
    // unlock the records lack, 12 the story clear.
    EXPECT_EQ(velk_completion_builtin(&world.records), (2 + 2 + 1) * 100 / 18);
    EXPECT_EQ(velk_completion_percent(&slot), (2 + 2 + 1) * 100 / 18);
    world.records.flags[0] = 1; // the story clear opens 12
    EXPECT_EQ(velk_completion_builtin(&world.records), (2 + 2 + 1 + 1) * 100 / 18);
    // No cleared dancers: the share of the lockable dancers that are open;
    // without records only 13 is open.
    world.records = velk_records{};
    EXPECT_EQ(velk_completion_builtin(&world.records), 1 * 100 / 18);
    EXPECT_EQ(velk_completion_builtin(nullptr), 1 * 100 / 18);
    EXPECT_EQ(velk_completion_percent(nullptr), -1);

    // A content missing a disc dancer or stage has no built-in value.
    world.content(13, 12);
    EXPECT_FALSE(velk_completion_disc_set());
    EXPECT_EQ(velk_completion_percent(&slot), -1);
    world.content(14, 11);
    EXPECT_FALSE(velk_completion_disc_set());
    world.content(0, 12);
    EXPECT_EQ(velk_completion_builtin(nullptr), -1);
}

TEST_F(completion_case, module_answers)
{
    int builtin = velk_completion_builtin(&world.records);
    struct {
        const char *answer;
        int percent;
    } cases[] = {
        {"150", 100}, {"-3", 0}, {"42.9", 42}, {"0", 0}, {"'42'", -2}, {"0/0", -2}, {"nil", -2}, {"{}", -2},
    };
    for (const auto &c : cases) {
        module(std::string("return function(t) return ") + c.answer + " end\n");
        lua_State *L = velk_script_state(rt);
        int top = lua_gettop(L);
        EXPECT_EQ(velk_completion_percent(&slot), c.percent == -2 ? builtin : c.percent) << c.answer;
        EXPECT_EQ(lua_gettop(L), top) << c.answer;
    }
    // The table the module gets.
    module(R"(return function(t)
  local d = t.dancers[4]
  local ok = t.disc and t.builtin == )" + std::to_string(builtin) + R"( and t.stages == 12 and t.story_wins == 3
    and t.songs_played == 9 and t.songs_cleared == 4 and t.best_score == 1234 and #t.dancers == 14
    and d.code == "D03" and d.id == 3 and d.cleared and d.open and not d.locked and d.played == 7
    and d.best_score == 900 and t.dancers[11].locked and not t.dancers[11].open
  return ok and 77 or 1
end
)");
    EXPECT_EQ(velk_completion_percent(&slot), 77);
    // Off the disc's set the module still answers; `builtin` is absent.
    world.content(13, 12);
    module("return function(t) return t.builtin == nil and not t.disc and 12 or 99 end\n");
    EXPECT_EQ(velk_completion_percent(&slot), 12);
}

TEST_F(completion_case, failures_logged_once)
{
    // A mod's module that fails is named with its mod, whatever the error
    // value.
    const struct {
        const char *source, *mod, *line;
    } cases[] = {
        {"return function(t) error('no progress here') end\n", nullptr, "no progress here"},
        {"return 42\n", nullptr, "completion: completion.lua does not return a function"},
        {"this is not lua\n", nullptr, "completion: "},
        {"return function(t) error({}) end\n", "Progress", "completion (mod Progress): (error object: table)"},
    };
    for (const auto &c : cases) {
        ui_in_child([&] {
            module(c.source, c.mod);
            int builtin = velk_completion_builtin(&world.records);
            std::uint32_t mark = velk_log_count();
            for (int n = 0; n < 3; n++)
                EXPECT_EQ(velk_completion_percent(&slot), builtin);
            EXPECT_EQ(velk_test_logged(mark, c.line), 1) << c.source;
            EXPECT_EQ(velk_test_logged(mark, "completion"), 1) << c.source;
            EXPECT_EQ(static_cast<int>(velk_test_log_since(mark).size()), 1) << c.source;
        });
    }
}

} // namespace
