// STR movies against ffmpeg (psxstr, mdec, adpcm_xa): the sample disc's movies
// and movies of other sizes and paces decode to the same frames within a PSNR
// bound and the same soundtrack within 1; the disc folder and the pack give
// identical pictures; frame assembly follows its rules on damaged streams.
#include <gtest/gtest.h>

#include <string>

#include "audio/mdec.h"
#include "audio/str_fixture.h"
#include "codec/movie.h"
#include "codec/pack_writer.h"
#include "codec/vdat.h"
#include "extract/assets.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace {

using strfx::bytes;

// The least PSNR of a frame against ffmpeg's (45 to 49 dB measured). The two
// decoders differ only in their rounding (transform, dequantiser, the
// scaler's colour conversion); a misplaced block or colour falls far below.
constexpr double MIN_PSNR = 40.0;

bool have_ffmpeg()
{
    return disc_run("command -v ffmpeg") == 0;
}

std::string disc_tree()
{
    return std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample";
}

// The sample disc's movies by name, from its manifest.
std::vector<std::string> disc_movies()
{
    std::vector<std::string> names;
    char err[256] = "";
    vdat_file *f = vdat_load((std::string(VELK_SAMPLEDISC_DIR) + "/manifest.vdat").c_str(), err, sizeof err);
    if (!f)
        return names;
    const int s = vdat_section(f, "movies");
    for (int r = 0; r < vdat_rows(f, s); r++) {
        char name[64] = "";
        vdat_row_text(f, s, r, 0, name, sizeof name);
        names.push_back(name);
    }
    vdat_free(f);
    return names;
}

// Our decodes of movie files against ffmpeg's, in one run of ffmpeg: frame
// count and size, each frame's PSNR, the soundtrack sample by sample.
void expect_like_ffmpeg(const std::vector<std::string> &files, const std::vector<strfx::decoded> &ours,
                        const std::vector<std::string> &names, const std::string &scratch)
{
    std::vector<bool> sound;
    for (const strfx::decoded &d : ours)
        sound.push_back(!d.pcm.empty());
    const std::vector<strfx::ffmpeg_out> all = strfx::ffmpeg_decode_all(files, scratch, sound);
    for (std::size_t i = 0; i < files.size(); i++) {
        const strfx::decoded &d = ours[i];
        const strfx::ffmpeg_out &ff = all[i];
        const std::string &what = names[i];
        ASSERT_TRUE(ff.ok) << what;
        const std::size_t frame_bytes = static_cast<std::size_t>(d.width) * d.height * 3;
        ASSERT_GT(frame_bytes, 0u) << what;
        ASSERT_EQ(ff.rgb.size() % frame_bytes, 0u) << what << ": ffmpeg's frames are another size";
        ASSERT_EQ(ff.rgb.size() / frame_bytes, d.frames.size()) << what;
        EXPECT_EQ(d.stats.undecodable, 0u) << what;
        for (std::size_t k = 0; k < d.frames.size(); k++)
            EXPECT_GE(strfx::psnr(d.frames[k], ff.rgb.data() + k * frame_bytes), MIN_PSNR) << what << " frame " << k;
        if (sound[i]) {
            ASSERT_EQ(ff.pcm.size(), d.pcm.size()) << what;
            EXPECT_LE(strfx::max_diff(d.pcm, ff.pcm), 1) << what;
        }
    }
}

// A pack holding the movies' packed forms under "cds/STR/<name>.STR".
void write_movie_pack(const std::string &path, const std::vector<std::pair<std::string, bytes>> &movies)
{
    velk_pack_writer *w = velk_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    for (const auto &m : movies) {
        std::size_t n = 0;
        std::uint8_t *packed = velk_movie_pack(m.second.data(), m.second.size() / VELK_STR_SECTOR, &n);
        ASSERT_NE(packed, nullptr);
        ASSERT_EQ(n > 4 && std::memcmp(packed, "MOV1", 4) == 0, true) << m.first << " was not re-coded";
        EXPECT_EQ(velk_pack_writer_add(w, ("cds/STR/" + m.first + ".STR").c_str(), 3, packed, n, 0), 1);
        velk_free(packed);
    }
    ASSERT_EQ(velk_pack_writer_finish(w), 1);
}

// A movie read through an asset store as the engine's player reads it.
strfx::decoded decode_from_store(velk_assets *store, const std::string &name, int *packed)
{
    std::size_t size = 0;
    std::uint8_t *bytes = velk_assets_read_movie(store, ("STR/" + name + ".STR").c_str(), &size, packed);
    velk_str *s = *packed ? velk_str_open_entry(bytes, size) : velk_str_open_owned(bytes, size);
    strfx::decoded d = strfx::decode(s);
    velk_str_close(s);
    return d;
}

} // namespace

// Every movie of the sample disc, read from the disc folder and from a pack
// (unpacked by the fill thread while it plays): ffmpeg's frames and sound,
// and the same pictures both ways.
TEST(Str, SampleDiscMoviesDecodeAsFfmpegFromDiscAndPack)
{
    const std::vector<std::string> names = disc_movies();
    ASSERT_GE(names.size(), 3u);
    velk_temp_dir tmp;
    std::vector<std::pair<std::string, bytes>> movies;
    for (const std::string &n : names)
        movies.emplace_back(n, disc_read(disc_tree() + "/STR/" + n + ".STR"));
    write_movie_pack(tmp.file("movies.velkpak"), movies);
    velk_assets *folder = velk_assets_open(disc_tree().c_str());
    velk_assets *pack = velk_assets_open_pack_file(tmp.file("movies.velkpak").c_str());
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(pack, nullptr);
    std::vector<std::string> files;
    std::vector<strfx::decoded> ours;
    for (const std::string &n : names) {
        int packed_disc = 1, packed_pack = 0;
        const strfx::decoded disc = decode_from_store(folder, n, &packed_disc);
        const strfx::decoded packed = decode_from_store(pack, n, &packed_pack);
        EXPECT_EQ(packed_disc, 0);
        EXPECT_EQ(packed_pack, 1);
        ASSERT_FALSE(disc.frames.empty()) << n;
        EXPECT_EQ(disc.frames, packed.frames) << n << ": the pack's pictures differ from the disc's";
        EXPECT_EQ(disc.pcm, packed.pcm) << n;
        EXPECT_EQ(disc.rate, 37800u) << n;
        EXPECT_EQ(disc.width, 256);
        EXPECT_EQ(disc.height, 160);
        // 15 frames a second: frame k starts at sector 10 k.
        for (std::size_t k = 0; k < disc.seconds.size(); k++)
            EXPECT_DOUBLE_EQ(disc.seconds[k], 10.0 * static_cast<double>(k) / 150.0) << n;
        const std::size_t sectors = disc_read(disc_tree() + "/STR/" + n + ".STR").size() / 2352;
        EXPECT_DOUBLE_EQ(disc.stats.seconds, static_cast<double>(sectors) / 150.0) << n;
        files.push_back(disc_tree() + "/STR/" + n + ".STR");
        ours.push_back(disc);
    }
    velk_assets_close(folder);
    velk_assets_close(pack);
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    expect_like_ffmpeg(files, ours, names, tmp.file("ff"));
}

// Movies the sample disc's writers make at other sizes (macroblocks cut at
// the right and bottom edges) and paces, with and without sound.
TEST(Str, OtherSizesAndPacesDecodeAsFfmpeg)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct movie_case {
        int w, h, frames, per_frame;
        bool sound;
    };
    const movie_case cases[] = {
        {320, 240, 6, 12, true}, // 12.5 frames a second
        {312, 200, 5, 10, true}, // a width and height that cut macroblocks
        {64, 48, 12, 5, true},   // 30 frames a second
        {160, 120, 8, 15, false},
        {640, 480, 2, 40, true},
        {16, 16, 3, 2, false},
    };
    velk_temp_dir tmp;
    std::vector<std::string> files, names;
    std::vector<strfx::decoded> ours;
    for (const movie_case &c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + "/" + std::to_string(c.per_frame);
        const bytes movie = strfx::paced_movie(c.w, c.h, c.frames, c.per_frame, c.sound);
        ASSERT_FALSE(movie.empty()) << what;
        files.push_back(tmp.file(std::to_string(files.size()) + ".str"));
        disc_write(files.back(), movie);
        const strfx::decoded d = strfx::decode_bytes(movie);
        ASSERT_EQ(d.frames.size(), static_cast<std::size_t>(c.frames)) << what;
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        EXPECT_EQ(d.pcm.empty(), !c.sound) << what;
        EXPECT_EQ(d.stats.audio_rate, c.sound ? 37800u : 0u) << what;
        // A frame starts at its span's first sector, or the next when that one is sound.
        for (std::size_t k = 0; k < d.seconds.size(); k++) {
            const std::size_t first = k * static_cast<std::size_t>(c.per_frame);
            const std::size_t video = c.sound && first % 8 == 7 ? first + 1 : first;
            EXPECT_DOUBLE_EQ(d.seconds[k], static_cast<double>(video) / 150.0) << what;
        }
        ours.push_back(d);
        names.push_back(what);
    }
    expect_like_ffmpeg(files, ours, names, tmp.file("ff"));
}

namespace {

// Sectors written one by one, then patched: the frames of a hand-made stream.
struct stream {
    sd_str_writer w;
    stream() { sd_str_init(&w, 0); }
    ~stream() { sd_str_free(&w); }
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;

    // Chunk `chunk` of `chunks` of frame `number` whose bitstream is `f`.
    void chunk(const bytes &f, std::uint32_t number, int width, int height, int chunk, int chunks)
    {
        ASSERT_TRUE(sd_str_add_chunk(&w, f.data(), f.size(), number, width, height, chunk, chunks));
    }
    void frame(const bytes &f, std::uint32_t number, int width, int height)
    {
        const int chunks = static_cast<int>((f.size() + 2015) / 2016);
        for (int c = 0; c < chunks; c++)
            chunk(f, number, width, height, c, chunks);
    }
    void sound()
    {
        std::vector<std::int16_t> pcm(4032, 1000);
        ASSERT_GT(sd_str_add_sound(&w, pcm.data(), pcm.size(), true), 0u);
    }
    // A header field of sector i (offset within the 32-byte movie header).
    void patch16(std::size_t i, int at, unsigned v)
    {
        std::uint8_t *h = w.sectors + i * SD_SECTOR + 24 + at;
        h[0] = static_cast<std::uint8_t>(v);
        h[1] = static_cast<std::uint8_t>(v >> 8);
    }
    void patch32(std::size_t i, int at, std::uint32_t v)
    {
        patch16(i, at, v & 0xFFFF);
        patch16(i, at + 2, v >> 16);
    }
    bytes all() const { return bytes(w.sectors, w.sectors + w.count * SD_SECTOR); }
};

// A frame of w x h (the design's picture) at quantiser q.
bytes mdec_frame(int w, int h, int q = 1)
{
    sd_movie mv{"F", w, h, 4, 30, -1};
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    sd_movie_frame(&mv, 1, rgb.data());
    bytes f(static_cast<std::size_t>(w) * h * 4 + 1024);
    f.resize(sd_mdec_encode_rgb(rgb.data(), w, h, static_cast<std::uint16_t>(q), f.data(), f.size()));
    return f;
}

struct assembled {
    std::uint32_t number, first, size;
};

std::vector<assembled> assemble(const bytes &sectors, std::uint32_t *dropped = nullptr)
{
    std::vector<assembled> out;
    velk_str *s = velk_str_open_owned(strfx::engine_copy(sectors), sectors.size());
    EXPECT_NE(s, nullptr);
    velk_str_frame f;
    while (velk_str_next_frame(s, &f))
        out.push_back({f.number, f.first_sector, static_cast<std::uint32_t>(f.size)});
    if (dropped)
        *dropped = velk_str_dropped(s);
    velk_str_close(s);
    return out;
}

} // namespace

// Frames are gathered by their frame number from a first chunk 0: an
// interrupted frame is dropped and the interrupting chunk starts the next;
// a stray chunk is skipped; sound between chunks is passed over; the size
// is the header's, or what the chunks hold when the header claims more.
TEST(Str, FramesAssembleFromTheirChunks)
{
    const bytes a = mdec_frame(96, 80), b = mdec_frame(32, 32);
    ASSERT_GT(a.size(), 2016u); // two chunks
    ASSERT_LE(a.size(), 4032u);
    ASSERT_LE(b.size(), 2016u);
    stream s;
    s.chunk(a, 7, 96, 80, 3, 4); // 0: a stray chunk 3 at the start
    s.chunk(a, 1, 96, 80, 0, 2); // 1: frame 1
    s.sound();                   // 2
    s.chunk(a, 1, 96, 80, 1, 2); // 3
    s.chunk(a, 2, 96, 80, 0, 2); // 4: frame 2, interrupted by
    s.chunk(b, 3, 32, 32, 0, 1); // 5: frame 3 (one chunk)
    s.chunk(a, 4, 96, 80, 0, 2); // 6: frame 4, its size claimed as 9000 bytes
    s.chunk(a, 4, 96, 80, 1, 2); // 7
    s.chunk(a, 5, 96, 80, 0, 2); // 8: frame 5, cut off by the movie's end
    s.patch32(6, 12, 9000);
    s.patch32(7, 12, 9000);
    std::uint32_t dropped = 0;
    const std::vector<assembled> got = assemble(s.all(), &dropped);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].number, 1u);
    EXPECT_EQ(got[0].first, 1u);
    EXPECT_EQ(got[0].size, a.size());
    EXPECT_EQ(got[1].number, 3u);
    EXPECT_EQ(got[1].first, 5u);
    EXPECT_EQ(got[1].size, b.size());
    EXPECT_EQ(got[2].number, 4u);
    EXPECT_EQ(got[2].size, 2u * 2016u);
    EXPECT_EQ(dropped, 2u); // frames 2 and 5
}

// Damaged streams play to their end: what can be shown is shown, the rest is
// counted, and the log says what happened.
TEST(Str, HostileStreamsEndCleanlyWithALogLine)
{
    const bytes a = mdec_frame(96, 80);
    ASSERT_GT(a.size(), 2600u);
    ASSERT_LE(a.size(), 4032u);
    struct hostile {
        const char *what;
        void (*damage)(stream &s, const bytes &a);
        std::uint32_t shown, undecodable;
        const char *logged;
    };
    const hostile cases[] = {
        {"chunk counts that lie (9 claimed, 2 sent)",
         [](stream &s, const bytes &f) {
             s.frame(f, 1, 96, 80);
             s.patch16(0, 6, 9);
             s.patch16(1, 6, 9);
             s.frame(f, 2, 96, 80);
         },
         1, 0, "1 dropped"},
        {"a chunk count of 0",
         [](stream &s, const bytes &f) {
             s.frame(f, 1, 96, 80);
             s.patch16(0, 6, 0);
             s.patch16(1, 6, 0);
         },
         0, 0, "1 dropped"},
        {"a frame larger than its room",
         [](stream &s, const bytes &f) {
             s.frame(bytes(f.begin(), f.begin() + 2600), 1, 96, 80);
             s.patch32(0, 12, 0x7FFFFFFF);
             s.patch32(1, 12, 0x7FFFFFFF);
         },
         1, 1, "1 of 1 frames undecodable"},
        {"a picture no movie has",
         [](stream &s, const bytes &f) {
             s.frame(f, 1, 96, 80);
             for (std::size_t i = 0; i < 2; i++) {
                 s.patch16(i, 16, 65535);
                 s.patch16(i, 18, 65535);
             }
             s.frame(f, 2, 96, 80);
         },
         1, 1, "claims 65535 x 65535 pixels"},
        {"a movie cut inside its last frame",
         [](stream &s, const bytes &f) {
             s.frame(f, 1, 96, 80);
             s.chunk(f, 2, 96, 80, 0, 2);
         },
         1, 0, "1 dropped"},
    };
    for (const hostile &c : cases) {
        stream s;
        c.damage(s, a);
        const std::uint32_t mark = velk_log_count();
        const strfx::decoded d = strfx::decode_bytes(s.all());
        EXPECT_EQ(d.frames.size(), c.shown) << c.what;
        EXPECT_EQ(d.stats.undecodable, c.undecodable) << c.what;
        EXPECT_EQ(velk_test_logged(mark, c.logged), 1) << c.what;
    }
    // A file cut inside a sector is not a movie: refused with a line.
    stream s;
    s.frame(a, 1, 96, 80);
    bytes cut = s.all();
    cut.resize(cut.size() - 100);
    velk_temp_dir tmp;
    disc_write(tmp.file("cut.str"), cut);
    const std::uint32_t mark = velk_log_count();
    EXPECT_EQ(velk_fmv_play(tmp.file("cut.str").c_str(), strfx::keep_frame, nullptr, nullptr), 0);
    EXPECT_EQ(velk_test_logged(mark, "is not whole 2352-byte sectors"), 1);
    EXPECT_EQ(velk_fmv_audio(tmp.file("cut.str").c_str(), nullptr, nullptr), nullptr);
}

namespace {

int stop_at_once(void *user, const std::uint32_t *, int, int, std::uint32_t, double, double)
{
    ++*static_cast<int *>(user);
    return 0;
}

} // namespace

// A callback that says stop ends playback after that frame; a movie without
// sound reports none; an undecodable frame is still handed over (black).
TEST(Str, PlaybackStopsWhenAskedAndReportsItsSound)
{
    const bytes movie = strfx::paced_movie(32, 32, 4, 3, false);
    velk_str *s = velk_str_open_owned(strfx::engine_copy(movie), movie.size());
    int calls = 0;
    velk_fmv_stats st;
    ASSERT_EQ(velk_fmv_play_str(s, stop_at_once, &calls, &st), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(st.frames, 1u);
    EXPECT_EQ(st.audio_frames, 0u);
    EXPECT_EQ(st.audio_rate, 0u);
    // Without a callback every frame is decoded and counted.
    ASSERT_EQ(velk_fmv_play_str(s, nullptr, nullptr, &st), 1);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.width, 32u);
    velk_str_close(s);
    EXPECT_EQ(velk_fmv_play_str(nullptr, nullptr, nullptr, &st), 0);

    stream bad;
    bytes f = mdec_frame(32, 32);
    f[6] = 1; // version 1
    bad.frame(f, 1, 32, 32);
    const strfx::decoded d = strfx::decode_bytes(bad.all());
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.stats.undecodable, 1u);
    for (std::uint32_t p : d.frames[0])
        ASSERT_EQ(p, 0xFF000000u);
}
