// The content load: the sample disc's content against the extraction's
// golden tables, reloads over mods, failed loads, broken layers left out,
// charts, custom stages, the Lua modules and the resolution of dancers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "codec/xa.h"
#include "extract/assets.h"
#include "extract/region.h"
#include "game/rules.h"
#include "script/content_load.h"
#include "script/content_load_fixture.h"
#include "script/script.h"

namespace {

using ints = std::vector<long long>;

// A key's values as integers (decimal or 0x hexadecimal).
ints values(const ct::table &t, const char *section, const char *key)
{
    ints out;
    const std::string text = t.key(section, key);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find(' ', at);
        out.push_back(std::strtoll(text.substr(at, end - at).c_str(), nullptr, 0));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string lower(std::string code)
{
    for (char &ch : code)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return code;
}

template <typename T> ints of(const T *v, int n)
{
    ints out;
    for (int i = 0; i < n; i++)
        out.push_back(static_cast<long long>(v[i]));
    return out;
}

void expect_chart(const ct::table &t, const char *section, const velk_chart &c)
{
    EXPECT_EQ(ints{c.start_tick}, values(t, section, "start_tick")) << section;
    EXPECT_EQ(ints{c.total_ticks}, values(t, section, "total_ticks")) << section;
    EXPECT_EQ(ints{c.beats}, values(t, section, "beats")) << section;
    EXPECT_EQ(ints{c.lead_in}, values(t, section, "packed")) << section;
    ints codes;
    for (int i = 0; i < c.section_count; i++)
        codes.push_back(static_cast<std::uint16_t>(c.sections[i]));
    EXPECT_EQ(codes, values(t, section, "codes")) << section;
}

} // namespace

using ContentLoad = ContentFixture;

// The ensure extracts the sample disc into an empty folder and loads it:
// every stage, chart, song, dancer, move and module is there with the values
// of the extraction's golden tables.
TEST_F(ContentLoad, SampleDiscContentIsTheExtractionsTables)
{
    velk_assets *disc = velk_assets_open(ct::tree().c_str());
    ASSERT_NE(disc, nullptr);
    const std::string fresh = tmp.file("fresh");
    const int gen = velk_content_generation(), runtime_gen = velk_content_runtime_gen();
    ASSERT_EQ(velk_content_ensure(disc, engine.c_str(), fresh.c_str()), 1);
    velk_assets_close(disc);
    EXPECT_EQ(velk_content_generation(), gen + 1);
    EXPECT_EQ(velk_content_runtime_gen(), runtime_gen + 1);
    EXPECT_EQ(std::string(velk_content_dir()), fresh + "/language-e");
    EXPECT_EQ(velk_content_data_problems(), 0);
    const velk_content *c = velk_content_get();
    ASSERT_EQ(c->loaded, 1);
    ASSERT_EQ(velk_content_stage_count(), 12);

    const std::string g = golden();
    const ct::table stages(g + "/stages/stages.vdat");
    for (int id = 0; id < 12; id++) {
        const std::string code = stages.cell("stages", id, 1);
        const ct::table t(g + "/stages/" + lower(code) + ".vdat");
        const velk_stage_rec *s = velk_content_stage(id);
        ASSERT_NE(s, nullptr) << code;
        EXPECT_EQ(s->code, code);
        EXPECT_EQ(s->file, t.key("stage", "file"));
        EXPECT_EQ(of(s->music, 2), values(t, "stage", "music")) << code;
        EXPECT_EQ(ints{s->master}, values(t, "stage", "master")) << code;
        EXPECT_EQ(ints{s->alt_volume}, values(t, "stage", "alt_volume")) << code;
        EXPECT_EQ(s->shadows, VELK_SHADOWS_ALL);
        expect_chart(t, "chart", c->charts[s->chart]);
        expect_chart(t, "alt_chart", c->charts[s->alt_chart]);
        EXPECT_EQ(s->chart, id);
        EXPECT_EQ(s->alt_chart, id + 12);
        EXPECT_EQ(ints{s->sounds.entry}, values(t, "sounds", "entry")) << code;
        EXPECT_EQ(of(s->sounds.pick, s->sounds.pick_count), values(t, "sounds", "pick")) << code;
        EXPECT_EQ(of(s->sounds.always, s->sounds.always_count), values(t, "sounds", "always")) << code;
        ASSERT_EQ(s->floor.present, 1) << code;
        EXPECT_EQ((ints{s->floor.x0, s->floor.z0, s->floor.step, s->floor.cols, s->floor.rows}),
                  (ints{values(t, "floor", "x0")[0], values(t, "floor", "z0")[0], values(t, "floor", "step")[0],
                        values(t, "floor", "cols")[0], values(t, "floor", "rows")[0]}));
        EXPECT_EQ(of(s->floor.rgb, 3), values(t, "floor", "rgb")) << code;
        const int last = s->floor.cols * s->floor.rows - 1;
        ints tile = of(s->floor.uv[last], 8);
        tile.push_back(s->floor.clut_row[last]);
        tile.push_back(s->floor.bin[last]);
        const std::string row = t.row("floor_tiles", last);
        std::string want;
        for (long long v : tile)
            want += (want.empty() ? "" : " ") + std::to_string(v);
        EXPECT_EQ(want, row) << code;
        EXPECT_EQ(s->lights.present, 1) << code;
        EXPECT_EQ(of(s->lights.lights[0].lcm, 9), values(t, "lights", "light1_lcm")) << code;
        EXPECT_EQ(of(s->lights.lights[2].bk, 3), values(t, "lights", "light0_bk")) << code;
        EXPECT_EQ(s->retarget_count, [&] {
            int n = 0;
            for (int i = t.section("retarget"); i >= 0; i = vdat_section_next(t.file, i, "retarget"))
                n++;
            return n;
        }()) << code;
        const int tables = t.section("tables");
        EXPECT_EQ(s->table_count, tables < 0 ? 0 : vdat_keys(t.file, tables)) << code;
        EXPECT_TRUE(velk_stage_has_module(code.c_str(), 0) == 0);
    }

    const ct::table dancers(g + "/dancers/dancers.vdat");
    const velk_rules *rules = velk_rules_committed();
    for (int id = 0; id < 14; id++) {
        const std::string code = dancers.cell("dancers", id, 1);
        const ct::table t(g + "/dancers/" + lower(code) + ".vdat");
        const velk_character_rec *d = velk_content_character_id(id);
        ASSERT_NE(d, nullptr) << code;
        EXPECT_EQ(d->code, code);
        EXPECT_EQ(ints{d->scale}, values(t, "dancer", "scale")) << code;
        EXPECT_EQ(d->name, t.key("dancer", "name")) << code;
        EXPECT_EQ(of(d->announce, 2), values(t, "dancer", "announce")) << code;
        EXPECT_EQ(of(d->voices, d->voice_count), values(t, "dancer", "voices")) << code;
        EXPECT_EQ(of(d->node_map, d->node_map_present ? 30 : 0), values(t, "dancer", "node_map")) << code;
        for (int r = 0; r < 4; r++) {
            const int costume = t.cell("costumes", r, 0) == "B", player = std::atoi(t.cell("costumes", r, 1).c_str()) - 1;
            EXPECT_EQ(d->costume_textures[costume][player], t.cell("costumes", r, 2)) << code;
            EXPECT_EQ(d->costume_meshes[costume][player], t.cell("costumes", r, 3)) << code;
        }
        EXPECT_EQ(d->rig_count, vdat_rows(t.file, t.section("rig"))) << code;
        const int rig_last = d->rig_count - 1;
        EXPECT_EQ(std::to_string(rig_last) + " " + std::to_string(d->rig[rig_last].first_child) + " " +
                      std::to_string(d->rig[rig_last].next_sibling) + " " +
                      std::to_string(d->rig[rig_last].matrix_from) + " " + std::to_string(d->rig[rig_last].rest_from),
                  t.row("rig", rig_last))
            << code;
        EXPECT_EQ(d->rig_write_count, vdat_rows(t.file, t.section("rig_writes"))) << code;
        ints frames;
        for (const auto &pair : d->attack_art.frames)
            frames.insert(frames.end(), {pair[0], pair[1]});
        EXPECT_EQ(frames, values(t, "attack", "frames")) << code;
        EXPECT_EQ(d->stage_index, id < 12 ? id : -1) << code;
        // The dancer's rules as its file gives them.
        EXPECT_EQ(rules->staged[id], 1) << code;
        EXPECT_EQ(std::string(rules->tables.hud_name[id]), t.key("rules", "hud_name")) << code;
        const int free_records = vdat_keys(t.file, t.section("free_lists")) - 1;
        int held = 0;
        for (const velk_matcher_slot &slot : rules->tables.free_lists[id].slots)
            held += slot.present ? slot.count : 0;
        EXPECT_EQ(held, free_records) << code;
    }
    EXPECT_EQ(velk_content_character_id(14), nullptr);

    const ct::table music(g + "/music.vdat");
    for (int i = 0; i < 40; i++) {
        const velk_xa_song *song = velk_xa_song_of(i);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(std::to_string(i) + " " + std::to_string(song->file) + " " + std::to_string(song->channel) + " " +
                      std::to_string(song->seconds),
                  music.row("songs", i));
    }
    const ct::table moves(g + "/moves.vdat");
    EXPECT_EQ(c->moves.present, 1);
    EXPECT_EQ(of(c->moves.commands, 36), values(moves, "moves", "commands"));
    EXPECT_EQ(of(c->moves.states, 80), values(moves, "moves", "states"));
    EXPECT_EQ(of(c->moves.solos, 9), values(moves, "moves", "solos"));
    EXPECT_EQ(of(c->moves.pairs_second, 8), values(moves, "moves", "pairs_second"));
    EXPECT_EQ(moves.row("alternates", 14),
              std::to_string(c->moves.alternates[14][0]) + " " + std::to_string(c->moves.alternates[14][1]) + " " +
                  std::to_string(c->moves.alternates[14][2]) + " " + std::to_string(c->moves.alternates[14][3]));

    const ct::table fe(g + "/language-e/frontend.vdat");
    EXPECT_EQ(c->frontend.present, 1);
    EXPECT_EQ(c->frontend.options_present, 1);
    EXPECT_EQ(c->frontend.prim_count, vdat_rows(fe.file, fe.section("option_prims")));
    EXPECT_EQ(c->frontend.view_labels[0], fe.key("view_labels", "route"));
    EXPECT_EQ(std::string(c->frontend.view_move_names[40]) + " " + std::to_string(c->frontend.view_moves[40]) + " " +
                  std::to_string(c->frontend.view_beats[40]),
              fe.row("view_moves", 40));

    velk_script *runtime = velk_content_runtime();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(velk_script_has_module(runtime, "stage_modules"), 1);
    EXPECT_EQ(velk_script_has_module(runtime, "character_modules"), 1);
    // The copy the load extracted is the golden copy.
    for (const auto &[path, data] : ct::folder(g))
        EXPECT_TRUE(disc_read(fresh + "/" + path) == data) << path;
}

// A reload after a mod changes a stage key shows the change, keeping every
// other key of the stage's content file; the runtime finds the mods' Lua.
TEST_F(ContentLoad, AReloadShowsAModsStageKey)
{
    setenv("VELK_SCRIPTS", content.c_str(), 1);
    ASSERT_EQ(velk_content_reload(nullptr), 1);
    EXPECT_EQ(velk_stage_world_div(0), 1);
    EXPECT_EQ(velk_content_stage(0)->master, 0x48);
    ordered("stagemod", 5,
            {{"data/stages/dova.vdat", "[stage]\nworld_div = 2\nmaster = 99\n"}, {"modlib.lua", "return 7\n"}});
    rescan();
    const int gen = velk_content_generation();
    ASSERT_EQ(velk_content_reload(nullptr), 1);
    unsetenv("VELK_SCRIPTS");
    EXPECT_EQ(velk_content_generation(), gen + 1);
    const velk_stage_rec *dova = velk_content_stage(0);
    ASSERT_NE(dova, nullptr);
    EXPECT_EQ(dova->world_div, 2);
    EXPECT_EQ(dova->master, 99);
    EXPECT_STREQ(dova->file, "STAGEE/ST_DOVA.DFS");
    EXPECT_EQ(dova->floor.present, 1);
    EXPECT_EQ(velk_content_stage(1)->master, 0x4c);
    EXPECT_EQ(velk_script_has_module(velk_content_runtime(), "modlib"), 1);
}

// A load that fails leaves the published content and the runtime as they
// were and logs why; a failed reload leaves the record unloaded.
TEST_F(ContentLoad, AFailedLoadKeepsWhatWasPublished)
{
    struct failing {
        const char *name;
        void (*edit)(ContentFixture *);
        const char *logged;
    };
    static const failing CASES[] = {
        {"moves", [](ContentFixture *f) { f->replace("moves.vdat", "solos =", "solos = 1 2 3 4 5 6 7 8 #"); },
         "solos: 9 bytes are required"},
        {"front end", [](ContentFixture *f) { f->replace("language-e/frontend.vdat", "route =", "routes ="); },
         "[view_labels]: a label is missing"},
        {"rules", [](ContentFixture *f) { f->replace("rules.vdat", "level_thresh =", "level_thresh = x"); },
         "rules.vdat"},
        {"an engine dancer file", [](ContentFixture *f) { f->engine_file("data/dancers/dova.vdat", "[dancer\n"); }, "dova.vdat"},
    };
    for (const failing &c : CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(load(), 1);
        velk_script *runtime = velk_content_runtime();
        const int gen = velk_content_generation(), runtime_gen = velk_content_runtime_gen();
        c.edit(this);
        rescan();
        const std::uint32_t mark = velk_log_count();
        EXPECT_EQ(load(), 0);
        EXPECT_NE(logged_with(mark, c.logged), "") << logged_with(mark, "content");
        EXPECT_EQ(velk_content_runtime(), runtime);
        EXPECT_EQ(velk_content_generation(), gen);
        EXPECT_EQ(velk_content_runtime_gen(), runtime_gen);
        EXPECT_EQ(velk_content_stage_count(), 12);
        ASSERT_NE(velk_content_character("DOVA"), nullptr);
        EXPECT_EQ(velk_content_get()->moves.present, 1);
        // A reload that fails unloads the record; the accessors answer as
        // before any load, and the old runtime still serves.
        setenv("VELK_SCRIPTS", content.c_str(), 1);
        EXPECT_EQ(velk_content_reload(nullptr), 0);
        unsetenv("VELK_SCRIPTS");
        EXPECT_EQ(velk_content_stage_count(), 0);
        EXPECT_EQ(velk_content_character("DOVA"), nullptr);
        EXPECT_EQ(velk_content_get()->stage_count, 12);
        EXPECT_EQ(velk_content_runtime(), runtime);
        TearDown();
    }
}

// A mod whose file does not load is left out, named with its file and what
// is wrong; the content loads without it, the disc's stages and dancers and
// the other mods' files in place.
TEST_F(ContentLoad, AModWhoseFileFailsIsLeftOut)
{
    struct failing {
        const char *name;
        const char *mod, *file, *text;
        const char *why;
    };
    static const failing CASES[] = {
        {"a dancer's data file", "broken", "data/dancers/dova.vdat", "[dancer\n", "dova.vdat"},
        {"a dancer extra", "rope", "data/dancers/noma.vdat", "[dangle]\nkind = rope\n",
         "\"pendulum\", \"tail\" or \"spring\" is required"},
        {"a module without its name", "nameless", "data/stages/tupa.vdat", "[module]\nrate = 3\n",
         "[module] without its name"},
        {"a descriptor that does not convert", "bad", "data/dancers/tupa.vdat", "[dancer]\nsteal_clip = @imm(x)\n",
         "an address is required: @imm(x)"},
        {"a stage file that does not parse", "m", "data/stages/lire.vdat", "[stage\n", "lire.vdat"},
    };
    for (const failing &c : CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        ordered(c.mod, 1, {{c.file, c.text}});
        ordered("good", 2, {{"data/stages/dova.vdat", "[stage]\nmaster = 99\n"}});
        rescan();
        const int before = velk_content_mods_left_out();
        const std::uint32_t mark = velk_log_count();
        ASSERT_EQ(load(), 1) << logged_with(mark, "content");
        ASSERT_EQ(velk_content_mods_left_out(), before + 1);
        const char *file = nullptr, *why = nullptr;
        EXPECT_STREQ(velk_content_mod_left_out(before, &file, &why), c.mod);
        EXPECT_STREQ(file, c.file);
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        EXPECT_NE(logged_with(mark, std::string("mods: ") + c.mod + " is left out"), "");
        int stages = 0, dancers = 0;
        for (int i = 0; i < 12; i++)
            stages += velk_content_stage(i) != nullptr;
        for (int i = 0; i < 64; i++)
            dancers += velk_content_character_id(i) != nullptr;
        EXPECT_EQ(stages, 12);
        EXPECT_EQ(dancers, 14);
        EXPECT_EQ(velk_content_stage(0)->master, 99) << "the good mod's stage file";
        TearDown();
    }
}

// A stage or dancer with an error is left out with its first error, and the
// load goes on with the rest.
TEST_F(ContentLoad, BrokenLayersAreLeftOut)
{
    struct broken {
        const char *name;
        void (*edit)(ContentFixture *);
        int stages, dancers; // what stays
        const char *logged;
    };
    static const broken CASES[] = {
        {"a stage without its file", [](ContentFixture *f) { f->replace("stages/lire.vdat", "file =", "files ="); }, 11, 14,
         "lire.vdat: [stage] code and file are required"},
        {"a stage's volume out of range",
         [](ContentFixture *f) { f->replace("stages/lire.vdat", "master = 0x54", "master = 300"); }, 11, 14,
         "stage LIRE is left out: "},
        {"an unknown shadow word",
         [](ContentFixture *f) { f->replace("stages/lire.vdat", "shadows = all", "shadows = some"); }, 11, 14,
         "[stage] shadows: all, none or special"},
        {"a floor without its step", [](ContentFixture *f) { f->replace("stages/lire.vdat", "step = ", "stride = "); }, 11,
         14, "[floor] step: 1 values are required"},
        {"an unknown light trigger",
         [](ContentFixture *f) { f->replace("stages/dova.vdat", "[lights]", "[retarget]\ntrigger = tier9\ninterval = 1\n\n[lights]"); },
         11, 14, "an unknown trigger"},
        {"a dancer without its scale", [](ContentFixture *f) { f->replace("dancers/lire.vdat", "scale =", "scales ="); }, 12,
         13, "dancer LIRE is left out: "},
        {"a dancer's voice out of range",
         [](ContentFixture *f) { f->replace("dancers/lire.vdat", "voices =", "voices = 70000"); }, 12, 13,
         "voices: values 0 .. 65535 are required"},
        {"an unknown costume", [](ContentFixture *f) { f->replace("dancers/lire.vdat", "\nB 2 ", "\nC 2 "); }, 12, 13,
         "costume A or B, player 1 or 2"},
        {"a rig node that is no node", [](ContentFixture *f) { f->replace("dancers/lire.vdat", "\n1 2 9 1 1", "\n1 2 -2 1 1"); }, 12, 13,
         "the node's index, then node ids or -1"},
        {"a roster entry whose base is missing",
         [](ContentFixture *f) { f->engine_file("data/roster.vdat", "[dancers: code base]\nNEWA NOBODY\n"); }, 12, 14,
         "roster.vdat:2: custom dancer NEWA is left out: its base is not a dancer of this content"},
        {"a roster entry whose glTF file is absent",
         [](ContentFixture *f) {
             f->engine_file("data/roster.vdat", "[dancers: code base]\nNEWB DOVA\n");
             f->engine_file("data/dancers/newb.vdat", "[dancer]\nmodel = body.glb\n");
         },
         12, 14, "custom dancer NEWB is left out: "},
        {"a roster entry of its own without a model",
         [](ContentFixture *f) { f->engine_file("data/roster.vdat", "[dancers: code base]\nNEWC -\n"); }, 12, 14,
         "custom dancer NEWC is left out: base - needs a model in its file"},
        {"a roster entry whose code is taken",
         [](ContentFixture *f) { f->engine_file("data/roster.vdat", "[dancers: code base]\nDOVA -\n"); }, 12, 14,
         "custom dancer DOVA is left out: the code is taken"},
    };
    for (const broken &c : CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.edit(this);
        rescan();
        const std::uint32_t mark = velk_log_count();
        ASSERT_EQ(load(), 1);
        EXPECT_NE(logged_with(mark, c.logged), "") << logged_with(mark, "content");
        EXPECT_EQ(velk_content_stage_count(), 12);
        int stages = 0, dancers = 0;
        for (int i = 0; i < 12; i++)
            stages += velk_content_stage(i) != nullptr;
        for (int i = 0; i < 64; i++)
            dancers += velk_content_character_id(i) != nullptr;
        EXPECT_EQ(stages, c.stages);
        EXPECT_EQ(dancers, c.dancers);
        TearDown();
    }
}

namespace {

// Defines custom stages in the engine's custom_stages.lua, each with its
// own data file in the engine folder.
void custom(ContentFixture *f, const std::vector<std::pair<std::string, std::string>> &stages,
            const std::string &extra = "")
{
    std::string lua = "return {\n";
    for (const auto &[code, data] : stages) {
        lua += "  " + code + " = { name = \"The " + code + "\", data = \"" + code + ".vdat\" },\n";
        f->engine_file(code + ".vdat", data);
    }
    f->engine_file("custom_stages.lua", lua + extra + "}\n");
}

} // namespace

// Charts read from rows or packed, timed by bpm or by ticks, and the errors
// that leave their stage out; the song table of music.vdat.
TEST_F(ContentLoad, ChartsAndSongs)
{
    velk_region_set(VELK_REGION_PAL);
    struct chart_case {
        const char *name;
        const char *data;
        int start, total, beats, lead_in, sections;
        std::int16_t second;
        const char *error;
    };
    static const chart_case CASES[] = {
        {"one lead-in row at 120 bpm", "[chart]\nbeats = 100\nbpm = 120\n[sections: turn beats name]\nfree 4 -\n", 249,
         2487, 100, 4, 0, 0, nullptr},
        {"rows without beats", "[chart]\nstart_tick = 7\ntotal_ticks = 900\n[sections: turn beats name]\nfree 8 -\np1 16 a\np2 16 b\n",
         7, 900, 40, 8, 2, 16 | 2 << 8, nullptr},
        {"a packed chart", "[chart]\nstart_tick = 20\ntotal_ticks = 348\nbeats = 14\npacked = 4\ncodes = 0x0104 0x0204\n", 20,
         348, 14, 4, 2, 0x0204, nullptr},
        {"a first row that is a turn", "[chart]\nbeats = 8\nbpm = 120\n[sections: turn beats name]\np1 4 intro\n", 0, 0, 0, 0,
         0, 0, "CHT.vdat:5: [sections]: the first row is the free lead-in"},
        {"a row of no beats", "[chart]\nbeats = 8\nbpm = 120\n[sections: turn beats name]\nfree 4 -\np2 0 x\n", 0, 0, 0, 0, 0,
         0, "CHT.vdat:6: [sections]: a row is a turn (free, p1, p2), 1 .. 255 beats and a name (or -)"},
        {"a bpm with a letter", "[chart]\nbeats = 8\nbpm = 120x\n", 0, 0, 0, 0, 0, 0,
         "[chart] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required"},
        {"a packed chart without its word", "[chart]\nbeats = 8\nstart_tick = 1\ntotal_ticks = 2\n", 0, 0, 0, 0, 0, 0,
         "[chart] packed: 1 values are required"},
        {"no chart", "[stage]\nshadows = none\n", 0, 0, 0, 0, 0, 0, "a [chart] section is required"},
    };
    for (const chart_case &c : CASES) {
        SCOPED_TRACE(c.name);
        SetUp();
        custom(this, {{"CHT", c.data}});
        write("music.vdat", "[songs: song file channel seconds]\n0 0 0 30\n1 0 1 31\n3 0 3 33\n");
        const std::uint32_t mark = velk_log_count();
        ASSERT_EQ(load(), 1);
        const velk_stage_rec *cht = velk_content_stage(12);
        if (c.error) {
            EXPECT_EQ(cht, nullptr);
            EXPECT_NE(logged_with(mark, c.error), "") << logged_with(mark, "custom stage");
            TearDown();
            continue;
        }
        ASSERT_NE(cht, nullptr) << logged_with(mark, "custom stage");
        const velk_chart &ch = velk_content_get()->charts[cht->chart];
        EXPECT_EQ(cht->chart, 24);
        EXPECT_EQ(cht->alt_chart, 25);
        EXPECT_EQ((ints{ch.start_tick, ch.total_ticks, ch.beats, ch.lead_in, ch.section_count}),
                  (ints{c.start, c.total, c.beats, c.lead_in, c.sections}));
        if (c.sections > 1) {
            EXPECT_EQ(ch.sections[1], c.second);
        }
        // A stage of its own without an alternate chart dances its chart again.
        EXPECT_EQ(std::memcmp(&ch, &velk_content_get()->charts[25], sizeof ch), 0);
        EXPECT_EQ(cht->shadows, VELK_SHADOWS_ALL);
        EXPECT_EQ(cht->own, 1);
        EXPECT_STREQ(cht->name, "The CHT");
        // Songs 0 and 1; the row numbered 3 ends the table.
        ASSERT_NE(velk_xa_song_of(1), nullptr);
        EXPECT_EQ(velk_xa_song_of(1)->seconds, 31);
        EXPECT_EQ(velk_xa_song_of(2), nullptr);
        TearDown();
    }
    velk_xa_set_songs(nullptr, 0);
}

// Custom stages take the slots after the disc's: DEBUG first, then the others
// in byte order, nine at most, each from its layers or left out.
TEST_F(ContentLoad, CustomStages)
{
    const std::string chart = "[chart]\nbeats = 8\nbpm = 100\n[sections: turn beats name]\nfree 8 -\n";
    custom(this, {{"ZED", chart}, {"DEBUG", chart}, {"ABC", chart + "[stage]\nworld_div = 4\n"},
                  {"BIG", chart + "[floor]\nx0 = 0\nz0 = 0\nstep = 1\ncols = 40\nrows = 30\ntim = 0\n"},
                  {"LATE", chart + "[retarget]\ntrigger = tier2_late\ninterval = 4\n"}},
           "  NODAT = { },\n  BASED = { base = \"NOPE\", data = \"ZED.vdat\" },\n  ONDOVA = { base = \"DOVA\" },\n"
           "  DOVA = { data = \"ZED.vdat\" },\n");
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(velk_content_stage_count(), 16);
    EXPECT_STREQ(velk_stage_code(12), "DEBUG");
    EXPECT_STREQ(velk_stage_code(13), "ABC");
    EXPECT_STREQ(velk_stage_code(14), "ONDOVA");
    EXPECT_STREQ(velk_stage_code(15), "ZED");
    EXPECT_EQ(velk_debug_stage_id(), 12);
    EXPECT_EQ(velk_stage_world_div(13), 4);
    // Built on DOVA: its layers under the stage's own, its base and charts.
    const velk_stage_rec *ondova = velk_content_stage(14);
    EXPECT_EQ(ondova->base, 0);
    EXPECT_EQ(ondova->own, 0);
    EXPECT_STREQ(ondova->file, "STAGEE/ST_DOVA.DFS");
    EXPECT_EQ(velk_content_get()->charts[ondova->chart].beats, velk_content_get()->charts[0].beats);
    EXPECT_EQ(velk_stage_dancer(14), 0);
    EXPECT_NE(logged_with(mark, "stage NODAT: no data: a stage of its own needs its definition's `data`"), "");
    EXPECT_NE(logged_with(mark, "stage BASED: its `base` NOPE is not a disc stage of this content"), "");
    EXPECT_NE(logged_with(mark, "[floor] cols x rows out of range"), "");
    EXPECT_NE(logged_with(mark, "content: custom stage LATE: "), "");
    EXPECT_NE(logged_with(mark, "LATE.vdat:7: beat is required"), "") << logged_with(mark, "LATE");

    // Ten stages that load: nine get slots.
    SetUp();
    std::vector<std::pair<std::string, std::string>> ten;
    for (char c = 'A'; c < 'A' + 10; c++)
        ten.push_back({std::string("S") + c, chart});
    custom(this, ten);
    const std::uint32_t later = velk_log_count();
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(velk_content_stage_count(), 21);
    EXPECT_STREQ(velk_stage_code(20), "SI");
    EXPECT_NE(logged_with(later, "custom stages: more than 9 new slots"), "");
}

namespace {

// A field path of a module table in the runtime ("character_modules.NEWD.name")
// as text: its string, "nil" or the type's name.
std::string module_field(const std::string &path)
{
    lua_State *L = velk_script_state(velk_content_runtime());
    const int top = lua_gettop(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t dot = std::min(path.find('.', at), path.size());
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return "nil";
        }
        const std::string part = path.substr(at, dot - at);
        if (part.find_first_not_of("0123456789") == std::string::npos)
            lua_geti(L, -1, std::atoi(part.c_str()));
        else
            lua_getfield(L, -1, part.c_str());
        at = dot + 1;
    }
    const std::string out = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : luaL_typename(L, -1);
    lua_settop(L, top);
    return out;
}

} // namespace

// Stage modules and behaviours from the stages' data files, dancer extras
// from the dancers', and what a custom dancer takes of its base's file.
TEST_F(ContentLoad, ModulesAndExtras)
{
    std::string nine;
    for (int i = 0; i < 9; i++)
        nine += "[behaviour]\nscript = beh.n" + std::to_string(i) + "\n";
    ordered("modules", 1,
            {{"data/stages/dova.vdat", "[module]\nname = panorama\n[module]\nname = clear_tier\nrate = 3\n[behaviour]\n"
                                       "script = beh.dova\nspeed = 2\n"},
             {"data/stages/noma.vdat", "[module]\nname = clear_fade\nlevels = 1 2 3 4 5 6 7 8 9 10 11 12 13 14\n"},
             {"data/stages/tupa.vdat", "[module]\nname = fog\n"},
             {"data/stages/lire.vdat", nine},
             {"data/dancers/dova.vdat", "[dancer]\nname = \"Dova Prime\"\nsteal_clip = 7\nending = END_X\nloading_name_x = 300 100\n"
                                        "special_voice = 0x400 3\nauthor = someone\n[dangle]\nkind = tail\npieces[] = 5 6 0\n"
                                        "pieces[] = 7 8 9\nwind = true\n[companion]\nmode = mirror\nrig = PAL\nhome = 1 2\n"
                                        "[spin: on off node rate]\n1 2 3 4\n[effect]\nscript = fx.dova\n"},
             {"data/dancers/newd.vdat", "[dancer]\nscale = 100\n"}});
    engine_file("data/roster.vdat", "[dancers: code base]\nNEWD DOVA\n");
    rescan();
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(load(), 1);
    const velk_stage_rec *dova = velk_content_stage(0);
    EXPECT_EQ(dova->module_mask, 1u << 0 | 1u << 2);
    EXPECT_EQ(dova->param_count, 1);
    EXPECT_EQ(velk_stage_module_param("DOVA", VELK_STAGE_MODULE_CLEAR_TIER, "rate", -1), 3);
    EXPECT_EQ(dova->behaviour_count, 1);
    EXPECT_STREQ(dova->behaviours[0], "beh.dova");
    EXPECT_EQ(dova->behaviour_entries[0], 3);
    int levels[16];
    EXPECT_EQ(velk_stage_module_params("NOMA", VELK_STAGE_MODULE_CLEAR_FADE, "levels", levels, 16), 0)
        << "NOMA's modules are left out after the error";
    EXPECT_NE(logged_with(mark, "[module] levels: at most 12 values"), "");
    EXPECT_NE(logged_with(mark, "content: stage NOMA: its behaviours are left out"), "");
    EXPECT_NE(logged_with(mark, "[module] name = fog: an unknown module"), "");
    EXPECT_NE(logged_with(mark, "content: stage TUPA: its behaviours are left out"), "");
    EXPECT_EQ(velk_content_stage(2)->module_mask, 0u);
    EXPECT_EQ(velk_content_stage(3)->behaviour_count, 8);
    EXPECT_STREQ(velk_content_stage(3)->behaviours[7], "beh.n7");

    const velk_character_rec *d = velk_content_character("DOVA");
    EXPECT_STREQ(d->name, "Dova Prime");
    EXPECT_EQ(d->steal_clip, 7);
    EXPECT_STREQ(d->ending, "END_X");
    EXPECT_EQ(d->loading_name_x[0], 300);
    EXPECT_EQ(d->special_voice.first, 0x400);
    EXPECT_EQ(d->special_voice.count, 3);
    EXPECT_STREQ(d->author, "someone");
    EXPECT_EQ(d->dangle.kind, 2);
    EXPECT_EQ(d->dangle.piece_count, 2);
    EXPECT_EQ(d->dangle.pieces[0][2], 1) << "a plane step of 0 reads as 1";
    EXPECT_EQ(d->dangle.tip, 6281);
    EXPECT_EQ(d->dangle.wind, 1);
    EXPECT_EQ(d->companion.mode, 2);
    EXPECT_STREQ(d->companion.rig, "PAL");
    EXPECT_EQ(d->companion.home[1], 2);
    EXPECT_EQ(d->companion.pair_clip, -1);
    EXPECT_EQ(d->companion.valid, 1);
    EXPECT_EQ(d->spin.count, 1);
    EXPECT_EQ(d->spin.rows[0][3], 4);
    EXPECT_STREQ(d->attack_effect, "fx.dova");
    // NEWD is built on DOVA: its table keeps DOVA's extras but not DOVA's
    // own name, and mirrors DOVA.
    EXPECT_EQ(module_field("character_modules.NEWD.name"), "nil");
    EXPECT_EQ(module_field("character_modules.NEWD.mirror_as"), "DOVA");
    EXPECT_EQ(module_field("character_modules.NEWD.dangle.kind"), "tail");
    EXPECT_EQ(module_field("stage_modules.DOVA.1.1"), "panorama");
    const velk_character_rec *newd = velk_content_character("NEWD");
    ASSERT_NE(newd, nullptr);
    EXPECT_EQ(newd->id, 14);
    EXPECT_EQ(newd->scale, 100);
    EXPECT_STREQ(newd->mirror_as, "DOVA");
    EXPECT_STREQ(newd->base_code, "DOVA");
    EXPECT_EQ(newd->stage_index, 0) << "a custom dancer without a stage dances on its base's";
    EXPECT_EQ(newd->dangle.kind, 2);
    EXPECT_EQ(velk_dancer_mirror_id(14), 0);
    // Its rules are DOVA's; its plate is its code.
    const velk_rules *r = velk_rules_committed();
    EXPECT_EQ(r->staged[14], 1);
    EXPECT_EQ(std::memcmp(&r->tables.turn_lists[14], &r->tables.turn_lists[0], sizeof r->tables.turn_lists[0]), 0);
    EXPECT_STREQ(r->tables.hud_name[14], "NEWD");
}

// Dancers resolved to stages and rules, names from data/names.vdat.
TEST_F(ContentLoad, DancersResolvedAndNamed)
{
    custom(this, {{"DEBUG", "[chart]\nbeats = 8\nbpm = 100\n[sections: turn beats name]\nfree 8 -\n"}});
    ordered("resolve", 1,
            {{"data/dancers/noma.vdat", "[dancer]\nstage = NOPE\nrules = NOPE\n"},
             {"data/dancers/tupa.vdat", "[dancer]\nstage = LIRE\nrules = LIRE\n"}});
    engine_file("data/names.vdat", "[dancers: code name]\nDOVA \"Dova the First\"\nNOBODY Nobody\n[songs: code title]\n"
                                   "LIRE \"Lire's Song\"\n");
    rescan();
    const std::uint32_t mark = velk_log_count();
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(velk_content_character("NOMA")->stage_index, 12);
    EXPECT_NE(logged_with(mark, "no stage (its stage = NOPE is not a stage of this content): it dances on the debug "
                                "stage"),
              "");
    EXPECT_NE(logged_with(mark, "content: dancer NOMA: rules = NOPE is not a dancer"), "");
    EXPECT_NE(logged_with(mark, "no stage (VEXA is not a stage of this content): it dances on the debug stage"),
              "");
    EXPECT_EQ(velk_content_character("TUPA")->stage_index, 3);
    const velk_rules *r = velk_rules_committed();
    EXPECT_EQ(std::memcmp(&r->tables.turn_lists[2], &r->tables.turn_lists[3], sizeof r->tables.turn_lists[0]), 0);
    EXPECT_STREQ(velk_content_character("DOVA")->name, "Dova the First");
    EXPECT_STREQ(r->tables.hud_name[0], "Dova the First");
    EXPECT_STREQ(velk_content_song_title(3), "Lire's Song");
    EXPECT_NE(logged_with(mark, "names.vdat:3: no dancer NOBODY (the row is left out)"), "");
}
