// The sample disc's plan: codes and file names of its dancers and stages,
// the 40 songs with their tempos and the charts made to fit them, the extra
// XA tracks and the movies.
#include "sampledisc/design.h"

#include <cmath>

const char *const SD_STAGE_CODES[SD_STAGES] = {"DOVA", "NOMA", "TUPA", "LIRE", "BAZO", "RUDA",
                                               "GEMI", "OLWE", "ZUT",  "YUNS", "KESO", "PIRA"};
// Every stage has its dancer of the same code; two dancers have no stage.
const char *const SD_DANCER_CODES[SD_DANCERS] = {"DOVA", "NOMA", "TUPA", "LIRE", "BAZO", "RUDA", "GEMI",
                                                 "OLWE", "ZUT",  "YUNS", "KESO", "PIRA", "VEXA", "MOLO"};
const char *const SD_DANCER_NAMES[SD_DANCERS] = {"Dova", "Noma", "Tupa", "Lire", "Bazo", "Ruda", "Gemi",
                                                 "Olwe", "Zut",  "Yuns", "Keso", "Pira", "Vexa", "Molo"};

namespace {

// Four characters of a code, padded with '_' (the file names' 8.3 form).
std::string code4(int dancer)
{
    std::string c = SD_DANCER_CODES[dancer];
    while (c.size() < 4)
        c += '_';
    return c;
}

constexpr int BPM[SD_SONGS] = {
    120, 96,  132, 108, 150, 114, 126, 102, 144, 138, 90,  156, 100, 110, 124, 118, // stages 0..11, 12..15
    112, 104, 124, 116, 140, 122, 118, 110, 136, 130, 98,  148, 92,  128, 112, 106, // alternates, 28..31
    84,  96,  108, 120, 132, 144, 88,  100,                                         // 32..39
};

} // namespace

std::string sd_dancer_texture_path(int dancer, int costume, int player)
{
    return "PLAYER1E/P_" + code4(dancer) + (costume ? "B" : "A") + (player ? "2" : "1") + ".DFS";
}

std::string sd_dancer_mesh_path(int dancer, int costume)
{
    return "PLAYER3E/P_" + code4(dancer) + "M" + (costume ? "B" : "A") + ".DFS";
}

std::string sd_stage_path(int stage)
{
    return std::string("STAGEE/ST_") + SD_STAGE_CODES[stage] + ".DFS";
}

int sd_chart_song(int chart)
{
    return chart < SD_STAGES ? chart : 16 + (chart - SD_STAGES);
}

void sd_song_plan(int i, sd_song *s)
{
    *s = sd_song{};
    s->index = i;
    s->file = i / 8;
    s->channel = i % 8;
    s->seconds = s->file < 2 ? 8 : s->file < 4 ? 7 : 4;
    s->sectors = (s->seconds * SD_XA_RATE + SD_FRAMES_PER_SECTOR - 1) / SD_FRAMES_PER_SECTOR;
    s->bpm = BPM[i];
    s->chart = i < SD_STAGES ? i : (i >= 16 && i < 16 + SD_STAGES) ? SD_STAGES + i - 16 : -1;
    s->root_note = 57 + (i * 5) % 12;
    const double t0 = 0.40 + 0.03 * (i % 7);
    const double beat = 60.0 / s->bpm;
    s->start_tick = static_cast<int>(std::lround(t0 * SD_PAL_HZ));
    s->beats = static_cast<int>((s->seconds - s->start_tick / SD_PAL_HZ - 0.30) / beat);
    s->total_ticks = static_cast<int>(std::lround(s->beats * beat * SD_PAL_HZ));
    // A free lead-in of four beats, then four-beat turns: player one,
    // player two, both; the beats left over make the implicit last section.
    s->lead_in = s->beats < 4 ? s->beats : 4;
    static const int turns[3] = {SD_TURN_P1, SD_TURN_P2, SD_TURN_FREE};
    for (int left = s->beats - s->lead_in, k = 0; left >= 4 && k < 64; left -= 4, k++)
        s->codes.push_back(static_cast<std::uint16_t>(4 | turns[k % 3] << 8));
}

double sd_song_beat_seconds(const sd_song *s, int n)
{
    return (s->start_tick + static_cast<double>(n) * s->total_ticks / s->beats) / SD_PAL_HZ;
}

int sd_xa_track_count()
{
    return 2;
}

void sd_xa_track_plan(int i, sd_xa_track *t)
{
    static const sd_xa_track TRACKS[2] = {
        {"XA/TONEM.XA", false, false, 10},
        {"XA/TONEH.XA", true, true, 10},
    };
    *t = TRACKS[i];
}

int sd_movie_count()
{
    return 2 + SD_DANCERS;
}

void sd_movie_plan(int i, sd_movie *m)
{
    m->width = 256;
    m->height = 160;
    m->dancer = -1;
    if (i == 0) {
        m->name = "OPENING";
        m->frames = 24;
        m->hue = 200;
    } else if (i == 1) {
        m->name = "ZORVALEN";
        m->frames = 12;
        m->hue = 40;
    } else {
        m->dancer = i - 2;
        m->name = std::string("END_") + SD_DANCER_CODES[m->dancer];
        m->frames = 9;
        m->hue = (m->dancer * 360) / SD_DANCERS;
    }
}
