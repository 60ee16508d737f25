// The six save slots and the settings record, kept on disk as slot<N>.bin
// with their keys, temporary, autosave and roster companions and the last file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/options/input_map.h"
#include "app/options/settings.h"
#include "extract/roster.h"
#include "game/modifiers.h"

constexpr int VELK_SLOT_COUNT = 6;
constexpr int VELK_SLOT_NAME_SIZE = 11; // 10 characters and a terminator
constexpr int VELK_SLOT_KEPT_SIZE = 4096;

// One dancer's progress; words 1 and 3 are not saved.
struct velk_dancer_progress {
    std::int32_t played, word1, best_score, word3, word4;
};

// One slot's progress and choices. Progress words 3..6 and 8 are carried
// unchanged (5 and 6 are -1 in a fresh slot).
struct velk_slot {
    std::int32_t songs_played, songs_cleared, best_score;
    std::int32_t word3, word4, word5, word6;
    std::int32_t story_wins, word8;
    velk_dancer_progress dancers[VELK_ROSTER_SIZE];
    velk_records records;
    std::int32_t difficulty; // 0..2
    velk_mods mods;
    velk_input_map input_map;
    velk_rebind rebind;
    std::uint8_t used;
    char name[VELK_SLOT_NAME_SIZE];
};

struct velk_slots {
    velk_slot slot[VELK_SLOT_COUNT];
    velk_settings *settings; // owned
    int current;             // 0..5, -1 none
    char base[512];          // where the slot files live; "" before a load
    char settings_file[1200]; // the settings file of base (settings.txt there unless named)
    // The settings file was read-only when it was read: the player keeps it
    // as it is, so it is never written (nor its mode changed).
    int settings_read_only;
    // The same for each slot's file: its progress is kept as it is.
    int read_only[VELK_SLOT_COUNT];
    // The projection of this run only, with the values it replaced and the
    // preset in force after it (run_projection -1: none).
    int run_projection, saved_projection, saved_preset, preset_after;
    std::uint64_t content_key; // modded content with slots of its own, 0 none
    std::uint64_t autosave_fingerprint;
    int autosave_ok;
    std::uint64_t written_fingerprint[VELK_SLOT_COUNT];
    int written[VELK_SLOT_COUNT];
    int conflict[VELK_SLOT_COUNT];
    // Roster-file lines naming dancers the current content does not have,
    // written back unchanged.
    char kept[VELK_SLOT_COUNT][VELK_SLOT_KEPT_SIZE];
};

velk_slots *velk_slots_create();
void velk_slots_destroy(velk_slots *slots);
// Loads the settings (settings_file, else settings.txt in dir) and reads the
// slot files of dir; saves to dir write the settings there too. 1 when both
// were given.
int velk_slots_load(velk_slots *slots, const char *dir, const char *settings_file = nullptr);
// Switches to another modded-content key (0 none); 0 when unchanged.
int velk_slots_set_content(velk_slots *slots, std::uint64_t key);
velk_slot *velk_slots_current(velk_slots *slots);
int velk_slots_select(velk_slots *slots, int n);
// Saves the current slot and the settings when they changed; 1 on success
// or when nothing changed.
int velk_slots_autosave(velk_slots *slots);
int velk_slots_changed(velk_slots *slots);
// Saves everything to dir; 0 when any write failed, which the shutdown turns
// into a failing exit status.
int velk_slots_save(velk_slots *slots, const char *dir);
// Writes settings.txt now, where the slots keep it: 1, or 0 with the reason
// in why (the system's word for it: "No space left on device", ...).
int velk_slots_save_settings(velk_slots *slots, char *why, std::size_t size);
int velk_slots_delete(velk_slots *slots, int n);
// The lowest slot whose file and autosave copy each hold progress the other
// lacks, -1 when none; resolve takes the copy or keeps the slot.
int velk_slots_conflict(const velk_slots *slots);
int velk_slots_resolve(velk_slots *slots, int n, int take_copy);
// The slot's name, or "<slots.slot> <n + 1>" when it has none.
int velk_slots_slot_name(const velk_slots *slots, int n, char *buf, std::size_t size);
// The character as a slot name holds it (letters upper case), 0 when refused.
int velk_slot_name_char(int ch);
int velk_slots_set_name(velk_slots *slots, int n, const char *text);
// A projection for this run only: settings.txt keeps the one it replaced.
void velk_slots_run_projection(velk_slots *slots, int projection);

// Tests: the file steps of the following saves count down from steps; the
// one that reaches 0 fails, or with crash set ends the process at once
// (_exit(9)) as a power cut would. 0 turns it off. Returns the steps the
// previous call had left (0 once its fault was reached).
int velk_slots_inject_fault(int steps, int crash);
