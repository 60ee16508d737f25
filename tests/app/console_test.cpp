// The console's commands: every command on a table of lines with its exact
// reply and result, what each leaves in the record, the battle commands over
// a battle record, Lua chunks, the mod list and the mod tools through their hooks.
#include "app/console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "app/options/settings.h"
#include "audio/sfx.h"
#include "extract/mods.h"
#include "extract/roster.h"
#include "extract/tables.h"
#include "game/battle.h"
#include "game/modifiers.h"
#include "game/rules_ctx.h"
#include "model/panorama.h"
#include "script/prof.h"
#include "script/script.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

const char *SKY_MODULE = R"(
local M = {log = {}}
function M.console(words)
  if words == '?' then return 'sky: early | late | N' end
  M.log[#M.log + 1] = words
  return 'sky ' .. words
end
return M
)";

// The console reaches the engine's switches through pointers, and here they point at the fixture's
// own fields. A test can thus read a command's effect straight from the field, or null the pointer
// in `c` to play an engine that lacks the switch.
struct console_test : testing::Test {
    velk_console c;
    // A tier of -1 means none is forced, which the console reports as "off (by the score)"; 0 is a
    // real tier and would not do as the start.
    std::uint8_t auto_on = 0, freecam_on = 0, errors_on = 0;
    std::int32_t auto_level = 0, tier = -1;
    velk_mods mods;
    velk_settings *settings = nullptr;
    velk_script *lua = nullptr;
    // The parentheses value-initialise the record, so the fields SetUp leaves alone start from
    // zero. `owned` has to stay declared before `battle`, which is bound to what it points at.
    std::unique_ptr<velk_battle> owned{new velk_battle()};
    velk_battle &battle = *owned;
    velk_temp_dir dir;

    void SetUp() override
    {
        velk_console_init(&c);
        c.auto_on = &auto_on;
        c.auto_level = &auto_level;
        c.freecam_on = &freecam_on;
        c.errors_on = &errors_on;
        c.tier = &tier;
        velk_mods_default(&mods);
        c.mods = &mods;
        settings = velk_settings_create();
        c.settings = settings;
        // The script state gets the temp folder as its only root, so this path is the one that
        // `require('stages.horizon.gemi_sky')` resolves to. The file is written before the state
        // is created.
        std::string sky = dir.path + "/stages/horizon";
        ASSERT_TRUE(velk_make_dirs(sky.c_str()));
        ASSERT_TRUE(velk_write_file((sky + "/gemi_sky.lua").c_str(), SKY_MODULE, std::strlen(SKY_MODULE), 0));
        const char *dirs[] = {dir.path.c_str()};
        lua = velk_script_create(dirs, 1);
        ASSERT_NE(lua, nullptr);
        c.lua = lua;
        // Only slots 0, 2 and 5 are given codes here, for the stages and dancers the tests name.
        // The lookup takes lower case too: "p1 noma" gives slot 2.
        velk_roster_set_code(0, "DOVA");
        velk_roster_set_code(2, "NOMA");
        velk_roster_set_code(5, "KIRI");
        // Level i begins at 1000 * i + 500 on the gauge, so level 4 stands at 4500. The battle
        // table relies on this number when it sets a level and reads the gauge back.
        for (int i = 0; i < 7; i++)
            battle.tables.level_thresh[i] = static_cast<std::int16_t>(1000 * i + 500);
        velk_ctx_init(&battle.ctx, &battle.tables, &battle.clock);
        // The values from here on are the ones the `state` reply prints in the battle table;
        // changing one means changing the expected text there as well.
        battle.running = 1;
        battle.stage = 2;
        battle.clock.tick = 1234;
        battle.clock.span_beats = 96;
        battle.ctx.beat = 17;
        battle.ctx.dancer[0] = 2;
        // An id for which the fixture sets no code: `state` prints such a dancer as "? (70)".
        battle.ctx.dancer[1] = 70;
        battle.ctx.score[0] = 4200;
        battle.ctx.score[1] = 3100;
        battle.ctx.gauge[0] = 1600;
        battle.ctx.gauge[1] = 200;
        battle.ctx.players[0].level = 1;
        battle.ctx.players[0].attacks = 2;
        battle.ctx.players[1].combo = 5;
        battle.ctx.players[1].attacks = 1;
        // Sides count from 0, so 1 is P2. That is where `state` puts "(human)" and whose gauge the
        // `level` command moves.
        battle.human = battle.ctx.human = 1;
        // These two are globals rather than fields of the console record, so they would carry over
        // from one test to the next if they were not set to their defaults here.
        velk_scene_pano_halves_flip = 0;
        velk_scene_pano_interleave = 1;
    }
    // The hooks, the muted cues and the script profile live outside the fixture and would leak
    // into later tests, so they are undone by hand. Cues 12 and 13 are the ones the crowd switch
    // mutes, and 21 is the 0x15 of the cue commands.
    void TearDown() override
    {
        velk_console_set_hooks(nullptr);
        // Destroyed through the fixture's own pointers, since a test may have set `c.lua` and
        // `c.settings` to null.
        velk_script_destroy(lua);
        velk_settings_destroy(settings);
        velk_sfx_mute_cue(12, 0);
        velk_sfx_mute_cue(13, 0);
        velk_sfx_mute_cue(21, 0);
        velk_script_prof_set(0);
    }
    // Both fields are needed: with `in_battle` set but no record, commands such as `state` and
    // `level` still refuse.
    void enter_battle()
    {
        c.in_battle = 1;
        c.battle = &battle;
    }
    // Runs one line through the console and returns its reply; the result, 1 for done and 0 for
    // refused, goes to `ok` when the caller wants it.
    std::string run(const char *line, int *ok = nullptr)
    {
        char reply[4096];
        int r = velk_console_exec(&c, line, reply, sizeof reply);
        if (ok)
            *ok = r;
        return reply;
    }
};

// One line of a table: what is typed, whether the console is in a battle at that moment, and the
// exact result and reply to expect.
struct line_case {
    const char *line;
    bool in_battle;
    int ok;
    const char *reply;
};

const char *GENERAL_HELP =
    "help battle | help menu | battle ... (help menu) | audio ... | cheat ... | system ...\n"
    "pause | resume | step [N] | speed [N|max] | live [on|off] | lua CHUNK | errors [on|off] | clear\n"
    "mod list | check PATH | install PATH | pack DIR [ZIP]\n"
    "prof [on|off|reset] (the scripts' cost per module and hook)";

// Runs the cases in order on the same console record, so a case sees what the ones before it left.
// Moving or removing a line can change the replies expected further down. Outside a battle only
// the flag is cleared; a battle record given earlier stays in place.
void run_table(console_test *t, const line_case *cases, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++) {
        const line_case &k = cases[i];
        if (k.in_battle)
            t->enter_battle();
        else
            t->c.in_battle = 0;
        // The run has to be a statement of its own before `ok` is compared, because it is the run
        // that fills it in.
        int ok = -1;
        EXPECT_EQ(t->run(k.line, &ok), k.reply) << "line: " << k.line;
        EXPECT_EQ(ok, k.ok) << "line: " << k.line;
    }
}

} // namespace

// Every command of any screen, run in turn on one record: the reply and the
// result of each line.
TEST_F(console_test, CommandsOnAnyScreenReplyAsTheTableSays)
{
    // Order matters here. "speed 4" is followed by two refused speeds, and the bare "speed" then
    // still answers 4. A bare switch name toggles: "audio sfx" turns a sounding sfx off, "live"
    // turns it on again after "live off". A bare cheat name only reads, so "cheat giant" answers
    // "giant 0". A command that needs words, such as `lua`, is unknown without them.
    const line_case cases[] = {
        {"", false, 1, ""},
        {"   \t  ", false, 1, ""},
        {"lua", false, 0, "unknown command: lua (help)"},
        {"frobnicate now", false, 0, "unknown command: frobnicate (help)"},
        {"help", false, 1, GENERAL_HELP},
        {"help nothing", false, 0, "help: no help on nothing (help, help battle or help menu)"},
        {"prof sideways", false, 0, "prof: on, off or reset, not sideways"},
        {"pause now", false, 0, "pause: now is more than it takes (help)"},
        {"help battle", false, 1,
         "in a battle: state | dancers [on|off|1|2] | hud | light | shadows | fog [on|off]\n"
         "auto [on|off|low|good|best] | freecam [on|off] | tier [off|0|1|2] | reset (the switches) | restart (the "
         "stage) | end win|lose|fever\n"
         "hold [on|off] (the round stands, the stage goes on) | stage [on|off] | sky ... (GEMI's late sky: sky help)\n"
         "fx 1|2 KIND (an effect on a dancer: 1 the hit's orbit, 2 the rising puffs, 4..8 the bursts)"},
        {"help menu", false, 1,
         "on any screen: battle [N|CODE] [p1 CODE] [p2 CODE] [single] [announcer on|off]\n"
         "cheat [NAME [VALUE]] | audio [music|sfx|crowd|cue ID] [on|off]\n"
         "system [ROW [VALUE|next|prev]]: OPTIONS > SYSTEM (system lists the rows); for this run only\n"
         "system changes [apply|revert]: keep the run's changes in the settings, or put the saved ones back"},
        {"  speed 4  ", false, 1, "speed 4"},
        {"speed 0", false, 0, "speed: 1..16 or max"},
        {"speed 17", false, 0, "speed: 1..16 or max"},
        {"speed", false, 1, "speed 4"},
        {"speed max", false, 1, "speed max (a game frame a loop)"},
        {"step 0", false, 0, "step: 1..100000 frames"},
        {"step 100001", false, 0, "step: 1..100000 frames"},
        {"step", false, 1, "stepping 1 frame"},
        {"step 30", false, 1, "stepping 30 frames"},
        {"pause", false, 1, "paused"},
        {"resume", false, 1, "resumed"},
        {"hud", false, 0, "hud: only in a battle (help battle)"},
        {"state", false, 0, "state: only in a battle (help battle)"},
        {"end win", false, 0, "end: only in a battle (help battle)"},
        {"battle 13", false, 0, "battle: stage 1..12 of the run"},
        {"battle p2 zzz", false, 0, "battle: no dancer ZZZ"},
        {"battle xyzzy", false, 0, "battle: no stage XYZZY"},
        {"battle announcer maybe", false, 0, "battle: announcer on or off"},
        {"battle 3 p1 noma single", false, 1, "battle: starting"},
        {"audio", false, 1, "music on  sfx on  crowd on"},
        {"audio music off", false, 1, "music off"},
        {"audio sfx", false, 1, "sfx off"},
        {"audio music maybe", false, 0, "music: on or off"},
        {"audio crowd off", false, 1, "crowd off"},
        {"audio", false, 1, "music off  sfx off  crowd off"},
        {"audio cue 0x15 off", false, 1, "cue off"},
        {"audio cue 21x", false, 0, "audio cue: an id (0x15)"},
        {"audio cue 0x10000", false, 0, "audio cue: an id (0x15)"},
        {"audio cue", false, 0, "audio: music, sfx, crowd or cue ID"},
        {"audio bass", false, 0, "audio: music, sfx, crowd or cue ID"},
        {"live off", false, 1, "live off"},
        {"live", false, 1, "live on"},
        {"errors", false, 1, "errors on"},
        {"errors false", false, 1, "errors off"},
        {"cheat nothing", false, 0, "cheat: no nothing (cheat lists them)"},
        {"cheat limit 9", false, 0, "cheat: limit takes 0..6"},
        {"cheat limit x", false, 0, "cheat: limit takes 0..6"},
        {"cheat limit 0x3", false, 1, "limit 3"},
        {"cheat giant", false, 1, "giant 0"},
        {"mod install /m/neon", false, 0, "mod: not available here"},
        {"mod pack /m/neon", false, 0, "mod: not available here"},
        {"mod frob", false, 0, "mod list | check PATH | install PATH | pack DIR [ZIP]"},
        {"mod install", false, 0, "mod list | check PATH | install PATH | pack DIR [ZIP]"},
        {"lua return 1, 'a'", false, 1, "1\ta"},
        {"lua return", false, 1, "(no results)"},
        {"lua return nil, true", false, 1, "nil\ttrue"},
        {"lua return setmetatable({}, {__tostring = function() error('boom') end})", false, 0,
         "error: console:1: boom"},
        {"lua \x1bLua", false, 0, "error: attempt to load a binary chunk (mode is 't')"},
    };
    run_table(this, cases, sizeof cases / sizeof cases[0]);

    // "speed max" is stored as 0; the numbered speeds are stored as they are.
    EXPECT_EQ(c.speed, 0);
    // The last request wins: "step" asked for 1 and "step 30" replaced it, where adding them up
    // would give 31.
    EXPECT_EQ(c.step_request, 30);
    EXPECT_EQ(c.pause_request, 0);
    // The fields come from the one accepted request, "battle 3 p1 noma single"; the refused ones
    // around it left nothing. A number goes to the run position, and -1 marks what was not named:
    // the second dancer and a stage by code.
    EXPECT_EQ(c.battle_request, 1);
    EXPECT_EQ(c.battle_run_pos, 3);
    EXPECT_EQ(c.battle_p1, 2);
    EXPECT_EQ(c.battle_p2, -1);
    EXPECT_EQ(c.battle_stage, -1);
    EXPECT_EQ(c.battle_single, 1);
    EXPECT_EQ(c.music_off, 1);
    EXPECT_EQ(c.sfx_off, 1);
    EXPECT_EQ(c.crowd_off, 1);
    // The crowd has no cue switch of its own in the reply, but turning it off mutes cues 12 and
    // 13.
    EXPECT_TRUE(velk_sfx_cue_muted(12) && velk_sfx_cue_muted(13));
    // Ids may be typed in hex: 0x15 is 21.
    EXPECT_TRUE(velk_sfx_cue_muted(21));
    EXPECT_EQ(c.live, 1);
    EXPECT_EQ(errors_on, 0);
    EXPECT_EQ(mods.limit, 3);

    // A Lua error is a reply; the state stays usable and its stack as it was.
    lua_State *L = velk_script_state(lua);
    // Taken before the failing chunk, so that an error message or a result left on the Lua stack
    // would show as a higher top.
    const int top = lua_gettop(L);
    // `rfind` with position 0 can only match at the start, so a result of 0 means the reply begins
    // with this text. The same test is used further down wherever only the beginning of a reply is
    // fixed.
    EXPECT_EQ(run("lua error('x')").rfind("error: ", 0), 0u);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(run("lua return 40 + 2"), "42");
}

// A battle request resets what the previous one gave; a cue switch starts
// from whether the cue is muted now.
TEST_F(console_test, BattleRequestsAndCueSwitches)
{
    // This request fills nearly every field, so that the next one, which names only a stage, the
    // announcer and the tutorial, shows the dancers and `single` going back to their defaults.
    EXPECT_EQ(run("battle 3 p1 noma p2 kiri single"), "battle: starting");
    EXPECT_EQ(run("battle dova announcer off tutorial"), "battle: starting");
    // A stage named by its code goes here as its slot, 0 for DOVA, and the run position falls back
    // to 0. The earlier "battle 3" used the run position instead.
    EXPECT_EQ(c.battle_stage, 0);
    EXPECT_EQ(c.battle_run_pos, 0);
    EXPECT_EQ(c.battle_p1, -1);
    EXPECT_EQ(c.battle_p2, -1);
    EXPECT_EQ(c.battle_announcer, 0);
    EXPECT_EQ(c.battle_single, 0);
    EXPECT_EQ(c.battle_tutorial, 1);
    EXPECT_EQ(run("battle announcer true"), "battle: starting");
    EXPECT_EQ(c.battle_announcer, 1);
    // A request that names no stage also clears the DOVA of the one before.
    EXPECT_EQ(c.battle_stage, -1);

    // Muted behind the console's back: the toggle must read the cue's real state and turn it on,
    // not go by something the console remembers.
    velk_sfx_mute_cue(21, 1);
    EXPECT_EQ(run("audio cue 21"), "cue on");
    EXPECT_FALSE(velk_sfx_cue_muted(21));
    EXPECT_EQ(run("audio crowd"), "crowd off");
    EXPECT_EQ(run("audio crowd on"), "crowd on");
    EXPECT_FALSE(velk_sfx_cue_muted(12) || velk_sfx_cue_muted(13));
}

// The commands of a battle over a battle record.
TEST_F(console_test, BattleCommandsReplyAsTheTableSays)
{
    // The cases build on each other. A bare "dancers" hides both only when both are shown; with
    // dancer 1 alone hidden it shows both. "level 4" lifts P2's gauge from 200 to 4500, and the
    // second `state` shows that with the switches as left. In the last line each of the characters
    // ; . ( ) becomes a blank and the double blank after "late" shrinks to one, so the module
    // receives "late 2 os exit" and two blanks.
    const line_case cases[] = {
        {"state", true, 1,
         "stage NOMA (2)  tick 1234  beat 17/96  phase 0  tier 0\n"
         "P1 NOMA (2)  score 4200  gauge 1600  level 1  attacks 2  combo 0\n"
         "P2 ? (70)  score 3100  gauge 200  level 0  attacks 1  combo 5  (human)\n"
         "auto off  freecam off  dancers 1 2  hud on  light on  shadows on  fog on"},
        {"dancers 2", true, 1, "dancer 2 hidden"},
        {"dancers 2", true, 1, "dancer 2 shown"},
        {"dancers", true, 1, "dancers off"},
        {"dancers", true, 1, "dancers on"},
        {"dancers 1", true, 1, "dancer 1 hidden"},
        {"dancers", true, 1, "dancers on"},
        {"dancers off", true, 1, "dancers off"},
        {"dancers 3", true, 0, "dancers: on, off, 1 or 2"},
        {"dancers on", true, 1, "dancers on"},
        {"hud off", true, 1, "hud off"},
        {"light", true, 1, "light off"},
        {"shadows 0", true, 1, "shadows off"},
        {"fog maybe", true, 0, "fog: on or off"},
        {"auto good", true, 1, "auto on (good)"},
        {"auto", true, 1, "auto off"},
        {"auto best", true, 1, "auto on (best)"},
        {"freecam", true, 1, "freecam on"},
        {"tier", true, 1, "tier off (by the score)"},
        {"tier 2", true, 1, "tier 2"},
        {"tier 3", true, 0, "tier: off, 0, 1 or 2"},
        {"level 7", true, 0, "level: 0 to 6, in a battle"},
        {"level", true, 0, "level: 0 to 6, in a battle"},
        {"level 4", true, 1, "level 4"},
        {"fx 1 0x66", true, 1, "effect 102 on player 1"},
        {"fx 2 9", true, 0, "fx 1|2 KIND (1 the hit's orbit, 2 the rising puffs, 4..8 the bursts, 0x66)"},
        {"fx 3 1", true, 0, "fx 1|2 KIND (1 the hit's orbit, 2 the rising puffs, 4..8 the bursts, 0x66)"},
        {"hold", true, 1, "hold on"},
        {"stage off", true, 1, "stage off"},
        {"restart", true, 1, "restart"},
        {"end draw", true, 0, "end: win, lose or fever"},
        {"end", true, 0, "end: win, lose or fever"},
        {"end lose", true, 1, "ending the battle: lose"},
        {"state", true, 1,
         "stage NOMA (2)  tick 1234  beat 17/96  phase 0  tier 2 (forced)\n"
         "P1 NOMA (2)  score 4200  gauge 1600  level 1  attacks 2  combo 0\n"
         "P2 ? (70)  score 3100  gauge 4500  level 4  attacks 1  combo 5  (human)\n"
         "auto on  freecam on  dancers 1 2  hud off  light off  shadows off  fog on"},
        {"sky interleave off", true, 1, "interleave off (half by half: far strips over near ones in the overhang)"},
        {"sky interleave", true, 1, "interleave on (strip by strip across the halves: the default)"},
        {"sky interleave up", true, 0, "sky interleave: on or off"},
        {"sky halves", true, 1, "halves flip (first to last: each half over the one after it)"},
        {"sky halves orig", true, 1, "halves orig (last to first)"},
        {"sky halves up", true, 0, "sky halves: orig or flip"},
        {"sky help", true, 1, "sky: early | late | N"},
        {"sky late  2;os.exit()", true, 1, "sky late 2 os exit  \nhalves orig  interleave on"},
    };
    run_table(this, cases, sizeof cases / sizeof cases[0]);
    // "auto best" was the last level given, and it is stored as 3.
    EXPECT_EQ(auto_level, 3);
    EXPECT_EQ(battle.ctx.gauge[1], 4500); // the human side's meter at level 4's threshold
    // The typed player counts from 1 and the array from 0, so "fx 1 0x66" lands in the first entry
    // as 102. The refused "fx 2 9" must leave the second one untouched.
    EXPECT_EQ(battle.fx[0].kind, 102);
    EXPECT_EQ(battle.fx[1].kind, 0);
    EXPECT_EQ(c.end_request, 2);
    EXPECT_EQ(c.restart_request, 1);

    // Reset puts every switch back and asks the sky module to reset itself.
    c.speed = 8;
    // The table ended with both sky switches at their defaults, so they are moved away first;
    // otherwise the checks after the reset would hold even if it did nothing to them.
    velk_scene_pano_halves_flip = 1;
    velk_scene_pano_interleave = 0;
    c.dancer_hidden[0] = 1;
    c.music_off = c.crowd_off = 1;
    EXPECT_EQ(run("reset"),
              "reset: dancers, hud, light, shadows, fog, stage, hold, audio, tier, auto, freecam and sky as at the start");
    // One sum covers all the switches: each is 0 at the start, so a single one left on makes it
    // differ from 0.
    EXPECT_EQ(c.dancer_hidden[0] + c.hud_off + c.light_off + c.shadows_off + c.fog_off + c.hold + c.music_off +
                  c.sfx_off + c.crowd_off + c.stage_off,
              0);
    // The speed goes back from 8 to 1 as well, though the reply does not list it.
    EXPECT_EQ(c.speed, 1);
    EXPECT_EQ(tier, -1);
    EXPECT_EQ(auto_on + freecam_on, 0);
    EXPECT_EQ(velk_scene_pano_halves_flip, 0);
    EXPECT_EQ(velk_scene_pano_interleave, 1);
    // `require` returns the module table the console has been calling, log included. "sky help" is
    // missing because it arrives as '?', and the interleave and halves commands because the
    // console handles them itself. The reset adds two entries, "reset" and then "auto".
    EXPECT_EQ(run("lua return table.concat(require('stages.horizon.gemi_sky').log, ',')"),
              "late 2 os exit  ,reset,auto");
}

// The engine's switches and the battle itself may be absent.
TEST_F(console_test, AbsentSwitchesAndBattleAnswerNotAvailable)
{
    // Each pointer is dropped in turn and no battle record is given, so every line below has to
    // answer with a refusal and not follow a null pointer.
    c.auto_on = nullptr;
    c.freecam_on = nullptr;
    c.errors_on = nullptr;
    c.tier = nullptr;
    c.mods = nullptr;
    c.lua = nullptr;
    c.settings = nullptr;
    c.in_battle = 1;
    const line_case cases[] = {
        {"auto", true, 0, "auto: not available here"},
        {"auto low", true, 0, "auto: not available here"},
        {"freecam on", true, 0, "freecam: not available here"},
        {"tier", true, 0, "tier: not available here"},
        {"errors", false, 0, "errors: not available"},
        {"cheat", false, 0, "no save loaded: no cheats"},
        {"lua return 1", false, 0, "no Lua state"},
        {"system", false, 0, "system: no settings"},
        {"state", true, 0, "not in a battle"},
        {"level 3", true, 0, "level: 0 to 6, in a battle"},
        {"fx 1 1", true, 0, "fx: not available here"},
        {"sky late", true, 0, "no Lua state"},
    };
    // `run_table` is not used here, since it would hand the console a battle record for the battle
    // lines; only the flag is set.
    for (const line_case &k : cases) {
        c.in_battle = k.in_battle;
        int ok = -1;
        EXPECT_EQ(run(k.line, &ok), k.reply) << k.line;
        EXPECT_EQ(ok, k.ok) << k.line;
    }
}

TEST_F(console_test, CheatListAndProfileReport)
{
    // Set in the record and not by a command, to show that the list reads the live values. Each
    // row gives the name, the value now and the range it takes.
    mods.giant = 1;
    const std::string list = run("cheat");
    EXPECT_EQ(list, "player_attacks 0 (0..2)\ncpu_attacks 0 (0..2)\nplayer_start 0 (0..1)\ncpu_start 0 (0..1)\n"
                    "player_growth 0 (0..1)\ncpu_growth 0 (0..1)\nlimit 0 (0..6)\nbroken 0 (0..1)\n"
                    "self_attack 0 (0..1)\ngiant 1 (0..1)");
    const std::string on = run("prof on");
    // Only the opening words are compared; whatever report follows them is left open.
    EXPECT_EQ(on.rfind("script profile on", 0), 0u);
    EXPECT_TRUE(velk_script_prof_on());
    EXPECT_EQ(run("prof off").rfind("script profile off", 0), 0u);
}

// Pause and single steps hold the game only where the loop holds it: a run
// without a window and the title and menus refuse them, saying why, and
// leave no request behind; in a battle they are taken.
TEST_F(console_test, PauseAndStepAreRefusedWhereNothingHolds)
{
    // Either flag alone is enough for a refusal, and the third place has both.
    const struct {
        const char *what;
        std::uint8_t headless, front_end;
    } places[] = {{"headless", 1, 0}, {"over the menus", 0, 1}, {"headless over the menus", 1, 1}};
    for (const auto &p : places) {
        c.headless = p.headless;
        c.front_end = p.front_end;
        int ok = -1;
        EXPECT_EQ(run("pause", &ok).rfind("pause: ", 0), 0u) << p.what;
        EXPECT_EQ(ok, 0) << p.what;
        EXPECT_EQ(run("step 3", &ok).rfind("step: ", 0), 0u) << p.what;
        EXPECT_EQ(ok, 0) << p.what;
        EXPECT_EQ(run("resume", &ok), "resumed") << p.what; // the game runs either way
        EXPECT_EQ(ok, 1) << p.what;
        // A refused request has to leave nothing behind, or the game would stop as soon as it
        // reached a place that can be held.
        EXPECT_EQ(c.pause_request, 0) << p.what;
        EXPECT_EQ(c.step_request, 0) << p.what;
    }
    // Both flags are still set from the loop's last place, so this also shows that the missing
    // window is the reason given first.
    EXPECT_EQ(run("pause"), "pause: a run without a window is never held (it runs on to its --frames or its "
                            "script's end)");
    c.headless = 0;
    // With a window back but the menus still up, the reason becomes the menus.
    EXPECT_EQ(run("step"), "step: not over the title and the menus (only outside them, such as in a battle)");
    c.front_end = 0;
    EXPECT_EQ(run("pause"), "paused");
    EXPECT_EQ(run("step 2"), "stepping 2 frames");
    // A step does not lift the pause: both requests stand side by side.
    EXPECT_EQ(c.pause_request, 1);
    EXPECT_EQ(c.step_request, 2);
}

// A client reads a refusal by its form, whatever the command's words: the
// reply's first line begins with "error: ", once, cut at the buffer's end;
// what was done keeps its reply as it is.
TEST_F(console_test, RefusalsShareOneForm)
{
    // Unlike `velk_console_exec`, whose refusals mostly begin with the command's name,
    // `velk_console_answer` puts "error: " in front. A Lua error already carries it and must not
    // get a second one. The 0 passed to Lua's `error` keeps the "console:1:" position out of the
    // message.
    const struct {
        const char *line;
        int done;
        const char *reply;
    } cases[] = {
        {"speed 99", 0, "error: speed: 1..16 or max"},
        {"speed abc", 0, "error: speed: 1..16 or max"},
        {"step 0", 0, "error: step: 1..100000 frames"},
        {"battle ZZZZ", 0, "error: battle: no stage ZZZZ"},
        {"end maybe", 0, "error: end: only in a battle (help battle)"},
        {"audio music banana", 0, "error: music: on or off"},
        {"cheat nosuch 3", 0, "error: cheat: no nosuch (cheat lists them)"},
        {"frobnicate", 0, "error: unknown command: frobnicate (help)"},
        {"lua error('x', 0)", 0, "error: x"},
        {"speed 2", 1, "speed 2"},
    };
    for (const auto &k : cases) {
        char reply[4096];
        EXPECT_EQ(velk_console_answer(&c, k.line, reply, sizeof reply), k.done) << k.line;
        EXPECT_STREQ(reply, k.reply) << k.line;
    }
    // The text fills the buffer: 11 characters and the terminator. Putting the 7 characters of
    // "error: " in front leaves room for 4 of the old ones, "spee", and the terminator.
    char small[12] = "speed: 1..1";
    velk_console_refusal(small, sizeof small);
    EXPECT_STREQ(small, "error: spee");
}

// The reply fills the caller's buffer and stops quietly at its end.
TEST_F(console_test, ReplyIsCutAtTheBuffersEnd)
{
    char small[12];
    // Filled with a letter, so the string can only end where the console itself wrote the
    // terminator: after "help battle", 11 characters.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(velk_console_exec(&c, "help", small, sizeof small), 1);
    EXPECT_STREQ(small, "help battle");
    char none = 'x';
    // With a size of 0 not even a terminator may be written, yet the command is still carried out.
    EXPECT_EQ(velk_console_exec(&c, "pause", &none, 0), 1);
    EXPECT_EQ(none, 'x');
    EXPECT_EQ(c.pause_request, 1);
    // A line longer than the 512 bytes the console reads is refused whole:
    // neither overrun nor cut and run.
    std::string long_line = "speed 3" + std::string(600, ' ') + "x";
    // 7 characters, 600 blanks and a final x make 608. Cut at 512 bytes the line would read as a
    // valid "speed 3", so the speed still being 1 shows that no part of it was run.
    EXPECT_EQ(run(long_line.c_str()), "console: a line of 608 characters is longer than the console takes: not run");
    EXPECT_EQ(c.speed, 1);
}

namespace {

std::vector<std::string> g_calls;
// Stands in for the engine's installer and shows both ways out: "/bad" fills `error` and returns
// 0, any other path fills `name` with the installed file's name and returns 1.
int mod_install(const char *path, const char *root, char *name, std::size_t size, char *error, std::size_t esize)
{
    g_calls.push_back(std::string("install ") + path + " " + root);
    if (std::strcmp(path, "/bad") == 0) {
        std::snprintf(error, esize, "/bad: no mod.vdat: not a mod");
        return 0;
    }
    std::snprintf(name, size, "neon.zip");
    return 1;
}
int mod_pack(const char *dir, const char *zip, char *, std::size_t)
{
    g_calls.push_back(std::string("pack ") + dir + " " + zip);
    // The number of files packed, which the console repeats in its reply.
    return 3;
}
int mod_check(const char *path, const char *, velk_console_report_fn report, void *user)
{
    // Whether the folder holds a mod.vdat is looked up at the moment of the call, so the record
    // proves that a zip had been unpacked before the check was asked.
    g_calls.push_back(std::string("check ") + path + (velk_test_read(std::string(path) + "/mod.vdat").empty() ? "" : " (a mod)"));
    // One finding of each level: 2 is printed as a warning, 3 as an error and 1 as plain text.
    report(user, 2, "textures/x.png is never used");
    report(user, 3, "mod.vdat: no name");
    report(user, 1, "3 files");
    return 1;
}

// Writes a file and makes its folder first. The path needs a slash in it, as everything before the
// last one is taken as the folder.
void put(const std::string &path, const std::string &text)
{
    velk_make_dirs(path.substr(0, path.rfind('/')).c_str());
    velk_write_file(path.c_str(), text.data(), text.size(), 0);
}

} // namespace

TEST_F(console_test, ModCommandsListTheModsAndUseTheModTools)
{
    // This local hides the fixture's `mods`, the cheat record; here it is the mods folder's path.
    const std::string mods = dir.path + "/mods";
    ASSERT_TRUE(velk_make_dirs(mods.c_str()));
    setenv("VELK_MODS", mods.c_str(), 1);
    // Called after each change to the folder setting or the mods' files in this test, ahead of the
    // command that has to see the change.
    velk_modfiles_reset();
    EXPECT_EQ(run("mod"), "no mods (" + mods + ")");
    // The empty quotes give a credit without a license, and the list then ends at the name: "mesh:
    // Cy". The second mod has neither author nor credits and is listed by its name alone.
    put(mods + "/neon/mod.vdat", "[mod]\norder = 2\nauthor = Ada\nlicense = CC-BY-4.0\n"
                                 "[credits: what who license]\nmusic Bea CC0\nmesh Cy \"\"\n");
    put(mods + "/plain/mod.vdat", "[mod]\norder = 1\n");
    velk_modfiles_reset();
    EXPECT_EQ(run("mod list"), "neon by Ada, CC-BY-4.0\n  music: Bea, CC0\n  mesh: Cy\nplain");

    // The mod tools come through the engine's hooks.
    int ok = -1;
    EXPECT_EQ(run("mod install /m/neon", &ok), "mod: not available here");
    EXPECT_EQ(ok, 0);
    // The braces leave every hook that is not set below null.
    velk_console_hooks hooks{};
    hooks.mod_install = mod_install;
    hooks.mod_pack = mod_pack;
    hooks.mod_check = mod_check;
    velk_console_set_hooks(&hooks);
    g_calls.clear();
    // The path is the rest of the line: the blanks before it and the slashes at its end are
    // dropped, while the blank inside it stays. The recorded call shows "/work/my mod".
    EXPECT_EQ(run("mod check   /work/my mod//", &ok),
              "warning: textures/x.png is never used\nerror: mod.vdat: no name\n3 files");
    // The error among the findings makes the whole command a refusal, even though the reply lists
    // every finding.
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(run("mod install /m/neon"), "installed neon.zip into " + mods);
    EXPECT_EQ(c.mods_installed, 1);
    EXPECT_EQ(run("mod install /bad", &ok), "mod: /bad: no mod.vdat: not a mod");
    EXPECT_EQ(ok, 0);
    // Without a ZIP the archive takes the folder's path with ".zip" added.
    EXPECT_EQ(run("mod pack /m/neon"), "packed 3 files into /m/neon.zip");
    EXPECT_EQ(run("mod pack /m/neon /tmp/n.zip"), "packed 3 files into /tmp/n.zip");

    // A zip is unpacked into the state folder first, under its own name (the
    // mods' order goes by it); one that is no zip is the check's error.
    const std::string zip = dir.file("neon.zip");
    // A real archive with mod.vdat at its top level, made with Python, so the test needs `python3`
    // on the machine.
    velk_test_run("python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip +
                  "', 'w'); z.writestr('mod.vdat', '[mod]\\n'); z.close()\"");
    int errors = -1;
    EXPECT_EQ(velk_console_mod_check(zip.c_str(), nullptr, nullptr, &errors), 0);
    EXPECT_EQ(errors, 1);
    // This file fails at unpacking, so the check hook is not reached: `want` has no call for it,
    // and its single finding comes from the console side, at level 3.
    put(dir.file("bad.zip"), "not a zip");
    std::vector<std::string> findings;
    // The lambda captures nothing, as it must to convert to a plain function pointer; the vector
    // travels through `user` instead.
    auto keep = [](void *user, int level, const char *text) {
        static_cast<std::vector<std::string> *>(user)->push_back(std::to_string(level) + " " + text);
    };
    EXPECT_EQ(velk_console_mod_check(dir.file("bad.zip").c_str(), keep, &findings, &errors), 0);
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rfind("3 ", 0), 0u);
    // The zip's call comes last and names the unpacked folder, "neon" without its ending, under
    // the state folder. The path is joined without a slash, so `velk_state_dir` is expected to end
    // in one.
    const std::vector<std::string> want = {
        "check /work/my mod",
        "install /m/neon " + mods,
        "install /bad " + mods,
        "pack /m/neon /m/neon.zip",
        "pack /m/neon /tmp/n.zip",
        "check " + std::string(velk_state_dir()) + "mod-check/neon (a mod)",
    };
    EXPECT_EQ(g_calls, want);
    // The variable belongs to the whole process, so it is removed and the mod files are reset
    // again for the tests that run after this one.
    unsetenv("VELK_MODS");
    velk_modfiles_reset();
}
