// Reads any bytes as a folder of slot files (slot files, their temporary and
// autosave copies, keys and roster files, last): no crash or overread, and
// what was loaded, saved elsewhere and loaded again is the same.
//
// Input: chunks of {file number, 16-bit little-endian length, bytes}; the
// file number (mod 8) picks one of the names below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/slots.h"
#include "util/dirs.h"

namespace {

const char *const NAMES[] = {"slot0.bin",          "slot0.bin.keys",          "slot0.bin.tmp",    "slot0.bin.autosave",
                             "slot0.bin.autosave.keys", "slot0.bin.roster", "last",             "slot3.bin"};

std::string g_root;

void remove_scratch()
{
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

void fresh_folder(const std::string &dir)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!std::filesystem::create_directories(dir, ec))
        abort();
}

void same_or_abort(const velk_slots *a, const velk_slots *b)
{
    if (a->current != b->current)
        abort();
    for (int n = 0; n < VELK_SLOT_COUNT; n++) {
        if (std::memcmp(&a->slot[n], &b->slot[n], sizeof a->slot[n]) != 0)
            abort();
        if (std::strcmp(a->kept[n], b->kept[n]) != 0)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (g_root.empty()) {
        char name[] = "/tmp/velk-slots-fuzz-XXXXXX";
        if (!mkdtemp(name))
            abort();
        g_root = name;
        atexit(remove_scratch);
        char code[8];
        for (int i = 0; i < 24; i++) {
            std::snprintf(code, sizeof code, i < 14 ? "D%d" : "C%d", i);
            velk_roster_set_code(i, i == 17 ? nullptr : code);
        }
    }
    const std::string in = g_root + "/in/", out = g_root + "/out/";
    fresh_folder(in);
    fresh_folder(out);
    std::size_t at = 0;
    while (size - at >= 3) {
        const char *name = NAMES[data[at] % 8];
        std::size_t len = static_cast<std::size_t>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (len > size - at)
            len = size - at;
        if (!velk_write_file((in + name).c_str(), data + at, len, 0))
            abort();
        at += len;
    }

    velk_slots *loaded = velk_slots_create();
    if (!loaded || !velk_slots_load(loaded, in.c_str()) || !velk_slots_save(loaded, out.c_str()))
        abort();
    velk_slots *again = velk_slots_create();
    if (!again || !velk_slots_load(again, out.c_str()))
        abort();
    same_or_abort(loaded, again);
    velk_slots_destroy(again);
    velk_slots_destroy(loaded);
    return 0;
}
