// A Vulkan window under Xvfb (lavapipe) with the Khronos validation layer on:
// the platform's loader, instance extensions and surface carry a swapchain
// whose clear, presented through the back-end operations, is what the X
// server shows and what velk_platform_read_vk reads back. Any validation
// message fails the test.
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/backend.h"
#include "platform/platform.h"
#include "screen.h"
#include "util/mem.h"

namespace {

// Builds a small Vulkan renderer on the platform's window, presents one frame and compares every
// pixel with the expected picture twice, as read back and as shown. The order is fixed: instance,
// surface, device, swapchain, then the present, and teardown in reverse. One test_vk record
// carries all handles and function pointers through these steps and also poses as the back end's
// handle, so the platform hands it back to vk_present and vk_present_read. Validation messages
// gather in a global list that is checked only after teardown. The list here holds functions
// looked up through the instance.
#define VK_FUNCS(X)                                                                                              \
    X(vkDestroyInstance)                                                                                         \
    X(vkCreateDebugUtilsMessengerEXT)                                                                            \
    X(vkDestroyDebugUtilsMessengerEXT)                                                                           \
    X(vkEnumeratePhysicalDevices)                                                                                \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                                  \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)                                                                      \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)                                                                 \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)                                                                      \
    X(vkGetPhysicalDeviceMemoryProperties)                                                                       \
    X(vkDestroySurfaceKHR)                                                                                       \
    X(vkCreateDevice)                                                                                            \
    X(vkGetDeviceProcAddr)

// These are looked up through vkGetDeviceProcAddr once the device exists, so none may be called
// before make_device succeeds. A function added here gets both its member in test_vk and its
// loading. The barrier and rendering calls carry their core 1.3 names, which is why the instance
// asks for that version.
#define DEV_FUNCS(X)                                                                                             \
    X(vkDestroyDevice)                                                                                           \
    X(vkGetDeviceQueue)                                                                                          \
    X(vkCreateSwapchainKHR)                                                                                      \
    X(vkDestroySwapchainKHR)                                                                                     \
    X(vkGetSwapchainImagesKHR)                                                                                   \
    X(vkAcquireNextImageKHR)                                                                                     \
    X(vkQueuePresentKHR)                                                                                         \
    X(vkCreateImageView)                                                                                         \
    X(vkDestroyImageView)                                                                                        \
    X(vkCreateCommandPool)                                                                                       \
    X(vkDestroyCommandPool)                                                                                      \
    X(vkAllocateCommandBuffers)                                                                                  \
    X(vkBeginCommandBuffer)                                                                                      \
    X(vkEndCommandBuffer)                                                                                        \
    X(vkResetCommandBuffer)                                                                                      \
    X(vkCmdPipelineBarrier2)                                                                                     \
    X(vkCmdBeginRendering)                                                                                       \
    X(vkCmdEndRendering)                                                                                         \
    X(vkCmdClearAttachments)                                                                                     \
    X(vkCmdCopyImageToBuffer)                                                                                    \
    X(vkQueueSubmit)                                                                                             \
    X(vkQueueWaitIdle)                                                                                           \
    X(vkDeviceWaitIdle)                                                                                          \
    X(vkCreateSemaphore)                                                                                         \
    X(vkDestroySemaphore)                                                                                        \
    X(vkCreateFence)                                                                                             \
    X(vkDestroyFence)                                                                                            \
    X(vkWaitForFences)                                                                                           \
    X(vkResetFences)                                                                                             \
    X(vkCreateBuffer)                                                                                            \
    X(vkDestroyBuffer)                                                                                           \
    X(vkGetBufferMemoryRequirements)                                                                             \
    X(vkAllocateMemory)                                                                                          \
    X(vkFreeMemory)                                                                                              \
    X(vkBindBufferMemory)                                                                                        \
    X(vkMapMemory)                                                                                               \
    X(vkUnmapMemory)

// Shared by the callback and the test: cleared at the start, read once everything is destroyed, so
// that messages about teardown count too.
std::vector<std::string> g_messages;

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                          const VkDebugUtilsMessengerCallbackDataEXT *data, void *)
{
    // The text is copied because the callback's data lasts only for the call. Returning VK_FALSE
    // lets the Vulkan call that caused the message go on, so one run can gather several.
    g_messages.push_back(data && data->pMessage ? data->pMessage : "(no text)");
    return VK_FALSE;
}

// The test's own back end: one swapchain, cleared black with the picture
// rectangle in one colour, copied out for the read-back.
struct test_vk {
    // Kept apart from the lists because it is what loads them; it comes from the platform, not
    // from a linked Vulkan library.
    PFN_vkGetInstanceProcAddr gipa;
// Each list entry becomes a member with the function's own name, so a call reads
// v->vkCreateDevice(...). VK_NO_PROTOTYPES keeps the header from declaring functions of the same
// names.
#define DECL(f) PFN_##f f;
    VK_FUNCS(DECL)
    DEV_FUNCS(DECL)
#undef DECL
    VkInstance instance;
    VkDebugUtilsMessengerEXT messenger;
    VkSurfaceKHR surface;
    VkPhysicalDevice gpu;
    uint32_t family;
    VkDevice device;
    VkQueue queue;
    VkSwapchainKHR swapchain;
    VkFormat format;
    VkExtent2D extent;
    // The images belong to the swapchain and are never destroyed singly. The views are the test's
    // own, and views[i] looks at images[i].
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    VkCommandPool pool;
    VkCommandBuffer cmd;
    // The acquire signals the first and the submit waits for it; the submit signals the second and
    // the present waits for that.
    VkSemaphore acquired, rendered;
    VkFence fence;
    VkBuffer buffer;
    VkDeviceMemory memory;
    // Mapped once in make_swapchain and left so until destroy; vk_present fills it through the GPU
    // copy and vk_present_read reads it.
    void *mapped;
    // Counted at the very end of vk_present, so a present that failed an assertion on the way is
    // not included.
    int presents;
    // The arguments of the latest present in the order of the signature: dw, dh, linear, vsync, x,
    // y, w, h.
    int last[8];
};

// Only VK_SUCCESS passes. Positive codes such as VK_SUBOPTIMAL_KHR count as failures too, so a
// swapchain that no longer matches its window fails the test.
bool vk_ok(VkResult r)
{
    return r == VK_SUCCESS;
}

// Covers the single mip level and layer of a colour image. The ignored queue families mean no
// change of owner, which fits the one queue used for everything.
VkImageMemoryBarrier2 image_barrier(VkImage image, VkImageLayout from, VkImageLayout to,
                                    VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access)
{
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = src_stage;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst_stage;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return b;
}

void barrier(test_vk *v, const VkImageMemoryBarrier2 &b)
{
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    v->vkCmdPipelineBarrier2(v->cmd, &dep);
}

// Records, submits and presents one frame, then waits for it, so one command buffer and one pair
// of semaphores are enough. It has to return void, since the fatal assertions inside leave the
// function with a plain return.
void vk_present(velk_vk *handle, int dw, int dh, int linear, int vsync, int x, int y, int w, int h)
{
    auto *v = reinterpret_cast<test_vk *>(handle);
    int args[8] = {dw, dh, linear, vsync, x, y, w, h};
    // Saved before any Vulkan call, so the test can see what the platform asked for even if the
    // present itself fails.
    memcpy(v->last, args, sizeof args);
    uint32_t index = 0;
    ASSERT_TRUE(vk_ok(v->vkAcquireNextImageKHR(v->device, v->swapchain, UINT64_MAX, v->acquired, VK_NULL_HANDLE,
                                               &index)));
    VkImage image = v->images[index];
    // An explicit reset is allowed only because the pool was made with
    // VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT.
    v->vkResetCommandBuffer(v->cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    v->vkBeginCommandBuffer(v->cmd, &begin);
    // Starting from UNDEFINED throws away the image's old contents, which is fine as the whole
    // image is cleared next. The source stage equals the submit's wait stage, so the layout change
    // can't run before the acquire semaphore has been signalled.
    barrier(v, image_barrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT));
    VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    att.imageView = v->views[index];
    att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The load clears the full extent to black; the smaller clear further down paints the picture
    // rectangle over it. What stays black is the border around the picture.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.clearValue.color = {{0, 0, 0, 1}};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, v->extent};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &att;
    v->vkCmdBeginRendering(v->cmd, &ri);
    VkClearAttachment ca{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    ca.clearValue.color = {{1.0f, 0.0f, 1.0f, 1.0f}};
    // The rectangle comes straight from the platform's arguments and must lie inside the render
    // area, or the validation layer reports it.
    VkClearRect rect{{{x, y}, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}}, 0, 1};
    v->vkCmdClearAttachments(v->cmd, 1, &ca, 1, &rect);
    v->vkCmdEndRendering(v->cmd);
    // The copy needs another layout and must see the finished colour writes. The change sits after
    // vkCmdEndRendering because an attachment's layout can't be changed while it is being rendered
    // to.
    barrier(v, image_barrier(image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                             VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                             VK_ACCESS_2_TRANSFER_READ_BIT));
    // The zeroed row length and image height mean tightly packed rows, so pixel (x, y) lands at
    // index y * width + x, as the reader expects.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {v->extent.width, v->extent.height, 1};
    v->vkCmdCopyImageToBuffer(v->cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, v->buffer, 1, &copy);
    // An image must be in the PRESENT_SRC layout when it is presented. No later stage is named
    // here, since the rendered semaphore orders the present after this work.
    barrier(v, image_barrier(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                             VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                             VK_PIPELINE_STAGE_2_NONE, 0));
    v->vkEndCommandBuffer(v->cmd);
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &v->acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &v->cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &v->rendered;
    // A submit needs an unsignalled fence, and an earlier present would have left this one
    // signalled.
    v->vkResetFences(v->device, 1, &v->fence);
    ASSERT_TRUE(vk_ok(v->vkQueueSubmit(v->queue, 1, &submit, v->fence)));
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &v->rendered;
    pi.swapchainCount = 1;
    pi.pSwapchains = &v->swapchain;
    pi.pImageIndices = &index;
    ASSERT_TRUE(vk_ok(v->vkQueuePresentKHR(v->queue, &pi)));
    // By the time of return the copy has finished, so a following read-back finds this frame's
    // pixels, and the command buffer is free to be recorded again.
    v->vkWaitForFences(v->device, 1, &v->fence, VK_TRUE, UINT64_MAX);
    v->vkQueueWaitIdle(v->queue);
    v->presents++;
}

// Hands out the copy made by the last vk_present without any GPU work, so a present must have come
// first. A size other than the swapchain's is refused with 0 and the pixels are left untouched.
// Dropping the top byte turns opaque magenta 0xFFFF00FF into 0xFF00FF, the form velk_test_grab
// also returns.
int vk_present_read(velk_vk *handle, int w, int h, int, int, int, int, int, uint32_t *pixels)
{
    auto *v = reinterpret_cast<test_vk *>(handle);
    if (static_cast<uint32_t>(w) != v->extent.width || static_cast<uint32_t>(h) != v->extent.height)
        return 0;
    const auto *src = static_cast<const uint32_t *>(v->mapped);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++)
        pixels[i] = src[i] & 0xFFFFFFu; // B8G8R8A8 in memory: 0xAARRGGBB
    return 1;
}

// Only the present and the read-back are supplied; the first two entries stay null.
const velk_gfx_backend_ops OPS = {nullptr, nullptr, vk_present, vk_present_read};

// On failure it returns with whatever was made so far still in the record, for destroy to release.
bool make_instance(test_vk *v, velk_platform *p)
{
    v->gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(velk_platform_vk_getproc());
    if (!v->gipa)
        return false;
    // Without an instance only the few global functions can be looked up, so these two are fetched
    // by hand, ahead of the lists.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(v->gipa(nullptr, "vkCreateInstance"));
    auto layers = reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(
        v->gipa(nullptr, "vkEnumerateInstanceLayerProperties"));
    uint32_t n = 0;
    // The first call only counts, the second fills the vector; the queue families, formats and
    // swapchain images are fetched the same way.
    layers(&n, nullptr);
    std::vector<VkLayerProperties> props(n);
    layers(&n, props.data());
    bool have = false;
    for (const auto &l : props)
        have = have || strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0;
    // A missing layer fails the test instead of skipping it: without the layer no message would
    // arrive, and an empty list would prove nothing.
    EXPECT_TRUE(have) << "the validation layer is not installed";
    if (!have)
        return false;

    uint32_t count = 0;
    const char *const *names = velk_platform_vk_extensions(p, &count);
    EXPECT_GE(count, 2u); // the surface and the X11 surface
    // Copied so that the debug extension can be added behind the platform's own names.
    std::vector<const char *> exts(names, names + count);
    exts.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    const char *layer = "VK_LAYER_KHRONOS_validation";

    VkDebugUtilsMessengerCreateInfoEXT dbg{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    // Warnings and errors only. Informational messages would land in the same list and fail the
    // test.
    dbg.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    dbg.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    dbg.pfnUserCallback = on_message;
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    // Chained here, the same settings also report on vkCreateInstance and vkDestroyInstance, which
    // the messenger made at the end of this function can't cover, as it lives only between the
    // two.
    ci.pNext = &dbg;
    ci.pApplicationInfo = &app;
    ci.enabledLayerCount = 1;
    ci.ppEnabledLayerNames = &layer;
    ci.enabledExtensionCount = static_cast<uint32_t>(exts.size());
    ci.ppEnabledExtensionNames = exts.data();
    if (!vk_ok(create(&ci, nullptr, &v->instance)))
        return false;
// These lookups need the finished instance, and the messenger below is created with one of the
// pointers they bring.
#define LOAD(f) v->f = reinterpret_cast<PFN_##f>(v->gipa(v->instance, #f));
    VK_FUNCS(LOAD)
#undef LOAD
    return vk_ok(v->vkCreateDebugUtilsMessengerEXT(v->instance, &dbg, nullptr, &v->messenger));
}

// Needs the surface already in the record, since a queue family is chosen partly by whether it can
// present to it.
bool make_device(test_vk *v)
{
    // Room for one device takes the first in the list. On a machine with more the call answers
    // VK_INCOMPLETE, which is therefore no error here.
    uint32_t n = 1;
    VkResult r = v->vkEnumeratePhysicalDevices(v->instance, &n, &v->gpu);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || n == 0)
        return false;
    uint32_t families = 0;
    v->vkGetPhysicalDeviceQueueFamilyProperties(v->gpu, &families, nullptr);
    std::vector<VkQueueFamilyProperties> fam(families);
    v->vkGetPhysicalDeviceQueueFamilyProperties(v->gpu, &families, fam.data());
    // UINT32_MAX stands for "not found", and it also ends the loop at the first match.
    v->family = UINT32_MAX;
    for (uint32_t i = 0; i < families && v->family == UINT32_MAX; i++) {
        VkBool32 present = VK_FALSE;
        v->vkGetPhysicalDeviceSurfaceSupportKHR(v->gpu, i, v->surface, &present);
        // One family has to do both jobs, because the test draws and presents on a single queue
        // and shares the images with no other family.
        if ((fam[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present)
            v->family = i;
    }
    if (v->family == UINT32_MAX)
        return false;
    float priority = 1;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = v->family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    // vk_present uses vkCmdBeginRendering and vkCmdPipelineBarrier2. Being core in 1.3 does not
    // switch them on; each feature must be enabled when the device is created.
    VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    const char *ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.pNext = &f13;
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = &ext;
    if (!vk_ok(v->vkCreateDevice(v->gpu, &di, nullptr, &v->device)))
        return false;
#define LOAD(f) v->f = reinterpret_cast<PFN_##f>(v->vkGetDeviceProcAddr(v->device, #f));
    DEV_FUNCS(LOAD)
#undef LOAD
    v->vkGetDeviceQueue(v->device, v->family, 0, &v->queue);
    return true;
}

// Makes everything vk_present needs, sized to the surface at this moment; nothing here is rebuilt
// if the window changes size later. A false return leaves the finished parts in the record for
// destroy.
bool make_swapchain(test_vk *v)
{
    VkSurfaceCapabilitiesKHR caps;
    if (!vk_ok(v->vkGetPhysicalDeviceSurfaceCapabilitiesKHR(v->gpu, v->surface, &caps)))
        return false;
    uint32_t n = 0;
    v->vkGetPhysicalDeviceSurfaceFormatsKHR(v->gpu, v->surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    v->vkGetPhysicalDeviceSurfaceFormatsKHR(v->gpu, v->surface, &n, formats.data());
    // VK_FORMAT_UNDEFINED means none was found. The format is fixed because the read-back relies
    // on its byte order, and because UNORM stores the clear colour's 1.0 as 255 with no sRGB
    // encoding.
    VkSurfaceFormatKHR fmt{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    for (const auto &f : formats)
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM)
            fmt = f;
    if (fmt.format == VK_FORMAT_UNDEFINED)
        return false;
    // A surface need not offer its images as a copy source, so that is checked before it is asked
    // for.
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if ((caps.supportedUsageFlags & usage) != usage)
        return false;
    v->format = fmt.format;
    v->extent = caps.currentExtent;
    VkSwapchainCreateInfoKHR si{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    si.surface = v->surface;
    // One image above the minimum, cut back to the maximum if there is one; a maximum of 0 means
    // no limit. With a minimum and maximum of 2, the sum 3 goes back to 2.
    si.minImageCount = caps.minImageCount + 1;
    if (caps.maxImageCount && si.minImageCount > caps.maxImageCount)
        si.minImageCount = caps.maxImageCount;
    si.imageFormat = fmt.format;
    si.imageColorSpace = fmt.colorSpace;
    si.imageExtent = v->extent;
    si.imageArrayLayers = 1;
    si.imageUsage = usage;
    si.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    si.preTransform = caps.currentTransform;
    si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one mode every surface must support, so no query is needed.
    si.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    si.clipped = VK_TRUE;
    if (!vk_ok(v->vkCreateSwapchainKHR(v->device, &si, nullptr, &v->swapchain)))
        return false;
    // The driver may make more images than were asked for, so the count is read back.
    v->vkGetSwapchainImagesKHR(v->device, v->swapchain, &n, nullptr);
    v->images.resize(n);
    v->vkGetSwapchainImagesKHR(v->device, v->swapchain, &n, v->images.data());
    for (VkImage img : v->images) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = img;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = v->format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view;
        if (!vk_ok(v->vkCreateImageView(v->device, &vi, nullptr, &view)))
            return false;
        // Stored one by one, so that after a failure part of the way the earlier views are still
        // destroyed.
        v->views.push_back(view);
    }
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = v->family;
    if (!vk_ok(v->vkCreateCommandPool(v->device, &pi, nullptr, &v->pool)))
        return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = v->pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    v->vkAllocateCommandBuffers(v->device, &ai, &v->cmd);
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    v->vkCreateSemaphore(v->device, &sem, nullptr, &v->acquired);
    v->vkCreateSemaphore(v->device, &sem, nullptr, &v->rendered);
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    v->vkCreateFence(v->device, &fi, nullptr, &v->fence);

    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Four bytes a pixel: 320 * 240 * 4 = 307200. The cast comes first so that the product is
    // worked out in 64 bits.
    bi.size = static_cast<VkDeviceSize>(v->extent.width) * v->extent.height * 4;
    bi.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (!vk_ok(v->vkCreateBuffer(v->device, &bi, nullptr, &v->buffer)))
        return false;
    VkMemoryRequirements req;
    v->vkGetBufferMemoryRequirements(v->device, v->buffer, &req);
    VkPhysicalDeviceMemoryProperties mp;
    v->vkGetPhysicalDeviceMemoryProperties(v->gpu, &mp);
    // Host-visible memory can be mapped, and coherent memory needs no
    // vkInvalidateMappedMemoryRanges before the CPU reads it.
    const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < mp.memoryTypeCount && type == UINT32_MAX; i++)
        if ((req.memoryTypeBits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & want) == want)
            type = i;
    if (type == UINT32_MAX)
        return false;
    VkMemoryAllocateInfo mi{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The requirement can be larger than the buffer's own size, so it decides the allocation.
    mi.allocationSize = req.size;
    mi.memoryTypeIndex = type;
    if (!vk_ok(v->vkAllocateMemory(v->device, &mi, nullptr, &v->memory)))
        return false;
    v->vkBindBufferMemory(v->device, v->buffer, v->memory, 0);
    return vk_ok(v->vkMapMemory(v->device, v->memory, 0, VK_WHOLE_SIZE, 0, &v->mapped));
}

// Works on a record that is only partly built. Every handle starts as null in the test's test_vk
// v{}, and the Vulkan destroy functions used on the device's objects accept null handles.
void destroy(test_vk *v)
{
    // The device's function pointers are loaded only once the device exists, so this check guards
    // the calls as well as the handle.
    if (v->device) {
        // Nothing may be destroyed while the GPU still uses it.
        v->vkDeviceWaitIdle(v->device);
        if (v->mapped)
            v->vkUnmapMemory(v->device, v->memory);
        v->vkDestroyBuffer(v->device, v->buffer, nullptr);
        v->vkFreeMemory(v->device, v->memory, nullptr);
        v->vkDestroyFence(v->device, v->fence, nullptr);
        v->vkDestroySemaphore(v->device, v->acquired, nullptr);
        v->vkDestroySemaphore(v->device, v->rendered, nullptr);
        // Frees the command buffer along with the pool.
        v->vkDestroyCommandPool(v->device, v->pool, nullptr);
        for (VkImageView view : v->views)
            v->vkDestroyImageView(v->device, view, nullptr);
        v->vkDestroySwapchainKHR(v->device, v->swapchain, nullptr);
        v->vkDestroyDevice(v->device, nullptr);
    }
    if (v->instance) {
        // The surface outlives the swapchain made on it but has to go before the instance.
        if (v->surface)
            v->vkDestroySurfaceKHR(v->instance, v->surface, nullptr);
        // Taken down late, so that messages about the objects above are still caught.
        if (v->messenger)
            v->vkDestroyDebugUtilsMessengerEXT(v->instance, v->messenger, nullptr);
        v->vkDestroyInstance(v->instance, nullptr);
    }
}

TEST(PlatformVulkan, SurfaceSwapchainClearPresentAndReadBack)
{
    VELK_NEED_DISPLAY();
    g_messages.clear();
    velk_platform p{};
    ASSERT_EQ(velk_platform_open_vulkan(&p, "vulkan", 160, 120), 1);
    velk_test_keep_picture(p.window);
    test_vk v{};
    bool ok = make_instance(&v, &p);
    if (ok) {
        // The surface belongs between the two steps: it needs the instance, and make_device needs
        // it to choose a queue family.
        v.surface = velk_platform_vk_surface(&p, v.instance);
        ok = v.surface != VK_NULL_HANDLE && make_device(&v) && make_swapchain(&v);
    }
    EXPECT_TRUE(ok);
    if (ok) {
        EXPECT_EQ(v.extent.width, 320u);
        EXPECT_EQ(v.extent.height, 240u);
        // A 160 x 100 frame in the 320 x 240 drawable is doubled to 320 x 200, which leaves 40
        // lines: 20 above and 20 below. Hence the y of 20 in the expected arguments.
        velk_platform_set_window(&p, 160, 100, 0, 0, 0, 0);
        velk_platform_set_vsync(&p, 1);
        // Must be in place before the present: the handle passed next is really a test_vk, which
        // only these operations know how to read.
        velk_platform_set_backend_ops(&OPS);
        velk_platform_present_vk(&p, reinterpret_cast<velk_vk *>(&v));
        EXPECT_EQ(v.presents, 1);
        const int want[8] = {320, 240, 0, 1, 0, 20, 320, 200};
        EXPECT_EQ(memcmp(v.last, want, sizeof want), 0);

        // Magenta in rows 20 to 219, black elsewhere.
        auto expect = [](int x, int y) -> std::uint32_t { return y >= 20 && y < 220 && x >= 0 ? 0xFF00FFu : 0u; };
        int w = 0, h = 0;
        std::uint32_t *read = velk_platform_read_vk(&p, reinterpret_cast<velk_vk *>(&v), &w, &h);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        // Wrong pixels are counted, so a bad picture gives one number instead of up to 76800
        // separate failures.
        int bad_read = 0, bad_shown = 0;
        int W = 0, H = 0;
        std::vector<std::uint32_t> shown = velk_test_grab(p.window, &W, &H);
        // A failed grab returns an empty vector and leaves both sizes 0, so these checks must stop
        // the test before the loop indexes into it.
        ASSERT_EQ(W, 320);
        ASSERT_EQ(H, 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                bad_read += read[y * 320 + x] != expect(x, y);
                bad_shown += shown[static_cast<std::size_t>(y) * 320 + x] != expect(x, y);
            }
        EXPECT_EQ(bad_read, 0);
        EXPECT_EQ(bad_shown, 0);
        // The read-back's pixels belong to the caller.
        velk_free(read);
        velk_platform_set_backend_ops(nullptr);
    }
    // Goes ahead of both the message check, so that complaints about teardown are included, and
    // the closing of the window that the surface was made on.
    destroy(&v);
    for (const std::string &m : g_messages)
        ADD_FAILURE() << "validation: " << m;
    velk_test_close(&p);
}

} // namespace
