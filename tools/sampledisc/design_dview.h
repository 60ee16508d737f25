// The Dance View's art sheet: the panel's windows (the cursor, ON/OFF and
// the button windows) side by side on the sheet's top row, in the archive
// the art table names "dview_ui". The front end draws its console face and
// direction buttons from the same sheet.
#pragma once

#include "sampledisc/design.h"

constexpr const char *SD_DVIEW_ARCHIVE = "DFS1/DVIEW_E.DFS";

// A window's rectangle on the sheet: u, width and height (v is 0).
struct sd_dview_window {
    const char *key; // its layout key
    int u, w, h;
};
enum sd_dview_kind {
    SD_DVIEW_ARROW,
    SD_DVIEW_TRIANGLE,
    SD_DVIEW_ONOFF,
    SD_DVIEW_CROSS,
    SD_DVIEW_DPAD,
    SD_DVIEW_CIRCLE,
    SD_DVIEW_SQUARE,
    SD_DVIEW_R1,
    SD_DVIEW_R2,
    SD_DVIEW_KINDS
};
constexpr sd_dview_window SD_DVIEW_WINDOWS[SD_DVIEW_KINDS] = {
    {"dview.win_arrow", 0, 8, 8},     {"dview.win_triangle", 8, 12, 12}, {"dview.win_onoff", 20, 40, 14},
    {"dview.win_cross", 60, 12, 12},  {"dview.win_dpad", 72, 12, 12},    {"dview.win_circle", 84, 12, 12},
    {"dview.win_square", 96, 12, 12}, {"dview.win_r1", 108, 16, 10},     {"dview.win_r2", 124, 16, 10},
};

// The sheet: 144 x 16, 4-bit, one palette row (colour 0 transparent).
sd_picture sd_dview_sheet();
