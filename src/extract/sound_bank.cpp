// SEDT containers (VAB headers, their VAG bodies and cue tables in thirds)
// turned into sound banks, and the decode of a clip's samples on demand.
#include "extract/sound_bank.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "codec/flac_decode.h"
#include "codec/le_bytes.h"
#include "extract/vag.h"
#include "util/mem.h"

namespace {

constexpr int SEDT_MAX_PAIRS = 32;
constexpr std::uint32_t VAB_HEADER_ROOM = 2592; // header, programs, tones of no program, size table
constexpr std::uint32_t VAB_PROGRAM_SIZE = 16;

bool is_vab(const std::uint8_t *p, std::uint32_t size)
{
    return size > 3 && memcmp(p, "pBAV", 4) == 0;
}

// A VAB header at entry j, as pairing sees it: the magic, its fixed fields
// and its tables inside the container.
bool header_at(const velk_sedt *s, std::uint32_t j, velk_vab *vab)
{
    const velk_sedt_entry &e = s->entries[j];
    if (e.size <= 3 || !vab_parse(s->bytes, s->size, e.offset, vab))
        return false;
    std::uint64_t room = VAB_HEADER_ROOM + 512ull * vab->ps;
    return s->size - e.offset >= room;
}

std::uint64_t body_size(const velk_sedt *s, const velk_vab *vab)
{
    std::uint64_t sum = 0;
    for (unsigned i = 0; i < 256; i++)
        sum += vab_vag_size(s->bytes, s->size, vab, i);
    return sum;
}

// Appends a zeroed clip; null when out of memory (the bank is unchanged).
velk_sound_clip *add_clip(velk_sound_bank *bank, std::int32_t *capacity)
{
    if (bank->clip_count == *capacity) {
        std::int32_t grown = *capacity ? *capacity * 2 : 16;
        void *p = velk_realloc(bank->clips, sizeof(velk_sound_clip) * static_cast<std::size_t>(grown));
        if (!p)
            return nullptr;
        bank->clips = static_cast<velk_sound_clip *>(p);
        *capacity = grown;
    }
    velk_sound_clip *c = &bank->clips[bank->clip_count];
    *c = velk_sound_clip{};
    return c;
}

// One clip a sample of the body, in sample order, until a size of 0, the
// body's end or the VAB's sample count.
void add_samples(velk_sound_bank *bank, std::int32_t *capacity, const velk_sedt *s, const velk_vab *vab,
                 const velk_sedt_entry &body)
{
    std::uint64_t pos = 0;
    for (unsigned i = 1; i <= vab->vs; i++) {
        std::uint32_t size = vab_vag_size(s->bytes, s->size, vab, i);
        if (size == 0 || size > body.size - pos)
            return;
        const std::uint8_t *data = s->bytes + body.offset + pos;
        velk_sound_clip *c = add_clip(bank, capacity);
        if (!c)
            return;
        c->data = static_cast<std::uint8_t *>(velk_alloc(size));
        if (!c->data)
            return;
        memcpy(c->data, data, size);
        c->size = size;
        c->kind = VELK_CLIP_VAG;
        snprintf(c->name, sizeof c->name, "v%02u", i);
        c->frames = static_cast<std::int32_t>(vag_measure(data, size, &c->loop));
        c->rate = static_cast<std::int32_t>(vab_vag_rate(vab_center_note(s->bytes, s->size, vab, i)));
        bank->clip_count++;
        pos += size;
    }
}

// The cues of one VAB: each names a program, whose tones map the cue's note
// to a sample and a rate (the note and fine pitch against the tone's centre).
void add_cues(velk_sound_bank *bank, const velk_sedt *s, const velk_vab *vab, std::uint32_t j,
              std::int32_t clip_base)
{
    const velk_sedt_entry &table = s->entries[j + 2 * (s->count / 3)];
    if (table.size <= 3)
        return;
    const std::uint8_t *t = s->bytes + table.offset;
    std::uint32_t count = velk_le32(t);
    if (table.size < 8ull * count + 4 || count == 0)
        return;
    void *grown = velk_realloc(bank->cues, sizeof(velk_sound_cue) *
                                               (static_cast<std::size_t>(bank->cue_count) + count));
    if (!grown)
        return;
    bank->cues = static_cast<velk_sound_cue *>(grown);
    const std::uint8_t *h = s->bytes + vab->header;
    std::uint32_t header_size = s->entries[j].size;
    for (std::uint32_t e = 0; e < count; e++) {
        const std::uint8_t *rec = t + 4 + 8ull * e;
        std::uint16_t w = velk_le16(rec + 2);
        std::uint32_t v = velk_le32(rec + 4);
        velk_sound_cue &cue = bank->cues[bank->cue_count++];
        cue = velk_sound_cue{};
        cue.id = velk_le16(rec);
        cue.clip = -1;
        cue.volume = w >> 6 & 0x7F;
        cue.bank = static_cast<std::int32_t>(j);
        cue.mix = VELK_MIX_UNITY;
        cue.tone_pan = VELK_PAN_CENTRE;
        cue.program_pan = VELK_PAN_CENTRE;
        if (e >= vab->ps)
            continue;
        int master = 127, program_volume = 127;
        std::uint64_t program = VAB_PROGRAMS_AT + static_cast<std::uint64_t>(VAB_PROGRAM_SIZE) * e;
        if (header_size >= program + VAB_PROGRAM_SIZE) {
            master = h[24];
            program_volume = h[program + 1];
            cue.program_pan = h[program + 4];
        }
        int note = v >> 7 & 0x7F, fine = v & 0x7F;
        for (std::uint32_t k = 0; k < VAB_TONES_PER_PROGRAM; k++) {
            std::uint64_t at = vab->tone_table + (static_cast<std::uint64_t>(e) * VAB_TONES_PER_PROGRAM + k) *
                                                     VAB_TONE_SIZE;
            if (at > s->size || s->size - at < VAB_TONE_SIZE)
                break;
            const std::uint8_t *tone = s->bytes + at;
            int vag = static_cast<std::int16_t>(velk_le16(tone + 22));
            if (vag < 1 || vag > vab->vs || note < tone[6] || note > tone[7])
                continue;
            cue.clip = clip_base + vag - 1;
            cue.mix = master * program_volume * tone[2];
            cue.tone_pan = tone[3];
            double octaves = fine / 1536.0 + (note - tone[4]) / 12.0;
            cue.rate = static_cast<std::uint32_t>(std::pow(2.0, octaves) * 44100.0 + 0.5);
            break;
        }
    }
}

} // namespace

int sedt_open(velk_sedt *sedt, const void *bytes, std::size_t size)
{
    *sedt = velk_sedt{};
    const std::uint8_t *p = static_cast<const std::uint8_t *>(bytes);
    if (!p || size < 8 || memcmp(p, "SEDT", 4) != 0)
        return 0;
    std::uint32_t n = velk_le32(p + 4);
    if ((size - 8) / 4 < n)
        return 0;
    velk_sedt_entry *table = static_cast<velk_sedt_entry *>(velk_alloc(sizeof(velk_sedt_entry) * (n ? n : 1)));
    if (!table)
        return 0;
    for (std::uint32_t i = 0; i < n; i++) {
        std::uint64_t start = velk_le32(p + 8 + 4ull * i);
        std::uint64_t end = i + 1 < n ? velk_le32(p + 12 + 4ull * i) : size;
        if (end < start || end > size) {
            velk_free(table);
            return 0;
        }
        table[i] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)};
    }
    sedt->bytes = p;
    sedt->size = size;
    sedt->entries = table;
    sedt->count = n;
    return 1;
}

void sedt_close(velk_sedt *sedt)
{
    if (!sedt)
        return;
    velk_free(sedt->entries);
    *sedt = velk_sedt{};
}

int sedt_pair_vabs(const velk_sedt *sedt, std::uint32_t *headers, std::uint32_t *bodies, int max)
{
    bool paired[256] = {};
    int found = 0;
    for (std::uint32_t j = 0; j < sedt->count; j++) {
        velk_vab vab;
        if (!header_at(sedt, j, &vab))
            continue;
        std::uint64_t want = body_size(sedt, &vab);
        for (std::uint32_t k = 0; k < sedt->count; k++) {
            const velk_sedt_entry &e = sedt->entries[k];
            if (k == j || (k < 256 && paired[k]) || e.size != want || is_vab(sedt->bytes + e.offset, e.size))
                continue;
            if (k < 256)
                paired[k] = true;
            if (found < max) {
                headers[found] = j;
                bodies[found] = k;
            }
            found++;
            break;
        }
    }
    return found;
}

int velk_sound_decode_sedt(velk_sound_bank *bank, const void *bytes, std::size_t size)
{
    *bank = velk_sound_bank{};
    velk_sedt s;
    if (!sedt_open(&s, bytes, size))
        return 0;
    std::uint32_t headers[SEDT_MAX_PAIRS], bodies[SEDT_MAX_PAIRS];
    int pairs = sedt_pair_vabs(&s, headers, bodies, SEDT_MAX_PAIRS);
    if (pairs > SEDT_MAX_PAIRS)
        pairs = SEDT_MAX_PAIRS;
    std::int32_t capacity = 0;
    for (int p = 0; p < pairs; p++) {
        std::uint32_t j = headers[p], k = bodies[p];
        velk_vab vab;
        if (!vab_parse(s.bytes, s.size, s.entries[j].offset, &vab))
            continue;
        std::int32_t base = bank->clip_count;
        add_samples(bank, &capacity, &s, &vab, s.entries[k]);
        std::uint32_t third = s.count / 3;
        if (s.count > 2 && j < third && k == j + third)
            add_cues(bank, &s, &vab, j, base);
    }
    sedt_close(&s);
    return bank->clip_count > 0;
}

std::int16_t *velk_sound_samples(const velk_sound_clip *clip, std::int16_t **owned)
{
    if (owned)
        *owned = nullptr;
    if (!clip)
        return nullptr;
    if (clip->pcm)
        return clip->pcm;
    // Decoded samples are the caller's to free: without a place to hand
    // them over there is nothing to decode into.
    if (!owned || !clip->data || clip->frames < 0)
        return nullptr;
    if (clip->kind == VELK_CLIP_FLAC) {
        velk_pcm pcm;
        if (!velk_flac_decode(clip->data, clip->size, &pcm))
            return nullptr;
        if (pcm.channels != 1 || pcm.frames < static_cast<std::uint32_t>(clip->frames)) {
            velk_free(pcm.samples);
            return nullptr;
        }
        *owned = pcm.samples;
        return pcm.samples;
    }
    if (clip->kind != VELK_CLIP_VAG)
        return nullptr;
    // A VAG yields 28 samples a 16-byte block: never more than 2 a byte, so
    // a clip claiming more frames than that cannot decode and is refused
    // before its buffer is sized from the claim.
    std::uint64_t capacity = 2ull * clip->size;
    if (static_cast<std::uint64_t>(clip->frames) > capacity || capacity > UINT32_MAX)
        return nullptr;
    std::int16_t *out = static_cast<std::int16_t *>(velk_alloc(sizeof(std::int16_t) * capacity));
    if (!out)
        return nullptr;
    std::uint32_t n = vag_decode_loop(clip->data, clip->size, out, static_cast<std::uint32_t>(capacity), nullptr);
    if (n < static_cast<std::uint32_t>(clip->frames)) {
        velk_free(out);
        return nullptr;
    }
    *owned = out;
    return out;
}

void velk_sound_bank_free(velk_sound_bank *bank)
{
    if (!bank)
        return;
    for (std::int32_t i = 0; i < bank->clip_count; i++) {
        velk_free(bank->clips[i].pcm);
        velk_free(bank->clips[i].data);
    }
    velk_free(bank->clips);
    velk_free(bank->cues);
    *bank = velk_sound_bank{};
}
