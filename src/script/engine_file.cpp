// The engine data lookup: every subsystem finds data/*.vdat, menus, styles
// and scripts here, the mods' files first and then the engine's own.
#include "script/engine_file.h"

#include <cstdio>

#include "script/content.h"
#include "script/mods.h"
#include "util/log.h"
#include "util/safe_path.h"

void velk_engine_file(const char *relative, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return;
    buf[0] = 0;
    if (!velk_safe_relative_name(relative)) {
        velk_log_at(VELK_LOG_WARN, "content: %.200s is not a file of the engine's folder\n",
                    relative ? relative : "(null)");
        return;
    }
    if (velk_modfiles_find(relative, buf, size) >= 0)
        return;
    std::snprintf(buf, size, "%s/%s", velk_content_engine_scripts(), relative);
}
