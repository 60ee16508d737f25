// Disc packing: the sample disc's folder packed once, then every archive
// entry, file, movie and song read back through the asset store against the disc.
#include "app/disc/disc_pack.h"
#include "app/disc/disc_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/music.h"
#include "codec/cds.h"
#include "codec/movie.h"
#include "codec/pack.h"
#include "codec/texture.h"
#include "extract/assets.h"
#include "extract/sound_bank.h"
#include "sampledisc/iso_writer.h"
#include "support/disc_fixture.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

const std::string DISC = VELK_SAMPLEDISC_DIR "/rivombalatero-sample";

struct progress_log {
    std::vector<std::pair<int, int>> calls; // stage, thousandths
    bool bad_total = false;
};

void record_progress(void *user, int stage, int done, int total)
{
    auto *log = static_cast<progress_log *>(user);
    log->calls.emplace_back(stage, done);
    if (total != 1000)
        log->bad_total = true;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::uint8_t> bytes_of(unsigned char *data, std::size_t size)
{
    std::vector<std::uint8_t> v(data, data + size);
    velk_free(data);
    return v;
}

std::string three_digits(int i)
{
    char text[16];
    snprintf(text, sizeof text, "%03d", i);
    return text;
}

} // namespace

// Every archive entry read back from the pack as from the disc folder.
static void expect_archives_equal(const std::string &pack)
{
    velk_assets *disc = velk_assets_open(DISC.c_str());
    velk_assets *packed = velk_assets_open_pack_file(pack.c_str());
    ASSERT_NE(disc, nullptr);
    ASSERT_NE(packed, nullptr);
    velk_assets_set_real_names(disc, 1);
    velk_assets_set_real_names(packed, 1);
    int archives = 0, textures = 0, banks = 0, raws = 0;
    for (const char *folder : {"DFS1", "PLAYER1E", "PLAYER1F", "PLAYER1G", "PLAYER1I", "PLAYER1S", "PLAYER2",
                               "PLAYER3E", "PLAYER3F", "PLAYER3G", "PLAYER3I", "PLAYER3S", "PLAYER4", "STAGEE",
                               "STAGEF", "STAGEG", "STAGEI", "STAGES"}) {
        int count = 0;
        char **names = velk_disc_list_dir((DISC + "/" + folder).c_str(), nullptr, &count);
        for (int n = 0; n < count; n++) {
            std::string path = std::string(folder) + "/" + names[n];
            velk_archive *a = velk_assets_archive(disc, path.c_str());
            if (!a)
                continue;
            velk_archive *b = velk_assets_archive(packed, path.c_str());
            ASSERT_NE(b, nullptr) << path;
            archives++;
            ASSERT_EQ(velk_archive_count(a), velk_archive_count(b)) << path;
            for (int i = 0; i < velk_archive_count(a); i++) {
                int kind = velk_archive_kind(a, i);
                ASSERT_EQ(velk_archive_kind(b, i), kind) << path << " " << i;
                if (kind == VELK_ARCHIVE_TEXTURE) {
                    // A texture of the disc folder's archive is kept as the
                    // TIM bytes it is on the disc, with no PNG beside it.
                    const std::string tim = "arc/" + path + "/" + three_digits(i);
                    std::size_t raw_size = 0, tim_size = 0;
                    const unsigned char *raw = velk_archive_raw(a, i, &raw_size);
                    ASSERT_NE(raw, nullptr) << path << " " << i;
                    unsigned char *stored = velk_pack_get(velk_assets_pack(packed), (tim + ".tim").c_str(), &tim_size);
                    ASSERT_NE(stored, nullptr) << tim << ".tim";
                    EXPECT_TRUE(bytes_of(stored, tim_size) == std::vector<std::uint8_t>(raw, raw + raw_size)) << tim;
                    EXPECT_LT(velk_pack_find(velk_assets_pack(packed), (tim + ".png").c_str()), 0) << tim;
                    velk_texture x{}, y{};
                    ASSERT_EQ(velk_archive_texture(a, i, &x), 1);
                    ASSERT_EQ(velk_archive_texture(b, i, &y), 1) << path << " " << i;
                    ASSERT_EQ(x.width, y.width);
                    ASSERT_EQ(x.height, y.height);
                    ASSERT_EQ(x.format, y.format);
                    std::size_t pixels = static_cast<std::size_t>(x.width) * x.height;
                    if (x.indexed) {
                        EXPECT_EQ(memcmp(x.indexed, y.indexed, pixels), 0) << path << " " << i;
                        ASSERT_EQ(x.palette_rows, y.palette_rows);
                        EXPECT_EQ(memcmp(x.palette, y.palette, 2u * 256 * x.palette_rows), 0);
                    } else {
                        EXPECT_EQ(memcmp(x.rgba, y.rgba, pixels * 4), 0) << path << " " << i;
                    }
                    std::uint32_t fa = 0, fb = 0;
                    std::uint16_t pa[4] = {}, pb[4] = {};
                    EXPECT_EQ(velk_archive_tim_place(a, i, &fa, pa), velk_archive_tim_place(b, i, &fb, pb));
                    EXPECT_EQ(fa, fb);
                    EXPECT_EQ(memcmp(pa, pb, sizeof pa), 0);
                    velk_texture_free(&x);
                    velk_texture_free(&y);
                    textures++;
                } else if (kind == VELK_ARCHIVE_SOUNDS) {
                    velk_sound_bank x{}, y{};
                    ASSERT_EQ(velk_archive_sounds(a, i, &x), 1);
                    ASSERT_EQ(velk_archive_sounds(b, i, &y), 1) << path << " " << i;
                    ASSERT_EQ(x.clip_count, y.clip_count);
                    for (int k = 0; k < x.clip_count; k++) {
                        std::int16_t *ox = nullptr, *oy = nullptr;
                        const std::int16_t *sx = velk_sound_samples(&x.clips[k], &ox);
                        const std::int16_t *sy = velk_sound_samples(&y.clips[k], &oy);
                        ASSERT_EQ(x.clips[k].frames, y.clips[k].frames);
                        EXPECT_EQ(x.clips[k].rate, y.clips[k].rate);
                        EXPECT_EQ(x.clips[k].loop, y.clips[k].loop);
                        EXPECT_STREQ(x.clips[k].name, y.clips[k].name);
                        ASSERT_TRUE(sx && sy);
                        EXPECT_EQ(memcmp(sx, sy, 2u * x.clips[k].frames), 0) << path << " " << i << " clip " << k;
                        velk_free(ox);
                        velk_free(oy);
                    }
                    ASSERT_EQ(x.cue_count, y.cue_count);
                    EXPECT_EQ(memcmp(x.cues, y.cues, sizeof *x.cues * x.cue_count), 0);
                    velk_sound_bank_free(&x);
                    velk_sound_bank_free(&y);
                    banks++;
                } else {
                    std::size_t na = 0, nb = 0;
                    const unsigned char *ra = velk_archive_raw(a, i, &na);
                    const unsigned char *rb = velk_archive_raw(b, i, &nb);
                    ASSERT_EQ(na, nb) << path << " " << i;
                    if (na) {
                        EXPECT_EQ(memcmp(ra, rb, na), 0) << path << " " << i;
                    }
                    raws++;
                }
            }
            velk_assets_drop_archives(disc);
            velk_assets_drop_archives(packed);
        }
        velk_disc_free_names(names, count);
    }
    EXPECT_GT(archives, 10);
    EXPECT_GT(textures, 0);
    EXPECT_GT(banks, 0);
    EXPECT_GT(raws, 0);
    velk_assets_close(disc);
    velk_assets_close(packed);
}

// Files, movies (sectors rebuilt whole) and songs read back bit-exact.
static void expect_files_equal(const std::string &pack)
{
    velk_assets *disc = velk_assets_open(DISC.c_str());
    velk_assets *packed = velk_assets_open_pack_file(pack.c_str());
    ASSERT_TRUE(disc && packed);
    velk_assets_set_real_names(disc, 1);
    velk_assets_set_real_names(packed, 1);
    std::vector<std::string> files = {"PALX_731.46"};
    for (const char *folder : {"BIN1", "STR"}) {
        int count = 0;
        char **names = velk_disc_list_dir((DISC + "/" + folder).c_str(), nullptr, &count);
        for (int i = 0; i < count; i++)
            files.push_back(std::string(folder) + "/" + names[i]);
        velk_disc_free_names(names, count);
    }
    int movies = 0;
    for (const std::string &f : files) {
        std::size_t na = 0, nb = 0;
        unsigned char *a = velk_assets_read(disc, f.c_str(), &na);
        ASSERT_NE(a, nullptr) << f;
        unsigned char *b = nullptr;
        if (f.rfind("STR/", 0) == 0 && na % 2352 == 0) {
            // The packed movie rebuilds every sector, EDC and ECC included;
            // only its sectors' addresses count from 00:02:00.
            velk_cds_renumber(a, na / 2352);
            std::size_t packed_size = 0;
            unsigned char *packed_movie = velk_pack_get(velk_assets_pack(packed), ("cds/" + f).c_str(), &packed_size);
            ASSERT_NE(packed_movie, nullptr) << f;
            b = velk_movie_unpack(packed_movie, packed_size, 1, &nb);
            velk_free(packed_movie);
            movies++;
        } else {
            b = velk_assets_read(packed, f.c_str(), &nb);
        }
        ASSERT_NE(b, nullptr) << f;
        EXPECT_TRUE(bytes_of(a, na) == bytes_of(b, nb)) << f;
    }
    EXPECT_GT(movies, 0);

    velk_music *from_disc = velk_music_create(DISC.c_str());
    velk_music *from_pack = velk_music_create_assets_disc(packed, nullptr);
    ASSERT_TRUE(from_disc && from_pack);
    int songs = 0;
    for (int i = 0; i < 40; i++) {
        std::uint8_t *sa = nullptr, *sb = nullptr;
        std::uint32_t ca = 0, cb = 0;
        int raw_a = 0, raw_b = 0;
        if (!velk_music_song_sectors(from_disc, i, &sa, &ca, &raw_a))
            continue;
        ASSERT_EQ(velk_music_song_sectors(from_pack, i, &sb, &cb, &raw_b), 1) << "song " << i;
        ASSERT_EQ(ca, cb);
        EXPECT_EQ(raw_a, raw_b);
        if (raw_a)
            velk_cds_renumber(sa, ca);
        EXPECT_EQ(memcmp(sa, sb, static_cast<std::size_t>(ca) * (raw_a ? 2352 : 2048)), 0) << "song " << i;
        velk_free(sa);
        velk_free(sb);
        songs++;
    }
    EXPECT_GT(songs, 0);
    velk_music_destroy(from_disc);
    velk_music_destroy(from_pack);
    velk_assets_close(disc);
    velk_assets_close(packed);
}

TEST(DiscPack, SampleFolderPacksWholeAndReadsBackAsTheDisc)
{
    velk_temp_dir tmp;
    std::string pack = tmp.file("sample.velkpak");
    progress_log progress;
    std::uint32_t mark = velk_log_count();
    ASSERT_EQ(velk_disc_pack(DISC.c_str(), pack.c_str(), 0, record_progress, &progress), 0);
    std::vector<std::string> log = velk_test_log_since(mark);

    EXPECT_TRUE(exists(pack));
    EXPECT_FALSE(exists(pack + ".tmp"));
    EXPECT_FALSE(exists(pack + ".content")); // the content folder goes once packed
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_FALSE(progress.bad_total);
    for (std::size_t i = 1; i < progress.calls.size(); i++) {
        EXPECT_GE(progress.calls[i].first, progress.calls[i - 1].first) << i;
        EXPECT_GE(progress.calls[i].second, progress.calls[i - 1].second) << i;
    }
    EXPECT_EQ(progress.calls.back().second, 1000);
    velk_pack *p = velk_pack_open(pack.c_str());
    ASSERT_NE(p, nullptr);
    for (const char *name : {"file/PALX_731.46", "content/version.vdat", "xa/song00.xac"})
        EXPECT_GE(velk_pack_find(p, name), 0) << name;
    int songs = 0;
    for (int i = 0; i < velk_pack_count(p); i++)
        songs += std::string(velk_pack_name(p, i)).rfind("xa/", 0) == 0;
    velk_pack_close(p);
    // The summary counts the coded songs (it once said "0 songs" after 40).
    std::string summary;
    for (const std::string &line : log)
        if (line.find("pack: packed ") != std::string::npos && line.find(" archives (") != std::string::npos)
            summary = line;
    EXPECT_GT(songs, 0);
    EXPECT_NE(summary.find(", " + std::to_string(songs) + " songs"), std::string::npos) << summary;

    expect_archives_equal(pack);
    expect_files_equal(pack);
}

// Two images of the same disc whose files sit at other sectors (here one
// with a padding file laid out before them) give the same movie and song
// entries: where the image put a sector is no part of the pack.
TEST(DiscPack, WhereAnImagePutsTheSectorsChangesNoEntry)
{
    velk_temp_dir tmp;
    const std::string cnf = "BOOT = cdrom:\\PALX_731.46;1\r\n";
    auto read = [](const std::string &path) { return disc_read(DISC + "/" + path); };
    std::vector<sd_iso_file> files = {{"SYSTEM.CNF", sd_bytes(cnf.begin(), cnf.end()), {}, false},
                                      {"PALX_731.46", read("PALX_731.46"), {}, false}};
    for (const char *movie : {"STR/OPENING.STR", "STR/END_DOVA.STR"})
        files.push_back({movie, {}, read(movie), false});
    files.push_back({"XA/VEVUDER5.XA", {}, read("XA/VEVUDER5.XA"), false});
    std::vector<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> entries;
    std::vector<std::uint32_t> first;
    for (const char *base : {"plain", "padded"}) {
        std::vector<sd_iso_file> laid = files;
        if (std::string(base) == "padded")
            laid.insert(laid.begin(), {"AAA.PAD", sd_bytes(37 * 2048, 0), {}, false});
        sd_iso_result result;
        char why[256] = "";
        ASSERT_TRUE(sd_iso_write(laid, "PLACES", tmp.path.c_str(), base, &result, why, sizeof why)) << why;
        for (const sd_iso_entry &e : result.files)
            if (e.path == "STR/OPENING.STR")
                first.push_back(e.lba);
        const std::string tree = tmp.file(std::string(base) + ".tree"), pack = tmp.file(std::string(base) + ".pack");
        ASSERT_EQ(velk_disc_extract(tmp.file(std::string(base) + ".cue").c_str(), tree.c_str(), nullptr), 1);
        // No archives or content on this disc: the call fails, the entries are written.
        velk_disc_pack(tree.c_str(), pack.c_str(), 0, nullptr, nullptr);
        velk_pack *p = velk_pack_open(pack.c_str());
        ASSERT_NE(p, nullptr) << base;
        entries.emplace_back();
        for (int i = 0; i < velk_pack_count(p); i++) {
            const std::string name = velk_pack_name(p, i);
            if (name.rfind("cds/STR/", 0) != 0 && name.rfind("xa/", 0) != 0)
                continue;
            std::size_t size = 0;
            unsigned char *bytes = velk_pack_get(p, name.c_str(), &size);
            ASSERT_NE(bytes, nullptr) << name;
            entries.back().emplace_back(name, bytes_of(bytes, size));
        }
        velk_pack_close(p);
    }
    ASSERT_EQ(first.size(), 2u);
    EXPECT_GT(first[1], first[0]) << "the padding moves the files";
    ASSERT_EQ(entries[0].size(), 10u); // two movies and the file's eight songs
    ASSERT_EQ(entries[1].size(), entries[0].size());
    for (std::size_t i = 0; i < entries[0].size(); i++) {
        EXPECT_EQ(entries[1][i].first, entries[0][i].first);
        EXPECT_TRUE(entries[1][i].second == entries[0][i].second) << entries[0][i].first;
    }
}
