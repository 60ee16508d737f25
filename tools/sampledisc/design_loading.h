// The sample disc's loading-page art: the three pictures that lead every
// dancer texture archive (the dancer's picture, its name plate and a label),
// as a disc's texture files hold them in front of the dancer's overlay.
#pragma once

#include "sampledisc/design.h"

// How many pictures lead a dancer texture archive; the executable's shared
// picture table has one named row each, so that the dancer's own pictures
// are the entries after the overlay.
constexpr int SD_LOADING_PICTURES = 3;
// The picture's size: a figure facing left (player one stands on the right;
// player two's copy is drawn mirrored on the left).
constexpr int SD_LOADING_ART_W = 208;
constexpr int SD_LOADING_ART_H = 160;

// Entry 0: the dancer in its costume and player colours.
sd_picture sd_loading_art(int dancer, int costume, int player);
// Entry 1: the name plate, the dancer's code in outlined letters.
sd_picture sd_loading_plate(int dancer);
// Entry 2: a label; the page shows player one's copy between the pictures
// (the versus mark) and player two's along the bottom (a band of chevrons,
// free of words).
constexpr int SD_LOADING_MARK_W = 48, SD_LOADING_MARK_H = 24;
constexpr int SD_LOADING_BAND_W = 128, SD_LOADING_BAND_H = 20;
sd_picture sd_loading_label(int dancer, int player);
// The shared picture table's name of row k (0..2).
const char *sd_loading_record_name(int k);

struct sd_exe;
// The executable's shared picture table: one 48-byte row a leading picture,
// its name, then the picture's places in video memory as the game's loader
// leaves a picture record.
bool sd_exe_loading_records(sd_exe *exe);
