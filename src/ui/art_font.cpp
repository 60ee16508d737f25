// The menu letter font record: built from the disc, written as the editable
// fonts/font.png with its description, loaded back from them, and measured.
#include "ui/art_font.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/image.h"
#include "codec/png.h"
#include "codec/texture.h"
#include "gfx/gfx.h"
#include "ui/accents.h"
#include "ui/art_font_internal.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/mem.h"

namespace {

constexpr int FILE_ROWS = 16; // palette rows a description may give
constexpr int PNG_ROW = 1;    // the palette row the extraction paints with

// Indexed by velk_art_kind, so the order must follow that enum: 0 header, 1 row, 2 font. The last
// name is also the one write_files gives its pair, which is how an extracted font is found again
// by a load of kind 2.
const char *const KIND_NAMES[] = {"header", "row", "font"};

// A console colour's channel widened by a left shift of 3.
void rgb_of(std::uint16_t c, int *rgb)
{
    // Red sits in the lowest five bits, then green, then blue. A full channel of 31 becomes 248,
    // not 255. Writing and loading both convert through here, so an unedited pixel matches its
    // palette colour at distance 0.
    rgb[0] = (c & 31) << 3;
    rgb[1] = (c >> 5 & 31) << 3;
    rgb[2] = (c >> 10 & 31) << 3;
}

// Uploads a copy of the atlas (the renderer takes over the copy).
std::uint32_t upload(velk_gfx *gfx, const velk_texture &atlas)
{
    velk_texture copy{};
    copy.width = atlas.width;
    copy.height = atlas.height;
    copy.format = VELK_TEXTURE_INDEXED;
    copy.palette_rows = atlas.palette_rows;
    const std::size_t pixels = static_cast<std::size_t>(atlas.width) * atlas.height;
    const std::size_t colours = static_cast<std::size_t>(atlas.palette_rows) * VELK_PALETTE_ROW;
    // An empty atlas still asks for one byte, so a null result can only mean that the allocation
    // failed.
    copy.indexed = static_cast<std::uint8_t *>(velk_alloc(pixels ? pixels : 1));
    copy.palette = static_cast<std::uint16_t *>(velk_alloc((colours ? colours : 1) * sizeof(std::uint16_t)));
    if (!copy.indexed || !copy.palette) {
        velk_texture_free(&copy);
        return 0;
    }
    std::memcpy(copy.indexed, atlas.indexed, pixels);
    std::memcpy(copy.palette, atlas.palette, colours * sizeof(std::uint16_t));
    return static_cast<std::uint32_t>(velk_gfx_upload_texture(gfx, &copy));
}

// The letters the files hold, row by row: A..M, N..Z, 0..9, then the accent
// marks (as their escapes).
const char *const FILE_LINES[4] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789", "}`^~{|"};

// Writes fonts/font.png and fonts/font.txt of a built font.
int write_files(const velk_art_font &font, const velk_texture &atlas, const char *dir)
{
    char folder[1100], path[1200];
    // A folder name that does not fit is refused here, before anything is created. The path buffer
    // is 100 bytes larger, which leaves room for the file names added later.
    if (std::snprintf(folder, sizeof folder, "%s/fonts", dir) >= static_cast<int>(sizeof folder) ||
        !velk_make_dirs(folder))
        return 0;
    // First pass: measures the picture before it is allocated. Each line starts with a margin of 4
    // and adds 4 after every letter, so letters 10 and 12 wide need 4 + 14 + 16 = 34 pixels. The
    // widest line sets the width.
    int width = 0, lines = 3;
    for (int l = 0; l < 4; l++) {
        int w = 4;
        for (const char *c = FILE_LINES[l]; *c; c++)
            if (font.glyphs[static_cast<unsigned char>(*c)].present)
                w += font.glyphs[static_cast<unsigned char>(*c)].width + 4;
        width = std::max(width, w);
        // The line of marks gets room only when the font has at least one of them; otherwise the
        // picture keeps three lines.
        if (l == 3 && w > 4)
            lines = 4;
    }
    // With a font height of 24, three lines give 3 * 28 + 4 = 88 pixels and four give 116.
    const int height = lines * (font.height + 4) + 4;
    // All bytes start at zero, so whatever is not painted below stays fully transparent and loads
    // back as index 0.
    std::string rgba(static_cast<std::size_t>(width) * height * 4, '\0');
    std::string glyph_lines;
    // Null when the atlas has no such row; the letters are then painted black but keep their
    // shape.
    const std::uint16_t *row = atlas.palette_rows > PNG_ROW ? atlas.palette + PNG_ROW * VELK_PALETTE_ROW : nullptr;
    for (int l = 0; l < lines; l++) {
        const int y0 = 4 + l * (font.height + 4);
        int x0 = 4;
        for (const char *c = FILE_LINES[l]; *c; c++) {
            const velk_art_glyph &g = font.glyphs[static_cast<unsigned char>(*c)];
            if (!g.present)
                continue;
            // The cell is clipped to the atlas on its right and bottom and to the picture's
            // height, so a glyph reaching past either is cut short, not read or written out of
            // bounds.
            for (int y = 0; y < g.height && y < atlas.height - g.y && y0 + y < height; y++)
                for (int x = 0; x < g.width && g.x + x < atlas.width; x++) {
                    const int v = atlas.indexed[static_cast<std::size_t>(g.y + y) * atlas.width + g.x + x];
                    // Only indices 1 to 4 carry ink, the same four that the loader matches colours
                    // against.
                    if (v < 1 || v > 4)
                        continue;
                    int rgb[3] = {0, 0, 0};
                    if (row)
                        rgb_of(row[v], rgb);
                    char *p = &rgba[(static_cast<std::size_t>(y0 + y) * width + x0 + x) * 4];
                    p[0] = static_cast<char>(rgb[0]);
                    p[1] = static_cast<char>(rgb[1]);
                    p[2] = static_cast<char>(rgb[2]);
                    p[3] = static_cast<char>(255);
                }
            char line[64];
            // The position written is the cell's place in the PNG, not in the atlas, because the
            // loader uses the PNG itself as its atlas.
            std::snprintf(line, sizeof line, "glyph %c %d %d %d %d\n", *c, x0, y0, g.width, g.height);
            glyph_lines += line;
            // Must advance exactly as the measuring pass did, or the letters would outgrow the
            // width computed there.
            x0 += g.width + 4;
        }
    }
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(rgba.data(), static_cast<std::uint32_t>(width),
                                         static_cast<std::uint32_t>(height), 4, &length);
    std::snprintf(path, sizeof path, "%s/font.png", folder);
    const int written = png && velk_atomic_write_file(path, png, length);
    velk_free(png);
    // The description is written only once the picture is in place; a failed picture ends the call
    // before font.txt is touched.
    if (!written)
        return 0;

    std::string text;
    char line[512];
    std::snprintf(line, sizeof line,
                  "# The menus' font (engine/src/app/art_font), cut from the disc by the content extraction: %s.png "
                  "holds the\n# alphabet (A..M, N..Z, 0..9) in palette row %d's colours; each pixel maps back to the "
                  "nearest of them (transparent:\n# none). Edit, replace or add letters freely: draw them in the PNG "
                  "and give each a glyph line.\n# Its last row holds the accent marks drawn over the letter before "
                  "them (| under it), by their escapes: } acute,\n# ` grave, ^ circumflex, ~ diaeresis, { tilde, "
                  "| cedilla.\n",
                  "font", PNG_ROW);
    text += line;
    std::snprintf(line, sizeof line, "height %d\noverlap %d\nspace %d\npng_row %d\n", font.height, font.overlap,
                  font.space, PNG_ROW);
    text += line;
    // Every palette row is saved, not just the painted one, since the PNG shows a single colouring
    // and the others could not be recovered from it. Entries 0 to 4 are written in hexadecimal, as
    // the loader reads them.
    for (int r = 0; r < atlas.palette_rows; r++) {
        const std::uint16_t *p = atlas.palette + r * VELK_PALETTE_ROW;
        std::snprintf(line, sizeof line, "palette %u %04x %04x %04x %04x %04x\n", static_cast<unsigned>(r), p[0], p[1],
                      p[2], p[3], p[4]);
        text += line;
    }
    text += "# glyph <char> <x> <y> <width> <height>: the letter's cell in the PNG\n";
    text += glyph_lines;
    std::snprintf(path, sizeof path, "%s/font.txt", folder);
    return velk_atomic_write_file(path, text.data(), text.size());
}

bool readable(const char *path)
{
    FILE *f = velk_fopen_file(path, nullptr);
    if (f)
        std::fclose(f);
    return f != nullptr;
}

} // namespace

int velk_art_font_build(velk_art_font *font, velk_assets *assets, velk_gfx *gfx, int kind)
{
    velk_texture atlas{};
    if (!art_font_cut(font, assets, kind, &atlas))
        return 0;
    // A failed upload leaves the texture at 0 but the build still succeeds, so the metrics remain
    // usable. The renderer got its own copy, which is why the atlas is freed here in either case.
    if (gfx)
        font->texture = upload(gfx, atlas);
    velk_texture_free(&atlas);
    return 1;
}

int velk_art_font_extract(velk_assets *assets, const char *dir)
{
    // Static, so the record stays off the stack but is shared by all calls; two extractions must
    // not run at once.
    static velk_art_font font;
    velk_texture atlas{};
    if (!dir || !art_font_cut(&font, assets, VELK_ART_FONT, &atlas))
        return 0;
    const int ok = write_files(font, atlas, dir);
    velk_texture_free(&atlas);
    return ok;
}

int velk_art_font_load(velk_art_font *font, velk_gfx *gfx, const char *content_dir, int kind)
{
    *font = velk_art_font{};
    if (kind < 0 || kind > 2 || !content_dir)
        return 0;
    const char *name = KIND_NAMES[kind];
    char base[1200], probe[1300];
    const char *config = velk_config_dir();
    std::snprintf(base, sizeof base, "%s/fonts/%s", content_dir, name);
    const char *places[2] = {config, content_dir};
    // The configuration folder is tried before the content folder, and the first custom
    // description found wins. Only the .txt is probed: if its .png is missing, the load fails and
    // does not fall back to the standard pair.
    for (const char *place : places) {
        if (!place)
            continue;
        std::snprintf(probe, sizeof probe, "%s/fonts/%s-custom.txt", place, name);
        if (readable(probe)) {
            std::snprintf(base, sizeof base, "%s/fonts/%s-custom", place, name);
            break;
        }
    }

    std::snprintf(probe, sizeof probe, "%s.txt", base);
    blob text{};
    if (!blob_read_file(&text, probe))
        return 0;
    std::uint16_t palette[FILE_ROWS][5] = {};
    bool given[FILE_ROWS] = {};
    // The defaults hold when the description has no png_row line: row 7 for the row letters, row 1
    // for the other kinds.
    int rows = 0, png_row = kind == VELK_ART_ROW ? 7 : 1;
    velk_art_font f{};
    for (const char *line = reinterpret_cast<const char *>(text.data); *line;) {
        const char *end = std::strchr(line, '\n');
        const std::size_t len = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        char buf[256];
        // A line is cut to 255 characters for parsing, but the step after it uses the full length,
        // so the rest of a long line is not mistaken for a new one.
        std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(std::min<std::size_t>(len, 255)), line);
        line += len + (end ? 1 : 0);
        int r;
        unsigned c[5];
        char ch;
        int x, y, w, h;
        if (buf[0] == '#')
            continue;
        if (std::sscanf(buf, "height %d", &r) == 1) {
            f.height = r;
        } else if (std::sscanf(buf, "overlap %d", &r) == 1) {
            f.overlap = r;
        } else if (std::sscanf(buf, "space %d", &r) == 1) {
            f.space = r;
        } else if (std::sscanf(buf, "png_row %d", &r) == 1) {
            png_row = r;
        } else if (std::sscanf(buf, "palette %d %x %x %x %x %x", &r, &c[0], &c[1], &c[2], &c[3], &c[4]) == 6) {
            // Rows outside 0..15 are skipped, as they would index past the palette table.
            if (r < 0 || r >= FILE_ROWS)
                continue;
            for (int k = 0; k < 5; k++)
                palette[r][k] = static_cast<std::uint16_t>(c[k]);
            // The count follows the highest row number, so rows 0 and 3 alone give 4 rows, with 1
            // and 2 left black. The flag tells such gaps from rows really given.
            given[r] = true;
            rows = std::max(rows, r + 1);
        } else if (std::sscanf(buf, "glyph %c %d %d %d %d", &ch, &x, &y, &w, &h) == 5) {
            // The cell is stored in 16-bit fields, so larger or negative numbers are dropped
            // before the casts could wrap them. A space cannot be given as a glyph; its advance
            // comes from the space line.
            if (ch < 33 || ch > 126 || x < 0 || y < 0 || w < 0 || h < 0 || x > 0xFFFF || y > 0xFFFF ||
                w > 0xFFFF || h > 0xFFFF)
                continue;
            // A later line for the same character replaces the earlier one.
            f.glyphs[static_cast<unsigned char>(ch)] =
                velk_art_glyph{static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                               static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 1, 0};
        }
    }
    blob_free(&text);
    // The row used for matching must have been given itself; being below the row count is not
    // enough because of gaps. Overlap and space may be missing and then stay 0.
    if (rows == 0 || png_row < 0 || png_row >= rows || !given[png_row] || f.height <= 0)
        return 0;

    std::snprintf(probe, sizeof probe, "%s.png", base);
    blob png{};
    if (!blob_read_file(&png, probe))
        return 0;
    velk_image image{};
    const int decoded = velk_png_decode(png.data, png.length, &image);
    blob_free(&png);
    if (!decoded || image.channels != 4) {
        velk_free(image.pixels);
        return 0;
    }
    velk_texture tex{};
    tex.width = static_cast<std::int32_t>(image.width);
    tex.height = static_cast<std::int32_t>(image.height);
    tex.format = VELK_TEXTURE_INDEXED;
    tex.palette_rows = rows;
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    // Zeroed memory matters here: pixels skipped as transparent below are never written and must
    // read as index 0.
    tex.indexed = static_cast<std::uint8_t *>(velk_calloc(n ? n : 1, 1));
    tex.palette = static_cast<std::uint16_t *>(velk_calloc(static_cast<std::size_t>(rows) * VELK_PALETTE_ROW, 2));
    if (!tex.indexed || !tex.palette) {
        velk_free(image.pixels);
        velk_texture_free(&tex);
        return 0;
    }
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < 5; k++)
            tex.palette[r * VELK_PALETTE_ROW + k] = palette[r][k];
    // Indexed like the palette, from 1 to 4; entry 0 is left unset because it stands for
    // transparent and is never compared.
    int shades[5][3];
    for (int k = 1; k <= 4; k++)
        rgb_of(palette[png_row][k], shades[k]);
    for (std::size_t i = 0; i < n; i++) {
        const std::uint8_t *p = image.pixels + 4 * i;
        if (p[3] < 128)
            continue;
        long best = LONG_MAX;
        for (int k = 1; k <= 4; k++) {
            const long dr = p[0] - shades[k][0], dg = p[1] - shades[k][1], db = p[2] - shades[k][2];
            const long d = dr * dr + dg * dg + db * db;
            // Keeps the nearest shade by squared distance, the lower index winning a tie. With
            // shades of 248 and 120 grey, a pixel of 200 grey scores 3 * 48 * 48 = 6912 against 3
            // * 80 * 80 = 19200 and takes the first.
            if (d < best) {
                best = d;
                tex.indexed[i] = static_cast<std::uint8_t>(k);
            }
        }
    }
    velk_free(image.pixels);
    // The space has no cell, but marking it present lets velk_art_font_covers accept text with
    // spaces.
    f.glyphs[' '].present = 1;
    // Marks the files lack (files written before the marks were) are drawn
    // beside the picture's letters.
    if (kind != VELK_ART_ROW)
        art_font_marks(&f, &tex, tex.width + 1);
    *font = f;
    // The pixels are handed to the renderer without a copy, so they are freed here only when there
    // is no renderer.
    if (gfx)
        font->texture = static_cast<std::uint32_t>(velk_gfx_upload_texture(gfx, &tex));
    else
        velk_texture_free(&tex);
    return 1;
}

void velk_art_font_free(velk_art_font *font, velk_gfx *gfx)
{
    if (!font)
        return;
    if (gfx && font->texture)
        velk_gfx_free_texture(gfx, font->texture);
    font->texture = 0;
}

int velk_art_font_covers(const velk_art_font *font, const char *str)
{
    if (!font || !str || !*str)
        return 0;
    // Accent escapes count like letters: text with a mark the font lacks is not covered.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(str); *c; c++)
        if (*c >= VELK_ART_GLYPHS || !font->glyphs[*c].present)
            return 0;
    return 1;
}

int velk_art_font_is_mark(const velk_art_font *font, int c)
{
    // The range is tested first because c indexes the glyph table at the end. The space is ruled
    // out by name, as it is marked present in loaded fonts.
    return font && c > 0 && c < VELK_ART_GLYPHS && c != ' ' && velk_accent_of_escape(c) >= 0 &&
           font->glyphs[c].present;
}

int velk_art_font_width(const velk_art_font *font, const char *str)
{
    if (!font || !str)
        return 0;
    // With overlap 3, space 10, A 20 wide and B 18 wide, "AB" measures 20 + 15 = 35 and "A B"
    // measures 20 + 7 + 18 = 45. A letter after a space keeps its full width, since the space has
    // already given up the overlap.
    int width = 0;
    bool after_letter = false;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(str); *c; c++) {
        // The top bit is dropped to stay inside the table, so byte 0xC1 measures as 'A', although
        // velk_art_font_covers rejects it.
        const velk_art_glyph &g = font->glyphs[*c & 127];
        if ((*c & 127) == ' ') {
            width += after_letter ? font->space - font->overlap : font->space;
            after_letter = false;
        } else if (velk_art_font_is_mark(font, *c & 127)) {
            // A mark stands over the letter before it.
        } else if (g.present) {
            // Marks and characters without a glyph leave after_letter as it was, so in "A}B" the B
            // still overlaps the A.
            width += after_letter ? g.width - font->overlap : g.width;
            after_letter = true;
        }
    }
    return width;
}
