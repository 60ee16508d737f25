// The platform layer: the only code that talks to SDL. One record holds the
// window and its presentation, input, the audio device, pacing and the pads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/keys.h"
#include "platform/display_mode.h"
#include "platform/pads.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct velk_gl;
struct velk_vk;
struct velk_gfx_backend_ops;
struct velk_mixer;
struct velk_music;
struct VkInstance_T;
struct VkSurfaceKHR_T;

constexpr int VELK_TOUCH_MAX = 10;
constexpr int VELK_FILE_PATH = 1024;

struct velk_touch {
    std::uint64_t id; // SDL's finger id
    std::int32_t x, y; // frame pixels
    std::uint8_t down;
    std::uint8_t is_new; // went down this frame
    std::uint8_t lifted; // went up this frame
};

// The mixer the audio stream runs. The sound module installs these with
// velk_platform_set_mixer_ops before a window opens; every call but mix is
// made on the main thread with the audio lock held, mix on the audio thread
// under the same lock. Without them the stream plays silence.
typedef void (*velk_music_hook)(void *user, velk_music *player, int event);
struct velk_mixer_ops {
    velk_mixer *(*create)(std::uint32_t rate); // a mixer initialised for the rate
    void (*destroy)(velk_mixer *mixer);          // frees its voices and itself
    void (*mix)(velk_mixer *mixer, std::int16_t *out, std::uint32_t frames);
    // Takes the samples, to start `wait` output frames after the next frame
    // mixed; returns the buffer the chosen voice held before.
    std::int16_t *(*play)(velk_mixer *mixer, int slot, std::int16_t *samples, std::uint32_t frames,
                          std::uint32_t rate, int stereo, std::int32_t loop_start, std::int32_t left,
                          std::int32_t right, std::uint32_t wait);
    void (*set_slot_volume)(velk_mixer *mixer, int slot, std::int32_t left, std::int32_t right);
    void (*stop_slot)(velk_mixer *mixer, int slot);
    void (*stop_voices)(velk_mixer *mixer);
    int (*active)(velk_mixer *mixer, int slot);
    void (*set_music)(velk_mixer *mixer, velk_music *music);
    void (*set_hold)(velk_mixer *mixer, int mode, int level);
    // The settings words: music volume 0..128, gains 0..100, hush, mono.
    void (*set_levels)(velk_mixer *mixer, int music_volume, int music_gain, int sound_gain, int hush, int mono);
    double (*music_position)(velk_music *music);
    void (*music_set_hook)(velk_music *music, velk_music_hook hook, void *user);
    // The attached music's time (seconds) at the next frame mixed; -1 none.
    double (*music_time)(const velk_mixer *mixer);
};

struct velk_platform {
    // Window and video.
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *frame_texture;
    std::int32_t frame_w, frame_h;
    std::int32_t window_w, window_h;
    std::int32_t fit;         // 0 keep aspect, 1 whole multiples of unit_h, 2 fill
    std::int32_t window_type; // 0 windowed, 1 borderless, 2 full screen
    std::int32_t window_type_shown; // the type the live window was given
    std::int32_t window_asked_w, window_asked_h; // the settings' size last given to the live window
    void *gl_context;
    std::int32_t filter, filter_wanted; // 0 nearest, 1 linear
    std::uint8_t flat;
    std::int32_t vsync;
    SDL_Texture *prescale_texture;
    std::int32_t prescale_w, prescale_h;
    std::int32_t unit_h;
    SDL_Texture *sized_texture;
    std::int32_t sized_w, sized_h;
    SDL_Texture *spare_textures[2];
    std::int32_t spare_w[2], spare_h[2];
    std::int32_t texture_turn, texture_count;
    std::uint64_t upload_us, draw_us, present_us;
    float aspect;
    std::uint8_t top_align;
    std::int32_t hinge[4];
    std::uint8_t hinge_across;
    std::int32_t safe_left, safe_top, safe_right, safe_bottom;
    std::int32_t drawable_w, drawable_h;
    std::int32_t picture_x, picture_y, picture_w, picture_h;
    std::int32_t picture_area_w, picture_area_h;
    float pixels_per_point_x, pixels_per_point_y;

    // Events, keys, pointer and touch.
    std::uint8_t quit;
    velk_key_bits keys_pressed, keys_held;
    char text[128];
    std::uint8_t activity;
    std::uint8_t display_changed;
    std::uint8_t in_background;
    std::uint8_t edit_keys; // backspace 1, up 2, down 4, page up 8, page down 0x10, tab 0x20
    std::uint8_t console_key;
    std::int32_t pointer_x, pointer_y;
    std::uint8_t pointer_inside, pointer_moved;
    std::uint8_t mouse_look;
    float look_dx, look_dy;
    std::uint8_t await_mouse_move;
    float await_x, await_y;
    std::uint8_t unfocused;
    std::uint64_t focus_time_us;
    std::uint8_t pointer_idle;
    float idle_motion;
    std::int32_t mouse_swallowed, mouse_clicks, mouse_releases, mouse_down; // left 1, right 2, middle 4
    std::int32_t wheel;
    std::uint8_t back_pressed;
    char dropped_file[VELK_FILE_PATH];
    std::uint8_t fullscreen_request;
    velk_touch touches[VELK_TOUCH_MAX];
    std::int32_t touch_count;
    std::uint8_t touch_began, pointer_is_touch, touch_screen, touch_sim, sim_finger_down;
    std::uint8_t finger_mouse_down; // the left button held by a finger's mouse events
    std::uint8_t finger_lifted;     // a finger's mouse events let the button go in this pump
    std::uint8_t windowless;        // opened without a window: no SDL, the automation's events only

    // Audio.
    std::uint32_t audio_stream; // the open device, 0 none
    std::int32_t audio_rate, audio_frames; // the device's rate and buffer frames
    const velk_mixer_ops *mixer_ops;
    velk_mixer *mixer;
    velk_music *music; // the attached music player
    std::int32_t music_volume, music_gain, sound_gain;
    std::uint8_t hush, mono;
    std::int32_t hold_mode, hold_level;
    double music_pos;          // seconds, -1 none
    std::uint64_t music_stamp; // nanoseconds, 0 none
    double bluetooth_delay;    // seconds: the delay the player set for the route that plays
    std::uint64_t frames_out;  // stereo frames the device has been given
    // Where the music stands against the output: its time (seconds, -1
    // none) at output frame music_anchor_frame, taken whenever the mixer
    // or the music changes under the lock.
    double music_anchor;
    std::uint64_t music_anchor_frame;
    std::uint8_t play_log;     // log every sound started with its output frame
    std::uint8_t audio_queued; // mixed on the main thread in the game's time (no window)
    // The device's own fade around a pause, so that the wave never steps:
    // frames of the ramp left, which way it goes (-1 falls, 1 rises), and
    // whether the output stands silent at the end of a fall. Under the
    // device's lock.
    std::uint32_t out_ramp;
    std::int8_t out_ramp_dir;
    std::uint8_t out_silent;

    // Clock.
    std::int32_t render_rate;
    std::uint8_t lock_to_game_rate;
    std::uint8_t frame_late;

    // Pads.
    velk_pad_set pads;
    std::uint32_t pad_words[VELK_PAD_MAX], pad_previous[VELK_PAD_MAX];
};

// ---- Window, video and presentation ----

// Software picture: a window of twice the frame size with a streaming frame
// texture. 1 on success; on failure SDL is quit and the record left closed.
int velk_platform_open(velk_platform *p, const char *title, int frame_w, int frame_h);
int velk_platform_open_gl(velk_platform *p, const char *title, int frame_w, int frame_h);
int velk_platform_open_vulkan(velk_platform *p, const char *title, int frame_w, int frame_h);
// A new software (gl 0) or OpenGL (gl 1) window in place of the current one.
int velk_platform_reopen_video(velk_platform *p, const char *title, int gl);
int velk_platform_reopen_vulkan(velk_platform *p, const char *title);
void velk_platform_close(velk_platform *p);
// A record without a window, for a run that has none: its picture fills a
// window of the frame's size (one pixel a point), and the automation's
// touches reach its pointer and fingers as they reach a window's. Called
// again when the frame's size changes; it opens nothing in SDL.
void velk_platform_open_windowless(velk_platform *p, int frame_w, int frame_h);
// The sound of a record without a window, mixed as a window's is but in the
// game's own time, on the main thread: velk_platform_audio_advance mixes the
// sound of the ticks run. No SDL thread ever calls into the game. With
// SDL_AUDIODRIVER=disk the record writes the file SDL's disk driver would
// (SDL_DISKAUDIOFILE, else sdlaudio.raw; raw signed 16-bit stereo 44100 Hz)
// itself, frame for frame in the game's time, through the atomic writer;
// with another driver the sound is queued on its device, the game at most a
// second ahead of what is heard (waiting in short slices, never once the
// program is asked to stop); with the dummy driver, no driver or no device:
// one log line, and the run is silent. 1 when the sound goes somewhere.
int velk_platform_audio_open_queued(velk_platform *p);
void velk_platform_audio_advance(velk_platform *p, int ticks, double vblank_hz);
// Keeps the recording (or lets the device play what it holds, unless the
// program is asked to stop) and closes; 0 when a recording was lost (a
// failed write: the file that was there is left whole), else 1.
int velk_platform_audio_close_queued(velk_platform *p);
// 1 once a device's thread failed to stop when it was closed (a driver
// stuck in a write): SDL's audio is then never shut down in this process.
int velk_platform_audio_stuck();

// The back ends' present operations (process-wide; null clears them).
void velk_platform_set_backend_ops(const velk_gfx_backend_ops *ops);

void *velk_platform_gl_getproc(const char *name);
void *velk_platform_vk_getproc();
// The Vulkan instance extensions the window needs (kept by the platform).
const char *const *velk_platform_vk_extensions(velk_platform *p, std::uint32_t *count);
// The window's surface (VkSurfaceKHR) for the instance, null on failure.
VkSurfaceKHR_T *velk_platform_vk_surface(velk_platform *p, VkInstance_T *instance);
int velk_platform_side_gl_open(velk_platform *p);
void velk_platform_side_gl_close(velk_platform *p);
void *velk_platform_side_vk_open();
void velk_platform_side_vk_close();
// The presented picture as new 32-bit pixels (velk_free them), or null.
std::uint32_t *velk_platform_read_vk(velk_platform *p, velk_vk *vk, int *w, int *h);
// What a present of the OpenGL back end's frame would put in the window,
// read back at the window's pixels without presenting (new 32-bit pixels to
// velk_free, or null).
std::uint32_t *velk_platform_read_gl(velk_platform *p, velk_gl *gl, int *w, int *h);

// Shows 0x00RRGGBB pixels of the frame size.
void velk_platform_present(velk_platform *p, const std::uint32_t *pixels);
void velk_platform_present_sized(velk_platform *p, const std::uint32_t *pixels, int w, int h);
void velk_platform_present_gl(velk_platform *p, velk_gl *gl);
void velk_platform_present_vk(velk_platform *p, velk_vk *vk);
void velk_platform_present_times(velk_platform *p, std::uint64_t *upload_us, std::uint64_t *draw_us,
                                 std::uint64_t *present_us);
void velk_platform_set_frame_size(velk_platform *p, int w, int h);
void velk_platform_set_window(velk_platform *p, int frame_w, int frame_h, int fit, int window_type, int window_w,
                              int window_h);
void velk_platform_set_scale_mode(velk_platform *p, int mode);
void velk_platform_set_flat(velk_platform *p, int flag);
void velk_platform_set_aspect(velk_platform *p, float aspect);
void velk_platform_set_vsync(velk_platform *p, int flag);

// RGBA pixels, kept for this and later windows.
void velk_platform_set_icon(velk_platform *p, const std::uint8_t *rgba, int w, int h);
int velk_platform_display_modes(velk_platform *p, velk_display_mode *rows, int room, int *desktop_w,
                                int *desktop_h);
float velk_platform_display_scale(velk_platform *p);
int velk_platform_output(velk_platform *p);
void velk_platform_set_orientation(int portrait);
// 0 on a desktop (2 on a touch device).
int velk_platform_mobile();
int velk_platform_system_language(char *out);
// A blocking open-file dialog; this build has none and answers 0 (the caller
// falls back to a typed path).
int velk_platform_pick_file(const char *title, char *out, std::size_t size, const char *filter_name,
                            const char *patterns);
const char *velk_platform_host_path(const char *path);
// Starts a program with one optional argument; 1 when it started, else 0
// with the reason in err.
int velk_platform_start_process(const char *path, const char *argument, char *err, std::size_t err_size);

// Features of other devices that a desktop build lacks: each does nothing.
int velk_platform_present_gl_external(velk_platform *p, velk_gl *gl);
int velk_platform_external_modes(velk_platform *p, velk_display_mode *rows, int room);
void velk_platform_set_extend(velk_platform *p, int w, int h, int flag);
void velk_platform_set_gesture_exclusion(velk_platform *p, const std::int32_t *rects, int count);
void velk_platform_pick_game_data(velk_platform *p);
int velk_platform_take_picked(velk_platform *p, int *fd, char *name, std::size_t size);
int velk_platform_import_paths(char *first, std::size_t first_size, char *second, std::size_t second_size);
int velk_platform_restart();
// SIGTERM and SIGINT end a run, with or without a window, as a window's
// close does: the handler notes the first (velk_platform_quit and the
// stop check answer 1 from then on) and gives the program five seconds to
// end; a second ends it at once. Installed before SDL starts, which then
// leaves the two signals alone.
void velk_platform_catch_stop_signals();
// A file a run ended by force after a stop signal removes (the control
// socket; null for none): kept in the process, the last one given.
void velk_platform_remove_at_forced_end(const char *path);
int velk_platform_stop_signalled();
// The shutdown after a stop signal is over: the five seconds no longer run.
void velk_platform_stop_done();
int velk_platform_screen_size(velk_platform *p, int *w, int *h);
int velk_platform_extended(velk_platform *p);
void velk_platform_send_to_back(velk_platform *p);

// ---- Events, keys, pointer and touch ----

void velk_platform_poll_input(velk_platform *p);
int velk_platform_quit(const velk_platform *p);
int velk_platform_input_pending();
void velk_platform_drop_motion();
// An automation touch: kind 1 down, 3 motion, other up; x, y in frame pixels.
// A windowless record takes it at its next pump as a window's would.
void velk_platform_inject_mouse(velk_platform *p, int kind, int x, int y);
void velk_platform_pointer_idle(velk_platform *p);
void velk_platform_show_cursor(velk_platform *p, int flag);
void velk_platform_set_mouse_look(velk_platform *p, int flag);
void velk_platform_set_touch_sim(int flag);
void velk_platform_name_keyboard(velk_platform *p, int flag);
int velk_platform_name_keyboard_shown(velk_platform *p);

// ---- Audio ----

// The mixer hooks (process-wide) that later opens use.
void velk_platform_set_mixer_ops(const velk_mixer_ops *ops);
void velk_platform_set_audio_paused(velk_platform *p, int flag);
void velk_platform_play_slot(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                             std::uint32_t rate, int gain);
void velk_platform_play_stereo(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                               std::uint32_t rate, int gain);
void velk_platform_play_voice(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                              std::uint32_t rate, std::int32_t loop_start, int left, int right);
void velk_platform_play(velk_platform *p, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate,
                        int gain);
// velk_platform_play_voice starting at output frame `at` (fractions rounded;
// velk_platform_music_frame or velk_platform_heard_frame give it): on its
// own frame of a later block when that frame is not mixed yet, else with the
// next frame mixed; a negative `at` starts at once.
void velk_platform_play_voice_at(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                                 std::uint32_t rate, std::int32_t loop_start, int left, int right, double at);
void velk_platform_set_slot_volume(velk_platform *p, int slot, int left, int right);
void velk_platform_stop_slot(velk_platform *p, int slot);
int velk_platform_slot_playing(velk_platform *p, int slot);
void velk_platform_stop_voices(velk_platform *p);
void velk_platform_set_audio_hold(velk_platform *p, int mode, int level);
void velk_platform_set_music(velk_platform *p, velk_music *music);
void velk_platform_set_music_volume(velk_platform *p, int volume);
void velk_platform_set_gains(velk_platform *p, int music_gain, int sound_gain);
void velk_platform_set_hush(velk_platform *p, int flag);
void velk_platform_set_mono(velk_platform *p, int flag);
double velk_platform_output_latency(velk_platform *p);
double velk_platform_sound_lag(velk_platform *p);
double velk_platform_video_latency(velk_platform *p);
double velk_platform_input_latency(velk_platform *p);
int velk_platform_music_heard(velk_platform *p, double *seconds);
int velk_platform_bluetooth();
int velk_platform_tells_bluetooth();
void velk_platform_set_bluetooth_delay(velk_platform *p, int ms);
// The output frame heard now: the frames given to the device, moved on by
// the time since, less the sound's lag (the same reckoning as the heard
// music). 0 without a stream.
int velk_platform_heard_frame(velk_platform *p, double *frame);
// The output frame at which the attached music reaches `seconds` of its
// song, as the mixer stands (the song moves one output frame's time a
// frame): 1 with *frame, 0 without music mixed (none attached, held silent).
int velk_platform_music_frame(velk_platform *p, double seconds, double *frame);
// The next output frame the mixer makes: the first a sound can still start
// on. 0 without sound.
std::uint64_t velk_platform_next_frame(velk_platform *p);
constexpr int VELK_PLATFORM_AUDIO_RATE = 44100;
// With the flag on, every sound started is logged with the output frame it
// is heard from ("audio: slot %d, %u frames at %u Hz from output frame %llu").
void velk_platform_set_play_log(velk_platform *p, int on);
// The music player's state hook: 0 locks the stream, 1 unlocks, 2 detaches.
void velk_platform_music_hook(void *user, velk_music *player, int event);

// ---- Clock and frame pacing ----

std::uint64_t velk_platform_micros();
std::uint64_t velk_platform_ticks_us();
std::uint64_t velk_platform_ticks();
void velk_platform_delay(int ms);
// The game's time in place of the wall clock (a run without a window): from
// set on, the clock above reads the time it was set plus the game frames
// counted, one vblank each, so that what the game times in milliseconds
// (notices, slides, the help box) falls on the same frames every run. Set
// off, the wall clock again. Sleeps stay real.
void velk_platform_set_game_time(int on);
void velk_platform_count_frames(int frames);
// The wall clock whatever the clock above follows: for measuring work.
std::uint64_t velk_platform_wall_micros();
void velk_platform_set_render_rate(velk_platform *p, int rate);
int velk_platform_render_rate(const velk_platform *p);
void velk_platform_lock_to_game_rate(velk_platform *p, int flag);
float velk_platform_game_fraction();
void velk_platform_reset_clock();
// Waits for the frame's deadline; the game ticks due at the vblank rate.
int velk_platform_wait_frame(velk_platform *p);
// Told of every paced wait: the time, the deadline and the frame period in
// microseconds (the debug console's loop report listens here); null: nobody.
using velk_platform_wait_fn = void (*)(std::uint64_t now_us, std::uint64_t deadline_us, std::uint64_t period_us);
void velk_platform_set_wait_observer(velk_platform_wait_fn observer);

// ---- Gamepads ----

int velk_platform_open_controllers(velk_platform *p);
void velk_platform_close_controllers(velk_platform *p);
std::uint32_t velk_platform_controller_buttons_of(const velk_platform *p, int slot);
std::uint32_t velk_platform_controller_held_of(const velk_platform *p, int slot);
std::uint32_t velk_platform_controller_buttons(const velk_platform *p);
int velk_platform_controller_count(const velk_platform *p);
const char *velk_platform_controller_name(const velk_platform *p);
int velk_platform_has_keyboard();
