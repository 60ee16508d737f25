// The .vdat text-table reader: one pass turns the text into token, line and
// section arrays over a private copy of the text; accessors scan them.
#include "codec/vdat.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "util/blob.h"
#include "util/mem.h"

namespace {

// Names of files in messages are cut to this many characters: a whole path
// (mods folders are often deep), past which no system names a file.
constexpr std::size_t NAME_MAX_CHARS = 4095;
// Arrays start with this many entries and double when full.
constexpr std::size_t FIRST_CAPACITY = 64;

// One word or string of the text. A quoted "12" keeps the value 12 but has is_int 0, so the
// integer readers refuse it while its value can still be fetched.
struct vdat_tok {
    std::uint32_t offset; // into the text; a quoted token's excludes its quotes
    std::uint32_t length;
    std::int64_t value; // by the integer rule, also for quoted tokens (0 if none)
    std::uint8_t is_int;
    std::uint8_t is_quoted;
};

// A key line or a table row. Blank lines, comments and section heads get no entry, so source is
// needed to name the place in the file.
struct vdat_line {
    std::uint32_t source; // line number from 1
    int first;            // first token (a key line's key)
    int count;            // tokens, a key line's key included
};

// A section's lines lie side by side in the lines array, because the parser adds lines to the
// newest section alone; first_line and lines are therefore enough to find them.
struct vdat_sec {
    int name;         // the name's token
    int first_column; // the column tokens follow the name's
    int columns;      // 0: a keyed section
    int first_line;
    int lines;
};

} // namespace

// The record owns its text and three arrays. Entries refer to each other by index and to the text
// by offset, since the arrays may move when they grow.
struct vdat_file {
    char *text; // NUL-terminated copy of the whole text
    std::size_t length;
    char name[NAME_MAX_CHARS + 1];
    vdat_tok *toks;
    int ntoks;
    std::size_t ctoks;
    vdat_line *lines;
    int nlines;
    std::size_t clines;
    vdat_sec *secs;
    int nsecs;
    std::size_t csecs;
};

// Strips the minus sign itself and lets strtoull read the rest with base 0, so "0x10" is 16 and
// "010" is 8. At most 31 characters are taken, which leaves room for the NUL in buf.
int vdat_number(const char *text, std::size_t len, int allow_plus, std::int64_t *value)
{
    if (!text || len < 1 || len > 31)
        return 0;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i >= len)
        return 0;
    // strtoull would itself skip leading blanks and accept a sign; asking for a digit here keeps
    // "--5" or "- 5" from passing as numbers.
    char c = text[i];
    if (!(c >= '0' && c <= '9') && !(allow_plus && c == '+'))
        return 0;
    char buf[32];
    std::size_t n = len - i;
    memcpy(buf, text + i, n);
    buf[n] = 0;
    char *end = nullptr;
    // strtoull reports overflow through errno alone, so it is cleared first, and the caller's
    // value is put back afterwards.
    int saved = errno;
    errno = 0;
    unsigned long long u = strtoull(buf, &end, 0);
    bool range = errno == ERANGE;
    errno = saved;
    // strtoull stops at an embedded NUL, so "whole" is measured by length.
    if (end == buf || end != buf + n || range)
        return 0;
    // Unsigned values keep their bit pattern (tables may rely on it), but
    // a negative number below the 64-bit range stays a word: wrapped, it
    // would read as a positive one.
    if (i && u > static_cast<std::uint64_t>(INT64_MAX) + 1)
        return 0;
    // The negation is done unsigned, where wrapping is defined: "-5" gives 2^64 - 5, which becomes
    // -5 in the cast. The lowest 64-bit value works the same way, and 0xFFFFFFFFFFFFFFFF reads as
    // -1.
    std::uint64_t v = u;
    if (i)
        v = 0 - v;
    if (value)
        *value = static_cast<std::int64_t>(v);
    return 1;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// What the parsing steps share. line is raised before each line is parsed, so messages count from
// 1; failed tells vdat_parse to drop the file.
struct parser {
    vdat_file *file;
    char *err;
    std::size_t size;
    unsigned line;
    bool failed;
};

// Marks the parse as failed even when there is no buffer for a message, then writes "name:line: "
// and the message behind it.
__attribute__((format(printf, 2, 3))) void fail_at(parser *p, const char *fmt, ...)
{
    p->failed = true;
    if (!p->err || p->size == 0)
        return;
    int n = snprintf(p->err, p->size, "%s:%u: ", p->file->name, p->line);
    // snprintf returns the length it wanted to write. If the prefix alone fills the buffer, the
    // remaining size below would wrap round, so the message stops here.
    if (n < 0 || static_cast<std::size_t>(n) >= p->size)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(p->err + n, p->size - static_cast<std::size_t>(n), fmt, ap);
    va_end(ap);
}

// Makes room for one more entry of an array; false when memory ran out.
bool grow(void **array, std::size_t *capacity, int count, std::size_t entry)
{
    if (static_cast<std::size_t>(count) < *capacity)
        return true;
    // Capacity goes 64, 128, 256 and so on. The caller's pointer and capacity change only after
    // success, so after a failure the old array is still owned by the file and is freed with it.
    std::size_t cap = *capacity ? *capacity * 2 : FIRST_CAPACITY;
    if (cap > SIZE_MAX / entry)
        return false;
    void *bigger = velk_realloc(*array, cap * entry);
    if (!bigger)
        return false;
    *array = bigger;
    *capacity = cap;
    return true;
}

// The carriage return counts as blank, so lines ending in CR LF parse like those ending in LF
// alone.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Appends one token. Running out of memory sets failed but writes no message; vdat_parse sees the
// empty buffer and supplies one.
bool push_tok(parser *p, std::size_t offset, std::size_t length, bool quoted)
{
    vdat_file *f = p->file;
    if (!grow(reinterpret_cast<void **>(&f->toks), &f->ctoks, f->ntoks, sizeof(vdat_tok))) {
        p->failed = true;
        return false;
    }
    vdat_tok *t = &f->toks[f->ntoks++];
    *t = {};
    t->offset = static_cast<std::uint32_t>(offset);
    t->length = static_cast<std::uint32_t>(length);
    t->is_quoted = quoted;
    std::int64_t v = 0;
    if (vdat_number(f->text + offset, length, 0, &v)) {
        // The value is kept for a quoted number too, but is_int stays 0, which is what separates
        // "12" from 12.
        t->value = v;
        t->is_int = !quoted;
    }
    return true;
}

// Appends the tokens of text[from, to); false on an error.
bool tokenise(parser *p, std::size_t from, std::size_t to)
{
    const char *text = p->file->text;
    std::size_t i = from;
    while (i < to) {
        char c = text[i];
        if (is_blank(c)) {
            i++;
            continue;
        }
        // A # outside quotes ends the line even in the middle of a word: ab#c gives the token ab.
        if (c == '#')
            break;
        if (c == '"') {
            // The search stops at to, so a string cannot run past its line. There is no escape for
            // a quote inside a string, and "" gives a token of length 0.
            const void *close = memchr(text + i + 1, '"', to - (i + 1));
            if (!close) {
                fail_at(p, "an unclosed string");
                return false;
            }
            std::size_t end = static_cast<std::size_t>(static_cast<const char *>(close) - text);
            if (!push_tok(p, i + 1, end - (i + 1), true))
                return false;
            i = end + 1;
            continue;
        }
        std::size_t start = i;
        // A quote also ends a word, so ab"c d" becomes two tokens, ab and c d.
        while (i < to && !is_blank(text[i]) && text[i] != '"' && text[i] != '#')
            i++;
        if (!push_tok(p, start, i - start, false))
            return false;
    }
    return true;
}

// Reads [name] as a keyed section and [name: a b] as a table with columns a and b. Text after the
// ] is not looked at.
bool section_head(parser *p, std::size_t open, std::size_t end)
{
    vdat_file *f = p->file;
    const char *text = f->text;
    const void *found = memchr(text + open + 1, ']', end - (open + 1));
    if (!found) {
        fail_at(p, "a section without its ]");
        return false;
    }
    std::size_t close = static_cast<std::size_t>(static_cast<const char *>(found) - text);
    const void *colon = memchr(text + open + 1, ':', close - (open + 1));
    std::size_t name_end =
        colon ? static_cast<std::size_t>(static_cast<const char *>(colon) - text) : close;
    if (!grow(reinterpret_cast<void **>(&f->secs), &f->csecs, f->nsecs, sizeof(vdat_sec))) {
        p->failed = true;
        return false;
    }
    vdat_sec *sec = &f->secs[f->nsecs++];
    *sec = {};
    // The section is entered before its tokens exist: the name will be the next token pushed and
    // the columns will follow it. If one of the steps below fails, the whole file is dropped, so a
    // half-filled entry is never seen.
    sec->name = f->ntoks;
    sec->first_column = f->ntoks + 1;
    sec->first_line = f->nlines;
    if (!tokenise(p, open + 1, name_end))
        return false;
    // An empty head such as [] fails here too, with no name token at all.
    if (f->ntoks - sec->name != 1) {
        fail_at(p, "a section's name is one word");
        return false;
    }
    if (colon) {
        if (!tokenise(p, name_end + 1, close))
            return false;
        // With the name at token 10, first_column is 11; three column words bring ntoks to 14, and
        // 14 - 11 gives 3 columns.
        sec->columns = f->ntoks - sec->first_column;
        if (sec->columns < 1) {
            fail_at(p, "a table without its columns");
            return false;
        }
    }
    return true;
}

// Handles one line without its newline: a section head, a key line or a table row. Each false
// return has set p->failed, which vdat_parse relies on.
bool parse_line(parser *p, std::size_t start, std::size_t end)
{
    vdat_file *f = p->file;
    const char *text = f->text;
    while (start < end && is_blank(text[start]))
        start++;
    if (start == end)
        return true;
    if (text[start] == '[')
        return section_head(p, start, end);

    // A key line has its '=' before any quote or comment.
    std::size_t eq = end;
    // The first = splits the line, so k = a=b has the single value a=b. A table cell holding a =
    // must be quoted, or its row is taken for a key line.
    for (std::size_t k = start; k < end; k++) {
        if (text[k] == '"' || text[k] == '#')
            break;
        if (text[k] == '=') {
            eq = k;
            break;
        }
    }
    bool key = eq < end;
    int first = f->ntoks;
    if (key) {
        if (!tokenise(p, start, eq))
            return false;
        // A line that starts with = has no key word and is refused here as well.
        if (f->ntoks - first != 1) {
            fail_at(p, "a key is one word");
            return false;
        }
        if (!tokenise(p, eq + 1, end))
            return false;
    } else if (!tokenise(p, start, end)) {
        return false;
    }
    int count = f->ntoks - first;
    // A line holding just a comment yields no tokens and is accepted, even before the first
    // section.
    if (count == 0)
        return true;
    if (f->nsecs == 0) {
        fail_at(p, "a line before any section");
        return false;
    }
    vdat_sec *sec = &f->secs[f->nsecs - 1];
    if (key && sec->columns > 0) {
        fail_at(p, "a table's row cannot be a key");
        return false;
    }
    // Keyed sections are settled before the column count is compared, since their columns of 0
    // would match no row.
    if (!key && sec->columns == 0) {
        fail_at(p, "a key = values line is required");
        return false;
    }
    if (!key && count != sec->columns) {
        // More values than columns is most often a text of several words.
        fail_at(p, "%u values for %u columns%s", static_cast<unsigned>(count), static_cast<unsigned>(sec->columns),
                count > sec->columns ? ": a value of several words is quoted (\"two words\"): quote it" : "");
        return false;
    }
    if (!grow(reinterpret_cast<void **>(&f->lines), &f->clines, f->nlines, sizeof(vdat_line))) {
        p->failed = true;
        return false;
    }
    // For a key line, count includes the key: k = 1 2 is stored as 3, and the accessors subtract
    // one.
    f->lines[f->nlines++] = {p->line, first, count};
    sec->lines++;
    return true;
}

} // namespace

// Works on its own copy of the bytes, so the caller may release them afterwards. The result
// belongs to the caller and goes back through vdat_free. The error buffer is emptied first, so a
// message in it always comes from this call.
vdat_file *vdat_parse(const void *bytes, std::size_t len, const char *name, char *err, std::size_t size)
{
    if (err && size)
        err[0] = 0;
    if (!name || !name[0])
        name = "?";
    vdat_file *f = static_cast<vdat_file *>(velk_calloc(1, sizeof(vdat_file)));
    parser p = {f, err, size, 0, false};
    // Token offsets and every count are kept in 32 bits; a table of 2 GiB
    // or more is past what the record holds.
    if (f)
        snprintf(f->name, sizeof f->name, "%s", name);
    if (f && len < INT_MAX && (bytes || len == 0)) {
        f->text = static_cast<char *>(velk_alloc(len + 1));
        if (f->text) {
            if (len)
                memcpy(f->text, bytes, len);
            f->text[len] = 0;
            f->length = len;
            std::size_t pos = 0;
            // An empty text skips the loop and gives a valid file with no sections.
            while (pos < len) {
                const void *lf = memchr(f->text + pos, '\n', len - pos);
                std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - f->text) : len;
                p.line++;
                if (!parse_line(&p, pos, end))
                    break;
                // When the last line has no newline, end is len, and pos becomes len + 1, which
                // ends the loop.
                pos = end + 1;
            }
            if (!p.failed)
                return f;
        }
    }
    // A syntax error has already left its message, so this one is written only while the buffer is
    // empty.
    if (err && size && !err[0])
        snprintf(err, size, "%.127s: out of memory", name);
    vdat_free(f);
    return nullptr;
}

// Reads the whole file and parses it under its path as the name. A null result with an empty
// message means that no file could be read and that the path was not a special one such as a pipe.
vdat_file *vdat_load(const char *path, char *err, std::size_t size)
{
    if (err && size)
        err[0] = 0;
    blob b = {};
    if (!path || !blob_read_file(&b, path)) {
        // A named pipe or a device where a table should be is passed over
        // unread, and said (a missing file or a folder is the caller's to tell).
        struct stat st;
        if (err && size && path && stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            snprintf(err, size, "%s is %s, not a file", path, velk_file_kind(path));
        return nullptr;
    }
    vdat_file *f = vdat_parse(b.data, b.length, path, err, size);
    blob_free(&b);
    return f;
}

// Also takes a half-built file from a failed parse: the record was allocated zeroed, so arrays not
// yet made are null.
void vdat_free(vdat_file *file)
{
    if (!file)
        return;
    velk_free(file->text);
    velk_free(file->toks);
    velk_free(file->lines);
    velk_free(file->secs);
    velk_free(file);
}

const char *vdat_name(const vdat_file *file)
{
    return file ? file->name : "";
}

// Lets a caller report its own error in the parser's form. A message already in the buffer is
// kept, so the first error wins; the buffer must therefore start out empty. A line below 1 leaves
// out the number.
void vdat_fail(const vdat_file *file, int line, char *err, std::size_t size, const char *message)
{
    if (!err || size == 0 || err[0])
        return;
    const char *name = file ? file->name : "?";
    if (!message)
        message = "";
    if (line < 1)
        snprintf(err, size, "%s: %s", name, message);
    else
        snprintf(err, size, "%s:%d: %s", name, line, message);
}

// ---------------------------------------------------------------------------
// Accessors

namespace {

// The range check behind the accessors that take a section index: a null file or an index outside
// 0..nsecs-1 gives null, which they turn into their "not found" result.
const vdat_sec *section_at(const vdat_file *f, int s)
{
    return f && s >= 0 && s < f->nsecs ? &f->secs[s] : nullptr;
}

// Keyed sections and tables are told apart by their column count alone. Asking a table for keys,
// or a keyed section for rows, is answered as if the section were missing.
const vdat_sec *keyed_at(const vdat_file *f, int s)
{
    const vdat_sec *sec = section_at(f, s);
    return sec && sec->columns == 0 ? sec : nullptr;
}

const vdat_sec *table_at(const vdat_file *f, int s)
{
    const vdat_sec *sec = section_at(f, s);
    return sec && sec->columns > 0 ? sec : nullptr;
}

const vdat_line *item_at(const vdat_file *f, const vdat_sec *sec, int i)
{
    return sec && i >= 0 && i < sec->lines ? &f->lines[sec->first_line + i] : nullptr;
}

const vdat_line *key_at(const vdat_file *f, int s, int i)
{
    return item_at(f, keyed_at(f, s), i);
}

const vdat_line *row_at(const vdat_file *f, int s, int r)
{
    return item_at(f, table_at(f, s), r);
}

// Exact, case-sensitive comparison. The lengths are compared first, since a token in the text has
// no NUL behind it. The index t is not checked, so it must come from a section or line entry.
bool tok_is(const vdat_file *f, int t, const char *name)
{
    const vdat_tok &tok = f->toks[t];
    return strlen(name) == tok.length && memcmp(f->text + tok.offset, name, tok.length) == 0;
}

// Cuts the text to fit: hello into a buffer of 4 gives hel and the NUL. It returns 1 even without
// a buffer, so a caller can pass null just to ask whether the item exists.
int copy_tok(const vdat_file *f, int t, char *buf, std::size_t size)
{
    if (buf && size) {
        const vdat_tok &tok = f->toks[t];
        std::size_t n = tok.length < size - 1 ? tok.length : size - 1;
        memcpy(buf, f->text + tok.offset, n);
        buf[n] = 0;
    }
    return 1;
}

// The first key line of that name in a keyed section.
const vdat_line *find_key(const vdat_file *f, int s, const char *key)
{
    const vdat_sec *sec = keyed_at(f, s);
    if (!sec || !key)
        return nullptr;
    // Duplicate keys are not refused by the parser; lookup by name finds the first, and later ones
    // can be reached only by index.
    for (int i = 0; i < sec->lines; i++) {
        const vdat_line *l = &f->lines[sec->first_line + i];
        if (tok_is(f, l->first, key))
            return l;
    }
    return nullptr;
}

// Reads min(n, count) integers of the tokens from `first` into out; -1 at
// the first that is not one (those stored before it stay).
int read_ints(const vdat_file *f, int first, int count, std::int64_t *out, int n)
{
    // Having nothing to read is 0, not an error. With three values and n = 4 the result is 3, so
    // the caller must compare it with what it needs.
    if (n < 1 || !out || count < 1)
        return 0;
    int want = n < count ? n : count;
    for (int j = 0; j < want; j++) {
        const vdat_tok &tok = f->toks[first + j];
        if (!tok.is_int)
            return -1;
        out[j] = tok.value;
    }
    return want;
}

vdat_kind tok_value(const vdat_file *f, int t, std::int64_t *value, char *buf, std::size_t size)
{
    const vdat_tok &tok = f->toks[t];
    if (value)
        *value = tok.value;
    copy_tok(f, t, buf, size);
    // Quoting is tested first, so a quoted number is reported as VDAT_QUOTED although *value holds
    // its number. For a plain word *value is 0.
    return tok.is_quoted ? VDAT_QUOTED : tok.is_int ? VDAT_INT : VDAT_WORD;
}

} // namespace

int vdat_sections(const vdat_file *file)
{
    return file ? file->nsecs : 0;
}

int vdat_section(const vdat_file *file, const char *name)
{
    return vdat_section_next(file, -1, name);
}

// Walks through sections that share a name: start with -1, then pass the last result back as after
// until -1 comes.
int vdat_section_next(const vdat_file *file, int after, const char *name)
{
    // Refusing a large after here also keeps after + 1 below from overflowing.
    if (!file || !name || after >= file->nsecs)
        return -1;
    for (int s = after < 0 ? 0 : after + 1; s < file->nsecs; s++)
        if (tok_is(file, file->secs[s].name, name))
            return s;
    return -1;
}

int vdat_section_name(const vdat_file *file, int s, char *buf, std::size_t size)
{
    const vdat_sec *sec = section_at(file, s);
    return sec ? copy_tok(file, sec->name, buf, size) : 0;
}

// A result of 0 means either a keyed section or no such section.
int vdat_columns(const vdat_file *file, int s)
{
    const vdat_sec *sec = section_at(file, s);
    return sec ? sec->columns : 0;
}

int vdat_column(const vdat_file *file, int s, const char *name)
{
    const vdat_sec *sec = table_at(file, s);
    if (!sec || !name)
        return -1;
    // The index found is the c to pass to the row accessors, since a row's values stand in the
    // order of the columns.
    for (int c = 0; c < sec->columns; c++)
        if (tok_is(file, sec->first_column + c, name))
            return c;
    return -1;
}

int vdat_column_name(const vdat_file *file, int s, int c, char *buf, std::size_t size)
{
    const vdat_sec *sec = table_at(file, s);
    if (!sec || c < 0 || c >= sec->columns)
        return 0;
    return copy_tok(file, sec->first_column + c, buf, size);
}

int vdat_keys(const vdat_file *file, int s)
{
    const vdat_sec *sec = keyed_at(file, s);
    return sec ? sec->lines : 0;
}

int vdat_key_name(const vdat_file *file, int s, int i, char *buf, std::size_t size)
{
    const vdat_line *l = key_at(file, s, i);
    return l ? copy_tok(file, l->first, buf, size) : 0;
}

int vdat_key_count(const vdat_file *file, int s, int i)
{
    const vdat_line *l = key_at(file, s, i);
    // A key with nothing after its = gives 0, while -1 means there is no such key.
    return l ? l->count - 1 : -1;
}

int vdat_key_ints(const vdat_file *file, int s, int i, std::int64_t *out, int n)
{
    const vdat_line *l = key_at(file, s, i);
    return l ? read_ints(file, l->first + 1, l->count - 1, out, n) : -1;
}

vdat_kind vdat_key_value(const vdat_file *file, int s, int i, int j, std::int64_t *value, char *buf,
                         std::size_t size)
{
    const vdat_line *l = key_at(file, s, i);
    if (!l || j < 0 || j >= l->count - 1)
        return VDAT_NONE;
    return tok_value(file, l->first + 1 + j, value, buf, size);
}

int vdat_has(const vdat_file *file, int s, const char *key)
{
    return find_key(file, s, key) ? 1 : 0;
}

int vdat_count(const vdat_file *file, int s, const char *key)
{
    const vdat_line *l = find_key(file, s, key);
    return l ? l->count - 1 : -1;
}

int vdat_ints(const vdat_file *file, int s, const char *key, std::int64_t *out, int n)
{
    const vdat_line *l = find_key(file, s, key);
    return l ? read_ints(file, l->first + 1, l->count - 1, out, n) : -1;
}

std::int64_t vdat_int(const vdat_file *file, int s, const char *key, std::int64_t fallback)
{
    const vdat_line *l = find_key(file, s, key);
    // The fallback covers a missing key, a key without values and a first value that is a word or
    // quoted. Further values on the line are ignored.
    if (!l || l->count < 2 || !file->toks[l->first + 1].is_int)
        return fallback;
    return file->toks[l->first + 1].value;
}

int vdat_text(const vdat_file *file, int s, const char *key, char *buf, std::size_t size)
{
    return vdat_text_at(file, s, key, 0, buf, size);
}

int vdat_text_at(const vdat_file *file, int s, const char *key, int j, char *buf, std::size_t size)
{
    const vdat_line *l = find_key(file, s, key);
    if (!l || j < 0 || j >= l->count - 1)
        return 0;
    // Value j stands one token further on, because the line's first token is the key. Integers can
    // be fetched as text too, just as they were written.
    return copy_tok(file, l->first + 1 + j, buf, size);
}

int vdat_key_line(const vdat_file *file, int s, const char *key)
{
    const vdat_line *l = find_key(file, s, key);
    // Source lines count from 1, so 0 is free to mean "not found".
    return l ? static_cast<int>(l->source) : 0;
}

int vdat_rows(const vdat_file *file, int s)
{
    const vdat_sec *sec = table_at(file, s);
    return sec ? sec->lines : 0;
}

int vdat_row_ints(const vdat_file *file, int s, int r, std::int64_t *out, int n)
{
    const vdat_line *l = row_at(file, s, r);
    // A row has no key in front, so its values start at l->first itself.
    return l ? read_ints(file, l->first, l->count, out, n) : -1;
}

int vdat_row_text(const vdat_file *file, int s, int r, int c, char *buf, std::size_t size)
{
    const vdat_line *l = row_at(file, s, r);
    // The parser accepts a row only with as many values as the table has columns, so this limit
    // equals the column count.
    if (!l || c < 0 || c >= l->count)
        return 0;
    return copy_tok(file, l->first + c, buf, size);
}

vdat_kind vdat_row_value(const vdat_file *file, int s, int r, int c, std::int64_t *value, char *buf,
                         std::size_t size)
{
    const vdat_line *l = row_at(file, s, r);
    if (!l || c < 0 || c >= l->count)
        return VDAT_NONE;
    return tok_value(file, l->first + c, value, buf, size);
}

int vdat_row_line(const vdat_file *file, int s, int r)
{
    const vdat_line *l = row_at(file, s, r);
    return l ? static_cast<int>(l->source) : 0;
}

int vdat_item_line(const vdat_file *file, int s, int i)
{
    // Uses section_at rather than the keyed or table form, so it serves lines of both sorts of
    // section.
    const vdat_line *l = item_at(file, section_at(file, s), i);
    return l ? static_cast<int>(l->source) : 0;
}
