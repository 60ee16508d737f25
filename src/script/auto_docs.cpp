// What an automation script may call and read: every global the runner
// installs and every field of state(), one line each, as --dump-api prints it.
#include "script/auto.h"

#include <cstdio>

namespace {

// Keeps the scripting reference as a constant table and offers it in two forms: velk_auto_docs
// hands out the rows with their count, and velk_auto_dump prints them as text, getting them
// through velk_auto_docs itself. A row holds a name, the signature written straight after it and a
// one-line description; fields of state() have an empty signature. The order of the rows is the
// order of the output. Nothing in the table is tied to the functions the runner installs, so a
// global added, renamed or given other arguments there needs its row changed here by hand.
const velk_auto_doc DOCS[] = {
    // The globals, in the order a script usually meets them.
    {"wait", "(n = 1)", "the script stands still for n game frames (ticks) and goes on in the n-th; below 2 the next"},
    {"wait_until", "(f, n = 3000) -> ok",
     "calls f(state()) once a game frame, at most n times, until it answers true; true when it did"},
    {"press", "(button, ...)", "presses the buttons in this frame only"},
    {"hold", "(button, ...)", "holds the buttons down until released (pressed in the frame they go down)"},
    {"release", "(button, ...)", "lets held buttons go"},
    {"key", "(text)",
     "presses the key of text's first character in this frame (7 at most): letters, digits, '\\r' Enter, "
     "'\\b' Backspace, '\\t' Tab, '\\27' Escape, ' ' Space; the input map turns keys into buttons"},
    {"type_text", "(text)", "types text as the keyboard does (a save's name); nothing when the frame's text passes 127 bytes"},
    {"console", "(line)",
     "runs a debug console line at the end of this frame and prints \"console: LINE: REPLY\" (a refused line's REPLY "
     "begins \"error: \"); an error for a newline or more than 255 characters a frame"},
    {"touch", "(x, y)",
     "a finger down at x, y in drawing units (moved there when it is down); from then on the script's touches are the "
     "pointer's"},
    {"lift", "()", "lifts the finger where it is"},
    {"state", "() -> table", "the engine's state in this frame (the fields below); {} outside a frame"},
    {"expect", "(condition, message)",
     "when condition is false or nil: logs \"auto: FAIL: message\" and the run's exit status becomes 1; the script goes on"},
    {"log", "(...)", "logs \"auto: \" and the values as tostring writes them, joined by blanks"},
    {"shot", "(path)",
     "writes this frame's picture to path as PNG at the frame's end (a PNG there is replaced, any other file refused)"},
    {"env", "(name) -> text", "the environment variable's value, nil when unset or empty"},
    {"quit", "()", "ends the run at the end of this frame; exit status 0 unless an expectation or the script failed"},
    // state(): present only where the engine shows that part.
    {"state().loop", "", "the main loop's count of iterations"},
    {"state().screen", "",
     "the screen that has the input: title, menu, select, versus, loading, battle, pause, end_prompt, free_prompt, "
     "versus_prompt, loss_prompt, quit, import_prompt, saves, manual, options, page, credits, dance_view, "
     "dview_pause, practice_result; frozen or console while the game is frozen; \"\" before the first round"},
    {"state().menu", "", "the main menu while it shows: {name, cursor, bottom, last_y}"},
    {"state().menu.name", "", "the menu's name (\"main\", or the sub-menu's)"},
    {"state().menu.cursor", "", "the row under the cursor, from 1"},
    {"state().menu.bottom", "", "the y of the menu's bottom edge in drawing units"},
    {"state().menu.last_y", "", "the y of the menu's last row in drawing units"},
    {"state().select", "", "the dancer select while it shows: {slot, opponent, top, tutorial, roulette}"},
    {"state().select.slot", "", "the cell under player one's cursor"},
    {"state().select.opponent", "", "the free-play opponent's cell, -1 until one is being picked"},
    {"state().select.top", "", "the select's scroll (0 in this build: the engine does not fill it)"},
    {"state().select.tutorial", "", "the tutorial is chosen (false in this build: the engine does not fill it)"},
    {"state().select.roulette", "", "the opponent roulette runs (false in this build: the engine does not fill it)"},
    {"state().tutorial", "", "the tutorial's coach in a tutorial battle: {page, need, fade, part, hud, frozen}"},
    {"state().tutorial.page", "", "the coach's page"},
    {"state().tutorial.need", "", "what the page waits for the player to do"},
    {"state().tutorial.fade", "", "the page's fade"},
    {"state().tutorial.part", "", "the part of the lesson"},
    {"state().tutorial.hud", "", "the battle's tutorial HUD flags"},
    {"state().tutorial.frozen", "", "the round stands while the coach talks"},
    {"state().dview", "", "the Dance View while it runs: its panel, line, camera and program"},
    {"state().dview.cursor", "", "the cursor: 0..14 a program line, then the panel's rows"},
    {"state().dview.preset", "", "the program preset, 0..64"},
    {"state().dview.speed", "", "the dance's speed, 4..60"},
    {"state().dview.camera", "", "the camera chosen, 0 the stage's own"},
    {"state().dview.shot", "", "the camera shot that runs"},
    {"state().dview.playing", "", "the line of the program that is danced"},
    {"state().dview.clip", "", "player one's dancer's clip"},
    {"state().dview.menu", "", "the panel shows"},
    {"state().dview.free", "", "the free orbit camera is on"},
    {"state().dview.yaw", "", "the orbit's yaw, 4096ths of a turn"},
    {"state().dview.pitch", "", "the orbit's pitch, 4096ths of a turn"},
    {"state().dview.distance", "", "the orbit's distance, 2000..6000"},
    {"state().dview.program", "", "the program's 15 lines, each a move 0..65 or -1 for none"},
    {"state().versus", "", "the versus screen: {phase, stage, hold, tag} (absent in this build: the engine does not fill it)"},
    {"state().versus.phase", "", "the screen's phase"},
    {"state().versus.stage", "", "the stage cursor"},
    {"state().versus.hold", "", "the pointer's hold"},
    {"state().versus.tag", "", "the lead"},
    {"state().battle", "", "the round outside the front end (also the loading page's): its clock, phase and players"},
    {"state().battle.tick", "", "the beat clock's tick: one a game frame, following the music as heard in a window"},
    {"state().battle.pad", "", "player one's buttons as the battle last took them (pad bits, cross 0x100)"},
    {"state().battle.phase", "", "0 dancing, 1 the song is over, 2 results, 3 the round is over"},
    {"state().battle.stage", "", "the stage's index"},
    {"state().battle.free_play", "", "a free-play round"},
    {"state().battle.beat", "", "the song's beat"},
    {"state().battle.gate", "", "the turn's gate bits: 1 a beat, 2 the judging moment, 12 the turn's owner x 4, 64 the song's end"},
    {"state().battle.fin_state", "", "the finale's step, 0..7"},
    {"state().battle.fin_due", "", "the finale waits to begin"},
    {"state().battle.cd_state", "", "the continue question after a story loss: 0 none, 1 counting, 2 ending, 3 decided, 4 asking"},
    {"state().battle.cd_step", "", "the continue countdown"},
    {"state().battle.result", "",
     "once the round is over: 0 lost, 1 the next round (free play and versus: side 1 won), 2 the ladder finished, 3 continue"},
    {"state().battle.players", "", "the two sides: players[1] and players[2], each with the fields below"},
    {"state().battle.players[i].dancer", "", "the dancer's id"},
    {"state().battle.players[i].score", "", "the score"},
    {"state().battle.players[i].gauge", "", "the level meter"},
    {"state().battle.players[i].level", "", "the level"},
    {"state().battle.players[i].attacks", "", "the attacks in hand"},
    {"state().battle.players[i].combo", "", "the combo"},
    {"state().battle.players[i].clip", "", "the clip the dancer plays"},
    {"state().battle.players[i].fx", "", "the spark burst's kind"},
    {"state().battle.players[i].pos", "", "{x, y, z}: the dancer's place on the stage"},
    {"state().battle.players[i].rows", "", "the step rows shown, each a list of step codes"},
    {"state().camera", "", "the round camera while a round shows: {eye = {x, y, z}, target = {x, y, z}, roll}"},
    {"state().camera.eye", "", "{x, y, z}: where the camera is"},
    {"state().camera.target", "", "{x, y, z}: where it looks"},
    {"state().camera.roll", "", "its roll"},
    {"state().help", "", "the help box shows"},
    {"state().touch", "",
     "the touch pad: its items touch[1..n] = {name, x, y, w, h} in drawing units (dpad, pause, select, confirm, back, "
     "square, triangle, circle, cross, the bar's buttons, slider)"},
    {"state().touch.shown", "", "the touch pad shows"},
    {"state().touch.screen", "", "{x, y, w, h}: the screen's rectangle in drawing units, when the pad has one"},
    {"state().draw", "",
     "where each draw group drew this frame, by name: stage, floor, shadow1, shadow2, dancer1, dancer2, companion1, "
     "companion2, effects, hud"},
    {"state().draw.<group>", "", "{x0, y0, x1, y1, cx, cy, n}: the group's bounds, the centre of its points and their count"},
};

} // namespace

// Gives access to the table without copying it. The rows and their strings have static storage, so
// the pointer stays valid for the whole run and the caller must neither free nor change them.
// There is no end marker after the last row, so a caller that walks the table needs the count and
// must stay below it. Rows are found by position only; a caller looking for a name has to compare
// the name strings itself.
const velk_auto_doc *velk_auto_docs(int *count)
{
    // A caller that only wants the pointer may pass null. The count comes from the size of the
    // array divided by the size of one row, so adding or removing a row needs no other change.
    // This works because DOCS is a true array here; through the returned pointer the same division
    // would give a wrong number, which is why the count is handed out beside it.
    if (count)
        *count = static_cast<int>(sizeof DOCS / sizeof DOCS[0]);
    return DOCS;
}

// Prints one line a row, with a single tab between the call and its description, so a reader can
// split each line at the first tab. That holds only while no name, signature or description
// contains a real tab or newline. The key row therefore doubles its backslashes: '\\t' in the
// source is printed as a backslash and a t, not as a tab. The stream must be open; it is neither
// checked nor closed here, and write errors are not reported.
void velk_auto_dump(FILE *out)
{
    // Starts at 0 and is filled by the call below, so the loop's bound always comes from the same
    // place as the rows.
    int count = 0;
    const velk_auto_doc *docs = velk_auto_docs(&count);
    // Name and signature are printed with nothing between them, so a function's signature has to
    // bring its own parentheses. The row for wait begins "wait(n = 1)" and then the tab, while
    // state().loop, whose signature is empty, has the tab right after its name. An empty signature
    // must be "" and not null, because it is passed to %s. The texts go in as arguments and not as
    // the format, so a percent sign in a description would be printed as it stands.
    for (int i = 0; i < count; i++)
        std::fprintf(out, "%s%s\t%s\n", docs[i].name, docs[i].signature, docs[i].text);
}
