// The one check every name from outside (disc images, packs, zip archives,
// mods) passes before it is joined to a folder: nothing may land outside it.
#pragma once

#include <cstddef>
#include <cstring>

// 1 when the first `len` bytes of `name` are a relative name that stays inside
// the folder it is joined to: not empty, not absolute ('/' first), no ".."
// component, no backslash, no NUL and no control character (below 0x20, 0x7f).
int velk_safe_relative_name(const char *name, std::size_t len);

// The same for a NUL-terminated name (null is not safe).
inline int velk_safe_relative_name(const char *name)
{
    return name ? velk_safe_relative_name(name, strlen(name)) : 0;
}
