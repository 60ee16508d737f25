// The guard of the tests that need an X display: skipped where none exists,
// failed under the test command, which always gives them one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// tools/test.sh runs the suite under Xvfb and sets VELK_TEST_DISPLAY=1: there
// a missing display is a fault of the environment, and a skip would turn the
// window, event, gamepad and GPU tests off while the run stays green.
inline bool velk_test_display_required()
{
    const char *v = std::getenv("VELK_TEST_DISPLAY");
    return v && std::strcmp(v, "1") == 0;
}

inline bool velk_test_display_missing()
{
    const char *d = std::getenv("DISPLAY");
    return !d || !d[0];
}

#define VELK_NO_DISPLAY_MESSAGE "no X display (the suite runs the window tests under Xvfb)"

// Returns from the test: a skip, or a failure under the test command.
#define VELK_DISPLAY_ABSENT()                                                                                       \
    do {                                                                                                            \
        if (velk_test_display_required())                                                                           \
            FAIL() << VELK_NO_DISPLAY_MESSAGE ", yet VELK_TEST_DISPLAY=1 asks for one";                             \
        GTEST_SKIP() << VELK_NO_DISPLAY_MESSAGE;                                                                    \
    } while (0)

#define VELK_NEED_DISPLAY()                                                                                         \
    do {                                                                                                            \
        if (velk_test_display_missing())                                                                            \
            VELK_DISPLAY_ABSENT();                                                                                  \
    } while (0)
