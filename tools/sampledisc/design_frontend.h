// The sample disc's front-end pictures: the title, the menu and option
// sheets, noise pairs, the select and versus sheets, portraits, emblems,
// logos and credits pictures, in one archive whose entries the engine's art
// keys name.
#pragma once

#include <string>
#include <vector>

#include "sampledisc/design.h"

constexpr const char *SD_FRONT_ARCHIVE = "DFS1/FRONT_E.DFS";

// One art key: its name and its pictures, stored one after the other.
struct sd_front_key {
    std::string key;
    std::vector<sd_picture> pictures;
};

// Every key in the archive's order.
std::vector<sd_front_key> sd_front_keys();
// The [art] lines naming them ("key = "archive" entries..."), and the
// option pages' pairs.
std::string sd_front_art_lines();
