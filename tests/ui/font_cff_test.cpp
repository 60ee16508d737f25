// CFF outlines and GPOS pair kerning: installed faces and faces written here
// against fontTools (outline edges within the flattening tolerance of its
// pen's path; every kerning pair), and the refusals and limits of both.
#include "ui/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/temp_dir.h"
#include "ui/cff_builder.h"
#include "ui/font_internal.h"
#include "util/blob.h"
#include "util/dirs.h"

namespace {

struct font_free {
    void operator()(velk_font *f) const { velk_font_free(f); }
};
using font_ptr = std::unique_ptr<velk_font, font_free>;

font_ptr open(const sfnt_bytes &b, std::string *err = nullptr)
{
    char buf[200] = "";
    velk_font *f = velk_font_open(b.data(), b.size(), buf, sizeof buf);
    if (err)
        *err = buf;
    return font_ptr(f);
}

// The installed faces the oracle tests read (tools/deps.sh installs them):
// name-keyed CFF with local subroutines and GPOS kerning (EB Garamond), with
// global subroutines (Cantarell), CID-keyed with FDSelect 3 in a collection
// (Noto Sans CJK), and GPOS kerning behind extension lookups (Noto Sans
// Ethiopic, glyf outlines).
struct face_case {
    const char *name;
    const char *path;
    int number; // the font of a collection
    int stride; // every stride-th glyph's outline is compared
    const char *package;
};

const face_case CFF_FACES[] = {
    {"EBGaramond", "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf", 0, 1, "fonts-ebgaramond"},
    {"Cantarell", "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", 0, 1, "fonts-cantarell"},
    {"NotoSansCJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, 17, "fonts-noto-cjk"},
};

const face_case KERN_FACES[] = {
    {"EBGaramond", "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf", 0, 1, "fonts-ebgaramond"},
    {"NotoSansCJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, 1, "fonts-noto-cjk"},
    {"NotoSansEthiopic", "/usr/share/fonts/truetype/noto/NotoSansEthiopic-Regular.ttf", 0, 1, "fonts-noto-core"},
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 1, "fonts-dejavu-core"},
};

void PrintTo(const face_case &face, std::ostream *os)
{
    *os << face.name;
}

// The face's bytes; a font of a collection becomes a file of its own by
// moving its table directory to the start (its tables keep their offsets).
sfnt_bytes face_bytes(const face_case &face)
{
    blob b{};
    if (!blob_read_file(&b, face.path))
        return {};
    sfnt_bytes bytes(b.data, b.data + b.length);
    blob_free(&b);
    if (bytes.size() > 16 && std::memcmp(bytes.data(), "ttcf", 4) == 0) {
        const std::size_t at = 12 + 4 * static_cast<std::size_t>(face.number);
        const std::size_t dir = static_cast<std::size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                                bytes[at + 2] << 8 | bytes[at + 3];
        const std::size_t tables = static_cast<std::size_t>(bytes[dir + 4]) << 8 | bytes[dir + 5];
        std::memmove(bytes.data(), bytes.data() + dir, 12 + 16 * tables);
    }
    return bytes;
}

std::string oracle(const std::string &script, const std::string &args, int *status)
{
    // Debian's interpreter: the one that carries python3-fonttools.
    return velk_test_run("/usr/bin/python3 " VELK_TEST_SOURCE_DIR "/ui/scripts/" + script + " " + args, status);
}

// One glyph's path as fontTools' pen received it, in font units.
struct pen_path {
    int glyph = 0;
    std::vector<std::pair<char, std::vector<double>>> ops;
};

struct pen_dump {
    int upem = 0, glyphs = 0;
    std::vector<pen_path> paths;
};

bool read_pen_dump(const std::string &text, pen_dump *d)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "face") {
            ls >> d->upem >> d->glyphs;
        } else if (kind == "glyph") {
            pen_path p;
            ls >> p.glyph;
            std::string w;
            while (ls >> w) {
                if (w.size() == 1 && std::isalpha(static_cast<unsigned char>(w[0])))
                    p.ops.push_back({w[0], {}});
                else if (!p.ops.empty())
                    p.ops.back().second.push_back(std::strtod(w.c_str(), nullptr));
                else
                    return false;
            }
            d->paths.push_back(std::move(p));
        } else if (!kind.empty()) {
            return false;
        }
    }
    return d->upem > 0;
}

// The reference path in pixels (y down), curves cut finely enough that the
// cut itself is far below the tolerance.
std::vector<std::array<double, 4>> reference_segments(const pen_path &p, double s)
{
    std::vector<std::array<double, 4>> segs;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    auto to = [&](double x, double y) {
        segs.push_back({cx, cy, x, y});
        cx = x;
        cy = y;
    };
    for (const auto &[op, v] : p.ops) {
        if (op == 'M') {
            cx = sx = v[0] * s;
            cy = sy = -v[1] * s;
        } else if (op == 'L') {
            to(v[0] * s, -v[1] * s);
        } else if (op == 'C') {
            const double x0 = cx, y0 = cy, x1 = v[0] * s, y1 = -v[1] * s, x2 = v[2] * s, y2 = -v[3] * s;
            const double x3 = v[4] * s, y3 = -v[5] * s;
            // Four times finer than the reader's own cut of the curve.
            const double dev = std::max(std::hypot(x0 - 2 * x1 + x2, y0 - 2 * y1 + y2),
                                        std::hypot(x1 - 2 * x2 + x3, y1 - 2 * y2 + y3));
            const int n = std::clamp(static_cast<int>(std::ceil(4 * std::sqrt(24 * dev))), 4, 512);
            for (int i = 1; i <= n; i++) {
                const double t = static_cast<double>(i) / n, u = 1 - t;
                to(u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                   u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3);
            }
        } else if (op == 'Z') {
            if (cx != sx || cy != sy)
                to(sx, sy);
        }
    }
    return segs;
}

double segment_distance(const std::array<double, 4> &g, double x, double y)
{
    const double dx = g[2] - g[0], dy = g[3] - g[1];
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((x - g[0]) * dx + (y - g[1]) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(g[0] + t * dx - x, g[1] + t * dy - y);
}

// Coverage of edges on a fixed canvas (the glyph box plus a margin).
std::vector<int> coverage(const font_edges &e)
{
    velk_font_bitmap bm;
    std::vector<int> canvas(160 * 160, 0);
    if (!font_rasterise(&e, &bm))
        return {};
    for (int y = 0; y < bm.height; y++)
        for (int x = 0; x < bm.width; x++) {
            const int cx = bm.left + x + 48, cy = bm.top + y + 96;
            if (cx >= 0 && cx < 160 && cy >= 0 && cy < 160)
                canvas[static_cast<std::size_t>(cy) * 160 + cx] = bm.pixels[y * bm.width + x];
        }
    velk_font_bitmap_free(&bm);
    return canvas;
}

// Our edges of a glyph at 64 pixels an em against fontTools' path: every end
// of every edge lies within the tolerance of the path, and the coverage of
// both differs by no more than that tolerance's worth at any pixel.
void compare_glyph(const velk_font *font, const pen_path &ref, int upem, int *bad)
{
    const double tol = 0.05; // pixels: the cubic cut is within 1/32 pixel
    const double s = 64.0 / upem;
    const font_transform t{static_cast<float>(s), 0, 0, static_cast<float>(-s), 0, 0};
    font_edges ours{};
    if (!font_cff_edges(font, ref.glyph, &t, &ours)) {
        if (++*bad < 10)
            ADD_FAILURE() << "glyph " << ref.glyph << " does not read";
        font_edges_free(&ours);
        return;
    }
    const auto segs = reference_segments(ref, s);
    // A grid of one-pixel cells over the reference path for the distances.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto &g : segs) {
        x0 = std::min({x0, g[0], g[2]});
        y0 = std::min({y0, g[1], g[3]});
        x1 = std::max({x1, g[0], g[2]});
        y1 = std::max({y1, g[1], g[3]});
    }
    const int gw = segs.empty() ? 0 : static_cast<int>(x1 - x0) + 3, gh = segs.empty() ? 0 : static_cast<int>(y1 - y0) + 3;
    std::vector<std::vector<int>> grid(static_cast<std::size_t>(gw) * gh);
    for (std::size_t i = 0; i < segs.size(); i++) {
        const auto &g = segs[i];
        const int cx0 = static_cast<int>(std::min(g[0], g[2]) - x0 - tol) + 1;
        const int cx1 = static_cast<int>(std::max(g[0], g[2]) - x0 + tol) + 1;
        const int cy0 = static_cast<int>(std::min(g[1], g[3]) - y0 - tol) + 1;
        const int cy1 = static_cast<int>(std::max(g[1], g[3]) - y0 + tol) + 1;
        for (int cy = std::max(cy0, 0); cy <= cy1 && cy < gh; cy++)
            for (int cx = std::max(cx0, 0); cx <= cx1 && cx < gw; cx++)
                grid[static_cast<std::size_t>(cy) * gw + cx].push_back(static_cast<int>(i));
    }
    if (segs.empty() != (ours.count == 0)) {
        if (++*bad < 10)
            ADD_FAILURE() << "glyph " << ref.glyph << ": " << ours.count / 4 << " edges against " << segs.size()
                          << " path pieces";
        font_edges_free(&ours);
        return;
    }
    for (std::size_t i = 0; i < ours.count; i += 2) {
        const double x = ours.v[i], y = ours.v[i + 1];
        const int cx = static_cast<int>(x - x0) + 1, cy = static_cast<int>(y - y0) + 1;
        double best = 1e9;
        if (cx >= 0 && cx < gw && cy >= 0 && cy < gh)
            for (int k : grid[static_cast<std::size_t>(cy) * gw + cx])
                best = std::min(best, segment_distance(segs[static_cast<std::size_t>(k)], x, y));
        if (best > tol) {
            if (++*bad < 10)
                ADD_FAILURE() << "glyph " << ref.glyph << ": an edge end at " << x << "," << y << " is " << best
                              << " px off fontTools' path";
            break;
        }
    }
    font_edges theirs{};
    for (const auto &g : segs)
        font_edges_line(&theirs, static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2]),
                        static_cast<float>(g[3]));
    const std::vector<int> a = coverage(ours), b = coverage(theirs);
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    if (a.size() != b.size() || worst > 16) {
        if (++*bad < 10)
            ADD_FAILURE() << "glyph " << ref.glyph << ": coverage differs by " << worst;
    }
    font_edges_free(&ours);
    font_edges_free(&theirs);
}

void compare_with_fonttools(const velk_font *font, const std::string &path, int number, int stride,
                            int *compared)
{
    int status = 0;
    pen_dump d;
    const std::string text = oracle("cff_dump.py", path + " " + std::to_string(number) + " " + std::to_string(stride),
                                    &status);
    ASSERT_EQ(status, 0) << path;
    ASSERT_TRUE(read_pen_dump(text, &d)) << path;
    ASSERT_EQ(d.glyphs, velk_font_get_metrics(font).glyph_count);
    int bad = 0;
    for (const pen_path &p : d.paths)
        compare_glyph(font, p, d.upem, &bad);
    EXPECT_EQ(bad, 0) << path;
    *compared = static_cast<int>(d.paths.size());
}

class CffOracle : public testing::TestWithParam<face_case> {};

TEST_P(CffOracle, OutlinesMatchFontToolsPen)
{
    const face_case &face = GetParam();
    const sfnt_bytes bytes = face_bytes(face);
    ASSERT_FALSE(bytes.empty()) << face.path << " is missing: tools/deps.sh installs " << face.package;
    std::string err;
    font_ptr font = open(bytes, &err);
    ASSERT_TRUE(font) << err;
    ASSERT_TRUE(font->has_cff);
    int compared = 0;
    compare_with_fonttools(font.get(), face.path, face.number, face.stride, &compared);
    EXPECT_GE(compared, velk_font_get_metrics(font.get()).glyph_count / face.stride);
    // Every glyph of the face reads and renders, compared or not.
    int failed = 0;
    for (int g = 0; g < velk_font_get_metrics(font.get()).glyph_count; g++) {
        const font_transform t{0.016f, 0, 0, -0.016f, 0, 0};
        font_edges e{};
        failed += !font_cff_edges(font.get(), g, &t, &e);
        font_edges_free(&e);
    }
    EXPECT_EQ(failed, 0);
    velk_font_bitmap bm;
    ASSERT_TRUE(velk_font_render(font.get(), velk_font_glyph(font.get(), 'g'), &bm, 24, 0.25f));
    EXPECT_GT(bm.width, 5);
    velk_font_bitmap_free(&bm);
}

INSTANTIATE_TEST_SUITE_P(Faces, CffOracle, testing::ValuesIn(CFF_FACES),
                         [](const testing::TestParamInfo<face_case> &i) { return std::string(i.param.name); });

class GposOracle : public testing::TestWithParam<face_case> {};

TEST_P(GposOracle, EveryKerningPairMatchesFontTools)
{
    const face_case &face = GetParam();
    const sfnt_bytes bytes = face_bytes(face);
    ASSERT_FALSE(bytes.empty()) << face.path << " is missing: tools/deps.sh installs " << face.package;
    font_ptr font = open(bytes);
    ASSERT_TRUE(font);
    int status = 0;
    const std::string text = oracle("gpos_dump.py", std::string(face.path) + " " + std::to_string(face.number), &status);
    ASSERT_EQ(status, 0);
    std::istringstream in(text);
    std::string kind;
    int pairs = 0, wrong = 0, nonzero = 0;
    while (in >> kind) {
        if (kind == "lookups") {
            int n;
            in >> n;
            std::vector<int> want(static_cast<std::size_t>(n));
            for (int &v : want)
                in >> v;
            EXPECT_EQ(std::vector<int>(font->kern_lookups, font->kern_lookups + font->kern_lookup_count), want);
        } else if (kind == "pair") {
            int l, r, v, hit;
            in >> l >> r >> v >> hit;
            int got = 0;
            const int found = font_gpos_kerning(font.get(), l, r, &got);
            pairs++;
            nonzero += v != 0;
            if ((got != v || found != hit || velk_font_kerning(font.get(), l, r) != v) && ++wrong < 10)
                ADD_FAILURE() << face.name << " pair " << l << " " << r << ": " << got << " (found " << found
                              << ") against " << v << " (found " << hit << ")";
        } else {
            FAIL() << "unexpected line " << kind;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(nonzero, 100) << face.name;
}

INSTANTIATE_TEST_SUITE_P(Faces, GposOracle, testing::ValuesIn(KERN_FACES),
                         [](const testing::TestParamInfo<face_case> &i) { return std::string(i.param.name); });

// A name-keyed face whose glyphs use every path and hint operator, fixed
// and short-integer operands, and local and global subroutines.
cff_font every_operator()
{
    cff_font f;
    f.charstrings = {
        cs({cs_num(500), cs_num(0), cs_num(0), cs_op(21), cs_num(400), cs_num(0), cs_op(5), cs_num(0), cs_num(700),
            cs_op(5), cs_op(14)}),
        // hstem with the width, vstem, hintmask; moves, lines, a curve.
        cs({cs_num(500), cs_num(10), cs_num(20), cs_num(30), cs_num(40), cs_op(1), cs_num(50), cs_num(60), cs_op(3),
            cs_op(19), cs_raw(0xE0), cs_num(100), cs_num(100), cs_op(21), cs_num(200), cs_num(0), cs_num(0),
            cs_num(50), cs_op(5), cs_num(-50), cs_num(30), cs_num(-50), cs_op(6), cs_num(40), cs_num(-100),
            cs_op(7), cs_num(-20), cs_num(0), cs_num(-30), cs_num(-20), cs_num(-30), cs_num(-50), cs_num(0),
            cs_num(-30), cs_num(10), cs_num(-30), cs_num(30), cs_num(-30), cs_op(8), cs_op(14)}),
        // hstemhm, vstemhm, a hintmask with implicit stems, cntrmask,
        // hmoveto, rcurveline, rlinecurve, vmoveto, vvcurveto, hhcurveto.
        cs({cs_num(0), cs_num(20), cs_num(100), cs_num(20), cs_op(18), cs_num(5), cs_num(10), cs_op(23),
            cs_num(10), cs_num(20), cs_op(19), cs_raw(0xF0), cs_op(20), cs_raw(0xA0), cs_num(150), cs_op(22),
            cs_num(0), cs_num(50), cs_num(20), cs_num(30), cs_num(50), cs_num(0), cs_num(50), cs_num(0),
            cs_num(20), cs_num(-30), cs_num(0), cs_num(-50), cs_num(-20), cs_num(-10), cs_op(24), cs_num(-10),
            cs_num(-10), cs_num(-20), cs_num(0), cs_num(-30), cs_num(0), cs_num(-20), cs_num(20), cs_num(0),
            cs_num(30), cs_op(25), cs_num(200), cs_op(4), cs_num(10), cs_num(40), cs_num(20), cs_num(30),
            cs_num(40), cs_num(30), cs_num(20), cs_num(-10), cs_num(30), cs_op(26), cs_num(5), cs_num(40),
            cs_num(20), cs_num(-30), cs_num(40), cs_num(30), cs_num(-20), cs_num(-10), cs_num(30), cs_op(27),
            cs_op(14)}),
        // vhcurveto with its extra last delta, hvcurveto, hflex and flex.
        cs({cs_num(50), cs_num(50), cs_op(21), cs_num(100), cs_num(50), cs_num(50), cs_num(100), cs_num(100),
            cs_num(50), cs_num(-50), cs_num(-100), cs_num(20), cs_op(30), cs_num(-100), cs_num(-50), cs_num(-50),
            cs_num(-100), cs_op(31), cs_num(10), cs_num(20), cs_num(-5), cs_num(20), cs_num(20), cs_num(20),
            cs_num(10), cs_esc(34), cs_num(10), cs_num(5), cs_num(10), cs_num(5), cs_num(10), cs_num(0),
            cs_num(10), cs_num(-5), cs_num(10), cs_num(-5), cs_num(10), cs_num(0), cs_num(50), cs_esc(35),
            cs_op(14)}),
        // hflex1, and flex1 both ways (mostly across, mostly up).
        cs({cs_num(20), cs_num(20), cs_op(21), cs_num(10), cs_num(5), cs_num(10), cs_num(5), cs_num(10),
            cs_num(10), cs_num(10), cs_num(-5), cs_num(10), cs_esc(36), cs_num(10), cs_num(5), cs_num(10),
            cs_num(5), cs_num(10), cs_num(0), cs_num(10), cs_num(-5), cs_num(10), cs_num(-3), cs_num(10),
            cs_esc(37), cs_num(5), cs_num(10), cs_num(5), cs_num(10), cs_num(0), cs_num(10), cs_num(-5),
            cs_num(10), cs_num(-3), cs_num(10), cs_num(10), cs_esc(37), cs_num(-80), cs_num(-40), cs_op(5),
            cs_op(14)}),
        // Subroutines: local 0 calls local 1; a global calls local 0.
        cs({cs_num(100), cs_num(100), cs_op(21), cs_num(-107), cs_op(10), cs_num(-107), cs_op(29), cs_op(14)}),
        // A 16.16 operand and short integers beyond the one-byte range.
        cs({cs_num(0), cs_num(0), cs_op(21), cs_num(10.5), cs_num(0), cs_op(5), cs_num(0), cs_num(300), cs_op(5),
            cs_num(-1000.25), cs_num(-150), cs_op(5), cs_op(14)}),
        // Only the width: an empty glyph.
        cs({cs_num(400), cs_op(14)}),
    };
    f.locals = {{cs({cs_num(50), cs_num(0), cs_op(5), cs_num(-106), cs_op(10), cs_op(11)}),
                 cs({cs_num(0), cs_num(50), cs_op(5), cs_op(11)})}};
    f.gsubrs = {cs({cs_num(-50), cs_num(0), cs_op(5), cs_num(-107), cs_op(10), cs_op(11)})};
    return f;
}

// A CID-keyed face: glyph g uses font dict fd_of[g], whose local subroutine
// 0 draws a step of its own width.
cff_font cid_face(int format)
{
    cff_font f;
    f.cid = true;
    f.fdselect_format = format;
    f.fd_of = {0, 1, 1, 2, 0};
    for (int g = 0; g < 5; g++)
        f.charstrings.push_back(cs({cs_num(100 + g), cs_num(100), cs_op(21), cs_num(-107), cs_op(10),
                                    cs_num(-30 * g), cs_num(-40), cs_op(5), cs_op(14)}));
    f.locals.clear();
    for (int fd = 0; fd < 3; fd++)
        f.locals.push_back({cs({cs_num(50 * (fd + 1)), cs_num(0), cs_op(5), cs_num(0), cs_num(100), cs_op(5),
                                cs_op(11)})});
    return f;
}

TEST(CffFaces, WrittenFacesMatchFontTools)
{
    velk_temp_dir dir;
    const std::pair<const char *, cff_font> faces[] = {
        {"every_operator.otf", every_operator()}, {"cid_fdselect0.otf", cid_face(0)}, {"cid_fdselect3.otf", cid_face(3)}};
    for (const auto &[name, cff] : faces) {
        const sfnt_bytes bytes = sfnt_build(cff_face(cff_build(cff), static_cast<int>(cff.charstrings.size())));
        ASSERT_TRUE(velk_write_file(dir.file(name).c_str(), bytes.data(), bytes.size(), 1));
        std::string err;
        font_ptr font = open(bytes, &err);
        ASSERT_TRUE(font) << name << ": " << err;
        EXPECT_EQ(font->fd_count, cff.cid ? 3 : 1) << name;
        EXPECT_EQ(font->fdselect_format, cff.cid ? cff.fdselect_format : 0) << name;
        int compared = 0;
        compare_with_fonttools(font.get(), dir.file(name), 0, 1, &compared);
        EXPECT_EQ(compared, static_cast<int>(cff.charstrings.size())) << name;
    }
}

// The edges of one glyph at one unit a pixel, y up.
std::vector<float> edges_of(const velk_font *font, int glyph, int *ok)
{
    const font_transform t{1, 0, 0, 1, 0, 0};
    font_edges e{};
    *ok = font_cff_edges(font, glyph, &t, &e);
    std::vector<float> v(e.v, e.v + e.count);
    font_edges_free(&e);
    return v;
}

TEST(CffCharstrings, OperatorsRefusedAndLimits)
{
    cff_font f;
    const sfnt_bytes square = cs({cs_num(10), cs_num(10), cs_op(21), cs_num(100), cs_num(0), cs_num(0),
                                  cs_num(100), cs_num(-100), cs_num(0), cs_op(5), cs_op(14)});
    // The same square with its first x computed by add (12 10): refused.
    const sfnt_bytes with_add = cs({cs_num(4), cs_num(6), cs_esc(10), cs_num(10), cs_op(21), cs_num(100), cs_num(0),
                                    cs_num(0), cs_num(100), cs_num(-100), cs_num(0), cs_op(5), cs_op(14)});
    // rmoveto with three operands: the first is the advance width.
    const sfnt_bytes with_width = cs({cs_num(650), cs_num(10), cs_num(10), cs_op(21), cs_num(100), cs_num(0),
                                      cs_num(0), cs_num(100), cs_num(-100), cs_num(0), cs_op(5), cs_op(14)});
    // A subroutine that calls itself; a path left open by a moveto.
    const sfnt_bytes recursive = cs({cs_num(0), cs_num(0), cs_op(21), cs_num(-107), cs_op(10), cs_op(14)});
    const sfnt_bytes reopened = cs({cs_num(0), cs_num(0), cs_op(21), cs_num(100), cs_num(0), cs_num(0), cs_num(100),
                                    cs_op(5), cs_num(50), cs_num(50), cs_op(21), cs_num(10), cs_num(10), cs_op(5),
                                    cs_op(14)});
    // Token counts: 3 tokens a line, so 66666 lines and endchar are 199999
    // tokens and one more line passes 200000.
    sfnt_bytes many, too_many;
    for (int i = 0; i < 66666; i++)
        for (std::uint8_t b : {std::uint8_t(140), std::uint8_t(140), std::uint8_t(5)})
            many.push_back(b);
    too_many = many;
    for (std::uint8_t b : {std::uint8_t(140), std::uint8_t(140), std::uint8_t(5)})
        too_many.push_back(b);
    many.push_back(14);
    too_many.push_back(14);
    // dotsection (12 0) is not drawn: refused like the arithmetic.
    const sfnt_bytes dotsection = cs({cs_num(0), cs_num(0), cs_op(21), cs_esc(0), cs_op(14)});
    f.charstrings = {square, with_add, with_width, recursive, reopened, many, too_many, dotsection};
    f.locals = {{cs({cs_num(-107), cs_op(10), cs_op(11)})}};
    const sfnt_bytes bytes = sfnt_build(cff_face(cff_build(f), static_cast<int>(f.charstrings.size())));
    font_ptr font = open(bytes);
    ASSERT_TRUE(font);
    int ok = 0;
    const std::vector<float> plain = edges_of(font.get(), 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(plain, (std::vector<float>{110, 10, 110, 110, 10, 110, 10, 10}));
    velk_font_bitmap bm;
    EXPECT_TRUE(velk_font_render(font.get(), 0, &bm, 100, 0));
    velk_font_bitmap_free(&bm);
    EXPECT_FALSE(velk_font_render(font.get(), 1, &bm, 100, 0));
    EXPECT_EQ(edges_of(font.get(), 2, &ok), plain);
    EXPECT_TRUE(ok);
    edges_of(font.get(), 3, &ok);
    EXPECT_FALSE(ok) << "self-calling subroutine";
    // The first path, left open by the second moveto, is closed back to
    // (0, 0) before the move; the second is closed at endchar.
    const std::vector<float> re = edges_of(font.get(), 4, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(re, (std::vector<float>{100, 0, 100, 100, 100, 100, 0, 0, 150, 150, 160, 160, 160, 160, 150, 150}));
    edges_of(font.get(), 5, &ok);
    EXPECT_TRUE(ok) << "199999 tokens";
    edges_of(font.get(), 6, &ok);
    EXPECT_FALSE(ok) << "200001 tokens";
    edges_of(font.get(), 7, &ok);
    EXPECT_FALSE(ok) << "dotsection";
    edges_of(font.get(), 8, &ok);
    EXPECT_FALSE(ok) << "past the glyph count";
}

TEST(CffCharstrings, SubroutineNestingStopsAtTenLevels)
{
    // Local subroutine i calls subroutine i + 1; the last draws a line.
    for (const int levels : {10, 11}) {
        cff_font f;
        f.charstrings = {cs({cs_num(0), cs_num(0), cs_op(21), cs_num(-107), cs_op(10), cs_op(14)})};
        std::vector<sfnt_bytes> subrs;
        for (int i = 0; i < levels - 1; i++)
            subrs.push_back(cs({cs_num(-107 + i + 1), cs_op(10), cs_op(11)}));
        subrs.push_back(cs({cs_num(0), cs_num(100), cs_op(5), cs_num(100), cs_num(0), cs_op(5), cs_op(11)}));
        f.locals = {subrs};
        font_ptr font = open(sfnt_build(cff_face(cff_build(f), 1)));
        ASSERT_TRUE(font);
        int ok = 0;
        edges_of(font.get(), 0, &ok);
        EXPECT_EQ(ok, levels == 10) << levels << " levels";
    }
}

TEST(CffCharstrings, FdSelectRangesAndTheSentinel)
{
    cff_font f = cid_face(3);
    f.fd_of.pop_back(); // the sentinel now ends before the last glyph
    const sfnt_bytes bytes = sfnt_build(cff_face(cff_build(f), 5));
    font_ptr font = open(bytes);
    ASSERT_TRUE(font);
    int ok = 0;
    for (int g = 0; g < 4; g++) {
        const std::vector<float> e = edges_of(font.get(), g, &ok);
        ASSERT_TRUE(ok) << g;
        // The first upright edge stands one font dict's step (50, 100, 100,
        // 150) right of the start.
        EXPECT_EQ(e[0], 100.0f + g + 50.0f * (f.fd_of[static_cast<std::size_t>(g)] + 1)) << g;
    }
    edges_of(font.get(), 4, &ok);
    EXPECT_FALSE(ok) << "a glyph past the sentinel";
}

TEST(CffOpen, RefusalsWithTheirSentences)
{
    auto with = [](auto change) {
        cff_font f = every_operator();
        change(f);
        sfnt_bytes cff = cff_build(f);
        return cff;
    };
    struct refusal {
        const char *name;
        sfnt_bytes cff;
        const char *sentence;
    };
    sfnt_bytes v2 = cff_build(every_operator());
    v2[0] = 2;
    sfnt_bytes fd4 = cff_build(cid_face(3));
    fd4[fd4.size() - 1 - 2 - 4 * 3 - 2] = 4; // the FDSelect format byte
    const refusal cases[] = {
        {"version 2", v2, "CFF: not version 1"},
        {"Type 1 charstrings", with([](cff_font &f) { f.charstring_type = 1; }), "CFF: not Type 2 charstrings"},
        {"FDSelect format 4", fd4, "CFF: FDSelect format not 0 or 3"},
        {"cut after the header", sfnt_bytes{1, 0, 4, 4, 0, 1}, "malformed CFF table"},
        {"three bytes", sfnt_bytes{1, 0, 4}, "malformed CFF table"},
    };
    for (const refusal &c : cases) {
        std::string err;
        EXPECT_FALSE(open(sfnt_build(cff_face(c.cff, 8)), &err)) << c.name;
        EXPECT_EQ(err, c.sentence) << c.name;
    }
    // CFF2 alone is refused by the reader with its own sentence.
    sfnt_font f = cff_face({}, 2);
    f.extra.erase("CFF ");
    f.extra["CFF2"] = sfnt_bytes(16, 2);
    std::string err;
    EXPECT_FALSE(open(sfnt_build(f), &err));
    EXPECT_EQ(err, "CFF2 outlines (variable .otf) are not read");
}

TEST(CffOpen, EveryTruncationAndByteDamageIsSafe)
{
    for (const cff_font &cff : {every_operator(), cid_face(3), cid_face(0)}) {
        const sfnt_bytes good = cff_build(cff);
        const int glyphs = static_cast<int>(cff.charstrings.size());
        auto exercise = [glyphs](const sfnt_bytes &c) {
            font_ptr f = open(sfnt_build(cff_face(c, glyphs)));
            if (!f)
                return;
            for (int g = 0; g < glyphs; g++) {
                velk_font_bitmap bm;
                if (velk_font_render(f.get(), g, &bm, 20, 0.5f))
                    velk_font_bitmap_free(&bm);
            }
        };
        for (std::size_t n = 0; n < good.size(); n++)
            exercise(sfnt_bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        for (std::size_t i = 0; i < good.size(); i++)
            for (std::uint8_t v : {0x00, 0x0C, 0x8B, 0xFF}) {
                sfnt_bytes b = good;
                b[i] = v;
                exercise(b);
            }
    }
}

// Format 2: classes {1: class 1, 2: class 2} x {2: class 1, 3: class 2},
// with a zero record for (1, 3).
gpos_pair_sub class_pairs()
{
    gpos_pair_sub classes;
    classes.format = 2;
    classes.coverage = {1, 2};
    classes.class1 = {{1, 1}, {2, 2}};
    classes.class2 = {{2, 1}, {3, 2}};
    classes.matrix = {{0, 0, 0}, {0, -40, 0}, {0, 25, 0}};
    return classes;
}

// Format 1: pairs of glyphs 1 and 4.
gpos_pair_sub glyph_pairs()
{
    gpos_pair_sub pairs;
    pairs.coverage = {1, 4};
    pairs.pairs = {{{2, -11}, {5, 7}}, {{1, 3}}};
    return pairs;
}

// A glyf face of six glyphs with a GPOS table and, when asked, a kern table.
font_ptr kerned(const sfnt_bytes &gpos, bool with_kern = false)
{
    sfnt_font f;
    for (int i = 0; i < 6; i++)
        f.glyphs.push_back(sfnt_rect_glyph(0, 0, 100, 100));
    f.advances = {500};
    f.cmaps.push_back({3, 1, 4, {{'A', 1}, {'B', 2}}});
    if (with_kern)
        f.kerns.push_back({0x0001, {{1, 2, -70}, {2, 1, -5}}});
    f.extra["GPOS"] = gpos;
    return open(sfnt_build(f));
}

TEST(Gpos, PairFormatsLookupsAndTheKernFallBack)
{
    // Lookup 0: the class pairs; lookup 1 behind an extension: the glyph
    // pairs, the first subtable that has a pair ends the lookup; its second
    // value record's XPlacement is added.
    const gpos_pair_sub classes = class_pairs();
    gpos_pair_sub pairs = glyph_pairs();
    pairs.vf2 = 1;
    pairs.placement2 = 2;
    gpos_pair_sub shadowed;
    shadowed.coverage = {1};
    shadowed.pairs = {{{2, -1000}, {3, 9}}};
    gpos_lookup l0{{classes}};
    gpos_lookup l1{{pairs, shadowed}, true};
    gpos_lookup unused{{shadowed}};
    gpos_lookup other_type{{shadowed}, false, 4};
    // "kern" names lookup 1 twice over two features; lookup 2 belongs to no
    // kern feature; lookup 3 is of another type.
    const sfnt_bytes gpos = gpos_build({{"kern", {1, 0, 3}}, {"liga", {2}}, {"kern", {1}}}, {l0, l1, unused, other_type});
    font_ptr font = kerned(gpos, true);
    ASSERT_TRUE(font);
    EXPECT_EQ(std::vector<int>(font->kern_lookups, font->kern_lookups + font->kern_lookup_count),
              (std::vector<int>{0, 1, 3}));
    struct pair_case {
        int left, right, value, found;
    };
    const pair_case cases[] = {
        {1, 2, -40 - 11 + 2, 1}, // both lookups, summed once each
        {1, 3, 9, 1},            // class record 0, then the shadowed subtable
        {2, 2, 25, 1},           // class pair only
        {2, 3, 0, 1},            // a zero record is found
        {2, 4, 0, 1},            // class 0 of the second glyph
        {4, 1, 3 + 2, 1},        // format 1 only
        {5, 1, 0, 0},            // not covered
        {1, 5, 7 + 2, 1},
    };
    for (const pair_case &c : cases) {
        int v = 1;
        EXPECT_EQ(font_gpos_kerning(font.get(), c.left, c.right, &v), c.found) << c.left << " " << c.right;
        EXPECT_EQ(v, c.value) << c.left << " " << c.right;
        EXPECT_EQ(velk_font_kerning(font.get(), c.left, c.right), c.value) << "GPOS alone, not kern";
    }
    int v = 1;
    EXPECT_FALSE(font_gpos_kerning(font.get(), -1, 2, &v));
    EXPECT_EQ(v, 0);
    // Without a kern feature the kern table answers.
    font_ptr plain = kerned(gpos_build({{"liga", {0, 1}}}, {l0, l1}), true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kern_lookup_count, 0);
    EXPECT_EQ(velk_font_kerning(plain.get(), 1, 2), -70);
}

TEST(Gpos, DamagedTablesNeverFailTheFaceNorReadOutside)
{
    const gpos_pair_sub classes = class_pairs(), pairs = glyph_pairs();
    const sfnt_bytes good = gpos_build({{"kern", {0, 1}}}, {gpos_lookup{{classes}}, gpos_lookup{{pairs}, true}});
    for (std::size_t i = 0; i <= good.size(); i++) {
        for (std::uint8_t v : {0x00, 0x01, 0x80, 0xFF}) {
            sfnt_bytes b = good;
            if (i == good.size())
                b.resize(b.size() / 2);
            else
                b[i] = v;
            font_ptr f = kerned(b);
            ASSERT_TRUE(f) << i;
            for (int l = 0; l < 7; l++)
                for (int r = 0; r < 7; r++)
                    velk_font_kerning(f.get(), l, r);
        }
    }
}

} // namespace
