// Gameplay modifiers: the twelve switches a save slot keeps that bend the
// rules of story and free battles, and their two small blocks in the save record.
#pragma once

#include <cstdint>

struct velk_battle_ctx;

// One byte a modifier, in this order; each takes the values 0..count-1.
struct velk_mods {
    std::uint8_t player_attacks;  // 0 as the rules play, 1 always full, 2 none
    std::uint8_t cpu_attacks;     // the same for the CPU side
    std::uint8_t player_start;    // 1: the human side starts at the top level
    std::uint8_t cpu_start;
    std::uint8_t player_growth;   // 1: the human's level meter does not move
    std::uint8_t cpu_growth;
    std::uint8_t limit;           // 0 none, 1..6: meters capped at that level
    std::uint8_t broken;
    std::uint8_t self_attack;
    std::uint8_t free_play_curve; // 0 as set, 1 from 45000, 2 from the slot's mean
    std::uint8_t stage_order;     // 1: weighted story order; not in either block
    std::uint8_t giant;
};
static_assert(sizeof(velk_mods) == 12, "a slot keeps the record whole");

// The save record's modifier block: 'M', then bytes 0 to 6 of the record.
struct velk_mods_block {
    std::uint8_t bytes[8];
};

// The save record's extra block: 'G', broken, a bit byte (self_attack bit 0,
// giant bit 1), free_play_curve + 1.
struct velk_goofs_block {
    std::uint8_t bytes[4];
};

// All twelve 0 but free_play_curve 1.
void velk_mods_default(velk_mods *mods);

void velk_mods_pack(const velk_mods *mods, velk_mods_block *block);
// The record becomes the default, then takes the block's values when it
// begins with 'M' (out-of-range values give 0, flags become 0 or 1).
void velk_mods_unpack(velk_mods *mods, const velk_mods_block *block);
void velk_mods_pack_goofs(const velk_mods *mods, velk_goofs_block *block);
// Sets broken, self_attack, giant (0 without the 'G' mark) and
// free_play_curve; read it after velk_mods_unpack, which resets them.
void velk_mods_unpack_goofs(velk_mods *mods, const velk_goofs_block *block);

// By name (the names the option pages and the debug console use): the value,
// -1 for an unknown or null name.
int velk_mods_get(const velk_mods *mods, const char *name);
// Stores 0 <= value < the modifier's count: 1 when stored, else 0.
int velk_mods_set(velk_mods *mods, const char *name, int value);
// The number of values the modifier takes; 0 for an unknown name.
int velk_mods_count(const char *name);
// 1 when a modifier that bends the rules is on: bytes 0 to 6 or self_attack.
int velk_mods_any(const velk_mods *mods);
// Rule hooks on the battle context, for story and free battles. The human
// side takes the player_* modifiers, the other side the cpu_* ones.
// Once a round, before the tick's rules: self-attack, attack stocks, the
// top-level start and the level limit.
void velk_mods_round_start(velk_battle_ctx *ctx, const velk_mods *mods, int human);
// Every tick after the rules: attack stocks, the meters held where they
// were before this tick's rules (meters_before, both sides) and the limit.
void velk_mods_after_rules(velk_battle_ctx *ctx, const velk_mods *mods, int human, const std::int32_t *meters_before);
