// The debug console's battle commands: the state report, the display and
// autoplay switches, the level, effects, the late sky and the round's end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/console/console_local.h"
#include "extract/roster.h"
#include "extract/tables.h"
#include "game/battle.h"
#include "game/content.h"
#include "game/rules_ctx.h"
#include "model/panorama.h"

namespace {

// console_cmd_fx tests the side and the kind with its own conditions and prints this text only on
// a refusal, so a new kind has to be added in both places.
const char *const FX_USAGE = "fx 1|2 KIND (1 the hit's orbit, 2 the rising puffs, 4..8 the bursts, 0x66)";
// The pcall lets the reset pass quietly when the sky module cannot be loaded, and the test of
// m.console does the same for a module without a console function. The order matters: 'reset' goes
// first, then 'auto'.
const char *const SKY_RESET_CHUNK = "local ok, m = pcall(require, 'stages.horizon.gemi_sky') "
                                    "if ok and m.console then m.console('reset') m.console('auto') end";

const char *on_off_text(bool on)
{
    return on ? "on" : "off";
}

// The index comes from the battle's context, so one outside the roster prints as "?" instead of
// reading past the codes table.
const char *dancer_code(int index)
{
    return index >= 0 && index < VELK_ROSTER_SIZE ? g_roster.codes[index] : "?";
}

// A whole number of the given base, or the fallback when the word is none.
long number_or(const char *word, int base, long fallback)
{
    if (!word || !word[0])
        return fallback;
    // strtol leaves end at the first character it did not use, so a word counts only when it is a
    // number to its last character: "12" gives 12, while "12x" and "-" give the fallback.
    char *end = nullptr;
    long v = std::strtol(word, &end, base);
    return *end ? fallback : v;
}

// Returns 0 so that a command can report the missing switch and fail in one return statement.
int not_available(console_reply *r, const char *name)
{
    console_say(r, "%s: not available here", name);
    return 0;
}

void say_sky_state(console_reply *r)
{
    console_say(r, "halves %s  interleave %s", velk_scene_pano_halves_flip ? "flip" : "orig",
                on_off_text(velk_scene_pano_interleave != 0));
}

} // namespace

int console_cmd_state(velk_console *c, const console_words &, console_reply *r)
{
    const velk_battle *b = c->battle;
    if (!b) {
        console_say(r, "not in a battle");
        return 0;
    }
    const velk_battle_ctx *ctx = &b->ctx;
    const char *stage = velk_stage_code(b->stage);
    // A forced tier wins over the running one: *c->tier at 2 prints "tier 2 (forced)", while -1 or
    // a null pointer falls back to tier_now without the mark.
    console_say(r, "stage %s (%d)  tick %u  beat %d/%u  phase %d  tier %d%s", stage && stage[0] ? stage : "?",
                b->stage, b->clock.tick, ctx->beat, b->clock.span_beats, b->phase,
                c->tier && *c->tier >= 0 ? *c->tier : c->tier_now, c->tier && *c->tier >= 0 ? " (forced)" : "");
    for (int i = 0; i < 2; i++)
        console_say(r, "P%d %s (%d)  score %d  gauge %d  level %d  attacks %d  combo %d%s", i + 1,
                    dancer_code(ctx->dancer[i]), ctx->dancer[i], ctx->score[i], ctx->gauge[i], ctx->players[i].level,
                    ctx->players[i].attacks, ctx->players[i].combo, b->human == i ? "  (human)" : "");
    // Fields named _off are negated so that the whole line reads as what is on, and a null engine
    // switch reads as off. A hidden dancer gets a minus: the first hidden and the second shown
    // print "dancers -1 2".
    console_say(r, "auto %s  freecam %s  dancers %s%s  hud %s  light %s  shadows %s  fog %s",
                on_off_text(c->auto_on && *c->auto_on), on_off_text(c->freecam_on && *c->freecam_on),
                c->dancer_hidden[0] ? "-1" : "1", c->dancer_hidden[1] ? " -2" : " 2", on_off_text(!c->hud_off),
                on_off_text(!c->light_off), on_off_text(!c->shadows_off), on_off_text(!c->fog_off));
    return 1;
}

int console_cmd_dancers(velk_console *c, const console_words &w, console_reply *r)
{
    const char *arg = w.arg(1);
    // A dancer's number flips that dancer alone and is tested before the on/off words, which act
    // on both.
    if (arg && (!std::strcmp(arg, "1") || !std::strcmp(arg, "2"))) {
        const int n = arg[0] - '0';
        std::uint8_t &hidden = c->dancer_hidden[n - 1];
        hidden = !hidden;
        console_say(r, "dancer %d %s", n, hidden ? "hidden" : "shown");
        return 1;
    }
    const int v = console_on_off(arg);
    if (v == -2) {
        console_say(r, "dancers: on, off, 1 or 2");
        return 0;
    }
    // With 0 or 1 from console_on_off the state is set outright. Otherwise the pair is toggled as
    // one: both are hidden only if both were showing. With flags 0 and 1 the result is 0, so both
    // show again rather than swapping.
    std::uint8_t hide;
    if (v >= 0)
        hide = v == 0;
    else
        hide = c->dancer_hidden[0] ? 0 : !c->dancer_hidden[1];
    c->dancer_hidden[0] = c->dancer_hidden[1] = hide;
    console_say(r, "dancers %s", on_off_text(!hide));
    return 1;
}

int console_cmd_hud(velk_console *c, const console_words &w, console_reply *r)
{
    // The field stores "off" while the command speaks of "on", hence the true here; switches
    // stored as "on", such as hold or freecam, pass false.
    return console_toggle(r, "hud", &c->hud_off, true, w.arg(1));
}

int console_cmd_light(velk_console *c, const console_words &w, console_reply *r)
{
    return console_toggle(r, "light", &c->light_off, true, w.arg(1));
}

int console_cmd_shadows(velk_console *c, const console_words &w, console_reply *r)
{
    return console_toggle(r, "shadows", &c->shadows_off, true, w.arg(1));
}

int console_cmd_fog(velk_console *c, const console_words &w, console_reply *r)
{
    return console_toggle(r, "fog", &c->fog_off, true, w.arg(1));
}

int console_cmd_auto(velk_console *c, const console_words &w, console_reply *r)
{
    const char *arg = w.arg(1);
    if (arg && (!std::strcmp(arg, "low") || !std::strcmp(arg, "good") || !std::strcmp(arg, "best"))) {
        // Both pointers are tested before either is written, so a refusal leaves level and switch
        // as they were. Plain on and off need only auto_on and keep the level.
        if (!c->auto_level || !c->auto_on)
            return not_available(r, "auto");
        *c->auto_level = arg[0] == 'l' ? 1 : arg[0] == 'g' ? 2 : 3;
        *c->auto_on = 1;
        console_say(r, "auto on (%s)", arg);
        return 1;
    }
    if (!c->auto_on)
        return not_available(r, "auto");
    return console_toggle(r, "auto", c->auto_on, false, arg);
}

int console_cmd_freecam(velk_console *c, const console_words &w, console_reply *r)
{
    if (!c->freecam_on)
        return not_available(r, "freecam");
    return console_toggle(r, "freecam", c->freecam_on, false, w.arg(1));
}

int console_cmd_tier(velk_console *c, const console_words &w, console_reply *r)
{
    if (!c->tier)
        return not_available(r, "tier");
    // Without a word nothing is changed and the current setting is just reported below.
    if (const char *arg = w.arg(1)) {
        if (!std::strcmp(arg, "off"))
            *c->tier = -1;
        else if (!std::strcmp(arg, "0") || !std::strcmp(arg, "1") || !std::strcmp(arg, "2"))
            *c->tier = arg[0] - '0';
        else {
            console_say(r, "tier: off, 0, 1 or 2");
            return 0;
        }
    }
    if (*c->tier < 0)
        console_say(r, "tier off (by the score)");
    else
        console_say(r, "tier %d", *c->tier);
    return 1;
}

int console_cmd_level(velk_console *c, const console_words &w, console_reply *r)
{
    const char *arg = w.arg(1);
    velk_battle *b = console_running_battle(c);
    // Exactly one character from 0 to 6 passes, so "12" is refused and the digit can index
    // level_thresh directly.
    const bool digit = arg && arg[0] >= '0' && arg[0] <= '6' && !arg[1];
    if (!digit || !b || !b->ctx.tables || b->human < 0 || b->human > 1) {
        console_say(r, "level: 0 to 6, in a battle");
        return 0;
    }
    // The human's meter at the threshold of that level, as the rules count it.
    const int side = b->human;
    // The level is not written itself: the gauge moves to the threshold and velk_refresh_level
    // works from it. The reply then reads the level back, so it shows what the rules made of the
    // gauge, not the number typed.
    b->ctx.gauge[side] = b->ctx.tables->level_thresh[arg[0] - '0'];
    velk_refresh_level(&b->ctx, side);
    console_say(r, "level %d", b->ctx.players[side].level);
    return 1;
}

int console_cmd_fx(velk_console *c, const console_words &w, console_reply *r)
{
    const long side = number_or(w.arg(1), 10, -1);
    // Base 0 takes the kind in decimal or hexadecimal, so 0x66 and 102 are the same kind. A
    // missing or malformed word becomes -1, which the range test refuses.
    const long kind = number_or(w.arg(2), 0, -1);
    if ((side != 1 && side != 2) || !((kind >= 1 && kind <= 8) || kind == 0x66)) {
        console_say(r, "%s", FX_USAGE);
        return 0;
    }
    if (!c->battle)
        return not_available(r, "fx");
    // Players are 1 and 2 at the prompt but 0 and 1 in the battle.
    velk_battle_fx_start(c->battle, static_cast<int>(side - 1), static_cast<int>(kind));
    console_say(r, "effect %ld on player %ld", kind, side);
    return 1;
}

int console_cmd_hold(velk_console *c, const console_words &w, console_reply *r)
{
    return console_toggle(r, "hold", &c->hold, false, w.arg(1));
}

int console_cmd_stage(velk_console *c, const console_words &w, console_reply *r)
{
    return console_toggle(r, "stage", &c->stage_off, true, w.arg(1));
}

int console_cmd_restart(velk_console *c, const console_words &, console_reply *r)
{
    // Only the request is raised here; the restart itself is left to the reader of the flag, so
    // the reply comes before it happens.
    c->restart_request = 1;
    console_say(r, "restart");
    return 1;
}

int console_cmd_end(velk_console *c, const console_words &w, console_reply *r)
{
    const char *arg = w.arg(1);
    if (!arg || (std::strcmp(arg, "win") && std::strcmp(arg, "lose") && std::strcmp(arg, "fever"))) {
        console_say(r, "end: win, lose or fever");
        return 0;
    }
    // Once the song is over the result is the round's own: forcing another
    // would rewrite the scores under a result already decided.
    if (c->battle && c->battle->practice) {
        // velk_console_round_open also refuses a practice, so this case is answered first;
        // otherwise the reply would wrongly say that the song has ended.
        console_say(r, "end: a practice round has no result to force");
        return 0;
    }
    if (!velk_console_round_open(c->battle)) {
        console_say(r, "end: the round is over (the song has ended)");
        return 0;
    }
    // The three words differ in their first letter, which is enough to pick 1, 2 or 3 once the
    // full word has been checked above.
    c->end_request = arg[0] == 'w' ? 1 : arg[0] == 'l' ? 2 : 3;
    console_say(r, "ending the battle: %s", arg);
    return 1;
}

int console_cmd_reset(velk_console *c, const console_words &, console_reply *r)
{
    c->dancer_hidden[0] = c->dancer_hidden[1] = 0;
    c->hud_off = c->light_off = c->shadows_off = c->fog_off = c->hold = 0;
    c->music_off = c->sfx_off = c->crowd_off = c->stage_off = 0;
    // 1 is the normal pace, one game frame a loop frame; 0 would mean as fast as possible, so this
    // field cannot be cleared with the others.
    c->speed = 1;
    if (c->tier)
        *c->tier = -1;
    // Only the switch is cleared; the level last chosen for autoplay stays in auto_level.
    if (c->auto_on)
        *c->auto_on = 0;
    if (c->freecam_on)
        *c->freecam_on = 0;
    velk_scene_pano_halves_flip = 0;
    // Interleaving is on by default, so its start value is 1, unlike the halves flip above.
    velk_scene_pano_interleave = 1;
    char out[240];
    // The result is deliberately not looked at: without a Lua state the rest of the reset still
    // counts as done.
    velk_console_lua(c->lua, SKY_RESET_CHUNK, out, sizeof out);
    console_say(r, "reset: dancers, hud, light, shadows, fog, stage, hold, audio, tier, auto, freecam and sky as at "
                   "the start");
    return 1;
}

int console_cmd_sky(velk_console *c, const console_words &w, console_reply *r)
{
    const char *what = w.arg(1);
    if (what && !std::strcmp(what, "interleave")) {
        const int v = console_on_off(w.arg(2));
        if (v == -2) {
            console_say(r, "sky interleave: on or off");
            return 0;
        }
        // -1 flips the present setting; 0 and 1 are stored as they are.
        velk_scene_pano_interleave = v == -1 ? !velk_scene_pano_interleave : v;
        console_say(r, "interleave %s",
                    velk_scene_pano_interleave ? "on (strip by strip across the halves: the default)"
                                               : "off (half by half: far strips over near ones in the overhang)");
        return 1;
    }
    if (what && !std::strcmp(what, "halves")) {
        const char *arg = w.arg(2);
        if (!arg)
            velk_scene_pano_halves_flip = !velk_scene_pano_halves_flip;
        else if (!std::strcmp(arg, "flip"))
            velk_scene_pano_halves_flip = 1;
        else if (!std::strcmp(arg, "orig"))
            velk_scene_pano_halves_flip = 0;
        else {
            console_say(r, "sky halves: orig or flip");
            return 0;
        }
        console_say(r, "halves %s", velk_scene_pano_halves_flip ? "flip (first to last: each half over the one after it)"
                                                                : "orig (last to first)");
        return 1;
    }
    // Anything else goes to the sky module, as letters, digits and spaces only.
    char words[256] = "";
    // Starts at 1 to leave out the command word, so "sky hour 5" gives "hour 5". Each snprintf is
    // told the room left, so a long line is cut at 255 characters.
    for (int i = 1; i < w.count; i++) {
        const std::size_t len = std::strlen(words);
        std::snprintf(words + len, sizeof words - len, "%s%s", i > 1 ? " " : "", w.word[i]);
    }
    // The words end up between single quotes in a Lua chunk, where a quote or a backslash would
    // end or alter the string. Each other character becomes a space, so "0.5" arrives as "0 5".
    for (char *p = words; *p; p++) {
        const char ch = *p;
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' '))
            *p = ' ';
    }
    // A typed "?" has just been blanked, so the module's "?" request can only be reached through
    // the word "help".
    const bool help = !std::strcmp(words, "help");
    char chunk[400], out[240];
    // The fixed text takes 53 characters and the words at most 255, so 308 fit in chunk with room
    // to spare. A longer module path or words buffer has to keep within its 400 bytes.
    std::snprintf(chunk, sizeof chunk, "return require('stages.horizon.gemi_sky').console('%s')", help ? "?" : words);
    const int ok = velk_console_lua(c->lua, chunk, out, sizeof out);
    // Said whether or not the chunk ran, since on a failure out holds the error text. The drawing
    // switches follow only after a successful command other than help.
    console_say_text(r, out);
    if (ok && !help)
        say_sky_state(r);
    return ok;
}
