// The content load: the sample disc's content against the extraction's
// golden tables, reloads over mods, failed loads, broken layers left out,
// charts, custom stages, the Lua modules and the resolution of dancers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <lua.hpp>

#include "audio/xa.h"
#include "extract/assets.h"
#include "game/region.h"
#include "script/content_load_fixture.h"
#include "script/rules.h"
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
        std::string lower = code;
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const ct::table t(g + "/stages/" + lower + ".vdat");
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
        std::string lower = code;
        for (char &ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const ct::table t(g + "/dancers/" + lower + ".vdat");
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
