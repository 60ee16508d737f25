// Pad icons and button schemes: the icon sets of controller brands, the table
// that matches a connected pad to an icon layout, the scheme in force, and
// the icon pictures drawn from PNG files of assets/icons/.
#pragma once

#include <cstdint>

struct velk_gfx;

// Icon buttons: the four faces by position, then the other buttons.
enum velk_icon_button : int {
    VELK_ICON_BOTTOM = 0,
    VELK_ICON_RIGHT = 1,
    VELK_ICON_LEFT = 2,
    VELK_ICON_TOP = 3,
    VELK_ICON_START = 4,
    VELK_ICON_SELECT = 5,
    VELK_ICON_L1 = 6,
    VELK_ICON_R1 = 7,
    VELK_ICON_L2 = 8,
    VELK_ICON_R2 = 9,
    VELK_ICON_UP = 10,
    VELK_ICON_DOWN = 11,
    VELK_ICON_DLEFT = 12,
    VELK_ICON_DRIGHT = 13,
};
constexpr int VELK_ICON_BUTTONS = 14;

enum velk_icon_kind : std::int32_t {
    VELK_ICONS_CONSOLE = 0,  // the console's own face symbols
    VELK_ICONS_SET = 1,      // an icon layout of a brand
    VELK_ICONS_KEYBOARD = 2, // key caps
};

// The scheme in force, read by everything that names a button.
struct velk_icon_scheme {
    std::int32_t kind;   // velk_icon_kind
    std::int32_t layout; // icon layout index, -1 none
    std::uint8_t icons_as_text;
    std::uint8_t touch;  // the player uses the touch pad
};

// A connected pad as the platform describes it.
struct velk_pad_desc {
    char type_name[16];      // "standard", "unknown", ...
    std::uint16_t vendor, product;
    std::int32_t south;      // the south button's label: 1 "A", 2 "B", 3 a cross, 0 other
    char name[64];
};

// What the settings say about icons: the chosen brand ("auto", "original" or
// a brand key), the layout stored for that brand ("" none) and whether
// icons are shown as their names.
struct velk_icon_prefs {
    char brand[24];
    char layout[24];
    std::uint8_t icons_as_text;
};

// Brands (at most 16); keys and names are "" out of range.
int velk_padicons_brands();
const char *velk_padicons_brand_key(int n);
const char *velk_padicons_brand_name(int n);
int velk_padicons_brand_find(const char *key);
// Layouts (at most 48) by brand.
int velk_padicons_layouts(int brand);
int velk_padicons_layout_at(int brand, int n);
const char *velk_padicons_layout_key(int layout);
const char *velk_padicons_layout_name(int layout);
// A button's text and short text; "" for a bad layout or button.
const char *velk_padicons_text(int layout, int button);
const char *velk_padicons_short(int layout, int button);
// The layout pads.vdat gives a pad (null: none), else the default; -1 none.
int velk_padicons_layout_for_pad(const velk_pad_desc *pad);
// The scheme for the preferences (null: "auto" with icons drawn), the
// keyboard-in-use flag and a pad (null: none).
velk_icon_scheme velk_padicons_resolve(const velk_icon_prefs *prefs, int keyboard, const velk_pad_desc *pad);
// The input situation the engine saw last (the pad is copied).
void velk_padicons_set_hand(int keyboard, const velk_pad_desc *pad, int touch);
int velk_padicons_keyboard_only();
velk_icon_scheme velk_padicons_resolve_now(const velk_icon_prefs *prefs);
void velk_padicons_set_scheme(const velk_icon_scheme *scheme);
velk_icon_scheme velk_padicons_scheme();
// The icon button of a game-button bit (velk_pad_bits); faces_of gives the
// face position bits (0x100 south, 0x200 east, 0x400 west, 0x800 north) of
// the square, circle and triangle actions, null for the default rebind.
// -1 when the bit has no button.
int velk_padicons_button_of(std::uint32_t bit, const std::int32_t *faces_of);
// Draws (or with no renderer or draw 0 only measures) a button's icon, its
// symbol picture when `symbol` is set: width max(1, size x 3w / 2h) by size
// from (x, y), every corner's grey `shade` and ordering depth `order`. The
// width; 0 when there is nothing to draw.
int velk_padicons_draw(velk_gfx *gfx, int layout, int button, int symbol, float x, float y, int size, int order,
                       int shade, int draw);
