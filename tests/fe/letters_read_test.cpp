// Every font the game draws, read back by Tesseract OCR: the menu letter
// font the titles are written in, the disc's ASCII font in its four sizes,
// the small 5x7 UI text and the plain HUD's text, the credits font, the HUD
// art's digits and the TrueType faces, each from the sample disc (or the
// engine) as the game draws it, in the letters of each of the game's
// languages; and a sweep of every glyph of the title letters and the small
// fonts, in strings no dictionary can mend. A letter that reads back as
// another is a wrong glyph.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extract/lang.h"
#include "fe/fe_draw.h"
#include "fe/fe_sample.h"
#include "fe/fe_small.h"
#include "script/tr.h"
#include "support/child.h"
#include "support/ocr.h"
#include "support/temp_dir.h"
#include "ui/ascifont.h"
#include "ui/hud.h"
#include "ui/hud_art_local.h"
#include "ui/text_face.h"
#include "ui/ui_text.h"

namespace {

// One language's lines: sentences as the UI text and the faces write them,
// capitals with accents as the disc fonts write translated keys, and words
// of plain capitals as the titles' letter font writes them.
struct language_lines {
    int lang;
    const char *tesseract;
    std::vector<std::string> sentences, capitals, titles;
};

const language_lines LANGUAGES[] = {
    {VELK_LANG_ENGLISH,
     "eng",
     {"The quick brown fox jumps over the lazy dog.", "Pack my box with five dozen liquor jugs.",
      "Dance through the story ladder against the CPU.", "Empty: choose a save slot."},
     {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS"},
     {"THE QUICK BROWN FOX", "JUMPS OVER THE LAZY DOG", "MANUAL RECORDS"}},
    {VELK_LANG_FRENCH,
     "fra",
     {"Fenêtre à côté, où est l'île ?", "Garçon, Noël, maïs, déjà été.", "Dansez contre l'ordinateur, après lui."},
     {"FENÊTRE À CÔTÉ, GARÇON", "NOËL, MAÏS, DÉJÀ ÉTÉ, OÙ", "PARAMÈTRES DE DÉFINITION"},
     {"JEU SON COMMANDES MANUEL"}},
    {VELK_LANG_GERMAN,
     "deu",
     {"Größe der Übung, Lautstärke", "Schlüssel für Bären, Straße"},
     {"GRÖSSE, ÜBUNG, LAUTSTÄRKE", "SCHLÜSSEL FÜR BÄREN, ÖL"},
     {"STEUERUNG SPIEL ANLEITUNG"}},
    {VELK_LANG_ITALIAN,
     "ita",
     {"Città, perché, più, così, lunedì.", "Velocità e qualità dell'unità."},
     {"CITTÀ, PERCHÉ, PIÙ, COSÌ", "VELOCITÀ E QUALITÀ"},
     {"GIOCO AUDIO COMANDI"}},
    {VELK_LANG_SPANISH,
     "spa",
     {"¡Sí, señor! Qué año.", "Canción, música, vacía."},
     {"AÑO, SEÑAL, CANCIÓN", "MÚSICA, VACÍA"},
     {"JUEGO SONIDO CONTROLES"}},
};

// What a line must read back as: the drawn text, but as the 5x7 font writes
// the letters it has no glyph for (the sharp s as two s).
std::string as_drawn(std::string s)
{
    for (std::size_t at; (at = s.find("ß")) != std::string::npos;)
        s.replace(at, 2, "ss");
    return s;
}

// The capitals as the disc fonts write them: through the translation
// table's key conversion (accented capitals as a letter and a mark).
std::string disc_capitals(int lang, const std::string &text)
{
    if (lang == VELK_LANG_ENGLISH)
        return text;
    velk_temp_dir dir;
    const char letter = "efgis"[lang];
    ui_write(dir.path, std::string("lang/") + letter + ".txt", "KEY=" + text + "\n");
    velk_tr_reload(dir.path.c_str());
    return velk_tr("KEY");
}

struct reading {
    std::string font, expect;
    velk_ocr_line line;
};

// Draws one line on a black frame and cuts it out for reading.
template <typename F> velk_ocr_line draw_line(sample_art &s, F draw)
{
    const std::uint32_t *px = s.frame(draw);
    return velk_ocr_prepare(px, velk_gfx_pixel_width(s.gfx), 0, 0, 512, 256);
}

// Writes the lines' pictures into the folder VELK_OCR_KEEP names, to look at.
void keep_pictures(const std::vector<reading> &lines, const std::string &lang)
{
    const char *keep = std::getenv("VELK_OCR_KEEP");
    for (std::size_t i = 0; keep && *keep && i < lines.size(); i++)
        velk_ocr_save(lines[i].line, std::string(keep) + "/" + lang + "_" + std::to_string(i) + ".png");
}

// Reads the lines back in a language: each line's letters and digits must
// come back as drawn (punctuation and case aside) in one of its readings,
// the lines that no reading gets right being read again scaled up the other
// ways.
void expect_read(const std::vector<reading> &lines, const std::string &lang, const std::string &whitelist = "")
{
    std::vector<std::size_t> left;
    std::vector<std::string> seen(lines.size());
    for (std::size_t i = 0; i < lines.size(); i++) {
        EXPECT_GT(lines[i].line.w, 0) << lines[i].font << ": nothing drawn for \"" << lines[i].expect << "\"";
        left.push_back(i);
    }
    keep_pictures(lines, lang);
    for (int way = 0; way < 3 && !left.empty(); way++) {
        std::vector<velk_ocr_line> pictures;
        for (std::size_t i : left)
            pictures.push_back(lines[i].line);
        const std::vector<std::vector<std::string>> readings = velk_ocr_read(pictures, lang, whitelist, way);
        ASSERT_EQ(readings.size(), left.size()) << "tesseract (" << lang << ") failed";
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < left.size(); k++) {
            const std::size_t i = left[k];
            bool read = false;
            for (const std::string &r : readings[k]) {
                read = read || velk_ocr_letters(r) == velk_ocr_letters(lines[i].expect);
                seen[i] += " \"" + r + "\"";
            }
            if (!read)
                still.push_back(i);
        }
        left = still;
    }
    for (std::size_t i : left)
        ADD_FAILURE() << lines[i].font << " (" << lang << "): \"" << lines[i].expect << "\" read as" << seen[i];
}

constexpr int LINE_Y = 100;

// A text's characters, one code point each (UTF-8 kept whole).
std::vector<std::string> characters(const std::string &text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// The glyphs of each font that no reading has got right yet, with the
// readings of their lines; and those read.
struct glyph_tally {
    std::map<std::string, std::map<std::string, std::string>> unread; // font -> glyph -> readings
    std::set<std::pair<std::string, std::string>> read;
};

// Reads the lines back glyph by glyph: each letter a font draws counts as
// read when some reading of a line that holds it (a reading with as many
// letters as the line), in any language, has that letter in its place. A
// reader's slips move from reading to reading; a glyph drawn wrong reads
// wrong in all of them.
void tally_glyphs(const std::vector<reading> &lines, const std::string &lang, glyph_tally *tally)
{
    // The lines hold letters and single spaces only: the glyphs drawn and
    // the letters compared stand in step.
    std::vector<std::vector<std::string>> want(lines.size()), drawn(lines.size());
    for (std::size_t i = 0; i < lines.size(); i++) {
        EXPECT_GT(lines[i].line.w, 0) << lines[i].font << ": nothing drawn for \"" << lines[i].expect << "\"";
        want[i] = characters(velk_ocr_letters(lines[i].expect));
        drawn[i] = characters(lines[i].expect);
        ASSERT_EQ(want[i].size(), drawn[i].size()) << lines[i].expect;
        for (const std::string &c : drawn[i])
            if (c != " " && !tally->read.count({lines[i].font, c}))
                tally->unread[lines[i].font][c];
    }
    keep_pictures(lines, lang);
    for (int way = 0; way < 3; way++) {
        // The lines drawn (one not drawn has failed above) that hold a glyph
        // not read yet, scaled up the way's way.
        std::vector<velk_ocr_line> pictures;
        std::vector<std::size_t> drawn_lines;
        for (std::size_t i = 0; i < lines.size(); i++) {
            const std::map<std::string, std::string> &left = tally->unread[lines[i].font];
            bool open = false;
            for (const std::string &c : drawn[i])
                open = open || left.count(c);
            if (lines[i].line.w > 0 && open) {
                pictures.push_back(lines[i].line);
                drawn_lines.push_back(i);
            }
        }
        if (pictures.empty())
            break;
        const std::vector<std::vector<std::string>> readings = velk_ocr_read(pictures, lang, "", way);
        ASSERT_EQ(readings.size(), pictures.size()) << "tesseract (" << lang << ") failed";
        for (std::size_t n = 0; n < pictures.size(); n++)
            for (const std::string &r : readings[n]) {
                const std::size_t i = drawn_lines[n];
                const std::vector<std::string> got = characters(velk_ocr_letters(r));
                std::map<std::string, std::string> &left = tally->unread[lines[i].font];
                for (std::size_t k = 0; k < want[i].size(); k++) {
                    auto at = left.find(drawn[i][k]);
                    if (at == left.end())
                        continue;
                    if (got.size() == want[i].size() && got[k] == want[i][k]) {
                        tally->read.insert({lines[i].font, drawn[i][k]});
                        left.erase(at);
                    } else if (at->second.size() < 300) {
                        at->second += " " + lang + ": \"" + r + "\"";
                    }
                }
            }
    }
}

// Every line of every language in every font that writes it.
TEST(LettersRead, EveryFontInEveryLanguage)
{
    for (const language_lines &l : LANGUAGES)
        if (!velk_ocr_available(l.tesseract))
            GTEST_SKIP() << "tesseract with its " << l.tesseract << " data is not installed (tools/deps.sh)";
    const std::string faces = installed_faces();
    velk_test_in_child([&] {
        sample_art s(faces);
        ASSERT_TRUE(velk_ascifont_ready(&s.art.ascii_font));
        ASSERT_NE(s.art.art_font.texture, 0u);
        ASSERT_NE(s.art.credit_font, 0u);
        for (const language_lines &l : LANGUAGES) {
            velk_lang_set(l.lang);
            std::vector<reading> lines;
            // A TrueType face's line, as large as fits.
            auto face_line = [&](int face, const std::string &t) {
                int size = 16;
                while (size > 8 && velk_font_text_width(s.gfx, face, t.c_str(), size) > 480)
                    size--;
                lines.push_back({"TrueType face " + std::to_string(face), t, draw_line(s, [&] {
                                     velk_font_text_draw(s.gfx, face, t.c_str(), 8, LINE_Y, size, 0xFFFFFF,
                                                         VELK_TEXT_NO_OUTLINE);
                                 })});
            };
            for (const std::string &t : l.sentences) {
                lines.push_back({"the UI text", as_drawn(t), draw_line(s, [&] {
                                     velk_ui_text(s.gfx, 8, LINE_Y, t.c_str(), 0xFFFFFF);
                                 })});
            }
            for (const std::string &t : l.capitals) {
                const std::string drawn = disc_capitals(l.lang, t);
                for (int size = 0; size < 4; size++)
                    lines.push_back({"the ASCII font, size " + std::to_string(size), t, draw_line(s, [&] {
                                         velk_ascifont_draw(&s.art.ascii_font, s.gfx, 0, 0, 8, LINE_Y,
                                                            drawn.c_str(), size, 0);
                                     })});
                // The faces that write titles and names, and HUD words, in
                // place of the disc's letters. The ASCII font's stand-in writes
                // capitals without their marks, and the HUD words' pixel face
                // draws its marks inside the letters' box (an acute i reads
                // as a plain one to tesseract): only English for those two.
                if (!faces.empty())
                    face_line(VELK_FACE_DISPLAY, t);
                if (!faces.empty() && l.lang == VELK_LANG_ENGLISH) {
                    face_line(VELK_FACE_HUD, t);
                    face_line(VELK_FACE_ASCII, t);
                }
            }
            for (const std::string &t : l.titles)
                lines.push_back({"the menu letter font", t, draw_line(s, [&] {
                                     EXPECT_TRUE(velk_fe_draw_title_font(&s.art, s.gfx, 0, LINE_Y, t.c_str())) << t;
                                 })});
            if (l.lang == VELK_LANG_ENGLISH) {
                for (const std::string &t : l.sentences)
                    for (int size = 0; size < 4; size++)
                        lines.push_back({"the ASCII font, size " + std::to_string(size), t, draw_line(s, [&] {
                                             velk_ascifont_draw(&s.art.ascii_font, s.gfx, 0, 0, 8, LINE_Y, t.c_str(),
                                                                size, 0);
                                         })});
                for (const std::string &t : {l.sentences[0], l.capitals[1], std::string("Thank you for dancing")})
                    lines.push_back({"the credits font", t, draw_line(s, [&] {
                                         velk_fe_draw_credit_text(&s.art, s.gfx, 8, t.c_str(), LINE_Y);
                                     })});
                lines.push_back({"the plain HUD text", l.capitals[0], draw_line(s, [&] {
                                     velk_hud_text(s.gfx, 8, LINE_Y, l.capitals[0].c_str(), 0xFFFFFF);
                                 })});
            }
            SCOPED_TRACE(l.tesseract);
            expect_read(lines, l.tesseract);
        }
    });
}

// The digits: the HUD art's round and countdown digits, the small UI text's,
// the ASCII font's, the credits' and the menu letters', read as digits only.
TEST(LettersRead, Digits)
{
    if (!velk_ocr_available("eng"))
        GTEST_SKIP() << "tesseract with its English data is not installed (tools/deps.sh)";
    velk_test_in_child([&] {
        sample_art s(installed_faces());
        ASSERT_NE(s.hud.sheet, 0u);
        const std::string digits = "0123456789";
        std::vector<reading> lines;
        // The HUD sets, as the stage banner and the countdown lay them: side by side.
        for (int set = 0; set < 2; set++)
            lines.push_back({set ? "the HUD's countdown digits" : "the HUD's round digits", digits, draw_line(s, [&] {
                                 int x = 8;
                                 for (int d = 0; d < 10; d++) {
                                     const int u = set ? s.hud.cont_digit_u[d] : s.hud.round_u[d];
                                     const int w = set ? s.hud.cont_digit_w[d] : s.hud.round_w[d];
                                     const int row = set ? s.hud.cont_row : s.hud.round_row;
                                     sprite_t(s.hud.sheet, 6, s.gfx, x, LINE_Y, u, row, w, VELK_HUD_WORD_H);
                                     x += w;
                                 }
                             })});
        // The built-in font's zero is the character LCDs' slashed one, which
        // tesseract takes for an 8 or a 9 (its columns are pinned by the
        // font's own test): its other digits are read.
        lines.push_back({"the UI text", digits.substr(1), draw_line(s, [&] {
                             velk_ui_text(s.gfx, 8, LINE_Y, digits.c_str() + 1, 0xFFFFFF);
                         })});
        for (int size = 0; size < 4; size++)
            lines.push_back({"the ASCII font, size " + std::to_string(size), digits, draw_line(s, [&] {
                                 velk_ascifont_draw(&s.art.ascii_font, s.gfx, 0, 0, 8, LINE_Y, digits.c_str(), size,
                                                    0);
                             })});
        lines.push_back({"the credits font", digits, draw_line(s, [&] {
                             velk_fe_draw_credit_text(&s.art, s.gfx, 8, digits.c_str(), LINE_Y);
                         })});
        lines.push_back({"the menu letter font", digits, draw_line(s, [&] {
                             EXPECT_TRUE(velk_fe_draw_title_font(&s.art, s.gfx, 0, LINE_Y, digits.c_str()));
                         })});
        expect_read(lines, "eng", digits);
    });
}

// Every glyph of the title letters and of the small fonts (the disc's ASCII
// font in its four sizes and the 5x7 UI text), as the sample disc and the
// engine draw them: the letters A..Z (and a..z where a font has them) in
// strings no dictionary knows, each letter in two of them, and each
// language's accented capitals. A glyph drawn wrong reads as another letter.
TEST(LettersRead, EveryGlyphOfTheTitleAndSmallFonts)
{
    for (const language_lines &l : LANGUAGES)
        if (!velk_ocr_available(l.tesseract))
            GTEST_SKIP() << "tesseract with its " << l.tesseract << " data is not installed (tools/deps.sh)";
    // Each letter twice, beside other neighbours each time.
    const std::vector<std::string> capitals = {"QVJX KBZW", "FUHY CMGP", "RDOT ALSN IE",
                                               "WZBK XJVQ", "PGMC YHUF", "EI NSLA TODR"};
    // Each language's accented capitals, in words of its own.
    const std::vector<std::vector<std::string>> accented = {
        {},
        {"DÉJÀ ÉTÉ À CÔTÉ", "FENÊTRE GARÇON NOËL", "MAÏS ÎLE OÙ SÛR", "PÈRE FLÛTE AÏEUL ÂME"},
        {"GRÖSSE ÜBUNG", "LAUTSTÄRKE ÄRGER", "ÖL BÄREN SCHLÜSSEL"},
        {"CITTÀ PERCHÉ PIÙ", "COSÌ LUNEDÌ PERÒ", "È QUALITÀ VIRTÙ"},
        {"AÑO SEÑAL CANCIÓN", "MÚSICA VACÍA ÁRBOL", "PINGÜINO ÉXITO"},
    };
    velk_test_in_child([&] {
        sample_art s(installed_faces());
        ASSERT_TRUE(velk_ascifont_ready(&s.art.ascii_font));
        ASSERT_NE(s.art.art_font.texture, 0u);
        glyph_tally tally;
        for (const language_lines &l : LANGUAGES) {
            velk_lang_set(l.lang);
            std::vector<reading> lines;
            auto title = [&](const std::string &t) {
                lines.push_back({"the menu letter font", t, draw_line(s, [&] {
                                     EXPECT_TRUE(velk_fe_draw_title_font(&s.art, s.gfx, 0, LINE_Y, t.c_str())) << t;
                                 })});
            };
            auto ascii = [&](const std::string &t, const std::string &drawn) {
                for (int size = 0; size < 4; size++)
                    lines.push_back({"the ASCII font, size " + std::to_string(size), t, draw_line(s, [&] {
                                         velk_ascifont_draw(&s.art.ascii_font, s.gfx, 0, 0, 8, LINE_Y, drawn.c_str(),
                                                            size, 0);
                                     })});
            };
            auto ui_text = [&](const std::string &t) {
                lines.push_back({"the UI text", t, draw_line(s, [&] {
                                     velk_ui_text(s.gfx, 8, LINE_Y, t.c_str(), 0xFFFFFF);
                                 })});
            };
            if (l.lang == VELK_LANG_ENGLISH) {
                for (const std::string &t : capitals) {
                    std::string small = t;
                    for (char &c : small)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    title(t);
                    ascii(t, t);
                    ascii(small, small);
                    ui_text(t);
                    ui_text(small);
                }
            }
            for (const std::string &t : accented[static_cast<std::size_t>(l.lang)]) {
                title(t);
                ascii(t, disc_capitals(l.lang, t));
                ui_text(as_drawn(t));
            }
            tally_glyphs(lines, l.tesseract, &tally);
        }
        // The UI text's V is the character LCDs' V, which tesseract takes for
        // a U (the built-in font's shapes are pinned by its own test).
        tally.unread["the UI text"].erase("V");
        for (const auto &[font, glyphs] : tally.unread)
            for (const auto &[glyph, seen] : glyphs)
                ADD_FAILURE() << font << ": the glyph " << glyph << " never read back, its lines read as" << seen;
    });
}

} // namespace
