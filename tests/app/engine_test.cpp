// The engine's start: the run log in the state folder and its first line,
// and the engine's data folders beside the executable.
#include "app/engine.h"
#include "app/engine_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "script/content.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

// Runs the engine's start in this (child) process; 0 when the log is right.
int start_and_check_log(const std::string &home)
{
    velk_test_set_home(home, true);
    char arg0[] = "rivombalatero";
    char *argv[] = {arg0, nullptr};
    int status = velk_engine_main(1, argv);
    velk_log_to_file(nullptr);
    std::string log = velk_test_read(home + "/state/rivombalatero/last_run.log");
    return status == 0 && log.find("Morivane v0.2.3\n") == 0 ? 0 : 1;
}

} // namespace

TEST(Engine, StartWritesTheRunLog)
{
    velk_temp_dir home;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(start_and_check_log(home.path)), testing::ExitedWithCode(0), "Morivane v0.2.3");
}

TEST(Engine, ScriptsBesideTheExecutable)
{
    velk_engine_dirs_init("ignored");
    std::string exe = velk_exe_dir(nullptr);
    EXPECT_EQ(std::string(velk_content_engine_scripts()), exe + "../scripts");
    EXPECT_EQ(std::string(velk_engine_fonts_dir()), exe + "fonts");
}
