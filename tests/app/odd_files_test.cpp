// Every file the game reads or writes in its folders, met in each odd form a
// sync tool, another program or a mistake leaves at its name: a link to a
// file outside, a named pipe, a folder, an empty file, a read-only file.
// Whatever the form, nothing outside changes, no run waits forever (each is
// killed, and fails, past a generous limit), and the next start plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/engine_run.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

// Where each file lies under a home whose XDG folders are the home itself
// (the content tables under content/, as game_command puts them).
struct place {
    const char *name, *rel;
};
const place PLACES[] = {
    {"settings", "rivombalatero/settings.txt"},
    {"remembered slot", "rivombalatero/last"},
    {"save slot", "rivombalatero/slot0.bin"},
    {"autosave copy", "rivombalatero/slot0.bin.autosave"},
    {"log", "rivombalatero/last_run.log"},
    {"shot", "shot.png"},
    {"extracted table", "content/rules.vdat"},
    {"language table", "content/language-e/frontend.vdat"},
    {"version file", "content/version.vdat"},
    {"installed mod", "rivombalatero/mods/odd/mod.vdat"},
};

enum form { LINK, PIPE, FOLDER, EMPTY, READ_ONLY };
const char *const FORM_NAMES[] = {"a link to a file outside", "a named pipe", "a folder", "an empty file",
                                  "a read-only file"};

bool regular_with(const std::string &path, const std::string &text)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && velk_test_read(path) == text;
}

// Puts the form at the file's name; the file's own text stays in `text`
// (what a link leads to, what a read-only file holds).
bool make_form(form f, const std::string &path, const std::string &outside, const std::string &text)
{
    std::remove(path.c_str());
    switch (f) {
    case LINK:
        return velk_write_file(outside.c_str(), text.data(), text.size(), 1) &&
               symlink(outside.c_str(), path.c_str()) == 0;
    case PIPE:
        return mkfifo(path.c_str(), 0600) == 0;
    case FOLDER:
        return mkdir(path.c_str(), 0700) == 0;
    case EMPTY:
        return velk_write_file(path.c_str(), "", 0, 0);
    case READ_ONLY:
        return velk_write_file(path.c_str(), text.data(), text.size(), 0) && chmod(path.c_str(), 0444) == 0;
    }
    return false;
}

// A run's lines that show a fault of the program itself.
bool sanitizer_said(const std::string &out)
{
    return out.find("AddressSanitizer") != std::string::npos || out.find("runtime error:") != std::string::npos ||
           out.find("LeakSanitizer") != std::string::npos;
}

} // namespace

TEST(OddFiles, NoFormInTheFoldersWritesOutsideHangsOrLocksOut)
{
    // One extraction of the sample disc, with a save, a shot and a mod,
    // shared by every form.
    velk_temp_dir prepared, outside_root;
    const std::string mod = prepared.file("rivombalatero/mods/odd/mod.vdat"), mod_text = "[mod]\nname = odd\n";
    ASSERT_EQ(velk_write_file(mod.c_str(), mod_text.data(), mod_text.size(), 1), 1);
    const std::string first = velk_test_run(
        game_command(prepared.path, {"--frames", "3", "--shot", prepared.file("shot.png")}) + " 2>&1; echo status=$?");
    ASSERT_NE(first.find("status=0"), std::string::npos) << first;
    std::vector<std::string> texts;
    for (const place &p : PLACES) {
        texts.push_back(velk_test_read(prepared.file(p.rel)));
        ASSERT_FALSE(texts.back().empty()) << p.name << " was not written by the first run";
    }

    // Each form at every file's name at once, in a copy of its own; the
    // forms run side by side, each run killed (status 137) past 60 seconds.
    constexpr int FORMS = 5;
    velk_temp_dir homes[FORMS];
    std::string script;
    for (int f = 0; f < FORMS; f++) {
        const std::string &home = homes[f].path;
        ASSERT_EQ(velk_test_run("cp -a '" + prepared.path + "/.' '" + home + "'"), "");
        for (std::size_t i = 0; i < std::size(PLACES); i++)
            ASSERT_TRUE(make_form(static_cast<form>(f), home + "/" + PLACES[i].rel,
                                  outside_root.file(std::to_string(f) + "-" + std::to_string(i)), texts[i]))
                << PLACES[i].name << " as " << FORM_NAMES[f];
        // The shot is asked for by the first run only: a name the game
        // refuses to write over stays refused.
        script += "( " + game_command(home, {"--frames", "3", "--shot", home + "/shot.png"}, 60) + " > '" + home +
                  "/run1.txt' 2>&1; echo $? > '" + home + "/status1'; " + game_command(home, {"--frames", "3"}, 60) +
                  " > '" + home + "/run2.txt' 2>&1; echo $? > '" + home + "/status2' ) & ";
    }
    velk_test_run(script + "wait");

    for (int f = 0; f < FORMS; f++) {
        SCOPED_TRACE(FORM_NAMES[f]);
        const std::string &home = homes[f].path;
        const std::string run1 = velk_test_read(home + "/run1.txt"), run2 = velk_test_read(home + "/run2.txt");
        EXPECT_NE(velk_test_read(home + "/status1"), "137\n") << "the first run was killed:\n" << run1;
        EXPECT_FALSE(sanitizer_said(run1)) << run1;
        EXPECT_EQ(velk_test_read(home + "/status2"), "0\n") << "the next start did not play:\n" << run1 << run2;
        EXPECT_FALSE(sanitizer_said(run2)) << run2;
        for (std::size_t i = 0; i < std::size(PLACES); i++) {
            const std::string path = home + "/" + PLACES[i].rel;
            if (f == LINK) {
                EXPECT_TRUE(regular_with(outside_root.file(std::to_string(f) + "-" + std::to_string(i)), texts[i]))
                    << "the file outside that " << PLACES[i].name << " led to changed";
            }
            // The player's own read-only files are kept as they are.
            const std::string name = PLACES[i].name;
            if (f == READ_ONLY && (name == "settings" || name == "save slot")) {
                struct stat st;
                ASSERT_EQ(stat(path.c_str(), &st), 0) << name;
                EXPECT_EQ(st.st_mode & 0777, 0444u) << name;
                EXPECT_EQ(velk_test_read(path), texts[i]) << name;
            }
        }
    }
}
