// Disc images against trees written by genisoimage and xorriso: cooked, raw
// Mode 1 and Mode 2 (checked with bchunk), cue sheets, descriptors, errors,
// Form 2 files, files in several extents and files that share sectors (read
// as xorriso reads them), names that would leave the output folder, and the
// bound on what a hostile image writes.
#include "extract/discimg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "codec/sector_ecc.h"
#include "sampledisc/sector_writer.h"
#include "support/disc_fixture.h"
#include "support/fifo_guard.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::size_t XA1 = 2056; // genisoimage -sectype xa1: subheader and user data

// Raw Mode 2 sectors from genisoimage's XA sectors, Form 1 with their own
// subheaders; the sectors listed in form2 become Form 2 sectors holding the
// same 2048 bytes (the rest of their 2324 zero).
bytes wrap_mode2(const bytes &xa1, const std::vector<std::uint32_t> &form2 = {})
{
    std::size_t count = xa1.size() / XA1;
    bytes raw(count * SD_SECTOR);
    for (std::uint32_t i = 0; i < count; i++) {
        const std::uint8_t *in = xa1.data() + i * XA1;
        sd_subheader sub{in[0], in[1], in[2], in[3]};
        std::uint8_t *out = raw.data() + i * SD_SECTOR;
        if (std::find(form2.begin(), form2.end(), i) == form2.end()) {
            sd_sector_form1(out, i, sub, in + 8);
            continue;
        }
        std::uint8_t data[SD_FORM2_DATA] = {};
        memcpy(data, in + 8, SD_FORM1_DATA);
        sd_sector_form2(out, i, sub, data, false);
    }
    return raw;
}

// Raw Mode 1 sectors from cooked ones: sync, address, mode 1, the data, and
// their EDC and ECC (the reader checks them).
bytes wrap_mode1(const bytes &cooked)
{
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::size_t count = cooked.size() / 2048;
    bytes raw(count * SD_SECTOR);
    for (std::uint32_t i = 0; i < count; i++) {
        std::uint8_t *out = raw.data() + i * SD_SECTOR;
        memcpy(out, sync, sizeof sync);
        sd_sector_msf(i, out + 12);
        out[15] = 1;
        memcpy(out + 16, cooked.data() + i * 2048, 2048);
        velk_sector_fill_mode1(out);
    }
    return raw;
}

// The 2048 user-data bytes of each XA sector: the cooked image bchunk makes.
bytes xa1_user_data(const bytes &xa1)
{
    bytes out;
    for (std::size_t i = 0; i + XA1 <= xa1.size(); i += XA1)
        out.insert(out.end(), xa1.begin() + static_cast<long>(i + 8), xa1.begin() + static_cast<long>(i + XA1));
    return out;
}

const char *const DEEP = "D1/D2/D3/D4/D5/D6/D7/D8/D9";
const char *const DEEP_LINE = "discimg: /D1/D2/D3/D4/D5/D6/D7/D8/D9 is nested deeper than 8 folders: it is not extracted\n";

// A byte pattern of n bytes that differs from one seed to another.
std::string pattern(std::size_t n, std::uint32_t seed)
{
    std::string body(n, '\0');
    for (char &c : body) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return body;
}

// The two halves of the file that the images hold in two extents.
const std::string SPLIT1 = pattern(6144, 7), SPLIT2 = pattern(3000, 8);

// The directory record whose identifier is `id` (length byte first).
std::size_t find_record(const std::vector<std::uint8_t> &iso, const std::string &id)
{
    std::string needle = std::string(1, static_cast<char>(id.size())) + id;
    auto at = std::search(iso.begin(), iso.end(), needle.begin(), needle.end());
    return at == iso.end() ? 0 : static_cast<std::size_t>(at - iso.begin()) - 32;
}

void rename_record(std::vector<std::uint8_t> &iso, const std::string &from, const std::string &to)
{
    std::size_t rec = find_record(iso, from);
    ASSERT_NE(rec, 0u) << from;
    ASSERT_LE(to.size(), from.size());
    iso[rec + 32] = static_cast<std::uint8_t>(to.size());
    memcpy(&iso[rec + 33], to.data(), to.size());
}

constexpr std::uint8_t NOT_FINAL = 0x80; // a record's flag: more extents of the file follow

// A file in two extents, by hand, as xorriso writes files past 4 GiB: the
// records of SPLIT.DA1 and SPLIT.DA2 (next to each other in the directory)
// become two records of SPLIT.DAT, the first flagged "not final".
void join_split_records(std::vector<std::uint8_t> &iso)
{
    std::size_t first = find_record(iso, "SPLIT.DA1;1");
    ASSERT_NE(first, 0u);
    iso[first + 25] |= NOT_FINAL;
    rename_record(iso, "SPLIT.DA1;1", "SPLIT.DAT;1");
    rename_record(iso, "SPLIT.DA2;1", "SPLIT.DAT;1");
}

void join_split_records(const std::string &path)
{
    std::vector<std::uint8_t> iso = disc_read(path);
    join_split_records(iso);
    disc_write(path, iso);
}

// xorriso's own extraction of an image (the oracle), made writable so that
// the temporary folder can go.
bool xorriso_extract(const std::string &image, const std::string &out)
{
    return disc_run("xorriso -osirrox on -indev '" + image + "' -extract / '" + out + "'") == 0 &&
           disc_run("chmod -R u+w '" + out + "'") == 0;
}

void put(const std::string &path, const std::string &text)
{
    ASSERT_EQ(velk_write_file(path.c_str(), text.data(), text.size(), 1), 1) << path;
}

// A tree with many files (the root spans several directory sectors), sizes
// around the sector size, nine folders deep, dummies, and XA/STR files.
void make_tree(const std::string &root)
{
    put(root + "/SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\n");
    const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 10000};
    for (int i = 0; i < 150; i++) {
        char name[32];
        snprintf(name, sizeof name, "/FILE%03d.DAT", i);
        put(root + name, pattern(sizes[i % 7] + static_cast<std::size_t>(i), 12345u + static_cast<std::uint32_t>(i)));
    }
    put(root + "/SPLIT.DA1", SPLIT1);
    put(root + "/SPLIT.DA2", SPLIT2);
    std::string dir = root;
    for (int depth = 1; depth <= 9; depth++) {
        dir += "/D" + std::to_string(depth);
        put(dir + "/F.TXT", "level " + std::to_string(depth) + "\n");
    }
    put(root + "/DUMMY.BIN", std::string(3000, 'd'));
    put(root + "/D1/DUMMY.BIN", "d");
    put(root + "/XA/SONG.XA", std::string(5000, 'S'));
    put(root + "/STR/MOVIE.STR", std::string(3000, 'M'));
}

// What an extraction should write: the tree without dummies and without
// the folders below the eighth level, which are not even made, and with the
// file of two extents whole.
void expected_tree(const std::string &src, const std::string &dst, bool cooked)
{
    ASSERT_EQ(disc_run("cp -r '" + src + "' '" + dst + "'"), 0);
    ASSERT_EQ(disc_run("rm -r '" + dst + "/DUMMY.BIN' '" + dst + "/D1/DUMMY.BIN' '" + dst + "/" + DEEP + "' '" + dst +
                       "/SPLIT.DA1' '" + dst + "/SPLIT.DA2'"),
              0);
    put(dst + "/SPLIT.DAT", SPLIT1 + SPLIT2);
    if (cooked) {
        ASSERT_EQ(disc_run("rm -r '" + dst + "/XA/SONG.XA' '" + dst + "/STR/MOVIE.STR'"), 0);
    }
}

bool same_trees(const std::string &a, const std::string &b)
{
    return disc_run("diff -r '" + a + "' '" + b + "'") == 0;
}

std::string read_log(FILE *log)
{
    std::string text;
    rewind(log);
    char buf[512];
    while (fgets(buf, sizeof buf, log))
        text += buf;
    return text;
}

// Extracts an image, expecting it to extract whole (1) or not (0): its log.
std::string extract_logged(const std::string &image, const std::string &out, velk_discimg_stats *st, int whole)
{
    velk_discimg *img = velk_discimg_open(image.c_str(), nullptr, 0);
    EXPECT_NE(img, nullptr);
    if (!img)
        return "";
    FILE *log = tmpfile();
    EXPECT_EQ(velk_discimg_extract(img, out.c_str(), log, nullptr, nullptr, st), whole);
    velk_discimg_close(img);
    std::string text = read_log(log);
    fclose(log);
    return text;
}

// The same for an image that should not extract whole.
std::string extract_refusing(const std::string &image, const std::string &out, velk_discimg_stats *st)
{
    return extract_logged(image, out, st, 0);
}

// One set of images of the same tree, made once for the whole suite.
struct images {
    velk_temp_dir tmp;
    std::string src, cooked, xorriso, xa1, raw2, cue, raw1, padded, pregap;
    std::vector<std::uint8_t> xa1_bytes;
};

images *g_images;

class DiscImages : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_images = new images;
        images &m = *g_images;
        m.src = m.tmp.file("src");
        make_tree(m.src);
        m.cooked = m.tmp.file("cooked.iso");
        m.xorriso = m.tmp.file("xorriso.iso");
        m.xa1 = m.tmp.file("xa1.iso");
        ASSERT_EQ(disc_run("genisoimage -quiet -D -o '" + m.cooked + "' '" + m.src + "'"), 0);
        ASSERT_EQ(disc_run("xorriso -as mkisofs -D -o '" + m.xorriso + "' '" + m.src + "'"), 0);
        ASSERT_EQ(disc_run("genisoimage -quiet -D -sectype xa1 -o '" + m.xa1 + "' '" + m.src + "'"), 0);
        for (const std::string &image : {m.cooked, m.xorriso, m.xa1})
            join_split_records(image);
        m.xa1_bytes = disc_read(m.xa1);
        ASSERT_EQ(m.xa1_bytes.size() % XA1, 0u);
        m.raw2 = m.tmp.file("my dump.bin");
        disc_write(m.raw2, wrap_mode2(m.xa1_bytes));
        m.cue = m.tmp.file("my dump.cue");
        put(m.cue, "FILE \"my dump.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
        // The same dump with the first track's two-second pregap kept in the
        // file ahead of it, as some dumping tools write it: its sheet marks
        // where the track starts with INDEX 01.
        std::vector<std::uint8_t> pregap(150 * SD_SECTOR, 0);
        const std::vector<std::uint8_t> dump = disc_read(m.raw2);
        pregap.insert(pregap.end(), dump.begin(), dump.end());
        disc_write(m.tmp.file("pregap.bin"), pregap);
        m.pregap = m.tmp.file("pregap.cue");
        put(m.pregap, "FILE \"pregap.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n"
                      "    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    INDEX 01 09:00:00\n");
        m.raw1 = m.tmp.file("mode1.bin");
        disc_write(m.raw1, wrap_mode1(disc_read(m.cooked)));
        // A multiple of both sector sizes without the sync pattern: cooked.
        std::vector<std::uint8_t> padded = disc_read(m.cooked);
        padded.resize((padded.size() / 301056 + 1) * 301056);
        m.padded = m.tmp.file("padded.img");
        disc_write(m.padded, padded);
    }
    static void TearDownTestSuite()
    {
        delete g_images;
        g_images = nullptr;
    }
};

void count_file(void *user, const char *)
{
    ++*static_cast<int *>(user);
}

} // namespace

// bchunk turns our raw wrapping back into the cooked sectors genisoimage
// wrote: the fixture holds what a real Mode 2 dump holds where we read it.
TEST_F(DiscImages, RawWrappingIsWhatBchunkReads)
{
    images &m = *g_images;
    std::string base = m.tmp.file("bchunk");
    ASSERT_EQ(disc_run("bchunk '" + m.raw2 + "' '" + m.cue + "' '" + base + "'"), 0);
    EXPECT_EQ(disc_read(base + "01.iso"), xa1_user_data(m.xa1_bytes));
}

// xorriso reads the hand-made file of two extents as one file: the
// fixture's records are what a file in several extents looks like.
TEST_F(DiscImages, XorrisoReadsTheSplitFileWhole)
{
    images &m = *g_images;
    const std::string out = m.tmp.file("xorriso-out");
    ASSERT_TRUE(xorriso_extract(m.cooked, out));
    EXPECT_EQ(velk_test_read(out + "/SPLIT.DAT"), SPLIT1 + SPLIT2);
}

TEST_F(DiscImages, ExtractEqualsTheSourceTree)
{
    images &m = *g_images;
    struct form {
        const char *name;
        std::string path;
        int raw, data_offset;
    };
    const form forms[] = {
        {"genisoimage cooked", m.cooked, 0, 0},
        {"xorriso cooked", m.xorriso, 0, 0},
        {"2352/2048 multiple without sync", m.padded, 0, 0},
        {"raw Mode 2 through the cue sheet", m.cue, 1, 24},
        {"raw Mode 2 with its pregap in the file, through the cue sheet", m.pregap, 1, 24},
        {"raw Mode 2 by its bytes", m.raw2, 1, 24},
        {"raw Mode 1 by its bytes", m.raw1, 1, 16},
    };
    int n = 0;
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        char reason[256] = "unchanged";
        velk_discimg *img = velk_discimg_open(f.path.c_str(), reason, sizeof reason);
        ASSERT_NE(img, nullptr) << reason;
        EXPECT_STREQ(reason, "");
        EXPECT_EQ(velk_discimg_is_raw(img), f.raw);
        EXPECT_EQ(img->data_offset, f.data_offset);

        std::string out = m.tmp.file("out" + std::to_string(n)), want = m.tmp.file("want" + std::to_string(n));
        n++;
        expected_tree(m.src, want, !f.raw);
        FILE *log = tmpfile();
        int calls = 0;
        velk_discimg_stats st;
        EXPECT_EQ(velk_discimg_extract(img, (out + "/deeper/still").c_str(), log, count_file, &calls, &st), 1);
        velk_discimg_close(img);
        EXPECT_TRUE(same_trees(want, out + "/deeper/still"));
        EXPECT_EQ(st.dummies_left_out, 2);
        EXPECT_EQ(st.files_written, calls);
        EXPECT_EQ(st.entries_refused, 0);
        EXPECT_EQ(st.form2_skipped, f.raw ? 0 : 2);
        std::string text = read_log(log);
        fclose(log);
        if (f.raw) {
            EXPECT_EQ(text, DEEP_LINE);
        } else {
            EXPECT_NE(text.find(DEEP_LINE), std::string::npos) << text;
            EXPECT_NE(text.find("discimg: XA/SONG.XA holds Mode 2 Form 2 sectors, which a cooked (2048-byte) image "
                                "has cut short: extract it from the .bin / .cue\n"),
                      std::string::npos);
            EXPECT_NE(text.find("discimg: STR/MOVIE.STR holds"), std::string::npos);
        }
    }
}

TEST_F(DiscImages, RootFiles)
{
    images &m = *g_images;
    std::string cnf = velk_test_read(m.src + "/SYSTEM.CNF");
    for (const std::string &path : {m.cooked, m.cue}) {
        velk_discimg *img = velk_discimg_open(path.c_str(), nullptr, 0);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(velk_discimg_has_root_file(img, "SYSTEM.CNF"), 1);
        EXPECT_EQ(velk_discimg_has_root_file(img, "FILE149.DAT"), 1); // in the root's last sector
        EXPECT_EQ(velk_discimg_has_root_file(img, "system.cnf"), 0);
        EXPECT_EQ(velk_discimg_has_root_file(img, "SYSTEM.CNF;1"), 0);
        EXPECT_EQ(velk_discimg_has_root_file(img, "D1"), 0); // a folder is no file
        char buf[4096];
        ASSERT_EQ(velk_discimg_read_root_file(img, "SYSTEM.CNF", buf, sizeof buf), cnf.size());
        EXPECT_EQ(std::string(buf, cnf.size()), cnf);
        EXPECT_EQ(velk_discimg_read_root_file(img, "SYSTEM.CNF", buf, 4), 4u);
        EXPECT_EQ(std::string(buf, 4), "BOOT");
        EXPECT_EQ(velk_discimg_read_root_file(img, "FILE003.DAT", buf, sizeof buf), 2048u + 3);
        EXPECT_EQ(velk_discimg_read_root_file(img, "FILE000.DAT", buf, sizeof buf), 0u); // empty
        EXPECT_EQ(velk_discimg_read_root_file(img, "NONE", buf, sizeof buf), 0u);
        EXPECT_EQ(velk_discimg_read_root_file(img, "SYSTEM.CNF", nullptr, 10), 0u);
        velk_discimg_close(img);
    }
}

// An inherited descriptor reads the image from its start and stays open.
TEST_F(DiscImages, Descriptors)
{
    images &m = *g_images;
    int fd = open(m.cooked.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 5000, SEEK_SET), 5000);
    std::string path = "fd:" + std::to_string(fd);
    velk_discimg *img = velk_discimg_open(path.c_str(), nullptr, 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(velk_discimg_has_root_file(img, "SYSTEM.CNF"), 1);
    velk_discimg_close(img);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);

    char reason[256];
    EXPECT_EQ(velk_discimg_open("fd:-1", reason, sizeof reason), nullptr);
    EXPECT_STREQ(reason, "cannot open the image: fd:-1");
    EXPECT_EQ(velk_discimg_fopen("fd:-3"), nullptr);
}

TEST_F(DiscImages, OpeningErrors)
{
    images &m = *g_images;
    std::string dir = m.tmp.file("bad");
    ASSERT_EQ(velk_make_dirs(dir.c_str()), 1);
    auto file = [&](const std::string &name, const std::string &body) {
        put(dir + "/" + name, body);
        return dir + "/" + name;
    };
    std::string sync_only(2352 * 20, '\0');
    memcpy(&sync_only[0], "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    // Dumps whose bytes are swapped in pairs (big-endian), raw and cooked.
    const auto swap_pairs = [](std::vector<std::uint8_t> b) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2)
            std::swap(b[i], b[i + 1]);
        return b;
    };
    disc_write(dir + "/swapped.bin", swap_pairs(disc_read(m.raw2)));
    disc_write(dir + "/swapped.iso", swap_pairs(disc_read(m.cooked)));
    const std::string swapped =
        "the image's bytes are swapped in pairs (a big-endian, MOTOROLA dump of the data track), so no volume "
        "descriptor reads: swap each pair back (dd conv=swab) and name the file BINARY in the cue sheet: ";
    struct bad_case {
        std::string path, reason;
    };
    const bad_case cases[] = {
        {file("m2336.cue", "FILE \"swapped.bin\" BINARY\n  TRACK 01 MODE2/2336\n"),
         "the first track is a data track of 2336-byte sectors (Mode 2 without each sector's sync and header), "
         "which cannot be read: dump the disc again with whole 2352-byte sectors (MODE2/2352): TRACK 01 MODE2/2336"},
        {file("cdi.cue", "FILE \"swapped.bin\" BINARY\n  TRACK 01 MODE3/2352\n"),
         "the first track's sectors are of a kind that cannot be read (MODE1/2352, MODE2/2352, MODE1/2048 and "
         "MODE2/2048 can): dump the disc again as one of these: TRACK 01 MODE3/2352"},
        {file("swapped.cue", "FILE \"swapped.bin\" MOTOROLA\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"),
         swapped + dir + "/swapped.bin"},
        {dir + "/swapped.bin", swapped + dir + "/swapped.bin"},
        {dir + "/swapped.iso", swapped + dir + "/swapped.iso"},
        {file("badindex.cue", "FILE \"swapped.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:02\n"),
         "the first track's INDEX 01 gives no time mm:ss:ff: INDEX 01 00:02"},
        {file("pastend.cue", "FILE \"swapped.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 70:00:00\n"),
         "no ISO 9660 primary volume descriptor at sector 16: " + dir + "/swapped.bin"},
        {file("odd.img", std::string(1000, 'x')), "neither 2352- nor 2048-byte sectors: " + dir + "/odd.img"},
        {file("short.iso", std::string(2048 * 16, '\0')),
         "no ISO 9660 primary volume descriptor at sector 16: " + dir + "/short.iso"},
        {file("nopvd.bin", sync_only), "no ISO 9660 primary volume descriptor at sector 16: " + dir + "/nopvd.bin"},
        {dir + "/missing.iso", "cannot open the image: " + dir + "/missing.iso"},
        {dir + "/missing.cue", "cannot open the cue sheet: " + dir + "/missing.cue"},
        {file("audio.cue", "FILE \"a.bin\" BINARY\n\t TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"),
         "an audio CD: its first track is sound, not data, and holds no files: give the dump of your Rivombalatero "
         "disc (a data disc; its cue sheet's first track is MODE2/2352): TRACK 01 AUDIO"},
        {file("notrack.cue", "FILE a.bin BINARY\n"), "no FILE / TRACK in the cue sheet: " + dir + "/notrack.cue"},
        {file("nofile.CUE", "TRACK 01 MODE1/2048\n"), "no FILE / TRACK in the cue sheet: " + dir + "/nofile.CUE"},
        {file("gone.cue", "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\n"), "cannot open the image: " + dir + "/gone.bin"},
    };
    for (const bad_case &c : cases) {
        char reason[512] = "";
        EXPECT_EQ(velk_discimg_open(c.path.c_str(), reason, sizeof reason), nullptr) << c.path;
        EXPECT_EQ(std::string(reason), c.reason);
    }
    EXPECT_EQ(velk_discimg_open(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(velk_discimg_is_raw(nullptr), 0);
    velk_discimg_close(nullptr);
}

// Only regular files are opened as cue sheets and images: a named pipe (as
// the image a sheet names, as the sheet, as an inherited descriptor), a
// folder and a device are refused at once with what they are, and no pipe
// is ever opened, so nothing waits for a writer that never comes.
TEST_F(DiscImages, OnlyRegularFilesAreOpened)
{
    images &m = *g_images;
    const std::string dir = m.tmp.file("special");
    ASSERT_EQ(velk_make_dirs((dir + "/folder.iso").c_str()), 1);
    velk_fifo_guard image(dir + "/pipe.bin"), sheet(dir + "/pipe.cue");
    ASSERT_TRUE(image.made && sheet.made);
    put(dir + "/pipe-image.cue", "FILE pipe.bin BINARY\nTRACK 01 MODE2/2352\n");
    put(dir + "/folder-image.cue", "FILE \"folder.iso\" BINARY\nTRACK 01 MODE1/2048\n");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string fd_path = "fd:" + std::to_string(ends[0]);
    struct row {
        std::string path, reason;
    };
    const row rows[] = {
        {dir + "/pipe-image.cue", "the image is a named pipe, not a file: " + image.path},
        {sheet.path, "the cue sheet is a named pipe, not a file: " + sheet.path},
        {image.path, "the image is a named pipe, not a file: " + image.path},
        {fd_path, "the image is a named pipe, not a file: " + fd_path},
        {dir + "/folder-image.cue", "the image is a folder, not a file: " + dir + "/folder.iso"},
        {dir + "/folder.iso", "the image is a folder, not a file: " + dir + "/folder.iso"},
        {"/dev/zero", "the image is a device, not a file: /dev/zero"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        char reason[512] = "";
        EXPECT_EQ(velk_discimg_open(r.path.c_str(), reason, sizeof reason), nullptr);
        EXPECT_EQ(std::string(reason), r.reason);
        if (r.path != sheet.path && r.path.find(".cue") == std::string::npos) {
            EXPECT_EQ(velk_discimg_fopen(r.path.c_str()), nullptr);
        }
    }
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(image.was_opened());
    EXPECT_FALSE(sheet.was_opened());
}

// The sheet's format is final and its file name is found beside it: here a
// Mode 1 sheet, an unquoted name, and the first FILE and TRACK lines winning.
TEST_F(DiscImages, CueSheetFormatIsFinal)
{
    images &m = *g_images;
    std::string cue = m.tmp.file("mode1.cue");
    put(cue, "\xEF\xBB\xBF" "FILE mode1.bin BINARY\nFILE other.bin BINARY\nTRACK 01 MODE1/2352\nTRACK 02 AUDIO\n");
    velk_discimg *img = velk_discimg_open(cue.c_str(), nullptr, 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->sector_size, 2352);
    EXPECT_EQ(img->data_offset, 16);
    EXPECT_EQ(velk_discimg_has_root_file(img, "SYSTEM.CNF"), 1);
    velk_discimg_close(img);

    // A Mode 2 sheet over a Mode 1 image reads at offset 24 and finds no volume.
    put(cue, "FILE \"mode1.bin\" BINARY\nTRACK 01 MODE2/2352\n");
    char reason[512];
    EXPECT_EQ(velk_discimg_open(cue.c_str(), reason, sizeof reason), nullptr);
    EXPECT_EQ(std::string(reason), "no ISO 9660 primary volume descriptor at sector 16: " + m.tmp.file("mode1.bin"));
}

// Form 2 files of a raw Mode 2 image are written as whole raw sectors.
TEST_F(DiscImages, Form2FilesKeepWholeSectors)
{
    images &m = *g_images;
    // The song's sectors are the ones whose user data is all 'S'.
    std::vector<std::uint32_t> song;
    for (std::uint32_t i = 0; i < m.xa1_bytes.size() / XA1; i++)
        if (m.xa1_bytes[i * XA1 + 8] == 'S' && m.xa1_bytes[i * XA1 + 8 + 100] == 'S')
            song.push_back(i);
    ASSERT_EQ(song.size(), 3u);
    std::vector<std::uint8_t> raw = wrap_mode2(m.xa1_bytes, {song[1]});
    std::string bin = m.tmp.file("form2.bin");
    disc_write(bin, raw);
    velk_discimg *img = velk_discimg_open(bin.c_str(), nullptr, 0);
    ASSERT_NE(img, nullptr);
    std::string out = m.tmp.file("form2");
    velk_discimg_stats st;
    EXPECT_EQ(velk_discimg_extract(img, out.c_str(), nullptr, nullptr, nullptr, &st), 1);
    velk_discimg_close(img);
    std::vector<std::uint8_t> want(raw.begin() + song[0] * 2352L, raw.begin() + (song[2] + 1) * 2352L);
    EXPECT_EQ(disc_read(out + "/XA/SONG.XA"), want);
    EXPECT_EQ(velk_test_read(out + "/STR/MOVIE.STR"), std::string(3000, 'M'));
}

TEST_F(DiscImages, TruncatedImageFailsTheExtraction)
{
    images &m = *g_images;
    std::vector<std::uint8_t> bytes = disc_read(m.cooked);
    bytes.resize(bytes.size() / 4096 * 2048); // the later files' sectors are gone
    std::string path = m.tmp.file("cut.iso");
    disc_write(path, bytes);
    velk_discimg *img = velk_discimg_open(path.c_str(), nullptr, 0);
    ASSERT_NE(img, nullptr);
    FILE *log = tmpfile();
    velk_discimg_stats st;
    EXPECT_EQ(velk_discimg_extract(img, m.tmp.file("cut").c_str(), log, nullptr, nullptr, &st), 0);
    EXPECT_NE(read_log(log).find(" runs past the image\n"), std::string::npos);
    fclose(log);
    velk_discimg_close(img);
}

namespace {

std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Names that would leave the output folder, and a folder record pointing
// back at a folder already read, are left out and fail the extraction
// while the rest of the tree is still written.
TEST(DiscImageNames, HostileEntriesAreLeftOut)
{
    velk_temp_dir tmp;
    std::string src = tmp.file("src");
    for (const char *name : {"EVIL1.TXT", "EVIL2.TXT", "EVIL3.TXT", "EVIL4.TXT", "GOOD.TXT", "EVILDIR/IN.TXT",
                             "LOOP1/IN.TXT", "LOOP1/LOOP2/IN.TXT"})
        put(src + "/" + name, name);
    std::string iso_path = tmp.file("evil.iso");
    ASSERT_EQ(disc_run("genisoimage -quiet -o '" + iso_path + "' '" + src + "'"), 0);
    std::vector<std::uint8_t> iso = disc_read(iso_path);
    rename_record(iso, "EVIL1.TXT;1", "...;1");
    rename_record(iso, "EVIL2.TXT;1", "X/Y.TXT;1");
    rename_record(iso, "EVIL3.TXT;1", "A\x01" "B;1");
    rename_record(iso, "EVIL4.TXT;1", "\\ESC;1");
    rename_record(iso, "EVILDIR", "..");
    std::size_t loop1 = find_record(iso, "LOOP1"), loop2 = find_record(iso, "LOOP2");
    ASSERT_TRUE(loop1 && loop2);
    memcpy(&iso[loop2 + 2], &iso[loop1 + 2], 4); // LOOP2 is LOOP1 again
    disc_write(iso_path, iso);

    std::string parent = tmp.file("outer"), out = parent + "/out";
    ASSERT_EQ(velk_make_dirs(out.c_str()), 1);
    velk_discimg_stats st;
    std::string text = extract_refusing(iso_path, out, &st);
    EXPECT_EQ(st.entries_refused, 6) << text;
    EXPECT_EQ(st.files_written, 2); // GOOD.TXT and LOOP1/IN.TXT
    EXPECT_EQ(velk_test_read(out + "/GOOD.TXT"), "GOOD.TXT");
    EXPECT_EQ(velk_test_read(out + "/LOOP1/IN.TXT"), "LOOP1/IN.TXT");
    EXPECT_EQ(listing(out), (std::vector<std::string>{".", "..", "GOOD.TXT", "LOOP1"}));
    EXPECT_EQ(listing(out + "/LOOP1"), (std::vector<std::string>{".", "..", "IN.TXT"}));
    EXPECT_EQ(listing(parent), (std::vector<std::string>{".", "..", "out"}));
    for (const char *line : {"discimg: left out \"..\" in /: the name would leave the output folder\n",
                             "discimg: left out \"X/Y.TXT\" in /: the name would leave the output folder\n",
                             "discimg: left out \"A?B\" in /: the name would leave the output folder\n",
                             "discimg: left out \"\\ESC\" in /: the name would leave the output folder\n",
                             "discimg: left out \"LOOP2\" in /LOOP1: the folder was already read\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

namespace {

void set32(std::vector<std::uint8_t> &iso, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        iso[at + i] = static_cast<std::uint8_t>(v >> (8 * i));      // little-endian half
        iso[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i)); // big-endian half
    }
}

std::uint32_t get32(const std::vector<std::uint8_t> &iso, std::size_t at)
{
    return iso[at] | iso[at + 1] << 8 | iso[at + 2] << 16 | static_cast<std::uint32_t>(iso[at + 3]) << 24;
}

} // namespace

// Files that share sectors, as the disc gives them: a hard link from
// genisoimage and from xorriso (two records, one extent), and a record
// patched to cover two other files' sectors, as pressed discs hold files
// that cover others. Each file is written in full, as xorriso extracts it.
TEST(DiscImageExtents, SharedExtentsAreReadAsTheDiscSays)
{
    velk_temp_dir tmp;
    const std::string src = tmp.file("src"), one = pattern(5000, 1), c1 = pattern(4096, 2), c2 = pattern(3000, 3);
    put(src + "/ONE.DAT", one);
    ASSERT_EQ(link((src + "/ONE.DAT").c_str(), (src + "/TWO.DAT").c_str()), 0);
    put(src + "/C1.DAT", c1);
    put(src + "/C2.DAT", c2);
    put(src + "/COVER.DAT", "c");
    put(src + "/SUB/THREE.DAT", "three");
    ASSERT_EQ(link((src + "/SUB/THREE.DAT").c_str(), (src + "/SUB/FOUR.DAT").c_str()), 0);
    struct made {
        const char *name, *tool;
        bool cover;
    };
    const made images[] = {
        {"genisoimage", "genisoimage -quiet", false},
        {"xorriso", "xorriso -as mkisofs", false},
        {"genisoimage, one file over two", "genisoimage -quiet", true},
    };
    int n = 0;
    for (const made &m : images) {
        SCOPED_TRACE(m.name);
        const std::string path = tmp.file("shared" + std::to_string(n) + ".iso");
        const std::string ours = tmp.file("ours" + std::to_string(n)), theirs = tmp.file("theirs" + std::to_string(n));
        n++;
        ASSERT_EQ(disc_run(std::string(m.tool) + " -o '" + path + "' '" + src + "'"), 0);
        std::vector<std::uint8_t> iso = disc_read(path);
        // The tools write the links as one extent.
        const std::size_t rec1 = find_record(iso, "ONE.DAT;1"), rec2 = find_record(iso, "TWO.DAT;1");
        ASSERT_TRUE(rec1 && rec2);
        ASSERT_EQ(get32(iso, rec1 + 2), get32(iso, rec2 + 2));
        std::string cover = "c";
        if (m.cover) {
            const std::size_t r1 = find_record(iso, "C1.DAT;1"), r2 = find_record(iso, "C2.DAT;1");
            const std::size_t rc = find_record(iso, "COVER.DAT;1");
            ASSERT_TRUE(r1 && r2 && rc);
            ASSERT_EQ(get32(iso, r2 + 2), get32(iso, r1 + 2) + 2); // C2 right after C1's two sectors
            set32(iso, rc + 2, get32(iso, r1 + 2));
            set32(iso, rc + 10, static_cast<std::uint32_t>(c1.size() + c2.size()));
            disc_write(path, iso);
            cover = c1 + c2;
        }
        velk_discimg *img = velk_discimg_open(path.c_str(), nullptr, 0);
        ASSERT_NE(img, nullptr);
        FILE *log = tmpfile();
        velk_discimg_stats st;
        EXPECT_EQ(velk_discimg_extract(img, ours.c_str(), log, nullptr, nullptr, &st), 1);
        velk_discimg_close(img);
        EXPECT_EQ(read_log(log), "");
        fclose(log);
        EXPECT_EQ(st.entries_refused, 0);
        EXPECT_EQ(st.files_written, 7);
        EXPECT_EQ(velk_test_read(ours + "/TWO.DAT"), one);
        EXPECT_EQ(velk_test_read(ours + "/SUB/FOUR.DAT"), "three");
        EXPECT_EQ(velk_test_read(ours + "/COVER.DAT"), cover);
        ASSERT_TRUE(xorriso_extract(path, theirs));
        EXPECT_TRUE(same_trees(ours, theirs));
    }
}

namespace {

// A field of a record set to a value: 2 the extent, 10 the length (both
// halves), 25 the flags byte; or with field 0 the record renamed.
struct patch {
    std::string record;
    int field;
    std::uint32_t value;
    std::string to = "";
};

void apply(std::vector<std::uint8_t> &iso, const patch &p)
{
    const std::size_t rec = find_record(iso, p.record);
    ASSERT_NE(rec, 0u) << p.record;
    if (p.field == 0)
        rename_record(iso, p.record, p.to);
    else if (p.field == 25)
        iso[rec + 25] = static_cast<std::uint8_t>(p.value);
    else
        set32(iso, rec + static_cast<std::size_t>(p.field), p.value);
}

// A tree of a big file, small ones around it and a folder, as genisoimage
// writes it.
struct hostile_tree {
    velk_temp_dir tmp;
    std::string big = pattern(256 * 1024, 9);
    std::vector<std::uint8_t> plain;
    static constexpr int COPIES = 40;

    hostile_tree()
    {
        const std::string src = tmp.file("src");
        put(src + "/BIG.DAT", big);
        for (int i = 0; i < COPIES; i++) {
            char name[32];
            snprintf(name, sizeof name, "/COPY%02d.DAT", i);
            put(src + name, std::string(1 + i, 'c'));
        }
        put(src + "/AFAR.DAT", "far");
        put(src + "/PART.DAT", std::string(100, 'p'));
        put(src + "/ZLAST.DAT", std::string(5000, 'z'));
        put(src + "/SUB/IN.TXT", "in");
        const std::string path = tmp.file("plain.iso");
        EXPECT_EQ(disc_run("genisoimage -quiet -o '" + path + "' '" + src + "'"), 0);
        plain = disc_read(path);
    }

    // The plain image with every copy's record pointing at BIG.DAT's sectors;
    // as_extents makes the copies the extents of one file, MANY.DAT (their
    // records follow one another, over a directory sector's end).
    std::vector<std::uint8_t> copies_of_big(bool as_extents) const
    {
        std::vector<std::uint8_t> iso = plain;
        const std::size_t big_rec = find_record(iso, "BIG.DAT;1");
        EXPECT_NE(big_rec, 0u);
        for (int i = 0; i < COPIES; i++) {
            char name[32];
            snprintf(name, sizeof name, "COPY%02d.DAT;1", i);
            apply(iso, {name, 2, get32(iso, big_rec + 2)});
            apply(iso, {name, 10, static_cast<std::uint32_t>(big.size())});
            if (as_extents) {
                if (i + 1 < COPIES)
                    apply(iso, {name, 25, NOT_FINAL});
                apply(iso, {name, 0, 0, "MANY.DAT;1"});
            }
        }
        return iso;
    }
};

} // namespace

// Records that point where they should not: an extent past the end of the
// image, a folder past it, a file whose extents never reach their last
// record. Each such entry is logged and left out with nothing of it on disk,
// and every other file is written.
TEST(DiscImageExtents, HostileRecordsExtractWhatTheImageHolds)
{
    hostile_tree t;
    const std::uint32_t past = static_cast<std::uint32_t>(t.plain.size() / 2048);
    struct hostile {
        const char *name;
        std::vector<patch> patches;
        std::vector<std::string> lines;   // logged
        std::vector<std::string> missing; // not on disk
    };
    const hostile cases[] = {
        {"a length of 0xFFFFFFFF", {{"AFAR.DAT;1", 10, 0xFFFFFFFFu}}, {"discimg: AFAR.DAT runs past the image\n"}, {"AFAR.DAT"}},
        {"an extent past the end", {{"AFAR.DAT;1", 2, past}}, {"discimg: AFAR.DAT runs past the image\n"}, {"AFAR.DAT"}},
        {"a folder past the end",
         {{"SUB", 2, past}},
         {"discimg: left out \"SUB\" in /: the folder runs past the image\n"},
         {"SUB"}},
        {"a file's extents followed by a folder",
         {{"PART.DAT;1", 25, NOT_FINAL}},
         {"discimg: left out \"PART.DAT\" in /: its extents end without the file's last record\n"},
         {"PART.DAT"}},
        {"a file's extents ending the folder",
         {{"IN.TXT;1", 25, NOT_FINAL}},
         {"discimg: left out \"IN.TXT\" in /SUB: its extents end without the file's last record\n"},
         {"SUB/IN.TXT"}},
        {"a file's second extent past the end",
         {{"COPY00.DAT;1", 25, NOT_FINAL}, {"COPY01.DAT;1", 2, past}, {"COPY01.DAT;1", 0, 0, "COPY00.DAT;1"}},
         {"discimg: COPY00.DAT runs past the image\n"},
         {"COPY00.DAT", "COPY01.DAT"}},
    };
    for (const hostile &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> iso = t.plain;
        for (const patch &p : c.patches)
            apply(iso, p);
        std::string path = t.tmp.file("hostile.iso"), out = t.tmp.file(std::string("out-") + c.name);
        disc_write(path, iso);
        velk_discimg_stats st;
        std::string text = extract_refusing(path, out, &st);
        EXPECT_EQ(st.entries_refused, static_cast<int>(c.lines.size())) << text;
        std::string expected_log;
        for (const std::string &line : c.lines)
            expected_log += line;
        EXPECT_EQ(text, expected_log);
        EXPECT_LE(st.bytes_written, t.plain.size());
        for (const std::string &gone : c.missing) {
            struct stat there;
            EXPECT_NE(stat((out + "/" + gone).c_str(), &there), 0) << gone;
        }
        // The rest of the tree, after the entries left out too.
        EXPECT_EQ(velk_test_read(out + "/BIG.DAT"), t.big);
        EXPECT_EQ(velk_test_read(out + "/ZLAST.DAT"), std::string(5000, 'z'));
    }
}

// An image whose records all point at its biggest file: each copy is
// written until the files written would pass four times the image's size;
// the line says where it stopped and the extraction fails with nothing
// past the bound on disk.
TEST(DiscImageExtents, AHostileImageStopsAtTheOutputBound)
{
    hostile_tree t;
    const std::vector<std::uint8_t> iso = t.copies_of_big(false);
    const std::string path = t.tmp.file("copies.iso"), out = t.tmp.file("copies");
    disc_write(path, iso);
    // Directory order: AFAR.DAT, BIG.DAT, then the copies.
    const std::uint64_t bound = 4 * iso.size();
    std::uint64_t written = 3 + t.big.size();
    int fitting = 0;
    while (written + t.big.size() <= bound) {
        written += t.big.size();
        fitting++;
    }
    ASSERT_LT(fitting, hostile_tree::COPIES);
    velk_discimg_stats st;
    const std::string text = extract_refusing(path, out, &st);
    char line[256];
    snprintf(line, sizeof line,
             "discimg: COPY%02d.DAT would take the files written past %llu bytes, 4 times the image's size: the image "
             "gives the same sectors to too many files, and the rest of it is not extracted\n",
             fitting, static_cast<unsigned long long>(bound));
    EXPECT_EQ(text, line);
    EXPECT_EQ(st.bytes_written, written);
    EXPECT_EQ(st.files_written, 2 + fitting);
    EXPECT_EQ(st.entries_refused, 1);
    EXPECT_EQ(velk_test_read(out + "/COPY00.DAT"), t.big);
    std::vector<std::string> names = listing(out);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(4 + fitting)); // ".", "..", AFAR, BIG and the copies written
    EXPECT_EQ(std::count(names.begin(), names.end(), "ZLAST.DAT"), 0);
}

// A file in many extents that all give it the biggest file's sectors: the
// file would pass the output bound on its own, so it is refused by name
// before anything of it is written, never cut to what fits.
TEST(DiscImageExtents, AFileInExtentsPastTheBoundIsRefusedByName)
{
    hostile_tree t;
    const std::vector<std::uint8_t> iso = t.copies_of_big(true);
    const std::string path = t.tmp.file("many.iso"), out = t.tmp.file("many");
    disc_write(path, iso);
    const std::uint64_t bound = 4 * iso.size();
    ASSERT_GT(hostile_tree::COPIES * t.big.size(), bound);
    velk_discimg_stats st;
    const std::string text = extract_refusing(path, out, &st);
    char line[256];
    snprintf(line, sizeof line,
             "discimg: MANY.DAT would take the files written past %llu bytes, 4 times the image's size: the image "
             "gives the same sectors to too many files, and the rest of it is not extracted\n",
             static_cast<unsigned long long>(bound));
    EXPECT_EQ(text, line);
    EXPECT_EQ(st.files_written, 2); // AFAR.DAT and BIG.DAT, before it
    EXPECT_EQ(st.entries_refused, 1);
    EXPECT_EQ(velk_test_read(out + "/BIG.DAT"), t.big);
    EXPECT_EQ(listing(out), (std::vector<std::string>{".", "..", "AFAR.DAT", "BIG.DAT"}));
}

// Rock Ridge images whose maker moved the folders below the eighth level
// into a folder for deep folders (genisoimage -R or -r; xorriso when asked
// with -rr_reloc_dir, else it keeps them deep and the depth rule holds): each moved
// folder comes back where its placeholder stands, the placeholder is no
// empty file, and no folder of moved folders is left behind. Raw images
// through the cue sheet read the same records.
TEST(DiscImageRockRidge, MovedDeepFoldersComeBackWhereTheyBelong)
{
    velk_temp_dir tmp;
    const std::string src = tmp.file("src");
    put(src + "/TOP.TXT", "top\n");
    std::string dir = src;
    for (int depth = 1; depth <= 11; depth++) {
        dir += "/D" + std::to_string(depth);
        put(dir + "/F.TXT", "level " + std::to_string(depth) + "\n");
    }
    put(src + "/D1/D2/D3/D4/D5/D6/D7/SIDE/S1/S2/G.TXT", "side\n");
    put(src + "/ZEND/LAST.TXT", "after the moved folders\n");
    struct maker {
        const char *name, *command;
    };
    const maker makers[] = {
        {"genisoimage -R", "genisoimage -quiet -R"},
        {"genisoimage -r", "genisoimage -quiet -r"},
        {"xorriso -R -rr_reloc_dir", "xorriso -as mkisofs -R -rr_reloc_dir RR_MOVED"},
    };
    for (const maker &m : makers) {
        SCOPED_TRACE(m.name);
        const std::string iso = tmp.file(std::string(m.name) + ".iso"), out = tmp.file(std::string(m.name) + ".out");
        ASSERT_EQ(disc_run(std::string(m.command) + " -o '" + iso + "' '" + src + "' 2>/dev/null"), 0);
        velk_discimg_stats st;
        const std::string text = extract_logged(iso, out, &st, 1);
        EXPECT_TRUE(same_trees(src, out)) << text;
        EXPECT_EQ(st.entries_refused, 0);
        EXPECT_EQ(st.files_written, 14);
        EXPECT_NE(text.find("discimg: /D1/D2/D3/D4/D5/D6/D7/D8 was moved by the image's maker into a folder for "
                            "deep folders (Rock Ridge): it is extracted where it belongs\n"),
                  std::string::npos)
            << text;
    }
}

// A placeholder whose Rock Ridge link names a folder already read (the
// root: a loop) or no folder at all (a file's sectors) is refused by name,
// and the rest of the tree is still written.
TEST(DiscImageRockRidge, ABadLinkIsRefusedByName)
{
    velk_temp_dir tmp;
    const std::string src = tmp.file("src");
    put(src + "/TOP.TXT", "top\n");
    put(src + "/A/B/C/D/E/F/G/H/DEEP.TXT", "deep\n");
    const std::string iso_path = tmp.file("rr.iso");
    ASSERT_EQ(disc_run("genisoimage -quiet -R -o '" + iso_path + "' '" + src + "'"), 0);
    const std::vector<std::uint8_t> iso = disc_read(iso_path);
    const std::string cl = {'C', 'L', 12, 1};
    const auto link = std::search(iso.begin(), iso.end(), cl.begin(), cl.end());
    ASSERT_NE(link, iso.end());
    const std::size_t at = static_cast<std::size_t>(link - iso.begin()) + 4;
    const std::uint32_t root = get32(iso, 16 * 2048 + 158);
    const std::uint32_t file = get32(iso, find_record(iso, "TOP.TXT;1") + 2);
    const struct {
        const char *name;
        std::uint32_t extent;
        const char *why;
    } cases[] = {
        {"the root", root, "the folder was already read"},
        {"a file", file, "its Rock Ridge link names no folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bad = iso;
        set32(bad, at, c.extent);
        const std::string path = tmp.file(std::string(c.name) + ".iso"), out = tmp.file(std::string(c.name));
        disc_write(path, bad);
        velk_discimg_stats st;
        const std::string text = extract_refusing(path, out, &st);
        EXPECT_EQ(text, std::string("discimg: left out \"H\" in /A/B/C/D/E/F/G: ") + c.why + "\n");
        EXPECT_EQ(st.entries_refused, 1);
        EXPECT_EQ(velk_test_read(out + "/TOP.TXT"), "top\n");
        EXPECT_EQ(listing(out), (std::vector<std::string>{".", "..", "A", "TOP.TXT"}));
    }
}

// Damaged sectors, made here from the sample disc's small raw image and this
// file's own Form 2 image, extracted as a drive reads them: a flipped data
// byte and a flipped EDC are mended by the sector's P and Q codes (the file
// comes out equal to the source), a Form 2 sector's failing EDC is named and
// its bytes kept, and a zero-filled sector (what a ripper leaves for one it
// could not read) stops the extraction, naming the file and its LBA.
TEST_F(DiscImages, DamagedSectorsAreMendedOrNamed)
{
    images &m = *g_images;
    const std::string base = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample-ja";
    const bytes bin = disc_read(base + ".bin"), exe = disc_read(base + "/JPNX_731.48");
    // The executable's first sector that is not blank, and where it lies.
    std::size_t page = 1;
    while ((page + 1) * 2048 <= exe.size() &&
           std::count(exe.begin() + static_cast<long>(page * 2048), exe.begin() + static_cast<long>(page * 2048 + 2048),
                      0) > 1900)
        page++;
    std::uint32_t lba = 0;
    while ((lba + 1) * SD_SECTOR <= bin.size() &&
           memcmp(bin.data() + lba * SD_SECTOR + 24, exe.data() + page * 2048, 2048) != 0)
        lba++;
    ASSERT_LT((lba + 1) * SD_SECTOR, bin.size());
    struct damage {
        const char *name;
        std::size_t at;   // byte of the sector changed (with n: n bytes zeroed from it)
        std::size_t zero; // bytes zeroed (0: one byte flipped)
        bool mended;
    };
    const damage cases[] = {
        {"a flipped data byte", 24 + 700, 0, true},
        {"a flipped EDC byte", 2072 + 1, 0, true},
        {"two flipped bytes in one column and one row", 24 + 10, 0, true},
        {"a zero-filled sector", 0, SD_SECTOR, false},
    };
    const std::string lba_text = "sector " + std::to_string(lba);
    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        bytes bad = bin;
        std::uint8_t *sector = bad.data() + lba * SD_SECTOR;
        if (d.zero) {
            memset(sector + d.at, 0, d.zero);
        } else {
            sector[d.at] ^= 0x5a;
            if (d.at == 24 + 10)
                sector[d.at + 86 * 3] ^= 0x33; // the same P column, another Q diagonal
        }
        const std::string image = m.tmp.file("damaged.bin"), out = m.tmp.file(std::string("damaged-") + d.name);
        disc_write(image, bad);
        velk_discimg_stats st;
        const std::string text = extract_logged(image, out, &st, d.mended ? 1 : 0);
        if (d.mended) {
            EXPECT_EQ(disc_read(out + "/JPNX_731.48"), exe);
            EXPECT_EQ(st.sectors_mended, 1);
            EXPECT_EQ(text, "discimg: JPNX_731.48: " + lba_text + " was damaged; its error-correction codes mended it\n");
        } else {
            EXPECT_NE(text.find("discimg: JPNX_731.48: " + lba_text +
                                " is damaged beyond what its error-correction codes mend: the extraction stops; dump the "
                                "disc again"),
                      std::string::npos)
                << text;
            struct stat there;
            EXPECT_NE(stat((out + "/JPNX_731.48").c_str(), &there), 0) << "no damaged file is left";
        }
    }

    // A dump that slipped: the next sector's bytes, whole and sound, in the
    // place of this one. Only its header's address tells them apart.
    {
        bytes bad = bin;
        memcpy(bad.data() + lba * SD_SECTOR, bin.data() + (lba + 1) * SD_SECTOR, SD_SECTOR);
        const std::string image = m.tmp.file("slipped.bin"), out = m.tmp.file("slipped");
        disc_write(image, bad);
        velk_discimg_stats st;
        const std::string text = extract_refusing(image, out, &st);
        EXPECT_NE(text.find("discimg: JPNX_731.48: " + lba_text + " carries the address of sector " +
                            std::to_string(lba + 1) + ": the dump slipped there"),
                  std::string::npos)
            << text;
        struct stat there;
        EXPECT_NE(stat((out + "/JPNX_731.48").c_str(), &there), 0) << "no file of another place's bytes is left";
    }

    // Headers a tool left without an address (no check of a Mode 2 sector
    // covers them): the data is sound, so the file is kept whole, and said
    // once however many sectors lack it.
    {
        bytes blank = bin;
        for (std::uint32_t k = lba; k < lba + 3; k++)
            memset(blank.data() + k * SD_SECTOR + 12, 0, 3);
        const std::string image = m.tmp.file("no-address.bin"), out = m.tmp.file("no-address");
        disc_write(image, blank);
        velk_discimg_stats st;
        const std::string text = extract_logged(image, out, &st, 1);
        EXPECT_EQ(disc_read(out + "/JPNX_731.48"), exe);
        const std::string said = "discimg: JPNX_731.48: " + lba_text + " has no address in its header";
        EXPECT_NE(text.find(said), std::string::npos) << text;
        EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos) << text;
        EXPECT_EQ(text.find(" has no address", text.find(said) + said.size()), std::string::npos) << text;
    }

    // A Form 2 sector (sound or movie data) carries an EDC but no parity: a
    // failing one is named, and the sector kept as it was read.
    std::vector<std::uint32_t> song;
    for (std::uint32_t i = 0; i < m.xa1_bytes.size() / XA1; i++)
        if (m.xa1_bytes[i * XA1 + 8] == 'S' && m.xa1_bytes[i * XA1 + 8 + 100] == 'S')
            song.push_back(i);
    ASSERT_EQ(song.size(), 3u);
    bytes raw = wrap_mode2(m.xa1_bytes, {song[1]});
    std::uint8_t *form2 = raw.data() + song[1] * SD_SECTOR;
    velk_sector_fill_checks(form2); // its optional EDC
    form2[24 + 5] ^= 1;
    const std::string image = m.tmp.file("form2-edc.bin");
    disc_write(image, raw);
    velk_discimg *img = velk_discimg_open(image.c_str(), nullptr, 0);
    ASSERT_NE(img, nullptr);
    FILE *log = tmpfile();
    velk_discimg_stats st;
    EXPECT_EQ(velk_discimg_extract(img, m.tmp.file("form2-edc").c_str(), log, nullptr, nullptr, &st), 1);
    velk_discimg_close(img);
    EXPECT_NE(read_log(log).find("discimg: XA/SONG.XA: sector " + std::to_string(song[1]) +
                                 " fails its check; it is sound or movie data with no code to mend it, and is kept as "
                                 "read\n"),
              std::string::npos);
    fclose(log);
    EXPECT_EQ(st.form2_bad, 1);
    const bytes want(raw.begin() + song[0] * 2352L, raw.begin() + (song[2] + 1) * 2352L);
    EXPECT_EQ(disc_read(m.tmp.file("form2-edc/XA/SONG.XA")), want);
}
