// The sample disc's game code on the disc: the executable's routines and
// the tables that point at the overlays' routines, each dancer's and
// stage's overlay entry, and the BIN1 overlays of the option screen, the
// Dance View and the credits.
#include <cstring>
#include <initializer_list>

#include "sampledisc/design_guest.h"
#include "sampledisc/disc.h"
#include "sampledisc/guest_images.h"

// Puts guest images and design data at fixed console addresses, both in the boot executable and in
// overlay files. Images are found by name and their routines by symbol, so the executable's tables
// can point into overlays that are built separately. Each overlay is filled through an image,
// which notes a collision or a bad address in its failed flag; the builder then returns empty
// bytes, and for the mode overlays sd_build_overlays turns that into an error. sd_exe_guest writes
// straight into the caller's sd_exe, whose pool must already be set up because label strings go
// there.
const sd_guest_image *sd_guest_image_of(const char *name)
{
    for (int i = 0; i < SD_GUEST_IMAGE_COUNT; i++)
        if (std::strcmp(SD_GUEST_IMAGES[i].name, name) == 0)
            return &SD_GUEST_IMAGES[i];
    return nullptr;
}

// Gives 0 both for a null image and for an unknown name, so a misspelt symbol ends up as a zero
// word in a table or header and raises no error.
std::uint32_t sd_guest_symbol_address(const sd_guest_image *image, const char *name)
{
    for (int i = 0; image && i < image->symbol_count; i++)
        if (std::strcmp(image->symbols[i].name, name) == 0)
            return image->symbols[i].address;
    return 0;
}

namespace {

// A piece of console memory being filled from `base` up, every byte at
// most once.
struct image {
    std::uint32_t base;
    sd_bytes bytes;
    // Runs parallel to bytes, 1 where something was placed. A gap filled with zeros by growth
    // stays 0 here, so a later placement may still claim it.
    std::vector<std::uint8_t> used;
    // Once set it stays set; builders place everything first and test it once before they make the
    // file.
    bool failed;

    explicit image(std::uint32_t at) : base(at), failed(false) {}

    void place(std::uint32_t at, const void *data, std::size_t n)
    {
        // The limit keeps a stray address from growing the buffer hugely: from a base of
        // 0x80010000, a placement at 0x90000000 would need about 255 MB and fails instead.
        if (at < base || at - base > (64u << 20)) {
            failed = true;
            return;
        }
        const std::size_t off = at - base;
        if (bytes.size() < off + n) {
            bytes.resize(off + n, 0);
            used.resize(off + n, 0);
        }
        // A collision still overwrites the earlier bytes, so the contents are of use only while
        // failed is clear.
        for (std::size_t i = 0; i < n; i++) {
            if (used[off + i])
                failed = true;
            used[off + i] = 1;
        }
        if (n)
            std::memcpy(bytes.data() + off, data, n);
    }
    void place(std::uint32_t at, const sd_bytes &b) { place(at, b.data(), b.size()); }
    // The image's sections, less those named in `skip`.
    void sections(const sd_guest_image *g, std::initializer_list<const char *> skip = {})
    {
        if (!g) {
            failed = true;
            return;
        }
        for (int i = 0; i < g->section_count; i++) {
            bool skipped = false;
            for (const char *s : skip)
                skipped = skipped || std::strcmp(g->sections[i].name, s) == 0;
            if (!skipped)
                place(g->sections[i].address, g->sections[i].bytes, g->sections[i].size);
        }
    }
    // A NUL-terminated string at the next free place from `at`, its address.
    std::uint32_t text(std::uint32_t *at, const std::string &s)
    {
        // Strings are packed without alignment, and the cursor moves past the NUL: "DEMO" placed
        // at 0x100 takes five bytes and leaves the cursor at 0x105.
        const std::uint32_t where = *at;
        place(where, s.c_str(), s.size() + 1);
        *at += static_cast<std::uint32_t>(s.size() + 1);
        return where;
    }
};

sd_bytes le32(std::uint32_t v)
{
    sd_bytes b;
    sd_put32(b, v);
    return b;
}

sd_bytes le16(std::uint32_t v)
{
    sd_bytes b;
    sd_put16(b, v);
    return b;
}

// A "DBI_" header: the magic, the body's length and load address, and an
// entry word; the mode overlays' files stop after the load address.
sd_bytes header(std::uint32_t body, std::uint32_t load, std::uint32_t entry, bool twelve)
{
    sd_bytes h;
    sd_put_bytes(h, "DBI_", 4);
    sd_put32(h, body);
    sd_put32(h, load);
    if (!twelve)
        sd_put32(h, entry);
    return h;
}

// Copies the record as the host lays it out, padding included, so T must be trivially copyable and
// have the field offsets, sizes and byte order that the guest code reads.
template <typename T> sd_bytes record_bytes(const T &record)
{
    sd_bytes b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

} // namespace

bool sd_exe_guest(sd_exe *exe)
{
    const sd_guest_image *code = sd_guest_image_of("exe");
    const sd_guest_image *dancer = sd_guest_image_of("dancer");
    const sd_guest_image *stage = sd_guest_image_of("stage");
    // Checked before anything is placed, so a missing image leaves the executable untouched.
    if (!code || !dancer || !stage)
        return false;
    for (int i = 0; i < code->section_count; i++)
        sd_exe_place(exe, code->sections[i].address, code->sections[i].bytes, code->sections[i].size, nullptr, false);
    for (int i = 0; i < code->symbol_count; i++)
        exe->symbols.push_back({code->symbols[i].name, code->symbols[i].address, code->symbols[i].size,
                                code->symbols[i].code != 0});
    // Each dancer slot's routines, its own pictures' records, and each
    // stage's picture records and routines.
    sd_bytes load, post, command, records;
    // The dancer overlays are all built from one image at one base, so the routine addresses are
    // the same in every slot. Only the post entry varies: it is 0 for a dancer without that
    // routine.
    for (int d = 0; d < SD_DANCERS; d++) {
        sd_put32(load, sd_guest_symbol_address(dancer, "dancer_load"));
        sd_put32(post, sd_dancer_has_post(d) ? sd_guest_symbol_address(dancer, "dancer_post") : 0);
        sd_put32(command, sd_guest_symbol_address(dancer, "dancer_command"));
        sd_put32(records, SD_OWN_TIM_RECORDS);
    }
    sd_exe_place_bytes(exe, 0x80057f1c, load, "dancer_load_routines", false);
    sd_exe_place_bytes(exe, 0x80057f8c, post, "dancer_post_routines", false);
    sd_exe_place_bytes(exe, 0x8005940c, command, "dancer_command_routines", false);
    sd_exe_place_bytes(exe, 0x80057eac, records, "dancer_own_tim_records", false);
    sd_bytes tims, setup, build;
    for (int s = 0; s < SD_STAGES; s++) {
        // Each stage has 768 bytes of records, so stage 2's begin 1536 bytes after the first
        // stage's.
        sd_put32(tims, SD_STAGE_TIM_RECORDS + 768u * static_cast<std::uint32_t>(s));
        sd_put32(setup, sd_guest_symbol_address(stage, "stage_setup"));
        sd_put32(build, sd_guest_symbol_address(stage, "stage_build"));
    }
    sd_exe_place_bytes(exe, SD_STAGE_TIM_TABLE, tims, "stage_tim_records", false);
    sd_exe_place_bytes(exe, 0x8005901c, setup, "stage_setup_routines", false);
    sd_exe_place_bytes(exe, 0x80056dd0, build, "stage_build_routines", false);
    sd_bytes places;
    for (int k = 0; k < 3; k++) {
        int x, y, cx, cy;
        sd_own_tim_place(k, &x, &y, &cx, &cy);
        // Two 16-bit values share a word, the first in the low half: cx 16 and cy 480 give
        // 0x01E00010. Both must lie in 0 to 65535, or the first would spill into the second.
        sd_put32(places, static_cast<std::uint32_t>(cx) | static_cast<std::uint32_t>(cy) << 16);
        sd_put32(places, static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << 16);
    }
    sd_exe_place_bytes(exe, 0x8005937c, places, "own_tim_places", false);
    sd_exe_place_bytes(exe, SD_LIGHT_SEEDS, sd_light_seeds(), "light_seeds", false);
    sd_exe_place_bytes(exe, SD_FONT_SOURCE, record_bytes(sd_font_design()), "font_source", false);
    // The Dance View's labels: a pointer a language at each label's place.
    static const std::uint32_t LABELS[12] = {0x800554bc, 0x80055838, 0x800554d0, 0x800554e4, 0x8005550c, 0x800554f8,
                                             0x80055520, 0x80055534, 0x80055548, 0x8005555c, 0x80055570, 0x80055584};
    const sd_view_design view = sd_view_design_of();
    // Entry k of LABELS belongs to view.labels[k]. The addresses are not in ascending order, so
    // the two lists have to be reordered together.
    for (int k = 0; k < 12; k++) {
        sd_bytes pointers;
        for (int l = 0; l < SD_LANGUAGES; l++)
            sd_put32(pointers, sd_exe_pool_string(exe, view.labels[k][l].c_str()));
        sd_exe_place_bytes(exe, LABELS[k], pointers, nullptr, false);
    }
    return !exe->failed;
}

sd_bytes sd_dancer_overlay(int d)
{
    const sd_guest_image *g = sd_guest_image_of("dancer");
    image img(SD_DANCER_BASE);
    // Reserves the header's place inside the image, so that a section or record reaching into
    // these 16 bytes counts as a collision.
    img.place(SD_DANCER_BASE, sd_bytes(16, 0));
    // Only dancer 5 keeps the .companion section and only dancer 8 the .palette section.
    img.sections(g, {d == 5 ? "" : ".companion", d == 8 ? "" : ".palette"});
    img.place(SD_DANCER_PARAMS, record_bytes(sd_dancer_design(d)));
    for (const sd_placed &p : sd_dancer_attack_data(d))
        img.place(p.address, p.bytes);
    if (img.failed)
        return {};
    // The length is known only now that everything is placed. It leaves out the header, so an
    // image of 0x5010 bytes has a body of 0x5000 that loads 16 bytes above the base.
    const sd_bytes h = header(static_cast<std::uint32_t>(img.bytes.size() - 16), SD_DANCER_BASE + 16,
                              sd_guest_symbol_address(g, "dancer_load"), false);
    // Copied directly, since place would report the reserved bytes as used twice.
    std::memcpy(img.bytes.data(), h.data(), 16);
    return img.bytes;
}

sd_bytes sd_stage_overlay(int s)
{
    const sd_guest_image *g = sd_guest_image_of("stage");
    image img(SD_STAGE_BASE);
    img.sections(g, {sd_stage_has_eye(s) ? "" : ".eye"});
    img.place(SD_STAGE_PARAMS, record_bytes(sd_stage_design(s)));
    for (const sd_placed &p : sd_stage_site_data(s))
        img.place(p.address, p.bytes);
    if (img.failed)
        return {};
    // Here the header goes in front of the image and takes no console memory, unlike a dancer's,
    // so the body is the whole image and loads at the base itself.
    sd_bytes out = header(static_cast<std::uint32_t>(img.bytes.size()), SD_STAGE_BASE, 0, false);
    sd_append(out, img.bytes);
    return out;
}

namespace {

// The 0 passed as the entry is never written, because the twelve-byte form ends before it.
sd_bytes mode_file(const image &img)
{
    sd_bytes out = header(static_cast<std::uint32_t>(img.bytes.size()), SD_MODE_BASE, 0, true);
    sd_append(out, img.bytes);
    return out;
}

sd_bytes adver_overlay()
{
    image img(SD_MODE_BASE);
    img.sections(sd_guest_image_of("adver"));
    const sd_opt_design d = sd_option_design();
    sd_opt_params params = d.params;
    // The parameter record has 0x300 bytes before the strings begin; a larger one would run into
    // the first title and fail the image.
    std::uint32_t text = SD_ADVER_PARAMS + 0x300;
    for (int p = 0; p < 3; p++)
        for (int l = 0; l < SD_LANGUAGES; l++) {
            params.page[p].title[l] = img.text(&text, d.titles[p][l]);
            // Only the rows in use get a string; label slots past the page's row count keep what
            // the design put there.
            for (int r = 0; r < params.page[p].rows; r++)
                params.page[p].labels[l][r] = img.text(&text, d.labels[p][l][r]);
        }
    for (int l = 0; l < SD_LANGUAGES; l++) {
        params.on_off[l][0] = img.text(&text, d.on_off[l][0]);
        params.on_off[l][1] = img.text(&text, d.on_off[l][1]);
        params.track_word[l] = img.text(&text, d.track_word[l]);
    }
    // One flat table, language by language with 37 pointers each: sound 5 of language 2 is entry 2
    // * 37 + 5 = 79, at byte 316.
    sd_bytes names;
    for (int l = 0; l < SD_LANGUAGES; l++)
        for (int k = 0; k < 37; k++)
            sd_put32(names, img.text(&text, d.sound_names[l][k]));
    // Placed after the strings because the record holds their addresses, which are known only once
    // img.text has run.
    img.place(SD_ADVER_PARAMS, record_bytes(params));
    img.place(SD_ADVER_NAMES, names);
    // Holds 624 zero bytes so that the file covers this area and nothing else can be placed in it.
    img.place(SD_ADVER_ROWS, sd_bytes(13 * 48, 0));
    sd_bytes tracks;
    for (std::uint8_t xa : d.track_xa)
        sd_put32(tracks, xa);
    img.place(SD_ADVER_TRACKS, tracks);
    return img.failed ? sd_bytes{} : mode_file(img);
}

sd_bytes view_overlay()
{
    image img(SD_MODE_BASE);
    const sd_view_design v = sd_view_design_of();
    const std::uint32_t table = 0x8009ff40;
    // Room for 66 pointers, 264 bytes, puts the first string at 0x800a0048. With more names than
    // that, the table would overlap the strings and the image would fail.
    std::uint32_t text = table + 4 * 66;
    sd_bytes pointers;
    for (const std::string &name : v.names)
        sd_put32(pointers, img.text(&text, name));
    // This place holds the table's address, not the table, so a name is reached through two
    // pointers.
    img.place(SD_VIEW_NAMES, le32(table));
    img.place(table, pointers);
    img.place(SD_VIEW_MOVES, v.moves, sizeof v.moves);
    img.place(SD_VIEW_BEATS, v.beats, sizeof v.beats);
    img.place(SD_VIEW_PRESETS, v.presets, sizeof v.presets);
    img.place(0x8009fe90, le16(static_cast<std::uint16_t>(v.x_label)));
    img.place(0x8009fe9c, le16(static_cast<std::uint16_t>(v.x_display)));
    img.place(0x8009fea8, le16(static_cast<std::uint16_t>(v.x_cross)));
    img.place(0x8009feb4, le16(static_cast<std::uint16_t>(v.x_onoff)));
    img.place(0x8009ff24, le16(static_cast<std::uint16_t>(v.x_onoff_free)));
    sd_bytes camera;
    for (std::int16_t c : v.camera)
        sd_put16(camera, static_cast<std::uint16_t>(c));
    img.place(SD_VIEW_CAMERA, camera);
    return img.failed ? sd_bytes{} : mode_file(img);
}

sd_bytes ending_overlay()
{
    image img(SD_MODE_BASE);
    const sd_credits_design c = sd_credits_design_of();
    img.place(SD_CREDIT_GLYPHS, c.glyphs, sizeof c.glyphs);
    img.place(SD_CREDIT_EMBLEM, c.emblem, sizeof c.emblem);
    // Leaves 96 bytes for the emblem; a longer one would collide with the first credit line's
    // text.
    std::uint32_t text = SD_CREDIT_EMBLEM + 0x60;
    // Each line is a 12-byte record: x and y as 16-bit values, a zero word and the text's address.
    // The closing 12 zero bytes are one more record, whose text address is 0.
    sd_bytes lines;
    for (const sd_credit_line &l : c.lines) {
        sd_put16(lines, static_cast<std::uint16_t>(l.x));
        sd_put16(lines, l.y);
        sd_put32(lines, 0);
        sd_put32(lines, img.text(&text, l.text));
    }
    // The roll ends at a line whose text lies outside the overlay.
    for (int i = 0; i < 12; i++)
        sd_put8(lines, 0);
    img.place(SD_CREDIT_LINES, lines);
    return img.failed ? sd_bytes{} : mode_file(img);
}

} // namespace

bool sd_build_overlays(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason)
{
    const struct {
        const char *path;
        sd_bytes bytes;
    } overlays[3] = {{"BIN1/ADVER.DBI", adver_overlay()}, {"BIN1/VIEW.DBI", view_overlay()},
                     {"BIN1/ENDING.DBI", ending_overlay()}};
    sd_manifest_printf(m, "\n[overlays: path size]\n");
    for (const auto &o : overlays) {
        // Empty can only mean failure, as a finished mode file has at least its 12 header bytes.
        // Overlays before the failing one have by then been added to files and the manifest, so
        // the caller must drop both on false.
        if (o.bytes.empty()) {
            *reason = std::string("the overlay ") + o.path + " does not fit its places";
            return false;
        }
        files->push_back({o.path, o.bytes, {}, false});
        sd_manifest_printf(m, "\"%s\" %zu\n", o.path, o.bytes.size());
    }
    return true;
}
