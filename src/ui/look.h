// Menu looks: a menu's look name, its Lua style and its named number lists
// that stand in for the list painter's layout numbers.
#pragma once

#include <cstdint>

constexpr int VELK_LOOK_ENTRIES = 24;
constexpr int VELK_LOOK_VALUES = 40;

struct velk_look_entry {
    char name[16];
    std::int16_t values[VELK_LOOK_VALUES]; // past the list's end: 0
};

struct velk_look {
    char name[24];  // empty: none
    char style[24]; // the style module; empty: none
    std::int32_t count;
    velk_look_entry entries[VELK_LOOK_ENTRIES];
};

// Collects the look of a menu from its file and its extensions (a null or
// missing menu leaves the look empty).
void velk_look_of_menu(velk_look *look, const char *menu);
// A named list: the look's own entry, else the layout key
// look_<look>.<name> (quietly); null when neither. *count gets its length.
const std::int16_t *velk_look_opt(const velk_look *look, const char *name, int *count);
// velk_look_opt, else the layout numbers of list.<name> (never null).
const std::int16_t *velk_look_v(const velk_look *look, const char *name);
