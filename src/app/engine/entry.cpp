// The program's entry: the desktop build hands straight to the engine; the
// app flavour first maps the app's folders onto the per-user places.
#include "app/engine/engine.h"

#include <csignal>
#include <new>
#include <unistd.h>
#if VELK_APP_FLAVOUR
#include "platform/ios_setup.h"
#endif

int main(int argc, char **argv)
{
#if VELK_APP_FLAVOUR
    velk_ios_setup();
#endif
    // A write past the file size limit (ulimit -f) fails as a write and is
    // reported like a full disk, instead of the signal ending the run.
    signal(SIGXFSZ, SIG_IGN);
    // The engine's own allocations are checked where they are made; the
    // standard library's throw when memory runs out: the run ends with a
    // line and a failure status, never an abort. What was being written is
    // in a work folder or a temporary file, never in place.
    try {
        return velk_engine_main(argc, argv);
    } catch (const std::bad_alloc &) {
        static const char line[] = "rivombalatero: memory ran out: the run stops here (no half-written data is kept)\n";
        if (write(2, line, sizeof line - 1) < 0)
            return 1;
        return 1;
    }
}
