// The engine's notice: up to three short lines shown for seven seconds over
// any screen (a mod dropped on the window, a switch of the error line), and
// the mod dropped on the window installed.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t VELK_NOTICE_US = 7000000;

// The notice the frame's end draws (`g_play.notice`): shows the lines (any
// may be null, each cut to 71 characters) for seven seconds from `now_us` and logs
// "notice: " with the lines given, joined by " / ".
void velk_notice_set_at(const char *line1, const char *line2, const char *line3, std::uint64_t now_us);
// The same from the platform clock's now.
void velk_notice_set(const char *line1, const char *line2, const char *line3);
// Breaks `text` at a blank so that its first words fit a notice line of
// `size` bytes (its NUL included) into `line`; the rest (from the next word,
// "" when it all fits) is returned, a pointer into text.
const char *velk_notice_words(const char *text, char *line, std::size_t size);
// A notice of something refused: its title, what it is (a mod, a file) and
// the reason's first words over the third and fourth lines, broken at a word.
void velk_notice_reason(const char *title, const char *what, const char *reason);

// The first part of a mod the game refused (util/refusal.h) since the last
// call: with `show`, the notice names the mod, the file and the reason's
// first words (1 when one was shown); without, they are passed over.
int velk_notice_refused_part(int show);

// Whether the notice shows at `now_us`.
int velk_notice_shown(std::uint64_t now_us);

struct velk_gfx;

// Ticks the "not available yet" line shows for a screen that cannot open.
constexpr int VELK_NOT_AVAILABLE_TICKS = 100;
// While `*countdown` runs: counts it down by `ticks` and writes the
// translated "notice.not_available_yet" centred at the layout place
// "notice.unavailable" (its x from the frame's middle); 1 when it wrote.
int velk_notice_not_available(velk_gfx *gfx, std::int32_t *countdown, int ticks);

// A file or folder dropped on the window installed as a mod into
// `mods_dir`: the console told that mods were installed and the notice set
// (with "IT LOADS AFTER THIS ROUND" outside the front end), or the failure's
// notice. 1 when it installed.
int velk_notice_install_dropped(const char *path, const char *mods_dir, int front_end);
