// The script profiler: the table of (module, hook) entries, its limits and
// the report's text.
#include "script/prof.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char HEADER[] = "module                       hook             calls         ms   us/call bytes/call";

// A sample that took `micros` and allocated `bytes`, as the token says.
void sample(const char *module, const char *hook, std::uint64_t micros, std::uint64_t bytes)
{
    // Moving the token's start back stands in for real work, so no test has to sleep. The little
    // time that really passes before the end call is added to `micros`, so times can only be
    // compared with a tolerance.
    velk_script_prof_token t = velk_script_prof_begin();
    t.start_us -= micros;
    t.start_bytes -= bytes;
    velk_script_prof_end(t, module, hook);
}

std::string report()
{
    // Each call overwrites the static buffer, but the caller gets a std::string copy, so an
    // earlier report stays valid for comparison.
    static char buf[65536];
    std::size_t n = velk_script_prof_report(buf, sizeof buf);
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

struct Prof : testing::Test {
    void SetUp() override
    {
        velk_script_prof_reset();
        velk_script_prof_set(1);
    }
    void TearDown() override
    {
        velk_script_prof_set(0);
        velk_script_prof_reset();
    }
};

} // namespace

TEST_F(Prof, OffRecordsNothing)
{
    velk_script_prof_set(0);
    EXPECT_EQ(velk_script_prof_on(), 0);
    sample("m", "h", 10, 10);
    // With no entries the report is the bare header, without a newline after it.
    EXPECT_EQ(report(), HEADER);
    // A token taken while off stays off after switching on.
    velk_script_prof_token t = velk_script_prof_begin();
    velk_script_prof_set(1);
    velk_script_prof_end(t, "m", "h");
    EXPECT_EQ(report(), HEADER);
}

TEST_F(Prof, RowsSortedByTimeWithTheirAverages)
{
    // The two samples share one row: 6000 + 4000 us make 10 ms, or 5000 us per call, and 100 bytes
    // over 2 calls make 50.
    sample("slow", "frame", 6000, 100);
    sample("slow", "frame", 4000, 0);
    sample("fast", "init", 10, 7);
    // A null module name is reported as "?".
    sample(nullptr, "draw", 500, 0);
    std::string text = report();
    ASSERT_EQ(text.rfind(std::string(HEADER) + "\n", 0), 0u) << text;
    char module[64], hook[64];
    unsigned long long calls, bytes;
    double ms, per_call;
    // sizeof counts the header's terminating null, which here makes up for the newline, so p
    // starts at the first row.
    const char *p = text.c_str() + sizeof HEADER;
    const char *expected[] = {"slow", "?", "fast"};
    for (const char *want : expected) {
        ASSERT_EQ(sscanf(p, "%63s %63s %llu %lf %lf %llu", module, hook, &calls, &ms, &per_call, &bytes), 6) << p;
        EXPECT_STREQ(module, want);
        if (std::strcmp(want, "slow") == 0) {
            EXPECT_STREQ(hook, "frame");
            EXPECT_EQ(calls, 2u);
            EXPECT_NEAR(ms, 10.0, 0.5);
            EXPECT_NEAR(per_call, 5000.0, 250.0);
            EXPECT_EQ(bytes, 50u);
        }
        const char *nl = std::strchr(p, '\n');
        // The last row has no newline, so p then moves to the end of the text.
        p = nl ? nl + 1 : p + std::strlen(p);
    }
    EXPECT_NE(text.back(), '\n');
}

TEST_F(Prof, TableLimitsAndNames)
{
    // Names are kept to 47 and 15 characters: longer ones that differ later
    // share their entry.
    std::string long_a(60, 'a'), long_b = long_a;
    // Index 55 lies past the 47 characters kept, so both names become the same key and the row
    // below must show 2 calls.
    long_b[55] = 'b';
    sample(long_a.c_str(), "a_hook_name_of_twenty", 1, 0);
    sample(long_b.c_str(), "a_hook_name_of_twenty", 1, 0);
    std::string text = report();
    char row[200];
    snprintf(row, sizeof row, "\n%-28s %-13s %8llu ", std::string(47, 'a').c_str(), "a_hook_name_of_", 2ULL);
    EXPECT_NE(text.find(row), std::string::npos) << text;

    // Starts at 1 because the long name already holds one entry; the loop fills the rest of the
    // table.
    for (int i = 1; i < VELK_SCRIPT_PROF_ENTRIES; i++)
        sample(("m" + std::to_string(i)).c_str(), "h", 1, 0);
    // A full table drops a new pair, however long it took, but still counts calls for a pair it
    // holds, as m1 shows.
    sample("one too many", "h", 1000000, 0);
    sample("m1", "h", 1, 0);
    text = report();
    EXPECT_EQ(text.find("one too many"), std::string::npos);
    snprintf(row, sizeof row, "\n%-28s %-13s %8llu ", "m1", "h", 2ULL);
    EXPECT_NE(text.find(row), std::string::npos);

    // Off and on again keeps the table; reset empties it.
    velk_script_prof_set(0);
    velk_script_prof_set(1);
    EXPECT_EQ(report(), text);
    velk_script_prof_reset();
    EXPECT_EQ(velk_script_prof_on(), 1);
    EXPECT_EQ(report(), HEADER);
}

TEST_F(Prof, ReportIsCutToTheBuffer)
{
    sample("m", "h", 1, 0);
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    // The result counts the characters written without the terminator, so 10 bytes hold 9.
    EXPECT_EQ(velk_script_prof_report(buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "module   ");
    EXPECT_EQ(velk_script_prof_report(buf, 0), 0u);
    char mid[100];
    std::size_t n = velk_script_prof_report(mid, sizeof mid);
    EXPECT_EQ(n, 99u);
    EXPECT_EQ(std::string(mid), std::string(report()).substr(0, 99));
}
