// CD-ROM sector check bytes: the EDC and the Reed-Solomon product code (P and
// Q parity) of ECMA-130, with tables computed at compile time.
#include "codec/sector_ecc.h"

#include <array>
#include <cstring>

#include "codec/le_bytes.h"

namespace {

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1: MUL2[i] is i
// times 2; DIV3[i ^ MUL2[i]] = i undoes a multiplication by 3.
struct ecc_tables {
    std::array<std::uint8_t, 256> mul2;
    std::array<std::uint8_t, 256> div3;
    std::array<std::uint32_t, 256> edc;
};

constexpr ecc_tables make_tables()
{
    ecc_tables t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned m = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.mul2[i] = static_cast<std::uint8_t>(m);
        t.div3[(i ^ m) & 0xFF] = static_cast<std::uint8_t>(i);
        std::uint32_t e = i;
        for (int k = 0; k < 8; k++)
            e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
        t.edc[i] = e;
    }
    return t;
}

constexpr ecc_tables TABLES = make_tables();

// One parity pass over the 2340 bytes from the header on: major_count code
// words of minor_count symbols; writes two parity bytes per code word.
void parity(const std::uint8_t *src, int major_count, int minor_count, int major_mult, int minor_inc,
            std::uint8_t *dest)
{
    const int size = major_count * minor_count;
    for (int major = 0; major < major_count; major++) {
        int index = (major >> 1) * major_mult + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (int minor = 0; minor < minor_count; minor++) {
            std::uint8_t v = src[index];
            index += minor_inc;
            if (index >= size)
                index -= size;
            a ^= v;
            b ^= v;
            a = TABLES.mul2[a];
        }
        a = TABLES.div3[TABLES.mul2[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = a ^ b;
    }
}

// GF(2^8) logarithms and powers of 2 for the corrections.
struct gf_tables {
    std::array<std::uint8_t, 512> exp;
    std::array<std::uint8_t, 256> log;
};

constexpr gf_tables make_gf()
{
    gf_tables t{};
    unsigned x = 1;
    for (unsigned i = 0; i < 255; i++) {
        t.exp[i] = static_cast<std::uint8_t>(x);
        t.exp[i + 255] = static_cast<std::uint8_t>(x);
        t.log[x] = static_cast<std::uint8_t>(i);
        x = (x << 1) ^ ((x & 0x80) ? 0x11D : 0);
    }
    return t;
}

constexpr gf_tables GF = make_gf();

std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b)
{
    return a && b ? GF.exp[GF.log[a] + GF.log[b]] : 0;
}

std::uint8_t gf_div(std::uint8_t a, std::uint8_t b)
{
    return a && b ? GF.exp[GF.log[a] + 255 - GF.log[b]] : 0;
}

// The two parity bytes one code word's symbols give, as parity() forms them.
void word_parity(const std::uint8_t *symbols, int count, std::uint8_t *p0, std::uint8_t *p1)
{
    std::uint8_t a = 0, b = 0;
    for (int i = 0; i < count; i++) {
        a ^= symbols[i];
        b ^= symbols[i];
        a = TABLES.mul2[a];
    }
    a = TABLES.div3[TABLES.mul2[a] ^ b];
    *p0 = a;
    *p1 = a ^ b;
}

// One of the two codes: its words, their symbols' places in the 2340 bytes
// from the header on, and each symbol's share in the two parity bytes (the
// parity of a symbol 1 alone at that place: the code is linear, so an error
// e there changes the parity by e times it).
struct code_layout {
    int words, symbols, mult, inc, parity_at;
};
constexpr code_layout P_CODE{86, 24, 2, 86, 2064};
constexpr code_layout Q_CODE{52, 43, 86, 88, 2236};

// Corrects at most one symbol in each word of a code; whether any changed.
bool correct(std::uint8_t *work, const code_layout &c)
{
    std::uint8_t share0[43], share1[43];
    for (int k = 0; k < c.symbols; k++) {
        std::uint8_t unit[43] = {};
        unit[k] = 1;
        word_parity(unit, c.symbols, &share0[k], &share1[k]);
    }
    const int size = c.words * c.symbols;
    bool changed = false;
    for (int major = 0; major < c.words; major++) {
        int at[43];
        std::uint8_t symbols[43];
        int index = (major >> 1) * c.mult + (major & 1);
        for (int k = 0; k < c.symbols; k++) {
            at[k] = index;
            symbols[k] = work[index];
            index += c.inc;
            if (index >= size)
                index -= size;
        }
        std::uint8_t p0, p1;
        word_parity(symbols, c.symbols, &p0, &p1);
        std::uint8_t &s0 = work[c.parity_at + major], &s1 = work[c.parity_at + c.words + major];
        const std::uint8_t d0 = p0 ^ s0, d1 = p1 ^ s1;
        if (!d0 && !d1)
            continue;
        if (!d1) {
            s0 ^= d0; // the first parity byte itself was wrong
        } else if (!d0) {
            s1 ^= d1;
        } else {
            int k = 0;
            while (k < c.symbols && gf_mul(d0, share1[k]) != gf_mul(d1, share0[k]))
                k++;
            if (k == c.symbols)
                continue; // more than one symbol of this word is wrong: the other code may help
            work[at[k]] ^= gf_div(d0, share0[k]);
        }
        changed = true;
    }
    return changed;
}

} // namespace

std::uint32_t velk_sector_edc(std::uint32_t crc, const std::uint8_t *data, std::size_t len)
{
    for (std::size_t i = 0; i < len; i++)
        crc = (crc >> 8) ^ TABLES.edc[(crc ^ data[i]) & 0xFF];
    return crc;
}

void velk_sector_ecc(const std::uint8_t *sector, std::uint8_t *out)
{
    // Bytes 12..2351 of the sector; the header counts as zero in Mode 2.
    std::uint8_t work[2340];
    std::memcpy(work, sector + 12, sizeof work);
    std::memset(work, 0, 4);
    parity(work, 86, 24, 2, 86, work + 2064);   // P, at sector byte 2076
    parity(work, 52, 43, 86, 88, work + 2236);  // Q over data and P, at 2248
    std::memcpy(out, work + 2064, VELK_SECTOR_ECC_SIZE);
}

void velk_sector_fill_checks(std::uint8_t *sector)
{
    if (sector[18] & 0x20) {
        velk_put_le32(sector + VELK_SECTOR_FORM2_EDC, velk_sector_edc(0, sector + 16, VELK_SECTOR_FORM2_EDC - 16));
        return;
    }
    velk_put_le32(sector + VELK_SECTOR_FORM1_EDC, velk_sector_edc(0, sector + 16, VELK_SECTOR_FORM1_EDC - 16));
    velk_sector_ecc(sector, sector + VELK_SECTOR_FORM1_EDC + 4);
}

void velk_sector_fill_mode1(std::uint8_t *sector)
{
    velk_put_le32(sector + 2064, velk_sector_edc(0, sector, 2064));
    std::memset(sector + 2068, 0, 8);
    std::uint8_t *work = sector + 12;
    parity(work, 86, 24, 2, 86, work + 2064);
    parity(work, 52, 43, 86, 88, work + 2236);
}

namespace {

bool edc_holds(const std::uint8_t *s, std::size_t from, std::size_t at)
{
    return velk_le32(s + at) == velk_sector_edc(0, s + from, at - from);
}

// A Mode 1 or Mode 2 Form 1 sector: SOUND, MENDED (the sector now holds the
// mended bytes) or DAMAGED (left as it was).
velk_sector_state check_form1(std::uint8_t *sector, int mode)
{
    const std::size_t edc_from = mode == 1 ? 0 : 16, edc_at = mode == 1 ? 2064 : VELK_SECTOR_FORM1_EDC;
    if (edc_holds(sector, edc_from, edc_at))
        return VELK_SECTOR_SOUND;
    // The parity covers the 2340 bytes from the header on; in Mode 2 with
    // the header taken as zero.
    std::uint8_t work[VELK_SECTOR_SIZE];
    std::memcpy(work, sector, sizeof work);
    if (mode == 2)
        std::memset(work + 12, 0, 4);
    for (int round = 0; round < 4; round++) {
        const bool p = correct(work + 12, P_CODE);
        const bool q = correct(work + 12, Q_CODE);
        if (edc_holds(work, edc_from, edc_at) || (!p && !q))
            break;
    }
    if (!edc_holds(work, edc_from, edc_at))
        return VELK_SECTOR_DAMAGED;
    if (mode == 2)
        std::memcpy(work + 12, sector + 12, 4);
    std::memcpy(sector, work, sizeof work);
    return VELK_SECTOR_MENDED;
}

// A Mode 2 sector whose subheader copies may disagree: the copy its Form 2
// EDC holds with (both copies made equal to it) wins. SOUND when the sector
// holds as it is or has no EDC, MENDED when one copy was put right,
// FORM2_BAD when no copy makes the EDC hold.
velk_sector_state check_form2(std::uint8_t *sector)
{
    const std::uint32_t stored = velk_le32(sector + VELK_SECTOR_FORM2_EDC);
    const bool agree = std::memcmp(sector + 16, sector + 20, 4) == 0;
    if (agree)
        return stored == 0 || edc_holds(sector, 16, VELK_SECTOR_FORM2_EDC) ? VELK_SECTOR_SOUND
                                                                         : VELK_SECTOR_FORM2_BAD;
    for (int keep = 0; keep < 2; keep++) {
        const std::uint8_t *copy = sector + (keep ? 20 : 16);
        if (!(copy[2] & 0x20))
            continue;
        std::uint8_t work[VELK_SECTOR_SIZE];
        std::memcpy(work, sector, sizeof work);
        std::memcpy(work + 16, copy, 4);
        std::memcpy(work + 20, copy, 4);
        // Without an EDC nothing tells the copies apart but the Form bit:
        // the copy that says Form 2 is taken.
        if (stored == 0 || edc_holds(work, 16, VELK_SECTOR_FORM2_EDC)) {
            std::memcpy(sector, work, sizeof work);
            return stored == 0 ? VELK_SECTOR_SOUND : VELK_SECTOR_MENDED;
        }
    }
    return VELK_SECTOR_FORM2_BAD;
}

} // namespace

velk_sector_state velk_sector_check(std::uint8_t *sector, int mode)
{
    static const std::uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    // A sector the ripper could not read is often left zero-filled: its
    // EDC and parity of zeros would hold, but it has no sync pattern.
    if (std::memcmp(sector, SYNC, sizeof SYNC) != 0 || (mode != 1 && mode != 2))
        return VELK_SECTOR_DAMAGED;
    // Mode 1: the EDC and the parity cover the header, the mode byte with it.
    if (mode == 1)
        return check_form1(sector, 1);
    // Mode 2: no check covers the header, so a wrong mode byte is put right
    // when the rest of the sector holds. The form is the one whose checks
    // hold: a Form bit flipped in one subheader copy is mended by the Form 1
    // codes (they cover both copies), and a Form 2 sector's EDC tells which
    // copy is right.
    const bool form1_said = !(sector[18] & 0x20) || !(sector[22] & 0x20);
    const bool form2_said = (sector[18] & 0x20) || (sector[22] & 0x20);
    // Mode 0 is an empty sector (a gap), no damaged Mode 2 one.
    if (sector[15] == 0)
        return VELK_SECTOR_DAMAGED;
    const bool mode_wrong = sector[15] != 2;
    velk_sector_state state = VELK_SECTOR_DAMAGED;
    if (form1_said)
        state = check_form1(sector, 2);
    if (state == VELK_SECTOR_DAMAGED && form2_said) {
        std::uint8_t work[VELK_SECTOR_SIZE];
        std::memcpy(work, sector, sizeof work);
        state = check_form2(work);
        // A Form 2 EDC that fails while a copy says Form 1, or while the
        // Form 1 codes mend the sector, is not a Form 2 sector's.
        if (state == VELK_SECTOR_FORM2_BAD && form1_said)
            state = VELK_SECTOR_DAMAGED;
        else if (state == VELK_SECTOR_FORM2_BAD && check_form1(sector, 2) != VELK_SECTOR_DAMAGED)
            state = VELK_SECTOR_MENDED;
        else
            std::memcpy(sector, work, sizeof work);
    }
    if (state == VELK_SECTOR_DAMAGED)
        return state;
    if (mode_wrong) {
        sector[15] = 2;
        if (state == VELK_SECTOR_SOUND)
            state = VELK_SECTOR_MENDED;
    }
    return state;
}
