// Starting another program (the executable again), and the system's language.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

// Starts a small shell script through the platform and learns from a file it writes how many
// arguments arrived and what the first one was. The language test instead changes the environment
// in a child process and gets its answer back as an exit code, so the test program's own
// environment stays as it was. Both need a POSIX system.
TEST(PlatformProcess, StartsAProgramWithOneArgument)
{
    velk_temp_dir dir;
    std::string script = dir.file("again.sh");
    std::string body = "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + dir.file("out.tmp") + "\"\nmv \"" +
                       dir.file("out.tmp") + "\" \"" + dir.file("out") + "\"\n";
    ASSERT_EQ(velk_write_file(script.c_str(), body.data(), body.size(), 0), 1);
    chmod(script.c_str(), 0700);

    const struct {
        const char *argument;
        const char *seen;
    } cases[] = {{"--choose-disc", "1|--choose-disc"}, {"a b; rm -rf /", "1|a b; rm -rf /"}, {nullptr, "0|"}};
    for (const auto &c : cases) {
        // The last case's answer must go first, or the wait below would take it for the new one.
        // The script's rename means a file found here is complete; the wait gives up after about
        // two seconds.
        unlink(dir.file("out").c_str());
        char err[128] = "x";
        ASSERT_EQ(velk_platform_start_process(script.c_str(), c.argument, err, sizeof err), 1);
        EXPECT_STREQ(err, "");
        std::string out;
        for (int i = 0; i < 200 && out.empty(); i++) {
            usleep(10000);
            out = velk_test_read(dir.file("out"));
        }
        // The argument arrives whole, never through a shell.
        EXPECT_EQ(out, c.seen);
    }

    char err[128] = "";
    EXPECT_EQ(velk_platform_start_process(dir.file("missing").c_str(), nullptr, err, sizeof err), 0);
    EXPECT_NE(err[0], 0);
    EXPECT_EQ(velk_platform_start_process("", nullptr, err, sizeof err), 0);
}

// LC_ALL and the others outrank LANG, so they are cleared first. Codes 10 to 12 tell failures
// apart: no language with an empty result, no language with leftover text, or an unexpected one.
int language_of(const char *lang)
{
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    setenv("LANG", lang, 1);
    char out[3] = "??";
    int ok = velk_platform_system_language(out);
    if (!ok)
        return out[0] == 0 ? 10 : 11;
    return (out[0] == 'd' && out[1] == 'e' && out[2] == 0) ? 1 : (out[0] == 'p' && out[1] == 't') ? 2 : 12;
}

TEST(PlatformProcess, SystemLanguage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(language_of("de_DE.UTF-8")), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(_exit(language_of("pt_BR")), testing::ExitedWithCode(2), "");
}

} // namespace
