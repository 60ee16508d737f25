// VAG ADPCM encoding (the console's five prediction filters, shifts 0..12,
// chosen by exact decoding) and the VAB and SEDT layouts of the sound banks.
#include "sampledisc/sound_writer.h"

#include <cmath>
#include <cstring>

#include "sampledisc/adpcm_writer.h"

namespace {

// Encodes voices to ADPCM blocks, lays them out as a bank header, a sample body and a cue table,
// and joins such triples into one container. sd_vab_build encodes the voices before it fills the
// header, because the size table and total length depend on the encoded bytes. Cues number the
// voices from 0, while tones and the size table number them from 1.
constexpr std::size_t VAB_TONES_AT = 2080;

// One block: the unit coder with the five filters, then the block's bytes.
void encode_block(std::int32_t *s1, std::int32_t *s2, const std::int32_t *x, std::uint8_t flags, std::uint8_t *block,
                  std::int32_t *out)
{
    std::uint8_t nib[28];
    block[0] = sd_adpcm_unit(5, s1, s2, x, nib, out);
    block[1] = flags;
    for (int j = 0; j < 14; j++)
        block[2 + j] = static_cast<std::uint8_t>(nib[2 * j] | nib[2 * j + 1] << 4);
}

int centre_note(int rate)
{
    // An octave is 12 notes, so halving the rate raises the centre note by 12. Rates between go to
    // the nearest note: 32000 Hz gives 60 + 5.55, stored as 66. The rate must be above zero.
    return 60 + static_cast<int>(std::lround(12 * std::log2(44100.0 / rate)));
}

} // namespace

sd_bytes sd_vag_encode(const std::int16_t *pcm, std::size_t count, int loop_start, std::vector<std::int16_t> *decoded)
{
    sd_bytes out;
    // Rounds up, so 29 samples take two blocks with zeros after the last sample; empty input still
    // makes one block of zeros.
    const std::size_t blocks = count ? (count + 27) / 28 : 1;
    // A loop starts on a block boundary: start 60 falls in block 2, which begins at sample 56.
    // Without a loop this equals blocks, a value k never reaches.
    const std::size_t loop_block = loop_start >= 0 ? static_cast<std::size_t>(loop_start) / 28 : blocks;
    // The history runs on across blocks, since each block is predicted from the decoded samples
    // before it.
    std::int32_t s1 = 0, s2 = 0;
    if (decoded)
        decoded->clear();
    for (std::size_t k = 0; k < blocks; k++) {
        std::int32_t x[28], y[28];
        for (int j = 0; j < 28; j++) {
            const std::size_t i = k * 28 + static_cast<std::size_t>(j);
            x[j] = i < count ? pcm[i] : 0;
        }
        std::uint8_t flags = 0;
        if (k == loop_block)
            flags |= 6;
        if (k + 1 == blocks)
            flags = loop_block < blocks ? 3 : 1;
        std::uint8_t block[16];
        encode_block(&s1, &s2, x, flags, block, y);
        sd_put_bytes(out, block, sizeof block);
        if (decoded)
            for (int j = 0; j < 28; j++)
                decoded->push_back(static_cast<std::int16_t>(y[j]));
    }
    const std::uint8_t end[16] = {0, 7};
    sd_put_bytes(out, end, sizeof end);
    return out;
}

bool sd_vab_build(const std::vector<sd_voice> &voices, const std::vector<sd_cue> &cues, sd_vab_parts *out)
{
    if (cues.empty() || cues.size() > 128 || voices.empty() || voices.size() > 254)
        return false;
    *out = sd_vab_parts{};
    std::vector<sd_bytes> vags;
    for (const sd_voice &v : voices) {
        vags.push_back(sd_vag_encode(v.pcm.data(), v.pcm.size(), v.loop, nullptr));
        // Sizes are stored as 16-bit counts of 8 bytes, so a voice may take up to 32767 blocks,
        // the closing one included.
        if (vags.back().size() / 8 > 0xFFFF)
            return false;
    }
    const std::size_t ps = cues.size();
    sd_bytes &h = out->header;
    h.assign(VAB_TONES_AT + 512 * ps + 512, 0);
    std::memcpy(h.data(), "pBAV", 4);
    sd_set32(h, 4, 7);
    sd_set16(h, 18, static_cast<std::uint32_t>(ps));
    sd_set16(h, 20, static_cast<std::uint32_t>(ps));
    sd_set16(h, 22, static_cast<std::uint32_t>(voices.size()));
    h[24] = 127; // master volume
    h[25] = 64;
    for (std::size_t e = 0; e < ps; e++) {
        const sd_cue &c = cues[e];
        // Returning here leaves *out partly filled, so its parts are only usable after true.
        if (c.voice < 0 || static_cast<std::size_t>(c.voice) >= voices.size())
            return false;
        // Program entries take 16 bytes from byte 32, so 128 of them end at 2080, exactly where
        // the tones begin; more cues would run into them.
        std::uint8_t *prog = h.data() + 32 + 16 * e;
        prog[0] = 1;   // one tone
        prog[1] = 127; // program volume
        prog[2] = 8;
        prog[4] = static_cast<std::uint8_t>(c.pan);
        std::uint8_t *tone = h.data() + VAB_TONES_AT + 512 * e;
        tone[0] = 8;
        tone[2] = 127; // tone volume
        tone[3] = static_cast<std::uint8_t>(c.pan);
        tone[4] = static_cast<std::uint8_t>(centre_note(voices[static_cast<std::size_t>(c.voice)].rate));
        tone[6] = 0;   // every note
        tone[7] = 127;
        tone[12] = 2;
        tone[13] = 2;
        sd_set16(h, VAB_TONES_AT + 512 * e + 16, 0x80FF); // attack and decay at once, full sustain
        sd_set16(h, VAB_TONES_AT + 512 * e + 18, 0x5FC0);
        sd_set16(h, VAB_TONES_AT + 512 * e + 20, static_cast<std::uint32_t>(e));
        sd_set16(h, VAB_TONES_AT + 512 * e + 22, static_cast<std::uint32_t>(c.voice + 1));
    }
    const std::size_t sizes = VAB_TONES_AT + 512 * ps;
    for (std::size_t i = 0; i < vags.size(); i++) {
        // Slot 0 stays zero because tones count voices from 1. The 512-byte table has 256 slots,
        // enough for 254 voices.
        sd_set16(h, sizes + 2 * (i + 1), static_cast<std::uint32_t>(vags[i].size() / 8));
        sd_append(out->body, vags[i]);
    }
    // Set once the body is complete; the total covers header and body but not the cue table.
    sd_set32(h, 12, static_cast<std::uint32_t>(h.size() + out->body.size()));
    // The cue table: the id, the volume in bits 6..12 of the second half-word
    // and the note (60: the sample's own rate) in bits 7..13 of the word.
    sd_put32(out->cues, static_cast<std::uint32_t>(cues.size()));
    for (const sd_cue &c : cues) {
        sd_put16(out->cues, c.id);
        sd_put16(out->cues, static_cast<std::uint32_t>(c.volume & 127) << 6);
        sd_put32(out->cues, 60u << 7);
    }
    return true;
}

sd_bytes sd_sedt_build(const std::vector<sd_vab_parts> &vabs)
{
    // With n VABs, VAB i has its header at entry i, its body at n + i and its cues at 2n + i.
    std::vector<const sd_bytes *> entries;
    for (const sd_vab_parts &v : vabs)
        entries.push_back(&v.header);
    for (const sd_vab_parts &v : vabs)
        entries.push_back(&v.body);
    for (const sd_vab_parts &v : vabs)
        entries.push_back(&v.cues);
    sd_bytes out;
    sd_put_bytes(out, "SEDT", 4);
    sd_put32(out, static_cast<std::uint32_t>(entries.size()));
    // Makes room for the offset table before any entry is added, so each offset can be filled in
    // once known. Two VABs give 6 entries, the first at byte 32.
    out.resize(8 + 4 * entries.size());
    for (std::size_t i = 0; i < entries.size(); i++) {
        sd_align(out, 4);
        sd_set32(out, 8 + 4 * i, static_cast<std::uint32_t>(out.size()));
        sd_append(out, *entries[i]);
    }
    return out;
}
