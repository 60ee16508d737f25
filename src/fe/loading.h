// The loading page between the front end and a battle: both dancers'
// pictures and name plates with the stage number and the announcer's calls,
// or the template look, or a plain line.
#pragma once

#include <cstdint>

struct velk_assets;
struct velk_gfx;
struct velk_ascifont;

// The announcer's versus call, between the two names.
constexpr int VELK_ANNOUNCE_VERSUS = 8432;

struct velk_loading_page {
    std::int32_t open;
    std::int32_t hold; // ticks left to show the template look; the engine lowers it
    std::int32_t art1, art2;   // the players' pictures (archive entry 0)
    std::int32_t name1, name2; // their name plates (entry 1)
    std::int32_t label_centre; // archive 1 entry 2
    std::int32_t label_bottom; // archive 2 entry 2
    std::int32_t art_size[4];  // art1 width, art2 width, art1 height, art2 height
    std::int32_t name_size[4]; // name1 width, name2 width, name1 height, name2 height
    std::int32_t dancer1, dancer2;
    std::int32_t stage; // -1 none
    std::int32_t announce_step; // the call next: 0 player one, 1 versus, 2 player two, 3 the end; 4 done
    std::uint8_t plain;
    std::uint8_t tpl; // the template look
    char stage_word[24];
    std::int32_t word_column;
    std::int32_t number_column;
};

// Opens the page with the pictures of the two loading archives (an empty
// path loads nothing); 1 when either player's picture was loaded.
int velk_loading_page_open(velk_loading_page *page, velk_assets *assets, velk_gfx *gfx, const char *archive1,
                           const char *archive2, int dancer1, int dancer2, int stage);
void velk_loading_page_open_plain(velk_loading_page *page);
// The template look, held for two seconds when asked.
void velk_loading_page_template(velk_loading_page *page, int hold);
void velk_loading_page_close(velk_loading_page *page, velk_gfx *gfx);
// The next announcer cue to play, or -1; `playing` tells whether the
// announcer's voice still sounds.
int velk_loading_page_announce(velk_loading_page *page, int playing);
int velk_loading_page_done(const velk_loading_page *page);
// The page in the frame's flat pass, and the texts drawn after its end.
void velk_loading_page_draw(const velk_loading_page *page, velk_gfx *gfx, const velk_ascifont *font);
void velk_loading_page_draw_text(const velk_loading_page *page, velk_gfx *gfx);
