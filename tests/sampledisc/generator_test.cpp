// The generator: a second run writes the same bytes as the build's, and the
// disc stays within tens of megabytes in each of its three forms.
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include "sampledisc/manifest_fixture.h"
#include "support/temp_dir.h"

namespace {

// Every regular file under a folder: relative path -> size.
void sizes(const std::string &root, std::map<std::string, std::uint64_t> *out)
{
    for (const std::string &path : disc_files(root)) {
        struct stat st;
        if (stat((root + "/" + path).c_str(), &st) == 0)
            (*out)[path] = static_cast<std::uint64_t>(st.st_size);
    }
}

} // namespace

TEST(Generator, TwoRunsWriteTheSameBytes)
{
    velk_temp_dir tmp;
    ASSERT_EQ(disc_run(std::string("'") + VELK_SAMPLEDISC_GEN + "' '" + tmp.file("disc") + "'"), 0);
    std::map<std::string, std::uint64_t> ours, again;
    sizes(sdt::dir(), &ours);
    sizes(tmp.file("disc"), &again);
    // The engine keeps the game data it extracts from a disc folder in
    // "scripts/" beside it (written in "scripts.work/" under "scripts.lock"):
    // other tests running on the build's disc fill it while this one runs,
    // and it is none of the generator's output.
    std::erase_if(ours, [](const auto &entry) { return entry.first.rfind("scripts", 0) == 0; });
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(ours.size(), again.size());
    std::uint64_t total = 0;
    for (const auto &[path, size] : again) {
        const auto it = ours.find(path);
        ASSERT_NE(it, ours.end()) << path;
        ASSERT_EQ(it->second, size) << path;
        EXPECT_TRUE(disc_read(sdt::dir() + "/" + path) == disc_read(tmp.file("disc/" + path))) << path;
        total += size;
    }
    // The songs are long enough for a round each (one for the whole
    // tutorial); the three forms together hold them three times, and the
    // four further languages' copies of the dancers' (with their loading
    // pictures), stages' and common archives too.
    EXPECT_LT(total, 352u << 20) << "the disc's forms together";
}
