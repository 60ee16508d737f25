// Menu looks collected from a menu's file and its extensions, and the named
// number lists with their fall-backs to look and list layout keys.
#include "ui/look.h"

#include <cstdio>
#include <cstring>

#include "codec/vdat.h"
#include "ui/data.h"
#include "ui/layout.h"
#include "ui/menu.h"

namespace {

// The [look] key i as a list of integers; 0 when it has a word among its
// values, no value, or a name too long.
int read_entry(const vdat_file *f, int s, int i, velk_look_entry *out)
{
    *out = velk_look_entry{};
    if (!vdat_key_name(f, s, i, out->name, sizeof out->name) || !out->name[0])
        return 0;
    char full[64] = "";
    if (vdat_key_name(f, s, i, full, sizeof full) && std::strlen(full) >= sizeof out->name)
        return 0;
    const int n = vdat_key_count(f, s, i);
    if (n < 1)
        return 0;
    for (int j = 0; j < n; j++) {
        std::int64_t v = 0;
        if (vdat_key_value(f, s, i, j, &v, nullptr, 0) != VDAT_INT)
            return 0;
        if (j < VELK_LOOK_VALUES)
            out->values[j] = static_cast<std::int16_t>(v);
    }
    return 1;
}

} // namespace

void velk_look_of_menu(velk_look *look, const char *menu)
{
    *look = velk_look{};
    if (!menu)
        return;
    velk_menu_file_entry list[VELK_MENU_FILES];
    const int files = velk_menu_files(menu, list);
    for (int i = 0; i < files; i++) {
        const vdat_file *f = list[i].table;
        const int m = vdat_section(f, "menu");
        int ok = 1;
        if (m >= 0 && !velk_menu_condition(f, m, "visible", nullptr, 0, &ok))
            continue;
        if (m >= 0) {
            if (vdat_has(f, m, "look"))
                vdat_text(f, m, "look", look->name, sizeof look->name);
            if (vdat_has(f, m, "style"))
                vdat_text(f, m, "style", look->style, sizeof look->style);
        }
        for (int s = vdat_section_next(f, -1, "look"); s >= 0; s = vdat_section_next(f, s, "look")) {
            for (int k = 0; k < vdat_keys(f, s); k++) {
                velk_look_entry e;
                if (!read_entry(f, s, k, &e))
                    continue;
                int at = 0;
                while (at < look->count && std::strcmp(look->entries[at].name, e.name) != 0)
                    at++;
                if (at == look->count) {
                    if (look->count == VELK_LOOK_ENTRIES)
                        continue;
                    look->count++;
                }
                look->entries[at] = e;
            }
        }
    }
}

const std::int16_t *velk_look_opt(const velk_look *look, const char *name, int *count)
{
    if (count)
        *count = 0;
    if (!look || !name)
        return nullptr;
    for (int i = 0; i < look->count; i++)
        if (std::strcmp(look->entries[i].name, name) == 0) {
            if (count)
                *count = VELK_LOOK_VALUES;
            return look->entries[i].values;
        }
    if (!look->name[0])
        return nullptr;
    char key[64];
    if (std::snprintf(key, sizeof key, "look_%s.%s", look->name, name) >= static_cast<int>(sizeof key))
        return nullptr;
    return velk_lay_quiet(key, count);
}

const std::int16_t *velk_look_v(const velk_look *look, const char *name)
{
    const std::int16_t *v = velk_look_opt(look, name, nullptr);
    return v ? v : velk_layvf("list.%s", name ? name : "");
}
