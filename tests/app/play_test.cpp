// The game as the engine plays it: the players' pads from keys and buttons,
// the battle's clock kept on the music as heard, a round's music volume, and
// whole runs on the sample disc driven by automation scripts (the front end
// into a free-play battle and back; a story round's result in the slot).
#include "app/play/play.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "app/credits_read.h"
#include "app/engine_run.h"
#include "app/options/input_map.h"
#include "app/saves/slots.h"
#include "game/keys.h"
#include "platform/pads.h"
#include "support/child.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

velk_key_bits keys_of(const char *codes)
{
    velk_key_bits k{};
    for (const char *c = codes; *c; c++)
        velk_key_bits_set(&k, static_cast<unsigned char>(*c), true);
    return k;
}

bool has(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(PlayPads, PlayerOneFromButtonsAndKeys)
{
    velk_input_map map;
    velk_input_map_default(&map);
    const int start_key = velk_input_map_key(&map, VELK_ACTION_PAUSE, 0);
    ASSERT_GE(start_key, 0);
    velk_key_bits start{};
    velk_key_bits_set(&start, start_key, true);
    velk_rebind south_used{};
    velk_rebind_default(&south_used);
    south_used.button[0] = VELK_FACE_SOUTH; // square on south: west is left for cross
    struct row {
        const char *what;
        const velk_rebind *rebind;
        const velk_key_bits *keys;
        std::uint32_t buttons;
        int menus;
        std::uint32_t bits;
    };
    const row rows[] = {
        {"south is cross by default", nullptr, nullptr, VELK_FACE_SOUTH, 0, VELK_PAD_CROSS},
        {"west, east, north", nullptr, nullptr, VELK_FACE_WEST | VELK_FACE_EAST | VELK_FACE_NORTH, 0,
         VELK_PAD_SQUARE | VELK_PAD_CIRCLE | VELK_PAD_TRIANGLE},
        {"a rebind on south leaves west for cross", &south_used, nullptr, VELK_FACE_WEST, 0, VELK_PAD_CROSS},
        {"and south is its square", &south_used, nullptr, VELK_FACE_SOUTH, 0, VELK_PAD_SQUARE},
        {"start, directions and shoulders pass", nullptr, nullptr, 0x8F0F8, 0, 0x8F0F8},
        {"the start key is not a pad bit in a battle", nullptr, &start, 0, 0, 0},
        {"but it is in menus", nullptr, &start, 0, 1, VELK_PAD_START},
    };
    for (const row &r : rows)
        EXPECT_EQ(velk_play_map_pad(&map, r.rebind, r.keys, r.buttons, r.menus, nullptr), r.bits) << r.what;

    // Player 2's keys are fixed: no input map takes part.
    const velk_key_bits p2 = keys_of("fghtwsady");
    EXPECT_EQ(velk_play_map_pad2(&p2, 0), VELK_PAD_SQUARE | VELK_PAD_CIRCLE | VELK_PAD_TRIANGLE | VELK_PAD_CROSS |
                                               VELK_PAD_UP | VELK_PAD_DOWN | VELK_PAD_LEFT | VELK_PAD_RIGHT |
                                               VELK_PAD_START);
    const velk_key_bits p1_keys = keys_of("zxc");
    EXPECT_EQ(velk_play_map_pad2(&p1_keys, VELK_FACE_SOUTH), static_cast<std::uint32_t>(VELK_PAD_CROSS));
}

// Menus outside the front end's own screens repeat a held direction: the
// press at once, again after 18 ticks, then every 9, however the ticks fall
// into iterations; nothing repeats where repeating is not allowed, and a
// press with no tick due still counts.
TEST(PlayPads, DirectionRepeatOverTicks)
{
    struct step {
        std::uint32_t pressed, held;
        int ticks, allowed;
        std::uint32_t out;
    };
    const std::uint32_t D = VELK_PAD_DOWN, R = VELK_PAD_RIGHT;
    const step steps[] = {
        {D, D, 1, 1, D},  // the press
        {0, D, 17, 1, 0}, // held 17 ticks after it
        {0, D, 1, 1, D},  // the 18th repeats
        {0, D, 8, 1, 0},
        {0, D, 1, 1, D},  // then every 9
        {0, D, 9, 1, D},  // nine ticks in one iteration give one repeat
        {0, D, 18, 1, D}, // eighteen give two, counted as one bit
        {0, D, 3, 0, 0},  // not allowed: nothing, and the count starts over
        {0, D, 17, 1, 0},
        {0, D, 1, 1, D},
        {R, R, 0, 1, R},  // a press with no tick due
        {0, 0, 1, 1, 0},  // released
        {0, R, 17, 1, 0}, // held again without a new press: from the start
        {0, R, 1, 1, R},
        {VELK_PAD_CROSS, VELK_PAD_CROSS, 1, 1, 0}, // only directions
    };
    velk_dir_repeat r{};
    int i = 0;
    for (const step &s : steps) {
        EXPECT_EQ(velk_play_dir_repeat(&r, s.pressed, s.held, s.ticks, s.allowed), s.out) << "step " << i;
        i++;
    }
}

// Window, frame and drawing coordinates: a 1280 x 720 window on a HiDPI
// drawable of twice its pixels, the 910 x 512 frame letterboxed in it, a
// renderer drawing 455 x 256 at 910 x 512 pixels with its view top at 8.
TEST(PlayPads, TouchAndFrameCoordinates)
{
    velk_play_placement pl{};
    pl.window_w = 1280;
    pl.window_h = 720;
    pl.drawable_w = 2560;
    pl.drawable_h = 1440;
    pl.pic_x = 0;
    pl.pic_y = 0;
    pl.pic_w = 2560;
    pl.pic_h = 1440;
    pl.frame_w = 910;
    pl.frame_h = 512;
    pl.pixel_w = 910;
    pl.pixel_h = 512;
    pl.draw_w = 455;
    pl.draw_h = 256;
    pl.view_top = 8;
    struct row {
        int x, y, dx, dy;
    };
    const row rows[] = {
        {0, 0, 0, 8},
        {640, 360, 228, 136},   // the middle
        {1280, 720, 455, 264},  // the far corner
        {-20, 800, -7, 292},    // outside the picture: outside the drawing
    };
    for (const row &r : rows) {
        int x = 0, y = 0;
        velk_play_touch_to_draw(&pl, r.x, r.y, &x, &y);
        EXPECT_EQ(x, r.dx) << r.x << "," << r.y;
        EXPECT_EQ(y, r.dy) << r.x << "," << r.y;
    }
    int wx = 0, wy = 0;
    velk_play_frame_to_touch(&pl, 455, 256, &wx, &wy);
    EXPECT_EQ(wx, 640);
    EXPECT_EQ(wy, 360);
    // Without a window: the drawing's coordinates as they stand.
    velk_play_placement none{};
    none.pixel_w = 910;
    none.pixel_h = 512;
    none.draw_w = 455;
    none.draw_h = 256;
    none.view_top = 8;
    velk_play_touch_to_draw(&none, 10, 20, &wx, &wy);
    EXPECT_EQ(wx, 10);
    EXPECT_EQ(wy, 28);
    velk_play_frame_to_touch(&none, 910, 512, &wx, &wy);
    EXPECT_EQ(wx, 455);
    EXPECT_EQ(wy, 256);
}

// Which controller each player reads: the pads bound to the players, player
// 2's serving a player 1 without one only in a battle that is not a
// two-player versus battle.
TEST(PlayPads, ControllerSlotsOfBothPlayers)
{
    // Three pads in slots 0..2 with instances 7, 8 and 9; instance 5 was
    // player 1's and is unplugged.
    velk_pad_set pads{};
    pads.count = 3;
    pads.pads[0].instance = 7;
    pads.pads[1].instance = 8;
    pads.pads[2].instance = 9;
    const struct {
        std::uint32_t p1, p2;
        int front_end, two_players;
        int want1, want2;
    } cases[] = {
        {7, 8, 0, 0, 0, 1},   // both bound
        {8, 7, 0, 0, 1, 0},   // by binding, not by slot
        {7, 0, 0, 0, 0, -1},  // player 2 without a pad
        {0, 9, 0, 0, 2, -1},  // player 1 plays on player 2's pad
        {5, 8, 0, 0, 1, -1},  // player 1's pad unplugged
        {0, 9, 1, 0, -1, 2},  // not in the front end
        {0, 9, 0, 1, -1, 2},  // not in a two-player versus battle
        {0, 0, 0, 0, -1, -1}, // nothing bound
    };
    for (const auto &c : cases) {
        pads.player_instance[0] = c.p1;
        pads.player_instance[1] = c.p2;
        int slots[2] = {-2, -2};
        velk_play_pad_slots(&pads, c.front_end, c.two_players, slots);
        EXPECT_EQ(slots[0], c.want1) << c.p1 << " " << c.p2 << " fe " << c.front_end << " vs " << c.two_players;
        EXPECT_EQ(slots[1], c.want2) << c.p1 << " " << c.p2 << " fe " << c.front_end << " vs " << c.two_players;
    }
    int slots[2] = {-2, -2};
    pads.count = 0;
    velk_play_pad_slots(&pads, 0, 0, slots);
    EXPECT_EQ(slots[0], -1);
    EXPECT_EQ(slots[1], -1);
}

// The ticks an iteration runs against the music as heard (50 ticks a
// second, the first beat at tick 100).
TEST(PlayMusic, TheClockFollowsTheHeardMusic)
{
    struct row {
        const char *what;
        int due;
        std::uint32_t tick;
        double heard; // seconds
        int ticks, lead;
    };
    const row rows[] = {
        {"on time", 1, 149, 1.0, 1, 0},                // 149 + 1 - 100 = 50 = heard
        {"one ahead stays", 1, 150, 1.0, 1, 1},
        {"one behind stays", 1, 148, 1.0, 1, -1},
        {"two ahead: held back to one ahead", 1, 151, 1.0, 0, 2},
        {"three ahead with two due: none", 2, 151, 1.0, 0, 3},
        {"two ahead with three due: two run", 3, 149, 1.0, 2, 2},
        {"two behind: one more", 1, 147, 1.0, 2, -2},
        {"far behind: one more", 1, 100, 1.0, 2, -49},
        {"unknown heard position", 3, 500, 0.0, 3, 0},
        {"the fraction of a tick does not count", 1, 149, 1.019, 1, 0},
    };
    for (const row &r : rows) {
        int lead = 99;
        EXPECT_EQ(velk_play_follow_music(r.due, r.tick, 100, r.heard, 50.0, &lead), r.ticks) << r.what;
        EXPECT_EQ(lead, r.lead) << r.what;
    }

    // A stalled audio device: the heard position stands still while the loop
    // keeps finding a tick due; the clock stops one tick past it and goes on
    // when the device does.
    std::uint32_t tick = 149;
    int heard = 50; // ticks
    std::vector<int> ran;
    for (int frame = 0; frame < 8; frame++) {
        if (frame >= 5)
            heard++;
        int lead = 0;
        const int n = velk_play_follow_music(1, tick, 100, (heard + 0.5) / 50.0, 50.0, &lead);
        tick += static_cast<std::uint32_t>(n);
        ran.push_back(n);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 1, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(tick, 154u); // one past the 53 heard ticks and the wait
}

TEST(PlayMusic, RoundVolume)
{
    struct row {
        int level, alt, alternate, volume;
    };
    const row rows[] = {
        {100, 150, 0, 120}, // 100 x 96 / 80
        {100, 150, 1, 80},  // 120 x 150 / 225
        {0, 150, 1, 96},    // no level: 96, and no alternate scaling
        {80, 0, 1, 96},     // no alternate level
    };
    for (const row &r : rows)
        EXPECT_EQ(velk_play_music_volume(r.level, r.alt, r.alternate), r.volume) << r.level << " " << r.alternate;
}

// VELK_FORCE_TIER: a leading tier, then ",tick:tier" parts from their ticks
// on, the later part winning; what cannot be read forces nothing.
TEST(PlayStage, ForcedTierAtTicks)
{
    struct row {
        const char *spec;
        std::uint32_t tick;
        int tier;
    };
    const row rows[] = {
        {nullptr, 0, -1},       {"", 0, -1},           {"x", 0, -1},          {"1", 0, 1},
        {"2", 9999, 2},         {"0,100:2", 99, 0},    {"0,100:2", 100, 2},   {"0,100:2,200:1", 250, 1},
        {"0,200:1,100:2", 250, 2}, {"1,50", 60, 1},    {"1,50:", 60, 1},      {"7", 0, 2},
        {"-3", 0, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(velk_play_forced_tier(r.spec, r.tick), r.tier) << (r.spec ? r.spec : "null") << " @" << r.tick;
}

// The console look's picture rate: a 50 Hz edition draws every k-th
// iteration from a 45 Hz render rate on; a 60 Hz edition skips the odd
// ticks' pictures when the clock moved.
TEST(PlayStage, ConsoleLookPictureRate)
{
    struct row {
        double hz;
        int render;
        std::uint32_t iteration, tick;
        int moved, skip;
    };
    const row rows[] = {
        {50, 0, 1, 0, 1, 0},    {50, 44, 1, 0, 1, 0},   {50, 50, 1, 0, 1, 1},  {50, 60, 2, 0, 1, 0},
        {50, 120, 6, 0, 1, 1},  {50, 120, 8, 0, 1, 0},  {50, 144, 10, 0, 1, 0}, {50, 144, 12, 0, 1, 1},
        {59.94, 60, 1, 7, 1, 1}, {59.94, 60, 1, 7, 0, 0}, {59.94, 60, 1, 8, 1, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(velk_play_console_skip(r.hz, r.render, r.iteration, r.tick, r.moved), r.skip)
            << r.hz << " Hz, render " << r.render << ", iteration " << r.iteration << ", tick " << r.tick;
}

// The console's hold: the beat clock goes on under it (the stage moves)
// while the round's scores stand, and it goes back to where it stood when
// the hold ends.
TEST(PlayEngine, ConsoleHoldPutsTheClockBack)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
wait(300)
console('hold on')
wait(1)
local t = state().battle.tick
local score = state().battle.players[1].score
wait(100)
local b = state().battle
expect(b.tick >= t + 90, 'the clock goes on under the hold')
expect(b.players[1].score == score, 'the round stands under the hold')
console('hold off')
wait(1)
local back = state().battle.tick
expect(back >= t - 1 and back <= t + 2, 'the clock is back where the hold began (' .. back .. ' after ' .. t .. ')')
log('hold went back to ' .. back)
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "5000", "--speed", "max", "--autoplay"}, &out, &log),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "hold went back to ")) << log;
    });
}

// The console's battle by run position: round 1 and round 2 of the ladder
// meet different opponents, each on its home stage; the tutorial flag starts
// the coached battle.
TEST(PlayEngine, ConsoleBattleByRunPosition)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
local function meet(line)
  console(line)
  wait(2)
  reach('battle', 3000)
  local b = state().battle
  return b.players[2].dancer, b.stage
end
local d1, s1 = meet('battle 1 single')
local d2, s2 = meet('battle 2 single')
log('run 1: ' .. d1 .. ' on ' .. s1 .. ', run 2: ' .. d2 .. ' on ' .. s2)
expect(d1 ~= d2, 'round 2 of the run is another opponent')
expect(s1 ~= s2, 'each on its own stage')
console('battle 1 tutorial')
wait(2)
reach('battle', 3000)
wait(10)
expect(state().tutorial ~= nil, 'the tutorial runs')
log('tutorial: ' .. tostring(state().tutorial ~= nil))
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "20000", "--speed", "max"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "tutorial: true")) << log;
        EXPECT_TRUE(std::regex_search(out, std::regex("console: battle [A-Z0-9]+, [A-Z0-9]+ vs [A-Z0-9]+ \\(single\\)")))
            << out;
    });
}

// After a tutorial battle the tutorial pause asks, not the stage prompt: its
// first row restarts the tutorial, its second (the stage prompt's "exit
// stage" place) goes back to the main menu.
TEST(PlayEngine, TutorialBattleEndsOnTheTutorialPause)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
local function finish()
  for i = 1, 600 do
    if state().screen == 'battle' and state().tutorial ~= nil then break end
    wait()
  end
  wait(10)
  console('end win')
  reach('free_prompt', 3000, 'cross')
  wait(40)
end
console('battle 1 tutorial')
wait(2)
reach('battle', 3000)
finish()
press('cross')
reach('battle', 600)
wait(10)
expect(state().tutorial ~= nil, 'the tutorial runs again')
log('restarted: ' .. tostring(state().tutorial ~= nil))
finish()
press('down') wait(4)
press('cross')
reach('menu', 600)
log('seen: menu')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "20000", "--speed", "max"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "restarted: true")) << log;
        EXPECT_TRUE(has(log, "seen: menu")) << log;
    });
}

// A battle against VEXA, a dancer the sample disc gives no stage: it plays
// on the engine's own debug stage, to the song the engine makes from that
// stage's chart.
TEST(PlayEngine, ADancerWithoutAStagePlaysOnTheDebugStage)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
console('battle p2 VEXA')
wait(2)
reach('battle', 3000)
local first = state().battle
wait(400)
local b = state().battle
log('played on stage ' .. b.stage .. ': ' .. (b.tick - first.tick) .. ' ticks, to beat ' .. b.beat)
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "5000", "--speed", "max", "--autoplay"}, &out, &log),
                  0)
            << out << log;
        EXPECT_TRUE(has(out, "console: battle DEBUG, DOVA vs VEXA (single)")) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("music: @chart \\([0-9]+ s\\)"))) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("played on stage 12: ([0-9]+) ticks, to beat ([0-9]+)"))) << log;
        EXPECT_GT(std::stoi(m[1]), 300) << log;
        EXPECT_GT(std::stoi(m[2]), 0) << log;
        EXPECT_FALSE(has(log, "no definition")) << log;
        EXPECT_FALSE(has(log, "cannot start")) << log;
        EXPECT_FALSE(has(log, "the round plays on the debug stage")) << log;
    });
}

// From the title through the main menu and the dancer select into a free
// play battle that plays itself; the prompt's quit row (below retry and the
// stage's exit) leads back to the main menu.
TEST(PlayEngine, FreePlayFromTheTitleAndBack)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
reach('menu', 600, 'start')
reach('select', 600, 'cross')
log('seen: select')
wait(100)
press('l1') wait(4)
press('cross') wait(4)
press('down') wait(4)
press('cross')
reach('loading', 600)
log('seen: loading')
reach('battle', 3000)
log('seen: battle')
reach('free_prompt', 40000)
local b = state().battle
expect(b.phase == 3, 'the round is over')
log('score ' .. b.players[1].score .. ' against ' .. b.players[2].score)
expect(b.players[1].score > 0, 'the autoplayed side scored')
wait(40)
press('down') wait(4)
press('down') wait(4)
press('cross')
reach('menu', 600)
log('seen: menu again')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "60000", "--speed", "max", "--autoplay"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "free play: stage ")) << log;
        EXPECT_TRUE(has(log, "seen: loading") && has(log, "seen: battle") && has(log, "seen: menu again")) << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("score [1-9][0-9]* against [0-9]+"))) << log;
    });
}

// A button pressed in a battle reaches the input log; Start in a running
// round opens the battle pause: the round stands and its HUD is not drawn
// while it is open.
TEST(PlayEngine, PauseHoldsTheRound)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string input_log = home.path + "/input.txt";
        setenv("VELK_INPUT_LOG", input_log.c_str(), 1);
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
wait(200)
press('triangle')
wait(20)
press('start')
reach('pause', 10)
local t = state().battle.tick
wait(60)
expect(state().screen == 'pause' and state().battle.tick == t, 'the round stands under the pause')
log('held at ' .. t)
shot(env('VELK_TEST_SHOT'))
wait(2)
quit()
)";
        const std::string shot = home.path + "/paused.png";
        setenv("VELK_TEST_SHOT", shot.c_str(), 1);
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "5000", "--speed", "max"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "held at ")) << log;
        expect_shot_golden(shot, "battle_paused.png");
        const std::string lines = velk_test_read(input_log);
        EXPECT_TRUE(std::regex_search(lines, std::regex("press\tus=[0-9]+\ttick=[0-9]+\tbeat=-?[0-9]+\tonset=[0-9]+"
                                                        "\tprev=[0-9]+\tmusic=[-0-9.]+\tpress=triangle\t")))
            << lines;
    });
}

// Left alone on the title, the game shows its attract demo; a button ends it
// and the title is back.
TEST(PlayEngine, DemoFromTheIdleTitle)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
reach('battle', 20000)
local b = state().battle
expect(b and b.players[1].dancer >= 0, 'a demo battle runs')
wait(50)
press('cross')
reach('title', 100)
log('seen: the title again')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "60000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "seen: the title again")) << log;
    });
}

// A story battle played by autoplay straight from --battle: against the
// ladder's last dancer its win clears the run, the round counts in the saved
// slot, the credits roll (their first line on screen within a second, Escape
// asks to quit over them, Start skips them) and the game goes on at the
// front end; the loop trace follows it.
TEST(PlayEngine, StoryRoundCountsInTheSlot)
{
    velk_test_in_child([] {
        velk_temp_dir home, conf;
        const std::string settings = conf.path + "/settings.txt";
        const std::string trace = home.path + "/trace.txt";
        setenv("VELK_TRACE", trace.c_str(), 1);
        const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
reach('battle', 100)
for i = 1, 40000 do
  local b = state().battle
  if b and b.phase == 3 then break end
  wait()
end
reach('credits', 2000)
wait(40)
shot(HOME .. '/credits.png')
wait(260)
expect(state().screen == 'credits', 'the credits roll on')
key('\27')
reach('quit', 4)
press('cross')
reach('credits', 4)
press('start')
reach('title', 10)
log('seen: the title after the credits')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script,
                             {"--battle", "--frames", "60000", "--speed", "max", "--autoplay", "--settings",
                              settings},
                             &out, &log),
                  0)
            << out << log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            out, m, std::regex("round won the last round: the run is cleared: score ([0-9]+) against [0-9]+")))
            << out;
        EXPECT_TRUE(has(out, "run cleared: dancer DOVA, 12 rounds won")) << out;
        velk_slots *slots = velk_slots_create();
        ASSERT_TRUE(velk_slots_load(slots, conf.path.c_str()));
        EXPECT_EQ(slots->slot[0].songs_played, 1);
        EXPECT_EQ(slots->slot[0].songs_cleared, 1);
        EXPECT_EQ(slots->slot[0].story_wins, 1);
        const std::string lines = velk_test_read(trace);
        EXPECT_TRUE(std::regex_search(lines, std::regex("loop=[0-9]+\tus=[0-9]+\tframes=[0-9]+\theld=0\tscreen=battle"
                                                        "\tmusic=[-0-9.]+\tstage=0\tladder=[0-9]+/12\tphase=3")))
            << lines.substr(0, 2000);
        EXPECT_TRUE(has(lines, ("score=" + std::string(m[1]) + ",").c_str())) << lines.substr(0, 2000);
        EXPECT_TRUE(has(lines, "\tscreen=credits\tmusic=")) << lines.substr(0, 2000);
        EXPECT_TRUE(has(log, "seen: the title after the credits")) << log;
        const std::vector<std::string> read = velk_expect_credit_lines(home.path + "/credits.png", 1);
        EXPECT_EQ(read, std::vector<std::string>{"RIVOMBALATERO"}) << "the roll's first line, under way";
        EXPECT_EQ(slots->slot[0].best_score, std::stoi(m[1]));
        velk_slots_destroy(slots);
    });
}

// --credits opens the roll at once, already 600 ticks in (the golden shows
// the lines of that moment, read back and centred on the pictures' box),
// with no front end behind it; Start ends it at the title.
TEST(PlayEngine, CreditsFromTheCommandLine)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + "local HOME = '" + home.path + "'\n" + R"(
expect(state().screen == 'credits', 'the credits show first (at ' .. tostring(state().screen) .. ')')
shot(HOME .. '/credits.png')
wait(2)
press('start')
reach('title', 10)
log('seen: the title after the credits')
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--credits", "--frames", "600", "--speed", "max"}, &out, &log), 0)
            << out << log;
        EXPECT_TRUE(has(log, "seen: the title after the credits")) << log;
        expect_shot_golden(home.path + "/credits.png", "credits_at_start.png");
        velk_expect_credit_lines(home.path + "/credits.png", 3);
    });
}

// Escape on the title asks before quitting: no keeps the game (and the
// title, with no demo starting behind the question), yes ends the run at
// once.
TEST(PlayEngine, EscapeAsksBeforeQuitting)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('title', 100)
key('\27')
reach('quit', 4)
wait(1900)
expect(state().screen == 'quit', 'the question stays open over the idle title')
press('cross')
reach('title', 4)
log('seen: no keeps the game')
key('\27')
reach('quit', 4)
press('up') wait(2)
press('cross')
wait(100)
log('still running after yes')
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "5000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "seen: no keeps the game")) << log;
        EXPECT_FALSE(has(log, "still running after yes")) << log;
    });
}

// A failed import asks whether to try again (the test hook opens the
// question as the failure would); no on the title goes on to the main menu.
TEST(PlayEngine, FailedImportAsksToTryAgain)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        setenv("VELK_IMPORT_FAIL", "import.no_space", 1);
        const std::string script = std::string(SCREENS) + R"(
reach('import_prompt', 100)
wait(5)
press('down') wait(2)
press('cross')
reach('menu', 100)
log('seen: the menu after the question')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--frames", "2000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_TRUE(has(log, "import: not trying again")) << log;
        EXPECT_TRUE(has(log, "seen: the menu after the question")) << log;
    });
}

// Escape once the song is over opens the end menu: the round stands while
// it shows, continue goes back to the round, and its quit row leaves for
// the main menu.
TEST(PlayEngine, EscapeAfterTheSongOpensTheEndMenu)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 100)
for i = 1, 40000 do
  local b = state().battle
  if b and b.phase == 1 then break end
  wait()
end
key('\27')
reach('end_prompt', 4)
local t = state().battle.tick
wait(30)
expect(state().battle.tick == t, 'the round stands under the end menu')
press('cross')
reach('battle', 4)
wait(2)
expect(state().battle.tick > t, 'continue lets the round go on')
key('\27')
reach('end_prompt', 4)
press('down') wait(2)
press('down') wait(2)
press('cross')
reach('menu', 600)
log('seen: the menu after the end menu')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--frames", "60000", "--speed", "max", "--autoplay"}, &out,
                             &log),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "seen: the menu after the end menu")) << log;
    });
}

// The battle picture of a direct battle at a chosen frame, one tick a frame:
// the scene, the HUD in its layers and the frame's end, as --shot writes it,
// and that frame's polygon dump.
TEST(PlayEngine, BattlePictureAtAChosenFrame)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string shot = home.path + "/battle.png";
        const std::string dump = home.path + "/polys.txt";
        setenv("VELK_POLY_DUMP", dump.c_str(), 1);
        std::string out, log;
        ASSERT_EQ(run_script(home, "wait(400) quit()", {"--battle", "--autoplay", "--frames", "1000", "--shot", shot, "--shot-frame", "400"},
                             &out, &log),
                  0)
            << out << log;
        expect_shot_golden(shot, "battle_frame400.png");
        // The shot's frame in the polygon dump: the stage's texture ids, the
        // scene's groups and polygons, then the marks after the attacks and
        // after the HUD.
        const std::string polys = velk_test_read(dump);
        EXPECT_EQ(polys.rfind("T 0 ", 0), 0u) << polys.substr(0, 200);
        const std::size_t group = polys.find("\nG "), poly = polys.find("\nP ");
        const std::size_t attacks = polys.find("\nH\n"), hud = polys.find("\nO\n");
        ASSERT_NE(group, std::string::npos);
        ASSERT_NE(poly, std::string::npos);
        ASSERT_NE(attacks, std::string::npos);
        ASSERT_NE(hud, std::string::npos);
        EXPECT_LT(poly, attacks);
        EXPECT_LT(attacks, hud);
    });
}

// The run command's game in a window under the virtual X server, driven by
// keys as a player types them: from the title into a free-play battle that
// plays itself and back to the main menu.
TEST(PlayWindow, KeysFromTheTitleIntoABattleAndBack)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + R"(
local DOWN = string.char(209)
local function reach_key(name, limit, k)
  for i = 1, limit do
    if state().screen == name then return end
    if i % 8 == 0 then key(k) end
    wait()
  end
  expect(false, 'the screen ' .. name .. ' shows (at ' .. tostring(state().screen) .. ')')
  quit()
end
reach('title', 300)
reach_key('menu', 600, 'p')
reach_key('select', 600, '\r')
wait(100)
key('q') wait(4)
key('\r') wait(4)
key(DOWN) wait(4)
key('\r')
reach('loading', 600)
reach('battle', 3000)
log('seen: battle')
reach('free_prompt', 40000)
log('score ' .. state().battle.players[1].score)
wait(40)
key(DOWN) wait(4)
key(DOWN) wait(4)
key('\r')
reach('menu', 600)
log('seen: menu again')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--autoplay", "--speed", "max", "--settings", settings}, &out, &log, false),
                  0)
            << out << log;
        EXPECT_TRUE(has(log, "display: output ")) << log;
        EXPECT_TRUE(has(log, "seen: battle") && has(log, "seen: menu again")) << log;
        EXPECT_TRUE(std::regex_search(log, std::regex("score [1-9][0-9]*"))) << log;
    });
}

// A cleared story run in a window: the dancer's ending movie plays, then the
// credits roll.
TEST(PlayWindow, ClearedRunPlaysTheEndingThenTheCredits)
{
    VELK_NEED_DISPLAY();
    velk_test_in_child([] {
        ASSERT_TRUE(pin_video_libraries());
        velk_temp_dir home, conf;
        const std::string settings = background_settings(conf.path);
        ASSERT_FALSE(settings.empty());
        const std::string script = std::string(SCREENS) + R"(
reach('battle', 3000)
for i = 1, 40000 do
  local b = state().battle
  if b and b.phase == 3 then break end
  wait()
end
reach('credits', 2000)
log('seen: the credits')
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--autoplay", "--speed", "max", "--settings", settings}, &out,
                             &log, false),
                  0)
            << out << log;
        EXPECT_TRUE(has(out, "run cleared: dancer DOVA")) << out;
        EXPECT_TRUE(has(out, "movie END_DOVA: ")) << out;
        EXPECT_TRUE(has(log, "seen: the credits")) << log;
    });
}
