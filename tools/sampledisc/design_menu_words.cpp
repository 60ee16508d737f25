// The main menu's words in the sample disc's five languages, drawn in the
// menu letters of the strips (the project's own 5x7 dots, outlined).
#include "sampledisc/design_menu_words.h"

#include <cmath>

#include "sampledisc/design_letters.h"

namespace {

const char *const WORDS[SD_LANGS][SD_MENU_WORDS] = {
    {"1 PLAYER", "2 PLAYERS", "PRACTICE", "OPTIONS", "DANCE VIEW"},
    {"1 JOUEUR", "2 JOUEURS", "ENTRAINEMENT", "OPTIONS", "VUE DANSE"},
    {"1 SPIELER", "2 SPIELER", "TRAINING", "OPTIONEN", "TANZANSICHT"},
    {"1 GIOCATORE", "2 GIOCATORI", "ALLENAMENTO", "OPZIONI", "VISTA DANZA"},
    {"1 JUGADOR", "2 JUGADORES", "PRACTICA", "OPCIONES", "VER BAILE"},
};
const char *const HEADINGS[SD_LANGS] = {"MODE SELECT", "MODES", "MODUS", "MODALITA", "MODO"};

constexpr int CELL_W = 160, CELL_H = 20, HEAD_Y = 100, HEAD_W = 128, HEAD_H = 16;

// Draws a word centred in a cell of the sheet: the strip letters' body
// becomes colour 15 and their outline colours 2 and 3, over a clear cell.
void word_in_cell(sd_picture &sheet, int kind, const char *text, int cx, int cy, int cw, int ch, int advance)
{
    sd_picture scratch = sd_blank(4, cw, ch, 16, 1);
    const int width = sd_letter_text(&scratch, kind, text, 0, 0, advance);
    sd_picture cell = sd_blank(4, cw, ch, 16, 1);
    const int h = kind == 0 ? 17 : 10;
    const int dx = (cw - width) / 2, dy = (ch - h) / 2;
    for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++) {
            const int sx = x - dx, sy = y - dy;
            int v = 0;
            if (sx >= 0 && sy >= 0 && sx < cw && sy < ch)
                v = scratch.indices[static_cast<std::size_t>(sy) * cw + sx];
            // Title letters: body 4, outline 1 and 2; row letters: body 3 and
            // 2, outline 4.
            static const int TITLE[5] = {0, 2, 3, 3, 15}, ROW[5] = {0, 0, 14, 15, 2};
            sheet.indices[static_cast<std::size_t>(cy + y) * sheet.width + cx + x] =
                static_cast<std::uint8_t>(kind == 0 ? TITLE[v] : ROW[v]);
        }
}

} // namespace

const char *sd_menu_word(int lang, int row)
{
    if (lang < 0 || lang >= SD_LANGS || row < 0 || row >= SD_MENU_WORDS)
        return "";
    return WORDS[lang][row];
}

const char *sd_menu_heading(int lang)
{
    return lang >= 0 && lang < SD_LANGS ? HEADINGS[lang] : "";
}

sd_picture sd_menu_sheet(int lang)
{
    if (lang < 0 || lang >= SD_LANGS)
        lang = 0;
    // The sheet's pattern: checks under ramps of a turning hue.
    sd_picture p = sd_blank(4, 256, 128, 16, 8);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.indices[static_cast<std::size_t>(y) * p.width + x] =
                static_cast<std::uint8_t>(1 + ((x / 8 + y / 8) % 2) * 7 + (y % 8) / 2);
    for (int r = 0; r < 8; r++)
        sd_ramp(p.palette.data() + 16 * r, std::fmod(30 + 37.0 * r, 360.0), 0.7);
    // The words' colours: a warm lit row, a pale plain row, a blue heading.
    sd_ramp(p.palette.data() + 16 * 6, 50, 0.85);
    sd_ramp(p.palette.data() + 16 * 7, 210, 0.2);
    sd_ramp(p.palette.data() + 16 * 1, 190, 0.6);
    for (int k = 0; k < SD_MENU_WORDS; k++)
        word_in_cell(p, 0, WORDS[lang][k], 0, CELL_H * k, CELL_W, CELL_H, 12);
    word_in_cell(p, 1, HEADINGS[lang], 0, HEAD_Y, HEAD_W, HEAD_H, 11);
    p.x = 512;
    p.clut_y = 480;
    return p;
}

std::vector<sd_front_key> sd_front_keys_for(int lang)
{
    std::vector<sd_front_key> keys = sd_front_keys();
    for (sd_front_key &k : keys)
        if (k.key == "menu_sheet")
            k.pictures = {sd_menu_sheet(lang)};
    return keys;
}
