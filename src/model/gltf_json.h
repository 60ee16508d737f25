// The glTF reader's JSON: one pass over a chunk into a flat array of values
// linked by index (text left in place), and the look-ups the reader makes.
#pragma once

#include <cstddef>
#include <cstdint>

enum velk_json_kind : std::uint8_t {
    VELK_JSON_NULL = 0,
    VELK_JSON_FALSE = 1,
    VELK_JSON_TRUE = 2,
    VELK_JSON_NUMBER = 3,
    VELK_JSON_STRING = 4,
    VELK_JSON_ARRAY = 5,
    VELK_JSON_OBJECT = 6,
};

struct velk_json_value {
    std::uint8_t kind;  // velk_json_kind
    std::int32_t first; // first element or member, -1 none
    std::int32_t next;  // next sibling in the same container, -1 none
    std::int32_t count; // elements or members
    std::int32_t slot;  // an array's: where its elements begin in the doc's index
    double number;
    const char *str; // raw text between the quotes, escapes in place
    std::int32_t str_len;
    const char *key; // an object member's raw key; empty otherwise
    std::int32_t key_len;
};

// Lives only while the chunk it points into does; the root is value 0.
struct velk_json_doc {
    const char *cur, *end;
    velk_json_value *values;
    std::int32_t count, capacity;
    std::int32_t *elements; // every array's elements in order, for look-ups by position
    int error;
    const std::uint8_t *bin; // the binary chunk (for buffer views), or null
    std::size_t bin_len;
    char *message;
    std::size_t message_size;
};

// Parses the chunk into doc (values owned by doc); 1, or 0 when malformed.
int velk_json_parse(velk_json_doc *doc, const char *text, std::size_t length);
void velk_json_free(velk_json_doc *doc);

// Look-ups never fail: -1, the default or empty text.
// The first member with that key.
int velk_json_get(const velk_json_doc *doc, int object, const char *key);
// The element at a position of an array (objects have no elements).
int velk_json_at(const velk_json_doc *doc, int array, int position);
// Elements of an array or members of an object; 0 for anything else.
int velk_json_len(const velk_json_doc *doc, int value);
int velk_json_kind_of(const velk_json_doc *doc, int value);
// A number value within the signed 32-bit range, truncated; else the default.
int velk_json_int_value(const velk_json_doc *doc, int value, int fallback);
// A member's integer (as above), or the default.
int velk_json_int(const velk_json_doc *doc, int object, const char *key, int fallback);
// A number value as a float (out of range: infinite), or the default.
float velk_json_float_value(const velk_json_doc *doc, int value, float fallback);
// 1 when the value is a string equal to text.
int velk_json_streq(const velk_json_doc *doc, int value, const char *text);
// Copies a string value into out (size bytes with the terminator), escapes
// undone, cut at a character boundary; empty for anything but a string.
void velk_json_text(const velk_json_doc *doc, int value, char *out, std::size_t size);
// 1 when the value is not a string, or a string whose raw text is UTF-8.
int velk_json_utf8(const velk_json_doc *doc, int value);
// A number clamped into the signed 32-bit range, truncated; NaN gives 0.
std::int32_t velk_json_clamp_int(double v);
