// The plain battle HUD (scores, gauge, plates, banners, results, lead bar,
// stocks, combos and step prompts in flat rectangles and the built-in 5x7
// font), the HUD's 5x7 text, the button faces of both player sides, key
// caps, and the ASCII-font text layer of the HUD (plates and miss words).
#pragma once

#include <cstdint>

#include "ui/padicons.h"

struct velk_ascifont;
struct velk_battle;
struct velk_gfx;
struct velk_hud_art;

// The settings the HUD reads, filled by the engine from the settings record.
struct velk_hud_opts {
    std::uint8_t show_hud;      // the live HUD is shown
    std::uint8_t show_score;    // scores, score word and gauge
    std::uint8_t show_prompt;   // step prompts
    std::uint8_t entered_steps; // steps already entered drawn darker
    std::uint8_t attack_button; // the attack-button prompt beside the stock
};

// Battle face codes of a step or move: not velk_pad_bits.
enum velk_face_code : int {
    VELK_FACE_TRIANGLE = 1,
    VELK_FACE_CIRCLE = 2,
    VELK_FACE_CROSS = 4,
    VELK_FACE_SQUARE = 8,
};

// One player side's button faces.
struct velk_hud_faces {
    velk_icon_scheme scheme;
    std::uint8_t set;
    std::int32_t buttons[4]; // icon buttons of face slots 0..3 (triangle, circle, cross, square)
    char keys[4][16];        // key names of face slots 0..3 (keyboard players)
};

// 5x7 text at (x, y), 6 pixels a character, each lit dot a 1 x 1 rectangle,
// an accented letter's mark over it (under it for the cedilla); Japanese
// text goes to TrueType face 3 at 8 pixels.
void velk_hud_text(velk_gfx *gfx, int x, int y, const char *text, std::uint32_t colour);
// The 6-pixel cells velk_hud_text takes for a Latin text: its characters,
// an accented capital's escape not counted.
int velk_hud_text_cells(const char *text);
// A HUD word: TrueType face 2 at 6 pixels with a black outline when no HUD
// ASCII font is set and the face is there, else the 5x7 text.
void velk_hud_word(velk_gfx *gfx, int x, int y, const char *text, std::uint32_t colour);
// "%d FPS" in grey, its right end at layout "notice.fps".
void velk_hud_fps(velk_gfx *gfx, int fps);
// Side 0 or 1's faces: the scheme, the icon buttons and key names of face
// slots 0..3 (keys may be null or hold nulls).
void velk_hud_set_faces(int side, const velk_icon_scheme *scheme, const int buttons[4], const char *const keys[4]);
// The face of a face code centred in (x, y, w, h): an icon, the icon's short
// text or the key's name on a key cap. 0 when the side's scheme is the
// console's own (the caller draws its own look).
int velk_hud_face(velk_gfx *gfx, int side, int x, int y, int w, int h, int code, int large);
// The width velk_hud_face draws for that face at height h (a picture or a key
// cap), 0 under the console's own scheme (it draws nothing then).
int velk_hud_face_width(int side, int code, int h);
int velk_hud_face_dimmed(velk_gfx *gfx, int side, int x, int y, int w, int h, int code, int large);
// The attack prompt of a side next to its stock.
void velk_hud_attack_button(velk_gfx *gfx, const velk_battle *b, int side, int x, int y, int h);
// A key cap: 5x7 text on a dark cap, "bar.icon_h" high; its width. With
// draw 0 only measures.
int velk_hud_keycap(velk_gfx *gfx, int x, int y, const char *text, int draw);
// A face button (1 triangle, 2 circle, 4 cross, 8 square) as the console's
// own coloured symbol on a small plate, at a grey shade (128 full); its width.
int velk_hud_named_button(velk_gfx *gfx, int x, int y, int code, int shade);

// The HUD's ASCII font (a font without a texture counts as none) and art.
void velk_hud_set_font(const velk_ascifont *font);
const velk_ascifont *velk_hud_font();
void velk_hud_set_art(const velk_hud_art *art);
// The plain layer, drawn after the frame's end; opts null: show_hud and
// show_prompt pass, score, gauge and the attack prompt are not drawn.
void velk_hud_draw(velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts);
// The ASCII-font text layer (name plates and miss words), in the flat pass.
void velk_hud_draw_text(velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts);

// Battle values the HUD reads, as the HUD understands them.
// The continue question: 0 none, 1 asking with the countdown, 2 game over.
int velk_hud_continue_state(const velk_battle *b);
// Whether a side's steps are prompted now (practice, a tutorial that forces
// them, or the song under way with the side neither locked nor stunned).
int velk_hud_prompts_shown(const velk_battle *b, int side);
