// Fuzzes the asset store's reading of a pack tree: the input is split at its
// first two NUL bytes into an archive index, a sound-bank text and entry
// bytes, packed, and read back through every archive call.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/pack_writer.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/sound_bank.h"
#include "util/mem.h"

namespace {

std::string g_path;

const char *pack_path()
{
    if (g_path.empty()) {
        char dir[] = "/tmp/velk-assets-fuzz-XXXXXX";
        if (!mkdtemp(dir))
            abort();
        g_path = std::string(dir) + "/f.velkpak";
    }
    return g_path.c_str();
}

void add(velk_pack_writer *w, const char *name, const void *data, std::size_t size)
{
    velk_pack_writer_add(w, name, 3, data, size, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    const char *cut1 = size ? static_cast<const char *>(memchr(p, 0, size)) : nullptr;
    const char *cut2 = cut1 ? static_cast<const char *>(memchr(cut1 + 1, 0, static_cast<std::size_t>(end - cut1 - 1)))
                            : nullptr;
    std::string index(p, cut1 ? cut1 : end);
    std::string sounds = cut1 ? std::string(cut1 + 1, cut2 ? cut2 : end) : std::string();
    const char *bytes = cut2 ? cut2 + 1 : end;
    std::size_t bytes_size = static_cast<std::size_t>(end - bytes);

    velk_pack_writer *w = velk_pack_writer_create(pack_path());
    if (!w)
        abort();
    add(w, "arc/F/index", index.data(), index.size());
    add(w, "arc/F/000.snd", sounds.data(), sounds.size());
    add(w, "arc/F/000.0.vag", bytes, bytes_size);
    add(w, "arc/F/000.1.flac", bytes, bytes_size);
    add(w, "arc/F/001.raw", bytes, bytes_size);
    add(w, "arc/F/002.tim", bytes, bytes_size);
    add(w, "arc/F/003.png", bytes, bytes_size);
    if (!velk_pack_writer_finish(w))
        abort();

    velk_assets *store = velk_assets_open_pack_file(pack_path());
    if (!store)
        abort();
    velk_archive *a = velk_assets_archive(store, "F");
    for (int i = 0; a && i < velk_archive_count(a) && i < 64; i++) {
        velk_archive_kind(a, i);
        std::size_t n = 0;
        const unsigned char *raw = velk_archive_raw(a, i, &n);
        // A raw entry read from the pack comes whole or not at all.
        if (raw && n && (n != bytes_size || memcmp(raw, bytes, n) != 0))
            abort();
        std::uint32_t flags = 0;
        std::uint16_t place[4];
        velk_archive_tim_place(a, i, &flags, place);
        velk_texture tex{};
        velk_archive_texture(a, i, &tex);
        velk_texture_free(&tex);
        velk_sound_bank bank{};
        if (velk_archive_sounds(a, i, &bank)) {
            for (int c = 0; c < bank.cue_count; c++)
                if (bank.cues[c].clip < -1 || bank.cues[c].clip >= bank.clip_count)
                    abort();
            for (int c = 0; c < bank.clip_count; c++) {
                std::int16_t *owned = nullptr;
                velk_sound_samples(&bank.clips[c], &owned);
                velk_free(owned);
            }
        }
        velk_sound_bank_free(&bank);
    }
    velk_assets_close(store);
    return 0;
}
