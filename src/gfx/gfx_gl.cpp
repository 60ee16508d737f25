// The OpenGL back end's creation and destruction: entry points by name, the
// API level, programs, vertex layout, atlas textures and the frame target.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/backend.h"
#include "gfx/gfx_gl_local.h"
#include "gfx/gfx_vk.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/stop.h"

// Creates, resizes and destroys the OpenGL back end's object, with entry points found by name
// through a loader. velk_gl_create works out the API level, then builds the programs, the vertex
// layout, the atlas and the frame target, in that order; the target needs the size limit that the
// atlas step reads. The compile and link helpers return 0 with the reason in the caller's error
// buffer, and a failure past loading ends in velk_gl_destroy. The object starts zeroed, which lets
// destroy handle a half-built one. The context has to be current on the calling thread throughout.
static int g_break_shader;

// Why a compile or a link was not made: the run is ending.
static const char STOPPED[] = "the program is stopping";

// Makes one later compile fail: gl_compile clears the flag as it swaps in the bad body, so the
// compile after that is normal.
void velk_gl_test_break_shader(int on) { g_break_shader = on != 0; }

// The attribute has the compiler check the values, from the fourth parameter on, against the
// format in the third. A null or empty buffer is allowed, and a long text is cut to fit.
static void set_err(char *err, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void set_err(char *err, int size, const char *fmt, ...)
{
    if (!err || size < 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err, static_cast<std::size_t>(size), fmt, ap);
    va_end(ap);
}

void gl_errors_after(velk_gl *gl, const char *what)
{
    // GL can hold several errors at once, so they are read until none is left; the cap of eight
    // ends the loop on a driver that keeps reporting.
    for (int i = 0; i < 8; i++) {
        GLenum e = gl->f.GetError();
        if (e == glc::NO_ERROR)
            break;
        if (e == glc::CONTEXT_LOST)
            gl->lost = 1;
        // Once presented is set, at most eight more errors are logged, as one repeated in each
        // frame would flood the log. A lost context is noted above this limit, so it is seen even
        // when nothing is printed.
        if (gl->presented && gl->late_errors >= 8)
            continue;
        if (gl->presented)
            gl->late_errors++;
        velk_log_at(VELK_LOG_ERROR, "gl: error 0x%x after %s\n", e, what);
    }
}

// Loads every entry point: 0 with the first missing required one named.
static int load(velk_gl *gl, velk_gl_loader loader, char *err, int err_size)
{
// Each row of the list becomes one lookup: the name GetString asks the loader for glGetString. A
// missing required one ends load at once, while an optional one stays null and has to be tested
// before it is called.
#define VELK_GL_LOAD_REQUIRED(name, ret, args)                                                                      \
    gl->f.name = reinterpret_cast<ret(*) args>(loader("gl" #name));                                                \
    if (!gl->f.name) {                                                                                              \
        set_err(err, err_size, "missing GL function %s", "gl" #name);                                               \
        return 0;                                                                                                   \
    }
#define VELK_GL_LOAD_OPTIONAL(name, ret, args) gl->f.name = reinterpret_cast<ret(*) args>(loader("gl" #name));
    VELK_GL_REQUIRED(VELK_GL_LOAD_REQUIRED)
    VELK_GL_OPTIONAL(VELK_GL_LOAD_OPTIONAL)
#undef VELK_GL_LOAD_REQUIRED
#undef VELK_GL_LOAD_OPTIONAL
    return 1;
}

// Builds one shader from four strings in a row, with the defines ahead of the body so that they
// are in force when it is read. Returns a shader that the caller must delete, or 0 with the reason
// in err and no shader left behind.
GLuint gl_compile(velk_gl *gl, GLenum kind, const char *defines, const char *extra, const char *body, char *err,
                  int err_size)
{
    const char *src[4] = {gl_header(gl), defines ? defines : "", extra ? extra : "", body};
    if (!velk_stop_before_long_call()) {
        set_err(err, err_size, "%s", STOPPED);
        return 0;
    }
    if (g_break_shader) {
        g_break_shader = 0;
        src[3] = "void main() { this does not compile; }\n";
    }
    GLuint s = gl->f.CreateShader(kind);
    gl->f.ShaderSource(s, 4, src, nullptr);
    gl->f.CompileShader(s);
    GLint ok = 0;
    gl->f.GetShaderiv(s, glc::COMPILE_STATUS, &ok);
    if (!ok) {
        char log[513] = "";
        gl->f.GetShaderInfoLog(s, 512, nullptr, log);
        set_err(err, err_size, "shader compile: %s", log);
        gl->f.DeleteShader(s);
        return 0;
    }
    return s;
}

// Links an attached program; on failure deletes it and returns 0 with the log.
static GLuint link_checked(velk_gl *gl, GLuint p, char *err, int err_size)
{
    // The program belongs to this function from here on: both failing paths delete it, so a caller
    // just passes on the 0 and must not delete p again.
    if (!velk_stop_before_long_call()) {
        set_err(err, err_size, "%s", STOPPED);
        gl->f.DeleteProgram(p);
        return 0;
    }
    gl->f.LinkProgram(p);
    GLint ok = 0;
    gl->f.GetProgramiv(p, glc::LINK_STATUS, &ok);
    if (ok)
        return p;
    char log[513] = "";
    gl->f.GetProgramInfoLog(p, 512, nullptr, log);
    set_err(err, err_size, "program link: %s", log);
    gl->f.DeleteProgram(p);
    return 0;
}

// The place in this list is the attribute's location and must match gl_bind_layout. Shaders of
// OpenGL ES 2.0 cannot state locations themselves, so the names are bound by hand, before the
// link, which is when a binding takes effect.
static const char *const ATTRIBUTES[7] = {"aPos", "aUV", "aRow", "aCol", "aW", "aTex", "aPal"};

// Looks the uniforms up once, after the link. A name the program does not use gives -1, a location
// that GL's uniform calls ignore, so variants without some of them need no special case.
static void locations(velk_gl *gl, gl_prog *p)
{
    GLuint g = p->prog;
    auto at = [&](const char *name) { return gl->f.GetUniformLocation(g, name); };
    p->uSize = at("uSize");
    p->uPass = at("uPass");
    p->uIndex = at("uIndex");
    p->uPal = at("uPal");
    p->uDirect = at("uDirect");
    p->uDither = at("uDither");
    p->uIndexSize = at("uIndexSize");
    p->uPalH = at("uPalH");
    p->uOrdered = at("uOrdered");
    p->uFlipY = at("uFlipY");
    p->uTie = at("uTie");
    p->uTieShade = at("uTieShade");
    p->uFaces = at("uFaces");
    p->fx_time = -1;
    for (GLint &l : p->fx_param)
        l = -1;
    p->ordered_value = -1;
    p->call = 0;
}

// Links one polygon program with a vertex shader that the caller made and still owns, so that
// several programs can share it. out is zeroed first: after a failure its prog is 0 and
// gl_prog_delete passes over it.
int gl_link(velk_gl *gl, gl_prog *out, GLuint vs, const char *defines, const char *extra, char *err, int err_size)
{
    std::memset(out, 0, sizeof *out);
    GLuint fs = gl_compile(gl, glc::FRAGMENT_SHADER, defines, extra, gl_poly_fs(gl), err, err_size);
    if (!fs)
        return 0;
    GLuint p = gl->f.CreateProgram();
    gl->f.AttachShader(p, vs);
    gl->f.AttachShader(p, fs);
    if (gl->es2)
        for (GLuint i = 0; i < 7; i++)
            gl->f.BindAttribLocation(p, i, ATTRIBUTES[i]);
    p = link_checked(gl, p, err, err_size);
    // A linked program keeps what it needs, so the fragment shader can go whether or not the link
    // worked.
    gl->f.DeleteShader(fs);
    if (!p)
        return 0;
    out->prog = p;
    locations(gl, out);
    return 1;
}

GLuint gl_fullscreen_program(velk_gl *gl, const char *prelude, const char *body, char *err, int err_size)
{
    GLuint vs = gl_compile(gl, glc::VERTEX_SHADER, nullptr, nullptr, gl_present_vs(gl), err, err_size);
    if (!vs)
        return 0;
    GLuint fs = gl_compile(gl, glc::FRAGMENT_SHADER, prelude, nullptr, body, err, err_size);
    if (!fs) {
        gl->f.DeleteShader(vs);
        return 0;
    }
    GLuint p = gl->f.CreateProgram();
    gl->f.AttachShader(p, vs);
    gl->f.AttachShader(p, fs);
    if (gl->es2)
        gl->f.BindAttribLocation(p, 0, "aPos");
    p = link_checked(gl, p, err, err_size);
    gl->f.DeleteShader(vs);
    gl->f.DeleteShader(fs);
    return p;
}

void gl_prog_delete(velk_gl *gl, gl_prog *p)
{
    if (p->prog)
        gl->f.DeleteProgram(p->prog);
    std::memset(p, 0, sizeof *p);
}

// Four programs of one set (PS1 x DIRECT) sharing the polygon vertex shader.
static int link_set(velk_gl *gl, gl_prog set[4], const char *extra, char *err, int err_size)
{
    GLuint vs = gl_compile(gl, glc::VERTEX_SHADER, nullptr, nullptr, gl_poly_vs(gl), err, err_size);
    if (!vs)
        return 0;
    int ok = 1;
    // Stops at the first failure; programs already linked stay in the set for velk_gl_destroy to
    // delete.
    for (int i = 0; i < 4 && ok; i++)
        ok = gl_link(gl, &set[i], vs, GL_SCENE_DEFINES[i], extra, err, err_size);
    gl->f.DeleteShader(vs);
    return ok;
}

// Makes a texture without mipmaps and leaves it bound. Clamped edges and a filter without mipmaps
// are what OpenGL ES 2.0 asks of sizes that are not powers of two, such as most frames. With null
// data the contents start undefined.
GLuint gl_make_texture(velk_gl *gl, GLenum internal, int w, int h, GLenum format, GLenum type, const void *data,
                       GLenum filter)
{
    GLuint t = 0;
    gl->f.GenTextures(1, &t);
    gl->f.BindTexture(glc::TEXTURE_2D, t);
    gl->f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    gl->f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    gl->f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_WRAP_S, glc::CLAMP_TO_EDGE);
    gl->f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_WRAP_T, glc::CLAMP_TO_EDGE);
    // Rows come without padding; the default alignment of 4 would misread one-byte texels at
    // widths that 4 does not divide.
    gl->f.PixelStorei(glc::UNPACK_ALIGNMENT, 1);
    gl->f.TexImage2D(glc::TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, data);
    return t;
}

// The scene vertex layout (the GPU vertex, stride 48) on the bound vertex buffer.
void gl_bind_layout(velk_gl *gl)
{
    // Each pointer call records the vertex buffer bound at that moment, so the buffer must be
    // bound first. The offsets add up as 12 bytes of position, 8 of texture coordinates, 4 each of
    // row, colour and w, then two groups of four 16-bit values: 48 in all.
    const GLsizei stride = sizeof(velk_gpu_vertex);
    auto off = [](std::size_t o) { return reinterpret_cast<const void *>(o); };
    gl->f.VertexAttribPointer(0, 3, glc::FLOAT, 0, stride, off(0));
    gl->f.VertexAttribPointer(1, 2, glc::FLOAT, 0, stride, off(12));
    gl->f.VertexAttribPointer(2, 1, glc::FLOAT, 0, stride, off(20));
    gl->f.VertexAttribPointer(3, 4, glc::UNSIGNED_BYTE, 1, stride, off(24));
    gl->f.VertexAttribPointer(4, 1, glc::FLOAT, 0, stride, off(28));
    // OpenGL ES 2.0 has no integer attributes, so the 16-bit values arrive as floats, which hold
    // each one up to 65535 exactly. The other levels read them as integers.
    if (gl->es2) {
        gl->f.VertexAttribPointer(5, 4, glc::UNSIGNED_SHORT, 0, stride, off(32));
        gl->f.VertexAttribPointer(6, 4, glc::UNSIGNED_SHORT, 0, stride, off(40));
    } else {
        gl->f.VertexAttribIPointer(5, 4, glc::UNSIGNED_SHORT, stride, off(32));
        gl->f.VertexAttribIPointer(6, 4, glc::UNSIGNED_SHORT, stride, off(40));
    }
    for (GLuint i = 0; i < 7; i++)
        gl->f.EnableVertexAttribArray(i);
}

static GLenum status(velk_gl *gl) { return gl->f.CheckFramebufferStatus(glc::FRAMEBUFFER); }

// A renderbuffer of a format at w x h, attached to the bound framebuffer.
static GLuint attach_rb(velk_gl *gl, GLenum format, int w, int h, GLenum a, GLenum b)
{
    GLuint rb = 0;
    gl->f.GenRenderbuffers(1, &rb);
    gl->f.BindRenderbuffer(glc::RENDERBUFFER, rb);
    gl->f.RenderbufferStorage(glc::RENDERBUFFER, format, w, h);
    gl->f.FramebufferRenderbuffer(glc::FRAMEBUFFER, a, glc::RENDERBUFFER, rb);
    if (b)
        gl->f.FramebufferRenderbuffer(glc::FRAMEBUFFER, b, glc::RENDERBUFFER, rb);
    return rb;
}

static void drop_rb(velk_gl *gl, GLuint *rb)
{
    if (*rb)
        gl->f.DeleteRenderbuffers(1, rb);
    *rb = 0;
}

// Replaces the frame's colour, depth and stencil storage with new ones of w by h. The size check
// comes first, so a frame that is too large is refused with the old target untouched; past it the
// old storage is gone even if the new one fails.
int gl_make_target(velk_gl *gl, int w, int h, char *err, int err_size)
{
    if (gl->max_frame > 0 && (w > gl->max_frame || h > gl->max_frame)) {
        set_err(err, err_size, "a frame of %d x %d is past the device's largest (%d a side)", w, h, gl->max_frame);
        return 0;
    }
    // The previous frame's copy belongs to the old size.
    if (gl->prev.own_direct)
        gl->f.DeleteTextures(1, &gl->prev.own_direct);
    gl->prev.own_direct = 0;
    gl->prev.head.kind = VELK_GPU_TEX_NONE;
    if (gl->target.colour)
        gl->f.DeleteTextures(1, &gl->target.colour);
    gl->target.colour = 0;
    drop_rb(gl, &gl->target.depth_stencil);
    drop_rb(gl, &gl->stencil_rb);
    if (!gl->target.fbo)
        gl->f.GenFramebuffers(1, &gl->target.fbo);
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, gl->target.fbo);
    gl->target.colour = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, w, h, glc::RGBA, glc::UNSIGNED_BYTE,
                                        nullptr, glc::NEAREST);
    gl->f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, gl->target.colour, 0);
    if (!gl->es2) {
        gl->target.depth_stencil = attach_rb(gl, glc::DEPTH24_STENCIL8, w, h, glc::DEPTH_STENCIL_ATTACHMENT, 0);
    } else {
        // Clears older errors, unlogged, so that the GetError after the attachment speaks for that
        // attachment alone.
        while (gl->f.GetError() != glc::NO_ERROR) {
        }
        gl->target.depth_stencil =
            attach_rb(gl, glc::DEPTH24_STENCIL8, w, h, glc::DEPTH_ATTACHMENT, glc::STENCIL_ATTACHMENT);
        int failed = gl->f.GetError() != glc::NO_ERROR || status(gl) != glc::FRAMEBUFFER_COMPLETE;
        if (failed) {
            // The second try is a 16-bit depth buffer with a separate 8-bit stencil. If that is
            // incomplete too, the stencil is given up and the depth kept, so the check at the end
            // can still pass.
            gl->f.FramebufferRenderbuffer(glc::FRAMEBUFFER, glc::STENCIL_ATTACHMENT, glc::RENDERBUFFER, 0);
            drop_rb(gl, &gl->target.depth_stencil);
            gl->target.depth_stencil = attach_rb(gl, glc::DEPTH_COMPONENT16, w, h, glc::DEPTH_ATTACHMENT, 0);
            gl->stencil_rb = attach_rb(gl, glc::STENCIL_INDEX8, w, h, glc::STENCIL_ATTACHMENT, 0);
            if (status(gl) != glc::FRAMEBUFFER_COMPLETE) {
                gl->f.FramebufferRenderbuffer(glc::FRAMEBUFFER, glc::STENCIL_ATTACHMENT, glc::RENDERBUFFER, 0);
                drop_rb(gl, &gl->stencil_rb);
                velk_log_at(VELK_LOG_WARN,
                            "gl: no stencil with the depth on this OpenGL ES 2.0 driver: the mask bit is not drawn\n");
            }
        }
    }
    gl->target.w = w;
    gl->target.h = h;
    gl->frame.width = w;
    gl->frame.height = h;
    if (status(gl) != glc::FRAMEBUFFER_COMPLETE) {
        set_err(err, err_size, "%s", "framebuffer incomplete");
        return 0;
    }
    return 1;
}

// The three program sets and the present program.
static int make_programs(velk_gl *gl, char *err, int err_size)
{
    if (!link_set(gl, gl->scene, nullptr, err, err_size))
        return 0;
    // Painter's order through the depth buffer needs texel masks and buffer updates.
    const char *order = getenv("VELK_GL_ORDER");
    // On by default for OpenGL ES contexts. A non-empty VELK_GL_ORDER decides instead, and means
    // on only if it begins with 1; OpenGL ES 2.0 or a missing BufferSubData turns it off whatever
    // was asked.
    int on = gl->es;
    if (order && order[0])
        on = order[0] == '1';
    if (gl->es2 || !gl->f.BufferSubData)
        on = 0;
    gl->frame.order_on = static_cast<std::uint8_t>(on);
    gl->frame.atlas.texel_counter = on ? 0 : -1;
    if (on && !link_set(gl, gl->solid, "#define SOLID 1\n", err, err_size))
        return 0;
    GLuint p = gl_fullscreen_program(gl, nullptr, gl_present_fs(gl), err, err_size);
    if (!p)
        return 0;
    gl->present.prog = p;
    gl->present_tex = gl->f.GetUniformLocation(p, "uTex");
    gl->present_rect_y = gl->f.GetUniformLocation(p, "uRectY");
    gl->present_rect_h = gl->f.GetUniformLocation(p, "uRectH");
    gl->present_soft = gl->f.GetUniformLocation(p, "uSoft");
    gl_errors_after(gl, "the programs");
    return 1;
}

static void make_layout(velk_gl *gl)
{
    // A vertex array object where the context has them (OpenGL ES 2.0 devices may not).
    if (gl->f.GenVertexArrays && gl->f.BindVertexArray) {
        gl->f.GenVertexArrays(1, &gl->empty_vao);
        gl->f.GenVertexArrays(1, &gl->vao);
        // Bound before the buffers and the layout because a vertex array object records the
        // element buffer and the attribute pointers set while it is bound.
        gl->f.BindVertexArray(gl->vao);
    }
    gl->f.GenBuffers(1, &gl->vbo);
    gl->f.GenBuffers(1, &gl->ibo);
    gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->vbo);
    gl->f.BindBuffer(glc::ELEMENT_ARRAY_BUFFER, gl->ibo);
    gl_bind_layout(gl);
    if (gl->es2) {
        // One triangle with corners (0, 0), (2, 0) and (0, 2) covers the whole unit square, whose
        // corner (1, 1) lies on its long edge.
        const float tri[6] = {0, 0, 2, 0, 0, 2};
        gl->f.GenBuffers(1, &gl->tri_buffer);
        gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->tri_buffer);
        gl->f.BufferData(glc::ARRAY_BUFFER, sizeof tri, tri, glc::DYNAMIC_DRAW);
        gl->f.BindBuffer(glc::ARRAY_BUFFER, gl->vbo);
    }
    gl_errors_after(gl, "the vertex layout");
}

static void make_atlas(velk_gl *gl)
{
    GLint t = 0, r = 0;
    gl->f.GetIntegerv(glc::MAX_TEXTURE_SIZE, &t);
    gl->f.GetIntegerv(glc::MAX_RENDERBUFFER_SIZE, &r);
    // The frame target needs both a texture and a renderbuffer, so the smaller limit holds; a
    // renderbuffer limit of 0 is passed over.
    gl->max_frame = (r > 0 && r < t) ? r : t;
    velk_gpu_atlas *a = &gl->frame.atlas;
    // A limit of 8192 gives an atlas of 4096 x 1024 that may grow to 3072 rows, and 2048 gives
    // 2048 x 1024 up to 2048 rows. Below that it stays at 1024 x 1024.
    a->width = t >= 4096 ? 4096 : t >= 2048 ? 2048 : 1024;
    a->height = 1024;
    a->max_height = t >= 4096 ? 3072 : t >= 2048 ? 2048 : 1024;
    a->pal_rows = 512;
    a->max_pal_rows = t >= 2048 ? 2048 : 1024;
    // The texels are palette indices, so the filter must be nearest: a blend of two indices would
    // name an unrelated colour. OpenGL ES 2.0 has no integer textures and holds the byte as
    // luminance.
    gl->atlas_index = gl_make_texture(gl, gl->es2 ? glc::LUMINANCE : glc::R8UI, a->width, a->height,
                                      gl->es2 ? glc::LUMINANCE : glc::RED_INTEGER, glc::UNSIGNED_BYTE, nullptr,
                                      glc::NEAREST);
    gl->atlas_pal = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, 256, a->pal_rows, glc::RGBA,
                                    glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
    gl_atlas_flat(gl);
    gl_errors_after(gl, "the atlas");
}

velk_gl *velk_gl_create(velk_gl_loader loader, int width, int height, char *err, int err_size)
{
    if (err && err_size > 0)
        err[0] = 0;
    if (!loader) {
        set_err(err, err_size, "%s", "no GL loader");
        return nullptr;
    }
    velk_gl *gl = static_cast<velk_gl *>(velk_calloc(1, sizeof(velk_gl)));
    if (!gl) {
        set_err(err, err_size, "%s", "out of memory");
        return nullptr;
    }
    if (!load(gl, loader, err, err_size)) {
        // A plain free, not velk_gl_destroy: no GL object exists yet, and some entry points are
        // still null.
        velk_free(gl);
        return nullptr;
    }
    const char *version = reinterpret_cast<const char *>(gl->f.GetString(glc::VERSION));
    const char *renderer = reinterpret_cast<const char *>(gl->f.GetString(glc::RENDERER));
    version = version ? version : "(no version)";
    renderer = renderer ? renderer : "(no renderer)";
    velk_log_at(VELK_LOG_INFO, "gl: %s, %s\n", version, renderer);
    snprintf(gl->driver, sizeof gl->driver, "%s, %s", version, renderer);
    gl_errors_after(gl, "the context's creation (before the back end's first call)");

    gl->es = std::strncmp(version, "OpenGL ES", 9) == 0;
    const char *gles = getenv("VELK_GLES");
    // VELK_GLES beginning with 2 forces the OpenGL ES 2.0 paths on any context, so es2 can be 1
    // while es is 0, as on desktop OpenGL. Tests of the two flags must allow for that.
    gl->es2 = std::strncmp(version, "OpenGL ES 2", 11) == 0 || (gles && gles[0] == '2');
    const char *missing = nullptr;
    // These were loaded as optional because an OpenGL ES 2.0 driver may lack them. The other
    // levels cannot do without them, and the first one missing is named in the error.
    if (!gl->es2) {
        if (!gl->f.BindVertexArray)
            missing = "glBindVertexArray";
        else if (!gl->f.DeleteVertexArrays)
            missing = "glDeleteVertexArrays";
        else if (!gl->f.GenVertexArrays)
            missing = "glGenVertexArrays";
        else if (!gl->f.MapBufferRange)
            missing = "glMapBufferRange";
        else if (!gl->f.UnmapBuffer)
            missing = "glUnmapBuffer";
        else if (!gl->f.VertexAttribIPointer)
            missing = "glVertexAttribIPointer";
        gl->index32 = 1;
    } else if (gl->es) {
        // OpenGL ES 2.0 draws with 32-bit indices only where the driver offers this extension. The
        // discard extension counts only if its entry point was found as well.
        const char *ext = reinterpret_cast<const char *>(gl->f.GetString(glc::EXTENSIONS));
        ext = ext ? ext : "";
        gl->index32 = std::strstr(ext, "GL_OES_element_index_uint") != nullptr;
        gl->discard_ext = std::strstr(ext, "GL_EXT_discard_framebuffer") != nullptr && gl->f.DiscardFramebufferEXT;
    } else {
        gl->index32 = 1; // desktop OpenGL always draws with 32-bit indices
    }
    // Desktop OpenGL sets the clear depth as a double and OpenGL ES as a float, under two names;
    // only the one this context uses has to exist.
    if (!missing && gl->es && !gl->f.ClearDepthf)
        missing = "glClearDepthf";
    if (!missing && !gl->es && !gl->f.ClearDepth)
        missing = "glClearDepth";
    int ok = !missing;
    if (missing)
        set_err(err, err_size, "missing GL function %s", missing);
    gl->prev.head.kind = VELK_GPU_TEX_NONE;
    if (ok)
        ok = make_programs(gl, err, err_size);
    if (ok) {
        make_layout(gl);
        make_atlas(gl);
        // Zero and negative sizes become 1, since a texture of no size cannot complete a
        // framebuffer.
        if (width < 2)
            width = 1;
        if (height < 2)
            height = 1;
        ok = gl_make_target(gl, width, height, err, err_size);
        gl_errors_after(gl, "the render target");
    }
    if (!ok) {
        velk_gl_destroy(gl);
        return nullptr;
    }
    velk_gpu_frame_install();
    velk_gfx_set_backend_ops(velk_vk_ops());
    return gl;
}

void velk_gl_destroy(velk_gl *gl)
{
    if (!gl)
        return;
    auto &f = gl->f;
    if (f.DeleteProgram) {
        for (int i = 0; i < 4; i++) {
            gl_prog_delete(gl, &gl->scene[i]);
            gl_prog_delete(gl, &gl->solid[i]);
        }
        gl_prog_delete(gl, &gl->present);
        gl_fx_free_all(gl);
        gl_mesh_free(gl);
        // Goes over the table's full capacity, and before the table itself is freed below.
        for (int i = 0; i < gl->entry_cap; i++)
            gl_entry_drop(gl, &gl->entries[i]);
        gl_entry_drop(gl, &gl->prev);
        GLuint tex[4] = {gl->atlas_index, gl->atlas_pal, gl->target.colour, gl->aux.colour};
        // Names that were never made are still 0, and GL's delete calls pass over those, so no
        // field needs a test of its own.
        f.DeleteTextures(4, tex);
        GLuint rbs[3] = {gl->target.depth_stencil, gl->stencil_rb, gl->aux.depth_stencil};
        f.DeleteRenderbuffers(3, rbs);
        GLuint fbos[3] = {gl->target.fbo, gl->read_fbo, gl->aux.fbo};
        f.DeleteFramebuffers(3, fbos);
        GLuint bufs[5] = {gl->vbo, gl->ibo, gl->tri_buffer, gl->pbo[0], gl->pbo[1]};
        f.DeleteBuffers(5, bufs);
        GLuint vaos[2] = {gl->vao, gl->empty_vao};
        if (f.DeleteVertexArrays)
            f.DeleteVertexArrays(2, vaos);
    }
    velk_free(gl->entries);
    velk_free(gl->idx16);
    velk_free(gl->readback);
    velk_gpu_atlas_free(&gl->frame.atlas);
    velk_gpu_frame_free(&gl->frame);
    velk_free(gl);
}

velk_gpu_frame *velk_gl_base(velk_gl *gl) { return gl ? &gl->frame : nullptr; }

void velk_gl_set_ps1_colour(velk_gl *gl, int on)
{
    if (gl)
        gl->ps1 = on != 0;
}

void velk_gl_set_dither(velk_gl *gl, int on)
{
    // Stored the other way round, so that a zeroed object starts with dithering on.
    if (gl)
        gl->no_dither = on == 0;
}

int velk_gl_resize(velk_gl *gl, int w, int h)
{
    if (!gl)
        return 0;
    if (w < 2)
        w = 1;
    if (h < 2)
        h = 1;
    // An unchanged size returns before gl_make_target, which would throw away the frame's picture
    // and the previous frame's copy.
    if (w == gl->target.w && h == gl->target.h)
        return 1;
    char err[160];
    int ok = gl_make_target(gl, w, h, err, sizeof err);
    if (!ok)
        velk_log_at(VELK_LOG_ERROR, "gl: the target cannot be made again: %s\n", err);
    gl_errors_after(gl, "the render target");
    return ok;
}

int velk_gl_max_frame(velk_gl *gl) { return gl ? gl->max_frame : 0; }
int velk_gl_is_es2(velk_gl *gl) { return gl ? gl->es2 : 0; }
int velk_gl_reads_textures(velk_gl *gl) { return gl && !gl->es2; }
const char *velk_gl_driver(velk_gl *gl) { return gl ? gl->driver : ""; }

const char *velk_gl_name(velk_gl *gl)
{
    if (!gl)
        return "";
    // es2 is asked first because VELK_GLES can set it on a context of another level: the name
    // tells which paths are in use, not the driver's version.
    return gl->es2 ? "OpenGL ES 2.0" : gl->es ? "OpenGL ES 3.0" : "OpenGL 3.3";
}

int velk_gl_lost(velk_gl *gl) { return gl ? gl->lost : 0; }

void velk_gl_test_lose(velk_gl *gl)
{
    if (gl)
        gl->lost = 1;
}

void velk_gl_test_tie(velk_gl *gl, float shade, float u, float v)
{
    if (!gl)
        return;
    gl->tie[0] = shade;
    gl->tie[1] = u;
    gl->tie[2] = v;
}

// Reads and clears in one step, so each call gives the counts since the last. Both are cleared
// even when an output is null.
void velk_gl_take_stats(velk_gl *gl, int *draws, int *indices)
{
    if (draws)
        *draws = gl ? gl->draws : 0;
    if (indices)
        *indices = gl ? gl->indices : 0;
    if (gl)
        gl->draws = gl->indices = 0;
}

// The operations table: the OpenGL rows of the renderer's and the platform's calls.
const velk_gfx_backend_ops *velk_gl_ops()
{
    // Built once, on the first call. The empty braces null the rows not assigned here, such as the
    // vk ones, so a row has to be tested before it is called, as flat_bake_in does.
    static const velk_gfx_backend_ops ops = [] {
        velk_gfx_backend_ops o{};
        o.gl_set_window_framebuffer = velk_gl_set_window_framebuffer;
        o.gl_present = velk_gl_present;
        o.gl_present_read = velk_gl_present_read;
        o.gl_base = velk_gl_base;
        o.gl_set_ps1_colour = velk_gl_set_ps1_colour;
        o.gl_set_dither = velk_gl_set_dither;
        o.gl_resize = [](velk_gl *gl, int w, int h) { velk_gl_resize(gl, w, h); };
        o.gl_max_frame = velk_gl_max_frame;
        o.gl_mesh_capable = velk_gl_mesh_capable;
        o.gl_texture = velk_gl_texture;
        o.gl_texture_palette = velk_gl_texture_palette;
        o.gl_texture_read = velk_gl_texture_read;
        o.gl_reads_textures = velk_gl_reads_textures;
        o.gl_texture_rect_texels = velk_gl_texture_rect_texels;
        o.gl_texture_rect_upload = velk_gl_texture_rect_upload;
        o.gl_atlas_clear = velk_gl_atlas_clear;
        o.gl_begin = velk_gl_begin;
        o.gl_frame_used = velk_gl_frame_used;
        o.gl_mesh_records = velk_gl_mesh_records;
        o.gl_mesh_frame = velk_gl_mesh_frame;
        o.gl_end = velk_gl_end;
        o.gl_flat_bake = velk_gl_flat_bake;
        o.gl_read = velk_gl_read;
        o.gl_read_rect = velk_gl_read_rect;
        o.gl_release_readback = velk_gl_release_readback;
        return o;
    }();
    return &ops;
}
