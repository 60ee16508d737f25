// Disc import: the sample disc from its image forms into one pack per
// edition, the replace prompt, packs listed, and bad input that loses nothing.
#include "app/disc/disc_import.h"
#include "app/disc/disc_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "codec/pack.h"
#include "codec/pack_writer.h"
#include "support/disc_fixture.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

const std::string SAMPLE = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What the hooks saw.
struct hook_log {
    int answer = 1; // replace hook's answer
    std::vector<velk_pack_info> asked;
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> progress;
};

int on_replace(void *user, const velk_pack_info *existing)
{
    auto *log = static_cast<hook_log *>(user);
    log->asked.push_back(*existing);
    return log->answer;
}

void on_progress(void *user, const char *text, int done, int total)
{
    auto *log = static_cast<hook_log *>(user);
    if (log->texts.empty() || log->texts.back() != text)
        log->texts.emplace_back(text);
    log->progress.emplace_back(done, total);
}

// VELK_PACKS_DIR pointed at a folder for one scope.
struct packs_dir {
    std::string path;
    explicit packs_dir(const std::string &p) : path(p) { setenv("VELK_PACKS_DIR", p.c_str(), 1); }
    ~packs_dir() { unsetenv("VELK_PACKS_DIR"); }
};

struct import_result {
    int result;
    std::string pack;
    std::string message;
};

import_result run_import(const std::string &source, hook_log *log)
{
    velk_import_hooks hooks{on_replace, on_progress, log};
    char pack[1100] = "", message[VELK_DISC_MESSAGE] = "x";
    int r = velk_disc_import(source.c_str(), &hooks, pack, sizeof pack, message, sizeof message);
    return {r, pack, message};
}

// A small pack holding the named entries (each with its name as content).
void write_pack(const std::string &path, const std::vector<std::string> &entries)
{
    velk_pack_writer *w = velk_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    for (const std::string &e : entries)
        ASSERT_EQ(velk_pack_writer_add(w, e.c_str(), 3, e.data(), e.size(), 0), 1);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);
}

// Every entry of a pack by name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries_of(const std::string &path)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> all;
    velk_pack *p = velk_pack_open(path.c_str());
    if (!p)
        return all;
    for (int i = 0; i < velk_pack_count(p); i++) {
        std::size_t size = 0;
        unsigned char *bytes = velk_pack_get(p, velk_pack_name(p, i), &size);
        all.emplace_back(velk_pack_name(p, i), std::vector<std::uint8_t>(bytes, bytes + size));
        velk_free(bytes);
    }
    velk_pack_close(p);
    return all;
}

std::vector<std::string> leftovers(const std::string &dir)
{
    std::vector<std::string> found;
    for (const std::string &f : disc_files(dir))
        if (f.find(".part") != std::string::npos || f.find(".import") != std::string::npos ||
            f.find(".content") != std::string::npos)
            found.push_back(f);
    return found;
}

} // namespace

// The .cue, the .bin and the cooked .iso give the same pack, less what only
// raw sectors hold (songs and movies); a second import asks before replacing.
TEST(DiscImport, SampleImageFormsGiveOnePackAndAskBeforeReplacing)
{
    velk_temp_dir tmp;
    std::vector<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> packs;
    for (const char *form : {".cue", ".bin", ".iso"}) {
        std::string dir = tmp.file(std::string("packs") + form);
        packs_dir env(dir);
        hook_log log;
        import_result r = run_import(SAMPLE + form, &log);
        ASSERT_EQ(r.result, VELK_DISC_IMPORTED) << form << ": " << r.message;
        EXPECT_EQ(r.pack, dir + "/PALX_731.46.velkpak");
        EXPECT_EQ(r.message, "");
        EXPECT_TRUE(log.asked.empty());
        // A cooked image holds no movies or songs to pack: their stages pass unseen.
        std::vector<std::string> stages = {"Reading the disc", "Packing the graphics and sounds", "Packing the movies",
                                           "Packing the songs", "Finishing the pack"};
        if (std::string(form) == ".iso")
            stages = {"Reading the disc", "Packing the graphics and sounds", "Finishing the pack"};
        EXPECT_EQ(log.texts, stages) << form;
        for (std::size_t i = 1; i < log.progress.size(); i++)
            EXPECT_GE(log.progress[i].first, log.progress[i - 1].first) << form;
        EXPECT_EQ(log.progress.back(), std::make_pair(1000, 1000));
        EXPECT_TRUE(leftovers(dir).empty());
        packs.push_back(entries_of(r.pack));

        velk_pack_info info;
        ASSERT_EQ(velk_pack_info_read(r.pack.c_str(), &info), 1);
        EXPECT_EQ(info.edition, 0);
        EXPECT_EQ(info.up_to_date, 1);

        if (std::string(form) == ".cue") {
            // Again: the replace hook is asked with the pack's information;
            // keeping it returns at once with its path.
            std::vector<std::uint8_t> before = disc_read(r.pack);
            hook_log again;
            again.answer = 0;
            import_result kept = run_import(SAMPLE + form, &again);
            EXPECT_EQ(kept.result, VELK_DISC_KEPT);
            EXPECT_EQ(kept.pack, r.pack);
            ASSERT_EQ(again.asked.size(), 1u);
            EXPECT_EQ(again.asked[0].edition, 0);
            EXPECT_EQ(again.asked[0].up_to_date, 1);
            EXPECT_EQ(again.asked[0].size, before.size());
            EXPECT_EQ(again.texts, std::vector<std::string>{"Reading the disc"});
            EXPECT_TRUE(disc_read(r.pack) == before);
            EXPECT_TRUE(leftovers(dir).empty());
        }
    }
    ASSERT_FALSE(packs[0].empty());
    EXPECT_TRUE(packs[0] == packs[1]) << ".cue and .bin packs differ";
    // The cooked image's pack: every entry it has is the raw image's, and it
    // lacks only the songs and the movies.
    std::size_t j = 0;
    for (const auto &entry : packs[2]) {
        while (j < packs[0].size() && packs[0][j].first < entry.first) {
            const std::string &missing = packs[0][j].first;
            EXPECT_TRUE(missing.rfind("xa/", 0) == 0 || missing.rfind("cds/STR/", 0) == 0) << missing;
            j++;
        }
        ASSERT_LT(j, packs[0].size()) << entry.first;
        EXPECT_EQ(packs[0][j].first, entry.first);
        EXPECT_TRUE(packs[0][j].second == entry.second) << entry.first;
        j++;
    }
}

// Bad sources: each fails with its sentence, leaves no pack, part file or
// tree behind, and never touches what the player gave. Another game's image
// and an edition this build cannot play are told apart from an image that
// does not read.
TEST(DiscImport, BadSourcesFailCleanly)
{
    velk_temp_dir tmp;
    std::string packs = tmp.file("packs");
    packs_dir env(packs);
    std::vector<std::uint8_t> bin = disc_read(SAMPLE + ".bin");
    ASSERT_GT(bin.size(), 2352u * 200);

    // Another game's disc: a SYSTEM.CNF booting an executable of its own.
    std::string other = tmp.file("other");
    ASSERT_EQ(velk_make_dirs(other.c_str()), 1);
    disc_write(other + "/SYSTEM.CNF", std::vector<std::uint8_t>({'B', 'O', 'O', 'T', ' ', '=', ' ', 'c', 'd', 'r',
                                                                 'o', 'm', ':', '\\', 'O', 'T', 'H', 'R', '_', '0',
                                                                 '0', '0', '.', '0', '1', ';', '1', '\r', '\n'}));
    disc_write(other + "/OTHR_000.01", std::vector<std::uint8_t>(4096, 7));
    ASSERT_EQ(disc_run("genisoimage -quiet -o '" + tmp.file("other.iso") + "' '" + other + "'"), 0);

    // A .bin cut after 200 sectors, .cue sheets naming a missing file and a
    // file outside their folder.
    disc_write(tmp.file("cut.bin"), std::vector<std::uint8_t>(bin.begin(), bin.begin() + 2352 * 200));
    std::string cue_text = "FILE \"%s\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    auto cue = [&](const std::string &path, const std::string &file) {
        std::string text = cue_text;
        text.replace(text.find("%s"), 2, file);
        disc_write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    ASSERT_EQ(velk_make_dirs(tmp.file("sheets").c_str()), 1);
    cue(tmp.file("sheets/missing.cue"), "missing.bin");
    disc_write(tmp.file("outside.bin"), bin);
    cue(tmp.file("sheets/outside.cue"), "../outside.bin");
    cue(tmp.file("sheets/absolute.cue"), tmp.file("outside.bin"));

    // A folder without any boot executable, and a folder path that cannot be read.
    std::string no_boot = tmp.file("no_boot");
    ASSERT_EQ(velk_make_dirs((no_boot + "/STR").c_str()), 1);
    disc_write(no_boot + "/SYSTEM.CNF", std::vector<std::uint8_t>(20, 'x'));
    disc_write(tmp.file("plain"), std::vector<std::uint8_t>(10, 0));

    // A plain data disc: files, no SYSTEM.CNF.
    std::string plain_data = tmp.file("plain_data");
    ASSERT_EQ(velk_make_dirs(plain_data.c_str()), 1);
    disc_write(plain_data + "/README.TXT", std::vector<std::uint8_t>(100, 'r'));
    ASSERT_EQ(disc_run("genisoimage -quiet -o '" + tmp.file("data.iso") + "' '" + plain_data + "'"), 0);

    // The message is the window's sentence, then on a line of its own (when
    // given here) what the image is and what to do.
    struct bad_case {
        std::string source;
        std::string message;
        std::string log;
        std::string detail = "";
    } cases[] = {
        {tmp.file("other.iso"), "Not a Rivombalatero disc", "is another game's disc: its SYSTEM.CNF boots cdrom:\\OTHR_000.01;1",
         "another game's disc: its SYSTEM.CNF boots cdrom:\\OTHR_000.01;1, no edition's executable of the game"},
        {tmp.file("data.iso"), "Not a Rivombalatero disc", "data.iso is a data disc that is not the game's",
         "a data disc that is not the game's: it holds no SYSTEM.CNF"},
        {SAMPLE + "-ntsc-u.cue", "This build cannot play the NTSC-U edition", "which this build cannot play"},
        {SAMPLE + "-ja", "This build cannot play the Japanese edition", "which this build cannot play"},
        {tmp.file("cut.bin"), "Cannot read the disc image", ""},
        {tmp.file("sheets/missing.cue"), "Cannot read the disc image", ""},
        {tmp.file("sheets/outside.cue"), "Cannot read the disc image", "names a file outside its folder",
         "the cue sheet names a file outside its folder: ../outside.bin"},
        {tmp.file("sheets/absolute.cue"), "Cannot read the disc image", "names a file outside its folder"},
        {no_boot, "Not a Rivombalatero disc", ""},
        {tmp.file("plain/folder"), "Cannot read the disc image", ""},
        {tmp.file("nothing-here"), "Cannot read the disc image", ""},
    };
    for (const bad_case &c : cases) {
        std::vector<std::string> given = disc_files(tmp.path);
        std::uint32_t mark = velk_log_count();
        hook_log log;
        import_result r = run_import(c.source, &log);
        EXPECT_EQ(r.result, VELK_DISC_FAILED) << c.source;
        const std::size_t cut = r.message.find('\n');
        EXPECT_EQ(r.message.substr(0, cut), c.message) << c.source;
        if (!c.detail.empty()) {
            EXPECT_EQ(r.message.compare(cut + 1, c.detail.size(), c.detail), 0) << r.message;
        }
        if (!c.log.empty()) {
            EXPECT_EQ(velk_test_logged(mark, c.log), 1) << c.source;
        }
        EXPECT_TRUE(log.asked.empty()) << c.source;
        EXPECT_EQ(disc_files(packs), std::vector<std::string>{}) << c.source;
        EXPECT_EQ(disc_files(tmp.path), given) << c.source; // nothing added, nothing lost
    }
    EXPECT_TRUE(disc_read(tmp.file("outside.bin")) == bin);
}

// An extraction folder of an import that still runs stops an image import
// without being touched, and one that nothing owns any longer is cleared by
// the next import with a note; a declined replace stops before the disc is
// read; a failed build leaves the earlier pack as it was.
TEST(DiscImport, EarlierWorkIsNeverLost)
{
    velk_temp_dir tmp;
    std::string packs = tmp.file("packs");
    packs_dir env(packs);
    ASSERT_EQ(velk_make_dirs((packs + "/.import.tree/keep").c_str()), 1);
    disc_write(packs + "/.import.tree/keep/mine.txt", std::vector<std::uint8_t>{1, 2, 3});
    const std::string owner = std::to_string(getppid()) + " 0\n"; // a process that runs
    disc_write(packs + "/.import.tree.owner", std::vector<std::uint8_t>(owner.begin(), owner.end()));
    std::uint32_t mark = velk_log_count();
    hook_log log;
    import_result r = run_import(SAMPLE + ".bin", &log);
    EXPECT_EQ(r.result, VELK_DISC_FAILED);
    EXPECT_EQ(r.message, "Another import is running");
    EXPECT_EQ(velk_test_logged(mark, ".import.tree is in use by a running import (process " +
                                         std::to_string(getppid()) + ")"),
              1);
    EXPECT_EQ(disc_read(packs + "/.import.tree/keep/mine.txt"), (std::vector<std::uint8_t>{1, 2, 3}));
    // Without its owner the tree is a leftover (an older build's, or one
    // whose owner file was lost): the next import that extracts clears it.
    ASSERT_EQ(unlink((packs + "/.import.tree.owner").c_str()), 0);

    // An earlier PAL pack (of another content version) kept when the player says so.
    std::string pal = packs + "/PALX_731.46.velkpak";
    write_pack(pal, {"file/PALX_731.46"});
    std::vector<std::uint8_t> earlier = disc_read(pal);
    hook_log keep;
    keep.answer = 0;
    r = run_import(SAMPLE + ".cue", &keep);
    EXPECT_EQ(r.result, VELK_DISC_KEPT);
    EXPECT_EQ(r.pack, pal);
    ASSERT_EQ(keep.asked.size(), 1u);
    EXPECT_EQ(keep.asked[0].up_to_date, 0);
    EXPECT_EQ(keep.asked[0].version, -1);

    // A folder whose build fails: replacing was allowed, yet the earlier pack stays.
    std::string broken = tmp.file("broken");
    ASSERT_EQ(velk_make_dirs(broken.c_str()), 1);
    disc_write(broken + "/PALX_731.46", std::vector<std::uint8_t>(100, 0));
    hook_log replace;
    r = run_import(broken, &replace);
    EXPECT_EQ(r.result, VELK_DISC_FAILED);
    EXPECT_EQ(r.message, "The pack could not be made (the log says why)");
    EXPECT_EQ(replace.texts[1], "An unfinished import was cleared away");
    EXPECT_FALSE(exists(packs + "/.import.tree"));
    EXPECT_EQ(replace.asked.size(), 1u);
    EXPECT_TRUE(disc_read(pal) == earlier);
    EXPECT_TRUE(leftovers(packs).empty());
    EXPECT_TRUE(exists(broken + "/PALX_731.46"));
}

// A process killed while it imports leaves its extraction folder, owner
// file and part file; the next import of the same disc clears them away,
// says so, and makes a working pack.
TEST(DiscImport, KilledImportIsClearedByTheNext)
{
    velk_temp_dir tmp;
    std::string packs = tmp.file("packs");
    packs_dir env(packs);
    const std::string pack = packs + "/PALX_731.46.velkpak";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        hook_log quiet;
        run_import(SAMPLE + ".bin", &quiet);
        _exit(0);
    }
    // Killed once packing has begun (the tree is whole, the part file growing).
    bool packing = false;
    for (int i = 0; i < 6000 && !packing; i++) {
        packing = velk_test_has_temporary(pack + ".part");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(packing);
    EXPECT_TRUE(exists(packs + "/.import.tree"));
    EXPECT_TRUE(exists(packs + "/.import.tree.owner"));

    std::uint32_t mark = velk_log_count();
    hook_log log;
    import_result r = run_import(SAMPLE + ".bin", &log);
    ASSERT_EQ(r.result, VELK_DISC_IMPORTED) << r.message;
    EXPECT_EQ(r.pack, pack);
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts[1], "An unfinished import was cleared away");
    EXPECT_EQ(velk_test_logged(mark, "left by an import that did not finish (its process " + std::to_string(child) +
                                         " is no longer running)"),
              1);
    velk_pack_info info;
    ASSERT_EQ(velk_pack_info_read(pack.c_str(), &info), 1);
    EXPECT_EQ(info.up_to_date, 1);
    EXPECT_FALSE(entries_of(pack).empty());
    EXPECT_TRUE(leftovers(packs).empty());
}

TEST(DiscImport, PacksAreListedByEdition)
{
    velk_temp_dir tmp;
    std::string packs = tmp.file("packs");
    ASSERT_EQ(velk_make_dirs(packs.c_str()), 1);
    write_pack(packs + "/a.velkpak", {"file/NTSU_731.47"});
    write_pack(packs + "/b.velkpak", {"file/JPNX_731.48"});
    write_pack(packs + "/c.velkpak", {"file/PALX_731.46"});
    write_pack(packs + "/d.velkpak", {"other"});
    write_pack(packs + "/.e.velkpak", {"file/PALX_731.46"});
    disc_write(packs + "/broken.velkpak", std::vector<std::uint8_t>(100, 'V'));
    write_pack(packs + "/f.pack", {"file/PALX_731.46"});

    for (std::string dir : {packs, packs + "/"}) {
        packs_dir env(dir);
        char path[1100];
        velk_pack_path_for(1, path, sizeof path);
        EXPECT_EQ(std::string(path), packs + "/NTSU_731.47.velkpak");
        velk_pack_info infos[8];
        ASSERT_EQ(velk_packs_scan(infos, 8), 4);
        const char *names[] = {"c", "a", "b", "d"};
        int editions[] = {0, 1, 2, 3};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(std::string(infos[i].path), packs + "/" + names[i] + ".velkpak");
            EXPECT_EQ(infos[i].edition, editions[i]);
            EXPECT_EQ(infos[i].version, -1);
            EXPECT_GT(infos[i].size, 0u);
        }
        EXPECT_EQ(velk_packs_scan(infos, 2), 2); // a full array stops the scan
    }
    velk_pack_info info;
    EXPECT_EQ(velk_pack_info_read((packs + "/broken.velkpak").c_str(), &info), 0);
    EXPECT_EQ(info.edition, 3);
    EXPECT_EQ(info.version, -1);
}
