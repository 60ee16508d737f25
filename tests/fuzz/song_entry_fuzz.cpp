// Fuzzes the packed song entry reader: the input is stored as a pack's
// "xa/song00.xac" (in memory) and read sector by sector until the source
// gives none, as the music player does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/music_source.h"
#include "codec/crc.h"
#include "codec/le_bytes.h"
#include "codec/pack.h"

namespace {

struct mem {
    std::vector<std::uint8_t> bytes;
};

std::size_t read_at(void *user, std::uint64_t offset, void *buffer, std::size_t length)
{
    const mem *m = static_cast<const mem *>(user);
    if (offset >= m->bytes.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(length, m->bytes.size() - offset);
    memcpy(buffer, m->bytes.data() + offset, n);
    return n;
}

// A pack of one stored entry.
void build_pack(mem *m, const std::uint8_t *data, std::size_t size)
{
    static const char name[] = "xa/song00.xac";
    const std::size_t name_len = sizeof name - 1;
    std::vector<std::uint8_t> &b = m->bytes;
    b.assign(32, 0);
    memcpy(b.data(), VELK_PACK_MAGIC, 8);
    velk_put_le32(b.data() + 8, VELK_PACK_VERSION);
    b.insert(b.end(), data, data + size);
    b.resize((b.size() + 7) / 8 * 8);
    const std::size_t table_at = b.size();
    std::vector<std::uint8_t> t(4 + 2 + name_len + 4 + 24 + 4);
    velk_put_le32(t.data(), 1);
    velk_put_le16(t.data() + 4, static_cast<std::uint32_t>(name_len));
    memcpy(t.data() + 6, name, name_len);
    std::uint8_t *row = t.data() + 6 + name_len;
    velk_put_le64(row + 4, 32);
    velk_put_le64(row + 12, size);
    velk_put_le64(row + 20, size);
    velk_put_le32(row + 28, velk_crc32(0, data, size));
    b.insert(b.end(), t.begin(), t.end());
    velk_put_le64(b.data() + 16, table_at);
    velk_put_le32(b.data() + 24, static_cast<std::uint32_t>(t.size()));
    velk_put_le32(b.data() + 28, velk_crc32(0, t.data(), t.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    mem m;
    build_pack(&m, data, size);
    velk_pack_io io{&m, read_at, nullptr, m.bytes.size()};
    velk_pack *pack = velk_pack_open_io(&io);
    if (!pack)
        abort();
    if (velk_music_source *s = src_open_entry(pack, "xa/song00.xac")) {
        for (std::uint32_t i = 0; i < 4096; i++) {
            const std::uint8_t *p = src_sector(s, i);
            if (!p)
                break;
            if (s->sector_size != 2048 && s->sector_size != 2352)
                abort();
        }
        src_free(s);
    }
    velk_pack_close(pack);
    return 0;
}
