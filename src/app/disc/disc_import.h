// A player's disc image or disc folder recognised, extracted and packed into
// the packs folder (one pack per edition), and the packs imported before.
#pragma once

#include <cstddef>
#include <cstdint>

struct velk_discimg;

// What is known of a pack file without loading it.
struct velk_pack_info {
    char path[1024];
    std::int32_t edition; // 0 PAL, 1 NTSC-U, 2 Japanese, 3 unknown
    std::int32_t version; // content version, -1 none
    std::uint8_t up_to_date;
    std::uint64_t size;   // bytes, 0 when unknown
};

// An image extracted into a folder of our own, with every file written.
struct velk_disc_tree {
    char path[1024];
    char **files; // relative paths
    std::int32_t count;
    std::int32_t capacity;
};

// What velk_disc_import asks of its caller; either hook may be null.
struct velk_import_hooks {
    int (*on_replace)(void *user, const velk_pack_info *existing); // non-zero: make it again
    void (*on_progress)(void *user, const char *text, int done, int total);
    void *user;
};

// Results of velk_disc_import.
enum velk_disc_import_result : int {
    VELK_DISC_IMPORTED = 0,
    VELK_DISC_KEPT = 1,
    VELK_DISC_FAILED = 2,
};

// The edition 0..2 whose boot executable the image's SYSTEM.CNF names and its
// root holds, or -1.
int velk_disc_identify(velk_discimg *img);
// What an image that velk_disc_identify does not take is, and what to do:
// a data disc without SYSTEM.CNF, or another game's disc (what its
// SYSTEM.CNF boots); one sentence into why.
void velk_disc_not_the_game(velk_discimg *img, char *why, std::size_t size);
// Logs, after `tag`, "IMAGE is " and that sentence; copies the sentence
// into why when given.
void velk_disc_log_not_the_game(const char *tag, const char *image, velk_discimg *img, char *why = nullptr,
                                std::size_t size = 0);
// 1 when this build can play the edition's game: its address map holds what
// the game is read through. Otherwise 0 after logging why, naming `source`
// (the image, folder or pack that holds that edition).
int velk_disc_edition_playable(int edition, const char *source);
// What an image's root says it is: its edition 0..2 as velk_disc_identify
// tells it; VELK_DISC_OTHER_GAME when its SYSTEM.CNF is missing or boots no
// edition's executable that the disc holds; VELK_DISC_UNREADABLE when its
// root folder or its listed SYSTEM.CNF does not read (a cut image, or damage
// past what the sectors' codes mend).
enum : int { VELK_DISC_OTHER_GAME = -1, VELK_DISC_UNREADABLE = -2 };
int velk_disc_recognise(velk_discimg *img);
// 1 when the whole image was extracted into folder (the tree, when given,
// records every file written).
int velk_disc_extract(const char *image, const char *folder, velk_disc_tree *tree);
// The folder to pack: path itself when it is a folder (*tree null), else the
// image extracted into "<base>.tree" (*tree its record); null on failure.
const char *velk_disc_resolve(const char *path, const char *base, velk_disc_tree **tree);
// Deletes what the tree recorded and frees it; null is allowed.
void velk_disc_tree_remove(velk_disc_tree *tree);
// Before an image is resolved with `base`: what an import that did not
// finish left there (the tree, its owner file, and the part file `part`
// with its .tmp, when given) is removed when the process that owned it is no
// longer running. 1 when the way is clear, with what was removed said in
// `note` (empty when nothing was); 0 when a running import holds the tree,
// or the leftovers cannot be removed, `note` saying which.
int velk_disc_clear_stale(const char *base, const char *part, char *note, std::size_t note_size);
// 0, 1 or 2 for the first boot executable at the folder's top, else 3.
int velk_disc_tree_region(const char *folder);

// The packs folder ($VELK_PACKS_DIR, else the data folder's "packs/"),
// ending in '/', in one process-wide buffer rebuilt at every call.
const char *velk_packs_dir();
// "<packs folder><boot executable>.velkpak" for an edition.
void velk_pack_path_for(int edition, char *buf, std::size_t size);
// Fills info (defaults when the file is no pack); 1 when it opens as a pack.
int velk_pack_info_read(const char *path, velk_pack_info *info);
// Describes the packs folder's packs into infos (at most max), ordered by
// edition; the count.
int velk_packs_scan(velk_pack_info *infos, int max);

// Imports an image or disc folder into its edition's pack: VELK_DISC_IMPORTED
// (the pack's path in pack_path), VELK_DISC_KEPT (the existing pack's path
// there) or VELK_DISC_FAILED (a sentence in message).
int velk_disc_import(const char *source, const velk_import_hooks *hooks, char *pack_path, std::size_t pack_size,
                     char *message, std::size_t message_size);
