// Page rows of the option table's settings lists: the page's files read for
// their [rows] lists, then filtered, labelled and locked for this device.
#include <cstdio>
#include <cstring>

#include "app/option.h"
#include "codec/vdat.h"
#include "ui/data.h"
#include "util/hash.h"
#include "util/log.h"

namespace {

// Errors logged once a run, by their text's hash.
std::uint32_t g_logged[64];
int g_logged_count;

void log_once(const char *page, const char *name)
{
    char text[160];
    std::snprintf(text, sizeof text, "menus/%s.vdat: \"%s\" is no setting, or is listed twice", page, name);
    std::uint32_t h = velk_fnv(0x811c9dc5u, text, std::strlen(text));
    for (int i = 0; i < g_logged_count; i++)
        if (g_logged[i] == h)
            return;
    if (g_logged_count < 64)
        g_logged[g_logged_count++] = h;
    velk_log_at(VELK_LOG_ERROR, "%s\n", text);
}

void copy_text(char *dst, std::size_t size, const char *text)
{
    std::snprintf(dst, size, "%s", std::strncmp(text, "settings.", 9) == 0 ? velk_text(text) : text);
}

// Appends the [rows] lists of one file; a heading row before each list
// that names one.
int read_lists(const vdat_file *f, velk_option_row *rows, int n, int size)
{
    for (int s = vdat_section(f, "rows"); s >= 0 && n < size; s = vdat_section_next(f, s, "rows")) {
        char word[64];
        if (vdat_text(f, s, "heading", word, sizeof word) && n < size) {
            velk_option_row &h = rows[n++];
            std::memset(&h, 0, sizeof h);
            h.settings_list = 1;
            h.option = -1;
            copy_text(h.label, sizeof h.label, word);
        }
        const int count = vdat_count(f, s, "rows");
        for (int j = 0; j < count && n < size; j++) {
            if (!vdat_text_at(f, s, "rows", j, word, sizeof word))
                continue;
            velk_option_row &r = rows[n++];
            std::memset(&r, 0, sizeof r);
            r.kind = 1;
            r.settings_list = 1;
            r.available = 1;
            r.option = -1;
            std::snprintf(r.name, sizeof r.name, "%s", word);
        }
    }
    return n;
}

} // namespace

int velk_option_page_rows(const char *name, const velk_option_ctx *ctx, int all_unlocked, velk_option_row *rows,
                          char *title, int size)
{
    (void)all_unlocked;
    if (title)
        title[0] = 0;
    if (!name || !rows || size <= 0)
        return 0;
    if (size > VELK_OPTION_ROWS)
        size = VELK_OPTION_ROWS;
    velk_menu_file_entry files[VELK_MENU_FILES];
    const int nfiles = velk_menu_files(name, files);
    if (nfiles <= 0)
        return 0;
    int menu = vdat_section(files[0].table, "menu");
    char word[64];
    if (title && vdat_text(files[0].table, menu, "title", word, sizeof word))
        copy_text(title, 40, word);

    int n = 0;
    for (int i = 0; i < nfiles && n < size; i++)
        n = read_lists(files[i].table, rows, n, size);

    bool listed[VELK_OPTION_COUNT] = {};
    velk_settings *s = ctx ? ctx->edited : nullptr;
    int kept = 0;
    for (int i = 0; i < n; i++) {
        velk_option_row r = rows[i];
        if (std::strcmp(r.name, "debug_tools") == 0)
            continue;
        if (r.kind == 1) {
            const int id = velk_option_find(r.name);
            if (r.settings_list && (id < 0 || listed[id])) {
                log_once(name, r.name);
                continue;
            }
            if (id >= 0)
                listed[id] = true;
            r.option = static_cast<std::int16_t>(id);
            if (r.settings_list) {
                if (!s || velk_option_hidden(s, id))
                    continue;
                copy_text(r.label, sizeof r.label, velk_option_label(id));
                r.lock = velk_option_lock(ctx, id);
                r.available = r.lock == nullptr;
                const char *action = id == 37 ? "change_disc" : id == 36 ? "import" : id == 25 ? "touch_layout" : "";
                std::snprintf(r.action, sizeof r.action, "%s", action);
                if (id == 37)
                    copy_text(r.confirm[0], sizeof r.confirm[0], "settings.change_disc");
            }
        }
        rows[kept++] = r;
    }

    // A heading is dropped when the next row is a heading or a tab, or when it
    // heads a settings list and the next row is not from one; and at the end.
    int out = 0;
    for (int i = 0; i < kept; i++) {
        const velk_option_row &r = rows[i];
        if (r.kind == 0 && std::strcmp(name, "shaders") != 0) {
            const velk_option_row *next = i + 1 < kept ? &rows[i + 1] : nullptr;
            if (!next || next->kind == 0 || next->kind == 4 || (r.settings_list && !next->settings_list))
                continue;
        }
        rows[out++] = r;
    }
    return out;
}
