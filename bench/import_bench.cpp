// The import of a disc image into a pack, split by stage (the image
// extracted, archives, movies, songs, content tables), each as a share of the
// whole, and the whole against zlib compressing the image's bytes once: on the
// sample disc, and on a full-size image made from the sample disc's files
// with each song three minutes long and its movies several times over.
#include "bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "app/disc/disc_import.h"
#include "sampledisc/disc.h"
#include "sampledisc/sector_writer.h"
#include "util/blob.h"

namespace {

using bench_clock = std::chrono::steady_clock;

struct stage_times {
    std::string current;
    double seconds[6] = {}; // reading, graphics, movies, songs, finishing
    bench_clock::time_point since;
};

const char *const STAGES[] = {"Reading the disc", "Packing the graphics and sounds", "Packing the movies",
                              "Packing the songs", "Finishing the pack"};

int stage_of(const std::string &text)
{
    for (int i = 0; i < 5; i++)
        if (text == STAGES[i])
            return i;
    return 5;
}

void on_progress(void *user, const char *text, int, int)
{
    auto *t = static_cast<stage_times *>(user);
    if (t->current == text)
        return;
    bench_clock::time_point now = bench_clock::now();
    if (!t->current.empty())
        t->seconds[stage_of(t->current)] += std::chrono::duration<double>(now - t->since).count();
    t->current = text;
    t->since = now;
}

// Imports the image at cue (its sectors in bin) into a pack in a temporary
// folder and prints the stages' shares and the whole against zlib level 6.
void import_figures(const char *label, const std::string &cue, const std::string &bin)
{
    char dir[] = "/tmp/velk-bench-import-XXXXXX";
    if (!mkdtemp(dir)) {
        velk_bench_report("import: no temporary folder", 0, 1, "");
        return;
    }
    setenv("VELK_PACKS_DIR", dir, 1);
    stage_times t;
    velk_import_hooks hooks{nullptr, on_progress, &t};
    char pack[1100], message[256];
    bench_clock::time_point t0 = bench_clock::now();
    int result = velk_disc_import(cue.c_str(), &hooks, pack, sizeof pack, message, sizeof message);
    bench_clock::time_point t1 = bench_clock::now();
    on_progress(&t, "", 0, 0);
    double whole = std::chrono::duration<double>(t1 - t0).count();
    unsetenv("VELK_PACKS_DIR");
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    char figure[160];
    if (result != VELK_DISC_IMPORTED) {
        snprintf(figure, sizeof figure, "import (%s): the image did not import", label);
        velk_bench_report(figure, 0, 1, "");
        return;
    }
    const char *const parts[5] = {"extracting the image", "archives (graphics and sounds)", "movie packing",
                                  "song coding", "content tables and finishing"};
    for (int i = 0; i < 5; i++) {
        snprintf(figure, sizeof figure, "import (%s): %s / whole import", label, parts[i]);
        velk_bench_report(figure, t.seconds[i], whole, "s");
    }
    blob image{};
    if (!blob_read_file(&image, bin.c_str())) {
        snprintf(figure, sizeof figure, "import (%s): the image is missing", label);
        velk_bench_report(figure, 0, 1, "");
        return;
    }
    std::vector<Bytef> out(compressBound(image.length));
    double zlib = velk_bench_seconds(1, [&] {
        uLongf n = out.size();
        compress2(out.data(), &n, image.data, image.length, 6);
    });
    blob_free(&image);
    snprintf(figure, sizeof figure, "import (%s): whole import / zlib level 6 over the image", label);
    velk_bench_report(figure, whole, zlib, "s");
}

constexpr std::size_t SONG_SECTORS = 3375;     // three minutes of one channel at 18.75 sectors a second
constexpr std::size_t FULL_BYTES = 650u << 20; // the image's size, about a full disc

// A song file of eight interleaved channels, repeated in whole rounds of
// eight sectors until every channel holds three minutes.
sd_bytes long_song_file(const sd_bytes &raw)
{
    const std::size_t round = 8 * SD_SECTOR;
    const std::size_t rounds = raw.size() / round;
    sd_bytes out;
    if (rounds == 0)
        return raw;
    out.reserve(SONG_SECTORS * round);
    for (std::size_t r = 0; r < SONG_SECTORS; r++) {
        const std::uint8_t *from = raw.data() + (r % rounds) * round;
        out.insert(out.end(), from, from + round);
    }
    return out;
}

// The sample disc's files (as its generator lays them out) with full-length
// songs and the movies copied under further names until the image is about
// full, written as base.bin / .cue into folder.
bool write_full_image(const char *folder, const char *base)
{
    std::string reason;
    sd_exe_build exe;
    sd_manifest m;
    std::vector<sd_iso_file> files;
    if (!sd_build_exe("rivombalatero full-size benchmark disc", &exe, &reason))
        return false;
    const std::string cnf = "BOOT = cdrom:\\PALX_731.46;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n";
    files.push_back({"SYSTEM.CNF", sd_bytes(cnf.begin(), cnf.end()), {}, false});
    files.push_back({"PALX_731.46", exe.file, {}, false});
    if (!sd_build_archives(&files, &m, &reason) || !sd_build_overlays(&files, &m, &reason) ||
        !sd_build_media(&files, &m, &reason))
        return false;
    std::size_t total = 0;
    std::vector<std::size_t> movies;
    for (std::size_t i = 0; i < files.size(); i++) {
        sd_iso_file &f = files[i];
        if (f.path.rfind("XA/VEVUDER", 0) == 0)
            f.raw = long_song_file(f.raw);
        if (f.path.rfind("STR/", 0) == 0 && !f.raw.empty())
            movies.push_back(i);
        total += (f.data.size() + 2047) / 2048 * SD_SECTOR + f.raw.size();
    }
    for (int copy = 1; !movies.empty() && total < FULL_BYTES; copy++) {
        for (std::size_t i = 0; i < movies.size() && total < FULL_BYTES; i++) {
            sd_iso_file f = files[movies[i]];
            f.path.insert(f.path.size() - 4, "_" + std::to_string(copy));
            total += f.raw.size();
            files.push_back(std::move(f));
        }
    }
    sd_iso_result result;
    char why[256] = "";
    return sd_iso_write(files, "RIVOMBALATERO_PAL", folder, base, &result, why, sizeof why);
}

} // namespace

VELK_BENCH(disc_import)
{
    import_figures("sample disc", VELK_SAMPLEDISC_DIR "/rivombalatero-sample.cue",
                   VELK_SAMPLEDISC_DIR "/rivombalatero-sample.bin");
}

VELK_BENCH(disc_import_full)
{
    char dir[] = "/tmp/velk-bench-image-XXXXXX";
    if (!mkdtemp(dir) || !write_full_image(dir, "full")) {
        velk_bench_report("import (full-size image): the image was not made", 0, 1, "");
        return;
    }
    import_figures("full-size image", std::string(dir) + "/full.cue", std::string(dir) + "/full.bin");
    std::system((std::string("rm -rf '") + dir + "'").c_str());
}
