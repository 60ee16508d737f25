// The movie and logo players in their own loops, headless on a simulated
// clock and under Xvfb with a real window: frames drawn at their times with
// the movie's own picture, skip presses injected through SDL's queue, the
// sound delay log, the logos' pace on each edition and the background hold.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/engine/movies.h"
#include "app/engine/present.h"
#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "audio/fmv.h"
#include "audio/str_fixture.h"
#include "extract/assets.h"
#include "extract/region.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "script/auto.h"
#include "support/child.h"
#include "support/display.h"
#include "support/libraries.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

struct fake_clock {
    std::uint64_t now = 1000ull * 1000000000ull; // far from 0: clicks are not taken for focus clicks
};

std::uint64_t fake_now(void *u)
{
    return static_cast<fake_clock *>(u)->now;
}

void fake_sleep(void *u, std::uint64_t ns)
{
    static_cast<fake_clock *>(u)->now += ns;
}

void fake_yield(void *u)
{
    static_cast<fake_clock *>(u)->now += 100000;
}

void push_key(SDL_Keycode sym, SDL_Scancode sc)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

void push_click()
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}

void push_quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// What a test injects: an input pushed into SDL's queue when frame `at` is
// drawn, and the clock at every frame.
struct script {
    int at = -1;
    void (*push)() = nullptr;
    std::vector<std::uint64_t> drawn_ms;
    std::vector<double> bt_delays; // the platform's sound delay for the next frames
    velk_platform *p = nullptr;
};

void overlay(void *user, velk_platform *p, velk_gfx *)
{
    script *s = static_cast<script *>(user);
    const int frame = static_cast<int>(s->drawn_ms.size());
    s->drawn_ms.push_back(velk_platform_ticks());
    if (frame < static_cast<int>(s->bt_delays.size()))
        p->bluetooth_delay = s->bt_delays[static_cast<std::size_t>(frame)];
    if (frame == s->at && s->push)
        s->push();
}

// A disc folder holding STR/TEST.STR: 6 frames of 256 x 160 at 15 a second
// with sound, plus the engine's layout numbers.
class Movies : public testing::Test {
protected:
    fake_clock clock;
    velk_clock_source source{fake_now, fake_sleep, fake_yield, &clock};
    velk_temp_dir disc;
    velk_platform p{};
    velk_gfx *gfx = nullptr;
    velk_assets *store = nullptr;
    velk_input_map map{};
    strfx::decoded movie;

    void SetUp() override
    {
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        velk_region_set(VELK_REGION_PAL);
        const strfx::bytes m = strfx::paced_movie(256, 160, 6, 10, true, 300);
        ASSERT_FALSE(m.empty());
        ASSERT_EQ(system(("mkdir -p '" + disc.path + "/STR'").c_str()), 0);
        disc_write(disc.file("STR/TEST.STR"), m);
        movie = strfx::decode_bytes(m);
        store = velk_assets_open(disc.path.c_str());
        ASSERT_NE(store, nullptr);
        velk_input_map_default(&map);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        velk_platform_set_clock_source(nullptr);
        velk_platform_reset_clock();
        velk_gfx_destroy(gfx);
        velk_assets_close(store);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    void headless()
    {
        velk_platform_set_clock_source(&source);
        gfx = velk_gfx_create(512, 256);
    }
    // Headless on `hold_source`, with settings that neither play on nor
    // sound in the background (the caller destroys them).
    velk_settings *hidden_without_background_play(const velk_clock_source *hold_source)
    {
        headless();
        velk_settings *settings = velk_settings_create();
        velk_settings_set_bg_active(settings, 0);
        velk_settings_set_bg_mute(settings, 1);
        velk_platform_set_clock_source(hold_source);
        return settings;
    }
    velk_movie_env env(script *s, const velk_settings *settings = nullptr)
    {
        s->p = &p;
        return velk_movie_env{&p, gfx, &map, store, settings, overlay, s};
    }
    // Plays TEST and returns what it printed.
    std::string play(script *s, const velk_settings *settings = nullptr, int *result = nullptr)
    {
        const velk_movie_env e = env(s, settings);
        testing::internal::CaptureStdout();
        const int r = velk_movies_play(&e, "TEST");
        if (result)
            *result = r;
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

// Every frame is drawn when its time comes (first sector / 150 s after the
// start) with the movie's own picture stretched over the frame's width.
TEST_F(Movies, FramesAtTheirTimesWithTheirPictures)
{
    headless();
    script s;
    int result = 0;
    const std::uint64_t start = velk_platform_ticks();
    EXPECT_EQ(play(&s, nullptr, &result), "movie TEST: 6 frames\n");
    EXPECT_EQ(result, 1);
    ASSERT_EQ(s.drawn_ms.size(), 6u);
    for (std::size_t k = 0; k < 6; k++)
        EXPECT_EQ(s.drawn_ms[k] - start, static_cast<std::uint64_t>(movie.seconds[k] * 1000)) << k;
    // The last frame as presented: pixel (2x, 48 + y) shows the movie's (x, y).
    const std::uint32_t *px = velk_gfx_pixels(gfx);
    const strfx::picture &last = movie.frames.back();
    for (int y = 0; y < 160; y += 11)
        for (int x = 0; x < 256; x += 13) {
            const std::uint32_t got = px[static_cast<std::size_t>(48 + y) * 512 + 2 * x];
            const std::uint32_t want = last[static_cast<std::size_t>(y) * 256 + x];
            for (int c = 0; c < 24; c += 8)
                ASSERT_NEAR(static_cast<int>((got >> c) & 0xFF), static_cast<int>((want >> c) & 0xFF), 8)
                    << x << "," << y << " channel " << c;
        }
    // A movie the disc does not hold plays nothing and prints nothing.
    const velk_movie_env e = env(&s);
    testing::internal::CaptureStdout();
    EXPECT_EQ(velk_movies_play(&e, "NONE"), 0);
    EXPECT_EQ(velk_movies_play(&e, std::string(70, 'A').c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Presses that skip (ESCAPE, the menu keys' CROSS and START, a click, the
// back key) end the movie after the frame they came in; other keys do not; a
// quit ends it unskipped.
TEST_F(Movies, SkipPressesEndTheMovie)
{
    headless();
    struct press {
        const char *what;
        void (*push)();
        int at;
        const char *printed;
    } cases[] = {
        {"escape", [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }, 2, "movie TEST: 3 frames (skipped)\n"},
        {"escape on the first frame", [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }, 0,
         "movie TEST: 1 frames (skipped)\n"},
        {"enter (cross)", [] { push_key(SDLK_RETURN, SDL_SCANCODE_RETURN); }, 3, "movie TEST: 4 frames (skipped)\n"},
        {"p (start)", [] { push_key(SDLK_p, SDL_SCANCODE_P); }, 1, "movie TEST: 2 frames (skipped)\n"},
        {"a click", push_click, 4, "movie TEST: 5 frames (skipped)\n"},
        {"back", [] { push_key(SDLK_AC_BACK, SDL_SCANCODE_AC_BACK); }, 1, "movie TEST: 2 frames (skipped)\n"},
        {"w", [] { push_key(SDLK_w, SDL_SCANCODE_W); }, 1, "movie TEST: 6 frames\n"},
        {"up", [] { push_key(SDLK_UP, SDL_SCANCODE_UP); }, 1, "movie TEST: 6 frames\n"},
        {"quit", push_quit, 2, "movie TEST: 3 frames\n"},
    };
    for (const press &c : cases) {
        p = velk_platform{};
        script s;
        s.at = c.at;
        s.push = c.push;
        EXPECT_EQ(play(&s), c.printed) << c.what;
    }
}

// With a Bluetooth output the pictures wait for the sound's delay; a drift
// of 19 ms is not logged, 20 ms is.
TEST_F(Movies, SoundDelayDriftIsLoggedFrom20Ms)
{
    headless();
    velk_test_in_child([&] {
        setenv("VELK_BLUETOOTH", "1", 1);
        velk_settings *settings = velk_settings_create();
        velk_settings_set_bt_delay(settings, 100);
        script s;
        s.bt_delays = {0.119, 0.120, 0.120, 0.120, 0.120};
        const std::uint32_t mark = velk_log_count();
        const std::uint64_t start = velk_platform_ticks();
        play(&s, settings);
        EXPECT_EQ(velk_test_logged(mark, "movie: the pictures"), 2);
        EXPECT_EQ(velk_test_logged(mark, "movie: the pictures 75 ms after the sound is mixed (Bluetooth)"), 1);
        EXPECT_EQ(velk_test_logged(mark, "movie: the pictures 95 ms after the sound is mixed (Bluetooth)"), 1);
        // Frame 0 waits the 75 ms; frame 1 the 94 ms measured for it.
        ASSERT_GE(s.drawn_ms.size(), 2u);
        EXPECT_EQ(s.drawn_ms[0] - start, 75u);
        EXPECT_EQ(s.drawn_ms[1] - start, 94u + static_cast<std::uint64_t>(movie.seconds[1] * 1000));
        velk_settings_destroy(settings);
    });
}

namespace {

struct logo_log {
    std::vector<int> logo, darkness;
    std::vector<std::uint64_t> ms;
    int skip_at = -1;
    fake_clock *slow = nullptr; // each drawing takes 100 ms of this clock
};

void draw_logo(void *user, velk_gfx *, int logo, int darkness)
{
    logo_log *l = static_cast<logo_log *>(user);
    if (static_cast<int>(l->logo.size()) == l->skip_at)
        push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    l->logo.push_back(logo);
    l->darkness.push_back(darkness);
    l->ms.push_back(velk_platform_ticks());
    if (l->slow)
        l->slow->now += 100000000ull;
}

} // namespace

// The logos run at the edition's vblank rate (about 49.75 frames a second on
// PAL, 59.82 on NTSC), fading each logo in and out, until a press skips them.
TEST_F(Movies, LogosAtTheEditionsRate)
{
    headless();
    script s;
    const velk_movie_env e = env(&s);
    for (int edition : {VELK_REGION_PAL, VELK_REGION_NTSC_U}) {
        velk_region_set(edition);
        const int d = edition == VELK_REGION_PAL ? 50 : 60;
        const int frames = 5 * (3 * d + 1);
        logo_log l;
        const std::uint64_t start = velk_platform_ticks();
        velk_movies_logos(&e, draw_logo, &l);
        ASSERT_EQ(l.logo.size(), static_cast<std::size_t>(frames - 1)) << edition; // the last tick ends them
        EXPECT_EQ(l.logo.front(), 0);
        EXPECT_EQ(l.darkness.front(), 255 - 255 / d);
        EXPECT_EQ(l.logo.back(), 4);
        const double hz = velk_region_vblank_hz();
        EXPECT_EQ(velk_platform_ticks() - start, static_cast<std::uint64_t>(frames * 1000.0 / hz)) << edition;
        EXPECT_NEAR(1000.0 * (l.logo.size() - 1) / static_cast<double>(l.ms.back() - l.ms.front()), hz, 0.05);
    }
    // A machine that draws a frame in 100 ms (five ticks) shows them for
    // the same time, in fewer frames: the sequence follows the clock.
    velk_region_set(VELK_REGION_PAL);
    {
        const int frames = 5 * (3 * 50 + 1);
        logo_log l;
        l.slow = &clock;
        const std::uint64_t start = velk_platform_ticks();
        velk_movies_logos(&e, draw_logo, &l);
        const std::uint64_t took = velk_platform_ticks() - start;
        EXPECT_GE(took, static_cast<std::uint64_t>((frames - 1) * 1000.0 / velk_region_vblank_hz()));
        EXPECT_LE(took, static_cast<std::uint64_t>(frames * 1000.0 / velk_region_vblank_hz()) + 100);
        EXPECT_LE(l.logo.size(), static_cast<std::size_t>(frames / 4));
        EXPECT_EQ(l.logo.back(), 4);
    }
    logo_log l;
    l.skip_at = 10;
    velk_movies_logos(&e, draw_logo, &l);
    EXPECT_EQ(l.logo.size(), 11u);
    // No drawer (no logo pictures): nothing happens.
    const std::uint64_t before = velk_platform_ticks();
    velk_movies_logos(&e, nullptr, nullptr);
    EXPECT_EQ(velk_platform_ticks(), before);
}

// A sleep on the fake clock; the window comes back at 1003 s.
void sleep_till_restored(void *u, std::uint64_t ns)
{
    auto *c = static_cast<fake_clock *>(u);
    const std::uint64_t before = c->now;
    c->now += ns;
    const std::uint64_t mark = 1003ull * 1000000000ull;
    if (before < mark && c->now >= mark) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_RESTORED;
        SDL_PushEvent(&e);
    }
}

// A window hidden for 3 s while the game may not run in the background holds
// the program for that time (audio paused, muted when asked); with background
// play on nothing holds.
TEST_F(Movies, BackgroundHold)
{
    velk_clock_source hold_source{fake_now, sleep_till_restored, fake_yield, &clock};
    velk_settings *settings = hidden_without_background_play(&hold_source);
    p.in_background = 1;
    const std::uint32_t mark = velk_log_count();
    const std::uint32_t held = velk_present_hold(&p, settings);
    EXPECT_GE(held, 3000u);
    EXPECT_LE(held, 3050u);
    EXPECT_EQ(velk_test_logged(mark, "background: frozen " + std::to_string(held) + " ms"), 1);
    EXPECT_EQ(p.in_background, 0);
    EXPECT_EQ(p.hush, 0);

    velk_settings_set_bg_active(settings, 1);
    p.in_background = 1;
    EXPECT_EQ(velk_present_hold(&p, settings), 0u);
    EXPECT_EQ(p.hush, 1); // muted in the background, and not held
    EXPECT_EQ(velk_present_hold(&p, nullptr), 0u);
    velk_settings_destroy(settings);
}

// A window a script drives plays on out of focus, heard: it is neither held
// nor hushed by the background settings, and hushed again once no script
// runs. (Held, it would wait here for the restore three seconds on.)
TEST_F(Movies, AScriptedWindowIsNeitherHeldNorHushed)
{
    velk_clock_source hold_source{fake_now, sleep_till_restored, fake_yield, &clock};
    velk_settings *settings = hidden_without_background_play(&hold_source);
    velk_temp_dir dir;
    const std::string script = dir.file("play.lua");
    ASSERT_TRUE(velk_write_file(script.c_str(), "wait(100)\n", 10, 1));
    ASSERT_EQ(velk_auto_start(script.c_str()), 1);
    p.in_background = 1;
    EXPECT_EQ(velk_present_hold(&p, settings), 0u);
    EXPECT_EQ(p.hush, 0);
    EXPECT_EQ(p.in_background, 1);
    EXPECT_EQ(velk_present_background_mute(&p, settings, velk_present_driven(0)), 0);
    EXPECT_EQ(velk_present_background_mute(&p, settings, velk_present_driven(1)), 0);
    velk_auto_end();
    EXPECT_EQ(velk_present_background_mute(&p, settings, velk_present_driven(0)), 1);
    EXPECT_EQ(velk_present_background_mute(&p, settings, velk_present_driven(1)), 0); // a screenshot run
    velk_settings_destroy(settings);
}

// Under Xvfb, with a real window, the real clock and SDL's own event pump: a
// movie plays and a press skips it; the logos stop at a press.
TEST_F(Movies, RealWindowPlaysAndSkips)
{
    VELK_NEED_DISPLAY();
    ASSERT_EQ(velk_platform_open(&p, "movies", 512, 256), 1);
    gfx = velk_gfx_create(512, 256);
    SDL_EventState(SDL_WINDOWEVENT, SDL_IGNORE);
    script s;
    // No frame shows before its time, counted from before the player starts
    // (the first frame may itself be late on a busy machine).
    const std::uint64_t start = velk_platform_ticks();
    EXPECT_EQ(play(&s), "movie TEST: 6 frames\n");
    for (std::size_t k = 1; k < s.drawn_ms.size(); k++)
        EXPECT_GE(s.drawn_ms[k] - start + 2, static_cast<std::uint64_t>(movie.seconds[k] * 1000)) << k;
    s = script{};
    s.at = 1;
    s.push = [] { push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); };
    EXPECT_EQ(play(&s), "movie TEST: 2 frames (skipped)\n");
    logo_log l;
    l.skip_at = 5;
    const velk_movie_env e = env(&s);
    velk_movies_logos(&e, draw_logo, &l);
    EXPECT_EQ(l.logo.size(), 6u);
    velk_test_pin_libraries();
    velk_platform_close(&p);
}
