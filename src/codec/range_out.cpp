// Range-encoder byte output: a byte can still change through a carry until
// a byte other than 0xFF follows it, so such runs wait in the pending count.
#include "codec/range_out.h"

#include "util/mem.h"

static void put_byte(velk_range_out *o, std::uint8_t b)
{
    if (o->failed)
        return;
    if (o->len == o->cap) {
        const std::size_t cap = o->cap ? o->cap * 2 : (o->first_cap ? o->first_cap : 64);
        std::uint8_t *grown = static_cast<std::uint8_t *>(velk_realloc(o->buf, cap));
        if (!grown) {
            o->failed = 1;
            return;
        }
        o->buf = grown;
        o->cap = cap;
    }
    o->buf[o->len++] = b;
}

void velk_range_out_init(velk_range_out *out, std::size_t first_cap)
{
    *out = velk_range_out{};
    out->pending = 1;
    out->first_cap = first_cap;
}

void velk_range_out_shift(velk_range_out *o)
{
    if (o->low < 0xFF000000u || o->low > 0xFFFFFFFFu) {
        const std::uint8_t carry = static_cast<std::uint8_t>(o->low >> 32);
        put_byte(o, static_cast<std::uint8_t>(o->cache + carry));
        for (; o->pending > 1; o->pending--)
            put_byte(o, static_cast<std::uint8_t>(0xFF + carry));
        o->cache = static_cast<std::uint8_t>(o->low >> 24);
        o->pending = 1;
    } else {
        o->pending++;
    }
    o->low = (o->low & 0xFFFFFFu) << 8;
}
