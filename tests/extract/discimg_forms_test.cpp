// What a player's dump holds beyond clean sectors: damage the sectors' own
// codes mend wherever the import reads (the volume descriptor and the boot
// file included), a Form bit or a header address damaged on its own, and the
// dump forms players keep (CHD, ECM, cdrdao, CloneCD, several sessions, an
// audio CD), each read or named with what makes it readable.
#include "extract/discimg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/disc/disc_import.h"
#include "codec/sector_ecc.h"
#include "sampledisc/sector_writer.h"
#include "support/disc_fixture.h"
#include "support/temp_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

const std::string SAMPLE_JA = std::string(VELK_SAMPLEDISC_DIR) + "/rivombalatero-sample-ja";

// The LBA of the first sector whose user data begin with `head` (the sample
// disc's Mode 2 Form 1 sectors, user data at 24).
std::uint32_t sector_with(const bytes &bin, const std::string &head)
{
    for (std::uint32_t lba = 0; (lba + 1) * SD_SECTOR <= bin.size(); lba++)
        if (memcmp(bin.data() + lba * SD_SECTOR + 24, head.data(), head.size()) == 0)
            return lba;
    return 0;
}

// The root-directory sector of the sample disc: its volume descriptor's.
std::uint32_t root_lba(const bytes &bin)
{
    const std::uint8_t *pvd = bin.data() + 16 * SD_SECTOR + 24;
    return static_cast<std::uint32_t>(pvd[158] | pvd[159] << 8 | pvd[160] << 16 | pvd[161] << 24);
}

// The byte of its sector where the root folder's record of `name` starts.
std::size_t record_of(const bytes &bin, const std::string &name)
{
    const std::uint8_t *root = bin.data() + root_lba(bin) * SD_SECTOR;
    for (std::size_t at = 24; at + name.size() < 24 + 2048; at++)
        if (memcmp(root + at, name.data(), name.size()) == 0)
            return at - 33;
    return 0;
}

// Damage past what the codes mend: four bytes in every P column (the
// columns run 86 bytes apart from byte 12), so every Q diagonal meets
// several too.
void burst(std::uint8_t *sector)
{
    for (std::size_t c = 0; c < 86; c++)
        for (std::size_t r = 2; r < 6; r++)
            sector[12 + 86 * r + c] ^= 0x5a;
}

struct opened {
    int edition = -9;
    std::uint64_t hash = 0;
    std::string cnf, reason;
};

opened open_image(const std::string &path)
{
    opened o;
    char reason[VELK_DISCIMG_REASON] = "";
    velk_discimg *img = velk_discimg_open(path.c_str(), reason, sizeof reason);
    o.reason = reason;
    if (!img)
        return o;
    o.edition = velk_disc_identify(img);
    o.hash = velk_discimg_volume_hash(img);
    char cnf[2048];
    o.cnf.assign(cnf, velk_discimg_read_root_file(img, "SYSTEM.CNF", cnf, sizeof cnf));
    velk_discimg_close(img);
    return o;
}

std::string extract_log(const std::string &image, const std::string &out, int *ok, velk_discimg_stats *st)
{
    velk_discimg *img = velk_discimg_open(image.c_str(), nullptr, 0);
    if (!img)
        return "(does not open)";
    FILE *log = tmpfile();
    *ok = velk_discimg_extract(img, out.c_str(), log, nullptr, nullptr, st);
    velk_discimg_close(img);
    std::string text;
    rewind(log);
    char buf[512];
    while (fgets(buf, sizeof buf, log))
        text += buf;
    fclose(log);
    return text;
}

} // namespace

// One byte the codes mend, in each sector the disc identification reads: the
// volume descriptor's root-folder field, the root folder, SYSTEM.CNF. The
// disc is recognised, SYSTEM.CNF reads as it was made and the volume's hash
// (the disc's identity) is the clean image's. Damage past the codes in the
// volume descriptor is named as such.
TEST(DiscSectorChecks, TheDescriptorAndTheBootFileAreMended)
{
    velk_temp_dir tmp;
    const bytes bin = disc_read(SAMPLE_JA + ".bin");
    ASSERT_GT(bin.size(), 40u * SD_SECTOR);
    const std::string clean_path = tmp.file("clean.bin");
    disc_write(clean_path, bin);
    const opened clean = open_image(clean_path);
    ASSERT_EQ(clean.edition, 2) << clean.reason;
    ASSERT_FALSE(clean.cnf.empty());
    const std::uint32_t cnf_lba = sector_with(bin, "BOOT");
    ASSERT_GT(cnf_lba, 16u);
    struct damage {
        const char *name;
        std::uint32_t lba;
        std::size_t at; // byte of the sector
    };
    const damage cases[] = {
        {"the descriptor's root extent", 16, 24 + 158},
        {"the descriptor's identifier", 16, 24 + 1},
        {"the extent in the root folder's record of SYSTEM.CNF", root_lba(bin), record_of(bin, "SYSTEM.CNF;1") + 2},
        {"SYSTEM.CNF's boot line", cnf_lba, 24 + 8},
    };
    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        bytes bad = bin;
        bad[d.lba * SD_SECTOR + d.at] ^= 0x41;
        const std::string path = tmp.file("damaged.bin");
        disc_write(path, bad);
        const opened o = open_image(path);
        EXPECT_EQ(o.edition, 2) << o.reason;
        EXPECT_EQ(o.cnf, clean.cnf);
        EXPECT_EQ(o.hash, clean.hash);
    }
    bytes bad = bin;
    burst(bad.data() + 16 * SD_SECTOR);
    disc_write(tmp.file("pvd.bin"), bad);
    const opened o = open_image(tmp.file("pvd.bin"));
    EXPECT_EQ(o.reason, "sector 16, the volume descriptor, is damaged beyond what its error-correction codes mend: "
                        "dump the disc again (a clean disc, or another drive): " +
                            tmp.file("pvd.bin"));
}

// The sector's form comes from its checks, not from one subheader copy: a
// Form bit flipped in one copy is mended (with a data byte damaged too),
// and so is a mode byte. Each sector comes back as it was made.
TEST(DiscSectorChecks, TheFormIsTheOneWhoseChecksHold)
{
    std::uint8_t data[SD_FORM2_DATA];
    for (std::size_t i = 0; i < sizeof data; i++)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::uint8_t form1[SD_SECTOR], form2[SD_SECTOR], mode1[SD_SECTOR] = {};
    sd_sector_form1(form1, 1000, sd_subheader{1, 0, SD_SUB_DATA, 0}, data);
    sd_sector_form2(form2, 1001, sd_subheader{1, 1, SD_SUB_AUDIO, 0}, data, false);
    memcpy(mode1, form1, 16);
    mode1[15] = 1;
    memcpy(mode1 + 16, data, 2048);
    velk_sector_fill_mode1(mode1);
    struct damage {
        const char *name;
        const std::uint8_t *sector;
        int mode;
        std::vector<std::pair<std::size_t, std::uint8_t>> flips; // byte, XOR
        velk_sector_state state;
    };
    const damage cases[] = {
        {"Form 1, the first copy's Form bit", form1, 2, {{18, 0x20}}, VELK_SECTOR_MENDED},
        {"Form 1, the first copy's Form bit and a data byte", form1, 2, {{18, 0x20}, {24 + 900, 0x11}},
         VELK_SECTOR_MENDED},
        {"Form 1, the second copy's Form bit and a data byte", form1, 2, {{22, 0x20}, {24 + 5, 0x80}},
         VELK_SECTOR_MENDED},
        {"Form 1, both copies' Form bits", form1, 2, {{18, 0x20}, {22, 0x20}}, VELK_SECTOR_MENDED},
        {"Form 2, the first copy's Form bit", form2, 2, {{18, 0x20}}, VELK_SECTOR_MENDED},
        {"Form 2, the second copy's Form bit", form2, 2, {{22, 0x20}}, VELK_SECTOR_MENDED},
        {"Form 1, the mode byte", form1, 2, {{15, 0x01}}, VELK_SECTOR_MENDED},
        {"Mode 1, the mode byte", mode1, 1, {{15, 0x04}}, VELK_SECTOR_MENDED},
        {"Form 2, a data byte (no parity)", form2, 2, {{24 + 9, 0x01}}, VELK_SECTOR_FORM2_BAD},
        {"Form 1, the first copy's Form bit and damage past the codes", form1, 2, {{18, 0x20}},
         VELK_SECTOR_DAMAGED},
    };
    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        std::uint8_t s[SD_SECTOR];
        memcpy(s, d.sector, sizeof s);
        for (const auto &[at, x] : d.flips)
            s[at] ^= x;
        if (d.state == VELK_SECTOR_DAMAGED)
            burst(s);
        EXPECT_EQ(velk_sector_check(s, d.mode), d.state);
        if (d.state == VELK_SECTOR_MENDED) {
            EXPECT_EQ(memcmp(s, d.sector, sizeof s), 0);
        }
    }
}

// On the disc: a file's sector with the first copy's Form bit flipped and a
// data byte wrong is written as the Form 1 data it is (not kept whole as
// Form 2 with the wrong byte), and a sector whose header alone lost its
// address (one byte off, its neighbours' addresses right) is kept, where a
// sector another place's bytes fill is still the slip it is.
TEST(DiscSectorChecks, AFlippedFormBitOrHeaderByteIsMendedInTheFile)
{
    velk_temp_dir tmp;
    const bytes bin = disc_read(SAMPLE_JA + ".bin"), exe = disc_read(SAMPLE_JA + "/JPNX_731.48");
    ASSERT_GT(exe.size(), 4096u);
    const std::uint32_t first = sector_with(bin, std::string(reinterpret_cast<const char *>(exe.data()), 64));
    ASSERT_GT(first, 16u);
    const std::uint32_t lba = first + 1;
    struct damage {
        const char *name;
        std::vector<std::pair<std::size_t, std::uint8_t>> flips;
        const char *said;
    };
    const damage cases[] = {
        {"a Form bit and a data byte", {{18, 0x20}, {24 + 300, 0x0f}}, " was damaged; its error-correction codes mended it"},
        {"the header's frame byte", {{14, 0x01}}, "'s header was damaged (it read sector "},
        {"the header's second byte", {{13, 0x40}}, "'s header was damaged (it read sector "},
    };
    for (const damage &d : cases) {
        SCOPED_TRACE(d.name);
        bytes bad = bin;
        for (const auto &[at, x] : d.flips)
            bad[lba * SD_SECTOR + at] ^= x;
        const std::string image = tmp.file("bad.bin"), out = tmp.file(std::string("out-") + d.name);
        disc_write(image, bad);
        int ok = -1;
        velk_discimg_stats st{};
        const std::string log = extract_log(image, out, &ok, &st);
        EXPECT_EQ(ok, 1) << log;
        EXPECT_EQ(disc_read(out + "/JPNX_731.48"), exe);
        EXPECT_EQ(st.sectors_mended, 1);
        EXPECT_NE(log.find("discimg: JPNX_731.48: sector " + std::to_string(lba) + d.said), std::string::npos) << log;
        EXPECT_EQ(log.find("slipped"), std::string::npos) << log;
    }
    // The sector before, doubled in this one's place: the dump slipped.
    bytes doubled = bin;
    memcpy(doubled.data() + lba * SD_SECTOR, bin.data() + (lba - 1) * SD_SECTOR, SD_SECTOR);
    disc_write(tmp.file("doubled.bin"), doubled);
    int ok = -1;
    velk_discimg_stats st{};
    const std::string log = extract_log(tmp.file("doubled.bin"), tmp.file("doubled"), &ok, &st);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(log.find("sector " + std::to_string(lba) + " carries the address of sector " + std::to_string(lba - 1) +
                       ": the dump slipped there"),
              std::string::npos)
        << log;
}

// A CloneCD set made from the sample disc (the .img is its raw sectors, the
// .sub 96 bytes of subchannel a sector, the .ccd the control file) opens by
// any of its three files and extracts as the .bin does.
TEST(DiscDumpForms, ACloneCdSetIsReadAsTheRawImageItIs)
{
    velk_temp_dir tmp;
    const bytes bin = disc_read(SAMPLE_JA + ".bin");
    const std::size_t sectors = bin.size() / SD_SECTOR;
    disc_write(tmp.file("Game.img"), bin);
    disc_write(tmp.file("Game.sub"), bytes(sectors * 96, 0));
    const std::string ccd = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=4\r\nSessions=1\r\nDataTracksScrambled=0\r\n"
                            "CDTextLength=0\r\n[Session 1]\r\nPreGapMode=2\r\nPreGapSubC=0\r\n[Entry 0]\r\nSession=1\r\n"
                            "Point=0xa0\r\nADR=0x01\r\nControl=0x04\r\nTrackNo=0\r\n[TRACK 1]\r\nMODE=2\r\nINDEX 1=0\r\n";
    disc_write(tmp.file("Game.ccd"), bytes(ccd.begin(), ccd.end()));
    for (const char *name : {"Game.ccd", "Game.img", "Game.sub"}) {
        SCOPED_TRACE(name);
        const opened o = open_image(tmp.file(name));
        EXPECT_EQ(o.edition, 2) << o.reason;
        int ok = -1;
        velk_discimg_stats st{};
        const std::string out = tmp.file(std::string("out-") + name);
        extract_log(tmp.file(name), out, &ok, &st);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(disc_read(out + "/JPNX_731.48"), disc_read(SAMPLE_JA + "/JPNX_731.48"));
    }
}

// Forms that are read once converted are named with the conversion; a disc
// of two sessions and an audio CD say what they are and what to do.
TEST(DiscDumpForms, EachFormIsNamedWithWhatMakesItReadable)
{
    velk_temp_dir tmp;
    const std::string dir = tmp.path;
    const bytes bin = disc_read(SAMPLE_JA + ".bin");
    disc_write(tmp.file("game.bin"), bin);
    // A CHD made by chdman when Debian's mame-tools is installed; else its
    // v5 header by hand ("MComprHD", header length 124, version 5, then the
    // compressors, sizes and offsets, all big-endian), which is what the
    // reader tells it by.
    const std::string chd = tmp.file("game.chd");
    if (disc_run("command -v chdman") != 0 ||
        disc_run("chdman createcd -i '" + SAMPLE_JA + ".cue' -o '" + chd + "'") != 0) {
        bytes head(124, 0);
        memcpy(head.data(), "MComprHD", 8);
        head[11] = 124;
        head[15] = 5;
        disc_write(chd, head);
    }
    // An ECM file as ecm writes it: the magic "ECM\0", then its records
    // (here one raw run of four bytes, and the end record with its EDC).
    const bytes ecm = {'E', 'C', 'M', 0, 0x0c, 'a', 'b', 'c', 'd', 0xfc, 0xff, 0xff, 0xff, 0x3f, 0, 0, 0, 0};
    disc_write(tmp.file("game.bin.ecm"), ecm);
    disc_write(tmp.file("packed.bin"), ecm); // the same, under a name that hides it
    // A cdrdao table of contents (cdrdao writes one only from a drive).
    const std::string toc = "// cdrdao table\nCD_ROM_XA\n\nTRACK MODE2_RAW\nDATAFILE \"game.bin\" 00:02:67\n";
    disc_write(tmp.file("game.toc"), bytes(toc.begin(), toc.end()));
    const std::string two = "REM SESSION 01\nFILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "REM SESSION 02\n  TRACK 02 MODE2/2352\n    INDEX 01 00:01:00\n";
    disc_write(tmp.file("two.cue"), bytes(two.begin(), two.end()));
    const std::string ccd = "[CloneCD]\nVersion=3\n[Disc]\nSessions=2\n[TRACK 1]\nMODE=2\nINDEX 1=0\n";
    disc_write(tmp.file("two.ccd"), bytes(ccd.begin(), ccd.end()));
    disc_write(tmp.file("two.img"), bin);
    const std::string audio = "FILE \"cd.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:30:00\n";
    disc_write(tmp.file("cd.cue"), bytes(audio.begin(), audio.end()));
    bytes sound(2352 * 101);
    for (std::size_t i = 0; i < sound.size(); i++)
        sound[i] = static_cast<std::uint8_t>(i * 31 >> 3);
    disc_write(tmp.file("track.bin"), sound);
    const std::string extra = "FILE \"cd.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 MODE2/2352\n    INDEX 01 30:00:00\n";
    disc_write(tmp.file("extra.cue"), bytes(extra.begin(), extra.end()));
    const std::string sessions = ", not the game's pressed disc of one: its last session's files would not be the "
                                 "ones read: give the dump of your Rivombalatero disc, or an image of the last "
                                 "session alone: ";
    const std::string audio_cd = "an audio CD: its first track is sound, not data, and holds no files: give the dump "
                                 "of your Rivombalatero disc (a data disc; its cue sheet's first track is MODE2/2352)";
    struct form {
        std::string path, reason;
    };
    const form cases[] = {
        {chd, "a CHD image (MAME's compressed hunks of data), which is read once it is unpacked: chdman extractcd -i "
              "\"game.chd\" -o \"game.cue\" (Debian's mame-tools) makes a cue sheet and a raw image of it: give the "
              ".cue: " + chd},
        {tmp.file("game.bin.ecm"), "an ECM-packed image (its sectors' check bytes left out), which is read once it is "
                                   "unpacked: unecm \"game.bin.ecm\" gives the raw image back: give it, or the cue "
                                   "sheet made for it: " + dir + "/game.bin.ecm"},
        {tmp.file("packed.bin"), "an ECM-packed image (its sectors' check bytes left out), which is read once it is "
                                 "unpacked: unecm \"packed.bin\" \"packed.unecm.bin\" gives the raw image back: give it, "
                                 "or the cue sheet made for it: " + dir + "/packed.bin"},
        {tmp.file("game.toc"), "a cdrdao table of contents (.toc), which is read once it is a cue sheet: toc2cue "
                               "\"game.toc\" \"game.cue\" (Debian's cdrdao) makes one: give the .cue: " +
                                   dir + "/game.toc"},
        {tmp.file("two.cue"), "a disc of 2 sessions (REM SESSION 02 in the cue sheet)" + sessions + dir + "/two.cue"},
        {tmp.file("two.img"), ""}, // the .img alone is read as it is
        {tmp.file("two.ccd"), "a disc of 2 sessions (Sessions=2 in the CloneCD control file)" + sessions + dir +
                                  "/two.ccd"},
        {tmp.file("cd.cue"), audio_cd + ": TRACK 01 AUDIO"},
        {tmp.file("extra.cue"), "a disc whose first track is sound and whose data comes after it (an Enhanced CD), "
                                "not the game's disc, whose first track is its data: give the dump of your "
                                "Rivombalatero disc: TRACK 01 AUDIO"},
        {tmp.file("track.bin"), "2352-byte sectors without the CD sync pattern, which no data sector lacks: an audio "
                                "CD's track (sound, not files), not the game's data: give the dump of your "
                                "Rivombalatero disc (its data track, MODE2/2352): " + dir + "/track.bin"},
    };
    for (const form &f : cases) {
        char reason[VELK_DISCIMG_REASON] = "";
        velk_discimg *img = velk_discimg_open(f.path.c_str(), reason, sizeof reason);
        EXPECT_EQ(img != nullptr, f.reason.empty()) << f.path;
        velk_discimg_close(img);
        EXPECT_EQ(std::string(reason), f.reason);
    }
}
