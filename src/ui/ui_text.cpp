// UI text in the 5x7 font: the glyph atlas, UTF-8 measuring and drawing with
// accent marks, fitting with "...", word wrapping and the log of cut texts.
#include "ui/ui_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "ui/accents.h"
#include "ui/font5x7.h"
#include "ui/text_face.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

constexpr int ATLAS_W = 128;
constexpr int ATLAS_H = 56;
constexpr int MARK_ROW = 48;
constexpr int DOTLESS_X = 48;
constexpr int FACE_SIZE = 9;
constexpr std::uint32_t NO_OUTLINE = 0xFF000000u;
constexpr int LOGGED_MAX = 512;
constexpr int NO_MARK = -1;


velk_gfx *g_atlas_gfx;
int g_atlas;
int g_log_on = -1; // -1 until the environment is read
std::uint32_t g_logged[LOGGED_MAX];
int g_logged_count;

// A code point as drawn: up to three base characters, a mark and two flags.
using mapped = velk_text_glyph;

struct ink {
    int first, last; // inked columns; first > last without ink
};

ink glyph_ink(int c)
{
    const std::uint8_t *cols = velk_hud_glyph5x7(c);
    ink k{5, -1};
    for (int i = 0; i < 5; i++)
        if (cols[i]) {
            k.first = k.first > i ? i : k.first;
            k.last = i;
        }
    return k;
}

ink mark_ink(int m)
{
    ink k{5, -1};
    for (int i = 0; i < 5; i++)
        if (velk_accent_row(m, 0)[i] == '#' || velk_accent_row(m, 1)[i] == '#') {
            k.first = k.first > i ? i : k.first;
            k.last = i;
        }
    return k;
}

int advance(int c)
{
    ink k = glyph_ink(c);
    return k.last < k.first ? 3 : k.last - k.first + 2;
}

// One code point from s (two- and three-byte sequences decoded; any other
// byte taken alone as its own value); the bytes it took.
int decode(const unsigned char *s, std::uint32_t *cp)
{
    unsigned char b = s[0];
    if (b >= 0xC0 && b <= 0xDF && (s[1] & 0xC0) == 0x80) {
        *cp = static_cast<std::uint32_t>(b & 0x1F) << 6 | (s[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        *cp = static_cast<std::uint32_t>(b & 0x0F) << 12 | static_cast<std::uint32_t>(s[1] & 0x3F) << 6 |
              (s[2] & 0x3F);
        return 3;
    }
    *cp = b;
    return 1;
}

mapped one(char c, int mark = NO_MARK, bool flip = false)
{
    mapped m{};
    m.base[0] = c;
    m.count = 1;
    m.mark = mark;
    m.flip = flip;
    return m;
}

mapped map_cp(std::uint32_t cp)
{
    if (cp >= 32 && cp <= 126)
        return one(static_cast<char>(cp));
    // Latin-1 letters with an accent: the vowel at the same place in
    // "aeiouy", or the letter itself for the tilde and cedilla letters.
    static const std::uint32_t grave[] = {0xE0, 0xE8, 0xEC, 0xF2, 0xF9};
    static const std::uint32_t acute[] = {0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFD};
    static const std::uint32_t circ[] = {0xE2, 0xEA, 0xEE, 0xF4, 0xFB};
    static const std::uint32_t diaer[] = {0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF};
    struct row {
        const std::uint32_t *cps;
        int n, mark;
    };
    static const row rows[] = {{grave, 5, 1}, {acute, 6, 0}, {circ, 5, 2}, {diaer, 6, 3}};
    for (const row &r : rows)
        for (int i = 0; i < r.n; i++) {
            // The capitals sit 0x20 lower, except that there is no capital
            // y with a diaeresis in Latin-1 (0xDF is the sharp s).
            bool small = cp == r.cps[i];
            bool capital = cp + 0x20 == r.cps[i] && r.cps[i] != 0xFF;
            if (!small && !capital)
                continue;
            mapped m = one(small ? "aeiouy"[i] : "AEIOUY"[i], r.mark);
            m.dotless = i == 2;
            return m;
        }
    switch (cp) {
    case 0xE3: return one('a', 4);
    case 0xF1: return one('n', 4);
    case 0xF5: return one('o', 4);
    case 0xC3: return one('A', 4);
    case 0xD1: return one('N', 4);
    case 0xD5: return one('O', 4);
    case 0xE7: return one('c', 5);
    case 0xC7: return one('C', 5);
    case 0xA0: return one(' ');
    case 0xA1: return one('!', NO_MARK, true);
    case 0xBF: return one('?', NO_MARK, true);
    case 0xAB: case 0xBB: case 0x201C: case 0x201D: return one('"');
    case 0x2013: case 0x2014: return one('-');
    case 0x2018: case 0x2019: return one('\'');
    default: break;
    }
    mapped m = one('?');
    const char *pair = cp == 0xDF ? "ss" : cp == 0x152 ? "OE" : cp == 0x153 ? "oe" : cp == 0x2026 ? "..." : nullptr;
    if (pair) {
        m.count = static_cast<int>(strlen(pair));
        memcpy(m.base, pair, static_cast<std::size_t>(m.count));
    }
    return m;
}

// The character at s as drawn, and the bytes it takes. A capital the way the
// disc fonts write it, the letter and then its accent's escape ("E^" for an
// E with a circumflex, as the key table's texts are), is that accented
// capital: the pairs such a text can hold, the vowels' four marks, the tilde
// over A, N and O, and the cedilla under C.
int next_char(const unsigned char *s, mapped *m)
{
    std::uint32_t cp = 0;
    const int taken = decode(s, &cp);
    *m = map_cp(cp);
    if (cp > 'Z' || cp < 'A')
        return taken;
    const int mark = velk_accent_of_escape(s[taken]);
    const char c = static_cast<char>(cp);
    const bool vowel = c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
    const bool fits = mark == VELK_ACCENT_CEDILLA ? c == 'C' : mark == 4 ? c == 'A' || c == 'N' || c == 'O' : vowel;
    if (mark < 0 || !fits)
        return taken;
    m->mark = mark;
    return taken + 1;
}

bool is_cjk(const char *text)
{
    return velk_text_is_cjk(text) != 0;
}

int cjk_width(const char *text)
{
    return velk_font_text_width(nullptr, VELK_FACE_JAPANESE, text, FACE_SIZE);
}

// The sum of the advances of a Latin string's base characters.
int advances(const char *text)
{
    int sum = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        mapped m;
        p += next_char(p, &m);
        for (int i = 0; i < m.count; i++)
            sum += advance(static_cast<unsigned char>(m.base[i]));
    }
    return sum;
}

bool log_on()
{
    if (g_log_on < 0) {
        const char *v = getenv("VELK_TEXT_LOG");
        g_log_on = v && v[0] != '0' ? 1 : 0;
    }
    return g_log_on == 1;
}

// True the first time a text is seen (always once 512 texts are remembered).
bool first_time(const char *text)
{
    std::uint32_t h = velk_fnv(VELK_FNV32_BASIS, text, strlen(text));
    if (g_logged_count >= LOGGED_MAX)
        return true;
    for (int i = 0; i < g_logged_count; i++)
        if (g_logged[i] == h)
            return false;
    g_logged[g_logged_count++] = h;
    return true;
}

int modulation(unsigned channel)
{
    return static_cast<int>((channel & 0xFF) * 4210816u >> 23);
}

void quad(velk_gfx *gfx, int x, int y, int w, int h, int u, int v0, int v1, int tex, const int rgb[3])
{
    velk_poly p{};
    p.count = 4;
    const int xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    const int us[4] = {u, u + w, u + w, u}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++) {
        p.x[i] = static_cast<float>(xs[i]);
        p.y[i] = static_cast<float>(ys[i]);
        p.u[i] = static_cast<float>(us[i]);
        p.v[i] = static_cast<float>(vs[i]);
        p.r[i] = static_cast<std::uint8_t>(rgb[0]);
        p.g[i] = static_cast<std::uint8_t>(rgb[1]);
        p.b[i] = static_cast<std::uint8_t>(rgb[2]);
    }
    p.texture = tex;
    p.two_sided = 1;
    velk_gfx_submit(gfx, &p);
}

// Removes the last character (its continuation bytes and its lead byte) and
// then the trailing spaces.
void drop_last(char *s, std::size_t *len)
{
    std::size_t n = *len;
    while (n > 0 && (static_cast<unsigned char>(s[n - 1]) & 0xC0) == 0x80)
        n--;
    if (n > 0)
        n--;
    while (n > 0 && s[n - 1] == ' ')
        n--;
    s[n] = 0;
    *len = n;
}

// The width of the first len bytes of text (len at most VELK_UI_LINE_TEXT).
int width_of(const char *text, std::size_t len)
{
    char line[VELK_UI_LINE];
    memcpy(line, text, len);
    line[len] = 0;
    return velk_ui_text_width(line);
}

std::size_t char_length(const char *s)
{
    mapped m;
    return static_cast<std::size_t>(next_char(reinterpret_cast<const unsigned char *>(s), &m));
}

} // namespace

int velk_text_next(const char *s, velk_text_glyph *g)
{
    *g = velk_text_glyph{};
    g->mark = NO_MARK;
    if (!s || !*s)
        return 0;
    return next_char(reinterpret_cast<const unsigned char *>(s), g);
}

std::size_t velk_text_composed(const char *text, char *out, std::size_t size)
{
    if (!out || size == 0)
        return 0;
    std::size_t n = 0;
    const char *p = text ? text : "";
    while (*p) {
        velk_text_glyph g;
        const int taken = velk_text_next(p, &g);
        char own[4];
        const char *bytes = p;
        std::size_t len = static_cast<std::size_t>(taken);
        const char c = *p;
        if (c >= 'A' && c <= 'Z' && taken == 2 && g.mark != NO_MARK) {
            // The Latin-1 capitals sit in the order of their marks: grave,
            // acute, circumflex, tilde, diaeresis after each vowel's first.
            static const int FIRST[26] = {0xC0, 0, 0xC7, 0, 0xC8, 0, 0, 0, 0xCC, 0, 0, 0, 0, 0xD1, 0xD2, 0, 0,
                                          0,    0, 0,    0xD9, 0, 0, 0, 0, 0};
            static const int STEP[6] = {1, 0, 2, 4, 3, 0}; // acute, grave, circumflex, diaeresis, tilde, cedilla
            int cp = FIRST[c - 'A'] + (c == 'C' || c == 'N' ? 0 : STEP[g.mark]);
            if ((c == 'E' || c == 'I' || c == 'U') && g.mark == 3)
                cp = FIRST[c - 'A'] + 3; // no tilde before their diaeresis
            own[0] = static_cast<char>(0xC0 | cp >> 6);
            own[1] = static_cast<char>(0x80 | (cp & 0x3F));
            bytes = own;
            len = 2;
        }
        if (n + len >= size)
            break;
        std::memcpy(out + n, bytes, len);
        n += len;
        p += taken;
    }
    out[n] = '\0';
    return n;
}

int velk_ui_font_texture(velk_gfx *gfx)
{
    if (!gfx)
        return 0;
    if (g_atlas && g_atlas_gfx == gfx)
        return g_atlas;
    velk_texture tex{};
    tex.width = ATLAS_W;
    tex.height = ATLAS_H;
    tex.format = VELK_TEXTURE_INDEXED;
    tex.palette_rows = 1;
    tex.indexed = static_cast<std::uint8_t *>(velk_calloc(ATLAS_W * ATLAS_H, 1));
    tex.palette = static_cast<std::uint16_t *>(velk_calloc(VELK_PALETTE_ROW, sizeof(std::uint16_t)));
    if (!tex.indexed || !tex.palette) {
        velk_texture_free(&tex);
        return 0;
    }
    tex.palette[1] = 0x7FFF;
    auto put_glyph = [&](int c, int cx, int cy, int skip_rows) {
        ink k = glyph_ink(c);
        const std::uint8_t *cols = velk_hud_glyph5x7(c);
        for (int col = k.first; col <= k.last; col++)
            for (int r = skip_rows; r < 8; r++)
                if (cols[col] >> r & 1)
                    tex.indexed[(cy + r) * ATLAS_W + cx + col - k.first] = 1;
    };
    for (int c = 32; c < 128; c++)
        put_glyph(c, (c - 32) % 16 * 8, (c - 32) / 16 * 8, 0);
    for (int m = 0; m < VELK_ACCENT_MARKS; m++) {
        ink k = mark_ink(m);
        for (int r = 0; r < 2; r++)
            for (int col = k.first; col <= k.last; col++)
                if (velk_accent_row(m, r)[col] == '#')
                    tex.indexed[(MARK_ROW + r) * ATLAS_W + 8 * m + col - k.first] = 1;
    }
    put_glyph('i', DOTLESS_X, MARK_ROW, 1);
    int id = velk_gfx_upload_texture(gfx, &tex);
    if (!id)
        return 0;
    g_atlas = id;
    g_atlas_gfx = gfx;
    return id;
}

int velk_ui_text_width(const char *text)
{
    if (!text || !text[0])
        return 0;
    if (is_cjk(text))
        return cjk_width(text);
    int sum = advances(text);
    return sum < 2 ? 0 : sum - 1;
}

int velk_ui_text(velk_gfx *gfx, int x, int y, const char *text, unsigned colour)
{
    if (!text || !text[0])
        return 0;
    int width = velk_ui_text_width(text);
    velk_text_log_edge(text, x, x + width, velk_gfx_width(gfx));
    if (is_cjk(text)) {
        velk_font_text_draw(gfx, VELK_FACE_JAPANESE, text, x, y - 1, FACE_SIZE, colour & 0xFFFFFF, NO_OUTLINE);
        return width;
    }
    int tex = velk_ui_font_texture(gfx);
    if (!tex)
        return 0;
    const int rgb[3] = {modulation(colour >> 16), modulation(colour >> 8), modulation(colour)};
    int start = x;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        mapped m;
        p += next_char(p, &m);
        for (int i = 0; i < m.count; i++) {
            int c = static_cast<unsigned char>(m.base[i]);
            ink k = glyph_ink(c);
            int gw = k.last - k.first + 1;
            if (k.last >= k.first) {
                bool dotless = i == 0 && m.dotless && c == 'i';
                int cx = dotless ? DOTLESS_X : (c - 32) % 16 * 8;
                int cy = dotless ? MARK_ROW : (c - 32) / 16 * 8;
                // A tail below the baseline makes the quad a row taller.
                const int rows = velk_hud_glyph5x7_rows(c);
                quad(gfx, x, y, gw, rows, cx, m.flip ? cy + rows : cy, m.flip ? cy : cy + rows, tex, rgb);
            }
            if (i == 0 && m.mark != NO_MARK) {
                ink mk = mark_ink(m.mark);
                int mw = mk.last - mk.first + 1;
                // The cedilla hangs under its letter, a capital's too (above
                // a capital C it would read as another accent).
                int top = m.mark == 5 ? y + 7 : c >= 'A' && c <= 'Z' ? y - 2 : y;
                quad(gfx, x + (gw - mw + 1) / 2, top, mw, 2, 8 * m.mark, MARK_ROW, MARK_ROW + 2, tex, rgb);
            }
            x += advance(c);
        }
    }
    return x > start ? x - start - 1 : 0;
}

int velk_ui_text_fit(const char *text, int room, char *out, int size)
{
    if (!out || size <= 0)
        return 0;
    if (!text)
        text = "";
    if (velk_ui_text_width(text) <= room) {
        std::size_t n = strlen(text);
        std::size_t cap = static_cast<std::size_t>(size) - 1;
        if (n > cap) {
            // Never leave half a character at the end of the copy.
            n = cap;
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                n--;
        }
        memcpy(out, text, n);
        out[n] = 0;
        return 0;
    }
    std::size_t len = strlen(text);
    char *work = static_cast<char *>(velk_alloc(len + 4));
    if (!work) {
        std::snprintf(out, static_cast<std::size_t>(size), "...");
        return 1;
    }
    memcpy(work, text, len + 1);
    const char *result = "...";
    while (len > 0) {
        drop_last(work, &len);
        if (len == 0)
            break;
        // Only a result that out can hold is tried.
        if (len + 4 > static_cast<std::size_t>(size))
            continue;
        memcpy(work + len, "...", 4);
        if (velk_ui_text_width(work) <= room) {
            result = work;
            break;
        }
        work[len] = 0;
    }
    std::snprintf(out, static_cast<std::size_t>(size), "%s", result);
    velk_text_log_cut(text, out, room);
    velk_free(work);
    return 1;
}

int velk_ui_text_wrap(const char *text, int room, char (*lines)[VELK_UI_LINE], int max, int *overflow)
{
    if (overflow)
        *overflow = 0;
    if (!text || !lines || max < 1)
        return 0;
    const char *p = text;
    while (*p == ' ')
        p++;
    int n = 0;
    while (*p && n < max) {
        const char *start = p, *end = p, *q = p;
        bool took = false;
        for (;;) {
            const char *w = q;
            while (*w == ' ')
                w++;
            const char *we = w;
            while (*we && *we != ' ' && *we != '\n')
                we++;
            if (we == w)
                break; // only spaces up to the line's end
            std::size_t len = static_cast<std::size_t>(we - start);
            if (len > VELK_UI_LINE_TEXT || width_of(start, len) > room)
                break;
            end = q = we;
            took = true;
            if (*we == '\n' || !*we)
                break;
        }
        if (!took) {
            // Not even the first word fits: break it between characters.
            end = *start == '\n' ? start : start + char_length(start);
            while (*end && *end != '\n') {
                const char *next = end + char_length(end);
                std::size_t len = static_cast<std::size_t>(next - start);
                if (len > VELK_UI_LINE_TEXT || width_of(start, len) > room)
                    break;
                end = next;
            }
            if (static_cast<std::size_t>(end - start) > VELK_UI_LINE_TEXT)
                end = start + VELK_UI_LINE_TEXT;
        }
        std::size_t len = static_cast<std::size_t>(end - start);
        memcpy(lines[n], start, len);
        lines[n][len] = 0;
        n++;
        // Past the line, the spaces after it and one line feed that ends it.
        p = end;
        while (*p == ' ')
            p++;
        if (*p == '\n')
            p++;
        while (*p == ' ')
            p++;
    }
    if (*p && n > 0) {
        // What is left joins the last line, cut to the room with "...".
        std::size_t last = strlen(lines[n - 1]), rest = strlen(p);
        char *joined = static_cast<char *>(velk_alloc(last + rest + 2));
        if (joined) {
            memcpy(joined, lines[n - 1], last);
            joined[last] = ' ';
            memcpy(joined + last + 1, p, rest + 1);
            velk_ui_text_fit(joined, room, lines[n - 1], VELK_UI_LINE);
            velk_free(joined);
        }
        if (overflow)
            *overflow = 1;
    }
    return n;
}

void velk_text_log_cut(const char *full, const char *shortened, int room)
{
    if (!full || !shortened || !log_on() || !first_time(full))
        return;
    velk_log_at(VELK_LOG_INFO, "text: cut \"%s\" to \"%s\" (room %d px)\n", full, shortened, room);
}

void velk_text_log_edge(const char *text, int x0, int x1, int width)
{
    if (!text || (x0 >= 0 && x1 <= width) || !log_on() || !first_time(text))
        return;
    velk_log_at(VELK_LOG_INFO, "text: \"%s\" at x %d..%d, the frame 0..%d\n", text, x0, x1, width);
}
