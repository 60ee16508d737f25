// The .vdat text-table reader: sections of "key = values" lines and sections
// of rows under named columns, parsed in one pass and read through accessors.
#pragma once

#include <cstddef>
#include <cstdint>

// A parsed table: immutable once made, readable from any thread.
struct vdat_file;

// Parses `len` bytes (need not be terminated). Null on failure with one
// message in err (emptied first; bounded by size, which may be 0). An empty
// text gives a file without sections.
vdat_file *vdat_parse(const void *bytes, std::size_t len, const char *name, char *err, std::size_t size);
// Reads and parses a file under its path as name. A file that cannot be read
// gives null with err left empty; a broken one null with the parse message.
vdat_file *vdat_load(const char *path, char *err, std::size_t size);
void vdat_free(vdat_file *file);
// The name the file was parsed under (its path for vdat_load); "" for null.
const char *vdat_name(const vdat_file *file);
// Reports a data error found by a caller as "name:line: message" ("name:
// message" for a line below 1) unless err already holds a message.
void vdat_fail(const vdat_file *file, int line, char *err, std::size_t size, const char *message);

// The integer rule: 1 to 31 characters, an optional '-', then a digit (or,
// with allow_plus, a '+' as strtoull accepts it) and a number that strtoull
// (base 0) reads whole: decimal, 0x hexadecimal or 0 octal. The negation is
// done in unsigned arithmetic, so -9223372036854775808 is the least value;
// a number beyond 64 bits is no integer. 1 with *value set, else 0.
int vdat_number(const char *text, std::size_t len, int allow_plus, std::int64_t *value);

// Kinds of a value or cell (vdat_key_value, vdat_row_value); 0 is failure.
enum vdat_kind { VDAT_NONE = 0, VDAT_INT = 1, VDAT_WORD = 2, VDAT_QUOTED = 3 };

// Sections; indices count from 0. Copies take at most size - 1 bytes and a
// terminating NUL; nothing is copied when size is 0. Every accessor answers
// its failure result for a null file, a bad index or the wrong kind of section.
int vdat_sections(const vdat_file *file);
int vdat_section(const vdat_file *file, const char *name);
int vdat_section_next(const vdat_file *file, int after, const char *name);
int vdat_section_name(const vdat_file *file, int s, char *buf, std::size_t size);
int vdat_columns(const vdat_file *file, int s);
int vdat_column(const vdat_file *file, int s, const char *name);
int vdat_column_name(const vdat_file *file, int s, int c, char *buf, std::size_t size);

// Keyed sections, by key line index.
int vdat_keys(const vdat_file *file, int s);
int vdat_key_name(const vdat_file *file, int s, int i, char *buf, std::size_t size);
int vdat_key_count(const vdat_file *file, int s, int i);
int vdat_key_ints(const vdat_file *file, int s, int i, std::int64_t *out, int n);
vdat_kind vdat_key_value(const vdat_file *file, int s, int i, int j, std::int64_t *value, char *buf, std::size_t size);

// Keyed sections, by key name (the first key line of that name).
int vdat_has(const vdat_file *file, int s, const char *key);
int vdat_count(const vdat_file *file, int s, const char *key);
int vdat_ints(const vdat_file *file, int s, const char *key, std::int64_t *out, int n);
std::int64_t vdat_int(const vdat_file *file, int s, const char *key, std::int64_t fallback);
int vdat_text(const vdat_file *file, int s, const char *key, char *buf, std::size_t size);
int vdat_text_at(const vdat_file *file, int s, const char *key, int j, char *buf, std::size_t size);
int vdat_key_line(const vdat_file *file, int s, const char *key);

// Table sections.
int vdat_rows(const vdat_file *file, int s);
int vdat_row_ints(const vdat_file *file, int s, int r, std::int64_t *out, int n);
int vdat_row_text(const vdat_file *file, int s, int r, int c, char *buf, std::size_t size);
vdat_kind vdat_row_value(const vdat_file *file, int s, int r, int c, std::int64_t *value, char *buf, std::size_t size);
int vdat_row_line(const vdat_file *file, int s, int r);
// Source line of a section's i-th line, key line or row.
int vdat_item_line(const vdat_file *file, int s, int i);
