// What the Vulkan back end's files share: the entry points loaded by name,
// images and buffers with their memory, texture entries and the back end's
// record.
#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "gfx/gfx_vk.h"
#include "gfx/gpu_frame.h"

// Loaded without an instance.
#define VELK_VK_GLOBAL(X) X(vkCreateInstance) X(vkEnumerateInstanceVersion)
// Loaded through the instance.
#define VELK_VK_INSTANCE(X)                                                                                         \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                            \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)                             \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceImageFormatProperties)                             \
    X(vkGetPhysicalDeviceFeatures2) X(vkGetPhysicalDeviceProperties2) X(vkEnumerateDeviceExtensionProperties)      \
    X(vkCreateDevice) X(vkGetDeviceProcAddr) X(vkDestroySurfaceKHR) X(vkGetPhysicalDeviceSurfaceSupportKHR)        \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)                           \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)
// Loaded through the device.
#define VELK_VK_DEVICE(X)                                                                                           \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueSubmit) X(vkCreateCommandPool)            \
    X(vkDestroyCommandPool) X(vkAllocateCommandBuffers) X(vkFreeCommandBuffers) X(vkBeginCommandBuffer)            \
    X(vkEndCommandBuffer) X(vkResetCommandBuffer) X(vkCreateFence) X(vkDestroyFence) X(vkWaitForFences)            \
    X(vkResetFences) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateBuffer) X(vkDestroyBuffer)               \
    X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkCreateImage) X(vkDestroyImage)                      \
    X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory)        \
    X(vkUnmapMemory) X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateSampler) X(vkDestroySampler)             \
    X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)                       \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkFreeDescriptorSets) X(vkUpdateDescriptorSets)       \
    X(vkCreatePipelineLayout) X(vkDestroyPipelineLayout) X(vkCreateShaderModule) X(vkDestroyShaderModule)          \
    X(vkCreateGraphicsPipelines) X(vkDestroyPipeline) X(vkCmdPipelineBarrier) X(vkCmdCopyBufferToImage)            \
    X(vkCmdCopyImageToBuffer) X(vkCmdCopyImage) X(vkCmdBlitImage) X(vkCmdClearColorImage) X(vkCmdBeginRendering)   \
    X(vkCmdEndRendering) X(vkCmdBindPipeline) X(vkCmdBindDescriptorSets) X(vkCmdBindVertexBuffers)                 \
    X(vkCmdBindIndexBuffer) X(vkCmdPushConstants) X(vkCmdSetViewport) X(vkCmdSetScissor)                           \
    X(vkCmdSetBlendConstants) X(vkCmdSetDepthTestEnable) X(vkCmdSetDepthWriteEnable) X(vkCmdSetDepthCompareOp)     \
    X(vkCmdSetStencilTestEnable) X(vkCmdSetStencilOp) X(vkCmdSetStencilCompareMask) X(vkCmdSetStencilWriteMask)    \
    X(vkCmdSetStencilReference) X(vkCmdDrawIndexed) X(vkCmdDraw) X(vkCreateSwapchainKHR) X(vkDestroySwapchainKHR)  \
    X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) X(vkQueuePresentKHR)

#define VELK_VK_MEMBER(name) PFN_##name name;
struct vk_fns {
    VELK_VK_GLOBAL(VELK_VK_MEMBER)
    VELK_VK_INSTANCE(VELK_VK_MEMBER)
    VELK_VK_DEVICE(VELK_VK_MEMBER)
};
#undef VELK_VK_MEMBER

// One image with its own memory and a 2-D view of it.
struct velk_vk_image {
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
    std::uint32_t width, height;
    VkFormat format;
    std::uint8_t lazily_allocated;
    std::uint64_t size;
};

// One host-visible buffer, mapped for its whole life.
struct velk_vk_buffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    void *mapped;
    std::uint64_t size;
};

// A texture entry: the shared head, then the back end's own images.
struct velk_vk_tex_entry {
    velk_gpu_tex_entry head;
    velk_vk_image index, palette, direct;
    VkDescriptorSet set;
};

// One queued upload from the staging buffer.
struct velk_vk_copy {
    VkImage image;
    VkBufferImageCopy region;
};

// One unit of queue work: a command buffer submitted alone with its fence,
// and, with a swapchain, the present of an image after it.
struct velk_vk_job {
    VkCommandBuffer cmd;
    VkFence fence;
    VkSemaphore wait, signal;
    VkSwapchainKHR swapchain;
    std::uint32_t image;
};
constexpr int VK_RING = 4;

// The push-constant block of the polygon stages (shaders/poly.vert).
struct vk_push {
    float size[2];
    std::int32_t dither, pass;
    float time;
    float params[8];
    std::int32_t turns;
    float nudge[2];
    std::int32_t ordered;
    float tie_shade;
    float tie[2];
};
static_assert(sizeof(vk_push) == 80, "the push-constant block is 80 bytes");

// Pipeline slots: 0 opaque, 1 add, 2 subtract, 3 quarter add, 4 solid, 5 half.
constexpr int VK_SLOTS = 6;
constexpr int VK_SLOT_SOLID = 4;

// One frame slot: what a frame in flight owns until its work is done. The
// record holds the current slot and the other; frame_next swaps them.
struct vk_slot {
    VkCommandBuffer frame_cmd, present_cmd;
    VkFence frame_fence;   // made unsignalled
    VkFence present_fence; // made signalled
    VkSemaphore acquire;   // the swapchain image this slot's present waits for
    std::uint8_t frame_pending; // a frame job was submitted and not yet waited for
    std::int32_t frame_ticket, present_ticket; // the posted count after its last frame, present job
    velk_vk_buffer vertices, indices, staging;
    velk_vk_buffer mesh_order, mesh_blocks[3]; // the corners' order values; Nodes, Lights, Meshes
    VkDescriptorSet mesh_set;                  // set 1 over the blocks and the shared face records
    velk_vk_buffer layer_vertices[2], layer_indices[2]; // the screen layer's, the flat layer's
};

struct velk_vk {
    vk_fns f;
    PFN_vkGetInstanceProcAddr gipa;
    VkInstance instance;
    VkPhysicalDevice physical;
    VkDevice device;
    VkQueue queue;
    std::uint32_t family;
    VkPhysicalDeviceMemoryProperties memory;
    char name[300];
    std::uint32_t driver_version;

    VkCommandPool pool;
    VkCommandBuffer one_cmd;
    VkFence one_fence;
    vk_slot cur, other; // two frames in flight
    std::uint8_t advance;        // switch slots at the next frame begin or upload
    std::uint8_t staging_in_use; // the current slot's staging buffer feeds a submitted frame
    std::uint8_t one_in_flight;  // VELK_VK_FRAMES=1: each end and present waits for the other slot too
    std::uint8_t ended;          // the frame was ended (late rectangles may follow)
    velk_vk_buffer readback;

    // The submission thread and its ring of jobs (gfx_vk_sub.cpp).
    pthread_t thread;
    std::uint8_t running, sync_made, stop;
    pthread_mutex_t queue_mutex, present_mutex;
    pthread_cond_t work, done_cond;
    velk_vk_job ring[VK_RING];
    std::int32_t posted, done;
    std::int64_t last_frame_ns;
    std::uint8_t run_inline, late;
    std::uint8_t swapchain_stale; // written by the thread, exchanged atomically by the main thread
    std::int32_t poll_pause;

    VkFormat ds_format;
    velk_vk_image colour, depth_stencil;
    velk_vk_image prev; // the last frame's picture (texture key -16: its nearest set)
    // The picture sets of the target and of the last frame's copy (nearest,
    // linear), swapped with their images.
    VkDescriptorSet colour_sets[2], prev_sets[2];
    std::uint8_t prev_used_now, prev_used_last;
    std::int32_t prev_idle;

    velk_gpu_frame frame;
    std::uint8_t ps1, no_dither, uploaded;

    VkSampler nearest, linear;
    VkDescriptorSetLayout layout0;
    VkDescriptorPool descriptor_pool;
    VkPipelineLayout pipeline_layout;
    VkShaderModule poly_vs, poly_fs;
    VkPipeline poly[2][2][VK_SLOTS]; // direct x console colour x slot
    VkPipeline mesh[2][2][VK_SLOTS]; // the GPU meshes' (gfx_vk_mesh.cpp)
    VkPipeline window_poly[2][VK_SLOTS]; // direct x slot, in the swapchain's format
    VkFormat window_pipelines_format;
    float subpixel;

    velk_vk_image atlas_index, atlas_palette, dummy_index, dummy_colour;
    VkDescriptorSet atlas_set;

    velk_vk_tex_entry *entries;
    std::int32_t entry_cap;
    velk_vk_copy *copies;
    std::int32_t copy_count, copy_cap;
    std::uint64_t staging_fill;

    // The window (gfx_vk_present.cpp).
    VkSurfaceKHR surface;
    VkSwapchainKHR swapchain;
    VkFormat swapchain_format;
    VkImage images[8];
    VkImageView views[8];
    std::uint32_t image_count;
    std::int32_t window_w, window_h; // the window size the swapchain was made for
    std::int32_t image_w, image_h;   // its images' size (the surface's extent)
    std::uint8_t vsync, surface_logged, present_pending;
    std::int32_t logged_mode;
    VkSemaphore render_done[8];
    std::int32_t turns;                                 // the surface's quarter turns
    VkShaderModule cover_vs, picture_fs;
    VkPipeline picture_pipe; // made for picture_format
    VkFormat picture_format;

    std::int32_t max_side;
    std::int32_t draws, index_total;
    float tie[3];

    // GPU meshes (gfx_vk_mesh.cpp): the vertex stage, set 1 over the three
    // uniform blocks and the face records, the corners' order values, and
    // what the pool handed over for the frame's end.
    std::uint8_t mesh_ready;
    VkShaderModule mesh_vs;
    VkDescriptorSetLayout layout1;
    velk_vk_buffer faces; // shared by both slots
    const void *pending_recs;
    std::int32_t pending_first, pending_end, pending_total;
    const void *pending_blocks[4]; // nodes, lights, mesh parameters, mesh views

    // The warm-up thread making the six indexed mesh pipelines of one
    // console-colour mode while a loading screen shows; what it makes waits
    // in its own places until the main thread joins it.
    pthread_t warm_thread;
    std::uint8_t warm_running;
    std::int32_t warm_mode;
    std::uint8_t warm_wanted[VK_SLOTS];
    VkPipeline warm_made[VK_SLOTS];
    std::uint8_t warm_stop, warm_done; // atomic
    // Shader effects (gfx_vk_fx.cpp): the scene effect's shade and post
    // modules, the screen effect's module, the shade stage's pipelines, the
    // full-screen effect pipelines (made for fx_format), values and clock.
    VkShaderModule fx_shade, fx_post, fx_screen;
    VkPipeline fx_poly[2][2][VK_SLOTS], fx_mesh[2][2][VK_SLOTS];
    VkPipeline post_pipe, screen_pipe;
    VkFormat fx_format;
    std::int32_t fx_count, screen_count;
    float fx_values[8], screen_values[8];
    float fx_time;
    // The window-size picture a screen effect reads, with its linear set.
    velk_vk_image screen_pic;
    VkDescriptorSet screen_set;
    // The upright picture effects compose into on a turned surface, turned
    // onto the image by the picture stage, with its nearest set.
    velk_vk_image upright;
    VkDescriptorSet upright_set;
};

// Resources (gfx_vk.cpp).
int vk_image_make(velk_vk *vk, velk_vk_image *img, VkFormat format, int w, int h, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect);
void vk_image_free(velk_vk *vk, velk_vk_image *img);
int vk_buffer_make_for(velk_vk *vk, velk_vk_buffer *buf, std::uint64_t size, VkBufferUsageFlags usage, int cached);
void vk_buffer_free(velk_vk *vk, velk_vk_buffer *buf);
VkDescriptorSet vk_set_make_with(velk_vk *vk, VkSampler sampler, const velk_vk_image *index,
                                 const velk_vk_image *palette, const velk_vk_image *direct);
void vk_set_free(velk_vk *vk, VkDescriptorSet *set);
VkShaderModule vk_module_make(velk_vk *vk, const std::uint32_t *words, std::size_t bytes);
VkCommandBuffer vk_one_begin(velk_vk *vk);
void vk_one_end(velk_vk *vk);
void vk_barrier(velk_vk *vk, VkCommandBuffer cmd);
void vk_layout_to(velk_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkImageAspectFlags aspect);
void vk_submit_frame(velk_vk *vk);
void vk_wait_all(velk_vk *vk);
int vk_make_target(velk_vk *vk, int w, int h);

// Submission (gfx_vk_sub.cpp).
void vk_sub_start(velk_vk *vk);
void vk_sub_stop(velk_vk *vk);
void vk_sub_post(velk_vk *vk, const velk_vk_job *job, int is_present);
VkResult vk_submit(velk_vk *vk, const VkSubmitInfo *si, VkFence fence);
void vk_wait_ticket(velk_vk *vk, std::int32_t ticket);
void vk_sub_drain(velk_vk *vk);
void vk_wait_frame(velk_vk *vk);
void vk_wait_other(velk_vk *vk);
void vk_wait_present(velk_vk *vk, const vk_slot *slot);
void vk_frame_next(velk_vk *vk);

// The window (gfx_vk_present.cpp).
int vk_present_setup(velk_vk *vk);
void vk_present_free(velk_vk *vk);
void vk_picture_sets_free(velk_vk *vk, VkDescriptorSet sets[2]);
VkPipeline vk_cover_pipeline(velk_vk *vk, VkShaderModule vs, VkShaderModule fs, VkFormat format);

// Textures (gfx_vk_tex.cpp).
velk_vk_tex_entry *vk_entry(velk_vk *vk, int id);
void vk_entry_drop(velk_vk *vk, velk_vk_tex_entry *e);
void vk_image_upload(velk_vk *vk, const velk_vk_image *img, int x, int y, int w, int h, const void *src, int bpp,
                     int pitch);
void vk_flush_uploads(velk_vk *vk);
void vk_record_uploads(velk_vk *vk, VkCommandBuffer cmd);
void vk_atlas_reserve_flat(velk_vk *vk);
const std::uint8_t *vk_read_image(velk_vk *vk, VkImage image, int x, int y, int w, int h, int bpp);

// Where window layers are drawn: the image's format, the viewport (the
// rectangle turned into the image), the quarter turns and the nudge.
struct vk_window_layer {
    VkFormat format;
    VkViewport viewport;
    std::int32_t turns;
    float nudge[2];
};

// GPU meshes (gfx_vk_mesh.cpp).
void vk_mesh_setup(velk_vk *vk);
void vk_mesh_free(velk_vk *vk);
void vk_mesh_upload(velk_vk *vk);
void vk_warm_stop(velk_vk *vk);
VkPipeline vk_pipeline_make(velk_vk *vk, int direct, int ps1, int slot, VkFormat window, int mesh, int fx);
// Shader effects (gfx_vk_fx.cpp).
void vk_fx_free_all(velk_vk *vk);
void vk_pipelines_drop(velk_vk *vk, VkPipeline *p, int n);
VkPipeline vk_pipeline_build(velk_vk *vk, const VkPipelineShaderStageCreateInfo stages[2],
                             const VkPipelineVertexInputStateCreateInfo *input,
                             const VkPipelineColorBlendAttachmentState *blend, const VkDynamicState *dynamic_states,
                             int dynamic_count, VkFormat colour_format, VkFormat depth_format, VkCompareOp compare);

// Pipelines and recording (gfx_vk_draw.cpp).
void vk_pipelines_free(velk_vk *vk);
void vk_draw_batches_in(velk_vk *vk, VkCommandBuffer cmd, int first, int end, int d, int w, int h,
                        const vk_window_layer *layer);
