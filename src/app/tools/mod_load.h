// The mod check's load of a mod: the mod loaded as the game loads it at
// start-up and at a round's set-up, in a child process of its own, with the
// refusals and warnings of the game's readers collected as findings.
#pragma once

#include "script/mod_tools.h"

struct velk_assets;

// The game data the loads run over (null: none, the load then says so); not
// owned, and only read by the child process.
void velk_mod_load_set_data(velk_assets *data);

// The loader the checker calls (velk_mod_check_set_loader): see
// velk_mod_loader_fn. The caller's mods, content and rounds stay as they are.
int velk_mod_load(const char *dir, const char *scripts, velk_finding_fn report, velk_mod_used_fn used, void *user,
                  velk_mod_loaded *loaded);
