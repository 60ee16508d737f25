// What the renderer core calls on the shared GPU frame that an attached back
// end hands it: a table that the code owning the frame record installs.
#pragma once

#include <cstdint>

struct velk_poly;
struct velk_gpu_frame;
struct velk_gpu_tex_entry;

// The shared GPU frame's operations that the core calls while it walks a
// finished frame; installed once by the code that owns the frame record.
enum velk_gpu_stream_kind : int {
    VELK_GPU_STREAM_LAYER = 0, // screen overlays
    VELK_GPU_STREAM_FLAT = 1,  // the flat layer
};
struct velk_gpu_frame_ops {
    void (*poly)(velk_gpu_frame *frame, const velk_poly *poly, const velk_gpu_tex_entry *entry);
    void (*layer_poly)(velk_gpu_frame *frame, int stream, const velk_poly *poly, const velk_gpu_tex_entry *entry);
    void (*rect)(velk_gpu_frame *frame, int x, int y, int w, int h, std::uint32_t colour);
    void (*flat_rect)(velk_gpu_frame *frame, int x, int y, int w, int h, std::uint32_t colour);
    void (*set_depth_mode)(velk_gpu_frame *frame, int mode);
    void (*set_scene)(velk_gpu_frame *frame, int flag);
    void (*set_layer_size)(velk_gpu_frame *frame, int w, int h);
    void (*set_flat_size)(velk_gpu_frame *frame, int w, int h);
    // The texture entry of an id (1-based), or null beyond the entry view.
    const velk_gpu_tex_entry *(*tex_entry)(velk_gpu_frame *frame, int id);
    // The atlas is full with area freed, or asks to grow; repack_done clears the emptied flag.
    int (*repack_wanted)(velk_gpu_frame *frame);
    void (*repack_done)(velk_gpu_frame *frame);
};
void velk_gfx_set_gpu_frame_ops(const velk_gpu_frame_ops *ops);
