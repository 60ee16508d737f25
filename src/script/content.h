// The content record's module: the loaded content's runtime Lua state, the
// script record that the host, menus, styles and effects all use.
#pragma once

struct velk_script;

// The runtime script record of the loaded content, or null.
velk_script *velk_content_runtime();
// Makes `runtime` (or null) the content's runtime record; the caller keeps
// ownership and destroys the record it replaces.
void velk_content_set_runtime(velk_script *runtime);
