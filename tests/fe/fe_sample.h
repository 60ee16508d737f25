// The list screens' tests: the layout numbers they share, and the sample
// disc's front-end and HUD art with the installed text faces for goldens.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "extract/assets.h"
#include "extract/lang.h"
#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "script/extract_lang.h"
#include "ui/hit.h"
#include "ui/hud_art.h"
#include "ui/text_face.h"
#include "ui/tpl.h"
#include "ui/ui_support.h"

inline const char *LIST_LAYOUT_TEXT = R"([bar]
h = 24
button = 12 4 16 48
icon_h = 12
apply_band = 20
gap = 8

[header]
title = 20 22 0

[menu]
header_dy = 8

[list]
title = 30 440
view = 56 200
tabs = 48 16 12 6 46 18
scroll = 4 8 2 16 3 24
line = 12
heading = 24 6
slider = 96 6 4 8 6
pitch = 16 24
x = 32 480 8
top = 56 40
bottom = 8 4 12
pitch_min = 12 20
rows_max = 12

[plate]
pill = 0 0 64 16 8 0

[name_entry]
name = 64 20 18
grid = 104 24 20
buttons = 212 96 16

[manual]
top = 72
)";

// The folder of the installed text faces; empty when they are missing.
inline std::string installed_faces()
{
    const std::string fonts = std::string(VELK_BINARY_DIR) + "/bin/fonts";
    return access((fonts + "/RubikMonoOne-Regular.ttf").c_str(), R_OK) == 0 ? fonts : std::string();
}

// Publishes the ASCII font metrics the extraction reads from the disc's
// executable and the credits font's glyph table from its ending overlay
// (what the sample disc's content holds), so that both draw as in the game;
// 1 when they were read.
inline int publish_disc_font(velk_assets *store)
{
    static velk_fe_capture cap;
    if (!store || !velk_extract_ui(store, &cap))
        return 0;
    velk_content_staging_reset();
    velk_frontend &fe = velk_content_staging()->frontend;
    fe.present = 1;
    for (int i = 0; i < 4; i++) {
        fe.font_cells[i] = cap.cell[i];
        fe.font_faces[i] = {cap.face[i].u, cap.face[i].v, cap.face[i].row};
        for (int k = 0; k < 160; k++)
            fe.glyphs[i][k] = {cap.glyphs[i][k].u, cap.glyphs[i][k].v, cap.glyphs[i][k].w};
    }
    for (int k = 0; k < 96; k++)
        fe.credit_glyphs[k] = {cap.credit_glyphs[k][0], cap.credit_glyphs[k][1], cap.credit_glyphs[k][2],
                               cap.credit_glyphs[k][3]};
    for (int k = 0; k < 45; k++)
        fe.credit_emblem_offsets[k] = {cap.credit_emblem[k][0], cap.credit_emblem[k][1]};
    velk_content_publish();
    return 1;
}

// In a test's child process: the engine's own data, English, the text faces,
// the sample disc's font metrics and its art on a 512 x 256 renderer.
struct sample_art {
    velk_gfx *gfx = velk_gfx_create(512, 256);
    velk_assets *store = nullptr;
    velk_fe_art art{};
    velk_hud_art hud{};

    explicit sample_art(const std::string &faces)
    {
        ui_use_engine_scripts();
        velk_font_text_set_dir(faces.c_str());
        velk_lang_set(0);
        store = velk_assets_open(VELK_SAMPLEDISC_DIR "/rivombalatero-sample");
        EXPECT_NE(store, nullptr);
        EXPECT_TRUE(publish_disc_font(store));
        velk_fe_art_load(&art, store, gfx);
        velk_hud_art_load(&hud, store, gfx);
    }
    ~sample_art()
    {
        velk_hud_art_free(&hud, gfx);
        velk_fe_art_free(&art, gfx);
        velk_tpl_release(gfx);
        velk_font_text_release(gfx);
        velk_gfx_destroy(gfx);
        if (store)
            velk_assets_close(store);
    }
    // One frame of what fn draws; the frame's pixels.
    template <typename F> const std::uint32_t *frame(F fn)
    {
        velk_hit_begin();
        velk_gfx_begin(gfx, 0);
        velk_gfx_flat_begin(gfx);
        velk_tpl_set_clock(0);
        fn();
        velk_fe_frame_end(gfx);
        velk_gfx_flat_end(gfx);
        velk_gfx_end(gfx);
        return velk_gfx_pixels(gfx);
    }
};
