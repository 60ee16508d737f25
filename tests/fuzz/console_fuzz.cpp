// Runs any bytes as console lines, one a line, outside a battle with the
// sandbox's Lua state: no crash or overread, and every reply ends inside
// its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/console/console.h"
#include "script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static velk_console c;
    static bool ready = false;
    if (!ready) {
        velk_console_init(&c);
        c.lua = velk_script_create(nullptr, 0);
        // A small budget and memory, so that a chunk that loops or hoards
        // ends in a few milliseconds and the fuzzer goes on exploring.
        velk_script_set_call_budget(c.lua, 200000);
        velk_script_set_memory_limit(c.lua, 16u << 20);
        ready = true;
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(at, nl - at);
        char reply[512];
        std::memset(reply, 0x55, sizeof reply);
        velk_console_exec(&c, line.c_str(), reply, sizeof reply);
        if (!std::memchr(reply, 0, sizeof reply))
            abort();
        at = nl + 1;
    }
    return 0;
}
