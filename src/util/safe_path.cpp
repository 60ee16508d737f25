// The shared check of outside names: absolute names, ".." components,
// backslashes (a separator elsewhere), NULs and control bytes are refused.
#include "util/safe_path.h"

int velk_safe_relative_name(const char *name, std::size_t len)
{
    if (!name || len == 0 || name[0] == '/')
        return 0;
    std::size_t part = 0; // start of the current component
    for (std::size_t i = 0; i <= len; i++) {
        unsigned char c = i < len ? static_cast<unsigned char>(name[i]) : '/';
        if (c == '/') {
            if (i - part == 2 && name[part] == '.' && name[part + 1] == '.')
                return 0;
            part = i + 1;
            continue;
        }
        if (c < 0x20 || c == 0x7f || c == '\\')
            return 0;
    }
    return 1;
}
