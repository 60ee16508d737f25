// The camera director's tables as the game's executable holds them at PAL
// addresses; the rules extraction writes them into the content's rules.
#include "game/camdir.h"

#include <cstring>

#include "extract/exe.h"

namespace {

constexpr std::uint32_t ROWS = 0x80051590u;
constexpr std::uint32_t NEUTRAL_EYE = 0x80051ae0u;
constexpr std::uint32_t NEUTRAL_TARGET = 0x80051af0u;
constexpr std::uint32_t TIMELINE = 0x80051b00u;
constexpr std::uint32_t SINE = 0x80051cc8u;

} // namespace

int velk_camdir_load(velk_camdir *camdir, const velk_exe *exe)
{
    if (!camdir)
        return 0;
    std::memset(camdir, 0, sizeof *camdir);
    if (!exe || !velk_exe_has(exe, SINE, 2 * VELK_CAMDIR_SINE))
        return 0;
    for (std::uint32_t i = 0; i < VELK_CAMDIR_SINE; i++)
        camdir->sine[i] = velk_exe_s16(exe, SINE + 2 * i);
    for (std::uint32_t i = 0; i < VELK_CAMDIR_TIMELINE; i++)
        camdir->timeline[i] = velk_exe_u16(exe, TIMELINE + 2 * i);
    for (std::uint32_t r = 0; r < VELK_CAMDIR_EXE_ROWS; r++)
        for (std::uint32_t b = 0; b < VELK_CAMDIR_ROW_BYTES; b++)
            camdir->rows[r][b] = velk_exe_u8(exe, ROWS + VELK_CAMDIR_ROW_BYTES * r + b);
    camdir->row_count = VELK_CAMDIR_EXE_ROWS;
    for (std::uint32_t k = 0; k < 3; k++) {
        camdir->neutral_eye[k] = static_cast<std::int32_t>(velk_exe_u32(exe, NEUTRAL_EYE + 4 * k));
        camdir->neutral_target[k] = static_cast<std::int32_t>(velk_exe_u32(exe, NEUTRAL_TARGET + 4 * k));
    }
    return 1;
}
