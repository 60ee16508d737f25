// The sample disc's design: its dancers, stages, songs with their charts and
// movies, and the original content (sound, pictures, models, clips) that the
// generator writes in the game's formats and the tests compare against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sampledisc/anim_writer.h"
#include "sampledisc/campath_writer.h"
#include "sampledisc/model_writer.h"
#include "sampledisc/sound_writer.h"

constexpr int SD_DANCERS = 14;
constexpr int SD_STAGES = 12;
constexpr int SD_SONGS = 40;
constexpr int SD_CHARTS = 24;
constexpr int SD_LANGS = 5;       // English, French, German, Italian, Spanish
constexpr int SD_CLIPS = 64;      // clips of every dancer's clip archive
constexpr int SD_STAGE_PATHS = 17; // camera paths of every stage
constexpr int SD_GENERIC_CUTS = 24;
// Where the dancers stand on every stage, either side of the middle (the
// floor's marks, and the engine's stand without a dancer's own), and how
// far every camera key keeps its eye from them, seen from above: a dancer
// roams about 500 units off its spot and its limbs reach some 500 more.
constexpr int SD_DANCER_SPOT_X = 784;
constexpr int SD_CAMERA_CLEARANCE = 2000;
constexpr int SD_XA_RATE = 37800;
constexpr int SD_FRAMES_PER_SECTOR = 2016; // stereo frames of one XA sound sector
// The PAL edition's vblank rate: the battle's tick.
constexpr double SD_PAL_HZ = 53203425.0 / (3406.0 * 314.0);

extern const char *const SD_STAGE_CODES[SD_STAGES];
extern const char *const SD_DANCER_CODES[SD_DANCERS];
extern const char *const SD_DANCER_NAMES[SD_DANCERS];
// A dancer's own hue (degrees): its pictures are told apart by it.
double sd_dancer_hue(int dancer);

// Disc paths of a dancer's files: texture files by costume (0 A, 1 B) and
// player (0, 1); mesh files by costume (both players share them).
std::string sd_dancer_texture_path(int dancer, int costume, int player);
std::string sd_dancer_mesh_path(int dancer, int costume);
std::string sd_stage_path(int stage);

// Turns of a chart's sections.
enum sd_turn : int { SD_TURN_FREE = 0, SD_TURN_P1 = 1, SD_TURN_P2 = 2 };

struct sd_song {
    int index;
    int file, channel;   // VEVUDER<file + 1>.XA, interleave channel
    int seconds;         // the song table's length
    int sectors;         // sound sectors of the song (seconds x 37800 / 2016, rounded up)
    int bpm;
    int start_tick;      // the first beat, in PAL ticks
    int total_ticks;     // ticks spanned by `beats` beats
    int beats;
    int lead_in;         // the chart's packed word: the free lead-in beats
    std::vector<std::uint16_t> codes; // sections: beats | turn << 8
    int chart;           // chart index (0..23) or -1 for a song no stage plays
    int root_note;       // the tune's key (MIDI note)
};

// Song i (0..39): stage s plays song s and its alternate 16 + s.
void sd_song_plan(int i, sd_song *song);
// The chart index's song.
int sd_chart_song(int chart);
// The time in seconds of beat n (the chart's continuous grid).
double sd_song_beat_seconds(const sd_song *song, int n);
// The song's sound: sectors x 2016 stereo frames (interleaved) at 37800 Hz:
// a faint continuous tone, a click on every beat and a short tune note on it.
std::vector<std::int16_t> sd_song_pcm(const sd_song *song);

// A move of the rules: its Enthusiasm and points, the step list's first
// byte and its steps. Steps are pad directions (up 0x10, right 0x20, down
// 0x40, left 0x80) closed by one face button (triangle 1, circle 2, cross 4,
// square 8): the player enters the directions during the bar and presses
// the button on its fourth beat.
struct sd_move {
    int enth, score, n;
    std::vector<int> steps;
};
// The shared moves by code 0..35: the plain dance, seven tiers of free moves
// (1..28) and the top row (29..35). No two moves closed by the same button
// share their steps, so each one is told apart by the move matcher.
const std::vector<sd_move> &sd_moves();
// A dancer's twelve chain moves of its solo turns (codes 50..53, 60..63,
// 70..73 in that order), each distinct from the dancer's others.
const std::vector<sd_move> &sd_moveset(int dancer);
// The faces that close each of the ten matcher slots (none for slots 0..5).
extern const std::uint8_t SD_SLOT_MASK[10];
// The meter each level 0..6 needs.
extern const int SD_LEVEL_THRESH[7];

// The extra XA tracks of the decoder's tests: a mono and an 18.9 kHz track.
struct sd_xa_track {
    const char *path;
    bool stereo;
    bool half_rate;
    int sectors;
};
int sd_xa_track_count();
void sd_xa_track_plan(int i, sd_xa_track *track);
// The track's samples: 4032 a sector (mono samples, or interleaved stereo frames).
std::vector<std::int16_t> sd_xa_track_pcm(const sd_xa_track *track);

// Movies: STR files of MDEC frames at 15 frames a second, 10 sectors a frame,
// with a stereo 37.8 kHz soundtrack in every eighth sector.
struct sd_movie {
    std::string name; // STR/<name>.STR
    int width, height;
    int frames;
    int hue;          // 0..359, the movie's colour
    int dancer;       // the dancer of an ending, -1 otherwise
    bool version3;    // its odd frames in BS version 3, the even ones in version 2
};
constexpr int SD_MOVIE_FPS = 15;
constexpr int SD_MOVIE_SECTORS_PER_FRAME = 10;
int sd_movie_count();
void sd_movie_plan(int i, sd_movie *movie);
// Frame k as RGB, 3 bytes a pixel, rows top to bottom.
void sd_movie_frame(const sd_movie *movie, int k, std::uint8_t *rgb);
// The soundtrack, interleaved stereo frames.
std::vector<std::int16_t> sd_movie_sound(const sd_movie *movie, std::size_t frames);

// Sound banks.
std::vector<sd_voice> sd_stage_voices(int stage);
std::vector<sd_cue> sd_stage_cues(int stage, int vab);
std::vector<sd_voice> sd_dancer_voices(int dancer, int bank);
std::vector<sd_cue> sd_dancer_cues(int dancer, int bank);
// The cue of a dancer's attack sound in its first bank: 0 as it is thrown,
// 1 as it strikes (the dancer's data file names them for its effect).
std::uint16_t sd_attack_cue(int dancer, int hit);
// The announcer's bank: the calls, then the round's own sounds.
std::vector<sd_voice> sd_announcer_voices();
std::vector<sd_cue> sd_announcer_cues();
std::vector<sd_voice> sd_announcer_call_voices();
std::vector<sd_cue> sd_announcer_call_cues();
std::size_t sd_announcer_call_voices_count();
// The round's sounds: the practice scale (cues 0..4), the calibration click,
// the crowd's two loops (12 left, 13 right), the continue call, the combo's
// heat, the results, the miss, the pause menu's sounds, the level-up, the
// lead-in, the ten combo reactions (0x200 up) and each dancer's victory call
// (0x300 + dancer).
std::vector<sd_voice> sd_round_voices();
std::vector<sd_cue> sd_round_cues();
constexpr std::uint16_t SD_CLICK_CUE = 8;
constexpr std::uint16_t SD_LEADIN_CUE = 0x3000;
// A dancer's clip sound cues: 100 + clip on every eleventh clip and on the
// intro clip (which a practice round opens with too).
constexpr std::uint16_t SD_CLIP_CUE_BASE = 100;
bool sd_clip_sounds(int clip);
std::vector<sd_voice> sd_menu_voices();
std::vector<sd_cue> sd_menu_cues();
// The announcer's calls of a dancer (as player one, as player two) and the versus call.
std::uint16_t sd_announce_cue(int dancer, int player);
constexpr std::uint16_t SD_VERSUS_CUE = 8432;

// Pictures: indexed pixels with palette rows (16 colours a row for 4-bit ones).
struct sd_picture {
    int bits;        // 4, 8 or 16
    int width, height;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint16_t> direct;
    std::vector<std::uint16_t> palette;
    int palette_width, palette_rows;
    int x, y, clut_x, clut_y; // places in video memory
};
// A dancer's atlas (256 x 256, 4-bit, four palette rows), its attack sprites,
// its third picture and its name word.
sd_picture sd_dancer_atlas(int dancer, int costume, int player);
sd_picture sd_dancer_sprites(int dancer);
sd_picture sd_dancer_extra(int dancer);
sd_picture sd_dancer_name_word(int dancer);
// The name word's cell inside its picture: u, v, width (17 rows high).
void sd_name_word_cell(int dancer, int *u, int *v, int *width);
// How a stage's sky picture stands over its walls. Closed: round all four
// walls, high enough that no camera of a round sees the frame's background.
// Open: one lower panel at the back, the background showing above the other
// walls (a panorama's horizon, or a colour that is never black). Glass: as
// closed, but its texels semi-transparent and the panels added to the
// background, so that a background colour the score tier sets shows through
// the whole sky while below that tier the dim sky stands over black.
enum sd_sky : int { SD_SKY_CLOSED = 0, SD_SKY_OPEN = 1, SD_SKY_GLASS = 2 };
sd_sky sd_stage_sky(int stage);
// A stage's pictures, in archive order.
int sd_stage_picture_count(int stage);
sd_picture sd_stage_picture(int stage, int k);
// The common sprite sheet (8-bit, four palette rows) and its palette TIM's rows.
sd_picture sd_common_sheet();
std::vector<std::uint16_t> sd_common_palette(int *rows);
// The pictures' colour helpers: a console colour of a hue, saturation and
// value (never the transparent black), a 16-colour ramp (colour 0
// transparent, then dark to light) and an empty picture.
std::uint16_t sd_colour(double hue, double sat, double value);
void sd_ramp(std::uint16_t *row, double hue, double sat);
sd_picture sd_blank(int bits, int w, int h, int palette_width, int rows);
// A picture's console colours as RGB (palette row `row`), for comparison with
// other decoders.
void sd_picture_rgb(const sd_picture *p, int row, std::uint8_t *rgb);

// Models and clips.
sd_model sd_dancer_model(int dancer, int costume);
std::vector<sd_clip> sd_dancer_clips(int dancer, int costume, int nodes);
// The clip a battle state id (100..179) plays, the same for every dancer:
// the executable's move table holds it.
int sd_state_clip(int id);
// The code of an attack that spends one of the dancer's two.
constexpr int SD_ATTACK_ONE = 110;
// The companion dancer 5 brings along (entry 2 of its mesh archives): a
// hovering drone of 8 nodes driven by the clips' node groups 20 to 27.
constexpr int SD_COMPANION_DANCER = 5;
constexpr int SD_COMPANION_GROUPS = 28;
sd_model sd_companion_model();
// The node groups a dancer's clips drive: its body's nodes, and the
// companion's too for the dancer that brings one.
int sd_dancer_clip_groups(int dancer, int costume);
sd_model sd_stage_model(int stage);
std::vector<sd_cam_path> sd_stage_paths(int stage);
std::vector<sd_cam_path> sd_generic_cuts();
