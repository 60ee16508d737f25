// The button hints of the front end: pad button icons under the scheme in
// force, key caps, the bottom button bar with its hit rectangles and hold
// ring, the help button and the help box.
#pragma once

#include <cstdint>

struct velk_fe_art;
struct velk_gfx;
struct velk_records;

constexpr int VELK_FE_ICON_SLOTS = 7;

// A bar button as the engine's input step reads it back.
struct velk_bar_button {
    const char *name; // "confirm", "play", "back", "stop", "help"; null none
    std::int32_t x, y, width, height;
};
constexpr int VELK_BAR_BUTTONS = 3; // confirm, back, help

// What the engine sets each frame.
void velk_fe_set_help_reserve(int pixels);
int velk_fe_help_reserve();
void velk_fe_set_help_slide(int pixels);
// -1 no help here; 0 help closed (the bar shows a help button); 1 open.
void velk_fe_set_help_button(int state);
int velk_fe_help_button();
// Slot 0..6: the key bound (null none) and the pad icon button.
void velk_fe_set_icon(int slot, const char *key, int button);
void velk_fe_set_icon_pictures(int on);
void velk_fe_set_button_sheet(std::uint32_t texture);
void velk_fe_set_bar_busy(int on);
// Pad bits of the next bar's confirm button (0: 0x100).
void velk_fe_set_bar_confirm(std::uint32_t bits);
void velk_fe_set_safe_x(int left, int right);
// Back button hold 0..1000, drawn as a ring.
void velk_fe_set_bar_hold(int hold);
// The touch buttons take room above the bottom bar.
void velk_fe_set_bar_room(int on);
int velk_fe_bar_room();

// Key caps: the width, drawn when draw is set.
int velk_fe_keycap_width(const char *text);
int velk_fe_keycap(velk_gfx *gfx, int x, int y, const char *text, int draw);
void velk_fe_keycap_at(velk_gfx *gfx, int x, int y, const char *text, int depth);
// A pad icon button's icon (0..13) under the scheme; 0 when nothing fits.
int velk_fe_button_icon(velk_gfx *gfx, int x, int y, int button, int draw);
int velk_fe_icon_width(int slot);
// Slot 0..6's icon (none under the touch flag), drawn when gfx is given;
// its width.
int velk_fe_slot_icon(velk_gfx *gfx, int x, int y, int slot);
int velk_fe_named_button(velk_gfx *gfx, int x, int y, int button, int draw);
int velk_fe_named_button_shaded(velk_gfx *gfx, int x, int y, int button, int shade, int draw);
int velk_fe_named_action(velk_gfx *gfx, int x, int y, int slot, int draw);

// The bottom bar (once a frame); null labels take the default texts. Its
// middle box, where the help text and a screen's own words and icons go, is
// the part beside the help button when the bar shows one.
void velk_fe_draw_bar_ex(const velk_fe_art *art, velk_gfx *gfx, const char *confirm, const char *back, int back_slot);
int velk_fe_bar_drawn();
// Last frame's buttons that have a name, in the order confirm, back, help.
int velk_fe_bar_buttons(velk_bar_button out[VELK_BAR_BUTTONS]);
// Queues the help button at a header's place for the frame's end.
void velk_fe_draw_help_button(const velk_fe_art *art, int x, int y);
// Draws the queued help button and rolls the frame's bar state over.
void velk_fe_frame_end(velk_gfx *gfx);
int velk_fe_help_box_height();
// The help text in the bar's middle or in a box; 1 when it was cut.
int velk_fe_draw_help_box(velk_gfx *gfx, const char *text, int in_bar);
// The versus dancers in the bar's middle box, bright when cleared.
void velk_fe_draw_dancer_icons(const velk_fe_art *art, velk_gfx *gfx, const velk_records *records);
// One dancer's versus icon h high with its lower right corner at (right,
// bottom), bright; its width, 0 when the dancer has no versus cell.
int velk_fe_draw_dancer_icon_at(const velk_fe_art *art, velk_gfx *gfx, int dancer, int right, int bottom, int h);
