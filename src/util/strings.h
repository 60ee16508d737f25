// Small string helpers: the system's error text and a reentrant tokenizer.
#pragma once

#include <cstddef>

// The system's text for an errno value in buf ("error %d" when it has none).
char *velk_strerror(int err, char *buf, std::size_t size);
// Reentrant tokenizer: str null continues from *cursor.
char *velk_strtok(char *str, const char *chars, char **cursor);
