// The mod tools' sub-commands and console hooks: findings printed one a line
// ("error: ", "warning: " or nothing before the text) and exit statuses.
#include "app/tools/mod_tool.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/console/console.h"
#include "app/engine/engine_app.h"
#include "app/engine/engine_dirs.h"
#include "app/tools/mod_load.h"
#include "extract/assets.h"
#include "extract/mods.h"
#include "gfx/shader_fx.h"
#include "model/model_check.h"
#include "script/content_models.h"
#include "script/mod_tools.h"

namespace {

void print_finding(void *user, int level, const char *text)
{
    FILE *out = static_cast<FILE *>(user);
    std::fprintf(out, "%s%s\n", level >= 3 ? "error: " : level == 2 ? "warning: " : "", text);
}

// The game data the check loads mods over: the one-shot tools' own (opened
// for the check), or the running game's.
const char *g_disc;
const char *g_pack;
velk_assets *g_data;
velk_assets *const *g_running;

// The console's check hook: the number of errors, at least 1 when the
// folder was no mod.
int console_check(const char *path, const char *scripts, velk_console_report_fn report, void *user)
{
    // The console of a running game loads the mod over the game's own data;
    // the sub-commands opened theirs before (check_clean).
    const bool borrowed = !g_data && g_running && *g_running;
    if (borrowed)
        velk_mod_load_set_data(*g_running);
    velk_mod_report rep{};
    const int ran = velk_mod_check(path, scripts, &rep, report, user);
    if (borrowed)
        velk_mod_load_set_data(nullptr);
    return !ran && rep.errors == 0 ? 1 : rep.errors;
}

// The game data a run would use: --pack or --disc given with the tool, else
// $VELK_PACK or $VELK_DISC, else the remembered disc; an image by the folder
// it is extracted into, extracted first (with its progress) as the game's
// first run does. Null when there is none, or when the data named cannot be
// had: then `why` says so (empty when none was named or remembered).
velk_assets *open_game_data(char *why, std::size_t why_size)
{
    why[0] = 0;
    const char *pack = g_pack ? g_pack : getenv("VELK_PACK");
    const char *disc = g_disc ? g_disc : getenv("VELK_DISC");
    if (pack && !pack[0])
        pack = nullptr;
    if (disc && !disc[0])
        disc = nullptr;
    const char *named = pack ? pack : disc;
    if (!velk_app_find_data(&disc, &pack)) {
        if (named)
            std::snprintf(why, why_size, "%s: no game data could be read from it (the lines above say why)", named);
        return nullptr;
    }
    velk_assets *store = pack && pack[0] ? velk_assets_open_pack_file(pack) : velk_assets_open(disc);
    if (!store)
        std::snprintf(why, why_size, "%s: the game data cannot be opened", pack && pack[0] ? pack : disc);
    return store;
}

// Findings from a level up, passed on.
struct filter {
    velk_console_report_fn report;
    void *user;
    int least;
};

void report_from(void *user, int level, const char *text)
{
    const filter *f = static_cast<const filter *>(user);
    if (level >= f->least)
        f->report(f->user, level, text);
}

void print_to(void *user, int level, const char *text)
{
    print_finding(user, level, text);
}

// The check a mod passes before it is packed or installed, by the command
// line's tools and by the console alike; 1 when it found no error. The
// tools load the mod over the game data they open; the console over the
// running game's. Findings below level `least` are not reported.
int check_clean(const char *path, velk_console_report_fn report, void *user, int least = 1)
{
    const bool own = !g_running || !*g_running;
    if (own) {
        velk_mod_tools_install();
        char why[1400];
        g_data = open_game_data(why, sizeof why);
        if (!g_data && why[0]) {
            // The game data named is not there: checked without it, the mod
            // would pass for what it was never loaded over.
            report(user, 3, why);
            return 0;
        }
        velk_mod_load_set_data(g_data);
    }
    int errors = 0;
    filter f{report, user, least};
    velk_console_mod_check(path, report_from, &f, &errors);
    if (own) {
        velk_mod_load_set_data(nullptr);
        velk_assets_close(g_data);
        g_data = nullptr;
    }
    return errors == 0;
}

// Whether `path` is a mod the install checks first: a folder, or a zip
// (anything else gets the install's own message).
bool checked_on_install(const char *path)
{
    struct stat st;
    const std::size_t n = path ? std::strlen(path) : 0;
    const bool folder = path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    return folder || (path && n > 4 && std::strcmp(path + n - 4, ".zip") == 0 && stat(path, &st) == 0 &&
                      S_ISREG(st.st_mode));
}

} // namespace

void velk_mod_tools_install(velk_assets *const *running)
{
    g_running = running;
    velk_console_hooks hooks{};
    hooks.mod_install = velk_mod_install;
    hooks.mod_pack = velk_mod_pack;
    hooks.mod_check = console_check;
    hooks.mod_admit = velk_mod_tool_admit;
    velk_console_set_hooks(&hooks);
    velk_mod_check_set_loader(velk_mod_load);
    velk_content_set_model_head_check(velk_model_check_head);
}

int velk_mod_tool_admit(const char *path, int install, int least, velk_console_report_fn report, void *user)
{
    // A mod is checked as --pack-mod checks it before it goes into the mods
    // folder: one the game would refuse, or a zip that never unpacks, stays
    // out. An install reports its warnings and errors.
    if (install && !checked_on_install(path))
        return 1;
    if (check_clean(path, report, user, least))
        return 1;
    report(user, 1, install ? "not installed: the mod has errors" : "not packed: the mod has errors");
    return 0;
}

int velk_mod_tool_check(const char *path, FILE *out)
{
    return check_clean(path, print_to, out) ? 0 : 1;
}

static void say_build(void *user, int level, const char *text)
{
    std::fprintf(static_cast<FILE *>(user), "%s%s\n", level == 0 ? "warning: " : "", text);
}

int velk_mod_tool_pack(const char *dir, const char *zip, FILE *out)
{
    if (!velk_mod_tool_admit(dir, 0, 1, print_to, out))
        return 1;
    // The mod's shader effects get their Vulkan builds before packing.
    const int built = velk_shaders_build_vulkan(nullptr, dir, say_build, out);
    if (built > 0)
        std::fprintf(out, "built %d shader effect%s for Vulkan\n", built, built == 1 ? "" : "s");
    char target[1100], err[400] = "";
    const int n = zip && zip[0] ? std::snprintf(target, sizeof target, "%s", zip)
                                : std::snprintf(target, sizeof target, "%s.zip", dir);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
        // A name cut short would be another file's.
        std::fprintf(out, "error: the zip's path is longer than %zu characters: not packed\n", sizeof target - 1);
        return 1;
    }
    const int files = velk_mod_pack(dir, target, err, sizeof err);
    if (files < 0) {
        std::fprintf(out, "error: %s\n", err);
        return 1;
    }
    std::fprintf(out, "packed %d files into %s\n", files, target);
    return 0;
}

int velk_mod_tool_install(const char *path, FILE *out)
{
    char name[128] = "", err[400] = "";
    if (!velk_mod_tool_admit(path, 1, 2, print_to, out))
        return 1;
    if (!velk_mod_install(path, velk_modfiles_root(), name, sizeof name, err, sizeof err)) {
        std::fprintf(out, "error: %s\n", err);
        return 1;
    }
    std::fprintf(out, "installed %s into %s\n", name, velk_modfiles_root());
    return 0;
}

int velk_model_tool_check(const char *path, FILE *out, const char *unit)
{
    // The height is told at the unit a dancer file would give (--unit N).
    velk_model_stand stand{1.0f, 0, false};
    if (unit) {
        char *end = nullptr;
        const double u = std::strtod(unit, &end);
        if (!unit[0] || *end || !(u > 0) || u > 3.4e38) {
            std::fprintf(out, "error: --unit: a positive number is required, not %s\n", unit);
            return 1;
        }
        stand.unit = static_cast<float>(u);
    }
    return velk_model_check(path, nullptr, 0, unit ? &stand : nullptr, print_finding, out, nullptr) ? 0 : 1;
}

int velk_mod_tool_run(int argc, char **argv, int *status)
{
    static const char *const TOOLS[] = {"--check-mod", "--pack-mod", "--install-mod", "--check-model"};
    for (int i = 1; argv && i < argc && argv[i]; i++) {
        int tool = -1;
        for (int t = 0; t < 4; t++)
            if (std::strcmp(argv[i], TOOLS[t]) == 0)
                tool = t;
        if (tool < 0)
            continue;
        const char *arg = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!arg || !arg[0]) {
            std::printf("error: %s needs %s\n", TOOLS[tool], tool == 1 ? "a mod's folder" : "a path");
            *status = 1;
            return 1;
        }
        // The engine's scripts, where a mod's modules may also come from.
        velk_engine_dirs_init(argv[0] ? argv[0] : "");
        // The game data named on the same command line.
        for (int k = 1; k + 1 < argc && argv[k + 1]; k++) {
            if (std::strcmp(argv[k], "--disc") == 0)
                g_disc = argv[k + 1];
            if (std::strcmp(argv[k], "--pack") == 0)
                g_pack = argv[k + 1];
        }
        switch (tool) {
        case 0:
            *status = velk_mod_tool_check(arg, stdout);
            break;
        case 1: {
            const char *zip = i + 2 < argc && argv[i + 2] && std::strncmp(argv[i + 2], "--", 2) != 0 ? argv[i + 2]
                                                                                                      : nullptr;
            *status = velk_mod_tool_pack(arg, zip, stdout);
            break;
        }
        case 2:
            *status = velk_mod_tool_install(arg, stdout);
            break;
        default: {
            const char *unit = nullptr;
            for (int k = 1; k + 1 < argc && argv[k + 1]; k++)
                if (std::strcmp(argv[k], "--unit") == 0)
                    unit = argv[k + 1];
            *status = velk_model_tool_check(arg, stdout, unit);
            break;
        }
        }
        std::fflush(stdout);
        return 1;
    }
    return 0;
}
