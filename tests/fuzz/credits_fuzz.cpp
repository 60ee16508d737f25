// Fuzz target of the credits overlay reader: any bytes give at most 256
// lines, each text terminated within its 48 bytes, and a result that says
// whether any line was read.
#include <cstdint>
#include <cstring>

#include "fe/credits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static velk_credits credits;
    int ok = velk_credits_load(&credits, data, size);
    if (ok != (credits.count > 0) || credits.count < 0 || credits.count > VELK_CREDITS_LINES)
        __builtin_trap();
    for (int i = 0; i < credits.count; i++)
        if (!std::memchr(credits.lines[i].text, 0, VELK_CREDITS_TEXT))
            __builtin_trap();
    return 0;
}
