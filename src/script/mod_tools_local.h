// The walk of a mod folder's files that the checker and the packer share
// with the mod list (extract/mods.h): velk_mod_walk and velk_mod_walk_files.
#pragma once

#include "extract/mods.h"
#include "script/mod_tools.h"
