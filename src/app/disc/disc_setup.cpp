// The first-run disc window: its own 480 x 270 software picture, the main
// screen with the language list, and the import's replace prompt and progress.
#include "app/disc/disc_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/disc/disc_import.h"
#include "app/engine/present.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "codec/png.h"
#include "extract/extract_needs.h"
#include "extract/lang.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "script/tr.h"
#include "ui/text_face.h"
#include "ui/ui_text.h"
#include "ui/view.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/strings.h"

namespace {

// The layout and the hit tests below are both written as plain numbers in this picture's pixels,
// so moving a box in a draw function means moving its pointer_in range too.
constexpr int W = 480, H = 270;
constexpr int MAX_PACKS = 8;
constexpr int LANGS = 6;

// Colours are 0xRRGGBB, as write_shot takes them apart.
constexpr std::uint32_t BACKGROUND = 0x180c28, HIGHLIGHT = 0xffd34d, DIM = 0xa090b0, FRAME = 0xff3d7f,
                        FIELD = 0x301848, FIELD_SELECTED = 0x602880, FIELD_MESSAGE = 0x400010, TEXT = 0xffffff;

// The index is the language number that velk_lang_text gives and velk_lang_choose takes; the codes
// in velk_system_language must keep the same order.
const char *const LANG_NAMES[LANGS] = {"English", "Français", "Deutsch", "Italiano", "Español", "日本語"};

// velk_disc_setup_run clears the whole struct with memset, so its members must stay plain data for
// which all zero bytes are a valid start.
struct setup_state {
    velk_platform platform;
    velk_gfx *gfx;
    int change_disc;
    // Set only on a first run without loadable settings, never when changing the disc.
    int lang_unchosen; // the language did not come from a settings file
    int has_face;
    velk_pack_info packs[MAX_PACKS];
    int pack_count;
    int selection; // 0 language button, 1 Browse, 2 + i pack row i
    int list_open, list_hi;
    // Makes velk_disc_setup_run write the language to the settings file once the frames have
    // ended.
    int lang_changed;
    // A sentence of the sentence table, then (after a line break) what a
    // refused disc is and what to do, shown as it stands.
    char message[VELK_DISC_MESSAGE];
    // Ends the loop in run_frames; the prompt and progress screens set it too, as they poll input
    // themselves while an import holds that loop.
    int quit;
    // Counts on_progress calls over the whole run, so a second import in the same window goes on
    // from the first one's number.
    int progress_frames;
};

setup_state g_setup;
// Kept outside g_setup because the memset at the start of a run would wipe it before it could be
// shown.
char g_told[VELK_DISC_MESSAGE]; // the message the next run opens with
velk_disc_setup_frame_fn g_frame_hook;
void *g_frame_user;

void frame_hook(int screen, int frame)
{
    if (g_frame_hook)
        g_frame_hook(g_frame_user, screen, frame);
}

const char *edition_name(int edition)
{
    switch (edition) {
    case 0:
        return "PAL (Europe)";
    case 1:
        return "NTSC-U (North America)";
    case 2:
        return "Japan";
    default:
        return "Unknown edition";
    }
}

// A key pressed this frame; a pad's cross stands for Return, its circle for
// Escape and its direction buttons for the arrows.
int pressed(int key)
{
    // The keyboard is asked first. Keys without a pad counterpart in the switch, such as Tab and
    // Space, can only come from the keyboard.
    if (velk_key_bits_test(&g_setup.platform.keys_pressed, key))
        return 1;
    const std::uint32_t pad = velk_platform_controller_buttons(&g_setup.platform);
    switch (key) {
    case VELK_KEY_ENTER:
        return (pad & VELK_PAD_CROSS) != 0;
    case VELK_KEY_ESCAPE:
        return (pad & VELK_PAD_CIRCLE) != 0;
    case VELK_KEY_UP:
        return (pad & VELK_PAD_UP) != 0;
    case VELK_KEY_DOWN:
        return (pad & VELK_PAD_DOWN) != 0;
    case VELK_KEY_LEFT:
        return (pad & VELK_PAD_LEFT) != 0;
    case VELK_KEY_RIGHT:
        return (pad & VELK_PAD_RIGHT) != 0;
    default:
        return 0;
    }
}

int clicked()
{
    return g_setup.platform.mouse_clicks & 1;
}

// Both ends count as inside: a box drawn at x 190 with width 100 is tested as 190 to 289.
int pointer_in(int x0, int x1, int y0, int y1)
{
    const int x = g_setup.platform.pointer_x, y = g_setup.platform.pointer_y;
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

void box(float x, float y, float w, float h, std::uint32_t colour, int depth)
{
    velk_gfx_tile(g_setup.gfx, x, y, w, h, colour, depth, VELK_BLEND_OPAQUE);
}

// A text as it stands, centred on x 240.
void centred_raw(int y, const char *text, std::uint32_t colour)
{
    velk_ui_text(g_setup.gfx, W / 2 - velk_ui_text_width(text) / 2, y, text, colour);
}

// An English sentence through the sentence table, centred on x 240.
void centred(int y, const char *sentence, std::uint32_t colour)
{
    centred_raw(y, velk_tr_sentence(sentence), colour);
}

// The language is chosen before the sentences are loaded again, so the reload works with the new
// choice and the next frame is drawn in it.
void apply_language(int l)
{
    velk_lang_choose(l);
    velk_tr_reload(velk_content_engine_scripts());
}

void draw_heading()
{
    velk_gfx_begin(g_setup.gfx, BACKGROUND);
    // Without the display face, or when drawing with it fails, the title falls back to the
    // ordinary UI text, so the heading never stays empty.
    if (!g_setup.has_face ||
        !velk_font_text_draw_centred(g_setup.gfx, VELK_FACE_DISPLAY, "Morivane", W / 2, 12, 28, HIGHLIGHT,
                                     VELK_TEXT_NO_OUTLINE))
        centred_raw(22, "Morivane", HIGHLIGHT);
    centred(50, g_setup.change_disc ? "Change disc" : "Plays Rivombalatero from your own disc", DIM);
}

// Closes the frame that draw_heading began; each screen calls the two as a pair around its own
// drawing, with the volume bar added last.
void finish_frame()
{
    velk_volume_bar_draw(g_setup.gfx, 0, 0);
    velk_gfx_end(g_setup.gfx);
    velk_present_frame(&g_setup.platform, g_setup.gfx);
}

// A button of the replace prompt and the Browse button: frame, field, label.
void button(int x, int y, int w, const char *label, int lit, int frame_depth)
{
    box(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), 20, lit ? HIGHLIGHT : FRAME, frame_depth);
    box(static_cast<float>(x + 1), static_cast<float>(y + 1), static_cast<float>(w - 2), 18,
        lit ? FIELD_SELECTED : FIELD, frame_depth - 1);
    const char *t = velk_tr_sentence(label);
    velk_ui_text(g_setup.gfx, x + w / 2 - velk_ui_text_width(t) / 2, y + 6, t, lit ? HIGHLIGHT : TEXT);
}

// Which editions' discs this build plays and which not yet, as each
// edition's address map answers (the editions' names as they stand):
// "Plays these editions' discs: PAL; not yet: NTSC-U, Japan".
void editions_line(char *out, std::size_t size)
{
    static const char *const SHORT[3] = {"PAL", "NTSC-U", "Japan"};
    // All three short names with their separators, "PAL, NTSC-U, Japan", take 18 characters, so
    // either list can hold every edition.
    char plays[48] = "", later[48] = "";
    for (int e = 0; e < 3; e++) {
        char why[128];
        char *list = velk_content_maps_edition(e, why, sizeof why) ? plays : later;
        const std::size_t used = std::strlen(list);
        snprintf(list + used, sizeof plays - used, "%s%s", used ? ", " : "", SHORT[e]);
    }
    std::string line;
    // A translation is text, never a format: its "%s" takes the list.
    auto with = [&](const char *sentence, const char *list) {
        std::string t = velk_tr_sentence(sentence);
        const std::size_t at = t.find("%s");
        // Only the first "%s" is replaced; a translation without one is added as it stands,
        // without the list.
        if (at != std::string::npos)
            t.replace(at, 2, list);
        // The separator depends on what is already in the line, so a build with only one of the
        // two groups gets no stray "; ".
        line += (line.empty() ? "" : "; ") + t;
    };
    if (plays[0])
        with("Plays these editions' discs: %s", plays);
    if (later[0])
        with("not yet: %s", later);
    velk_copy_text(out, size, line.c_str());
}

void draw_main()
{
    setup_state &s = g_setup;
    velk_gfx *gfx = s.gfx;
    // The message: a sentence, and the reason (what a refused disc is and
    // what to do) wrapped below it; its box grows upwards over the pack
    // rows, which give way to it.
    std::string sentence = s.message;
    // Only the part before the line break goes through the sentence table. The detail points into
    // s.message itself, so shortening the copied sentence leaves it valid.
    const std::size_t cut = sentence.find('\n');
    const char *detail = cut == std::string::npos ? "" : s.message + cut + 1;
    if (cut != std::string::npos)
        sentence.resize(cut);
    char lines[7][VELK_UI_LINE];
    // The array bounds the detail at seven lines, which is also how far the message box can grow.
    const int n = detail[0] ? velk_ui_text_wrap(detail, 430, lines, 7, nullptr) : 0;
    // The box's bottom edge stays at y 244 whatever n is, since its height is 18 + 10 * n. Three
    // detail lines give top 196 and height 48; without a message, top is the picture's lower edge
    // and takes no room from the rows.
    const int top = s.message[0] ? 226 - 10 * n : H;
    draw_heading();
    box(40, 66, 400, 74, FRAME, 6);
    box(41, 67, 398, 72, FIELD, 5);
    centred(76, "Drop your disc's .cue or .bin on this window", TEXT);
    centred(90, "(a .cue / .bin dump keeps the music and movies)", DIM);
    button(190, 110, 100, "Browse...", s.selection == 1, 5);
    // A player with another edition's disc learns before importing it that
    // it will not play (as the command line's help says).
    char editions[256];
    editions_line(editions, sizeof editions);
    centred_raw(143, editions, DIM);

    if (s.pack_count > 0 && top >= 168) {
        velk_ui_text(gfx, 40, 152, velk_tr_sentence("Or play a disc you already imported:"), TEXT);
        // A row is drawn only if all of its 14 pixels end at or above the message box. With top
        // 196, row 0 ends at 182 and fits, while row 1 would end at 198 and is left out.
        for (int i = 0; i < s.pack_count && 168 + 16 * i + 14 <= top; i++) {
            const velk_pack_info &p = s.packs[i];
            const int y = 168 + 16 * i;
            const int lit = s.selection == 2 + i;
            if (lit)
                box(40, static_cast<float>(y), 400, 14, FIELD_SELECTED, 3);
            // The selection colour wins over the dimming of a pack that is not up to date.
            const std::uint32_t colour = lit ? HIGHLIGHT : p.up_to_date ? TEXT : DIM;
            velk_ui_text(gfx, 44, y + 4, edition_name(p.edition), colour);
            char size[32];
            // The shift gives whole units of 1048576 bytes, rounded down: 734003200 bytes show as
            // 700 MB.
            snprintf(size, sizeof size, "%u MB", static_cast<unsigned>(p.size >> 20));
            // Subtracting the width aligns the sizes on their right edge at x 260.
            velk_ui_text(gfx, 260 - velk_ui_text_width(size), y + 4, size, colour);
            velk_ui_text(gfx, 276, y + 4,
                         velk_tr_sentence(p.up_to_date ? "up to date" : "made by another version"), colour);
        }
    }
    if (s.message[0]) {
        box(20, static_cast<float>(top), 440, static_cast<float>(18 + 10 * n), FRAME, 4);
        box(21, static_cast<float>(top + 1), 438, static_cast<float>(16 + 10 * n), FIELD_MESSAGE, 3);
        centred(top + 6, sentence.c_str(), TEXT);
        for (int i = 0; i < n; i++)
            centred_raw(top + 16 + 10 * i, lines[i], DIM);
    }
    centred(254, s.change_disc ? "Esc: back to the game" : "Esc: quit", DIM);

    const int lang = velk_lang_text();
    char label[64];
    // A language number outside the table shows the first name instead of reading past the array.
    snprintf(label, sizeof label, "%s  v", LANG_NAMES[lang >= 0 && lang < LANGS ? lang : 0]);
    const int lit = s.selection == 0;
    box(376, 6, 98, 14, lit ? HIGHLIGHT : FRAME, 5);
    box(377, 7, 96, 12, lit ? FIELD_SELECTED : FIELD, 4);
    velk_ui_text(gfx, 381, 10, label, lit ? HIGHLIGHT : TEXT);

    if (s.list_open) {
        for (int k = 0; k < LANGS; k++) {
            box(376, static_cast<float>(20 + 12 * k), 98, 12, k == s.list_hi ? FIELD_SELECTED : FIELD, 2);
            velk_ui_text(gfx, 381, 23 + 12 * k, LANG_NAMES[k], k == lang ? HIGHLIGHT : TEXT);
        }
        // The frame is drawn after the rows but one depth step behind them, so only its one-pixel
        // rim at the left, right and bottom shows.
        box(375, 20, 100, 73, FRAME, 3);
    }
    finish_frame();
}

// Picking the language already in use changes nothing, so it does not cause the settings file to
// be written.
void choose_language(int k)
{
    if (k != velk_lang_text()) {
        apply_language(k);
        g_setup.lang_changed = 1;
    }
}

// Runs in place of main_input while the list is open, so Escape here closes only the list and the
// arrows leave the main selection alone.
void language_list_input()
{
    setup_state &s = g_setup;
    const int on_list = pointer_in(376, 473, 20, 20 + 12 * LANGS - 1);
    // Rows are 12 pixels high from y 20: a pointer at y 45 gives 25 / 12 = 2, "Deutsch". The value
    // is a valid row only when on_list holds, so both uses check that first.
    const int under = (s.platform.pointer_y - 20) / 12;
    if (s.platform.pointer_moved && on_list)
        s.list_hi = under;
    if (pressed(VELK_KEY_DOWN))
        s.list_hi = (s.list_hi + 1) % LANGS;
    // Adding LANGS - 1 steps back without a negative remainder: from row 0, (0 + 5) % 6 gives row
    // 5.
    if (pressed(VELK_KEY_UP))
        s.list_hi = (s.list_hi + LANGS - 1) % LANGS;
    if (pressed(VELK_KEY_ENTER) || pressed(VELK_KEY_SPACE)) {
        s.list_open = 0;
        choose_language(s.list_hi);
    } else if (pressed(VELK_KEY_ESCAPE)) {
        s.list_open = 0;
    } else if (clicked()) {
        // A click closes the list wherever it lands, but chooses only on a row. It takes the row
        // under the pointer, not list_hi, which the arrow keys may have moved elsewhere.
        s.list_open = 0;
        if (on_list)
            choose_language(under);
    }
}

// The item under the pointer (-1 none).
int item_under_pointer()
{
    if (pointer_in(376, 473, 6, 19))
        return 0;
    if (pointer_in(190, 289, 110, 129))
        return 1;
    for (int i = 0; i < g_setup.pack_count; i++)
        if (pointer_in(40, 439, 168 + 16 * i, 181 + 16 * i))
            return 2 + i;
    return -1;
}

// Main-screen input; 1 when the window ends (result set), with the candidate
// path filled when Browse gave one.
int main_input(char *candidate, std::size_t candidate_size, char *result, std::size_t size, int *ending)
{
    setup_state &s = g_setup;
    // The language button and Browse come before the packs: three packs make five items, numbered
    // 0 to 4.
    const int count = s.pack_count + 2;
    const int under = item_under_pointer();
    // The selection follows the pointer only when it moves; otherwise a pointer at rest would undo
    // every arrow key press on the next frame.
    if (s.platform.pointer_moved && under >= 0)
        s.selection = under;
    if (pressed(VELK_KEY_TAB) || pressed(VELK_KEY_DOWN))
        s.selection = (s.selection + 1) % count;
    if (pressed(VELK_KEY_UP))
        s.selection = (s.selection + count - 1) % count;
    int activate = -1;
    if (pressed(VELK_KEY_ENTER) || pressed(VELK_KEY_SPACE))
        activate = s.selection;
    else if (clicked() && under >= 0)
        activate = under;
    // Tested before the activation is carried out, so Escape wins when both come in the same
    // frame.
    if (pressed(VELK_KEY_ESCAPE)) {
        s.quit = 1;
        *ending = VELK_SETUP_CLOSED;
        return 1;
    }
    if (activate == 0) {
        s.list_open = 1;
        s.list_hi = velk_lang_text();
    } else if (activate == 1) {
        // Browse does not end the window: the path goes into candidate and 0 is returned, and
        // run_frames then treats it just like a dropped file.
        velk_platform_pick_file("Your Rivombalatero disc image (.cue, .bin, .iso) or a pack", candidate,
                                candidate_size, "Disc image or pack", "cue;bin;iso;velkpak");
    } else if (activate >= 2) {
        // Items from 2 on are pack rows, so item 2 is packs[0].
        snprintf(result, size, "%s", s.packs[activate - 2].path);
        *ending = VELK_SETUP_PACK;
        return 1;
    }
    return 0;
}

// The name must have something before the ending, so ".velkpak" alone does not count. Case
// matters: other spellings go to the disc import instead.
int ends_in_pack(const char *path)
{
    const std::size_t n = strlen(path);
    return n > 8 && strcmp(path + n - 8, ".velkpak") == 0;
}

// The import's question whether to make an existing pack again: 1 makes it again, 0 keeps it. The
// import waits for the answer, so the prompt runs its own loop of polling and drawing.
int on_replace(void *, const velk_pack_info *existing)
{
    setup_state &s = g_setup;
    const char *answer = getenv("VELK_SETUP_REPLACE");
    // A non-empty value answers without showing the prompt: one starting with 'y' makes the pack
    // again, and whatever else keeps it.
    if (answer && answer[0])
        return answer[0] == 'y';
    // The highlight starts on the likelier answer, "Keep it" for an up-to-date pack and "Make it
    // again" for the others, so Enter alone accepts it.
    int lit = existing->up_to_date ? 1 : 0; // 0 "Make it again", 1 "Keep it"
    for (int frame = 0;; frame++) {
        frame_hook(1, frame);
        velk_platform_poll_input(&s.platform);
        if (velk_platform_quit(&s.platform)) {
            s.quit = 1;
            return 0;
        }
        if (pressed(VELK_KEY_LEFT) || pressed(VELK_KEY_RIGHT) || pressed(VELK_KEY_TAB))
            lit = 1 - lit;
        // The same rectangles as the two buttons drawn below, each 120 by 20.
        const int under = pointer_in(110, 229, 150, 169) ? 0 : pointer_in(250, 369, 150, 169) ? 1 : -1;
        if (s.platform.pointer_moved && under >= 0)
            lit = under;
        if (pressed(VELK_KEY_ENTER) || pressed(VELK_KEY_SPACE))
            return lit == 0;
        if (pressed(VELK_KEY_ESCAPE))
            return 0;
        if (clicked() && under >= 0)
            return under == 0;

        draw_heading();
        centred(90, "Already imported:", TEXT);
        centred_raw(102, edition_name(existing->edition), HIGHLIGHT);
        centred(118,
                existing->up_to_date ? "Its pack is up to date. Make it again anyway?"
                                     : "Its pack was made by another version. Make it again?",
                DIM);
        button(110, 150, 120, "Make it again", lit == 0, 5);
        button(250, 150, 120, "Keep it", lit == 1, 5);
        finish_frame();
        velk_platform_delay(15);
    }
}

// Called by the import as it advances. The main loop stands still meanwhile, so each call polls
// the input and draws one complete frame; a quit request is only noted in s.quit.
void on_progress(void *, const char *text, int done, int total)
{
    setup_state &s = g_setup;
    frame_hook(2, s.progress_frames++);
    velk_platform_poll_input(&s.platform);
    if (velk_platform_quit(&s.platform))
        s.quit = 1;
    draw_heading();
    centred_raw(110, text ? text : "", TEXT);
    box(60, 128, 360, 14, FRAME, 5);
    box(61, 129, 358, 12, FIELD, 4);
    // Without a known total there is no bar to draw, and the division below is never reached with
    // zero.
    if (total < 1) {
        centred(156, "A few seconds", DIM);
    } else {
        // Holds done within 0 to total, so the bar cannot leave its field: 50 of 200 gives 89 of
        // the 356 pixels, and 250 of 200 gives the full 356. The wide type keeps the product with
        // 356 from overflowing an int.
        const long long part = done < total ? (done > 0 ? done : 0) : total;
        box(62, 130, static_cast<float>(part * 356 / total), 10, HIGHLIGHT, 3);
        centred(156, "Once for every disc", DIM);
    }
    centred(184, "The language can be changed in the options at any time", DIM);
    finish_frame();
}

// Writes the picture as a 480 x 270 RGBA PNG; 1 when written.
int write_shot(const char *path)
{
    int w = 0, h = 0;
    // The loop below reads exactly W * H pixels, so a picture of another size is refused.
    const std::uint32_t *pixels = velk_gfx_present_pixels(g_setup.gfx, &w, &h);
    if (!pixels || w != W || h != H)
        return 0;
    auto *rgba = static_cast<std::uint8_t *>(velk_alloc(static_cast<std::size_t>(W) * H * 4));
    if (!rgba)
        return 0;
    for (int i = 0; i < W * H; i++) {
        // Each 0xRRGGBB word becomes four bytes, red first, with full alpha: 0xffd34d is stored as
        // ff d3 4d ff.
        rgba[4 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    std::size_t length = 0;
    unsigned char *png = velk_png_encode(rgba, W, H, 4, &length);
    velk_free(rgba);
    const int ok = png && velk_atomic_write_file(path, png, length);
    velk_free(png);
    return ok;
}

// The frames of the main screen until the window ends; the result.
int run_frames(char *result, std::size_t size)
{
    setup_state &s = g_setup;
    const char *drop = getenv("VELK_SETUP_DROP");
    const char *shot = getenv("VELK_SETUP_SHOT");
    for (int frame = 0; !s.quit; frame++) {
        frame_hook(0, frame);
        velk_platform_poll_input(&s.platform);
        if (velk_platform_quit(&s.platform))
            return VELK_SETUP_CLOSED;
        char candidate[VELK_FILE_PATH] = "";
        if (frame == 0 && drop && drop[0])
            snprintf(candidate, sizeof candidate, "%s", drop);
        // A real drop replaces the test path. Emptying the platform's field makes each drop count
        // once instead of again on the next frame.
        if (s.platform.dropped_file[0]) {
            velk_copy_text(candidate, sizeof candidate, s.platform.dropped_file);
            s.platform.dropped_file[0] = 0;
        }
        if (s.list_open) {
            language_list_input();
        } else {
            int ending = VELK_SETUP_CLOSED;
            if (main_input(candidate, sizeof candidate, result, size, &ending))
                return ending;
        }
        if (ends_in_pack(candidate)) {
            velk_pack_info info;
            // A file named as a pack must also read as one before it is chosen; a failed read
            // leaves the window open with a message.
            if (velk_pack_info_read(candidate, &info)) {
                snprintf(result, size, "%s", candidate);
                return VELK_SETUP_PACK;
            }
            snprintf(s.message, sizeof s.message, "%s", "That file is no pack");
        } else if (candidate[0]) {
            s.message[0] = 0;
            const velk_import_hooks hooks{on_replace, on_progress, &s};
            char message[VELK_DISC_MESSAGE] = "";
            const int r = velk_disc_import(candidate, &hooks, result, size, message, sizeof message);
            if (r == VELK_DISC_IMPORTED)
                return VELK_SETUP_IMPORTED;
            if (r == VELK_DISC_KEPT)
                return VELK_SETUP_PACK;
            snprintf(s.message, sizeof s.message, "%s", message);
            // An import can change which packs exist, so the list is read again. If the selected
            // row is gone, the selection returns to Browse: with two packs left, the items are 0
            // to 3 and a selection of 4 becomes 1.
            s.pack_count = velk_packs_scan(s.packs, MAX_PACKS);
            if (s.selection >= s.pack_count + 2)
                s.selection = 1;
            if (s.quit)
                return VELK_SETUP_CLOSED;
        }
        draw_main();
        // The picture is taken after drawing, so a file given through VELK_SETUP_DROP has been
        // handled by then and its refusal is in the shot.
        if (shot && shot[0]) {
            write_shot(shot);
            return VELK_SETUP_CLOSED;
        }
        velk_platform_delay(15);
    }
    return VELK_SETUP_CLOSED;
}

} // namespace

int velk_system_language()
{
    char code[8] = "";
    if (!velk_platform_system_language(code))
        return 0;
    static const char *const codes[LANGS] = {"en", "fr", "de", "it", "es", "ja"};
    // Only the first two letters are compared, so a longer code such as "de-AT" still gives 2. A
    // language outside the table gives 0, as a failed query does.
    for (int i = 0; i < LANGS; i++)
        if (strncmp(code, codes[i], 2) == 0)
            return i;
    return 0;
}

// Copies the text, so the caller's buffer need not last until the next run; null clears a waiting
// message.
void velk_disc_setup_tell(const char *message)
{
    snprintf(g_told, sizeof g_told, "%s", message ? message : "");
}

void velk_disc_setup_set_frame_hook(velk_disc_setup_frame_fn fn, void *user)
{
    g_frame_hook = fn;
    g_frame_user = user;
}

int velk_disc_setup_run(const char *exe_dir, const char *settings_path, int change_disc, char *result,
                        std::size_t size)
{
    setup_state &s = g_setup;
    memset(&s, 0, sizeof s);
    s.change_disc = change_disc ? 1 : 0;
    s.selection = 1;
    snprintf(s.message, sizeof s.message, "%s", g_told);
    // The message is used up here, so a later run does not open with it again.
    g_told[0] = 0;
    if (result && size > 0)
        result[0] = 0;

    char fonts[1100];
    // No separator is added, so exe_dir must bring its own: "/opt/game/" gives "/opt/game/fonts".
    snprintf(fonts, sizeof fonts, "%sfonts", exe_dir ? exe_dir : "");
    velk_font_text_set_dir(fonts);
    // Asked after the folder is set, since the answer depends on the fonts found there.
    s.has_face = velk_font_text_available(VELK_FACE_DISPLAY);

    velk_settings *settings = velk_settings_create();
    int language;
    if (settings_path && settings && velk_settings_load(settings, settings_path)) {
        language = velk_settings_language(settings);
    } else {
        s.lang_unchosen = !s.change_disc;
        language = s.change_disc ? 0 : velk_system_language();
    }
    velk_lang_choose(language);
    // A system language other than English counts as a change and is saved even if the player
    // never opens the list. With French, language is 1 and the flag is set; with English nothing
    // needs writing.
    s.lang_changed = s.lang_unchosen && language != 0;
    velk_tr_reload(velk_content_engine_scripts());

    if (!velk_platform_open(&s.platform, s.change_disc ? "Morivane: change disc" : "Morivane", W, H)) {
        velk_settings_destroy(settings);
        return VELK_SETUP_CLOSED;
    }
    s.gfx = velk_gfx_create(W, H);
    velk_platform_open_controllers(&s.platform);
    s.pack_count = velk_packs_scan(s.packs, MAX_PACKS);
    const char *lang_env = getenv("VELK_SETUP_LANG");
    // Accepts exactly one digit from 0 to 5, the valid language numbers; "12" or an empty value is
    // ignored.
    if (lang_env && lang_env[0] >= '0' && lang_env[0] <= '5' && !lang_env[1]) {
        apply_language(lang_env[0] - '0');
        s.lang_changed = 1;
    }

    char scratch[VELK_FILE_PATH];
    // A caller that passes no result buffer still gets a working window: paths then go to the
    // local scratch buffer, and only the return value is left.
    const int answer = s.gfx ? run_frames(result && size ? result : scratch, result && size ? size : sizeof scratch)
                             : VELK_SETUP_CLOSED;

    // The language is read back from the language module, so whichever way it was last set is what
    // gets saved.
    if (settings_path && s.lang_changed) {
        velk_settings_set_language(settings, velk_lang_text());
        if (!velk_settings_save(settings, settings_path))
            velk_log_not_written(settings_path, errno);
    }
    velk_settings_destroy(settings);
    // The font text is released while the gfx object it belongs to still exists, and the platform
    // closes last because drawing and controllers were set up after it.
    velk_font_text_release(s.gfx);
    velk_gfx_destroy(s.gfx);
    s.gfx = nullptr;
    velk_platform_close_controllers(&s.platform);
    velk_platform_close(&s.platform);
    return answer;
}
