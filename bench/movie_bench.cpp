// Movie decoding: STR frames of 320 x 240 assembled from their sectors and
// MDEC-decoded into pictures, against ffmpeg (psxstr + mdec, one thread)
// decoding the same file as a process; both timed by processor time.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "audio/mdec.h"
#include "audio/str.h"
#include "bench.h"
#include "sampledisc/design.h"
#include "sampledisc/mdec_writer.h"
#include "sampledisc/sector_writer.h"
#include "sampledisc/str_writer.h"
#include "util/mem.h"

namespace {

// count frames of 320 x 240 (quantiser 4): the sample disc's moving picture,
// its 48 frames over and over.
std::vector<std::uint8_t> movie(int count)
{
    const int distinct = count < 48 ? count : 48;
    sd_movie mv{"BENCH", 320, 240, distinct, 200, -1};
    std::vector<std::uint8_t> rgb(320 * 240 * 3);
    std::vector<std::vector<std::uint8_t>> data(static_cast<std::size_t>(distinct));
    for (int k = 0; k < distinct; k++) {
        sd_movie_frame(&mv, k, rgb.data());
        std::vector<std::uint8_t> &d = data[static_cast<std::size_t>(k)];
        d.resize(320 * 240 * 4);
        d.resize(sd_mdec_encode_rgb(rgb.data(), 320, 240, 4, d.data(), d.size()));
    }
    std::vector<sd_str_frame> frames;
    for (int k = 0; k < count; k++)
        frames.push_back({data[static_cast<std::size_t>(k % distinct)].data(), data[static_cast<std::size_t>(k % distinct)].size()});
    sd_str_writer w;
    sd_str_init(&w, 0);
    std::vector<std::uint8_t> out;
    if (sd_str_movie(&w, frames.data(), frames.size(), 320, 240, nullptr, 0))
        out.assign(w.sectors, w.sectors + w.count * SD_SECTOR);
    sd_str_free(&w);
    return out;
}

bool write_file(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Processor seconds (user and system) of this process and of its finished
// children: both sides are timed by the work they did, so that other
// programs sharing the machine do not count.
double cpu_seconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

template <typename F> double best_cpu(int repeats, int who, F &&fn)
{
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        const double t0 = cpu_seconds(who);
        fn();
        best = std::min(best, cpu_seconds(who) - t0);
    }
    return best;
}

double ffmpeg_seconds(const std::string &file)
{
    const std::string cmd =
        "ffmpeg -nostdin -v fatal -threads 1 -f psxstr -i '" + file + "' -map 0:v:0 -f null - >/dev/null 2>&1";
    bool ok = true;
    const double s = best_cpu(5, RUSAGE_CHILDREN, [&] { ok = ok && std::system(cmd.c_str()) == 0; });
    return ok ? s : 0;
}

} // namespace

VELK_BENCH(mdec)
{
    const int count = 2400;
    const std::vector<std::uint8_t> bytes = movie(count);
    const std::vector<std::uint8_t> one = movie(1);
    if (bytes.empty() || one.empty()) {
        printf("mdec: the movie could not be written\n");
        return;
    }
    auto *copy = static_cast<std::uint8_t *>(velk_alloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), copy);
    velk_str *s = velk_str_open_owned(copy, bytes.size());
    std::vector<std::uint32_t> picture(320 * 240);
    int decoded = 0;
    const double ours = best_cpu(5, RUSAGE_SELF, [&] {
        decoded = 0;
        velk_str_rewind(s);
        velk_str_frame f;
        while (velk_str_next_frame(s, &f))
            decoded += velk_mdec_decode(f.data, static_cast<std::ptrdiff_t>(f.size), 320, 240, picture.data()) ==
                       VELK_MDEC_OK;
    });
    velk_str_close(s);
    if (decoded != count) {
        printf("mdec: %d of %d frames decoded\n", decoded, count);
        return;
    }

    char dir[] = "/tmp/velk-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        printf("mdec: no temporary folder\n");
        return;
    }
    const std::string many = std::string(dir) + "/many.str", single = std::string(dir) + "/one.str";
    const bool written = write_file(many, bytes) && write_file(single, one);
    const double theirs = written ? ffmpeg_seconds(many) : 0;
    const double start_up = written ? ffmpeg_seconds(single) : 0;
    remove(many.c_str());
    remove(single.c_str());
    rmdir(dir);
    if (theirs <= 0) {
        printf("mdec: ffmpeg did not run\n");
        return;
    }
    velk_bench_report("mdec 320x240 frames/s, ffmpeg process", count / ours, count / theirs, "frames/s");
    if (theirs > start_up)
        velk_bench_report("mdec 320x240 frames/s, ffmpeg less start-up", count / ours, (count - 1) / (theirs - start_up),
                          "frames/s");
}
