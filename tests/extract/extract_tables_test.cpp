// The content extraction on the sample disc: the three disc forms give one
// folder, a golden copy catches any change, every table holds what the
// content loader reads, values trace back to the disc's generator, and
// editions without their maps, runaway routines and stops leave nothing
// current.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "extract/assets.h"
#include "extract/content_fixture.h"
#include "extract/dfs.h"
#include "extract/discimg.h"
#include "extract/lang.h"
#include "extract/region.h"
#include "game/content.h"
#include "game/dancer_rules.h"
#include "game/rules.h"
#include "sampledisc/design_guest.h"
#include "sampledisc/design_loading.h"
#include "script/extract_lang.h"
#include "script/extract_tables.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Extracts a disc folder into `out`; the result of velk_content_extract.
int extract(const std::string &disc, const std::string &out)
{
    // A disc that does not open gives -1, apart from the 0 and 1 that the tests compare with, so
    // it matches neither an expected refusal nor an expected success.
    velk_assets *store = velk_assets_open(disc.c_str());
    if (!store)
        return -1;
    const int ok = velk_content_extract(store, out.c_str());
    // The check has to come before the close, while the store can still be asked. It is an EXPECT,
    // so the store is closed and the result returned even when it fails.
    EXPECT_EQ(velk_assets_mark(store), 0) << "the archives it opened are closed again";
    velk_assets_close(store);
    return ok;
}

// The PAL tree's content, extracted once for the tests that only read it.
const std::string &content()
{
    // The statics are built in order on the first call: the folder, then the extraction into it,
    // then the path. The folder lives until the program ends, so the tests can share the files;
    // they must not write into it.
    static velk_temp_dir dir;
    static const bool done = [] {
        // Region and language are set without naming a store, so they hold for the whole process.
        // Setting them here keeps the shared content PAL and English whichever test asks first;
        // the paths under language-e rely on it.
        velk_region_set(VELK_REGION_PAL);
        velk_lang_set(VELK_LANG_ENGLISH);
        return extract(ct::tree(), dir.file("content")) == 1;
    }();
    // `done` keeps the first result, so a failed extraction is not tried again, and each later
    // caller reports the failure too.
    EXPECT_TRUE(done) << "the sample disc's content extraction";
    static const std::string path = dir.file("content");
    return path;
}

std::string lower(const char *code)
{
    // Turns a code from the generator into the file name of its table, LIRE into lire. Only A to Z
    // change, so the locale has no say.
    std::string s = code;
    for (char &c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// ---- what the content loader reads ----------------------------------------

// A key's integer values: exactly `count` (or up to it with exact false),
// each in [lo, hi].
void ints(const ct::table &t, const char *section, const char *key, int count, bool exact, long long lo,
          long long hi, const std::string &where)
{
    // An ASSERT in a void helper returns from that helper only. A missing section is reported once
    // here, and the caller goes on to its next key.
    const int s = t.section(section);
    ASSERT_GE(s, 0) << where << ": [" << section << "]";
    const int n = vdat_count(t.file, s, key);
    if (exact)
        EXPECT_EQ(n, count) << where << ": " << key;
    else
        EXPECT_LE(n, count) << where << ": " << key;
    std::int64_t v[1100];
    // The read has to give back as many integers as the key has values; a word or quoted text
    // among them makes the two numbers differ.
    ASSERT_EQ(vdat_ints(t.file, s, key, v, n), n) << where << ": " << key << " holds integers";
    for (int i = 0; i < n; i++)
        EXPECT_TRUE(v[i] >= lo && v[i] <= hi) << where << ": " << key << " value " << v[i];
}

// A table section's rows: `columns` integer columns (but `text`), at most
// `max` rows, each integer in [lo, hi]; the row count.
int rows(const ct::table &t, const char *section, int columns, int max, long long lo, long long hi,
         const std::string &where, int text = -1)
{
    // An absent section counts as 0 rows and is no failure, which lets optional tables such as
    // cue_remap be left out. A caller that needs the table must compare the returned count or
    // assert on it.
    const int s = t.section(section);
    if (s < 0)
        return 0;
    EXPECT_EQ(vdat_columns(t.file, s), columns) << where << ": [" << section << "]";
    const int n = vdat_rows(t.file, s);
    EXPECT_LE(n, max) << where << ": [" << section << "]";
    for (int r = 0; r < n; r++)
        for (int c = 0; c < columns; c++) {
            std::int64_t v = 0;
            char buf[64];
            const vdat_kind k = vdat_row_value(t.file, s, r, c, &v, buf, sizeof buf);
            // The default `text` of -1 equals no column, so without that argument every column
            // must be an integer.
            if (c == text) {
                EXPECT_TRUE(k == VDAT_QUOTED || k == VDAT_WORD) << where << ": [" << section << "] row " << r;
                EXPECT_LE(std::strlen(buf), 31u);
            } else {
                EXPECT_EQ(k, VDAT_INT) << where << ": [" << section << "] row " << r << " column " << c;
                EXPECT_TRUE(v >= lo && v <= hi) << where << ": [" << section << "] row " << r << " value " << v;
            }
        }
    return n;
}

void check_chart(const ct::table &t, const char *section, const std::string &where)
{
    ints(t, section, "beats", 1, true, 1, 32767, where);
    ints(t, section, "start_tick", 1, true, INT32_MIN, INT32_MAX, where);
    ints(t, section, "total_ticks", 1, true, INT32_MIN, INT32_MAX, where);
    ints(t, section, "packed", 1, true, INT32_MIN, INT32_MAX, where);
    // The list may be shorter than 64. The upper bound is 65534, so 0xffff is refused as a code.
    ints(t, section, "codes", 64, false, 0, 65534, where);
}

void check_lights(const ct::table &t, const char *section, const std::string &where)
{
    // A stage may lack a light section, as with lights_alt; once the section is there, all three
    // lights must be complete.
    if (t.section(section) < 0)
        return;
    for (const char *light : {"light1", "light2", "light0"}) {
        const std::string l = light;
        ints(t, section, (l + "_lcm").c_str(), 9, true, -32768, 32767, where);
        ints(t, section, (l + "_bk").c_str(), 3, true, 0, 255, where);
        // A light gives its direction in one of two forms: nine values under _dir, or three each
        // under _e0 and _e2. The presence of _dir decides, and the other two keys are then not
        // looked at.
        if (vdat_has(t.file, t.section(section), (l + "_dir").c_str())) {
            ints(t, section, (l + "_dir").c_str(), 9, true, -32768, 32767, where);
        } else {
            ints(t, section, (l + "_e0").c_str(), 3, true, -32768, 32767, where);
            ints(t, section, (l + "_e2").c_str(), 3, true, -32768, 32767, where);
        }
    }
}

void check_stage(const std::string &path, const char *code)
{
    ct::table t(path);
    // Stops the checks of this stage alone; the loop in the test goes on with the next one, so one
    // bad file does not hide the others.
    ASSERT_NE(t.file, nullptr) << path << ": " << t.error;
    EXPECT_EQ(t.key("stage", "code"), code);
    EXPECT_FALSE(t.key("stage", "file").empty());
    EXPECT_LE(t.key("stage", "file").size(), 31u);
    ints(t, "stage", "music", 2, true, -1, 255, path);
    ints(t, "stage", "master", 1, true, 0, 127, path);
    ints(t, "stage", "alt_volume", 1, true, 1, 255, path);
    const std::string shadows = t.key("stage", "shadows");
    EXPECT_TRUE(shadows == "all" || shadows == "none" || shadows == "special") << path;
    check_chart(t, "chart", path);
    check_chart(t, "alt_chart", path);
    // The whole section is optional. When it is there it needs its one entry number, while the two
    // lists may hold anything from no value to eight.
    if (t.section("sounds") >= 0) {
        ints(t, "sounds", "entry", 1, true, 0, 255, path);
        ints(t, "sounds", "always", 8, false, 0, 255, path);
        ints(t, "sounds", "pick", 8, false, 0, 255, path);
    }
    rows(t, "cue_remap", 2, 16, 0, 65535, path);
    // The floor is the part a stage may not lack, so this ends the checks at once instead of
    // failing again on every floor key below.
    ASSERT_GE(t.section("floor"), 0) << path << ": a stage without its floor";
    for (const char *k : {"x0", "z0", "step", "cols", "rows", "tim"})
        ints(t, "floor", k, 1, true, -32768, 32767, path);
    ints(t, "floor", "rgb", 3, true, 0, 255, path);
    ints(t, "floor", "normal", 3, true, -32768, 32767, path);
    const std::string colour = t.key("floor", "colour");
    EXPECT_TRUE(colour == "rgb" || colour == "ncds") << path;
    // The grid's size fixes the length of floor_tiles: 32 columns by 32 rows make 1024 cells, the
    // most allowed, and then need exactly 1024 tile rows. A key without a value reads as 0 through
    // atoi and fails the lower bound.
    const int cells = std::atoi(t.key("floor", "cols").c_str()) * std::atoi(t.key("floor", "rows").c_str());
    EXPECT_TRUE(cells >= 1 && cells <= 1024) << path;
    EXPECT_EQ(rows(t, "floor_tiles", 10, 1024, 0, 255, path), cells) << path;
    check_lights(t, "lights", path);
    check_lights(t, "lights_alt", path);
    int retargets = 0;
    // The section name may occur several times in one file, so the loop walks from one occurrence
    // to the next and counts them for the limit of 8 further down. No occurrence at all passes.
    for (int s = vdat_section(t.file, "retarget"); s >= 0; s = vdat_section_next(t.file, s, "retarget"), retargets++) {
        char trigger[32] = "";
        vdat_text(t.file, s, "trigger", trigger, sizeof trigger);
        // Holds the index of the trigger's name among the seven names, or -1 for a word that is
        // none of them. The index is used again below to tell which triggers need a beat.
        int known = -1;
        for (int i = 0; i < 7; i++)
            if (std::strcmp(trigger, velk_light_trigger_name(i)) == 0)
                known = i;
        EXPECT_GE(known, 0) << path << ": trigger " << trigger;
        EXPECT_EQ(vdat_count(t.file, s, "interval"), 1) << path;
        // Triggers 2 and 3 must also say on which beat they fire; the others may leave the key
        // out.
        if (known == 2 || known == 3) {
            EXPECT_EQ(vdat_count(t.file, s, "beat"), 1) << path;
        }
        // The list of blends may be empty, but a word outside these three fails.
        for (int j = 0; j < vdat_count(t.file, s, "blends"); j++) {
            char blend[16];
            vdat_text_at(t.file, s, "blends", j, blend, sizeof blend);
            EXPECT_TRUE(!std::strcmp(blend, "colour") || !std::strcmp(blend, "matrix") || !std::strcmp(blend, "euler"));
        }
        for (const char *k : {"light1_bk", "light2_bk", "light0_bk"})
            EXPECT_EQ(vdat_count(t.file, s, k), 3) << path << ": " << k;
        for (const char *k : {"light1_lcm", "light2_lcm", "light0_lcm"})
            EXPECT_EQ(vdat_count(t.file, s, k), 9) << path << ": " << k;
    }
    EXPECT_LE(retargets, 8) << path;
    const int tables = t.section("tables");
    if (tables >= 0) {
        EXPECT_LE(vdat_keys(t.file, tables), 24) << path;
        // The keys of this section are not fixed names, so they are listed by position and each
        // name found is passed back to ints() to check its values.
        for (int k = 0; k < vdat_keys(t.file, tables); k++) {
            char name[64];
            vdat_key_name(t.file, tables, k, name, sizeof name);
            EXPECT_LE(std::strlen(name), 23u);
            ints(t, "tables", name, 64, false, 0, 65535, path);
        }
    }
}

void check_dancer(const std::string &path, int id, const char *code)
{
    ct::table t(path);
    ASSERT_NE(t.file, nullptr) << path << ": " << t.error;
    EXPECT_EQ(t.key("dancer", "code"), code);
    // The lower bound of 1 refuses a scale of 0.
    ints(t, "dancer", "scale", 1, true, 1, 65535, path);
    EXPECT_LE(t.key("dancer", "name").size(), 23u);
    ints(t, "dancer", "announce", 2, true, 0, 65535, path);
    ints(t, "dancer", "voices", 4, false, 0, 65535, path);
    // The map has 30 entries whatever the dancer's skeleton; unused ones hold -1. RUDA's
    // companion, for one, fills 8 entries and has -1 in the other 22.
    ints(t, "dancer", "node_map", 30, true, -1, 127, path);
    // Dancer 5 is RUDA, the one dancer whose table must carry a second node map.
    if (id == 5)
        ints(t, "dancer", "companion_node_map", 30, true, -1, 127, path);
    ints(t, "dancer", "head_nodes", 2, true, 0, 255, path);
    ints(t, "dancer", "shadow_nodes", 20, false, 0, 255, path);
    const int s = t.section("costumes");
    ASSERT_GE(s, 0) << path;
    EXPECT_EQ(vdat_columns(t.file, s), 4);
    // One bit for each pair of costume and player: A for player 1 sets bit 0, A for player 2 bit
    // 1, B for player 1 bit 2 and B for player 2 bit 3. All four together make 1 + 2 + 4 + 8 = 15.
    // A repeated row sets a bit that is already set and changes nothing.
    int seen = 0;
    for (int r = 0; r < vdat_rows(t.file, s); r++) {
        const std::string costume = t.cell("costumes", r, 0), player = t.cell("costumes", r, 1);
        if ((costume == "A" || costume == "B") && (player == "1" || player == "2"))
            seen |= 1 << ((costume == "B") * 2 + (player == "2"));
        EXPECT_LE(t.cell("costumes", r, 2).size(), 31u);
    }
    EXPECT_EQ(seen, 15) << path << ": [costumes] needs A and B for players 1 and 2";
    rows(t, "cue_chance", 2, 4, 0, 65535, path);
    rows(t, "hand_swaps", 3, 32, 0, 65535, path);
    // The number of rig rows is the number of nodes, and it bounds the node numbers in the rig and
    // in rig_writes below.
    const int nodes = rows(t, "rig", 5, 64, -1, 63, path);
    ASSERT_GT(nodes, 0) << path << ": a dancer without its rig";
    for (int r = 0; r < nodes; r++) {
        // The first column must repeat the row's number, so that a node number found elsewhere can
        // be used as a row index.
        EXPECT_EQ(t.cell("rig", r, 0), std::to_string(r));
        // Links must stay below the node count, and -1 passes. A link may point to a later row:
        // row 17 of ZUT names node 18, so a reader cannot count on a linked node having been read
        // already.
        for (int c = 1; c < 5; c++)
            EXPECT_LT(std::atoi(t.cell("rig", r, c).c_str()), nodes) << path << ": [rig] row " << r;
    }
    // The first column can be a full 32-bit value such as 0x10001, hence the wide range for the
    // whole table. The loop then narrows the other three columns: a node, a number up to 3, and a
    // node or -1.
    const int writes = rows(t, "rig_writes", 4, 192, -1, 0xffffffffll, path);
    for (int r = 0; r < writes; r++) {
        EXPECT_LT(std::atoi(t.cell("rig_writes", r, 1).c_str()), nodes);
        EXPECT_LE(std::atoi(t.cell("rig_writes", r, 2).c_str()), 3);
        EXPECT_LT(std::atoi(t.cell("rig_writes", r, 3).c_str()), nodes);
    }
    rows(t, "palette_copies", 3, 4, 0, 255, path);
    const int blinks = rows(t, "blinks", 9, 16, -32768, 32767, path);
    for (int r = 0; r < blinks; r++) {
        // The command is written in hexadecimal, as in 0x65. Base 0 lets strtol take the prefix;
        // atoi would stop at the x and give 0.
        const long command = std::strtol(t.cell("blinks", r, 0).c_str(), nullptr, 0);
        EXPECT_TRUE(command >= 0x65 && command <= 0x6d);
        EXPECT_LE(std::atoi(t.cell("blinks", r, 1).c_str()), 2);
        EXPECT_LE(std::atoi(t.cell("blinks", r, 6).c_str()), 1);
    }
    const int shadow_writes = rows(t, "shadow_writes", 3, 32, 0, 0xffffffffll, path);
    // The bound matches the 20 entries that shadow_nodes may hold at most.
    for (int r = 0; r < shadow_writes; r++)
        EXPECT_LT(std::atoi(t.cell("shadow_writes", r, 1).c_str()), 20);
    // A dancer without an attack leaves the section out. Once it is there, every key needs its
    // full number of values; none of the lists may be short.
    if (t.section("attack") >= 0) {
        ints(t, "attack", "texture", 1, true, -1, 255, path);
        ints(t, "attack", "frames", 28, true, 0, 255, path);
        ints(t, "attack", "origin", 2, true, 0, 255, path);
        ints(t, "attack", "vectors", 6, true, -32768, 32767, path);
        ints(t, "attack", "rows", 4, true, 0, 255, path);
        ints(t, "attack", "table", 14, true, -32768, 32767, path);
        ints(t, "attack", "cells", 64, true, -32768, 32767, path);
        ints(t, "attack", "points", 12, true, -32768, 32767, path);
    }
    char err[300] = "";
    // After the checks by hand, the game's own loader reads the same open table. It needs
    // velk_rules_begin to have run, which the calling test does before its first dancer.
    EXPECT_TRUE(velk_rules_load_dancer(t.file, id, err, sizeof err)) << path << ": " << err;
}

void check_frontend(const std::string &path)
{
    ct::table t(path);
    ASSERT_NE(t.file, nullptr) << path << ": " << t.error;
    // The limit given to rows() and the comparison of its result are both needed: an absent
    // section returns 0 and passes the limit.
    EXPECT_EQ(rows(t, "fonts", 4, 4, -32768, 32767, path), 4);
    EXPECT_EQ(rows(t, "font_glyphs", 4, 640, 0, 255, path), 640);
    // The 640 rows are four fonts of 160 glyphs, with the font's number in the first column. Steps
    // of 37 test a sample that touches all four: row 185 must say 185 / 160 = 1, and row 629 must
    // say 3.
    for (int r = 0; r < 640; r += 37)
        EXPECT_EQ(t.cell("font_glyphs", r, 0), std::to_string(r / 160));
    EXPECT_EQ(rows(t, "credit_glyphs", 4, 96, 0, 255, path), 96);
    EXPECT_EQ(rows(t, "credit_emblem_offsets", 2, 45, -128, 127, path), 45);
    ints(t, "view", "presets", 8, true, 0, 255, path);
    ints(t, "view", "camera", 10, true, -32768, 32767, path);
    for (const char *k : {"x_label", "x_display", "x_cross", "x_onoff", "x_onoff_free"})
        ints(t, "view", k, 1, true, -32768, 32767, path);
    for (int k = 0; k < 12; k++) {
        const std::string label = t.key("view_labels", velk_view_label_key(k));
        EXPECT_FALSE(label.empty()) << path << ": " << velk_view_label_key(k);
        EXPECT_LE(label.size(), 31u);
    }
    // Column 0 is the text column here, as in a row that begins with POSE.
    EXPECT_EQ(rows(t, "view_moves", 3, 66, 0, 255, path, 0), 66);
    ints(t, "options", "test_xa", 12, true, 0, 15, path);
    // The counts of primitives and texts are kept because the page tables below point into these
    // two lists.
    const int prims = rows(t, "option_prims", 11, 32768, -32768, 65535, path);
    const int texts = rows(t, "option_texts", 5, 2048, -32768, 32767, path, 2);
    const char *pages[3] = {"option_page0", "option_page1", "option_page2"};
    // The number of rows each of the three pages must have, in the order of `pages`.
    const int states[3] = {4, 32, 18};
    for (int p = 0; p < 3; p++) {
        EXPECT_EQ(rows(t, pages[p], 4, states[p], 0, 65535, path), states[p]) << pages[p];
        for (int r = 0; r < states[p]; r++) {
            // Columns 0 and 1 describe a run of primitives, columns 2 and 3 a run of texts. Start
            // plus length may equal the size of the list, for a run that reaches its end, but not
            // pass it.
            EXPECT_LE(std::atoi(t.cell(pages[p], r, 0).c_str()) + std::atoi(t.cell(pages[p], r, 1).c_str()), prims);
            EXPECT_LE(std::atoi(t.cell(pages[p], r, 2).c_str()) + std::atoi(t.cell(pages[p], r, 3).c_str()), texts);
        }
    }
    const int tests = rows(t, "option_tests", 12, 24, -32768, 65535, path);
    int per_track[12] = {};
    for (int r = 0; r < tests; r++) {
        const int track = std::atoi(t.cell("option_tests", r, 0).c_str());
        // This has to be an ASSERT, because the track is the index into per_track on the next
        // line.
        ASSERT_TRUE(track >= 0 && track < 12);
        // Two tests for each of the 12 tracks make up the 24 rows allowed above; this also catches
        // a third test on one track when the total is still within the limit.
        EXPECT_LE(++per_track[track], 2);
    }
    EXPECT_EQ(rows(t, "option_sfx", 5, 37, -32768, 32767, path, 2), 37);
}

} // namespace

TEST(ContentExtract, EveryTableHoldsWhatTheLoaderReads)
{
    const std::string dir = content();
    ct::table version(dir + "/version.vdat"), edition(dir + "/edition.vdat");
    EXPECT_EQ(version.key("content", "version"), "97");
    EXPECT_EQ(edition.key("edition", "region"), "PAL");
    EXPECT_EQ(edition.key("edition", "exe"), "PALX_731.46");
    EXPECT_EQ(edition.key("edition", "hz"), "50");
    EXPECT_EQ(edition.key("edition", "content_version"), "97");

    ct::table stages(dir + "/stages/stages.vdat"), dancers(dir + "/dancers/dancers.vdat");
    // Both lists must have their full length before the loops read them row by row. Column 1, the
    // code, is the text column.
    ASSERT_EQ(rows(stages, "stages", 2, 12, 0, 11, "stages.vdat", 1), 12);
    ASSERT_EQ(rows(dancers, "dancers", 2, 14, 0, 13, "dancers.vdat", 1), 14);
    for (int s = 0; s < 12; s++) {
        // The lists give the order: row number, then code. The lower-case code is also the name of
        // the stage's own file, so a wrong entry here would send the loader to another table.
        EXPECT_EQ(stages.row("stages", s), std::to_string(s) + " " + SD_STAGE_CODES[s]);
        check_stage(dir + "/stages/" + lower(SD_STAGE_CODES[s]) + ".vdat", SD_STAGE_CODES[s]);
    }
    // The rules are loaded in this order: begin, the 14 dancers one by one inside check_dancer,
    // and the shared tables last, once every dancer's own rules are in.
    velk_rules_begin();
    for (int d = 0; d < 14; d++) {
        EXPECT_EQ(dancers.row("dancers", d), std::to_string(d) + " " + SD_DANCER_CODES[d]);
        check_dancer(dir + "/dancers/" + lower(SD_DANCER_CODES[d]) + ".vdat", d, SD_DANCER_CODES[d]);
    }
    char err[300] = "";
    // Gives the shared tables a way to turn a dancer's code into its number. The comparison is
    // exact, so the codes must be in the generator's spelling, and an unknown one gives -1.
    auto lookup = [](const char *code, void *) {
        for (int d = 0; d < 14; d++)
            if (std::strcmp(code, SD_DANCER_CODES[d]) == 0)
                return d;
        return -1;
    };
    EXPECT_TRUE(velk_rules_load_shared(dir.c_str(), lookup, nullptr, err, sizeof err)) << err;

    ct::table moves(dir + "/moves.vdat"), music(dir + "/music.vdat");
    ints(moves, "moves", "commands", 36, true, 0, 255, "moves.vdat");
    ints(moves, "moves", "solos", 9, true, 0, 255, "moves.vdat");
    ints(moves, "moves", "states", 80, true, 0, 255, "moves.vdat");
    ints(moves, "moves", "pairs_first", 8, true, 0, 255, "moves.vdat");
    ints(moves, "moves", "pairs_second", 8, true, 0, 255, "moves.vdat");
    EXPECT_EQ(rows(moves, "alternates", 4, 15, 0, 255, "moves.vdat"), 15);
    ASSERT_EQ(rows(music, "songs", 4, 40, 0, 65535, "music.vdat"), 40);
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(music.cell("songs", i, 0), std::to_string(i));
    // The language folder has a version table of its own next to its content, checked apart from
    // the one at the top.
    check_frontend(dir + "/language-e/frontend.vdat");
    ct::table lang_version(dir + "/language-e/version.vdat");
    EXPECT_EQ(lang_version.key("content", "version"), "97");
}

// One value a kind of source, each from what the generator put on the disc.
TEST(ContentExtract, ValuesTraceToTheGenerator)
{
    const std::string dir = content();
    const sd_stage_params tupa = sd_stage_design(2), keso = sd_stage_design(10), noma = sd_stage_design(1);
    const sd_dancer_params ruda = sd_dancer_design(5), zut = sd_dancer_design(8);
    const sd_opt_design opt = sd_option_design();
    const sd_view_design view = sd_view_design_of();
    const sd_font_source font = sd_font_design();
    sd_song song;
    // Charts are numbered stage by stage, with the alternates after the twelve main ones, so stage
    // 3 has its alternate at 3 + 12 = 15.
    sd_song_plan(sd_chart_song(3 + 12), &song); // LIRE's alternate
    std::string codes;
    for (std::uint16_t c : song.codes) {
        char hex[16];
        // The comparison below is on text, so the codes are spelled as the table spells them:
        // lower-case hexadecimal, four digits, with one space between and none in front.
        std::snprintf(hex, sizeof hex, "%s0x%04x", codes.empty() ? "" : " ", c);
        codes += hex;
    }
    // Writes a range as decimal numbers with single spaces, the way a key's values read back. The
    // cast takes the generator's arrays through int, whatever their element type.
    auto join = [](auto begin, auto end) {
        std::string s;
        for (auto i = begin; i != end; ++i)
            s += (s.empty() ? "" : " ") + std::to_string(static_cast<int>(*i));
        return s;
    };
    std::vector<int> dova_table;
    // Picks the one table that is traced, by stage code and name. The generator's own function
    // then supplies its values, so the test holds no copy of them.
    for (const sd_table_site &site : sd_table_sites())
        if (!std::strcmp(site.code, "DOVA") && !std::strcmp(site.name, "pano_a_quad_row"))
            dova_table = sd_table_values(site);
    const std::vector<sd_placed> frames = sd_dancer_attack_data(0);
    char announce[32];
    // Dancer 6 is GEMI. The two cues are written without leading zeros, unlike the four-digit
    // chart codes above.
    std::snprintf(announce, sizeof announce, "0x%x 0x%x", sd_announce_cue(6, 0), sd_announce_cue(6, 1));

    // One expected value with the place to look for it. `key` is null for a table row, and
    // `source` only labels the failure message.
    struct value {
        const char *source, *file, *section, *key;
        int row; // a table row, or -1 for a key
        std::string want;
    };
    // Each `want` must match the table's text to the space. Most are built from the generator's
    // design, so a changed design moves both sides; the ones written out as text must be changed
    // by hand. Row 161 of font_glyphs shows how the indices go: 161 = 160 + 1 is glyph 1 of font
    // 1, hence widths[1][1].
    const std::vector<value> values = {
        // Fixed tables of the executable.
        {"fixed", "stages/lire.vdat", "alt_chart", "codes", -1, codes},
        {"fixed", "stages/lire.vdat", "alt_chart", "beats", -1, std::to_string(song.beats)},
        {"fixed", "dancers/gemi.vdat", "dancer", "announce", -1, announce},
        {"fixed", "music.vdat", "songs", nullptr, 33, "33 4 1 " + std::to_string([] {
             // A plan of its own for song 33, since `song` must keep LIRE's alternate for the
             // entries above.
             sd_song s;
             sd_song_plan(33, &s);
             return s.seconds;
         }())},
        // The game's code run in the interpreter.
        {"code", "stages/tupa.vdat", "floor", "step", -1, std::to_string(tupa.step)},
        {"code", "stages/tupa.vdat", "floor", "cols", -1, std::to_string(tupa.cols)},
        {"code", "stages/tupa.vdat", "floor_tiles", nullptr, 0, "0 0 0 0 0 0 0 0 255 0"}, // its hole
        {"code", "stages/tupa.vdat", "floor", "eye_above", -1, "1"},
        {"code", "stages/noma.vdat", "floor", "colour", -1, "ncds"},
        {"code", "stages/noma.vdat", "floor", "normal", -1, join(noma.normal, noma.normal + 3)},
        {"code", "stages/tupa.vdat", "lights", "light1_lcm", -1, join(tupa.lcm[1], tupa.lcm[1] + 9)},
        {"code", "stages/keso.vdat", "lights", "light0_dir", -1, join(keso.record_dir[0], keso.record_dir[0] + 9)},
        {"code", "stages/keso.vdat", "lights", "light1_bk", -1, "70 70 70"},
        {"code", "dancers/ruda.vdat", "dancer", "companion_node_map", -1,
         join(ruda.companion_map, ruda.companion_map + 8) + " -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1"},
        {"code", "dancers/zut.vdat", "palette_copies", nullptr, 1, "0 2 0"},
        {"code", "dancers/zut.vdat", "rig", nullptr, 17, "17 -1 18 0 17"}, // node 18 comes after it
        {"code", "dancers/zut.vdat", "rig_writes", nullptr, 3, "0x10001 8 0 -1"},
        {"code", "dancers/zut.vdat", "blinks", nullptr, 0,
         "0x65 2 " + std::to_string(zut.commands[10].x) + " " + std::to_string(zut.commands[10].y) + " 16 8 0 " +
             std::to_string(zut.commands[10].dx) + " " + std::to_string(zut.commands[10].dy)},
        {"code", "language-e/frontend.vdat", "fonts", nullptr, 2,
         std::to_string(font.cell[2]) + " " + std::to_string(font.face_u[2]) + " " + std::to_string(font.face_v[2]) +
             " " + std::to_string(font.clut_y[2] - 240)},
        {"code", "language-e/frontend.vdat", "font_glyphs", nullptr, 161,
         "1 " + std::to_string(font.cell[1]) + " 0 " + std::to_string(font.widths[1][1])},
        // Overlay bytes read at fixed places.
        {"overlay", "stages/dova.vdat", "tables", "pano_a_quad_row", -1, join(dova_table.begin(), dova_table.end())},
        {"overlay", "dancers/dova.vdat", "attack", "frames", -1,
         join(frames[0].bytes.begin(), frames[0].bytes.end())},
        {"overlay", "language-e/frontend.vdat", "view", "x_onoff_free", -1, std::to_string(view.x_onoff_free)},
        {"overlay", "language-e/frontend.vdat", "view_moves", nullptr, 40, "POSE 05 104 4"},
        // Primitives and texts captured from the option screen's drawing.
        {"captured", "language-e/frontend.vdat", "option_prims", nullptr, 0, "64 24 384 208 40 48 96 0 255 0 0"},
        {"captured", "language-e/frontend.vdat", "option_texts", nullptr, 0, "80 32 OPTIONS 1 0"},
        {"captured", "language-e/frontend.vdat", "option_tests", nullptr, 1, "1 160 116 48 12 128 172 176 184 8 4 12"},
        {"captured", "language-e/frontend.vdat", "option_sfx", nullptr, 36,
         "200 180 " + opt.sound_names[0][36] + " 3 0"},
    };
    for (const value &v : values) {
        ct::table t(dir + "/" + v.file);
        ASSERT_NE(t.file, nullptr) << v.file;
        // A key gives its values and a row gives its cells, both as one text with single spaces,
        // so the same comparison serves either.
        const std::string got = v.row < 0 ? t.key(v.section, v.key) : t.row(v.section, v.row);
        EXPECT_EQ(got, v.want) << v.source << ": " << v.file << " [" << v.section << "] "
                               << (v.key ? v.key : std::to_string(v.row));
    }
    // The design holds the byte 255 where the table has to hold -1: check_dancer allows node_map
    // values from -1 to 127 only. This keeps such an entry in the sample disc, so that the
    // conversion stays tested.
    EXPECT_EQ(ruda.node_map[16], 255) << "the design behind the node map";
}

TEST(ContentExtract, TheThreeDiscFormsGiveOneFolder)
{
    const auto want = ct::folder(content());
    // Two empty folders would be equal. Twelve stages and fourteen dancers alone make 26 files,
    // and the shared and language tables take the number past 30.
    ASSERT_GT(want.size(), 30u);
    // The third form is the plain folder that content() was extracted from. The two images are
    // first unpacked into a folder and then go through the same extraction.
    for (const char *form : {".cue", ".iso"}) {
        // A fresh folder for each form, so that nothing left by the .cue image can stand in for a
        // file the .iso image fails to give.
        velk_temp_dir tmp;
        char why[256] = "";
        velk_discimg *img =
            velk_discimg_open((std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample" + form).c_str(), why, sizeof why);
        ASSERT_NE(img, nullptr) << why;
        velk_discimg_stats stats{};
        ASSERT_TRUE(velk_discimg_extract(img, tmp.file("disc").c_str(), nullptr, nullptr, nullptr, &stats));
        velk_discimg_close(img);
        ASSERT_EQ(extract(tmp.file("disc"), tmp.file("content")), 1) << form;
        const auto got = ct::folder(tmp.file("content"));
        // Equal counts, together with every wanted path being found below, also rule out extra
        // files.
        EXPECT_EQ(got.size(), want.size()) << form;
        for (const auto &[path, data] : want) {
            const auto it = got.find(path);
            ASSERT_NE(it, got.end()) << form << ": " << path;
            // Compared inside EXPECT_TRUE so that a difference prints the path and not the bytes
            // of both files.
            EXPECT_TRUE(it->second == data) << form << ": " << path << " differs";
        }
    }
}

// The whole folder against its copy in tests/extract/golden; VELK_REBASELINE=1
// writes the copy anew after a deliberate change of the disc or the tables.
TEST(ContentExtract, GoldenFolder)
{
    const std::string golden = std::string(VELK_TEST_SOURCE_DIR) + "/extract/golden/content";
    const auto got = ct::folder(content());
    const char *re = std::getenv("VELK_REBASELINE");
    // Only the first character counts, so a value of 0 or an empty one leaves the golden copy
    // alone and compares as usual.
    if (re && re[0] == '1') {
        for (const auto &[path, data] : got) {
            const std::string file = golden + "/" + path;
            // This loop writes and overwrites but removes nothing. A file that the extraction no
            // longer makes has to be deleted from the golden folder by hand, or the count below
            // differs on the next plain run.
            ASSERT_TRUE(velk_write_file(file.c_str(), data.data(), data.size(), 1)) << file;
        }
        // Returns before the comparison, so a run that rewrites the copy does not test the content
        // against it.
        return;
    }
    const auto want = ct::folder(golden);
    ASSERT_FALSE(want.empty()) << golden << " is missing; VELK_REBASELINE=1 writes it";
    EXPECT_EQ(got.size(), want.size());
    for (const auto &[path, data] : want) {
        const auto it = got.find(path);
        ASSERT_NE(it, got.end()) << path;
        EXPECT_TRUE(it->second == data) << path << " changed; VELK_REBASELINE=1 rewrites the golden copy";
    }
}

// The NTSC-U and Japanese editions' maps hold only their known rows: the
// extraction refuses them, naming the edition and the first address it
// needs, before writing anything; the edition is still recognised.
TEST(ContentExtract, EditionsWithoutTheirMapsAreRefused)
{
    struct edition {
        const char *suffix, *name;
        int region;
    };
    for (const edition &e : {edition{"-ntsc-u", "NTSC-U", VELK_REGION_NTSC_U}, edition{"-ja", "JA", VELK_REGION_JA}}) {
        velk_temp_dir tmp;
        velk_assets *store = velk_assets_open(ct::tree(e.suffix).c_str());
        ASSERT_NE(store, nullptr);
        // Nothing in this test has set the region yet; opening the store recognises the edition.
        // The refusal below therefore comes from the address map and not from an unknown disc.
        EXPECT_EQ(velk_region_get(), e.region);
        EXPECT_GT(velk_region_vblank_hz(), 59.8);
        // Log lines are counted from this mark, so the messages of the edition before this one are
        // left out.
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(velk_content_extract(store, tmp.file("content").c_str()), 0);
        EXPECT_EQ(velk_test_logged(mark, std::string("content: the ") + e.name +
                                              " edition's address map lacks the PAL address 0x80059a50, the stage "
                                              "file names"),
                  1);
        EXPECT_TRUE(ct::folder(tmp.file("content")).empty()) << e.name << ": nothing is written";
        // The language part can be extracted on its own and has to refuse by itself. Its first
        // needed address differs from the one above, so the two messages cannot be counted for
        // each other.
        EXPECT_EQ(velk_content_extract_language(store, tmp.file("language-e").c_str()), 0);
        EXPECT_EQ(velk_test_logged(mark, std::string("the ") + e.name +
                                              " edition's address map lacks the PAL address 0x8001e860"),
                  1);
        EXPECT_TRUE(ct::folder(tmp.file("language-e")).empty());
        EXPECT_EQ(velk_test_logged(mark, "region: the PAL address"), 0) << "the check reads nothing unmapped";
        velk_assets_close(store);
    }
    // The stores opened above changed the region for the whole process. It is put back so that a
    // later test finds PAL again.
    velk_region_set(VELK_REGION_PAL);
}

// Game code that loops forever or writes across memory fails its dancer or
// stage with the interpreter's reason; the extraction goes on. The same run
// shows the overlay bytes that the engine's stage data addresses.
TEST(ContentExtract, RunawayRoutinesAndDiscBytes)
{
    velk_temp_dir tmp;
    const std::string tree = ct::tree();
    const ct::bytes ruda = disc_read(tree + "/PLAYER1E/P_RUDAA1.DFS"), noma = disc_read(tree + "/STAGEE/ST_NOMA.DFS");
    // RUDA's load routine (0x801da800, offset 0x1c of the overlay entry, after
    // the loading page's pictures): a branch to itself.
    // NOMA's set-up (the body's first word): a store into every next page.
    const ct::bytes loop = ct::patch_entry(ruda, SD_LOADING_PICTURES, 0x1c, ct::words({0x1000ffff, 0}));
    // In MIPS code: load 0x81000000 into a register, store a zero word there, branch back to the
    // store, and add 0x1000 in the branch's delay slot. Each round thus writes to the next page of
    // 4096 bytes and never returns, which runs into the page limit.
    const ct::bytes pages = ct::patch_entry(noma, 0, 16, ct::words({0x3c088100, 0xad000000, 0x1000fffe, 0x25081000}));
    // An empty result would go onto the disc as an empty file, and the failures expected below
    // would then have another cause.
    ASSERT_FALSE(loop.empty());
    ASSERT_FALSE(pages.empty());
    // The patched files go into a tree of this test's own; the sample tree stays as the other
    // tests need it.
    ct::link_tree(tree, tmp.file("disc"), {{"PLAYER1E/P_RUDAA1.DFS", loop}, {"STAGEE/ST_NOMA.DFS", pages}});
    // The engine's stage data for DOVA with descriptors of overlay bytes.
    const std::string data = "[stage]\nspin = @u16(0x801e2000,3) 5\n[rows: a b]\n@imm(0x801e2100,wide) 1\n"
                             "[more]\nrun = @u8(0x801e2200,100)\n";
    ASSERT_TRUE(velk_write_file(tmp.file("engine/data/stages/dova.vdat").c_str(), data.data(), data.size(), 1));
    // The variable must be set before the extraction and is taken away straight after it, ahead of
    // the checks, so that a failing check cannot leave later tests with this engine folder.
    setenv("VELK_ENGINE_SCRIPTS", tmp.file("engine").c_str(), 1);
    const std::uint32_t mark = velk_log_count();
    const int ok = extract(tmp.file("disc"), tmp.file("content"));
    unsetenv("VELK_ENGINE_SCRIPTS");
    // A failed routine costs its own dancer or stage some tables but does not fail the extraction
    // as a whole.
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(velk_test_logged(mark, "content: RUDA: the node map's routine failed: no return within 20000 steps "
                                     "(pc 0x801da800)"),
              1);
    // The node map and the rig both fail for RUDA, and each one is reported under its own name.
    EXPECT_EQ(velk_test_logged(mark, "content: RUDA: the rig's routine failed"), 1);
    // The address is that of the store: the body begins at 0x801e182c, and the store is its second
    // word, 4 bytes on.
    EXPECT_EQ(velk_test_logged(mark, "content: NOMA: no floor (page cap of 4096 pages reached @ 0x801e1830)"), 1);
    ct::table ruda_table(tmp.file("content/dancers/ruda.vdat")), noma_table(tmp.file("content/stages/noma.vdat"));
    EXPECT_EQ(ruda_table.key("dancer", "node_map"), "");
    EXPECT_LT(ruda_table.section("rig"), 0);
    EXPECT_GE(ruda_table.section("hand_swaps"), 0) << "the command routine still runs";
    // NOMA loses its floor, which its own code builds, and keeps its chart, which comes from the
    // executable's fixed tables.
    EXPECT_LT(noma_table.section("floor"), 0);
    EXPECT_GE(noma_table.section("chart"), 0);
    ct::table tupa(tmp.file("content/stages/tupa.vdat"));
    // TUPA is stage 2 and follows NOMA, so a whole floor here shows that the memory filled by the
    // runaway code does not carry over.
    EXPECT_GE(tupa.section("floor"), 0) << "the next stage is whole";

    // [disc_bytes]: each run of addressed bytes with the body's bytes, cut at 64.
    velk_dfs dfs;
    const ct::bytes dova = disc_read(tree + "/STAGEE/ST_DOVA.DFS");
    ASSERT_TRUE(dfs_open(&dfs, dova.data(), dova.size()));
    std::uint32_t size = 0;
    // The body starts 16 bytes into the entry, the same offset at which NOMA's set-up was patched
    // above. Offsets in disc_bytes count from here.
    const std::uint8_t *body = dfs_entry_data(&dfs, 0, &size) + 16;
    auto hex = [&](std::size_t at, std::size_t n) {
        char buf[8];
        std::string s;
        for (std::size_t i = 0; i < n; i++) {
            // Two digits for each byte, so a run of n bytes gives 2n characters and a leading zero
            // is kept.
            std::snprintf(buf, sizeof buf, "%02x", body[at + i]);
            s += buf;
        }
        return s;
    };
    ct::table stage(tmp.file("content/stages/dova.vdat"));
    // Three descriptors give four rows, because the 100-byte one is longer than the 64 bytes a row
    // may hold. The rows must be there before they are read below.
    ASSERT_EQ(vdat_rows(stage.file, stage.section("disc_bytes")), 4);
    // Address 0x801e2000 less the body's 0x801e182c is 0x7d4, and three 16-bit values take 6
    // bytes.
    EXPECT_EQ(stage.row("disc_bytes", 0), "0x7d4 " + hex(0x7d4, 6));
    EXPECT_EQ(stage.row("disc_bytes", 1), "0x8d4 " + hex(0x8d4, 8));
    // The 100 bytes at 0x801e2200 are cut into 64 at 0x9d4 and the other 36 at 0x9d4 + 0x40 =
    // 0xa14.
    EXPECT_EQ(stage.row("disc_bytes", 2), "0x9d4 " + hex(0x9d4, 64));
    EXPECT_EQ(stage.row("disc_bytes", 3), "0xa14 " + hex(0xa14, 36));
    dfs_close(&dfs);
}

// A stage file name whose code is too long stops the extraction before any
// stage file; a stop leaves the folder without a version table.
TEST(ContentExtract, StopsLeaveNothingCurrent)
{
    velk_temp_dir tmp;
    const std::string tree = ct::tree();
    ct::bytes exe = disc_read(tree + "/PALX_731.46");
    // Both names are 18 characters long, so the copy below changes the name in place and moves
    // nothing else in the executable. It also covers the ".DFS", which leaves a code of at least
    // eight letters where DOVA had four.
    const std::string from = "STAGEE\\ST_DOVA.DFS", to = "STAGEE\\ST_ABCDEFGH";
    const auto at = std::search(exe.begin(), exe.end(), from.begin(), from.end());
    // Must hold before the copy, which writes through this iterator.
    ASSERT_NE(at, exe.end());
    std::copy(to.begin(), to.end(), at);
    ct::link_tree(tree, tmp.file("disc"), {{"PALX_731.46", exe}});
    std::uint32_t mark = velk_log_count();
    EXPECT_EQ(extract(tmp.file("disc"), tmp.file("content")), 0);
    // The message names the exact place where the extraction stops. If that place moves, the
    // number here has to move with it, and so does the one expected for the second stop below.
    EXPECT_EQ(velk_test_logged(mark, "content: the extraction stopped at extract:882"), 1);
    EXPECT_TRUE(ct::folder(tmp.file("content")).empty());

    // A content folder that was current, then a stage file that cannot be made.
    const std::string version = "[content]\nversion = 97\n";
    ASSERT_TRUE(velk_write_file(tmp.file("again/version.vdat").c_str(), version.data(), version.size(), 1));
    // A folder in the place of noma.vdat makes writing that file fail, while everything before it
    // can still be written.
    ASSERT_TRUE(velk_make_dirs(tmp.file("again/stages/noma.vdat").c_str()));
    mark = velk_log_count();
    EXPECT_EQ(extract(tree, tmp.file("again")), 0);
    EXPECT_EQ(velk_test_logged(mark, "content: the extraction stopped at extract:900"), 1);
    // The version table written above has to be gone after the stop, or a later run would take the
    // mixture of old and new files for finished content. A file that is not there reads as empty.
    EXPECT_TRUE(disc_read(tmp.file("again/version.vdat")).empty()) << "the half-written folder is not current";
    // DOVA is stage 0 and comes before NOMA, so its file shows that the extraction really stopped
    // midway and not at the start.
    EXPECT_FALSE(disc_read(tmp.file("again/stages/dova.vdat")).empty());
}

// A stage file that is there but does not read is no missing overlay: the
// extraction stops, says where, and leaves nothing current. Memory that runs
// out at any allocation stops it the same way, or the tables come out whole:
// never a dancer without a rig or a stage without a floor marked current.
TEST(ContentExtract, ReadsThatFailAndMemoryThatRunsOutStop)
{
    velk_temp_dir tmp;
    const std::string tree = ct::tree();
    ct::link_tree(tree, tmp.file("disc"), {}, {"STAGEE/ST_DOVA.DFS"});
    // The real file is left out of the linked tree, and a folder takes its name: the path exists
    // but gives no bytes, which is not the same case as a missing overlay.
    ASSERT_TRUE(velk_make_dirs(tmp.file("disc/STAGEE/ST_DOVA.DFS").c_str())); // there, but no file to read
    std::uint32_t mark = velk_log_count();
    EXPECT_EQ(extract(tmp.file("disc"), tmp.file("content")), 0);
    EXPECT_EQ(velk_test_logged(mark, "content: a file of the disc could not be read (at STAGEE/ST_DOVA.DFS)"), 1);
    // A missing overlay only costs a stage its floor and lets the extraction go on. The failed
    // read must not be reported that way, or an incomplete stage would be marked current.
    EXPECT_EQ(velk_test_logged(mark, "no floor (the overlay is missing)"), 0);
    EXPECT_TRUE(disc_read(tmp.file("content/version.vdat")).empty());

    const std::map<std::string, ct::bytes> whole = ct::folder(content());
    // The steps of ten place the failure from the very start of the run to far into it, without
    // trying every allocation.
    for (const int n : {2, 30, 300, 3000, 30000}) {
        const std::string out = tmp.file("mem" + std::to_string(n));
        mark = velk_log_count();
        // The failure is armed just before the extraction and switched off right after it, so the
        // checks and the log count below do not run into it.
        velk_mem_test_fail(n);
        const int ok = extract(tree, out);
        velk_mem_test_fail(0);
        // Success is accepted only when the whole folder equals the shared content, byte for byte.
        // That covers a number the extraction never reaches as well as a failure that cost
        // nothing.
        if (ok == 1) {
            EXPECT_TRUE(ct::folder(out) == whole) << "allocation " << n << ": the tables are whole";
        } else {
            // The shared tables, or else the language's folder, are not current.
            EXPECT_TRUE(disc_read(out + "/version.vdat").empty() || disc_read(out + "/language-e/version.vdat").empty())
                << "allocation " << n;
            EXPECT_EQ(velk_test_logged(mark, "content: memory ran out while extracting"), 1) << "allocation " << n;
        }
    }
}
