// The sample disc's Form 2 files: the five XA song files (eight songs each,
// interleaved sector by sector), the decoder's extra tracks and the STR
// movies, with the manifest's rows of songs, charts, tracks and movies.
#include <algorithm>
#include <cstring>
#include <memory>

#include "sampledisc/disc.h"
#include "sampledisc/mdec_writer.h"
#include "sampledisc/str_writer.h"
#include "sampledisc/xa_writer.h"
#include "util/pool.h"

namespace {

// The songs are made on the worker pool, one job a song: each writes only
// its own channel's sectors of its file.
struct song_work {
    // Filled before the pool starts and only read by the jobs, so they can share it.
    sd_song plan[SD_SONGS];
    std::vector<sd_bytes> raw; // one a file
    // The longest of the file's eight songs, so that the interleave stays even to the end of the
    // file.
    int sectors[SD_SONGS / 8]; // sectors a channel of each file
};

// Encodes song i from its first sector to its file's last. One encoder serves the whole song in
// sector order, because XA's ADPCM predicts samples from the ones before; the sectors of one song
// can't be split between jobs.
void song_job(void *user, int i)
{
    song_work *w = static_cast<song_work *>(user);
    const sd_song &s = w->plan[i];
    const std::vector<std::int16_t> pcm = sd_song_pcm(&s);
    sd_xa_encoder enc{};
    for (int j = 0; j < w->sectors[s.file]; j++) {
        // Sector j of a channel lies at j * 8 + channel: the third sector (j = 2) of channel 3 is
        // sector 19 of the file.
        const std::size_t at = static_cast<std::size_t>(j) * 8 + static_cast<std::size_t>(s.channel);
        // Past a song's end its channel holds digital silence.
        const bool in_song = j < s.sectors;
        // The end marks go on the song's own last sector, not on the file's, so a short song ends
        // before its channel's silent tail.
        const std::uint8_t end = j == s.sectors - 1 ? SD_SUB_EOR | SD_SUB_EOF : 0;
        const sd_subheader sub{1, static_cast<std::uint8_t>(s.channel), static_cast<std::uint8_t>(SD_SUB_REALTIME | end), 0};
        sd_xa_sector(&enc, in_song ? pcm.data() + static_cast<std::size_t>(j) * SD_XA_SECTOR_SAMPLES : nullptr,
                     in_song ? SD_XA_SECTOR_SAMPLES : 0, true, false, sub, 0,
                     w->raw[static_cast<std::size_t>(s.file)].data() + at * SD_SECTOR, nullptr);
    }
}

// Plans the songs, sizes the buffers, runs the jobs, then moves the finished buffers into the file
// list. The jobs write through pointers into those buffers, so the sizes must be final before the
// pool runs.
bool songs(velk_pool *pool, std::vector<sd_iso_file> *files, sd_manifest *m)
{
    auto w = std::make_unique<song_work>();
    for (int i = 0; i < SD_SONGS; i++)
        sd_song_plan(i, &w->plan[i]);
    // Songs f * 8 to f * 8 + 7 are taken to be file f's, while song_job goes by the plan's own
    // file and channel; the two must agree. If the longest of the eight has 120 sectors, the file
    // gets 960.
    for (int f = 0; f < SD_SONGS / 8; f++) {
        w->sectors[f] = 0;
        for (int c = 0; c < 8; c++)
            w->sectors[f] = std::max(w->sectors[f], w->plan[f * 8 + c].sectors);
        w->raw.emplace_back(static_cast<std::size_t>(w->sectors[f]) * 8 * SD_SECTOR, 0);
    }
    velk_pool_run(pool, song_job, w.get(), SD_SONGS);
    sd_manifest_printf(m, "\n[songs: song file channel seconds sectors bpm start_tick total_ticks beats chart]\n");
    for (const sd_song &s : w->plan)
        sd_manifest_printf(m, "%d %d %d %d %d %d %d %d %d %d\n", s.index, s.file, s.channel, s.seconds, s.sectors, s.bpm,
                           s.start_tick, s.total_ticks, s.beats, s.chart);
    // Only the raw buffers are moved out; the plans stay in w for the chart rows below.
    for (int f = 0; f < SD_SONGS / 8; f++) {
        sd_iso_file file;
        file.path = "XA/VEVUDER" + std::to_string(f + 1) + ".XA";
        file.left_out = false;
        file.raw = std::move(w->raw[static_cast<std::size_t>(f)]);
        files->push_back(std::move(file));
    }
    sd_manifest_printf(m, "\n[charts: chart song start_tick total_ticks beats packed sections]\n");
    for (int c = 0; c < SD_CHARTS; c++) {
        const sd_song &s = w->plan[sd_chart_song(c)];
        sd_manifest_printf(m, "%d %d %d %d %d %d %zu\n", c, s.index, s.start_tick, s.total_ticks, s.beats, s.lead_in,
                           s.codes.size());
    }
    return true;
}

// Encodes the tracks one after another on the calling thread. A track has its file to itself on
// channel 0, so its sectors follow each other without interleave.
bool tracks(std::vector<sd_iso_file> *files, sd_manifest *m)
{
    sd_manifest_printf(m, "\n[tracks: path stereo half_rate sectors]\n");
    for (int i = 0; i < sd_xa_track_count(); i++) {
        sd_xa_track t;
        sd_xa_track_plan(i, &t);
        const std::vector<std::int16_t> pcm = sd_xa_track_pcm(&t);
        sd_iso_file f;
        f.path = t.path;
        f.left_out = false;
        f.raw.assign(static_cast<std::size_t>(t.sectors) * SD_SECTOR, 0);
        sd_xa_encoder enc{};
        for (int j = 0; j < t.sectors; j++) {
            const std::uint8_t end = j == t.sectors - 1 ? SD_SUB_EOR | SD_SUB_EOF : 0;
            // Every sector takes the same count of values from pcm, whatever the track's stereo
            // and rate settings.
            sd_xa_sector(&enc, pcm.data() + static_cast<std::size_t>(j) * SD_XA_SECTOR_SAMPLES, SD_XA_SECTOR_SAMPLES,
                         t.stereo, t.half_rate, sd_subheader{1, 0, static_cast<std::uint8_t>(SD_SUB_REALTIME | end), 0}, 0,
                         f.raw.data() + static_cast<std::size_t>(j) * SD_SECTOR, nullptr);
        }
        sd_manifest_printf(m, "\"%s\" %d %d %d\n", t.path, t.stereo ? 1 : 0, t.half_rate ? 1 : 0, t.sectors);
        files->push_back(std::move(f));
    }
    return true;
}

// A movie made on the pool: its sectors and the quantiser it took.
struct movie_out {
    sd_bytes raw;
    int qscale;
    std::size_t sectors, sound_frames;
    bool ok;
};

// Looks for the movie's quantiser, then multiplexes the coded frames with the sound. It writes
// nothing shared but its own element of the result array, so the jobs need no lock.
void movie_job(void *user, int i)
{
    movie_out &out = static_cast<movie_out *>(user)[i];
    sd_movie mv;
    sd_movie_plan(i, &mv);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(mv.width) * mv.height * 3);
    std::vector<sd_bytes> data(static_cast<std::size_t>(mv.frames));
    std::vector<sd_str_frame> frames(static_cast<std::size_t>(mv.frames));
    // One quantiser for the whole movie: the finest whose every frame fits
    // the seven sectors that any frame's span has at least.
    int qscale = 2;
    // Each pass draws and encodes the frames again with a coarser quantiser and gives up at the
    // first that doesn't fit. If 2 and 3 fail and 4 fits every frame, the movie takes 4; if none
    // fits, qscale leaves the loop as 64.
    for (; qscale < 64; qscale++) {
        bool fits = true;
        for (int k = 0; k < mv.frames && fits; k++) {
            sd_movie_frame(&mv, k, rgb.data());
            sd_bytes &d = data[static_cast<std::size_t>(k)];
            // Back to the full seven chunks, since an earlier pass cut the buffer to its coded
            // length.
            d.assign(7 * SD_STR_CHUNK, 0);
            // In a movie marked version3 the odd frames get the flag and the even ones don't, so
            // both kinds occur in one file.
            const std::uint32_t flags = mv.version3 && k % 2 ? std::uint32_t{SD_MDEC_VERSION3} : 0u;
            const std::size_t n = sd_mdec_encode_rgb(rgb.data(), mv.width, mv.height, static_cast<std::uint16_t>(qscale),
                                                     d.data(), d.size(), flags);
            d.resize(n);
            fits = n != 0;
        }
        if (fits)
            break;
    }
    // The frames only point into data, so they are filled once the search is over, and data must
    // outlive the writer's call.
    for (int k = 0; k < mv.frames; k++)
        frames[static_cast<std::size_t>(k)] = {data[static_cast<std::size_t>(k)].data(), data[static_cast<std::size_t>(k)].size()};
    // The sound's length follows from the frame count and the sectors a frame, and the same number
    // goes to the sound maker and the writer.
    out.sound_frames =
        sd_str_paced_sound_sectors(static_cast<std::size_t>(mv.frames), SD_MOVIE_SECTORS_PER_FRAME) * SD_FRAMES_PER_SECTOR;
    const std::vector<std::int16_t> sound = sd_movie_sound(&mv, out.sound_frames);
    sd_str_writer w;
    sd_str_init(&w, 0);
    // With qscale at 64 the writer's call is skipped, as some frame has no usable data; the writer
    // is still ended and freed below.
    out.ok = qscale < 64 && sd_str_movie_paced(&w, frames.data(), frames.size(), mv.width, mv.height,
                                               SD_MOVIE_SECTORS_PER_FRAME, sound.data(), out.sound_frames);
    sd_str_end(&w);
    out.qscale = qscale;
    out.sectors = w.count;
    // The sectors belong to the writer, so they are copied out before it is freed.
    if (out.ok)
        out.raw.assign(w.sectors, w.sectors + w.count * SD_SECTOR);
    sd_str_free(&w);
}

// Runs the movie jobs, then adds the results in index order, so neither the files nor the manifest
// depend on which job finished first.
bool movies(velk_pool *pool, std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason)
{
    std::vector<movie_out> outs(static_cast<std::size_t>(sd_movie_count()));
    velk_pool_run(pool, movie_job, outs.data(), sd_movie_count());
    sd_manifest_printf(m, "\n[movies: name path frames width height sectors sound_frames qscale]\n");
    for (int i = 0; i < sd_movie_count(); i++) {
        sd_movie mv;
        sd_movie_plan(i, &mv);
        movie_out &o = outs[static_cast<std::size_t>(i)];
        // The first failed movie by index gives the reason; files added before it stay in the
        // list.
        if (!o.ok) {
            *reason = "the movie " + mv.name + " does not fit its sectors";
            return false;
        }
        sd_iso_file f;
        f.path = "STR/" + mv.name + ".STR";
        f.left_out = false;
        f.raw = std::move(o.raw);
        sd_manifest_printf(m, "%s \"%s\" %d %d %d %zu %zu %d\n", mv.name.c_str(), f.path.c_str(), mv.frames, mv.width,
                           mv.height, o.sectors, o.sound_frames, o.qscale);
        files->push_back(std::move(f));
    }
    return true;
}

} // namespace

bool sd_build_media(std::vector<sd_iso_file> *files, sd_manifest *m, std::string *reason)
{
    velk_pool *pool = velk_pool_create(0);
    if (!pool) {
        *reason = "no worker pool";
        return false;
    }
    // The order sets the order of the files and of the manifest's sections. A failed step skips
    // those after it, but the pool is destroyed either way.
    const bool ok = songs(pool, files, m) && tracks(files, m) && movies(pool, files, m, reason);
    velk_pool_destroy(pool);
    return ok;
}
