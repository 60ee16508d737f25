// The plain battle HUD, drawn into the finished picture after the frame's
// end: banners, results and the continue countdown (without art), scores,
// name plates, lead bar, stocks, combos, the gauge and the step prompts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "script/tr.h"
#include "ui/data.h"
#include "ui/font5x7.h"
#include "ui/hud.h"
#include "ui/hud_art.h"
#include "ui/hud_local.h"
#include "ui/layout.h"
#include "ui/text_face.h"
#include "ui/tpl.h"

namespace {

constexpr std::uint32_t WHITE = 0xFFFFFF, YELLOW = 0xFFFF00, GREY = 0x808080;

// The step prompts' arrows (direction codes 0x10, 0x40, 0x80, 0x20) and the
// classic face icons (square, circle, triangle): a byte a row, bit 6 left.
const std::uint8_t ARROWS[4][7] = {{0x00, 0x10, 0x18, 0x1C, 0x18, 0x10, 0x00},
                                   {0x00, 0x10, 0x18, 0x1C, 0x18, 0x10, 0x00},
                                   {0x00, 0x04, 0x0C, 0x1C, 0x0C, 0x04, 0x00},
                                   {0x00, 0x20, 0x30, 0x38, 0x30, 0x20, 0x00}};
const std::uint8_t CLASSIC[3][7] = {{0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x00},
                                    {0x00, 0x1C, 0x3E, 0x3E, 0x3E, 0x1C, 0x00},
                                    {0x08, 0x08, 0x1C, 0x1C, 0x3E, 0x3E, 0x7E}};

struct context {
    velk_gfx *gfx;
    const velk_battle *b;
    const velk_hud_opts *opts;
    velk_lay_frame frame;
    int ox, oy, width;
    int banner[3]; // the banner, result and countdown lines
};

bool show_score(const context &c)
{
    return c.opts && c.opts->show_score;
}

void text_line(const context &c, int line, const char *text, std::uint32_t colour)
{
    velk_tpl_text_centred(c.gfx, c.ox + 256, c.banner[line], text, 2, colour, c.width - 16);
}

// A score in 5x7 digits with its right end at x.
void score(const context &c, int x, int y, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    velk_hud_text(c.gfx, x - 6 * static_cast<int>(std::strlen(text)), y, text, WHITE);
}

const char *name_of(const velk_battle *b, int side)
{
    const int id = b->ladder.dancers[side];
    return id >= 0 && id < VELK_DANCERS ? b->tables.hud_name[id] : "";
}

void banners(const context &c)
{
    const velk_battle *b = c.b;
    // The coaching part starts without banners.
    if (hud_art_ready() || b->tutorial == VELK_TUTORIAL_COACHING)
        return;
    char text[96];
    switch (velk_battle_intro_banner(b, 1)) {
    case 1:
        std::snprintf(text, sizeof text, "%s %d", velk_label("hud.stage"), b->ladder.round + 1);
        break;
    case 2:
        std::snprintf(text, sizeof text, "%s", velk_label("hud.single_stage"));
        break;
    case 3:
        std::snprintf(text, sizeof text, "%s", velk_label("hud.ready"));
        break;
    case 4:
        std::snprintf(text, sizeof text, "%s", velk_label("hud.go"));
        break;
    default:
        return;
    }
    text_line(c, 0, text, YELLOW);
}

void results(const context &c)
{
    const velk_battle *b = c.b;
    if (b->practice || b->phase != VELK_PHASE_RESULTS)
        return;
    const int cont = velk_hud_continue_state(b);
    if (cont == 0 && !b->result_hide) {
        int side = 0;
        const int id = hud_winner(b, &side) ? b->ladder.dancers[side] : -1;
        if (id >= 0 && id < VELK_DANCERS) {
            if (hud_art_ready()) {
                const int name_w = velk_hud_art_name_width(hud_art(), id);
                int name_x = 0;
                velk_hud_art_wins_layout(hud_art(), name_w, &name_x, nullptr);
                // The art has no name word for this dancer: its name beside the wins word.
                if (name_w == 0)
                    velk_hud_word(c.gfx, (c.width - 512) / 2 + name_x, c.oy + velk_lay_i("hud.banner_y", 1) + 5,
                                  name_of(b, side), WHITE);
            } else {
                char text[96];
                std::snprintf(text, sizeof text, "%s %s", name_of(b, side), velk_label("hud.wins"));
                text_line(c, 1, text, WHITE);
            }
        } else if (!hud_art_ready()) {
            const bool equal = b->ctx.score[0] == b->ctx.score[1];
            if (!equal)
                text_line(c, 0, velk_label("hud.you_lose"), WHITE);
            else if (b->versus)
                text_line(c, 0, velk_label("hud.draw"), WHITE);
        }
    }
    if (hud_art_ready())
        return;
    if (cont == 2) {
        text_line(c, 1, velk_label("hud.game_over"), WHITE);
    } else if (cont == 1) {
        text_line(c, 1, velk_label("hud.continue"), YELLOW);
        char digit[4];
        std::snprintf(digit, sizeof digit, "%d", (b->loss_timer / 50) % 10);
        text_line(c, 2, digit, WHITE);
    }
}

void plates(const context &c)
{
    if (hud_font())
        return;
    const velk_battle *b = c.b;
    const std::int16_t *p = velk_layv("hud.plate");
    const int y = c.oy + p[1] - 12;
    if (!b->tutorial || hud_tut_shows(b, 0, HUD_TUT_PLATES))
        velk_hud_word(c.gfx, c.ox + p[0], y, name_of(b, 0), WHITE);
    if (hud_plate_rule(b)) {
        const int id = b->ladder.dancers[1];
        const int offset = id >= 0 && id < VELK_DANCERS ? b->tables.name_x_p1[id] : 0;
        velk_hud_word(c.gfx, c.ox + p[2] + offset, y, name_of(b, 1), WHITE);
    }
}

void lead_bar(const context &c)
{
    const velk_battle *b = c.b;
    if (!b->running || !hud_plate_rule(b))
        return;
    const std::int16_t *v = velk_layv("hud.lead_bar");
    const int y = c.oy + v[0], m = v[1], h = v[2], cx = c.ox + 256;
    hud_rect(c.gfx, cx - m - 1, y - 1, 2 * m + 2, 1, GREY);
    hud_rect(c.gfx, cx - m - 1, y + h, 2 * m + 2, 1, GREY);
    hud_rect(c.gfx, cx - m - 1, y, 1, h, GREY);
    hud_rect(c.gfx, cx + m, y, 1, h, GREY);
    hud_rect(c.gfx, cx, y - 2, 1, h + 4, WHITE);
    const std::int64_t s0 = b->ctx.score[0], s1 = b->ctx.score[1], top = std::max(s0, s1);
    if (top < 1)
        return;
    // A negative score could take the fill past the bar's half: held to it.
    const int fill = static_cast<int>(std::min<std::int64_t>(std::llabs(s0 - s1) * m / top, m));
    if (s0 > s1)
        hud_rect(c.gfx, cx - fill, y, fill, h, 0xFFD040);
    else if (s1 > s0)
        hud_rect(c.gfx, c.ox + 257, y, fill, h, 0xFF4040);
}

void stocks(const context &c)
{
    const velk_battle *b = c.b;
    const std::int16_t *v = velk_layv("hud.stock");
    const bool owner = (b->ctx.steps & VELK_STEPS_OWNER) != 0;
    for (int side = 0; side < 2; side++) {
        if (b->tutorial && !hud_tut_shows(b, side, HUD_TUT_STOCKS))
            continue;
        int count = hud_stock(b, side);
        std::uint32_t colour = owner ? 0xFFFF00 : 0xC0A000;
        if (count < 0) {
            count = 2;
            colour = 0x605000;
        }
        if (count > 8)
            continue;
        int x = c.ox + v[0] + side * v[1];
        if (count > 2 && v[5] < x - c.ox)
            x -= (count - 2) * v[3];
        const int size = v[4] - 4;
        for (int i = 0; i < count; i++)
            hud_rect(c.gfx, x + i * v[3] + (v[3] - size) / 2, c.oy + v[2] + 2, size, size, colour);
    }
    if (!c.opts || !c.opts->attack_button)
        return;
    for (int side = 0; side < 2; side++)
        if (velk_battle_attack_button_side(b, side))
            velk_hud_attack_button(c.gfx, b, side, c.ox + v[0] + (side ? v[1] + 2 * v[3] : 0), c.oy + v[2], v[4]);
}

void combos(const context &c)
{
    const velk_battle *b = c.b;
    const std::int16_t *v = velk_layv("hud.combo");
    for (int side = 0; side < 2; side++) {
        const int combo = b->ctx.players[side].combo;
        if (combo < 2 || combo > 7)
            continue;
        if (b->tutorial && side != b->human && !(b->tut_hud_parts & HUD_TUT_BOTH))
            continue;
        char text[24];
        std::snprintf(text, sizeof text, "%d COMBO", combo);
        velk_hud_word(c.gfx, c.ox + v[0] + v[3] + (side ? v[2] : 0), c.oy + v[1] + v[4], text,
                      combo < 5 ? WHITE : YELLOW);
    }
}

void gauge(const context &c)
{
    const velk_battle *b = c.b;
    const int y = velk_lay_y("hud.gauge", 0, &c.frame), h = velk_lay_i("hud.gauge", 1);
    hud_rect(c.gfx, 0, y, c.width, h, 0x202020);
    const std::int64_t level = b->ctx.gauge[b->human & 1];
    const int fill = static_cast<int>(std::clamp<std::int64_t>(c.width * level / VELK_GAUGE_MAX, 0, c.width));
    hud_rect(c.gfx, 0, y, fill, h, YELLOW);
}

// One step of a prompt row in its cell.
void step(const context &c, int side, int x, int y, int pitch, int code, bool entered)
{
    const std::int16_t *v = velk_layv("hud.prompt");
    const std::uint32_t colour = entered ? 0x606060 : WHITE;
    const int gx = x + v[9], gy = y + v[10];
    if (code > 15) {
        const int pattern = code == 0x10 ? 0 : code == 0x40 ? 1 : code == 0x80 ? 2 : code == 0x20 ? 3 : -1;
        if (pattern >= 0)
            hud_glyph7(c.gfx, gx, gy, ARROWS[pattern], pattern < 2, pattern == 1, colour);
        return;
    }
    if (entered ? face(c.gfx, side, x, y, pitch, 13, code, 48, 1) : velk_hud_face(c.gfx, side, x, y, pitch, 13, code, 1))
        return;
    if (code == VELK_FACE_CROSS) {
        if (velk_text_is_cjk("X"))
            velk_font_text_draw(c.gfx, VELK_FACE_JAPANESE, "X", gx, gy, 8, colour, VELK_TEXT_NO_OUTLINE);
        else
            put_char(c.gfx, gx, gy, 'X', colour);
        return;
    }
    const int k = code == VELK_FACE_SQUARE ? 0 : code == VELK_FACE_CIRCLE ? 1 : 2;
    hud_glyph7(c.gfx, gx, gy, CLASSIC[k], 0, 0, colour);
}

void prompts(const context &c)
{
    const velk_battle *b = c.b;
    const std::int16_t *v = velk_layv("hud.prompt");
    const int pitch = v[3];
    const int beat = b->ctx.beat;
    const bool fresh = velk_beat_sub_tick(&b->clock) < 5;
    for (int side = 0; side < 2; side++) {
        const int rows = hud_prompt_rows(b, side);
        if (rows < 1)
            continue;
        const int left = (c.width - 512) / 2 + side * v[8];
        for (int r = 0; r < rows; r++) {
            const int y = c.oy + v[r];
            for (int i = 0; i < 6; i++) {
                const bool lit = fresh && (i == 5 ? beat % 4 == 0 : beat % 4 != 0);
                const int bx = left + v[4] + i * pitch, by = y + v[5];
                const std::uint32_t colour = lit ? YELLOW : 0x404040;
                hud_rect(c.gfx, bx, by, v[6], 1, colour);
                hud_rect(c.gfx, bx, by + v[7] - 1, v[6], 1, colour);
                hud_rect(c.gfx, bx, by + 1, 1, v[7] - 2, colour);
                hud_rect(c.gfx, bx + v[6] - 1, by + 1, 1, v[7] - 2, colour);
            }
            const velk_step_list &s = b->prompts[side][r].steps;
            const int count = std::min<int>(s.count, 6);
            const int entered = c.opts && c.opts->entered_steps ? velk_battle_steps_entered(b, side, r) : 0;
            for (int i = 0; i < count; i++)
                step(c, side, left + v[2] + (6 - count + i) * pitch, y, pitch, s.steps[i], i < entered);
        }
    }
}

} // namespace

void velk_hud_draw(velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts)
{
    if (!gfx || !b)
        return;
    context c{gfx, b, opts, velk_lay_frame_of(gfx), velk_gfx_origin_x(gfx), velk_gfx_origin_y(gfx), 0, {0, 0, 0}};
    c.width = velk_gfx_width(gfx);
    const std::int16_t *lines = velk_layv("hud.banner_y");
    for (int i = 0; i < 3; i++)
        c.banner[i] = c.oy + lines[i] - lines[3];
    if (b->running) {
        banners(c);
        results(c);
    }
    if ((opts && !opts->show_hud) || !velk_battle_hud_on(b))
        return;
    if (show_score(c)) {
        const int human = b->human & 1;
        score(c, velk_lay_x("hud.score", 0, &c.frame), velk_lay_y("hud.score", 1, &c.frame), b->ctx.score[human]);
        velk_hud_word(gfx, velk_lay_x("hud.score_word", 0, &c.frame), velk_lay_y("hud.score_word", 1, &c.frame),
                      velk_tr_text("hud.score"), GREY);
    }
    plates(c);
    if (!hud_art_icons()) {
        lead_bar(c);
        stocks(c);
        combos(c);
    }
    if (show_score(c)) {
        const int other = 1 - (b->human & 1);
        score(c, velk_lay_x("hud.score_p2", 0, &c.frame), velk_lay_y("hud.score_p2", 1, &c.frame), b->ctx.score[other]);
        gauge(c);
    }
    if ((!opts || opts->show_prompt) && !hud_art_icons())
        prompts(c);
}
