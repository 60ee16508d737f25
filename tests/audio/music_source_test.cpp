// Song sources: the sector test, a folder XA file picked apart by its
// thread (raw and 2048-byte, silent runs, early ends, restarts), packed song
// entries of all three forms with their refusals and CRC checks, and the
// order in which the player tries the sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/music.h"
#include "audio/music_source.h"
#include "audio/song_entry.h"
#include "codec/crc.h"
#include "codec/deflate.h"
#include "codec/le_bytes.h"
#include "codec/pack.h"
#include "extract/assets.h"
#include "pcm_helpers.h"
#include "song_fixture.h"
#include "support/fifo_guard.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/mem.h"

namespace {

// Every sector a source gives, until it gives none.
std::vector<std::uint8_t> drain(velk_music_source *s, std::uint32_t from = 0)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = from;; i++) {
        const std::uint8_t *p = src_sector(s, i);
        if (!p)
            break;
        out.insert(out.end(), p, p + s->sector_size);
    }
    return out;
}

bool sectors_equal(const std::vector<std::uint8_t> &got, const std::vector<std::uint8_t> &want)
{
    return got.size() == want.size() && got == want;
}

TEST(SongSources, SectorTest)
{
    const sector_list song = song_sectors(1, 3, 0);
    std::vector<std::uint8_t> raw = song[0];
    std::vector<std::uint8_t> logical = logical_form(raw);
    EXPECT_EQ(keep_sector(raw.data(), 3, 3, 1), 1);
    EXPECT_EQ(keep_sector(raw.data(), 11, 3, 1), 1);
    EXPECT_EQ(keep_sector(raw.data(), 4, 3, 1), 0); // another channel's place
    EXPECT_EQ(keep_sector(logical.data(), 3, 3, 0), 1);
    // A raw sector without the audio bit is not sound; a 2048-byte sector
    // has no submode to look at.
    std::vector<std::uint8_t> data_sector = raw;
    data_sector[18] &= static_cast<std::uint8_t>(~0x04);
    EXPECT_EQ(keep_sector(data_sector.data(), 3, 3, 1), 0);
    // Only the data bytes count: parameters alone are silence, and one
    // non-zero data byte in the last group is sound.
    std::vector<std::uint8_t> quiet = raw;
    for (int g = 0; g < 18; g++)
        memset(quiet.data() + 24 + 128 * g + 16, 0, 112);
    EXPECT_EQ(keep_sector(quiet.data(), 3, 3, 1), 0);
    quiet[24 + 128 * 17 + 16 + 111] = 1;
    EXPECT_EQ(keep_sector(quiet.data(), 3, 3, 1), 1);
    std::vector<std::uint8_t> lq = logical_form(quiet);
    EXPECT_EQ(keep_sector(lq.data(), 3, 3, 0), 0); // group 17 is not in a 2048-byte sector
}

struct folder_song {
    velk_temp_dir dir;
    sector_list song;   // channel 2's sectors
    sector_list others; // channel 0's
};

// Channel 2 holds a 150-sector song with a silent run at 64..66; channel 0
// a longer song, so the file goes on past channel 2's end.
void make_folder(folder_song *f, bool logical)
{
    f->song = song_sectors(150, 2, 1, {64, 65, 66});
    f->others = song_sectors(170, 0, 2);
    std::vector<std::uint8_t> file = xa_file({f->others, {}, f->song});
    if (logical)
        file = logical_form(file);
    ASSERT_TRUE(velk_make_dirs(f->dir.file("XA").c_str()));
    ASSERT_TRUE(velk_write_file(f->dir.file("XA/VEVUDER1.XA").c_str(), file.data(), file.size(), 1));
}

std::vector<std::uint8_t> kept(const sector_list &song, bool logical)
{
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < song.size(); k++)
        if (k < 64 || k > 66)
            out.insert(out.end(), song[k].begin(), song[k].end());
    return logical ? logical_form(out) : out;
}

TEST(SongSources, FolderFileGivesTheChannelsSoundSectors)
{
    for (bool logical : {false, true}) {
        SCOPED_TRACE(logical ? "2048-byte sectors" : "raw sectors");
        folder_song f;
        make_folder(&f, logical);
        const std::string root = f.dir.path;
        velk_music_source *s = src_open_file(root.c_str(), "XA/VEVUDER1.XA", 2);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->raw, logical ? 0 : 1);
        EXPECT_EQ(src_count(s), 170u); // the file's bound before its end is found
        const std::vector<std::uint8_t> want = kept(f.song, logical);
        EXPECT_TRUE(sectors_equal(drain(s), want));
        EXPECT_EQ(src_count(s), 147u); // cut at the file's end
        EXPECT_EQ(src_sector(s, 147), nullptr);
        // Restarting gives the same sectors again, from a later chunk back
        // to the first.
        EXPECT_TRUE(sectors_equal(drain(s), want));
        src_free(s);

        // A jump ahead makes the thread find the chunk's start first.
        s = src_open_file(root.c_str(), "XA/VEVUDER1.XA", 2);
        const std::uint8_t *p = src_sector(s, 130);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(memcmp(p, want.data() + 130 * s->sector_size, s->sector_size), 0);
        src_free(s);
    }
}

TEST(SongSources, FolderFileRefusals)
{
    velk_temp_dir dir;
    ASSERT_TRUE(velk_make_dirs(dir.file("XA").c_str()));
    const std::string root = dir.path;
    EXPECT_EQ(src_open_file(root.c_str(), "XA/VEVUDER1.XA", 0), nullptr); // missing
    ASSERT_TRUE(velk_write_file(dir.file("XA/EMPTY.XA").c_str(), "", 0, 1));
    EXPECT_EQ(src_open_file(root.c_str(), "XA/EMPTY.XA", 0), nullptr);
    // Three sectors: channel 3 has no place in them.
    const std::vector<std::uint8_t> three = xa_file({song_sectors(1, 0, 0), song_sectors(1, 1, 0), song_sectors(1, 2, 0)});
    ASSERT_TRUE(velk_write_file(dir.file("XA/THREE.XA").c_str(), three.data(), 3 * SD_SECTOR, 1));
    EXPECT_EQ(src_open_file(root.c_str(), "XA/THREE.XA", 3), nullptr);
    velk_music_source *s = src_open_file(root.c_str(), "XA/THREE.XA", 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(drain(s).size(), SD_SECTOR);
    src_free(s);
    EXPECT_EQ(src_open_file(root.c_str(), "XA", 0), nullptr); // a folder
    velk_fifo_guard pipe(dir.file("XA/PIPE.XA"));
    ASSERT_TRUE(pipe.made);
    EXPECT_EQ(src_open_file(root.c_str(), "XA/PIPE.XA", 0), nullptr);
    EXPECT_FALSE(pipe.was_opened());
}

// A pack at `path` with the entry under `name`.
velk_pack *pack_with(const velk_temp_dir &dir, const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    const std::string path = dir.file("song.velkpak");
    if (!write_pack(path, {{name, bytes}}))
        return nullptr;
    return velk_pack_open(path.c_str());
}

std::vector<std::uint8_t> entry_of(const std::vector<std::uint8_t> &sectors, int raw, int train)
{
    const std::size_t size = raw ? 2352 : 2048;
    std::size_t len = 0;
    std::uint8_t *e = velk_music_song_entry(sectors.data(), static_cast<std::uint32_t>(sectors.size() / size), raw,
                                            train, &len);
    std::vector<std::uint8_t> out;
    if (e)
        out.assign(e, e + len);
    velk_free(e);
    return out;
}

TEST(SongSources, PackedEntriesOfEveryFormRoundTrip)
{
    const std::vector<std::uint8_t> raw = joined(song_sectors(100, 5, 3));
    const struct {
        const char *magic;
        bool logical;
        int train;
    } forms[] = {{"XAC1", true, 0}, {"XAC2", false, 0}, {"XAC3", false, 1}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form.magic);
        const std::vector<std::uint8_t> sectors = form.logical ? logical_form(raw) : raw;
        const std::vector<std::uint8_t> entry = entry_of(sectors, !form.logical, form.train);
        ASSERT_GE(entry.size(), 24u);
        EXPECT_EQ(memcmp(entry.data(), form.magic, 4), 0);
        // 100 sectors: two chunks, the second of 36.
        EXPECT_EQ(velk_le32(entry.data() + 8), 100u);
        EXPECT_EQ(velk_le32(entry.data() + 12), 64u);
        EXPECT_EQ(velk_le32(entry.data() + 16), 2u);
        velk_temp_dir dir;
        velk_pack *pack = pack_with(dir, "xa/song07.xac", entry);
        ASSERT_NE(pack, nullptr);
        velk_music_source *s = src_open_entry(pack, "xa/song07.xac");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, VELK_SOURCE_ENTRY);
        EXPECT_EQ(s->chunk_count, 2u);
        EXPECT_TRUE(sectors_equal(drain(s), sectors));
        EXPECT_TRUE(sectors_equal(drain(s, 70), std::vector<std::uint8_t>(sectors.begin() + 70 * s->sector_size, sectors.end())));
        EXPECT_TRUE(sectors_equal(drain(s), sectors)); // back to the first chunk
        src_free(s);
        velk_pack_close(pack);
    }
}

// An "XAC1" entry of raw sectors, which the builder never makes but the
// reader takes: each chunk is the DEFLATE stream of the raw sectors.
std::vector<std::uint8_t> raw_xac1(const std::vector<std::uint8_t> &raw)
{
    const std::vector<std::uint8_t> logical = entry_of(logical_form(raw), 0, 0);
    const std::uint32_t count = static_cast<std::uint32_t>(raw.size() / 2352), chunks = (count + 63) / 64;
    std::vector<std::uint8_t> out(24 + 12 * chunks);
    memcpy(out.data(), logical.data(), 24);
    velk_put_le16(out.data() + 4, 2352);
    std::uint32_t largest = 0;
    for (std::uint32_t c = 0; c < chunks; c++) {
        const std::uint32_t n = count - 64 * c < 64 ? count - 64 * c : 64;
        std::size_t len = 0;
        unsigned char *d = velk_deflate(raw.data() + 64 * c * 2352, n * 2352, &len);
        velk_put_le32(out.data() + 24 + 12 * c, static_cast<std::uint32_t>(out.size()));
        velk_put_le32(out.data() + 28 + 12 * c, static_cast<std::uint32_t>(len));
        velk_put_le32(out.data() + 32 + 12 * c, velk_crc32(0, raw.data() + 64 * c * 2352, n * 2352));
        out.insert(out.end(), d, d + len);
        largest = len > largest ? static_cast<std::uint32_t>(len) : largest;
        velk_free(d);
    }
    velk_put_le32(out.data() + 20, largest);
    return out;
}

TEST(SongSources, EntryRefusals)
{
    const std::vector<std::uint8_t> raw = joined(song_sectors(70, 1, 4));
    const std::vector<std::uint8_t> xac2 = entry_of(raw, 1, 0);
    const std::vector<std::uint8_t> xac3 = entry_of(raw, 1, 1);
    ASSERT_FALSE(xac2.empty());
    ASSERT_FALSE(xac3.empty());
    auto patched = [](std::vector<std::uint8_t> e, std::size_t at, std::uint32_t v, int bytes = 4) {
        if (bytes == 2)
            velk_put_le16(e.data() + at, v);
        else
            velk_put_le32(e.data() + at, v);
        return e;
    };
    const struct {
        const char *what;
        std::vector<std::uint8_t> entry;
    } cases[] = {
        {"short", std::vector<std::uint8_t>(xac2.begin(), xac2.begin() + 23)},
        {"magic", patched(xac2, 0, 0x34434158)},               // "XAC4"
        {"XAC2 of 2048-byte sectors", patched(xac2, 4, 2048, 2)},
        {"sector size", patched(xac2, 4, 2336, 2)},
        {"no sectors", patched(xac2, 8, 0)},
        {"chunk count", patched(xac2, 16, 3)},
        {"per chunk", patched(patched(xac2, 12, 128), 16, 1)},
        {"chunk past the end", patched(xac2, 24 + 12, static_cast<std::uint32_t>(xac2.size()))},
        {"chunk above the largest", patched(xac2, 24 + 4, velk_le32(xac2.data() + 20) + 1)},
        {"largest past the end", patched(xac2, 20, static_cast<std::uint32_t>(xac2.size() + 1))},
        {"table past the end", std::vector<std::uint8_t>(xac2.begin(), xac2.begin() + 30)},
        {"model length past the end", patched(xac3, 24 + 24, static_cast<std::uint32_t>(xac3.size()))},
        {"model cut short", patched(xac3, 24 + 24, velk_le32(xac3.data() + 48) - 1)},
    };
    velk_temp_dir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        velk_pack *pack = pack_with(dir, "xa/song00.xac", c.entry);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(src_open_entry(pack, "xa/song00.xac"), nullptr);
        velk_pack_close(pack);
    }
    // A compressed entry is not a stored one (zeros after the entry make
    // the writer keep it compressed).
    const std::string path = dir.file("deflated.velkpak");
    std::vector<std::uint8_t> padded = xac2;
    padded.resize(xac2.size() + 100000);
    velk_pack_writer *w = velk_pack_writer_create(path.c_str());
    velk_pack_writer_add(w, "xa/song00.xac", 0, padded.data(), padded.size(), 1);
    ASSERT_EQ(velk_pack_writer_finish(w), 1);
    velk_pack *pack = velk_pack_open(path.c_str());
    EXPECT_EQ(src_open_entry(pack, "xa/song00.xac"), nullptr);
    EXPECT_EQ(src_open_entry(pack, "xa/song01.xac"), nullptr);
    velk_pack_close(pack);
}

// A chunk whose CRC does not match: "XAC1" and "XAC2" lose the whole chunk;
// "XAC3" delivers the chunk's sectors and loses only the last, where the
// CRC is checked.
TEST(SongSources, ChunkChecksums)
{
    const std::vector<std::uint8_t> raw = joined(song_sectors(70, 1, 5));
    const std::vector<std::uint8_t> xac1 = raw_xac1(raw);
    for (int train : {-1, 0, 1}) {
        SCOPED_TRACE(train);
        std::vector<std::uint8_t> entry = train < 0 ? xac1 : entry_of(raw, 1, train);
        if (train < 0) {
            // Raw sectors in an "XAC1" entry are inflated straight into place.
            velk_temp_dir dir;
            velk_pack *pack = pack_with(dir, "xa/song00.xac", entry);
            velk_music_source *s = src_open_entry(pack, "xa/song00.xac");
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->raw, 1);
            EXPECT_TRUE(sectors_equal(drain(s), raw));
            src_free(s);
            velk_pack_close(pack);
        }
        velk_put_le32(entry.data() + 32, velk_le32(entry.data() + 32) ^ 1); // chunk 0's CRC
        velk_temp_dir dir;
        velk_pack *pack = pack_with(dir, "xa/song00.xac", entry);
        velk_music_source *s = src_open_entry(pack, "xa/song00.xac");
        ASSERT_NE(s, nullptr);
        const std::vector<std::uint8_t> got = drain(s);
        EXPECT_EQ(got.size(), train == 1 ? 63u * 2352 : 0u);
        EXPECT_TRUE(got.empty() || memcmp(got.data(), raw.data(), got.size()) == 0);
        // The second chunk is still there.
        const std::uint8_t *p = src_sector(s, 64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(memcmp(p, raw.data() + 64 * 2352, 2352), 0);
        src_free(s);
        velk_pack_close(pack);
    }
}

// The player's order of sources for song 9 (file 2, channel 1): the folder's
// XA file, the pack's packed entry, its raw and 2048-byte song entries, the
// XA file through the store.
TEST(SongSources, PlayerTriesTheSourcesInOrder)
{
    velk_temp_dir dir;
    const sector_list song = song_sectors(20, 1, 6);
    const std::vector<std::uint8_t> raw = joined(song), file = xa_file({{}, song});
    ASSERT_TRUE(velk_make_dirs(dir.file("disc/XA").c_str()));
    ASSERT_TRUE(velk_write_file(dir.file("disc/XA/VEVUDER2.XA").c_str(), file.data(), file.size(), 1));
    const std::string disc = dir.file("disc");
    const struct {
        const char *what;
        bool folder;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
        int kind;
        std::vector<std::uint8_t> sectors;
    } cases[] = {
        {"folder file", true, {{"xa/song09.xac", entry_of(raw, 1, 0)}}, VELK_SOURCE_FILE, raw},
        {"packed entry", false, {{"xa/song09.xac", entry_of(raw, 1, 0)}, {"xa/song09.raw", raw}}, VELK_SOURCE_ENTRY, raw},
        {"raw entry", false, {{"xa/song09.raw", raw}, {"xa/song09.iso", logical_form(raw)}}, VELK_SOURCE_MEMORY, raw},
        {"raw entry of a wrong size", false,
         {{"xa/song09.raw", std::vector<std::uint8_t>(raw.begin(), raw.end() - 1)}, {"xa/song09.iso", logical_form(raw)}},
         VELK_SOURCE_MEMORY, logical_form(raw)},
        {"the store's XA file", false, {{"file/XA/VEVUDER2.XA", file}}, VELK_SOURCE_MEMORY, raw},
        {"the store's 2048-byte XA file", false, {{"file/XA/VEVUDER2.XA", logical_form(file)}}, VELK_SOURCE_MEMORY,
         logical_form(raw)},
        {"nothing", false, {{"xa/song08.raw", raw}}, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pack = dir.file("game.velkpak");
        ASSERT_TRUE(write_pack(pack, c.entries));
        velk_assets *store = velk_assets_open_pack_file(pack.c_str());
        ASSERT_NE(store, nullptr);
        velk_music *m = velk_music_create_assets_disc(store, c.folder ? disc.c_str() : nullptr);
        velk_music_source *s = music_read_song(m, 9);
        if (c.kind < 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_NE(last_log_line().find("music: no XA/VEVUDER2.XA"), std::string::npos);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->kind, c.kind);
            EXPECT_TRUE(sectors_equal(drain(s), c.sectors));
        }
        src_free(s);
        // The packer's copy of the song's sectors.
        std::uint8_t *sectors = nullptr;
        std::uint32_t count = 0;
        int is_raw = -1;
        EXPECT_EQ(velk_music_song_sectors(m, 9, &sectors, &count, &is_raw), c.kind >= 0 ? 1 : 0);
        if (c.kind >= 0) {
            EXPECT_EQ(is_raw, c.sectors.size() == raw.size());
            EXPECT_TRUE(sectors_equal(std::vector<std::uint8_t>(sectors, sectors + c.sectors.size()), c.sectors));
            EXPECT_EQ(count, 20u);
        }
        velk_free(sectors);
        velk_music_destroy(m);
        velk_assets_close(store);
    }
    velk_music *m = velk_music_create("");
    std::uint8_t *sectors = nullptr;
    std::uint32_t count = 0;
    int is_raw = 0;
    EXPECT_EQ(velk_music_song_sectors(m, 40, &sectors, &count, &is_raw), 0);
    EXPECT_EQ(velk_music_song_sectors(m, 9, nullptr, &count, &is_raw), 0);
    velk_music_destroy(m);
}

} // namespace
