// The asset store's listing: the names a store holds in one folder, for the
// messages that name what exists when a name is not found.
#pragma once

#include <string>
#include <vector>

struct velk_assets;

// The entries of the store's folder `folder` ("" for the top): its files and
// the pack's archives as their paths, its subfolders as paths ending in "/",
// each once, in byte order. Their number (0 when there is none).
int velk_assets_list(velk_assets *store, const char *folder, std::vector<std::string> *names);
