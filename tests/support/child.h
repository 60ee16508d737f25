// Running a test case in a child process of its own, for code with
// process-wide state (caches, globals read once). The child's failed checks
// are printed to its standard error, so they show in the parent's report,
// and fail the case.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

// Runs fn with its failures collected and written to standard error; 1 when
// any failed.
template <typename F> int velk_test_child_body(F &fn)
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        fn();
    }
    int failed = 0;
    for (int i = 0; i < results.size(); i++) {
        const testing::TestPartResult &r = results.GetTestPartResult(i);
        if (!r.failed())
            continue;
        failed = 1;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    return failed;
}

// Runs fn in a child process; the case passes when all of fn's checks passed.
template <typename F> void velk_test_in_child(F fn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(velk_test_child_body(fn)), testing::ExitedWithCode(0), "");
}
