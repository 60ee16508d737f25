// Helpers of the touch pad's tests: the pad's module state as a fresh engine
// leaves it, over the engine's own data tree.
#pragma once

#include "ui/padicons.h"
#include "ui/touch.h"
#include "ui/ui_support.h"

inline void touch_fresh_state()
{
    ui_use_engine_scripts();
    velk_touch_overlay_set_controller(0, 1.0f);
    velk_touch_overlay_set_insets(0, 0, 0, 0);
    velk_touch_overlay_set_area(0);
    velk_touch_overlay_set_density(0.0f);
    velk_touch_overlay_set_blocks(nullptr);
    velk_touch_overlay_set_on_menu(0);
    velk_touch_overlay_set_confirm(256);
    velk_icon_scheme console{};
    velk_padicons_set_scheme(&console);
}
