// Translation tables: open-addressed hash tables of KEY=TEXT lines. Key texts
// are turned into the disc fonts' capitals with accent marks after the letter.
#include "script/tr.h"

#include <cstdio>
#include <cstring>

#include "extract/lang.h"
#include "util/blob.h"
#include "util/hash.h"
#include "util/mem.h"

namespace {

constexpr int SLOTS = 4096;
constexpr int RETIRED_MAX = 8;
// Longest line piece read from each file (a longer line goes on as a new one).
constexpr int KEY_LINE = 511;
constexpr int SENTENCE_LINE = 1023;
// The converted key text stops growing at this many characters.
constexpr std::size_t KEY_TEXT_MAX = 509;

struct slot {
    char *key;
    char *text; // null: a key known without a translation
};

struct table {
    slot slots[SLOTS];
};

table *g_keys;
table *g_sentences;
table *g_retired[RETIRED_MAX];
int g_retired_count;
bool g_record;

// The Latin-1 capitals 0xC0..0xDF as the game font writes them: the base
// letter and its mark (` grave, } acute, ^ circumflex, { tilde, ~ diaeresis,
// | cedilla), or plain letters for those the font lacks.
const char *const LATIN1[32] = {
    "A`", "A}", "A^", "A{", "A~", "A", "AE", "C|", "E`", "E}", "E^", "E~", "I`", "I}", "I^", "I~",
    "D",  "N{", "O`", "O}", "O^", "O{", "O~", "",   "O",  "U`", "U}", "U^", "U~", "Y",  "P",  "SS",
};

char *copy(const char *s)
{
    std::size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(velk_alloc(n));
    if (c)
        memcpy(c, s, n);
    return c;
}

void free_table(table *t)
{
    if (!t)
        return;
    for (slot &s : t->slots) {
        velk_free(s.key);
        velk_free(s.text);
    }
    velk_free(t);
}

// The slot holding the key, else the first empty slot of its probe sequence;
// -1 when neither is met in 4096 probes. *found tells which.
int probe(const table *t, const char *key, bool *found)
{
    std::uint32_t h = velk_fnv(VELK_FNV32_BASIS, key, strlen(key));
    for (int i = 0; i < SLOTS; i++) {
        int at = static_cast<int>((h + static_cast<std::uint32_t>(i)) & (SLOTS - 1));
        const slot &s = t->slots[at];
        if (!s.key) {
            *found = false;
            return at;
        }
        if (strcmp(s.key, key) == 0) {
            *found = true;
            return at;
        }
    }
    return -1;
}

const slot *find(const table *t, const char *key)
{
    bool found = false;
    int at = t ? probe(t, key, &found) : -1;
    return at >= 0 && found ? &t->slots[at] : nullptr;
}

// Stores a copy of the key (when new) and of the text (null: no text); 0
// when the key finds no slot.
int store(table *t, const char *key, const char *text)
{
    bool found = false;
    int at = probe(t, key, &found);
    if (at < 0)
        return 0;
    slot &s = t->slots[at];
    if (!found) {
        s.key = copy(key);
        if (!s.key)
            return 1; // left out
    }
    velk_free(s.text);
    s.text = text ? copy(text) : nullptr;
    return 1;
}

// Splits a KEY=TEXT line in place; 0 for comments, empty lines and lines
// without a key or a text.
int split(char *line, char **key, char **text)
{
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0] || line[0] == '#')
        return 0;
    char *eq = strchr(line, '=');
    if (!eq || eq == line || !eq[1])
        return 0;
    *eq = 0;
    *key = line;
    *text = eq + 1;
    return 1;
}

// A key text as the disc fonts can draw it: ASCII upper-cased, Latin-1
// letters from UTF-8 as capitals with accent marks, everything else dropped.
void font_text(const char *in, char *out, std::size_t max = KEY_TEXT_MAX)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
    std::size_t n = 0;
    auto put = [&](const char *s) {
        for (; *s && n < max; s++)
            out[n++] = *s;
    };
    while (*p && n < max) {
        unsigned b = *p++;
        if (b < 0x80) {
            char c[2] = {static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b), 0};
            put(c);
            continue;
        }
        if ((b == 0xc2 || b == 0xc3) && (*p & 0xc0) == 0x80) {
            unsigned c = (b & 0x1f) << 6 | (*p++ & 0x3f);
            if (c == 0xff) {
                put("Y");
                continue;
            }
            if (c >= 0xe0 && c <= 0xfe && c != 0xf7)
                c -= 32;
            if (c >= 0xc0 && c <= 0xdf)
                put(LATIN1[c - 0xc0]);
            continue;
        }
        while ((*p & 0xc0) == 0x80)
            p++;
    }
    out[n] = 0;
}

table *make(table **t)
{
    if (!*t)
        *t = static_cast<table *>(velk_calloc(1, sizeof(table)));
    return *t;
}

bool adjacent_capitals(const char *s)
{
    for (; s[0] && s[1]; s++)
        if (s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z')
            return true;
    return false;
}

} // namespace

int velk_tr_load(const char *dir)
{
    if (!dir || velk_lang_text() == VELK_LANG_ENGLISH)
        return 0;
    char letter = static_cast<char>(velk_lang_text_letter() - 'A' + 'a');
    char path[1200];
    char line[SENTENCE_LINE + 1];
    char *key, *text;

    snprintf(path, sizeof path, "%s/lang/%c_text.txt", dir, letter);
    if (FILE *f = velk_fopen_file(path, nullptr)) {
        if (make(&g_sentences))
            while (fgets(line, sizeof line, f))
                if (split(line, &key, &text) && !store(g_sentences, key, text))
                    break;
        fclose(f);
    }

    snprintf(path, sizeof path, "%s/lang/%c.txt", dir, letter);
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return 0;
    int count = 0;
    if (make(&g_keys)) {
        char converted[KEY_LINE + 1];
        while (fgets(line, KEY_LINE + 1, f)) {
            if (!split(line, &key, &text))
                continue;
            if (letter == 'j')
                snprintf(converted, sizeof converted, "%s", text);
            else
                font_text(text, converted);
            if (!store(g_keys, key, converted[0] ? converted : nullptr))
                break;
            count++;
        }
    }
    fclose(f);
    return count;
}

int velk_tr_reload(const char *dir)
{
    if (g_keys) {
        if (g_retired_count < RETIRED_MAX)
            g_retired[g_retired_count++] = g_keys;
        else
            free_table(g_keys);
        g_keys = nullptr;
    }
    free_table(g_sentences);
    g_sentences = nullptr;
    return velk_tr_load(dir);
}

void velk_tr_free()
{
    free_table(g_keys);
    free_table(g_sentences);
    g_keys = g_sentences = nullptr;
    for (int i = 0; i < g_retired_count; i++)
        free_table(g_retired[i]);
    g_retired_count = 0;
}

const char *velk_tr(const char *key)
{
    if (!key)
        return nullptr;
    if (!g_keys && (!g_record || !make(&g_keys)))
        return key;
    bool found = false;
    int at = probe(g_keys, key, &found);
    if (at >= 0 && found)
        return g_keys->slots[at].text ? g_keys->slots[at].text : key;
    // Only what looks like a key (two capitals in a row) goes to the dump.
    if (at >= 0 && g_record && adjacent_capitals(key))
        g_keys->slots[at].key = copy(key);
    return key;
}

const char *velk_tr_sentence(const char *sentence)
{
    const slot *s = sentence ? find(g_sentences, sentence) : nullptr;
    return s && s->text ? s->text : sentence;
}

const char *velk_tr_id(const char *key, const char *fallback)
{
    const slot *s = key ? find(g_sentences, key) : nullptr;
    return s && s->text ? s->text : fallback;
}

void velk_tr_record(int on)
{
    g_record = on != 0;
}

int velk_tr_dump(const char *path)
{
    char tmp[4200];
    FILE *f = path ? velk_atomic_open(path, tmp, sizeof tmp, "w") : nullptr;
    if (!f)
        return 0;
    fputs("# Strings the port asked for with no translation: KEY=TEXT (fill in the text after the =).\n", f);
    for (int i = 0; g_keys && i < SLOTS; i++)
        if (g_keys->slots[i].key && !g_keys->slots[i].text)
            fprintf(f, "%s=\n", g_keys->slots[i].key);
    return velk_atomic_close(f, tmp, path, 1);
}

void velk_tr_capitals(const char *text, char *out, std::size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (text)
        font_text(text, out, size - 1);
}
