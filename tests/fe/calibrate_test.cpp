// The latency calibration screen: its rows and delay on a table of presses,
// the slider and pointer, and whole sessions on a fake audio clock whose
// listener hears every click late by a delay the test chose: moving the
// delay until the click falls on the marker and applying it stores that
// delay in the settings; the screen drawn with its bar, marker and sweep.
#include "fe/calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/options/settings.h"
#include "audio/sfx.h"
#include "extract/sound_bank.h"
#include "fe/fe_art.h"
#include "fe/fe_fixture.h"
#include "fe/fe_paint.h"
#include "fe/fe_list.h"
#include "fe/fe_sample.h"
#include "ui/ui_record.h"
#include "util/mem.h"

namespace {

// The fake device: its latencies, the listener's extra delay, and each
// click as it reaches the ear.
struct fake_audio {
    double output = 0.080;
    double video = 0.030;
    double extra = 0.0; // wireless headphones: heard this much later
    double now = 0.0;
    std::vector<double> heard;
    int plays = 0;
};

fake_audio *as_fake(velk_platform *p)
{
    return reinterpret_cast<fake_audio *>(p);
}

double fake_output(velk_platform *p)
{
    return as_fake(p)->output;
}

double fake_video(velk_platform *p)
{
    return as_fake(p)->video;
}

void fake_play(velk_platform *p, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate, int)
{
    fake_audio *f = as_fake(p);
    std::uint32_t lead = 0;
    while (lead < frames && samples[lead] == 0)
        lead++;
    f->plays++;
    f->heard.push_back(f->now + static_cast<double>(lead) / rate + f->output + f->extra);
}

// A sound player whose cue 8 is a short click at 8000 Hz.
struct click_player {
    velk_sound_bank bank{};
    velk_sfx *sfx = nullptr;
    click_player()
    {
        bank.clips = static_cast<velk_sound_clip *>(velk_calloc(1, sizeof(velk_sound_clip)));
        bank.clip_count = 1;
        velk_sound_clip &c = bank.clips[0];
        c.frames = 40;
        c.rate = 8000;
        c.loop = -1;
        c.kind = VELK_CLIP_PCM;
        c.pcm = static_cast<std::int16_t *>(velk_alloc(40 * sizeof(std::int16_t)));
        for (int i = 0; i < 40; i++)
            c.pcm[i] = 12000;
        bank.cues = static_cast<velk_sound_cue *>(velk_calloc(1, sizeof(velk_sound_cue)));
        bank.cues[0] = {VELK_CALIBRATE_CLICK_CUE, 0, 0, 100, 0, VELK_MIX_UNITY, 64, 64};
        bank.cue_count = 1;
        sfx = velk_sfx_create(&bank);
    }
    ~click_player()
    {
        velk_sfx_destroy(sfx);
        velk_sound_bank_free(&bank);
    }
};

struct calibrate_case : testing::Test {
    fe_world world;
    fake_audio audio;
    click_player click;
    velk_settings *settings = velk_settings_create();
    velk_calibrate cal{};
    void SetUp() override
    {
        const velk_calibrate_hooks hooks = {velk_settings_bt_delay, velk_settings_set_bt_delay, fake_output,
                                            fake_video, fake_play};
        velk_calibrate_set_hooks(&hooks);
    }
    void TearDown() override
    {
        velk_calibrate_close(&cal);
        velk_calibrate_set_hooks(nullptr);
        velk_settings_destroy(settings);
    }
    velk_platform *platform() { return reinterpret_cast<velk_platform *>(&audio); }
};

TEST_F(calibrate_case, rows_and_delay)
{
    struct {
        const char *what;
        int row, delay;
        std::uint32_t press;
        int used, row_after, delay_after, cue, open, stored;
    } cases[] = {
        {"right on the delay row", 0, 100, P_RIGHT, 1, 0, 105, 0, 1, 40},
        {"left", 0, 100, P_LEFT, 1, 0, 95, 0, 1, 40},
        {"right wins over left", 0, 100, P_LEFT | P_RIGHT, 1, 0, 105, 0, 1, 40},
        {"never below -200", 0, -200, P_LEFT, 1, 0, -200, 0, 1, 40},
        {"never above 500", 0, 500, P_RIGHT, 1, 0, 500, 0, 1, 40},
        {"left on another row does nothing", 1, 100, P_LEFT, 0, 1, 100, 0, 1, 40},
        {"down", 0, 100, P_DOWN, 1, 1, 100, 257, 1, 40},
        {"up wraps", 0, 100, P_UP, 1, 2, 100, 257, 1, 40},
        {"confirm on the delay row does nothing", 0, 100, P_CROSS, 0, 0, 100, 0, 1, 40},
        {"apply stores", 1, 100, P_CROSS, 1, 1, 100, 256, 0, 100},
        {"discard does not", 2, 100, P_START, 1, 2, 100, 256, 0, 40},
        {"back closes without storing", 1, 100, P_BACK, 1, 1, 100, 31, 0, 40},
        {"so does triangle", 0, 100, P_TRIANGLE, 1, 0, 100, 31, 0, 40},
    };
    for (const auto &c : cases) {
        velk_settings_set_bt_delay(settings, 40);
        velk_calibrate_open(&cal, settings, click.sfx, 0.0);
        EXPECT_EQ(cal.delay, 40);
        ASSERT_NE(cal.click, nullptr);
        cal.row = c.row;
        cal.delay = c.delay;
        EXPECT_EQ(velk_calibrate_input(&cal, c.press), c.used) << c.what;
        EXPECT_EQ(cal.row, c.row_after) << c.what;
        EXPECT_EQ(cal.delay, c.delay_after) << c.what;
        EXPECT_EQ(cal.cue, c.cue) << c.what;
        EXPECT_EQ(cal.open, c.open) << c.what;
        EXPECT_EQ(velk_settings_bt_delay(settings), c.stored) << c.what;
        if (!c.open) {
            EXPECT_EQ(cal.click, nullptr) << c.what;
            EXPECT_EQ(velk_calibrate_input(&cal, P_RIGHT), 0) << c.what;
        }
    }

    // The slider (0..1000) in steps of 5 ms, and the pointer's rows.
    velk_calibrate_open(&cal, settings, click.sfx, 0.0);
    cal.row = 2;
    const int slides[][2] = {{0, -200}, {1000, 500}, {500, 150}, {4, -200}, {5, -195}, {99999, 500}};
    for (const auto &s : slides) {
        velk_calibrate_slide(&cal, s[0]);
        EXPECT_EQ(cal.delay, s[1]) << s[0];
        EXPECT_EQ(cal.row, 0);
    }
    velk_calibrate_slide(&cal, -1);
    EXPECT_EQ(cal.delay, 500);
    EXPECT_TRUE(velk_calibrate_point(&cal, 2));
    EXPECT_EQ(cal.row, 2);
    EXPECT_FALSE(velk_calibrate_point(&cal, 3));
}

TEST_F(calibrate_case, a_session_finds_the_listeners_delay)
{
    for (double extra : {0.135, -0.060, 0.0, 0.450}) {
        audio = fake_audio{};
        audio.extra = extra;
        velk_settings_set_bt_delay(settings, 0);
        audio.now = 20.0;
        velk_calibrate_open(&cal, settings, click.sfx, audio.now);
        // The listener watches the sweep cross the marker (shown late by the
        // video latency) and hears each click; one press a click until they
        // agree, then apply.
        std::size_t judged = 0;
        bool applied = false;
        for (int frame = 0; frame < 20000 && !applied; frame++) {
            audio.now += 0.02;
            velk_calibrate_tick(&cal, platform(), audio.now);
            if (audio.heard.size() == judged)
                continue;
            std::int64_t k = cal.clicks - 1;
            double seen = cal.start + (static_cast<double>(k) + 0.75) * VELK_CALIBRATE_PERIOD + audio.video;
            double off = audio.heard.back() - seen;
            judged = audio.heard.size();
            if (off > 0.0025) {
                velk_calibrate_input(&cal, P_RIGHT);
            } else if (off < -0.0025) {
                velk_calibrate_input(&cal, P_LEFT);
            } else {
                velk_calibrate_input(&cal, P_DOWN);
                velk_calibrate_input(&cal, P_CROSS);
                applied = true;
            }
        }
        ASSERT_TRUE(applied) << extra;
        EXPECT_EQ(velk_settings_bt_delay(settings), static_cast<int>(std::lround(extra * 1000))) << extra;
        EXPECT_EQ(cal.cue, 256);
        EXPECT_FALSE(cal.open);
    }
}

TEST_F(calibrate_case, late_frames_skip_clicks)
{
    audio.now = 5.0;
    velk_calibrate_open(&cal, settings, click.sfx, audio.now);
    // The first click is due at 5.5 + 0.75 x 1.5 + 0.03 - 0.08: nothing
    // before 60 ms ahead of it.
    double due = 5.5 + 1.125 + 0.03 - 0.08;
    audio.now = due - 0.061;
    velk_calibrate_tick(&cal, platform(), audio.now);
    EXPECT_EQ(audio.plays, 0);
    audio.now = due - 0.05;
    velk_calibrate_tick(&cal, platform(), audio.now);
    ASSERT_EQ(audio.plays, 1);
    EXPECT_NEAR(audio.heard[0], due + audio.output, 1e-3);
    // A frame ten seconds late: the overdue clicks are skipped, not played
    // in a burst.
    audio.now += 10.0;
    velk_calibrate_tick(&cal, platform(), audio.now);
    EXPECT_LE(audio.plays, 2);
    EXPECT_GE(cal.clicks, 7);
}

// A player without the click, or none at all: the engine's own click stands
// in, so the screen is never silent, and it is scheduled as the disc's is.
TEST_F(calibrate_case, a_missing_click_is_stood_in_for)
{
    velk_sound_bank empty{};
    empty.clips = static_cast<velk_sound_clip *>(velk_calloc(1, sizeof(velk_sound_clip)));
    empty.clip_count = 1;
    empty.clips[0] = click.bank.clips[0];
    empty.clips[0].pcm = static_cast<std::int16_t *>(velk_calloc(40, sizeof(std::int16_t)));
    empty.cues = static_cast<velk_sound_cue *>(velk_calloc(1, sizeof(velk_sound_cue)));
    empty.cues[0] = click.bank.cues[0];
    empty.cues[0].id = 36; // another cue only
    empty.cue_count = 1;
    velk_sfx *other = velk_sfx_create(&empty);
    for (velk_sfx *player : {other, static_cast<velk_sfx *>(nullptr)}) {
        audio = fake_audio{};
        velk_calibrate_open(&cal, settings, player, audio.now);
        ASSERT_NE(cal.click, nullptr);
        EXPECT_EQ(cal.click_rate, 22050);
        EXPECT_GT(cal.click_frames, 2000);
        EXPECT_EQ(cal.click_gain, VELK_CALIBRATE_SYNTH_GAIN);
        int peak = 0;
        for (int i = 0; i < 441; i++) // loud within its first 20 ms
            peak = std::max(peak, std::abs(static_cast<int>(cal.click[i])));
        EXPECT_GT(peak, 8000);
        audio.now += 0.5 + 1.125 + audio.video - audio.output - 0.02; // 20 ms before the first is due
        velk_calibrate_tick(&cal, platform(), audio.now);
        EXPECT_EQ(audio.plays, 1);
        velk_calibrate_close(&cal);
    }
    velk_sfx_destroy(other);
    velk_sound_bank_free(&empty);
}

// The bar's tiles of one colour in a frame's polygons: their left x and
// their width.
std::vector<std::pair<float, float>> tiles_of(const std::vector<dumped_poly> &polys, unsigned colour)
{
    std::vector<std::pair<float, float>> out;
    for (const dumped_poly &p : polys)
        if (p.texture == 0 && p.count == 4 && (p.colour[0] & 0xFFFFFF) == colour) {
            const float x0 = std::min(std::min(p.x[0], p.x[1]), std::min(p.x[2], p.x[3]));
            const float x1 = std::max(std::max(p.x[0], p.x[1]), std::max(p.x[2], p.x[3]));
            out.push_back({x0, x1 - x0});
        }
    return out;
}

TEST(calibrate_draw, the_bar_holds_the_marker_at_three_quarters_and_the_cursor_sweeps_once_a_click)
{
    static const std::string layout =
        std::string(LIST_LAYOUT_TEXT) + "\n[practice]\nbar = 40 262 60 170 10\n\n[calibrate]\nbar = 40 4\n";
    fe_paint paint(layout.c_str());
    velk_fe_art art{};
    art.ascii_font.texture = paint.tex;
    velk_calibrate cal{};
    std::unique_ptr<velk_settings, void (*)(velk_settings *)> owned(velk_settings_create(), velk_settings_destroy);
    velk_settings *settings = owned.get();
    EXPECT_EQ(velk_calibrate_draw_art(&cal, paint.gfx, &art, 0, 0.0), 0) << "closed";
    velk_calibrate_open(&cal, settings, nullptr, 10.0); // the grid starts at 10.5

    // 512 wide: the bar 170 wide from x 171; the marker 4 wide centred on
    // 171 + 0.75 * 170; the cursor 2 wide over the bar's 168.
    const struct {
        double now;
        float cursor_x;
    } cases[] = {{10.0, 171.0f}, {10.5, 171.0f}, {10.5 + 0.75 * 1.5, 171.0f + 0.75f * 168},
                 {10.5 + 1.5 + 0.25 * 1.5, 171.0f + 0.25f * 168}};
    for (const auto &c : cases) {
        int drawn = 0;
        const auto polys = paint.draw([&] { drawn = velk_calibrate_draw_art(&cal, paint.gfx, &art, 3, c.now); });
        ASSERT_EQ(drawn, 1) << c.now;
        const auto marker = tiles_of(polys, 0x00A825);
        ASSERT_EQ(marker.size(), 1u) << c.now;
        EXPECT_FLOAT_EQ(marker[0].first, 171.0f + 127.5f - 2.0f);
        EXPECT_FLOAT_EQ(marker[0].second, 4.0f);
        const auto cursor = tiles_of(polys, 0xFFFFFF);
        bool found = false;
        for (const auto &t : cursor)
            found = found || (std::fabs(t.first - c.cursor_x) < 0.01f && t.second == 2.0f);
        EXPECT_TRUE(found) << "the cursor at " << c.cursor_x << " at " << c.now;
        int sides = 0;
        for (const auto &t : tiles_of(polys, 0xFFFF00))
            sides += (t.first == 170.0f && t.second == 172.0f) || (t.second == 2.0f && (t.first == 169.0f || t.first == 341.0f));
        EXPECT_EQ(sides, 4) << "the frame's four sides";
    }
    // The delay's value beside its slider, left of the track.
    velk_ui_element elements[256];
    int count = 0;
    cal.delay = 40;
    velk_ui_record(elements, 256, &count);
    paint.draw([&] { velk_calibrate_draw_art(&cal, paint.gfx, &art, 3, 11.0); });
    velk_ui_record(nullptr, 0, nullptr);
    velk_list_slider slider{};
    ASSERT_EQ(velk_fe_list_sliders(&slider, 1), 1);
    int shown = 0;
    for (int i = 0; i < count; i++)
        if (elements[i].kind == VELK_UI_TEXT && std::string(elements[i].text) == "40 MS") {
            shown++;
            EXPECT_LE(elements[i].x1, slider.x);
            EXPECT_LE(elements[i].y0, slider.y + slider.height / 2);
            EXPECT_GE(elements[i].y1, slider.y + slider.height / 2);
        }
    EXPECT_EQ(shown, 1);

    // The slider's place: -200 ms at 0, 500 at 1000.
    EXPECT_EQ(velk_calibrate_permille(-200), 0);
    EXPECT_EQ(velk_calibrate_permille(500), 1000);
    EXPECT_EQ(velk_calibrate_permille(0), 285);

    // Without the list's font nothing is drawn, the bar neither.
    art.ascii_font.texture = 0;
    int drawn = 1;
    const auto polys = paint.draw([&] { drawn = velk_calibrate_draw_art(&cal, paint.gfx, &art, 3, 11.0); });
    EXPECT_EQ(drawn, 0);
    EXPECT_TRUE(tiles_of(polys, 0x00A825).empty());
    velk_calibrate_close(&cal);
}

} // namespace
