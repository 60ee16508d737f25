// The front-end pictures of the sample disc: flat shapes and ramps in 4 and
// 8 bits (noise pairs, plates and option pages laid over other palettes),
// each recognisable by its hue, sized as the screens draw them.
#include "sampledisc/design_frontend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/vdat.h"
#include "fe/fe.h"
#include "fe/fe_art.h"
#include "sampledisc/design.h"
#include "sampledisc/design_ascii.h"
#include "sampledisc/design_credits.h"
#include "sampledisc/design_menu_words.h"
#include "sampledisc/tim_writer.h"

namespace {

void put(sd_picture &p, int x, int y, int v)
{
    if (x >= 0 && y >= 0 && x < p.width && y < p.height)
        p.indices[static_cast<std::size_t>(y) * p.width + x] = static_cast<std::uint8_t>(v);
}

// A 4-bit picture of a pattern (sd design patterns by kind) under `rows`
// ramps of the hue, turned a little each row.
sd_picture shape(int w, int h, int rows, double hue, int kind)
{
    sd_picture p = sd_blank(4, w, h, 16, rows);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v;
            switch (kind % 4) {
            case 0: v = 1 + (x + y) / 6 % 15; break;                                  // diagonal bands
            case 1: v = (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) ? 15 : 3 + y * 10 / h; break; // framed ramp
            case 2: v = 1 + ((x / 8 + y / 8) % 2) * 7 + (y % 8) / 2; break;           // checks
            default: v = std::hypot(x - w / 2.0, y - h / 2.0) < std::min(w, h) / 2.2 ? 14 - y * 8 / h : 2; // disc
            }
            put(p, x, y, v);
        }
    for (int r = 0; r < rows; r++)
        sd_ramp(p.palette.data() + 16 * r, std::fmod(hue + 37.0 * r, 360.0), 0.7);
    p.x = 512;
    p.clut_y = 480;
    return p;
}

// An 8-bit picture with a 256-colour ramp: the noise pairs and the title.
// The ramp's value runs from `low` to `low + span`.
sd_picture wide(int w, int h, double hue, int seed, double low = 0.15, double span = 0.8)
{
    sd_picture p = sd_blank(8, w, h, 256, 1);
    std::uint32_t s = 0x9E3779B9u * static_cast<std::uint32_t>(seed + 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            s = s * 1664525u + 1013904223u;
            const int grain = static_cast<int>(s >> 28);
            put(p, x, y, (x * 255 / std::max(w - 1, 1) + y * 3 + grain * 4) & 0xFF);
        }
    for (int i = 0; i < 256; i++)
        p.palette[static_cast<std::size_t>(i)] = sd_colour(std::fmod(hue + i * 0.4, 360.0), 0.6, low + span * i / 255.0);
    p.x = 640;
    p.clut_y = 490;
    return p;
}

// The option labels: two palette rows; words at the rows the highlight
// recolouring compares (18..35 and 184..200).
sd_picture labels()
{
    sd_picture p = sd_blank(8, 160, 208, 256, 2);
    for (int y = 0; y < 208; y++)
        for (int x = 0; x < 160; x++)
            put(p, x, y, ((x / 3 + y / 9) % 3 == 0 && y % 17 > 3) ? 1 + (y / 17) % 3 : 0);
    for (int r = 0; r < 2; r++)
        for (int i = 1; i < 256; i++)
            p.palette[static_cast<std::size_t>(r * 256 + i)] = sd_colour(r ? 48 : 200, 0.7, 0.4 + 0.15 * (i % 4));
    p.x = 768;
    p.clut_y = 500;
    return p;
}

// The select sheet: checks as the other sheets, but calm list pieces (the
// top, row, separator and bottom pieces, 160 wide from v 0 to 58, drawn in
// palette row 2) so that the names over them read, and row 3 (whose colours
// the names are drawn in) with light letters on a dark outline.
sd_picture select_sheet()
{
    sd_picture p = shape(256, 128, 4, 260, 2);
    for (int y = 0; y < 58; y++)
        for (int x = 0; x < 160; x++) {
            int v;
            if (y < 26)
                v = 2 + y / 13;           // the top piece
            else if (y < 48)
                v = y == 26 ? 6 : 2;      // a row: a faint line along its top
            else if (y < 50)
                v = 8;                    // the separator
            else
                v = 3;                    // the bottom piece
            put(p, x, y, v);
        }
    std::uint16_t *names = p.palette.data() + 16 * 3;
    names[1] = sd_rgb15(255, 240, 208);
    names[2] = sd_rgb15(32, 16, 24);
    return p;
}

sd_front_key key(const char *name, std::vector<sd_picture> pictures)
{
    return sd_front_key{name, std::move(pictures)};
}

// The codes of a column of the engine's select order: the disc's portraits,
// emblems, versus cells and stage pictures are laid out in its rows, so that
// the engine finds each dancer's and stage's own picture.
std::vector<std::string> select_order(const char *column)
{
    char err[256] = "";
    vdat_file *f = vdat_load(VELK_SD_SELECT_ORDER, err, sizeof err);
    const int s = f ? vdat_section(f, "select") : -1, c = s >= 0 ? vdat_column(f, s, column) : -1;
    if (c < 0) {
        std::fprintf(stderr, "sample disc: no column %s in %s %s\n", column, VELK_SD_SELECT_ORDER, err);
        std::exit(1);
    }
    std::vector<std::string> codes;
    char code[16];
    for (int r = 0; vdat_row_text(f, s, r, c, code, sizeof code); r++)
        codes.push_back(code);
    vdat_free(f);
    return codes;
}

// The hue of the dancer or stage listed at row i of an order (codes from
// `names`), grey for a row the order leaves empty or a code the disc lacks.
template <std::size_t N>
double listed_hue(const std::vector<std::string> &order, int i, const char *const (&names)[N], double (*hue)(int))
{
    if (i < 0 || i >= static_cast<int>(order.size()))
        return -1;
    for (std::size_t k = 0; k < N; k++)
        if (order[static_cast<std::size_t>(i)] == names[k])
            return hue(static_cast<int>(k));
    return -1;
}

double stage_hue(int stage)
{
    return 30.0 * stage;
}

// A dancer's or stage's picture in its hue (unsaturated without one).
sd_picture listed(int w, int h, double hue, int kind)
{
    sd_picture p = shape(w, h, 1, hue < 0 ? 0 : hue, kind);
    if (hue < 0)
        for (int i = 0; i < 16; i++) {
            const std::uint16_t c = p.palette[static_cast<std::size_t>(i)];
            const int grey = ((c & 31) + (c >> 5 & 31) + (c >> 10 & 31)) / 3;
            p.palette[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((c & 0x8000) | grey | grey << 5 | grey << 10);
        }
    return p;
}

template <typename F> std::vector<sd_picture> many(int n, F make)
{
    std::vector<sd_picture> out;
    for (int i = 0; i < n; i++)
        out.push_back(make(i));
    return out;
}

} // namespace

std::vector<sd_front_key> sd_front_keys()
{
    std::vector<sd_front_key> k;
    const std::vector<std::string> slots = select_order("slots"), cells = select_order("versus_cells"),
                                   stages = select_order("versus_stages");
    // Cell picture p shows the dancer of the art row the engine reads it for.
    std::vector<int> cell_row(VELK_FE_VS_CELLS, -1);
    for (int a = 0; a < VELK_FE_VS_CELLS; a++)
        if (velk_fe_vs_cell_picture(a) >= 0)
            cell_row[static_cast<std::size_t>(velk_fe_vs_cell_picture(a))] = a;
    k.push_back(key("title", {wide(256, 240, 200, 1), wide(256, 240, 230, 2)}));
    k.push_back(key("title_legal", {shape(128, 16, 1, 0, 0)}));
    k.push_back(key("menu_panel", {shape(128, 82, 2, 210, 1)}));
    k.push_back(key("menu_sheet", {sd_menu_sheet(0)}));
    k.push_back(key("option_labels", {labels()}));
    k.push_back(key("option_plate", {shape(64, 16, 1, 120, 1), shape(16, 8, 3, 300, 0)}));
    k.push_back(key("option_page", {shape(128, 64, 1, 90, 0), shape(16, 8, 2, 150, 2)}));
    k.push_back(key("sel_sheet", {select_sheet()}));
    k.push_back(key("sel_portrait", many(14, [&](int i) {
                        return listed(64, 96, listed_hue(slots, i, SD_DANCER_CODES, sd_dancer_hue), 3);
                    })));
    k.push_back(key("sel_titlebar", {shape(128, 64, 2, 180, 1)}));
    k.push_back(key("sel_right", {shape(96, 192, 1, 330, 1)}));
    k.push_back(key("sel_curtain", {shape(64, 128, 1, 10, 0)}));
    k.push_back(key("sel_emblem", many(14, [&](int i) {
                        const double hue = listed_hue(slots, i, SD_DANCER_CODES, sd_dancer_hue);
                        return listed(32, 32, hue < 0 ? hue : hue + 12, 3);
                    })));
    k.push_back(key("sel_noise", {wide(128, 128, 140, 3), wide(128, 128, 170, 4)}));
    k.push_back(key("vs_panel", {shape(256, 64, 2, 0, 1)}));
    k.push_back(key("vs_sheet", {shape(256, 128, 4, 60, 2)}));
    k.push_back(key("vs_cell", many(VELK_FE_VS_CELLS, [&](int p) {
                        return listed(48, 32, listed_hue(cells, cell_row[static_cast<std::size_t>(p)], SD_DANCER_CODES, sd_dancer_hue), 3);
                    })));
    k.push_back(key("vs_stage", many(11, [&](int i) {
                        return listed(96, 48, listed_hue(stages, i, SD_STAGE_CODES, stage_hue), 0);
                    })));
    k.push_back(key("vs_noise", {wide(128, 128, 20, 5), wide(128, 128, 50, 6)}));
    // The menus' backdrop stays dark, so that the lists' slate letters read
    // over every grain of it and the white of the highlighted row stands out.
    k.push_back(key("menu_noise", {wide(128, 128, 250, 7, 0.06, 0.34), wide(128, 128, 280, 8, 0.06, 0.34)}));
    k.push_back(key("logo", many(10, [](int i) { return shape(256, 160, 1, 36.0 * (i / 2), i % 2 ? 3 : 1); })));
    k.push_back(key("credit_font", {sd_credit_sheet()}));
    k.push_back(key("credit_pic", many(12, [](int i) { return shape(320, 176, 1, 30.0 * i, i % 4); })));
    k.push_back(key("credit_emblem", many(5, [](int i) { return shape(24, 16, 1, 60.0 * i, 3); })));
    k.push_back(key("ascii_font", {sd_ascii_sheet()}));
    return k;
}

std::string sd_front_art_lines()
{
    std::string out;
    int entry = 0;
    for (const sd_front_key &k : sd_front_keys()) {
        const int n = static_cast<int>(k.pictures.size());
        char line[512];
        int at = std::snprintf(line, sizeof line, "%s = \"%s\"", k.key.c_str(), SD_FRONT_ARCHIVE);
        // The per-language keys name their one picture for every language.
        const bool per_language = k.key == "menu_sheet" || k.key == "option_labels" || k.key == "vs_sheet";
        for (int i = 0; i < (per_language ? 5 : n) && at < static_cast<int>(sizeof line) - 8; i++)
            at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), " %d", entry + (per_language ? 0 : i));
        out += line;
        out += "\n";
        entry += n;
    }
    out += "option_pairs = 0 1 1 1\n";
    return out;
}
