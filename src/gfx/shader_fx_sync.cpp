// Shader effects: the once-a-frame hand-over of the chosen effects to the
// attached back end (GLSL texts to OpenGL, SPIR-V builds to Vulkan).
#include <cstdio>
#include <cstring>

#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk.h"
#include "gfx/shader_fx_local.h"
#include "util/log.h"

// Compares the attached back end and the change counter with what was last synchronised, and hands
// both slots over again only when one of them differs; the effect clock goes out on each call that
// has a usable back end. Slot 0 is the scene effect and slot 1 the screen effect. Forgetting the
// back end makes the next sync treat whatever is attached as new, even at the same address, so
// full stages are sent instead of values alone.
void velk_shaders_forget_backend() { g_shaders.backend = nullptr; }

// The slot stores indices into each parameter's value list, not the values: index 2 in a list of
// 0.5, 1.0, 1.5 gives 1.5. Entries past param_count become 0.
static void values_of(int slot, const velk_shader_def *d, float *out)
{
    for (int i = 0; i < VELK_SHADER_PARAMS; i++)
        out[i] = i < d->param_count ? d->params[i].values[g_shaders.slots[slot].values[i]] : 0.0f;
}

static void sync_slot(int slot, velk_gl *gl, velk_vk *vk, int same)
{
    velk_shader_slot *s = &g_shaders.slots[slot];
    const velk_shader_def *d = s->chosen >= 0 && s->chosen < g_shaders.count ? &g_shaders.defs[s->chosen] : nullptr;
    int usable = d != nullptr;
    // Under Vulkan one built stage is enough. Without any, the slot is switched off but the choice
    // stays, so OpenGL can still run it later.
    if (usable && !gl)
        usable = d->spirv[0] || d->spirv[1] || d->spirv[2];
    float values[VELK_SHADER_PARAMS] = {};
    if (d)
        values_of(slot, d, values);
    int on = gl ? (slot ? velk_gl_screen_effect_on(gl) : velk_gl_effect_on(gl))
                : (slot ? velk_vk_screen_effect_on(vk) : velk_vk_effect_on(vk));
    // With the same definition already running on the same back end, new values suffice and the
    // stages are not set again.
    if (usable && same && on && s->sent == s->chosen) {
        int n = d->param_count;
        if (gl)
            (slot ? velk_gl_set_screen_effect_params : velk_gl_set_effect_params)(gl, values, n);
        else
            (slot ? velk_vk_set_screen_effect_params : velk_vk_set_effect_params)(vk, values, n);
        return;
    }
    char err[600] = "";
    int ok;
    if (gl) {
        velk_shader_stages st{};
        if (usable) {
            st.shade = d->glsl[VELK_SHADER_SHADE];
            st.post = d->glsl[VELK_SHADER_POST];
            st.screen = d->glsl[VELK_SHADER_SCREEN];
            st.param_count = d->param_count;
            for (int i = 0; i < d->param_count; i++)
                st.param_ids[i] = d->params[i].id;
            std::memcpy(st.values, values, sizeof values);
        }
        ok = (slot ? velk_gl_set_screen_effect : velk_gl_set_effect)(gl, usable ? &st : nullptr, err, sizeof err);
    } else {
        velk_shader_builds b{};
        if (usable) {
            b.shade = d->spirv[VELK_SHADER_SHADE];
            b.post = d->spirv[VELK_SHADER_POST];
            b.screen = d->spirv[VELK_SHADER_SCREEN];
            b.shade_words = d->spirv_words[VELK_SHADER_SHADE];
            b.post_words = d->spirv_words[VELK_SHADER_POST];
            b.screen_words = d->spirv_words[VELK_SHADER_SCREEN];
            b.param_count = d->param_count;
            std::memcpy(b.values, values, sizeof values);
        }
        ok = (slot ? velk_vk_set_screen_effect : velk_vk_set_effect)(vk, usable ? &b : nullptr, err, sizeof err);
    }
    if (ok) {
        // An effect switched off is recorded as -1, which never equals a valid choice, so the next
        // usable one takes the full path.
        s->sent = usable ? s->chosen : -1;
        if (usable)
            std::printf("shaders: %s on (%s shader)\n", d->file, slot ? "screen" : "scene");
        else if (d)
            std::printf("shaders: %s has no Vulkan build (tools/vk_effect): off under Vulkan\n", d->file);
        return;
    }
    // The compiler's complaint on one line.
    for (char *c = err; *c; c++)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    velk_log_at(VELK_LOG_ERROR, "shaders: %s: %s\n", d ? d->file : "?", err);
    // A refused effect loses its choice, so later syncs pass null for this slot until something is
    // chosen again.
    s->chosen = -1;
    std::memset(s->values, 0, sizeof s->values);
    s->sent = -1;
}

void velk_shaders_sync(velk_gl *gl, velk_vk *vk, double seconds)
{
    if (gl && velk_gl_is_es2(gl)) {
        g_shaders.runnable = 0;
        g_shaders.es2 = 1;
        g_shaders.vulkan_only = 0;
        // Forgotten so that a later usable back end gets a full hand-over.
        g_shaders.backend = nullptr;
        return;
    }
    g_shaders.es2 = 0;
    const void *b = gl ? static_cast<const void *>(gl) : static_cast<const void *>(vk);
    g_shaders.vulkan_only = !gl && vk;
    g_shaders.runnable = b != nullptr;
    if (!b) {
        g_shaders.backend = nullptr;
        return;
    }
    if (b != g_shaders.backend || g_shaders.changes != g_shaders.synced) {
        // Must be taken before the stored pointer is overwritten, or it would always be 1.
        int same = b == g_shaders.backend;
        g_shaders.backend = b;
        // Marked before the slots run, so a failing effect is not retried every frame.
        g_shaders.synced = g_shaders.changes;
        sync_slot(0, gl, vk, same);
        sync_slot(1, gl, vk, same);
    }
    if (gl)
        velk_gl_set_time(gl, static_cast<float>(seconds));
    else
        velk_vk_set_time(vk, static_cast<float>(seconds));
}
