// The console's line editor: the scroll-back with the log, the input line,
// the command history and its file, lines from the socket and Tab completion.
#include <cstdio>
#include <cstring>

#include "app/console/console.h"
#include "game/modifiers.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/strings.h"

namespace {

// Typed text gathers in an input line, and Enter passes it to velk_console_exec through
// run_logged, which files the echo and the reply in the scroll-back; socket lines join the same
// path after a length check. The scroll-back and the history are fixed arrays filled by add_line.
// The dirty counter marks changes for the drawing code, and the completer also compares it to tell
// whether two Tabs came with nothing in between. velk_console_history_file loads the history
// before Enter starts adding to its file.
constexpr int CANDIDATES = 96;
constexpr int CANDIDATE_SIZE = 48;
constexpr int COMPLETE_WORDS = 12;

// Adds a line (cut to 119 characters), the oldest going when 64 are kept.
void add_line(char (*lines)[VELK_CONSOLE_LINE], std::int32_t *count, const char *text)
{
    // Slot 0 is the oldest line. A full array moves down by one and the new text takes slot 63, so
    // an index kept by a caller, such as history_pos, then points at a different line.
    if (*count >= VELK_CONSOLE_LINES) {
        std::memmove(lines[0], lines[1], sizeof lines[0] * (VELK_CONSOLE_LINES - 1));
        *count = VELK_CONSOLE_LINES - 1;
    }
    std::snprintf(lines[*count], VELK_CONSOLE_LINE, "%.*s", VELK_CONSOLE_LINE - 1, text);
    (*count)++;
}

// Runs a line with its echo and adds the reply's lines to the scroll-back.
int run_logged(velk_console *c, const char *line, const char *prefix, char *reply, std::size_t size)
{
    // The echo goes in before the command runs, so whatever the command logs comes after it. The
    // match is exact: only a bare "clear" goes without an echo. The prefix counts towards the 119
    // characters, so a long line may lose its end in the echo while still being run in full.
    if (std::strcmp(line, "clear") != 0) {
        char echo[VELK_CONSOLE_LINE];
        std::snprintf(echo, sizeof echo, "%s%s", prefix, line);
        add_line(c->lines, &c->line_count, echo);
    }
    // The loop below reads reply as a string, so it must be terminated by the time this returns.
    const int ok = velk_console_exec(c, line, reply, size);
    if (reply && size) {
        const char *p = reply;
        // An empty line inside the reply is kept, while a final newline adds nothing: "a\n\nb\n"
        // gives "a", an empty line and "b".
        while (*p) {
            const char *nl = std::strchr(p, '\n');
            const std::size_t len = nl ? static_cast<std::size_t>(nl - p) : std::strlen(p);
            char piece[VELK_CONSOLE_LINE];
            std::snprintf(piece, sizeof piece, "%.*s", static_cast<int>(len < 119 ? len : 119), p);
            add_line(c->lines, &c->line_count, piece);
            if (!nl)
                break;
            p = nl + 1;
        }
    }
    // Back to the newest line, so the reply is in view even if the user had scrolled up.
    c->scroll = 0;
    c->dirty++;
    return ok;
}

void set_input(velk_console *c, const char *text)
{
    velk_copy_text(c->input, sizeof c->input, text);
    // Measured on the copy, not on text, so input_len stays right if the copy was shortened. The
    // cut flag belonged to the replaced text and goes with it.
    c->input_len = static_cast<std::int32_t>(std::strlen(c->input));
    c->input_cut = 0;
}

// What the console says of a line longer than it takes: typed, refused at
// Enter, and from the socket or a script.
const char TOO_LONG_TYPED[] = "the console takes lines of at most 119 characters: the rest was not typed";
// The 119 in these messages and in run_logged is VELK_CONSOLE_LINE - 1 written out by hand, so a
// new limit must be changed there as well.
const char TOO_LONG_REFUSED[] = "the line is longer than the console takes (119 characters): not run";

// The word lists of the completer.
const char *const COMMAND_WORDS[] = {"help",  "battle", "end",    "audio",   "system",  "cheat", "state",
                                     "dancers", "hud",  "light",  "shadows", "fog",     "auto",  "freecam",
                                     "tier",  "level",  "reset",  "restart", "pause",   "resume", "step",
                                     "speed", "lua",    "mod",    "errors",  "clear",   "sky",   "hold",
                                     "live",  "stage",  "prof",   "fx"};
const char *const CHEAT_WORDS[] = {"player_attacks", "cpu_attacks", "player_start", "cpu_start", "player_growth",
                                   "cpu_growth",     "limit",       "broken",       "self_attack", "giant"};

struct one_row {
    const char *command;
    const char *words;
};
// Second words by command, searched by gather after its own cases for "system" and "cheat". Words
// are parted by exactly one space, as a double one would add an empty candidate, and a list must
// stay under 160 characters to fit the copy in add_words.
const one_row ONE[] = {
    {"help", "battle menu"},
    {"end", "win lose fever"},
    {"audio", "music sfx crowd cue"},
    {"dancers", "on off 1 2"},
    {"auto", "on off low good best"},
    {"tier", "off 0 1 2"},
    {"level", "0 1 2 3 4 5 6"},
    {"mod", "list check install pack"},
    {"battle", "single p1 p2 announcer"},
    {"hud", "on off"},
    {"light", "on off"},
    {"shadows", "on off"},
    {"fog", "on off"},
    {"freecam", "on off"},
    {"errors", "on off"},
    {"hold", "on off"},
    {"stage", "on off"},
    {"live", "on off"},
    {"sky", "early late auto 0 1 2 3 4 5 6 only all gradient order halves interleave reset help"},
    {"prof", "on off reset"},
    {"speed", "1 2 4 8 16 max"},
};

struct candidates {
    char text[CANDIDATES][CANDIDATE_SIZE];
    int count;
    void add(const char *word)
    {
        // Words beyond the 96th are dropped without notice.
        if (count < CANDIDATES)
            velk_copy_text(text[count++], CANDIDATE_SIZE, word);
    }
    void add_words(const char *list)
    {
        // The words are cut apart by writing zeros over the spaces, which the constant list does
        // not allow.
        char copy[160];
        std::snprintf(copy, sizeof copy, "%s", list);
        for (char *p = copy; *p;) {
            char *end = std::strchr(p, ' ');
            if (end)
                *end = 0;
            add(p);
            if (!end)
                break;
            p = end + 1;
        }
    }
};

// The candidates for word n of the input; 0 when nothing completes there.
int gather(const velk_console *c, char words[][VELK_CONSOLE_LINE], int n, candidates *out)
{
    // n counts from 0, so 0 is the command itself and words[0] to words[n - 1] are the complete
    // words before the one being completed.
    if (n == 0) {
        for (const char *w : COMMAND_WORDS)
            out->add(w);
        return 1;
    }
    const char *cmd = words[0];
    if (!std::strcmp(cmd, "system")) {
        if (n == 1) {
            // The names are written straight into the table and replace its count. One slot is
            // held back so that "changes" fits even when the names fill the rest.
            out->count = velk_settings_console_names(c->settings, nullptr, out->text, CANDIDATES - 1);
            out->add("changes");
            return 1;
        }
        if (n == 2 && !std::strcmp(words[1], "changes")) {
            out->add("apply");
            out->add("revert");
            return 1;
        }
        if (n == 2) {
            out->count = velk_settings_console_names(c->settings, words[1], out->text, CANDIDATES);
            return 1;
        }
        return 0;
    }
    if (!std::strcmp(cmd, "cheat")) {
        if (n == 1) {
            for (const char *w : CHEAT_WORDS)
                out->add(w);
            return 1;
        }
        if (n == 2) {
            // Offers "0" up to one less than the count, at most "15". A count of 0 still returns
            // 1, with no candidates, and the input then stays as it is.
            const int count = velk_mods_count(words[1]);
            for (int v = 0; v < count && v < 16; v++) {
                char num[8];
                std::snprintf(num, sizeof num, "%d", v);
                out->add(num);
            }
            return 1;
        }
        return 0;
    }
    if (n == 1) {
        for (const one_row &row : ONE)
            if (!std::strcmp(row.command, cmd)) {
                out->add_words(row.words);
                return 1;
            }
        return 0;
    }
    // "audio music " is offered on and off, "audio cue " is not. For "battle" the word just before
    // decides, at any position, so "battle single announcer " gets them too. n is at least 2 here,
    // because 1 has been dealt with above.
    if ((n == 2 && !std::strcmp(cmd, "audio") && std::strcmp(words[1], "cue") != 0) ||
        (!std::strcmp(cmd, "battle") && !std::strcmp(words[n - 1], "announcer"))) {
        out->add("on");
        out->add("off");
        return 1;
    }
    return 0;
}

} // namespace

void velk_console_log(velk_console *c, const char *text)
{
    if (!c || !text || !text[0])
        return;
    // scroll is left alone, so a reader who has scrolled up is not thrown to the bottom; as it
    // counts from the newest line, the view still moves on by one.
    add_line(c->lines, &c->line_count, text);
    c->dirty++;
}

void velk_console_type(velk_console *c, const char *text)
{
    if (!c || !text || !text[0])
        return;
    c->dirty++;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        // Only printable ASCII is taken. A pasted line break is dropped rather than run as Enter,
        // and a UTF-8 letter outside ASCII vanishes with all its bytes.
        if (*p < 32 || *p > 126)
            continue;
        // Stops at 119 characters, which leaves room for the ending zero written after the loop.
        if (c->input_len < VELK_CONSOLE_LINE - 1) {
            c->input[c->input_len++] = static_cast<char>(*p);
        } else if (!c->input_cut) {
            // The input no longer holds what was typed: Enter refuses it
            // rather than run its first part.
            c->input_cut = 1;
            add_line(c->lines, &c->line_count, TOO_LONG_TYPED);
        }
    }
    c->input[c->input_len] = 0;
}

void velk_console_key(velk_console *c, int enter, int backspace, int up, int down)
{
    if (!c)
        return;
    if (enter || backspace || up || down)
        c->dirty++;
    if (backspace && c->input_len > 0)
        c->input[--c->input_len] = 0;
    // Only an empty line clears the flag. After typing 125 characters and deleting 10 the line is
    // still refused, because the lost end would be missing from its middle or its end.
    if (c->input_len == 0)
        c->input_cut = 0;
    // history_pos runs from 0 to history_count, where history_count stands for the blank line
    // below the newest entry. With 3 entries and position 3, Up recalls entry 2, and Down then
    // returns to 3 and empties the input. Down at the bottom also empties whatever was typed.
    if ((up || down) && c->history_count > 0) {
        if (up && c->history_pos > 0)
            c->history_pos--;
        if (down)
            c->history_pos++;
        if (c->history_pos < c->history_count) {
            set_input(c, c->history[c->history_pos]);
        } else {
            c->history_pos = c->history_count;
            set_input(c, "");
        }
    }
    if (!enter)
        return;
    // Recall has been handled by now, so Up and Enter in one call run the recalled line. A refused
    // line is neither run nor kept in the history.
    if (c->input_cut) {
        add_line(c->lines, &c->line_count, TOO_LONG_REFUSED);
        c->scroll = 0;
        set_input(c, "");
        return;
    }
    // A repeat of the newest entry is not stored again, though it still runs. An empty line is not
    // stored either, but does go on to run_logged.
    if (c->input_len > 0 &&
        (c->history_count == 0 || std::strcmp(c->history[c->history_count - 1], c->input) != 0)) {
        add_line(c->history, &c->history_count, c->input);
        if (c->history_path[0]) {
            // Opened and closed for each command, so earlier lines do not wait in a buffer for the
            // program to end. If the open fails, the command still runs and stays in the history
            // in memory.
            if (FILE *f = velk_fappend_file(c->history_path)) {
                std::fprintf(f, "%s\n", c->input);
                std::fclose(f);
            }
        }
    }
    // Needed after every Enter: add_line may have shifted the entries, and the next Up should
    // start from the newest.
    c->history_pos = c->history_count;
    // The command gets its own copy, so a change to c->input while it runs cannot alter the line
    // under it.
    char line[VELK_CONSOLE_LINE];
    std::snprintf(line, sizeof line, "%s", c->input);
    char reply[1024];
    run_logged(c, line, "> ", reply, sizeof reply);
    set_input(c, "");
}

void velk_console_scroll(velk_console *c, int lines)
{
    if (!c)
        return;
    c->dirty++;
    long s = static_cast<long>(c->scroll) + lines;
    // The limit keeps at least the oldest line on show: with 10 lines, a scroll of 8 and 5 more
    // stops at 9. Positive values go towards older lines.
    const long top = c->line_count > 0 ? c->line_count - 1 : 0;
    c->scroll = static_cast<std::int32_t>(s < 0 ? 0 : s > top ? top : s);
}

int velk_console_remote(velk_console *c, const char *line, char *reply, std::size_t size)
{
    // Emptied first, so the early return below leaves a readable string.
    if (reply && size)
        reply[0] = 0;
    if (!c)
        return 0;
    if (!line)
        line = "";
    std::size_t n = std::strlen(line);
    // Trimmed before the length test, so 119 characters followed by "\r\n" are still accepted.
    // Spaces at the front stay.
    while (n > 0 && std::strchr(" \r\n", line[n - 1]))
        n--;
    if (n >= VELK_CONSOLE_LINE) {
        // Cut, the line would be another command (a file name shortened to
        // one that happens to exist): it is not run at all.
        char said[160];
        std::snprintf(said, sizeof said, "console: a line of %zu characters is longer than the console takes (%d): not run",
                      n, VELK_CONSOLE_LINE - 1);
        velk_log_at(VELK_LOG_WARN, "%s\n", said);
        add_line(c->lines, &c->line_count, said);
        c->scroll = 0;
        c->dirty++;
        if (reply && size)
            std::snprintf(reply, size, "%s", said);
        return 0;
    }
    char copy[VELK_CONSOLE_LINE];
    // n is at most 119 here, so the ending zero lands inside copy.
    std::memcpy(copy, line, n);
    copy[n] = 0;
    return run_logged(c, copy, "net> ", reply, size);
}

int velk_console_answer(velk_console *c, const char *line, char *reply, std::size_t size)
{
    // Every failed line goes through velk_console_refusal, so a caller can know a failure by the
    // start of the reply, given a buffer with room for the mark.
    const int done = velk_console_remote(c, line, reply, size);
    if (!done)
        velk_console_refusal(reply, size);
    return done;
}

void velk_console_refusal(char *reply, std::size_t size)
{
    static const char MARK[] = "error: ";
    const std::size_t mark = sizeof MARK - 1;
    // A reply already marked is left alone, so a second call adds nothing; a buffer without room
    // for the mark and its zero is not touched.
    if (!reply || size <= mark || std::strncmp(reply, MARK, mark) == 0)
        return;
    // The words move on to make room; the end is cut at the buffer's.
    std::size_t len = strnlen(reply, size - 1);
    // With 16 bytes and "unknown command", 15 + 7 exceeds 15, so 8 characters are kept and the
    // result is "error: unknown ".
    if (len + mark > size - 1)
        len = size - 1 - mark;
    // The ranges overlap, hence memmove, and it must come before the mark is written over the old
    // start.
    std::memmove(reply + mark, reply, len);
    std::memcpy(reply, MARK, mark);
    reply[len + mark] = 0;
}

void velk_console_history_file(velk_console *c, const char *path)
{
    if (!c)
        return;
    // Without a path, lines are no longer written to a file, but the history already in memory
    // stays.
    if (!path || !path[0]) {
        c->history_path[0] = 0;
        return;
    }
    std::snprintf(c->history_path, sizeof c->history_path, "%s", path);
    // The file's lines replace the history in memory rather than adding to it.
    c->history_count = c->history_pos = 0;
    // Only a file keeps the history: a named pipe or a device in its place
    // is neither read nor written (its open would wait for good).
    const char *kind = nullptr;
    FILE *f = velk_fopen_file(path, &kind);
    if (kind) {
        velk_log_at(VELK_LOG_WARN, "console: %s is %s, not a file: the history is not kept\n", path, kind);
        c->history_path[0] = 0;
        return;
    }
    // The path stays set, so Enter will still try to append to it.
    if (!f)
        return;
    char buf[256];
    bool longer = false; // inside a line longer than the console takes
    while (std::fgets(buf, sizeof buf, f)) {
        std::size_t n = std::strlen(buf);
        const bool ends = n > 0 && buf[n - 1] == '\n';
        // A line the console could not have written is left out whole: a
        // piece of it recalled with Up would be another command.
        const bool skip = longer || (!ends && !std::feof(f));
        // skip must be worked out before this changes. A line of 600 characters arrives as 255,
        // 255 and the rest: the first two set longer, and the last is skipped because of it and
        // then clears it. A final line without a newline is kept, as the end of the file has been
        // reached.
        longer = !ends && !std::feof(f);
        if (skip)
            continue;
        while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
            buf[--n] = 0;
        // The buffer holds more than the console takes, so a line of 120 to 254 characters arrives
        // whole and is dropped here.
        if (!n || n >= VELK_CONSOLE_LINE)
            continue;
        if (c->history_count > 0 && std::strcmp(c->history[c->history_count - 1], buf) == 0)
            continue;
        add_line(c->history, &c->history_count, buf);
    }
    // Reading ends before the same path is replaced below.
    std::fclose(f);
    c->history_pos = c->history_count;
    // The file keeps only what was loaded, rewritten whole so that a crash
    // cannot leave it cut short.
    char tmp[600];
    // Enter only appends, so this is where the file shrinks back to at most 64 lines. If the
    // temporary file cannot be opened, the loaded history is still used.
    if (FILE *out = velk_atomic_open(path, tmp, sizeof tmp, "w")) {
        for (int i = 0; i < c->history_count; i++)
            std::fprintf(out, "%s\n", c->history[i]);
        velk_atomic_close(out, tmp, path, 1);
    }
}

void velk_console_complete(velk_console *c)
{
    if (!c)
        return;
    // Must be read before dirty moves: the stamp equals dirty only if nothing has changed since
    // the last Tab. An ambiguous first Tab completes what it can, the second lists the matches,
    // and a third prints nothing but clears complete_listed, so a fourth lists again.
    const bool list = c->dirty == c->complete_stamp && c->complete_ambiguous && !c->complete_listed;
    c->dirty++;

    char words[COMPLETE_WORDS][VELK_CONSOLE_LINE];
    int count = 0;
    char split[VELK_CONSOLE_LINE];
    std::snprintf(split, sizeof split, "%s", c->input);
    char *cursor = nullptr;
    for (char *p = velk_strtok(split, " ", &cursor); p && count < COMPLETE_WORDS; p = velk_strtok(nullptr, " ", &cursor))
        std::snprintf(words[count++], VELK_CONSOLE_LINE, "%s", p);
    // After a space a new, empty word is being completed: "cheat" gives n = 0, while "cheat "
    // gives n = 1 and an empty word.
    const bool fresh = c->input_len == 0 || c->input[c->input_len - 1] == ' ';
    const int n = fresh ? count : count - 1;
    // Keeps n inside words. The split stops at 12 words, so a longer input gives at least 11 here
    // and is turned away as well.
    if (n > 10)
        return;
    const char *word = fresh ? "" : words[n];

    static candidates cands; // main thread only
    cands.count = 0;
    if (!gather(c, words, n, &cands)) {
        // Forgets the earlier ambiguity, so the next Tab cannot list matches.
        c->complete_ambiguous = c->complete_listed = 0;
        c->complete_stamp = c->dirty;
        return;
    }
    const std::size_t wlen = std::strlen(word);
    const char *match[CANDIDATES];
    int matches = 0;
    for (int i = 0; i < cands.count; i++)
        if (std::strncmp(cands.text[i], word, wlen) == 0)
            match[matches++] = cands.text[i];
    std::size_t prefix = matches ? std::strlen(match[0]) : 0;
    // Shrinks to the start shared by all matches: for "r" these are reset, restart and resume, so
    // the input becomes "res".
    for (int i = 1; i < matches; i++) {
        std::size_t k = 0;
        while (k < prefix && match[i][k] == match[0][k])
            k++;
        prefix = k;
    }
    c->complete_ambiguous = matches > 1;
    c->complete_listed = 0;
    // Only a single match gets a space, which lets the next Tab go on to the next word.
    if (matches == 1 || (matches > 1 && prefix > wlen)) {
        char next[VELK_CONSOLE_LINE * 2];
        // The input before the word is kept as typed, spacing included. For "cheat pl" that is 8 -
        // 2 = 6 characters, and the shared start makes it "cheat player_".
        std::snprintf(next, sizeof next, "%.*s%.*s%s", static_cast<int>(c->input_len - wlen), c->input,
                      static_cast<int>(prefix), match[0], matches == 1 ? " " : "");
        set_input(c, next);
    } else if (list && matches > 0) {
        char line[VELK_CONSOLE_LINE] = "";
        for (int i = 0; i < matches; i++) {
            // Matches are packed into rows. The sum stays below 78 and two spaces come on top, so
            // a row has at most 79 characters and add_line never cuts it.
            const std::size_t len = std::strlen(line);
            if (len == 0) {
                std::snprintf(line, sizeof line, "%s", match[i]);
            } else if (len + std::strlen(match[i]) < 78) {
                std::snprintf(line + len, sizeof line - len, "  %s", match[i]);
            } else {
                add_line(c->lines, &c->line_count, line);
                std::snprintf(line, sizeof line, "%s", match[i]);
            }
        }
        add_line(c->lines, &c->line_count, line);
        c->scroll = 0;
        c->complete_listed = 1;
    }
    // Taken last, so that any later change to dirty, even a logged line, makes the next Tab count
    // as a first one.
    c->complete_stamp = c->dirty;
}
