// The app-bundle start-up: maps the app's Documents and Library folders onto
// the per-user places, the disc, the pack and the log before the engine runs.
#pragma once

void velk_ios_setup();
