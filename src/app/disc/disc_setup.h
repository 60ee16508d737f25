// The first-run disc window: the text language, a disc image or pack dropped
// or browsed, the packs imported before, the replace prompt and the progress.
#pragma once

#include <cstddef>

// What velk_disc_setup_run ended with.
enum velk_disc_setup_result : int {
    VELK_SETUP_CLOSED = 0,   // Escape, a quit request or a screenshot run
    VELK_SETUP_PACK = 1,     // a pack chosen (or the existing one kept): its path in result
    VELK_SETUP_IMPORTED = 2, // a disc imported: the new pack's path in result
};

// Runs the window until the player chooses. exe_dir (ending in '/', null for
// the current folder) holds the fonts folder; settings_path (may be null)
// gives the language and takes it back when the player changed it;
// change_disc titles the window for changing the disc. Test hooks from the
// environment: VELK_SETUP_DROP, VELK_SETUP_LANG, VELK_SETUP_SHOT,
// VELK_SETUP_REPLACE.
int velk_disc_setup_run(const char *exe_dir, const char *settings_path, int change_disc, char *result,
                        std::size_t size);

// Room for a refusal shown in the window: a sentence, a line break, and
// what the image is and what to do with its path.
constexpr std::size_t VELK_DISC_MESSAGE = 2200;
// The message the next velk_disc_setup_run opens with (a disc refused at
// start: "Sentence\nreason"); it stays shown until the player acts.
void velk_disc_setup_tell(const char *message);

// The text language 0..5 of the system's preferred locale (English when it
// is none of them).
int velk_system_language();

// For tests: called at the start of every frame of the window, its replace
// prompt (screen 1) and its progress screen (screen 2; screen 0 the main
// one), with the frame's number on that screen. Null clears it.
typedef void (*velk_disc_setup_frame_fn)(void *user, int screen, int frame);
void velk_disc_setup_set_frame_hook(velk_disc_setup_frame_fn fn, void *user);
