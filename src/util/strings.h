// Small string helpers: the system's error text, a reentrant tokenizer and
// the lower-cased form of a code that names a file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// The system's text for an errno value in buf ("error %d" when it has none).
char *velk_strerror(int err, char *buf, std::size_t size);
// Reentrant tokenizer: str null continues from *cursor.
char *velk_strtok(char *str, const char *chars, char **cursor);
// A stage or dancer code as it names its file: the letters A to Z lower-cased,
// every other byte as it is, cut to size - 1 bytes.
void velk_lower_code(const char *code, char *out, std::size_t size);
// The text (null: "") copied into out, cut to size - 1 bytes.
void velk_copy_text(char *out, std::size_t size, const char *text);
// The text printf would make of fmt and args, whole at any length.
std::string velk_vformat(const char *fmt, va_list args);
// A whole decimal number: an optional sign and digits, nothing before or
// after them; false for anything else or a number beyond int.
bool velk_whole_number(const char *text, int *out);
