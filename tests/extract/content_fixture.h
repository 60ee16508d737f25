// Helpers of the content extraction's tests: the sample disc's trees, a
// tree of links with a few files replaced, whole folders as files, and
// values of a generated table read back as text.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "codec/vdat.h"
#include "extract/dfs.h"
#include "support/disc_fixture.h"
#include "util/dirs.h"

namespace ct {

using bytes = std::vector<std::uint8_t>;

// The sample disc's extracted tree of an edition ("" for PAL, "-ntsc-u", "-ja").
inline std::string tree(const std::string &suffix = "")
{
    return std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample" + suffix;
}

// Every regular file under a folder, by relative path.
inline std::map<std::string, bytes> folder(const std::string &root)
{
    std::map<std::string, bytes> out;
    for (const std::string &p : disc_files(root))
        out[p] = disc_read(root + "/" + p);
    return out;
}

// A folder of links to every file of `from`, less `drop`, with `replace`
// written as files of their own.
inline void link_tree(const std::string &from, const std::string &to, const std::map<std::string, bytes> &replace,
                      const std::vector<std::string> &drop = {})
{
    for (const std::string &p : disc_files(from)) {
        bool dropped = replace.count(p) > 0;
        for (const std::string &d : drop)
            dropped = dropped || d == p;
        const std::string target = to + "/" + p;
        velk_make_dirs(target.substr(0, target.rfind('/')).c_str());
        if (!dropped) {
            ASSERT_EQ(symlink((from + "/" + p).c_str(), target.c_str()), 0) << target;
        }
    }
    for (const auto &[p, b] : replace) {
        const std::string target = to + "/" + p;
        velk_make_dirs(target.substr(0, target.rfind('/')).c_str());
        disc_write(target, b);
    }
}

// A DFS archive with `patch` written at `offset` into entry `index`.
inline bytes patch_entry(const bytes &archive, int index, std::size_t offset, const bytes &patch)
{
    bytes out = archive;
    velk_dfs dfs;
    if (!dfs_open(&dfs, out.data(), out.size()))
        return {};
    std::uint32_t size = 0;
    const std::uint8_t *entry = dfs_entry_data(&dfs, static_cast<std::uint32_t>(index), &size);
    const std::size_t at = static_cast<std::size_t>(entry - out.data()) + offset;
    dfs_close(&dfs);
    if (!entry || offset + patch.size() > size)
        return {};
    std::memcpy(out.data() + at, patch.data(), patch.size());
    return out;
}

// Little-endian words as bytes.
inline bytes words(std::initializer_list<std::uint32_t> list)
{
    bytes b;
    for (std::uint32_t w : list)
        for (int i = 0; i < 4; i++)
            b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return b;
}

// A parsed table, read back as text.
struct table {
    vdat_file *file = nullptr;
    std::string error;

    explicit table(const std::string &path)
    {
        char err[256] = "";
        file = vdat_load(path.c_str(), err, sizeof err);
        error = err[0] ? err : "missing";
    }
    ~table() { vdat_free(file); }
    table(const table &) = delete;
    table &operator=(const table &) = delete;

    int section(const char *name) const { return vdat_section(file, name); }
    // A key's values joined by blanks ("" when absent).
    std::string key(const char *section_name, const char *name) const
    {
        const int s = section(section_name);
        std::string out;
        char buf[256];
        for (int j = 0; s >= 0 && j < vdat_count(file, s, name); j++) {
            vdat_text_at(file, s, name, j, buf, sizeof buf);
            out += (j ? " " : "") + std::string(buf);
        }
        return out;
    }
    std::string cell(const char *section_name, int row, int column) const
    {
        char buf[256] = "";
        vdat_row_text(file, section(section_name), row, column, buf, sizeof buf);
        return buf;
    }
    // A row's cells joined by blanks.
    std::string row(const char *section_name, int r) const
    {
        const int s = section(section_name);
        std::string out;
        for (int c = 0; s >= 0 && c < vdat_columns(file, s); c++)
            out += (c ? " " : "") + cell(section_name, r, c);
        return out;
    }
};

} // namespace ct
