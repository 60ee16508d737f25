// The credits roll read off a whole-screen shot: each line of the credits
// font's strokes found by their colour over the pictures, read back with
// Tesseract and matched to the sample disc's roll, and where it stands.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sampledisc/design_guest.h"
#include "support/ocr.h"

// One line of the roll as the shot shows it: its rows, the middle of its
// ink across the picture, and what it reads as.
struct velk_credit_seen {
    int top, bottom;
    double centre;
    std::string text; // the roll's line it reads as; empty when none
    std::string readings;
};

// The lines wholly on screen in the shot at `path` (a line cut by the
// screen's top or bottom edge is left out); `width` receives the shot's width.
inline std::vector<velk_credit_seen> velk_credit_lines(const std::string &path, int *width)
{
    std::vector<velk_credit_seen> seen;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return seen;
    img.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(img.width) * img.height);
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        return seen;
    const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
    *width = w;
    for (std::uint32_t &p : px)
        p &= 0xFFFFFF;
    // The strokes' warm white (the sample disc's credits font), give or
    // take what a scaled window's filtering and 15-bit colour make of it.
    constexpr std::uint32_t STROKE = 0xF8F0D8;
    constexpr int NEAR = 40;
    auto ink = [&](std::uint32_t p) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>(p >> shift & 255) - static_cast<int>(STROKE >> shift & 255)) > NEAR)
                return false;
        return true;
    };
    std::vector<int> row_ink(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            row_ink[static_cast<std::size_t>(y)] += ink(px[static_cast<std::size_t>(y) * w + x]);
    std::vector<velk_ocr_line> lines;
    for (int y = 0; y < h;) {
        if (!row_ink[static_cast<std::size_t>(y)]) {
            y++;
            continue;
        }
        int end = y;
        // A line's rows, through the one-row gaps inside its letters.
        while (end + 1 < h && (row_ink[static_cast<std::size_t>(end + 1)] ||
                               (end + 2 < h && row_ink[static_cast<std::size_t>(end + 2)])))
            end++;
        if (y > 0 && end < h - 1) {
            int left = w, right = 0;
            for (int j = y; j <= end; j++)
                for (int x = 0; x < w; x++)
                    if (ink(px[static_cast<std::size_t>(j) * w + x])) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            seen.push_back({y, end, (left + right) / 2.0, "", ""});
            lines.push_back(velk_ocr_prepare_ink(px.data(), w, 0, y, w, end - y + 1, STROKE, NEAR));
        }
        y = end + 1;
    }
    // Each way of scaling reads only the lines the ways before it left unread.
    const sd_credits_design roll = sd_credits_design_of();
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < lines.size(); i++)
        left.push_back(i);
    for (int way = 0; way < 3 && !left.empty(); way++) {
        std::vector<velk_ocr_line> pictures;
        for (std::size_t i : left)
            pictures.push_back(lines[i]);
        const std::vector<std::vector<std::string>> readings = velk_ocr_read(pictures, "eng", "", way);
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < left.size(); k++) {
            velk_credit_seen &line = seen[left[k]];
            for (std::size_t r = 0; k < readings.size() && r < readings[k].size(); r++) {
                line.readings += " \"" + readings[k][r] + "\"";
                for (const sd_credit_line &l : roll.lines)
                    if (line.text.empty() && velk_ocr_letters(readings[k][r]) == velk_ocr_letters(l.text))
                        line.text = l.text;
            }
            if (line.text.empty())
                still.push_back(left[k]);
        }
        left = still;
    }
    return seen;
}

// Every line wholly on screen reads as a line of the roll and stands
// centred on the screen (where the pictures' box is), and at least `least`
// of them are there; the lines read.
inline std::vector<std::string> velk_expect_credit_lines(const std::string &path, std::size_t least)
{
    int width = 0;
    const std::vector<velk_credit_seen> seen = velk_credit_lines(path, &width);
    std::vector<std::string> texts;
    for (const velk_credit_seen &s : seen) {
        EXPECT_FALSE(s.text.empty()) << "the line at rows " << s.top << ".." << s.bottom << " of " << path
                                     << " reads as none of the roll's:" << s.readings;
        EXPECT_NEAR(s.centre, width / 2.0, width / 64.0)
            << "the line \"" << s.text << "\" stands off the pictures' box's middle in " << path;
        if (!s.text.empty())
            texts.push_back(s.text);
    }
    EXPECT_GE(seen.size(), least) << "lines of the roll on screen in " << path;
    return texts;
}
