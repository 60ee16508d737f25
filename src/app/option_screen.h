// The option page the front end opens ("system", "controls" or a page of
// data/menus): one page for the engine, fed the menu buttons and keys, drawn
// by the list painter or, without its art, as the plain list.
#pragma once

#include <cstdint>

#include "app/keys.h"

struct velk_app;
struct velk_gfx;
struct velk_fe_art;
struct velk_mods;
struct velk_option_page;

// Opens page `name` over the engine's settings and the current slot's pad
// rebind and battle modifiers; 1 when it opened.
int velk_option_screen_open(velk_app *app, const char *name);
int velk_option_screen_active();
// One frame's menu buttons and pressed keys and the time since the last
// call; the UI cue the page asks for (0 none; 256 and above: sound-effect
// cue code - 256, else a disc cue id).
int velk_option_screen_input(velk_app *app, std::uint32_t buttons, const velk_key_bits *keys, int ms);
// Draws the open page (between the renderer's frame begin and end).
void velk_option_screen_draw(velk_gfx *gfx, const velk_fe_art *art, int frame);
// The open page (for the console and tests); null when none is open.
velk_option_page *velk_option_screen_page();
// Closes the page without applying what it holds.
void velk_option_screen_abandon();
