// The Vulkan back end's device and resources: the instance and device from the
// platform's loader, queue, command buffers, fences, samplers, descriptor
// layouts and pool, shader modules, dummy and atlas images, the render
// target, one-time commands, destruction and the operations table.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl.h"
#include "gfx/gfx_vk_local.h"
#include "gfx/poly_frag_spv.h"
#include "gfx/poly_vert_spv.h"
#include "util/log.h"
#include "util/mem.h"

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it there on a definition.
static void set_err(char *err, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A caller that wants no message may pass a null err or a size below 1. A longer text is cut to
// the buffer and still terminated.
static void set_err(char *err, int size, const char *fmt, ...)
{
    if (!err || size < 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err, static_cast<std::size_t>(size), fmt, ap);
    va_end(ap);
}

// ---- Memory, images, buffers ----

static int memory_type(const velk_vk *vk, std::uint32_t allowed, VkMemoryPropertyFlags want)
{
    // Bit i of allowed stands for memory type i, so 0b0110 leaves types 1 and 2 to test. A type
    // must have all the wanted properties, and a want of 0 takes the first allowed one. The result
    // is -1 when none fits.
    for (std::uint32_t i = 0; i < vk->memory.memoryTypeCount; i++)
        if ((allowed & (1u << i)) && (vk->memory.memoryTypes[i].propertyFlags & want) == want)
            return static_cast<int>(i);
    return -1;
}

// Goes from the best memory to whatever is allowed. Attachments that live within a pass try lazily
// allocated memory first, which tile-based GPUs may back with little or no real memory; other
// images start at device-local.
static int image_memory_type(const velk_vk *vk, std::uint32_t allowed, VkImageUsageFlags usage)
{
    int t = -1;
    if (usage & (VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT))
        t = memory_type(vk, allowed, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT);
    if (t < 0)
        t = memory_type(vk, allowed, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (t < 0)
        t = memory_type(vk, allowed, 0);
    return t;
}

// The widest barrier there is: writes of any earlier stage become visible to reads and writes of
// any later one. It costs some parallel work but asks nothing about who wrote or reads.
void vk_barrier(velk_vk *vk, VkCommandBuffer cmd)
{
    VkMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vk->f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &b,
                               0, nullptr, 0, nullptr);
}

// Moves an image's single mip level and layer between layouts, with the same wide synchronisation
// as vk_barrier. The caller must name the layout the image is really in; VK_IMAGE_LAYOUT_UNDEFINED
// is also allowed, but gives up the contents.
void vk_layout_to(velk_vk *vk, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                  VkImageAspectFlags aspect)
{
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    // The image stays with one queue family, so no ownership is passed on.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {aspect, 0, 1, 0, 1};
    vk->f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &b);
}

// There is one such command buffer, so two uses cannot be nested. Resetting it here is allowed
// because vk_one_end waited for its last submission.
VkCommandBuffer vk_one_begin(velk_vk *vk)
{
    vk->f.vkResetCommandBuffer(vk->one_cmd, 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vk->f.vkBeginCommandBuffer(vk->one_cmd, &bi);
    return vk->one_cmd;
}

// Ends the one-time command buffer, submits it alone once the submission
// thread has run every posted job (the queue has one user at a time) and
// waits for it.
void vk_one_end(velk_vk *vk)
{
    auto &f = vk->f;
    f.vkEndCommandBuffer(vk->one_cmd);
    vk_sub_drain(vk);
    // A fence must be unsignalled when it is submitted, and the last use left it signalled.
    f.vkResetFences(vk->device, 1, &vk->one_fence);
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &vk->one_cmd;
    // The wait has no time limit, so it is entered only after a successful submission; the fence
    // of a failed one would not be signalled.
    if (vk_submit(vk, &si, vk->one_fence) == VK_SUCCESS)
        f.vkWaitForFences(vk->device, 1, &vk->one_fence, VK_TRUE, UINT64_MAX);
}

// Ends the frame command buffer and submits it with the frame fence.
void vk_submit_frame(velk_vk *vk)
{
    auto &f = vk->f;
    f.vkEndCommandBuffer(vk->cur.frame_cmd);
    // The reset comes before the job is posted, because from then on the submission thread may
    // submit the fence at its own time.
    f.vkResetFences(vk->device, 1, &vk->cur.frame_fence);
    velk_vk_job job{};
    job.cmd = vk->cur.frame_cmd;
    job.fence = vk->cur.frame_fence;
    vk_sub_post(vk, &job, 0);
    vk->cur.frame_pending = 1;
    vk->advance = 1;
    vk->staging_in_use = 1;
}

// Makes a 2D image with memory and a view, ready for use: a colour image ends up in the general
// layout, a depth image in the attachment layout. The layout change goes through the one-time
// command buffer, so the call waits for the GPU and needs make_commands to have run. On failure
// the struct is left zeroed and 0 is returned.
int vk_image_make(velk_vk *vk, velk_vk_image *img, VkFormat format, int w, int h, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect)
{
    std::memset(img, 0, sizeof *img);
    // max_side stays 0 until make_device has read the device's limit, and 0 means no check here.
    if (w <= 0 || h <= 0 || (vk->max_side > 0 && (w > vk->max_side || h > vk->max_side)))
        return 0;
    auto &f = vk->f;
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (f.vkCreateImage(vk->device, &ci, nullptr, &img->image) != VK_SUCCESS) {
        img->image = VK_NULL_HANDLE;
        return 0;
    }
    VkMemoryRequirements req;
    f.vkGetImageMemoryRequirements(vk->device, img->image, &req);
    int type = image_memory_type(vk, req.memoryTypeBits, usage);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<std::uint32_t>(type);
    // The tests run in order, so a type of -1 does not get as far as the allocation. Whatever was
    // made by then is released by vk_image_free, which skips null handles.
    if (type < 0 || f.vkAllocateMemory(vk->device, &ai, nullptr, &img->memory) != VK_SUCCESS ||
        f.vkBindImageMemory(vk->device, img->image, img->memory, 0) != VK_SUCCESS) {
        vk_image_free(vk, img);
        return 0;
    }
    img->lazily_allocated =
        (vk->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) != 0;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = img->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (f.vkCreateImageView(vk->device, &vi, nullptr, &img->view) != VK_SUCCESS) {
        img->view = VK_NULL_HANDLE;
        vk_image_free(vk, img);
        return 0;
    }
    img->width = static_cast<std::uint32_t>(w);
    img->height = static_cast<std::uint32_t>(h);
    img->format = format;
    // The size kept is what the driver asked for, with its padding, which can be more than width x
    // height x texel size. The memory report adds up this figure.
    img->size = req.size;
    VkCommandBuffer cmd = vk_one_begin(vk);
    int colour = (aspect & VK_IMAGE_ASPECT_COLOR_BIT) != 0;
    // A new image has no contents worth keeping, so the change starts from the undefined layout.
    vk_layout_to(vk, cmd, img->image, VK_IMAGE_LAYOUT_UNDEFINED,
                 colour ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, aspect);
    // New memory holds arbitrary bits, so images that can be a transfer target start at zero. The
    // zeroed union reads as 0 for integer and for normalised formats alike. Depth images are not
    // cleared here.
    if (colour && (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
        VkClearColorValue zero{};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        f.vkCmdClearColorImage(cmd, img->image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        vk_barrier(vk, cmd);
    }
    vk_one_end(vk);
    return 1;
}

// Takes half-made images too, since null handles are skipped. The view goes before its image and
// the image before its memory. The GPU must have finished with it. The zeroed struct makes a
// second call do nothing.
void vk_image_free(velk_vk *vk, velk_vk_image *img)
{
    if (img->view)
        vk->f.vkDestroyImageView(vk->device, img->view, nullptr);
    if (img->image)
        vk->f.vkDestroyImage(vk->device, img->image, nullptr);
    if (img->memory)
        vk->f.vkFreeMemory(vk->device, img->memory, nullptr);
    std::memset(img, 0, sizeof *img);
}

// Makes a buffer that stays mapped for its whole life. Coherent memory means that CPU writes need
// no flush; cached asks for memory that the CPU also reads quickly, and falls back to plain
// coherent memory where the device has none.
int vk_buffer_make_for(velk_vk *vk, velk_vk_buffer *buf, std::uint64_t size, VkBufferUsageFlags usage, int cached)
{
    auto &f = vk->f;
    std::memset(buf, 0, sizeof *buf);
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (f.vkCreateBuffer(vk->device, &ci, nullptr, &buf->buffer) != VK_SUCCESS) {
        buf->buffer = VK_NULL_HANDLE;
        return 0;
    }
    VkMemoryRequirements req;
    f.vkGetBufferMemoryRequirements(vk->device, buf->buffer, &req);
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    int type = cached ? memory_type(vk, req.memoryTypeBits, host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT) : -1;
    if (type < 0)
        type = memory_type(vk, req.memoryTypeBits, host);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<std::uint32_t>(type);
    if (type < 0 || f.vkAllocateMemory(vk->device, &ai, nullptr, &buf->memory) != VK_SUCCESS ||
        f.vkBindBufferMemory(vk->device, buf->buffer, buf->memory, 0) != VK_SUCCESS ||
        f.vkMapMemory(vk->device, buf->memory, 0, VK_WHOLE_SIZE, 0, &buf->mapped) != VK_SUCCESS) {
        vk_buffer_free(vk, buf);
        return 0;
    }
    // Unlike an image, a buffer records the size that was asked for, not the driver's rounded one.
    buf->size = size;
    return 1;
}

// Freeing the memory also ends the mapping, so there is no separate unmap.
void vk_buffer_free(velk_vk *vk, velk_vk_buffer *buf)
{
    if (buf->buffer)
        vk->f.vkDestroyBuffer(vk->device, buf->buffer, nullptr);
    if (buf->memory)
        vk->f.vkFreeMemory(vk->device, buf->memory, nullptr);
    std::memset(buf, 0, sizeof *buf);
}

// Writes a complete set 0: index plane, palette and direct colour at bindings 0, 1 and 2. The
// sampler passed in applies to the direct image alone. The set refers to the views, so it must be
// written anew or dropped when one of the images is replaced.
VkDescriptorSet vk_set_make_with(velk_vk *vk, VkSampler sampler, const velk_vk_image *index,
                                 const velk_vk_image *palette, const velk_vk_image *direct)
{
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = vk->descriptor_pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &vk->layout0;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vk->f.vkAllocateDescriptorSets(vk->device, &ai, &set) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    // A missing image is replaced by a dummy, so that each binding holds a real view of the right
    // kind. The index plane is an integer format, which cannot be filtered linearly, and blending
    // neighbouring palette entries would mix unrelated colours, so both use the nearest sampler.
    VkDescriptorImageInfo info[3] = {
        {vk->nearest, index && index->view ? index->view : vk->dummy_index.view, VK_IMAGE_LAYOUT_GENERAL},
        {vk->nearest, palette && palette->view ? palette->view : vk->dummy_colour.view, VK_IMAGE_LAYOUT_GENERAL},
        {sampler, direct && direct->view ? direct->view : vk->dummy_colour.view, VK_IMAGE_LAYOUT_GENERAL},
    };
    VkWriteDescriptorSet w[3]{};
    for (std::uint32_t i = 0; i < 3; i++) {
        w[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w[i].dstSet = set;
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[i].pImageInfo = &info[i];
    }
    vk->f.vkUpdateDescriptorSets(vk->device, 3, w, 0, nullptr);
    return set;
}

// Handing back single sets works because the pool was created with the free-set flag.
void vk_set_free(velk_vk *vk, VkDescriptorSet *set)
{
    if (*set)
        vk->f.vkFreeDescriptorSets(vk->device, vk->descriptor_pool, 1, set);
    *set = VK_NULL_HANDLE;
}

// Replaces the render target. The old images are gone before the new ones are made, which keeps
// the peak of memory low, so a failure leaves no target at all. The last frame's copy is dropped
// here and not remade.
int vk_make_target(velk_vk *vk, int w, int h)
{
    // No submitted work may still use the images or sets released below; the sets go first because
    // they refer to the images' views.
    vk_wait_all(vk);
    vk_picture_sets_free(vk, vk->prev_sets);
    vk_picture_sets_free(vk, vk->colour_sets);
    vk_image_free(vk, &vk->prev);
    vk_image_free(vk, &vk->colour);
    vk_image_free(vk, &vk->depth_stencil);
    const VkImageUsageFlags colour_use = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Vulkan allows the transient flag together with attachment uses only, so the depth image can
    // be neither copied nor sampled. The colour image is drawn to, copied both ways and sampled.
    if (!vk_image_make(vk, &vk->colour, VK_FORMAT_R8G8B8A8_UNORM, w, h, colour_use, VK_IMAGE_ASPECT_COLOR_BIT) ||
        !vk_image_make(vk, &vk->depth_stencil, vk->ds_format, w, h,
                       VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) {
        vk_image_free(vk, &vk->colour);
        return 0;
    }
    // The frame size follows only once both images exist.
    vk->frame.width = w;
    vk->frame.height = h;
    if (vk->depth_stencil.lazily_allocated)
        velk_log_at(VELK_LOG_INFO, "vulkan: the depth and stencil %d x %d in lazily allocated memory\n", w, h);
    return 1;
}

// ---- Creation ----

// The device with Vulkan 1.3 and a graphics queue that scores highest: a
// discrete GPU over an integrated one over anything else, or the one
// VELK_VK_DEVICE names by its place.
static int pick_device(velk_vk *vk)
{
    auto &f = vk->f;
    VkPhysicalDevice devices[16];
    std::uint32_t n = 16;
    // Errors are negative. VK_INCOMPLETE is positive, so with more than 16 devices the first 16
    // are considered.
    if (f.vkEnumeratePhysicalDevices(vk->instance, &n, devices) < 0)
        return 0;
    const char *want = getenv("VELK_VK_DEVICE");
    // Without the variable the value is -1, which matches no place.
    int wanted = want && *want ? atoi(want) : -1;
    int best = 0;
    for (std::uint32_t i = 0; i < n; i++) {
        VkPhysicalDeviceProperties p;
        f.vkGetPhysicalDeviceProperties(devices[i], &p);
        if (p.apiVersion < VK_API_VERSION_1_3)
            continue;
        VkQueueFamilyProperties q[16];
        std::uint32_t nq = 16;
        f.vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &nq, q);
        int family = -1;
        // The first family with graphics is taken; k stops as soon as family is set.
        for (std::uint32_t k = 0; k < nq && family < 0; k++)
            if (q[k].queueFlags & VK_QUEUE_GRAPHICS_BIT)
                family = static_cast<int>(k);
        if (family < 0)
            continue;
        int score = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 3
                    : p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2
                                                                              : 1;
        // The named device beats the highest ordinary score, 3, but it has passed the same version
        // and queue tests above. If it fails them, the best of the others is used.
        if (wanted == static_cast<int>(i))
            score = 100;
        // The strict comparison lets the first of two equal devices win.
        if (score > best) {
            best = score;
            vk->physical = devices[i];
            vk->family = static_cast<std::uint32_t>(family);
        }
    }
    return best > 0;
}

// Null entries in the list are stepped over.
static int has_name(const char *const *names, int count, const char *name)
{
    for (int i = 0; i < count; i++)
        if (names[i] && std::strcmp(names[i], name) == 0)
            return 1;
    return 0;
}

// Asks twice, first for the number and then for the list. The array has at least one element, so a
// device without extensions is not mistaken for a failed allocation.
static int device_has_extension(velk_vk *vk, const char *name)
{
    std::uint32_t n = 0;
    vk->f.vkEnumerateDeviceExtensionProperties(vk->physical, nullptr, &n, nullptr);
    VkExtensionProperties *ext = static_cast<VkExtensionProperties *>(velk_calloc(n ? n : 1, sizeof *ext));
    if (!ext)
        return 0;
    vk->f.vkEnumerateDeviceExtensionProperties(vk->physical, nullptr, &n, ext);
    int found = 0;
    for (std::uint32_t i = 0; i < n && !found; i++)
        found = std::strcmp(ext[i].extensionName, name) == 0;
    velk_free(ext);
    return found;
}

// The size is in bytes although the code is passed as words, and Vulkan wants a multiple of 4.
VkShaderModule vk_module_make(velk_vk *vk, const std::uint32_t *words, std::size_t bytes)
{
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = bytes;
    ci.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    if (vk->f.vkCreateShaderModule(vk->device, &ci, nullptr, &m) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return m;
}

// Picks the device, checks the two features the shaders and passes rely on, then creates it with
// one queue and loads its functions. The memory types and limits read here are what the image and
// buffer functions work from later.
static int make_device(velk_vk *vk, const char *const *extensions, int extension_count, char *err, int err_size)
{
    auto &f = vk->f;
    if (!pick_device(vk)) {
        set_err(err, err_size, "no device with Vulkan 1.3 and a graphics queue");
        return 0;
    }
    VkPhysicalDeviceProperties p;
    f.vkGetPhysicalDeviceProperties(vk->physical, &p);
    snprintf(vk->name, sizeof vk->name, "%.280s (Vulkan %u.%u)", p.deviceName, VK_API_VERSION_MAJOR(p.apiVersion),
             VK_API_VERSION_MINOR(p.apiVersion));
    vk->driver_version = p.driverVersion;
    f.vkGetPhysicalDeviceMemoryProperties(vk->physical, &vk->memory);
    VkPhysicalDeviceVulkan13Features v13{};
    v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    VkPhysicalDeviceFeatures2 feats{};
    feats.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    // The 1.3 structure hangs on the query's pNext chain, so one call fills in both.
    feats.pNext = &v13;
    f.vkGetPhysicalDeviceFeatures2(vk->physical, &feats);
    if (!v13.dynamicRendering) {
        set_err(err, err_size, "%s has no dynamic rendering", vk->name);
        return 0;
    }
    if (!v13.shaderDemoteToHelperInvocation) {
        set_err(err, err_size, "%s cannot demote a fragment (the shaders' discard)", vk->name);
        return 0;
    }
    const char *swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    // The swapchain extension depends on the instance's surface extension, so it is enabled only
    // when the caller asked for that one. Without either, the device is still created and can draw
    // off screen.
    int with_swapchain = has_name(extensions, extension_count, "VK_KHR_surface") &&
                         device_has_extension(vk, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{};
    qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qi.queueFamilyIndex = vk->family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    // A fresh structure turns on just the two features checked above, not the whole set the device
    // reported.
    VkPhysicalDeviceVulkan13Features on{};
    on.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    on.dynamicRendering = VK_TRUE;
    on.shaderDemoteToHelperInvocation = VK_TRUE;
    VkDeviceCreateInfo di{};
    di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    di.pNext = &on;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = with_swapchain ? 1 : 0;
    di.ppEnabledExtensionNames = with_swapchain ? &swapchain : nullptr;
    if (f.vkCreateDevice(vk->physical, &di, nullptr, &vk->device) != VK_SUCCESS) {
        vk->device = VK_NULL_HANDLE;
        set_err(err, err_size, "vkCreateDevice failed on %s", vk->name);
        return 0;
    }
// Functions fetched through the device skip the loader's dispatch, and they can be fetched only
// once the device exists.
#define VELK_VK_LOAD_DEVICE(name) f.name = reinterpret_cast<PFN_##name>(f.vkGetDeviceProcAddr(vk->device, #name));
    VELK_VK_DEVICE(VELK_VK_LOAD_DEVICE)
#undef VELK_VK_LOAD_DEVICE
    f.vkGetDeviceQueue(vk->device, vk->family, 0, &vk->queue);
    vk->max_side = static_cast<std::int32_t>(p.limits.maxImageDimension2D);
    int bits = static_cast<int>(p.limits.subPixelPrecisionBits);
    // The size of one subpixel step: 8 bits give 1/256 and 4 bits 1/16. More than 12 bits count as
    // 12, so the step does not fall below 1/4096.
    vk->subpixel = 1.0f / static_cast<float>(1 << (bits < 12 ? bits : 12));
    return 1;
}

// Needs the device and its queue family. Everything later that records one-time commands, image
// creation included, depends on what is made here.
static int make_commands(velk_vk *vk, char *err, int err_size)
{
    auto &f = vk->f;
    VkCommandPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // With this flag a command buffer can be reset by itself, as vk_one_begin does, without
    // resetting the whole pool.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = vk->family;
    if (f.vkCreateCommandPool(vk->device, &pi, nullptr, &vk->pool) != VK_SUCCESS) {
        vk->pool = VK_NULL_HANDLE;
        set_err(err, err_size, "no command pool");
        return 0;
    }
    // Two command buffers a frame slot (frame, present) and the one-time one.
    VkCommandBuffer cmds[5];
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = vk->pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 5;
    if (f.vkAllocateCommandBuffers(vk->device, &ai, cmds) != VK_SUCCESS) {
        set_err(err, err_size, "no command buffers");
        return 0;
    }
    // The two slots get their own buffers and frame fence, so that one frame can be recorded while
    // the other is still running.
    vk->cur.frame_cmd = cmds[0];
    vk->cur.present_cmd = cmds[1];
    vk->other.frame_cmd = cmds[2];
    vk->other.present_cmd = cmds[3];
    vk->one_cmd = cmds[4];
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (f.vkCreateFence(vk->device, &fi, nullptr, &vk->cur.frame_fence) != VK_SUCCESS ||
        f.vkCreateFence(vk->device, &fi, nullptr, &vk->other.frame_fence) != VK_SUCCESS ||
        f.vkCreateFence(vk->device, &fi, nullptr, &vk->one_fence) != VK_SUCCESS) {
        set_err(err, err_size, "no fences");
        return 0;
    }
    const char *frames = getenv("VELK_VK_FRAMES");
    // Only the first character counts: a value beginning with '1' keeps a single frame in flight.
    vk->one_in_flight = frames && frames[0] == '1';
    if (!vk_present_setup(vk)) {
        set_err(err, err_size, "no fences or semaphores");
        return 0;
    }
    // The submission thread starts last, once the objects above exist.
    vk_sub_start(vk);
    return 1;
}

// Builds what the pipelines share: samplers, the two set layouts, the pool, the pipeline layout
// and the polygon shaders. A handle whose creation failed is put back to null, so that
// velk_vk_destroy passes over it.
static int make_layouts(velk_vk *vk, char *err, int err_size)
{
    auto &f = vk->f;
    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.magFilter = si.minFilter = VK_FILTER_NEAREST;
    if (f.vkCreateSampler(vk->device, &si, nullptr, &vk->nearest) != VK_SUCCESS) {
        vk->nearest = VK_NULL_HANDLE;
        set_err(err, err_size, "no sampler");
        return 0;
    }
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    if (f.vkCreateSampler(vk->device, &si, nullptr, &vk->linear) != VK_SUCCESS) {
        vk->linear = VK_NULL_HANDLE;
        set_err(err, err_size, "no sampler");
        return 0;
    }
    // Set 0 must match vk_set_make_with, which writes the same three bindings with the same type.
    VkDescriptorSetLayoutBinding b[3]{};
    for (std::uint32_t i = 0; i < 3; i++) {
        b[i].binding = i;
        b[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        b[i].descriptorCount = 1;
        b[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo li{};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    li.bindingCount = 3;
    li.pBindings = b;
    if (f.vkCreateDescriptorSetLayout(vk->device, &li, nullptr, &vk->layout0) != VK_SUCCESS) {
        vk->layout0 = VK_NULL_HANDLE;
        set_err(err, err_size, "no descriptor set layout");
        return 0;
    }
    // Set 1: the GPU meshes' three uniform blocks and their face records.
    VkDescriptorSetLayoutBinding mb[4]{};
    for (std::uint32_t i = 0; i < 4; i++) {
        mb[i].binding = i;
        mb[i].descriptorType = i < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        mb[i].descriptorCount = 1;
        mb[i].stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    }
    // li is used again; its binding count and pointer are all that differ between the two layouts.
    li.bindingCount = 4;
    li.pBindings = mb;
    if (f.vkCreateDescriptorSetLayout(vk->device, &li, nullptr, &vk->layout1) != VK_SUCCESS) {
        vk->layout1 = VK_NULL_HANDLE;
        set_err(err, err_size, "no descriptor set layout");
        return 0;
    }
    // A set 0 takes three image descriptors, so 12288 are enough for 4096 of them. Six uniform and
    // two storage descriptors serve two sets of layout1, at three and one each. That makes 4098
    // sets, within the 4099 of maxSets.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12288},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 6},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag vk_set_free could not return a single set.
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = 4099;
    pi.poolSizeCount = 3;
    pi.pPoolSizes = sizes;
    if (f.vkCreateDescriptorPool(vk->device, &pi, nullptr, &vk->descriptor_pool) != VK_SUCCESS) {
        vk->descriptor_pool = VK_NULL_HANDLE;
        set_err(err, err_size, "no descriptor pool");
        return 0;
    }
    // One range covers both stages, so a push has to name the vertex and the fragment stage
    // together.
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(vk_push)};
    VkPipelineLayoutCreateInfo pl{};
    pl.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // The position in this array is the set number the shaders see: layout0 is set 0 and layout1
    // is set 1.
    const VkDescriptorSetLayout set_layouts[2] = {vk->layout0, vk->layout1};
    pl.setLayoutCount = 2;
    pl.pSetLayouts = set_layouts;
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &range;
    if (f.vkCreatePipelineLayout(vk->device, &pl, nullptr, &vk->pipeline_layout) != VK_SUCCESS) {
        vk->pipeline_layout = VK_NULL_HANDLE;
        set_err(err, err_size, "no pipeline layout");
        return 0;
    }
    vk->poly_vs = vk_module_make(vk, VELK_SPV_POLY_VERT, sizeof VELK_SPV_POLY_VERT);
    vk->poly_fs = vk_module_make(vk, VELK_SPV_POLY_FRAG, sizeof VELK_SPV_POLY_FRAG);
    if (!vk->poly_vs || !vk->poly_fs) {
        set_err(err, err_size, "the shaders did not load");
        return 0;
    }
    return 1;
}

// Comes after the other steps: images need the one-time commands, and the atlas set needs the
// pool, layout0 and the samplers.
static int make_images(velk_vk *vk, int width, int height, char *err, int err_size)
{
    VkFormatProperties fp;
    vk->f.vkGetPhysicalDeviceFormatProperties(vk->physical, VK_FORMAT_D24_UNORM_S8_UINT, &fp);
    // Vulkan promises that at least one of these two formats works as a depth and stencil
    // attachment, so the second needs no test.
    vk->ds_format = (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
                        ? VK_FORMAT_D24_UNORM_S8_UINT
                        : VK_FORMAT_D32_SFLOAT_S8_UINT;
    const VkImageUsageFlags sampled = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The dummies come first because vk_set_make_with falls back on their views.
    if (!vk_image_make(vk, &vk->dummy_index, VK_FORMAT_R8_UINT, 1, 1, sampled, VK_IMAGE_ASPECT_COLOR_BIT) ||
        !vk_image_make(vk, &vk->dummy_colour, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, sampled, VK_IMAGE_ASPECT_COLOR_BIT)) {
        set_err(err, err_size, "no dummy images");
        return 0;
    }
    int side = vk->max_side;
    velk_gpu_atlas *a = &vk->frame.atlas;
    // The atlas starts small and has limits to grow to, each cut to the device's largest side.
    // With a side of 16384 it starts at 4096 x 1024 and may reach 3072 rows; with a side of 2048
    // it starts at 2048 x 1024 and stops at 2048.
    a->width = side < 4096 ? side : 4096;
    a->height = side < 1024 ? side : 1024;
    a->pal_rows = side < 512 ? side : 512;
    a->max_height = side < 3072 ? side : 3072;
    a->max_pal_rows = side < 2048 ? side : 2048;
    // The transfer source flag allows texels to be copied back out of the index atlas; the palette
    // atlas goes without it.
    if (!vk_image_make(vk, &vk->atlas_index, VK_FORMAT_R8_UINT, a->width, a->height,
                       sampled | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT) ||
        !vk_image_make(vk, &vk->atlas_palette, VK_FORMAT_R8G8B8A8_UNORM, 256, a->pal_rows, sampled,
                       VK_IMAGE_ASPECT_COLOR_BIT)) {
        set_err(err, err_size, "no atlas");
        return 0;
    }
    // One set serves the textures held in the atlas. It has no direct image, so binding 2 gets the
    // dummy.
    vk->atlas_set = vk_set_make_with(vk, vk->nearest, &vk->atlas_index, &vk->atlas_palette, nullptr);
    if (!vk->atlas_set) {
        set_err(err, err_size, "no atlas");
        return 0;
    }
    vk_atlas_reserve_flat(vk);
    // vk_image_make would refuse such a size as well; testing it here gives the caller a message
    // with the limit in it.
    if (width > side || height > side) {
        set_err(err, err_size, "a frame of %d x %d is past the device's largest (%d a side)", width, height, side);
        return 0;
    }
    if (!vk_make_target(vk, width, height)) {
        set_err(err, err_size, "no target of %d x %d", width, height);
        return 0;
    }
    return 1;
}

// Builds the whole back end, or returns null with the reason in err. The loader argument is the
// platform's vkGetInstanceProcAddr, from which the other functions are fetched in three steps:
// global, instance, device. A failure after the struct exists goes through velk_vk_destroy, which
// releases what was made so far.
velk_vk *velk_vk_create(void *loader, const char *const *extensions, int extension_count, int width, int height,
                        char *err, int err_size)
{
    set_err(err, err_size, "%s", "");
    // The zeroed struct matters: null handles and zero counts tell the clean-up what does not
    // exist yet.
    velk_vk *vk = static_cast<velk_vk *>(velk_calloc(1, sizeof(velk_vk)));
    if (!vk) {
        set_err(err, err_size, "no memory for the Vulkan back end");
        return nullptr;
    }
    auto &f = vk->f;
    vk->gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader);
    // A size below 1 becomes 1, so that a target can still be made.
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
// Global functions are asked for with a null instance. A null loader leaves them null, and the
// test of vkCreateInstance below then reports it.
#define VELK_VK_LOAD_GLOBAL(name)                                                                                   \
    f.name = vk->gipa ? reinterpret_cast<PFN_##name>(vk->gipa(VK_NULL_HANDLE, #name)) : nullptr;
    VELK_VK_GLOBAL(VELK_VK_LOAD_GLOBAL)
#undef VELK_VK_LOAD_GLOBAL
    if (!f.vkCreateInstance) {
        set_err(err, err_size, "no Vulkan loader");
        velk_vk_destroy(vk);
        return nullptr;
    }
    // A Vulkan 1.0 loader lacks vkEnumerateInstanceVersion, so its absence is read as 1.0 and
    // refused by the next test.
    std::uint32_t version = VK_API_VERSION_1_0;
    if (f.vkEnumerateInstanceVersion)
        f.vkEnumerateInstanceVersion(&version);
    if (version < VK_API_VERSION_1_3) {
        set_err(err, err_size, "the Vulkan loader is %u.%u; 1.3 is needed", VK_API_VERSION_MAJOR(version),
                VK_API_VERSION_MINOR(version));
        velk_vk_destroy(vk);
        return nullptr;
    }
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = app.pEngineName = "Morivane";
    app.applicationVersion = app.engineVersion = 1;
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ii.pApplicationInfo = &app;
    ii.enabledExtensionCount = static_cast<std::uint32_t>(extension_count > 0 ? extension_count : 0);
    ii.ppEnabledExtensionNames = extension_count > 0 ? extensions : nullptr;
    if (f.vkCreateInstance(&ii, nullptr, &vk->instance) != VK_SUCCESS) {
        vk->instance = VK_NULL_HANDLE;
        set_err(err, err_size, "vkCreateInstance failed");
        velk_vk_destroy(vk);
        return nullptr;
    }
// Instance functions can be fetched only through a created instance, and make_device needs them
// for its first call.
#define VELK_VK_LOAD_INSTANCE(name) f.name = reinterpret_cast<PFN_##name>(vk->gipa(vk->instance, #name));
    VELK_VK_INSTANCE(VELK_VK_LOAD_INSTANCE)
#undef VELK_VK_LOAD_INSTANCE
    // Painter's order through the depth buffer unless VELK_VK_ORDER begins with '0'.
    const char *order = getenv("VELK_VK_ORDER");
    vk->frame.order_on = !(order && order[0] == '0');
    // The order is fixed by what each step uses: commands need the device, layouts need the
    // device, and images need both the commands and the layouts. The first failure stops the chain
    // with its message in err.
    int ok = make_device(vk, extensions, extension_count, err, err_size) && make_commands(vk, err, err_size) &&
             make_layouts(vk, err, err_size) && make_images(vk, width, height, err, err_size);
    if (!ok) {
        velk_vk_destroy(vk);
        return nullptr;
    }
    vk_mesh_setup(vk);
    // The shared hooks and the operations table are installed only after a complete success, so a
    // failed attempt leaves the current back end's table in place.
    velk_gpu_frame_install();
    velk_gfx_set_backend_ops(velk_vk_ops());
    return vk;
}

// Also takes a back end that was only partly created. Things go in reverse order of need: threads,
// GPU work, objects, device, instance, then memory.
void velk_vk_destroy(velk_vk *vk)
{
    if (!vk)
        return;
    auto &f = vk->f;
    // With the submission thread stopped, nothing else uses the queue while the objects go.
    vk_sub_stop(vk);
    if (vk->device) {
        vk_warm_stop(vk);
        // Vulkan forbids destroying objects that submitted work still uses, so everything below
        // depends on this wait.
        f.vkDeviceWaitIdle(vk->device);
        // The entries are dropped while the descriptor pool and the device still exist.
        for (int i = 0; i < vk->entry_cap; i++)
            vk_entry_drop(vk, &vk->entries[i]);
        vk_fx_free_all(vk);
        vk_present_free(vk);
        vk_pipelines_free(vk);
        vk_mesh_free(vk);
        velk_vk_image *images[] = {&vk->colour, &vk->depth_stencil, &vk->prev, &vk->atlas_index, &vk->atlas_palette,
                                   &vk->dummy_index, &vk->dummy_colour};
        for (velk_vk_image *img : images)
            vk_image_free(vk, img);
        for (vk_slot *slot : {&vk->cur, &vk->other}) {
            velk_vk_buffer *buffers[] = {&slot->vertices, &slot->indices, &slot->staging};
            for (velk_vk_buffer *buf : buffers)
                vk_buffer_free(vk, buf);
            if (slot->frame_fence)
                f.vkDestroyFence(vk->device, slot->frame_fence, nullptr);
        }
        vk_buffer_free(vk, &vk->readback);
        if (vk->poly_vs)
            f.vkDestroyShaderModule(vk->device, vk->poly_vs, nullptr);
        if (vk->poly_fs)
            f.vkDestroyShaderModule(vk->device, vk->poly_fs, nullptr);
        if (vk->pipeline_layout)
            f.vkDestroyPipelineLayout(vk->device, vk->pipeline_layout, nullptr);
        // Destroying the pool also frees the sets still allocated from it, the atlas set among
        // them.
        if (vk->descriptor_pool)
            f.vkDestroyDescriptorPool(vk->device, vk->descriptor_pool, nullptr);
        if (vk->layout0)
            f.vkDestroyDescriptorSetLayout(vk->device, vk->layout0, nullptr);
        if (vk->layout1)
            f.vkDestroyDescriptorSetLayout(vk->device, vk->layout1, nullptr);
        if (vk->nearest)
            f.vkDestroySampler(vk->device, vk->nearest, nullptr);
        if (vk->linear)
            f.vkDestroySampler(vk->device, vk->linear, nullptr);
        if (vk->one_fence)
            f.vkDestroyFence(vk->device, vk->one_fence, nullptr);
        // The five command buffers go with their pool.
        if (vk->pool)
            f.vkDestroyCommandPool(vk->device, vk->pool, nullptr);
        // The device's objects must be gone before the device, and the device before the instance.
        f.vkDestroyDevice(vk->device, nullptr);
    }
    if (vk->instance)
        f.vkDestroyInstance(vk->instance, nullptr);
    velk_free(vk->entries);
    velk_free(vk->copies);
    velk_gpu_atlas_free(&vk->frame.atlas);
    velk_gpu_frame_free(&vk->frame);
    velk_free(vk);
}

VkInstance_T *velk_vk_instance(velk_vk *vk) { return vk ? vk->instance : nullptr; }
const char *velk_vk_device_name(velk_vk *vk) { return vk ? vk->name : ""; }
std::uint32_t velk_vk_driver_version(velk_vk *vk) { return vk ? vk->driver_version : 0; }
int velk_vk_max_frame(velk_vk *vk) { return vk ? vk->max_side : 0; }
velk_gpu_frame *velk_vk_base(velk_vk *vk) { return vk ? &vk->frame : nullptr; }

// A size that is not positive or is past the device's limit is ignored, and the old target stays.
void velk_vk_resize(velk_vk *vk, int width, int height)
{
    if (!vk || width <= 0 || height <= 0 || width > vk->max_side || height > vk->max_side)
        return;
    // The comparison is with the image itself. After a failed attempt its size is 0, so asking for
    // the same size again makes another try.
    if (static_cast<std::uint32_t>(width) == vk->colour.width &&
        static_cast<std::uint32_t>(height) == vk->colour.height)
        return;
    if (!vk_make_target(vk, width, height))
        velk_log_at(VELK_LOG_ERROR, "vulkan: no target of %d x %d\n", width, height);
}

void velk_vk_set_ps1_colour(velk_vk *vk, int on)
{
    if (vk)
        vk->ps1 = on != 0;
}

// The flag is stored inverted, so the zeroed struct of a new back end starts with on in force.
void velk_vk_set_dither(velk_vk *vk, int on)
{
    if (vk)
        vk->no_dither = on == 0;
}

void velk_vk_test_tie(velk_vk *vk, float shade, float u, float v)
{
    if (!vk)
        return;
    vk->tie[0] = shade;
    vk->tie[1] = u;
    vk->tie[2] = v;
}

// Reads and resets in one step. Both counters start again from 0 even if the caller passed null
// for one of them; without a back end the results are 0.
void velk_vk_take_stats(velk_vk *vk, int *draws, int *indices)
{
    if (draws)
        *draws = vk ? vk->draws : 0;
    if (indices)
        *indices = vk ? vk->index_total : 0;
    if (vk)
        vk->draws = vk->index_total = 0;
}

// ---- The memory report ----

static double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Images that were not made print no line. Lazily allocated ones are added at their full size,
// though the GPU may have committed less.
static void image_line(const char *name, const velk_vk_image *img, std::uint64_t *total)
{
    if (!img->image || img->size == 0)
        return;
    const char *lazy = img->lazily_allocated ? "  (lazily allocated: committed by the GPU as it needs)" : "";
    if (img->width < 1)
        velk_log_at(VELK_LOG_INFO, "vulkan memory: %-22s %8.2f MB%s\n", name, megabytes(img->size), lazy);
    else
        velk_log_at(VELK_LOG_INFO, "vulkan memory: %-22s %8.2f MB  %d x %d%s\n", name, megabytes(img->size),
                    static_cast<int>(img->width), static_cast<int>(img->height), lazy);
    *total += img->size;
}

static void bytes_line(const char *name, std::uint64_t bytes, std::uint64_t *total)
{
    if (bytes == 0)
        return;
    velk_log_at(VELK_LOG_INFO, "vulkan memory: %-22s %8.2f MB\n", name, megabytes(bytes));
    *total += bytes;
}

// Logs the sizes as recorded at creation and does not ask the driver. The 1 x 1 dummy images are
// left out.
void velk_vk_memory_report(velk_vk *vk)
{
    if (!vk)
        return;
    std::uint64_t total = 0;
    image_line("target colour", &vk->colour, &total);
    image_line("target depth+stencil", &vk->depth_stencil, &total);
    image_line("last frame's copy", &vk->prev, &total);
    image_line("window-size picture", &vk->screen_pic, &total);
    image_line("upright picture", &vk->upright, &total);
    image_line("atlas, index planes", &vk->atlas_index, &total);
    image_line("atlas, palettes", &vk->atlas_palette, &total);
    std::uint64_t own = 0;
    int images = 0;
    // Textures outside the atlas are summed into one line. An entry has up to three images, and
    // those it lacks are skipped.
    for (int i = 0; i < vk->entry_cap; i++)
        for (const velk_vk_image *img : {&vk->entries[i].index, &vk->entries[i].palette, &vk->entries[i].direct})
            if (img->image) {
                own += img->size;
                images++;
            }
    if (own) {
        velk_log_at(VELK_LOG_INFO, "vulkan memory: %-22s %8.2f MB  (%d images)\n", "textures of their own",
                    megabytes(own), images);
        total += own;
    }
    // The window system does not tell the swapchain's size, so it is estimated at 4 bytes a pixel:
    // three images of 1920 x 1080 give 24883200 bytes, or 23.73 MB. Negative sides count as 0, and
    // the figure stays out of the total.
    const std::uint64_t chain = static_cast<std::uint64_t>(vk->image_count) *
                                static_cast<std::uint64_t>(std::max(vk->image_w, 0)) *
                                static_cast<std::uint64_t>(std::max(vk->image_h, 0)) * 4;
    if (vk->swapchain && chain)
        velk_log_at(VELK_LOG_INFO,
                    "vulkan memory: %-22s %8.2f MB  (%u images of %d x %d, the window system's; estimated)\n",
                    "swapchain", megabytes(chain), vk->image_count, vk->image_w, vk->image_h);
    // Both frame slots are added together, so these lines show the cost of having two sets of
    // buffers.
    std::uint64_t scene = 0, layers = 0, mesh = 0, staging = 0;
    for (const vk_slot *slot : {&vk->cur, &vk->other}) {
        scene += slot->vertices.size + slot->indices.size;
        for (int i = 0; i < 2; i++)
            layers += slot->layer_vertices[i].size + slot->layer_indices[i].size;
        mesh += slot->mesh_order.size + slot->mesh_blocks[0].size + slot->mesh_blocks[1].size +
                slot->mesh_blocks[2].size;
        staging += slot->staging.size;
    }
    bytes_line("scene vertices+indices", scene, &total);
    bytes_line("layer vertices+indices", layers, &total);
    bytes_line("mesh face records", vk->faces.size, &total);
    bytes_line("mesh order+uniforms", mesh, &total);
    bytes_line("upload staging", staging, &total);
    bytes_line("read-back", vk->readback.size, &total);
    if (total)
        velk_log_at(VELK_LOG_INFO, "vulkan memory: %-22s %8.2f MB  (without the swapchain)\n", "the engine's total",
                    megabytes(total));
}

// The operations table: the OpenGL rows with the Vulkan rows beside them, so
// that either back end's creation leaves both able to attach.
const velk_gfx_backend_ops *velk_vk_ops()
{
    // The table is built on the first call and shared by later ones; C++ makes the initialisation
    // of a local static happen once even with several threads. Copying the OpenGL table first
    // fills the rows that are not set below.
    static const velk_gfx_backend_ops ops = [] {
        velk_gfx_backend_ops o = *velk_gl_ops();
        o.vk_present = velk_vk_present;
        o.vk_present_read = velk_vk_present_read;
        o.vk_base = velk_vk_base;
        o.vk_set_ps1_colour = velk_vk_set_ps1_colour;
        o.vk_set_dither = velk_vk_set_dither;
        o.vk_resize = velk_vk_resize;
        o.vk_max_frame = velk_vk_max_frame;
        o.vk_mesh_capable = velk_vk_mesh_capable;
        o.vk_mesh_records = velk_vk_mesh_records;
        o.vk_mesh_frame = velk_vk_mesh_frame;
        o.vk_warm_begin = velk_vk_warm_begin;
        o.vk_warm_wait = velk_vk_warm_wait;
        o.vk_warm_done = velk_vk_warm_done;
        o.vk_texture = velk_vk_texture;
        o.vk_texture_palette = velk_vk_texture_palette;
        o.vk_texture_read = velk_vk_texture_read;
        o.vk_texture_rect = velk_vk_texture_rect;
        o.vk_atlas_clear = velk_vk_atlas_clear;
        o.vk_begin = velk_vk_begin;
        o.vk_frame_used = velk_vk_frame_used;
        o.vk_end = [](velk_vk *vk) { velk_vk_end(vk); };
        o.vk_flat_bake = velk_vk_flat_bake;
        o.vk_flat_bake_later = velk_vk_flat_bake_later;
        o.vk_read = velk_vk_read;
        o.vk_frame_size = velk_vk_frame_size;
        o.vk_read_rect = velk_vk_read_rect;
        o.vk_release_readback = velk_vk_release_readback;
        return o;
    }();
    return &ops;
}
