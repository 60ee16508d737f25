// The sample disc's game data behind its routines: fonts, each dancer's
// wiring, shadows, hands, blinks and rig changes, each stage's floor and
// lights, the overlay tables the extraction reads at fixed places, the
// option screen in five languages, the Dance View and the credits.
#include "sampledisc/design_guest.h"

#include <cstdio>
#include <cstring>

#include "sampledisc/design_ascii.h"
#include "sampledisc/design_credits.h"

// Builds the sample disc's tables as plain values, by formula or from constant lists, so the same
// argument gives the same table again. Callers get either a filled parameter struct or a list of
// sd_placed pieces, each an address with the bytes to put there. For a stage's fixed places,
// sd_stage_site_data matches the stage's code against the retarget and table lists and takes the
// table contents from sd_table_values. The functions keep no state between calls beyond constant
// statics, so they can run in any order. Dancer, stage and place numbers are not checked, so
// callers must keep them in range.
static_assert(sizeof(sd_stage_params) == 448, "the stage parameters' layout is the routines'");
// The routines read these structs by offset, so an added field or changed padding has to stop the
// build here rather than shift what follows it.
static_assert(sizeof(sd_dancer_params) == 1116, "the dancer parameters' layout is the routines'");
static_assert(sizeof(sd_opt_params) == 620, "the option parameters' layout is the routines'");

namespace {

// Packs each value into two bytes, keeping its low 16 bits: -300 goes out as 0xFED4. Values
// already masked to 0..65535 pass unchanged, so signed and unsigned tables can share this.
sd_bytes le16s(const std::vector<int> &values)
{
    sd_bytes b;
    for (int v : values)
        sd_put16(b, static_cast<std::uint32_t>(v) & 0xFFFF);
    return b;
}

// Nodes of the dancer's body (costume A's mesh): hips, torso, head, the
// arms (upper, lower, hand) and legs (thigh, shin, foot), the marker
// points, the badge and the empty pivot.
enum { HIPS = 0, TORSO = 1, HEAD = 2, L_LOWER = 4, L_HAND = 5, R_LOWER = 7, R_HAND = 8, L_FOOT = 11, R_FOOT = 14,
       POINTS = 15, BADGE = 16, PIVOT = 17 };

} // namespace

sd_font_source sd_font_design()
{
    // The fonts are the ASCII sheet's bands (the sheet at video memory x 896,
    // its palette at row 240): the cells and widths of its glyphs.
    sd_font_source f{};
    // Each size is one band of the same sheet, so only the v origin, the cell and the widths
    // differ. The casts keep 8 bits: a cell or a glyph width above 255 would wrap.
    for (int i = 0; i < SD_ASCII_SIZES; i++) {
        f.cell[i] = static_cast<std::uint8_t>(sd_ascii_cell(i));
        f.face_u[i] = 0;
        f.face_v[i] = static_cast<std::uint16_t>(sd_ascii_band(i));
        f.clut_x[i] = 0;
        f.clut_y[i] = 240;
        for (int k = 0; k < 160; k++)
            f.widths[i][k] = static_cast<std::uint8_t>(sd_ascii_width(i, k));
    }
    return f;
}

bool sd_dancer_has_post(int dancer)
{
    return dancer != 4 && dancer != 12;
}

// Variety comes from remainders of d, so a dancer's tables can be worked out by hand. Dancer 5,
// for example, maps neither badge nor pivot, is the one with a companion map, gets the third edit,
// uses hand command 1805, and has three blinks with costume value 2.
sd_dancer_params sd_dancer_design(int d)
{
    // The zeroed counts matter: edits, commands and palette entries are appended at their own
    // count, which must start at 0.
    sd_dancer_params p{};
    // 255 stands for no node, since 0 is the hips. The fill must come before the entries below;
    // the marker points' entry keeps 255 for every dancer.
    std::memset(p.node_map, 255, sizeof p.node_map);
    for (int i = 0; i < 15; i++)
        p.node_map[i] = static_cast<std::uint8_t>(i);
    // Badge and pivot are mapped independently: dancer 6 gets both, dancer 2 the badge only,
    // dancer 3 the pivot only, dancer 1 neither.
    if (d % 2 == 0)
        p.node_map[BADGE] = TORSO;
    if (d % 3 == 0)
        p.node_map[PIVOT] = HIPS;
    std::memset(p.companion_map, 255, sizeof p.companion_map);
    if (d == 5)
        for (int i = 0; i < 8; i++)
            p.companion_map[i] = static_cast<std::uint8_t>(20 + i);
    // Both shadow tables start as all none, then get their pieces by slot.
    std::memset(p.shadows, 255, sizeof p.shadows);
    std::memset(p.shadows_post, 255, sizeof p.shadows_post);
    const std::uint8_t pieces[4] = {HIPS, HEAD, L_FOOT, R_FOOT};
    std::memcpy(p.shadows, pieces, sizeof pieces);
    // The hands take slots 4 and 5, after the four slots that the plain table fills; the other
    // slots of this table stay 255.
    p.shadows_post[4] = L_HAND;
    p.shadows_post[5] = R_HAND;
    p.heads[0] = HEAD;
    p.heads[1] = POINTS;
    // The loader shares the hips' matrix with the pivot and rests the badge
    // as the head; every fourth dancer drops the badge's next sibling.
    p.edits[p.edit_count++] = {PIVOT, 2, HIPS, 0};
    p.edits[p.edit_count++] = {BADGE, 3, HEAD, 0};
    if (d % 4 == 1)
        p.edits[p.edit_count++] = {BADGE, 1, 255, 0};
    // Appends one command and returns it, so that the blinks can fill in their rectangle
    // afterwards; for the other kinds those fields stay zero. An even dancer ends with 15 commands
    // and an odd one with 13, which the array must hold.
    auto add = [&](std::uint32_t command, int kind, int a, int b, int c) -> sd_dancer_command & {
        sd_dancer_command &k = p.commands[p.command_count++];
        k = sd_dancer_command{};
        k.command = command;
        k.kind = static_cast<std::uint8_t>(kind);
        k.a = static_cast<std::uint8_t>(a);
        k.b = static_cast<std::uint8_t>(b);
        k.c = static_cast<std::uint8_t>(c);
        return k;
    };
    // Rig changes of the clips' commands 1 and 4 and of the special 65537;
    // 65537 sets the right hand's child twice, the second time to none.
    add(1, SD_CMD_RIG, L_HAND, 0, PIVOT);
    add(4, SD_CMD_RIG, PIVOT, 2, HEAD);
    // The order of the 65537 entries counts: the right hand first takes the badge as its child,
    // and its later entry clears that again.
    add(65537, SD_CMD_RIG, R_HAND, 0, BADGE);
    add(65537, SD_CMD_RIG, BADGE, 3, BADGE);
    add(65537, SD_CMD_RIG, R_HAND, 0, 255);
    // Hand swaps: the open hands replace the forearms' hands.
    add(30, SD_CMD_HAND, L_LOWER, PIVOT, 0);
    add(31, SD_CMD_HAND, R_LOWER, PIVOT, 0);
    // The number runs from 1800 to 1807, so dancers eight apart share it: 3 and 11 both get 1803.
    add(static_cast<std::uint32_t>(1800 + d % 8), SD_CMD_HAND, L_HAND, BADGE, 0);
    // Shadow changes.
    add(40, SD_CMD_SHADOW, 6, PIVOT, 0);
    // 65537 is also a rig command above, so a command number alone does not identify an entry; its
    // kind is needed too.
    add(65537, SD_CMD_SHADOW, 0, TORSO, 0);
    // Blinks: eye texels of the third picture copied over the atlas's face
    // cell; the first dancer of every three blinks in costume A only.
    const int costume = d % 3 == 0 ? 0 : 2;
    // Odd dancers use just the first three numbers, 101 to 103; 107 and 108 are for even dancers.
    for (int k = 0; k < (d % 2 == 0 ? 5 : 3); k++) {
        static const std::uint32_t COMMANDS[5] = {101, 102, 103, 107, 108};
        sd_dancer_command &b = add(COMMANDS[k], SD_CMD_BLINK, 2, 0, costume);
        // The source rows step by the rectangle's height of 8, so the blinks' sources never
        // overlap. The target depends on d alone, so each blink of a dancer covers the same spot.
        // Dancer 7's third blink (k = 2) copies from 8, 23 to 80, 22.
        b.x = static_cast<std::int16_t>(8 + 4 * (k % 2));
        b.y = static_cast<std::int16_t>(4 + 8 * k + d % 4);
        b.w = 16;
        b.h = 8;
        b.dx = static_cast<std::int16_t>(64 + 12 + 4 * (d % 3));
        b.dy = static_cast<std::int16_t>(20 + d % 5);
    }
    // Dancer 8 alone has palette entries; for the others the count stays 0.
    if (d == 8) {
        p.palette[p.palette_count++] = {0, 1, 3, 0};
        p.palette[p.palette_count++] = {0, 2, 0, 0};
    }
    return p;
}

// k must be 0, 1 or 2, and the four pointers must be valid, as each is written. The last two
// pictures share palette row 500, their palettes starting 16 entries apart.
void sd_own_tim_place(int k, int *x, int *y, int *clut_x, int *clut_y)
{
    // The atlas of costume A for player one, the attack sprites, the third picture.
    static const int PLACES[3][4] = {{640, 0, 0, 480}, {768, 0, 0, 500}, {784, 0, 16, 500}};
    *x = PLACES[k][0];
    *y = PLACES[k][1];
    *clut_x = PLACES[k][2];
    *clut_y = PLACES[k][3];
}

// Returns the bytes a dancer's attack reads at fixed addresses. Dancers without a case get an
// empty list, which is a normal result.
std::vector<sd_placed> sd_dancer_attack_data(int d)
{
    std::vector<sd_placed> out;
    // Writes three 16-bit values, six bytes. Paired vectors lie 8 bytes apart, so the two bytes
    // between them are left untouched.
    auto vector = [&](std::uint32_t at, int x, int y, int z) { out.push_back({at, le16s({x, y, z})}); };
    switch (d) {
    case 0: {
        sd_bytes frames;
        // Fourteen u, v byte pairs walk a grid four cells wide with 16-pixel cells: k = 13 gives
        // 16, 48.
        for (int k = 0; k < 14; k++) {
            sd_put8(frames, static_cast<std::uint32_t>(16 * (k % 4)));
            sd_put8(frames, static_cast<std::uint32_t>(16 * (k / 4)));
        }
        out.push_back({0x801dca90u, frames});
        break;
    }
    case 1:
        // These four bytes end exactly where the first vector begins, so a fifth would be
        // overwritten or overwrite it.
        out.push_back({0x801dbcf8u, {2, 3, 4, 5}});
        vector(0x801dbcfcu, 0, -300, 40);
        vector(0x801dbd04u, 0, -120, 90);
        break;
    case 3:
        vector(0x801dbf20u, 30, -400, 0);
        vector(0x801dbf28u, -30, -400, 0);
        break;
    case 7:
        vector(0x801dc7bcu, 0, -500, 60);
        break;
    case 11: {
        // Words: each offset in the low half of a 32-bit word.
        sd_bytes words;
        // The high half is zero, not a sign extension: -100 is stored as 0x0000FF9C, so it is
        // negative only when the low half is read as a signed 16-bit value.
        for (int v : {12, -100, 48}) {
            sd_put16(words, static_cast<std::uint32_t>(v) & 0xFFFF);
            sd_put16(words, 0);
        }
        out.push_back({0x801dc9acu, words});
        break;
    }
    case 13:
        vector(0x801dbd4cu, 20, -250, 70);
        vector(0x801dbd54u, -20, -250, 70);
        break;
    case 9: {
        sd_bytes cells, table, points;
        // Each cell takes 8 bytes: u and v, each followed by a zero byte, then width and height as
        // 16-bit values. Cell 9 is at 16, 32 and measures 16 by 32.
        for (int k = 0; k < 16; k++) {
            sd_put8(cells, static_cast<std::uint32_t>(16 * (k % 8)));
            sd_put8(cells, 0);
            sd_put8(cells, static_cast<std::uint32_t>(32 * (k / 8)));
            sd_put8(cells, 0);
            sd_put16(cells, 16);
            sd_put16(cells, static_cast<std::uint32_t>(24 + 8 * (k % 2)));
        }
        // With 14 entries the remainder changes nothing: entry k names cell k, and cells 14 and 15
        // go unnamed.
        for (int k = 0; k < 14; k++) {
            sd_put16(table, static_cast<std::uint32_t>(k % 16));
            sd_put16(table, 0);
        }
        for (int r = 0; r < 4; r++)
            for (int j = 0; j < 4; j++) {
                // Each row holds a distance, its negative, the distance again and a zero, growing
                // by 60 a row: the second row is 120, -120, 120, 0. As with the words of dancer
                // 11, the sign lives in the low half only.
                sd_put16(points, j < 3 ? static_cast<std::uint32_t>(static_cast<std::int16_t>(60 * (r + 1) * (j == 1 ? -1 : 1))) & 0xFFFF : 0);
                sd_put16(points, 0);
            }
        // The three blocks lie end to end: 16 cells of 8 bytes reach 0x801dcf44 and 14 table words
        // reach 0x801dcf7c. Changing either count means moving the addresses after it.
        out.push_back({0x801dcec4u, cells});
        out.push_back({0x801dcf44u, table});
        out.push_back({0x801dcf7cu, points});
        break;
    }
    default:
        break;
    }
    return out;
}

// True for stage 2 and each fourth stage after it: 2, 6, 10.
bool sd_stage_has_eye(int stage)
{
    return stage % 4 == 2;
}

// Fills one stage's parameters by formula from s, so that stages differ visibly yet predictably.
// Entries not set here stay zero.
sd_stage_params sd_stage_design(int s)
{
    sd_stage_params p{};
    p.stage = static_cast<std::uint32_t>(s);
    // The floor's tiles fill the stage model's opening (3600 x 2400 round
    // the centre), where the dancers stand and throw their shadows.
    static const int STEP[3] = {300, 400, 600};
    // Each step divides both sides of the opening exactly, giving 12 x 8, 9 x 6 or 6 x 4 tiles. A
    // step that did not would leave a bare strip, because the divisions round down.
    p.step = static_cast<std::int16_t>(STEP[s % 3]);
    p.cols = static_cast<std::uint8_t>(3600 / p.step);
    p.rows = static_cast<std::uint8_t>(2400 / p.step);
    // The grid starts at minus half the opening's size, which centres it on the origin.
    p.x0 = -1800;
    p.z0 = -1200;
    p.wall_y = -600;
    p.tim = 0;
    p.row_base = 0;
    p.colour_kind = s % 4 == 1 ? 1 : 0;
    p.lead = static_cast<std::uint8_t>(1 + s % 2);
    p.light_mode = s >= 10 ? 1 : 0;
    // The alternate colours and matrices are filled below for every stage, whatever this flag
    // says.
    p.has_alt = s % 3 == 0 ? 1 : 0;
    p.rgb[0] = static_cast<std::uint8_t>(96 + 8 * s);
    p.rgb[1] = static_cast<std::uint8_t>(160 - 6 * s);
    p.rgb[2] = static_cast<std::uint8_t>(72 + 11 * (s % 5));
    // 4096 is 1.0 in the platform's fixed point. The z part added next tilts the normal slightly,
    // by 176 at stage 11, so its length stays close to one.
    p.normal[1] = 4096; // the floor faces up: world y points up
    p.normal[2] = static_cast<std::int16_t>(s * 16);
    // The empty marker is 255 because 0 is a real entry, the one stage 2 uses.
    std::memset(p.holes, 255, sizeof p.holes);
    if (s == 2)
        p.holes[0] = 0;
    if (s == 7) {
        p.holes[0] = 3;
        p.holes[1] = 4;
    }
    for (int h = 0; h < 3; h++) {
        // Three channels packed from the low byte up: stage 5 with h = 1 gives 37, 26, 37, or
        // 0x251A25. The alternate flips one bit in each channel, so nothing carries into its
        // neighbour; here it is 0x35122D.
        p.bk[h] = static_cast<std::uint32_t>(16 + 4 * s + h) | static_cast<std::uint32_t>(24 + 2 * h) << 8 |
                  static_cast<std::uint32_t>(32 + s) << 16;
        p.bk_alt[h] = p.bk[h] ^ 0x00100808u;
        for (int j = 0; j < 9; j++) {
            // Indices 0, 4 and 8 are the diagonal of a 3 x 3 matrix stored by rows. They get the
            // large values and the rest small ones, so each light mostly feeds its own channel.
            const bool diagonal = j % 4 == 0;
            p.lcm[h][j] = static_cast<std::int16_t>(diagonal ? 2600 + 120 * s + 200 * h : 40 * (j - 4) + 10 * h);
            p.lcm_alt[h][j] = static_cast<std::int16_t>(diagonal ? 1800 + 90 * s + 150 * h : -(30 * j) - 5 * h);
        }
        // e0 turns the first light's direction (the way to the light) up,
        // a little to the side: a key light from above, so the dancers
        // throw shadows on the floor.
        static const int E0[3][3] = {{1000, 900, 0}, {1008, 912, 16}, {1016, 924, 32}};
        for (int j = 0; j < 3; j++) {
            // Two angle triples share a row of the array, at 0 to 2 and 8 to 10; the entries
            // between stay zero. Stage 3's first row holds 1012, 912, 12 and then -140, -108, -76.
            p.euler[h][j] = static_cast<std::int16_t>(E0[h][j] + 4 * s);
            p.euler[h][8 + j] = static_cast<std::int16_t>(-(128 * (h + 1)) + 32 * j - 4 * s);
        }
        // The records' first row likewise points up to a light above.
        static const int KEY[3][3] = {{1200, 3600, 1400}, {800, 3500, 1100}, {400, 3400, 800}};
        // In the first row the factor (j != 1) keeps the stage's shift off the y part, so the
        // height of the key light is the same everywhere. In the other two rows the column equal
        // to h gets -2896 and the rest 1024, each plus 16 * s.
        for (int j = 0; j < 9; j++) {
            p.record_dir[h][j] = static_cast<std::int16_t>(j < 3 ? KEY[h][j] + 16 * s * (j != 1)
                                                                 : (j % 3 == h ? -2896 : 1024) + 16 * s);
            p.record_lcm[h][j] = static_cast<std::int16_t>(j % 4 == 0 ? 3100 - 150 * h : 12 * j);
        }
    }
    return p;
}

// Returns three matrices of 32 bytes, 96 in all: nine 16-bit values each, then zeros.
sd_bytes sd_light_seeds()
{
    sd_bytes b = le16s({2200, 0, 0, 0, 2200, 0, 0, 0, 2200});
    // The padding must come before the appends: nine values fill only 18 bytes, and the following
    // matrices would otherwise start too early.
    b.resize(32, 0);
    sd_bytes stage = le16s({3000, 200, 0, 0, 3000, 0, 0, 0, 3000});
    stage.resize(32, 0);
    // The first two rows are directions of length about 4096, that is 1.0; the third is zero and
    // so gives no direction.
    sd_bytes dir = le16s({0, -2896, -2896, 2048, -3547, 0, 0, 0, 0});
    dir.resize(32, 0);
    sd_append(b, stage);
    sd_append(b, dir);
    return b;
}

// The three addresses in each row are the colours, the matrices and the angles, with 0 for a block
// the site lacks. Their sizes are 12, 96 and 72 bytes, which is why DOVA's first site runs
// 0x801e47c0, 0x801e47cc, 0x801e482c and its second begins at 0x801e4874. Row order matters,
// because sd_stage_site_data numbers a stage's rows to vary their values.
const std::vector<sd_retarget_site> &sd_retarget_sites()
{
    static const std::vector<sd_retarget_site> sites = {
        {"NOMA", 0, 0, 0x801e2998u, 0x801e29f8u, 60, 0},
        {"NOMA", 1, 0, 0x801e2a40u, 0, 60, 0},
        {"DOVA", 0, 0x801e47c0u, 0x801e47ccu, 0x801e482cu, 60, 0},
        {"DOVA", 1, 0x801e4874u, 0x801e4880u, 0x801e48e0u, 60, 0},
        {"DOVA", 6, 0x801e4928u, 0x801e4934u, 0, 60, 0},
        {"TUPA", 0, 0x801e392cu, 0x801e3938u, 0, 60, 0},
        {"TUPA", 1, 0x801e3998u, 0x801e39a4u, 0x801e3a04u, 60, 0},
        {"LIRE", 1, 0x801e4dbcu, 0x801e4dc8u, 0x801e4e28u, 60, 0},
        {"BAZO", 1, 0, 0x801e356cu, 0, 60, 0},
        {"RUDA", 0, 0x801e4984u, 0x801e4990u, 0x801e49f0u, 60, 0},
        {"RUDA", 1, 0x801e4a38u, 0x801e4a44u, 0x801e4aa4u, 60, 0},
        {"GEMI", 3, 0x801e4518u, 0x801e4524u, 0x801e4584u, 60, 0x801e2f88u},
        {"GEMI", 2, 0x801e45ccu, 0x801e45d8u, 0x801e4638u, 60, 0x801e2f88u},
        {"OLWE", 4, 0, 0x801e4974u, 0, 4, 0},
        {"OLWE", 5, 0, 0x801e4a1cu, 0, 4, 0},
    };
    return sites;
}

// The numbers after the address are the count, the bytes per value and the step between values. A
// step above the width leaves gaps that another table may fill: walker_node and walker_row
// interleave, two bytes apart in the same 4-byte records.
const std::vector<sd_table_site> &sd_table_sites()
{
    static const std::vector<sd_table_site> sites = {
        {"LIRE", "pano_a_sprite_pos", 0x801e4ef4u, 4, 2, 2},   {"LIRE", "pano_a_sprite_uv", 0x801e4efcu, 8, 2, 2},
        {"LIRE", "pano_a_points", 0x801e4f0cu, 36, 2, 2},      {"LIRE", "pano_a_quad_idx", 0x801e4f54u, 20, 1, 1},
        {"LIRE", "pano_a_quad_row", 0x801e4f68u, 5, 1, 1},     {"LIRE", "pano_a_quad_uv", 0x801e4f70u, 20, 1, 2},
        {"LIRE", "pano_b_tile_pos", 0x801e4f98u, 8, 2, 2},     {"LIRE", "pano_b_sprite_pos", 0x801e4fa8u, 4, 2, 2},
        {"LIRE", "pano_b_sprite_uv", 0x801e4fb0u, 8, 2, 2},    {"LIRE", "pano_b_points", 0x801e4fc0u, 24, 2, 2},
        {"LIRE", "pano_b_quad_idx", 0x801e4ff0u, 16, 1, 1},    {"LIRE", "pano_b_quad_row", 0x801e5000u, 4, 1, 1},
        {"LIRE", "pano_b_quad_uv", 0x801e5004u, 16, 1, 2},     {"ZUT", "pano_a_points", 0x801e3fa4u, 54, 2, 2},
        {"ZUT", "pano_a_quad_idx", 0x801e4010u, 40, 1, 1},     {"ZUT", "pano_a_quad_row", 0x801e4038u, 20, 1, 1},
        {"ZUT", "pano_a_quad_rec", 0x801e404cu, 50, 2, 2},     {"ZUT", "pano_b_points", 0x801e40b0u, 48, 2, 2},
        {"ZUT", "pano_b_quad_idx", 0x801e4110u, 36, 1, 1},     {"ZUT", "pano_b_quad_row", 0x801e4134u, 18, 1, 1},
        {"ZUT", "pano_b_quad_rec", 0x801e4148u, 45, 2, 2},     {"DOVA", "pano_a_points", 0x801e4a44u, 28, 2, 2},
        {"DOVA", "pano_a_quad_idx", 0x801e4a7cu, 24, 1, 1},    {"DOVA", "pano_a_quad_row", 0x801e4a95u, 6, 1, 2},
        {"DOVA", "pano_a_quad_rec", 0x801e4aa0u, 30, 2, 2},    {"DOVA", "pano_b_points", 0x801e4adcu, 28, 2, 2},
        {"DOVA", "pano_b_quad_idx", 0x801e4b14u, 24, 1, 1},    {"DOVA", "pano_b_quad_row", 0x801e4b2du, 6, 1, 2},
        {"DOVA", "pano_b_quad_rec", 0x801e4b38u, 30, 2, 2},    {"DOVA", "clear_colours", 0x801e4b74u, 6, 2, 2},
        {"RUDA", "pano_na_points", 0x801e4bd4u, 12, 2, 2},     {"RUDA", "pano_na_quad_idx", 0x801e4becu, 8, 1, 1},
        {"RUDA", "pano_na_quad_row", 0x801e4bf4u, 2, 1, 1},    {"RUDA", "pano_nb_points", 0x801e4bf8u, 20, 2, 2},
        {"RUDA", "pano_nb_quad_idx", 0x801e4c20u, 16, 1, 1},   {"RUDA", "pano_nb_quad_row", 0x801e4c30u, 4, 1, 1},
        {"YUNS", "pano_a_points", 0x801e5d94u, 52, 2, 2},      {"YUNS", "pano_a_quad_idx", 0x801e5dfcu, 40, 1, 1},
        {"YUNS", "pano_a_quad_row", 0x801e5e24u, 10, 1, 1},    {"YUNS", "pano_b_points", 0x801e5e30u, 54, 2, 2},
        {"YUNS", "pano_b_quad_idx", 0x801e5e9cu, 40, 1, 1},    {"YUNS", "pano_b_quad_row", 0x801e5ec4u, 10, 1, 1},
        {"YUNS", "walker_node", 0x801e5b6cu, 12, 1, 4},        {"YUNS", "walker_row", 0x801e5b6eu, 12, 1, 4},
        {"YUNS", "walker_smoke_cell", 0x801e5b9cu, 64, 2, 2},  {"YUNS", "walker_cue", 0x801e5c1cu, 5, 2, 2},
        {"YUNS", "walker_flash_bk", 0x801e5ed0u, 3, 1, 1},     {"YUNS", "walker_flash_col", 0x801e5ed4u, 16, 2, 2},
    };
    return sites;
}

// Returns site.count values that depend only on the site's address and name, so any caller gets
// the same contents for the same site.
std::vector<int> sd_table_values(const sd_table_site &site)
{
    // The clear fade's three background colours, each a pair of 16-bit
    // values (red | green << 8, blue): night blue, violet, a dusk orange.
    if (std::strcmp(site.name, "clear_colours") == 0 && site.count == 6)
        return {16 | 12 << 8, 40, 72 | 24 << 8, 96, 150 | 60 << 8, 40};
    // Several stages use the same table name, so the address starts the seed to tell them apart.
    // Unsigned arithmetic lets the hash wrap harmlessly.
    std::uint32_t seed = site.address;
    for (const char *c = site.name; *c; c++)
        seed = seed * 31 + static_cast<std::uint8_t>(*c);
    std::vector<int> out;
    for (int k = 0; k < site.count; k++) {
        // 97 is odd, so it shares no factor with 256 or 4096 and a table repeats no value within
        // its first 256 entries.
        const std::uint32_t v = (seed >> 3) + static_cast<std::uint32_t>(k) * 97u;
        // Bytes cover 0 to 255. Wider values cover -1024 to 3071, returned as their 16-bit
        // pattern: a remainder of 24 becomes -1000, returned as 0xFC18.
        out.push_back(site.width == 1 ? static_cast<int>(v % 256) : (static_cast<int>(v % 4096) - 1024) & 0xFFFF);
    }
    return out;
}

// Collects the stage's pieces: retarget lights first, then the tables value by value. The stage
// number indexes the code list directly; a stage in neither list yields an empty result.
std::vector<sd_placed> sd_stage_site_data(int stage)
{
    std::vector<sd_placed> out;
    const char *code = SD_STAGE_CODES[stage];
    int row = 0;
    for (const sd_retarget_site &r : sd_retarget_sites()) {
        if (std::strcmp(r.code, code) != 0)
            continue;
        // Counts this stage's sites from 1, including those lacking some blocks, so each site's
        // lights differ from the last.
        row++;
        if (r.colour) {
            sd_bytes bk;
            for (int h = 0; h < 3; h++)
                for (int b = 0; b < 4; b++)
                    sd_put8(bk, b < 3 ? static_cast<std::uint32_t>(40 * row + 30 * h + 9 * b) & 0xFF : 0);
            out.push_back({r.colour, bk});
        }
        if (r.matrix) {
            sd_bytes m;
            for (int h = 0; h < 3; h++) {
                std::vector<int> v;
                for (int j = 0; j < 9; j++)
                    v.push_back(j % 4 == 0 ? 2048 + 256 * row + 64 * h : 16 * (j - 4) * row);
                // Site 2's second matrix (h = 1) has 2624 on its diagonal and, for example, -96 at
                // j = 1. Each matrix is then padded to 32 bytes, so the next starts where the
                // reader expects it.
                sd_bytes one = le16s(v);
                one.resize(32, 0);
                sd_append(m, one);
            }
            out.push_back({r.matrix, m});
        }
        if (r.euler) {
            sd_bytes e;
            for (int h = 0; h < 3; h++) {
                // Twelve values a row, with the triples at 0 and 8 as in the stage's own angles.
                // Site 1's first row holds 1008, 912, 8 and -200, -201, -202.
                std::vector<int> v(12, 0);
                // The retargets' lights stay above the floor too.
                const int e0[3] = {992 + 16 * row + 8 * h, 896 + 16 * row + 8 * h, 8 * row + 8 * h};
                for (int j = 0; j < 3; j++) {
                    v[static_cast<std::size_t>(j)] = e0[j];
                    v[static_cast<std::size_t>(8 + j)] = -(200 * row) + 50 * h - j;
                }
                sd_append(e, le16s(v));
            }
            out.push_back({r.euler, e});
        }
    }
    // GEMI's two tier-2 retargets share one beat word.
    if (std::strcmp(code, "GEMI") == 0)
        out.push_back({0x801e2f88u, le16s({24})});
    for (const sd_table_site &t : sd_table_sites()) {
        if (std::strcmp(t.code, code) != 0)
            continue;
        const std::vector<int> values = sd_table_values(t);
        for (int k = 0; k < t.count; k++) {
            // Each value is its own piece because the bytes between values can belong to another
            // table; one solid block would overwrite them. The third walker_node value goes to
            // 0x801e5b74, leaving walker_row's bytes alone.
            const std::uint32_t at = t.address + static_cast<std::uint32_t>(k * t.stride);
            if (t.width == 1)
                out.push_back({at, {static_cast<std::uint8_t>(values[static_cast<std::size_t>(k)])}});
            else
                out.push_back({at, le16s({values[static_cast<std::size_t>(k)]})});
        }
    }
    return out;
}

// Fills the three option pages and their texts in each language. The pages share one layout and
// differ only in colour, row and state counts, icon record and wording.
sd_opt_design sd_option_design()
{
    sd_opt_design d{};
    static const char *const TITLES[3][SD_LANGUAGES] = {
        {"OPTIONS", "REGLAGES", "OPTIONEN", "OPZIONI", "OPCIONES"},
        {"SOUND", "SON", "KLANG", "SUONO", "SONIDO"},
        {"SCREEN", "ECRAN", "BILD", "SCHERMO", "PANTALLA"},
    };
    // Pages with fewer rows than SD_OPT_ROWS leave null pointers at the end of each list. ROWS
    // stops the copying before them, so its counts must match the labels given here.
    static const char *const LABELS[3][SD_LANGUAGES][SD_OPT_ROWS] = {
        {{"SOUND", "SCREEN", "GAME", "EXIT"},
         {"SON", "ECRAN", "JEU", "SORTIE"},
         {"KLANG", "BILD", "SPIEL", "ENDE"},
         {"SUONO", "SCHERMO", "GIOCO", "ESCI"},
         {"SONIDO", "PANTALLA", "JUEGO", "SALIR"}},
        {{"MONO", "LEVEL", "BALANCE", "MUSIC TEST", "SOUND TEST", "BACK"},
         {"MONO", "NIVEAU", "BALANCE", "TEST MUSIQUE", "TEST SON", "RETOUR"},
         {"MONO", "PEGEL", "BALANCE", "MUSIKTEST", "KLANGTEST", "ZURUECK"},
         {"MONO", "LIVELLO", "BILANCIO", "PROVA MUSICA", "PROVA SUONO", "INDIETRO"},
         {"MONO", "NIVEL", "BALANCE", "PRUEBA MUSICA", "PRUEBA SONIDO", "VOLVER"}},
        {{"POSITION", "SIZE", "BACK"},
         {"POSITION", "TAILLE", "RETOUR"},
         {"POSITION", "GROESSE", "ZURUECK"},
         {"POSIZIONE", "MISURA", "INDIETRO"},
         {"POSICION", "TAMANO", "VOLVER"}},
    };
    static const char *const ON_OFF[SD_LANGUAGES][2] = {
        {"OFF", "ON"}, {"NON", "OUI"}, {"AUS", "AN"}, {"NO", "SI"}, {"NO", "SI"}};
    static const char *const TRACK[SD_LANGUAGES] = {"TRACK", "PISTE", "STUECK", "BRANO", "PISTA"};
    static const char *const SOUND[SD_LANGUAGES] = {"TONE", "SON", "KLANG", "SUONO", "SONIDO"};
    static const int ROWS[3] = {4, 6, 3}, STATES[3] = {4, 8, 3}, ICON_RECORD[3] = {1, 4, 10};
    static const std::uint8_t RGB[3][3] = {{40, 48, 96}, {72, 32, 80}, {32, 80, 64}};
    for (int p = 0; p < 3; p++) {
        sd_opt_page &pg = d.params.page[p];
        pg.x = 64;
        pg.y = 24;
        pg.w = 384;
        pg.h = 208;
        for (int c = 0; c < 3; c++)
            pg.rgb[c] = RGB[p][c];
        pg.title_x = 80;
        pg.title_y = 32;
        pg.row_x = 120;
        pg.row_y = 64;
        // The longest page has six rows, the last at 64 + 5 * 20 = 164, well inside the frame that
        // ends at 232.
        pg.row_step = 20;
        pg.value_x = 320;
        pg.rows = static_cast<std::uint8_t>(ROWS[p]);
        pg.states = static_cast<std::uint8_t>(STATES[p]);
        pg.icon_u = 0;
        pg.icon_v = 192;
        pg.icon_w = 16;
        pg.icon_h = 16;
        pg.bar_u = 64;
        pg.bar_v = 224;
        pg.bar_w = 120;
        pg.bar_h = 16;
        pg.bar_record = 0;
        pg.icon_record = static_cast<std::uint8_t>(ICON_RECORD[p]);
        for (int l = 0; l < SD_LANGUAGES; l++) {
            d.titles[p][l] = TITLES[p][l];
            for (int r = 0; r < ROWS[p]; r++)
                d.labels[p][l][r] = LABELS[p][l][r];
        }
    }
    for (int l = 0; l < SD_LANGUAGES; l++) {
        d.on_off[l][0] = ON_OFF[l][0];
        d.on_off[l][1] = ON_OFF[l][1];
        d.track_word[l] = TRACK[l];
        // Numbers the names from 01 to 37 after the language's own word, as in TONE 01. The
        // longest takes nine characters, so the buffer has room.
        for (int k = 0; k < 37; k++) {
            char name[24];
            std::snprintf(name, sizeof name, "%s %02d", SOUND[l], k + 1);
            d.sound_names[l][k] = name;
        }
    }
    for (int j = 0; j < 12; j++) {
        d.params.track_labels[j] = static_cast<std::uint8_t>(1 + j % 2);
        // Steps of 5 modulo 16 give twelve different values: 3, 8, 13, 2 and so on.
        d.track_xa[j] = static_cast<std::uint8_t>((j * 5 + 3) % 16);
    }
    d.params.label_u = 128;
    d.params.label_v = 160;
    d.params.label_w = 48;
    d.params.label_h = 12;
    d.params.label_x = 160;
    d.params.label_y = 116;
    d.params.label_palette = 0x208;
    d.params.name_x = 200;
    d.params.name_y = 180;
    d.params.cursor_x = 100;
    return d;
}

// Builds the 66 entries as 36 moves followed by 30 poses, then the screen's positions and its
// labels.
sd_view_design sd_view_design_of()
{
    sd_view_design v{};
    for (int i = 0; i < 66; i++) {
        char name[16];
        // The numbering restarts at the poses: i = 36 becomes POSE 01 and i = 65 POSE 30.
        std::snprintf(name, sizeof name, i < 36 ? "MOVE %02d" : "POSE %02d", i < 36 ? i + 1 : i - 35);
        v.names[i] = name;
        // Moves keep their index, while poses run from 100 to 129, so the two ranges cannot
        // collide.
        v.moves[i] = static_cast<std::uint8_t>(i < 36 ? i : 100 + (i - 36));
        // Moves last 4 beats up to index 28 and 8 from 29 to 35; poses cycle through 0, 4 and 8.
        v.beats[i] = static_cast<std::uint8_t>(i < 29 ? 4 : i < 36 ? 8 : (i % 3) * 4);
    }
    static const std::uint8_t PRESETS[8] = {1, 3, 5, 8, 12, 17, 23, 30};
    // The copy takes its size from the source, so the field must hold at least these eight bytes;
    // the camera copy below works the same way.
    std::memcpy(v.presets, PRESETS, sizeof PRESETS);
    v.x_label = 352;
    v.x_display = 72;
    v.x_cross = 336;
    v.x_onoff = 228;
    v.x_onoff_free = 240;
    static const std::int16_t CAMERA[10] = {24, 208, 140, 208, 332, 208, 140, 200, 332, 200};
    std::memcpy(v.camera, CAMERA, sizeof CAMERA);
    // The second row's texts are number formats: a translation must keep the %2d.
    static const char *const LABELS[12][SD_LANGUAGES] = {
        {"PATH", "CHEMIN", "WEG", "PERCORSO", "CAMINO"},
        {"NO.%2d", "NO.%2d", "NR.%2d", "N.%2d", "N.%2d"},
        {"TEMPO", "TEMPO", "TEMPO", "TEMPO", "TEMPO"},
        {"VIEW", "VUE", "SICHT", "VISTA", "VISTA"},
        {"SHUFFLE", "HASARD", "ZUFALL", "CASO", "AZAR"},
        {"VIEW", "VUE", "SICHT", "VISTA", "VISTA"},
        {"STEP", "PAS", "SCHRITT", "PASSO", "PASO"},
        {"MENU", "MENU", "MENUE", "MENU", "MENU"},
        {"OK", "OK", "OK", "OK", "OK"},
        {"FAR", "LOIN", "FERN", "LONTANO", "LEJOS"},
        {"NEAR", "PRES", "NAH", "VICINO", "CERCA"},
        {"BACK", "RETOUR", "ZURUECK", "INDIETRO", "VOLVER"},
    };
    for (int k = 0; k < 12; k++)
        for (int l = 0; l < SD_LANGUAGES; l++)
            v.labels[k][l] = LABELS[k][l];
    return v;
}

sd_credits_design sd_credits_design_of()
{
    sd_credits_design c{};
    for (int k = 0; k < 96; k++)
        sd_credit_glyph(k, c.glyphs[k]);
    for (int k = 0; k < 45; k++) {
        // 9 and 5 share no factor, so the 45 steps visit each point of a 9 x 5 grid exactly once,
        // from -4 to 4 across and -2 to 2 down. Step 10 gives -3, -2.
        c.emblem[k][0] = static_cast<std::int8_t>(k % 9 - 4);
        c.emblem[k][1] = static_cast<std::int8_t>(k % 5 - 2);
    }
    static const char *const LINES[] = {"RIVOMBALATERO",
                                        "Sample Disc",
                                        "",
                                        "Made by its generator",
                                        "from shapes, tones and ramps",
                                        "",
                                        "Letters",
                                        "dots joined into strokes",
                                        "",
                                        "Pictures",
                                        "checks, bands and discs",
                                        "",
                                        "Music",
                                        "click tracks and simple tunes",
                                        "",
                                        "Dancers",
                                        "flat boxes in two costumes",
                                        "",
                                        "Stages",
                                        "twelve rooms of ramps",
                                        "",
                                        "Movies",
                                        "a few seconds of squares",
                                        "",
                                        "No part of any game",
                                        "for the engine's tests",
                                        "",
                                        "Thank you for dancing"};
    // The roll scrolls a pixel a tick from the bottom of the screen: the
    // first line comes up at once after a cleared run, and 600 ticks in
    // (where the command line opens the roll) the later lines stand on
    // screen. The pen moves 10 pixels a character from x 162 + the line's
    // x, so a line of n characters is centred on the picture box at 256.
    int y = 0;
    for (const char *line : LINES) {
        // Eleven characters give x = 39: the pen starts at 201 and covers 110 pixels, centred on
        // 256. Lines over 18 characters give a negative x, so the field must be signed.
        if (*line)
            c.lines.push_back({static_cast<std::int16_t>(94 - 5 * static_cast<int>(std::strlen(line))),
                               static_cast<std::uint16_t>(y), line});
        // The pen moves down even when a line made no entry, which is how the gaps between
        // sections arise.
        y += 24;
    }
    return c;
}
