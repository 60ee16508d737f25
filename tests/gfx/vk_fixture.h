// The Vulkan back end's tests: lavapipe through the system's loader, with the
// Khronos validation layer switched on underneath the back end and every
// message it sends kept so that a test can fail on it.
#pragma once

#include <gtest/gtest.h>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gfx_vk.h"

// The validation layer's messages since the last clear.
inline std::vector<std::string> &vk_messages()
{
    static std::vector<std::string> messages;
    return messages;
}

struct vk_hooks {
    PFN_vkGetInstanceProcAddr real = nullptr;
    PFN_vkCreateInstance create = nullptr;
    PFN_vkDestroyInstance destroy = nullptr;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    int layer = 0;
};

inline vk_hooks &vk_hook()
{
    static vk_hooks h;
    return h;
}

inline VKAPI_ATTR VkBool32 VKAPI_CALL vk_heard(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT *data, void *)
{
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        vk_messages().push_back(data && data->pMessage ? data->pMessage : "(no text)");
    return VK_FALSE;
}

// The instance made with the validation layer and a messenger added.
inline VKAPI_ATTR VkResult VKAPI_CALL vk_hooked_create(const VkInstanceCreateInfo *ci, const VkAllocationCallbacks *a,
                                                       VkInstance *out)
{
    vk_hooks &h = vk_hook();
    VkInstanceCreateInfo mine = *ci;
    std::vector<const char *> ext(ci->ppEnabledExtensionNames, ci->ppEnabledExtensionNames + ci->enabledExtensionCount);
    ext.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    const char *layer = "VK_LAYER_KHRONOS_validation";
    mine.enabledExtensionCount = static_cast<std::uint32_t>(ext.size());
    mine.ppEnabledExtensionNames = ext.data();
    mine.enabledLayerCount = 1;
    mine.ppEnabledLayerNames = &layer;
    VkResult r = h.create(&mine, a, out);
    h.layer = r == VK_SUCCESS;
    if (r != VK_SUCCESS)
        return h.create(ci, a, out);
    auto make = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        h.real(*out, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT mi{};
    mi.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // The layer's performance hints are left out: every colour image stays
    // in the general layout by design.
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    mi.pfnUserCallback = vk_heard;
    if (make)
        make(*out, &mi, nullptr, &h.messenger);
    return VK_SUCCESS;
}

inline VKAPI_ATTR void VKAPI_CALL vk_hooked_destroy(VkInstance instance, const VkAllocationCallbacks *a)
{
    vk_hooks &h = vk_hook();
    if (h.messenger) {
        auto drop = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            h.real(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (drop)
            drop(instance, h.messenger, nullptr);
        h.messenger = VK_NULL_HANDLE;
    }
    h.destroy(instance, a);
}

inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_hooked_gipa(VkInstance instance, const char *name)
{
    vk_hooks &h = vk_hook();
    if (std::strcmp(name, "vkCreateInstance") == 0) {
        h.create = reinterpret_cast<PFN_vkCreateInstance>(h.real(instance, name));
        return h.create ? reinterpret_cast<PFN_vkVoidFunction>(vk_hooked_create) : nullptr;
    }
    if (std::strcmp(name, "vkDestroyInstance") == 0) {
        h.destroy = reinterpret_cast<PFN_vkDestroyInstance>(h.real(instance, name));
        return reinterpret_cast<PFN_vkVoidFunction>(vk_hooked_destroy);
    }
    return h.real(instance, name);
}

// The system loader's vkGetInstanceProcAddr wrapped so that instances come
// with the validation layer; null without a loader. The loader stays loaded
// for the life of the test program (what lavapipe keeps is then still its
// own when the leak checker looks), and so do the layer and the driver.
inline void *vk_test_loader()
{
    vk_hooks &h = vk_hook();
    if (!h.real) {
        for (const char *kept : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"})
            dlopen(kept, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        void *lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        h.real = lib ? reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr")) : nullptr;
    }
    return h.real ? reinterpret_cast<void *>(&vk_hooked_gipa) : nullptr;
}

// No validation message arrived since the last clear.
#define EXPECT_NO_VK_MESSAGES()                                                                                     \
    do {                                                                                                            \
        for (const std::string &m : vk_messages())                                                                  \
            ADD_FAILURE() << "validation: " << m;                                                                   \
        vk_messages().clear();                                                                                      \
    } while (0)

struct vk_deleter {
    void operator()(velk_vk *v) const { velk_vk_destroy(v); }
};
using vk_ptr = std::unique_ptr<velk_vk, vk_deleter>;

// An off-screen back end of w x h with the validation layer on.
inline vk_ptr vk_make(int w, int h, char *err, int err_size)
{
    vk_messages().clear();
    void *loader = vk_test_loader();
    return vk_ptr(loader ? velk_vk_create(loader, nullptr, 0, w, h, err, err_size) : nullptr);
}

#define VELK_NEED_VK(vk, err)                                                                                       \
    do {                                                                                                            \
        ASSERT_NE((vk), nullptr) << (err);                                                                          \
        ASSERT_TRUE(vk_hook().layer) << "the validation layer did not load";                                        \
    } while (0)
