// "CDS1" sector streams: everything in a raw CD sector that can be recomputed
// (sync, counting headers, subheader copies, EDC/ECC, the doubled XA sound
// parameters) is left out; the reader puts it back bit for bit.
#include "codec/cds.h"

#include <cstring>

#include "codec/le_bytes.h"
#include "codec/sector_ecc.h"
#include "util/mem.h"

namespace {

// What was left out of a sector, one byte per sector. The stream is "CDS1", a 32-bit sector count,
// the flag bytes, then the header entries of the sectors in order, then their payloads in order.
// CDS_HEADER, CDS_SUBCOPY and CDS_CHECKS mark bytes stored because they could not be predicted;
// CDS_RAW stands alone and means a verbatim sector.
enum cds_flag : std::uint8_t {
    CDS_RAW = 0x01,
    CDS_HEADER = 0x02,
    CDS_SUBCOPY = 0x04,
    CDS_FORM2 = 0x08,
    CDS_CHECKS = 0x10,
    CDS_ZERO_EDC = 0x20,
    CDS_SHORT = 0x40, // Form 1: video bytes left out; Form 2: doubled sound parameters left out
    CDS_SOUND = 0x80,
};

constexpr std::uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t SECTOR = VELK_SECTOR_SIZE;
constexpr std::size_t FORM1_CHECKS = SECTOR - VELK_SECTOR_FORM1_EDC; // 280
constexpr std::size_t GROUPS = 18;
constexpr std::size_t SPARE = 2328; // the 20 spare bytes after the sound groups

// One BCD-ish digit pair counted on by one, exactly as the stream defines it
// (also for bytes that are not BCD, so that any header round-trips).
std::uint8_t step(std::uint8_t b)
{
    // Examples: 0x09 gives 0x10, 0x59 gives 0x60, 0x99 gives 0xA0 and the non-digit 0x0A gives
    // 0x0B. Writer and reader both predict with this function, so changing any result would make
    // existing streams unpack differently.
    unsigned lo = (b & 0x0Fu) + 1, carry = 0;
    if (lo == 10) {
        lo = 0;
        carry = 0x10;
    }
    return static_cast<std::uint8_t>((((b + carry) & 0x1F0u) | lo) & 0xFFu);
}

// The header of the sector after `h` (minute, second, frame, mode).
void advance(std::uint8_t *expect, const std::uint8_t *h)
{
    // 75 frames make a second and 60 seconds a minute: 00:59:74 is followed by 01:00:00, and
    // 99:59:74 by 00:00:00. The mode byte is expected to stay the same.
    std::uint8_t m = h[0], s = h[1], f = step(h[2]);
    if (f == 0x75) {
        f = 0;
        s = step(s);
        if (s == 0x60) {
            s = 0;
            m = step(m);
            if (m == 0xA0)
                m = 0;
        }
    }
    expect[0] = m;
    expect[1] = s;
    expect[2] = f;
    expect[3] = h[3];
}

// Sectors that fail this test are stored raw, since the rest of the format relies on the Mode 2
// subheader layout.
bool is_mode2(const std::uint8_t *p)
{
    return std::memcmp(p, SYNC, sizeof SYNC) == 0 && p[15] == 2;
}

// Every group's parameter bytes 0-3 equal 4-7 and 8-11 equal 12-15.
bool copies_agree(const std::uint8_t *p)
{
    for (std::size_t g = 0; g < GROUPS; g++) {
        const std::uint8_t *grp = p + 24 + 128 * g;
        if (std::memcmp(grp, grp + 4, 4) != 0 || std::memcmp(grp + 8, grp + 12, 4) != 0)
            return false;
    }
    return true;
}

// Header-entry and payload sizes a flag byte implies; false for a flag byte
// the writer never makes.
bool sizes_of(std::uint8_t f, std::uint64_t *head, std::uint64_t *payload)
{
    // The writer's choices expressed as sizes, which read_begin adds up to check a stream. This
    // has to match what pack_apart writes and read_sector consumes for each flag. A plain Form 1
    // sector with flag 0 has 4 header bytes (its subheader) and 2048 payload bytes.
    if (f & CDS_RAW) {
        *head = 0;
        *payload = SECTOR;
        return f == CDS_RAW;
    }
    *head = 4 + ((f & CDS_HEADER) ? 4 : 0) + ((f & CDS_SUBCOPY) ? 4 : 0);
    if (f & CDS_FORM2) {
        // The EDC field is either zero or stored, so both flags together are refused.
        if ((f & CDS_CHECKS) && (f & CDS_ZERO_EDC))
            return false;
        // With the sound set apart, what remains is the 20 spare bytes, plus 8 parameter bytes for
        // each of the 18 groups when the copies differ: 20 or 164 bytes. Sound kept in the stream
        // with its copies dropped takes 18 * 120 + 20 = 2180 bytes.
        if (f & CDS_SOUND)
            *payload = (f & CDS_SHORT) ? 20 : GROUPS * 8 + 20;
        else if (f & CDS_SHORT)
            *payload = GROUPS * 120 + 20;
        else
            *payload = 2324;
        *payload += (f & CDS_CHECKS) ? 4 : 0;
        return true;
    }
    if (f & (CDS_ZERO_EDC | CDS_SOUND))
        return false;
    *payload = ((f & CDS_SHORT) ? VELK_CDS_VIDEO_HEADER : 2048) + ((f & CDS_CHECKS) ? FORM1_CHECKS : 0);
    return true;
}

} // namespace

void velk_cds_renumber(std::uint8_t *sectors, std::size_t count)
{
    for (std::size_t i = 0; i < count; i++) {
        std::uint8_t *p = sectors + i * SECTOR;
        if (!is_mode2(p))
            continue;
        // The index counts every sector, so one that is skipped still uses up its address. Index
        // 4350 gives 4500, which is 01:00:00. Bytes 12 to 14 receive the BCD digits; the EDC in
        // this file starts at byte 16 and is unaffected.
        const std::size_t at = i + 150; // the first sector's address is 00:02:00
        const std::size_t frame = at % 75, second = at / 75 % 60, minute = at / 75 / 60 % 100;
        p[12] = static_cast<std::uint8_t>(minute / 10 << 4 | minute % 10);
        p[13] = static_cast<std::uint8_t>(second / 10 << 4 | second % 10);
        p[14] = static_cast<std::uint8_t>(frame / 10 << 4 | frame % 10);
    }
}

int velk_cds_form1(const std::uint8_t *sector)
{
    // Bit 0x20 of the submode byte marks Form 2.
    return sector && is_mode2(sector) && !(sector[18] & 0x20);
}

int velk_cds_is(const std::uint8_t *data, std::size_t len)
{
    return data && len >= 8 && std::memcmp(data, "CDS1", 4) == 0;
}

std::uint32_t velk_cds_sectors(const std::uint8_t *data, std::size_t len)
{
    if (!velk_cds_is(data, len))
        return 0;
    std::uint32_t n = velk_le32(data + 4);
    // A quick plausibility test: each sector needs at least its flag byte. The result 0 can mean
    // an empty stream or a bad one; velk_cds_read_begin makes the full check.
    return n <= len - 8 ? n : 0;
}

std::uint8_t *velk_cds_pack(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len)
{
    return velk_cds_pack_apart(sectors, count, out_len, nullptr, nullptr, nullptr, nullptr);
}

std::uint8_t *velk_cds_pack_sound(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len,
                                  std::uint8_t *groups, std::uint8_t *stereo, std::uint32_t *sound_count)
{
    return velk_cds_pack_apart(sectors, count, out_len, groups, stereo, sound_count, nullptr);
}

// Packs in one pass over the sectors, filling flags, header entries and payloads side by side. The
// sound arrays need room for one record and one stereo byte per sound sector taken out, at worst
// count of each. video holds one byte per sector, nonzero where the video bytes are to be left
// out. The caller owns the returned block.
std::uint8_t *velk_cds_pack_apart(const std::uint8_t *sectors, std::size_t count, std::size_t *out_len,
                                  std::uint8_t *groups, std::uint8_t *stereo, std::uint32_t *sound_count,
                                  const std::uint8_t *video)
{
    if (out_len)
        *out_len = 0;
    if (sound_count)
        *sound_count = 0;
    if (!out_len || (count && !sectors) || count > 0xFFFFFFFFu)
        return nullptr;
    // Sound is set apart only when all three outputs are given; otherwise it stays in the payload.
    const bool apart = groups && stereo && sound_count;
    // One buffer: magic, count, flags and room for the largest header stream
    // in front; the payloads behind, moved down against the headers at the end.
    const std::size_t front = 8 + 13 * count;
    // The 13 bytes per sector are the flag and at most three 4-byte entries: header, subheader and
    // a differing subheader copy. No payload is larger than a raw sector; the largest others are
    // 2328 bytes, as 2324 + 4 or 2048 + 280.
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(front + SECTOR * count));
    if (!out)
        return nullptr;
    std::memcpy(out, "CDS1", 4);
    velk_put_le32(out + 4, static_cast<std::uint32_t>(count));
    std::uint8_t *flags = out + 8;
    std::uint8_t *head = flags + count;
    std::uint8_t *const payload_start = out + front;
    std::uint8_t *pl = payload_start;
    std::uint8_t expect[4] = {0, 0, 0, 0};
    bool have_prev = false;
    std::uint32_t nsound = 0;
    std::uint8_t checks[FORM1_CHECKS];

    for (std::size_t i = 0; i < count; i++) {
        const std::uint8_t *p = sectors + i * SECTOR;
        if (!is_mode2(p)) {
            flags[i] = CDS_RAW;
            std::memcpy(pl, p, SECTOR);
            pl += SECTOR;
            // The next Mode 2 sector then stores its header in full. The reader relies on this,
            // because it does not update its expected header on a raw sector.
            have_prev = false;
            continue;
        }
        std::uint8_t f = 0;
        if (!have_prev || std::memcmp(p + 12, expect, 4) != 0) {
            f |= CDS_HEADER;
            std::memcpy(head, p + 12, 4);
            head += 4;
        }
        std::memcpy(head, p + 16, 4);
        head += 4;
        if (std::memcmp(p + 16, p + 20, 4) != 0) {
            f |= CDS_SUBCOPY;
            std::memcpy(head, p + 20, 4);
            head += 4;
        }
        // The prediction continues from the header actually found, so one jump in the addresses
        // costs one stored header rather than one for each later sector.
        advance(expect, p + 12);
        have_prev = true;

        const std::uint8_t submode = p[18], coding = p[19];
        if (submode & 0x20) {
            f |= CDS_FORM2;
            const bool audio = submode & 0x04;
            const bool agree = audio && copies_agree(p);
            // Bit 0x10 of the coding byte marks 8-bit XA sound, which is left in the stream; other
            // sound goes to the caller's arrays.
            if (apart && audio && !(coding & 0x10)) {
                std::uint8_t *rec = groups + static_cast<std::size_t>(nsound) * VELK_CDS_SOUND_RECORD;
                for (std::size_t g = 0; g < GROUPS; g++) {
                    const std::uint8_t *grp = p + 24 + 128 * g;
                    // A record holds bytes 4 to 11 of each group, one copy of every parameter, and
                    // its 112 data bytes: 120 in all. Bytes 0 to 3 and 12 to 15 are the other
                    // copies, and go into the payload if any group of the sector disagrees.
                    std::memcpy(rec + 120 * g, grp + 4, 8);
                    std::memcpy(rec + 120 * g + 8, grp + 16, 112);
                    if (!agree) {
                        std::memcpy(pl, grp, 4);
                        std::memcpy(pl + 4, grp + 12, 4);
                        pl += 8;
                    }
                }
                // Indexed by sound sector, not by disc sector, in step with the records in groups.
                stereo[nsound++] = coding & 1;
                f |= CDS_SOUND | (agree ? CDS_SHORT : 0);
                std::memcpy(pl, p + SPARE, 20);
                pl += 20;
            } else if (agree) {
                // Keeping bytes 0 to 3 and 8 to 11 of the parameters once saves 8 bytes per group,
                // 144 per sector.
                f |= CDS_SHORT;
                for (std::size_t g = 0; g < GROUPS; g++) {
                    const std::uint8_t *grp = p + 24 + 128 * g;
                    std::memcpy(pl, grp, 4);
                    std::memcpy(pl + 4, grp + 8, 4);
                    std::memcpy(pl + 8, grp + 16, 112);
                    pl += 120;
                }
                std::memcpy(pl, p + SPARE, 20);
                pl += 20;
            } else {
                std::memcpy(pl, p + 24, 2324);
                pl += 2324;
            }
            const std::uint32_t field = velk_le32(p + VELK_SECTOR_FORM2_EDC);
            // Zero is tested first because a Form 2 sector may carry no EDC. The flag keeps the
            // reader from computing one where the original had zeros.
            if (field == 0) {
                f |= CDS_ZERO_EDC;
            } else if (velk_sector_edc(0, p + 16, VELK_SECTOR_FORM2_EDC - 16) != field) {
                f |= CDS_CHECKS;
                std::memcpy(pl, p + VELK_SECTOR_FORM2_EDC, 4);
                pl += 4;
            }
        } else {
            if (video && video[i]) {
                f |= CDS_SHORT;
                // The checks below are still computed over the complete sector. The reader
                // therefore has to be supplied with identical video bytes for recomputed checks to
                // match.
                std::memcpy(pl, p + 24, VELK_CDS_VIDEO_HEADER);
                pl += VELK_CDS_VIDEO_HEADER;
            } else {
                std::memcpy(pl, p + 24, 2048);
                pl += 2048;
            }
            // The expected checks are built in disc order, the 4-byte EDC and then the ECC, so one
            // comparison covers all 280 bytes.
            velk_put_le32(checks, velk_sector_edc(0, p + 16, VELK_SECTOR_FORM1_EDC - 16));
            velk_sector_ecc(p, checks + 4);
            if (std::memcmp(checks, p + VELK_SECTOR_FORM1_EDC, FORM1_CHECKS) != 0) {
                f |= CDS_CHECKS;
                std::memcpy(pl, p + VELK_SECTOR_FORM1_EDC, FORM1_CHECKS);
                pl += FORM1_CHECKS;
            }
        }
        flags[i] = f;
    }

    const std::size_t payload_len = static_cast<std::size_t>(pl - payload_start);
    // The payloads move down to the end of the header entries actually written; the ranges can
    // overlap, hence memmove. For a single raw sector they move 12 bytes and the stream is 8 + 1 +
    // 2352 = 2361 bytes long.
    std::memmove(head, payload_start, payload_len);
    const std::size_t total = static_cast<std::size_t>(head - out) + payload_len;
    std::uint8_t *shrunk = static_cast<std::uint8_t *>(velk_realloc(out, total));
    // If shrinking fails, the larger block is returned with the same contents.
    if (shrunk)
        out = shrunk;
    if (apart)
        *sound_count = nsound;
    *out_len = total;
    return out;
}

// Checks the whole stream before setting any cursor. A refused reader stays zeroed, and the read
// functions return 0 or null for its null flags. The reader points into data and copies nothing,
// so data must outlive it.
int velk_cds_read_begin(velk_cds_reader *reader, const std::uint8_t *data, std::size_t len, int recompute)
{
    if (!reader)
        return 0;
    std::memset(reader, 0, sizeof *reader);
    if (!velk_cds_is(data, len))
        return 0;
    const std::uint32_t n = velk_le32(data + 4);
    if (n > len - 8)
        return 0;
    const std::uint8_t *flags = data + 8;
    std::uint64_t heads = 0, payloads = 0;
    for (std::uint32_t i = 0; i < n; i++) {
        std::uint64_t h, p;
        if (!sizes_of(flags[i], &h, &p))
            return 0;
        heads += h;
        payloads += p;
    }
    // Subtraction form: the sizes must fill exactly the bytes after the flags.
    const std::uint64_t rest = static_cast<std::uint64_t>(len) - 8 - n;
    // Testing heads first keeps rest - heads from wrapping. The exact match is what lets
    // velk_cds_read_sector advance its cursors without bounds checks.
    if (heads > rest || payloads != rest - heads)
        return 0;
    reader->flags = flags;
    reader->head = flags + n;
    reader->payload = reader->head + heads;
    reader->count = n;
    reader->recompute = recompute;
    return 1;
}

// Tells what the next sector needs without advancing: 2 for stereo sound, 1 for mono, 0 for none.
// The coding byte is the fourth subheader byte, found after the stored header if there is one.
int velk_cds_read_sound(const velk_cds_reader *reader)
{
    if (!reader || !reader->flags || reader->next >= reader->count)
        return 0;
    const std::uint8_t f = reader->flags[reader->next];
    if ((f & CDS_RAW) || !(f & CDS_SOUND))
        return 0;
    const std::uint8_t *sub = reader->head + ((f & CDS_HEADER) ? 4 : 0);
    return (sub[3] & 1) ? 2 : 1;
}

const std::uint8_t *velk_cds_read_video(const velk_cds_reader *reader)
{
    if (!reader || !reader->flags || reader->next >= reader->count)
        return nullptr;
    const std::uint8_t f = reader->flags[reader->next];
    // CDS_SHORT means missing video only in Form 1, so the Form 2 bit must be clear. The pointer
    // leads to the stored video header bytes of the next sector, and the cursor stays where it is.
    return (f & (CDS_RAW | CDS_FORM2 | CDS_SHORT)) == CDS_SHORT ? reader->payload : nullptr;
}

int velk_cds_read_sector(velk_cds_reader *reader, const std::uint8_t *supplied, std::uint8_t *out)
{
    if (!reader || !reader->flags || !out || reader->next >= reader->count)
        return 0;
    const std::uint8_t f = reader->flags[reader->next];
    if (f & CDS_RAW) {
        std::memcpy(out, reader->payload, SECTOR);
        reader->payload += SECTOR;
        reader->next++;
        return 1;
    }
    // A missing supply returns 0 before anything is advanced, so the same sector can be read again
    // with the data.
    const bool needs = (f & CDS_SOUND) || (f & (CDS_FORM2 | CDS_SHORT)) == CDS_SHORT;
    if (needs && !supplied)
        return 0;

    // Fields that nothing fills later stay zero: an EDC flagged as zero, and checks that were left
    // out when recomputing is not asked for.
    std::memset(out, 0, SECTOR);
    std::memcpy(out, SYNC, sizeof SYNC);
    const std::uint8_t *h = reader->head;
    if (f & CDS_HEADER) {
        std::memcpy(out + 12, h, 4);
        h += 4;
    } else {
        std::memcpy(out + 12, reader->expect, 4);
    }
    // Done for stored and predicted headers alike, matching the writer, so both sides expect the
    // same next header.
    advance(reader->expect, out + 12);
    std::memcpy(out + 16, h, 4);
    h += 4;
    if (f & CDS_SUBCOPY) {
        std::memcpy(out + 20, h, 4);
        h += 4;
    } else {
        std::memcpy(out + 20, out + 16, 4);
    }

    const std::uint8_t *pl = reader->payload;
    if (f & CDS_FORM2) {
        if (f & CDS_SOUND) {
            for (std::size_t g = 0; g < GROUPS; g++) {
                std::uint8_t *grp = out + 24 + 128 * g;
                const std::uint8_t *rec = supplied + 120 * g;
                std::memcpy(grp + 4, rec, 8);
                std::memcpy(grp + 16, rec + 8, 112);
                // The dropped copies come back from the record itself; otherwise the stored 8
                // bytes per group are used.
                if (f & CDS_SHORT) {
                    std::memcpy(grp, grp + 4, 4);
                    std::memcpy(grp + 12, grp + 8, 4);
                } else {
                    std::memcpy(grp, pl, 4);
                    std::memcpy(grp + 12, pl + 4, 4);
                    pl += 8;
                }
            }
            std::memcpy(out + SPARE, pl, 20);
            pl += 20;
        } else if (f & CDS_SHORT) {
            for (std::size_t g = 0; g < GROUPS; g++) {
                std::uint8_t *grp = out + 24 + 128 * g;
                // Each kept parameter quartet is written twice, which restores the doubled layout.
                std::memcpy(grp, pl, 4);
                std::memcpy(grp + 4, pl, 4);
                std::memcpy(grp + 8, pl + 4, 4);
                std::memcpy(grp + 12, pl + 4, 4);
                std::memcpy(grp + 16, pl + 8, 112);
                pl += 120;
            }
            std::memcpy(out + SPARE, pl, 20);
            pl += 20;
        } else {
            std::memcpy(out + 24, pl, 2324);
            pl += 2324;
        }
        // Stored checks take precedence because they differ from the computed ones. Otherwise the
        // EDC is computed once the subheader and body are in place, since it covers both.
        if (f & CDS_CHECKS) {
            std::memcpy(out + VELK_SECTOR_FORM2_EDC, pl, 4);
            pl += 4;
        } else if (!(f & CDS_ZERO_EDC) && reader->recompute == 1) {
            velk_put_le32(out + VELK_SECTOR_FORM2_EDC, velk_sector_edc(0, out + 16, VELK_SECTOR_FORM2_EDC - 16));
        }
    } else {
        if (f & CDS_SHORT) {
            std::memcpy(out + 24, pl, VELK_CDS_VIDEO_HEADER);
            pl += VELK_CDS_VIDEO_HEADER;
            std::memcpy(out + 24 + VELK_CDS_VIDEO_HEADER, supplied, VELK_CDS_VIDEO_BYTES);
        } else {
            std::memcpy(out + 24, pl, 2048);
            pl += 2048;
        }
        if (f & CDS_CHECKS) {
            std::memcpy(out + VELK_SECTOR_FORM1_EDC, pl, FORM1_CHECKS);
            pl += FORM1_CHECKS;
        } else if (reader->recompute == 1) {
            velk_sector_fill_checks(out);
        }
    }
    // Cursors move only after the sector is complete.
    reader->head = h;
    reader->payload = pl;
    reader->next++;
    return 1;
}

// Supplies no sound or video, so a stream with either set apart fails here and must be read sector
// by sector.
static int read_all(velk_cds_reader *r, std::uint8_t *out)
{
    for (std::uint32_t i = 0; i < r->count; i++)
        if (!velk_cds_read_sector(r, nullptr, out + static_cast<std::size_t>(i) * SECTOR))
            return 0;
    return 1;
}

int velk_cds_unpack_into(const std::uint8_t *data, std::size_t len, int recompute, std::uint8_t *out,
                         std::size_t out_size)
{
    velk_cds_reader r;
    if (!velk_cds_read_begin(&r, data, len, recompute))
        return 0;
    // The product is taken in 64 bits so a large count cannot wrap past the size test. An empty
    // stream succeeds even with a null out.
    if (static_cast<std::uint64_t>(r.count) * SECTOR > out_size || (r.count && !out))
        return 0;
    return read_all(&r, out);
}

std::uint8_t *velk_cds_unpack(const std::uint8_t *data, std::size_t len, int recompute, std::size_t *out_len)
{
    if (out_len)
        *out_len = 0;
    velk_cds_reader r;
    if (!out_len || !velk_cds_read_begin(&r, data, len, recompute))
        return nullptr;
    // Allocated only once the stream has proved consistent.
    const std::size_t size = static_cast<std::size_t>(r.count) * SECTOR;
    // An empty stream still gets one byte, so that success can be told from the null of a failure.
    std::uint8_t *out = static_cast<std::uint8_t *>(velk_alloc(size ? size : 1));
    if (!out)
        return nullptr;
    if (!read_all(&r, out)) {
        velk_free(out);
        return nullptr;
    }
    *out_len = size;
    return out;
}
