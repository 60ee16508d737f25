// The shared check of outside names before they are joined to a folder.
#include "util/safe_path.h"

#include <gtest/gtest.h>

#include <string>

TEST(SafePath, RefusesNamesThatLeaveTheFolder)
{
    struct name_case {
        std::string name;
        int safe;
    };
    const name_case cases[] = {
        {"a", 1},
        {"mods/x/tex.png", 1},
        {"dir/", 1},
        {"...;1", 1},
        {"a..b/..c", 1},
        {"./a", 1},
        {"", 0},
        {"..", 0},
        {"../x", 0},
        {"a/../../x", 0},
        {"a/..", 0},
        {"/abs", 0},
        {"a\\b", 0},
        {"..\\x", 0},
        {std::string("a\0b", 3), 0},
        {"a\nb", 0},
        {"tab\there", 0},
        {"del\x7f", 0},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velk_safe_relative_name(c.name.data(), c.name.size()), c.safe);
    }
    EXPECT_EQ(velk_safe_relative_name("a/b"), 1);
    EXPECT_EQ(velk_safe_relative_name("../b"), 0);
    EXPECT_EQ(velk_safe_relative_name(nullptr), 0);
}
