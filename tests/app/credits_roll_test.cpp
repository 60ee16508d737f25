// The credits roll as a player sees it in a window: --credits opens the roll
// at once (no boot logos, no opening movie, though the settings show them),
// and its lines read as the sample disc's roll, centred on the pictures' box,
// on the software picture and on OpenGL, in two languages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "app/credits_read.h"
#include "app/engine_run.h"
#include "platform/platform_internal.h"
#include "support/child.h"
#include "support/display.h"
#include "support/temp_dir.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// A clock that moves only when the game waits: however slowly a loaded
// machine draws, the roll is at the same tick in every run.
std::atomic<std::uint64_t> g_game_ns{1000000000ull};
const velk_clock_source GAME_CLOCK{[](void *) { return g_game_ns.load(); },
                                   [](void *, std::uint64_t ns) { g_game_ns += ns; },
                                   [](void *) { g_game_ns += 100000; }, nullptr};

TEST(CreditsRoll, FromTheCommandLineInAWindow)
{
    struct run {
        const char *name, *renderer, *lang;
    };
    const run runs[] = {{"software", "software", "0"}, {"OpenGL", "gl", "1"}};
    for (const run &r : runs) {
        SCOPED_TRACE(r.name);
        if (velk_test_display_missing()) {
            if (velk_test_display_required())
                ADD_FAILURE() << VELK_NO_DISPLAY_MESSAGE;
            return;
        }
        velk_test_in_child([&] {
            ASSERT_TRUE(pin_video_libraries());
            velk_temp_dir home, conf;
            // The boot logos and the intro stay on, as a new player has them.
            const std::string settings = background_settings(conf.path);
            setenv("VELK_RENDERER", r.renderer, 1);
            velk_platform_set_clock_source(&GAME_CLOCK);
            const std::string script = "local HOME = '" + home.path + "'\n" + R"(
expect(state().screen == 'credits', 'the credits show first (at ' .. tostring(state().screen) .. ')')
wait(2)
shot(HOME .. '/credits.png')
quit()
)";
            std::string out, log;
            ASSERT_EQ(run_script(home, script, {"--credits", "--frames", "300", "--lang", r.lang, "--settings", settings},
                                 &out, &log, false),
                      0)
                << out << log;
            EXPECT_FALSE(has(log, "logos: shown")) << log;
            velk_expect_credit_lines(home.path + "/credits.png", 3);
        });
    }
}

} // namespace
