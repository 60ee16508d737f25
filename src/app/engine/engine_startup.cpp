// The start-up: which game data to use (the remembered disc, a disc image
// extracted once), the one-shot tools, the language, the asset store, the
// mods' texture hook and the translations.
#include "app/engine/engine_app.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/disc/disc_import.h"
#include "app/disc/disc_manifest.h"
#include "app/disc/disc_setup.h"
#include "app/engine/engine_dirs.h"
#include "app/engine/present.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "app/tools/oneshot.h"
#include "audio/xa_export.h"
#include "extract/assets.h"
#include "extract/discimg.h"
#include "extract/lang.h"
#include "extract/mods.h"
#include "extract/region.h"
#include "fe/fe_style.h"
#include "game/chart.h"
#include "game/content.h"
#include "gfx/gfx.h"
#include "gfx/shader_fx.h"
#include "platform/platform.h"
#include "scene/effect.h"
#include "scene/stage_scripts.h"
#include "script/auto.h"
#include "script/content_load.h"
#include "script/tr.h"
#include "ui/data.h"
#include "ui/hud.h"
#include "util/blob.h"
#include "util/dirs.h"
#include "util/file_record.h"
#include "util/log.h"

namespace {

char remembered[1200]; // the line last_disc held ("" when not read)
// Why the disc given at start was refused, for the disc window: a sentence
// of the sentence table, a line break and what the image is and what to do.
char refusal[VELK_DISCIMG_REASON + 64];
char extracted[1200];  // the folder a disc image was extracted into

int window_quiet(const velk_app *app)
{
    return app->headless || app->auto_script || app->shot;
}

} // namespace

void velk_app_remember_disc(const char *path)
{
    const char *data = velk_data_dir();
    if (!data[0] || !velk_make_dirs(data))
        return;
    char file[1200], line[1300];
    snprintf(file, sizeof file, "%slast_disc", data);
    const int n = snprintf(line, sizeof line, "%s\n", path);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line &&
        !velk_atomic_write_file(file, line, static_cast<std::size_t>(n)))
        velk_log_not_written(file, errno);
}

int velk_app_last_disc(char *out, std::size_t size)
{
    out[0] = 0;
    char file[1200];
    snprintf(file, sizeof file, "%slast_disc", velk_data_dir());
    FILE *f = velk_fopen_file(file, nullptr);
    if (!f)
        return 0;
    if (!fgets(out, static_cast<int>(size), f))
        out[0] = 0;
    fclose(f);
    out[strcspn(out, "\r\n")] = 0;
    return out[0] != 0;
}

void velk_app_extracted_dir(const char *image, char *out, std::size_t size)
{
    const char *name = image;
    for (const char *c = image; *c; c++)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    const int keep = static_cast<int>(strlen(name)) - 4;
    snprintf(out, size, "%sdiscs/%.*s", velk_data_dir(), keep > 0 ? keep : 0, name);
}

namespace {

int read_last_disc()
{
    return velk_app_last_disc(remembered, sizeof remembered);
}

int ends_with(const char *text, const char *tail)
{
    const std::size_t n = strlen(text), m = strlen(tail);
    return n >= m && strcmp(text + n - m, tail) == 0;
}

} // namespace

int velk_app_is_image(const char *path)
{
    const std::size_t n = strlen(path);
    if (n <= 4)
        return 0;
    char ext[5];
    for (int i = 0; i < 4; i++)
        ext[i] = static_cast<char>(tolower(static_cast<unsigned char>(path[n - 4 + i])));
    ext[4] = 0;
    if (strcmp(ext, ".cue") == 0 || strcmp(ext, ".bin") == 0 || strcmp(ext, ".iso") == 0)
        return 1;
    // Any other file is a dump in a form of its own (CloneCD, CHD, ECM,
    // cdrdao...): the image reader reads it or says what it is.
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// The first line of the marker <folder>/.extracted (the image it names), and
// the whole text in *all when given; "" when there is none.
std::string marker_identity(const char *folder, std::string *all = nullptr)
{
    char marker[1300];
    snprintf(marker, sizeof marker, "%s/.extracted", folder);
    blob b{};
    std::string text;
    if (blob_read_file(&b, marker)) {
        text.assign(reinterpret_cast<const char *>(b.data), b.length);
        blob_free(&b);
    }
    if (all)
        *all = text;
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// What the extraction carries to each file written: the folder and the
// manifest of the files read back.
struct extraction {
    const char *folder;
    std::string manifest;
    int unread;
};

void add_written(void *user, const char *rel)
{
    extraction *x = static_cast<extraction *>(user);
    if (!velk_disc_manifest_add(&x->manifest, x->folder, rel)) {
        velk_log_at(VELK_LOG_ERROR, "%s/%s does not read back after it was written\n", x->folder, rel);
        x->unread++;
    }
}

// Extracts the image whole into a work folder beside <data>/discs/<name>/
// and puts it in place last, with its marker (the image it was made from
// and a checksum of every file, read back) written last inside it. Another
// copy of the game extracting the same image at once is waited for, and its
// result used; a work folder left by one that ended early is removed. The
// folder, or null after logging why not. With `mend` unset (--check-data)
// a file of the folder that is no longer what was extracted is left to the
// check to name, not extracted again.
const char *extract_once(const char *image, bool mend = true)
{
    velk_app_extracted_dir(image, extracted, sizeof extracted);
    char reason[VELK_DISCIMG_REASON] = "";
    velk_discimg *img = velk_discimg_open(image, reason, sizeof reason);
    if (!img) {
        velk_log_at(VELK_LOG_ERROR, "cannot read the disc image %s: %s\n", image, reason);
        snprintf(refusal, sizeof refusal, "Cannot read the disc image\n%s", reason);
        return nullptr;
    }
    // The marker names the image it was made from: its size, time and the
    // hash of its volume descriptor. Another image at the same path (or a
    // marker of an older build) means extracting again.
    char identity[128];
    struct stat st {};
    stat(image, &st);
    snprintf(identity, sizeof identity, "image %llu %lld.%09ld %016llx\n", static_cast<unsigned long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec),
             static_cast<unsigned long long>(velk_discimg_volume_hash(img)));
    std::string marker;
    std::string held = marker_identity(extracted, &marker);
    // A file of the folder that is no longer a regular file of its size (a
    // link, a pipe or a folder in its place) would fail every start: it is
    // named and the image extracted again.
    bool odd = false;
    if (held == identity && mend)
        for (const velk_record_finding &f : velk_record_check(extracted, marker, false)) {
            velk_log_at(VELK_LOG_WARN, "%s %s: it is not what was extracted; extracting %s again\n", f.path.c_str(),
                        f.why.c_str(), image);
            odd = true;
        }
    if (held == identity && !odd) {
        velk_discimg_close(img);
        return extracted;
    }
    // One copy extracts while the others wait for it, then use its folder.
    const std::string lock_path = std::string(extracted) + ".lock", work = std::string(extracted) + ".work";
    int waited = 0;
    const int lock = velk_make_dirs(velk_data_dir()) && velk_make_dirs((std::string(velk_data_dir()) + "discs").c_str())
                         ? velk_lock_file(lock_path.c_str(), &waited)
                         : -1;
    if (waited)
        velk_log_at(VELK_LOG_INFO, "another copy of the game was extracting %s: waiting for it\n", image);
    held = marker_identity(extracted, &marker);
    if (held == identity && (!odd || velk_record_check(extracted, marker, false).empty())) {
        velk_unlock_dir(lock);
        velk_discimg_close(img);
        return extracted;
    }
    if (!held.empty() && held != identity)
        velk_log_at(VELK_LOG_INFO, "%s was extracted from another image: extracting %s again\n", extracted, image);
    struct stat there {};
    if (lstat(work.c_str(), &there) == 0) {
        velk_log_at(VELK_LOG_INFO, "removing %s, left by an extraction that did not finish\n", work.c_str());
        if (!velk_remove_tree(work.c_str())) {
            velk_log_at(VELK_LOG_ERROR, "cannot extract %s: %s cannot be cleared for it: delete it\n", image,
                        work.c_str());
            velk_unlock_dir(lock);
            velk_discimg_close(img);
            return nullptr;
        }
    }
    if (!velk_discimg_is_raw(img))
        velk_log_at(VELK_LOG_WARN,
                    "%s is a cooked (2048-byte) image: it has no music or movies, and its sectors keep no check "
                    "bytes to find damage by; use the .cue / .bin dump\n",
                    image);
    velk_log_at(VELK_LOG_INFO, "extracting %s to %s (once)...\n", image, extracted);
    velk_discimg_stats stats{};
    extraction x{work.c_str(), identity, 0};
    const int ok = velk_make_dirs(work.c_str()) &&
                   velk_discimg_extract(img, work.c_str(), stderr, add_written, &x, &stats) && x.unread == 0;
    velk_discimg_close(img);
    bool placed = false;
    if (ok) {
        // Every file on the disk before the marker says they are there, and
        // the marker before the folder takes the old one's place.
        const int folder = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = folder >= 0 && syncfs(folder) == 0;
        if (folder >= 0)
            close(folder);
        const std::string marker = work + "/.extracted";
        placed = synced && velk_atomic_write_file(marker.c_str(), x.manifest.data(), x.manifest.size()) &&
                 velk_replace_dir(work.c_str(), extracted);
    }
    if (!placed) {
        velk_remove_tree(work.c_str());
        velk_unlock_dir(lock);
        if (ok)
            velk_log_at(VELK_LOG_ERROR, "cannot put the extracted disc in place at %s: nothing was changed there\n",
                        extracted);
        else
            velk_log_at(VELK_LOG_ERROR,
                        "cannot extract %s to %s: %d entries could not be extracted (the lines above say why); "
                        "nothing was changed there, and the image is extracted again at the next start\n",
                        image, extracted, stats.entries_refused + x.unread);
        // Not a refusal of the disc: a write that failed here (a full disk,
        // a file size limit) ends the run with the log's reason, as any
        // other failed start does.
        return nullptr;
    }
    velk_unlock_dir(lock);
    velk_log_at(VELK_LOG_INFO, "extracted %d files\n", stats.files_written);
    return extracted;
}

// Before an image is extracted: another game's disc is refused, and so is an
// edition this build cannot play (the tools that only read the disc's
// movies and music take any edition). An image that does not open or read
// is left to the extraction to report.
bool image_plays(const velk_app *app)
{
    char reason[VELK_DISCIMG_REASON] = "";
    velk_discimg *img = velk_discimg_open(app->disc, reason, sizeof reason);
    if (!img)
        return true;
    const int edition = velk_disc_recognise(img);
    if (edition == VELK_DISC_OTHER_GAME) {
        char why[512];
        velk_disc_log_not_the_game("", app->disc, img, why, sizeof why);
        snprintf(refusal, sizeof refusal, "Not a Rivombalatero disc\n%s", why);
        velk_discimg_close(img);
        return false;
    }
    velk_discimg_close(img);
    return edition < 0 || app->xa_export || app->fmv || app->music_wav || velk_disc_edition_playable(edition, app->disc);
}

// Where the settings are read: the --settings file, else settings.txt in
// the configuration folder.
void settings_path(char *out, std::size_t size)
{
    snprintf(out, size, "%s", velk_settings_file());
}

// The codes of the content's stages (with the mods' custom stages) or of
// its dancers (with the mods'), joined by ", ".
std::string codes_of(bool stages)
{
    std::string list;
    const int count = stages ? velk_content_stage_count() : VELK_CONTENT_DANCERS;
    for (int i = 0; i < count && i < (stages ? VELK_CONTENT_STAGES : VELK_CONTENT_DANCERS); i++) {
        const char *code = nullptr;
        if (stages) {
            const velk_stage_rec *s = velk_content_stage(i);
            code = s ? s->code : nullptr;
        } else {
            const velk_character_rec *c = velk_content_character_id(i);
            code = c ? c->code : nullptr;
        }
        if (code && code[0])
            list += (list.empty() ? "" : ", ") + std::string(code);
    }
    return list.empty() ? std::string("(none)") : list;
}

// The stage and dancer codes given on the command line are the content's
// (a stage given as a place on the ladder, a number, stands); an unknown
// code is refused with the codes there are, never replaced.
bool known_codes(const velk_app *app)
{
    bool ok = true;
    if (app->stage_given && !std::isdigit(static_cast<unsigned char>(app->stage[0])) &&
        velk_chart_stage_of(app->stage) < 0) {
        velk_log_at(VELK_LOG_ERROR, "--stage %s: no such stage; the stages are %s\n", app->stage,
                    codes_of(true).c_str());
        ok = false;
    }
    const struct {
        bool given;
        const char *name, *code;
    } dancers[2] = {{app->p1_given != 0, "--p1", app->p1}, {app->p2_given != 0, "--p2", app->p2}};
    for (const auto &d : dancers)
        if (d.given && !velk_content_character(d.code)) {
            velk_log_at(VELK_LOG_ERROR, "%s %s: no such dancer; the dancers are %s\n", d.name, d.code,
                        codes_of(false).c_str());
            ok = false;
        }
    return ok;
}

int env_on(const char *name)
{
    const char *v = getenv(name);
    return v && v[0] && v[0] != '0';
}

// Builds the content tables while a small window says so; without a window
// (or a renderer for it) they are built all the same.
int ensure_under_notice(velk_assets *store)
{
    velk_platform window{};
    if (!velk_platform_open(&window, "Rivombalatero", 512, 96))
        return velk_content_ensure_default(store);
    if (velk_gfx *gfx = velk_gfx_create(512, 96)) {
        velk_gfx_begin(gfx, 0);
        velk_gfx_end(gfx);
        velk_hud_text(gfx, 145, 34, velk_tr_text("notice.extracting_contents_from_disc_file"), 0xffffff);
        velk_hud_text(gfx, 139, 54, "(ONCE FOR EVERY BUILD OF THE ENGINE)", 0x909090);
        for (int i = 0; i < 3; i++)
            velk_present_frame(&window, gfx);
        const int ok = velk_content_ensure_default(store);
        velk_gfx_destroy(gfx);
        velk_platform_close(&window);
        return ok;
    }
    velk_platform_close(&window);
    return velk_content_ensure_default(store);
}

} // namespace

int velk_app_find_data(const char **disc, const char **pack)
{
    remembered[0] = 0;
    if (!*disc && !*pack && read_last_disc()) {
        struct stat st;
        if (stat(remembered, &st) != 0)
            velk_log_at(VELK_LOG_WARN, "the remembered disc %s is gone\n", remembered);
        else if (strlen(remembered) >= 9 && ends_with(remembered, ".velkpak"))
            *pack = remembered;
        else
            *disc = remembered;
    }
    if (*disc && (*disc)[0] && velk_app_is_image(*disc))
        *disc = extract_once(*disc);
    return (*disc && (*disc)[0]) || *pack;
}

int velk_app_game_data(velk_app *app)
{
    remembered[0] = 0;
    if (!app->disc && !app->pack && read_last_disc()) {
        const char *line = remembered;
        if (strlen(line) >= 9 && ends_with(line, ".velkpak"))
            app->pack = line;
        else
            app->disc = line;
        struct stat st;
        if (stat(line, &st) != 0) {
            velk_log_at(VELK_LOG_WARN, "the remembered disc %s is gone\n", line);
            app->disc = nullptr;
            app->pack = nullptr;
        }
    }
    char settings[1200];
    settings_path(settings, sizeof settings);
    if (const int status = velk_app_disc_window(app, settings); status >= 0)
        return status;
    if (!app->disc && !app->pack) {
        velk_log_at(VELK_LOG_ERROR,
                    "no disc: give your Rivombalatero dump (the PAL edition; a .cue / .bin, a cooked .iso, or an "
                    "extracted tree):\n  rivombalatero \"Rivombalatero.cue\"   (or --disc PATH, or $VELK_DISC); "
                    "later runs reuse it\n");
        return 1;
    }
    if (app->pack && !app->disc) {
        if (app->xa_export || app->fmv || app->music_wav) {
            velk_log_at(VELK_LOG_ERROR, "that option reads the disc: give --disc\n");
            return 1;
        }
        app->disc = "";
    }
    if (app->disc[0] && velk_app_is_image(app->disc)) {
        refusal[0] = 0;
        const char *folder = image_plays(app) ? extract_once(app->disc, !app->check_data) : nullptr;
        if (!folder && !refusal[0])
            return 1;
        if (!folder) {
            if (const int status = velk_app_disc_refused(app, settings, refusal); status >= 0)
                return status;
            folder = ""; // the pack chosen in the window
        }
        app->disc = folder;
    }
    if (app->disc[0]) {
        static char absolute[1200];
        if (velk_absolute_path(app->disc, absolute, sizeof absolute))
            app->disc = absolute;
        if (!window_quiet(app) && strcmp(app->disc, remembered) != 0)
            velk_app_remember_disc(app->disc);
    }
    return -1;
}

int velk_app_start(velk_app *app)
{
    if (app->xa_export) {
        const int tracks = velk_audio_export_xa(app->disc, app->xa_export);
        if (tracks == -2)
            return 1; // the tracks not written were said one by one
        if (tracks < 0) {
            velk_log_at(VELK_LOG_ERROR, "cannot read %s/XA (RAW sectors needed)\n", app->disc);
            return 1;
        }
        printf("wrote %d tracks to %s/music/\n", tracks, app->xa_export);
        return 0;
    }
    if (app->fmv)
        return velk_oneshot_fmv(app->disc, app->fmv, app->shot, app->frames, app->audio_wav, app->headless);
    if (app->music_wav)
        return velk_oneshot_music_wav(app->disc, app->music < 0 ? 0 : app->music, app->music_wav);

    // The language: the settings file's, else the system's.
    char path[1200];
    settings_path(path, sizeof path);
    velk_settings *s = velk_settings_create();
    int language;
    if (s && velk_settings_load(s, path)) {
        language = velk_settings_language(s);
    } else {
        language = velk_system_language();
        app->system_lang = language;
    }
    velk_settings_destroy(s);
    velk_lang_choose(language);
    if (app->lang >= 0)
        velk_lang_choose(app->lang);

    if (app->pack && app->disc[0])
        app->store = velk_assets_open_both(app->disc, app->pack);
    else if (app->pack)
        app->store = velk_assets_open_pack_file(app->pack);
    else
        app->store = velk_assets_open(app->disc);
    if (!app->store) {
        // A pack must be a file: a named pipe or a device is refused unopened.
        if (const char *kind = app->pack ? velk_file_kind(app->pack) : nullptr)
            velk_log_at(VELK_LOG_ERROR, "cannot open %s: it is %s, not a file\n", app->pack, kind);
        else
            velk_log_at(VELK_LOG_ERROR, "cannot open %s\n", app->pack ? app->pack : app->disc);
        return 1;
    }
    if (!app->headless)
        velk_app_give_icon(app->store);
    if (!velk_region_has_lang(velk_lang()))
        velk_lang_set(0);
    velk_app_language_on_disc(app->store);
    if (velk_region_detected()) {
        velk_log("disc: %s (%s)", velk_region_name(velk_region_get()), velk_region_exe_name(velk_region_get()));
        if (!velk_disc_edition_playable(velk_region_get(), app->pack ? app->pack : app->disc))
            return 1;
    } else {
        velk_log("disc: none found (the PAL edition's rules and timing; the content's own data)");
    }
    velk_modfiles_install();
    velk_effect_layer_install();
    velk_stage_layer_install();
    velk_fe_style_layer_install();
    const int built = app->headless || app->check_data || velk_content_up_to_date(app->store)
                          ? velk_content_ensure_default(app->store)
                          : ensure_under_notice(app->store);
    if (!built) {
        velk_log_at(VELK_LOG_ERROR, "cannot load the content scripts\n");
        return 1;
    }
    if (velk_content_unread()) {
        velk_log_at(VELK_LOG_ERROR,
                    "the game data could not be read whole while its tables were extracted (the lines above say "
                    "where): nothing half-read was kept; start again, and if it happens again check the disc dump "
                    "and the drive\n");
        return 1;
    }

    velk_shaders_scan();
    const int count = velk_tr_load(velk_content_engine_scripts());
    if (velk_lang_text_letter() != 'E')
        velk_log_at(VELK_LOG_INFO, "language %c: %d translations\n", velk_lang_text_letter(), count);
    velk_tr_record(app->tr_dump != nullptr);

    // A script's console lines run as it sends them: it learns their outcome.
    velk_auto_set_console(velk_app_script_console);
    if (app->auto_script && app->auto_script[0] && !velk_auto_start(app->auto_script))
        return 1;
    int problems = velk_content_data_problems();
    if (app->check_data) {
        // The content tables that were not what was extracted (named as
        // they were extracted again) are problems the check found.
        problems += velk_content_mended();
        // The files of an extracted image, against the checksums taken when
        // they were written.
        std::string marker;
        if (app->disc[0] && !marker_identity(app->disc, &marker).empty())
            problems += velk_disc_manifest_check(app->disc, marker);
        if (problems == 0)
            printf("game data: as expected\n");
        else
            printf("game data: %d problems\n", problems);
        fflush(stdout);
        return problems ? 1 : 0;
    }
    if (problems && env_on("VELK_STRICT_DATA")) {
        velk_log_at(VELK_LOG_ERROR, "DATA PROBLEM: VELK_STRICT_DATA is set: stopping\n");
        return 3;
    }
    // --dview names a dancer of the game's data.
    if (app->dview >= 0 && !velk_content_character_id(app->dview)) {
        velk_log_at(VELK_LOG_ERROR, "dview: there is no dancer %d in this game's data\n", app->dview);
        return 1;
    }
    return known_codes(app) ? -1 : 1;
}
