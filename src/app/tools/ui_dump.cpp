// --ui-dump PAGE[:TAB]: one option page drawn off screen and its UI element
// tree printed as JSON with every element's box, role, path key, text and ink.
#include "app/tools/ui_dump.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/engine/engine_app.h"
#include "app/engine/engine_dirs.h"
#include "app/engine/shot.h"
#include "app/options/display_choices.h"
#include "app/options/option.h"
#include "app/options/option_pages.h"
#include "app/options/page_rows.h"
#include "app/options/settings.h"
#include "extract/assets.h"
#include "extract/engine_file.h"
#include "extract/lang.h"
#include "extract/lang_files.h"
#include "fe/fe_art.h"
#include "fe/fe_bar.h"
#include "fe/fe_style.h"
#include "game/content.h"
#include "game/modifiers.h"
#include "gfx/gfx.h"
#include "scene/effect.h"
#include "script/content_load.h"
#include "script/tr.h"
#include "ui/ascifont.h"
#include "ui/data.h"
#include "ui/hit.h"
#include "ui/padicons.h"
#include "ui/ui_tree.h"
#include "util/strings.h"

namespace {

const char USAGE[] =
    "--ui-dump PAGE[:TAB] [--size WxH] [--touch] [--phone] [--cursor N] [--lang E|F|G|I|S] [--png FILE] [--bench N]\n";

// One drawing of the page as a frame of its own.
void draw_once(velk_option_page *page, velk_gfx *gfx, const velk_fe_art *art, int frame)
{
    velk_hit_begin();
    velk_gfx_begin(gfx, 0);
    velk_fe_frame_end(gfx);
    velk_gfx_flat_begin(gfx);
    velk_option_page_draw_art(page, gfx, art, frame);
    velk_gfx_flat_end(gfx);
    velk_fe_frame_end(gfx);
    velk_gfx_end(gfx);
}

void json_string(FILE *out, const char *s)
{
    std::fputc('"', out);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (*p == '"' || *p == '\\') {
            std::fputc('\\', out);
            std::fputc(*p, out);
        } else {
            std::fputc(*p < 32 ? '?' : *p, out);
        }
    }
    std::fputc('"', out);
}

std::vector<std::uint32_t> pixels_of(velk_gfx *gfx)
{
    const std::uint32_t *px = velk_gfx_pixels(gfx);
    const std::size_t n = static_cast<std::size_t>(velk_gfx_width(gfx)) * static_cast<std::size_t>(velk_gfx_height(gfx));
    return px ? std::vector<std::uint32_t>(px, px + n) : std::vector<std::uint32_t>();
}

bool differs(std::uint32_t a, std::uint32_t b, bool plate)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 255), y = static_cast<int>((b >> shift) & 255);
        const int d = x > y ? x - y : y - x;
        if (plate ? d != 0 : d >= 32)
            return true;
    }
    return false;
}

// The pages the engine's own menu files open under the settings s, joined
// by ", " into out.
void page_names(velk_settings *s, char *out, std::size_t size)
{
    out[0] = 0;
    char folder[1200];
    std::snprintf(folder, sizeof folder, "%s/data/menus", velk_content_engine_scripts());
    DIR *d = opendir(folder);
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        const std::size_t len = std::strlen(e->d_name);
        if (len > 5 && len < 37 && std::strcmp(e->d_name + len - 5, ".vdat") == 0)
            names.emplace_back(e->d_name, len - 5);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    static velk_option_row rows[VELK_OPTION_ROWS];
    const velk_option_ctx ctx{s, s, s, nullptr, nullptr};
    std::size_t used = 0;
    for (const std::string &n : names) {
        if (velk_option_page_rows(n.c_str(), &ctx, 1, rows, nullptr, VELK_OPTION_ROWS) <= 0)
            continue;
        const int w = std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", n.c_str());
        if (w < 0 || static_cast<std::size_t>(w) >= size - used)
            break;
        used += static_cast<std::size_t>(w);
    }
}

long long now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

int velk_ui_probe_page(velk_option_page *page, velk_gfx *gfx, const velk_fe_art *art, velk_ui_element *nodes,
                       int capacity, velk_ui_ink *ink, int *root)
{
    const std::uint8_t hide = velk_ui_hide;
    velk_ui_hide = 0;
    int count = 0;
    velk_ui_record(nodes, capacity, &count);
    draw_once(page, gfx, art, 0);
    velk_ui_record(nullptr, 0, nullptr);
    const int recorded = count;
    *root = velk_ui_link(nodes, &count, capacity);
    const int w = velk_gfx_width(gfx), h = velk_gfx_height(gfx);
    if (ink) {
        for (int i = 0; i < count; i++)
            ink[i] = velk_ui_ink{0, 0, 0, 0};
    }
    if (ink && w > 0 && h > 0) {
        const std::vector<std::uint32_t> full = pixels_of(gfx);
        velk_ui_hide = 5; // texts and icons
        draw_once(page, gfx, art, 0);
        const std::vector<std::uint32_t> bare = pixels_of(gfx);
        velk_ui_hide = 7; // plates too
        draw_once(page, gfx, art, 0);
        const std::vector<std::uint32_t> empty = pixels_of(gfx);
        for (int i = 0; i < recorded && !full.empty(); i++) {
            const velk_ui_element &e = nodes[i];
            const bool plate = e.kind == VELK_UI_PLATE;
            if (e.kind != VELK_UI_TEXT && e.kind != VELK_UI_ICON && !plate)
                continue;
            const std::vector<std::uint32_t> &a = plate ? bare : full, &b = plate ? empty : bare;
            const int x0 = e.x0 - 2 < 0 ? 0 : e.x0 - 2, y0 = e.y0 - 2 < 0 ? 0 : e.y0 - 2;
            const int x1 = e.x1 + 2 > w ? w : e.x1 + 2, y1 = e.y1 + 2 > h ? h : e.y1 + 2;
            velk_ui_ink box{w, h, 0, 0};
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++)
                    if (differs(a[static_cast<std::size_t>(y) * w + x], b[static_cast<std::size_t>(y) * w + x], plate)) {
                        box.x0 = x < box.x0 ? x : box.x0;
                        box.y0 = y < box.y0 ? y : box.y0;
                        box.x1 = x + 1 > box.x1 ? x + 1 : box.x1;
                        box.y1 = y + 1 > box.y1 ? y + 1 : box.y1;
                    }
            if (box.x1 > box.x0)
                ink[i] = box;
        }
        // Groups, last to first: the union of their children's ink.
        for (int i = count - 1; i >= recorded; i--) {
            velk_ui_ink u{0, 0, 0, 0};
            for (int c = nodes[i].first_child; c >= 0; c = nodes[c].next_sibling) {
                const velk_ui_ink &k = ink[c];
                if (k.x1 <= k.x0)
                    continue;
                if (u.x1 <= u.x0) {
                    u = k;
                    continue;
                }
                u.x0 = k.x0 < u.x0 ? k.x0 : u.x0;
                u.y0 = k.y0 < u.y0 ? k.y0 : u.y0;
                u.x1 = k.x1 > u.x1 ? k.x1 : u.x1;
                u.y1 = k.y1 > u.y1 ? k.y1 : u.y1;
            }
            ink[i] = u;
        }
    }
    velk_ui_hide = hide;
    return count;
}

void velk_ui_write_json(FILE *out, const velk_ui_element *nodes, int count, int root, int width, int height,
                        const velk_ui_ink *ink)
{
    std::fprintf(out, "{\"w\": %d, \"h\": %d, \"root\": %d, \"nodes\": [\n", width, height, root);
    for (int i = 0; i < count; i++) {
        const velk_ui_element &e = nodes[i];
        std::fprintf(out, "  {\"id\": %d, \"kind\": \"%s\", \"role\": ", i, e.kind < 6 ? g_kinds[e.kind] : "");
        json_string(out, e.role);
        std::fputs(", \"key\": ", out);
        char key[256];
        velk_ui_key(nodes, i, key, sizeof key);
        json_string(out, key);
        std::fprintf(out, ", \"row\": %d, \"box\": [%d, %d, %d, %d], \"parent\": %d", e.index, e.x0, e.y0, e.x1, e.y1,
                     e.parent);
        if (e.size) {
            const int sw = e.size & 15, sh = e.size >> 4;
            std::fprintf(out, ", \"size\": [\"%s\", \"%s\"]", sw < 5 ? g_size_names[sw] : "",
                         sh < 5 ? g_size_names[sh] : "");
        }
        if (e.first_child >= 0) {
            std::fputs(", \"children\": [", out);
            for (int c = e.first_child; c >= 0; c = nodes[c].next_sibling)
                std::fprintf(out, c == e.first_child ? "%d" : ", %d", c);
            std::fputc(']', out);
        }
        if (e.kind == VELK_UI_TARGET)
            std::fprintf(out, ", \"hit\": %d, \"index\": %d", e.value, e.aux);
        if (e.kind == VELK_UI_TEXT) {
            std::fprintf(out, ", \"font\": %d, \"pal\": %d, \"text\": ", e.value, e.aux);
            json_string(out, e.text);
        }
        if (e.flags & VELK_UI_CENTRED)
            std::fputs(", \"centred\": true", out);
        if (e.flags & VELK_UI_CUT)
            std::fputs(", \"cut\": true", out);
        if (ink && ink[i].x1 > ink[i].x0)
            std::fprintf(out, ", \"ink\": [%d, %d, %d, %d]", ink[i].x0, ink[i].y0, ink[i].x1, ink[i].y1);
        std::fputs(i + 1 < count ? "},\n" : "}\n", out);
    }
    std::fputs("]}\n", out);
}

int velk_ui_dump_main(velk_assets *assets, int argc, char **argv, velk_png_writer writer)
{
    char page_name[32] = "", tab[32] = "";
    int w = 512, h = 256, touch = 0, phone = 0, cursor = -1, lang = 0, bench = 0;
    const char *png = nullptr;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(a, "--size") == 0 && v) {
            // Two whole numbers and the x between them, nothing else.
            const char *x = std::strchr(v, 'x');
            char width[16] = "";
            if (x && x - v < static_cast<std::ptrdiff_t>(sizeof width))
                std::snprintf(width, sizeof width, "%.*s", static_cast<int>(x - v), v);
            if (!x || !velk_whole_number(width, &w) || !velk_whole_number(x + 1, &h) || w < 64 || w > 4096 ||
                h < 64 || h > 4096) {
                std::fprintf(stderr, "ui-dump: --size takes WIDTHxHEIGHT, each 64..4096, not %s\n", v);
                return 2;
            }
            i++;
        } else if (std::strcmp(a, "--touch") == 0) {
            touch = 1;
        } else if (std::strcmp(a, "--phone") == 0) {
            phone = touch = 1;
        } else if (std::strcmp(a, "--cursor") == 0 && v) {
            if (!velk_whole_number(v, &cursor) || cursor < 0 || cursor > 255) {
                std::fprintf(stderr, "ui-dump: --cursor takes a row 0..255, not %s\n", v);
                return 2;
            }
            i++;
        } else if (std::strcmp(a, "--lang") == 0 && v) {
            const char *letters = "EFGIS";
            const char *at = v[0] && !v[1] ? std::strchr(letters, v[0]) : nullptr;
            if (!at) {
                std::fprintf(stderr, "ui-dump: --lang %s is no language: E, F, G, I or S\n", v);
                return 2;
            }
            lang = static_cast<int>(at - letters);
            i++;
        } else if (std::strcmp(a, "--png") == 0 && v) {
            png = v;
            i++;
        } else if (std::strcmp(a, "--bench") == 0 && v) {
            if (!velk_whole_number(v, &bench) || bench < 1 || bench > 100000) {
                std::fprintf(stderr, "ui-dump: --bench takes a count of drawings 1..100000, not %s\n", v);
                return 2;
            }
            i++;
        } else if ((std::strcmp(a, "--disc") == 0 || std::strcmp(a, "--pack") == 0) && v) {
            i++;
        } else if (a[0] != '-' && !page_name[0]) {
            const char *colon = std::strchr(a, ':');
            const int n = colon ? static_cast<int>(colon - a) : static_cast<int>(std::strlen(a));
            std::snprintf(page_name, sizeof page_name, "%.*s", n > 31 ? 31 : n, a);
            if (colon)
                std::snprintf(tab, sizeof tab, "%.31s", colon + 1);
        }
    }
    if (!page_name[0]) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (!velk_content_ensure_default(assets)) {
        std::fputs("ui-dump: no game data\n", stderr);
        return 1;
    }
    velk_lang_set(lang);
    char missing[64];
    if (velk_lang_missing_files(assets, missing, sizeof missing)) {
        std::fprintf(stderr, "ui-dump: language %c (%s): the game data has no %s\n", velk_lang_letter(),
                     velk_lang_english_name(lang), missing);
        velk_lang_set(VELK_LANG_ENGLISH);
        return 1;
    }
    velk_tr_reload(velk_content_engine_scripts());

    velk_settings *s = velk_settings_create();
    if (phone)
        velk_settings_set_device(s, 1, 0);
    velk_settings_set_has_touch(s, touch);
    velk_padicons_set_hand(0, nullptr, touch);
    velk_icon_prefs prefs{};
    std::snprintf(prefs.brand, sizeof prefs.brand, "%s", velk_settings_icon_brand(s));
    const velk_icon_scheme scheme = velk_padicons_resolve_now(&prefs);
    velk_padicons_set_scheme(&scheme);
    velk_page_values_set_settings(s);
    velk_mods mods;
    velk_mods_default(&mods);

    velk_gfx *gfx = velk_gfx_create(w, h);
    static velk_fe_art art;
    static velk_option_page page;
    art = velk_fe_art{};
    const bool open = gfx && (velk_fe_art_load(&art, assets, gfx), velk_option_page_open(&page, page_name, &mods, nullptr));
    if (!open) {
        char names[512];
        page_names(s, names, sizeof names);
        std::fprintf(stderr, "ui-dump: page \"%s\" does not open; the pages are %s\n", page_name,
                     names[0] ? names : "(none)");
        if (gfx) {
            velk_fe_art_free(&art, gfx);
            velk_gfx_destroy(gfx);
        }
        velk_page_values_set_settings(nullptr);
        velk_settings_destroy(s);
        return 1;
    }
    if (!velk_ascifont_ready(&art.ascii_font))
        std::fputs("ui-dump: the front end's art has no ASCII font (the page is drawn plain)\n", stderr);
    int status = 0;
    if (tab[0]) {
        int found = -1;
        for (int t = 0; t < page.tab_count && found < 0; t++)
            if (std::strcmp(page.tabs[t], tab) == 0 || std::strcmp(velk_tr(page.tabs[t]), tab) == 0)
                found = t;
        if (found >= 0) {
            velk_option_page_tab(&page, found);
        } else {
            std::string tabs;
            for (int t = 0; t < page.tab_count; t++)
                tabs += (t ? ", " : "") + std::string(page.tabs[t]);
            if (tabs.empty())
                std::fprintf(stderr, "ui-dump: page \"%s\" has no tabs (\"%s\" asked for)\n", page_name, tab);
            else
                std::fprintf(stderr, "ui-dump: page \"%s\" has no tab \"%s\"; its tabs are %s\n", page_name, tab,
                             tabs.c_str());
            status = 2;
        }
    }
    if (cursor >= 0 && cursor < page.row_count) {
        page.row = cursor;
    } else if (status == 0 && cursor >= 0) {
        std::fprintf(stderr, "ui-dump: --cursor %d: page \"%s\" has rows 0..%d\n", cursor, page_name,
                     page.row_count - 1);
        status = 2;
    }

    static velk_ui_element nodes[1024];
    static velk_ui_ink ink[1024];
    int root = -1;
    // The picture goes where a screenshot may go, or nothing is dumped.
    char why[1000];
    if (status == 0 && png && !velk_shot_may_write(png, why, sizeof why)) {
        std::fprintf(stderr, "ui-dump: %s\n", why);
        status = 1;
    }
    if (status == 0) {
        const int count = velk_ui_probe_page(&page, gfx, &art, nodes, 1024, ink, &root);
        velk_ui_write_json(stdout, nodes, count, root, w, h, ink);
        std::fflush(stdout);
    }
    if (status == 0 && png && writer) {
        draw_once(&page, gfx, &art, 0);
        if (!writer(png, velk_gfx_pixels(gfx), w, h)) {
            char reason[160];
            std::fprintf(stderr, "ui-dump: cannot write %s: %s\n", png, velk_strerror(errno, reason, sizeof reason));
            status = 1;
        }
    }
    if (status == 0 && bench > 0) {
        long long best = -1;
        for (int run = 0; run < 5; run++) {
            long long total = 0;
            for (int k = 0; k < bench; k++) {
                velk_hit_begin();
                velk_gfx_begin(gfx, 0);
                const long long t0 = now_ns();
                velk_gfx_flat_begin(gfx);
                velk_option_page_draw_art(&page, gfx, &art, k);
                velk_gfx_flat_end(gfx);
                total += now_ns() - t0;
                velk_gfx_end(gfx);
            }
            best = best < 0 || total < best ? total : best;
        }
        std::fprintf(stderr, "bench: %s%s%s drawn in %.2f us\n", page_name, tab[0] ? ":" : "", tab,
                     static_cast<double>(best) / bench / 1000.0);
    }
    velk_option_page_abandon(&page);
    velk_fe_art_free(&art, gfx);
    velk_gfx_destroy(gfx);
    velk_page_values_set_settings(nullptr);
    velk_settings_destroy(s);
    return status;
}

int velk_ui_dump_command(const char *argv0, int argc, char **argv, velk_png_writer writer)
{
    velk_engine_dirs_init(argv0 ? argv0 : "");
    const char *disc = std::getenv("VELK_DISC"), *pack = std::getenv("VELK_PACK");
    for (int i = 0; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--disc") == 0)
            disc = argv[i + 1];
        else if (std::strcmp(argv[i], "--pack") == 0)
            pack = argv[i + 1];
    }
    // The game data as the game finds it: a .cue becomes its extracted
    // folder, no disc the one the game remembers.
    if (disc && !disc[0])
        disc = nullptr;
    if (pack && !pack[0])
        pack = nullptr;
    if (!velk_app_find_data(&disc, &pack)) {
        std::fprintf(stderr, "ui-dump: no game data\n");
        return 1;
    }
    velk_assets *store = pack && disc ? velk_assets_open_both(disc, pack)
                         : pack       ? velk_assets_open_pack_file(pack)
                                      : velk_assets_open(disc ? disc : "");
    velk_effect_layer_install();
    velk_fe_style_layer_install();
    const int status = velk_ui_dump_main(store, argc, argv, writer);
    velk_assets_close(store);
    return status;
}
