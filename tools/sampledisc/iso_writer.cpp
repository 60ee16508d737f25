// ISO 9660 on CD-ROM XA: system area, primary volume descriptor (with the
// XA mark), terminator, little- and big-endian path tables with their
// copies, directories, then the files; fixed dates so that the bytes repeat.
#include "sampledisc/iso_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "sampledisc/sector_writer.h"
#include "util/dirs.h"

namespace {

// These places have to agree with the order in which sd_iso_write emits its sectors: 16 blank
// ones, the descriptor at 16, the terminator at 17, four path tables at 18 to 21, then the
// directories.
constexpr std::uint32_t PVD_LBA = 16;
constexpr std::uint32_t PATH_LBA = 18; // L table, its copy, M table, its copy
constexpr std::uint32_t FIRST_DIR_LBA = 22;
// Every date of the file system: 1 January 2000, noon, GMT.
constexpr std::uint8_t RECORD_DATE[7] = {100, 1, 1, 12, 0, 0, 0};
// Sixteen digits are copied from it; the seventeenth byte of a date field, the GMT offset, stays
// zero from the cleared block.
constexpr char VOLUME_DATE[] = "2000010112000000";
// XA attributes: read and execute for all, Form 1 data, Form 2, interleaved, directory.
constexpr std::uint16_t XA_FILE = 0x0D55;
constexpr std::uint16_t XA_FORM2 = 0x3555;
constexpr std::uint16_t XA_DIR = 0x8D55;

// Folders refer to each other by index rather than by pointer, because the list grows while the
// paths are being read.
struct dir_node {
    std::string name;                 // its identifier; "" for the root
    int parent;                       // index into the directory list
    std::vector<int> dirs;            // child directories
    std::vector<int> files;           // indices into the file list
    // It stays 0 until the path table order is known.
    int number;                       // path table number from 1
    std::uint32_t lba, size;          // extent and length
};

// Little-endian first, then big-endian: 0x0102 becomes 02 01 01 02.
void both16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void both32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
        p[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void put32(std::uint8_t *p, std::uint32_t v, bool big)
{
    for (int i = 0; i < 4; i++)
        p[big ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// 33 fixed bytes, the name, a pad byte after a name of even length, and 14 bytes of XA data. A
// one-byte name gives 48 and an eight-byte name 33 + 8 + 1 + 14 = 56; the result is always even.
std::size_t record_size(std::size_t name_len)
{
    return 33 + name_len + (name_len % 2 ? 0 : 1) + 14;
}

// One directory record with its XA system-use field.
sd_bytes dir_record(const std::string &id, std::uint32_t lba, std::uint32_t size, bool dir, std::uint16_t attr,
                    std::uint8_t file_number)
{
    sd_bytes r(record_size(id.size()), 0);
    // The length has to fit one byte. File names of at most 30 characters plus the version suffix
    // reach 33 + 32 + 1 + 14 = 80.
    r[0] = static_cast<std::uint8_t>(r.size());
    both32(r.data() + 2, lba);
    both32(r.data() + 10, size);
    std::memcpy(r.data() + 18, RECORD_DATE, 7);
    r[25] = dir ? 2 : 0;
    both16(r.data() + 28, 1);
    r[32] = static_cast<std::uint8_t>(id.size());
    std::memcpy(r.data() + 33, id.data(), id.size());
    // The XA field is found from the record's end, so the pad byte needs no separate handling. Its
    // first four bytes, the group and user ids, stay zero, and its attributes are stored
    // big-endian.
    std::uint8_t *xa = r.data() + r.size() - 14;
    xa[4] = static_cast<std::uint8_t>(attr >> 8);
    xa[5] = static_cast<std::uint8_t>(attr);
    xa[6] = 'X';
    xa[7] = 'A';
    xa[8] = file_number;
    return r;
}

// Descriptor text is padded with spaces and has no NUL; longer text is cut at n.
void fill_text(std::uint8_t *p, std::size_t n, const char *text)
{
    std::memset(p, ' ', n);
    std::memcpy(p, text, std::min(n, std::strlen(text)));
}

// Returns false in every case, so that callers can report and leave in one statement. A null or
// zero-sized reason buffer is accepted, and a long message is cut to fit.
bool fail(char *reason, std::size_t size, const std::string &why)
{
    if (reason && size)
        std::snprintf(reason, size, "%s", why.c_str());
    return false;
}

} // namespace

// Removes depth first, since rmdir needs an empty directory. A path that does not exist counts as
// success. The first failure stops the walk and leaves the rest in place.
bool sd_remove_tree(const std::string &path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link is itself unlinked and its target is left
    // alone.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0;
    DIR *d = opendir(path.c_str());
    if (!d)
        return false;
    // The names are collected and the handle closed before anything is deleted, so the directory
    // does not change while it is read and no handles pile up in the recursion.
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names)
        if (!sd_remove_tree(path + "/" + n))
            return false;
    return rmdir(path.c_str()) == 0;
}

// Works in two passes: the first gives every directory and file its sector, the second writes the
// sectors in that same order. The descriptor, the path tables and the directory records all name
// sectors written later, so nothing is written until the layout is complete. The result is cleared
// at the start and filled only on success.
bool sd_iso_write(const std::vector<sd_iso_file> &files, const char *volume, const char *folder, const char *base,
                  sd_iso_result *result, char *reason, std::size_t reason_size)
{
    *result = sd_iso_result{};
    // The folder tree from the paths.
    std::vector<dir_node> dirs(1);
    // The root is its own parent, which lets the path table and the parent record treat it like
    // any other folder.
    dirs[0].parent = 0;
    for (std::size_t f = 0; f < files.size(); f++) {
        const std::string &path = files[f].path;
        // Walks down from the root, adding folders as they are first met: A/B/C.DAT adds A under
        // the root and B under A, then files C.DAT in B.
        int at = 0;
        std::size_t from = 0;
        for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
            const std::string part = path.substr(from, slash - from);
            int found = -1;
            for (int c : dirs[static_cast<std::size_t>(at)].dirs)
                if (dirs[static_cast<std::size_t>(c)].name == part)
                    found = c;
            if (found < 0) {
                found = static_cast<int>(dirs.size());
                // This may move the whole list, so the parent is looked up again by index on the
                // next line.
                dirs.push_back(dir_node{part, at, {}, {}, 0, 0, 0});
                dirs[static_cast<std::size_t>(at)].dirs.push_back(found);
            }
            at = found;
        }
        const std::string name = path.substr(from);
        // The limit leaves room for the two characters of the version suffix, 32 in all.
        if (name.empty() || name.size() > 30)
            return fail(reason, reason_size, "a file name is empty or too long: " + path);
        dirs[static_cast<std::size_t>(at)].files.push_back(static_cast<int>(f));
    }
    // The last path part with its version: A/B.TXT gives B.TXT;1.
    auto file_id = [&](int f) {
        const std::string &p = files[static_cast<std::size_t>(f)].path;
        return p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1) + ";1";
    };
    for (dir_node &d : dirs) {
        // Only the indices move; the folders stay where they are, so parent and child links remain
        // valid.
        std::sort(d.dirs.begin(), d.dirs.end(),
                  [&](int a, int b) { return dirs[static_cast<std::size_t>(a)].name < dirs[static_cast<std::size_t>(b)].name; });
        std::sort(d.files.begin(), d.files.end(), [&](int a, int b) { return file_id(a) < file_id(b); });
    }
    // Path table order: level by level, each parent's children by name.
    std::vector<int> order{0};
    // The list grows while it is walked, which gives the breadth-first order; the size has to be
    // read again on each turn.
    for (std::size_t i = 0; i < order.size(); i++)
        for (int c : dirs[static_cast<std::size_t>(order[i])].dirs)
            order.push_back(c);
    for (std::size_t i = 0; i < order.size(); i++)
        dirs[static_cast<std::size_t>(order[i])].number = static_cast<int>(i + 1);
    // Directory sizes: records never cross a sector.
    auto dir_records = [&](const dir_node &d) {
        // The two one-byte names are the records for the directory itself and for its parent, 48
        // bytes each.
        std::vector<std::size_t> sizes{record_size(1), record_size(1)};
        // Complementing the file index keeps it negative even for file 0, which becomes -1, so the
        // sign alone tells files from folders.
        std::vector<std::pair<std::string, int>> entries; // identifier, dir (>= 0) or ~file
        for (int c : d.dirs)
            entries.push_back({dirs[static_cast<std::size_t>(c)].name, c});
        for (int f : d.files)
            entries.push_back({file_id(f), ~f});
        // Folders and files are sorted together by identifier. Sizing and writing both use this
        // function, so they see the same sequence.
        std::sort(entries.begin(), entries.end());
        for (const auto &e : entries)
            sizes.push_back(record_size(e.first.size()));
        return std::make_pair(sizes, entries);
    };
    std::uint32_t lba = FIRST_DIR_LBA;
    for (int i : order) {
        const auto sizes = dir_records(dirs[static_cast<std::size_t>(i)]).first;
        // Tries out the packing without writing. With names of eight characters, 2 * 48 + 34 * 56
        // = 2000 bytes fit in the first sector; the next record would reach 2056, so it starts a
        // second one.
        std::size_t sectors = 1, used = 0;
        for (std::size_t s : sizes) {
            if (used + s > 2048) {
                sectors++;
                used = 0;
            }
            used += s;
        }
        dirs[static_cast<std::size_t>(i)].lba = lba;
        // The size counts whole sectors, including the unused tails; the writing pass divides it
        // by 2048 to get the sector count back.
        dirs[static_cast<std::size_t>(i)].size = static_cast<std::uint32_t>(sectors * 2048);
        lba += static_cast<std::uint32_t>(sectors);
    }
    // Files, directory by directory.
    std::vector<sd_iso_entry> placed(files.size());
    // The writing pass repeats this exact walk. If the two orders differed, the directory records
    // would point at other files' sectors.
    for (int i : order)
        for (int f : dirs[static_cast<std::size_t>(i)].files) {
            const sd_iso_file &file = files[static_cast<std::size_t>(f)];
            sd_iso_entry &e = placed[static_cast<std::size_t>(f)];
            e.path = file.path;
            e.raw = !file.raw.empty();
            if (e.raw && file.raw.size() % SD_SECTOR)
                return fail(reason, reason_size, "raw sectors of a partial size: " + file.path);
            // Plain data is rounded up to whole sectors: 2049 bytes take 2, and an empty file
            // takes none.
            e.sectors = e.raw ? static_cast<std::uint32_t>(file.raw.size() / SD_SECTOR)
                              : static_cast<std::uint32_t>((file.data.size() + 2047) / 2048);
            // A raw file is listed as 2048 bytes a sector, although each of its sectors holds
            // SD_SECTOR bytes in the image.
            e.size = e.raw ? e.sectors * 2048 : static_cast<std::uint32_t>(file.data.size());
            // An empty file takes no space and so shares its address with whatever is placed next.
            e.lba = lba;
            lba += e.sectors ? e.sectors : 0;
        }
    const std::uint32_t total = lba;
    // The path tables.
    auto path_table = [&](bool big) {
        sd_bytes t;
        for (int i : order) {
            const dir_node &d = dirs[static_cast<std::size_t>(i)];
            // The root's identifier is a single zero byte, not an empty name.
            const std::string id = i == 0 ? std::string(1, '\0') : d.name;
            sd_put8(t, static_cast<std::uint32_t>(id.size()));
            sd_put8(t, 0);
            if (big) {
                sd_put32be(t, d.lba);
                // Parents are named by path table number, counted from 1, not by their index in
                // the folder list; the root names itself, 1.
                sd_put16be(t, static_cast<std::uint32_t>(dirs[static_cast<std::size_t>(d.parent)].number));
            } else {
                sd_put32(t, d.lba);
                sd_put16(t, static_cast<std::uint32_t>(dirs[static_cast<std::size_t>(d.parent)].number));
            }
            sd_put_bytes(t, id.data(), id.size());
            sd_align(t, 2);
        }
        return t;
    };
    const sd_bytes l_table = path_table(false), m_table = path_table(true);
    // Each of the four tables has exactly one sector reserved for it, and the writer copies it
    // into a single block.
    if (l_table.size() > 2048)
        return fail(reason, reason_size, "the path table does not fit one sector");

    // Open the outputs under temporary names.
    const std::string stem = std::string(folder) + "/" + base;
    // The outputs are written under .tmp names and renamed at the end, so a failed write leaves an
    // earlier image untouched.
    const std::string bin_path = stem + ".bin", iso_path = stem + ".iso", cue_path = stem + ".cue";
    if (!velk_make_dirs(folder))
        return fail(reason, reason_size, std::string("cannot make ") + folder);
    FILE *bin = std::fopen((bin_path + ".tmp").c_str(), "wb");
    FILE *iso = std::fopen((iso_path + ".tmp").c_str(), "wb");
    bool ok = bin && iso;
    std::uint8_t sector[SD_SECTOR];
    // The .bin gets the whole sector. The .iso gets the 2048 bytes after the 12 sync, 4 header and
    // 8 subheader bytes, so of a Form 2 sector it holds just the first part of the data. Once ok
    // is false nothing more is written, which also covers a file that did not open.
    auto emit = [&](const std::uint8_t *raw) {
        ok = ok && std::fwrite(raw, 1, SD_SECTOR, bin) == SD_SECTOR && std::fwrite(raw + 24, 1, 2048, iso) == 2048;
    };
    std::uint32_t at = 0;
    auto form1 = [&](const std::uint8_t *data, std::uint8_t submode) {
        // The counter supplies the sector's address, so sectors have to be emitted strictly in
        // disc order.
        sd_sector_form1(sector, at++, sd_subheader{0, 0, submode, 0}, data);
        emit(sector);
    };
    std::uint8_t block[2048] = {};
    for (; at < PVD_LBA;)
        form1(block, SD_SUB_DATA);
    // Primary volume descriptor.
    std::memset(block, 0, sizeof block);
    block[0] = 1;
    std::memcpy(block + 1, "CD001", 5);
    block[6] = 1;
    fill_text(block + 8, 32, "RIVOMBALATERO SAMPLE");
    fill_text(block + 40, 32, volume);
    // The volume size can be written this early because the layout is already complete.
    both32(block + 80, total);
    both16(block + 120, 1);
    both16(block + 124, 1);
    both16(block + 128, 2048);
    both32(block + 132, static_cast<std::uint32_t>(l_table.size()));
    put32(block + 140, PATH_LBA, false);
    put32(block + 144, PATH_LBA + 1, false);
    put32(block + 148, PATH_LBA + 2, true);
    put32(block + 152, PATH_LBA + 3, true);
    const sd_bytes root = dir_record(std::string(1, '\0'), dirs[0].lba, dirs[0].size, true, XA_DIR, 0);
    // The descriptor has room for 34 bytes here, so the root record loses its XA field and its
    // length byte is set to match.
    std::memcpy(block + 156, root.data(), 34);
    block[156] = 34;
    fill_text(block + 190, 128, volume);
    fill_text(block + 318, 128, "RIVOMBALATERO");
    fill_text(block + 446, 128, "THE SAMPLE DISC GENERATOR");
    fill_text(block + 574, 128, "RIVOMBALATERO");
    fill_text(block + 702, 37, "");
    fill_text(block + 739, 37, "");
    fill_text(block + 776, 37, "");
    for (int d = 0; d < 4; d++) {
        std::uint8_t *date = block + 813 + 17 * d;
        // The third date is the expiry; sixteen '0' characters and a zero offset mean that none is
        // given.
        if (d == 2) {
            std::memset(date, '0', 16);
            date[16] = 0;
        } else {
            std::memcpy(date, VOLUME_DATE, 16);
        }
    }
    block[881] = 1;
    std::memcpy(block + 1024, "CD-XA001", 8);
    form1(block, SD_SUB_DATA | SD_SUB_EOR);
    // Terminator.
    std::memset(block, 0, sizeof block);
    block[0] = 255;
    std::memcpy(block + 1, "CD001", 5);
    block[6] = 1;
    form1(block, SD_SUB_DATA | SD_SUB_EOR | SD_SUB_EOF);
    // Two little-endian copies, then two big-endian ones, in the order of the four addresses in
    // the descriptor.
    for (int t = 0; t < 4; t++) {
        std::memset(block, 0, sizeof block);
        const sd_bytes &table = t < 2 ? l_table : m_table;
        std::memcpy(block, table.data(), table.size());
        form1(block, SD_SUB_DATA | SD_SUB_EOR | SD_SUB_EOF);
    }
    // Directories.
    for (int i : order) {
        const dir_node &d = dirs[static_cast<std::size_t>(i)];
        const dir_node &p = dirs[static_cast<std::size_t>(d.parent)];
        std::vector<sd_bytes> recs;
        recs.push_back(dir_record(std::string(1, '\0'), d.lba, d.size, true, XA_DIR, 0));
        recs.push_back(dir_record(std::string(1, '\1'), p.lba, p.size, true, XA_DIR, 0));
        for (const auto &e : dir_records(d).second) {
            if (e.second >= 0) {
                const dir_node &c = dirs[static_cast<std::size_t>(e.second)];
                recs.push_back(dir_record(c.name, c.lba, c.size, true, XA_DIR, 0));
            } else {
                const sd_iso_entry &pe = placed[static_cast<std::size_t>(~e.second)];
                recs.push_back(dir_record(e.first, pe.lba, pe.size, false, pe.raw ? XA_FORM2 : XA_FILE, pe.raw ? 1 : 0));
            }
        }
        // Fills the sectors by the same rule as the sizing pass, so the records come out even with
        // the sectors counted there.
        const std::uint32_t sectors = d.size / 2048;
        std::size_t r = 0;
        for (std::uint32_t s = 0; s < sectors; s++) {
            std::memset(block, 0, sizeof block);
            std::size_t used = 0;
            while (r < recs.size() && used + recs[r].size() <= 2048) {
                std::memcpy(block + used, recs[r].data(), recs[r].size());
                used += recs[r].size();
                r++;
            }
            // Only the last sector of a directory carries the end-of-record and end-of-file marks.
            form1(block, static_cast<std::uint8_t>(SD_SUB_DATA | (s + 1 == sectors ? SD_SUB_EOR | SD_SUB_EOF : 0)));
        }
    }
    // Files.
    for (int i : order)
        for (int f : dirs[static_cast<std::size_t>(i)].files) {
            const sd_iso_file &file = files[static_cast<std::size_t>(f)];
            const sd_iso_entry &e = placed[static_cast<std::size_t>(f)];
            for (std::uint32_t s = 0; s < e.sectors; s++) {
                if (e.raw) {
                    // Raw sectors keep the caller's content, subheader included; only the address
                    // in the header is set here, because it depends on where the file was placed.
                    std::memcpy(sector, file.raw.data() + static_cast<std::size_t>(s) * SD_SECTOR, SD_SECTOR);
                    sd_sector_msf(at++, sector + 12);
                    emit(sector);
                    continue;
                }
                std::memset(block, 0, sizeof block);
                const std::size_t from = static_cast<std::size_t>(s) * 2048;
                // The last block takes just the bytes that are left, and the cleared rest pads it:
                // for 2049 bytes the second block copies one.
                std::memcpy(block, file.data.data() + from, std::min<std::size_t>(2048, file.data.size() - from));
                form1(block, static_cast<std::uint8_t>(SD_SUB_DATA | (s + 1 == e.sectors ? SD_SUB_EOR | SD_SUB_EOF : 0)));
            }
        }
    // Buffered data may not reach the disk until the close, so a failure here counts as a failed
    // write.
    if (bin && std::fclose(bin) != 0)
        ok = false;
    if (iso && std::fclose(iso) != 0)
        ok = false;
    // The second test catches a writing pass that emitted more or fewer sectors than the layout
    // reserved.
    if (!ok || at != total)
        return fail(reason, reason_size, "cannot write " + bin_path);
    const std::string cue = std::string("FILE \"") + base + ".bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
    // The renames start only once all three files are written, and the cue sheet goes last, so a
    // new one does not appear before the image it names.
    if (!velk_write_file((cue_path + ".tmp").c_str(), cue.data(), cue.size(), 0) ||
        std::rename((bin_path + ".tmp").c_str(), bin_path.c_str()) != 0 ||
        std::rename((iso_path + ".tmp").c_str(), iso_path.c_str()) != 0 ||
        std::rename((cue_path + ".tmp").c_str(), cue_path.c_str()) != 0)
        return fail(reason, reason_size, "cannot put the image in place at " + stem);
    // The extracted tree: Form 1 files as their bytes, files with raw
    // sectors as those sectors, as an extraction of the image writes them.
    const std::string tree = stem;
    // The old tree goes first, so that files no longer in the list do not linger in it.
    if (!sd_remove_tree(tree))
        return fail(reason, reason_size, "cannot clear " + tree);
    for (std::size_t f = 0; f < files.size(); f++) {
        const sd_iso_file &file = files[f];
        // Such a file is part of the image but is not written to the tree.
        if (file.left_out)
            continue;
        sd_bytes raw;
        const sd_bytes *bytes = &file.data;
        if (!file.raw.empty()) {
            raw = file.raw;
            // The caller's sectors are constant, so a copy gets the same addresses as the image,
            // sector by sector from the file's place.
            for (std::uint32_t s = 0; s < placed[f].sectors; s++)
                sd_sector_msf(placed[f].lba + s, raw.data() + static_cast<std::size_t>(s) * SD_SECTOR + 12);
            bytes = &raw;
        }
        if (!velk_write_file((tree + "/" + file.path).c_str(), bytes->data(), bytes->size(), 1))
            return fail(reason, reason_size, "cannot write " + tree + "/" + file.path);
    }
    // Reached only when the image and the tree are both complete; after any failure the caller
    // sees an empty result.
    result->sectors = total;
    result->files = placed;
    return true;
}
