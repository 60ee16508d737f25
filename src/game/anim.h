// A dancer's clips: the console's animation archive decoded into per-channel
// value arrays, their samplers, and the dancer-record look-ups posing needs.
#pragma once

#include <cstddef>
#include <cstdint>


constexpr int VELK_ANIM_CLIPS = 128;
constexpr int VELK_ANIM_EVENTS = 32;

// One channel: its values (value 0 is the initial one) inside the clip's pool.
struct velk_anim_channel {
    std::int16_t initial;
    std::int32_t *values;
    std::int32_t count;
};

// A value track of a glTF clip (translation, scale or a further channel).
struct velk_anim_track {
    std::int32_t *values;
    std::int32_t count;
};

struct velk_anim_event {
    std::int16_t kind; // 1 command (switch number), 2 sound cue, 16 attack event
    std::int16_t frame;
    std::int16_t arg;
};

// Every values pointer of a clip points into its pool, which the clip owns
// with its channel and track arrays.
struct velk_anim_clip {
    std::uint16_t frames;
    std::uint8_t speed;
    std::uint8_t node_count;
    std::uint8_t node_ids[128];
    std::int32_t channel_count; // 3 + 3 x node count
    velk_anim_channel *channels;
    velk_anim_track *trs;       // glTF clips: 6 a node position (tx, ty, tz, sx, sy, sz), or null
    velk_anim_track *extra;     // further glTF tracks (morph weights), or null
    std::int32_t extra_count;
    std::int32_t *pool;
    std::uint8_t event_count;
    velk_anim_event events[VELK_ANIM_EVENTS];
    std::uint8_t flag2;
    std::uint16_t wrap;
    std::uint8_t no_wrap;
    std::int16_t list[16]; // list[0]: min(n, 16); then the list values
};

struct velk_anim {
    const std::uint8_t *data; // not owned; needed only during the load
    std::size_t length;
    std::int32_t clip_count;
    velk_anim_clip clips[VELK_ANIM_CLIPS];
};

// Zeroes the record and decodes every clip; 1 when at least one loaded.
int velk_anim_load(velk_anim *anim, const void *data, std::size_t length);
// Frees every clip's arrays and zeroes the record; null is ignored.
void velk_anim_free(velk_anim *anim);

// Samplers: value index min(frame, count - 1); a missing channel or a
// negative index gives the default (0; 4096 for scale).
void velk_anim_root(const velk_anim_clip *clip, int frame, std::int32_t out[3]);
void velk_anim_group_euler(const velk_anim_clip *clip, int group, int frame, std::int16_t out[3]);
// The angles of the first channel group of that node id: 1, or 0 without one.
int velk_anim_node_euler(const velk_anim_clip *clip, int node_id, int frame, std::int16_t out[3]);
// A glTF clip's translation and scale of that node id: 1, or 0 without them.
int velk_anim_node_trs(const velk_anim_clip *clip, int node_id, int frame, std::int32_t translation[3],
                       std::int32_t scale[3]);
// Whether going from frame a to frame b passes the clip's loop point.
int velk_clip_wrapped(const velk_anim_clip *clip, int a, int b);
// Whether a clip's position that went from `from` to `to` began a new pass
// through the clip (a loop's wrap or a restart): it went back at least half
// the way to the start. A shorter step back is the clip's timing keys running
// the dance backward, within the same pass.
int velk_clip_new_pass(float from, float to);

// The dancer record's scale (131 for an unknown code).
int velk_char_scale(const char *code);
// The dancer's node map (30 entries), or null and 0.
const std::int8_t *velk_char_node_map(const char *code, int *count);

// A dancer clip slot, 0..83: slot n is clip n of a glTF dancer's clips.
using velk_clip_slot = std::int32_t;
constexpr int VELK_CLIP_SLOTS = 84;
constexpr velk_clip_slot VELK_CLIP_WAIT = 60;
// The slot's label ("WAIT" for 60), or null outside 0..83.
const char *velk_dancer_clip_label(int slot);
// The slot a name selects ("clip7", "clip07_jump", a label in any case), or -1.
int velk_dancer_clip_slot(const char *name);
