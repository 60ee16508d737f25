// What the OpenGL back end's files share: GL's types and the constants it
// uses, the entry points loaded by name, and the back end's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/gfx_gl.h"
#include "gfx/gpu_frame.h"

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLchar = char;
using GLubyte = unsigned char;
using GLintptr = std::ptrdiff_t;
using GLsizeiptr = std::ptrdiff_t;
using GLdouble = double;

namespace glc {
// These names carry no GL_ prefix, and the Windows headers define NO_ERROR as a macro, which would
// break this line if such a header came first in the same source file.
constexpr GLenum NO_ERROR = 0, CONTEXT_LOST = 0x0507;
constexpr GLenum TRIANGLES = 0x0004;
constexpr GLbitfield DEPTH_BUFFER_BIT = 0x0100, STENCIL_BUFFER_BIT = 0x0400, COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum LESS = 0x0201, LEQUAL = 0x0203, NOTEQUAL = 0x0205, ALWAYS = 0x0207;
constexpr GLenum KEEP = 0x1E00, REPLACE = 0x1E01;
constexpr GLenum CULL_FACE = 0x0B44, DEPTH_TEST = 0x0B71, STENCIL_TEST = 0x0B90, BLEND = 0x0BE2,
                 SCISSOR_TEST = 0x0C11, DITHER = 0x0BD0;
// GL starts with an unpack alignment of 4, which pads each source row to a multiple of four bytes.
// A picture of one-byte texels with a width such as 5 therefore needs alignment 1, or its rows are
// read skewed.
constexpr GLenum UNPACK_ROW_LENGTH = 0x0CF2, UNPACK_ALIGNMENT = 0x0CF5, PACK_ALIGNMENT = 0x0D05;
constexpr GLenum MAX_TEXTURE_SIZE = 0x0D33, MAX_RENDERBUFFER_SIZE = 0x84E8, MAX_UNIFORM_BLOCK_SIZE = 0x8A30;
constexpr GLenum TEXTURE_2D = 0x0DE1, TEXTURE0 = 0x84C0;
constexpr GLenum UNSIGNED_BYTE = 0x1401, SHORT = 0x1402, UNSIGNED_SHORT = 0x1403, INT = 0x1404,
                 UNSIGNED_INT = 0x1405, FLOAT = 0x1406;
// Textures with integer storage must be uploaded with the _INTEGER formats; GL rejects RED or RGBA
// for them. LUMINANCE serves OpenGL ES 2.0, whose core has no RED format; its value is repeated in
// r, g and b, so a shader can still read .r.
constexpr GLenum RED = 0x1903, RGBA = 0x1908, LUMINANCE = 0x1909, RED_INTEGER = 0x8D94, RGBA_INTEGER = 0x8D99;
// R8UI and RGBA32I are read through integer samplers and cannot be filtered: with LINEAR the
// texture counts as incomplete, so they need NEAREST.
constexpr GLenum R8UI = 0x8232, RGBA8 = 0x8058, RGBA32I = 0x8D82;
constexpr GLenum VERSION = 0x1F02, RENDERER = 0x1F01, EXTENSIONS = 0x1F03;
constexpr GLenum NEAREST = 0x2600, LINEAR = 0x2601, TEXTURE_MAG_FILTER = 0x2800, TEXTURE_MIN_FILTER = 0x2801,
                 TEXTURE_WRAP_S = 0x2802, TEXTURE_WRAP_T = 0x2803, CLAMP_TO_EDGE = 0x812F;
constexpr GLenum ARRAY_BUFFER = 0x8892, ELEMENT_ARRAY_BUFFER = 0x8893, UNIFORM_BUFFER = 0x8A11,
                 PIXEL_UNPACK_BUFFER = 0x88EC;
constexpr GLenum STREAM_DRAW = 0x88E0, DYNAMIC_DRAW = 0x88E8;
constexpr GLbitfield MAP_WRITE_BIT = 0x0002, MAP_INVALIDATE_BUFFER_BIT = 0x0008;
constexpr GLenum FRAGMENT_SHADER = 0x8B30, VERTEX_SHADER = 0x8B31, COMPILE_STATUS = 0x8B81, LINK_STATUS = 0x8B82,
                 INFO_LOG_LENGTH = 0x8B84;
constexpr GLenum FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOR_ATTACHMENT0 = 0x8CE0, DEPTH_ATTACHMENT = 0x8D00,
                 STENCIL_ATTACHMENT = 0x8D20, DEPTH_STENCIL_ATTACHMENT = 0x821A, FRAMEBUFFER_COMPLETE = 0x8CD5,
                 FRAMEBUFFER_BINDING = 0x8CA6, RENDERBUFFER_BINDING = 0x8CA7;
// Core OpenGL ES 2.0 lacks the packed DEPTH24_STENCIL8 format, so there depth and stencil take a
// renderbuffer each, in the other two formats.
constexpr GLenum DEPTH24_STENCIL8 = 0x88F0, DEPTH_COMPONENT16 = 0x81A5, STENCIL_INDEX8 = 0x8D48;
// FUNC_REVERSE_SUBTRACT gives the destination minus the source, not the other way round.
// CONSTANT_COLOR takes its factor from the last BlendColor call.
constexpr GLenum FUNC_ADD = 0x8006, FUNC_REVERSE_SUBTRACT = 0x800B, ONE = 1, CONSTANT_COLOR = 0x8001;
} // namespace glc

// The 63 required entry points in their loading order, then the 16 optional
// ones, then the optional ones this back end adds.
#define VELK_GL_REQUIRED(X)                                                                                         \
    X(ActiveTexture, void, (GLenum))                                                                                \
    X(AttachShader, void, (GLuint, GLuint))                                                                         \
    X(BindAttribLocation, void, (GLuint, GLuint, const GLchar *))                                                   \
    X(DisableVertexAttribArray, void, (GLuint))                                                                     \
    X(BindBuffer, void, (GLenum, GLuint))                                                                           \
    X(BindFramebuffer, void, (GLenum, GLuint))                                                                      \
    X(BindRenderbuffer, void, (GLenum, GLuint))                                                                     \
    X(BindTexture, void, (GLenum, GLuint))                                                                          \
    X(BlendEquation, void, (GLenum))                                                                                \
    X(BlendFunc, void, (GLenum, GLenum))                                                                            \
    X(BlendColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                                       \
    X(BufferData, void, (GLenum, GLsizeiptr, const void *, GLenum))                                                 \
    X(CheckFramebufferStatus, GLenum, (GLenum))                                                                     \
    X(Clear, void, (GLbitfield))                                                                                    \
    X(ClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                                       \
    X(GetString, const GLubyte *, (GLenum))                                                                         \
    X(StencilFunc, void, (GLenum, GLint, GLuint))                                                                   \
    X(StencilOp, void, (GLenum, GLenum, GLenum))                                                                    \
    X(CompileShader, void, (GLuint))                                                                                \
    X(CreateProgram, GLuint, ())                                                                                    \
    X(CreateShader, GLuint, (GLenum))                                                                               \
    X(DeleteBuffers, void, (GLsizei, const GLuint *))                                                               \
    X(DeleteFramebuffers, void, (GLsizei, const GLuint *))                                                          \
    X(DeleteProgram, void, (GLuint))                                                                                \
    X(DeleteRenderbuffers, void, (GLsizei, const GLuint *))                                                         \
    X(DeleteShader, void, (GLuint))                                                                                 \
    X(DeleteTextures, void, (GLsizei, const GLuint *))                                                              \
    X(DepthFunc, void, (GLenum))                                                                                    \
    X(DepthMask, void, (GLboolean))                                                                                 \
    X(Disable, void, (GLenum))                                                                                      \
    X(DrawArrays, void, (GLenum, GLint, GLsizei))                                                                   \
    X(DrawElements, void, (GLenum, GLsizei, GLenum, const void *))                                                  \
    X(Enable, void, (GLenum))                                                                                       \
    X(EnableVertexAttribArray, void, (GLuint))                                                                      \
    X(FramebufferRenderbuffer, void, (GLenum, GLenum, GLenum, GLuint))                                              \
    X(FramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                                          \
    X(GenBuffers, void, (GLsizei, GLuint *))                                                                        \
    X(GenFramebuffers, void, (GLsizei, GLuint *))                                                                   \
    X(GenRenderbuffers, void, (GLsizei, GLuint *))                                                                  \
    X(GenTextures, void, (GLsizei, GLuint *))                                                                       \
    X(GetError, GLenum, ())                                                                                         \
    X(GetProgramInfoLog, void, (GLuint, GLsizei, GLsizei *, GLchar *))                                              \
    X(GetProgramiv, void, (GLuint, GLenum, GLint *))                                                                \
    X(GetShaderInfoLog, void, (GLuint, GLsizei, GLsizei *, GLchar *))                                               \
    X(GetShaderiv, void, (GLuint, GLenum, GLint *))                                                                 \
    X(GetUniformLocation, GLint, (GLuint, const GLchar *))                                                          \
    X(LinkProgram, void, (GLuint))                                                                                  \
    X(PixelStorei, void, (GLenum, GLint))                                                                           \
    X(ReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *))                                   \
    X(RenderbufferStorage, void, (GLenum, GLenum, GLsizei, GLsizei))                                                \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar *const *, const GLint *))                                  \
    X(CopyTexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei))                       \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *))              \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *))           \
    X(GetIntegerv, void, (GLenum, GLint *))                                                                         \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                                 \
    X(Uniform1f, void, (GLint, GLfloat))                                                                            \
    X(Uniform1i, void, (GLint, GLint))                                                                              \
    X(Uniform2f, void, (GLint, GLfloat, GLfloat))                                                                   \
    X(Uniform2i, void, (GLint, GLint, GLint))                                                                       \
    X(UseProgram, void, (GLuint))                                                                                   \
    X(VertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void *))                         \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))

// Pointers from this list can be null, so a caller tests them before use, as mesh_init does for
// the uniform block functions. Depth clear and range appear twice because desktop GL takes doubles
// where OpenGL ES takes floats.
#define VELK_GL_OPTIONAL(X)                                                                                         \
    X(ClearDepth, void, (GLdouble))                                                                                 \
    X(ClearDepthf, void, (GLfloat))                                                                                 \
    X(DepthRange, void, (GLdouble, GLdouble))                                                                       \
    X(DepthRangef, void, (GLfloat, GLfloat))                                                                        \
    X(InvalidateFramebuffer, void, (GLenum, GLsizei, const GLenum *))                                               \
    X(DiscardFramebufferEXT, void, (GLenum, GLsizei, const GLenum *))                                               \
    X(BindBufferBase, void, (GLenum, GLuint, GLuint))                                                               \
    X(GetUniformBlockIndex, GLuint, (GLuint, const GLchar *))                                                       \
    X(UniformBlockBinding, void, (GLuint, GLuint, GLuint))                                                          \
    X(BufferSubData, void, (GLenum, GLintptr, GLsizeiptr, const void *))                                            \
    X(BindVertexArray, void, (GLuint))                                                                              \
    X(DeleteVertexArrays, void, (GLsizei, const GLuint *))                                                          \
    X(GenVertexArrays, void, (GLsizei, GLuint *))                                                                   \
    X(MapBufferRange, void *, (GLenum, GLintptr, GLsizeiptr, GLbitfield))                                           \
    X(UnmapBuffer, GLboolean, (GLenum))                                                                             \
    X(VertexAttribIPointer, void, (GLuint, GLint, GLenum, GLsizei, const void *))                                   \
    X(BlendEquationSeparate, void, (GLenum, GLenum))

// Turns a list entry into a function pointer member: X(Clear, void, (GLbitfield)) becomes
// void(*Clear)(GLbitfield). The member name is the GL name without its gl prefix.
#define VELK_GL_MEMBER(name, ret, args) ret(*name) args;
struct gl_fns {
    // Both lists expand here, so an entry point added to either one gains its member without a
    // change to this struct, and the members keep the order of the lists.
    VELK_GL_REQUIRED(VELK_GL_MEMBER)
    VELK_GL_OPTIONAL(VELK_GL_MEMBER)
};
#undef VELK_GL_MEMBER

// A linked program and the locations it uses (-1 when absent).
struct gl_prog {
    // 0 stands for no program; velk_gl_mesh_capable tests fx_mesh[0].prog this way.
    GLuint prog;
    // GL ignores a uniform set at location -1, so one setter can serve programs that lack some of
    // these. uSize is the picture's size in pixels, by which the vertex shader divides positions.
    // uPass picks texels by alpha: 0 keeps those from 0.25 up, 1 those from 0.25 to 0.75, 2 those
    // above 0.75. uIndexSize and uPalH belong to the OpenGL ES 2.0 polygon shader, which must
    // normalise coordinates itself for want of texelFetch.
    GLint uSize, uPass, uIndex, uPal, uDirect, uDither, uIndexSize, uPalH, uOrdered;
    // With uFlipY 1 the frame's row 0 lands at clip y -1, the first row of a target; with -1 it
    // lands at +1, the top of a window.
    GLint uFlipY, uTie, uTieShade, uFaces; // window draws flip y; the test hook's tie bias; the faces' unit
    GLint fx_time, fx_param[8]; // an effect program's clock and parameters (-1 in the others)
    // Uniform values belong to the program and survive a switch to another one, so a remembered
    // value has to be kept for each program rather than once for the back end.
    GLint ordered_value; // the last uOrdered set
    std::uint32_t call;  // the draw call that last set its uniforms
};

// In GL, 0 names no texture or renderbuffer, but framebuffer 0 is the default framebuffer. Binding
// an fbo of 0 therefore selects that one instead of failing.
struct gl_target {
    GLuint fbo, colour, depth_stencil;
    std::int32_t w, h;
};

// A texture entry: the shared head, then the back end's own textures.
struct velk_gl_tex_entry {
    // As the first member, the head starts at the entry's own address, so keep it in front of the
    // back end's fields.
    velk_gpu_tex_entry head;
    // The polygon shader reads either an index texture together with a palette (DIRECT 0) or a
    // direct colour texture (DIRECT 1).
    GLuint own_index, own_pal, own_direct;
};

// A full-screen effect program (a scene effect's post stage, a screen effect).
struct gl_fx_prog {
    GLuint prog;
    GLint uTex, uSoft, src_size, out_size, time, param[8];
};
// The three levels match the three shader headers that gl_header can return: 330 core, 300 es and
// 100.
enum gl_level : int {
    GL_LEVEL_CORE33 = 0,
    GL_LEVEL_ES30 = 1,
    GL_LEVEL_ES20 = 2,
};

// The mesh code reads its flags, sizes and object names here before it has written them, so the
// record must start out zeroed. Zero then means not tried, no room and no object.
struct velk_gl {
    gl_fns f;
    // gl_header tests es2 before es, so an OpenGL ES 2.0 context gets the version 100 text
    // whatever es holds. Core OpenGL ES 2.0 draws with 8- or 16-bit indices, and a 16-bit index
    // reaches vertices 0 to 65535; wider ones need an extension.
    std::uint8_t es, es2, discard_ext, index32;
    // OpenGL ES 2.0.
    std::uint16_t *idx16;
    std::int32_t idx16_cap;
    std::uint8_t idx16_logged;
    // OpenGL ES 2.0 has no gl_VertexID, so its present vertex shader takes the triangle's corners
    // from the attribute aPos and needs a buffer to supply them.
    GLuint tri_buffer;
    GLuint stencil_rb;
    // Statistics since the last take.
    std::int32_t draws, indices;
    // Programs: scene (PS1 x DIRECT), and solid ones for the ordered frame.
    gl_prog scene[4], solid[4];
    gl_prog present;
    // uSoft nonzero makes the present shader swap red and blue. An uploaded value 0x00112233 lies
    // in little-endian memory as 33 22 11 00 and is sampled with red 33 and blue 11; reading it as
    // bgr restores 11 22 33.
    GLint present_tex, present_rect_y, present_rect_h, present_soft;
    // The mesh code binds vao and vbo again after using its own objects, so other code can count
    // on them being bound. ibo is shared: mesh_vao has recorded it too, so replacing it with a new
    // buffer name means binding it in both vertex arrays.
    GLuint vao, vbo, ibo;
    // A core profile refuses to draw without a vertex array bound, even when the shader works from
    // gl_VertexID alone. Numbers 0, 1 and 2 give clip corners (-1,-1), (3,-1) and (-1,3), which
    // cover the whole viewport.
    GLuint empty_vao; // the full-screen triangle's, without attributes
    gl_target target;
    GLuint read_fbo;
    gl_target aux;
    std::uint8_t aux_on;
    // The window's framebuffer is not 0 on every platform (iOS is one example), so its name has to
    // be kept rather than assumed.
    GLuint window_fbo, window_rb;
    std::uint8_t presented;
    velk_gpu_frame frame;
    std::uint8_t ps1, no_dither;
    velk_gl_tex_entry *entries;
    std::int32_t entry_cap;
    velk_gl_tex_entry prev; // the previous frame's picture (texture -16)
    std::uint8_t prev_used_last, prev_used_now;
    std::int32_t prev_idle;
    // In an atlas many textures share one picture. The shader wraps the coordinate within the
    // texture's own size first and then adds its corner: u 70 in a texture 64 wide placed at x 128
    // wraps to 6 and reads column 134.
    GLuint atlas_index, atlas_pal;
    std::int32_t max_frame;
    std::uint8_t present_overlay;
    char driver[256];
    // GPU meshes.
    GLuint mesh_vs;
    // mesh_tried is set on the first attempt and stays set, while mesh_ready is set at the end of
    // a complete setup. Tried without ready means that meshes are unavailable and the setup is not
    // repeated.
    std::uint8_t mesh_tried, mesh_ready;
    // The index is DIRECT * 2 + PS1, the order of GL_SCENE_DEFINES, so entry 3 reads direct colour
    // and applies the console's dither and 15-bit cut. The solid set is built with SOLID 1, which
    // removes the discard by texel alpha.
    gl_prog mesh[4], mesh_solid[4];
    GLuint mesh_vao, order_buffer;
    // Counted in floats, not bytes: a capacity of 1200 is a buffer of 4800 bytes.
    std::int32_t order_cap;
    // In the order Nodes, Lights, Meshes, the same numbers that gl_mesh_set gives the blocks as
    // binding points.
    GLuint ubo[3];
    GLuint faces_tex;
    // The texture's height. A row holds 128 faces, so the starting height of 8 has room for 1024.
    std::int32_t faces_rows;
    // Shader effects: the scene effect's programs (shade) and post program,
    // the screen program, their values, the clock, the screen's picture.
    gl_prog fx_scene[4], fx_mesh[4];
    gl_fx_prog fx_post, fx_screen;
    // While this is set, velk_gl_mesh_capable also requires the effect's own mesh programs, as the
    // plain ones lack the shade stage.
    std::uint8_t shade_on;
    std::int32_t fx_count, screen_count;
    // Eight values, the size of the parameter location arrays in gl_prog and gl_fx_prog; the sizes
    // must change together.
    float fx_values[8], screen_values[8];
    float fx_time;
    gl_target inter;
    // Uploaded pictures.
    GLuint pbo[2];
    std::int32_t pbo_size[2];
    // With two buffers, one can be filled while GL may still be reading the other.
    std::int32_t pbo_next;
    std::uint8_t upright;
    // Once set, velk_gl_mesh_capable answers 0 before it makes a GL call.
    std::uint8_t lost;
    // The shader adds the bias before it rounds down, so a tiny value decides near ties: with
    // 0.001, u 2.9995 reads texel 3 instead of 2.
    float tie[3]; // the test hook's bias of shades, u and v (0 in the game)
    std::int32_t late_errors; // errors logged after the first present
    std::uint32_t call; // counts draw_batches calls, for the per-call uniform cache
    std::uint8_t *readback;
    std::int64_t readback_size;
};

// Shader texts (gfx_gl_shaders.cpp).
extern const char *const GL_SCENE_DEFINES[4];
// GLSL wants #version ahead of everything else, so this text must open the shader. The usampler2D
// precision line is needed because OpenGL ES 3.0 sets no default for that type.
const char *gl_header(const velk_gl *gl);
// Corners snap to sixteenths: x 10.03 gives floor(160.98) / 16 = 10.0. The OpenGL ES 2.0 form has
// no layout qualifiers, so its attribute numbers must be bound by name before the program is
// linked.
const char *gl_poly_vs(const velk_gl *gl);
// DIRECT and PS1 must be defined ahead of this text. With PS1, a channel of 100 dithered by -4
// becomes 96, is cut to 12 and widens to 12 * 8 + 3 = 99.
const char *gl_poly_fs(const velk_gl *gl);
const char *gl_present_vs(const velk_gl *gl);
// It samples at 1 - vUV.y because the target's first row is the frame's top, while vUV.y 0 is the
// window's bottom.
const char *gl_present_fs(const velk_gl *gl);
// Drops the text up to and including the first newline, since a second #version line would not
// compile. The result points into the static text, so the caller must not free it; a text without
// a newline gives an empty string.
const char *gl_mesh_vs_body();

// Creation helpers (gfx_gl.cpp).
void gl_errors_after(velk_gl *gl, const char *what);
// Gives 0 on failure with the reason in err, which mesh_init logs. defines and extra may be null.
GLuint gl_compile(velk_gl *gl, GLenum kind, const char *defines, const char *extra, const char *body, char *err,
                  int err_size);
// Links a compiled vertex shader with a fragment shader and gives 0 on failure. The vertex shader
// stays the caller's: gl_mesh_set passes the same one four times, and gl_mesh_free deletes it.
int gl_link(velk_gl *gl, gl_prog *out, GLuint vs, const char *defines, const char *extra, char *err, int err_size);
// gl_mesh_free also calls this for programs that a failed setup did not reach, so an entry whose
// prog is 0 must be accepted.
void gl_prog_delete(velk_gl *gl, gl_prog *p);
// A program of the full-screen triangle's vertex shader and a fragment
// shader of `prelude` and `body`; 0 with the sentence on failure.
GLuint gl_fullscreen_program(velk_gl *gl, const char *prelude, const char *body, char *err, int err_size);
// data may be null, which reserves storage with undefined contents; the faces texture is made this
// way and filled afterwards.
GLuint gl_make_texture(velk_gl *gl, GLenum internal, int w, int h, GLenum format, GLenum type, const void *data,
                       GLenum filter);
int gl_make_target(velk_gl *gl, int w, int h, char *err, int err_size);
void gl_bind_layout(velk_gl *gl);

// Textures (gfx_gl_tex.cpp).
velk_gl_tex_entry *gl_entry(velk_gl *gl, int id);
void gl_entry_drop(velk_gl *gl, velk_gl_tex_entry *e);
void gl_atlas_flat(velk_gl *gl);

// Drawing (gfx_gl_draw.cpp).
void gl_draw_batches(velk_gl *gl, int depth_mode, int w, int h, int ps1);

// Meshes (gfx_gl_mesh.cpp).
void gl_mesh_free(velk_gl *gl);
// Sends the order values changed on the CPU side, so it has to run before the draw that reads
// them.
void gl_mesh_order_upload(velk_gl *gl);
int gl_mesh_set(velk_gl *gl, gl_prog set[4], GLuint vs, const char *extra, char *err, int size);
// Shader effects (gfx_gl_fx.cpp).
void gl_fx_free_all(velk_gl *gl);
void gl_fx_uniforms(velk_gl *gl, const gl_prog *p);
// The present's steps: into the screen effect's picture (0 without one); the
// post program in use (0 without one); the screen effect onto the window.
int gl_fx_screen_begin(velk_gl *gl, int w, int h);
int gl_fx_post_use(velk_gl *gl, int out_w, int out_h);
void gl_fx_screen_draw(velk_gl *gl, int x, int py, int w, int h);
// Draws the full-screen triangle with the current program.
void gl_fullscreen(velk_gl *gl);
