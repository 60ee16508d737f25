// The first-run disc window driven by keys and drops pushed into SDL's queue
// frame by frame: the language list, an image imported, the replace prompt,
// the packs listed, a file that is no pack, and the language kept or saved.
#include "app/disc/disc_setup.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/disc/disc_import.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "codec/png.h"
#include "extract/extract_needs.h"
#include "extract/lang.h"
#include "game/content.h"
#include "platform/platform.h"
#include "support/display.h"
#include "support/env_scope.h"
#include "support/fifo_guard.h"
#include "support/libraries.h"
#include "support/log_lines.h"
#include "support/ocr.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// The system's locale for one scope, as SDL reads it from the environment.
struct locale_scope {
    env_scope all{"LC_ALL", nullptr}, messages{"LC_MESSAGES", nullptr}, language{"LANGUAGE", nullptr};
    env_scope lang;
    explicit locale_scope(const char *value) : lang("LANG", value) {}
};

const std::string SAMPLE_ISO = VELK_SAMPLEDISC_DIR "/rivombalatero-sample.iso";

void key(SDL_Keycode sym, SDL_Scancode sc)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void drop(const std::string &path)
{
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str()); // the window frees it
    SDL_PushEvent(&e);
}

const auto UP = [] { key(SDLK_UP, SDL_SCANCODE_UP); };
const auto DOWN = [] { key(SDLK_DOWN, SDL_SCANCODE_DOWN); };
const auto TAB = [] { key(SDLK_TAB, SDL_SCANCODE_TAB); };
const auto RETURN = [] { key(SDLK_RETURN, SDL_SCANCODE_RETURN); };
const auto ESCAPE = [] { key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); };

// One input pushed when a screen (0 main, 1 replace prompt, 2 progress)
// starts its frame `frame`.
struct step {
    int screen, frame;
    std::function<void()> push;
};

// What a run saw: the frames of each screen and the text language on the
// main screen's first frame.
struct run_log {
    std::vector<step> steps;
    int frames[3] = {0, 0, 0};
    int language = -1;
};

void on_frame(void *user, int screen, int frame)
{
    auto *log = static_cast<run_log *>(user);
    log->frames[screen]++;
    if (screen == 0 && frame == 0)
        log->language = velk_lang_text();
    for (const step &s : log->steps)
        if (s.screen == screen && s.frame == frame)
            s.push();
    // A run that goes astray ends rather than waits for input forever.
    if (frame == 200)
        ESCAPE();
}

class DiscSetup : public testing::Test {
  protected:
    velk_temp_dir tmp;
    std::string packs;
    std::unique_ptr<env_scope> packs_env;
    std::unique_ptr<locale_scope> locale;

    void SetUp() override
    {
        VELK_NEED_DISPLAY();
        velk_content_set_engine_scripts(VELK_SOURCE_DIR "/scripts");
        packs = tmp.path + "/packs/";
        packs_env = std::make_unique<env_scope>("VELK_PACKS_DIR", packs.c_str());
        locale = std::make_unique<locale_scope>("en_GB.UTF-8");
        // The video drivers stay loaded, so that the leak checker can name
        // what they keep once the window closes.
        velk_platform probe{};
        ASSERT_TRUE(velk_platform_open(&probe, "probe", 64, 64));
        velk_test_pin_libraries();
        velk_platform_close(&probe);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        velk_disc_setup_set_frame_hook(nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        velk_lang_choose(0);
    }

    // Runs the window with the steps; the answer and the path it gave.
    int run(run_log *log, std::string *result, const char *settings = nullptr, int change_disc = 0)
    {
        velk_disc_setup_set_frame_hook(on_frame, log);
        char path[1200] = "x";
        const int answer = velk_disc_setup_run(nullptr, settings, change_disc, path, sizeof path);
        velk_disc_setup_set_frame_hook(nullptr, nullptr);
        *result = path;
        return answer;
    }

    std::string pal_pack()
    {
        char path[1100];
        velk_pack_path_for(0, path, sizeof path);
        return path;
    }
};

int saved_language(const std::string &path)
{
    velk_settings *s = velk_settings_create();
    const int l = velk_settings_load(s, path.c_str()) ? velk_settings_language(s) : -1;
    velk_settings_destroy(s);
    return l;
}

// Keys choose French from the list, the dropped image is imported behind
// the progress screen and its pack returned; the language goes to the
// settings. A second drop of the image asks first: Return keeps the pack,
// which is up to date. With the pack listed, Tab runs over its row and wraps
// to the language button (Return there opens the list instead of choosing
// the pack), and Tab from Browse then Return chooses the listed pack.
TEST_F(DiscSetup, ChooseLanguageImportThenKeepAndListThePack)
{
    ASSERT_EQ(velk_make_dirs((tmp.path + "/conf").c_str()), 1);
    const std::string settings = tmp.path + "/conf/settings.txt";
    std::string result;
    {
        run_log log;
        log.steps = {{0, 0, UP}, {0, 1, RETURN}, {0, 2, DOWN}, {0, 3, RETURN}, {0, 4, [] { drop(SAMPLE_ISO); }}};
        ASSERT_EQ(run(&log, &result, settings.c_str()), VELK_SETUP_IMPORTED);
        EXPECT_EQ(result, pal_pack());
        velk_pack_info info;
        EXPECT_EQ(velk_pack_info_read(result.c_str(), &info), 1);
        EXPECT_EQ(info.up_to_date, 1);
        EXPECT_GT(log.frames[2], 2); // the progress screen was drawn
        EXPECT_EQ(log.frames[1], 0); // nothing to replace
        EXPECT_EQ(velk_lang_text(), VELK_LANG_FRENCH);
        EXPECT_EQ(saved_language(settings), VELK_LANG_FRENCH);
    }
    const std::string pack_bytes = velk_test_read(pal_pack());
    struct row {
        const char *name;
        std::vector<step> steps;
        int answer;
        bool prompt;
    } rows[] = {
        {"drop again, Return keeps", {{0, 0, [] { drop(SAMPLE_ISO); }}, {1, 1, RETURN}}, VELK_SETUP_PACK, true},
        {"Tab wraps to the language button", {{0, 0, TAB}, {0, 1, TAB}, {0, 2, RETURN}, {0, 3, ESCAPE}, {0, 4, ESCAPE}},
         VELK_SETUP_CLOSED, false},
        {"Tab then Return chooses the row", {{0, 0, TAB}, {0, 1, RETURN}}, VELK_SETUP_PACK, false},
    };
    for (row &r : rows) {
        SCOPED_TRACE(r.name);
        run_log log;
        log.steps = r.steps;
        const int answer = run(&log, &result, settings.c_str());
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(log.frames[1] > 0, r.prompt);
        EXPECT_EQ(log.language, VELK_LANG_FRENCH); // from the settings now
        if (answer == VELK_SETUP_PACK) {
            EXPECT_EQ(result, pal_pack());
        }
        EXPECT_EQ(velk_test_read(pal_pack()), pack_bytes);
    }
}

// A dropped file named like a pack that is none, a named pipe named like a
// pack, and a cue sheet whose FILE names a named pipe: the message shows in
// the frame after the drop (the window stays open; the screenshot hook then
// writes that frame as a 480 x 270 PNG and closes it). A named pipe among
// the packs is not listed, and no pipe is ever opened.
TEST_F(DiscSetup, AFileThatIsNoPackShowsTheMessage)
{
    const std::string bogus = tmp.path + "/not.velkpak";
    ASSERT_TRUE(velk_write_file(bogus.c_str(), "hello", 5, 1));
    ASSERT_TRUE(velk_make_dirs(packs.c_str()));
    velk_fifo_guard image(tmp.file("pipe.bin")), pack(tmp.file("pipe.velkpak")), listed(packs + "SLES_000.00.velkpak");
    ASSERT_TRUE(image.made && pack.made && listed.made);
    const std::string cue = tmp.file("game.cue"), sheet = "FILE pipe.bin BINARY\nTRACK 01 MODE2/2352\n";
    ASSERT_TRUE(velk_write_file(cue.c_str(), sheet.data(), sheet.size(), 1));
    const std::string shot = tmp.path + "/shot.png";
    struct row {
        const char *drop;
        std::uint32_t message_field; // a pixel inside the message's field
    } rows[] = {{"", 0x180c28}, {bogus.c_str(), 0x400010}, {pack.path.c_str(), 0x400010}, {cue.c_str(), 0x400010}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.drop);
        env_scope d("VELK_SETUP_DROP", r.drop), s("VELK_SETUP_SHOT", shot.c_str());
        run_log log;
        std::string result;
        EXPECT_EQ(run(&log, &result), VELK_SETUP_CLOSED);
        const std::string png = velk_test_read(shot);
        velk_image image{};
        ASSERT_EQ(velk_png_decode(png.data(), png.size(), &image), 1);
        EXPECT_EQ(image.width, 480u);
        EXPECT_EQ(image.height, 270u);
        const std::uint8_t *px = image.pixels + (230 * 480 + 24) * 4;
        EXPECT_EQ(std::uint32_t(px[0]) << 16 | px[1] << 8 | px[2], r.message_field);
        EXPECT_EQ(px[3], 255);
        velk_free(image.pixels);
    }
    for (const velk_fifo_guard *g : {&image, &pack, &listed})
        EXPECT_FALSE(g->was_opened()) << g->path;
}

// The sentence that the language's sentence table (scripts/lang/<l>_text.txt)
// gives an English one, its "%s" filled; the English in English.
std::string sentence_in(int lang, const std::string &english, const std::string &fill)
{
    std::string t = english;
    if (lang > 0) {
        const std::string table =
            velk_test_read(std::string(VELK_SOURCE_DIR) + "/scripts/lang/" + "efgis"[lang] + "_text.txt");
        const std::size_t at = table.find("\n" + english + "=");
        if (at != std::string::npos) {
            const std::size_t from = at + english.size() + 2;
            t = table.substr(from, table.find('\n', from) - from);
        }
    }
    return t.replace(t.find("%s"), 2, fill);
}

// Under the drop box the window says which editions' discs the game plays
// and which it cannot yet (as the command line's help does), in each
// language, read back with Tesseract from the window's picture.
TEST_F(DiscSetup, TheWindowSaysWhichEditionsPlay)
{
    char why[128];
    ASSERT_TRUE(velk_content_maps_edition(0, why, sizeof why)) << why;
    ASSERT_FALSE(velk_content_maps_edition(1, why, sizeof why)) << "NTSC-U plays: the test's words are old";
    ASSERT_FALSE(velk_content_maps_edition(2, why, sizeof why)) << "Japan plays: the test's words are old";
    const char *const OCR[] = {"eng", "fra", "deu", "ita", "spa"};
    const std::string shot = tmp.path + "/editions.png";
    for (int lang = 0; lang < 5; lang++) {
        SCOPED_TRACE(OCR[lang]);
        if (!velk_ocr_available(OCR[lang]))
            GTEST_SKIP() << "tesseract or its " << OCR[lang] << " data is missing (tools/deps.sh installs them)";
        const std::string number = std::to_string(lang);
        env_scope l("VELK_SETUP_LANG", number.c_str()), s("VELK_SETUP_SHOT", shot.c_str());
        run_log log;
        std::string result;
        ASSERT_EQ(run(&log, &result), VELK_SETUP_CLOSED);
        const std::string png = velk_test_read(shot);
        velk_image image{};
        ASSERT_EQ(velk_png_decode(png.data(), png.size(), &image), 1);
        std::vector<std::uint32_t> px(static_cast<std::size_t>(image.width) * image.height);
        for (std::size_t i = 0; i < px.size(); i++)
            px[i] = std::uint32_t(image.pixels[4 * i]) << 16 | image.pixels[4 * i + 1] << 8 | image.pixels[4 * i + 2];
        const int w = static_cast<int>(image.width);
        velk_free(image.pixels);
        // Between the drop box and the packs' list, in the dim colour.
        const velk_ocr_line line = velk_ocr_prepare_ink(px.data(), w, 0, 141, w, 11, 0xa090b0, 24);
        ASSERT_GT(line.w, 0) << "no words under the drop box";
        const std::string want = sentence_in(lang, "Plays these editions' discs: %s", "PAL") + "; " +
                                 sentence_in(lang, "not yet: %s", "NTSC-U, Japan");
        bool read = false;
        std::string seen;
        for (int way = 0; way < 3 && !read; way++)
            for (const std::vector<std::string> &r : velk_ocr_read({line}, OCR[lang], "", way))
                for (const std::string &t : r) {
                    read = read || velk_ocr_letters(t) == velk_ocr_letters(want);
                    seen += " \"" + t + "\"";
                }
        EXPECT_TRUE(read) << "\"" << want << "\" read as" << seen;
    }
}

// A cue sheet naming a named pipe, dropped on the window: it is refused at
// once with a line that says why, and the window goes on drawing its frames
// (the fifth frame after the drop takes Escape).
TEST_F(DiscSetup, TheWindowDrawsOnAfterACueNamingANamedPipe)
{
    velk_fifo_guard image(tmp.file("pipe.bin"));
    ASSERT_TRUE(image.made);
    const std::string cue = tmp.file("game.cue"), sheet = "FILE pipe.bin BINARY\nTRACK 01 MODE2/2352\n";
    ASSERT_TRUE(velk_write_file(cue.c_str(), sheet.data(), sheet.size(), 1));
    const std::uint32_t mark = velk_log_count();
    run_log log;
    log.steps = {{0, 0, [&] { drop(cue); }}, {0, 5, ESCAPE}};
    std::string result;
    EXPECT_EQ(run(&log, &result), VELK_SETUP_CLOSED);
    EXPECT_EQ(log.frames[0], 6);
    EXPECT_EQ(log.frames[1], 0);
    EXPECT_EQ(velk_test_logged(mark, "pack: the image is a named pipe, not a file: " + image.path), 1);
    EXPECT_FALSE(image.was_opened());
}

// The language: a settings file's is used and not saved again unless the
// player changes it; without one the system's is used and saved when it is
// not English; the change-disc window starts in English.
TEST_F(DiscSetup, LanguageFromSettingsOrSystem)
{
    struct row {
        const char *name;
        int file_language; // -1 no settings file
        const char *locale, *lang_env;
        int change_disc;
        int shown, saved; // saved -1: no file; -2: the file untouched
    } rows[] = {
        {"settings file", VELK_LANG_GERMAN, "fr_FR.UTF-8", "", 0, VELK_LANG_GERMAN, -2},
        {"French system", -1, "fr_FR.UTF-8", "", 0, VELK_LANG_FRENCH, VELK_LANG_FRENCH},
        {"English system", -1, "en_US.UTF-8", "", 0, VELK_LANG_ENGLISH, -1},
        {"change disc", -1, "fr_FR.UTF-8", "", 1, VELK_LANG_ENGLISH, -1},
        {"chosen by the hook", VELK_LANG_GERMAN, "en_US.UTF-8", "4", 0, VELK_LANG_SPANISH, VELK_LANG_SPANISH},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        velk_temp_dir conf;
        const std::string settings = conf.path + "/settings.txt";
        std::string before;
        if (r.file_language >= 0) {
            velk_settings *s = velk_settings_create();
            velk_settings_set_language(s, r.file_language);
            ASSERT_EQ(velk_settings_save(s, settings.c_str()), 1);
            velk_settings_destroy(s);
            before = velk_test_read(settings);
        }
        locale_scope locale(r.locale);
        env_scope lang("VELK_SETUP_LANG", r.lang_env);
        run_log log;
        log.steps = {{0, 0, ESCAPE}};
        std::string result;
        EXPECT_EQ(run(&log, &result, settings.c_str(), r.change_disc), VELK_SETUP_CLOSED);
        EXPECT_EQ(log.language, r.shown);
        if (r.saved == -2) {
            EXPECT_EQ(velk_test_read(settings), before);
        } else {
            EXPECT_EQ(saved_language(settings), r.saved);
        }
    }
}

TEST(SystemLanguage, FirstTwoLettersOfTheLocale)
{
    const struct {
        const char *locale;
        int language;
    } rows[] = {{"fr_CA.UTF-8", 1}, {"de_AT", 2}, {"it_IT", 3}, {"es_MX.UTF-8", 4},
                {"ja_JP.UTF-8", 5}, {"en_GB", 0},  {"pt_BR", 0}};
    for (const auto &r : rows) {
        locale_scope locale(r.locale);
        EXPECT_EQ(velk_system_language(), r.language) << r.locale;
    }
}

} // namespace
