// The pads of both players from keys and controllers, and the UI cues.
#include "app/play.h"

#include "app/input_map.h"
#include "app/keys.h"
#include "app/settings.h"
#include "audio/sfx.h"
#include "game/cue.h"

namespace {

// Turns controller buttons and keys into one set of pad bits for each player, and sends UI cues to
// a sound player. Both map functions start from controller_bits, which puts the face buttons
// through a rebind and passes the PASSED bits unchanged, then OR in the keys. Player 1's keys go
// through an input map, player 2's through the fixed P2_KEYS table. Nothing is kept between calls.
constexpr std::uint32_t FACES[4] = {VELK_FACE_SOUTH, VELK_FACE_EAST, VELK_FACE_WEST, VELK_FACE_NORTH};
constexpr std::uint32_t PASSED = 0x8F0F8; // start, directions, select, L1, R1, L2, R2

std::uint32_t controller_bits(const velk_rebind *rebind, std::uint32_t buttons)
{
    velk_rebind fallback;
    if (!rebind) {
        velk_rebind_default(&fallback);
        rebind = &fallback;
    }
    const std::uint32_t faces = buttons & 0xF00;
    std::uint32_t bits = velk_rebind_press(rebind, faces) & 0x7;
    // The first face in FACES order that none of the three rebind entries names acts as CROSS.
    // With south, east and west bound, that is north; if two entries share a face, two faces are
    // free and only the earlier one counts.
    for (std::uint32_t face : FACES) {
        const bool used = rebind->button[0] == static_cast<std::int32_t>(face) ||
                          rebind->button[1] == static_cast<std::int32_t>(face) ||
                          rebind->button[2] == static_cast<std::int32_t>(face);
        if (!used) {
            if (faces & face)
                bits |= VELK_PAD_CROSS;
            break;
        }
    }
    return bits | (buttons & PASSED);
}

struct fixed_key {
    char key;
    std::uint32_t bit;
};
constexpr fixed_key P2_KEYS[] = {{'w', VELK_PAD_UP},     {'s', VELK_PAD_DOWN},     {'a', VELK_PAD_LEFT},
                                 {'d', VELK_PAD_RIGHT},  {'f', VELK_PAD_SQUARE},   {'g', VELK_PAD_CIRCLE},
                                 {'h', VELK_PAD_TRIANGLE}, {'t', VELK_PAD_CROSS},  {'y', VELK_PAD_START}};

} // namespace

std::uint32_t velk_play_map_pad(const velk_input_map *map, const velk_rebind *rebind, const velk_key_bits *keys,
                                std::uint32_t buttons, int menus, const velk_settings *settings)
{
    std::uint32_t bits = controller_bits(rebind, buttons);
    if (menus && settings)
        bits = velk_settings_menu_buttons(settings, bits);
    if (map && keys) {
        std::uint32_t k = velk_input_map_pad(map, keys, menus);
        // Outside menus START from the keyboard is dropped here; a controller's START is already
        // in bits and stays.
        if (!menus)
            k &= ~static_cast<std::uint32_t>(VELK_PAD_START);
        bits |= k;
    }
    return bits;
}

std::uint32_t velk_play_map_pad2(const velk_key_bits *keys, std::uint32_t buttons)
{
    std::uint32_t bits = controller_bits(nullptr, buttons);
    if (keys)
        for (const fixed_key &k : P2_KEYS)
            if (velk_key_bits_test(keys, k.key))
                bits |= k.bit;
    return bits;
}

void velk_play_ui_cue(velk_sfx *player, int cue)
{
    const int id = cue & 0xFFFF;
    if (id == 0)
        return;
    // Ids from 256 up go to the player alone. Lower ones fall back to velk_cue_play when there is
    // no player or it returns 0.
    if (id >= 256) {
        velk_sfx_play_cue(player, id, -1, -1, -1);
        return;
    }
    if (player && velk_sfx_play_cue(player, id, -1, -1, -1))
        return;
    velk_cue c{};
    c.slot = -1;
    c.id = id;
    c.volume = -1;
    velk_cue_play(&c);
}
