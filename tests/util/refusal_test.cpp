// Refusals: a reader's message split into its file, line and reason in each
// form the readers give it; the scope naming the file for readers below a
// loader; a sink taking them (and the files opened) in place of the log; the
// log's line whole at any length, and kept for the notices.
#include "util/refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

struct taken {
    std::vector<std::string> lines, opened;
};

void take(void *user, const velk_refusal *r)
{
    static_cast<taken *>(user)->lines.push_back(std::to_string(r->level) + " " + velk_refusal_line(*r));
}

void take_opened(void *user, const char *path)
{
    static_cast<taken *>(user)->opened.emplace_back(path);
}

} // namespace

TEST(Refusal, AReadersMessageIsSplitIntoFileLineAndReason)
{
    const std::string file = "/mods/a/data/dancers/long_name.vdat";
    struct row {
        std::string message, line;
    };
    const row rows[] = {
        {file + ":7: name = A B: quote it", "content: " + file + ":7: name = A B: quote it"},
        {file + ": no [mod] section", "content: " + file + ": no [mod] section"},
        {file + " is a named pipe, not a file", "content: " + file + ": is a named pipe, not a file"},
        // Lua names a long chunk by its end.
        {"...ers/long_name.vdat:3: unexpected symbol", "content: " + file + ":3: unexpected symbol"},
        {"...other.lua:3: boom", "content: " + file + ": ...other.lua:3: boom"},
        {"attempt to load a binary chunk", "content: " + file + ": attempt to load a binary chunk"},
        {file + ":x: no line", "content: " + file + ": x: no line"},
    };
    taken t;
    const velk_refusal_sink before = velk_refusal_set_sink(velk_refusal_sink{take, nullptr, &t});
    for (const row &r : rows)
        velk_refuse_message(VELK_LOG_ERROR, "content", file.c_str(), r.message.c_str());
    velk_refusal_set_sink(before);
    ASSERT_EQ(t.lines.size(), std::size(rows));
    for (std::size_t i = 0; i < t.lines.size(); i++)
        EXPECT_EQ(t.lines[i], "3 " + rows[i].line) << rows[i].message;
}

// A reader below a loader says its refusal without knowing its file: the
// innermost scope names the file and the part; a sink set on one thread
// takes that thread's refusals and the files it opens.
TEST(Refusal, ScopesNameTheFileAndASinkTakesWhatTheLogWould)
{
    velk_temp_dir dir;
    const std::string model = dir.file("dancer.glb");
    ASSERT_TRUE(velk_write_file(model.c_str(), "glb", 3, 1));
    taken t;
    const velk_refusal_sink before = velk_refusal_set_sink(velk_refusal_sink{take, take_opened, &t});
    {
        velk_refusal_scope outer("content", "/mods/a/data/roster.vdat");
        {
            velk_refusal_scope inner("glTF dancer GLOW", model.c_str());
            velk_refuse(VELK_LOG_WARN, nullptr, nullptr, 0, "mesh %d's skin is not the rig's", 2);
            blob b{};
            ASSERT_EQ(blob_read_file(&b, model.c_str()), 1);
            blob_free(&b);
        }
        velk_refuse(VELK_LOG_ERROR, nullptr, nullptr, 4, "the code is taken");
    }
    velk_refuse(VELK_LOG_ERROR, "music", "", 0, "no file");
    velk_refusal_set_sink(before);
    const std::vector<std::string> want = {"2 glTF dancer GLOW: " + model + ": mesh 2's skin is not the rig's",
                                           "3 content: /mods/a/data/roster.vdat:4: the code is taken",
                                           "3 music: no file"};
    EXPECT_EQ(t.lines, want);
    EXPECT_EQ(t.opened, std::vector<std::string>{model});
}

// Without a sink a refusal is a log line, whole however deep its file lies,
// and an error is kept for the notices with its file, line and reason.
TEST(Refusal, TheLogsLineIsWholeAndKeptForTheNotices)
{
    const std::string deep = "/" + std::string(1500, 'd') + "/picture.png";
    const int kept = velk_refusal_count();
    velk_temp_dir dir;
    const std::string path = dir.file("run.log");
    ASSERT_NE(velk_log_to_file(path.c_str()), nullptr);
    velk_refuse(VELK_LOG_ERROR, "stage CLUB", deep.c_str(), 0, "is a PNG of palette colours");
    velk_log_to_file(nullptr);
    EXPECT_NE(velk_test_read(path).find("stage CLUB: " + deep + ": is a PNG of palette colours\n"), std::string::npos);
    ASSERT_EQ(velk_refusal_count(), kept + 1);
    char who[32], file[2048], text[64];
    int line = -1;
    ASSERT_TRUE(velk_refusal_get(kept, who, sizeof who, file, sizeof file, &line, text, sizeof text));
    EXPECT_STREQ(who, "stage CLUB");
    EXPECT_EQ(std::string(file), deep);
    EXPECT_EQ(line, 0);
    EXPECT_STREQ(text, "is a PNG of palette colours");
    EXPECT_FALSE(velk_refusal_get(kept + 1, who, sizeof who, file, sizeof file, &line, text, sizeof text));
    // A warning is logged, not kept.
    velk_refuse(VELK_LOG_WARN, "mods", "/m/mod.vdat", 2, "quote it");
    EXPECT_EQ(velk_refusal_count(), kept + 1);
}
