// The glTF reader's one-pass JSON parser (values in one doubling array, text
// left in the chunk) and the member, element, number and text look-ups.
#include "model/gltf_json.h"

#include <cfloat>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "util/mem.h"

namespace {

// jvalue and container call each other once per nesting level, so this bounds the stack a chunk
// can use. The root is at depth 0: a value at depth 64 is still read, one at depth 65 fails the
// parse.
constexpr int MAX_DEPTH = 64;
// Keeps every index, and count + 1 in jnew, within a signed 32-bit number.
constexpr std::int32_t MAX_VALUES = 1 << 30;
// A longer number is cut here; inside a container the leftover digits then fail the check for a
// comma or closing bracket.
constexpr std::size_t NUMBER_MAX = 128; // a number's text is copied into this much

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skip_space(velk_json_doc *doc)
{
    while (doc->cur < doc->end && space(*doc->cur))
        doc->cur++;
}

int fail(velk_json_doc *doc)
{
    doc->error = 1;
    return -1;
}

// Appends a value and returns its index, not a pointer, because growing the array can move it.
// Callers therefore go through doc->values[index] again after anything that may add a value.
int jnew(velk_json_doc *doc, std::uint8_t kind)
{
    if (doc->count >= MAX_VALUES)
        return fail(doc);
    if (!velk_grow(&doc->values, &doc->capacity, doc->count + 1, 256))
        return fail(doc);
    velk_json_value *v = &doc->values[doc->count];
    std::memset(v, 0, sizeof *v);
    v->kind = kind;
    // The zero left by memset is a real index (the root's), so an absent link has to be set to -1.
    v->first = v->next = -1;
    return doc->count++;
}

// A quoted text at the cursor: its raw span; 0 when it stays open.
int quoted(velk_json_doc *doc, const char **text, std::int32_t *len)
{
    const char *start = ++doc->cur;
    // A backslash takes the next character with it, so an escaped quote doesn't end the text. A
    // backslash as the very last byte steps by one only, which keeps the cursor from passing the
    // end.
    while (doc->cur < doc->end && *doc->cur != '"')
        doc->cur += *doc->cur == '\\' && doc->end - doc->cur >= 2 ? 2 : 1;
    if (doc->cur >= doc->end)
        return 0;
    if (doc->cur - start > INT32_MAX)
        return 0;
    *text = start;
    *len = static_cast<std::int32_t>(doc->cur - start);
    doc->cur++;
    return 1;
}

// Numbers are read from a bounded copy in the "C" locale, so that nothing
// past the chunk is looked at and the decimal point is always '.'.
locale_t c_locale()
{
    // Made once, on first use, and kept for the life of the program. If it can't be made, number
    // falls back to strtod in the current locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

int number(velk_json_doc *doc, double *out)
{
    char buf[NUMBER_MAX + 1];
    const std::size_t left = static_cast<std::size_t>(doc->end - doc->cur);
    const std::size_t n = left < NUMBER_MAX ? left : NUMBER_MAX;
    std::memcpy(buf, doc->cur, n);
    // strtod needs a terminator, which the chunk itself need not have.
    buf[n] = 0;
    // strtod would skip white space of its own (a vertical tab, a form feed).
    if (n == 0 || std::isspace(static_cast<unsigned char>(buf[0])))
        return 0;
    char *stop = buf;
    *out = c_locale() ? strtod_l(buf, &stop, c_locale()) : std::strtod(buf, &stop);
    if (stop == buf)
        return 0;
    // Moves on by just what strtod consumed: for "12.5," that is four characters, leaving the
    // comma to the container.
    doc->cur += stop - buf;
    return 1;
}

int jvalue(velk_json_doc *doc, int depth);

// An object or array at the cursor (its opening bracket).
int container(velk_json_doc *doc, int depth, bool object)
{
    // The container takes its index before its contents do, so a parent always comes before its
    // children and the root is value 0.
    const int self = jnew(doc, object ? VELK_JSON_OBJECT : VELK_JSON_ARRAY);
    if (self < 0)
        return -1;
    const char close = object ? '}' : ']';
    doc->cur++;
    skip_space(doc);
    if (doc->cur < doc->end && *doc->cur == close) {
        doc->cur++;
        return self;
    }
    int last = -1;
    for (;;) {
        const char *key = nullptr;
        std::int32_t key_len = 0;
        if (object) {
            skip_space(doc);
            if (doc->cur >= doc->end || *doc->cur != '"' || !quoted(doc, &key, &key_len))
                return fail(doc);
            skip_space(doc);
            if (doc->cur >= doc->end || *doc->cur != ':')
                return fail(doc);
            doc->cur++;
        }
        // The key is held in locals until the value exists, then stored on that value: a member
        // has no record apart from its value's. Array elements get a null key.
        const int v = jvalue(doc, depth + 1);
        if (v < 0)
            return -1;
        doc->values[v].key = key;
        doc->values[v].key_len = key_len;
        // Appends to the sibling chain. For [7,8] the array is value 0 and the numbers 1 and 2:
        // first of 0 becomes 1, next of 1 becomes 2, and count ends at 2.
        if (last < 0)
            doc->values[self].first = v;
        else
            doc->values[last].next = v;
        last = v;
        doc->values[self].count++;
        skip_space(doc);
        if (doc->cur >= doc->end)
            return fail(doc);
        if (*doc->cur == ',') {
            // After a comma another entry is required: in [1,] the next pass meets the bracket,
            // which doesn't read as a value, and the parse fails.
            doc->cur++;
            continue;
        }
        if (*doc->cur == close) {
            doc->cur++;
            return self;
        }
        return fail(doc);
    }
}

bool starts(const velk_json_doc *doc, const char *word)
{
    const std::size_t n = std::strlen(word);
    // The length is compared first so that memcmp doesn't read past the chunk.
    return static_cast<std::size_t>(doc->end - doc->cur) >= n && std::memcmp(doc->cur, word, n) == 0;
}

// Picks the reader by the first character; whatever is not a string, container or literal must
// read as a number. Gives the new value's index, or -1 with doc->error set.
int jvalue(velk_json_doc *doc, int depth)
{
    skip_space(doc);
    if (depth > MAX_DEPTH || doc->cur >= doc->end)
        return fail(doc);
    const char c = *doc->cur;
    if (c == '"') {
        const int v = jnew(doc, VELK_JSON_STRING);
        if (v < 0)
            return -1;
        const char *text = nullptr;
        std::int32_t len = 0;
        if (!quoted(doc, &text, &len))
            return fail(doc);
        doc->values[v].str = text;
        doc->values[v].str_len = len;
        return v;
    }
    if (c == '{' || c == '[')
        return container(doc, depth, c == '{');
    static const struct {
        const char *word;
        std::uint8_t kind;
    } literals[] = {{"true", VELK_JSON_TRUE}, {"false", VELK_JSON_FALSE}, {"null", VELK_JSON_NULL}};
    for (const auto &l : literals)
        if (starts(doc, l.word)) {
            doc->cur += std::strlen(l.word);
            return jnew(doc, l.kind);
        }
    double d = 0;
    if (!number(doc, &d))
        return fail(doc);
    const int v = jnew(doc, VELK_JSON_NUMBER);
    if (v >= 0)
        doc->values[v].number = d;
    return v;
}

const velk_json_value *at(const velk_json_doc *doc, int value)
{
    // Gives null for -1 too, so the look-ups can be nested without checking each step: a missing
    // member simply leads to the next default.
    return doc && value >= 0 && value < doc->count ? &doc->values[value] : nullptr;
}

// Bytes of the UTF-8 sequence a lead byte opens (0: not a lead byte).
int seq_len(unsigned char c)
{
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

} // namespace

// The doc must start zeroed, since the pointers it holds are freed or reused here. A second parse
// keeps the values array and overwrites it. After a failure the values stay allocated until
// velk_json_free.
int velk_json_parse(velk_json_doc *doc, const char *text, std::size_t length)
{
    doc->cur = text;
    doc->end = text + length;
    doc->error = 0;
    doc->count = 0;
    // Dropped before parsing, so that after a failure velk_json_at finds no index and gives -1
    // instead of positions from an earlier chunk.
    velk_free(doc->elements);
    doc->elements = nullptr;
    if (!text)
        return 0;
    if (jvalue(doc, 0) < 0 || doc->error)
        return 0;
    // One index of every array's elements, so that an element is found by
    // its position at once however long the array (a reader that walks
    // the links at each look-up takes quadratic time over a long list).
    std::int64_t total = 0;
    for (int v = 0; v < doc->count; v++)
        if (doc->values[v].kind == VELK_JSON_ARRAY)
            total += doc->values[v].count;
    // At least one entry is asked for, so null means a failed allocation even when the chunk has
    // no arrays.
    doc->elements = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(total > 0 ? total : 1) * sizeof(std::int32_t)));
    if (!doc->elements)
        return 0;
    // Each array gets a consecutive run, in value order. For [[5,6],7] the values are outer 0,
    // inner 1, then 5, 6 and 7 as 2, 3 and 4; the outer array has slot 0, the inner slot 2, and
    // the index reads 1, 4, 2, 3.
    std::int32_t slot = 0;
    for (int v = 0; v < doc->count; v++) {
        velk_json_value *a = &doc->values[v];
        if (a->kind != VELK_JSON_ARRAY)
            continue;
        a->slot = slot;
        for (int e = a->first; e >= 0; e = doc->values[e].next)
            doc->elements[slot++] = e;
    }
    return 1;
}

void velk_json_free(velk_json_doc *doc)
{
    if (!doc)
        return;
    velk_free(doc->values);
    doc->values = nullptr;
    velk_free(doc->elements);
    doc->elements = nullptr;
    // With capacity back at zero as well, the doc can be parsed into again or freed again.
    doc->count = doc->capacity = 0;
}

int velk_json_get(const velk_json_doc *doc, int object, const char *key)
{
    const velk_json_value *o = at(doc, object);
    if (!o || o->kind != VELK_JSON_OBJECT || !key)
        return -1;
    const std::size_t n = std::strlen(key);
    // Walks the members one by one, so the cost grows with the object's size. Keys are compared
    // raw: one written with an escape doesn't match its decoded spelling.
    for (int m = o->first; m >= 0; m = doc->values[m].next)
        if (static_cast<std::size_t>(doc->values[m].key_len) == n && std::memcmp(doc->values[m].key, key, n) == 0)
            return m;
    return -1;
}

int velk_json_at(const velk_json_doc *doc, int array, int position)
{
    const velk_json_value *a = at(doc, array);
    if (!a || a->kind != VELK_JSON_ARRAY || position < 0 || position >= a->count)
        return -1;
    return doc->elements ? doc->elements[a->slot + position] : -1;
}

int velk_json_len(const velk_json_doc *doc, int value)
{
    const velk_json_value *v = at(doc, value);
    return v && (v->kind == VELK_JSON_ARRAY || v->kind == VELK_JSON_OBJECT) ? v->count : 0;
}

int velk_json_kind_of(const velk_json_doc *doc, int value)
{
    const velk_json_value *v = at(doc, value);
    return v ? v->kind : -1;
}

int velk_json_int_value(const velk_json_doc *doc, int value, int fallback)
{
    const velk_json_value *v = at(doc, value);
    // The bounds lie one past the range because the cast truncates toward zero: -2147483648.5
    // still gives -2147483648. The test is negated so that NaN also takes the fallback.
    if (!v || v->kind != VELK_JSON_NUMBER || !(v->number > -2147483649.0 && v->number < 2147483648.0))
        return fallback;
    return static_cast<int>(v->number);
}

int velk_json_int(const velk_json_doc *doc, int object, const char *key, int fallback)
{
    return velk_json_int_value(doc, velk_json_get(doc, object, key), fallback);
}

float velk_json_float_value(const velk_json_doc *doc, int value, float fallback)
{
    const velk_json_value *v = at(doc, value);
    if (!v || v->kind != VELK_JSON_NUMBER)
        return fallback;
    // Beyond a float's range is infinite (a plain conversion would be undefined).
    if (v->number > FLT_MAX)
        return INFINITY;
    if (v->number < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(v->number);
}

int velk_json_streq(const velk_json_doc *doc, int value, const char *text)
{
    const velk_json_value *v = at(doc, value);
    if (!v || v->kind != VELK_JSON_STRING || !text)
        return 0;
    const std::size_t n = std::strlen(text);
    return static_cast<std::size_t>(v->str_len) == n && std::memcmp(v->str, text, n) == 0;
}

void velk_json_text(const velk_json_doc *doc, int value, char *out, std::size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    const velk_json_value *v = at(doc, value);
    if (!v || v->kind != VELK_JSON_STRING)
        return;
    std::size_t o = 0;
    std::int32_t i = 0;
    const std::int32_t n = v->str_len;
    // Each pass writes one byte, and o + 1 keeps room for the terminator.
    while (i < n && o + 1 < size) {
        char c = v->str[i++];
        if (c == '\\' && i < n) {
            const char e = v->str[i++];
            if (e == 'n')
                c = '\n';
            else if (e == 't')
                c = '\t';
            else if (e == 'u') {
                c = '?';
                i = n - i < 4 ? n : i + 4;
            } else
                c = e;
        }
        out[o++] = c;
    }
    // A cut inside a multi-byte character drops that character's bytes.
    if (i < n) {
        // Steps back over continuation bytes to the last lead byte and compares the length it
        // announces with the bytes present. With size 3, "aé" is cut after a and C3: C3 wants two
        // bytes, one is there, so o drops to 1 and the result is "a". A character that fitted
        // whole is kept.
        std::size_t lead = o;
        while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80 && o - lead < 3)
            lead--;
        if (lead > 0) {
            const int want = seq_len(static_cast<unsigned char>(out[lead - 1]));
            if (want > 1 && static_cast<std::size_t>(want) > o - lead + 1)
                o = lead - 1;
        }
    }
    out[o] = 0;
}

int velk_json_utf8(const velk_json_doc *doc, int value)
{
    const velk_json_value *v = at(doc, value);
    if (!v || v->kind != VELK_JSON_STRING)
        return 1;
    const auto *s = reinterpret_cast<const unsigned char *>(v->str);
    for (std::int32_t i = 0; i < v->str_len;) {
        const int len = seq_len(s[i]);
        // Checked before the continuation bytes are read, so s[i + k] stays inside the text.
        if (len == 0 || len > v->str_len - i)
            return 0;
        for (int k = 1; k < len; k++)
            if ((s[i + k] & 0xC0) != 0x80)
                return 0;
        // No overlong three- and four-byte forms, no surrogates, nothing past U+10FFFF.
        if ((s[i] == 0xE0 && s[i + 1] < 0xA0) || (s[i] == 0xED && s[i + 1] > 0x9F) ||
            (s[i] == 0xF0 && s[i + 1] < 0x90) || (s[i] == 0xF4 && s[i + 1] > 0x8F))
            return 0;
        i += len;
    }
    return 1;
}

std::int32_t velk_json_clamp_int(double v)
{
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}
