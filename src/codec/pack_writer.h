// The .velkpak writer: entries are batched, compressed in parallel on a worker
// pool (kept only when smaller), identical data stored once, and the sorted
// table and the header written last, so an unfinished pack never reads as one.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_pack_writer;

// Starts a pack at `path` (written to "<path>.tmp" and moved over `path` only
// when finish succeeds); null, errno saying why, when it cannot be created.
velk_pack_writer *velk_pack_writer_create(const char *path);
// Queues one entry (name and data are copied). 0 for a null writer or name, a
// failed writer, a name over 65535 bytes or one already added (the writer
// stays usable then); otherwise 1 while the writer has not failed. `kind` is
// kept in the table as it is; `compress` of 1 asks for DEFLATE (any other value stores).
int velk_pack_writer_add(velk_pack_writer *w, const char *name, std::uint8_t kind, const void *data, std::size_t size,
                         int compress);
// Writes what is queued, the table and the header, and frees the writer; 1
// when everything succeeded and the pack is in place, else 0 (errno saying
// why when a write, the sync or the rename failed).
int velk_pack_writer_finish(velk_pack_writer *w);
