// The art HUD picture of a battle frame: intro banners, result words with
// the winner's name word, the continue countdown, the finale flash, step
// prompts with beat markers, stock icons, the attack prompt, level plates and
// combo counters from the disc's sheet and page; the count-in digits; and the
// battle's effect sprites and rings through the scene's camera.
#include <algorithm>
#include <cstring>

#include "game/battle.h"
#include "gfx/gfx.h"
#include "model/projection.h"
#include "model/scene.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "ui/hud_art.h"
#include "ui/hud_art_local.h"
#include "ui/hud_local.h"
#include "ui/layout.h"
#include "ui/tpl.h"
#include "util/vecmat.h"

namespace {

constexpr int WORD_ROW = 6; // the sheet's words

// One frame's inputs, built in velk_hud_art_draw and shared by the helpers below. The line values
// already include oy, while x positions still need ox added. opts can be null, so test it before
// each use.
struct context {
    const velk_hud_art *art;
    velk_gfx *gfx;
    const velk_battle *b;
    const velk_hud_opts *opts;
    int ox, oy;
    int line[3]; // banner, result and countdown lines
};

int lay(const char *key, int i)
{
    return velk_lay_i(key, i);
}

// Takes x and y with the origin already added and draws the cell at its own size.
void word(const context &c, int x, int y, const velk_hud_cell &cell)
{
    sprite_t(c.art->sheet, WORD_ROW, c.gfx, x, y, cell.u, cell.v, cell.w, cell.h);
}

// A sheet word centred across the composition at y.
void banner(const context &c, const velk_hud_cell &cell, int y)
{
    word(c, c.ox + ((512 - cell.w) >> 1), y, cell);
}

// A digit of the continue set: digits 0..7 on the second row when there is one.
void continue_digit(const velk_hud_art *art, velk_gfx *gfx, int d, int y)
{
    // d indexes ten-entry arrays, so it must be 0 to 9: results reduces it modulo 10 and
    // velk_hud_art_draw_count rejects other values. Digits 8 and 9 stay on cont_row even when
    // there is a second row.
    const int row = d <= 7 && art->digit_row2 ? art->digit_row2 : art->cont_row;
    const int w = art->cont_digit_w[d];
    sprite_t(art->sheet, WORD_ROW, gfx, velk_gfx_origin_x(gfx) + ((512 - w) >> 1), y, art->cont_digit_u[d], row, w,
             lay("hud_art.words", 2));
}

// Measures the word, the gap and the digits first, so that the whole group is centred and not just
// the word. With a word 100 wide, a gap of 8 and two digits of 12, the width is 132 and drawing
// starts 190 from the left.
void stage_banner(const context &c)
{
    const velk_hud_art *art = c.art;
    const int n = c.b->ladder.round + 1;
    int digits[2], count = 0;
    // The ladder round counts from 0, so round 11 shows as 12. No more than two digits are kept,
    // which is what digits[2] has room for: 112 would also show as 12.
    if (n >= 10)
        digits[count++] = n / 10 % 10;
    digits[count++] = n % 10;
    const int gap = lay("hud_art.round", 0), h = lay("hud_art.words", 2);
    int width = art->stage.w + gap;
    for (int i = 0; i < count; i++)
        width += art->round_w[digits[i]];
    int x = c.ox + ((512 - width) >> 1);
    word(c, x, c.line[0], art->stage);
    x += art->stage.w + gap;
    // The digits' top is measured from the bottom edge of the stage cell, so a negative
    // "hud_art.round" 1 lifts them up beside the word.
    const int y = c.line[0] + lay("hud_art.round", 1) + art->stage.h;
    for (int i = 0; i < count; i++) {
        const int d = digits[i];
        // When a second digit row exists, 8 and 9 are taken from the continue digits' row; every
        // other case uses round_row.
        const int row = art->digit_row2 && d >= 8 ? art->cont_row : art->round_row;
        sprite_t(art->sheet, WORD_ROW, c.gfx, x, y, art->round_u[d], row, art->round_w[d], h);
        x += art->round_w[d];
    }
}

// Spells the label letter by letter. The width must be the one intro measured for this same label,
// because it serves only to find the starting x.
void single_stage(const context &c, int width)
{
    const char *text = velk_label_raw("hud.single_stage");
    const int space = lay("hud_art.words", 0), back = lay("hud_art.words", 1), h = lay("hud_art.words", 2);
    int x = c.ox + (512 - width) / 2;
    bool after_letter = false;
    for (const char *ch = text; *ch; ch++) {
        if (*ch == ' ') {
            x += space;
            after_letter = false;
            continue;
        }
        // Keeps the index inside the 26 letters. Letters drawn before such a character stay on
        // screen.
        if (*ch < 'A' || *ch > 'Z')
            return;
        const velk_hud_letter &l = c.art->letters[*ch - 'A'];
        // Neighbouring letters overlap by back texels: with widths 20 and 18 and a back of 2, the
        // second letter starts at 18 and the pair ends at 36. A space clears after_letter, so the
        // first letter of a word is not pulled back.
        if (after_letter)
            x -= back;
        sprite_t(c.art->sheet, WORD_ROW, c.gfx, x, c.line[0], l.x, l.row, l.width, h);
        x += l.width;
        after_letter = true;
    }
}

void intro(const context &c)
{
    const velk_battle *b = c.b;
    // The width is -1 outside free battles or when the label cannot be spelled. The banner choice
    // below is told which it is, so that case 2 has a usable width.
    const int width = b->free ? velk_hud_art_spell_width(c.art, velk_label_raw("hud.single_stage")) : -1;
    if (b->tutorial == VELK_TUTORIAL_COACHING)
        return;
    switch (velk_battle_intro_banner(b, width >= 0)) {
    case 1:
        stage_banner(c);
        break;
    case 2:
        single_stage(c, width);
        break;
    case 3:
        banner(c, c.art->ready, c.line[0]);
        break;
    case 4:
        banner(c, c.art->go, c.line[0]);
        break;
    default:
        break;
    }
}

// Draws at most one outcome on top of the continue state. A draw word can share the screen with
// the countdown or the game over word, since they use different lines, but the winner's or loser's
// words need continue state 0 and no draw.
void results(const context &c)
{
    const velk_battle *b = c.b;
    const velk_hud_art *art = c.art;
    if (!(b->phase == VELK_PHASE_RESULTS || b->result_open) || b->practice || b->finale || b->result_hide)
        return;
    const bool draw = b->versus && b->ctx.score[0] == b->ctx.score[1];
    if (draw)
        banner(c, art->draw, c.line[0]);
    const int cont = velk_hud_continue_state(b);
    if (cont == 0 && !draw) {
        const int human = b->human & 1;
        // In versus, side 1 wins when its score is higher: 300 against 500 gives 1. In all other
        // cases the index is the human side, even after a loss, so the next test needs the winner
        // flag to tell the two apart.
        const int winner = b->versus && b->ctx.score[0] < b->ctx.score[1] ? 1 : human;
        const int id = b->ladder.dancers[winner];
        if (winner == human && !(b->ctx.players[human].flags & VELK_PF_WINNER)) {
            // The id check here keeps the lookup inside names; a dancer outside the table gets
            // neither a name nor the wins word.
            banner(c, art->you_lose, c.line[0]);
        } else if (id >= 0 && id < VELK_HUD_NAMES) {
            const int name_w = velk_hud_art_name_width(art, id);
            int name_x = 0, wins_x = 0;
            velk_hud_art_wins_layout(art, name_w, &name_x, &wins_x);
            // A dancer without a name word has width 0. The name is skipped, yet the wins word is
            // still drawn where the layout puts it for that width.
            if (name_w) {
                const velk_hud_name_word &n = art->names[id];
                sprite_t(n.texture, n.row, c.gfx, c.ox + name_x, c.line[1], n.u, n.v, n.width, VELK_HUD_WORD_H);
            }
            word(c, c.ox + wins_x, c.line[1], art->wins);
        }
    }
    if (cont == 2) {
        banner(c, art->game_over, c.line[1]);
    } else if (cont == 1) {
        // The art holds only u, v and width for the continue word, so the cell is completed with
        // the common word height from the layout.
        banner(c, {art->cont_u, art->cont_v, art->cont_w, static_cast<std::uint8_t>(lay("hud_art.words", 2))},
               c.line[1]);
        // Each digit lasts 50 timer counts: 449 shows 8 and 49 shows 0.
        continue_digit(art, c.gfx, (b->loss_timer / 50) % 10, c.line[2]);
    }
}

void finale_flash(const context &c)
{
    const velk_battle *b = c.b;
    if (b->phase != VELK_PHASE_RESULTS)
        return;
    const std::uint32_t tick = b->clock.tick;
    // Finale 4 flashes only for the first 60 ticks after the human side's start, while finales 1
    // to 3 flash for the whole results phase.
    const bool early = b->finale == 4 && tick - b->sides[b->human & 1].start < 60;
    if (!(b->finale >= 1 && b->finale <= 3) && !early)
        return;
    // It pulses between 0.75 and about 1.22 of its size from tick to tick.
    const std::uint32_t h = 688551u - tick * 1640531535u;
    // The low four bits pick one of 16 sizes: 0 gives 3072/4096 = 0.75, 8 gives exactly 1 and 15
    // gives about 1.22. The size depends on the tick alone, so drawing the same tick twice gives
    // the same picture.
    const float s = static_cast<float>(((h ^ (h >> 15)) & 15) * 128 + 3072) / 4096.0f;
    const float w = static_cast<float>(lay("hud_art.flash", 4)) * s, ht = static_cast<float>(lay("hud_art.flash", 5)) * s;
    const float cx = static_cast<float>(c.ox + lay("hud_art.flash", 0)), cy = static_cast<float>(c.oy + lay("hud_art.flash", 1));
    // Half the scaled size is taken off the centre, so the flash grows and shrinks around a fixed
    // point. The source rectangle keeps the unscaled size.
    hud_sprite(c.gfx, c.art->sheet, 3, cx - w / 2, cy - ht / 2, w, ht, static_cast<float>(lay("hud_art.flash", 2)),
               static_cast<float>(lay("hud_art.flash", 3)), static_cast<float>(lay("hud_art.flash", 4)),
               static_cast<float>(lay("hud_art.flash", 5)), 128, VELK_BLEND_OPAQUE, 0);
}

// Rows flash with the beat. The layout's v[0] and v[1] are the row heights and v[2] is already the
// x of the codes, so there is room for two rows a side.
void prompts(const context &c)
{
    const velk_battle *b = c.b;
    const std::int16_t *v = velk_layv("hud.prompt");
    const bool a = b->ctx.beat % 4 == 0;
    const std::uint32_t t = velk_beat_sub_tick(&b->clock);
    for (int side = 0; side < 2; side++) {
        const int rows = hud_prompt_rows(b, side);
        if (rows < 1)
            continue;
        // Markers light for sub-ticks 0 to 4: the last one on every fourth beat, the others on the
        // beats between. On beat 8 at sub-tick 3, arrow_row is 1, look is 0 and lit_last is set;
        // on beat 9 at the same sub-tick, arrow_row is 0, look is 1 and lit is set. After sub-tick
        // 8 both palette rows are 1 and no marker is lit.
        int arrow_row = a || t > 8, lit = !a && t < 5, lit_last = a && t < 5, look = !a || t > 8, dim = 0;
        // A locked or stunned side in practice is dimmed and its palette rows are held at 1, so
        // its codes stop flashing with the beat.
        if (b->practice && (b->ctx.players[side].flags & (VELK_PF_LOCKED | VELK_PF_STUNNED))) {
            dim = 1;
            arrow_row = look = 1;
        }
        for (int r = 0; r < rows; r++) {
            velk_hud_art_markers(c.art, c.gfx, v[4] + side * v[8], v[r] + v[5], lit ? -1 : 0, lit_last ? -1 : 0, dim);
            velk_hud_prompt_info info{arrow_row,
                                      c.opts && c.opts->entered_steps ? velk_battle_steps_entered(b, side, r) : 0};
            const velk_step_list &s = b->prompts[side][r].steps;
            // The count is capped at the six cells a row has. The x goes without c.ox because the
            // row counts from the composition's left.
            velk_hud_art_prompt_row(c.art, c.gfx, side, s.steps, std::min<int>(s.count, 6), v[2] + side * v[8], v[r],
                                    look, &info);
        }
    }
}

// A negative stock count means it is not set yet: two icons are drawn as placeholders, in the
// still frame of row 13. Counts of 0 or above 8 draw nothing.
void stock_row(const context &c, int side)
{
    const velk_battle *b = c.b;
    const std::int16_t *st = velk_layv("hud.stock"), *icon = velk_layv("hud_art.stock");
    int count = hud_stock(b, side);
    const bool unset = count < 0;
    if (unset)
        count = 2;
    if (count < 1 || count > 8)
        return;
    int x = st[0] + side * st[1];
    // Past two icons the row starts further left, one step for each extra icon, so its right end
    // stays put: four icons at a step of 20 start 40 earlier. This applies only to a side whose x
    // lies beyond st[5].
    if (count > 2 && st[5] < x)
        x -= (count - 2) * st[3];
    const bool owner = (b->ctx.steps & VELK_STEPS_OWNER) != 0;
    int row = 13, frame = 0;
    if (!owner && !unset) {
        row = 12;
        frame = c.art->stock_frames[b->ctx.beat & 3];
    }
    // A frame number with its high bit set is not a cell to draw; it falls back to frame 0.
    if (frame & 0x80)
        frame = 0;
    int shade = hud_tut_fade(b, side, HUD_TUT_STOCKS);
    // The human side's placeholders are darker: a full shade of 128 becomes 72.
    if (unset && side == (b->human & 1))
        shade = shade * 72 / 128;
    // Frame 1 has a height of its own. It is used for both the source and the drawn size, so the
    // icon is not stretched.
    const int h = frame == 1 ? icon[4] : icon[3];
    for (int i = 0; i < count; i++)
        hud_sprite(c.gfx, c.art->icon_page, row, static_cast<float>(c.ox + x + i * st[3]),
                   static_cast<float>(c.oy + st[2]), static_cast<float>(icon[2]), static_cast<float>(h),
                   static_cast<float>(frame * icon[0]), static_cast<float>(icon[1]), static_cast<float>(icon[2]),
                   static_cast<float>(h), shade, VELK_BLEND_OPAQUE, 0);
}

void sides(const context &c)
{
    const velk_battle *b = c.b;
    const std::int16_t *st = velk_layv("hud.stock"), *icon = velk_layv("hud_art.stock"), *lv = velk_layv("hud_art.level");
    for (int side = 0; side < 2; side++) {
        if (!b->practice && hud_tut_shows(b, side, HUD_TUT_STOCKS))
            stock_row(c, side);
        // This test stands apart from the stock row's, so the button can appear in practice, where
        // no stocks are drawn. On side 1 it moves right by one icon step plus an icon's width.
        if (c.opts && c.opts->attack_button && velk_battle_attack_button_side(b, side) &&
            hud_tut_shows(b, side, HUD_TUT_STOCKS))
            velk_hud_attack_button(c.gfx, b, side, c.ox + st[0] + side * st[1] + (side ? st[3] + icon[2] : 0),
                                   c.oy + st[2], icon[3]);
        // The level picks the palette row, clamped to 0 to 6, and side 1 reads its plate from one
        // texel lower in the page.
        if (c.art->word_page && !b->practice && hud_tut_shows(b, side, HUD_TUT_PLATES))
            hud_sprite(c.gfx, c.art->word_page, std::clamp<int>(b->ctx.players[side].level, 0, 6),
                       static_cast<float>(c.ox + lv[side]), static_cast<float>(c.oy + lv[2]), static_cast<float>(lv[6]),
                       static_cast<float>(lv[7]), static_cast<float>(lv[3]), static_cast<float>(lv[4] + side),
                       static_cast<float>(lv[6]), static_cast<float>(lv[7]), hud_tut_fade(b, side, HUD_TUT_PLATES),
                       VELK_BLEND_SUB, 0);
    }
}

// Counts 2 to 4 are drawn as a digit cell followed by a shared suffix cell; 5 to 7 use a single
// cell that also pulses in size. Both shake by offsets derived from the tick.
void combos(const context &c)
{
    const velk_battle *b = c.b;
    const std::int16_t *v = velk_layv("hud.combo"), *w = velk_layv("hud_art.combo");
    const std::uint32_t G = b->clock.tick * 0x9E3779B1u;
    for (int side = 0; side < 2; side++) {
        const int count = b->ctx.players[side].combo;
        // In a tutorial only the human side's counter shows, unless the parts mask asks for both.
        if (count < 2 || count > 7 || (b->tutorial && side != b->human && !(b->tut_hud_parts & HUD_TUT_BOTH)))
            continue;
        // A different offset for each side keeps the two counters from shaking in step; the
        // constants passed to j separate the size, x and y values in the same way.
        const std::uint32_t k = static_cast<std::uint32_t>(side) * 40503u;
        auto j = [&](std::uint32_t n) {
            const std::uint32_t a = G + n + k;
            return a ^ (a >> 15);
        };
        if (count >= 5) {
            // Counts 5 to 7 read combo[4] to combo[6], while 2 to 4 below read combo[0] to
            // combo[2], so the two index offsets differ on purpose.
            const velk_hud_cell &cell = c.art->combo[count - 1];
            // The scale is fixed point with 4096 as 1, from 3072 to 4992. Shifting by 13 instead
            // of 12 also halves, which centres the cell: 4096 * 64 >> 13 is 32. The shake is -3 to
            // 3.
            const int s = static_cast<int>(j(445533) & 15) * 128 + 3072;
            const int x = v[0] + side * v[2] + c.ox - 3 + static_cast<int>(j(202515) % 7) - (s * cell.w >> 13);
            const int y = c.oy + v[1] + static_cast<int>(j(283521) % 7) - (s * cell.h >> 13) - 3;
            hud_sprite(c.gfx, c.art->sheet, 7 - count, static_cast<float>(x), static_cast<float>(y),
                       static_cast<float>(cell.w * s) / 4096.0f, static_cast<float>(cell.h * s) / 4096.0f, cell.u,
                       cell.v, cell.w, cell.h, 128, VELK_BLEND_OPAQUE, 0);
            continue;
        }
        const velk_hud_cell &digit = c.art->combo[count - 2];
        // Centres digit and suffix as a pair, with a shake of -1 to 1. For a digit 20 wide and a
        // suffix of 40, the digit starts 30 left of the centre and the suffix 10 left of it.
        const int x = v[0] + c.ox - 1 + side * v[2] + static_cast<int>(j(40503) % 3) - (w[2] + digit.w) / 2;
        const int y = c.oy + v[1] - w[4] - 1 + static_cast<int>(j(121509) % 3);
        sprite_t(c.art->sheet, 4, c.gfx, x, y, digit.u, digit.v, digit.w, digit.h);
        sprite_t(c.art->sheet, 4, c.gfx, x + digit.w, y, w[0], w[1], w[2], w[3]);
    }
}

// A world point's view depth (view z / 4).
float view_depth(const velk_scene *scene, float x, float y, float z)
{
    return mat_transform_point(scene->view.matrix, v3(x, y, z)).z / 4.0f;
}

} // namespace

// Banners, results and the flash come first and ignore show_hud; they need only the sheet.
// Prompts, stocks, plates and combos also need the battle's HUD to be on and the icon page loaded.
// Null opts shows all of these except the attack button and the entered steps, which must be asked
// for.
void velk_hud_art_draw(const velk_hud_art *art, velk_gfx *gfx, const velk_battle *b, const velk_hud_opts *opts)
{
    if (!velk_hud_art_ready(art) || !gfx || !b || !b->running)
        return;
    context c{art, gfx, b, opts, velk_gfx_origin_x(gfx), velk_gfx_origin_y(gfx), {0, 0, 0}};
    for (int i = 0; i < 3; i++)
        c.line[i] = c.oy + lay("hud.banner_y", i);
    intro(c);
    results(c);
    finale_flash(c);
    if (!velk_battle_hud_on(b) || !art->icon_page)
        return;
    const bool hud = !opts || opts->show_hud;
    if (hud && (!opts || opts->show_prompt))
        prompts(c);
    if (hud) {
        sides(c);
        combos(c);
    }
}

int velk_hud_art_draw_count(const velk_hud_art *art, velk_gfx *gfx, int n)
{
    // The range test comes first because n indexes cont_digit_w. A width of 0 marks a digit that
    // has no cell, and the caller learns from the 0 that nothing was drawn.
    if (n < 0 || n > 9 || !velk_hud_art_ready(art) || !gfx || art->cont_digit_w[n] == 0)
        return 0;
    continue_digit(art, gfx, n, velk_gfx_origin_y(gfx) + lay("hud.banner_y", 0));
    return 1;
}

void velk_hud_art_draw_fx(const velk_hud_art *art, velk_gfx *gfx, const velk_scene *scene, const velk_battle *b)
{
    if (!art || !art->icon_page || !gfx || !scene || !b || !scene->main.project)
        return;
    const velk_projection *proj = &scene->main;
    const velk_mat4 &view = scene->view.matrix;
    // Each side's sprites are submitted from the highest index down, so index 0 goes last.
    for (int side = 0; side < 2; side++)
        for (int i = b->fx_count[side] - 1; i >= 0; i--) {
            velk_fx_sprite s;
            if (!velk_battle_fx_sprite_at(b, side, i, &s))
                continue;
            const float d = view_depth(scene, static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.z));
            // Skips sprites behind or close to the camera (view z below 96), which also keeps the
            // divisions by d away from zero.
            if (d < 24.0f)
                continue;
            velk_proj_point p{};
            proj->project(proj, view, &p, proj->user, static_cast<float>(s.x), static_cast<float>(s.y),
                          static_cast<float>(s.z));
            // Half sizes shrink with depth. The width factor 32/5 is 1.6 times the height factor
            // 4, the same 512/320 stretch the rings use. A 16 by 16 cell of size 10 at depth 64
            // gets half sizes 16 and 10.
            const float hw = s.w * static_cast<float>(s.size) * 32.0f / 5.0f / d;
            const float hh = static_cast<float>(s.size) * s.h * 4.0f / d;
            int mirror = 0;
            // A sprite with a direction is mirrored when that direction points left in view space;
            // a zero direction is never mirrored.
            if (s.dir_x || s.dir_y || s.dir_z)
                mirror = mat_transform_dir(view, v3(s.dir_x, s.dir_y, s.dir_z)).x < 0.0f;
            // Without the effect page, alternate sprites fall back to the icon page.
            const std::uint32_t texture = s.alt && art->fx_page ? art->fx_page : art->icon_page;
            const int blend = s.blend == 0 ? VELK_BLEND_OPAQUE : s.blend == 3 ? VELK_BLEND_SUB : VELK_BLEND_ADD;
            velk_tpl_sprite(gfx, texture, s.clut, p.x - hw, p.y - hh, 2 * hw, 2 * hh, s.u, s.v, s.w, s.h,
                            s.brightness, p.otz, blend, mirror);
        }
}

// Draws each side's ring as a fan of 16 triangles around its projected centre. The outline is
// computed in screen space, so it always faces the viewer.
void velk_hud_art_draw_fx_rings(velk_gfx *gfx, const velk_scene *scene, const velk_battle *b)
{
    if (!gfx || !scene || !b || !scene->main.project)
        return;
    // Cosines in steps of 22.5 degrees, scaled by 4096. The sine is read 12 entries ahead, a
    // quarter turn back: for k = 4 the cosine is 0 and the sine is COS[0], 4096.
    static const int COS[16] = {4096, 3784, 2896, 1567, 0, -1567, -2896, -3784, -4096, -3784, -2896, -1567, 0, 1567, 2896, 3784};
    const velk_projection *proj = &scene->main;
    const velk_mat4 &view = scene->view.matrix;
    for (int side = 0; side < 2; side++) {
        velk_fx_ring ring;
        if (!velk_battle_fx_ring_at(b, side, &ring))
            continue;
        const float d = view_depth(scene, static_cast<float>(ring.x), static_cast<float>(ring.y), static_cast<float>(ring.z));
        if (d < 96.0f || d >= 4192.0f)
            continue;
        velk_proj_point p{};
        proj->project(proj, view, &p, proj->user, static_cast<float>(ring.x), static_cast<float>(ring.y),
                      static_cast<float>(ring.z));
        const int r = static_cast<int>(static_cast<float>(ring.radius) / d);
        float px[16], py[16];
        for (int k = 0; k < 16; k++) {
            const int cs = COS[k], sn = COS[(k + 12) % 16];
            // Widens x by 512/320 to suit the composition's pixels. A radius of 6400 at depth 128
            // gives r = 50, so the ring reaches 80 across and 50 down from its centre.
            px[k] = p.x + static_cast<float>(((r * cs) >> 12) * 512 / 320);
            py[k] = p.y + static_cast<float>((r * sn) >> 12);
        }
        // Clamped before narrowing, because a plain cast would wrap: 300 would become 44.
        const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(std::clamp(ring.red, 0, 255)),
                                     static_cast<std::uint8_t>(std::clamp(ring.green, 0, 255)),
                                     static_cast<std::uint8_t>(std::clamp(ring.blue, 0, 255))};
        for (int k = 0; k < 16; k++) {
            velk_poly t;
            std::memset(&t, 0, sizeof t);
            t.count = 3;
            t.x[0] = p.x;
            t.y[0] = p.y;
            t.x[1] = px[k];
            t.y[1] = py[k];
            // The modulo joins the last triangle to the first point and closes the ring.
            t.x[2] = px[(k + 1) % 16];
            t.y[2] = py[(k + 1) % 16];
            // Only the centre corner is given the colour; the two outer corners keep the zeros
            // from the memset.
            t.r[0] = rgb[0];
            t.g[0] = rgb[1];
            t.b[0] = rgb[2];
            // All corners take the centre's depth, so the whole ring sorts as one flat piece.
            t.depth[0] = t.depth[1] = t.depth[2] = p.otz;
            t.blend = VELK_BLEND_ADD;
            t.two_sided = 1;
            velk_gfx_submit(gfx, &t);
        }
    }
}
