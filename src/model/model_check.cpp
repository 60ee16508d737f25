// The model check: which of a glTF dancer's 84 clip slots have an animation
// of their own, which play a stand-in, and which animations nothing plays.
#include "model/model_check.h"

#include <cmath>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codec/le_bytes.h"
#include "codec/vdat.h"
#include "model/gltf_head.h"
#include "model/gltf_dancer.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/refusal.h"

namespace {

enum slot_state { NOT_OWN = 0, OWN = 1, ROW = 2 };

struct reporter {
    velk_finding_fn fn;
    void *user;

    void say(int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)))
    {
        if (!fn)
            return;
        char text[VELK_MODEL_FINDING_TEXT];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        fn(user, level, text);
    }
};

// The slot a row names: a whole number (any base the table reader reads),
// else a slot label; -1 when it names none.
int row_slot(const char *text)
{
    std::int64_t v = 0;
    if (vdat_number(text, std::strlen(text), 0, &v))
        return v >= 0 && v < VELK_CLIP_SLOTS ? static_cast<int>(v) : -1;
    return velk_dancer_clip_slot(text);
}

// The last animation of that name, -1 when none.
int anim_named(const velk_gltf *g, const char *name)
{
    int found = -1;
    for (int a = 0; a < g->anim_count; a++)
        if (std::strcmp(g->anims[a].name, name) == 0)
            found = a;
    return found;
}

// The disc's dancers stand about this tall in a battle (their heads' height
// in the engine's units); a dancer a quarter of it or four times it is out
// of sight or out of the picture.
constexpr int NORMAL_HEIGHT = 782;
constexpr int OWN_SCALE = 131; // a custom dancer of its own's scale

// What the built dancer spans at rest along x, y (its height) and z (its
// drawn corners, the joints in their rest places), in the builder's units;
// 0 each without faces.
void rest_extents(const velk_mesh *mesh, float extent[3])
{
    extent[0] = extent[1] = extent[2] = 0.0f;
    const int count = velk_mesh_pose_count(mesh);
    velk_mat4 *poses = count > 0 ? static_cast<velk_mat4 *>(velk_alloc(sizeof(velk_mat4) * count)) : nullptr;
    if (!poses)
        return;
    for (int n = 0; n < mesh->node_count; n++)
        poses[n] = mesh->nodes[n].rest;
    velk_mesh_blend_poses(mesh, poses);
    float lo[3] = {}, hi[3] = {};
    bool any = false;
    for (int i = 0; i < mesh->tri_count; i++) {
        const velk_gltf_face &f = mesh->tris[i];
        if (f.skip & 1)
            continue;
        for (int c = 0; c < 3; c++) {
            const velk_vec3 p = velk_mesh_corner_point(mesh, poses, f.corner_pose[c], f.pos[c][0], f.pos[c][1], f.pos[c][2]);
            const float at[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; a++) {
                lo[a] = any ? std::fmin(lo[a], at[a]) : at[a];
                hi[a] = any ? std::fmax(hi[a], at[a]) : at[a];
            }
            any = true;
        }
    }
    velk_free(poses);
    for (int a = 0; a < 3; a++)
        extent[a] = hi[a] - lo[a];
}

// The unit that gives a dancer `height` units tall at `unit` the disc's
// dancers' height, to two figures.
double fitting_unit(double unit, double height)
{
    const double want = unit * NORMAL_HEIGHT / height;
    const double step = std::pow(10.0, std::floor(std::log10(want)) - 1.0);
    return std::round(want / step) * step;
}

// Says how tall the dancer stands in a battle, and which unit gives it a
// normal height when it is too small or too large to see.
// Reads the model whole; a refusal is said with the reader's message cut to
// `room` characters with its NUL.
bool read_model(reporter &r, const char *path, velk_gltf *g, std::size_t room)
{
    blob file{};
    if (!blob_read_file(&file, path)) {
        r.say(3, "%s: cannot be read", path);
        return false;
    }
    char message[VELK_GLTF_NOTE] = "";
    const int read = velk_gltf_read(g, file.data, file.length, message, room < sizeof message ? room : sizeof message);
    blob_free(&file);
    if (!read)
        r.say(3, "%s: %s", path, message);
    return read != 0;
}

// While the model is read and built, what the game's loaders would log of it
// (the reader's notes, the builder's warnings) becomes the check's findings.
struct said_as_findings {
    reporter *r;
    const char *path;
    velk_refusal_sink outer;

    static void refused(void *user, const velk_refusal *f)
    {
        const auto *s = static_cast<said_as_findings *>(user);
        s->r->say(f->level >= VELK_LOG_ERROR ? 3 : f->level == VELK_LOG_WARN ? 2 : 1, "%s: %s", s->path, f->text);
    }
    static void opened(void *user, const char *file)
    {
        const auto *s = static_cast<said_as_findings *>(user);
        if (s->outer.opened)
            s->outer.opened(s->outer.user, file);
    }
    said_as_findings(reporter *rep, const char *model) : r(rep), path(model)
    {
        outer = velk_refusal_set_sink(velk_refusal_sink{refused, opened, this});
    }
    ~said_as_findings() { velk_refusal_set_sink(outer); }
    said_as_findings(const said_as_findings &) = delete;
    said_as_findings &operator=(const said_as_findings &) = delete;
};

} // namespace

int velk_model_check(const char *path, const velk_clip_row *rows, int row_count, const velk_model_stand *stand,
                     velk_finding_fn report, void *user, int *slots_out)
{
    reporter r{report, user};
    if (slots_out)
        *slots_out = 0;
    if (!path)
        path = "";
    velk_gltf g{};
    char message[VELK_GLTF_NOTE] = "";
    said_as_findings loader_says(&r, path);
    if (!read_model(r, path, &g, sizeof message))
        return 0;
    velk_gltf_say_notes(&g);

    const float unit = stand && stand->unit > 0.0f ? stand->unit : 1.0f;
    const bool scale_given = stand && stand->scale_given && stand->scale > 0;
    const int scale = scale_given ? stand->scale : OWN_SCALE;
    int ok = 1;
    std::int32_t slots[VELK_CLIP_SLOTS];
    std::uint8_t state[VELK_CLIP_SLOTS];
    for (int s = 0; s < VELK_CLIP_SLOTS; s++) {
        slots[s] = -1;
        state[s] = NOT_OWN;
    }
    for (int a = 0; a < g.anim_count; a++) {
        const int s = velk_dancer_clip_slot(g.anims[a].name);
        if (s >= 0 && state[s] == NOT_OWN) {
            state[s] = OWN;
            slots[s] = a;
        }
    }
    for (int i = 0; rows && i < row_count; i++) {
        char slot_text[32], anim_text[32];
        std::snprintf(slot_text, sizeof slot_text, "%s", rows[i].slot);
        std::snprintf(anim_text, sizeof anim_text, "%s", rows[i].anim);
        const int s = row_slot(slot_text);
        const int a = anim_named(&g, anim_text);
        if (s < 0) {
            r.say(3, "[clips] %s: not a clip slot (0 .. 83 or a label)", slot_text);
            ok = 0;
        } else if (a < 0) {
            r.say(3, "[clips] %s: the model has no animation named %s", slot_text, anim_text);
            ok = 0;
        } else {
            slots[s] = a;
            state[s] = ROW;
        }
    }

    // The dancer is built as the engine builds it, from the completed map.
    velk_dancer_gltf_opts *opts = static_cast<velk_dancer_gltf_opts *>(velk_calloc(1, sizeof *opts));
    velk_mesh *mesh = static_cast<velk_mesh *>(velk_calloc(1, sizeof *mesh));
    velk_anim *anim = static_cast<velk_anim *>(velk_calloc(1, sizeof *anim));
    int built = 0;
    if (opts && mesh && anim) {
        velk_dancer_gltf_slots(&g, slots);
        std::memcpy(opts->slots, slots, sizeof slots);
        opts->scale = unit;
        opts->head_joint = stand ? stand->head_joint : nullptr;
        built = velk_dancer_from_gltf(mesh, anim, &g, opts, message, sizeof message);
    } else {
        std::snprintf(message, sizeof message, "out of memory");
    }
    if (!built) {
        r.say(3, "%s: %s", path, message);
        velk_free(opts);
        velk_free(mesh);
        velk_free(anim);
        velk_gltf_free(&g);
        return 0;
    }
    r.say(1, "%s: %d joints, %d triangles, %d skins, %d animations", path, mesh->node_count, mesh->tri_count,
          g.skin_count, g.anim_count);
    const char *head = g.nodes[mesh->head_source].name[0] ? g.nodes[mesh->head_source].name : "(no name)";
    if (stand && stand->head_joint && stand->head_joint[0] && std::strcmp(stand->head_joint, head) != 0)
        r.say(2, "%s: [dancer] head_joint %s: the model has no joint of that name: the head is joint %s", path,
              stand->head_joint, head);
    else if (stand && stand->head_joint && stand->head_joint[0])
        r.say(1, "%s: the head is joint %s, as [dancer] head_joint names it", path, head);
    else
        r.say(1, "%s: the head is joint %s, found by its name ([dancer] head_joint = NAME picks another)", path, head);
    char said[VELK_MODEL_FINDING_TEXT];
    if (const int level = velk_model_height_finding(mesh, path, unit, scale, scale_given, said, sizeof said))
        r.say(level, "%s", said);

    int unused = 0;
    for (int a = 0; a < g.anim_count; a++) {
        bool played = false;
        for (int s = 0; s < VELK_CLIP_SLOTS && !played; s++)
            played = state[s] != NOT_OWN && slots[s] == a;
        if (!played) {
            r.say(2, "animation %s: no slot plays it by its name (name it after a slot, or give it a [clips] row)",
                  g.anims[a].name);
            unused++;
        }
    }
    int own = 0;
    for (int s = 0; s < VELK_CLIP_SLOTS; s++) {
        own += state[s] != NOT_OWN;
        const char *label = velk_dancer_clip_label(s);
        const char *how = state[s] == OWN ? "its own:" : state[s] == ROW ? "[clips]: " : "stand-in:";
        const char *plays = slots[s] >= 0 && slots[s] < g.anim_count ? g.anims[slots[s]].name : "(none)";
        r.say(1, "  slot %2d %-10s %s %s", s, label ? label : "", how, plays);
    }
    if (g.anim_count == 0)
        r.say(2, "%s: no animations: the dancer stands in its rest pose", path);
    else if (state[VELK_CLIP_WAIT] == NOT_OWN)
        r.say(2, "%s: no idle (WAIT): the first animation stands in for every slot without its own", path);
    r.say(own == VELK_CLIP_SLOTS ? 1 : 2,
          "%s: %d of %d clip slots have an animation of their own, %d play a stand-in; %d animations unused", path,
          own, VELK_CLIP_SLOTS, VELK_CLIP_SLOTS - own, unused);
    if (slots_out)
        *slots_out = own;

    velk_mesh_free(mesh);
    velk_anim_free(anim);
    velk_free(opts);
    velk_free(mesh);
    velk_free(anim);
    velk_gltf_free(&g);
    return ok;
}

int velk_model_height_finding(const velk_mesh *mesh, const char *path, float unit, int scale, bool scale_given,
                              char *out, std::size_t size)
{
    if (scale <= 0) {
        scale = OWN_SCALE;
        scale_given = false;
    }
    float extent[3];
    rest_extents(mesh, extent);
    const double height = static_cast<double>(extent[1]) * scale / 4096.0;
    const double depth = static_cast<double>(extent[2]) * scale / 4096.0;
    char how[96];
    std::snprintf(how, sizeof how, "unit %g, %sscale %d", static_cast<double>(unit),
                  scale_given ? "" : "a dancer of its own's ", scale);
    // Far deeper along z than tall along y: an export whose up is +Z, which
    // the battle shows lying on the floor; its height is its depth.
    if (depth > 2.0 * height && std::isfinite(depth)) {
        const bool fits = depth >= NORMAL_HEIGHT / 4.0 && depth <= NORMAL_HEIGHT * 4.0;
        char then[96];
        if (fits)
            std::snprintf(then, sizeof then, "it then stands %.0f units tall", depth);
        else
            std::snprintf(then, sizeof then, "then [dancer] unit = %.6g gives the disc's dancers' height",
                          fitting_unit(unit, depth));
        std::snprintf(out, size,
                      "%s: lies on its side in a battle (%s): %.3g units long along z and %.3g tall, as a model "
                      "exported with +Z up: re-export it with +Y up; %s",
                      path, how, depth, height, then);
        return 2;
    }
    if (!(height > 0.0) || !std::isfinite(height))
        return 0;
    const bool small = height < NORMAL_HEIGHT / 4.0, large = height > NORMAL_HEIGHT * 4.0;
    if (!small && !large) {
        std::snprintf(out, size, "%s: stands %.0f units tall in a battle (%s); the disc's dancers stand about %d",
                      path, height, how, NORMAL_HEIGHT);
        return 1;
    }
    const double want = fitting_unit(unit, height);
    std::snprintf(out, size,
                  "%s: stands %.4g units tall in a battle (%s), too %s to see; the disc's dancers stand about %d: "
                  "[dancer] unit = %.6g gives that height",
                  path, height, how, small ? "small" : "large", NORMAL_HEIGHT, want);
    return 2;
}

int velk_model_check_head(const char *path, char *why, std::size_t size)
{
    // The header and the JSON chunk are read, never the body's data.
    // Only a file: a named pipe or a device of a mod's is refused unopened.
    const char *kind = nullptr;
    FILE *f = path ? velk_fopen_file(path, &kind) : nullptr;
    if (!f) {
        if (kind)
            std::snprintf(why, size, "is %s, not a file", kind);
        else
            std::snprintf(why, size, "cannot be read");
        return 0;
    }
    unsigned char head[20] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    const std::uint32_t json = got == sizeof head ? velk_le32(head + 12) : 0;
    constexpr std::uint32_t MAX_JSON = 64u << 20;
    std::size_t length = got;
    unsigned char *data = static_cast<unsigned char *>(velk_alloc(sizeof head + (json <= MAX_JSON ? json : 0)));
    if (data) {
        std::memcpy(data, head, got);
        if (json <= MAX_JSON)
            length += std::fread(data + got, 1, json, f);
    }
    std::fclose(f);
    const int ok = data && velk_gltf_check_head(data, length, why, size);
    if (!data)
        std::snprintf(why, size, "out of memory");
    velk_free(data);
    return ok;
}
