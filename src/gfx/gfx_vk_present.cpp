// The Vulkan back end's window: the surface and a swapchain that follows the
// window's size, vsync and quarter turns, the composition of the frame into
// the picture rectangle (a blit, or the picture stage when the picture turns
// or layers follow) with the flat and screen layers drawn at the window's
// resolution, the present queued through the submission thread, and the
// read-back of what the present shows.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/cover_vert_spv.h"
#include "gfx/gfx_vk_local.h"
#include "gfx/picture_frag_spv.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/stop.h"

int vk_present_setup(velk_vk *vk)
{
    auto &f = vk->f;
    vk->logged_mode = -1;
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkSemaphoreCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    for (vk_slot *slot : {&vk->cur, &vk->other})
        if (f.vkCreateFence(vk->device, &fi, nullptr, &slot->present_fence) != VK_SUCCESS ||
            f.vkCreateSemaphore(vk->device, &si, nullptr, &slot->acquire) != VK_SUCCESS)
            return 0;
    for (VkSemaphore &s : vk->render_done)
        if (f.vkCreateSemaphore(vk->device, &si, nullptr, &s) != VK_SUCCESS)
            return 0;
    // Without these the present composes by blit, unturned.
    vk->cover_vs = vk_module_make(vk, VELK_SPV_COVER_VERT, sizeof VELK_SPV_COVER_VERT);
    vk->picture_fs = vk_module_make(vk, VELK_SPV_PICTURE_FRAG, sizeof VELK_SPV_PICTURE_FRAG);
    return 1;
}

void vk_picture_sets_free(velk_vk *vk, VkDescriptorSet sets[2])
{
    vk_set_free(vk, &sets[0]);
    vk_set_free(vk, &sets[1]);
}

// A full-screen pipeline into a window format: no vertex input, no depth,
// no blending; null when it cannot be made.
VkPipeline vk_cover_pipeline(velk_vk *vk, VkShaderModule vs, VkShaderModule fs, VkFormat format)
{
    if (!vs || !fs)
        return VK_NULL_HANDLE;
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (int i = 0; i < 2; i++) {
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = i ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
        stages[i].module = i ? fs : vs;
        stages[i].pName = "main";
    }
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    return vk_pipeline_build(vk, stages, &input, &blend, dynamic_states, 2, format, VK_FORMAT_UNDEFINED,
                             VK_COMPARE_OP_ALWAYS);
}

static void picture_pipeline_free(velk_vk *vk)
{
    if (vk->picture_pipe)
        vk->f.vkDestroyPipeline(vk->device, vk->picture_pipe, nullptr);
    vk->picture_pipe = VK_NULL_HANDLE;
}

// The picture pipeline for a window format and the target's picture set of
// the filter; 1 when both exist. Called with no present in flight.
static int picture_ready(velk_vk *vk, int linear, VkFormat format)
{
    if (vk->picture_pipe && vk->picture_format != format)
        picture_pipeline_free(vk);
    if (!vk->picture_pipe) {
        vk->picture_pipe = vk_cover_pipeline(vk, vk->cover_vs, vk->picture_fs, format);
        vk->picture_format = format;
    }
    VkDescriptorSet &set = vk->colour_sets[linear ? 1 : 0];
    if (!set && vk->colour.view)
        set = vk_set_make_with(vk, linear ? vk->linear : vk->nearest, nullptr, nullptr, &vk->colour);
    return vk->picture_pipe && set;
}

// A rectangle of the upright W x H window turned into the image the surface
// takes (H x W for odd turns).
static VkRect2D turned_rect(int turns, int W, int H, int x, int y, int w, int h)
{
    switch (turns & 3) {
    case 1:
        return {{H - y - h, x}, {static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(w)}};
    case 2:
        return {{W - x - w, H - y - h}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
    case 3:
        return {{y, W - x - w}, {static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(w)}};
    default:
        return {{x, y}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
    }
}

static void swapchain_free(velk_vk *vk)
{
    if (!vk->swapchain)
        return;
    vk_wait_all(vk);
    for (std::uint32_t i = 0; i < vk->image_count; i++)
        if (vk->views[i])
            vk->f.vkDestroyImageView(vk->device, vk->views[i], nullptr);
    vk->f.vkDestroySwapchainKHR(vk->device, vk->swapchain, nullptr);
    vk->swapchain = VK_NULL_HANDLE;
    vk->image_count = 0;
}

void vk_present_free(velk_vk *vk)
{
    auto &f = vk->f;
    swapchain_free(vk);
    for (vk_slot *slot : {&vk->cur, &vk->other}) {
        for (int i = 0; i < 2; i++) {
            vk_buffer_free(vk, &slot->layer_vertices[i]);
            vk_buffer_free(vk, &slot->layer_indices[i]);
        }
        if (slot->acquire)
            f.vkDestroySemaphore(vk->device, slot->acquire, nullptr);
        if (slot->present_fence)
            f.vkDestroyFence(vk->device, slot->present_fence, nullptr);
    }
    for (VkSemaphore &s : vk->render_done)
        if (s)
            f.vkDestroySemaphore(vk->device, s, nullptr);
    if (vk->surface)
        f.vkDestroySurfaceKHR(vk->instance, vk->surface, nullptr);
    vk->surface = VK_NULL_HANDLE;
    picture_pipeline_free(vk);
    vk_picture_sets_free(vk, vk->colour_sets);
    vk_picture_sets_free(vk, vk->prev_sets);
    for (VkShaderModule *m : {&vk->cover_vs, &vk->picture_fs}) {
        if (*m)
            f.vkDestroyShaderModule(vk->device, *m, nullptr);
        *m = VK_NULL_HANDLE;
    }
}

int velk_vk_set_surface(velk_vk *vk, VkSurfaceKHR_T *surface, char *err, int err_size)
{
    if (!vk)
        return 0;
    swapchain_free(vk);
    if (vk->surface)
        vk->f.vkDestroySurfaceKHR(vk->instance, vk->surface, nullptr);
    vk->surface = surface;
    if (!surface)
        return 1;
    VkBool32 ok = VK_FALSE;
    if (!vk->f.vkCreateSwapchainKHR ||
        vk->f.vkGetPhysicalDeviceSurfaceSupportKHR(vk->physical, vk->family, surface, &ok) != VK_SUCCESS || !ok) {
        if (err && err_size > 0)
            snprintf(err, static_cast<std::size_t>(err_size), "%s cannot present to the window", vk->name);
        return 0;
    }
    return 1;
}

static const char *mode_name(VkPresentModeKHR m)
{
    return m == VK_PRESENT_MODE_MAILBOX_KHR ? "MAILBOX" : m == VK_PRESENT_MODE_IMMEDIATE_KHR ? "IMMEDIATE" : "FIFO";
}

// A swapchain for the window's size and vsync; 0 when none can be had (or
// the surface is 0 x 0 now).
static int swapchain_make(velk_vk *vk, int W, int H, int vsync)
{
    auto &f = vk->f;
    VkSurfaceCapabilitiesKHR caps;
    if (f.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vk->physical, vk->surface, &caps) != VK_SUCCESS)
        return 0;
    const VkSurfaceTransformFlagsKHR t = caps.currentTransform;
    const int turns = t == VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR    ? 1
                      : t == VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR ? 2
                      : t == VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR ? 3
                                                                     : 0;
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == UINT32_MAX)
        extent = {static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)};
    if (turns & 1)
        extent = {static_cast<std::uint32_t>(H), static_cast<std::uint32_t>(W)};
    if (extent.width == 0 || extent.height == 0)
        return 0;
    VkSurfaceFormatKHR formats[32];
    std::uint32_t n = 32;
    f.vkGetPhysicalDeviceSurfaceFormatsKHR(vk->physical, vk->surface, &n, formats);
    if (n == 0)
        return 0;
    VkSurfaceFormatKHR format = formats[0];
    for (std::uint32_t i = 0; i < n; i++)
        if ((formats[i].format == VK_FORMAT_B8G8R8A8_UNORM || formats[i].format == VK_FORMAT_R8G8B8A8_UNORM) &&
            formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            format = formats[i];
            break;
        }
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    if (!vsync) {
        VkPresentModeKHR modes[8];
        std::uint32_t nm = 8;
        f.vkGetPhysicalDeviceSurfacePresentModesKHR(vk->physical, vk->surface, &nm, modes);
        int mailbox = 0, immediate = 0;
        for (std::uint32_t i = 0; i < nm; i++) {
            mailbox |= modes[i] == VK_PRESENT_MODE_MAILBOX_KHR;
            immediate |= modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR;
        }
        mode = mailbox ? VK_PRESENT_MODE_MAILBOX_KHR : immediate ? VK_PRESENT_MODE_IMMEDIATE_KHR : mode;
    }
    if (static_cast<std::int32_t>(mode) != vk->logged_mode) {
        velk_log_at(VELK_LOG_INFO, "vulkan: present mode %s\n", mode_name(mode));
        vk->logged_mode = static_cast<std::int32_t>(mode);
    }
    if (!vk->surface_logged) {
        velk_log_at(VELK_LOG_INFO, "vulkan: surface %u x %u, transform 0x%x: %d quarter turns, images %u x %u\n",
                    caps.currentExtent.width, caps.currentExtent.height, static_cast<unsigned>(t), turns,
                    extent.width, extent.height);
        vk->surface_logged = 1;
    }
    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = vk->surface;
    ci.minImageCount = caps.minImageCount + 1;
    if (caps.maxImageCount && ci.minImageCount > caps.maxImageCount)
        ci.minImageCount = caps.maxImageCount;
    ci.imageFormat = format.format;
    ci.imageColorSpace = format.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    if (f.vkCreateSwapchainKHR(vk->device, &ci, nullptr, &vk->swapchain) != VK_SUCCESS) {
        vk->swapchain = VK_NULL_HANDLE;
        return 0;
    }
    std::uint32_t count = 8;
    f.vkGetSwapchainImagesKHR(vk->device, vk->swapchain, &count, vk->images);
    vk->image_count = count;
    for (std::uint32_t i = 0; i < count; i++) {
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = vk->images[i];
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format.format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (f.vkCreateImageView(vk->device, &vi, nullptr, &vk->views[i]) != VK_SUCCESS)
            vk->views[i] = VK_NULL_HANDLE;
    }
    vk->swapchain_format = format.format;
    vk->window_w = W;
    vk->window_h = H;
    vk->image_w = static_cast<std::int32_t>(extent.width);
    vk->image_h = static_cast<std::int32_t>(extent.height);
    vk->vsync = static_cast<std::uint8_t>(vsync != 0);
    vk->turns = turns;
    return 1;
}

// Begins rendering into the whole of a window image of iw x ih, its colour
// loaded, cleared to black or left undefined.
static void window_rendering_begin(velk_vk *vk, VkCommandBuffer cmd, VkImageView view, int iw, int ih,
                                   VkAttachmentLoadOp load)
{
    VkRenderingAttachmentInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = view;
    colour.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    colour.loadOp = load;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderingInfo ri{};
    ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    ri.renderArea = {{0, 0}, {static_cast<std::uint32_t>(iw), static_cast<std::uint32_t>(ih)}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &colour;
    vk->f.vkCmdBeginRendering(cmd, &ri);
}

// Draws a stream of the frame (0 the screen layer, 1 the flat layer) onto a
// window image in the rectangle x, y, w, h of the upright W x H window at
// its drawing size, turned with the surface.
static void layer_draw(velk_vk *vk, VkCommandBuffer cmd, VkImageView view, VkFormat format, int W, int H, int turns,
                       int which, velk_gpu_stream *stream, int x, int y, int w, int h, int draw_w, int draw_h)
{
    auto &f = vk->f;
    if (stream->index_count == 0 || w < 1 || h < 1 || draw_w < 1 || draw_h < 1)
        return;
    velk_vk_buffer *vb = &vk->cur.layer_vertices[which], *ib = &vk->cur.layer_indices[which];
    std::uint64_t vbytes = static_cast<std::uint64_t>(stream->vert_count) * sizeof(velk_gpu_vertex);
    std::uint64_t ibytes = static_cast<std::uint64_t>(stream->index_count) * 4;
    if (vb->size < vbytes) {
        vk_buffer_free(vk, vb);
        if (!vk_buffer_make_for(vk, vb, vbytes * 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 0))
            return;
    }
    if (ib->size < ibytes) {
        vk_buffer_free(vk, ib);
        if (!vk_buffer_make_for(vk, ib, ibytes * 2, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, 0))
            return;
    }
    std::memcpy(vb->mapped, stream->verts, vbytes);
    std::memcpy(ib->mapped, stream->indices, ibytes);
    const int odd = turns & 1;
    const int iw = odd ? H : W, ih = odd ? W : H;
    window_rendering_begin(vk, cmd, view, iw, ih, VK_ATTACHMENT_LOAD_OP_LOAD);
    const VkRect2D r = turned_rect(turns, W, H, x, y, w, h);
    const int rw = static_cast<int>(r.extent.width), rh = static_cast<int>(r.extent.height);
    int x0 = std::max(r.offset.x, 0), y0 = std::max(r.offset.y, 0);
    int x1 = std::min(r.offset.x + rw, iw), y1 = std::min(r.offset.y + rh, ih);
    VkRect2D scissor{{x0, y0}, {static_cast<std::uint32_t>(std::max(x1 - x0, 0)),
                                static_cast<std::uint32_t>(std::max(y1 - y0, 0))}};
    f.vkCmdSetScissor(cmd, 0, 1, &scissor);
    vk_window_layer layer{};
    layer.format = format;
    layer.viewport = {static_cast<float>(r.offset.x), static_cast<float>(r.offset.y), static_cast<float>(rw),
                      static_cast<float>(rh), 0.0f, 1.0f};
    // A turned picture meets the rasteriser's top-left rule from another
    // side: a nudge of two subpixel steps keeps the same pixels covered.
    layer.turns = turns & 3;
    if (layer.turns) {
        layer.nudge[0] = (layer.turns == 3 ? -2.0f : 2.0f) * vk->subpixel / static_cast<float>(rw);
        layer.nudge[1] = (layer.turns == 1 ? -2.0f : 2.0f) * vk->subpixel / static_cast<float>(rh);
    }
    f.vkCmdSetViewport(cmd, 0, 1, &layer.viewport);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    f.vkCmdSetBlendConstants(cmd, half);
    VkDeviceSize zero = 0;
    f.vkCmdBindVertexBuffers(cmd, 0, 1, &vb->buffer, &zero);
    f.vkCmdBindIndexBuffer(cmd, ib->buffer, 0, VK_INDEX_TYPE_UINT32);
    velk_gpu_frame *fr = &vk->frame;
    std::swap(fr->main, *stream);
    vk_draw_batches_in(vk, cmd, 0, fr->main.batch_count, 0, draw_w, draw_h, &layer);
    std::swap(fr->main, *stream);
    f.vkCmdEndRendering(cmd);
    vk_barrier(vk, cmd);
}

// The picture drawn by the picture stage into the turned rectangle of the
// destination: each window pixel's target pixel through the transform.
static void picture_draw(velk_vk *vk, VkCommandBuffer cmd, VkImageView view, int W, int H, int turns, int linear,
                         int clear, int x, int y, int w, int h, VkDescriptorSet source, int source_w, int source_h)
{
    auto &f = vk->f;
    const int odd = turns & 1;
    const int iw = odd ? H : W, ih = odd ? W : H;
    window_rendering_begin(vk, cmd, view, iw, ih, clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    const VkRect2D r = turned_rect(turns, W, H, x, y, w, h);
    VkViewport v{static_cast<float>(r.offset.x), static_cast<float>(r.offset.y), static_cast<float>(r.extent.width),
                 static_cast<float>(r.extent.height), 0.0f, 1.0f};
    f.vkCmdSetViewport(cmd, 0, 1, &v);
    f.vkCmdSetScissor(cmd, 0, 1, &r);
    const float tw = static_cast<float>(source_w), th = static_cast<float>(source_h);
    const float sx = tw / static_cast<float>(w), sy = th / static_cast<float>(h);
    const float b = linear ? 0.0f : -1.0f / 2048.0f;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fW = static_cast<float>(W), fH = static_cast<float>(H);
    vk_push push{};
    push.dither = linear ? 1 : 0;
    float *m = push.params;
    switch (turns & 3) {
    case 1: {
        const float t[6] = {0, sx, b - fx * sx, -sy, 0, b + (fH - fy) * sy};
        std::memcpy(m, t, sizeof t);
        break;
    }
    case 2: {
        const float t[6] = {-sx, 0, b + (fW - fx) * sx, 0, -sy, b + (fH - fy) * sy};
        std::memcpy(m, t, sizeof t);
        break;
    }
    case 3: {
        const float t[6] = {0, -sx, b + (fW - fx) * sx, sy, 0, b - fy * sy};
        std::memcpy(m, t, sizeof t);
        break;
    }
    default: {
        const float t[6] = {sx, 0, b - fx * sx, 0, sy, b - fy * sy};
        std::memcpy(m, t, sizeof t);
        break;
    }
    }
    m[6] = 1.0f / tw;
    m[7] = 1.0f / th;
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->picture_pipe);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->pipeline_layout, 0, 1, &source, 0, nullptr);
    f.vkCmdPushConstants(cmd, vk->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                         sizeof push, &push);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
    f.vkCmdEndRendering(cmd);
    vk_barrier(vk, cmd);
}

// Composes the frame into a window image of the upright W x H window turned
// by `turns`: black around the picture rectangle, the target scaled into it
// (by the picture stage when the picture turns or layers follow, else by a
// blit, unturned when the picture stage is missing), then the flat layer
// over the picture and the screen layer over the whole window.
// One full-screen effect pass into the rectangle of a destination: the
// post stage over the target's picture or the screen effect over the
// window-size picture, with the clock, the values and the two sizes.
static void effect_draw(velk_vk *vk, VkCommandBuffer cmd, VkImageView view, int iw, int ih, int clear, int x, int y,
                        int w, int h, VkPipeline pipe, VkDescriptorSet set, const float *values)
{
    auto &f = vk->f;
    window_rendering_begin(vk, cmd, view, iw, ih, clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD);
    VkViewport v{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), 0, 1};
    VkRect2D r{{x, y}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
    f.vkCmdSetViewport(cmd, 0, 1, &v);
    f.vkCmdSetScissor(cmd, 0, 1, &r);
    vk_push push{};
    push.time = vk->fx_time;
    std::memcpy(push.params, values, sizeof push.params);
    push.nudge[0] = static_cast<float>(vk->colour.width);
    push.nudge[1] = static_cast<float>(vk->colour.height);
    float out_size[2] = {static_cast<float>(w), static_cast<float>(h)};
    std::memcpy(&push.ordered, out_size, sizeof out_size);
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->pipeline_layout, 0, 1, &set, 0, nullptr);
    f.vkCmdPushConstants(cmd, vk->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                         sizeof push, &push);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
    f.vkCmdEndRendering(cmd);
    vk_barrier(vk, cmd);
}

// The effects' composition of an upright picture: the scene (through the
// post stage, else copied) into the rectangle, or into the window-size
// picture when a screen effect follows, the flat layer over it, then the
// screen effect into the rectangle and the screen layer over the window.
static void effects_record(velk_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageView view, VkFormat format, int W,
                           int H, int linear, int screen, int x, int y, int w, int h)
{
    auto &f = vk->f;
    velk_gpu_frame *fr = &vk->frame;
    const int flat = !vk->uploaded && fr->flat.index_count > 0 && fr->flat_w > 0 && fr->flat_h > 0;
    const int covers = x <= 0 && y <= 0 && x + w >= W && y + h >= H;
    // Where the scene goes: the rectangle of the image, or the whole picture.
    VkImage dst = screen ? vk->screen_pic.image : image;
    VkImageView dst_view = screen ? vk->screen_pic.view : view;
    const int dw = screen ? w : W, dh = screen ? h : H, dx = screen ? 0 : x, dy = screen ? 0 : y;
    const int clear = !screen && !covers;
    if (vk->post_pipe) {
        effect_draw(vk, cmd, dst_view, dw, dh, clear, dx, dy, w, h, vk->post_pipe, vk->colour_sets[linear ? 1 : 0],
                    vk->fx_values);
    } else {
        if (clear) {
            VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            f.vkCmdClearColorImage(cmd, dst, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
            vk_barrier(vk, cmd);
        }
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.srcOffsets[1] = {static_cast<std::int32_t>(vk->colour.width), static_cast<std::int32_t>(vk->colour.height),
                              1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.dstOffsets[0] = {dx, dy, 0};
        blit.dstOffsets[1] = {dx + w, dy + h, 1};
        f.vkCmdBlitImage(cmd, vk->colour.image, VK_IMAGE_LAYOUT_GENERAL, dst, VK_IMAGE_LAYOUT_GENERAL, 1, &blit,
                         linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        vk_barrier(vk, cmd);
    }
    if (flat)
        layer_draw(vk, cmd, dst_view, format, dw, dh, 0, 1, &fr->flat, dx, dy, w, h, fr->flat_w, fr->flat_h);
    if (screen)
        effect_draw(vk, cmd, view, W, H, !covers, x, y, w, h, vk->screen_pipe, vk->screen_set, vk->screen_values);
    layer_draw(vk, cmd, view, format, W, H, 0, 0, &fr->layer, 0, 0, W, H, fr->layer_w, fr->layer_h);
}

// A picture in a window format that effects render into and sample, of
// w x h, with its set of the sampler: made again on a size or format
// change; 1 when both exist.
static int window_picture(velk_vk *vk, velk_vk_image *pic, VkDescriptorSet *set, VkSampler sampler, VkFormat format,
                          int w, int h)
{
    if (!pic->image || static_cast<int>(pic->width) != w || static_cast<int>(pic->height) != h ||
        pic->format != format) {
        vk_wait_all(vk);
        vk_set_free(vk, set);
        vk_image_free(vk, pic);
        if (!vk_image_make(vk, pic, format, w, h,
                           VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT))
            return 0;
        *set = vk_set_make_with(vk, sampler, nullptr, nullptr, pic);
    }
    return *set != VK_NULL_HANDLE;
}

// Makes what the effects need for a present in `format` of a w x h
// picture in a W x H window: their pipelines, the target's picture set, for
// a screen effect the window-size picture, and on a turned surface the
// upright picture and the picture stage. 1 when the effect path is to be
// taken (an effect is on and all of it exists), 2 when a screen effect is
// among them. Called before the recording begins.
static int present_prepare(velk_vk *vk, VkFormat format, int linear, int turns, int W, int H, int w, int h)
{
    if (vk->fx_format != format) {
        vk_pipelines_drop(vk, &vk->post_pipe, 1);
        vk_pipelines_drop(vk, &vk->screen_pipe, 1);
        vk->fx_format = format;
    }
    if (vk->fx_post && !vk->post_pipe)
        vk->post_pipe = vk_cover_pipeline(vk, vk->cover_vs, vk->fx_post, format);
    if (vk->fx_screen && !vk->screen_pipe)
        vk->screen_pipe = vk_cover_pipeline(vk, vk->cover_vs, vk->fx_screen, format);
    if (w < 1 || h < 1 || (!vk->post_pipe && !vk->screen_pipe))
        return 0;
    if (vk->post_pipe && !picture_ready(vk, linear, format))
        return 0;
    if (turns) {
        // Composed upright at the window's size, then turned onto the image.
        if (!window_picture(vk, &vk->upright, &vk->upright_set, vk->nearest, format, W, H) ||
            !picture_ready(vk, 0, format))
            return 0;
    }
    if (vk->screen_pipe) {
        if (!window_picture(vk, &vk->screen_pic, &vk->screen_set, vk->linear, format, w, h))
            return 0;
        return 2;
    }
    return 1;
}

static void present_record(velk_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageView view, VkFormat format,
                           int W, int H, int turns, int linear, int x, int y, int w, int h, int effects)
{
    auto &f = vk->f;
    velk_gpu_frame *fr = &vk->frame;
    const int flat = !vk->uploaded && fr->flat.index_count > 0 && fr->flat_w > 0 && fr->flat_h > 0;
    const int screen = fr->layer.index_count > 0 && fr->layer_w > 0 && fr->layer_h > 0;
    const int covers = w >= 1 && h >= 1 && x <= 0 && y <= 0 && x + w >= W && y + h >= H;
    if (effects && turns) {
        // Upright into the window-size picture, then turned by the picture stage.
        effects_record(vk, cmd, vk->upright.image, vk->upright.view, format, W, H, linear, effects == 2, x, y, w, h);
        picture_draw(vk, cmd, view, W, H, turns, 0, 0, 0, 0, W, H, vk->upright_set, W, H);
        return;
    }
    if (effects) {
        effects_record(vk, cmd, image, view, format, W, H, linear, effects == 2, x, y, w, h);
        return;
    }
    if (w >= 1 && h >= 1 && (turns || flat || screen) && picture_ready(vk, linear, format)) {
        picture_draw(vk, cmd, view, W, H, turns, linear, !covers, x, y, w, h, vk->colour_sets[linear ? 1 : 0],
                     static_cast<int>(vk->colour.width), static_cast<int>(vk->colour.height));
    } else {
        if (turns && w >= 1 && h >= 1) {
            // No picture stage: the blit, unturned, over the whole image.
            if (turns & 1)
                std::swap(W, H);
            x = y = 0;
            w = W;
            h = H;
            turns = 0;
        } else if (!covers) {
            VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            f.vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
            vk_barrier(vk, cmd);
        }
        if (w >= 1 && h >= 1) {
            VkImageBlit blit{};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.srcOffsets[1] = {static_cast<std::int32_t>(vk->colour.width),
                                  static_cast<std::int32_t>(vk->colour.height), 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.dstOffsets[0] = {x, y, 0};
            blit.dstOffsets[1] = {x + w, y + h, 1};
            f.vkCmdBlitImage(cmd, vk->colour.image, VK_IMAGE_LAYOUT_GENERAL, image, VK_IMAGE_LAYOUT_GENERAL, 1,
                             &blit, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
            vk_barrier(vk, cmd);
        }
    }
    if (flat && w >= 1 && h >= 1)
        layer_draw(vk, cmd, view, format, W, H, turns, 1, &fr->flat, x, y, w, h, fr->flat_w, fr->flat_h);
    layer_draw(vk, cmd, view, format, W, H, turns, 0, &fr->layer, 0, 0, W, H, fr->layer_w, fr->layer_h);
}

// The picture rectangle within a W x H image: the whole image for a side
// below 1, else the rectangle cut to the image (the surface's extent can lag
// behind the window's size); 0 when nothing of it is left.
static int picture_rect(int W, int H, int *x, int *y, int *w, int *h)
{
    if (*w < 1 || *h < 1) {
        *x = *y = 0;
        *w = W;
        *h = H;
        return 1;
    }
    int x0 = std::max(*x, 0), y0 = std::max(*y, 0), x1 = std::min(*x + *w, W), y1 = std::min(*y + *h, H);
    *x = x0;
    *y = y0;
    *w = x1 - x0;
    *h = y1 - y0;
    return *w > 0 && *h > 0;
}

// The longest one call waits for a swapchain image.
constexpr std::uint64_t ACQUIRE_SLICE_NS = 20000000;

void velk_vk_present(velk_vk *vk, int W, int H, int linear, int vsync, int x, int y, int w, int h)
{
    if (!vk || !vk->surface || W < 1 || H < 1 || velk_stop_asked())
        return;
    auto &f = vk->f;
    velk_vk_finish(vk);
    if (__atomic_exchange_n(&vk->swapchain_stale, 0, __ATOMIC_ACQ_REL))
        swapchain_free(vk);
    if (vk->swapchain && (vk->window_w != W || vk->window_h != H || vk->vsync != (vsync != 0)))
        swapchain_free(vk);
    if (!vk->swapchain && !swapchain_make(vk, W, H, vsync))
        return;
    // The last present's command buffer, semaphore and layer buffers are free again.
    vk_wait_present(vk, &vk->cur);
    if (vk->one_in_flight) {
        vk_wait_other(vk);
        vk_wait_present(vk, &vk->other);
    }
    // An image may take long to come free (a window the system holds back):
    // the wait goes in slices, and ends with the run.
    std::uint32_t index = 0;
    VkResult r;
    do {
        pthread_mutex_lock(&vk->present_mutex);
        r = f.vkAcquireNextImageKHR(vk->device, vk->swapchain, ACQUIRE_SLICE_NS, vk->cur.acquire, VK_NULL_HANDLE,
                                    &index);
        pthread_mutex_unlock(&vk->present_mutex);
    } while ((r == VK_TIMEOUT || r == VK_NOT_READY) && !velk_stop_asked());
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        swapchain_free(vk);
        return;
    }
    if ((r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) || index >= vk->image_count)
        return;
    // The picture rectangle in the upright window the turned image shows.
    const int iw = vk->turns & 1 ? vk->image_h : vk->image_w, ih = vk->turns & 1 ? vk->image_w : vk->image_h;
    if (!picture_rect(iw, ih, &x, &y, &w, &h))
        x = y = w = h = 0; // black with the screen layer
    const int effects = present_prepare(vk, vk->swapchain_format, linear, vk->turns, iw, ih, w, h);
    f.vkResetFences(vk->device, 1, &vk->cur.present_fence);
    VkCommandBuffer cmd = vk->cur.present_cmd;
    f.vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    f.vkBeginCommandBuffer(cmd, &bi);
    vk_layout_to(vk, cmd, vk->images[index], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL,
                 VK_IMAGE_ASPECT_COLOR_BIT);
    present_record(vk, cmd, vk->images[index], vk->views[index], vk->swapchain_format, iw, ih, vk->turns, linear, x, y,
                   w, h, effects);
    vk_layout_to(vk, cmd, vk->images[index], VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                 VK_IMAGE_ASPECT_COLOR_BIT);
    f.vkEndCommandBuffer(cmd);
    velk_vk_job job{};
    job.cmd = cmd;
    job.fence = vk->cur.present_fence;
    job.wait = vk->cur.acquire;
    job.signal = vk->render_done[index % 8];
    job.swapchain = vk->swapchain;
    job.image = index;
    vk_sub_post(vk, &job, 1);
    vk->advance = 1;
}

int velk_vk_present_read(velk_vk *vk, int W, int H, int linear, int x, int y, int w, int h, std::uint32_t *out)
{
    return velk_vk_present_read_turned(vk, 0, W, H, linear, x, y, w, h, out);
}

int velk_vk_present_read_turned(velk_vk *vk, int turns, int W, int H, int linear, int x, int y, int w, int h,
                                std::uint32_t *out)
{
    if (!vk || !out || W < 1 || H < 1)
        return 0;
    turns &= 3;
    velk_vk_finish(vk);
    vk_wait_all(vk);
    VkFormat format = vk->swapchain ? vk->swapchain_format : VK_FORMAT_B8G8R8A8_UNORM;
    const int iw = turns & 1 ? H : W, ih = turns & 1 ? W : H;
    velk_vk_image img{};
    if (!vk_image_make(vk, &img, format, iw, ih,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT))
        return 0;
    if (!picture_rect(W, H, &x, &y, &w, &h))
        x = y = w = h = 0;
    const int effects = present_prepare(vk, format, linear, turns, W, H, w, h);
    VkCommandBuffer cmd = vk_one_begin(vk);
    vk_barrier(vk, cmd);
    present_record(vk, cmd, img.image, img.view, format, W, H, turns, linear, x, y, w, h, effects);
    vk_one_end(vk);
    const std::uint8_t *px = vk_read_image(vk, img.image, 0, 0, iw, ih, 4);
    if (px) {
        const int bgr = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
        for (int oy = 0; oy < H; oy++)
            for (int ox = 0; ox < W; ox++) {
                // The upright window's pixel from where the turn put it.
                int sx = ox, sy = oy;
                if (turns == 1) {
                    sx = H - 1 - oy;
                    sy = ox;
                } else if (turns == 2) {
                    sx = W - 1 - ox;
                    sy = H - 1 - oy;
                } else if (turns == 3) {
                    sx = oy;
                    sy = W - 1 - ox;
                }
                const std::uint8_t *p = px + 4 * (static_cast<std::size_t>(sy) * static_cast<std::size_t>(iw) + sx);
                std::uint32_t r = bgr ? p[2] : p[0], b = bgr ? p[0] : p[2];
                out[static_cast<std::size_t>(oy) * static_cast<std::size_t>(W) + ox] =
                    0xFF000000u | r << 16 | static_cast<std::uint32_t>(p[1]) << 8 | b;
            }
    }
    vk_image_free(vk, &img);
    return px != nullptr;
}
