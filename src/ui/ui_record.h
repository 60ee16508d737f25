// The UI element recorder: what the menu painters draw (texts, plates, icons,
// marks, pointer targets) with box, kind, role and text, linked into a tree.
#pragma once

#include <cstddef>
#include <cstdint>

enum velk_ui_kind : std::uint8_t {
    VELK_UI_TEXT = 0,
    VELK_UI_PLATE = 1,
    VELK_UI_ICON = 2,
    VELK_UI_MARK = 3,
    VELK_UI_TARGET = 4,
    VELK_UI_GROUP = 5,
};

// Element flags.
enum velk_ui_flag : std::uint8_t {
    VELK_UI_CENTRED = 1, // the content is centred in the box
    VELK_UI_CUT = 2,     // the box was clipped to a clip band
};

constexpr std::size_t VELK_UI_ROLE = 24;
constexpr std::size_t VELK_UI_TEXT_SIZE = 40;

struct velk_ui_element {
    std::int16_t x0, y0, x1, y1; // x1 and y1 outside
    std::int16_t index;          // list row, -1 none
    std::int16_t value;          // a text's font; a target's hit kind
    std::int16_t aux;            // a text's palette; a target's hit id
    std::int16_t parent, first_child, next_sibling;
    std::uint8_t kind;  // velk_ui_kind
    std::uint8_t flags; // velk_ui_flag bits
    std::uint8_t size;  // size kinds: width | height << 4 (velk_ui_size)
    char role[VELK_UI_ROLE];
    char text[VELK_UI_TEXT_SIZE];
};

// "text", "plate", "icon", "mark", "target", "group".
extern const char *const g_kinds[6];

// Bit k set: elements of kind k are not drawn (the dump's ink passes).
extern std::uint8_t velk_ui_hide;

// Records into the caller's array from now on (the count set to 0, the
// current role cleared); a null array stops recording.
void velk_ui_record(velk_ui_element *elements, int capacity, int *count);
// Clip bands, each active while its first bound is below its second.
void velk_ui_set_clip(int top, int bottom);
void velk_ui_set_clip_x(int left, int right);
// The role of elements recorded without one: role, else "row" when text is
// given; ".<text>" is appended while the key has room.
void velk_ui_set_role(const char *role, const char *text, int flags, int size);
// Records an element of kind 0..4 (null or "" role: the current one); 1 when
// elements of its kind are to be drawn.
int velk_ui_add(velk_ui_kind kind, const char *role, int index, int x0, int y0, int x1, int y1, int value, int aux,
                const char *text);
int velk_ui_plate(const char *role, int index, int x0, int y0, int x1, int y1, int flags, int size);
// Links the recorded elements into a tree of groups and plates, appending
// the groups; the root's index, or -1 (count restored) without room.
int velk_ui_link(velk_ui_element *elements, int *count, int capacity);
// The path key of an element ("list/row3/plate:row.Volume/text:row.Volume").
void velk_ui_key(const velk_ui_element *elements, int id, char *buf, std::size_t size);
