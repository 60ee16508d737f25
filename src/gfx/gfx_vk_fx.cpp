// The Vulkan back end's shader effects: a scene effect's shade stage (its
// own pipelines beside the plain ones) and post stage, and a screen effect,
// installed from their SPIR-V builds.
#include <cstdio>
#include <cstring>

#include "gfx/gfx_vk_local.h"
#include "gfx/shader_fx.h"

// "the <stage> stage is not SPIR-V", or an empty text for a null stage.
static void set_err(char *err, int size, const char *stage)
{
    if (err && size > 0) {
        if (stage)
            std::snprintf(err, static_cast<std::size_t>(size), "the %s stage is not SPIR-V", stage);
        else
            err[0] = 0;
    }
}

static void fx_free(velk_vk *vk)
{
    // Work already submitted may still use these pipelines and modules, so the wait comes before
    // anything is destroyed.
    vk_wait_all(vk);
    // The [2][2][VK_SLOTS] array lies contiguous in memory, so its first element and a count of 4
    // * 6 = 24 cover it whole.
    vk_pipelines_drop(vk, &vk->fx_poly[0][0][0], 4 * VK_SLOTS);
    vk_pipelines_drop(vk, &vk->fx_mesh[0][0][0], 4 * VK_SLOTS);
    // present_prepare builds this pipeline only when it is null, so one left here would keep
    // drawing with the old module.
    vk_pipelines_drop(vk, &vk->post_pipe, 1);
    VkShaderModule *mods[2] = {&vk->fx_shade, &vk->fx_post};
    for (VkShaderModule *m : mods) {
        if (*m)
            vk->f.vkDestroyShaderModule(vk->device, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
    // A count of 0 also turns later parameter updates into no-ops, since copy_values stops at the
    // count.
    vk->fx_count = 0;
    vk->frame.scene_effect = 0;
}

static void screen_free(velk_vk *vk)
{
    vk_wait_all(vk);
    vk_pipelines_drop(vk, &vk->screen_pipe, 1);
    if (vk->fx_screen)
        vk->f.vkDestroyShaderModule(vk->device, vk->fx_screen, nullptr);
    vk->fx_screen = VK_NULL_HANDLE;
    vk->screen_count = 0;
    // The set refers to the picture's view, so it goes first; window_picture makes both again when
    // a present next needs them.
    vk_set_free(vk, &vk->screen_set);
    vk_image_free(vk, &vk->screen_pic);
}

void vk_fx_free_all(velk_vk *vk)
{
    fx_free(vk);
    screen_free(vk);
    // The upright picture serves scene and screen effects alike, so replacing just one of them
    // leaves it alone.
    vk_set_free(vk, &vk->upright_set);
    vk_image_free(vk, &vk->upright);
}

// A stage's words as a module: none for 0 words, 0 for anything not SPIR-V.
static int stage_module(velk_vk *vk, const std::uint32_t *words, int count, VkShaderModule *out)
{
    *out = VK_NULL_HANDLE;
    if (count == 0 || !words)
        return 1;
    // A SPIR-V header is five words long and starts with this magic number; the words after it are
    // not checked here.
    if (count < 5 || words[0] != 0x07230203u)
        return 0;
    *out = vk_module_make(vk, words, static_cast<std::size_t>(count) * 4);
    return *out != VK_NULL_HANDLE;
}

static void take_values(float *to, std::int32_t *count, const velk_shader_builds *b)
{
    *count = b->param_count < 0 ? 0 : b->param_count > 8 ? 8 : b->param_count;
    // All eight places are written because effect_draw pushes the whole array: with a count of 3,
    // places 3 to 7 become 0.
    for (int i = 0; i < 8; i++)
        to[i] = i < *count ? b->values[i] : 0.0f;
}

int velk_vk_set_effect(velk_vk *vk, const velk_shader_builds *b, char *err, int err_size)
{
    set_err(err, err_size, nullptr);
    if (!vk)
        return 0;
    // The old effect goes before the new one is looked at, so a failed install leaves none, and
    // null or empty builds simply remove it.
    fx_free(vk);
    if (!b || (!b->shade_words && !b->post_words))
        return 1;
    if (!stage_module(vk, b->shade, b->shade_words, &vk->fx_shade)) {
        set_err(err, err_size, "shade");
        fx_free(vk);
        return 0;
    }
    if (!stage_module(vk, b->post, b->post_words, &vk->fx_post)) {
        set_err(err, err_size, "post");
        // The shade module may already be in place; freeing both avoids a half-installed effect.
        fx_free(vk);
        return 0;
    }
    take_values(vk->fx_values, &vk->fx_count, b);
    // Set for a shade stage only: a post stage alone runs at present time.
    vk->frame.scene_effect = vk->fx_shade != VK_NULL_HANDLE;
    return 1;
}

int velk_vk_set_screen_effect(velk_vk *vk, const velk_shader_builds *b, char *err, int err_size)
{
    set_err(err, err_size, nullptr);
    if (!vk)
        return 0;
    screen_free(vk);
    if (!b || !b->screen_words)
        return 1;
    // On failure the module stays null and screen_free has already run, so nothing needs undoing.
    if (!stage_module(vk, b->screen, b->screen_words, &vk->fx_screen)) {
        set_err(err, err_size, "screen");
        return 0;
    }
    take_values(vk->screen_values, &vk->screen_count, b);
    return 1;
}

static void copy_values(float *to, int count, const float *values, int n)
{
    if (!values || n <= 0)
        return;
    // With a count of 3, five values write three, and two values leave the third as it was.
    for (int i = 0; i < n && i < count; i++)
        to[i] = values[i];
}

void velk_vk_set_effect_params(velk_vk *vk, const float *values, int n)
{
    if (vk)
        copy_values(vk->fx_values, vk->fx_count, values, n);
}

void velk_vk_set_screen_effect_params(velk_vk *vk, const float *values, int n)
{
    if (vk)
        copy_values(vk->screen_values, vk->screen_count, values, n);
}

int velk_vk_effect_on(velk_vk *vk) { return vk && (vk->fx_shade || vk->fx_post); }
int velk_vk_screen_effect_on(velk_vk *vk) { return vk && vk->fx_screen; }

void velk_vk_set_time(velk_vk *vk, float seconds)
{
    if (vk)
        vk->fx_time = seconds;
}
