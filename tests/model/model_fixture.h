// Helpers of the model tests: the sample disc's archives through the asset
// store, and the design each model, clip set and stage was written from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/assets.h"
#include "game/content.h"
#include "model/mesh.h"
#include "model/scene.h"
#include "sampledisc/design.h"
#include "sampledisc/manifest_fixture.h"
#include "util/mem.h"

namespace mdt {

// A zeroed model record freed with its buffers at the end of the scope.
struct mesh_holder {
    velk_mesh *m;
    mesh_holder() : m(static_cast<velk_mesh *>(velk_calloc(1, sizeof(velk_mesh)))) {}
    ~mesh_holder()
    {
        velk_mesh_free(m);
        velk_free(m);
    }
    mesh_holder(const mesh_holder &) = delete;
    mesh_holder &operator=(const mesh_holder &) = delete;
};

// The asset store on the sample disc's tree, opened once.
inline velk_assets *store()
{
    static velk_assets *s = velk_assets_open(sdt::tree().c_str());
    return s;
}

inline velk_archive *archive(const std::string &path)
{
    velk_archive *a = velk_assets_archive(store(), path.c_str());
    EXPECT_NE(a, nullptr) << path;
    return a;
}

// A copy of an archive entry's bytes.
inline std::vector<std::uint8_t> entry(const std::string &path, int index)
{
    std::size_t size = 0;
    const unsigned char *p = velk_archive_raw(archive(path), index, &size);
    EXPECT_NE(p, nullptr) << path << " entry " << index;
    return p ? std::vector<std::uint8_t>(p, p + size) : std::vector<std::uint8_t>();
}

// The design of a model archive's entry: its stage (or -1) or its dancer and
// costume, and whether it is the companion that dancer brings along.
struct model_source {
    int stage = -1, dancer = -1, costume = 0;
    bool companion = false;
};

inline model_source source_of(const std::string &path, int entry = 0)
{
    model_source s;
    for (int i = 0; i < SD_STAGES; i++)
        if (sd_stage_path(i) == path)
            s.stage = i;
    for (int d = 0; d < SD_DANCERS; d++)
        for (int c = 0; c < 2; c++)
            if (sd_dancer_mesh_path(d, c) == path) {
                s.dancer = d;
                s.costume = c;
                s.companion = d == SD_COMPANION_DANCER && entry == 2;
            }
    return s;
}

inline sd_model design_of(const model_source &s)
{
    return s.stage >= 0 ? sd_stage_model(s.stage) : s.companion ? sd_companion_model() : sd_dancer_model(s.dancer, s.costume);
}

// Content made by hand: a fresh staging record, stages and dancers by code,
// then published.
inline velk_content *content_begin()
{
    velk_content_staging_reset();
    return velk_content_staging();
}

inline velk_stage_rec *add_stage(const char *code)
{
    velk_content *c = velk_content_staging();
    velk_stage_rec *s = &c->stages[c->stage_count];
    s->index = c->stage_count++;
    std::snprintf(s->code, sizeof s->code, "%s", code);
    return s;
}

inline velk_character_rec *add_dancer(int slot, const char *code)
{
    velk_character_rec *d = &velk_content_staging()->dancers[slot];
    d->id = slot;
    std::snprintf(d->code, sizeof d->code, "%s", code);
    d->scale = 4096;
    return d;
}

// A scene record on the heap (it is large), set up and freed.
struct scene_holder {
    velk_scene *s;
    scene_holder() : s(static_cast<velk_scene *>(velk_calloc(1, sizeof(velk_scene)))) { velk_scene_init(s); }
    ~scene_holder()
    {
        velk_scene_free(s);
        velk_free(s);
    }
    scene_holder(const scene_holder &) = delete;
    scene_holder &operator=(const scene_holder &) = delete;
};

} // namespace mdt
