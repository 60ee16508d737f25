// The content record's module: the runtime Lua state of the loaded content.
// The content load swaps a new runtime in only when its load succeeded.
#include "script/content.h"

namespace {

velk_script *g_runtime;

} // namespace

velk_script *velk_content_runtime()
{
    return g_runtime;
}

void velk_content_set_runtime(velk_script *runtime)
{
    g_runtime = runtime;
}
