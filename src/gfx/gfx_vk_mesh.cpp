// The Vulkan back end's GPU meshes: the mesh vertex stage, set 1 over the
// uniform blocks and the face records, the records, order values and blocks
// the pool hands over, written at the frame's end, and the warm-up thread
// that makes the mesh pipelines during loading.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_vk_local.h"
#include "gfx/mesh_vert_spv.h"
#include "util/mem.h"

// Bytes of the three blocks: Nodes and Lights (1008 ivec4 each), Meshes (64 ivec4, 32 vec4).
constexpr std::uint64_t NODES_BYTES = 1008 * 16;
constexpr std::uint64_t MESHES_BYTES = 64 * 16 + 32 * 16;
constexpr std::uint64_t FACE_BYTES = 128;

static void set_buffer(velk_vk *vk, VkDescriptorSet set, std::uint32_t binding, const velk_vk_buffer *buf)
{
    VkDescriptorBufferInfo info{buf->buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = binding < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    w.pBufferInfo = &info;
    vk->f.vkUpdateDescriptorSets(vk->device, 1, &w, 0, nullptr);
}

// Anything failing leaves the back end without GPU meshes, silently (the
// CPU path draws them).
void vk_mesh_setup(velk_vk *vk)
{
    VkPhysicalDeviceProperties props;
    vk->f.vkGetPhysicalDeviceProperties(vk->physical, &props);
    if (props.limits.maxUniformBufferRange < NODES_BYTES)
        return;
    vk->mesh_vs = vk_module_make(vk, VELK_SPV_MESH_VERT, sizeof VELK_SPV_MESH_VERT);
    if (!vk->mesh_vs) {
        vk_mesh_free(vk);
        return;
    }
    // Each frame slot has its set and its three blocks.
    const std::uint64_t sizes[3] = {NODES_BYTES, NODES_BYTES, MESHES_BYTES};
    for (vk_slot *slot : {&vk->cur, &vk->other}) {
        VkDescriptorSetAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ai.descriptorPool = vk->descriptor_pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &vk->layout1;
        if (vk->f.vkAllocateDescriptorSets(vk->device, &ai, &slot->mesh_set) != VK_SUCCESS) {
            slot->mesh_set = VK_NULL_HANDLE;
            vk_mesh_free(vk);
            return;
        }
        for (std::uint32_t i = 0; i < 3; i++) {
            if (!vk_buffer_make_for(vk, &slot->mesh_blocks[i], sizes[i], VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, 0)) {
                vk_mesh_free(vk);
                return;
            }
            std::memset(slot->mesh_blocks[i].mapped, 0, sizes[i]);
            set_buffer(vk, slot->mesh_set, i, &slot->mesh_blocks[i]);
        }
    }
    vk->mesh_ready = 1;
}

void vk_mesh_free(velk_vk *vk)
{
    for (vk_slot *slot : {&vk->cur, &vk->other}) {
        for (velk_vk_buffer &b : slot->mesh_blocks)
            vk_buffer_free(vk, &b);
        vk_buffer_free(vk, &slot->mesh_order);
        vk_set_free(vk, &slot->mesh_set);
    }
    vk_buffer_free(vk, &vk->faces);
    if (vk->mesh_vs)
        vk->f.vkDestroyShaderModule(vk->device, vk->mesh_vs, nullptr);
    vk->mesh_vs = VK_NULL_HANDLE;
    vk->mesh_ready = 0;
}

int velk_vk_mesh_capable(velk_vk *vk) { return vk ? vk->mesh_ready : 0; }

void velk_vk_mesh_records(velk_vk *vk, const void *records, int first, int count, int total)
{
    if (!vk || !vk->mesh_ready)
        return;
    if (!records || total <= 0) {
        vk->pending_recs = nullptr;
        vk->pending_first = vk->pending_end = vk->pending_total = 0;
        std::memset(vk->pending_blocks, 0, sizeof vk->pending_blocks);
        return;
    }
    if (first < 0 || count < 1 || first + count > total)
        return;
    // A second range before the end widens the first.
    if (vk->pending_recs && vk->pending_end > vk->pending_first) {
        vk->pending_first = std::min(vk->pending_first, first);
        vk->pending_end = std::max(vk->pending_end, first + count);
    } else {
        vk->pending_first = first;
        vk->pending_end = first + count;
    }
    vk->pending_recs = records;
    vk->pending_total = total;
    vk->pending_end = std::min(vk->pending_end, total);
}

void velk_vk_mesh_frame(velk_vk *vk, const void *nodes, const void *lights, const void *params, const void *views,
                        int all_exact)
{
    if (!vk || !vk->mesh_ready || !nodes || !lights || !params || !views)
        return;
    vk->frame.meshes = 1;
    vk->frame.all_exact = static_cast<std::uint8_t>(all_exact != 0);
    vk->pending_blocks[0] = nodes;
    vk->pending_blocks[1] = lights;
    vk->pending_blocks[2] = params;
    vk->pending_blocks[3] = views;
}

// At the frame's end, after the slot's previous frame is done: the pending
// face records (the buffer grown by a quarter past what the pool holds, then
// sent whole), the frame's dirty order values and the blocks into the slot's.
void vk_mesh_upload(velk_vk *vk)
{
    if (!vk->mesh_ready)
        return;
    if (vk->pending_recs && vk->pending_total > 0) {
        // Both slots read the one face-record buffer.
        vk_wait_frame(vk);
        vk_wait_other(vk);
        const std::uint64_t need = static_cast<std::uint64_t>(vk->pending_total) * FACE_BYTES;
        if (vk->faces.size < need) {
            vk_buffer_free(vk, &vk->faces);
            const std::uint64_t size = (need + need / 4 + FACE_BYTES - 1) / FACE_BYTES * FACE_BYTES;
            if (vk_buffer_make_for(vk, &vk->faces, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0))
                for (const vk_slot *slot : {&vk->cur, &vk->other})
                    set_buffer(vk, slot->mesh_set, 3, &vk->faces);
            vk->pending_first = 0;
            vk->pending_end = vk->pending_total;
        }
        if (vk->faces.buffer && vk->pending_end > vk->pending_first)
            std::memcpy(static_cast<std::uint8_t *>(vk->faces.mapped) + vk->pending_first * FACE_BYTES,
                        static_cast<const std::uint8_t *>(vk->pending_recs) + vk->pending_first * FACE_BYTES,
                        static_cast<std::size_t>(vk->pending_end - vk->pending_first) * FACE_BYTES);
        vk->pending_recs = nullptr;
        vk->pending_first = vk->pending_end = vk->pending_total = 0;
    }
    // Four order values (one a corner) for each face the record buffer holds.
    if (vk->faces.buffer) {
        const std::uint64_t need = vk->faces.size / FACE_BYTES * 16;
        if (vk->cur.mesh_order.size < need) {
            vk_buffer_free(vk, &vk->cur.mesh_order);
            if (vk_buffer_make_for(vk, &vk->cur.mesh_order, need, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 0))
                std::memset(vk->cur.mesh_order.mapped, 0, need);
        }
        const velk_gpu_frame *fr = &vk->frame;
        if (vk->cur.mesh_order.buffer && fr->mesh_order && fr->order_hi > fr->order_lo &&
            static_cast<std::uint64_t>(fr->order_hi) * 4 <= vk->cur.mesh_order.size)
            std::memcpy(static_cast<float *>(vk->cur.mesh_order.mapped) + fr->order_lo, fr->mesh_order + fr->order_lo,
                        static_cast<std::size_t>(fr->order_hi - fr->order_lo) * 4);
    }
    if (vk->pending_blocks[0]) {
        std::memcpy(vk->cur.mesh_blocks[0].mapped, vk->pending_blocks[0], NODES_BYTES);
        std::memcpy(vk->cur.mesh_blocks[1].mapped, vk->pending_blocks[1], NODES_BYTES);
        std::memcpy(vk->cur.mesh_blocks[2].mapped, vk->pending_blocks[2], 1024);
        std::memcpy(static_cast<std::uint8_t *>(vk->cur.mesh_blocks[2].mapped) + 1024, vk->pending_blocks[3], 512);
        std::memset(vk->pending_blocks, 0, sizeof vk->pending_blocks);
    }
}

// ---- Warm-up ----

// Makes the wanted pipelines, the solid and opaque ones first (an ordered
// frame draws them first), from fields that stay as they are while it runs.
static void *warm_work(void *arg)
{
    velk_vk *vk = static_cast<velk_vk *>(arg);
    static const int ORDER[VK_SLOTS] = {VK_SLOT_SOLID, 0, 5, 1, 2, 3};
    // Memory that runs out ends the warm-up as a failed start does: what is
    // left is made on first use.
    velk_mem_guard("vulkan", "the pipelines not yet made are made when first drawn", [vk] {
        for (int slot : ORDER) {
            if (__atomic_load_n(&vk->warm_stop, __ATOMIC_ACQUIRE))
                break;
            if (vk->warm_wanted[slot])
                vk->warm_made[slot] = vk_pipeline_make(vk, 0, vk->warm_mode, slot, VK_FORMAT_UNDEFINED, 1, 0);
        }
    });
    __atomic_store_n(&vk->warm_done, 1, __ATOMIC_RELEASE);
    return nullptr;
}

void velk_vk_warm_begin(velk_vk *vk)
{
    if (!vk || !vk->mesh_ready || !vk->mesh_vs || vk->warm_running)
        return;
    const int mode = vk->ps1 ? 1 : 0;
    int any = 0;
    for (int slot = 0; slot < VK_SLOTS; slot++) {
        vk->warm_wanted[slot] = vk->mesh[0][mode][slot] == VK_NULL_HANDLE;
        any |= vk->warm_wanted[slot];
    }
    if (!any)
        return;
    vk->warm_mode = mode;
    __atomic_store_n(&vk->warm_stop, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&vk->warm_done, 0, __ATOMIC_RELEASE);
    // Failing to start leaves the pipelines to be made on first use.
    vk->warm_running = pthread_create(&vk->warm_thread, nullptr, warm_work, vk) == 0;
}

void velk_vk_warm_wait(velk_vk *vk)
{
    if (!vk)
        return;
    if (vk->warm_running) {
        pthread_join(vk->warm_thread, nullptr);
        vk->warm_running = 0;
    }
    for (int slot = 0; slot < VK_SLOTS; slot++) {
        VkPipeline &made = vk->warm_made[slot];
        VkPipeline &place = vk->mesh[0][vk->warm_mode][slot];
        if (made && !place)
            place = made;
        else if (made)
            vk->f.vkDestroyPipeline(vk->device, made, nullptr); // the main thread made one meanwhile
        made = VK_NULL_HANDLE;
        vk->warm_wanted[slot] = 0;
    }
}

int velk_vk_warm_done(velk_vk *vk)
{
    if (!vk || !vk->warm_running)
        return 1;
    if (!__atomic_load_n(&vk->warm_done, __ATOMIC_ACQUIRE))
        return 0;
    velk_vk_warm_wait(vk);
    return 1;
}

// Stops the warm-up and installs what it made (before destruction).
void vk_warm_stop(velk_vk *vk)
{
    __atomic_store_n(&vk->warm_stop, 1, __ATOMIC_RELEASE);
    velk_vk_warm_wait(vk);
}
