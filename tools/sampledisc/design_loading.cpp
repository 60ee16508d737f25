// The sample disc's loading-page art: a dancing figure in the dancer's
// colours on a glowing ground, a name plate and a versus label, each a
// 4-bit picture of one palette row.
#include "sampledisc/design_loading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sampledisc/design_letters.h"

namespace {

double hue_of(int dancer, int costume, int player)
{
    return dancer * 360.0 / SD_DANCERS + (player ? 180 : 0) + (costume ? 30 : 0);
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double segment(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

struct limb {
    double ax, ay, bx, by, cx, cy; // joint, middle joint, end
};

// A figure facing left: each dancer's arms and legs in a pose of its own.
struct pose {
    limb arms[2], legs[2];
};

pose pose_of(int dancer)
{
    const double lift = (dancer % 4) * 9.0, swing = (dancer % 3) * 10.0, step = (dancer % 5) * 5.0;
    pose p{};
    p.arms[0] = {100, 62, 76, 50 - lift, 56, 30 - lift};           // the front arm reaches up and out
    p.arms[1] = {136, 62, 152, 84 - swing, 144 + swing, 102 - 2 * swing}; // the back arm
    p.legs[0] = {112, 102, 94 - step, 128, 80 - step, 154};          // the front leg steps out
    p.legs[1] = {128, 102, 140, 130, 152 + step / 2, 156};
    return p;
}

// How far (x, y) lies inside the figure: > 0 inside, in pixels.
double inside(const pose &p, double x, double y)
{
    double depth = 14 - std::hypot(x - 112, y - 38); // the head
    // The torso: shoulders 100..136 at y 58 narrowing to hips 108..132 at y 104.
    if (y >= 54 && y <= 106) {
        const double t = (y - 54) / 52.0, left = 100 + 8 * t, right = 138 - 6 * t;
        depth = std::max(depth, std::min(x - left, right - x));
    }
    for (const limb *set : {p.arms, p.legs})
        for (int k = 0; k < 2; k++) {
            const limb &l = set[k];
            const double r = set == p.legs ? 7 : 5.5;
            depth = std::max(depth, r - std::min(segment(x, y, l.ax, l.ay, l.bx, l.by),
                                                 segment(x, y, l.bx, l.by, l.cx, l.cy)));
        }
    return depth;
}

// Text in the outlined letters, centred in the picture's width at row y.
void centred_text(sd_picture *p, const char *text, int y)
{
    sd_picture scratch = sd_blank(4, p->width, p->height, 16, 1);
    const int w = sd_letter_text(&scratch, 0, text, 0, 0, 12);
    sd_letter_text(p, 0, text, std::max(0, (p->width - w) / 2), y, 12);
}

// A box of colour 5 with a border of colour 6; letters take 1, 2 and 4.
sd_picture boxed(int w, int h, double hue)
{
    sd_picture p = sd_blank(4, w, h, 16, 1);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            p.indices[static_cast<std::size_t>(y) * w + x] = x < 2 || y < 2 || x >= w - 2 || y >= h - 2 ? 6 : 5;
    std::uint16_t *c = p.palette.data();
    c[1] = sd_colour(hue, 0.8, 0.2);
    c[2] = sd_colour(hue, 0.8, 0.35);
    c[3] = sd_colour(hue, 0.5, 0.6);
    c[4] = sd_colour(hue + 30, 0.15, 1.0);
    c[5] = sd_colour(hue, 0.7, 0.45);
    c[6] = sd_colour(hue + 20, 0.4, 0.9);
    return p;
}

// Which player the picture stands for, in its top corner away from the
// versus mark; the letters in the figure's light colours (the strips' 1
// outline, 2 and 3 shade, 4 face). Player two's copy is drawn mirrored by
// the loading page, so its tag is written mirrored here to read right there.
void player_tag(sd_picture *p, int player)
{
    const char *text = player ? "2P" : "1P";
    sd_picture scratch = sd_blank(4, p->width, p->height, 16, 1);
    const int w = sd_letter_text(&scratch, 0, text, 0, 0, 12);
    static const std::uint8_t COLOUR[5] = {0, 8, 13, 13, 14};
    const int x0 = p->width - 8 - w, y0 = 6;
    for (int y = 0; y < 24 && y0 + y < p->height; y++)
        for (int x = 0; x < w; x++) {
            const std::uint8_t v = scratch.indices[static_cast<std::size_t>(y) * scratch.width + x];
            if (v == 0 || v > 4)
                continue;
            const int dx = x0 + (player ? w - 1 - x : x);
            p->indices[static_cast<std::size_t>(y0 + y) * p->width + dx] = COLOUR[v];
        }
}

} // namespace

sd_picture sd_loading_art(int dancer, int costume, int player)
{
    const int w = SD_LOADING_ART_W, h = SD_LOADING_ART_H;
    sd_picture p = sd_blank(4, w, h, 16, 1);
    const pose fig = pose_of(dancer);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double d = inside(fig, x + 0.5, y + 0.5);
            std::uint8_t v;
            if (d > 0) {
                // Lit from the left: lighter toward the figure's front.
                v = static_cast<std::uint8_t>(std::clamp(13 - (x - 50) / 24, 9, 13));
                if (y >= 96 && y <= 103 && d > 1)
                    v = 15; // the belt
                if (std::hypot(x - 106, y - 34) < 4)
                    v = 14; // the face's light
            } else if (d > -2) {
                v = 8; // the outline
            } else {
                // A glow behind the figure with rays toward the front.
                const double r = std::hypot(x - 118, y - 70);
                const double rays = 0.5 + 0.5 * std::cos(std::atan2(y - 70.0, x - 118.0) * 9);
                v = static_cast<std::uint8_t>(std::clamp(7 - static_cast<int>(r / 16 - rays * 1.5), 1, 7));
            }
            p.indices[static_cast<std::size_t>(y) * w + x] = v;
        }
    const double hue = hue_of(dancer, costume, player), sat = costume ? 0.5 : 0.8;
    std::uint16_t *c = p.palette.data();
    for (int i = 1; i <= 7; i++)
        c[i] = sd_colour(hue + 4 * i, sat * 0.8, 0.12 + 0.07 * i);
    c[8] = sd_colour(hue, 0.6, 0.08);
    for (int i = 9; i <= 13; i++)
        c[i] = sd_colour(hue + 20, sat, 0.45 + 0.12 * (i - 9));
    c[14] = sd_colour(hue + 30, 0.1, 0.95);
    c[15] = sd_colour(hue + 180, 0.9, 0.9);
    player_tag(&p, player);
    p.x = 320;
    p.y = 256;
    p.clut_x = 0;
    p.clut_y = 470;
    return p;
}

sd_picture sd_loading_plate(int dancer)
{
    sd_picture p = boxed(128, 24, hue_of(dancer, 0, 0));
    centred_text(&p, SD_DANCER_CODES[dancer], 3);
    p.x = 372;
    p.y = 256;
    p.clut_x = 16;
    p.clut_y = 470;
    return p;
}

// Three chevrons pointing on, centred in the band: the letters' face
// colour 4 in an outline of colour 1.
void chevrons(sd_picture *p)
{
    const double mid = p->height / 2.0, half = p->height / 2.0 - 5, step = 18;
    for (int y = 0; y < p->height; y++)
        for (int x = 0; x < p->width; x++) {
            double d = 1e9;
            for (int k = -1; k <= 1; k++) {
                const double tip = p->width / 2.0 + k * step + half / 2;
                d = std::min({d, segment(x + 0.5, y + 0.5, tip - half, mid - half, tip, mid),
                              segment(x + 0.5, y + 0.5, tip - half, mid + half, tip, mid)});
            }
            std::uint8_t &at = p->indices[static_cast<std::size_t>(y) * p->width + x];
            if (d <= 1.6)
                at = 4;
            else if (d <= 2.8)
                at = 1;
        }
}

sd_picture sd_loading_label(int dancer, int player)
{
    // Player one's copy: the versus mark between the pictures; player
    // two's: a band along the bottom whose chevrons say the round comes
    // next in every language (one picture serves them all).
    sd_picture p = player ? boxed(SD_LOADING_BAND_W, SD_LOADING_BAND_H, hue_of(dancer, 0, 0) + 90)
                          : boxed(SD_LOADING_MARK_W, SD_LOADING_MARK_H, hue_of(dancer, 0, 0) + 180);
    if (player)
        chevrons(&p);
    else
        centred_text(&p, "VS", 3);
    p.x = 404;
    p.y = 256;
    p.clut_x = 32;
    p.clut_y = 470;
    return p;
}

const char *sd_loading_record_name(int k)
{
    static const char *const NAMES[SD_LOADING_PICTURES] = {"LOADPIC", "LOADNAME", "LOADLABEL"};
    return k >= 0 && k < SD_LOADING_PICTURES ? NAMES[k] : "";
}
