// What the velk.ui functions and the style recorder share: the row being
// recorded and the operation writer.
#pragma once

#include <cstdint>

#include "ui/ui_tree.h"

struct velk_style_row_args;

// Operation codes of a recorded row.
enum velk_style_op : int {
    VELK_OP_LOOK = 0, VELK_OP_HAS = 1, VELK_OP_CELL = 2, VELK_OP_WIDTH = 3, VELK_OP_FIT = 4,
    VELK_OP_ICON_WIDTH = 5, VELK_OP_TICK = 6, VELK_OP_SPRITE = 7, VELK_OP_PIECES = 8, VELK_OP_PICTURE = 9,
    VELK_OP_FILL = 10, VELK_OP_PILL = 11, VELK_OP_SECTION = 12, VELK_OP_TEXT = 13, VELK_OP_ICON = 14,
    VELK_OP_TAP_CHOICE = 15, VELK_OP_TAP_BUTTON = 16, VELK_OP_TAP_SLIDER = 17, VELK_OP_TAP_ROW = 18,
    VELK_OP_TAP_SWIPE = 19, VELK_OP_ROLE = 20, VELK_OP_CLIP = 21,
};

constexpr int VELK_STYLE_BOXES = 64;

// The row whose function runs now (active 0: none).
struct velk_style_run {
    std::uint8_t active;
    const velk_style_row_args *args;
    velk_ui_tree tree;
    velk_ui_node nodes[VELK_STYLE_BOXES];
    std::uint8_t laid_out; // a layout ran; the next open begins another tree
};
extern velk_style_run g_style_run;

// Appends an operation to the row's slot (or carries it out at once when it
// cannot be kept): code, integers, and a string or null.
void velk_style_emit(int code, const std::int32_t *ints, int count, const char *text);
// The answer of the icon width for a button slot, as the painter's bar gives it.
int velk_style_icon_width(int slot);
