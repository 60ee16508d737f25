// Zip archives against Info-ZIP: what we write passes `unzip -t` and unpacks
// to the same files; what `zip` writes reads back; hostile archives made
// with `zip` and Python's zipfile are refused with a sentence before any
// file is handed over.
#include "codec/zip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "codec/deflate_test_data.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

int sh(const std::string &cmd)
{
    return system(cmd.c_str());
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void write(const std::string &path, const std::string &data)
{
    ASSERT_EQ(velk_write_file(path.c_str(), data.data(), data.size(), 1), 1) << path;
}

struct unpacked {
    std::map<std::string, std::string> files;
    std::string root;
    std::string err;
    int result = 0;
};

int collect(void *user, const char *name, const unsigned char *data, std::size_t size)
{
    static_cast<unpacked *>(user)->files[name] = std::string(reinterpret_cast<const char *>(data), size);
    return 1;
}

unpacked read_zip(const std::string &path)
{
    unpacked u;
    char root[64] = "x", err[1024] = "x";
    u.result = velk_zip_read(path.c_str(), collect, &u, root, sizeof root, err, sizeof err);
    u.root = root;
    u.err = err;
    return u;
}

std::string to_string(const std::vector<unsigned char> &v)
{
    return std::string(v.begin(), v.end());
}

// The files of a small mod: text, incompressible bytes, an empty file.
std::map<std::string, std::string> mod_files()
{
    return {{"mod.vdat", "[mod]\nname = test\n"},
            {"data/moves.vdat", to_string(codec_test_text(20000, 1))},
            {"tex/pic.bin", to_string(codec_test_random(5000, 2))},
            {"empty.txt", ""}};
}

} // namespace

TEST(Zip, UnzipAcceptsWhatWeWrite)
{
    velk_temp_dir tmp;
    std::string zip = tmp.file("ours.zip");
    velk_zip_writer *w = velk_zip_create(zip.c_str());
    ASSERT_NE(w, nullptr);
    for (const auto &[name, data] : mod_files())
        ASSERT_EQ(velk_zip_add(w, ("mymod/" + name).c_str(), data.data(), data.size()), 1);
    ASSERT_EQ(velk_zip_finish(w), 1);

    EXPECT_EQ(sh("unzip -tq " + zip + " >/dev/null"), 0);
    ASSERT_EQ(sh("unzip -q " + zip + " -d " + tmp.file("out")), 0);
    for (const auto &[name, data] : mod_files())
        EXPECT_EQ(velk_test_read(tmp.file("out/mymod/" + name)), data) << name;
    // Text is deflated, incompressible and empty data stored.
    std::string listing = tmp.file("list.txt");
    ASSERT_EQ(sh("zipinfo " + zip + " > " + listing), 0);
    std::string list = velk_test_read(listing);
    EXPECT_NE(list.find("defN 80-Jan-01 00:00 mymod/data/moves.vdat"), std::string::npos) << list;
    EXPECT_NE(list.find("stor 80-Jan-01 00:00 mymod/tex/pic.bin"), std::string::npos) << list;
    EXPECT_NE(list.find("stor 80-Jan-01 00:00 mymod/empty.txt"), std::string::npos) << list;

    unpacked u = read_zip(zip);
    EXPECT_EQ(u.result, 4);
    EXPECT_EQ(u.root, "mymod");
    EXPECT_EQ(u.files, mod_files());
}

TEST(Zip, ReadsWhatZipWrites)
{
    velk_temp_dir tmp;
    for (const auto &[name, data] : mod_files())
        write(tmp.file("src/mymod/" + name), data);
    std::string src = tmp.file("src");
    // Deflated with folder entries, stored, one level up (no root), streamed
    // (sizes after the data, in a descriptor).
    ASSERT_EQ(sh("cd " + src + " && zip -qr ../deflated.zip mymod && zip -qr0 ../stored.zip mymod"), 0);
    ASSERT_EQ(sh("cd " + src + "/mymod && zip -qr ../../flat.zip ."), 0);
    ASSERT_EQ(sh("cd " + src + "/mymod && cat data/moves.vdat | zip -q ../../stream.zip -"), 0);
    for (const char *name : {"deflated.zip", "stored.zip"}) {
        SCOPED_TRACE(name);
        unpacked u = read_zip(tmp.file(name));
        EXPECT_EQ(u.result, 4) << u.err;
        EXPECT_EQ(u.root, "mymod");
        EXPECT_EQ(u.files, mod_files());
    }
    unpacked flat = read_zip(tmp.file("flat.zip"));
    EXPECT_EQ(flat.result, 4);
    EXPECT_EQ(flat.root, "");
    EXPECT_EQ(flat.files, mod_files());
    unpacked stream = read_zip(tmp.file("stream.zip"));
    EXPECT_EQ(stream.result, 1) << stream.err;
    EXPECT_EQ(stream.files["-"], mod_files()["data/moves.vdat"]);
}

// The zips of one mod as Windows' and macOS's zippers make them, and a
// directory of more records than the end record's count can hold.
TEST(Zip, ReadsWhatWindowsAndMacZippersWrite)
{
    velk_temp_dir tmp;
    const std::string dir = tmp.file("zips");
    ASSERT_TRUE(velk_make_dirs(dir.c_str()));
    ASSERT_EQ(sh("python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/zip_world.py " + dir), 0);
    const std::map<std::string, std::string> mod = {
        {"mod.vdat", "[mod]\nname = world\n"}, {"data/moves.vdat", [] {
             std::string s;
             for (int i = 0; i < 40; i++)
                 s += "[moves]\nkick = 1\n";
             return s;
         }()}};
    // Backslashes between folders are folders; __MACOSX/ and the hidden
    // files beside and inside the folder are neither the mod nor in its way.
    for (const char *name : {"windows.zip", "finder.zip"}) {
        SCOPED_TRACE(name);
        unpacked u = read_zip(dir + "/" + name);
        EXPECT_EQ(u.result, 2) << u.err;
        EXPECT_EQ(u.root, "mymod");
        EXPECT_EQ(u.files, mod);
    }
    unpacked many = read_zip(dir + "/wrapped.zip");
    EXPECT_EQ(many.result, 65537) << many.err;
    EXPECT_EQ(many.root, "many");
    EXPECT_EQ(many.files.size(), 65537u);
    EXPECT_EQ(many.files.count("65536"), 1u);
}

TEST(Zip, RefusesHostileArchivesBeforeHandingOverAnything)
{
    velk_temp_dir tmp;
    std::string dir = tmp.file("zips");
    ASSERT_TRUE(velk_make_dirs(dir.c_str()));
    ASSERT_EQ(sh("python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/zip_hostile.py " + dir), 0);
    std::string hello;
    for (int i = 0; i < 200; i++)
        hello += "hello hello hello hello\n"; // long enough for bzip2 to pay
    write(tmp.file("a.txt"), hello);
    std::string cd = "cd " + tmp.path + " && ";
    ASSERT_EQ(sh(cd + "zip -q -fz zips/zip64.zip a.txt && zip -q -Z bzip2 zips/bzip2.zip a.txt && "
                      "zip -q -P secret zips/encrypted.zip a.txt"),
              0);
    write(dir + "/short.zip", "PK\x05\x06 short");
    const char *outside = "an entry outside the archive's directory: ";
    struct refusal {
        const char *file;
        std::string message;
    };
    const refusal cases[] = {
        {"dotdot.zip", std::string(outside) + "../escape.txt"},
        {"deep_dotdot.zip", std::string(outside) + "mod/../../escape.txt"},
        {"absolute.zip", std::string(outside) + "/tmp/escape.txt"},
        {"backslash.zip", std::string(outside) + "..\\escape.txt"},
        {"drive.zip", std::string(outside) + "c:escape.txt"},
        {"empty_part.zip", std::string(outside) + "mod//escape.txt"},
        {"dot_part.zip", std::string(outside) + "mod/./escape.txt"},
        {"control.zip", std::string(outside) + "mod/esc?ape.txt"},
        {"newline.zip", std::string(outside) + "mod/a?b.txt"},
        {"dotdot_folder.zip", std::string(outside) + "../"},
        {"nul.zip", "a name with a zero byte: mod/a?b.txt"},
        {"duplicate.zip", "two files of one name, which would unpack one over the other (make the zip again from "
                          "the mod's folder): mod/a.txt"},
        {"huge.zip", "too large: big.bin"},
        {"total.zip", "too large: f4.bin"},
        {"zip64.zip", "a ZIP64 or damaged directory"},
        {"bzip2.zip", "an entry packed with bzip2 (method 12), which the engine does not read: pack the mod again "
                      "with deflate or store (rivombalatero --pack-mod FOLDER, or zip -r): a.txt"},
        {"lzma.zip", "an entry packed with LZMA (method 14), which the engine does not read: pack the mod again with "
                     "deflate or store (rivombalatero --pack-mod FOLDER, or zip -r): a.txt"},
        {"deflate64.zip", "an entry packed with Deflate64 (method 9), which the engine does not read: pack the mod "
                          "again with deflate or store (rivombalatero --pack-mod FOLDER, or zip -r): a.txt"},
        {"method7.zip", "an entry packed with an unknown method (method 7), which the engine does not read: pack the "
                        "mod again with deflate or store (rivombalatero --pack-mod FOLDER, or zip -r): a.txt"},
        {"encrypted.zip", "an encrypted entry: a.txt"},
        {"short.zip", "not a zip archive"},
        {"missing.zip", "cannot be read"},
    };
    std::string dest = tmp.file("dest");
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = dir + "/" + c.file;
        unpacked u = read_zip(path);
        EXPECT_EQ(u.result, -1);
        EXPECT_EQ(u.err, path + ": " + c.message);
        EXPECT_EQ(u.root, "");
        // Names and sizes are refused in a first pass: not even the good
        // file before the bad one was handed over.
        EXPECT_TRUE(u.files.empty());
    }
    EXPECT_FALSE(exists(tmp.file("escape.txt")));
}

TEST(Zip, RefusesDamagedArchives)
{
    velk_temp_dir tmp;
    std::string good = tmp.file("good.zip");
    velk_zip_writer *w = velk_zip_create(good.c_str());
    std::string text = to_string(codec_test_text(3000, 3));
    ASSERT_EQ(velk_zip_add(w, "a.txt", text.data(), text.size()), 1);
    ASSERT_EQ(velk_zip_add(w, "b.txt", "bee", 3), 1);
    ASSERT_EQ(velk_zip_finish(w), 1);
    std::string bytes = velk_test_read(good);
    std::size_t cd = bytes.find("PK\x01\x02");
    std::size_t end = bytes.find("PK\x05\x06");
    ASSERT_NE(cd, std::string::npos);

    struct damage {
        const char *name;
        std::string bytes;
        std::string message;
    };
    std::vector<damage> cases;
    std::string s = bytes;
    s[40] ^= 0x55; // inside a.txt's deflated data
    cases.push_back({"data", s, "a damaged entry: a.txt"});
    s = bytes;
    s.erase(cd + 10, 30); // a central directory cut short
    cases.push_back({"cut directory", s, "a ZIP64 or damaged directory"});
    s = bytes;
    s[cd] = 'Q';
    cases.push_back({"central signature", s, "a damaged directory"});
    s = bytes;
    s[cd + 42] = '\x7f'; // local header offset far past the data
    cases.push_back({"local offset", s, "a damaged entry: a.txt"});
    s = bytes;
    s[cd + 28] = '\xff'; // a name of 0x3ff bytes
    s[cd + 29] = '\x03';
    cases.push_back({"long name", s, "a name too long"});
    s = bytes;
    s[end + 8] = s[end + 10] = 1; // one record counted where the directory holds two
    cases.push_back({"count", s, "a damaged directory"});
    s = bytes.substr(0, end + 10);
    cases.push_back({"cut end record", s, "not a zip archive"});
    for (const damage &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp.file("bad.zip");
        write(path, c.bytes);
        unpacked u = read_zip(path);
        EXPECT_EQ(u.result, -1);
        EXPECT_EQ(u.err, path + ": " + c.message);
    }
    // A callback that cannot write stops the reading at that file.
    char err[512];
    auto refuse_b = [](void *, const char *name, const unsigned char *, std::size_t) {
        return std::string(name) == "b.txt" ? 0 : 1;
    };
    EXPECT_EQ(velk_zip_read(good.c_str(), refuse_b, nullptr, nullptr, 0, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), good + ": cannot write: b.txt");
}

TEST(Zip, WriterRefusals)
{
    velk_temp_dir tmp;
    // An empty archive is the end record alone.
    std::string empty = tmp.file("empty.zip");
    ASSERT_EQ(velk_zip_finish(velk_zip_create(empty.c_str())), 1);
    EXPECT_EQ(velk_test_read(empty).size(), 22u);
    EXPECT_EQ(read_zip(empty).result, 0);
    EXPECT_EQ(velk_zip_create(tmp.file("no/such/folder.zip").c_str()), nullptr);
    EXPECT_EQ(velk_zip_add(nullptr, "a", "x", 1), 0);
    EXPECT_EQ(velk_zip_finish(nullptr), 0);

    std::string long_name(701, 'n');
    const char *names[] = {"../x", "/abs", "a\\b", "c:d", "a//b", "./a", "a\x01", "", long_name.c_str()};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        std::string path = tmp.file("refused.zip");
        velk_zip_writer *w = velk_zip_create(path.c_str());
        ASSERT_EQ(velk_zip_add(w, "fine.txt", "ok", 2), 1);
        EXPECT_EQ(velk_zip_add(w, name, "x", 1), 0);
        EXPECT_EQ(velk_zip_add(w, "later.txt", "x", 1), 0); // the writer stays failed
        EXPECT_EQ(velk_zip_finish(w), 0);
    }
    std::string path = tmp.file("limits.zip");
    velk_zip_writer *w = velk_zip_create(path.c_str());
    EXPECT_EQ(velk_zip_add(w, std::string(700, 'n').c_str(), "x", 1), 1);
    EXPECT_EQ(velk_zip_add(w, "big", "x", (256u << 20) + 1), 0);
    EXPECT_EQ(velk_zip_finish(w), 0);
    // The 65535th entry, and an archive that would pass 4 GiB, are refused
    // rather than written with fields that no longer hold them.
    w = velk_zip_create(path.c_str());
    w->count = 65534;
    EXPECT_EQ(velk_zip_add(w, "one-too-many", "x", 1), 0);
    EXPECT_EQ(velk_zip_finish(w), 0);
    w = velk_zip_create(path.c_str());
    w->offset = 0xFFFFFFFFu - 200;
    std::string data = to_string(codec_test_random(150, 4));
    EXPECT_EQ(velk_zip_add(w, "tail", data.data(), data.size()), 0);
    EXPECT_EQ(velk_zip_finish(w), 0);
}
