// Every font the game draws, read back by Tesseract OCR: the menu letter
// font the titles are written in, the disc's ASCII font in its four sizes,
// the small 5x7 UI text and the plain HUD's text, the credits font, the HUD
// art's digits and the TrueType faces, each from the sample disc (or the
// engine) as the game draws it, in the letters of each of the game's
// languages. A letter that reads back as another is a wrong glyph.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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
    const char *keep = std::getenv("VELK_OCR_KEEP"); // a folder to look at the pictures in
    for (std::size_t i = 0; keep && *keep && i < lines.size(); i++)
        velk_ocr_save(lines[i].line, std::string(keep) + "/" + lang + "_" + std::to_string(i) + ".png");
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

} // namespace
