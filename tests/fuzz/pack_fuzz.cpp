// Fuzzes the pack reader over an in-memory file: the table, every entry,
// stored ranges and the prefetch cache, none of which may read past the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/pack.h"
#include "util/mem.h"

namespace {

struct mem {
    const std::uint8_t *data;
    std::size_t size;
};

std::size_t read_at(void *user, std::uint64_t offset, void *buffer, std::size_t length)
{
    const mem *m = static_cast<const mem *>(user);
    if (offset >= m->size)
        return 0;
    std::size_t n = std::min<std::uint64_t>(length, m->size - offset);
    memcpy(buffer, m->data + offset, n);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    mem m{data, size};
    velk_pack_io io{&m, read_at, nullptr, size};
    velk_pack *pack = velk_pack_open_io(&io);
    if (!pack)
        return 0;
    for (int i = 0; i < velk_pack_count(pack) && i < 256; i++) {
        const char *name = velk_pack_name(pack, i);
        std::size_t n = 0;
        unsigned char *p = velk_pack_get(pack, name, &n);
        if (p && p[n] != 0)
            abort();
        velk_free(p);
        std::uint64_t offset = 0, len = 0;
        if (velk_pack_stored_range(pack, name, &offset, &len) && (len > size || offset > size - len))
            abort();
    }
    velk_pack_prefetch(pack, "");
    if (velk_pack_count(pack) > 0)
        velk_free(velk_pack_get(pack, velk_pack_name(pack, 0), nullptr));
    velk_pack_prefetch_drop(pack);
    velk_pack_close(pack);
    return 0;
}
