// The sample disc's plan: codes and file names of its dancers and stages,
// the 40 songs with their tempos and the charts made to fit them, the extra
// XA tracks and the movies.
#include "sampledisc/design.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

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

// The engine's data colours DOVA's background by the score tier through a
// fade that starts at night blue, and draws LIRE's horizon there: their sky
// stays open. TUPA's tier colour shows only from tier 1, black below it, so
// its sky is glass over it.
sd_sky sd_stage_sky(int stage)
{
    if (stage < 0 || stage >= SD_STAGES)
        return SD_SKY_CLOSED;
    const char *code = SD_STAGE_CODES[stage];
    if (std::strcmp(code, "DOVA") == 0 || std::strcmp(code, "LIRE") == 0)
        return SD_SKY_OPEN;
    return std::strcmp(code, "TUPA") == 0 ? SD_SKY_GLASS : SD_SKY_CLOSED;
}

int sd_chart_song(int chart)
{
    return chart < SD_STAGES ? chart : 16 + (chart - SD_STAGES);
}

namespace {

// Song i's chart (0..23), or -1 for a song no stage plays.
int song_chart(int i)
{
    return i < SD_STAGES ? i : (i >= 16 && i < 16 + SD_STAGES) ? SD_STAGES + i - 16 : -1;
}

double song_first_beat(int i)
{
    return 0.40 + 0.03 * (i % 7);
}

// A charted song is a round: a free lead-in of one bar, then whole bars of
// free dancing and a two-bar solo turn for each player. The free bars come
// first and are seven, long enough for a combo to climb to the seventh tier
// and for the CPU to throw its attack at a player whose combo runs high
// while more than a bar of the section is left. A stage's song then gives
// player one's turn, player two's and a free bar to close; its alternate
// player two's turn first, then player one's. A turn of two bars lets a
// route go on past its first step, so the dancer who picks the richer route
// wins the turn (in a mirror match danced without a slip the free bars tie).
struct chart_row {
    int beats, turn;
};
struct chart_plan {
    const chart_row *rows;
    int count;
};
constexpr int LEAD_IN = 4;
constexpr chart_row MAIN_ROWS[] = {{28, SD_TURN_FREE}, {8, SD_TURN_P1}, {8, SD_TURN_P2}, {4, SD_TURN_FREE}};
constexpr chart_row ALT_ROWS[] = {{28, SD_TURN_FREE}, {8, SD_TURN_P2}, {8, SD_TURN_P1}};
// Zut's song is long enough for the whole tutorial on its stage: the duel
// holds every turn back until the coach has shown the dodge and the attack
// (twelve free bars leave room for that), then player one's four-bar solo
// (the coach's solo page), player two's, a short solo of player one's and
// two free bars to close.
constexpr int TUTORIAL_CHART = 8;
constexpr chart_row TUTORIAL_ROWS[] = {
    {48, SD_TURN_FREE}, {16, SD_TURN_P1}, {8, SD_TURN_P2}, {8, SD_TURN_P1}, {8, SD_TURN_FREE}};

chart_plan chart_rows(int chart)
{
    if (chart == TUTORIAL_CHART)
        return {TUTORIAL_ROWS, static_cast<int>(std::size(TUTORIAL_ROWS))};
    if (chart < SD_STAGES)
        return {MAIN_ROWS, static_cast<int>(std::size(MAIN_ROWS))};
    return {ALT_ROWS, static_cast<int>(std::size(ALT_ROWS))};
}

int chart_beats(int chart)
{
    const chart_plan plan = chart_rows(chart);
    int beats = LEAD_IN;
    for (int k = 0; k < plan.count; k++)
        beats += plan.rows[k].beats;
    return beats;
}

// The seconds a charted song needs: to its last beat's end and a little
// more; 0 for a song no stage plays.
int needed_seconds(int i)
{
    const int chart = song_chart(i);
    if (chart < 0)
        return 0;
    const double beat = 60.0 / BPM[i];
    return static_cast<int>(std::ceil(song_first_beat(i) + chart_beats(chart) * beat + 0.30));
}

} // namespace

void sd_song_plan(int i, sd_song *s)
{
    *s = sd_song{};
    s->index = i;
    s->file = i / 8;
    s->channel = i % 8;
    s->bpm = BPM[i];
    s->chart = song_chart(i);
    s->root_note = 57 + (i * 5) % 12;
    const double t0 = song_first_beat(i);
    const double beat = 60.0 / s->bpm;
    s->start_tick = static_cast<int>(std::lround(t0 * SD_PAL_HZ));
    // The eight songs of a file last as long as its longest charted one, so
    // that every channel runs to the file's end (a file without charted
    // songs: four seconds).
    s->seconds = 4;
    for (int c = 0; c < 8; c++)
        s->seconds = std::max(s->seconds, needed_seconds(s->file * 8 + c));
    s->sectors = (s->seconds * SD_XA_RATE + SD_FRAMES_PER_SECTOR - 1) / SD_FRAMES_PER_SECTOR;
    if (s->chart >= 0) {
        s->lead_in = LEAD_IN;
        s->beats = chart_beats(s->chart);
        const chart_plan plan = chart_rows(s->chart);
        for (int k = 0; k < plan.count; k++) {
            const chart_row &r = plan.rows[k];
            s->codes.push_back(static_cast<std::uint16_t>(r.beats | r.turn << 8));
        }
    } else {
        // The beats of a song no stage plays fill its length.
        s->beats = static_cast<int>((s->seconds - s->start_tick / SD_PAL_HZ - 0.30) / beat);
        s->lead_in = s->beats < 4 ? s->beats : 4;
    }
    s->total_ticks = static_cast<int>(std::lround(s->beats * beat * SD_PAL_HZ));
}

double sd_song_beat_seconds(const sd_song *s, int n)
{
    return (s->start_tick + static_cast<double>(n) * s->total_ticks / s->beats) / SD_PAL_HZ;
}

const std::uint8_t SD_SLOT_MASK[10] = {0, 0, 0, 0, 0, 0, 0x4, 0x1, 0x8, 0x2};
const int SD_LEVEL_THRESH[7] = {1500, 3500, 6000, 9000, 12500, 16500, 21000};

namespace {

constexpr int DIRECTIONS[4] = {0x10, 0x20, 0x40, 0x80};
// The buttons that close the matcher slots 6..9.
constexpr int FACES[4] = {0x4, 0x1, 0x8, 0x2};

// `count - 1` directions drawn from the seed and the closing face; a list
// that a move of `taken` has already is drawn again from the next seed.
std::vector<int> distinct_steps(std::uint32_t seed, int count, int face, const std::vector<sd_move> &taken)
{
    for (;; seed += 0x9E3779B9u) {
        std::vector<int> steps;
        for (int j = 0; j + 1 < count; j++) {
            // A well-mixed hash of the seed and the step's place.
            std::uint32_t x = seed + static_cast<std::uint32_t>(j) * 0x85EBCA6Bu;
            x ^= x >> 16;
            x *= 0x7FEB352Du;
            x ^= x >> 15;
            x *= 0x846CA68Bu;
            x ^= x >> 16;
            steps.push_back(DIRECTIONS[x >> 30]);
        }
        steps.push_back(face);
        if (std::none_of(taken.begin(), taken.end(), [&](const sd_move &m) { return m.steps == steps; }))
            return steps;
    }
}

} // namespace

const std::vector<sd_move> &sd_moves()
{
    static const std::vector<sd_move> moves = [] {
        std::vector<sd_move> out;
        // The plain dance: one press of circle.
        out.push_back({0, 0, 0, {0x2}});
        for (int i = 1; i < 36; i++) {
            // Tiers of 1..7 moves, then the top row (tier 8). A harder tier
            // scores more and fills the meter faster: a combo climbing a
            // tier a bar reaches the second level by its fourth bar (where
            // the harder of two prompts is shown) and the full meter by its
            // sixth. A round danced well clears the first score tier
            // (15,000) even with two bars of its seven free ones given to
            // throwing an attack and dodging one, and one danced without a
            // slip stays short of the second (45,000).
            const int tier = i <= 28 ? (i <= 1 ? 1 : i <= 3 ? 2 : i <= 6 ? 3 : i <= 10 ? 4 : i <= 15 ? 5 : i <= 21 ? 6 : 7) : 8;
            sd_move m{2 * (tier + 1), 300 * tier + 10 * (i % 4), tier, {}};
            m.steps = distinct_steps(static_cast<std::uint32_t>(i) * 7919u, 2 + tier / 2, FACES[i % 4], out);
            out.push_back(std::move(m));
        }
        return out;
    }();
    return moves;
}

const std::vector<sd_move> &sd_moveset(int dancer)
{
    static const std::vector<std::vector<sd_move>> sets = [] {
        std::vector<std::vector<sd_move>> all;
        for (int d = 0; d < SD_DANCERS; d++) {
            std::vector<sd_move> set;
            for (int k = 0; k < 12; k++) {
                // Three routes of four steps: the hidden one (code 50), A (60)
                // and B (70); a later step of a route is longer and worth
                // more. A is the richest route and B the middle one: a CPU
                // dancer well on its way to its aim dances B, so a player who
                // dances A wins a solo turn against it.
                const int route = k / 4, rank = route == 1 ? 2 : route == 2 ? 1 : 0, r = rank * 4 + k % 4;
                sd_move m{2 + k % 4 + rank, 300 + 40 * r + d, r / 3 + 1, {}};
                m.steps = distinct_steps(static_cast<std::uint32_t>(d * 12 + k) * 104729u + 1, 3 + k % 4,
                                         FACES[(d + k) % 4], set);
                set.push_back(std::move(m));
            }
            all.push_back(std::move(set));
        }
        return all;
    }();
    return sets[static_cast<std::size_t>(dancer < 0 || dancer >= SD_DANCERS ? 0 : dancer)];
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
    m->version3 = i == 1;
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
