// The boot executable: objdump shows its routines and tables where the manifest
// says, and the tables read as the extraction reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "extract/dfs.h"
#include "extract/exe.h"
#include "extract/mips.h"
#include "extract/tables.h"
#include "extract/tim.h"
#include "game/pad_history.h"
#include "sampledisc/manifest_fixture.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace {

using sdt::bytes;
using sdt::row;

constexpr std::uint32_t BASE = 0x80010000;

struct exe {
    bytes file;
    exe() : file(sdt::tree_file("PALX_731.46")) {}
    bool has(std::uint32_t a, std::uint32_t n) const
    {
        return a >= BASE && static_cast<std::uint64_t>(a - BASE) + 2048 + n <= file.size();
    }
    const std::uint8_t *at(std::uint32_t a) const { return file.data() + (a - BASE) + 2048; }
    std::uint32_t u8(std::uint32_t a) const { return has(a, 1) ? *at(a) : 0; }
    std::uint32_t u16(std::uint32_t a) const { return has(a, 2) ? sdt::u16(at(a)) : 0; }
    std::int32_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(u16(a)); }
    std::uint32_t u32(std::uint32_t a) const { return has(a, 4) ? sdt::u32(at(a)) : 0; }
    std::string str(std::uint32_t a, std::size_t max = 64) const
    {
        std::string s;
        while (has(a, 1) && *at(a) && s.size() < max)
            s += static_cast<char>(*at(a++));
        return s;
    }
    // A step list: n, steps until 0xFF; count -1 without the end within 24.
    int steps(std::uint32_t a, std::vector<int> *out = nullptr) const
    {
        if (!has(a, 2))
            return -1;
        for (int i = 0; i <= 24; i++) {
            const std::uint32_t b = u8(a + 1 + static_cast<std::uint32_t>(i));
            if (b == 0xFF)
                return i;
            if (out)
                out->push_back(static_cast<int>(b));
        }
        return -1;
    }
};

std::string slashes(std::string s)
{
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

} // namespace

// objdump reads the ELF copy: every symbol of the manifest at its address
// with its size, routines as functions; the copy's bytes are the
// executable's body.
TEST(Exe, ObjdumpShowsEveryRoutineAndTable)
{
    if (!sdt::have("mipsel-linux-gnu-objdump") || !sdt::have("mipsel-linux-gnu-objcopy"))
        GTEST_SKIP() << "the mipsel binutils are not installed";
    const std::string elf = sdt::dir() + "/" + sdt::manifest_value("disc", "elf");
    std::map<std::string, std::vector<std::string>> symbols;
    std::istringstream in(velk_test_run("mipsel-linux-gnu-objdump -t '" + elf + "'"));
    std::string line;
    while (std::getline(in, line)) {
        // "80051530 g     O .data	00000060 chart_table"
        std::istringstream f(line);
        std::string addr, bind, kind, section, size, name;
        if (!(f >> addr >> bind >> kind >> section >> size >> name) || addr.size() != 8)
            continue;
        symbols[name] = {addr, kind, section, size};
    }
    const std::vector<row> rows = sdt::manifest_rows("symbols");
    ASSERT_GT(rows.size(), 50u);
    EXPECT_EQ(symbols.size(), rows.size());
    for (const row &r : rows) {
        const auto it = symbols.find(r[0]);
        ASSERT_NE(it, symbols.end()) << r[0];
        EXPECT_EQ(std::stoul(it->second[0], nullptr, 16), std::stoul(r[1], nullptr, 16)) << r[0];
        EXPECT_EQ(std::stoul(it->second[3], nullptr, 16), std::stoul(r[2])) << r[0];
        EXPECT_EQ(it->second[1], r[3] == "code" ? "F" : "O") << r[0];
    }
    velk_temp_dir tmp;
    ASSERT_EQ(disc_run("mipsel-linux-gnu-objcopy -O binary '" + elf + "' '" + tmp.file("body") + "'"), 0);
    const bytes body = disc_read(tmp.file("body"));
    const exe x;
    ASSERT_EQ(body.size() + 2048, x.file.size());
    EXPECT_EQ(std::memcmp(body.data(), x.file.data() + 2048, body.size()), 0);
    // The disassembler sees the stage volume routine's instructions.
    const std::string dis = velk_test_run("mipsel-linux-gnu-objdump -d --start-address=0x80025404 --stop-address=0x8002542c '" + elf + "'");
    EXPECT_NE(dis.find("jr\tra"), std::string::npos) << dis;
}

// The console executable's header: its body loads at 0x80010000 in whole
// 2048-byte blocks and reaches past every address the game's data lives at.
TEST(Exe, HeaderAndSize)
{
    const exe x;
    ASSERT_GE(x.file.size(), 2048u);
    EXPECT_EQ(std::string(x.file.begin(), x.file.begin() + 8), "PS-X EXE");
    EXPECT_EQ(sdt::u32(x.file.data() + 0x18), BASE);
    const std::uint32_t size = sdt::u32(x.file.data() + 0x1C);
    EXPECT_EQ(size % 2048, 0u);
    EXPECT_EQ(x.file.size(), 2048u + size);
    EXPECT_EQ(sdt::u32(x.file.data() + 0x10), BASE);
    EXPECT_TRUE(x.has(0x8006D2A0, 4));
}

// The alternate song's volume: the words the extraction tests (two
// `li v0` / `li v1` pairs) and the routine itself, run for every stage.
TEST(Exe, StageVolumeRoutineAnswers)
{
    const exe x;
    EXPECT_EQ(x.u32(0x80025404) >> 16, 0x2402u);
    EXPECT_EQ(x.u32(0x8002540c) >> 16, 0x2403u);
    EXPECT_EQ(x.u32(0x80025414) >> 16, 0x2402u);
    EXPECT_EQ(x.u32(0x80025420) >> 16, 0x2403u);
    EXPECT_EQ(x.u16(0x8002540c), 0xE1u);
    const std::vector<row> stages = sdt::manifest_rows("stages");
    ASSERT_EQ(stages.size(), 12u);
    for (const row &s : stages) {
        const std::uint32_t id = static_cast<std::uint32_t>(sdt::num(s[0]));
        // As the extraction reads it from the words.
        std::uint32_t want = x.u16(0x8002540c);
        if (id == x.u16(0x80025404))
            want = x.u16(0x80025410);
        if (id == x.u16(0x80025414))
            want = x.u16(0x80025420);
        EXPECT_EQ(want, static_cast<std::uint32_t>(sdt::num(s[3]))) << s[1];
        // As the routine computes it.
        velk_mips ctx;
        velk_mips_init(&ctx, VELK_MIPS_GTE);
        ASSERT_EQ(velk_mips_load(&ctx, BASE, x.file.data() + 2048, x.file.size() - 2048), 1);
        ctx.pc = 0x80025404;
        ctx.r[4] = id;
        ctx.r[31] = 0xDEADBEEC;
        int ok = 1;
        velk_mips_run(&ctx, 0x80025404, 0x8002542c, 100, &ok);
        EXPECT_EQ(ok, 1) << ctx.message;
        EXPECT_EQ(ctx.pc, 0xDEADBEECu);
        EXPECT_EQ(ctx.r[2], want) << s[1];
        velk_mips_free(&ctx);
    }
}

// File names as the extraction takes them: a stage's code lies between
// "ST_" and the next "."; a dancer's texture and mesh names hold "P_" and 8
// characters from it, the code being up to 4 characters after it. Each
// names a file of the disc.
TEST(Exe, FileNamesNameTheDiscFiles)
{
    const exe x;
    const std::vector<row> stages = sdt::manifest_rows("stages");
    for (std::uint32_t s = 0; s < 12; s++) {
        const std::string name = slashes(x.str(x.u32(0x80059a50 + 4 * s), 31));
        const std::size_t st = name.find("ST_"), dot = name.find('.', st);
        ASSERT_NE(st, std::string::npos) << name;
        ASSERT_NE(dot, std::string::npos) << name;
        EXPECT_EQ(name.substr(st + 3, dot - st - 3), stages[s][1]);
        EXPECT_EQ(name, stages[s][2]);
        EXPECT_FALSE(sdt::tree_file(name).empty()) << name;
    }
    const std::vector<row> dancers = sdt::manifest_rows("dancers");
    ASSERT_EQ(dancers.size(), 14u);
    static const std::uint32_t TEX[4] = {0x80059510, 0x80059548, 0x80059580, 0x800595b8};
    static const std::uint32_t MESH[4] = {0x80059970, 0x800599a8, 0x800599e0, 0x80059a18};
    for (std::uint32_t d = 0; d < 14; d++) {
        const row &r = dancers[d];
        for (int k = 0; k < 4; k++) {
            for (std::uint32_t table : {TEX[k], MESH[k]}) {
                const std::string name = slashes(x.str(x.u32(table + 4 * d), 31));
                const std::size_t p = name.find("P_");
                ASSERT_NE(p, std::string::npos) << name;
                EXPECT_GE(name.size() - p, 8u) << name;
                EXPECT_FALSE(sdt::tree_file(name).empty()) << name;
            }
            EXPECT_EQ(slashes(x.str(x.u32(TEX[k] + 4 * d))), r[3 + static_cast<std::size_t>(k)]);
            EXPECT_EQ(slashes(x.str(x.u32(MESH[k] + 4 * d))), r[7 + static_cast<std::size_t>(k / 2)]);
        }
        const std::string a1 = slashes(x.str(x.u32(TEX[0] + 4 * d)));
        std::string code;
        for (std::size_t i = a1.find("P_") + 2; i < a1.size() && a1[i] != '_' && code.size() < 4; i++)
            code += a1[i];
        EXPECT_EQ(code, r[1]);
        EXPECT_EQ(x.str(x.u32(0x80054d98 + 4 * d), 15), r[2]) << "the name plate";
    }
}

// Charts and songs: the chart table's 24 charts (12 stages and their
// alternates) hold the manifest's timing and sections, their sections fit
// the beats, and the beats fit the song's length in the song table.
TEST(Exe, ChartsFitTheirSongs)
{
    const exe x;
    const double hz = 53203425.0 / (3406.0 * 314.0);
    const std::vector<row> songs = sdt::manifest_rows("songs");
    ASSERT_EQ(songs.size(), 40u);
    for (std::uint32_t i = 0; i < 40; i++)
        EXPECT_EQ(x.u32(0x80059c40 + 4 * i), static_cast<std::uint32_t>(sdt::num(songs[i][3]))) << "song " << i;
    const std::vector<row> charts = sdt::manifest_rows("charts");
    ASSERT_EQ(charts.size(), 24u);
    for (std::uint32_t c = 0; c < 24; c++) {
        const row &ch = charts[c];
        const std::uint32_t p = x.u32(0x80051530 + 4 * c);
        ASSERT_TRUE(x.has(p, 8)) << c;
        const int start = x.s16(p), total = x.s16(p + 2), beats = x.s16(p + 4), packed = x.s16(p + 6);
        EXPECT_EQ(start, sdt::num(ch[2]));
        EXPECT_EQ(total, sdt::num(ch[3]));
        EXPECT_EQ(beats, sdt::num(ch[4]));
        EXPECT_EQ(packed, sdt::num(ch[5]));
        int sections = 0, covered = packed & 0xFF;
        for (std::uint32_t a = p + 8; x.u16(a) != 0xFFFF && sections < 64; a += 2, sections++) {
            const std::uint32_t code = x.u16(a);
            EXPECT_GE(code & 0xFF, 1u);
            EXPECT_LE(code >> 8, 2u) << "the turn";
            covered += static_cast<int>(code & 0xFF);
        }
        EXPECT_EQ(sections, sdt::num(ch[6]));
        EXPECT_LE(covered, beats) << "chart " << c;
        // A round of whole bars (the beat clock judges whole bars only): the
        // lead-in and every section a multiple of four beats, the sections
        // running to the song's end, with a turn for each player.
        EXPECT_EQ(packed % 4, 0) << "chart " << c;
        EXPECT_EQ(covered, beats) << "chart " << c;
        std::uint32_t turns = 0;
        for (std::uint32_t a = p + 8; x.u16(a) != 0xFFFF && a < p + 8 + 128; a += 2) {
            EXPECT_EQ(x.u16(a) % 4, 0u) << "chart " << c;
            turns |= 1u << (x.u16(a) >> 8);
        }
        EXPECT_EQ(turns, 7u) << "chart " << c << ": free bars and both players' turns";
        const row &song = songs[static_cast<std::size_t>(sdt::num(ch[1]))];
        EXPECT_EQ(sdt::num(song[9]), c);
        EXPECT_LT((start + total) / hz, static_cast<double>(sdt::num(song[3]))) << "the beats end inside the song";
        EXPECT_NEAR(60.0 / (static_cast<double>(total) / beats / hz), static_cast<double>(sdt::num(song[5])), 1.0);
    }
}

// The rule tables as the game-table reader walks them: step lists end
// within 24 steps, every dancer's moveset leads to 96 readable bytes, the
// matcher sets hold at most 32 records a slot, pointers stay inside the
// executable, and the camera director's tables are whole.
TEST(Exe, RuleTablesReadWhole)
{
    const exe x;
    for (std::uint32_t i = 0; i < 48; i++)
        EXPECT_LT(static_cast<std::int8_t>(x.u8(0x80054ce8 + i)), 14) << "ladder";
    for (std::uint32_t m = 0; m < 36; m++)
        EXPECT_GE(x.steps(x.u32(0x80056754 + 8 * m + 4)), 1) << "move " << m;
    EXPECT_GE(x.steps(0x80055a98), 1);
    for (std::uint32_t k = 1; k < 7; k++)
        EXPECT_LT(x.s16(0x80054f80 + 2 * (k - 1)), x.s16(0x80054f80 + 2 * k)) << "rising thresholds";
    for (std::uint32_t d = 0; d < 14; d++) {
        const std::uint32_t set = x.u32(0x80056d64 + 4 * d);
        ASSERT_TRUE(x.has(set, 96)) << d;
        for (std::uint32_t k = 0; k < 12; k++)
            EXPECT_GE(x.steps(x.u32(set + 8 * k + 4)), 1) << d << " " << k;
        for (std::uint32_t table : {0x80056cf4u, 0x80056d2cu}) {
            const std::uint32_t list = x.u32(table + 4 * d);
            ASSERT_TRUE(x.has(list, 40));
            int present = 0;
            for (std::uint32_t i = 0; i < 10; i++) {
                const std::uint32_t slot = x.u32(list + 4 * i);
                if (slot == 0xFFFFFFFF)
                    continue;
                present++;
                int records = 0;
                for (std::uint32_t r = slot; x.u32(r) != 0; r += 8, records++) {
                    ASSERT_LE(records, 32);
                    EXPECT_GE(x.steps(x.u32(r)), 0);
                    if (records == 0) {
                        EXPECT_EQ(x.u32(r + 4), 0xFFFFFFFFu) << "the decoy opens a list";
                    }
                }
                EXPECT_GE(records, 2);
            }
            EXPECT_GT(present, 0);
            EXPECT_LT(present, 10);
        }
        for (std::uint32_t k = 0; k < 8; k++)
            EXPECT_LT(x.u8(0x80054d18 + 8 * d + k), 64u) << "idle clips";
    }
    for (std::uint32_t l = 0; l < 5; l++) {
        EXPECT_FALSE(x.str(x.u32(0x80054fe8 + 12 * l), 15).empty()) << "the miss word";
        EXPECT_GT(x.u16(0x80054d88 + 2 * l), 0u);
    }
    EXPECT_EQ(x.str(x.u32(0x80054fe8)), "MISS");
    // The camera director: 7 rows of at most 16 keys, the neutral shot, the
    // timeline and the sine table of a turn and a quarter.
    for (std::uint32_t r = 0; r < 7; r++)
        EXPECT_LE(x.u16(0x80051590 + 194 * r), 16u);
    EXPECT_EQ(x.u32(0x80051ae0 + 4), 752u);
    EXPECT_EQ(x.u32(0x80051ae0 + 8), 4000u);
    for (std::uint32_t i = 1; i < 162; i++)
        EXPECT_LE(x.u16(0x80051b00 + 2 * (i - 1)), x.u16(0x80051b00 + 2 * i));
    for (int i : {0, 512, 1024, 2048, 3072, 5119})
        EXPECT_NEAR(x.s16(0x80051cc8 + 2 * static_cast<std::uint32_t>(i)), std::sin(i * 2 * M_PI / 4096) * 4096, 0.5) << i;
    EXPECT_EQ(x.s16(0x800608f8), 0);
    EXPECT_EQ(x.s16(0x800608f8 + 2048), 512);
    for (std::uint32_t i = 1; i <= 1024; i++)
        EXPECT_GE(x.s16(0x800608f8 + 2 * i), x.s16(0x800608f8 + 2 * (i - 1)));
}

// The HUD and front end's tables: each dancer's name word lies inside the
// picture its texture file holds at the entry given (+ 3) with the palette
// row given; the loading page's stage word fits before its number column.
TEST(Exe, HudAndFrontEndCells)
{
    const exe x;
    const std::vector<row> dancers = sdt::manifest_rows("dancers");
    for (std::uint32_t d = 0; d < 14; d++) {
        const std::uint32_t a = 0x80054ed8 + 5 * d;
        const std::uint32_t u = x.u8(a), v = x.u8(a + 1), entry = x.u8(a + 2) + 3, row = x.u8(a + 3), w = x.u8(a + 4);
        ASSERT_NE(x.u8(a + 2), 0u);
        const bytes file = sdt::tree_file(dancers[d][3]);
        velk_dfs dfs;
        ASSERT_EQ(dfs_open(&dfs, file.data(), file.size()), 1);
        std::uint32_t size = 0;
        const std::uint8_t *tim = dfs_entry_data(&dfs, entry, &size);
        velk_texture t{};
        ASSERT_EQ(velk_tim_decode(tim, size, &t), 1);
        EXPECT_GE(static_cast<std::uint32_t>(t.width), u + w);
        EXPECT_GE(static_cast<std::uint32_t>(t.height), v + 17);
        EXPECT_LT(row, static_cast<std::uint32_t>(t.palette_rows));
        // The word's letters are drawn inside the cell.
        int ink = 0;
        for (std::uint32_t y = v; y < v + 17; y++)
            for (std::uint32_t xx = u; xx < u + w; xx++)
                ink += t.indexed[y * static_cast<std::uint32_t>(t.width) + xx] != 0;
        EXPECT_GT(ink, 20);
        velk_texture_free(&t);
        dfs_close(&dfs);
    }
    for (std::uint32_t l = 0; l < 5; l++) {
        const std::string word = x.str(x.u32(0x80055824 + 4 * l), 23);
        const std::uint32_t col = x.u8(0x80059b84 + l), num = x.u8(0x80059b8c + l);
        EXPECT_FALSE(word.empty());
        EXPECT_LE(num, 58u);
        EXPECT_GE(num, col + word.size());
        for (std::uint32_t table : {0x80055810u, 0x800555c0u}) {
            const std::string text = x.str(x.u32(table + 4 * l), 60);
            EXPECT_FALSE(text.empty());
            EXPECT_LE(text.size(), 39u);
        }
    }
    for (std::uint32_t k = 0; k < 10; k++) {
        EXPECT_GT(x.u8(0x80054ecc + k), 0u);
        EXPECT_GT(x.u8(0x80054f74 + k), 0u);
    }
}

// A player who follows the prompts can dance every move: entered as the
// pad presses of its steps, each of the shared moves is found by every
// dancer's free lists and each of a dancer's chain moves by its turn lists,
// under its closing button. One plain move fills a small part of the meter.
TEST(Exe, MovesAreEnterable)
{
    const exe x;
    const velk_exe handle = {x.file.data(), x.file.size()};
    auto t = std::make_unique<velk_game_tables>();
    ASSERT_EQ(velk_data_load(t.get(), &handle), 1);
    auto enter = [](const velk_step_list &s) {
        velk_pad_history h;
        velk_pad_history_init(&h);
        for (int k = 0; k < s.count; k++) {
            const int v = s.steps[k];
            velk_pad_push(&h, static_cast<std::uint16_t>(v >= 0x10 ? v << 8 : v << 4));
            velk_pad_push(&h, 0);
        }
        return h;
    };
    auto face = [](const velk_step_list &s) { return s.count > 0 ? s.steps[s.count - 1] : 0; };
    for (int d = 0; d < 14; d++) {
        for (int code = 1; code < 36; code++) {
            const velk_step_list &s = t->move_steps[code];
            ASSERT_GE(s.count, 2) << "move " << code;
            ASSERT_LT(face(s), 0x10) << "move " << code << " ends on a button";
            const velk_pad_history h = enter(s);
            EXPECT_EQ(velk_matcher_find(&h, &t->free_lists[d], t->slot_mask, face(s), 60), code) << "dancer " << d;
        }
        for (int k = 0; k < 12; k++) {
            const velk_step_list &s = t->moveset_steps[d][k];
            ASSERT_LT(face(s), 0x10) << "dancer " << d << " chain move " << k;
            const velk_pad_history h = enter(s);
            EXPECT_EQ(velk_matcher_find(&h, &t->turn_lists[d], t->slot_mask, face(s), 60), 50 + 10 * (k / 4) + k % 4)
                << "dancer " << d;
        }
    }
    // The free section's first prompt is a move the player can enter.
    const velk_pad_history prompt = enter(t->dummy_steps);
    EXPECT_EQ(velk_matcher_find(&prompt, &t->free_lists[0], t->slot_mask, face(t->dummy_steps), 60), 1);
    // No single move fills more than a fifth of the meter (a combo climbing
    // a tier a bar fills it in about six bars).
    for (int code = 0; code < 36; code++)
        EXPECT_LE(t->moves[code].enth * 256, 25600 / 5) << "move " << code;
    velk_data_free(t.get());
}
