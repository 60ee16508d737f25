// Finds the engine's script tree ("../scripts" beside the executable, or the
// app bundle's "../Resources/scripts"), hands it to the content store, and
// hands its fonts folder to the text faces.
#include "app/engine/engine_dirs.h"

#include <cstdio>

#include "game/content.h"
#include "ui/text_face.h"
#include "util/blob.h"
#include "util/dirs.h"

namespace {

char g_fonts[1100];

bool has_main_menu(const char *scripts)
{
    char path[1200];
    snprintf(path, sizeof path, "%s/data/menus/main.vdat", scripts);
    FILE *f = velk_fopen_file(path, nullptr);
    if (!f)
        return false;
    fclose(f);
    return true;
}

} // namespace

void velk_engine_dirs_init(const char *argv0)
{
    const char *exe = velk_exe_dir(argv0);
    char scripts[1100], bundle[1100];
    snprintf(scripts, sizeof scripts, "%s../scripts", exe);
    snprintf(bundle, sizeof bundle, "%s../Resources/scripts", exe);
    if (!has_main_menu(scripts) && has_main_menu(bundle)) {
        snprintf(scripts, sizeof scripts, "%s", bundle);
        snprintf(g_fonts, sizeof g_fonts, "%s../Resources/fonts", exe);
    } else {
        snprintf(g_fonts, sizeof g_fonts, "%sfonts", exe);
    }
    // The content store keeps the folder: every engine file is found through it.
    velk_content_set_engine_scripts(scripts);
    velk_font_text_set_dir(g_fonts);
}

const char *velk_engine_fonts_dir()
{
    return g_fonts;
}
