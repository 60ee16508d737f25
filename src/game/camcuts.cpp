// Camera cuts: reading a list of cut blocks, a cut's keys into the
// director's view, and the built-in generic and intro cuts made from a
// table of arcs and straight runs.
#include <cmath>
#include <cstring>
#include <vector>

#include "codec/le_bytes.h"
#include "game/camdir.h"

namespace {

struct arc_row {
    int a0, a1, r0, r1, y0, y1, target_y, keys, straight;
};

const arc_row GENERIC[21] = {
    {-384, 384, 3000, 3000, -700, -700, -350, 120, 0},   {768, 256, 2200, 2400, -300, -400, -400, 120, 0},
    {-1280, -640, 4200, 3800, -1500, -1200, -300, 150, 0}, {512, 1152, 3400, 3400, -200, -250, -450, 120, 0},
    {0, 0, 5500, 2200, -500, -350, -400, 90, 0},         {768, 640, 5200, 2400, -900, -450, -400, 90, 0},
    {-768, -640, 5200, 2400, -900, -450, -400, 90, 0},   {2048, 1920, 4800, 2600, -600, -500, -400, 120, 0},
    {128, 64, 1800, 4800, -150, -600, -350, 120, 0},     {-128, -64, 1800, 4800, -2200, -2600, -300, 150, 0},
    {1024, 896, 1600, 4200, -300, -900, -400, 120, 0},   {-1024, -896, 1600, 4200, -300, -900, -400, 120, 0},
    {0, 128, 3000, 3200, -100, -2500, -400, 150, 0},     {512, 512, 2800, 3000, -2600, -300, -400, 150, 0},
    {-512, -768, 3200, 3400, -150, -2200, -350, 150, 0}, {1536, 1280, 3000, 3000, -2400, -500, -400, 150, 0},
    {-2400, 2400, 3200, 3200, -500, -500, -400, 180, 1}, {2400, -2400, 2600, 2600, -900, -900, -400, 180, 1},
    {0, 1024, 1400, 1400, -3200, -3200, -200, 240, 0},   {2048, 1024, 1500, 1600, -3000, -2800, -200, 240, 0},
    {-512, 256, 1600, 1500, -120, -120, -450, 60, 0},
};
const arc_row INTRO = {1280, 0, 6500, 3600, -2600, -900, -400, 180, 0};

constexpr double TURN = 6.283185307179586;

std::int16_t clamp16(double v)
{
    const long r = std::lround(v);
    return static_cast<std::int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

void put16(std::vector<std::uint8_t> *out, int v)
{
    out->push_back(static_cast<std::uint8_t>(v & 0xFF));
    out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// One block: its length word, then the cut (six values a key).
void build_row(std::vector<std::uint8_t> *out, const arc_row &r)
{
    const std::uint32_t length = 4 + 12u * static_cast<std::uint32_t>(r.keys);
    for (int b = 0; b < 4; b++)
        out->push_back(static_cast<std::uint8_t>(length >> (8 * b)));
    put16(out, r.keys);
    put16(out, 0x4000);
    for (int j = 0; j < r.keys; j++) {
        const double d = r.keys > 1 ? static_cast<double>(j) / (r.keys - 1) : 0.0;
        const double s = r.keys > 1 ? d * d * (3.0 - 2.0 * d) : 0.0;
        const double a = r.a0 + (r.a1 - r.a0) * s;
        const double rad = r.r0 + (r.r1 - r.r0) * s;
        const double y = r.y0 + (r.y1 - r.y0) * s;
        const double ex = r.straight ? a : std::sin(a * TURN / 4096.0) * rad;
        const double ez = r.straight ? r.r0 : std::cos(a * TURN / 4096.0) * rad;
        for (double v : {ex, y, ez, 0.0, static_cast<double>(r.target_y), 0.0})
            put16(out, clamp16(v));
    }
}

const std::vector<std::uint8_t> &generic_list()
{
    static const std::vector<std::uint8_t> list = [] {
        std::vector<std::uint8_t> out;
        for (const arc_row &r : GENERIC)
            build_row(&out, r);
        out.insert(out.end(), 4, 0);
        return out;
    }();
    return list;
}

const std::vector<std::uint8_t> &intro_list()
{
    static const std::vector<std::uint8_t> list = [] {
        std::vector<std::uint8_t> out;
        build_row(&out, INTRO);
        out.insert(out.end(), 4, 0);
        return out;
    }();
    return list;
}

} // namespace

int velk_camcuts_read(const void *data, std::size_t size, velk_camcut *out, int max)
{
    const auto *d = static_cast<const std::uint8_t *>(data);
    int n = 0;
    std::size_t off = 0;
    while (d && out && n < max && n < VELK_CAMCUTS && off + 4 <= size) {
        const std::uint32_t length = velk_le32(d + off);
        if (length <= 3 || length > size - off - 4)
            break;
        out[n].data = d + off + 4;
        out[n].size = length;
        n++;
        off += 4 + (length & ~3u);
    }
    return n;
}

const std::uint8_t *velk_camcuts_generic(std::size_t *size)
{
    if (size)
        *size = generic_list().size();
    return generic_list().data();
}

const std::uint8_t *velk_camcuts_intro(std::size_t *size)
{
    if (size)
        *size = intro_list().size();
    return intro_list().data();
}

int velk_camcut_keys(const velk_camcut *cut)
{
    return cut && cut->data && cut->size >= 4 ? velk_le16(cut->data) : 0;
}

int velk_camdir_path_fetch(velk_camdir *camdir, const velk_camcut *cut, int key)
{
    if (!camdir || !cut || !cut->data || cut->size < 4 || key < 0 || key >= velk_camcut_keys(cut))
        return 0;
    const std::uint8_t *c = cut->data;
    const int flags = velk_le16(c + 2);
    const int form = flags >> 14;
    static const int VALUES[4] = {3, 6, 4, 7};
    const bool shared = !(flags & 0x4000);
    const std::size_t first = shared ? 10 : 4;
    const std::size_t at = first + static_cast<std::size_t>(key) * 2 * VALUES[form];
    if (at + 2u * VALUES[form] > cut->size)
        return 0;
    const std::uint8_t *k = c + at;
    for (int i = 0; i < 3; i++)
        camdir->eye[i] = velk_le16_signed(k + 2 * i);
    if (shared) {
        for (int i = 0; i < 3; i++)
            camdir->target[i] = velk_le16_signed(c + 4 + 2 * i);
    } else {
        for (int i = 0; i < 3; i++)
            camdir->target[i] = velk_le16_signed(k + 6 + 2 * i);
    }
    camdir->roll = form == 2 ? velk_le16_signed(k + 6) : form == 3 ? velk_le16_signed(k + 12) : 0;
    const int distance = flags & 0xFFF;
    camdir->distance = distance ? distance : 384;
    return 1;
}
