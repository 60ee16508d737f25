// Reading drawn letters back with Tesseract: the line's preparation (crop,
// dark on white, a 4x pixel-art scale and a blur) and one tesseract run over a
// list of line pictures.
#include "support/ocr.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "codec/png.h"
#include "support/run.h"
#include "support/temp_dir.h"
#include "util/mem.h"

namespace {

constexpr int MARGIN = 6; // blank pixels kept round the ink before scaling

// Scale2x (EPX): each pixel becomes four; a corner takes its two neighbours'
// value where they agree and the other two differ, so that slanted strokes
// get smooth edges instead of stairs.
velk_ocr_line double_up(const velk_ocr_line &in)
{
    velk_ocr_line out;
    out.w = 2 * in.w;
    out.h = 2 * in.h;
    out.grey.assign(static_cast<std::size_t>(out.w) * out.h, 255);
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, in.w - 1);
        y = std::clamp(y, 0, in.h - 1);
        return in.grey[static_cast<std::size_t>(y) * in.w + x];
    };
    for (int y = 0; y < in.h; y++)
        for (int x = 0; x < in.w; x++) {
            const std::uint8_t p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y), d = at(x, y + 1);
            std::uint8_t e[4] = {p, p, p, p};
            if (c == a && c != d && a != b)
                e[0] = a;
            if (a == b && a != c && b != d)
                e[1] = b;
            if (d == c && d != b && c != a)
                e[2] = c;
            if (b == d && b != a && d != c)
                e[3] = d;
            for (int k = 0; k < 4; k++)
                out.grey[static_cast<std::size_t>(2 * y + k / 2) * out.w + 2 * x + k % 2] = e[k];
        }
    return out;
}

// A 3 x 3 box blur.
void soften(velk_ocr_line &l)
{
    std::vector<std::uint8_t> src = l.grey;
    for (int y = 0; y < l.h; y++)
        for (int x = 0; x < l.w; x++) {
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= l.w || sy >= l.h)
                        continue;
                    sum += src[static_cast<std::size_t>(sy) * l.w + sx];
                    n++;
                }
            l.grey[static_cast<std::size_t>(y) * l.w + x] = static_cast<std::uint8_t>(sum / n);
        }
}

bool write_png(const velk_ocr_line &l, const std::string &path)
{
    std::size_t len = 0;
    unsigned char *png =
        velk_png_encode(l.grey.data(), static_cast<std::uint32_t>(l.w), static_cast<std::uint32_t>(l.h), 1, &len);
    if (!png)
        return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(png, 1, len, f) == len;
    if (f && std::fclose(f) != 0)
        ok = false;
    velk_free(png);
    return ok;
}

// White space collapsed, ends trimmed, typographic quotes and dashes plain.
std::string tidy(const std::string &in)
{
    std::string s;
    for (std::size_t i = 0; i < in.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == 0xE2 && i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0x80) {
            const unsigned char k = static_cast<unsigned char>(in[i + 2]);
            const char plain = k == 0x98 || k == 0x99 ? '\'' : k == 0x9C || k == 0x9D ? '"'
                               : k == 0x93 || k == 0x94 ? '-'
                                                        : 0;
            if (plain) {
                s += plain;
                i += 2;
                continue;
            }
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            if (!s.empty() && s.back() != ' ')
                s += ' ';
            continue;
        }
        s += static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

namespace {

// The line whose ink brightness (0 the ground) `brightness` gives for a pixel.
template <typename F>
velk_ocr_line prepare(const std::uint32_t *pixels, int stride, int x, int y, int w, int h, F brightness)
{
    int x0 = w, y0 = h, x1 = -1, y1 = -1, top = 0;
    std::vector<int> bright(static_cast<std::size_t>(w) * h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const int v = brightness(pixels[static_cast<std::size_t>(y + j) * stride + x + i]);
            bright[static_cast<std::size_t>(j) * w + i] = v;
            if (v > 0) {
                x0 = std::min(x0, i);
                x1 = std::max(x1, i);
                y0 = std::min(y0, j);
                y1 = std::max(y1, j);
                top = std::max(top, v);
            }
        }
    velk_ocr_line small;
    if (x1 < 0)
        return small;
    small.w = x1 - x0 + 1 + 2 * MARGIN;
    small.h = y1 - y0 + 1 + 2 * MARGIN;
    small.grey.assign(static_cast<std::size_t>(small.w) * small.h, 255);
    for (int j = y0; j <= y1; j++)
        for (int i = x0; i <= x1; i++)
            small.grey[static_cast<std::size_t>(j - y0 + MARGIN) * small.w + i - x0 + MARGIN] =
                static_cast<std::uint8_t>(255 - bright[static_cast<std::size_t>(j) * w + i] * 255 / top);
    return small;
}

// A line scaled up for reading, one of three ways: four times by two
// pixel-art doublings and a blur (0), the doublings alone (1), or three times
// pixel for pixel (2).
velk_ocr_line scaled(const velk_ocr_line &small, int way)
{
    if (way == 2) {
        velk_ocr_line big;
        big.w = 3 * small.w;
        big.h = 3 * small.h;
        big.grey.resize(static_cast<std::size_t>(big.w) * big.h);
        for (int y = 0; y < big.h; y++)
            for (int x = 0; x < big.w; x++)
                big.grey[static_cast<std::size_t>(y) * big.w + x] =
                    small.grey[static_cast<std::size_t>(y / 3) * small.w + x / 3];
        return big;
    }
    velk_ocr_line big = double_up(double_up(small));
    if (way == 0)
        soften(big);
    return big;
}

} // namespace

velk_ocr_line velk_ocr_prepare(const std::uint32_t *pixels, int stride, int x, int y, int w, int h)
{
    return prepare(pixels, stride, x, y, w, h, [](std::uint32_t p) {
        return (299 * static_cast<int>(p >> 16 & 255) + 587 * static_cast<int>(p >> 8 & 255) +
                114 * static_cast<int>(p & 255)) /
               1000;
    });
}

velk_ocr_line velk_ocr_prepare_ink(const std::uint32_t *pixels, int stride, int x, int y, int w, int h,
                                   std::uint32_t ink, int tolerance)
{
    return prepare(pixels, stride, x, y, w, h, [&](std::uint32_t p) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>(p >> shift & 255) - static_cast<int>(ink >> shift & 255)) > tolerance)
                return 0;
        return 255;
    });
}

bool velk_ocr_available(const std::string &lang)
{
    int status = 0;
    const std::string langs = velk_test_run("tesseract --list-langs 2>&1", &status);
    return status == 0 && langs.find("\n" + lang + "\n") != std::string::npos;
}

std::vector<std::vector<std::string>> velk_ocr_read(const std::vector<velk_ocr_line> &lines, const std::string &lang,
                                                    const std::string &whitelist, int way)
{
    std::vector<std::vector<std::string>> readings(lines.size());
    velk_temp_dir dir;
    std::string list;
    for (std::size_t i = 0; i < lines.size(); i++) {
        const std::string path = dir.file("line" + std::to_string(i) + ".png");
        if (lines[i].w == 0 || !write_png(scaled(lines[i], way), path))
            return {};
        list += path + "\n";
    }
    FILE *f = std::fopen(dir.file("lines.txt").c_str(), "w");
    if (!f)
        return {};
    std::fputs(list.c_str(), f);
    std::fclose(f);
    // A single line as tesseract finds it in the picture (7), and as a raw
    // line with no layout analysis (13): each misreads a few clean lines the
    // other reads right.
    for (const char *psm : {"7", "13"}) {
        // One thread a run keeps the suite's parallel runs from fighting.
        std::string cmd = "OMP_THREAD_LIMIT=1 tesseract " + dir.file("lines.txt") + " stdout --psm " + psm + " -l " + lang;
        if (!whitelist.empty())
            cmd += " -c tessedit_char_whitelist='" + whitelist + "'";
        int status = 0;
        const std::string out = velk_test_run(cmd + " 2>/dev/null", &status);
        if (status != 0)
            return {};
        // A form feed between one picture's text and the next.
        std::size_t from = 0;
        for (std::size_t i = 0; i < lines.size(); i++) {
            std::size_t end = out.find('\f', from);
            if (end == std::string::npos) {
                if (i + 1 < lines.size())
                    return {};
                end = out.size();
            }
            readings[i].push_back(tidy(out.substr(from, end - from)));
            from = end + 1;
        }
    }
    return readings;
}

std::string velk_ocr_letters(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
            n = 3;
            cp = 0xFFFF; // nothing of three bytes is a letter of these languages
        } else if (c >= 0xF0) {
            n = 4;
            cp = 0xFFFF;
        }
        const bool letter = (cp < 128 && std::isalnum(static_cast<int>(cp))) ||
                            (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7);
        if (letter && cp < 128)
            out += static_cast<char>(std::tolower(static_cast<int>(cp)));
        else if (letter && cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) // Latin-1 capitals as small letters
            out += {static_cast<char>(0xC3), static_cast<char>(0x80 + (cp - 0xC0) + 0x20)};
        else if (letter)
            out.append(text, i, n);
        else if (cp == ' ' && !out.empty() && out.back() != ' ')
            out += ' ';
        i += n;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void velk_ocr_save(const velk_ocr_line &line, const std::string &path)
{
    if (line.w)
        write_png(scaled(line, 0), path);
}
