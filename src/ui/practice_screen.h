// Practice mode's screens drawn over the round: the level picker before the
// song, the play overlay with its timing bar while it plays, and the result.
#pragma once

#include <cstdint>

struct velk_ascifont;
struct velk_battle;
struct velk_exe;
struct velk_gfx;
struct velk_hud_art;

// Texts and x positions (from the 512-wide picture's left edge), from the
// labels and layout, or from the executable on the editions that have them.
struct velk_practice_screen {
    std::int16_t words_x[6]; // title, select, result title, retry, quit, highlight width
    char title[24], select[32], result[16], dance_score[24], dance_rate[24], finish[24], total[24];
    char retry[16], quit[16];
    std::int16_t play_x[8]; // level up 0/1, max level, great 0/1, the three messages
    char level[16], points[16], rest[24], level_up[16], max_level[16], great[16];
    char messages[3][16]; // miss, dancin, input miss
    std::int32_t cleared;
};

// Fills the record: layout positions, label texts (an untranslated key
// leaves its text empty), then on editions with per-language tables the
// executable's texts and positions for the current language (exe may be null).
void velk_practice_screen_init(velk_practice_screen *s, const velk_exe *exe);
// The level picker at level 0..6 (its arrows from the HUD art, when given).
void velk_practice_screen_draw_level(const velk_practice_screen *s, velk_gfx *gfx, const velk_ascifont *font,
                                     const velk_hud_art *art, int level);
// The result with its retry (0) and quit (1) choice.
void velk_practice_screen_draw_result(const velk_practice_screen *s, velk_gfx *gfx, const velk_ascifont *font,
                                      int dance_score, int dance_rate, int finish, int total, int choice);
// The timing bar over the last four beats of the battle's bar, y_offset down.
void velk_practice_screen_draw_bar(velk_gfx *gfx, const velk_battle *b, int y_offset);
// The play overlay (a practice battle in phase 0 only).
void velk_practice_screen_draw_play(const velk_practice_screen *s, velk_gfx *gfx, const velk_ascifont *font,
                                    const velk_battle *b);

// The timing bar's green window as drawn: left edge and width within the
// bar (width 0: none) for ticks s of the four beats, d to beat n - 1, press
// early e and scan k, over a bar `width` wide.
void velk_practice_bar_window(std::int64_t s, std::int64_t d, int e, int k, int width, int *left, int *w);
