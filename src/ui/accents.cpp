// The accent marks: their escapes and their dots.
#include "ui/accents.h"

namespace {

// The index is the mark number, so the order must stay in step with ROWS.
const char ESCAPES[VELK_ACCENT_MARKS + 1] = "}`^~{|";

const char *const ROWS[VELK_ACCENT_MARKS][2] = {
    {"...#.", "..#.."}, {".#...", "..#.."}, {"..#..", ".#.#."},
    {".#.#.", "....."}, {".##.#", "#..#."}, {"..#..", ".##.."},
};

} // namespace

int velk_accent_of_escape(int c)
{
    // The bound leaves out the terminating NUL, so c == 0 gives -1.
    for (int m = 0; m < VELK_ACCENT_MARKS; m++)
        if (c == ESCAPES[m])
            return m;
    return -1;
}

char velk_accent_escape(int m)
{
    return m >= 0 && m < VELK_ACCENT_MARKS ? ESCAPES[m] : 0;
}

const char *velk_accent_row(int m, int row)
{
    // A bad mark or row gives five blank dots.
    return m >= 0 && m < VELK_ACCENT_MARKS && (row == 0 || row == 1) ? ROWS[m][row] : ".....";
}
