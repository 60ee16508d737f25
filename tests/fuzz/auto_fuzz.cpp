// Runs any bytes as an automation script for a few frames of a still screen:
// no crash or overread, every frame's texts end inside their fields, and
// each console line handed on is one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "script/auto.h"
#include "util/dirs.h"

namespace {

constexpr std::uint64_t FUZZ_BUDGET = 200000;
constexpr std::uint64_t FUZZ_MEMORY = 16u << 20;

std::string g_path;

void remove_scratch()
{
    unlink(g_path.c_str());
}

void check_line(void *, const char *line)
{
    if (std::strchr(line, '\n'))
        abort();
}

void check_text(void *, const char *text)
{
    if (std::strlen(text) >= sizeof(velk_auto_frame::text))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (g_path.empty()) {
        // A small budget and memory: an input that loops or hoards ends in
        // a few milliseconds, not at the engine's half a second, so that
        // the fuzzer goes on exploring.
        velk_auto_set_limits(FUZZ_BUDGET, FUZZ_MEMORY);
        char name[] = "/tmp/velk-auto-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            abort();
        close(fd);
        g_path = name;
        atexit(remove_scratch);
    }
    if (!velk_write_file(g_path.c_str(), data, size, 0))
        abort();
    if (velk_auto_start(g_path.c_str())) {
        velk_auto_view view{};
        view.screen = "title";
        velk_auto_input input{};
        input.console = check_line;
        input.text = check_text;
        for (int frame = 0; frame < 8 && velk_auto_active(); frame++) {
            view.loop = frame;
            velk_auto_frame out;
            std::memset(&out, 0x55, sizeof out);
            velk_auto_step(&view, &out);
            if (!std::memchr(out.keys, 0, sizeof out.keys) || !std::memchr(out.text, 0, sizeof out.text) ||
                !std::memchr(out.console, 0, sizeof out.console) || !std::memchr(out.shot, 0, sizeof out.shot))
                abort();
            velk_auto_apply(&out, &input);
        }
    }
    velk_auto_end();
    return 0;
}
