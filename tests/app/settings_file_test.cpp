// settings.txt: the exact text of a save, every key's default, bounds and
// read rule, old keys and maps, malformed files, fingerprints, and saves
// that fail at each step leaving the previous file whole.
#include "app/options/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/options/display_choices.h"
#include "app/options/settings_local.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

const char DEFAULT_TEXT[] = "# rivombalatero settings\n"
                            "render_scale 2\nmatch_times 0\nwindow_type 0\ndisplay_aspect 1\nicon_text 0\n"
                            "music_volume 80\nsfx_volume 90\nshow_fps 0\ntouch_buttons 0\norientation 0\n"
                            "menu_lettering 1\nbg_active 0\nbg_mute 1\ndisplay_out 0\nlanguage 0\n"
                            "show_logos 1\nshow_intro 1\nannounce 1\nshow_score 0\nshow_hud 1\ndifficulty 1\n"
                            "alt_song 0\nmono 0\nshow_prompt 1\nmenu_help 0\nvsync 1\nfilter 0\nrenderer 3\n"
                            "render_hz 60\nlock_rate 0\nps1_colour 0\ndither 0\naspect 0\nprojection 0\n"
                            "depth 0\nlighting 0\nfog 0\ntexturing 0\npreset 1\n"
                            "window 1280 720\noutput_res 0 0\nicon_brand auto\ninput_map 3\n"
                            "bind 0 13 99\nbind 1 8 -1\nbind 2 112 -1\nbind 3 210 -1\nbind 4 209 -1\n"
                            "bind 5 208 -1\nbind 6 207 -1\nbind 7 32 259\nbind 8 99 256\nbind 9 122 260\n"
                            "bind 10 120 257\nbind 11 113 -1\nbind 12 101 -1\nbind 13 49 -1\nbind 14 9 -1\n"
                            "bind 15 27 -1\nbind 16 210 -1\nbind 17 209 -1\nbind 18 208 -1\nbind 19 207 -1\n";

// Reads a settings file written with the given text into a fresh record.
struct loaded {
    velk_settings *s;
    explicit loaded(const std::string &text)
    {
        velk_temp_dir tmp;
        std::string path = tmp.file("settings.txt");
        velk_write_file(path.c_str(), text.data(), text.size(), 0);
        s = velk_settings_create();
        EXPECT_EQ(velk_settings_load(s, path.c_str()), 1);
    }
    ~loaded() { velk_settings_destroy(s); }
    loaded(const loaded &) = delete;
    loaded &operator=(const loaded &) = delete;
};

std::string saved_text(const velk_settings *s)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("settings.txt");
    EXPECT_EQ(velk_settings_save(s, path.c_str()), 1);
    return velk_test_read(path);
}

std::uint64_t fnv64(const std::string &text)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The text of a regular file only: a save that went wrong could leave a
// pipe under the name, which must not block the test.
std::string regular_text(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? velk_test_read(path) : "";
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<int> keys_of(const velk_settings *s, int action)
{
    const velk_input_map *m = velk_settings_input_map(s);
    return {velk_input_map_key(m, action, 0), velk_input_map_key(m, action, 1)};
}

struct file_test : testing::Test {
    void SetUp() override { velk_settings_set_enhanced_renderer(nullptr, 2); }
    void TearDown() override { velk_settings_set_enhanced_renderer(nullptr, 2); }
};

} // namespace

TEST_F(file_test, DefaultTextAndFingerprint)
{
    velk_settings *s = velk_settings_create();
    std::string text = saved_text(s);
    EXPECT_EQ(text, DEFAULT_TEXT);
    EXPECT_EQ(velk_settings_fingerprint(s, -1, 0), fnv64(text));
    EXPECT_EQ(velk_settings_fingerprint(nullptr, -1, 0), 0u);
    velk_settings_destroy(s);
}

// Every key of the table: its default and whether it is written, values at
// both bounds read and written back unchanged, and values beyond them.
TEST_F(file_test, EveryKeyBoundsAndReadRules)
{
    enum rule { IGNORE, FLAG, CLAMP, MINIMUM };
    enum write { ALWAYS, SET, NONZERO };
    struct row {
        const char *key;
        std::int32_t velk_settings::*field;
        int def, min, max;
        rule read;
        write when;
    };
    const row rows[] = {
        {"render_scale", &velk_settings::render_scale, 2, 0, 8, IGNORE, ALWAYS},
        {"match_times", &velk_settings::match_times, 0, 0, 3, IGNORE, ALWAYS},
        {"window_type", &velk_settings::window_type, 0, 0, 2, IGNORE, ALWAYS},
        {"display_aspect", &velk_settings::display_aspect, 1, 0, 4, IGNORE, ALWAYS},
        {"icon_text", &velk_settings::icon_text, 0, 0, 1, FLAG, ALWAYS},
        {"music_volume", &velk_settings::music_volume, 80, 0, 100, CLAMP, ALWAYS},
        {"sfx_volume", &velk_settings::sfx_volume, 90, 0, 100, CLAMP, ALWAYS},
        {"show_fps", &velk_settings::show_fps, 0, 0, 1, FLAG, ALWAYS},
        {"touch_buttons", &velk_settings::touch_buttons, 0, 0, 2, IGNORE, ALWAYS},
        {"orientation", &velk_settings::orientation, 0, 0, 1, IGNORE, ALWAYS},
        {"menu_confirm", &velk_settings::menu_confirm, -1, 0, 1, MINIMUM, SET},
        {"menu_lettering", &velk_settings::menu_lettering, 1, 0, 1, MINIMUM, ALWAYS},
        {"bg_active", &velk_settings::bg_active, 0, 0, 1, FLAG, ALWAYS},
        {"bg_mute", &velk_settings::bg_mute, 1, 0, 1, FLAG, ALWAYS},
        {"display_out", &velk_settings::display_out, 0, 0, 1, IGNORE, ALWAYS},
        {"language", &velk_settings::language, 0, 0, 5, MINIMUM, ALWAYS},
        {"show_logos", &velk_settings::show_logos, 1, 0, 1, FLAG, ALWAYS},
        {"show_intro", &velk_settings::show_intro, 1, 0, 1, FLAG, ALWAYS},
        {"announce", &velk_settings::announce, 1, 0, 1, FLAG, ALWAYS},
        {"show_score", &velk_settings::show_score, 0, 0, 1, FLAG, ALWAYS},
        {"show_hud", &velk_settings::show_hud, 1, 0, 1, FLAG, ALWAYS},
        {"difficulty", &velk_settings::difficulty, 1, 0, 2, IGNORE, ALWAYS},
        {"alt_song", &velk_settings::alt_song, 0, 0, 1, FLAG, ALWAYS},
        {"mono", &velk_settings::mono, 0, 0, 1, FLAG, ALWAYS},
        {"bt_delay", &velk_settings::bt_delay, 0, -200, 500, CLAMP, NONZERO},
        {"show_prompt", &velk_settings::show_prompt, 1, 0, 1, FLAG, ALWAYS},
        {"intro_poses", &velk_settings::intro_poses, -1, 0, 1, IGNORE, SET},
        {"press_early", &velk_settings::press_early, 0, 0, 5, IGNORE, NONZERO},
        {"dancer_roam", &velk_settings::dancer_roam, 0, 0, 2, IGNORE, NONZERO},
        {"fever_skip", &velk_settings::fever_skip, 0, 0, 1, IGNORE, NONZERO},
        {"loss_countdown", &velk_settings::loss_countdown, 0, 0, 1, IGNORE, NONZERO},
        {"entered_steps", &velk_settings::entered_steps, 0, 0, 1, IGNORE, NONZERO},
        {"attack_button", &velk_settings::attack_button, 0, 0, 1, IGNORE, NONZERO},
        {"debug_tools", &velk_settings::debug_tools, -1, 0, 1, IGNORE, SET},
        {"error_line", &velk_settings::error_line, -1, 0, 1, IGNORE, SET},
        {"versus_unlock", &velk_settings::versus_unlock, -1, 0, 1, IGNORE, SET},
        {"menu_help", &velk_settings::menu_help, 0, 0, 1, FLAG, ALWAYS},
        {"vsync", &velk_settings::vsync, 1, 0, 1, FLAG, ALWAYS},
        {"filter", &velk_settings::filter, 0, 0, 1, IGNORE, ALWAYS},
        {"renderer", &velk_settings::renderer, 3, 0, 3, IGNORE, ALWAYS},
        {"renderer_mobile", &velk_settings::mobile_renderer, 0, 2, 3, IGNORE, NONZERO},
        {"render_hz", &velk_settings::render_rate, 60, 0, 1000, IGNORE, ALWAYS},
        {"lock_rate", &velk_settings::lock_rate, 0, 0, 1, FLAG, ALWAYS},
        {"ps1_colour", &velk_settings::ps1_colour, 0, 0, 1, FLAG, ALWAYS},
        {"dither", &velk_settings::dither, 0, 0, 1, FLAG, ALWAYS},
        {"aspect", &velk_settings::aspect, 0, 0, 1, IGNORE, ALWAYS},
        {"projection", &velk_settings::projection, 0, 0, 1, IGNORE, ALWAYS},
        {"depth", &velk_settings::depth, 0, 0, 2, IGNORE, ALWAYS},
        {"lighting", &velk_settings::lighting, 0, 0, 2, MINIMUM, ALWAYS},
        {"fog", &velk_settings::fog, 0, 0, 1, IGNORE, ALWAYS},
        {"texturing", &velk_settings::texturing, 0, 0, 1, IGNORE, ALWAYS},
        {"preset", &velk_settings::preset, 1, 0, 4, IGNORE, ALWAYS},
    };
    ASSERT_EQ(sizeof rows / sizeof rows[0], 52u);
    velk_settings *fresh = velk_settings_create();
    std::string defaults = saved_text(fresh);
    for (const row &r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(fresh->*r.field, r.def);
        bool written = r.when == ALWAYS || (r.when == SET && r.def >= 0) || (r.when == NONZERO && r.def != 0);
        EXPECT_EQ(defaults.find("\n" + std::string(r.key) + " ") != std::string::npos, written);

        // A window of no aspect class keeps the display aspect as read; the
        // preset row needs the rest of the console look to stay preset 0.
        std::string prefix = "window 1280 1024\n";
        if (r.field == &velk_settings::preset)
            prefix += "render_scale 1 ps1_colour 1 aspect 1 renderer 2\n";
        for (int v : {r.min, r.max}) {
            loaded l(prefix + r.key + " " + std::to_string(v) + "\n");
            EXPECT_EQ(l.s->*r.field, v);
            loaded again(saved_text(l.s));
            EXPECT_EQ(again.s->*r.field, v);
            EXPECT_EQ(velk_settings_fingerprint(again.s, -1, 0), velk_settings_fingerprint(l.s, -1, 0));
        }
        // Beyond the bounds, after the top value was read: ignored values
        // keep it, the others follow the rule.
        auto after_max = [&](int v) {
            loaded l(prefix + r.key + " " + std::to_string(r.max) + "\n" + r.key + " " + std::to_string(v) + "\n");
            return l.s->*r.field;
        };
        int above = after_max(r.max + 1), below = after_max(r.min - 1);
        switch (r.read) {
        case IGNORE:
            EXPECT_EQ(above, r.max);
            EXPECT_EQ(below, r.max);
            break;
        case FLAG:
            EXPECT_EQ(above, 1);
            EXPECT_EQ(below, 1);
            EXPECT_EQ(after_max(0), 0);
            EXPECT_EQ(after_max(-7), 1);
            break;
        case CLAMP:
            EXPECT_EQ(above, r.max);
            EXPECT_EQ(below, r.min);
            break;
        case MINIMUM:
            EXPECT_EQ(above, r.min);
            EXPECT_EQ(below, r.min);
            break;
        }
    }
    velk_settings_destroy(fresh);
}

TEST_F(file_test, OneLineLeavesEverythingElseAtItsDefault)
{
    loaded l("music_volume 150\n");
    velk_settings *expect = velk_settings_create();
    velk_settings_set_music_volume(expect, 100);
    EXPECT_EQ(velk_settings_fold(l.s, 1), velk_settings_fold(expect, 1));
    EXPECT_EQ(velk_settings_take_changes(l.s), 3u);
    velk_settings_destroy(expect);

    loaded bt("bt_delay -900\n");
    EXPECT_EQ(velk_settings_bt_delay(bt.s), -200);
    velk_settings_set_bt_delay(bt.s, 0);
    EXPECT_EQ(saved_text(bt.s).find("bt_delay"), std::string::npos);
}

// Unknown keys, values that are not numbers, overlong words and junk.
TEST_F(file_test, MalformedLines)
{
    {
        loaded l("# rivombalatero settings\nvolume_boost 7 music_volume 20\nfrobnicate\nsfx_volume 30");
        EXPECT_EQ(velk_settings_music_volume(l.s), 20);
        EXPECT_EQ(velk_settings_sfx_volume(l.s), 30); // no final newline
    }
    {
        // The word that is not a number is read as the next key.
        loaded l("music_volume sfx_volume 10\nwindow 800 show_fps 1\nwindow_of_type 1 -5 7 difficulty 0\n");
        EXPECT_EQ(velk_settings_music_volume(l.s), 80);
        EXPECT_EQ(velk_settings_sfx_volume(l.s), 10);
        EXPECT_EQ(velk_settings_show_fps(l.s), 1);
        EXPECT_EQ(velk_settings_difficulty(l.s), 0);
        int w, h;
        velk_settings_window_size(l.s, &w, &h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(1280, 720));
        EXPECT_EQ(l.s->type_size[1][0], 0);
    }
    {
        // Numbers beyond an int saturate; a number glued to letters ends at them.
        loaded l("music_volume 99999999999999999999 sfx_volume -99999999999999 language 3abc mono 1");
        EXPECT_EQ(velk_settings_music_volume(l.s), 100);
        EXPECT_EQ(velk_settings_sfx_volume(l.s), 0);
        EXPECT_EQ(velk_settings_language(l.s), 3);
        EXPECT_EQ(velk_settings_mono(l.s), 1);
    }
    {
        // A 100-character word is cut into 63 and 37; NUL bytes and other
        // bytes are words like any other.
        std::string junk = std::string(100, 'm') + "\n" + std::string("\0\x01\xff", 3) + " show_hud 0\n";
        junk += "icon_brand " + std::string(30, 'b') + " difficulty 2\n";
        loaded l(junk);
        EXPECT_EQ(velk_settings_show_hud(l.s), 0);
        EXPECT_EQ(std::string(velk_settings_icon_brand(l.s)), std::string(23, 'b'));
        EXPECT_EQ(velk_settings_difficulty(l.s), 2);
    }
    {
        loaded l("ps1_custom 1 2 3 music_volume 5\ntouch_block 1 3 2500 -5 20000\ntouch_block 2 0 1 1 1\n"
                 "present_mode 1\nwindow_of_type 3 800 600\noutput_res -1 5\nrenderer_mobile 1\n");
        EXPECT_EQ(l.s->console_saved, 0);
        EXPECT_EQ(velk_settings_music_volume(l.s), 5);
        float b[3];
        velk_settings_touch_block(l.s, 1, 3, b);
        EXPECT_FLOAT_EQ(b[0], 0.25f);
        EXPECT_EQ(b[1], 0.0f);
        EXPECT_EQ(b[2], 1.0f);
        EXPECT_EQ(velk_settings_present_mode(l.s), 0);
        EXPECT_EQ(l.s->present_mode_set, 1);
        int w, h;
        velk_settings_output_res(l.s, &w, &h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
        EXPECT_EQ(l.s->mobile_renderer, 0);
    }
    {
        // A version that is not a number ends the file.
        loaded l("music_volume 10 input_map x sfx_volume 5 bind 3 119 -1");
        EXPECT_EQ(velk_settings_music_volume(l.s), 10);
        EXPECT_EQ(velk_settings_sfx_volume(l.s), 90);
        EXPECT_EQ(keys_of(l.s, 3), (std::vector<int>{210, -1}));
    }
    {
        loaded l("");
        velk_settings *fresh = velk_settings_create();
        EXPECT_EQ(velk_settings_fold(l.s, 1), velk_settings_fold(fresh, 1));
        velk_settings_destroy(fresh);
    }
}

// A file without its header line, cut off in a line or with lines that
// cannot be read is said once, each damaged line once with its number, and
// whatever values the file holds are used; its text is kept aside whole as
// "<path>.damaged". A whole file says and keeps nothing, and a file read
// again is not said again.
TEST_F(file_test, DamagedFilesAreLoggedOnceAndRead)
{
    const std::string head = DEFAULT_TEXT;
    const int after = static_cast<int>(std::count(head.begin(), head.end(), '\n')) + 1; // the first line after it
    auto line = [](int n, const char *why) { return "line " + std::to_string(n) + " is damaged (" + why + ")"; };
    const struct {
        const char *what;
        std::string text;
        const char *why; // null: nothing logged for the whole file
        int music;
        std::vector<std::string> lines = {};
    } CASES[] = {
        {"whole", DEFAULT_TEXT + std::string("music_volume 20\n"), nullptr, 20},
        {"whole, with CR LF", "# rivombalatero settings\r\nmusic_volume 20\r\n", nullptr, 20},
        // The header line is a comment like any other: a file without it,
        // or an empty one, is read whole.
        {"no header", "music_volume 20\n", nullptr, 20},
        {"empty", "", nullptr, 80},
        {"cut after a key", DEFAULT_TEXT + std::string("music_volume 20\nsfx_vol"), "cut off in a line", 20},
        {"cut in a value", DEFAULT_TEXT + std::string("sfx_volume 7\nmusic_volume 2"), "cut off in a line", 2},
        {"cut in the header", "# rivombala", "cut off in a line", 80},
        {"garbage", std::string("\x01\xfe\0junk music_volume 20 \x7f", 25),
         "cut off in a line, and lines that cannot be read", 20, {line(1, "bytes that are not text")}},
        {"damaged lines in the middle",
         head + "music_volume banana\nmusic_volume 30\n\x01\x02\xff\nbind 1 2\nwindow 640 480 9\n!oops 3\n"
                "a_newer_setting 4 5\ninput_map zz\n",
         "6 lines that cannot be read", 30,
         {line(after, "a value that is not a number"), line(after + 2, "bytes that are not text"),
          line(after + 3, "values missing"), line(after + 4, "more values than the setting has"),
          line(after + 5, "not a setting"), line(after + 7, "a value that is not a number")}},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        velk_temp_dir tmp;
        std::string path = tmp.file("settings.txt");
        ASSERT_EQ(velk_write_file(path.c_str(), c.text.data(), c.text.size(), 0), 1);
        velk_settings *s = velk_settings_create();
        std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_settings_load(s, path.c_str()), 1);
        std::vector<std::string> want;
        for (const std::string &l : c.lines)
            want.push_back("settings: " + path + " " + l + ": it is passed over");
        if (c.why) {
            want.push_back("settings: " + path + " is damaged (" + c.why + "): the values it holds are used");
            want.push_back("settings: its text is kept as " + path +
                           ".damaged, a new file is written, and the run fails (exit status 1)");
        }
        EXPECT_EQ(velk_test_log_since(mark), want);
        EXPECT_EQ(velk_settings_music_volume(s), c.music);
        EXPECT_EQ(velk_test_read(path + ".damaged"), c.why ? c.text : "");
        if (c.why) {
            EXPECT_STREQ(velk_settings_damaged(), path.c_str()); // the run that read it fails
        }
        mark = velk_log_count();
        EXPECT_EQ(velk_settings_load(s, path.c_str()), 1);
        EXPECT_EQ(velk_test_log_since(mark), std::vector<std::string>{});
        velk_settings_destroy(s);
    }
}

TEST_F(file_test, OldKeys)
{
    const struct {
        const char *text;
        int render_scale, render_rate;
    } rows[] = {
        {"resolution 640 480", 1, 60},    {"resolution 1920 1080", 4, 60}, {"resolution 3840 4000", 8, 60},
        {"resolution 100 100", 1, 60},    {"resolution 0 480", 2, 60},     {"render_rate 0", 2, 50},
        {"render_rate 5", 2, 0},          {"render_rate 4", 2, 144},       {"render_rate 6", 2, 60},
        {"window_scale 3 icon_set 2", 2, 60},
    };
    for (const auto &r : rows) {
        loaded l(r.text);
        EXPECT_EQ(velk_settings_render_scale(l.s), r.render_scale) << r.text;
        EXPECT_EQ(velk_settings_render_rate(l.s), r.render_rate) << r.text;
    }
}

TEST_F(file_test, InputMapLines)
{
    {
        // Bind lines that stop at ESCAPE: the menu directions follow the
        // battle's (the old defaults are cleared first).
        std::string text = "input_map 3\n";
        for (int a = 0; a <= 15; a++)
            text += "bind " + std::to_string(a) + " " + std::to_string(a == 3 ? 'w' : a == 15 ? 27 : 'a' + a) +
                    " -1\n";
        loaded l(text);
        EXPECT_EQ(keys_of(l.s, 3), (std::vector<int>{'w', -1}));
        EXPECT_EQ(keys_of(l.s, 16), (std::vector<int>{'w', -1}));
        EXPECT_EQ(keys_of(l.s, 17), keys_of(l.s, 4));
    }
    {
        // Escape written on CONFIRM is taken back to ESCAPE.
        loaded l("bind 0 27 13\nbind 16 210 -1\n");
        EXPECT_EQ(keys_of(l.s, 0), (std::vector<int>{13, -1}));
        EXPECT_EQ(keys_of(l.s, 15), (std::vector<int>{27, -1}));
        EXPECT_EQ(keys_of(l.s, 17), (std::vector<int>{209, -1}));
    }
    {
        // Out-of-range keys and actions.
        loaded l("bind 4 300 300\nbind 20 97 98\nbind 5 97 97\n");
        EXPECT_EQ(keys_of(l.s, 4), (std::vector<int>{-1, -1}));
        EXPECT_EQ(keys_of(l.s, 5), (std::vector<int>{97, -1}));
    }
    {
        // An old key table wins over every bind line.
        loaded l("key 107 1\nbind 7 120 -1\nkey 400 2\n");
        EXPECT_EQ(keys_of(l.s, 7), (std::vector<int>{107, 32}));
        EXPECT_EQ(keys_of(l.s, 10), (std::vector<int>{120, 257}));
    }
}

TEST_F(file_test, PresetsSettleOnLoad)
{
    const std::string console = "ps1_colour 1 aspect 1 renderer 2 ";
    const struct {
        std::string text;
        int preset, render_scale;
    } rows[] = {
        {"preset 0 render_scale 2 " + console, 0, 1},
        {"preset 0 render_scale 3 " + console, 1, 3},
        {"preset 0 render_scale 1 filter 1 " + console, 1, 1},
        {"preset 3 render_scale 1 " + console, 3, 0},
        {"preset 3 render_scale 1 filter 1 " + console, 3, 0},
        {"preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 2", 2, 0},
        {"preset 2 render_scale 0 projection 0 depth 2 texturing 1 fog 1 lighting 2 renderer 2", 1, 0},
        {"preset 4 render_scale 6", 4, 6},
        {"preset 1 render_scale 1 " + console, 1, 1},
    };
    for (const auto &r : rows) {
        loaded l(r.text);
        EXPECT_EQ(velk_settings_preset(l.s), r.preset) << r.text;
        EXPECT_EQ(velk_settings_render_scale(l.s), r.render_scale) << r.text;
    }
    // The enhanced preset's renderer in the file becomes the process's.
    loaded l("preset 2 render_scale 0 projection 1 depth 2 texturing 1 fog 1 lighting 2 renderer 3");
    EXPECT_EQ(velk_settings_preset(l.s), 2);
    EXPECT_EQ(settings_enhanced_renderer(), 3);
}

TEST_F(file_test, DisplayAspectFollowsTheWindow)
{
    loaded wide("display_aspect 0 window 2560 1080");
    EXPECT_EQ(velk_settings_display_aspect(wide.s), 3);
    loaded square("display_aspect 0 window 1280 1024");
    EXPECT_EQ(velk_settings_display_aspect(square.s), 0);
    int w, h;
    velk_settings_resolution(square.s, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 512));
}

// A record with everything set writes every kind of line and reads back the same.
TEST_F(file_test, RoundTrip)
{
    velk_settings *s = velk_settings_create();
    velk_settings_set_icon_brand(s, "pad");
    velk_settings_set_preset(s, VELK_PRESET_PS1_CUSTOM);
    velk_settings_set_projection(s, 1);
    velk_settings_set_preset(s, VELK_PRESET_PS1_ORIGINAL); // keeps the ps1_custom values
    velk_settings_set_window_type(s, 2);
    velk_settings_set_window_size(s, 1920, 1080);
    velk_settings_set_window_type(s, 0);
    velk_settings_set_present_mode(s, 2);
    velk_settings_set_present_mode(s, 0); // chosen, so written
    velk_settings_set_output_res(s, 800, 600);
    velk_settings_set_icon_layout(s, "pad", "alt");
    const float block[3] = {0.1f, 0.5f, 0.25f};
    velk_settings_set_touch_block(s, 1, 2, block);
    velk_settings_set_bt_delay(s, 35);
    velk_settings_set_menu_confirm(s, 1);
    velk_settings_set_intro_poses(s, 0);
    velk_settings_set_versus_unlock(s, 1);
    velk_settings_set_mono(s, 1);
    velk_input_map m = *velk_settings_input_map(s);
    velk_input_map_assign(&m, 'k', VELK_ACTION_DODGE);
    velk_input_map_put(&m, VELK_ACTION_MENU_UP, 1, 'i');
    velk_settings_set_input_map(s, &m);

    std::string text = saved_text(s);
    for (const char *line : {"\nbt_delay 35\n", "\nmenu_confirm 1\n", "\nintro_poses 0\n", "\nversus_unlock 1\n",
                             "\ndither 1\n", "\npreset 0\n", "\nwindow 1280 720\noutput_res 800 600\n",
                             "\nwindow_of_type 0 1280 720\nwindow_of_type 2 1920 1080\npresent_mode 0\n",
                             "\nicon_brand original\nicon_brand_before pad\nicon_layout pad alt\n",
                             "\ntouch_block 1 2 1000 5000 2500\nps1_custom 1 0 0 1 1 1 0 0 0 0 2\ninput_map 3\n",
                             "\nbind 7 107 32\n", "\nbind 16 210 105\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    loaded back(text);
    EXPECT_EQ(velk_settings_fingerprint(back.s, -1, 0), velk_settings_fingerprint(s, -1, 0));
    EXPECT_EQ(saved_text(back.s), text);
    EXPECT_TRUE(velk_settings_system_equal(back.s, s));
    EXPECT_EQ(back.s->console_saved, 1);
    EXPECT_EQ(back.s->saved_console[5], 1);

    // Under ps1_custom itself the saved set is the record's values: not written.
    velk_settings_set_preset(s, VELK_PRESET_PS1_CUSTOM);
    EXPECT_EQ(saved_text(s).find("ps1_custom"), std::string::npos);
    // A brand's layout is written only when there is one.
    velk_settings_set_icon_layout(s, "other", "");
    EXPECT_EQ(saved_text(s).find("icon_layout other"), std::string::npos);
    velk_settings_destroy(s);
}

TEST_F(file_test, ProjectionAndPresetOverride)
{
    velk_settings *s = velk_settings_create();
    velk_settings *c = velk_settings_clone(s);
    c->projection = 1;
    c->preset = 2;
    EXPECT_EQ(velk_settings_fingerprint(s, 1, 2), velk_settings_fingerprint(c, -1, 0));
    EXPECT_NE(velk_settings_fingerprint(s, -1, 2), velk_settings_fingerprint(c, -1, 0));
    velk_temp_dir tmp;
    std::string a = tmp.file("a.txt"), b = tmp.file("b.txt");
    EXPECT_EQ(velk_settings_save_with_projection(s, a.c_str(), 1, 2), 1);
    EXPECT_EQ(velk_settings_save(c, b.c_str()), 1);
    EXPECT_EQ(velk_test_read(a), velk_test_read(b));
    velk_settings_destroy(c);
    velk_settings_destroy(s);
}

TEST_F(file_test, LoadFailuresLeaveTheRecord)
{
    velk_temp_dir tmp;
    velk_settings *s = velk_settings_create();
    velk_settings_set_music_volume(s, 12);
    std::uint32_t fold = velk_settings_fold(s, 1);
    velk_settings_take_changes(s);
    EXPECT_EQ(velk_settings_load(s, tmp.file("missing.txt").c_str()), 0);
    EXPECT_EQ(velk_settings_load(s, tmp.path.c_str()), 0);
    EXPECT_EQ(velk_settings_load(s, nullptr), 0);
    EXPECT_EQ(velk_settings_load(nullptr, tmp.path.c_str()), 0);
    EXPECT_EQ(velk_settings_fold(s, 1), fold);
    EXPECT_EQ(velk_settings_take_changes(s), 0u);
    EXPECT_EQ(velk_settings_save(nullptr, tmp.file("x").c_str()), 0);
    EXPECT_EQ(velk_settings_save(s, nullptr), 0);
    velk_settings_destroy(s);
}

// A save that fails at any step (opening, writing, flushing, syncing,
// renaming) reports it and leaves the previous file whole, with no ".tmp".
TEST_F(file_test, FailedSavesKeepThePreviousFile)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("settings.txt"), part = path + ".tmp";
    const std::string old = "# rivombalatero settings\nmusic_volume 7\n";
    velk_settings *s = velk_settings_create();
    // Whatever a broken save left under the name goes first (a pipe there
    // would block the write).
    auto reset = [&] {
        unlink(path.c_str());
        ASSERT_EQ(velk_write_file(path.c_str(), old.data(), old.size(), 0), 1);
    };

    // Opening fails: the folder is gone.
    EXPECT_EQ(velk_settings_save(s, tmp.file("gone/settings.txt").c_str()), 0);

    // Writing fails: the disc is full.
    reset();
    velk_atomic_test_fail(path.c_str(), ENOSPC, 1);
    EXPECT_EQ(velk_settings_save(s, path.c_str()), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(regular_text(path), old);
    EXPECT_EQ(velk_test_read_dir(tmp.path), "settings.txt");

    // A folder, a link to a file outside or a pipe at the name older saves
    // used for their temporary is neither followed nor waited on: the save
    // goes through and each stays as it was.
    const std::string outside = tmp.file("outside");
    ASSERT_EQ(velk_write_file(outside.c_str(), "mine", 4, 0), 1);
    for (int form = 0; form < 3; form++) {
        reset();
        ASSERT_EQ(form == 0 ? mkdir(part.c_str(), 0700)
                  : form == 1 ? symlink(outside.c_str(), part.c_str())
                              : mkfifo(part.c_str(), 0600),
                  0);
        EXPECT_EQ(velk_settings_save(s, path.c_str()), 1) << form;
        EXPECT_NE(regular_text(path), old) << form;
        EXPECT_EQ(velk_test_read(outside), "mine");
        struct stat st;
        ASSERT_EQ(lstat(part.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, form == 0 ? S_IFDIR : form == 1 ? S_IFLNK : S_IFIFO);
        ASSERT_EQ(form == 0 ? rmdir(part.c_str()) : unlink(part.c_str()), 0);
    }

    // Renaming fails: the target is a folder, which stays as it was.
    std::string folder = tmp.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string inside = folder + "/keep";
    ASSERT_EQ(velk_write_file(inside.c_str(), "k", 1, 0), 1);
    EXPECT_EQ(velk_settings_save(s, folder.c_str()), 0);
    EXPECT_EQ(velk_test_read(inside), "k");
    EXPECT_FALSE(exists(folder + ".tmp"));

    // A name too long for the temporary name opens nothing.
    std::string longname = tmp.path + "/" + std::string(5000, 'n');
    EXPECT_EQ(velk_settings_save(s, longname.c_str()), 0);

    // And a save that succeeds replaces it whole.
    reset();
    EXPECT_EQ(velk_settings_save(s, path.c_str()), 1);
    EXPECT_EQ(regular_text(path), DEFAULT_TEXT);
    EXPECT_FALSE(exists(part));
    velk_settings_destroy(s);
}

// Whichever path saves the settings, a file its user keeps read-only is left
// as it is: its text and its mode (the atomic writer's rename would replace
// both).
TEST_F(file_test, AReadOnlyFileIsNeverWrittenOver)
{
    velk_temp_dir tmp;
    loaded l("show_fps 1\n");
    const std::string path = tmp.file("settings.txt");
    const std::string text = "# rivombalatero settings\nshow_fps 1\n";
    ASSERT_TRUE(velk_write_file(path.c_str(), text.data(), text.size(), 0));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(velk_settings_read_only(path.c_str()), 1);
    errno = 0;
    EXPECT_EQ(velk_settings_save(l.s, path.c_str()), 0);
    EXPECT_EQ(errno, EACCES);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(velk_test_read(path), text);
    // Writable again, it is saved.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(velk_settings_read_only(path.c_str()), 0);
    EXPECT_EQ(velk_settings_save(l.s, path.c_str()), 1);
}
