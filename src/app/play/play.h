// The game the engine plays: the front end, the rounds loaded behind the
// loading page, the battle's frames and pictures, the pads and the sounds.
#pragma once

#include <cstdint>

#include "app/saves/slot_screen.h"
#include "audio/music.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "fe/loading.h"
#include "fe/manual.h"
#include "fe/pause.h"
#include "game/keys.h"
#include "round/round.h"
#include "round/setup.h"
#include "round/stage_fx.h"
#include "ui/hud_art.h"

struct velk_app;
struct velk_battle;
struct velk_game_tables;
struct velk_music;
struct velk_sfx;
struct velk_input_map;
struct velk_rebind;
struct velk_settings;
struct velk_platform;
struct velk_pad_set;
struct velk_gfx;
struct velk_sound_bank;

// The front end's music: the song playing for the menus (-1 none), whether
// it failed, its beat (from data/song_beats.vdat), the fade, the song the
// front end asked for last (-3 none yet) and -2 in pending after a battle.
struct velk_menu_music {
    std::int32_t current;
    std::uint8_t failed;
    std::uint8_t beat_sync;
    double beat_period, beat_offset;
    std::uint8_t fading;
    std::int32_t pending;
    std::int32_t last;
    velk_music_fade fade;
    std::int32_t blink; // the name-entry cursor on the beat: -1 none, 1 on, 0 off
};
constexpr int VELK_MENU_MUSIC_VOLUME = 96;

// The notice box: up to four lines (the fourth empty from the setter) and
// when it stops showing (microseconds, 0 none).
struct velk_play_notice {
    char lines[4][72];
    std::uint64_t until_us;
};
// The status line (debug keys) and the error line (warnings and errors of
// the log): text, the shown level (1..3), when it stops showing, and the
// log line the pump reads next.
struct velk_play_status {
    char text[48];
    std::uint64_t until_us;
};
struct velk_play_error_line {
    char text[200];
    std::int32_t level;
    std::uint64_t until_us;
    std::uint32_t cursor;
};

// The volumes the last frame saw, so that a change shows the volume bar.
struct velk_play_volume {
    std::uint8_t seen;
    std::int32_t music, effects;
};

// The device each player used last (0 keyboard, 1 controller), whether
// controllers were connected in the last iteration, and the touch pad's
// latch: set when a touch device first shows or a touch comes with nothing
// pressed, cleared by the next key or button.
struct velk_play_devices {
    std::uint8_t controller[2];
    std::uint8_t pads_before;
    std::uint8_t touch_latched, touch_seen;
};

// One for the run (g_play). Fields by role.
struct velk_play {
    velk_app *app;
    velk_battle *battle; // owned
    velk_setup setup;
    velk_run run;
    velk_fe fe;
    velk_round_loader *loader; // the run's one loader thread
    velk_loading_page page;
    velk_hud_art hud_art;
    velk_fe_art fe_art;
    velk_menu_music menu_music;
    // The battle pause, the free-play prompt (the tutorial pause after a
    // tutorial battle), the versus result and the story's continue question.
    velk_pause_menu pause, stage_prompt, tutorial_pause, versus_result, loss_prompt;
    std::uint8_t prompt_p2; // the open prompt takes player 2's buttons
    velk_manual manual;     // the in-game manual, over the front end or the pause
    velk_slot_screen saves; // the saves screen, over the front end
    std::uint8_t saves_keyboard; // the on-screen keyboard shown for a name
    // Escape's windows: the quit question (and whether the front end opened
    // it), the end menu of a round past its dancing (the plain one and the
    // one that skips the finale, copied into the active one).
    velk_pause_menu quit_question, end_plain, end_skip, end_menu;
    velk_pause_menu import_question; // a failed import: try again?
    std::uint8_t quit_from_fe;
    std::uint32_t swallow; // buttons held when the end menu closed, until released
    // What the frame's end draws over every screen.
    velk_play_notice notice;
    velk_play_status status;
    velk_play_error_line error_line;
    velk_play_volume volume;
    velk_play_devices devices;
    velk_dir_repeat dir_repeat; // the engine's own, for menus outside the front end's screens
    std::uint8_t menu_on_leave; // leaving a run opens the main menu
    // Sound: the music player, the song chosen last (-1 none), the front
    // end's and the announcer's sound-effect players, the round's own
    // player with its banks while it loads.
    velk_music *music;
    std::int32_t song;
    velk_sfx *fe_sfx;
    velk_sound_bank *fe_bank; // owned with fe_sfx
    velk_sfx *announcer_sfx;
    velk_sfx *round_sfx;
    velk_sound_bank *round_banks; // owned: up to 4 voice banks
    std::int32_t round_bank_count;
    std::int32_t music_volume;
    std::uint8_t music_waits; // the song starts at the battle's first-beat wait
    // Screens and modes.
    std::uint8_t front_end;
    std::uint8_t loading;     // a round load is pending
    std::uint8_t page_up;     // the loading page is shown
    std::uint8_t print_round; // the next loaded round is printed
    std::int32_t practice, versus, free_play; // mode states (0 none)
    std::int32_t practice_level, practice_costume, practice_row; // kept for retries
    std::uint8_t demo;          // the attract demo runs
    std::int32_t demo_counter;  // 0..3
    std::int32_t dancer, difficulty;
    std::uint32_t seed;
    std::uint8_t round_reported;
    std::uint32_t round_end_wait;
    std::int32_t clock_lead;
    std::uint8_t drawn; // a battle picture was drawn
    std::int32_t not_available; // ticks the front end's "not available yet" line still shows
    std::uint8_t drew;  // this iteration drew a new picture
    std::int32_t tier;  // the stage tier the picture shows
    // The console's hold in force, and the beat-clock tick when it began.
    std::uint8_t hold_engaged;
    std::uint32_t hold_tick;
    velk_stage_fx stage_fx; // the stage's clear-colour effect
    // Input of the iteration.
    std::uint32_t p1_pressed, p1_held, p2_pressed, p2_held;
    std::uint32_t p1_acc, p2_acc;          // gathered for the battle
    std::uint64_t first_press_us;          // the first press gathered, 0 none
    std::uint32_t fe_acc1, fe_acc2;        // gathered for the front end
    std::uint32_t auto_pressed, auto_held; // the automation's buttons
    std::uint8_t auto_pad;                 // the automation gave buttons
    velk_key_bits auto_keys;               // keys the automation pressed this frame
    char auto_text[128];                   // text the automation typed this frame
    char typed[128];                       // without a window: the text typed this frame
    std::uint64_t last_autosave_us;
    char screen[96];
};

extern velk_play g_play;

// The prompt after a free-play round: the tutorial pause in a tutorial
// battle, else the stage prompt.
velk_pause_menu *velk_play_free_prompt();

// Boot: the first battle, run and round set-up, the front end, the first
// round when the run starts in a battle. -1 to go on, else the exit status.
int velk_play_boot(velk_app *app);
// After the window: the sound players, the music source and, for a direct
// battle, its music.
void velk_play_boot_window(velk_app *app);
// The help box's slide over the front end: its position 0 (away) .. 1
// (shown), the target it was stepped for and when.
struct velk_help_slide {
    double pos;
    std::uint64_t last_ms;
    char target[64];
    std::uint8_t begun;
};
// Steps the slide toward 1 when wanted, else toward 0, by the time since the
// last step over 200 ms; a new target (or the first step) jumps. The position.
double velk_help_slide_step(velk_help_slide *s, const char *target, int wanted, std::uint64_t now_ms);
// The height the box takes at a position: round(e x (height + 3)) with the
// eased e = x²(3 - 2x).
int velk_help_slide_reserve(double pos, int height);
// The help box of a front-end frame: asked for (a target, with menu help on
// or the bar busy) it slides in, except on the main menu while its intro or
// outro moves (any phase but 4 settled and 5), where it slides away and its
// whole room (height + 3) stays reserved when asked. Steps the slide; the
// height reserved.
int velk_help_box_step(velk_help_slide *s, const velk_fe *fe, const char *target, int asked, int height,
                       std::uint64_t now_ms);
// 1 while the front end's help box is between away and shown: the loop
// draws every iteration then.
int velk_play_help_sliding();
// The front end's frame: its art, the menu music, the picture and text
// layers in one flat frame. 1 (a picture was drawn).
int velk_play_fe_frame(velk_app *app, int ticks);
// The menu music at its start; after a battle the preview voices are
// stopped on the next front-end frame.
void velk_menu_music_init(velk_menu_music *m, int after_battle);
// One frame's menu music for the front end's song: its fade request (taken
// and cleared) stepped over the ticks, the song started when it changes or
// when a menu song has finished, the listed files of data/song_files.vdat
// when the source does not have it, the beat from data/song_beats.vdat.
// The platform (may be null) is handed the source and the volume.
void velk_menu_music_step(velk_menu_music *m, velk_music *music, velk_platform *p, int song, std::int32_t *fade_request,
                          int ticks);
// The name-entry cursor's blink at a heard position of the current song:
// -1 without the beat or before its first beat, 1 on even beats, 0 on odd.
int velk_menu_music_blink(const velk_menu_music *m, double heard);
// 1 while a menu, prompt or picker has the input: the front end, the saves
// screen, an option page or the manual; a question, the end menu, the Dance
// View's pause, the free-play or versus prompt, the loss prompt or the
// battle pause; the practice result or its level picker; a tutorial battle
// waiting on its coach's text.
int velk_play_menus_up();
// The pause menus' words (battle pause, Dance View pause, free-play prompt,
// versus result, loss prompt, both questions, both end menus, the active end
// menu a copy of the plain one) and the practice screen's texts, read from
// the boot executable; at boot and after a language change.
void velk_play_init_words(velk_app *app);
// The frame of the iteration: the front end, the loading page or the battle.
// 1 when a picture was drawn.
int velk_play_frame(velk_app *app, int ticks);
// A running round's song is under way: START opens the battle pause.
int velk_play_pause_possible();
// The input of the iteration (after the platform's poll): pads and keys to
// the screen that owns them, front-end actions carried out, the battle's
// pads. 1 to quit.
int velk_play_input(velk_app *app, int ticks);
// The saves screen: opened at boot (kept open by --pick-slot; the restore
// question of a slot whose autosave copy disagrees), and from the menu.
void velk_play_saves_boot(velk_app *app);
void velk_play_saves_open(velk_app *app);
// While it is open it takes the iteration's input (typed text, the keys
// Enter and Escape, player 1's buttons), plays its cues, saves the slots
// when a name was set and takes the current slot after a switch; 1 when
// it took the input.
int velk_play_saves_input(velk_app *app, const velk_key_bits *pressed_keys, int ticks);
// The current slot becomes the game's: the battle's mods and records, the
// front end's records and the option pages' pad rebind and input map.
void velk_play_take_slot(velk_app *app);
// The debug console's battle, end and restart requests, and the battle it
// is given.
void velk_play_console(velk_app *app);
// What the console reads of the game, as it stands now (the battle, whether
// one runs, the stage tier in force): brought up to date before each line
// runs, wherever it comes from.
void velk_play_console_sync();
// The debug console over a running game (open, and not holding the game)
// has the keyboard: the typed text and the editing keys go to it, the
// console key or Escape close it, and no key reaches a screen (F9 still
// freezes). 1 when it took the keys.
int velk_play_console_live(velk_app *app);
// The dancer at a run position (1..12) of the ladder's order `order` (order
// 0 when that one is empty), -1 when the order is not that long.
int velk_play_run_opponent(const velk_game_tables *tables, int order, int position);
// Feeds the console this frame's typed text and editing keys: Enter, Backspace,
// history up and down, Tab completes, Page Up and Down scroll by half the
// lines it shows at the renderer's size.
void velk_play_console_edit(velk_app *app);
// Presents the frame; over a running game on the software picture, with the
// console composed over a copy. The time after presenting.
std::uint64_t velk_play_present(velk_app *app);
// What velk_play_present shows this frame, read back as new w x h pixels
// (velk_free them), or null: the screenshot of what the player sees.
std::uint32_t *velk_play_presented(velk_app *app, int *w, int *h);
// Frees the copy the console was composed on.
void velk_play_console_release();
// --battle with choices a first round at boot does not take (single, a
// second dancer, the announcer, a run position): handed to the console's
// battle request.
void velk_play_battle_request(velk_app *app);
// The automation's buttons and keys of this frame (a key is pressed and
// held for the frame, beside the keyboard's own).
void velk_play_auto_pad(std::uint32_t pressed, std::uint32_t held);
void velk_play_auto_key(char key);
// An option page's cue: 256 and above a sound-effect cue (code - 256) on
// the front end's player, else a disc cue id; 0 nothing.
void velk_play_page_cue(int cue);
// The automation's typed text, added to the platform's at the next input.
void velk_play_auto_text(const char *text);
// One line of the loop trace (VELK_TRACE, opened on the first call; off
// for the run when it does not open); its file closed.
void velk_play_trace(std::uint32_t loop, int ticks, int held, const char *screen, const velk_battle *b,
                     const velk_setup *setup, double music);
// The input log (VELK_INPUT_LOG) after a battle tick: a "press" line for
// buttons new in the battle's pad, a "judge" line when the human's state or
// score changed.
void velk_play_input_log(const velk_battle *b, std::uint32_t acc, std::uint32_t held, std::uint64_t first_press_us,
                         double music);
// Closes the trace and the input log.
void velk_play_trace_close();
// The screen's name ("title", "menu", "select", "versus", "loading",
// "battle"); the battle while one shows, else null.
const char *velk_play_screen();
const velk_battle *velk_play_battle();
void velk_play_close();

// ---------------------------------------------------------------------------
// Pads

// Player 1's pad bits from the keys of the input map and the controller's
// buttons (the pad layer's logical bits) through the rebind (null: west,
// east, north for square, circle, triangle); in menus the controller's bits
// follow the confirm layout and the keyboard's start key passes.
std::uint32_t velk_play_map_pad(const velk_input_map *map, const velk_rebind *rebind, const velk_key_bits *keys,
                                std::uint32_t buttons, int menus, const velk_settings *settings);
// Player 2's pad bits: the controller through the default rebind, and the
// fixed keys w s a d (directions), f g h t (square circle triangle cross), y
// (start).
std::uint32_t velk_play_map_pad2(const velk_key_bits *keys, std::uint32_t buttons);
// The controller slots of player 1 and player 2 (-1: none): the pads bound
// to each player; outside the front end and a two-player versus battle a
// player 1 without a pad plays on player 2's, and player 2 then has none.
void velk_play_pad_slots(const velk_pad_set *pads, int front_end, int two_players, int out[2]);
// One iteration of device tracking: whether each player pressed a key or a
// controller button, the controllers connected now, whether the device has
// touch and whether a touch came this frame. A button press makes that
// player's device the controller, a key press the keyboard; with nothing
// pressed a newly connected controller becomes player 1's.
void velk_play_devices_step(velk_play_devices *d, const int keys[2], const int buttons[2], int pads_now,
                            int touch_device, int touched);
// The button pictures after the device in use: the icon scheme, the front
// end's seven key icons, the bar's safe edges and both sides' HUD faces (in
// a two-player versus battle player 2's own keys, pad and device).
void velk_play_glyphs(velk_app *app, const velk_key_bits *pressed_keys, std::uint32_t buttons1,
                      std::uint32_t buttons2);
// The direction bits of `pressed` with the repeats of held directions over
// `ticks` due ticks (one step when none is due but a direction is pressed;
// only the first step sees the new presses). Held directions repeat only
// while `allowed`.
std::uint32_t velk_play_dir_repeat(velk_dir_repeat *r, std::uint32_t pressed, std::uint32_t held, int ticks,
                                   int allowed);
// A UI cue: 256 and above only through the player; 1..255 through the
// player when it takes it, else the cue sink; 0 nothing.
void velk_play_ui_cue(velk_sfx *player, int cue);

// Where the picture lies: the window in window pixels (0: not known), the
// drawable in pixels with the picture's rectangle in it, the frame, and the
// renderer's pixel size, drawing size and view top.
struct velk_play_placement {
    int window_w, window_h;
    int drawable_w, drawable_h;
    int pic_x, pic_y, pic_w, pic_h;
    int frame_w, frame_h;
    int pixel_w, pixel_h;
    int draw_w, draw_h;
    int view_top;
};
// The tier VELK_FORCE_TIER asks for at a beat-clock tick: its leading
// number, then each ",N:T" part sets T from tick N on (later parts win); -1
// when the text is empty, null or has no leading number.
int velk_play_forced_tier(const char *spec, std::uint32_t tick);
velk_play_placement velk_play_placement_of(const velk_platform *platform, const velk_gfx *gfx);
// Window coordinates to drawing coordinates (a point outside the picture
// lands outside the drawing), and frame coordinates to window coordinates.
void velk_play_touch_to_draw(const velk_play_placement *pl, int x, int y, int *out_x, int *out_y);
void velk_play_frame_to_touch(const velk_play_placement *pl, int x, int y, int *out_x, int *out_y);

// ---------------------------------------------------------------------------
// Sound

// The two play callbacks every player gets; user is the platform (none
// plays nothing).
void velk_play_sfx(void *platform, int slot, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate,
                   int volume, int left, int right);
void velk_play_sfx_ex(void *platform, int slot, const std::int16_t *samples, std::uint32_t frames,
                      std::uint32_t rate, std::int32_t loop_start, int left, int right);
// Whether a sound is heard on the slot: the window's mixer says, but never
// more than a second past the sound's length on the game's clock (a stalled
// device holds nothing up); headless, as velk_play_slot_lasts.
int velk_play_slot_playing(const velk_app *app, int slot);
// Whether the last sound started on the slot lasts yet on the game's clock:
// its length in game ticks from the tick it started, in a window as
// headless, so that what the game waits for (a round's result call) takes
// the same ticks whatever the device does.
int velk_play_slot_lasts(int slot);
// The game ran `ticks` more ticks (the battle tells each of its own).
void velk_play_sound_ticks(int ticks);
// A player's master volume for stage index `stage` (its level over 80; 80
// when none) and the callbacks.
void velk_play_sfx_wire(velk_sfx *sfx, int stage, velk_platform *platform);
// The music volume of a song for a stage of `level` (0: none) whose
// alternate song has `alt_level`: level x 96 / 80 (96 by default), times
// alt / 225 when the alternate song plays.
int velk_play_music_volume(int level, int alt_level, int alternate);
// Starts the round's (or the credits') song: 0..39 as given, negative the
// stage's own; its volume set; *out the song chosen. 1 when a song plays.
int velk_play_round_music(velk_music *player, int song, int stage, std::int32_t *out);
// The round's song as heard (seconds into it): 0 without a window's sound,
// without a song, or once the song has played to its end, whose position
// then stands still and so can no longer lead the battle's clock.
int velk_play_song_heard(velk_platform *platform, double *seconds);
// The announcer's player on the round set-up's announcer bank.
void velk_play_load_fe_sounds(velk_platform *platform);
// The front end's sound-effect player: the select bank, else the engine's
// own menu sounds.
void velk_play_load_select_sounds(velk_assets *store, velk_platform *platform);

// The battle's cue sink (the round's player, else the announcer's), the
// round's sounds and the round's voice control on the platform.
void velk_play_install_cue_sink(velk_platform *platform);

// A sound timed to the battle: a cue of a player meant to be heard at battle
// tick `tick` (below 0: at once).
struct velk_play_sound {
    std::int32_t id, owner, slot; // owner -1 any bank; slot -1 the first free voice
    std::int32_t volume;          // -1 the cue's own
    std::int32_t right;           // a pair's right volume; -1 one volume for both
    double tick;
    std::int32_t side;            // the dancer it comes from, -1 none
    const char *what;             // what asked for it, for the cue log
};
// Every sound the battle times goes through here: the battle's cues, the
// round's clip cues and attack sounds, the crowd. It starts at the output
// frame where the round's music stands at the tick's moment in the song
// (without music mixed, the clock as it is heard now and the tick that far
// ahead), so that a sound found ahead of the clock by the cue lead starts on
// its own frame, and one found late starts at once. 1 when played.
int velk_play_sound_at(velk_sfx *player, const velk_play_sound *sound);
// The cue lead: how many ticks ahead of the clock the round finds its sounds
// so that each is still to be mixed when found: the sound's lag behind the
// mixer (the output's and the player's delay) and the input's, in ticks
// with their fraction, a tick for the clock's step, and `pace`, the most
// ticks the loop has lately run in one iteration (at most 8 counted): what
// an iteration finds, it finds that late.
double velk_play_cue_lead(velk_platform *p, double hz, int pace);
// Plays now, each at its tick's frame, the cues the battle will play within
// `lead` ticks that it knows already (the lead-in, a voice waiting for its
// beat); the tick that would play one then finds it sent. The list of those
// sent is forgotten when a round starts again.
void velk_play_send_cues_ahead(double lead);
void velk_play_forget_sent();

// ---------------------------------------------------------------------------
// Battle frame

// Ticks to run so that the battle's clock follows the music as heard: `due`
// came due, the clock stands at `clock_tick` with its first beat at
// `first_beat_wait`, the heard position is `heard` seconds (<= 0 unknown)
// at `hz` ticks a second. `lead` gets the clock's lead after the ticks
// (0 when the heard position is unknown).
int velk_play_follow_music(int due, std::uint32_t clock_tick, int first_beat_wait, double heard, double hz,
                           int *lead);
// The console look's picture rate: 1 when the battle shows its last
// picture again in iteration `iteration`. An edition below 55 Hz draws
// every k-th iteration, k = (render rate + 15) / 30, once the render rate
// is 45 or more; a faster edition skips the pictures of odd beat-clock
// ticks when the clock moved.
int velk_play_console_skip(double edition_hz, int render_hz, std::uint32_t iteration, std::uint32_t tick, int moved);
// The battle's share of an iteration; 1 when a picture was drawn.
int velk_play_battle_frame(velk_app *app, int ticks);
// The battle's picture drawn again as it stands, without a tick (the free
// camera or the display switches changed while the game is paused); 0 when
// the last frame was no battle picture.
int velk_play_battle_picture(velk_app *app);
// The polygon dump (VELK_POLY_DUMP, read once) opened for the frame a
// screenshot takes: the variable names the file, or "auto" puts it beside
// a screenshot asked for while running ("<shot>.txt"); the frame's end
// closes it.
void velk_play_poly_dump_open(const velk_app *app);
// ---------------------------------------------------------------------------
// End of frame

// The volume bar's level (0..100) when the music or effects volume changed
// since the last call (the music wins when both did), else -1; the first
// call only takes note.
int velk_play_volume_watch(velk_play_volume *w, int music, int effects);
// The notice's line count (the last non-empty line, 0 none) and the length
// of its longest line up to there.
int velk_play_notice_lines(const velk_play_notice *n, int *longest);
// The status line for 2 seconds.
void velk_play_status_set(const char *text);
// One log line offered to the error line at `now` (microseconds): a warning
// or error replaces it when of a higher level than shown, or the same level
// unless it begins with a blank (a continuation). 1 when it replaced.
int velk_play_error_offer(velk_play_error_line *e, const char *text, int level, std::uint64_t now);
// New log lines to the debug console and the error line (at most the last
// 128); an error line past its time is cleared.
void velk_play_log_pump(std::uint64_t now);
// The help screen's name for an open pause menu or the front end's main
// menu (null: nothing has help here) with the row key in `row`.
const char *velk_play_help_target(int front_end, const velk_pause_menu *menu, char *row, int size);
// The help box for a screen and row (the help script's text, translated as
// a sentence); a cut text is logged once a run.
void velk_play_menu_help(velk_gfx *gfx, const char *screen, const char *row, int bar_drawn);
// The pause window whose help a frame offers: the free play's prompt, else
// the battle pause (help only while it is open).
const velk_pause_menu *velk_play_help_menu();
// The help screen of the frame shown, for every screen, page and pause (the
// pause window of velk_play_help_menu; none over the manual), with its row.
const char *velk_play_help_screen(char *row, int size);
// A frame's help, the same for every screen, page and pause: the help screen
// shown and its row (null: none here), and whether the help box is drawn.
struct velk_play_help {
    const char *screen;
    char row[48];
    int on;
};
// Settles the frame's help before anything is drawn: its target, the box's
// room (sliding with `slide` in the front end, else at once), the bar's help
// button wherever a target exists, and the busy bar while a key is captured.
void velk_play_help_begin(velk_app *app, velk_help_slide *slide, velk_play_help *h);
// The help box while help is on; else the slot screen's own words (a name
// being typed) or the dancers of the slot it points at, in the bar's middle
// beside the help button.
void velk_play_help_draw(const velk_app *app, velk_gfx *gfx, const velk_play_help *h);
// The help button over an open pause window (drawn by the frame's end when
// the bottom bar does not show it; needs the front end's font).
void velk_play_help_button(velk_gfx *gfx, const velk_pause_menu *menu);
// The tail of every drawn frame: the notice, the status and error lines,
// the open pause window, the bar's help button and the renderer's end.
// The debug switches' line over a battle (autoplay where it plays, the free
// camera, a forced tier) into line; 0 when none is on.
int velk_play_debug_line(const velk_app *app, const velk_battle *b, char *line, int size);
// 1 when the last frame drawn showed the help box.
int velk_play_help_shown();
void velk_play_end_frame(velk_app *app);

// ---------------------------------------------------------------------------
// Credits

// After a cleared run: the dancer's ending movie (in a window), then the
// credits with their song. 0 when the credits cannot be read.
int velk_play_credits_begin(velk_app *app, int dancer);
// --credits: the roll opened at start-up, 600 ticks in, without the front
// end; 0 (and the title) when the disc has no credits.
int velk_play_credits_at_start(velk_app *app);
// The roll's ticks (Start or Cross on the first skips it); 0 once it is
// over (skipped, its song finished, or without a playing song the roll
// done), with the song stopped.
int velk_play_credits_step(velk_app *app, int ticks, std::uint32_t pressed);
// The credits' picture and the lines on screen. 1 (drawn).
int velk_play_credits_frame(velk_app *app);

// ---------------------------------------------------------------------------
// Imports

// Fills and opens the import question for a failed import; reason is the
// failure's text key (null none).
void velk_play_import_failed(const char *reason);
// The progress line of an import state.
int velk_play_import_text(int state, int done, int total, char *out, int size);
// Once an iteration before the frame: the failure hook (VELK_IMPORT_FAIL)
// the first time the front end shows, a picked file's import started, a
// failed import's question, and while one runs its progress notice over an
// empty frame. 1 when that frame was drawn in place of the screen's.
int velk_play_imports(velk_app *app);

// Restarts the round in place and its song.
void velk_play_restart_round(velk_app *app);
// Starts a practice battle of `dancer` at `level` in `costume`: loaded
// behind the loading page, or, with the round loaded (a retry), reset in
// place with its song started again.
void velk_play_practice_begin(velk_app *app, int dancer, int level, int costume, int loaded);
// Starts loading the battle's round behind the loading page: `song` the
// given song or -1, announcer 1 for the announcer and the voices.
int velk_play_round_begin(velk_app *app, int song, int page_arg, int announcer);
// The loading page's frame; finishes the round on the main thread once
// loaded. 1 when drawn.
int velk_play_loading_frame(velk_app *app, int ticks);
// The round line and the run's end line as printed.
void velk_play_run_ended(void *user, const velk_run *run);
