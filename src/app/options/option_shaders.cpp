// The "shaders" option page: headings, the off rows and one row per scene
// and screen effect, then the chosen effects' parameters as value rows.
#include "app/options/option_shaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options/option.h"
#include "gfx/shader_fx.h"
#include "util/strings.h"

namespace {

struct builder {
    velk_option_row *rows;
    int n, cap;
};

velk_option_row *add(builder *b, int kind, const char *label)
{
    if (b->n >= b->cap)
        return nullptr;
    velk_option_row *r = &b->rows[b->n++];
    std::memset(r, 0, sizeof *r);
    r->kind = static_cast<std::uint8_t>(kind);
    r->option = -1;
    velk_copy_text(r->label, sizeof r->label, label);
    return r;
}

void effect_rows(builder *b, int slot)
{
    velk_option_row *off = add(b, 2, "OFF");
    if (off) {
        std::snprintf(off->action, sizeof off->action, "%s", slot ? "shader_soff" : "shader_off");
        std::snprintf(off->text, sizeof off->text, "%s", slot ? "SCREEN OFF" : "SCENE OFF");
        off->available = 1;
        off->marked = velk_shaders_current_of(slot) == -1;
    }
    for (int i = 0; i < velk_shaders_count(); i++) {
        const velk_shader_def *d = velk_shaders_get(i);
        if (velk_shader_is_screen(d) != slot)
            continue;
        velk_option_row *r = add(b, 2, d->name);
        if (!r)
            return;
        std::snprintf(r->action, sizeof r->action, "shader_%u", static_cast<unsigned char>(i));
        r->marked = velk_shaders_current_of(slot) == i;
        r->available = !(velk_shaders_vulkan_only() && !d->spirv[0] && !d->spirv[1] && !d->spirv[2]);
    }
}

void param_rows(builder *b, int slot)
{
    const velk_shader_def *d = velk_shaders_get(velk_shaders_current_of(slot));
    if (!d || d->param_count < 1 || !add(b, 0, d->name))
        return;
    for (int i = 0; i < d->param_count; i++) {
        const velk_shader_param &p = d->params[i];
        velk_option_row *r = add(b, 1, p.label);
        if (!r)
            return;
        std::snprintf(r->name, sizeof r->name, "shader_%c%d", slot ? 'q' : 'p', i);
        r->choice_count = p.value_count;
        for (int v = 0; v < p.value_count && v < 8; v++)
            std::snprintf(r->choices[v], sizeof r->choices[v], "%s", p.value_labels[v]);
        r->available = 1;
    }
}

// The slot and parameter of a row name, or 0.
int parse(const char *name, int *slot, int *i)
{
    if (!name || std::strncmp(name, "shader_", 7) != 0 || (name[7] != 'p' && name[7] != 'q') || name[8] < '0' ||
        name[8] > '7' || name[9])
        return 0;
    *slot = name[7] == 'q';
    *i = name[8] - '0';
    return 1;
}

} // namespace

int velk_shaders_page_rows(velk_option_row *rows, int capacity, char *title, int title_size)
{
    if (title && title_size > 0)
        std::snprintf(title, static_cast<std::size_t>(title_size), "%s", "SHADERS");
    builder b{rows, 0, rows ? capacity : 0};
    if (!velk_shaders_runnable())
        add(&b, 0, velk_shaders_es2() ? "NEEDS OPENGL ES 3.0, OPENGL 3.3 OR VULKAN" : "NEEDS THE OPENGL OR VULKAN RENDERER");
    add(&b, 0, "SCENE");
    effect_rows(&b, 0);
    add(&b, 0, "SCREEN");
    effect_rows(&b, 1);
    param_rows(&b, 0);
    param_rows(&b, 1);
    return b.n;
}

int velk_shaders_page_action(const char *action)
{
    if (!action || std::strncmp(action, "shader_", 7) != 0)
        return 0;
    const char *rest = action + 7;
    if (std::strcmp(rest, "off") == 0 || std::strcmp(rest, "soff") == 0) {
        velk_shaders_choose_off(rest[0] == 's' ? 1 : 0);
        return 1;
    }
    char *end = nullptr;
    long n = std::strtol(rest, &end, 10);
    if (end == rest || *end || n < 0 || n >= velk_shaders_count())
        return 0;
    velk_shaders_choose(static_cast<int>(n));
    return 1;
}

int velk_shaders_page_value_count(const char *name, int *count)
{
    int slot, i;
    if (!parse(name, &slot, &i))
        return 0;
    const velk_shader_def *d = velk_shaders_get(velk_shaders_current_of(slot));
    *count = d && i < d->param_count ? d->params[i].value_count : 0;
    return 1;
}

int velk_shaders_page_value_get(const char *name, int *value)
{
    int slot, i;
    if (!parse(name, &slot, &i))
        return 0;
    *value = velk_shaders_param_of(slot, i);
    return 1;
}

int velk_shaders_page_value_set(const char *name, int value)
{
    int slot, i;
    if (!parse(name, &slot, &i))
        return 0;
    velk_shaders_set_param_of(slot, i, value);
    return 1;
}
