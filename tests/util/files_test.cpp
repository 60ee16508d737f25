// Allocation, hashing, whole files, the atomic replace, the text sink and the
// string helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "support/fifo_guard.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/file_record.h"
#include "util/hash.h"
#include "util/mem.h"
#include "util/sink.h"
#include "util/strings.h"

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder that hold ".tmp" (an atomic writer's temporaries),
// joined by spaces.
std::string temporaries(const std::string &dir)
{
    std::string names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::strstr(e->d_name, ".tmp"))
                names += (names.empty() ? "" : " ") + std::string(e->d_name);
        closedir(d);
    }
    return names;
}

// Published FNV-1a vectors (the reference implementation's test suite).
struct fnv_case {
    const char *text;
    std::uint32_t h32;
    std::uint64_t h64;
};

const fnv_case FNV_CASES[] = {
    {"", 0x811c9dc5u, 0xcbf29ce484222325ull},
    {"a", 0xe40c292cu, 0xaf63dc4c8601ec8cull},
    {"b", 0xe70c2de5u, 0xaf63df4c8601f1a5ull},
    {"foobar", 0xbf9cf968u, 0x85944171f73967e8ull},
    {"abc", 0x1a47e90bu, 0xe71fa2190541574bull},
};

} // namespace

TEST(Memory, ZeroSizedRequestsAreValid)
{
    void *p = velk_alloc(0);
    ASSERT_NE(p, nullptr);
    p = velk_realloc(p, 0);
    ASSERT_NE(p, nullptr);
    velk_free(p);
    unsigned char *z = static_cast<unsigned char *>(velk_calloc(0, 0));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[0], 0);
    velk_free(z);
    velk_free(nullptr);
}

TEST(Hash, PublishedVectors)
{
    for (const fnv_case &c : FNV_CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velk_fnv(VELK_FNV32_BASIS, c.text, strlen(c.text)), c.h32);
        EXPECT_EQ(velk_fnv64(VELK_FNV64_BASIS, c.text, strlen(c.text)), c.h64);
        velk_sink s;
        velk_sink_init(&s, nullptr);
        velk_sink_write(&s, c.text, strlen(c.text));
        EXPECT_EQ(s.hash, c.h64);
        EXPECT_EQ(s.ok, 1);
    }
    // Chained fields hash like one run of bytes; null data changes nothing.
    std::uint32_t h = velk_fnv(VELK_FNV32_BASIS, "foo", 3);
    EXPECT_EQ(velk_fnv(h, "bar", 3), 0xbf9cf968u);
    EXPECT_EQ(velk_fnv(h, nullptr, 3), h);
}

TEST(Blob, ReadsWholeFiles)
{
    velk_temp_dir tmp;
    std::string empty = tmp.file("empty");
    ASSERT_EQ(velk_write_file(empty.c_str(), nullptr, 0, 0), 1);
    blob b{};
    ASSERT_EQ(blob_read_file(&b, empty.c_str()), 1);
    EXPECT_EQ(b.length, 0u);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.data[0], 0);
    blob_free(&b);
    EXPECT_EQ(b.data, nullptr);

    std::string bin = tmp.file("bin");
    const char bytes[] = {'x', 0, 'y'};
    ASSERT_EQ(velk_write_file(bin.c_str(), bytes, 3, 0), 1);
    ASSERT_EQ(blob_read_file(&b, bin.c_str()), 1);
    ASSERT_EQ(b.length, 3u);
    EXPECT_EQ(memcmp(b.data, bytes, 3), 0);
    EXPECT_EQ(b.data[3], 0);
    blob_free(&b);

    blob untouched{reinterpret_cast<unsigned char *>(1), 7};
    EXPECT_EQ(blob_read_file(&untouched, tmp.file("missing").c_str()), 0);
    EXPECT_EQ(untouched.length, 7u);
    EXPECT_EQ(blob_read_file(&untouched, tmp.path.c_str()), 0); // a folder
    EXPECT_EQ(untouched.length, 7u);
    blob_free(nullptr);
}

// Only regular files open to read: a folder, a named pipe (never opened, so
// nothing waits for its writer), a device and a missing path are refused
// with what they are; a link to a file opens it. Whole-file reads refuse
// the same.
TEST(Blob, OnlyRegularFilesOpen)
{
    velk_temp_dir tmp;
    const std::string file = tmp.file("file"), link_to_file = tmp.file("link");
    ASSERT_EQ(velk_write_file(file.c_str(), "abc", 3, 0), 1);
    ASSERT_EQ(symlink(file.c_str(), link_to_file.c_str()), 0);
    velk_fifo_guard pipe(tmp.file("pipe"));
    ASSERT_TRUE(pipe.made);
    struct row {
        std::string path;
        const char *kind; // null: opens
        int err;
    };
    const row rows[] = {
        {file, nullptr, 0},
        {link_to_file, nullptr, 0},
        {tmp.path, "a folder", EISDIR},
        {pipe.path, "a named pipe", EINVAL},
        {"/dev/null", "a device", EINVAL},
        {tmp.file("missing"), nullptr, ENOENT},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        const char *kind = "unset";
        errno = 0;
        const int fd = velk_open_file(r.path.c_str(), &kind);
        EXPECT_EQ(kind ? std::string(kind) : "", r.kind ? r.kind : "");
        const char *said = velk_file_kind(r.path.c_str());
        EXPECT_EQ(said ? std::string(said) : "", r.kind ? r.kind : "");
        blob b{};
        const bool opens = !r.kind && r.err == 0;
        EXPECT_EQ(blob_read_file(&b, r.path.c_str()), opens ? 1 : 0);
        blob_free(&b);
        if (!opens) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, r.err);
            EXPECT_EQ(velk_fopen_file(r.path.c_str(), nullptr), nullptr);
            continue;
        }
        ASSERT_GE(fd, 0);
        char got[4] = {};
        EXPECT_EQ(read(fd, got, sizeof got), 3); // reads wait as usual: the descriptor does not stay non-blocking
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
        FILE *f = velk_fopen_file(r.path.c_str(), nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fgetc(f), 'a');
        fclose(f);
    }
    EXPECT_FALSE(pipe.was_opened());
}

// Every way an atomic save can fail leaves the previous file whole and no
// temporary behind: a write error, a failed flush (a full disc), a failed
// sync, a failed rename, and a caller that says not to commit.
TEST(Atomic, FailureAtEachStepKeepsTheOldFile)
{
    velk_temp_dir tmp;
    std::string target = tmp.file("slot0.bin");
    std::string tmpname = target + ".tmp";
    auto reset = [&] { ASSERT_EQ(velk_write_file(target.c_str(), "old", 3, 0), 1); };
    char buf[1200];

    // Success: the temporary is a name of its own beside the target.
    reset();
    FILE *f = velk_atomic_open(target.c_str(), buf, sizeof buf, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(buf).rfind(target + ".tmp-", 0), 0u) << buf;
    fputs("new", f);
    EXPECT_EQ(velk_atomic_close(f, buf, target.c_str(), 1), 1);
    EXPECT_EQ(velk_test_read(target), "new");
    EXPECT_EQ(temporaries(tmp.path), "");

    // The caller's writes failed: commit 0.
    reset();
    f = velk_atomic_open(target.c_str(), buf, sizeof buf, "wb");
    fputs("half", f);
    EXPECT_EQ(velk_atomic_close(f, buf, target.c_str(), 0), 0);
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(velk_test_read(target), "old");
    EXPECT_EQ(temporaries(tmp.path), "");

    // The stream reports an error (a write on a stream opened for reading).
    reset();
    f = velk_atomic_open(target.c_str(), buf, sizeof buf, "wb");
    fclose(f);
    f = fopen(buf, "rb");
    fputc('x', f);
    ASSERT_TRUE(ferror(f));
    EXPECT_EQ(velk_atomic_close(f, buf, target.c_str(), 1), 0);
    EXPECT_EQ(velk_test_read(target), "old");
    EXPECT_EQ(temporaries(tmp.path), "");

    // The flush fails as on a full disc.
    reset();
    velk_atomic_test_fail(target.c_str(), ENOSPC, 1);
    f = velk_atomic_open(target.c_str(), buf, sizeof buf, "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    EXPECT_EQ(velk_atomic_close(f, buf, target.c_str(), 1), 0);
    EXPECT_EQ(errno, ENOSPC); // the reason reaches the caller's message
    EXPECT_EQ(velk_test_read(target), "old");
    EXPECT_EQ(temporaries(tmp.path), "");

    // The sync fails: a pipe cannot be synchronised.
    reset();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(velk_write_file(tmpname.c_str(), "", 0, 0), 1);
    f = fdopen(fds[1], "w");
    EXPECT_EQ(velk_atomic_close(f, tmpname.c_str(), target.c_str(), 1), 0);
    close(fds[0]);
    EXPECT_EQ(velk_test_read(target), "old");
    EXPECT_EQ(temporaries(tmp.path), "");

    // The rename fails: the target is a folder.
    std::string folder = tmp.file("folder");
    ASSERT_EQ(velk_make_dirs(folder.c_str()), 1);
    f = velk_atomic_open(folder.c_str(), buf, sizeof buf, "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    EXPECT_EQ(velk_atomic_close(f, buf, folder.c_str(), 1), 0);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(temporaries(tmp.path), "");

    // A name that does not fit the caller's buffer opens nothing.
    char small[8];
    EXPECT_EQ(velk_atomic_open(target.c_str(), small, sizeof small, "wb"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

// The failure tests ask for fails the writes of one path as the system
// would (mid-stream, through the caller's own writes), as often as asked:
// each leaves the old file and no ".tmp", the whole-buffer writer and a
// large stream alike; the next write of the path goes through.
TEST(Atomic, AFailureAskedForFailsLikeAFullDisk)
{
    velk_temp_dir tmp;
    const std::string target = tmp.file("shot.png"), other = tmp.file("other.png");
    ASSERT_EQ(velk_write_file(target.c_str(), "old", 3, 0), 1);
    velk_atomic_test_fail(target.c_str(), ENOSPC, 2);
    EXPECT_EQ(velk_atomic_write_file(target.c_str(), "new", 3), 0);
    EXPECT_EQ(errno, ENOSPC);
    char buf[1200];
    FILE *f = velk_atomic_open(target.c_str(), buf, sizeof buf, "wb");
    ASSERT_NE(f, nullptr);
    const std::string big(300000, 'x'); // past the stream's buffer: the write itself fails
    EXPECT_NE(fwrite(big.data(), 1, big.size(), f), big.size());
    EXPECT_EQ(velk_atomic_close(f, buf, target.c_str(), 0), 0);
    EXPECT_EQ(errno, ENOSPC); // the stream's failure, not the caller's "no"
    EXPECT_EQ(velk_test_read(target), "old");
    EXPECT_EQ(temporaries(tmp.path), "");
    // Another path and the next write of this one go through.
    EXPECT_EQ(velk_atomic_write_file(other.c_str(), "o", 1), 1);
    EXPECT_EQ(velk_atomic_write_file(target.c_str(), big.data(), big.size()), 1);
    EXPECT_EQ(velk_test_read(target), big);
    // Two paths at once, one as a read-only folder; all turned off by a
    // null path.
    velk_atomic_test_fail(other.c_str(), EROFS, 5);
    velk_atomic_test_fail(target.c_str(), ENOSPC, 5);
    EXPECT_EQ(velk_atomic_write_file(other.c_str(), "p", 1), 0);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(velk_atomic_write_file(target.c_str(), "p", 1), 0);
    EXPECT_EQ(errno, ENOSPC);
    velk_atomic_test_fail(nullptr, 0, 0);
    EXPECT_EQ(velk_atomic_write_file(other.c_str(), "p", 1), 1);
    EXPECT_EQ(velk_atomic_write_file(target.c_str(), "p", 1), 1);
    EXPECT_EQ(velk_test_read(other), "p");
}

TEST(Atomic, ReplaceFile)
{
    velk_temp_dir tmp;
    std::string from = tmp.file("a.part"), to = tmp.file("a");
    ASSERT_EQ(velk_write_file(from.c_str(), "p", 1, 0), 1);
    EXPECT_EQ(velk_replace_file(from.c_str(), to.c_str()), 1);
    EXPECT_EQ(velk_test_read(to), "p");
    EXPECT_EQ(velk_replace_file(from.c_str(), to.c_str()), 0);
}

// A save survives a power cut only once the folder holding the renamed entry
// is synchronised too. strace, the oracle, shows the system calls of this
// very case run again in a child: after each rename, the folder opened and
// synchronised.
TEST(Atomic, TheFolderIsSyncedAfterTheRename)
{
    if (const char *traced = getenv("VELK_TEST_TRACED_SAVE")) {
        std::string target = traced;
        char tmp[1200];
        FILE *f = velk_atomic_open(target.c_str(), tmp, sizeof tmp, "wb");
        ASSERT_NE(f, nullptr);
        fputs("new", f);
        EXPECT_EQ(velk_atomic_close(f, tmp, target.c_str(), 1), 1);
        ASSERT_EQ(velk_write_file((target + ".part").c_str(), "p", 1, 0), 1);
        EXPECT_EQ(velk_replace_file((target + ".part").c_str(), (target + ".moved").c_str()), 1);
        return;
    }
    if (velk_test_run("command -v strace").empty())
        GTEST_SKIP() << "strace is not installed";
    velk_temp_dir tmp;
    std::string target = tmp.file("slot0.bin"), trace = tmp.file("trace.txt");
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The leak checker cannot run under another tracer.
    std::string cmd = "VELK_TEST_TRACED_SAVE='" + target + "' ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" +
                      trace + "' -e trace=openat,rename,fsync '" + self +
                      "' --gtest_filter=Atomic.TheFolderIsSyncedAfterTheRename >/dev/null 2>&1";
    int status = -1;
    velk_test_run(cmd, &status);
    ASSERT_EQ(status, 0) << cmd;
    std::vector<std::string> calls;
    {
        std::istringstream in(velk_test_read(trace));
        std::string line;
        while (std::getline(in, line)) {
            // Without the process id, and strace's alignment blanks.
            std::string call;
            for (char c : line.substr(line.find(' ') + 1))
                if (c != ' ' || (!call.empty() && call.back() != ' '))
                    call += c;
            calls.push_back(call);
        }
    }
    // The temporary's name is the writer's own ("<target>.tmp-<process>-<call>").
    const std::string renames[][2] = {{"rename(\"" + target + ".tmp-", "\", \"" + target + "\") = 0"},
                                      {"rename(\"" + target + ".part", "\", \"" + target + ".moved\") = 0"}};
    for (const auto &rename_call : renames) {
        auto is_it = [&](const std::string &c) {
            return c.rfind(rename_call[0], 0) == 0 && c.size() >= rename_call[1].size() &&
                   c.compare(c.size() - rename_call[1].size(), rename_call[1].size(), rename_call[1]) == 0;
        };
        std::size_t i = 0;
        while (i < calls.size() && !is_it(calls[i]))
            i++;
        ASSERT_LT(i, calls.size()) << "no " << rename_call[0] << "..." << rename_call[1] << " in\n"
                                   << velk_test_read(trace);
        const std::string open_dir = "openat(AT_FDCWD, \"" + tmp.path + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = ";
        ASSERT_LT(i + 2, calls.size()) << velk_test_read(trace);
        ASSERT_EQ(calls[i + 1].rfind(open_dir, 0), 0u) << calls[i + 1];
        std::string fd = calls[i + 1].substr(open_dir.size());
        EXPECT_EQ(calls[i + 2], "fsync(" + fd + ") = 0");
    }
}

TEST(Sink, WritesAndFingerprints)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("out.txt");
    FILE *f = fopen(path.c_str(), "w");
    velk_sink s;
    velk_sink_init(&s, f);
    EXPECT_EQ(velk_sink_printf(&s, "key %d\n", 42), 7);
    fclose(f);
    EXPECT_EQ(velk_test_read(path), "key 42\n");
    EXPECT_EQ(s.hash, velk_fnv64(VELK_FNV64_BASIS, "key 42\n", 7));

    // Only the first 511 characters of a long text are written and hashed.
    std::string longer(600, 'q');
    velk_sink h;
    velk_sink_init(&h, nullptr);
    EXPECT_EQ(velk_sink_printf(&h, "%s", longer.c_str()), 600);
    EXPECT_EQ(h.hash, velk_fnv64(VELK_FNV64_BASIS, longer.data(), 511));

    // A short write clears ok.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    setvbuf(full, nullptr, _IONBF, 0);
    velk_sink bad;
    velk_sink_init(&bad, full);
    velk_sink_write(&bad, "x", 1);
    EXPECT_EQ(bad.ok, 0);
    fclose(full);
}

TEST(Strings, Tokenizer)
{
    char text[] = ",,a,,b";
    char *cursor = nullptr;
    EXPECT_STREQ(velk_strtok(text, ",", &cursor), "a");
    EXPECT_STREQ(velk_strtok(nullptr, ",", &cursor), "b");
    EXPECT_EQ(velk_strtok(nullptr, ",", &cursor), nullptr);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(velk_strtok(nullptr, ",", &cursor), nullptr);

    char words[] = "  one two";
    EXPECT_STREQ(velk_strtok(words, " ", &cursor), "one");
    EXPECT_STREQ(cursor, "two");
}

TEST(Strings, ErrorText)
{
    char buf[128];
    EXPECT_STREQ(velk_strerror(ENOENT, buf, sizeof buf), strerror(ENOENT));
    EXPECT_STREQ(velk_strerror(99999, buf, sizeof buf), "error 99999");
    char tiny[6];
    velk_strerror(ENOENT, tiny, sizeof tiny);
    EXPECT_EQ(strlen(tiny), 5u);
    EXPECT_EQ(velk_strerror(ENOENT, nullptr, 0), nullptr);
}

// Whatever stands at a name the writers use (a link to a file outside, a
// named pipe, a folder) is never written through or waited on: the atomic
// writer's temporaries are names of its own, created exclusively, and the
// rename replaces a link at the target itself; a file of the game's making
// refuses a link or pipe at its name. The file outside stays as it was.
TEST(Files, NoLinkOrPipeAtAWritersNameIsFollowed)
{
    velk_temp_dir tmp;
    const std::string outside = tmp.file("outside"), target = tmp.file("settings.txt");
    ASSERT_EQ(velk_write_file(outside.c_str(), "mine", 4, 0), 1);
    auto outside_kept = [&] {
        struct stat st;
        return lstat(outside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && velk_test_read(outside) == "mine";
    };

    // A link at the name an older writer used for its temporary.
    ASSERT_EQ(symlink(outside.c_str(), (target + ".tmp").c_str()), 0);
    EXPECT_EQ(velk_atomic_write_file(target.c_str(), "new", 3), 1);
    EXPECT_EQ(velk_test_read(target), "new");
    EXPECT_TRUE(outside_kept());
    EXPECT_EQ(velk_odd_kind((target + ".tmp").c_str()), std::string("a link"));

    // A link at the target: the link is replaced by the new file.
    const std::string shot = tmp.file("shot.png");
    ASSERT_EQ(symlink(outside.c_str(), shot.c_str()), 0);
    EXPECT_EQ(velk_atomic_write_file(shot.c_str(), "png", 3), 1);
    EXPECT_EQ(velk_odd_kind(shot.c_str()), nullptr);
    EXPECT_EQ(velk_test_read(shot), "png");
    EXPECT_TRUE(outside_kept());

    // A file of the game's making (a log, an extracted table) over each odd
    // form: refused at once, nothing written anywhere.
    struct form {
        const char *name;
        int (*make)(const std::string &path, const std::string &outside);
        int err;
    } const FORMS[] = {
        {"link", [](const std::string &p, const std::string &o) { return symlink(o.c_str(), p.c_str()); }, ELOOP},
        {"pipe", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0600); }, ENXIO},
        {"folder", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0700); }, EISDIR},
    };
    for (const form &f : FORMS) {
        const std::string path = tmp.file(std::string("table-") + f.name);
        ASSERT_EQ(f.make(path, outside), 0) << f.name;
        errno = 0;
        EXPECT_EQ(velk_create_file(path.c_str()), -1) << f.name;
        EXPECT_EQ(errno, f.err) << f.name;
        EXPECT_EQ(velk_write_file(path.c_str(), "x", 1, 0), 0) << f.name;
        EXPECT_EQ(velk_fappend_file(path.c_str()), nullptr) << f.name;
        EXPECT_TRUE(outside_kept()) << f.name;
    }
    // A regular file is written from its start.
    const std::string table = tmp.file("table");
    ASSERT_EQ(velk_write_file(table.c_str(), "longer text", 11, 0), 1);
    ASSERT_EQ(velk_write_file(table.c_str(), "short", 5, 0), 1);
    EXPECT_EQ(velk_test_read(table), "short");
}

// A settings file the player made a link to a file of theirs (a dotfiles
// folder) is written through, atomically in that file's folder, and stays a
// link; a link that leads nowhere or to a folder is not followed.
TEST(Files, ThePlayersOwnLinkIsWrittenThrough)
{
    velk_temp_dir tmp;
    ASSERT_EQ(velk_make_dirs(tmp.file("dotfiles").c_str()), 1);
    const std::string real = tmp.file("dotfiles/settings.txt"), link = tmp.file("settings.txt");
    ASSERT_EQ(velk_write_file(real.c_str(), "old", 3, 0), 1);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    char buf[4096];
    const char *to = velk_write_target(link.c_str(), buf, sizeof buf);
    ASSERT_EQ(velk_atomic_write_file(to, "new", 3), 1);
    EXPECT_EQ(velk_odd_kind(link.c_str()), std::string("a link"));
    EXPECT_EQ(velk_test_read(real), "new");
    EXPECT_EQ(temporaries(tmp.file("dotfiles")), "");

    const std::string dangling = tmp.file("dangling"), to_folder = tmp.file("to-folder");
    ASSERT_EQ(symlink(tmp.file("nothing").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("dotfiles").c_str(), to_folder.c_str()), 0);
    for (const std::string &p : {dangling, to_folder, tmp.file("plain")})
        EXPECT_EQ(velk_write_target(p.c_str(), buf, sizeof buf), p.c_str()) << p;
}

// Two processes saving one file at once each write a temporary of their
// own: every save succeeds and the file is always one of them whole.
TEST(Atomic, TwoProcessesSavingAtOnceBothEndWhole)
{
    velk_temp_dir tmp;
    const std::string target = tmp.file("slot0.bin");
    const std::string a(100000, 'a'), b(100000, 'b');
    pid_t pids[2];
    for (int i = 0; i < 2; i++) {
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            const std::string &mine = i ? b : a;
            int failed = 0;
            for (int n = 0; n < 150; n++)
                failed += !velk_atomic_write_file(target.c_str(), mine.data(), mine.size());
            _exit(failed ? 1 : 0);
        }
    }
    for (pid_t pid : pids) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    const std::string end = velk_test_read(target);
    EXPECT_TRUE(end == a || end == b) << end.size();
    EXPECT_EQ(temporaries(tmp.path), "");
}

// The next start clears what saves that did not finish left: temporaries of
// processes that ended and the names older builds used, never those of a
// live process, a folder, or the files themselves.
TEST(Atomic, LeftoversOfEndedProcessesAreCleared)
{
    velk_temp_dir tmp;
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = "slot0.bin.tmp-" + std::to_string(gone) + "-3";
    const std::string live = "slot0.bin.tmp-" + std::to_string(getpid()) + "-1";
    for (const std::string &n : {dead, dead + ".keys", live, std::string("slot0.bin"), std::string("last.tmp"),
                                 std::string("slot1.bin.autosave.tmp")})
        ASSERT_EQ(velk_write_file(tmp.file(n).c_str(), "x", 1, 0), 1) << n;
    ASSERT_EQ(mkdir(tmp.file("notes.autosave.tmp").c_str(), 0700), 0);
    static const char *const LEGACY[] = {".autosave.tmp", "last.tmp", nullptr};
    std::vector<std::string> said;
    static std::vector<std::string> *heard;
    heard = &said;
    EXPECT_EQ(velk_clear_stale_temps(tmp.path.c_str(), LEGACY, [](const char *p) { heard->push_back(p); }), 4);
    EXPECT_EQ(said.size(), 4u);
    for (const std::string &n : {dead, dead + ".keys", std::string("last.tmp"), std::string("slot1.bin.autosave.tmp")})
        EXPECT_FALSE(exists(tmp.file(n))) << n;
    for (const std::string &n : {live, std::string("slot0.bin"), std::string("notes.autosave.tmp")})
        EXPECT_TRUE(exists(tmp.file(n))) << n;
}

// The record of a folder written whole names each file that is no longer
// what was written: a link, pipe or folder in its place (never opened), a
// file cut or changed, a file gone.
TEST(Files, TheRecordNamesEveryOddFile)
{
    velk_temp_dir tmp;
    const std::string dir = tmp.file("content");
    for (const char *n : {"version.vdat", "rules.vdat", "dancers/a.vdat", "stages/s.vdat", "tables.vdat", "gone.vdat",
                          "language-e/version.vdat"})
        ASSERT_EQ(velk_write_file((dir + "/" + n).c_str(), "[content]\nversion 1\n", 20, 1), 1) << n;
    std::string record;
    ASSERT_EQ(velk_record_folder(&record, dir.c_str(), "language-"), 1);
    EXPECT_EQ(record.find("language-e"), std::string::npos);
    EXPECT_TRUE(velk_record_check(dir.c_str(), record, true).empty());

    const std::string outside = tmp.file("outside");
    ASSERT_EQ(velk_write_file(outside.c_str(), "[content]\nversion 1\n", 20, 0), 1);
    ASSERT_EQ(unlink((dir + "/version.vdat").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/version.vdat").c_str()), 0);
    ASSERT_EQ(unlink((dir + "/rules.vdat").c_str()), 0);
    velk_fifo_guard pipe(dir + "/rules.vdat");
    ASSERT_TRUE(pipe.made);
    ASSERT_EQ(unlink((dir + "/dancers/a.vdat").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/dancers/a.vdat").c_str(), 0700), 0);
    ASSERT_EQ(velk_write_file((dir + "/stages/s.vdat").c_str(), "[content]\nversion 2\n", 20, 0), 1);
    ASSERT_EQ(truncate((dir + "/tables.vdat").c_str(), 3), 0);
    ASSERT_EQ(unlink((dir + "/gone.vdat").c_str()), 0);
    const std::vector<velk_record_finding> found = velk_record_check(dir.c_str(), record, true);
    std::string said;
    for (const velk_record_finding &f : found)
        said += f.path.substr(dir.size() + 1) + " " + f.why + "\n";
    EXPECT_EQ(said, "dancers/a.vdat is a folder, not a file\n"
                    "gone.vdat is missing\n"
                    "rules.vdat is a named pipe, not a file\n"
                    "stages/s.vdat has changed\n"
                    "tables.vdat has changed\n"
                    "version.vdat is a link, not a file\n");
    EXPECT_FALSE(pipe.was_opened());
    // Without the checksums, the size still tells a cut file.
    EXPECT_EQ(velk_record_check(dir.c_str(), record, false).size(), 5u);
    // A folder that keeps no record: what is neither a file nor a folder.
    said.clear();
    for (const velk_record_finding &f : velk_record_odd_entries(dir.c_str(), "language-"))
        said += f.path.substr(dir.size() + 1) + " " + f.why + "\n";
    EXPECT_EQ(said, "rules.vdat is a named pipe, not a file\n"
                    "version.vdat is a link, not a file\n");
}
