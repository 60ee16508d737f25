// The archives: stages, dancers' texture and mesh files and the common ones of
// DFS1, with their manifest rows.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "sampledisc/design_dview.h"
#include "sampledisc/design_frontend.h"
#include "sampledisc/design_hud.h"
#include "sampledisc/design_letters.h"
#include "sampledisc/design_loading.h"
#include "sampledisc/dfs_writer.h"
#include "sampledisc/disc.h"
#include "sampledisc/tim_writer.h"

namespace {

// What the manifest says each archive entry is.
enum entry_kind { OVERLAY, PICTURE, PALETTE, BANK, MODEL, CLIPS, PATHS, CUTS };
// Indexed by entry_kind, so the words must stay in the enum's order; a new kind needs its word at
// the same place.
const char *const KIND_NAMES[] = {"overlay", "picture", "palette", "bank", "model", "clips", "paths", "cuts"};

// One archive being built, with the manifest rows of its entries.
struct archive {
    std::string path;
    std::vector<sd_bytes> entries;
    // Runs parallel to entries: add() pushes to both, so kinds[i] belongs to entries[i].
    std::vector<entry_kind> kinds;
    std::string rows; // [entries] rows
    std::string detail; // rows of the detail sections, each line prefixed by its section name
};

// Appends one formatted row. A row has to stay under 512 characters: vsnprintf cuts a longer one,
// its newline included, and sd_build_archives finds the rows of the detail text by their newlines.
void line(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void line(std::string &out, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out += buf;
}

// Takes the entry over and returns its index, which the detail rows repeat to point at it.
// sd_dfs_build keeps the order of entries, so the order of the add() calls fixes each entry's
// number in the finished archive.
int add(archive &a, sd_bytes bytes, entry_kind kind)
{
    const int index = static_cast<int>(a.entries.size());
    // Written before the move below, which would leave bytes without its size. The size is the
    // entry's own, without the padding sd_dfs_build puts after it.
    line(a.rows, "\"%s\" %d %s %zu\n", a.path.c_str(), index, KIND_NAMES[kind], bytes.size());
    a.entries.push_back(std::move(bytes));
    a.kinds.push_back(kind);
    return index;
}

// Like the other builders here, it checks for a failed (empty) result before add(), so a failure
// leaves neither an entry nor a row. The first word of the detail row must be a section name of
// the SECTIONS table.
bool picture(archive &a, std::string &sections, const sd_picture &p)
{
    sd_bytes tim = sd_picture_tim(p);
    if (tim.empty())
        return false;
    const int entry = add(a, std::move(tim), PICTURE);
    line(sections, "pictures \"%s\" %d %d %d %d %d %d %d\n", a.path.c_str(), entry, p.bits, p.width, p.height,
         p.palette_rows, p.x, p.y);
    return true;
}

// Builds one VAB from each pair voices[v] and cues[v] and joins them all into a single entry. cues
// needs at least as many elements as voices, since both are read with the same index. Returning on
// the first VAB that fails leaves the archive as it was.
bool bank(archive &a, std::string &sections, const std::vector<std::vector<sd_voice>> &voices,
          const std::vector<std::vector<sd_cue>> &cues)
{
    std::vector<sd_vab_parts> vabs;
    std::size_t clips = 0, total_cues = 0;
    for (std::size_t v = 0; v < voices.size(); v++) {
        sd_vab_parts parts;
        if (!sd_vab_build(voices[v], cues[v], &parts))
            return false;
        vabs.push_back(std::move(parts));
        clips += voices[v].size();
        total_cues += cues[v].size();
    }
    const int entry = add(a, sd_sedt_build(vabs), BANK);
    line(sections, "banks \"%s\" %d %zu %zu %zu\n", a.path.c_str(), entry, vabs.size(), clips, total_cues);
    return true;
}

// The face count for the detail row comes back from sd_model_build through the pointer; the node
// count is read from the model itself.
bool model(archive &a, std::string &sections, const sd_model &m)
{
    int faces = 0;
    sd_bytes bytes = sd_model_build(m, &faces);
    if (bytes.empty())
        return false;
    const int entry = add(a, std::move(bytes), MODEL);
    line(sections, "models \"%s\" %d %zu %d\n", a.path.c_str(), entry, m.nodes.size(), faces);
    return true;
}

// Serves both PATHS and CUTS: the kind shows only in the [entries] row, while the detail row goes
// to the paths section either way.
bool paths(archive &a, std::string &sections, const std::vector<sd_cam_path> &list, entry_kind kind)
{
    sd_bytes bytes = sd_cam_list(list);
    if (bytes.empty())
        return false;
    std::size_t keys = 0;
    for (const sd_cam_path &p : list)
        keys += p.keys.size();
    const int entry = add(a, std::move(bytes), kind);
    line(sections, "paths \"%s\" %d %zu %zu\n", a.path.c_str(), entry, list.size(), keys);
    return true;
}

bool clips(archive &a, std::string &sections, const std::vector<sd_clip> &list)
{
    sd_bytes bytes = sd_anim_build(list);
    if (bytes.empty())
        return false;
    const int entry = add(a, std::move(bytes), CLIPS);
    // All clips share one entry, so each clip gets a row of its own with the same entry number and
    // its place c in the list.
    for (std::size_t c = 0; c < list.size(); c++)
        line(sections, "clips \"%s\" %d %zu %d %zu %zu\n", a.path.c_str(), entry, c, list[c].frames,
             list[c].node_ids.size(), list[c].events.size());
    return true;
}

// Turns the collected entries into one disc file and hands the archive's rows to the manifest
// text. Call it after the last add(), because entries added later would reach neither.
void finish(std::vector<sd_iso_file> *files, std::string &rows, archive &a, bool bpe)
{
    sd_iso_file f;
    f.path = a.path;
    f.data = sd_dfs_build(a.entries);
    // Packing covers the whole DFS_ archive, entry table included, so a reader has to expand it
    // before it can find an entry. The manifest's sizes stay those of the unpacked entries, as
    // add() wrote them earlier.
    if (bpe)
        f.data = sd_bpe_compress(f.data);
    f.left_out = false;
    files->push_back(std::move(f));
    rows += a.rows;
}

} // namespace

// One flag, ok, runs through all the archives: after the first failure the remaining steps are
// skipped and the function returns false. By then files may already hold finished archives and the
// incomplete one, so a caller must not use the list after false; the manifest is still untouched,
// as it is written only at the end.
bool sd_build_archives(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason)
{
    // Rows of all archives gather here: entries in file order, detail with the sections mixed, to
    // be sorted apart at the end.
    std::string entries, detail;
    bool ok = true;
    // Stages.
    for (int s = 0; s < SD_STAGES && ok; s++) {
        archive a{sd_stage_path(s), {}, {}, {}, {}};
        sd_bytes code = sd_stage_overlay(s);
        ok = !code.empty();
        add(a, std::move(code), OVERLAY);
        std::vector<std::vector<sd_voice>> voices;
        std::vector<std::vector<sd_cue>> cues;
        const std::vector<sd_voice> all = sd_stage_voices(s);
        // Three VABs of one voice each go into the stage's single bank entry, so sd_stage_voices
        // must give at least three voices.
        for (int v = 0; v < 3; v++) {
            voices.push_back({all[static_cast<std::size_t>(v)]});
            cues.push_back(sd_stage_cues(s, v));
        }
        ok = ok && bank(a, detail, voices, cues);
        // Pictures start at entry 2, after the overlay and the bank. With n pictures the model is
        // entry 2 + n and the camera paths 3 + n, so a changed picture count moves both.
        for (int k = 0; k < sd_stage_picture_count(s) && ok; k++)
            ok = picture(a, detail, sd_stage_picture(s, k));
        ok = ok && model(a, detail, sd_stage_model(s));
        ok = ok && paths(a, detail, sd_stage_paths(s), PATHS);
        finish(files, entries, a, false);
    }
    // Dancers: texture files (the loading page's picture, name plate and
    // label, the overlay, atlas, sprites, a third picture, the name word, two
    // voice banks) and mesh files (model, clips).
    for (int d = 0; d < SD_DANCERS && ok; d++) {
        for (int costume = 0; costume < 2 && ok; costume++)
            for (int player = 0; player < 2 && ok; player++) {
                // Each dancer gets four texture files, one for each costume and player. Dancer 8
                // (ZUT) in costume 1 for player 0 gives PLAYER1E/P_ZUT_B1.DFS.
                archive a{sd_dancer_texture_path(d, costume, player), {}, {}, {}, {}};
                // The && chain runs left to right, so it also sets the entry order: art 0, plate
                // 1, label 2, then the overlay at 3, four pictures at 4 to 7 and the banks at 8
                // and 9.
                ok = picture(a, detail, sd_loading_art(d, costume, player)) &&
                     picture(a, detail, sd_loading_plate(d)) && picture(a, detail, sd_loading_label(d, player));
                sd_bytes code = sd_dancer_overlay(d);
                ok = ok && !code.empty();
                add(a, std::move(code), OVERLAY);
                ok = ok && picture(a, detail, sd_dancer_atlas(d, costume, player)) && picture(a, detail, sd_dancer_sprites(d)) &&
                     picture(a, detail, sd_dancer_extra(d)) && picture(a, detail, sd_dancer_name_word(d));
                // Here the two banks are separate entries with one VAB each, unlike a stage's
                // three VABs in one entry.
                for (int b = 0; b < 2 && ok; b++)
                    ok = bank(a, detail, {sd_dancer_voices(d, b)}, {sd_dancer_cues(d, b)});
                finish(files, entries, a, false);
            }
        for (int costume = 0; costume < 2 && ok; costume++) {
            archive a{sd_dancer_mesh_path(d, costume), {}, {}, {}, {}};
            const sd_model body = sd_dancer_model(d, costume);
            ok = model(a, detail, body) &&
                 clips(a, detail, sd_dancer_clips(d, costume, sd_dancer_clip_groups(d, costume)));
            // Added last, as entry 2, so that the body stays entry 0 and the clips entry 1 in
            // every mesh file.
            if (d == SD_COMPANION_DANCER)
                ok = ok && model(a, detail, sd_companion_model());
            finish(files, entries, a, false);
        }
    }
    // The common archive: the generic camera cuts, the sprite sheet, two
    // effect pictures and the palette laid over the sheet.
    if (ok) {
        archive a{"DFS1/G_COMM_E.DFS", {}, {}, {}, {}};
        ok = paths(a, detail, sd_generic_cuts(), CUTS) && picture(a, detail, sd_common_sheet()) &&
             picture(a, detail, sd_dancer_sprites(3)) && picture(a, detail, sd_dancer_extra(5));
        // Filled by sd_common_palette, so that call has to come before sd_tim_palette uses the row
        // count.
        int rows = 0;
        const std::vector<std::uint16_t> colours = sd_common_palette(&rows);
        const int entry = add(a, sd_tim_palette(colours.data(), 16, rows, 0, 508), PALETTE);
        line(detail, "palettes \"%s\" %d 16 %d\n", a.path.c_str(), entry, rows);
        finish(files, entries, a, false);
    }
    if (ok) {
        archive a{"DFS1/PRACTI_E.DFS", {}, {}, {}, {}};
        // Reuses art of two stages: picture 0 of stage 4 and picture 2 of stage 9, which therefore
        // needs at least three pictures.
        ok = picture(a, detail, sd_stage_picture(4, 0)) && picture(a, detail, sd_stage_picture(9, 2));
        finish(files, entries, a, false);
    }
    if (ok) {
        // The front end's archive, stored packed: its sound bank, then a
        // small picture of every dancer.
        archive a{"DFS1/SELECT_E.BPE", {}, {}, {}, {}};
        ok = bank(a, detail, {sd_menu_voices()}, {sd_menu_cues()});
        // The bank is entry 0, so dancer d's picture is entry d + 1.
        for (int d = 0; d < SD_DANCERS && ok; d++)
            ok = picture(a, detail, sd_dancer_extra(d));
        finish(files, entries, a, true);
    }
    if (ok) {
        // The menu letter strips the letter cutter reads.
        archive a{SD_LETTER_ARCHIVE, {}, {}, {}, {}};
        ok = picture(a, detail, sd_letter_strips());
        finish(files, entries, a, false);
    }
    if (ok) {
        // The battle HUD's art: the sheet, the page and three palettes laid
        // over it, the no-controller picture.
        archive a{SD_HUD_ARCHIVE, {}, {}, {}, {}};
        ok = picture(a, detail, sd_hud_sheet()) && picture(a, detail, sd_hud_page());
        for (int which = 0; which < 3 && ok; which++) {
            int rows = 0;
            const std::vector<std::uint16_t> colours = sd_hud_palette(which, &rows);
            // The step of 16 equals the palette width: the three palettes get 0, 16 and 32. They
            // become entries 2 to 4, between the page and the no-controller picture.
            const int entry = add(a, sd_tim_palette(colours.data(), 16, rows, 16 * which, 496), PALETTE);
            line(detail, "palettes \"%s\" %d 16 %d\n", a.path.c_str(), entry, rows);
        }
        ok = ok && picture(a, detail, sd_hud_no_pad());
        finish(files, entries, a, false);
    }
    if (ok) {
        // The front end's pictures, key after key.
        archive a{SD_FRONT_ARCHIVE, {}, {}, {}, {}};
        // Entry numbers run on across the keys: if the first key has three pictures, the second
        // key's first picture is entry 3. Changing one key's count shifts the pictures of every
        // later key.
        for (const sd_front_key &k : sd_front_keys())
            for (const sd_picture &p : k.pictures)
                ok = ok && picture(a, detail, p);
        finish(files, entries, a, false);
    }
    if (ok) {
        // The Dance View panel's art sheet.
        archive a{SD_DVIEW_ARCHIVE, {}, {}, {}, {}};
        ok = picture(a, detail, sd_dview_sheet());
        finish(files, entries, a, false);
    }
    if (ok) {
        archive a{"DFS1/JOCYUS_E.DFS", {}, {}, {}, {}};
        ok = bank(a, detail, {sd_announcer_voices()}, {sd_announcer_cues()});
        finish(files, entries, a, false);
    }
    if (!ok) {
        *reason = "an archive entry does not fit its format";
        return false;
    }
    // The manifest: every entry, then the details by section.
    sd_manifest_printf(m, "\n[entries: archive entry kind size]\n");
    m->text += entries;
    static const char *const SECTIONS[][2] = {
        {"pictures", "[pictures: archive entry bits width height palette_rows x y]"},
        {"palettes", "[palettes: archive entry width rows]"},
        {"banks", "[banks: archive entry vabs clips cues]"},
        {"models", "[models: archive entry nodes faces]"},
        {"clips", "[clips: archive entry clip frames nodes events]"},
        {"paths", "[paths: archive entry paths keys]"},
    };
    // Goes through the whole detail text once per section and copies the rows that begin with its
    // name, so rows keep their build order within a section. A row whose name is not in SECTIONS
    // would be dropped silently.
    for (const auto &sec : SECTIONS) {
        sd_manifest_printf(m, "\n%s\n", sec[1]);
        const std::string prefix = std::string(sec[0]) + " ";
        for (std::size_t at = 0; at < detail.size();) {
            const std::size_t end = detail.find('\n', at);
            // The prefix is cut off and the newline kept: for "pictures " nine characters go, and
            // the row starts at the quoted archive path.
            if (detail.compare(at, prefix.size(), prefix) == 0)
                m->text += detail.substr(at + prefix.size(), end + 1 - at - prefix.size());
            // Relies on every row ending in a newline. Without one, end would be npos, end + 1
            // would wrap to 0 and the scan would start over.
            at = end + 1;
        }
    }
    return true;
}
