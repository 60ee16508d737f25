// The OpenGL back end's GPU meshes: the mesh programs (the shared mesh vertex
// shader with the polygon fragment shader), the faces texture, the per-frame
// uniform blocks and the order values of the ordered frame.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_gl_local.h"
#include "util/log.h"
#include "util/mem.h"

// Bytes of the three blocks: Nodes and Lights (1008 ivec4 each), Meshes (64 ivec4, 32 vec4).
constexpr int NODES_BYTES = 1008 * 16;
// 1024 + 512 = 1536 bytes. The larger blocks take 16128, just under the 16384 that OpenGL 3.3 and
// OpenGL ES 3.0 guarantee for a uniform block.
constexpr int MESHES_BYTES = 64 * 16 + 32 * 16;
constexpr int FACES_WIDE = 1024; // texels a row of the faces texture: 128 faces of 8

// Links the four variants with one vertex shader and ties their uniform blocks to binding points 0
// to 2. It stops at the first failure and leaves the programs already linked in the set, so the
// caller must delete them.
int gl_mesh_set(velk_gl *gl, gl_prog set[4], GLuint vs, const char *extra, char *err, int size)
{
    for (int i = 0; i < 4; i++) {
        if (!gl_link(gl, &set[i], vs, GL_SCENE_DEFINES[i], extra, err, size))
            return 0;
        GLuint p = set[i].prog;
        const char *const blocks[3] = {"Nodes", "Lights", "Meshes"};
        for (GLuint b = 0; b < 3; b++) {
            GLuint index = gl->f.GetUniformBlockIndex(p, blocks[b]);
            // 0xFFFFFFFF is GL's invalid index, returned when a program has no active block of
            // that name, for instance because the compiler dropped an unused one. Binding it would
            // raise a GL error.
            if (index != 0xFFFFFFFFu)
                gl->f.UniformBlockBinding(p, index, b);
        }
    }
    return 1;
}

static void mesh_init(velk_gl *gl)
{
    if (gl->mesh_tried)
        return;
    // Set before the checks, so a driver that fails them is not asked again and the log line
    // appears once.
    gl->mesh_tried = 1;
    auto &f = gl->f;
    if (gl->es2 || !f.BindBufferBase || !f.GetUniformBlockIndex || !f.UniformBlockBinding || !f.BufferSubData)
        return;
    GLint block = 0;
    f.GetIntegerv(glc::MAX_UNIFORM_BLOCK_SIZE, &block);
    // block starts at 0, so a query that writes nothing also counts as too small.
    if (block <= NODES_BYTES - 1) {
        velk_log_at(VELK_LOG_INFO, "gl: no GPU meshes (uniform blocks of %d bytes)\n", block);
        return;
    }
    char err[600];
    gl->mesh_vs = gl_compile(gl, glc::VERTEX_SHADER, nullptr, nullptr, gl_mesh_vs_body(), err, sizeof err);
    int ok = gl->mesh_vs != 0 && gl_mesh_set(gl, gl->mesh, gl->mesh_vs, nullptr, err, sizeof err);
    // The solid set is built here or not at all, so order_on must already have its final value
    // when velk_gl_mesh_capable is first called.
    if (ok && gl->frame.order_on)
        ok = gl_mesh_set(gl, gl->mesh_solid, gl->mesh_vs, "#define SOLID 1\n", err, sizeof err);
    if (!ok) {
        velk_log_at(VELK_LOG_WARN, "gl: no GPU meshes: %s\n", err);
        gl_mesh_free(gl);
        return;
    }
    f.GenVertexArrays(1, &gl->mesh_vao);
    f.BindVertexArray(gl->mesh_vao);
    // The element buffer binding is part of the vertex array, so it is made while mesh_vao is
    // bound.
    f.BindBuffer(glc::ELEMENT_ARRAY_BUFFER, gl->ibo);
    f.GenBuffers(1, &gl->order_buffer);
    f.BindBuffer(glc::ARRAY_BUFFER, gl->order_buffer);
    // This records the buffer bound to ARRAY_BUFFER at this moment. order_room later resizes that
    // buffer under the same name, so the attribute stays valid.
    f.VertexAttribPointer(0, 1, glc::FLOAT, 0, 4, nullptr);
    f.EnableVertexAttribArray(0);
    f.BindVertexArray(gl->vao);
    f.BindBuffer(glc::ARRAY_BUFFER, gl->vbo);
    f.GenBuffers(3, gl->ubo);
    gl_errors_after(gl, "the meshes' setup");
    gl->mesh_ready = 1;
}

void gl_mesh_free(velk_gl *gl)
{
    auto &f = gl->f;
    for (int i = 0; i < 4; i++) {
        gl_prog_delete(gl, &gl->mesh[i]);
        gl_prog_delete(gl, &gl->mesh_solid[i]);
    }
    if (gl->mesh_vs)
        f.DeleteShader(gl->mesh_vs);
    if (gl->mesh_vao)
        f.DeleteVertexArrays(1, &gl->mesh_vao);
    // Names still 0 after a partial setup are harmless here, as GL skips zeros in a delete list.
    GLuint bufs[4] = {gl->order_buffer, gl->ubo[0], gl->ubo[1], gl->ubo[2]};
    f.DeleteBuffers(4, bufs);
    if (gl->faces_tex)
        f.DeleteTextures(1, &gl->faces_tex);
    gl->mesh_vs = gl->mesh_vao = gl->order_buffer = gl->faces_tex = 0;
    gl->ubo[0] = gl->ubo[1] = gl->ubo[2] = 0;
    gl->faces_rows = gl->order_cap = 0;
    gl->mesh_ready = 0;
}

int velk_gl_mesh_capable(velk_gl *gl)
{
    if (!gl || gl->lost)
        return 0;
    // The first call compiles shaders and creates objects, so it needs the GL context current on
    // the calling thread.
    mesh_init(gl);
    // While a shade stage is on, meshes need its mesh programs too.
    return gl->mesh_ready && (!gl->shade_on || gl->fx_mesh[0].prog);
}

// The order buffer holds at least `floats` values.
static void order_room(velk_gl *gl, std::int64_t floats)
{
    // Growing replaces the storage and loses the old values, so callers upload after this call,
    // not before.
    if (floats <= gl->order_cap)
        return;
    gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->order_buffer);
    gl->f.BufferData(glc::ARRAY_BUFFER, static_cast<GLsizeiptr>(floats) * 4, nullptr, glc::DYNAMIC_DRAW);
    gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->vbo);
    gl->order_cap = static_cast<std::int32_t>(floats);
}

void velk_gl_mesh_records(velk_gl *gl, const void *records, int first, int count, int total)
{
    if (!gl || !gl->mesh_ready || count < 1 || total < 1 || !records || first < 0 || first + count > total)
        return;
    auto &f = gl->f;
    const std::int32_t *recs = static_cast<const std::int32_t *>(records);
    // Rounds up: 300 faces need (300 + 127) / 128 = 3 rows.
    int rows = (total + 127) / 128;
    f.ActiveTexture(glc::TEXTURE0);
    if (gl->faces_rows < rows) {
        int h = gl->faces_rows > 0 ? gl->faces_rows : 8;
        // Doubling keeps reallocations rare: 20 rows needed from a height of 8 gives 32.
        while (h < rows)
            h *= 2;
        if (gl->faces_tex)
            f.DeleteTextures(1, &gl->faces_tex);
        gl->faces_tex = gl_make_texture(gl, glc::RGBA32I, FACES_WIDE, h, glc::RGBA_INTEGER, glc::INT, nullptr,
                                        glc::NEAREST);
        gl->faces_rows = h;
        // The new texture is empty, so the whole array is sent instead of the range. records must
        // therefore point at face 0 and hold total faces, not just the changed ones.
        first = 0;
        count = total;
    }
    f.BindTexture(glc::TEXTURE_2D, gl->faces_tex);
    f.PixelStorei(glc::UNPACK_ALIGNMENT, 4);
    // Whole rows, then the last row's faces when the range reaches it.
    int row0 = first / 128, last = first + count - 1;
    // For 300 faces with 130 to 229 changed, row0 and full_end are both 1, so row 1 is sent whole,
    // faces 128 to 255.
    int full_end = std::min(last / 128, total / 128 - 1);
    if (full_end >= row0)
        f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, row0, FACES_WIDE, full_end - row0 + 1, glc::RGBA_INTEGER, glc::INT,
                        recs + static_cast<std::size_t>(row0) * 128 * 32);
    int tail = total % 128;
    // The last partial row is sent just as wide as its faces, so nothing past the end of records
    // is read: 300 faces leave 44, or 352 texels.
    if (tail && last / 128 == total / 128)
        f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, total / 128, tail * 8, 1, glc::RGBA_INTEGER, glc::INT,
                        recs + static_cast<std::size_t>(total / 128) * 128 * 32);
    f.PixelStorei(glc::UNPACK_ALIGNMENT, 1);
    // Four order values a face.
    order_room(gl, static_cast<std::int64_t>(total) * 4);
}

void velk_gl_mesh_frame(velk_gl *gl, const void *nodes, const void *lights, const void *params, const void *views,
                        int all_exact)
{
    if (!gl || !gl->mesh_ready || !nodes || !lights || !params || !views)
        return;
    auto &f = gl->f;
    std::uint8_t meshes[MESHES_BYTES];
    // Blocks made of four-component vectors have no padding, so params and views can be joined as
    // raw bytes.
    std::memcpy(meshes, params, 1024);
    std::memcpy(meshes + 1024, views, 512);
    const void *data[3] = {nodes, lights, meshes};
    const int sizes[3] = {NODES_BYTES, NODES_BYTES, MESHES_BYTES};
    for (int i = 0; i < 3; i++) {
        f.BindBuffer(glc::UNIFORM_BUFFER, gl->ubo[i]);
        // Fresh storage each time spares waiting for draws that still read the old contents. nodes
        // and lights must each have 16128 readable bytes, however few are in use.
        f.BufferData(glc::UNIFORM_BUFFER, sizes[i], data[i], glc::STREAM_DRAW);
    }
    f.BindBuffer(glc::UNIFORM_BUFFER, 0);
    gl->frame.meshes = 1;
    gl->frame.all_exact = static_cast<std::uint8_t>(all_exact != 0);
}

void gl_mesh_order_upload(velk_gl *gl)
{
    velk_gpu_frame *fr = &gl->frame;
    if (!gl->mesh_ready || fr->order_hi <= fr->order_lo || !fr->mesh_order)
        return;
    // Room is made for the full array because the offsets below count from its start;
    // BufferSubData fails if it runs past the end of the buffer.
    order_room(gl, fr->mesh_order_cap);
    gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->order_buffer);
    // order_lo is included and order_hi is not: 40 to 100 sends 240 bytes at offset 160.
    gl->f.BufferSubData(glc::ARRAY_BUFFER, static_cast<GLintptr>(fr->order_lo) * 4,
                        static_cast<GLsizeiptr>(fr->order_hi - fr->order_lo) * 4, fr->mesh_order + fr->order_lo);
    gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->vbo);
}
