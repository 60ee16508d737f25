// The layout tree: boxes in a caller's array arranged like a flex box (rows
// and columns; fixed, content, shared and fill sizes; floating anchors).
#pragma once

#include <cstdint>

// Size kinds of a node's width (low nibble) and height (high nibble).
enum velk_ui_size : std::uint8_t {
    VELK_UI_SIZE_UNSET = 0,
    VELK_UI_SIZE_FIXED = 1,   // exactly min w / min h
    VELK_UI_SIZE_CONTENT = 2, // the children and padding, at least the minimum
    VELK_UI_SIZE_SHARED = 3,  // the widest content of the share group
    VELK_UI_SIZE_FILL = 4,    // the free space of the parent
};

enum velk_ui_direction : std::uint8_t {
    VELK_UI_ROW = 0,    // children side by side
    VELK_UI_COLUMN = 1, // children stacked
};

enum velk_ui_align : std::uint8_t {
    VELK_UI_ALIGN_START = 0,
    VELK_UI_ALIGN_CENTRE = 1,       // free / 2
    VELK_UI_ALIGN_CENTRE_UP = 2,    // (free + 1) / 2
    VELK_UI_ALIGN_CENTRE_WHOLE = 3, // inner / 2 - used / 2
    VELK_UI_ALIGN_END = 4,
};

enum velk_ui_float : std::uint8_t {
    VELK_UI_FLOW = 0,
    VELK_UI_FLOAT_PARENT = 1,
    VELK_UI_FLOAT_ROOT = 2,
};

// One node. The caller fills a velk_ui_box (the same record) with what it
// wants; the solver writes x, y, w, h and the tree the links.
struct velk_ui_node {
    std::int16_t x, y, w, h;
    std::int16_t min_w, min_h;
    std::int16_t pad_left, pad_right, pad_top, pad_bottom;
    std::int16_t gap;
    std::int16_t float_x, float_y;
    std::int16_t offset_x, offset_y;
    std::int16_t scroll;
    std::int16_t parent, first_child, next_sibling, last_child;
    std::uint8_t size;      // velk_ui_size: width | height << 4
    std::uint8_t direction; // velk_ui_direction
    std::uint8_t align_x, align_y;
    std::uint8_t floating; // velk_ui_float
    std::uint8_t anchor;   // 0..8: column anchor % 3, row anchor / 3
    std::uint8_t share;    // share group, 0 none
    const char *name;
};
using velk_ui_box = velk_ui_node;

struct velk_ui_tree {
    velk_ui_node *nodes;
    int capacity;
    int count;
    int parent;         // the current parent, -1 at the start
    int overflow_depth; // opens beyond the array still to be closed
    std::uint8_t overflowed;
};

// "", "fixed", "content", "shared", "fill".
extern const char *const g_size_names[5];

void velk_ui_tree_begin(velk_ui_tree *tree, velk_ui_node *nodes, int capacity);
// Appends a container as the last child of the current parent and makes it
// the current parent; its index, or -1 once the array has overflowed.
int velk_ui_open(velk_ui_tree *tree, const velk_ui_box *box);
void velk_ui_close(velk_ui_tree *tree);
// An open and its close.
int velk_ui_leaf(velk_ui_tree *tree, const velk_ui_box *box);
// Solves the tree with node 0 given the box; 0 (nothing solved) when the
// tree is empty or overflowed.
int velk_ui_tree_run(velk_ui_tree *tree, int x, int y, int w, int h);
// The size kind of a name ("fixed", "content", "shared", "fill"); 0 else.
int velk_ui_size_of(const char *name);
