// Animation archive writer: translation deltas as signed bytes (0x80 escapes
// a big-endian 16-bit delta), angle deltas as byte - 120 or a 12-bit pair.
#include "sampledisc/anim_writer.h"

namespace {

bool put_channel(sd_bytes &out, const std::vector<std::int32_t> &v, bool translation)
{
    if (v.empty() || v[0] < -32768 || v[0] > 32767)
        return false;
    const std::size_t head = out.size();
    sd_put16(out, 0); // the length, below
    sd_put16(out, static_cast<std::uint32_t>(v[0]));
    sd_bytes &deltas = out;
    for (std::size_t i = 1; i < v.size(); i++) {
        const std::int32_t d = v[i] - v[i - 1];
        if (translation) {
            if (d >= -127 && d <= 127) {
                sd_put8(deltas, static_cast<std::uint32_t>(d));
            } else if (d >= -32768 && d <= 32767) {
                sd_put8(deltas, 0x80);
                sd_put16be(deltas, static_cast<std::uint32_t>(d));
            } else {
                return false;
            }
        } else if (d >= -120 && d <= 119) {
            sd_put8(deltas, static_cast<std::uint32_t>(d + 120));
        } else if (d >= -2048 && d <= 2047) {
            const std::uint32_t u = static_cast<std::uint32_t>(d) & 0xFFF;
            sd_put8(deltas, 0xF0 | u >> 8);
            sd_put8(deltas, u & 0xFF);
        } else {
            return false;
        }
    }
    if (out.size() - head > 0xFFFF)
        return false;
    sd_set16(out, head, static_cast<std::uint32_t>(out.size() - head));
    return true;
}

} // namespace

sd_bytes sd_anim_build(const std::vector<sd_clip> &clips)
{
    sd_bytes out;
    for (const sd_clip &c : clips) {
        const std::size_t nodes = c.node_ids.size();
        if (nodes > 127 || c.channels.size() != 3 + 3 * nodes || c.list.size() > 15 || c.events.size() > 31 ||
            c.frames < 1 || c.frames > 0xFFFF)
            return {};
        const std::size_t block = out.size();
        sd_put32(out, 0); // size, below
        // The channel area's length word follows the node ids, on a word boundary.
        const std::size_t d = (8 + nodes + 3) & ~static_cast<std::size_t>(3);
        sd_put32(out, static_cast<std::uint32_t>(d));
        sd_put16(out, static_cast<std::uint32_t>(c.frames));
        sd_put8(out, static_cast<std::uint32_t>(c.speed));
        sd_put8(out, static_cast<std::uint32_t>(nodes));
        sd_put_bytes(out, c.node_ids.data(), nodes);
        while (out.size() < block + 4 + d)
            sd_put8(out, 0);
        const std::size_t area = out.size();
        sd_put32(out, 0); // h, below
        for (std::size_t k = 0; k < c.channels.size(); k++) {
            if (c.channels[k].size() != static_cast<std::size_t>(c.frames) || !put_channel(out, c.channels[k], k < 3))
                return {};
        }
        sd_align(out, 4);
        sd_set32(out, area, static_cast<std::uint32_t>(out.size() - area));
        // The extra area: wrap offset, list length n (the list's n - 1 values
        // follow from byte 6), the two flags, then 6-byte events ending at a
        // kind of 0.
        sd_put16(out, c.wrap);
        sd_put16(out, static_cast<std::uint32_t>(c.list.size() + 1));
        sd_put8(out, c.no_wrap ? 1 : 0);
        sd_put8(out, c.flag2 ? 1 : 0);
        for (std::int16_t v : c.list)
            sd_put16(out, static_cast<std::uint16_t>(v));
        for (const auto &e : c.events)
            for (int i = 0; i < 3; i++)
                sd_put16(out, e[i]);
        for (int i = 0; i < 3; i++)
            sd_put16(out, 0);
        sd_align(out, 4);
        sd_set32(out, block, static_cast<std::uint32_t>(out.size() - block - 4));
    }
    return out;
}
