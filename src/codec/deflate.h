// The program's DEFLATE compressor (raw streams and the zlib wrapper): one
// strategy, large inputs cut into 1 MiB parts compressed on a worker pool.
#pragma once

#include <cstddef>

// A new buffer holding a raw DEFLATE stream of the data (no header) with its
// length in *out_len; null when memory runs out. Freed with velk_free.
unsigned char *velk_deflate(const void *data, std::size_t len, std::size_t *out_len);

// A zlib stream: 0x78 0xDA, the raw DEFLATE stream, then the Adler-32 of the
// input big-endian; null on failure.
unsigned char *velk_zlib_compress(const void *data, std::size_t len, std::size_t *out_len);
