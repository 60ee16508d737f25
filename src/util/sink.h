// A text writer that also keeps an FNV-1a 64 fingerprint of what it wrote;
// with no stream it only fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct velk_sink {
    FILE *stream;       // null: hash only
    std::uint64_t hash; // FNV-1a 64 of every byte given
    int ok;             // 0 after a short write or a formatting error
};

void velk_sink_init(velk_sink *sink, FILE *stream);
void velk_sink_write(velk_sink *sink, const void *data, std::size_t len);
// Formats into 512 bytes (511 characters kept), then writes like velk_sink_write.
int velk_sink_printf(velk_sink *sink, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
