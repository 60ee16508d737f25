// The animation archive's clips decoded once into value arrays (byte deltas and
// their escapes), sampling, loop points, and the hinge in fixed point.
#include "game/anim.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "game/content.h"
#include "util/mem.h"

namespace {

// Decodes an animation archive once, so that sampling a frame is a plain array read. The loader
// walks the archive's blocks; each clip's channels are decoded in two passes, one to count the
// values and one to write their running sums into a single pool owned by the clip. The samplers
// all go through one bounds-checked read that holds a channel's last value and gives a default
// where there is none. The remaining functions find loop points, look up character records and
// turn clip names into slots, a slot being an index into this label table.
const char *const LABELS[VELK_CLIP_SLOTS] = {
    "NEUTRAL",  "A",        "B",         "C",         "D",         "E",         "E_alt",      "F",
    "G",        "H",        "H_alt",     "I",         "I_alt",     "J",         "K",          "L",
    "L_alt",    "M",        "M_alt",     "N",         "N_alt",     "O",         "P",          "Q",
    "Q_alt",    "R",        "R_alt",     "S",         "S_alt",     "T",         "T_alt",      "U",
    "V",        "W",        "W_alt",     "X",         "X_alt",     "Y",         "Y_alt",      "Z",
    "Z_alt",    "ZZ",       "ZZ_alt",    "ZZZ",       "FINISH1",   "FINISH2",   "FINISH3",    "FINISH4",
    "FINISH5",  "FINISH6",  "FINISH7",   "SOLO_4_A",  "SOLO_4_B",  "SOLO_4_C",  "SOLO_8_A",   "SOLO_8_B",
    "SOLO_8_C", "SOLO_16_A", "SOLO_16_B", "SOLO_16_C", "WAIT",     "WALK",      "INDIVIDUAL", "ATTACK1",
    "ATTACK2",  "DODGE",    "HIT1",      "HIT2",      "HIT3",      "CAUGHT",    "TIRED",      "DOWN1",
    "DOWN1b",   "DOWN2",    "DOWN2b",    "DOWN3",     "DOWN3b",    "WIN1",      "WIN2",       "WIN3",
    "LOSE1",    "LOSE2",    "FEVER1",    "FEVER2",
};


// Decodes the deltas of n bytes at p: translation channels take signed bytes,
// the byte 0x80 escaping a big-endian 16-bit delta; angle channels take byte -
// 120 below 0xF0 and a 12-bit delta from bytes 0xF0 and up with the next byte.
// An escape cut off by the end ends the channel. With out, writes the values
// after `start` from out[1]. Returns the delta count.
std::int32_t deltas(const std::uint8_t *p, std::uint32_t n, bool translation, std::int32_t start, std::int32_t *out)
{
    std::uint32_t i = 0;
    std::int32_t k = 0;
    // Summed unsigned, so that extreme deltas wrap around instead of overflowing a signed integer.
    std::uint32_t v = static_cast<std::uint32_t>(start);
    while (i < n) {
        const std::uint32_t b = p[i];
        std::int32_t d;
        if (translation) {
            if (b == 0x80) {
                if (n - i < 3)
                    break;
                // The bytes 80 01 2C give 300.
                d = static_cast<std::int16_t>(p[i + 1] << 8 | p[i + 2]);
                i += 3;
            } else {
                d = static_cast<std::int8_t>(b);
                i++;
            }
        } else if (b >= 0xF0) {
            if (n - i < 2)
                break;
            const std::int32_t raw = static_cast<std::int32_t>((b & 0x0F) << 8 | p[i + 1]);
            // Bit 11 is the sign of the 12-bit delta: F1 00 gives 256 and FF FF gives -1.
            d = raw & 0x800 ? raw - 4096 : raw;
            i += 2;
        } else {
            d = static_cast<std::int32_t>(b) - 120;
            i++;
        }
        k++;
        // A null `out` makes this a counting pass; the same bytes give the same count in both
        // passes.
        if (out) {
            v += static_cast<std::uint32_t>(d);
            out[k] = static_cast<std::int32_t>(v);
        }
    }
    return k;
}

void free_clip(velk_anim_clip *c)
{
    velk_free(c->channels);
    velk_free(c->trs);
    velk_free(c->extra);
    velk_free(c->pool);
    // Null pointers and zero counts make the samplers return their defaults for a freed clip.
    std::memset(c, 0, sizeof *c);
}

void read_extra(velk_anim_clip *c, const std::uint8_t *d, std::uint64_t len, std::uint64_t ext)
{
    // Without this area the clip keeps the zeros it was loaded over: no events and no wrap offset.
    if (!velk_fits(len, ext, 6))
        return;
    c->wrap = static_cast<std::uint16_t>(velk_le16(d + ext));
    // n is one more than the number of list values stored. With n = 3, two values sit at ext + 6
    // and ext + 8, and the events start at ext + 10.
    const std::uint32_t n = velk_le16(d + ext + 2);
    c->no_wrap = d[ext + 4] ? 1 : 0;
    c->flag2 = d[ext + 5] ? 1 : 0;
    c->list[0] = static_cast<std::int16_t>(n < 16 ? n : 16);
    // Stops at 15 values because list[0] holds the count; an n of 20 is recorded as 16.
    for (std::uint32_t i = 0; i + 1 < n && i < 15 && velk_fits(len, ext + 6 + 2 * i, 2); i++)
        c->list[1 + i] = static_cast<std::int16_t>(velk_le16(d + ext + 6 + 2 * i));
    // The 10 covers the first event as well: it starts 2n + 4 bytes in and is 6 bytes long.
    if (!velk_fits(len, ext, 2 * static_cast<std::uint64_t>(n) + 10))
        return;
    for (int e = 0; e < VELK_ANIM_EVENTS; e++) {
        const std::uint64_t at = ext + 2 * static_cast<std::uint64_t>(n) + 4 + 6 * static_cast<std::uint64_t>(e);
        if (!velk_fits(len, at, 6))
            break;
        const std::uint32_t kind = velk_le16(d + at);
        // A zero kind ends the list early; otherwise it stops at VELK_ANIM_EVENTS or at the end of
        // the block.
        if (kind == 0)
            break;
        velk_anim_event *ev = &c->events[c->event_count++];
        ev->kind = static_cast<std::int16_t>(kind);
        ev->frame = static_cast<std::int16_t>(velk_le16(d + at + 2));
        ev->arg = static_cast<std::int16_t>(velk_le16(d + at + 4));
    }
}

// Decodes the clip block at `at`; 0 when an allocation failed.
int read_clip(velk_anim_clip *c, const std::uint8_t *d, std::uint64_t len, std::uint64_t at)
{
    // These reads are unchecked because velk_anim_load has already made sure that the 12-byte
    // header and the node ids lie inside the block.
    c->frames = static_cast<std::uint16_t>(velk_le16(d + at + 8));
    c->speed = d[at + 10] < 1 ? 1 : d[at + 10];
    c->node_count = d[at + 11] >= 128 ? 128 : d[at + 11];
    std::memcpy(c->node_ids, d + at + 12, c->node_count);
    c->channel_count = 3 + 3 * c->node_count;
    // The channel area's length word: block + 4 + d, checked before use.
    const std::uint64_t area = at + 4 + static_cast<std::uint64_t>(velk_le32(d + at + 4));
    const bool has_area = velk_fits(len, area, 4);
    // The area's first word is the distance from the area to the extra data; the channel records
    // follow that word.
    if (has_area)
        read_extra(c, d, len, area + velk_le32(d + area));
    // Zeroed, so a channel the data does not reach has no values and samples as 0.
    c->channels = static_cast<velk_anim_channel *>(
        velk_calloc(static_cast<std::size_t>(c->channel_count), sizeof(velk_anim_channel)));
    if (!c->channels)
        return 0;
    std::int32_t counts[3 + 3 * 128];
    std::uint64_t starts[3 + 3 * 128];
    int read = 0;
    std::uint64_t total = 0;
    // Counting comes first because the channels keep pointers into the pool, so it has to be
    // allocated at its full size before any of them is set.
    for (std::uint64_t p = area + 4; has_area && read < c->channel_count; read++) {
        if (!velk_fits(len, p, 4))
            break;
        const std::uint32_t l = velk_le16(d + p);
        // The length includes the record's own 4-byte header; a smaller one would make l - 4 wrap
        // around to a huge size.
        if (l < 4 || !velk_fits(len, p, l))
            break;
        starts[read] = p;
        counts[read] = deltas(d + p + 4, l - 4, read < 3, 0, nullptr);
        // One more than the deltas, for the initial value.
        total += static_cast<std::uint64_t>(counts[read]) + 1;
        p += l;
    }
    // Asks for at least one element, so that a null result means a failed allocation and not an
    // empty clip.
    c->pool = static_cast<std::int32_t *>(velk_alloc(static_cast<std::size_t>(total ? total : 1) * sizeof(std::int32_t)));
    if (!c->pool)
        return 0;
    std::int32_t *next = c->pool;
    for (int k = 0; k < read; k++) {
        const std::uint64_t p = starts[k];
        velk_anim_channel *ch = &c->channels[k];
        ch->initial = static_cast<std::int16_t>(velk_le16(d + p + 2));
        ch->values = next;
        ch->count = counts[k] + 1;
        next[0] = ch->initial;
        // The length and the translation test must match the counting pass, or the values would
        // overrun this channel's share of the pool. An initial 100 with deltas 5 and -2 gives 100,
        // 105, 103.
        deltas(d + p + 4, velk_le16(d + p) - 4, k < 3, ch->initial, next);
        next += ch->count;
    }
    return 1;
}

std::int32_t sample(const std::int32_t *values, std::int32_t count, int frame, std::int32_t fallback)
{
    if (!values || count <= 0 || frame < 0)
        return fallback;
    return values[frame < count ? frame : count - 1];
}

std::int32_t channel(const velk_anim_clip *clip, int k, int frame)
{
    if (!clip || !clip->channels || k < 0 || k >= clip->channel_count)
        return 0;
    return sample(clip->channels[k].values, clip->channels[k].count, frame, 0);
}

int group_of(const velk_anim_clip *clip, int node_id)
{
    // When a node id is listed twice, the first group wins. A null clip gives -1.
    for (int g = 0; clip && g < clip->node_count; g++)
        if (clip->node_ids[g] == node_id)
            return g;
    return -1;
}

} // namespace

int velk_anim_load(velk_anim *anim, const void *data, std::size_t length)
{
    if (!anim)
        return 0;
    // Earlier clip pointers are overwritten here, not freed, so a record already loaded must go
    // through velk_anim_free first.
    std::memset(anim, 0, sizeof *anim);
    const auto *d = static_cast<const std::uint8_t *>(data);
    anim->data = d;
    anim->length = length;
    if (!d)
        return 0;
    std::uint64_t pos = 0;
    while (velk_fits(length, pos, 8)) {
        const std::uint64_t size = velk_le32(d + pos);
        // One empty entry is skipped, but two in a row end the archive. From position 32 the next
        // block is looked for at 48.
        if (size == 0) {
            // An empty entry: the next block sits on the word boundary 16 on.
            pos = (pos + 19) & ~static_cast<std::uint64_t>(3);
            if (!velk_fits(length, pos, 8) || velk_le32(d + pos) == 0)
                break;
            continue;
        }
        // The size word does not count itself. A size too big for the data left, or a full clip
        // table, ends the load and keeps the clips read so far.
        if (size > length - pos || anim->clip_count == VELK_ANIM_CLIPS)
            break;
        // Everything a clip names lies inside its own block: the channel area
        // at block + 4 + d, the extra area and the channels.
        const std::uint64_t end = pos + 4 + size < length ? pos + 4 + size : length;
        // The first test has to pass before the node count at byte 11 may be read for the second.
        if (!velk_fits(end, pos, 12) || !velk_fits(end, pos + 12, d[pos + 11] >= 128 ? 128 : d[pos + 11]))
            break;
        velk_anim_clip *c = &anim->clips[anim->clip_count];
        // A failed clip is cleared and left out of the count; the clips before it stay usable.
        if (!read_clip(c, d, end, pos)) {
            free_clip(c);
            break;
        }
        anim->clip_count++;
        pos += 4 + size;
    }
    return anim->clip_count > 0;
}

void velk_anim_free(velk_anim *anim)
{
    if (!anim)
        return;
    // Goes through every slot, not just clip_count; the unused ones are still zeroed from the
    // load.
    for (int i = 0; i < VELK_ANIM_CLIPS; i++)
        free_clip(&anim->clips[i]);
    std::memset(anim, 0, sizeof *anim);
}

void velk_anim_root(const velk_anim_clip *clip, int frame, std::int32_t out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = channel(clip, k, frame);
}

void velk_anim_group_euler(const velk_anim_clip *clip, int group, int frame, std::int16_t out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<std::int16_t>(group < 0 ? 0 : channel(clip, 3 * group + 3 + k, frame));
}

int velk_anim_node_euler(const velk_anim_clip *clip, int node_id, int frame, std::int16_t out[3])
{
    const int g = group_of(clip, node_id);
    if (g < 0)
        return 0;
    velk_anim_group_euler(clip, g, frame, out);
    return 1;
}

int velk_anim_node_trs(const velk_anim_clip *clip, int node_id, int frame, std::int32_t translation[3],
                       std::int32_t scale[3])
{
    // Clips decoded from the archive have no trs array, so they return 0 here and leave both
    // outputs unwritten.
    const int g = clip && clip->trs ? group_of(clip, node_id) : -1;
    if (g < 0)
        return 0;
    // Six tracks to a group, translation before scale: group 2 owns tracks 12 to 17.
    const velk_anim_track *t = clip->trs + 6 * g;
    for (int k = 0; k < 3; k++) {
        translation[k] = sample(t[k].values, t[k].count, frame, 0);
        scale[k] = sample(t[3 + k].values, t[3 + k].count, frame, 4096);
    }
    return 1;
}

int velk_clip_wrapped(const velk_anim_clip *clip, int a, int b)
{
    if (!clip || clip->no_wrap || clip->frames == 0)
        return 0;
    const std::uint32_t f = clip->frames;
    // Adding wrap moves the loop point to 0, so a smaller result for b means it was passed. With
    // 100 frames and wrap 10, going from 85 to 95 compares 5 with 95 and returns 1.
    return (static_cast<std::uint32_t>(b) + clip->wrap) % f < (static_cast<std::uint32_t>(a) + clip->wrap) % f;
}

int velk_clip_new_pass(float from, float to)
{
    // From 40, a move to 18 begins a new pass, while a move to 30 does not.
    return to < from && to <= from / 2.0f;
}

int velk_char_scale(const char *code)
{
    const velk_character_rec *c = code ? velk_content_character(code) : nullptr;
    return c ? c->scale : 131;
}

const std::int8_t *velk_char_node_map(const char *code, int *count)
{
    const velk_character_rec *c = code ? velk_content_character(code) : nullptr;
    const bool has = c && c->node_map_present;
    if (count)
        *count = has ? 30 : 0;
    return has ? c->node_map : nullptr;
}

const char *velk_dancer_clip_label(int slot)
{
    return slot >= 0 && slot < VELK_CLIP_SLOTS ? LABELS[slot] : nullptr;
}

int velk_dancer_clip_slot(const char *name)
{
    if (!name)
        return -1;
    if (std::strncmp(name, "clip", 4) == 0 && name[4] >= '0' && name[4] <= '9') {
        const char *p = name + 4;
        int value = 0;
        // Stops once the value passes 999, so a long run of digits cannot overflow. Leading zeros
        // are accepted.
        while (*p >= '0' && *p <= '9' && value <= 999)
            value = value * 10 + (*p++ - '0');
        if ((*p == 0 || *p == '_') && value < VELK_CLIP_SLOTS)
            return value;
    }
    // Reached also when a clip number is out of range or badly ended, as with "clip84", which
    // matches no label and gives -1.
    for (int s = 0; s < VELK_CLIP_SLOTS; s++) {
        const char *a = name, *b = LABELS[s];
        while (*a && *b) {
            const char ca = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
            const char cb = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
            if (ca != cb)
                break;
            a++;
            b++;
        }
        // Both strings must end together, so "E" does not select "E_alt".
        if (*a == 0 && *b == 0)
            return s;
    }
    return -1;
}
