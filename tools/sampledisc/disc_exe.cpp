// The boot executable: rule, camera, chart, file-name, text and HUD tables at
// their PAL addresses, an entry loop, the stage volume routine and the game
// code the build linked (disc_guest.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "game/dancer_rules.h"
#include "sampledisc/design_ascii.h"
#include "sampledisc/design_hud.h"
#include "sampledisc/design_icon.h"
#include "sampledisc/design_loading.h"
#include "sampledisc/disc.h"

namespace {

// Where tables whose place nothing fixes go: a free stretch of the data.
constexpr std::uint32_t POOL = 0x8005A000;
constexpr std::uint32_t POOL_END = 0x80060000;

struct writer {
    sd_exe exe;

    void bytes(std::uint32_t at, const sd_bytes &b, const char *name) { sd_exe_place_bytes(&exe, at, b, name, false); }
    std::uint32_t pool(const sd_bytes &b) { return sd_exe_pool(&exe, b.data(), b.size(), 4, nullptr); }
    std::uint32_t text(const char *s) { return sd_exe_pool_string(&exe, s); }
};

// A step list: its first byte, the steps, the 0xFF end.
sd_bytes step_list(int n, const std::vector<int> &steps)
{
    sd_bytes b;
    sd_put8(b, static_cast<std::uint32_t>(n));
    for (int s : steps)
        sd_put8(b, static_cast<std::uint32_t>(s));
    sd_put8(b, 0xFF);
    return b;
}

// The languages' words, English first.
const char *const MISS[SD_LANGS] = {"MISS", "RATE", "FEHLER", "MANCATO", "FALLO"};
const char *const DANCING[SD_LANGS] = {"DANCING", "DANSE", "TANZ", "BALLO", "BAILE"};
const char *const WRONG[SD_LANGS] = {"WRONG STEP", "MAUVAIS PAS", "FALSCH", "PASSO ERRATO", "PASO ERRONEO"};
const char *const PUSH[SD_LANGS] = {"PRESS START", "APPUYEZ SUR START", "START DRUECKEN", "PREMI START", "PULSA START"};
const char *const DEMO[SD_LANGS] = {"DEMO", "DEMONSTRATION", "VORFUEHRUNG", "DIMOSTRAZIONE", "DEMOSTRACION"};
const char *const STAGE_WORD[SD_LANGS] = {"STAGE", "SCENE", "BUEHNE", "PALCO", "ESCENA"};
constexpr std::uint8_t WORD_COLUMN[SD_LANGS] = {20, 19, 18, 20, 19};
constexpr std::uint8_t NUMBER_COLUMN[SD_LANGS] = {28, 29, 30, 28, 29};

// MIPS words: `addiu rt, zero, imm`, `bne rs, rt, offset`.
std::uint32_t li(int rt, int imm)
{
    return 0x24000000u | static_cast<std::uint32_t>(rt) << 16 | (static_cast<std::uint32_t>(imm) & 0xFFFF);
}
std::uint32_t bne(int rs, int rt, int offset)
{
    return 0x14000000u | static_cast<std::uint32_t>(rs) << 21 | static_cast<std::uint32_t>(rt) << 16 |
           (static_cast<std::uint32_t>(offset) & 0xFFFF);
}

// The two stages whose alternate song plays at another CD volume than the
// usual 0xe1, and those volumes.
constexpr int ALT_STAGE_A = 3, ALT_VOLUME_A = 0xB0;
constexpr int ALT_STAGE_B = 7, ALT_VOLUME_B = 0xC8;

void code(writer &w, sd_exe_build *out)
{
    // The entry: a loop on itself (the engine never runs it).
    sd_bytes start;
    sd_put32(start, 0x08000000u | (SD_EXE_BASE >> 2 & 0x03FFFFFF)); // j start
    sd_put32(start, 0);
    w.bytes(SD_EXE_BASE, start, nullptr);
    w.exe.symbols.push_back({"start", SD_EXE_BASE, 8, true});
    // stage_alt_volume(a0 = stage id) -> v0 = the alternate song's volume.
    constexpr int A0 = 4, V0 = 2, V1 = 3;
    const std::uint32_t words[] = {
        li(V0, ALT_STAGE_A),   // 0x80025404
        bne(A0, V0, 2),        // to 0x80025414
        li(V1, 0xE1),          // the usual volume (delay slot)
        li(V1, ALT_VOLUME_A),  // 0x80025410
        li(V0, ALT_STAGE_B),   // 0x80025414
        bne(A0, V0, 2),        // to 0x80025424
        0,                     // nop
        li(V1, ALT_VOLUME_B),  // 0x80025420
        0x03E00008,            // jr ra
        0x00601021,            // move v0, v1 (delay slot)
    };
    sd_bytes r;
    for (std::uint32_t word : words)
        sd_put32(r, word);
    sd_exe_place_bytes(&w.exe, 0x80025404, r, "stage_alt_volume", true);
    for (int s = 0; s < SD_STAGES; s++)
        out->alt_volume[s] = s == ALT_STAGE_B ? ALT_VOLUME_B : s == ALT_STAGE_A ? ALT_VOLUME_A : 0xE1;
}

void camera(writer &w)
{
    // Seven camera table rows: a key count, then 16 keys of length (ticks),
    // roll, eye x, y, z and two spare bytes.
    sd_bytes rows;
    for (int r = 0; r < 7; r++) {
        sd_bytes row;
        const int keys = 4 + r % 5;
        sd_put16(row, static_cast<std::uint32_t>(keys));
        for (int k = 0; k < 16; k++) {
            const bool used = k < keys;
            const double a = (r * 500 + k * 300) * 6.283185307179586 / 4096;
            sd_put16(row, used ? static_cast<std::uint32_t>(20 + 10 * ((r + k) % 4)) : 0);
            sd_put16(row, used ? static_cast<std::uint16_t>(static_cast<std::int16_t>(30 * (k % 3 - 1))) : 0);
            sd_put16(row, used ? static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(3000 * std::sin(a)))) : 0);
            sd_put16(row, used ? static_cast<std::uint16_t>(static_cast<std::int16_t>(-600 - 50 * k)) : 0);
            sd_put16(row, used ? static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(3000 * std::cos(a)))) : 0);
            sd_put16(row, 0);
        }
        sd_append(rows, row);
    }
    w.bytes(0x80051590, rows, "camera_rows");
    sd_bytes eye, target;
    for (int v : {0, 752, 4000})
        sd_put32(eye, static_cast<std::uint32_t>(v));
    for (int v : {0, 752, 0})
        sd_put32(target, static_cast<std::uint32_t>(v));
    w.bytes(0x80051AE0, eye, "camera_neutral_eye");
    w.bytes(0x80051AF0, target, "camera_neutral_target");
    // The finale's beat timeline, 81 pairs for a 16-beat span of 368 ticks.
    sd_bytes timeline;
    const std::uint32_t n = 368;
    for (std::uint32_t i = 0; i < 81; i++) {
        const std::uint32_t s = 2 * n * i;
        const std::uint32_t a = (4 * n + s / 4) / 16, b = (4 * n + (n + s) / 4) / 16;
        sd_put16(timeline, a > 65535 ? 65535 : a);
        sd_put16(timeline, b > 65535 ? 65535 : b);
    }
    w.bytes(0x80051B00, timeline, "camera_timeline");
    // The sine table: 5120 entries (a turn and a quarter) of 4096 x sin.
    sd_bytes sine;
    for (int i = 0; i < 5120; i++)
        sd_put16(sine, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::sin(i * 6.283185307179586 / 4096) * 4096))));
    w.bytes(0x80051CC8, sine, "sine_table");
    // The arctangent of i / 1024 in 4096ths of a turn.
    sd_bytes atan;
    for (int i = 0; i <= 1024; i++)
        sd_put16(atan, static_cast<std::uint32_t>(std::lround(std::atan(i / 1024.0) * 4096 / 6.283185307179586)));
    w.bytes(0x800608F8, atan, "arctan_table");
}

void charts(writer &w)
{
    sd_bytes table;
    for (int c = 0; c < SD_CHARTS; c++) {
        sd_song s;
        sd_song_plan(sd_chart_song(c), &s);
        sd_bytes chart;
        for (int v : {s.start_tick, s.total_ticks, s.beats, s.lead_in})
            sd_put16(chart, static_cast<std::uint32_t>(v));
        for (std::uint16_t code : s.codes)
            sd_put16(chart, code);
        sd_put16(chart, 0xFFFF);
        sd_put32(table, w.pool(chart));
    }
    w.bytes(0x80051530, table, "chart_table");
    sd_bytes lengths;
    for (int i = 0; i < SD_SONGS; i++) {
        sd_song s;
        sd_song_plan(i, &s);
        sd_put32(lengths, static_cast<std::uint32_t>(s.seconds));
    }
    w.bytes(0x80059C40, lengths, "song_lengths");
}

void rules(writer &w)
{
    sd_bytes ladder;
    static const int LADDER[4][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0},
                                      {12, 3, 5, 7, 9, 11, 1, 2, 4, 6, 8, 10},
                                      {13, 2, 4, 6, 8, 10, 12, 1, 3, 5, 7, 9},
                                      {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 12}};
    for (const auto &row : LADDER)
        for (int d : row)
            sd_put8(ladder, static_cast<std::uint32_t>(d));
    w.bytes(0x80054CE8, ladder, "ladder");
    sd_bytes idle, attack, wins, scale, names, name_x;
    for (int d = 0; d < SD_DANCERS; d++) {
        for (int k = 0; k < 8; k++)
            sd_put8(idle, static_cast<std::uint32_t>((d + 7 * k) % 60));
        sd_put8(attack, static_cast<std::uint32_t>(50 + d % 10));
        sd_put8(attack, d == 13 ? 0xFF : static_cast<std::uint32_t>(d % 4));
        sd_put16(wins, 0x300 + static_cast<std::uint32_t>(d));
        sd_put8(scale, 124 + static_cast<std::uint32_t>(d % 5) * 3);
        sd_put32(names, w.text(SD_DANCER_NAMES[d]));
        // Player two's name ends where player one's begins from the other
        // edge (24 from it), clear of player two's gauge: the offset from
        // the plate's x (360) by the name's width in the HUD's letters.
        int width = 0;
        for (const char *c = SD_DANCER_NAMES[d]; *c; c++)
            width += sd_ascii_width(2, static_cast<unsigned char>(*c) - 0x20) + 1;
        const int offset = std::min(127, std::max(-128, 512 - 24 - 360 - width));
        sd_put8(name_x, static_cast<std::uint32_t>(static_cast<std::uint8_t>(offset)));
    }
    w.bytes(0x80054D18, idle, "idle_anim");
    w.bytes(0x80054FCC, attack, "attack_anim");
    w.bytes(0x80054F90, wins, "win_reaction");
    w.bytes(0x80055950, scale, "dancer_scale");
    w.bytes(0x80054D98, names, "hud_names");
    w.bytes(0x80054DD0, name_x, "name_x_p1");
    sd_bytes thresh, combo, slot, signature;
    for (int v : SD_LEVEL_THRESH)
        sd_put16(thresh, static_cast<std::uint32_t>(v));
    w.bytes(0x80054F80, thresh, "level_thresh");
    for (int k = 0; k < 10; k++)
        sd_put16(combo, 0x200 + static_cast<std::uint32_t>(k));
    w.bytes(0x80054FAC, combo, "combo_effect");
    for (std::uint8_t v : SD_SLOT_MASK)
        sd_put8(slot, v);
    w.bytes(0x80055024, slot, "slot_mask");
    for (int r = 0; r < 5; r++)
        for (int k = 0; k < 3; k++)
            sd_put8(signature, static_cast<std::uint32_t>(29 + r + k));
    w.bytes(0x80054E20, signature, "signature");
    // The moves' rows and step lists. The same rows fill the tables from
    // which the matcher lists are made as the engine makes them for a
    // dancer without lists of its own, so that what the prompts show is
    // what the lists match.
    auto t = std::make_unique<velk_game_tables>();
    auto fill = [](velk_move_row *row, velk_step_list *list, const sd_move &m) {
        row->enth = static_cast<std::int16_t>(m.enth);
        row->score = static_cast<std::int16_t>(m.score);
        list->n = static_cast<std::uint8_t>(m.n);
        list->count = static_cast<std::uint8_t>(m.steps.size());
        for (std::size_t j = 0; j < m.steps.size(); j++)
            list->steps[j] = static_cast<std::uint8_t>(m.steps[j]);
    };
    // Step lists placed once, by their bytes: a record that holds a move's
    // steps points at the move's list.
    std::map<sd_bytes, std::uint32_t> placed;
    auto list_at = [&](int n, const std::uint8_t *steps, int count) {
        const sd_bytes b = step_list(n, std::vector<int>(steps, steps + count));
        const auto it = placed.find(b);
        if (it != placed.end())
            return it->second;
        return placed[b] = w.pool(b);
    };
    sd_bytes moves;
    for (int i = 0; i < VELK_MOVES; i++) {
        const sd_move &m = sd_moves()[static_cast<std::size_t>(i)];
        fill(&t->moves[i], &t->move_steps[i], m);
        sd_put16(moves, static_cast<std::uint32_t>(m.enth));
        sd_put16(moves, static_cast<std::uint32_t>(m.score));
        sd_put32(moves, list_at(m.n, t->move_steps[i].steps, t->move_steps[i].count));
    }
    w.bytes(0x80056754, moves, "moves");
    // The free section's prompt before any move: the first move.
    w.bytes(0x80055A98, step_list(sd_moves()[1].n, sd_moves()[1].steps), "dummy_steps");
    // Each dancer's own twelve moves, and its matcher lists of the free
    // sections (the shared moves, the attack and the dodge) and of its
    // turns (its twelve moves): ten slots, absent ones 0xFFFFFFFF, each a
    // list of {steps, code} records opened by a decoy (code -1).
    auto set_bytes = [&](const velk_matcher_set &set) {
        sd_bytes slots;
        for (const velk_matcher_slot &sl : set.slots) {
            if (!sl.present) {
                sd_put32(slots, 0xFFFFFFFF);
                continue;
            }
            sd_bytes records;
            for (int r = 0; r < sl.count; r++) {
                const velk_matcher_record &rec = sl.records[r];
                sd_put32(records, list_at(rec.n, rec.steps, rec.count));
                sd_put32(records, static_cast<std::uint32_t>(rec.code));
            }
            sd_put32(records, 0);
            sd_put32(records, 0);
            sd_put32(slots, w.pool(records));
        }
        return w.pool(slots);
    };
    velk_matcher_set set{};
    velk_rules_derive_free(t.get(), &set);
    const std::uint32_t free_set = set_bytes(set);
    sd_bytes movesets, free_lists, turn_lists;
    for (int d = 0; d < SD_DANCERS; d++) {
        sd_bytes rows;
        for (int k = 0; k < VELK_MOVESET_ROWS; k++) {
            const sd_move &m = sd_moveset(d)[static_cast<std::size_t>(k)];
            fill(&t->moveset[d][k], &t->moveset_steps[d][k], m);
            sd_put16(rows, static_cast<std::uint32_t>(m.enth));
            sd_put16(rows, static_cast<std::uint32_t>(m.score));
            sd_put32(rows, list_at(m.n, t->moveset_steps[d][k].steps, t->moveset_steps[d][k].count));
        }
        sd_put32(movesets, w.pool(rows));
        velk_rules_derive_turn(t.get(), d, &set);
        sd_put32(free_lists, free_set);
        sd_put32(turn_lists, set_bytes(set));
    }
    w.bytes(0x80056D64, movesets, "movesets");
    w.bytes(0x80056CF4, free_lists, "free_lists");
    w.bytes(0x80056D2C, turn_lists, "turn_lists");
    // Per language: the miss word, the practice screen's "dancing" and
    // "wrong input" messages (12 bytes a language), and the miss word's x.
    sd_bytes messages, miss_x;
    for (int l = 0; l < SD_LANGS; l++) {
        sd_put32(messages, w.text(MISS[l]));
        sd_put32(messages, w.text(DANCING[l]));
        sd_put32(messages, w.text(WRONG[l]));
        sd_put16(miss_x, static_cast<std::uint32_t>(108 - 2 * static_cast<int>(std::strlen(MISS[l])) + 8));
    }
    w.bytes(0x80054FE8, messages, "miss_words");
    w.bytes(0x80054D88, miss_x, "miss_x");
}

void moves_to_clips(writer &w)
{
    // The move id -> clip tables, the same for every dancer: clip indices
    // of a dancer's clip archive (60 is the fallback).
    sd_bytes commands, alternates, solos, states, first, second;
    for (int i = 0; i < 36; i++)
        sd_put8(commands, static_cast<std::uint32_t>(10 + i));
    for (int r = 0; r < 15; r++) {
        sd_put8(alternates, static_cast<std::uint32_t>(10 + r));
        sd_put8(alternates, static_cast<std::uint32_t>(46 + r % 10));
        sd_put8(alternates, 60);
        sd_put8(alternates, static_cast<std::uint32_t>(61 + r % 3));
    }
    for (int k = 0; k < 9; k++)
        sd_put8(solos, static_cast<std::uint32_t>(20 + k));
    for (int k = 0; k < 80; k++)
        sd_put8(states, static_cast<std::uint32_t>(sd_state_clip(100 + k)));
    for (int k = 0; k < 8; k++) {
        sd_put8(first, static_cast<std::uint32_t>(30 + k));
        sd_put8(second, static_cast<std::uint32_t>(38 + k));
    }
    w.bytes(0x80055884, commands, "move_commands");
    w.bytes(0x800558A8, alternates, "move_alternates");
    w.bytes(0x800558E4, solos, "move_solos");
    w.bytes(0x800558F0, states, "move_states");
    w.bytes(0x80055940, first, "move_pairs_first");
    w.bytes(0x80055948, second, "move_pairs_second");
}

// Disc paths as the executable spells them: backslashes between folders.
std::uint32_t path_text(writer &w, const std::string &path)
{
    std::string s = path;
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return w.text(s.c_str());
}

void files(writer &w)
{
    static const char *const TEX[4] = {"texture_files_a1", "texture_files_a2", "texture_files_b1", "texture_files_b2"};
    static const char *const MESH[4] = {"mesh_files_a1", "mesh_files_a2", "mesh_files_b1", "mesh_files_b2"};
    for (int k = 0; k < 4; k++) {
        sd_bytes tex, mesh;
        for (int d = 0; d < SD_DANCERS; d++) {
            sd_put32(tex, path_text(w, sd_dancer_texture_path(d, k / 2, k % 2)));
            sd_put32(mesh, path_text(w, sd_dancer_mesh_path(d, k / 2)));
        }
        w.bytes(0x80059510 + 0x38 * static_cast<std::uint32_t>(k), tex, TEX[k]);
        w.bytes(0x80059970 + 0x38 * static_cast<std::uint32_t>(k), mesh, MESH[k]);
    }
    sd_bytes stages, volume, announce;
    for (int s = 0; s < SD_STAGES; s++) {
        sd_put32(stages, path_text(w, sd_stage_path(s)));
        sd_put8(volume, 0x48 + 4 * static_cast<std::uint32_t>(s));
    }
    w.bytes(0x80059A50, stages, "stage_files");
    w.bytes(0x80054FC0, volume, "stage_volume");
    for (int d = 0; d < SD_DANCERS; d++) {
        sd_put16(announce, sd_announce_cue(d, 0));
        sd_put16(announce, sd_announce_cue(d, 1));
    }
    w.bytes(0x80059BD0, announce, "announce_cues");
}

void front_end(writer &w)
{
    sd_bytes push, demo, stage, wcol, ncol;
    for (int l = 0; l < SD_LANGS; l++) {
        sd_put32(push, w.text(PUSH[l]));
        sd_put32(demo, w.text(DEMO[l]));
        sd_put32(stage, w.text(STAGE_WORD[l]));
        sd_put8(wcol, WORD_COLUMN[l]);
        sd_put8(ncol, NUMBER_COLUMN[l]);
    }
    w.bytes(0x80055810, push, "push_start_words");
    w.bytes(0x800555C0, demo, "demo_words");
    w.bytes(0x80055824, stage, "stage_words");
    w.bytes(0x80059B84, wcol, "stage_word_column");
    w.bytes(0x80059B8C, ncol, "stage_number_column");
}

// The HUD's cells on its sheet (sd_hud_cells): per-language rows of 8 bytes
// (one column a language, every language the same words), the digits, the
// stock icon frames, the combo cells and every dancer's name word.
void hud(writer &w)
{
    const sd_hud_sheet_cells &c = sd_hud_cells();
    auto rows = [](std::initializer_list<int> values) {
        sd_bytes b;
        for (int v : values)
            for (int l = 0; l < 8; l++)
                sd_put8(b, l < SD_LANGS ? static_cast<std::uint32_t>(v) : 0);
        return b;
    };
    sd_bytes cells;
    sd_append(cells, rows({c.draw.u, c.draw.v, c.draw.w, c.draw.h}));
    sd_append(cells, rows({c.game_over.w}));
    sd_append(cells, rows({c.you_lose.u, c.you_lose.v, c.you_lose.w}));
    sd_append(cells, rows({c.ready.v, c.ready.w, c.ready.h, c.go.u, c.go.v, c.go.w}));
    sd_append(cells, rows({c.cont.u, c.cont.v, c.cont.w, c.cont_row}));
    w.bytes(0x80054E30, cells, "word_cells");
    w.bytes(0x80054F20, rows({c.wins.u, c.wins.v, c.wins.w, c.wins.h}), "wins_cells");
    w.bytes(0x80054F40, rows({c.stage.u, c.stage.v, c.stage.w, c.stage.h, c.round_row}), "stage_cells");
    sd_bytes cu, cw, ru, rw;
    for (int k = 0; k < 10; k++) {
        sd_put8(cu, static_cast<std::uint32_t>(c.cont_digit_u[k]));
        sd_put8(cw, static_cast<std::uint32_t>(c.cont_digit_w[k]));
        sd_put8(ru, static_cast<std::uint32_t>(c.round_digit_u[k]));
        sd_put8(rw, static_cast<std::uint32_t>(c.round_digit_w[k]));
    }
    w.bytes(0x80054EC0, cu, "continue_digit_u");
    w.bytes(0x80054ECC, cw, "continue_digit_w");
    w.bytes(0x80054F68, ru, "round_digit_u");
    w.bytes(0x80054F74, rw, "round_digit_w");
    w.bytes(0x80054D94, sd_bytes(c.stock_frames, c.stock_frames + 4), "stock_frames");
    sd_bytes combo;
    for (const sd_hud_cell &k : c.combo)
        for (int v : {k.u, k.v, k.w, k.h})
            sd_put8(combo, static_cast<std::uint32_t>(v));
    w.bytes(0x80054E04, combo, "combo_cells");
    sd_bytes words;
    for (int d = 0; d < SD_DANCERS; d++) {
        int u, v, width;
        sd_name_word_cell(d, &u, &v, &width);
        // u, v, the texture entry (the archive's entry is this + 3), the palette row, the width:
        // the word is the picture after the overlay and the dancer's three own pictures.
        for (int b : {u, v, SD_LOADING_PICTURES + 4 - 3, 1, width})
            sd_put8(words, static_cast<std::uint32_t>(b));
    }
    w.bytes(0x80054ED8, words, "name_words");
}

// The practice screens' words per language (a table of text pointers each)
// and their x positions (a 16-bit value a language, ten bytes a row), with
// the battle pause's window numbers (its words are the practice's retry and
// quit).
void practice(writer &w)
{
    struct words {
        std::uint32_t at;
        const char *text[SD_LANGS];
    };
    const words tables[] = {
        {0x8005567C, {"PRACTICE", "ENTRAINEMENT", "TRAINING", "ALLENAMENTO", "PRACTICA"}},
        {0x80055690, {"SELECT LEVEL", "CHOIX DU NIVEAU", "STUFE WAEHLEN", "SCEGLI LIVELLO", "ELIGE NIVEL"}},
        {0x800556A8, {"RESULT", "RESULTAT", "ERGEBNIS", "RISULTATO", "RESULTADO"}},
        {0x800556BC, {"DANCE SCORE", "SCORE DANSE", "TANZPUNKTE", "PUNTI BALLO", "PUNTOS BAILE"}},
        {0x800556D0, {"DANCE RATE", "TAUX DANSE", "TANZQUOTE", "TASSO BALLO", "TASA BAILE"}},
        {0x800556E4, {"FINISH", "FINAL", "ABSCHLUSS", "FINALE", "FINAL"}},
        {0x800556F8, {"TOTAL", "TOTAL", "GESAMT", "TOTALE", "TOTAL"}},
        {0x800555D4, {"RETRY", "REJOUER", "NOCHMAL", "RIPROVA", "REINTENTAR"}},
        {0x800555AC, {"QUIT", "QUITTER", "ENDE", "ESCI", "SALIR"}},
        {0x800555E8, {"LEVEL", "NIVEAU", "STUFE", "LIVELLO", "NIVEL"}},
        {0x800555FC, {"POINTS", "POINTS", "PUNKTE", "PUNTI", "PUNTOS"}},
        {0x80055610, {"REST", "RESTE", "REST", "RESTO", "RESTO"}},
        {0x80055628, {"LEVEL UP!", "NIVEAU +1!", "STUFE HOCH!", "LIVELLO SU!", "SUBE NIVEL!"}},
        {0x80055648, {"MAX LEVEL", "NIVEAU MAX", "MAX STUFE", "LIVELLO MAX", "NIVEL MAX"}},
        {0x80055668, {"GREAT!", "SUPER!", "KLASSE!", "GRANDE!", "GENIAL!"}},
    };
    static const char *const names[] = {"practice_title", "practice_select", "practice_result",
                                        "practice_dance_score", "practice_dance_rate", "practice_finish",
                                        "practice_total", "retry_words", "quit_words", "practice_level",
                                        "practice_points", "practice_rest", "practice_level_up",
                                        "practice_max_level", "practice_great"};
    int k = 0;
    for (const words &t : tables) {
        sd_bytes b;
        for (int l = 0; l < SD_LANGS; l++)
            sd_put32(b, w.text(t.text[l]));
        w.bytes(t.at, b, names[k++]);
    }
    auto row = [](int value) {
        sd_bytes b;
        for (int l = 0; l < SD_LANGS; l++)
            sd_put16(b, static_cast<std::uint32_t>(value) & 0xFFFF);
        return b;
    };
    // Title, select, result title, retry, quit, the highlight's width.
    const int words_x[6] = {196, 160, 212, 150, 300, 56};
    static const char *const word_names[6] = {"practice_x_title", "practice_x_select", "practice_x_result",
                                              "practice_x_retry", "practice_x_quit", "practice_x_highlight"};
    for (int i = 0; i < 6; i++)
        w.bytes(0x80055A50 + 12u * static_cast<std::uint32_t>(i), row(words_x[i]), word_names[i]);
    // The battle pause's window numbers a language: the x of its first and
    // second word and the width of the words' room (the window is centred).
    w.bytes(0x80054DE0, row(200), "pause_x_first");
    w.bytes(0x80054DEC, row(200), "pause_x_second");
    w.bytes(0x80054DF8, row(112), "pause_width");
    // Level up on either side, max level, great on either side, the three messages.
    const std::uint32_t play_at[8] = {0x80055A0C, 0x80055A1C, 0x80055A2C, 0x80055A3C,
                                      0x80055A46, 0x800559E8, 0x80055A00, 0x800559F4};
    const int play_x[8] = {80, 340, 80, 96, 356, 60, 60, 60};
    static const char *const play_names[8] = {"practice_x_up0", "practice_x_up1", "practice_x_max",
                                              "practice_x_great0", "practice_x_great1", "practice_x_miss",
                                              "practice_x_dancing", "practice_x_wrong"};
    for (int i = 0; i < 8; i++)
        w.bytes(play_at[i], row(play_x[i]), play_names[i]);
}

} // namespace

bool sd_build_exe(const char *note, sd_exe_build *out, std::string *reason)
{
    writer w{};
    sd_exe_init(&w.exe, SD_EXE_END, POOL, POOL_END);
    code(w, out);
    camera(w);
    charts(w);
    rules(w);
    moves_to_clips(w);
    files(w);
    front_end(w);
    hud(w);
    practice(w);
    w.bytes(SD_SAVE_ICON_AT, sd_save_icon(), "save_icon");
    sd_exe_loading_records(&w.exe);
    if (!sd_exe_guest(&w.exe)) {
        *reason = "the executable's routines are missing or overlap its tables";
        return false;
    }
    if (w.exe.failed) {
        *reason = "the executable's tables overlap or overflow their pool";
        return false;
    }
    out->file = sd_exe_file(&w.exe, SD_EXE_BASE, note);
    out->elf = sd_exe_elf(&w.exe, SD_EXE_BASE, 0x80051530);
    out->symbols = w.exe.symbols;
    return true;
}
