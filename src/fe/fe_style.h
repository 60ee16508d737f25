// Lua list styles: a look's style module draws the list painter's rows
// through velk.ui; each row's drawing is recorded once and replayed while its
// inputs and the answers it asked for stay the same.
#pragma once

struct lua_State;
struct velk_style_row_args;

// Whether styles/<name>.lua loads in the content's runtime state.
int velk_style_ready(const char *name);
// The module's integer gap; 0 when it has none.
int velk_style_gap(const char *name);
// The row unit mode the module's units function chooses: 2 or 1.
int velk_style_units(const char *name, int span, int dx, int label_w, int label_w1, int value_w, int slide_w);
// Draws one row; 1 when the style drew it, 0 when the painter must.
int velk_style_row(const char *name, const velk_style_row_args *args);
// Forgets the failed style and every recorded row.
void velk_style_reset();

// Registers velk.ui in a Lua state.
void velk_ui_api_install(lua_State *L);
// Hands the painter the style functions and the content runtime the velk.ui
// installer (once at start-up).
void velk_fe_style_layer_install();
