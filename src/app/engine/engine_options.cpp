// The command line: the options and their defaults, the sub-commands that
// run in place of the game, the usage text and what follows the option loop.
#include "app/engine/engine_app.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <vector>

#include "app/console/debugd.h"
#include "app/engine/icon.h"
#include "app/engine/shot.h"
#include "app/options/settings.h"
#include "app/saves/slots.h"
#include "app/play/debug_freeze.h"
#include "app/tools/mod_tool.h"
#include "app/tools/ui_dump.h"
#include "game/content.h"
#include "game/cue.h"
#include "game/keys.h"
#include "platform/platform.h"
#include "script/api.h"
#include "script/auto.h"
#include "script/prof.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/strings.h"
#include "velk_version.h"

namespace {

const char USAGE[] =
    "rivombalatero — a from-scratch reimplementation of Rivombalatero's engine\n"
    "\n"
    "  --version      print the version and exit\n"
    "  --disc PATH    the disc (the PAL edition; NTSC-U and Japanese discs cannot be played yet): a dump (.cue, .bin,\n"
    "                 .iso; extracted once) or a disc tree (also a bare PATH, or $VELK_DISC; none: the last one)\n"
    "  --check-data        check the game data (--disc / --pack): a pack of another version or layout, content that is\n"
    "                      not whole, files of an extracted image changed since; the DATA PROBLEM lines, exit 1 when\n"
    "                      there is one\n"
    "  --check-mod PATH    check a mod (a directory or a .zip): what it brings, what is missing; exit 1 on an error\n"
    "  --check-model FILE.glb  a dancer's model as the engine reads it: the rig, and what each of the 84 clip slots plays\n"
    "  --pack-mod DIR [ZIP]  check a mod's directory, build its shader effects for Vulkan and write it as a .zip (DIR.zip)\n"
    "  --install-mod PATH  copy a mod (a .zip, or a directory packed) into the mods' place\n"
    "  --credits      open the credits directly\n"
    "  --fx KIND      start spark burst KIND (6..8) on player 0 at tick 500 (debug)\n"
    "  --dview ID     open the Dance View on dancer ID\n"
    "  --shot-frame N take the --shot of game frame N and end the run there (headless, it runs to frame N)\n"
    "  --speed N|max  the game's speed (the console's speed): N game frames per wall-clock frame (1..16), max one a loop;\n"
    "                 above 1 the song stands and the battle's clock runs alone (a round is the same at any speed)\n"
    "  --ending ID    play dancer ID's ending movie (needs --disc) and exit\n"
    "  --pack FILE    a game data pack (.velkpak, as the disc window's import makes; default: $VELK_PACK); replaces\n"
    "                 --disc for the game data\n"
    "  --stage CODE   stage code (default DOVA; one the game data or a mod has)\n"
    "  --p1 CODE      player 1 dancer code (default DOVA; one the game data or a mod has)\n"
    "  --p2 CODE      with --battle: the opponent (a single round; default the stage's dancer)\n"
    "  --single       with --battle: the round alone, no run after it (Free Play's end)\n"
    "  --announcer on|off  with --battle: the announcer over the setting\n"
    "  --variant A|B  force the costume of both dancers (default: the ladder picks)\n"
    "  --difficulty N 0 easy, 1 normal (default), 2 hard\n"
    "  --cue-debug    log every sound cue to stderr: the player and sound that played it or why none did, the\n"
    "                 output frame each sound starts at and, in a battle, the output frame of each beat\n"
    "  --frames N     run N game frames (ticks) then exit (0 = forever; headless without a script or --shot-frame: 1)\n"
    "  --shot FILE    write a PNG screenshot of game frame 0 as shown (a PNG there is replaced, any other file refused);\n"
    "                 in the title and menus with --frames N (2 or more) and no --shot-frame, of frame N-1, the last\n"
    "  --headless     run without a window (still renders)\n"
    "  --choose-disc  open the disc window first: import another disc, or switch to a pack already imported\n"
    "  --fmv NAME     play the movie STR/NAME.STR (--frames N --shot F.png writes its frame N-1, headless)\n"
    "  --gl           draw with the OpenGL 3.3 back end (needs the SDL build; or VELK_RENDERER=gl/software)\n"
    "  --preset P     graphics preset: original (the console's look), ps1-custom, performance, enhanced or custom\n"
    "  --cam EX,EY,EZ,TX,TY,TZ  fix the camera (the path does not move it)\n"
    "  --projection P  original (default), enhanced (float) or perspective\n"
    "  --camera C       original (default) or lookat\n"
    "  --depth D        sort (default), refined (a depth buffer among each dancer's own faces) or buffer (a debug choice)\n"
    "  --lighting L     original (default), soft or off\n"
    "  --pick-slot      show the save-slot screen at start (otherwise the latest save loads; OPTIONS > SAVES opens it)\n"
    "  --settings FILE  read the settings from FILE and write them back to it (a damaged FILE is kept as\n"
    "                   FILE.damaged and the run ends with status 1); the saves and the game's other files\n"
    "                   (shaders.txt, mod_settings.txt) go in FILE's folder, which must exist (a FILE named\n"
    "                   slotN.bin picks save slot N instead, with the folder's settings.txt)\n"
    "  --lang N         the language, 0 E, 1 F, 2 G, 3 I, 4 S (the disc must carry it), 5 Japanese (the port's text; default: the settings')\n"
    "  --tr-dump FILE   write the port's strings that had no translation to FILE at exit (a translation template)\n"
    "  --touch-sim      play a touch device: the left mouse button is a finger, the keys ignored but Esc (back); or VELK_TOUCH_SIM=1\n"
    "  --debug on|off   accepted, changes nothing: this build has no debug tools (the freeze and step keys, the\n"
    "                   console key, F5 autoplay, the free camera and R stay off; --autoplay and --console still work)\n"
    "  --autoplay [low|good|best]  player 1 plays itself from the first battle (F5; default best); or VELK_AUTOPLAY=low|good|best|1\n"
    "  --error-line on|off  the error line for this run (default: the settings' choice, off at first)\n"
    "  --console        open the debug console's control socket (tools/dev/velkctl; or VELK_CONSOLE=1 / =PORT for TCP)\n"
    "  --music N        play the song N (0..39), -1 for none\n"
    "  --battle         skip the title and the selects, go straight in\n"
    "  --selftest       check the debug controls and exit\n"
    "  --auto FILE      run an automation script (Lua, src/script/auto; or VELK_AUTO); exits 1 on a failed expect\n"
    "                   or when the run ends before the script does (docs/automation.md)\n"
    "  --music-wav FILE write the song N to a WAV file (stereo, 37.8 kHz; nothing else is loaded)\n"
    "  --xa-export DIR  write every XA track (the 40 songs and the extras) to DIR/music/ as WAV\n"
    "  --audio-wav FILE with --fmv: write the movie's soundtrack to a WAV file\n";

// The options that take a number, with the numbers each can take: any other
// value is refused, naming the option and the value, before anything runs
// (a typo never runs the game on a number it did not mean).
struct number_opt {
    const char *name;
    int velk_app::*field;
    int min, max;
    const char *takes; // what the refusal says it takes
};
const number_opt NUMBERS[] = {
    {"--frames", &velk_app::frames, 0, INT_MAX, "a count of game frames 0..2147483647 (0: until the game quits)"},
    {"--shot-frame", &velk_app::shot_frame, 0, INT_MAX, "a game frame 0..2147483647"},
    {"--difficulty", &velk_app::difficulty, 0, 2, "0 easy, 1 normal or 2 hard"},
    {"--lang", &velk_app::lang, 0, 5, "0 English, 1 French, 2 German, 3 Italian, 4 Spanish or 5 Japanese"},
    {"--music", &velk_app::music, -1, 39, "a song 0..39, or -1 for none"},
    {"--fx", &velk_app::fx, 6, 8, "a spark burst 6..8"},
    {"--dview", &velk_app::dview, 0, VELK_CONTENT_DANCERS - 1, "a dancer's number 0..63"},
    {"--ending", &velk_app::ending, 0, VELK_CONTENT_DANCERS - 1, "a dancer's number 0..63"},
    {"--speed", &velk_app::speed, 1, 16, "1..16 or max"},
};

// Reads an option's number into its field; false, with the refusal said on
// standard error, for a value the option cannot take.
bool read_number(velk_app *app, const number_opt &o, const char *value)
{
    int n = 0;
    if (!velk_whole_number(value, &n) || n < o.min || n > o.max) {
        fprintf(stderr, "rivombalatero: %s takes %s, not %s\n", o.name, o.takes, value);
        return false;
    }
    app->*o.field = n;
    return true;
}

// An on/off option's value: 1 or 0, or -1 (said on standard error) for
// any other word, which the run never takes as off.
int on_off(const char *option, const char *text)
{
    if (strcmp(text, "1") == 0 || strcmp(text, "on") == 0)
        return 1;
    if (strcmp(text, "0") == 0 || strcmp(text, "off") == 0)
        return 0;
    fprintf(stderr, "rivombalatero: %s takes on, off, 1 or 0, not %s\n", option, text);
    return -1;
}

int env_flag(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] && strcmp(v, "0") != 0;
}

void script_prof_at_exit()
{
    static char table[16384];
    velk_script_prof_report(table, sizeof table);
    fprintf(stderr, "script profile:\n%s\n", table);
}

// Whether the usage text shows the option with a value after it ("  --disc
// PATH", where a flag's name is followed by the column of blanks).
bool takes_value(const char *option)
{
    const std::size_t n = strlen(option);
    if (n == 0)
        return false;
    for (const char *at = strstr(USAGE, option); at; at = strstr(at + 1, option))
        if (at >= USAGE + 3 && at[-1] == ' ' && at[-2] == ' ' && at[-3] == '\n' && at[n] == ' ' && at[n + 1] != ' ')
            return true;
    return false;
}

// An argument the command line cannot take, named in one line on standard
// error; the usage text only for --help. A renderer asked for by an option
// of its own is pointed to the ways that choose one.
bool is_help(const char *arg)
{
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
}

void refuse(const char *arg, const char *bare, bool last)
{
    if (is_help(arg)) {
        velk_app_usage(stdout);
        return;
    }
    if (arg[0] != '-')
        fprintf(stderr, "rivombalatero: one disc at a time (%s, then %s)\n", bare, arg);
    else if (last && takes_value(arg))
        fprintf(stderr, "rivombalatero: %s needs a value (--help lists the options)\n", arg);
    else if (strcmp(arg, "--software") == 0 || strcmp(arg, "--vulkan") == 0 || strcmp(arg, "--opengl") == 0)
        fprintf(stderr,
                "rivombalatero: no option %s: the renderer is VELK_RENDERER=software|gl|vulkan, --gl, or "
                "OPTIONS > SYSTEM > RENDERER\n",
                arg);
    else
        fprintf(stderr, "rivombalatero: no option %s (--help lists the options)\n", arg);
}

// Where the settings and everything the game writes beside them live. The
// file --settings names is the settings file itself, read and written in
// place; a name that reads as slotN.bin (N 0..5) picks that save slot
// instead and keeps the settings in its folder's settings.txt. Its folder
// holds the saves and the other files the game writes; it must exist (it is
// never made). False, said in the log, when the file cannot be used.
bool settings_place(const char *file)
{
    if (!file) {
        velk_set_settings_dir(nullptr);
        velk_set_settings_file(nullptr);
        return true;
    }
    const char *slash = strrchr(file, '/');
    const char *name = slash ? slash + 1 : file;
    const int len = !slash ? 0 : slash == file ? 1 : static_cast<int>(slash - file);
    char folder[1024];
    if (snprintf(folder, sizeof folder, "%.*s", len ? len : 1, len ? file : ".") >= static_cast<int>(sizeof folder) ||
        strlen(file) >= 1024) {
        velk_log_at(VELK_LOG_ERROR, "--settings %.80s...: the path is too long\n", file);
        return false;
    }
    struct stat st;
    if (!name[0] || (stat(file, &st) == 0 && S_ISDIR(st.st_mode))) {
        velk_log_at(VELK_LOG_ERROR, "--settings %s is a folder: give the settings file (such as %s%ssettings.txt)\n",
                    file, file, name[0] ? "/" : "");
        return false;
    }
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        velk_log_at(VELK_LOG_ERROR,
                    "--settings %s: the folder %s does not exist (the settings, the saves and the game's other files "
                    "go there; it is not made)\n",
                    file, folder);
        return false;
    }
    velk_set_settings_dir(folder);
    velk_set_settings_file(velk_app_settings_slot(file) >= 0 ? nullptr : file);
    return true;
}

// The UI dump named at argv[at]: its own arguments are those after it, with
// the game data an option before it named (--disc, --pack).
int ui_dump(int argc, char **argv, int at)
{
    std::vector<char *> args(argv + at + 1, argv + argc);
    for (int k = 1; k + 1 < at; k++)
        if (strcmp(argv[k], "--disc") == 0 || strcmp(argv[k], "--pack") == 0) {
            args.push_back(argv[k]);
            args.push_back(argv[++k]);
        }
    return velk_ui_dump_command(argv[0], static_cast<int>(args.size()), args.data(), velk_shot_write_png);
}

} // namespace

int velk_app_settings_slot(const char *file)
{
    if (!file)
        return -1;
    const char *slash = strrchr(file, '/');
    int n = -1;
    return sscanf(slash ? slash + 1 : file, "slot%d", &n) == 1 && n >= 0 && n < VELK_SLOT_COUNT ? n : -1;
}

void velk_app_usage(FILE *out)
{
    fputs(USAGE, out);
    fflush(out);
}

void velk_app_defaults(velk_app *app)
{
    *app = velk_app{};
    app->disc = getenv("VELK_DISC");
    app->pack = getenv("VELK_PACK");
    app->stage = "DOVA";
    app->p1 = "DOVA";
    app->p2 = "DOVA";
    app->difficulty = -1;
    app->projection = "original";
    app->camera = "original";
    app->lang = -1;
    app->system_lang = -1;
    app->lang_applied = -1;
    app->fps_value = -1;
    app->music = -1;
    app->battle = env_flag("VELK_BATTLE");
    app->announcer = -1;
    app->debug = -1;
    app->error_line = -1;
    app->fx = -1;
    app->dview = -1;
    app->shot_frame = -1;
    app->speed = -1;
    app->ending = -1;
    app->auto_script = getenv("VELK_AUTO");
}

int velk_app_options(velk_app *app, int argc, char **argv)
{
    // An empty argument (a shell variable that was not set) is no option, no
    // value and no disc: it is named by its place, before anything reads it.
    for (int i = 1; i < argc; i++)
        if (argv[i] && !argv[i][0]) {
            fprintf(stderr, "rivombalatero: argument %d is empty\n", i);
            return 1;
        }
    // The tools run in place of the game wherever they stand among the
    // options (a launcher puts its own options first): the game's options
    // around them change nothing.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--version") == 0) {
            printf("Morivane %s\n", VELK_VERSION);
            return 0;
        }
        if (strcmp(argv[i], "--dump-api") == 0) {
            velk_api_dump(stdout);
            return 0;
        }
        // Help is given wherever it is asked for, before any other argument
        // can be refused.
        if (is_help(argv[i])) {
            velk_app_usage(stdout);
            return 0;
        }
        // A value of an option that takes one is no tool (--shot --version
        // names a file).
        if (takes_value(argv[i]) && strcmp(argv[i], "--autoplay") != 0)
            i++;
    }
    // The mod tools; a tool named alone says that its path is missing.
    int status = 0;
    if (velk_mod_tool_run(argc, argv, &status))
        return status;
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--ui-dump") == 0)
            return ui_dump(argc, argv, i);

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Options without a value.
        struct flag_opt {
            const char *name;
            std::uint8_t velk_app::*field;
        };
        static const flag_opt flags[] = {
            {"--single", &velk_app::single},   {"--headless", &velk_app::headless},
            {"--choose-disc", &velk_app::choose_disc}, {"--pick-slot", &velk_app::pick_slot},
            {"--check-data", &velk_app::check_data}, {"--credits", &velk_app::credits},
        };
        // Options that keep their value's text.
        struct text_opt {
            const char *name;
            const char *velk_app::*field;
        };
        static const text_opt texts[] = {
            {"--disc", &velk_app::disc},         {"--pack", &velk_app::pack},
            {"--stage", &velk_app::stage},       {"--p1", &velk_app::p1},
            {"--shot", &velk_app::shot},         {"--fmv", &velk_app::fmv},
            {"--audio-wav", &velk_app::audio_wav}, {"--xa-export", &velk_app::xa_export},
            {"--preset", &velk_app::preset},     {"--projection", &velk_app::projection},
            {"--camera", &velk_app::camera},     {"--settings", &velk_app::settings_file},
            {"--tr-dump", &velk_app::tr_dump},   {"--depth", &velk_app::depth},
            {"--lighting", &velk_app::lighting}, {"--auto", &velk_app::auto_script},
        };
        bool done = false;
        for (const flag_opt &o : flags)
            if (strcmp(a, o.name) == 0) {
                app->*o.field = 1;
                done = true;
            }
        if (done)
            continue;
        if (strcmp(a, "--battle") == 0) {
            app->battle = 1;
            continue;
        }
        if (strcmp(a, "--selftest") == 0) {
            app->selftest = 1;
            continue;
        }
        if (strcmp(a, "--gl") == 0) {
            app->use_gl = 1;
            app->gl_forced = 1;
            continue;
        }
        if (strcmp(a, "--cue-debug") == 0) {
            velk_cue_set_debug(1);
            continue;
        }
        if (strcmp(a, "--console") == 0) {
            app->console_socket = 1;
            continue;
        }
        if (strcmp(a, "--touch-sim") == 0) {
            velk_platform_set_touch_sim(1);
            continue;
        }
        if (strcmp(a, "--autoplay") == 0) {
            // The level is optional: another option, or the disc, may
            // follow instead; anything else is a level mistyped.
            app->autoplay_level = 3;
            if (v && (strcmp(v, "low") == 0 || strcmp(v, "good") == 0 || strcmp(v, "best") == 0 ||
                      strcmp(v, "1") == 0)) {
                app->autoplay_level = v[0] == 'l' ? 1 : v[0] == 'g' ? 2 : 3;
                i++;
            } else if (struct stat st; v && v[0] != '-' && stat(v, &st) != 0) {
                fprintf(stderr, "rivombalatero: --autoplay takes low, good or best (or nothing), not %s (nor is "
                                "it a disc)\n", v);
                return 1;
            }
            continue;
        }
        if (v) {
            for (const text_opt &o : texts)
                if (strcmp(a, o.name) == 0) {
                    app->*o.field = v;
                    done = true;
                }
            if (strcmp(a, "--stage") == 0)
                app->stage_given = 1;
            else if (strcmp(a, "--p1") == 0)
                app->p1_given = 1;
            for (const number_opt &o : NUMBERS)
                if (strcmp(a, o.name) == 0 && !(o.field == &velk_app::speed && strcmp(v, "max") == 0)) {
                    if (!read_number(app, o, v))
                        return 1;
                    done = true;
                }
            if (strcmp(a, "--speed") == 0 && strcmp(v, "max") == 0) {
                app->speed = 0; // one tick a loop, whatever is due
                done = true;
            }
            if (strcmp(a, "--frames") == 0)
                app->frames_given = 1;
            if (strcmp(a, "--p2") == 0) {
                app->p2 = v;
                app->p2_given = 1;
                done = true;
            } else if (strcmp(a, "--announcer") == 0 || strcmp(a, "--debug") == 0 || strcmp(a, "--error-line") == 0) {
                const int on = on_off(a, v);
                if (on < 0)
                    return 1;
                (a[2] == 'a' ? app->announcer : a[2] == 'd' ? app->debug : app->error_line) = on;
                done = true;
            } else if (strcmp(a, "--variant") == 0) {
                if (strcmp(v, "A") != 0 && strcmp(v, "B") != 0) {
                    fprintf(stderr, "rivombalatero: --variant takes A or B, not %s\n", v);
                    return 1;
                }
                app->variant = v[0];
                done = true;
            } else if (strcmp(a, "--cam") == 0) {
                float c[6];
                int used = 0;
                bool finite = sscanf(v, "%f,%f,%f,%f,%f,%f%n", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &used) == 6 &&
                              !v[used];
                // nan and inf read as numbers, and a number beyond a float's
                // range as inf: no camera stands there.
                for (int k = 0; finite && k < 6; k++)
                    finite = std::isfinite(c[k]);
                if (!finite) {
                    fprintf(stderr,
                            "rivombalatero: --cam takes six finite numbers EX,EY,EZ,TX,TY,TZ (each within "
                            "-3.4e38..3.4e38), not %s\n",
                            v);
                    return 1;
                }
                memcpy(app->cam, c, sizeof c);
                app->cam_given = 1;
                done = true;
            } else if (strcmp(a, "--music-wav") == 0) {
                app->music_wav = v;
                if (app->music < 0)
                    app->music = 0;
                done = true;
            }
            if (done) {
                i++;
                continue;
            }
        }
        // A bare argument: the one path that is not an option.
        if (a[0] == '-' || app->bare_arg) {
            refuse(a, app->bare_arg, i + 1 == argc);
            return is_help(a) ? 0 : 1; // help asked for and given
        }
        app->bare_arg = a;
    }
    return -1;
}

void velk_app_give_icon(velk_assets *store)
{
    velk_icon_image icon;
    if (velk_icon_window(store, 64, &icon)) {
        velk_platform_set_icon(nullptr, icon.pixels, icon.width, icon.height);
        velk_icon_free(&icon);
    }
}

void velk_app_selftest()
{
    velk_debug_freeze d;
    velk_debug_init(&d);
    velk_key_bits keys{};
    keys.bits[24] = 1u << 2; // F9
    std::uint8_t paused = 0;
    const int f9 = velk_debug_poll(&d, &keys, VELK_KEY_COUNT, &paused);
    printf("self-test: F9 -> %s\n", f9 == 2 ? "pause" : "nothing");
    printf("self-test: paused = %s\n", paused ? "yes" : "no");
    keys = velk_key_bits{};
    keys.bits[14] = 1u << 2; // R
    printf("self-test: R -> %s\n", velk_debug_poll(&d, &keys, VELK_KEY_COUNT, nullptr) == 1 ? "reset" : "nothing");
    printf("self-test: R held -> %s\n",
           velk_debug_poll(&d, &keys, VELK_KEY_COUNT, nullptr) == 1 ? "reset" : "nothing (the cooldown holds)");
    fflush(stdout);
}

int velk_app_after_options(velk_app *app)
{
    if (!app->headless)
        velk_app_give_icon(nullptr);
    velk_debug_override(app->error_line);
    if (app->console_socket)
        velk_debugd_start_socket(0);
    if (env_flag("VELK_SCRIPT_PROF") && getenv("VELK_SCRIPT_PROF")[0] != '0') {
        velk_script_prof_set(1);
        atexit(script_prof_at_exit);
    }
    if (!velk_log_has_file()) {
        const char *state = velk_state_dir();
        if (state[0] && velk_make_dirs(state)) {
            char path[1200];
            snprintf(path, sizeof path, "%slast_run.log", state);
            velk_log_to_file(path);
        }
    }
    velk_log("Morivane %s", VELK_VERSION);
    // Headless without --frames draws one frame; a script runs until it
    // quits, --shot-frame N until its shot, and --frames 0 until the game or
    // the script does.
    if (app->headless && !app->frames_given && !(app->auto_script && app->auto_script[0]) && app->shot_frame < 0)
        app->frames = 1;
    if (app->bare_arg)
        app->disc = app->bare_arg;
    if (!settings_place(app->settings_file))
        return 1;
    if (app->selftest) {
        velk_app_selftest();
        return 0;
    }
    return -1;
}
