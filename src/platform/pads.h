// Game controllers: up to four open pads, each read as one word of logical
// buttons in a standard pad's positions, and the two players' bindings.
#pragma once

#include <cstdint>

// Logical buttons of a pad (positions, not labels).
enum velk_pad_button : std::uint32_t {
    VELK_PB_START = 0x8,
    VELK_PB_UP = 0x10,
    VELK_PB_DOWN = 0x20,
    VELK_PB_LEFT = 0x40,
    VELK_PB_RIGHT = 0x80,
    VELK_PB_SOUTH = 0x100,
    VELK_PB_EAST = 0x200,
    VELK_PB_WEST = 0x400,
    VELK_PB_NORTH = 0x800,
    VELK_PB_BACK = 0x1000,
    VELK_PB_L1 = 0x2000,
    VELK_PB_R1 = 0x4000,
    VELK_PB_L2 = 0x8000,
    VELK_PB_R2 = 0x80000,
    VELK_PB_RIGHT_STICK = 0x100000,
};

constexpr int VELK_PAD_MAX = 4;
constexpr int VELK_PAD_TEXT = 96;

struct velk_pad {
    void *gamepad;          // the open controller (SDL's)
    std::uint32_t instance; // the pad's instance; 0 never names a pad
    char type_name[16];     // "standard", "xbox360", "ps4", ... or "unknown"
    std::uint16_t vendor, product;
    std::int32_t face_labels; // south button labelled: 1 "A", 2 "B", 3 a cross, 0 other
    char name[VELK_PAD_TEXT];
    char identity[VELK_PAD_TEXT]; // "s:<serial>", "p:<path>" or "n:vvvv:pppp:<name>"
};

struct velk_pad_set {
    velk_pad pads[VELK_PAD_MAX]; // filled from slot 0 without gaps
    std::int32_t count;
    std::int32_t last_used; // slot last pressed, -1 none
    std::uint32_t player_instance[2];                // 0 = player free
    char player_identity[2][VELK_PAD_TEXT];          // kept after an unplug
};

// Pad events as velk_pad_event takes them.
enum velk_pad_event_kind : int {
    VELK_PAD_ADDED = 1,
    VELK_PAD_REMOVED = 2,
    VELK_PAD_REMAPPED = 3,
};

// Zeroes the set and adds every controller SDL lists; the count.
int velk_pad_open(velk_pad_set *set);
void velk_pad_close(velk_pad_set *set);
// Added: adds the pad (1 when added); removed: removes it (1 when it was
// open); remapped: reads its facts again (1 when open); other kinds: 0.
int velk_pad_event(velk_pad_set *set, int kind, std::uint32_t instance);
// The slot's live logical word (0 out of range).
std::uint32_t velk_pad_buttons_of(const velk_pad_set *set, int slot);
int velk_pad_slot_of(const velk_pad_set *set, std::uint32_t instance);
// The logical bit of a controller button (south, east, west, north, back,
// guide, start, left stick, right stick, shoulders, d-pad: 0..14).
std::uint32_t velk_pad_button_bit(int button);
// Player 1's pad when open, else the last used, else slot 0; null without pads.
const velk_pad *velk_pad_active(const velk_pad_set *set);
// The slot of the pad bound to player 0 or 1, or -1.
int velk_pad_player(const velk_pad_set *set, int player);
// A press on the slot: last used, and bound to a free player when unbound.
void velk_pad_used(velk_pad_set *set, int slot);
// The instance that SDL's joystick id has in the pad set's numbering.
std::uint32_t velk_pad_instance_of_joystick(std::int32_t joystick_id);
