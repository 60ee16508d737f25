// Scripted attack effects: one instance of a Lua module per attack record,
// called by the battle through the record's hooks, and its Lua functions.
#pragma once

#include <cstdint>

struct lua_State;
struct velk_attack;
struct velk_attack_art;
struct velk_effect_side;

// Installs velk.math, velk.dancer, velk.sound and velk.gate into a state
// once; a null state does nothing.
void velk_effect_api_install(lua_State *L);
// The battle's shared random stream for velk.math.shared_rng; null clears it.
void velk_effect_set_shared_rng(std::uint32_t *rng);
// Makes the record's instance of `module` with the dancer's attack_effect
// params from character_modules: 1, or 0 (the record is not scripted).
int velk_effect_make(velk_attack *attack, const char *module, const char *dancer_code);
// Frees the record's instance and clears its scripted flag.
void velk_effect_free(velk_attack *attack);
// dst (a byte copy of src) gets a deep copy of src's instance; without one
// dst is left unscripted. Returns dst's scripted flag.
int velk_effect_copy(velk_attack *dst, const velk_attack *src);
void velk_effect_frame(velk_attack *attack, int n, std::uint32_t *rng, int small, const velk_effect_side *body,
                       const velk_effect_side *target);
// The event hook's integer answer; -1 when there is none.
int velk_effect_event(velk_attack *attack, const velk_attack_art *art, int a, int b, const std::int32_t *own,
                      const std::int32_t *other, int other_scale, int small, const velk_effect_side *body,
                      const velk_effect_side *target, std::uint32_t *rng);
void velk_effect_hand(velk_attack *attack, const velk_attack_art *art, int command, const velk_effect_side *body,
                      std::uint32_t *rng);
// 1 while the instance's active(self) answers true.
int velk_effect_active(velk_attack *attack);
// Hands the battle these entry points and the content loader the installer.
void velk_effect_layer_install();
