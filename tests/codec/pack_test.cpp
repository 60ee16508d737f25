// Asset packs: what the writer makes is checked by an independent Python
// reader and read back whole; hostile packs (fields changed and the table's
// CRC-32 made right again) are refused without reading past the file.
#include "codec/pack.h"
#include "codec/pack_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "codec/deflate_test_data.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// The iterator range keeps zero bytes, so binary test data survives the change to std::string.
std::string str(const std::vector<unsigned char> &v)
{
    return std::string(v.begin(), v.end());
}

// A pack file in memory that counts the reads made of it.
struct mem_file {
    std::string bytes;
    int reads = 0;
};

std::size_t mem_read(void *user, std::uint64_t offset, void *buffer, std::size_t length)
{
    mem_file *f = static_cast<mem_file *>(user);
    // Counted before the range check, so a read past the end counts too.
    f->reads++;
    if (offset >= f->bytes.size())
        return 0;
    // The offset is below the size here, so the subtraction cannot wrap; a read over the end is
    // cut to the bytes left.
    std::size_t n = std::min<std::uint64_t>(length, f->bytes.size() - offset);
    memcpy(buffer, f->bytes.data() + offset, n);
    return n;
}

// The pack keeps reading through this pointer after the open, so the mem_file must outlive the
// pack and keep its bytes unchanged.
velk_pack *open_mem(mem_file *f)
{
    velk_pack_io io{f, mem_read, nullptr, f->bytes.size()};
    return velk_pack_open_io(&io);
}

// A missing entry and an empty one both give an empty string; callers that must tell them apart
// pass found, which is true for an empty entry because velk_pack_get returns a non-null pointer
// for it.
std::string get(velk_pack *pack, const char *name, bool *found = nullptr)
{
    std::size_t n = 0;
    unsigned char *p = velk_pack_get(pack, name, &n);
    if (found)
        *found = p != nullptr;
    std::string s = p ? std::string(reinterpret_cast<char *>(p), n) : std::string();
    velk_free(p);
    return s;
}

// Gives the entries the same kind, 7, and the same compress setting. A refused add is reported as
// a test failure but the writer is still finished, so the result speaks for the finish alone.
bool write_pack(const std::string &path, const std::vector<std::pair<std::string, std::string>> &entries,
                int compress = 1)
{
    velk_pack_writer *w = velk_pack_writer_create(path.c_str());
    if (!w)
        return false;
    for (const auto &[name, data] : entries)
        EXPECT_EQ(velk_pack_writer_add(w, name.c_str(), 7, data.data(), data.size(), compress), 1) << name;
    return velk_pack_writer_finish(w) == 1;
}

// The rows the Python reader printed, by name: {kind, method, offset,
// stored size, size, crc}; empty when it refused the file.
std::map<std::string, std::vector<std::string>> python_rows(const std::string &pack)
{
    std::string cmd = "python3 " VELK_TEST_SOURCE_DIR "/codec/scripts/pack_read.py " + pack;
    std::map<std::string, std::vector<std::string>> rows;
    int status = 0;
    std::istringstream text(velk_test_run(cmd, &status));
    bool bad = false;
    for (std::string s; std::getline(text, s);) {
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            std::size_t tab = s.find('\t', at);
            // On the last field tab is npos and the count becomes huge; substr cuts it to the end
            // of the line, so the final field needs no case of its own.
            fields.push_back(s.substr(at, tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        // A row is the name and its six fields; the name becomes the map key, which leaves the six
        // in row_field order.
        if (fields.size() != 7) {
            ADD_FAILURE() << s;
            bad = true;
            continue;
        }
        rows[fields[0]] = std::vector<std::string>(fields.begin() + 1, fields.end());
    }
    // Rows printed before the reader gave up are dropped, so a partial listing cannot pass for a
    // good one.
    if (status != 0 || bad)
        rows.clear();
    return rows;
}

std::string crc_hex(const std::string &s)
{
    char buf[16];
    // Padded to eight lowercase digits because it is compared as text with the reader's column.
    snprintf(buf, sizeof buf, "%08lx", crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size())));
    return buf;
}

// The order serves two purposes: it indexes the columns from python_rows and the place and width
// arrays in set_field and field. A change here must be made in all of them.
enum row_field { F_KIND, F_METHOD, F_OFFSET, F_STORED, F_SIZE, F_CRC };

// Reads a little-endian number from the top byte down: the bytes 34 12 give 0x12, then 0x12 << 8 |
// 0x34 = 0x1234. The range is not checked, so at + bytes must lie inside b.
std::uint64_t read_le(const std::string &b, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Overwrites in place without growing the string; bits of v above the given width are dropped.
void write_le(std::string *b, std::size_t at, int bytes, std::uint64_t v)
{
    for (int i = 0; i < bytes; i++)
        (*b)[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Makes the header's table CRC-32 right for the table as it stands.
void fix_table_crc(std::string *b)
{
    // The place and length of the table come from the header as it is now, so a test that changes
    // the table size must do so before this call. The offset must still point inside the string.
    std::size_t off = read_le(*b, 16, 8), size = read_le(*b, 24, 4);
    write_le(b, 28, 4, crc32(0, reinterpret_cast<const Bytef *>(b->data() + off), static_cast<uInt>(size)));
}

// Changes one field of table row k and makes the table's CRC-32 right again.
void set_field(std::string *b, int k, row_field f, std::uint64_t v)
{
    // The 8 bytes at header offset 16 give the table's place; its first 4 bytes are the row count.
    std::size_t at = read_le(*b, 16, 8) + 4;
    // Rows differ in length, so row k is reached by walking: 2 bytes of name length, the name,
    // then 32 bytes of fields. With one-letter names a row takes 35 bytes, so row 1 starts 39
    // bytes into the table.
    for (int i = 0; i < k; i++)
        at += 2 + read_le(*b, at, 2) + 32;
    at += 2 + read_le(*b, at, 2);
    // Byte offsets and widths inside the 32 bytes of fields, in row_field order; bytes 2 and 3 are
    // not reachable from here.
    static const int place[] = {0, 1, 4, 12, 20, 28};
    static const int width[] = {1, 1, 8, 8, 8, 4};
    write_le(b, at + static_cast<std::size_t>(place[f]), width[f], v);
    fix_table_crc(b);
}

// Finds the field by the same walk as set_field, so both must change together if the row layout
// does.
std::uint64_t field(const std::string &b, int k, row_field f)
{
    std::size_t at = read_le(b, 16, 8) + 4;
    for (int i = 0; i < k; i++)
        at += 2 + read_le(b, at, 2) + 32;
    at += 2 + read_le(b, at, 2);
    static const int place[] = {0, 1, 4, 12, 20, 28};
    static const int width[] = {1, 1, 8, 8, 8, 4};
    return read_le(b, at + static_cast<std::size_t>(place[f]), width[f]);
}

// In a process of its own (the setting is read once): opening a pack goes
// through the slow-disc simulation, which announces itself on first use.
int pack_reads_are_slowed(const char *path)
{
    // Must come before the first open in this process, since a later change would not be noticed.
    setenv("VELK_SLOW_IO", "1000", 1);
    std::uint32_t lines = velk_log_count();
    velk_pack *pack = velk_pack_open(path);
    char line[VELK_LOG_LINE_SIZE] = "";
    velk_log_get(velk_log_count() - 1, line, sizeof line, nullptr);
    // Exactly one new log line is expected, and its first 20 characters must match; text after
    // them is free.
    bool ok = pack && velk_log_count() == lines + 1 && strncmp(line, "slow io: 1000.0 MB/s", 20) == 0;
    velk_pack_close(pack);
    return ok ? 0 : 1;
}

} // namespace

TEST(Pack, ReadsGoThroughTheSlowDiscSimulation)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("slow.velkpak");
    ASSERT_TRUE(write_pack(path, {{"a", "alpha"}}));
    // The threadsafe style starts the test program afresh for the child, so a setting already read
    // by an earlier test is not inherited as it would be after a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The verdict travels as the exit code: 0 when the pack opened and the simulation announced
    // itself.
    EXPECT_EXIT(_exit(pack_reads_are_slowed(path.c_str())), testing::ExitedWithCode(0), "");
}

TEST(Pack, RoundTripCheckedByAnIndependentReader)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("game.velkpak");
    std::vector<std::pair<std::string, std::string>> entries;
    const int n = 3000;
    for (int k = 0; k < n; k++) {
        // 7919 shares no factor with 3000, so k runs through the numbers 0 to 2999 once each in
        // scattered order; k = 1 gives 1919. Without this property names would repeat and their
        // adds would be refused.
        int i = static_cast<int>((static_cast<long>(k) * 7919) % n); // names out of order
        char name[64];
        snprintf(name, sizeof name, "arc/%03d/%04d.%s", i / 100, i, i % 5 == 2 ? "pal" : "tim");
        std::string data;
        switch (i % 5) {
        case 0:
            // Random bytes do not shrink, so these entries are expected to be stored with method
            // 0.
            data = str(codec_test_random(50 + static_cast<std::size_t>(i), static_cast<std::uint64_t>(i)));
            break;
        case 1:
            data = str(codec_test_text(100 + static_cast<std::size_t>(i), static_cast<std::uint64_t>(i)));
            break;
        case 2:
            // Mostly empty entries, with one byte when i is a multiple of 3: 2 gives an empty
            // entry, 12 gives "p".
            data = i % 3 ? "" : "p";
            break;
        case 3: // ten kinds of data shared by many names
            // The seed repeats every 50 numbers, so 3 and 53 get the same data. No other case
            // yields 777 bytes, which lets the check below recognise these entries by size.
            data = str(codec_test_text(777, static_cast<std::uint64_t>(i / 5 % 10)));
            break;
        default:
            data = std::string(static_cast<std::size_t>(i) + 100, static_cast<char>(i));
        }
        entries.push_back({name, data});
    }
    entries.push_back({"xa/song00.bin", str(codec_test_mixed((2u << 20) + 5000, 9))});
    velk_pack_writer *w = velk_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    // The name's length serves as the kind, so the kind column can be checked later against a
    // known value.
    for (const auto &[name, data] : entries)
        ASSERT_EQ(velk_pack_writer_add(w, name.c_str(), static_cast<std::uint8_t>(name.size()), data.data(),
                                       data.size(), 1),
                  1);
    std::string raw = str(codec_test_text(4000, 77));
    // This text would shrink, but compress is 0, so it must stay stored and have a file range.
    ASSERT_EQ(velk_pack_writer_add(w, "file/raw.txt", 1, raw.data(), raw.size(), 0), 1);
    entries.push_back({"file/raw.txt", raw});
    // A second add of a name changes nothing, and the writer goes on.
    EXPECT_EQ(velk_pack_writer_add(w, "arc/000/0000.tim", 0, "other", 5, 1), 0);
    EXPECT_EQ(velk_pack_writer_add(w, "xa/song00.bin", 0, "other", 5, 1), 0);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);

    std::map<std::string, std::vector<std::string>> rows = python_rows(path);
    // Stops the test when the reader refused the file; otherwise rows[name] below would add empty
    // rows and index into them.
    ASSERT_EQ(rows.size(), entries.size());
    std::map<std::string, std::string> shared_offset;
    for (const auto &[name, data] : entries) {
        SCOPED_TRACE(name);
        const std::vector<std::string> &r = rows[name];
        EXPECT_EQ(r[F_SIZE], std::to_string(data.size()));
        EXPECT_EQ(r[F_CRC], crc_hex(data));
        // Recovers i from the four digits at position 8: "arc/019/1919.tim" gives 1919. The prefix
        // test comes first because stoi would throw on ".txt" from "file/raw.txt".
        bool random = name.rfind("arc/", 0) == 0 && std::stoi(name.substr(8, 4)) % 5 == 0;
        if (random || data.size() < 2 || name == "file/raw.txt")
            EXPECT_EQ(r[F_METHOD], "0");
        else
            EXPECT_EQ(r[F_METHOD], "1");
        // Identical data is stored once.
        if (data.size() == 777) {
            // The first entry with this data records its offset, and later ones must match it; the
            // ten keys at the end show that different data was not merged.
            std::string &off = shared_offset[data];
            if (off.empty())
                off = r[F_OFFSET];
            EXPECT_EQ(r[F_OFFSET], off);
        }
    }
    EXPECT_EQ(shared_offset.size(), 10u);
    EXPECT_EQ(rows["file/raw.txt"][F_KIND], "1");
    EXPECT_EQ(rows["arc/000/0000.tim"][F_KIND], std::to_string(strlen("arc/000/0000.tim")));

    velk_pack *pack = velk_pack_open(path.c_str());
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(velk_pack_count(pack), static_cast<int>(entries.size()));
    // Strictly rising names show both that the table is sorted, though the names were added out of
    // order, and that it holds no duplicates.
    for (int i = 1; i < velk_pack_count(pack); i++)
        ASSERT_LT(strcmp(velk_pack_name(pack, i - 1), velk_pack_name(pack, i)), 0);
    EXPECT_EQ(velk_pack_name(pack, velk_pack_count(pack)), nullptr);
    EXPECT_EQ(velk_pack_name(pack, -1), nullptr);
    for (const auto &[name, data] : entries) {
        bool found = false;
        ASSERT_EQ(get(pack, name.c_str(), &found), data) << name;
        EXPECT_TRUE(found);
    }
    std::size_t len = 0;
    char *text = velk_pack_get_text(pack, "file/raw.txt", &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(len, raw.size());
    // The text form adds a zero byte after the data that the returned length does not count.
    EXPECT_EQ(text[len], 0);
    velk_free(text);
    // A leading part of existing names is not a match; lookup needs the whole name.
    EXPECT_EQ(velk_pack_find(pack, "arc/000"), -1);
    EXPECT_EQ(velk_pack_get(pack, "missing", &len), nullptr);
    // Uncompressed entries have a file range; compressed ones none.
    std::uint64_t off = 0, size = 1;
    ASSERT_EQ(velk_pack_stored_range(pack, "file/raw.txt", &off, &size), 1);
    EXPECT_EQ(std::to_string(off), rows["file/raw.txt"][F_OFFSET]);
    EXPECT_EQ(size, raw.size());
    std::string back(raw.size(), 0);
    // The range is a position in the pack file itself, so reading there gives the entry's bytes
    // without going through the entry lookup.
    EXPECT_EQ(velk_pack_read_at(pack, off, back.data(), back.size()), raw.size());
    EXPECT_EQ(back, raw);
    EXPECT_EQ(velk_pack_stored_range(pack, "xa/song00.bin", &off, &size), 0);
    // An empty entry is stored even though compression was asked for, so it has a range, of length
    // 0.
    ASSERT_EQ(velk_pack_stored_range(pack, "arc/000/0002.pal", &off, &size), 1);
    EXPECT_EQ(size, 0u);
    velk_pack_close(pack);
}

TEST(Pack, SmallPacks)
{
    velk_temp_dir tmp;
    // No entries: the table is the count 0 right after the header.
    std::string empty = tmp.file("empty.velkpak");
    ASSERT_TRUE(write_pack(empty, {}));
    std::string bytes = velk_test_read(empty);
    // 32 bytes of header and the 4-byte count.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(read_le(bytes, 16, 8), 32u);
    EXPECT_EQ(python_rows(empty).size(), 0u);
    velk_pack *pack = velk_pack_open(empty.c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(velk_pack_count(pack), 0);
    EXPECT_EQ(velk_pack_find(pack, "a"), -1);
    velk_pack_close(pack);

    std::string abc = tmp.file("abc.velkpak");
    velk_pack_writer *w = velk_pack_writer_create(abc.c_str());
    ASSERT_NE(w, nullptr);
    // The name length is a 2-byte field, so 65535 is the longest name that fits and 65536 must be
    // refused. A refusal leaves the writer usable for the adds that follow.
    std::string too_long(65536, 'n');
    EXPECT_EQ(velk_pack_writer_add(w, too_long.c_str(), 0, "x", 1, 0), 0);
    EXPECT_EQ(velk_pack_writer_add(w, std::string(65535, 'n').c_str(), 0, "x", 1, 0), 1);
    for (const char *name : {"b", "a", "c"})
        EXPECT_EQ(velk_pack_writer_add(w, name, 0, name, 1, 1), 1);
    EXPECT_EQ(velk_pack_writer_add(w, "a", 0, "second", 6, 1), 0);
    EXPECT_EQ(velk_pack_writer_add(w, nullptr, 0, "x", 1, 1), 0);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);
    pack = velk_pack_open(abc.c_str());
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(velk_pack_count(pack), 4);
    EXPECT_STREQ(velk_pack_name(pack, 0), "a");
    EXPECT_STREQ(velk_pack_name(pack, 1), "b");
    EXPECT_STREQ(velk_pack_name(pack, 2), "c");
    // Also shows that the refused second add of "a" did not replace the first data.
    EXPECT_EQ(get(pack, "a"), "a");
    velk_pack_close(pack);

    // The pack appears only when it is finished.
    std::string part = tmp.file("part.velkpak");
    w = velk_pack_writer_create(part.c_str());
    EXPECT_EQ(velk_pack_writer_add(w, "x", 0, "x", 1, 1), 1);
    EXPECT_EQ(velk_pack_open(part.c_str()), nullptr);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);
    pack = velk_pack_open(part.c_str());
    EXPECT_EQ(velk_pack_count(pack), 1);
    velk_pack_close(pack);

    EXPECT_EQ(velk_pack_writer_create(tmp.file("no/such/dir.velkpak").c_str()), nullptr);
    EXPECT_EQ(velk_pack_writer_add(nullptr, "a", 0, "x", 1, 1), 0);
    EXPECT_EQ(velk_pack_writer_finish(nullptr), 0);
    EXPECT_EQ(velk_pack_open(tmp.file("missing.velkpak").c_str()), nullptr);
    EXPECT_EQ(velk_pack_open(tmp.path.c_str()), nullptr);
    EXPECT_EQ(velk_pack_open_io(nullptr), nullptr);
    EXPECT_EQ(velk_pack_count(nullptr), 0);
    EXPECT_EQ(velk_pack_read_at(nullptr, 0, nullptr, 0), 0u);
    velk_pack_close(nullptr);
}

TEST(Pack, PrefetchHandsEntriesOverOnce)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("p.velkpak");
    std::string text = str(codec_test_text(3000, 5));
    ASSERT_TRUE(write_pack(path, {{"arc/x/1", text}, {"arc/x/2", "two"}, {"arc/xz", "xz"}, {"arc/y/1", "y"}}));
    mem_file f{velk_test_read(path)};
    velk_pack *pack = open_mem(&f);
    ASSERT_NE(pack, nullptr);
    // The prefix is compared as plain text including its slash, so "arc/xz" is left out.
    EXPECT_EQ(velk_pack_prefetch(pack, "arc/x/"), 2);
    // Entries already cached are not counted again.
    EXPECT_EQ(velk_pack_prefetch(pack, "arc/x/"), 0);
    int reads = f.reads;
    EXPECT_EQ(get(pack, "arc/x/1"), text);
    EXPECT_EQ(f.reads, reads); // from the cache, without a read
    EXPECT_EQ(get(pack, "arc/x/1"), text);
    EXPECT_GT(f.reads, reads); // gone from the cache: read again
    // One entry was handed over and left the cache, the other is still there, so one needs
    // loading. The wider prefix that follows matches four names, two of them cached, and gives 2.
    EXPECT_EQ(velk_pack_prefetch(pack, "arc/x/"), 1);
    EXPECT_EQ(velk_pack_prefetch(pack, "arc/"), 2);
    velk_pack_prefetch_drop(pack);
    reads = f.reads;
    EXPECT_EQ(get(pack, "arc/x/2"), "two");
    EXPECT_GT(f.reads, reads);
    // Four again: the drop emptied the cache, and an ordinary get does not put its entry back.
    EXPECT_EQ(velk_pack_prefetch(pack, "arc/"), 4);
    velk_pack_close(pack); // frees what is still cached
}

TEST(Pack, RefusesHostilePacks)
{
    velk_temp_dir tmp;
    std::string path = tmp.file("base.velkpak");
    std::string a = str(codec_test_random(100, 1)), b = str(codec_test_text(5000, 2)), c = str(codec_test_random(50, 3));
    ASSERT_TRUE(write_pack(path, {{"a", a}, {"b", b}, {"c", c}}));
    const std::string base = velk_test_read(path);
    // The variants below need a stored row at 0 and a deflated one at 1; these checks stop the
    // test if the writer chose otherwise.
    ASSERT_EQ(field(base, 0, F_METHOD), 0u);
    ASSERT_EQ(field(base, 1, F_METHOD), 1u);
    const std::uint64_t size = base.size();
    const std::uint64_t table_off = read_le(base, 16, 8), table_size = read_le(base, 24, 4);

    struct hostile {
        const char *name;
        std::string bytes;
    };
    std::vector<hostile> unopenable;
    auto variant = [&](const char *name, auto change) {
        std::string s = base;
        change(&s);
        unopenable.push_back({name, s});
    };
    variant("empty", [](std::string *s) { s->clear(); });
    variant("short header", [](std::string *s) { s->resize(31); });
    variant("magic", [](std::string *s) { (*s)[7] = '2'; });
    variant("version 2", [](std::string *s) { write_le(s, 8, 4, 2); });
    // One byte too far: the table would end at size + 1.
    variant("table past the end", [&](std::string *s) { write_le(s, 16, 8, size - table_size + 1); });
    // The offset is 2^64 - 8, so adding the table size wraps to a small number; a bounds check on
    // the plain sum would let it through.
    variant("table offset wraps", [](std::string *s) { write_le(s, 16, 8, ~0ull - 7); });
    variant("table size past the end", [&](std::string *s) { write_le(s, 24, 4, size + 1); });
    // Byte 6 of the table is the first letter of row 0's name. The CRC is left alone on purpose,
    // so the mismatch itself is tested.
    variant("table byte changed", [&](std::string *s) { (*s)[table_off + 6] ^= 1; });
    variant("header left zero", [](std::string *s) { std::fill(s->begin(), s->begin() + 32, 0); });
    // With the CRC right again, the refusal has to come from the count, which is far beyond what
    // the table's bytes can hold.
    variant("huge count", [](std::string *s) {
        write_le(s, read_le(*s, 16, 8), 4, 0xFFFFFFFFu);
        fix_table_crc(s);
    });
    // The size is changed first so that the new CRC covers the shortened table; the last row then
    // lacks its final byte.
    variant("row cut short", [&](std::string *s) {
        write_le(s, 24, 4, table_size - 1);
        fix_table_crc(s);
    });
    variant("name past the table", [&](std::string *s) {
        write_le(s, table_off + 4, 2, 0xFFFF);
        fix_table_crc(s);
    });
    // The same bytes are tried through the memory reader and as a real file, since the two ways of
    // opening are separate entry points.
    for (const hostile &h : unopenable) {
        SCOPED_TRACE(h.name);
        mem_file f{h.bytes};
        EXPECT_EQ(open_mem(&f), nullptr);
        std::string file = tmp.file("hostile.velkpak");
        FILE *out = fopen(file.c_str(), "wb");
        fwrite(h.bytes.data(), 1, h.bytes.size(), out);
        fclose(out);
        EXPECT_EQ(velk_pack_open(file.c_str()), nullptr);
    }

    // The table checks out but one entry is damaged: only that entry fails.
    struct damaged {
        const char *name;
        const char *entry;
        std::string bytes;
        bool fields; // the row itself is wrong, not only the data
    };
    std::vector<damaged> bad;
    auto entry_variant = [&](const char *name, const char *entry, auto change) {
        std::string s = base;
        change(&s);
        // Whether the row is wrong is taken from the variant's name: "changed" in it means that
        // just data bytes were altered. A new variant must be named accordingly, or the range
        // check below is run or skipped wrongly.
        bad.push_back({name, entry, s, strstr(name, "changed") == nullptr});
    };
    const std::uint64_t a_off = field(base, 0, F_OFFSET), b_off = field(base, 1, F_OFFSET);
    const std::uint64_t b_stored = field(base, 1, F_STORED);
    entry_variant("offset past the end", "a", [&](std::string *s) { set_field(s, 0, F_OFFSET, size); });
    // The offset is 2^64 - 16; with the 100 stored bytes added it wraps to 84, which looks like a
    // place inside the file.
    entry_variant("offset wraps", "a", [](std::string *s) { set_field(s, 0, F_OFFSET, ~0ull - 15); });
    // Both sizes are set alike, so the entry is refused for running past the end and not for the
    // sizes disagreeing.
    entry_variant("stored size past the end", "a", [&](std::string *s) {
        set_field(s, 0, F_STORED, size);
        set_field(s, 0, F_SIZE, size);
    });
    // Deflate cannot expand data by more than about 1032 to 1, so this size is out of reach for
    // the stored bytes and can be refused from the row alone.
    entry_variant("size no stream can reach", "b",
                  [&](std::string *s) { set_field(s, 1, F_SIZE, b_stored * 1032 + 1032); });
    entry_variant("size beyond memory", "b", [](std::string *s) { set_field(s, 1, F_SIZE, ~0ull); });
    // Off by one either way: the stream really yields 5000 bytes, while the rows claim 4999 and
    // then 5001.
    entry_variant("size one short", "b", [&](std::string *s) { set_field(s, 1, F_SIZE, b.size() - 1); });
    entry_variant("size one over", "b", [&](std::string *s) { set_field(s, 1, F_SIZE, b.size() + 1); });
    entry_variant("unknown method", "a", [](std::string *s) { set_field(s, 0, F_METHOD, 2); });
    entry_variant("stored sizes differ", "a", [&](std::string *s) { set_field(s, 0, F_SIZE, a.size() - 1); });
    entry_variant("deflate read as stored", "b", [](std::string *s) { set_field(s, 1, F_METHOD, 0); });
    entry_variant("crc", "c", [](std::string *s) { set_field(s, 2, F_CRC, 0x12345678); });
    // Entry data lies outside the table, so the table's CRC still holds and the entry's own CRC
    // has to catch the flipped bit.
    entry_variant("stored byte changed", "a", [&](std::string *s) { (*s)[a_off + 10] ^= 0x40; });
    entry_variant("deflated byte changed", "b", [&](std::string *s) { (*s)[b_off + b_stored / 2] ^= 0x40; });
    for (const damaged &d : bad) {
        SCOPED_TRACE(d.name);
        mem_file f{d.bytes};
        velk_pack *pack = open_mem(&f);
        // Opening must succeed, because damage to one entry is found when that entry is asked for.
        ASSERT_NE(pack, nullptr);
        bool found = true;
        get(pack, d.entry, &found);
        EXPECT_FALSE(found);
        std::uint64_t off = 0, n = 0;
        // A range is worked out from the row without reading the data, so a refusal is expected
        // just where the row itself is wrong.
        if (std::string(d.entry) == "a" && d.fields) {
            EXPECT_EQ(velk_pack_stored_range(pack, "a", &off, &n), 0);
        }
        // The empty prefix matches all three names; the damaged entry is not counted and does not
        // stop the other two from loading.
        EXPECT_EQ(velk_pack_prefetch(pack, ""), 2);
        for (const auto &[name, data] : {std::pair{"a", a}, std::pair{"b", b}, std::pair{"c", c}})
            if (std::string(name) != d.entry) {
                EXPECT_EQ(get(pack, name), data);
            }
        velk_pack_close(pack);
    }
}
