// The save record and the slot file: its magic, the XOR word and the CRC-32
// that tell a damaged file from a good one, and the older versions it accepts.
#include "app/saves/save.h"

#include <cstdio>
#include <cstring>

#include "codec/crc.h"
#include "codec/le_bytes.h"
#include "util/blob.h"

namespace {

const char MAGIC[] = "RIVOMBALATERO";
constexpr int MAGIC_LENGTH = 13;
// The XOR word covers the 31 words at offsets 0..123.
constexpr int XOR_WORDS = 31;

std::uint32_t xor_word(const std::uint8_t *bytes)
{
    std::uint32_t x = 0;
    for (int i = 0; i < XOR_WORDS; i++)
        x ^= velk_le32(bytes + 4 * i);
    return x;
}

} // namespace

void velk_save_init(velk_save *save)
{
    if (!save)
        return;
    std::memset(save->bytes, 0, sizeof save->bytes);
    std::memcpy(save->bytes + VELK_SAVE_MAGIC, MAGIC, MAGIC_LENGTH);
}

int velk_save_difficulty(const velk_save *save)
{
    if (!save)
        return 1;
    int d = save->bytes[VELK_SAVE_DIFFICULTY];
    return d > 2 ? 1 : d;
}

void velk_save_set_difficulty(velk_save *save, int d)
{
    if (save)
        save->bytes[VELK_SAVE_DIFFICULTY] = static_cast<std::uint8_t>(d >= 0 && d <= 2 ? d : 1);
}

int velk_save_master(const velk_save *save)
{
    return save ? static_cast<int>(velk_le16(save->bytes + VELK_SAVE_CLEAR_FLAGS)) : 0;
}

int velk_save_dancer_flag(const velk_save *save, int i)
{
    if (!save || i < 0 || i >= VELK_SAVE_DANCERS)
        return 0;
    return save->bytes[VELK_SAVE_CLEARED + i];
}

std::int32_t velk_save_get32(const velk_save *save, int offset)
{
    return static_cast<std::int32_t>(velk_le32(save->bytes + offset));
}

void velk_save_put32(velk_save *save, int offset, std::int32_t v)
{
    velk_put_le32(save->bytes + offset, static_cast<std::uint32_t>(v));
}

int velk_save_read(velk_save *save, const char *path)
{
    if (!save || !path)
        return 0;
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return 0;
    std::uint8_t file[VELK_SAVE_FILE_SIZE];
    std::size_t got = fread(file, 1, sizeof file, f);
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad || got < static_cast<std::size_t>(VELK_SAVE_FILE_OLD_SIZE))
        return 0;
    std::memcpy(save->bytes, file, VELK_SAVE_SIZE);
    if (std::memcmp(file, MAGIC, MAGIC_LENGTH) != 0)
        return 0;
    if (xor_word(file) != velk_le32(file + VELK_SAVE_SIZE))
        return 0;
    bool full = got == static_cast<std::size_t>(VELK_SAVE_FILE_SIZE);
    if (file[VELK_SAVE_VERSION_BYTE] != VELK_SAVE_VERSION)
        return !full;
    return full && velk_crc32(0, file, VELK_SAVE_SIZE) == velk_le32(file + VELK_SAVE_FILE_OLD_SIZE);
}

int velk_save_write(const velk_save *save, const char *path)
{
    if (!save || !path)
        return 0;
    std::uint8_t file[VELK_SAVE_FILE_SIZE];
    std::memcpy(file, save->bytes, VELK_SAVE_SIZE);
    velk_put_le32(file + VELK_SAVE_SIZE, xor_word(file));
    std::size_t size = VELK_SAVE_FILE_OLD_SIZE;
    if (file[VELK_SAVE_VERSION_BYTE] == VELK_SAVE_VERSION) {
        velk_put_le32(file + VELK_SAVE_FILE_OLD_SIZE, velk_crc32(0, file, VELK_SAVE_SIZE));
        size = VELK_SAVE_FILE_SIZE;
    }
    return velk_atomic_write_file(path, file, size);
}

void velk_records_pack(const velk_records *records, velk_save *save)
{
    if (!records || !save)
        return;
    std::memcpy(save->bytes + VELK_SAVE_CLEAR_FLAGS, records->flags, 4);
    std::memcpy(save->bytes + VELK_SAVE_CLEARED, records->cleared, VELK_ROSTER_DISC);
}

void velk_records_unpack(velk_records *records, const velk_save *save)
{
    if (!records || !save)
        return;
    for (int i = 0; i < 4; i++)
        records->flags[i] = save->bytes[VELK_SAVE_CLEAR_FLAGS + i] != 0;
    for (int i = 0; i < VELK_ROSTER_DISC; i++)
        records->cleared[i] = save->bytes[VELK_SAVE_CLEARED + i] != 0;
}
