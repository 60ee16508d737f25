// The notice setter and the install of a mod dropped on the window.
#include "app/play/notice.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/console/console.h"
#include "app/play/play.h"
#include "extract/mods.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/mod_tools.h"
#include "script/tr.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "ui/layout.h"
#include "util/log.h"
#include "util/refusal.h"

void velk_notice_set_at(const char *line1, const char *line2, const char *line3, std::uint64_t now_us)
{
    velk_play_notice &n = g_play.notice;
    const char *in[3] = {line1, line2, line3};
    for (int i = 0; i < 3; i++)
        std::snprintf(n.lines[i], sizeof n.lines[i], "%s", in[i] ? in[i] : "");
    n.lines[3][0] = 0;
    n.until_us = now_us + VELK_NOTICE_US;
    const bool two = n.lines[1][0] != 0, three = n.lines[2][0] != 0;
    velk_log("notice: %s%s%s%s%s", n.lines[0], two ? " / " : "", n.lines[1], three ? " / " : "", n.lines[2]);
}

void velk_notice_set(const char *line1, const char *line2, const char *line3)
{
    velk_notice_set_at(line1, line2, line3, velk_platform_micros());
}

const char *velk_notice_words(const char *text, char *line, std::size_t size)
{
    if (!text)
        text = "";
    std::snprintf(line, size, "%s", text);
    const std::size_t len = std::strlen(text);
    if (len < size)
        return text + len;
    char *blank = std::strrchr(line, ' ');
    const std::size_t cut = blank && blank > line ? static_cast<std::size_t>(blank - line) : size - 1;
    line[cut] = 0;
    return text + cut + (text[cut] == ' ');
}

void velk_notice_reason(const char *title, const char *what, const char *reason)
{
    char third[sizeof g_play.notice.lines[2]];
    const char *rest = velk_notice_words(reason ? reason : "", third, sizeof third);
    velk_notice_set(title, what, third);
    velk_notice_words(rest, g_play.notice.lines[3], sizeof g_play.notice.lines[3]);
}

int velk_notice_refused_part(int show)
{
    static int told = -1;
    const int count = velk_refusal_count();
    if (told < 0 || told > count)
        told = 0;
    // The first refusal since the last call of a file of a mod the game still
    // has (a mod left out has a notice of its own); the log has them all.
    char file[1100], text[400], where[160];
    int line = 0, shown = 0;
    for (; told < count; told++) {
        int mod = -1;
        if (shown || !show || !velk_refusal_get(told, nullptr, 0, file, sizeof file, &line, text, sizeof text) ||
            (mod = velk_modfiles_owner(file)) < 0)
            continue;
        const char *rel = file + std::strlen(velk_modfiles_dir(mod)) + 1;
        std::snprintf(where, sizeof where, "%s: %s%s%s", velk_modfiles_name(mod), rel, line > 0 ? ":" : "",
                      line > 0 ? std::to_string(line).c_str() : "");
        velk_notice_reason(velk_tr_text("notice.part_left_out"), where, text);
        shown = 1;
    }
    return shown;
}

int velk_notice_shown(std::uint64_t now_us)
{
    return g_play.notice.lines[0][0] && now_us < g_play.notice.until_us;
}

int velk_notice_install_dropped(const char *path, const char *mods_dir, int front_end)
{
    char name[128] = "", error[400] = "";
    if (mods_dir && velk_mod_install(path, mods_dir, name, sizeof name, error, sizeof error)) {
        velk_log("mods: installed %s into %s", name, mods_dir);
        g_con.mods_installed = 1;
        velk_notice_set("MOD INSTALLED", name, front_end ? nullptr : "IT LOADS AFTER THIS ROUND");
        return 1;
    }
    velk_log_at(VELK_LOG_ERROR, "mods: %s\n", mods_dir ? error : "no mods folder");
    velk_notice_set("NOT INSTALLED", "THE FILE IS NOT A MOD", "(A FOLDER OR A .ZIP WITH A MOD.VDAT)");
    return 0;
}

int velk_notice_not_available(velk_gfx *gfx, std::int32_t *countdown, int ticks)
{
    if (!countdown || *countdown <= 0)
        return 0;
    *countdown -= ticks > 0 ? ticks : 0;
    const char *text = velk_tr_text("notice.not_available_yet");
    const int advance = velk_lay_i("notice.box", 5) > 0 ? velk_lay_i("notice.box", 5) : 6;
    const int len = velk_hud_text_cells(text);
    const velk_lay_frame frame = velk_lay_frame_of(gfx);
    const int x = velk_gfx_width(gfx) / 2 + velk_lay_i("notice.unavailable", 0) - len * advance / 2;
    velk_hud_text(gfx, x, velk_lay_y("notice.unavailable", 1, &frame), text, 0x00A0FF);
    return 1;
}
