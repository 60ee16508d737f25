// The DEFLATE decoder (RFC 1951) into a caller's buffer of known size, and
// the zlib unwrapper (RFC 1950) that checks the header and the Adler-32.
#pragma once

#include <cstddef>

// Decodes blocks until the final one into dst (at most cap bytes). 1 with the
// bytes written in *out and the input consumed in *used (up to the byte after
// the final block; either pointer may be null); 0 on any error. The output is
// not cleared on failure.
int velk_inflate(const void *src, std::size_t len, void *dst, std::size_t cap, std::size_t *out, std::size_t *used);

// A zlib stream: the header checked, the DEFLATE data inflated, then the
// Adler-32 of the output compared. 1 with the decoded size in *out (may be
// null); 0 otherwise. Bytes after the trailer are ignored.
int velk_zlib_decompress(const void *src, std::size_t len, void *dst, std::size_t cap, std::size_t *out);
