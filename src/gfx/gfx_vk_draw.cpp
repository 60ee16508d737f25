// The Vulkan back end's pipelines and frame recording: the pipeline family
// (blend slots x texture kind x console colour), a GPU frame recorded with
// the console's drawing rules as pipeline and dynamic state (painter's order,
// per-texel blend passes, the mask bit in the stencil, the depth modes, the
// ordered frame's three lists), late rectangles, the flat bake, the previous
// frame's picture and the read-back.
#include <algorithm>
#include <cstring>

#include "gfx/gfx.h"
#include "gfx/gfx_vk_local.h"
#include "util/mem.h"
#include "util/stop.h"

// ---- Pipelines ----

// A pipeline of triangle lists with one dynamic viewport and scissor, no
// culling and one sample: the stages, vertex input, blend attachment and
// dynamic states given, rendering into one colour format and a depth-stencil
// format (or none). Null when it cannot be made.
VkPipeline vk_pipeline_build(velk_vk *vk, const VkPipelineShaderStageCreateInfo stages[2],
                             const VkPipelineVertexInputStateCreateInfo *input,
                             const VkPipelineColorBlendAttachmentState *blend, const VkDynamicState *dynamic_states,
                             int dynamic_count, VkFormat colour_format, VkFormat depth_format, VkCompareOp compare)
{
    // Every sub-state starts zeroed, so whatever is not filled in below stays off: no depth or
    // stencil test, no depth bias, no primitive restart. A caller that needs one of them has to
    // list it in `dynamic_states` and set it while recording.
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given here. The rectangles themselves are null, so `dynamic_states` must
    // contain both the viewport and the scissor state.
    viewport.viewportCount = viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // This value counts only when the caller leaves the compare operation out of its dynamic
    // states. The polygon and mesh pipelines list it as dynamic, so for them depth_state decides.
    depth.depthCompareOp = compare;
    VkPipelineColorBlendStateCreateInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colour.attachmentCount = 1;
    colour.pAttachments = blend;
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_count);
    dynamic.pDynamicStates = dynamic_states;
    // Dynamic rendering has no render pass object, so the attachment formats are declared here and
    // must match the ones rendering begins with. Depth and stencil share one format because they
    // are two aspects of one image; VK_FORMAT_UNDEFINED declares that neither is attached.
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colour_format;
    rendering.depthAttachmentFormat = depth_format;
    rendering.stencilAttachmentFormat = depth_format;
    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.pNext = &rendering;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = input;
    ci.pInputAssemblyState = &assembly;
    ci.pViewportState = &viewport;
    ci.pRasterizationState = &raster;
    ci.pMultisampleState = &multisample;
    ci.pDepthStencilState = &depth;
    ci.pColorBlendState = &colour;
    ci.pDynamicState = &dynamic;
    // All pipelines built here share one layout, which is why descriptor sets and push constants
    // stay valid when a recording changes pipeline.
    ci.layout = vk->pipeline_layout;
    // Its shaders compile here: not once the run is ending.
    VkPipeline p = VK_NULL_HANDLE;
    // A null from here looks like a failed build. pipeline_for leaves its table entry null, the
    // draw is skipped, and the next use tries again.
    if (!velk_stop_before_long_call())
        return VK_NULL_HANDLE;
    if (vk->f.vkCreateGraphicsPipelines(vk->device, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return p;
}

// A polygon pipeline, or with `mesh` a GPU mesh pipeline (the mesh vertex
// stage reading one order value a corner); `window` makes it for the
// swapchain's format without depth or stencil (the layers drawn at the
// window's resolution).
VkPipeline vk_pipeline_make(velk_vk *vk, int direct, int ps1, int slot, VkFormat window, int mesh, int fx)
{
    // Three 32-bit specialization constants with ids 0, 1 and 2, where id i lies at byte i * 4, so
    // the solid flag (id 2) is read at byte 8. Only the fragment stage receives them. The arrays
    // are locals, which is enough because the pipeline is built before this function returns.
    const std::int32_t spec_values[3] = {direct, ps1, slot == VK_SLOT_SOLID ? 1 : 0};
    VkSpecializationMapEntry entries[3];
    for (std::uint32_t i = 0; i < 3; i++)
        entries[i] = {i, i * 4, 4};
    VkSpecializationInfo spec{3, entries, sizeof spec_values, spec_values};
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto &s : stages) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = mesh ? vk->mesh_vs : vk->poly_vs;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The effect replaces only the fragment stage, so it is given the same specialization
    // constants and the same vertex outputs as the ordinary polygon shader.
    stages[1].module = fx ? vk->fx_shade : vk->poly_fs;
    stages[1].pSpecializationInfo = &spec;

    VkVertexInputBindingDescription binding{0, sizeof(velk_gpu_vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // The locations are a contract with the vertex shader. Colours arrive as 0..1 floats from
    // bytes, while `tex` and `pal` stay unsigned integers, so their shader inputs must be integer
    // types. The offsets follow velk_gpu_vertex by themselves, but a changed field type needs its
    // format changed here.
    const VkVertexInputAttributeDescription attrs[7] = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(velk_gpu_vertex, x)},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(velk_gpu_vertex, u)},
        {2, 0, VK_FORMAT_R32_SFLOAT, offsetof(velk_gpu_vertex, row)},
        {3, 0, VK_FORMAT_R8G8B8A8_UNORM, offsetof(velk_gpu_vertex, r)},
        {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(velk_gpu_vertex, w)},
        {5, 0, VK_FORMAT_R16G16B16A16_UINT, offsetof(velk_gpu_vertex, tex)},
        {6, 0, VK_FORMAT_R16G16B16A16_UINT, offsetof(velk_gpu_vertex, pal)},
    };
    // A mesh corner carries a single 4-byte float, with the stride equal to its size. Everything
    // else about the corner has to come from the buffers in descriptor set 1.
    const VkVertexInputBindingDescription order_binding{0, 4, VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription order_attr{0, 0, VK_FORMAT_R32_SFLOAT, 0};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = mesh ? &order_binding : &binding;
    input.vertexAttributeDescriptionCount = mesh ? 1 : 7;
    input.pVertexAttributeDescriptions = mesh ? &order_attr : attrs;
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    // With blending on, these defaults give source + target, which is already the ADD slot. The
    // other cases change only what differs from it.
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    switch (slot) {
    case VELK_BLEND_ADD:
        blend.blendEnable = VK_TRUE;
        break;
    case VELK_BLEND_SUB:
        // The target's alpha stays 1, so that the picture sampled as the
        // previous frame keeps every texel semi-transparent.
        blend.blendEnable = VK_TRUE;
        // Only the colour is reversed: target - source, so 0.75 under a source of 0.25 becomes
        // 0.5, and results below 0 clamp to 0. Alpha keeps the plain sum, which clamps at 1.
        blend.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
        break;
    case VELK_BLEND_QUARTER:
        blend.blendEnable = VK_TRUE;
        // The source is scaled by the blend constant, which draw_pass sets to 0.25 for this slot,
        // and the target is kept whole: 0.4 under a source of 0.8 gives 0.6.
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_CONSTANT_COLOR;
        break;
    case VELK_BLEND_HALF:
        blend.blendEnable = VK_TRUE;
        // Both sides are scaled by the constant, which must be 0.5 here: 0.4 under 0.8 gives 0.2 +
        // 0.4 = 0.6. QUARTER and HALF share the constant, so draw_pass has to switch it between
        // them.
        blend.srcColorBlendFactor = blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_CONSTANT_COLOR;
        blend.dstColorBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_CONSTANT_COLOR;
        break;
    // Slot 0 and VK_SLOT_SOLID leave blending off and overwrite the target. They differ only in
    // the third specialization constant.
    default:
        break;
    }
    // These states would otherwise multiply the number of pipelines by the depth modes and the
    // mask bit. In exchange, a recording must set each one before its first draw, which is what
    // rendering_begin_in, depth_state, stencil_state and stencil_ops do between them.
    const VkDynamicState dynamic_states[] = {
        VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
        VK_DYNAMIC_STATE_BLEND_CONSTANTS,    VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
        VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
        VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
        VK_DYNAMIC_STATE_STENCIL_REFERENCE,
    };
    return vk_pipeline_build(vk, stages, &input, &blend, dynamic_states,
                             static_cast<int>(sizeof dynamic_states / sizeof dynamic_states[0]),
                             window ? window : VK_FORMAT_R8G8B8A8_UNORM, window ? VK_FORMAT_UNDEFINED : vk->ds_format,
                             VK_COMPARE_OP_LESS);
}

// Takes a table of any dimensions as one flat run of `n` handles. Cleared entries are what lets
// pipeline_for make them again later. Vulkan requires that no command buffer still pending uses
// them, and this function does not wait, so that is up to the caller.
void vk_pipelines_drop(velk_vk *vk, VkPipeline *p, int n)
{
    for (int i = 0; i < n; i++) {
        if (p[i])
            vk->f.vkDestroyPipeline(vk->device, p[i], nullptr);
        p[i] = VK_NULL_HANDLE;
    }
}

// The pipeline of a texture kind, colour mode and blend slot, made on first
// use; onto the window (a format) the window table's, made again when the
// swapchain's format changes.
static VkPipeline pipeline_for(velk_vk *vk, int direct, int ps1, int slot, VkFormat window, int mesh)
{
    // The slot comes from the low byte of a batch's state and can be anything up to 255. A value
    // outside the table is drawn unblended instead of reading past the end.
    if (slot < 0 || slot >= VK_SLOTS)
        slot = 0;
    // A scene effect's shade stage draws the scene, never the window's layers.
    const int fx = vk->fx_shade && !window;
    // Effect pipelines live in tables of their own, so the plain ones stay ready for when the
    // effect is turned off.
    if (mesh && fx) {
        if (!vk->mesh_ready)
            return VK_NULL_HANDLE;
        VkPipeline &m = vk->fx_mesh[direct ? 1 : 0][ps1 ? 1 : 0][slot];
        if (!m)
            m = vk_pipeline_make(vk, direct, ps1, slot, VK_FORMAT_UNDEFINED, 1, 1);
        return m;
    }
    if (mesh) {
        // Meshes are drawn only into the frame target; there is no window variant, and draw_pass
        // skips the draw on null.
        if (window || !vk->mesh_ready)
            return VK_NULL_HANDLE;
        VkPipeline &m = vk->mesh[direct ? 1 : 0][ps1 ? 1 : 0][slot];
        // The warm-up may be making it: join it rather than make it twice.
        if (!m && vk->warm_running && !direct && (ps1 ? 1 : 0) == vk->warm_mode)
            velk_vk_warm_wait(vk);
        // `m` is a reference into the table, so a pipeline installed by the join above is seen
        // here. Only one the warm-up did not deliver is made on the spot.
        if (!m)
            m = vk_pipeline_make(vk, direct, ps1, slot, VK_FORMAT_UNDEFINED, 1, 0);
        return m;
    }
    // The window table holds pipelines for a single format at a time, so a new format empties the
    // whole table before any entry is looked up.
    if (window && window != vk->window_pipelines_format) {
        vk_pipelines_drop(vk, &vk->window_poly[0][0], 2 * VK_SLOTS);
        vk->window_pipelines_format = window;
    }
    VkPipeline &p = window ? vk->window_poly[direct ? 1 : 0][slot]
                    : fx   ? vk->fx_poly[direct ? 1 : 0][ps1 ? 1 : 0][slot]
                           : vk->poly[direct ? 1 : 0][ps1 ? 1 : 0][slot];
    // The window table has no console colour dimension, so `ps1` is forced to 0 for it; otherwise
    // whichever mode came first would be stored for both. A failed build stays null and is tried
    // again at the next draw.
    if (!p)
        p = vk_pipeline_make(vk, direct, window ? 0 : ps1, slot, window, 0, fx);
    return p;
}

// 4 * VK_SLOTS is direct (2) x console colour (2) x slots; the window table lacks the colour
// dimension and has half as many. The counts must follow the array dimensions if those change.
void vk_pipelines_free(velk_vk *vk)
{
    vk_pipelines_drop(vk, &vk->poly[0][0][0], 4 * VK_SLOTS);
    vk_pipelines_drop(vk, &vk->mesh[0][0][0], 4 * VK_SLOTS);
    vk_pipelines_drop(vk, &vk->window_poly[0][0], 2 * VK_SLOTS);
}

// ---- Recording ----

// State set within one recording, each part only when it changes.
struct rec_state {
    VkCommandBuffer cmd;
    // VK_FORMAT_UNDEFINED, which is 0, means the frame target; any other value selects the window
    // pipelines.
    VkFormat window;
    // The full-range viewport. viewport_range records changed copies of it and never alters this
    // one.
    VkViewport viewport;
    VkPipeline pipeline;
    VkDescriptorSet set;
    // The first three are -1 while unknown, which forces the first set. `far_range` starts at 0
    // instead, because the command buffer is expected to hold the full-range viewport already.
    int depth_test, depth_write, stencil, far_range;
    VkCompareOp compare;
    // The last blend constant recorded, the same value in all four channels.
    float constants;
    vk_push push;
    // 0 until the first push. A new recording has no defined push constants, so the first draw
    // must send them even if its pass number happens to match.
    int pushed;
    int mesh, mesh_set_bound; // the vertices bound: -1 not yet, 0 the frame's, 1 the meshes' order values
};

// Makes the cache agree with what the command buffer already holds. Values set by
// rendering_begin_in are taken over as known; the rest get values that match nothing real, so the
// first use records them. If one side's starting state changes, the other must follow, or a needed
// command is silently skipped.
static void rec_init(velk_vk *vk, rec_state *st, VkCommandBuffer cmd, int w, int h, int ordered)
{
    std::memset(st, 0, sizeof *st);
    st->cmd = cmd;
    st->viewport = {0, 0, static_cast<float>(vk->colour.width), static_cast<float>(vk->colour.height), 0.0f, 1.0f};
    st->depth_test = st->depth_write = st->stencil = -1;
    // Matches no real compare operation, so the first depth_state call records one.
    st->compare = VK_COMPARE_OP_MAX_ENUM;
    // The same 0.5 that rendering_begin_in records.
    st->constants = 0.5f;
    st->mesh = -1;
    // The size in drawing units, which need not be the target's pixel size. Units are stretched
    // over the viewport, so 320 units across a 1280-pixel target cover 4 pixels each.
    st->push.size[0] = static_cast<float>(w);
    st->push.size[1] = static_cast<float>(h);
    st->push.dither = vk->no_dither ? 0 : 1;
    // No draw uses pass -1, so it cannot be mistaken for a pass already sent.
    st->push.pass = -1;
    // 0 for painter's order, 1 for the ordered frame, 2 for the scene depth mode; the shaders are
    // told because positions alone do not show it.
    st->push.ordered = ordered;
    st->push.tie_shade = vk->tie[0];
    st->push.tie[0] = vk->tie[1];
    st->push.tie[1] = vk->tie[2];
    st->push.time = vk->fx_time;
    for (int i = 0; i < 8; i++)
        st->push.params[i] = vk->fx_values[i];
}

// Records only the parts that differ from the last call, so callers can state the full depth setup
// for every batch at little cost. Any code that sets these states directly would leave the cache
// wrong.
static void depth_state(velk_vk *vk, rec_state *st, int test, int write, VkCompareOp compare)
{
    auto &f = vk->f;
    if (st->depth_test != test)
        f.vkCmdSetDepthTestEnable(st->cmd, static_cast<VkBool32>(test));
    if (st->depth_write != write)
        f.vkCmdSetDepthWriteEnable(st->cmd, static_cast<VkBool32>(write));
    if (st->compare != compare)
        f.vkCmdSetDepthCompareOp(st->cmd, compare);
    st->depth_test = test;
    st->depth_write = write;
    st->compare = compare;
}

static void stencil_state(velk_vk *vk, rec_state *st, int on)
{
    if (st->stencil != on)
        vk->f.vkCmdSetStencilTestEnable(st->cmd, static_cast<VkBool32>(on));
    st->stencil = on;
}

// Stencil operations: a pixel whose mask bit (stencil 1) is set is kept; a
// drawn one marks it; `depth_fail` is what a fragment behind the depth does.
static void stencil_ops(velk_vk *vk, rec_state *st, VkStencilOp depth_fail)
{
    auto &f = vk->f;
    // The test passes where 1 differs from the stored value. An unmarked pixel (0) is drawn and
    // replaced by 1; a marked one (1) fails and is kept. None of this acts until stencil_state
    // turns the test on, so unmasked batches neither read nor write marks.
    f.vkCmdSetStencilOp(st->cmd, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE,
                        depth_fail, VK_COMPARE_OP_NOT_EQUAL);
    f.vkCmdSetStencilCompareMask(st->cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 255);
    f.vkCmdSetStencilWriteMask(st->cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 255);
    f.vkCmdSetStencilReference(st->cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 1);
}

// With `far_only` the depth range shrinks to 1..1, so every fragment lands at depth 1.0 whatever
// its position. In the refined mode an unrefined batch thereby paints over everything and resets
// the depth beneath it, and the refined batches that follow compete only with each other.
static void viewport_range(velk_vk *vk, rec_state *st, int far_only)
{
    if (st->far_range == far_only)
        return;
    VkViewport v = st->viewport;
    v.minDepth = far_only ? 1.0f : 0.0f;
    vk->f.vkCmdSetViewport(st->cmd, 0, 1, &v);
    st->far_range = far_only;
}

// The descriptor set a batch samples and whether it is a direct texture; null
// when its key names nothing drawable.
static VkDescriptorSet batch_set(velk_vk *vk, const velk_gpu_batch *b, int *direct)
{
    *direct = 0;
    // Null makes bind_batch report failure and the batch is skipped, so a batch naming a missing
    // texture draws nothing and disturbs no state.
    if (b->key == 0)
        return VK_NULL_HANDLE;
    if (b->key == VELK_GPU_KEY_PREVIOUS) {
        *direct = 1;
        // The former target holds finished colours, so it is sampled as a direct texture. The set
        // is null until previous_swap has made one.
        return vk->prev_sets[0];
    }
    if (b->key == VELK_GPU_KEY_ATLAS)
        return vk->atlas_set;
    const velk_vk_tex_entry *e = vk_entry(vk, static_cast<int>(b->key));
    if (!e || e->head.kind == VELK_GPU_TEX_NONE)
        return VK_NULL_HANDLE;
    if (e->head.kind == VELK_GPU_TEX_DIRECT) {
        *direct = 1;
        return e->set;
    }
    // Textures packed in the atlas share its set, so neighbouring batches that use different ones
    // need no rebinding.
    return e->head.in_atlas ? vk->atlas_set : e->set;
}

// The vertices a batch reads: the frame's, or for a GPU mesh batch the
// corners' order values with the mesh blocks and face records as set 1. 0
// when a mesh batch has no buffers to read.
static int bind_vertices(velk_vk *vk, rec_state *st, int mesh)
{
    // Nothing bound by this recording yet (-1) counts as the frame's vertices, because
    // rendering_begin_in has bound them. A batch of ordinary polygons therefore costs nothing
    // here.
    if (st->mesh == mesh || (st->mesh == -1 && !mesh))
        return 1;
    auto &f = vk->f;
    const VkDeviceSize zero = 0;
    if (mesh) {
        // Checked before anything is recorded, so a refused mesh batch leaves the earlier binding
        // and the cache intact for the next batch.
        if (!vk->mesh_ready || !vk->faces.buffer || !vk->cur.mesh_order.buffer)
            return 0;
        f.vkCmdBindVertexBuffers(st->cmd, 0, 1, &vk->cur.mesh_order.buffer, &zero);
        // Set 1 is bound once a recording. bind_batch replaces only set 0 with the same layout,
        // which leaves set 1 in place.
        if (!st->mesh_set_bound) {
            f.vkCmdBindDescriptorSets(st->cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->pipeline_layout, 1, 1,
                                      &vk->cur.mesh_set, 0, nullptr);
            st->mesh_set_bound = 1;
        }
    } else {
        f.vkCmdBindVertexBuffers(st->cmd, 0, 1, &vk->cur.vertices.buffer, &zero);
    }
    st->mesh = mesh;
    return 1;
}

// One draw of a batch's indices in a pass with a pipeline slot.
static void draw_pass(velk_vk *vk, rec_state *st, int direct, int ps1, int slot, int pass, std::uint32_t first,
                      std::uint32_t count, int mesh = 0)
{
    auto &f = vk->f;
    // The pipeline may be built right here, inside the recording, on its first use. Without one
    // this draw is dropped and the rest of the frame goes on.
    VkPipeline p = pipeline_for(vk, direct, ps1, slot, st->window, mesh);
    if (!p)
        return;
    if (st->pipeline != p) {
        f.vkCmdBindPipeline(st->cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
        st->pipeline = p;
    }
    // Slots that ignore the constant also ask for 0.5, so only moving to or from QUARTER records a
    // change.
    float constants = slot == VELK_BLEND_QUARTER ? 0.25f : 0.5f;
    if (st->constants != constants) {
        const float c[4] = {constants, constants, constants, constants};
        f.vkCmdSetBlendConstants(st->cmd, c);
        st->constants = constants;
    }
    // The whole block is sent again when only the pass differs. Other fields must be filled before
    // the first draw: a later change to them alone would not be noticed.
    if (!st->pushed || st->push.pass != pass) {
        st->push.pass = pass;
        f.vkCmdPushConstants(st->cmd, vk->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                             0, sizeof(vk_push), &st->push);
        st->pushed = 1;
    }
    // Indices refer to the vertex buffer from its start, so the base vertex is 0 and only the
    // first index varies.
    f.vkCmdDrawIndexed(st->cmd, count, 1, first, 0, 0);
    // Counted per pass: a batch of 300 indices drawn in two passes adds 2 draws and 600 indices.
    vk->draws++;
    vk->index_total += static_cast<std::int32_t>(count);
}

static int bind_batch(velk_vk *vk, rec_state *st, const velk_gpu_batch *b, int *direct)
{
    // `direct` is filled even when the set is already bound, because it also chooses the pipeline.
    VkDescriptorSet set = batch_set(vk, b, direct);
    if (!set)
        return 0;
    if (st->set != set) {
        vk->f.vkCmdBindDescriptorSets(st->cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, vk->pipeline_layout, 0, 1, &set, 0,
                                      nullptr);
        st->set = set;
    }
    return 1;
}

// Draws the main stream's batches [first, end) with a depth mode at a drawing
// size; `layer` (null for the target) draws onto a window image instead.
void vk_draw_batches_in(velk_vk *vk, VkCommandBuffer cmd, int first, int end, int d, int w, int h,
                        const vk_window_layer *layer)
{
    const velk_gpu_stream *s = &vk->frame.main;
    // Layers over the window always use full colour; their pipeline table has no console variant.
    const int ps1 = layer ? 0 : vk->ps1;
    rec_state st;
    rec_init(vk, &st, cmd, w, h, d == VELK_DEPTH_SCENE ? 2 : 0);
    if (layer) {
        // Set before the first draw, so the first push already carries the turns and the nudge.
        // The layer's viewport must also be in the command buffer by now, since nothing here
        // records it for the normal depth range.
        st.window = layer->format;
        st.viewport = layer->viewport;
        st.push.turns = layer->turns;
        st.push.nudge[0] = layer->nudge[0];
        st.push.nudge[1] = layer->nudge[1];
    }
    depth_state(vk, &st, d != 0, d != 0, d == VELK_DEPTH_BUFFER ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_LESS);
    stencil_state(vk, &st, 0);
    stencil_ops(vk, &st, VK_STENCIL_OP_KEEP);
    for (int i = first; i < end; i++) {
        const velk_gpu_batch *b = &s->batches[i];
        const int mesh = b->mesh != 0;
        if (!bind_vertices(vk, &st, mesh))
            continue;
        int blend = static_cast<int>(b->state & 0xFF);
        int refined = (b->state & VELK_GPU_REFINED) != 0;
        // An untextured batch has no texels to tell apart, so one blended pass is enough for it.
        int two = b->kind != VELK_GPU_TEX_NONE && blend != 0;
        int direct = 0;
        if (!bind_batch(vk, &st, b, &direct))
            continue;
        if (d == VELK_DEPTH_REFINED) {
            // Refined batches test against each other; unrefined ones always pass and, through the
            // collapsed viewport range, write the far depth.
            depth_state(vk, &st, 1, 1, refined ? VK_COMPARE_OP_LESS : VK_COMPARE_OP_ALWAYS);
            viewport_range(vk, &st, !refined);
        } else if (d == VELK_DEPTH_BUFFER) {
            // Blended polygons are tested but leave the depth alone, so they do not hide what is
            // drawn behind them later. An overlay passes whatever the depth holds.
            depth_state(vk, &st, 1, blend == 0,
                        (b->state & VELK_GPU_OVERLAY) ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_LESS_OR_EQUAL);
        }
        stencil_state(vk, &st, (b->state & VELK_GPU_MASK) != 0);
        if (!two) {
            // In the scene mode only refined, unblended batches write depth. An unrefined one
            // always passes and leaves the depth as it was, which is plain painter's order.
            if (d == VELK_DEPTH_SCENE)
                depth_state(vk, &st, 1, refined && blend == 0,
                            refined ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_ALWAYS);
            draw_pass(vk, &st, direct, ps1, blend, 0, b->first, b->count, mesh);
            continue;
        }
        // The console blends only the semi-transparent texels: opaque ones first, unblended.
        if (d == VELK_DEPTH_SCENE)
            depth_state(vk, &st, 1, refined, refined ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_ALWAYS);
        // Pass 1 goes through slot 0, without blending, and pass 2 through the batch's own slot.
        // Both draw the same index range; the pass number in the push constants tells the shader
        // which texels to keep.
        draw_pass(vk, &st, direct, ps1, 0, 1, b->first, b->count, mesh);
        // The blended texels still test against the depth but no longer write it, so later work
        // can show through behind them.
        if (d == VELK_DEPTH_SCENE)
            depth_state(vk, &st, 1, 0, refined ? VK_COMPARE_OP_LESS_OR_EQUAL : VK_COMPARE_OP_ALWAYS);
        draw_pass(vk, &st, direct, ps1, blend, 2, b->first, b->count, mesh);
    }
    // The next recording in the same command buffer starts from rec_init, which assumes the full
    // depth range and the frame's vertices. velk_vk_end calls this function twice within one
    // rendering, so both must be put back.
    viewport_range(vk, &st, 0);
    bind_vertices(vk, &st, 0);
}

// The ordered frame: opaque work front to back through the depth buffer, the
// opaque texels of polygons with transparent ones likewise, then the blended
// work in submission order without depth writes.
static void draw_ordered(velk_vk *vk, VkCommandBuffer cmd)
{
    velk_gpu_frame *fr = &vk->frame;
    const velk_gpu_stream *s = &fr->main;
    const velk_gpu_list *dl = &fr->discard, *bl = &fr->blend;
    const int ps1 = vk->ps1;
    rec_state st;
    rec_init(vk, &st, cmd, fr->width, fr->height, 1);
    // With a strict test and depth writes, work drawn front to back covers each pixel once;
    // anything farther or equal is rejected.
    depth_state(vk, &st, 1, 1, VK_COMPARE_OP_LESS);
    stencil_state(vk, &st, 0);
    // Unlike painter's order, a masked fragment hidden by the depth still marks its pixel, so
    // later masked batches are held off there too.
    stencil_ops(vk, &st, VK_STENCIL_OP_REPLACE);
    // Draws one batch of list 0 (opaque), 1 (polygons with transparent texels) or 2 (blended).
    // `first` is passed in because the batch's own value no longer fits once its list has been
    // reversed and placed behind others.
    auto one = [&](const velk_gpu_batch *b, std::uint32_t first, int list) {
        int direct = 0;
        const int mesh = b->mesh != 0;
        if (!bind_vertices(vk, &st, mesh) || !bind_batch(vk, &st, b, &direct))
            return;
        stencil_state(vk, &st, (b->state & VELK_GPU_MASK) != 0);
        int blend = static_cast<int>(b->state & 0xFF);
        if (list == 0) {
            draw_pass(vk, &st, direct, ps1, VK_SLOT_SOLID, 0, first, b->count, mesh);
        } else if (list == 1) {
            // VELK_GPU_OPAQUE_TEXELS limits the draw to opaque texels (pass 1); without it the
            // batch is drawn whole (pass 0).
            draw_pass(vk, &st, direct, ps1, 0, (b->state & VELK_GPU_OPAQUE_TEXELS) ? 1 : 0, first, b->count, mesh);
        } else if (b->kind == VELK_GPU_TEX_NONE || blend == 0) {
            draw_pass(vk, &st, direct, ps1, blend, 0, first, b->count, mesh);
        } else {
            // Only a masked batch draws its opaque texels here, in submission order just ahead of
            // its blended ones. For an unmasked batch this list draws the blended texels alone.
            if (b->state & VELK_GPU_MASK)
                draw_pass(vk, &st, direct, ps1, 0, 1, first, b->count, mesh);
            draw_pass(vk, &st, direct, ps1, blend, 2, first, b->count, mesh);
        }
    };
    // Reversing the indices reversed where each batch's range lies.
    std::uint32_t n = static_cast<std::uint32_t>(s->index_count);
    // With 12 indices, batch A at 0 with 9 and batch B at 9 with 3, the reversed array holds B at
    // 12 - 9 - 3 = 0 and A at 12 - 0 - 9 = 3. Walking the batches backwards then reads the buffer
    // forwards.
    for (int i = s->batch_count - 1; i >= 0; i--)
        one(&s->batches[i], n - s->batches[i].first - s->batches[i].count, 0);
    std::uint32_t nd = static_cast<std::uint32_t>(dl->index_count);
    // The second list lies behind the first `n` indices and is reversed within itself: with n = 12
    // and nd = 6, a batch at 0 with 6 starts at 12 + 6 - 0 - 6 = 12.
    for (int i = dl->batch_count - 1; i >= 0; i--)
        one(&dl->batches[i], n + nd - dl->batches[i].first - dl->batches[i].count, 1);
    // Equal depth must pass now, so that blended texels can land on a surface at the same depth as
    // an opaque one. Without writes they do not hide each other.
    depth_state(vk, &st, 1, 0, VK_COMPARE_OP_LESS_OR_EQUAL);
    // This list was not reversed, so its ranges are only shifted past the other two.
    for (int i = 0; i < bl->batch_count; i++)
        one(&bl->batches[i], n + nd + bl->batches[i].first, 2);
    bind_vertices(vk, &st, 0);
}

// The frame buffers hold at least the given bytes (doubled when grown).
static int buffers_fit(velk_vk *vk, std::uint64_t vertex_bytes, std::uint64_t index_bytes)
{
    // The old buffer goes before the new one is made and its contents are not carried over.
    // Callers must have waited for this slot's last submission and must fill the buffers
    // afterwards. A need of 300 KB allocates 600 KB, so steady growth does not reallocate every
    // frame.
    if (vk->cur.vertices.size < vertex_bytes) {
        vk_buffer_free(vk, &vk->cur.vertices);
        if (!vk_buffer_make_for(vk, &vk->cur.vertices, vertex_bytes * 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 0))
            return 0;
    }
    if (vk->cur.indices.size < index_bytes) {
        vk_buffer_free(vk, &vk->cur.indices);
        if (!vk_buffer_make_for(vk, &vk->cur.indices, index_bytes * 2, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, 0))
            return 0;
    }
    return 1;
}

// The slot's command buffer may be reset only when the GPU has finished with it, so callers run
// vk_wait_frame first.
static void begin_frame_cmd(velk_vk *vk)
{
    vk->f.vkResetCommandBuffer(vk->cur.frame_cmd, 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vk->f.vkBeginCommandBuffer(vk->cur.frame_cmd, &bi);
}

// Begins rendering into the target's area (the whole target when w or h is
// below 1), clearing the colour and the depth and stencil when asked.
static void rendering_begin_in(velk_vk *vk, VkCommandBuffer cmd, int clear_colour, int clear_depth, int x, int y,
                               int w, int h)
{
    auto &f = vk->f;
    if (w < 1 || h < 1) {
        x = y = 0;
        w = static_cast<int>(vk->colour.width);
        h = static_cast<int>(vk->colour.height);
    }
    std::uint32_t c = vk->frame.clear_colour;
    VkRenderingAttachmentInfo colour{};
    colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colour.imageView = vk->colour.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    colour.loadOp = clear_colour ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // The colour is 0xRRGGBB: 0xFF8000 becomes 1.0, 128/255 and 0. Its top byte is ignored and
    // alpha is always 1.
    colour.clearValue.color = {{static_cast<float>((c >> 16) & 255) / 255.0f,
                                static_cast<float>((c >> 8) & 255) / 255.0f, static_cast<float>(c & 255) / 255.0f,
                                1.0f}};
    VkRenderingAttachmentInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    ds.imageView = vk->depth_stencil.view;
    ds.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // Without the clear, depth and stencil are undefined, so a caller may skip it only if none of
    // its batches tests either.
    ds.loadOp = clear_depth ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    // Neither survives the end of rendering. Later work on the same picture starts without this
    // frame's depth or mask bits.
    ds.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Depth 1.0 is the farthest value and stencil 0 means no pixel is masked.
    ds.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo ri{};
    ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    ri.renderArea = {{x, y}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &colour;
    ri.pDepthAttachment = &ds;
    ri.pStencilAttachment = &ds;
    f.vkCmdBeginRendering(cmd, &ri);
    // The viewport spans the whole target even for a smaller area, and the scissor does the
    // cutting. A partial draw therefore keeps its place and scale instead of being squeezed into
    // the rectangle.
    VkViewport v{0, 0, static_cast<float>(vk->colour.width), static_cast<float>(vk->colour.height), 0.0f, 1.0f};
    f.vkCmdSetViewport(cmd, 0, 1, &v);
    f.vkCmdSetScissor(cmd, 0, 1, &ri.renderArea);
    // rec_init counts on this constant and on the vertex binding below.
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    f.vkCmdSetBlendConstants(cmd, half);
    VkDeviceSize zero = 0;
    f.vkCmdBindVertexBuffers(cmd, 0, 1, &vk->cur.vertices.buffer, &zero);
    f.vkCmdBindIndexBuffer(cmd, vk->cur.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
}

// The previous frame's picture: the finished target becomes the copy and the
// new frame is drawn into the former copy, without copying pixels.
static void previous_swap(velk_vk *vk)
{
    // One use keeps the swap going for the following frame as well, so the copy does not lapse the
    // moment a frame does without it.
    if (vk->prev_used_last || vk->prev_used_now) {
        if (!vk->prev.image) {
            const VkImageUsageFlags use = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
            vk_image_make(vk, &vk->prev, VK_FORMAT_R8G8B8A8_UNORM, static_cast<int>(vk->colour.width),
                          static_cast<int>(vk->colour.height), use, VK_IMAGE_ASPECT_COLOR_BIT);
        }
        // The sets travel with their images: a frame still in flight may
        // sample the one the copy had.
        if (vk->prev.image) {
            // If the image could not be made there is no swap, and the frame is drawn into the old
            // target as usual.
            std::swap(vk->prev, vk->colour);
            std::swap(vk->prev_sets, vk->colour_sets);
            // A set is made only for an image that has never been the copy. After that the two
            // sets alternate with their images.
            if (!vk->prev_sets[0])
                vk->prev_sets[0] = vk_set_make_with(vk, vk->nearest, nullptr, nullptr, &vk->prev);
        }
        vk->prev_idle = 0;
    } else if (vk->prev.image && vk->prev_idle++ > 118) {
        // Reached on the 120th idle frame in a row: the counter is compared before it rises, and
        // 119 is the first value above 118. Frames in flight may still sample the copy, hence the
        // full wait before its sets and image go.
        vk_wait_all(vk);
        vk_picture_sets_free(vk, vk->prev_sets);
        vk_image_free(vk, &vk->prev);
    }
    // Runs once a frame, moving this frame's mark to the last one's. A mark set after velk_vk_end
    // therefore counts for the next frame.
    vk->prev_used_last = vk->prev_used_now;
    vk->prev_used_now = 0;
}

void velk_vk_begin(velk_vk *vk, std::uint32_t clear_colour)
{
    if (!vk)
        return;
    // Until velk_vk_end sets it again, velk_vk_finish and the flat bakes do nothing, as there is
    // no finished picture to draw over.
    vk->ended = 0;
    if (vk->advance)
        vk_frame_next(vk);
    velk_gpu_frame_begin(&vk->frame, clear_colour);
}

void velk_vk_frame_used(velk_vk *vk)
{
    if (vk)
        vk->prev_used_now = 1;
}

// Drops the contents by count alone; the arrays stay allocated for the next use.
static void stream_empty(velk_gpu_stream *s) { s->vert_count = s->index_count = s->batch_count = 0; }

// Turns the collected frame into one submission: rectangles become quads, the streams go to the
// slot's buffers, then uploads and draws are recorded and sent. Returns 0 without drawing when the
// buffers cannot be made; the main stream is then left as it is.
int velk_vk_end(velk_vk *vk)
{
    if (!vk)
        return 0;
    velk_gpu_frame *fr = &vk->frame;
    velk_gpu_stream *s = &fr->main;
    fr->late_rects = 1;
    vk->uploaded = 0;
    vk->ended = 1;
    // Batches [0, a) are the scene and [a, b) the rectangles added below, which lets painter's
    // order draw the second range first.
    int a = s->batch_count;
    int ordered = fr->order == VELK_GPU_ORDERED;
    // In the ordered frame the rectangles take part in the depth test. 1 - 1/65536 is just nearer
    // than the cleared 1.0, so they pass over the bare background yet lie behind nearer work.
    // Painter's order draws them without depth, so 0 does there.
    fr->rect_depth = ordered ? 1.0f - 1.0f / 65536.0f : 0.0f;
    for (int i = 0; i < fr->rect_count; i++) {
        const velk_gpu_rect *r = &fr->rects[i];
        velk_gpu_frame_quad(fr, r->x, r->y, r->w, r->h, r->colour);
    }
    int b = s->batch_count;
    fr->rect_depth = 0.0f;
    // The buffers below are written through mapped memory, so the GPU must be done reading this
    // slot first.
    vk_wait_frame(vk);
    if (vk->one_in_flight)
        vk_wait_other(vk);
    // Outside the ordered frame the two extra lists are not drawn and take no room.
    std::uint64_t nd = ordered ? static_cast<std::uint64_t>(fr->discard.index_count) : 0;
    std::uint64_t nb = ordered ? static_cast<std::uint64_t>(fr->blend.index_count) : 0;
    std::uint64_t ni = static_cast<std::uint64_t>(s->index_count);
    if (!buffers_fit(vk, static_cast<std::uint64_t>(s->vert_count) * sizeof(velk_gpu_vertex) + 196608,
                     (ni + nd + nb) * 4 + 24576))
        return 0;
    if (ordered) {
        // Reversed in place before copying, with the rectangles already appended. draw_ordered
        // computes its ranges from exactly this state, so reversal and drawing must stay in step.
        // The blended list keeps its order because blending depends on it.
        velk_gpu_triangles_reverse(s->indices, s->index_count);
        velk_gpu_triangles_reverse(fr->discard.indices, fr->discard.index_count);
    }
    if (s->vert_count > 0)
        std::memcpy(vk->cur.vertices.mapped, s->verts, static_cast<std::size_t>(s->vert_count) * sizeof(velk_gpu_vertex));
    std::uint32_t *idx = static_cast<std::uint32_t *>(vk->cur.indices.mapped);
    // Main, discard, blend, without gaps: draw_ordered finds the second list at `ni` and the third
    // at `ni + nd`.
    if (ni)
        std::memcpy(idx, s->indices, ni * 4);
    if (nd)
        std::memcpy(idx + ni, fr->discard.indices, nd * 4);
    if (nb)
        std::memcpy(idx + ni + nd, fr->blend.indices, nb * 4);
    vk_mesh_upload(vk);

    begin_frame_cmd(vk);
    VkCommandBuffer cmd = vk->cur.frame_cmd;
    // Transfer commands are not allowed while rendering is active, so the uploads are recorded
    // before it begins.
    vk_record_uploads(vk, cmd);
    vk->copy_count = 0;
    vk->staging_fill = 0;
    // Must come before rendering begins, because the swap decides which image `vk->colour` is.
    previous_swap(vk);
    vk_barrier(vk, cmd);
    rendering_begin_in(vk, cmd, 1, 1, 0, 0, 0, 0);
    if (ordered) {
        draw_ordered(vk, cmd);
    } else {
        // The rectangles go first and without depth, so the whole scene paints over them and they
        // leave no depth to test against.
        vk_draw_batches_in(vk, cmd, a, b, 0, fr->width, fr->height, nullptr);
        vk_draw_batches_in(vk, cmd, 0, a, fr->depth_mode, fr->width, fr->height, nullptr);
    }
    vk->f.vkCmdEndRendering(cmd);
    vk_barrier(vk, cmd);
    vk_submit_frame(vk);
    // Only the main stream is emptied. The flat layer stays for a later bake.
    stream_empty(s);
    return 1;
}

// Records the main stream's batches over the finished picture (depth mode 0)
// in the area x, y, w, h of the target at a drawing size, and submits them.
static void overdraw(velk_vk *vk, int x, int y, int w, int h, int draw_w, int draw_h)
{
    const velk_gpu_stream *s = &vk->frame.main;
    if (s->index_count == 0)
        return;
    // This reuses the command buffer and buffers that velk_vk_end has just submitted, so it has to
    // wait for that work before writing to them.
    vk_wait_frame(vk);
    if (!buffers_fit(vk, static_cast<std::uint64_t>(s->vert_count) * sizeof(velk_gpu_vertex),
                     static_cast<std::uint64_t>(s->index_count) * 4))
        return;
    std::memcpy(vk->cur.vertices.mapped, s->verts, static_cast<std::size_t>(s->vert_count) * sizeof(velk_gpu_vertex));
    std::memcpy(vk->cur.indices.mapped, s->indices, static_cast<std::size_t>(s->index_count) * 4);
    begin_frame_cmd(vk);
    VkCommandBuffer cmd = vk->cur.frame_cmd;
    vk_record_uploads(vk, cmd);
    vk->copy_count = 0;
    vk->staging_fill = 0;
    vk_barrier(vk, cmd);
    // Depth is off for this draw, so depth and stencil matter only if some batch uses the mask
    // bit. Only then are they cleared; the marks start from zero, not from the frame's own.
    int mask = 0;
    for (int i = 0; i < s->batch_count; i++)
        mask |= (s->batches[i].state & VELK_GPU_MASK) != 0;
    rendering_begin_in(vk, cmd, 0, mask, x, y, w, h);
    vk_draw_batches_in(vk, cmd, 0, s->batch_count, 0, draw_w, draw_h, nullptr);
    vk->f.vkCmdEndRendering(cmd);
    vk_barrier(vk, cmd);
    vk_submit_frame(vk);
}

// Draws the rectangles that arrived after velk_vk_end. The count is cleared, so calling it again
// is harmless, and the functions that bake or read the picture call it first. The main stream
// serves as scratch space and is emptied before and after.
void velk_vk_finish(velk_vk *vk)
{
    if (!vk || !vk->ended || vk->frame.late_count == 0)
        return;
    velk_gpu_frame *fr = &vk->frame;
    stream_empty(&fr->main);
    for (int i = 0; i < fr->late_count; i++) {
        const velk_gpu_rect *r = &fr->late[i];
        velk_gpu_frame_quad(fr, r->x, r->y, r->w, r->h, r->colour);
    }
    fr->late_count = 0;
    overdraw(vk, 0, 0, 0, 0, fr->width, fr->height);
    stream_empty(&fr->main);
}

// The flat layer's drawing units stretched over the whole target and cut to
// the rectangle (0 x 0: the whole target).
static void bake(velk_vk *vk, int x, int y, int w, int h)
{
    velk_gpu_frame *fr = &vk->frame;
    if (!vk->ended || fr->flat.index_count == 0 || fr->flat_w < 1 || fr->flat_h < 1)
        return;
    // The late rectangles go first so that the flat layer lands on top of them, and because they
    // use the main stream, which is about to be swapped.
    velk_vk_finish(vk);
    // overdraw reads the main stream, so the flat one takes its place for the call and is put back
    // unchanged. It can be baked again without being rebuilt.
    std::swap(fr->main, fr->flat);
    overdraw(vk, x, y, w, h, fr->flat_w, fr->flat_h);
    std::swap(fr->main, fr->flat);
}

void velk_vk_flat_bake(velk_vk *vk)
{
    if (vk)
        bake(vk, 0, 0, 0, 0);
}

// The rectangle is in target pixels, and a width or height below 1 asks for the whole target.
void velk_vk_flat_bake_later(velk_vk *vk, int x, int y, int w, int h)
{
    if (!vk)
        return;
    int tw = static_cast<int>(vk->colour.width), th = static_cast<int>(vk->colour.height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (w > 0 && h > 0) {
        // On a 640-pixel target, x = 600 and w = 100 leave 40. A rectangle wholly outside comes
        // out below 1 and must return here, since passing it on would mean the whole target.
        w = std::min(w, tw - x);
        h = std::min(h, th - y);
        if (w < 1 || h < 1)
            return;
    }
    bake(vk, x, y, w, h);
}

// ---- Read-back and uploaded pictures ----

static void pixels_out(const std::uint8_t *px, int w, int h, std::uint32_t *out)
{
    std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t i = 0; i < n; i++) {
        // Bytes in the order R, G, B, A become one number: 10 20 30 80 in hex gives 0xFF102030.
        // The stored alpha is dropped.
        const std::uint8_t *p = px + 4 * i;
        out[i] = 0xFF000000u | static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
}

int velk_vk_read_rect(velk_vk *vk, int x, int y, int w, int h, std::uint32_t *out)
{
    // Subtracting the size from the target's, instead of adding it to x or y, keeps large values
    // from overflowing.
    if (!vk || !out || w < 1 || h < 1 || x < 0 || y < 0 || x > static_cast<int>(vk->colour.width) - w ||
        y > static_cast<int>(vk->colour.height) - h)
        return 0;
    // Late rectangles are drawn in first, so the picture read back includes them.
    velk_vk_finish(vk);
    const std::uint8_t *px = vk_read_image(vk, vk->colour.image, x, y, w, h, 4);
    if (!px)
        return 0;
    pixels_out(px, w, h, out);
    return 1;
}

// `out` must hold width x height pixels, as velk_vk_frame_size reports them. A failed read leaves
// it untouched and is not reported.
void velk_vk_read(velk_vk *vk, std::uint32_t *out)
{
    if (vk)
        velk_vk_read_rect(vk, 0, 0, static_cast<int>(vk->colour.width), static_cast<int>(vk->colour.height), out);
}

void velk_vk_frame_size(velk_vk *vk, int *w, int *h)
{
    if (w)
        *w = vk ? static_cast<int>(vk->colour.width) : 0;
    if (h)
        *h = vk ? static_cast<int>(vk->colour.height) : 0;
}

void velk_vk_upload_frame(velk_vk *vk, const std::uint32_t *pixels, int w, int h)
{
    if (!vk || !pixels || w < 1 || h < 1)
        return;
    // A picture of another size replaces the target, unless a side exceeds the device's limit. The
    // check below then covers both a refused and a failed change: a picture that still does not
    // fit is dropped, while a smaller one goes to the top left corner.
    if ((static_cast<std::uint32_t>(w) != vk->colour.width || static_cast<std::uint32_t>(h) != vk->colour.height) &&
        w <= vk->max_side && h <= vk->max_side)
        vk_make_target(vk, w, h);
    if (static_cast<std::uint32_t>(w) > vk->colour.width || static_cast<std::uint32_t>(h) > vk->colour.height)
        return;
    std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::uint8_t *rgba = static_cast<std::uint8_t *>(velk_alloc(n * 4));
    if (!rgba)
        return;
    // The reverse of pixels_out: 0xFF102030 is stored as the bytes 10 20 30 FF, with alpha forced
    // to 255.
    for (std::size_t i = 0; i < n; i++) {
        rgba[4 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    vk_wait_frame(vk);
    vk_image_upload(vk, &vk->colour, 0, 0, w, h, rgba, 4, w);
    velk_free(rgba);
    vk_flush_uploads(vk);
    vk->uploaded = 1;
}

void velk_vk_release_readback(velk_vk *vk)
{
    if (!vk)
        return;
    // Pending uploads still need the staging buffers, so they are sent first, and the wait covers
    // both slots before anything is freed.
    vk_flush_uploads(vk);
    vk_wait_all(vk);
    vk_buffer_free(vk, &vk->readback);
    for (vk_slot *slot : {&vk->cur, &vk->other}) {
        vk_buffer_free(vk, &slot->staging);
        vk_buffer_free(vk, &slot->vertices);
        vk_buffer_free(vk, &slot->indices);
        for (int i = 0; i < 2; i++) {
            vk_buffer_free(vk, &slot->layer_vertices[i]);
            vk_buffer_free(vk, &slot->layer_indices[i]);
        }
    }
    // The fill position refers to the staging buffer just freed, so the next upload must start
    // from 0.
    vk->staging_fill = 0;
    velk_gpu_frame_trim(&vk->frame);
}
