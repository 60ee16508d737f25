// Helpers of the sample disc's tests: the disc the build made, its manifest
// as rows of text cells, files of its tree, and outside programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/vdat.h"
#include "support/disc_fixture.h"

namespace sdt {

using bytes = std::vector<std::uint8_t>;
using row = std::vector<std::string>;

// <build>/sampledisc and the tree of the PAL image.
inline std::string dir()
{
    return VELK_SAMPLEDISC_DIR;
}
inline std::string tree()
{
    return dir() + "/rivombalatero-sample";
}
inline bytes tree_file(const std::string &relative)
{
    return disc_read(tree() + "/" + relative);
}

inline const vdat_file *manifest()
{
    static vdat_file *file = [] {
        char err[256] = "";
        vdat_file *f = vdat_load((dir() + "/manifest.vdat").c_str(), err, sizeof err);
        if (!f)
            ADD_FAILURE() << "the manifest does not load: " << err;
        return f;
    }();
    return file;
}

// The rows of a table section of the manifest, each cell as text (quotes removed).
inline std::vector<row> manifest_rows(const char *section)
{
    std::vector<row> out;
    const vdat_file *f = manifest();
    const int s = vdat_section(f, section);
    const int columns = vdat_columns(f, s);
    for (int r = 0; r < vdat_rows(f, s); r++) {
        row cells;
        for (int c = 0; c < columns; c++) {
            char buf[256] = "";
            vdat_row_text(f, s, r, c, buf, sizeof buf);
            cells.push_back(buf);
        }
        out.push_back(cells);
    }
    return out;
}

// The rows whose first cell is `first`.
inline std::vector<row> manifest_rows_of(const char *section, const std::string &first)
{
    std::vector<row> out;
    for (const row &r : manifest_rows(section))
        if (!r.empty() && r[0] == first)
            out.push_back(r);
    return out;
}

// A keyed section's value.
inline std::string manifest_value(const char *section, const char *key)
{
    const vdat_file *f = manifest();
    char buf[256] = "";
    vdat_text(f, vdat_section(f, section), key, buf, sizeof buf);
    return buf;
}

inline long long num(const std::string &cell)
{
    return std::strtoll(cell.c_str(), nullptr, 0);
}

inline bool have(const char *tool)
{
    return disc_run(std::string("command -v ") + tool) == 0;
}

// Little-endian reads.
inline std::uint32_t u16(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
inline std::uint32_t u32(const std::uint8_t *p)
{
    return u16(p) | u16(p + 2) << 16;
}

// Raw PCM that ffmpeg wrote (signed 16-bit little-endian).
inline std::vector<std::int16_t> pcm16(const bytes &raw)
{
    std::vector<std::int16_t> pcm(raw.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return pcm;
}

} // namespace sdt
