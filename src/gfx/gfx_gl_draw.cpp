// The OpenGL back end's drawing: a GPU frame drawn into the frame target with
// the console's rules (painter's order, blends per texel by the
// semi-transparency bit, the mask bit in the stencil, the depth modes), the
// ordered frame, the flat bake, the present and the read-back.
#include <algorithm>
#include <cstring>

#include "codec/texture.h"
#include "gfx/gfx.h"
#include "gfx/gfx_gl_local.h"
#include "util/log.h"
#include "util/mem.h"
#include "util/stop.h"

// Turns the frame gathered in gl->frame into GL draws on the target, then into window pixels or
// read-back values. velk_gl_begin starts a frame, velk_gl_end clears the target and draws the
// frame, and velk_gl_finish adds late rectangles before a bake, present or read uses the picture.
// Both drawing routes, gl_draw_batches and draw_ordered, upload vertices and indices first, then
// walk the batches through a draw_state that drops repeated GL calls. gl->call tells a program
// when its uniforms must be set anew, and gl->upright records that the target holds an uploaded
// picture instead of a drawn one.
void velk_gl_begin(velk_gl *gl, std::uint32_t clear_colour)
{
    if (gl)
        velk_gpu_frame_begin(&gl->frame, clear_colour);
}

// Marks the previous picture as sampled by the frame being built. previous_swap reads the mark
// inside velk_gl_end, so it has to be set before that call; it also keeps the copy going for one
// frame more.
void velk_gl_frame_used(velk_gl *gl)
{
    if (gl)
        gl->prev_used_now = 1;
}

// Sets the blend for one mode; a mode outside the four cases, such as the 0 of opaque work, turns
// blending off. With 200 in the target and 80 drawn, ADD gives 280, held at 255, SUB gives 200 -
// 80 = 120, QUARTER gives 200 + 20 = 220 and HALF gives 100 + 40 = 140.
static void set_blend(velk_gl *gl, int mode)
{
    auto &f = gl->f;
    GLenum eq = glc::FUNC_ADD, src = glc::ONE, dst = glc::ONE;
    switch (mode) {
    case VELK_BLEND_ADD:
        break;
    case VELK_BLEND_SUB:
        // Reverse subtraction is target minus source; the plain subtract equation would take the
        // target away from the new colour.
        eq = glc::FUNC_REVERSE_SUBTRACT;
        break;
    case VELK_BLEND_QUARTER:
        f.BlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        src = glc::CONSTANT_COLOR;
        break;
    case VELK_BLEND_HALF:
        f.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        src = dst = glc::CONSTANT_COLOR;
        break;
    default:
        f.Disable(glc::BLEND);
        return;
    }
    f.Enable(glc::BLEND);
    // The target's alpha stays 1 under a subtraction, so that the picture
    // sampled as the previous frame keeps every texel semi-transparent.
    if (eq == glc::FUNC_REVERSE_SUBTRACT && f.BlendEquationSeparate)
        f.BlendEquationSeparate(eq, glc::FUNC_ADD);
    else
        f.BlendEquation(eq);
    f.BlendFunc(src, dst);
}

// The main stream's vertices and the given indices into the buffers: 32-bit,
// or 16-bit on a driver without 32-bit indices (triangles past 65535 left out).
static int upload(velk_gl *gl, const velk_gpu_stream *s, const std::uint32_t *const *parts, const int *counts,
                  int nparts)
{
    auto &f = gl->f;
    // The vertex array comes first because it records the element buffer binding; bound later, the
    // index buffer would land in whichever array was current, such as the meshes'.
    if (gl->vao)
        f.BindVertexArray(gl->vao);
    f.BindBuffer(glc::ARRAY_BUFFER, gl->vbo);
    f.BufferData(glc::ARRAY_BUFFER, static_cast<GLsizeiptr>(s->vert_count) * sizeof(velk_gpu_vertex), s->verts,
                 glc::STREAM_DRAW);
    // ES 2.0 has no vertex array here to remember the attributes, and attribute pointers take the
    // buffer bound at the time they are set, so the layout is set after the vertex buffer is
    // bound.
    if (gl->es2)
        gl_bind_layout(gl);
    f.BindBuffer(glc::ELEMENT_ARRAY_BUFFER, gl->ibo);
    int total = 0;
    for (int i = 0; i < nparts; i++)
        total += counts[i];
    std::size_t size = static_cast<std::size_t>(total) * (gl->index32 ? 4 : 2);
    if (gl->index32) {
        if (nparts == 1) {
            f.BufferData(glc::ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), parts[0], glc::STREAM_DRAW);
            return 1;
        }
        // Several lists one after the other (the ordered frame, which needs glBufferSubData).
        f.BufferData(glc::ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), nullptr, glc::STREAM_DRAW);
        std::size_t at = 0;
        for (int i = 0; i < nparts; i++) {
            if (counts[i] > 0)
                f.BufferSubData(glc::ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(at),
                                static_cast<GLsizeiptr>(counts[i]) * 4, parts[i]);
            at += static_cast<std::size_t>(counts[i]) * 4;
        }
        return 1;
    }
    if (!velk_grow(&gl->idx16, &gl->idx16_cap, total, 6144))
        return 0;
    int k = 0;
    for (int i = 0; i < nparts; i++)
        for (int t = 0; t + 2 < counts[i]; t += 3) {
            const std::uint32_t *tri = parts[i] + t;
            // One vertex past 65535 rules out the whole triangle. It is written as 0, 0, 0, which
            // covers no pixels, and not dropped, so the indices after it keep their places and the
            // batches' first and count stay right. The triangle 65534, 65535, 65536 becomes such
            // an empty one.
            int wide = tri[0] > 65535 || tri[1] > 65535 || tri[2] > 65535;
            // The flag lives in the back end, so the warning is logged once and not for each
            // frame.
            if (wide && !gl->idx16_logged) {
                gl->idx16_logged = 1;
                velk_log_at(VELK_LOG_WARN,
                            "gl: more than 65536 vertices in a draw on a driver with 16-bit indices: the rest is left out\n");
            }
            for (int c = 0; c < 3; c++)
                gl->idx16[k++] = wide ? 0 : static_cast<std::uint16_t>(tri[c]);
        }
    f.BufferData(glc::ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), gl->idx16, glc::STREAM_DRAW);
    return 1;
}

// State cached within one drawing call.
struct draw_state {
    const gl_prog *prog;
    GLuint unit[4];
    int blend;
    // The value of uPass in the current program; -1 means unknown, as after a change of program.
    int pass;
    GLenum func;
    // Whether depth writes are on, despite the name; the mask bit is handled by `stencil`.
    int mask_write;
    int stencil;
    // 1 for the meshes' vertex array, 0 for the scene's, -1 before the first batch.
    int mesh_vao;
    float index_w, index_h, pal_h;
};

static void bind_unit(velk_gl *gl, draw_state *st, int unit, GLuint tex)
{
    if (st->unit[unit] == tex)
        return;
    gl->f.ActiveTexture(glc::TEXTURE0 + static_cast<GLenum>(unit));
    gl->f.BindTexture(glc::TEXTURE_2D, tex);
    st->unit[unit] = tex;
}

// Sets the depth comparison and depth writing together but caches them apart, so a change in one
// sends one GL call.
static void depth_func(velk_gl *gl, draw_state *st, GLenum func, int write)
{
    if (st->func != func) {
        gl->f.DepthFunc(func);
        st->func = func;
    }
    if (st->mask_write != write) {
        gl->f.DepthMask(static_cast<GLboolean>(write));
        st->mask_write = write;
    }
}

static void stencil(velk_gl *gl, draw_state *st, int on)
{
    if (st->stencil == on)
        return;
    if (on)
        gl->f.Enable(glc::STENCIL_TEST);
    else
        gl->f.Disable(glc::STENCIL_TEST);
    st->stencil = on;
}

static void blend_mode(velk_gl *gl, draw_state *st, int mode)
{
    if (st->blend != mode)
        set_blend(gl, mode);
    st->blend = mode;
}

// ES offers the float form and desktop GL the double one, so whichever the loader found is used,
// the float form first.
static void depth_range(velk_gl *gl, float lo, float hi)
{
    if (gl->f.DepthRangef)
        gl->f.DepthRangef(lo, hi);
    else if (gl->f.DepthRange)
        gl->f.DepthRange(lo, hi);
}

// Binds the textures a batch samples; 0 when its key names nothing usable.
static int bind_textures(velk_gl *gl, draw_state *st, const velk_gpu_batch *b, float *index_w, float *index_h,
                         float *pal_h)
{
    const velk_gpu_atlas *a = &gl->frame.atlas;
    if (b->key == VELK_GPU_KEY_ATLAS) {
        bind_unit(gl, st, 0, gl->atlas_index);
        bind_unit(gl, st, 1, gl->atlas_pal);
        *index_w = static_cast<float>(a->width);
        *index_h = static_cast<float>(a->height);
        *pal_h = static_cast<float>(a->pal_rows);
        return 1;
    }
    // The previous frame's picture is kept as an entry like a texture's, so it takes the same path
    // below; its kind is direct once previous_swap has filled it.
    const velk_gl_tex_entry *e = b->key == VELK_GPU_KEY_PREVIOUS ? &gl->prev : gl_entry(gl, static_cast<int>(b->key));
    if (!e || e->head.kind == VELK_GPU_TEX_NONE)
        return 0;
    if (e->head.kind == VELK_GPU_TEX_DIRECT) {
        bind_unit(gl, st, 2, e->own_direct);
        return e->own_direct != 0;
    }
    if (e->head.in_atlas) {
        bind_unit(gl, st, 0, gl->atlas_index);
        bind_unit(gl, st, 1, gl->atlas_pal);
        *index_w = static_cast<float>(a->width);
        *index_h = static_cast<float>(a->height);
        *pal_h = static_cast<float>(a->pal_rows);
        return 1;
    }
    bind_unit(gl, st, 0, e->own_index);
    bind_unit(gl, st, 1, e->own_pal);
    *index_w = static_cast<float>(e->head.width);
    *index_h = static_cast<float>(e->head.height);
    *pal_h = static_cast<float>(std::max(e->head.rows, 1));
    return 1;
}

// Makes a program current, setting its per-call uniforms on first use.
static void use_prog(velk_gl *gl, draw_state *st, gl_prog *p, int w, int h, int ordered)
{
    auto &f = gl->f;
    if (st->prog != p) {
        f.UseProgram(p->prog);
        st->prog = p;
        // uPass is a uniform of each program, so the value cached for the last program says
        // nothing about this one.
        st->pass = -1;
    }
    if (p->call != gl->call) {
        p->call = gl->call;
        f.Uniform2f(p->uSize, static_cast<float>(w), static_cast<float>(h));
        f.Uniform1i(p->uIndex, 0);
        f.Uniform1i(p->uPal, 1);
        f.Uniform1i(p->uDirect, 2);
        f.Uniform1i(p->uFaces, 3);
        f.Uniform1i(p->uDither, gl->no_dither ? 0 : 1);
        // Overlays drawn by the present go to the window, whose rows run upwards, while the target
        // keeps the frame's first row at GL row 0; the sign turns them over.
        f.Uniform1f(p->uFlipY, gl->present_overlay ? -1.0f : 1.0f);
        f.Uniform1f(p->uTieShade, gl->tie[0]);
        f.Uniform2f(p->uTie, gl->tie[1], gl->tie[2]);
        gl_fx_uniforms(gl, p);
        // Forces the check below to send uOrdered. Unlike the others it is compared on each use,
        // since mesh and scene batches may want different values within one call.
        p->ordered_value = -1;
    }
    if (p->uOrdered >= 0 && p->ordered_value != ordered) {
        f.Uniform1i(p->uOrdered, ordered);
        p->ordered_value = ordered;
    }
}

// Needs a current program: use_prog must have run first, both for st->prog and because glUniform
// writes to the program in use.
static void set_pass(velk_gl *gl, draw_state *st, int pass)
{
    if (st->pass == pass)
        return;
    gl->f.Uniform1i(st->prog->uPass, pass);
    st->pass = pass;
}

static void draw_range(velk_gl *gl, std::uint32_t first, std::uint32_t count)
{
    // Once the run is ending, the frame's rest is not drawn (a first draw
    // of a state compiles its shader variant).
    if (velk_stop_asked())
        return;
    // DrawElements takes a byte offset into the bound index buffer, so the first index is scaled
    // by the index size: 300 becomes 1200 bytes with 32-bit indices and 600 with 16-bit ones.
    std::size_t isz = gl->index32 ? 4 : 2;
    gl->f.DrawElements(glc::TRIANGLES, static_cast<GLsizei>(count), gl->index32 ? glc::UNSIGNED_INT : glc::UNSIGNED_SHORT,
                       reinterpret_cast<const void *>(static_cast<std::size_t>(first) * isz));
    gl->draws++;
    gl->indices += static_cast<std::int32_t>(count);
}

// The vertex array of a batch: the scene's, or the meshes' (faces, blocks, order values).
static void bind_vertices(velk_gl *gl, draw_state *st, int mesh)
{
    if (st->mesh_vao == mesh)
        return;
    st->mesh_vao = mesh;
    if (mesh) {
        gl->f.BindVertexArray(gl->mesh_vao);
        for (GLuint i = 0; i < 3; i++)
            gl->f.BindBufferBase(glc::UNIFORM_BUFFER, i, gl->ubo[i]);
        bind_unit(gl, st, 3, gl->faces_tex);
    } else if (gl->vao) {
        gl->f.BindVertexArray(gl->vao);
    }
}

// Each program set is indexed by two bits: 1 for the console's colour rules, 2 for direct-colour
// textures, so a direct texture under those rules uses entry 3. Solid programs win over a scene
// effect's. Null means the program was not built, and the callers skip the batch.
static gl_prog *program_of(velk_gl *gl, const velk_gpu_batch *b, int ps1, int solid)
{
    int i = (ps1 ? 1 : 0) + (b->kind == VELK_GPU_TEX_DIRECT ? 2 : 0);
    // A scene effect's shade stage draws the scene, never the present's overlays.
    int fx = gl->shade_on && !gl->present_overlay;
    if (b->mesh) {
        if (!gl->mesh_ready)
            return nullptr;
        gl_prog *p = solid ? &gl->mesh_solid[i] : fx ? &gl->fx_mesh[i] : &gl->mesh[i];
        return p->prog ? p : nullptr;
    }
    gl_prog *p = solid ? &gl->solid[i] : fx ? &gl->fx_scene[i] : &gl->scene[i];
    return p->prog ? p : nullptr;
}

// -1 matches no real setting, so the first use of each state reaches GL whatever was set before.
// The depth function uses 0 for this, which is not the value of any GL comparison.
static void draw_state_init(draw_state *st)
{
    std::memset(st, 0, sizeof *st);
    st->blend = -1;
    st->pass = -1;
    st->func = 0;
    st->mask_write = -1;
    st->stencil = -1;
    st->mesh_vao = -1;
    st->index_w = st->index_h = st->pal_h = -1.0f;
}

// ES 2.0 reads indexed texels through the sizes of the textures bound.
static void es2_sizes(velk_gl *gl, draw_state *st, float iw, float ih, float ph)
{
    if (!gl->es2 || (st->index_w == iw && st->index_h == ih && st->pal_h == ph))
        return;
    gl->f.Uniform2f(st->prog->uIndexSize, iw, ih);
    gl->f.Uniform1f(st->prog->uPalH, ph);
    st->index_w = iw;
    st->index_h = ih;
    st->pal_h = ph;
}

// Puts back the state that later code relies on. Depth writes matter because glClear obeys the
// depth mask, and leaving the meshes' vertex array keeps later buffer bindings from changing it.
static void draw_state_end(velk_gl *gl, const draw_state *st)
{
    auto &f = gl->f;
    f.Disable(glc::STENCIL_TEST);
    f.Disable(glc::BLEND);
    depth_range(gl, 0.0f, 1.0f);
    f.DepthMask(1);
    if (st->mesh_vao == 1 && gl->vao)
        f.BindVertexArray(gl->vao);
    f.ActiveTexture(glc::TEXTURE0);
}

// Draws the main stream's batches in submission order under depth mode d, where 0 means no depth
// test, into whatever framebuffer and viewport are bound. w and h are the size the vertex
// coordinates refer to, so a stream can be drawn at a scale other than the viewport's. Other
// streams come here swapped into frame.main.
void gl_draw_batches(velk_gl *gl, int d, int w, int h, int ps1)
{
    velk_gpu_stream *s = &gl->frame.main;
    if (s->batch_count == 0 || gl->lost)
        return;
    const std::uint32_t *parts[1] = {s->indices};
    int counts[1] = {s->index_count};
    if (!upload(gl, s, parts, counts, 1))
        return;
    auto &f = gl->f;
    // A new call number makes each program send its uniforms again, which picks up a changed size,
    // overlay flag or effect value.
    gl->call++;
    draw_state st;
    draw_state_init(&st);
    if (d == 0) {
        f.Disable(glc::DEPTH_TEST);
    } else {
        f.Enable(glc::DEPTH_TEST);
        depth_func(gl, &st, d == 1 ? glc::LEQUAL : glc::LESS, 1);
    }
    int mesh_ordered = d == VELK_DEPTH_SCENE ? 2 : 0;
    int have_meshes = 0;
    for (int i = 0; i < s->batch_count; i++)
        have_meshes |= s->batches[i].mesh != 0;
    // The meshes' order values must be in their buffer before the first mesh batch is drawn.
    if (have_meshes && d == VELK_DEPTH_SCENE)
        gl_mesh_order_upload(gl);
    for (int i = 0; i < s->batch_count; i++) {
        const velk_gpu_batch *b = &s->batches[i];
        gl_prog *p = program_of(gl, b, ps1, 0);
        if (!p)
            continue;
        int blend = static_cast<int>(b->state & 0xFF);
        int refined = (b->state & VELK_GPU_REFINED) != 0;
        int opaque = blend == 0;
        if (d == VELK_DEPTH_SCENE) {
            // In this mode unrefined batches ignore depth and leave it alone, so they follow
            // painter's order. Refined batches are tested among themselves, and only opaque ones
            // write depth, so a blended polygon hides nothing drawn after it.
            depth_func(gl, &st, refined ? glc::LEQUAL : glc::ALWAYS, refined && opaque);
        } else if (d == VELK_DEPTH_REFINED) {
            // An unrefined batch passes everywhere and, with the range squeezed to 1..1, writes
            // the farthest depth. It thus covers refined polygons drawn before it and wipes their
            // depth, so that refined polygons drawn after it, which need less than the stored
            // value, can cover it in turn.
            depth_func(gl, &st, refined ? glc::LESS : glc::ALWAYS, 1);
            if (refined)
                depth_range(gl, 0.0f, 1.0f);
            else
                depth_range(gl, 1.0f, 1.0f);
        } else if (d == VELK_DEPTH_BUFFER) {
            // Overlays pass whatever the depth is; the rest is tested. Blended batches are tested
            // but write no depth, so they don't hide each other.
            depth_func(gl, &st, (b->state & VELK_GPU_OVERLAY) ? glc::ALWAYS : glc::LEQUAL, opaque);
        }
        if (b->state & VELK_GPU_MASK) {
            stencil(gl, &st, 1);
            // Stencil value 1 marks a pixel already claimed by a batch with the mask state. The
            // first such batch to draw a pixel sets the mark and later ones are kept off it; where
            // the stencil or depth test fails the mark is unchanged.
            f.StencilFunc(glc::NOTEQUAL, 1, 0xFF);
            f.StencilOp(glc::KEEP, glc::KEEP, glc::REPLACE);
        } else {
            stencil(gl, &st, 0);
        }
        float iw = 0, ih = 0, ph = 0;
        if (!bind_textures(gl, &st, b, &iw, &ih, &ph))
            continue;
        bind_vertices(gl, &st, b->mesh != 0);
        use_prog(gl, &st, p, w, h, b->mesh ? mesh_ordered : 0);
        if (b->kind == VELK_GPU_TEX_INDEXED || b->kind == VELK_GPU_TEX_NONE)
            es2_sizes(gl, &st, iw, ih, ph);
        // One draw is enough when nothing blends, or when there is no texture and thus no
        // semi-transparency bit per texel: the blend then applies to the whole polygon.
        if (opaque || b->kind == VELK_GPU_TEX_NONE) {
            blend_mode(gl, &st, blend);
            set_pass(gl, &st, 0);
            draw_range(gl, b->first, b->count);
            continue;
        }
        // The console blends only the semi-transparent texels: opaque ones first, unblended.
        blend_mode(gl, &st, 0);
        set_pass(gl, &st, 1);
        // The opaque texels of a blended refined batch must hide what lies behind them, so depth
        // writing, turned off above for blended batches, is on for this pass alone.
        if (d == VELK_DEPTH_SCENE && refined)
            depth_func(gl, &st, glc::LEQUAL, 1);
        draw_range(gl, b->first, b->count);
        // Writing goes off again for the semi-transparent texels, which are tested with
        // less-or-equal against the depth the first pass left.
        if (d == VELK_DEPTH_SCENE && refined)
            depth_func(gl, &st, glc::LEQUAL, 0);
        blend_mode(gl, &st, blend);
        set_pass(gl, &st, 2);
        draw_range(gl, b->first, b->count);
    }
    draw_state_end(gl, &st);
}

// The ordered frame: opaque work front to back through the depth buffer, the
// opaque texels of polygons with transparent ones likewise, then the blended
// work in submission order without depth writes.
static void draw_ordered(velk_gl *gl)
{
    velk_gpu_frame *fr = &gl->frame;
    velk_gpu_stream *s = &fr->main;
    velk_gpu_list *dl = &fr->discard, *bl = &fr->blend;
    if (s->index_count + dl->index_count + bl->index_count == 0 || gl->lost)
        return;
    // Reversed triangles put the last submitted one first, which is the front one in painter's
    // order; pixels it covers then fail the depth test for those behind. The lists are reversed in
    // place, while the batches still hold the old positions.
    velk_gpu_triangles_reverse(s->indices, s->index_count);
    velk_gpu_triangles_reverse(dl->indices, dl->index_count);
    const std::uint32_t *parts[3] = {s->indices, dl->indices, bl->indices};
    int counts[3] = {s->index_count, dl->index_count, bl->index_count};
    if (!upload(gl, s, parts, counts, 3))
        return;
    int meshes_ok = 0;
    // Mesh batches need a non-empty range of order values; without one they are skipped and the
    // rest of the frame is still drawn.
    if (gl->mesh_ready && fr->order_hi > fr->order_lo) {
        gl_mesh_order_upload(gl);
        meshes_ok = 1;
    }
    auto &f = gl->f;
    gl->call++;
    draw_state st;
    draw_state_init(&st);
    f.Enable(glc::DEPTH_TEST);
    depth_func(gl, &st, glc::LESS, 1);
    blend_mode(gl, &st, 0);
    f.StencilFunc(glc::NOTEQUAL, 1, 0xFF);
    // Unlike in gl_draw_batches, a pixel is marked even where the depth test fails, so a mask
    // polygon hidden at a pixel still keeps mask polygons drawn later off it.
    f.StencilOp(glc::KEEP, glc::REPLACE, glc::REPLACE);
    const int ps1 = gl->ps1;
    const int W = fr->width, H = fr->height;
    // Draws one batch of list 0 (opaque), 1 (with transparent texels) or 2 (blended). The start
    // comes as an argument because b->first no longer fits the joined, partly reversed index
    // buffer. Lists 0 and 1 set no blend mode and depend on blending having been turned off above,
    // so they must be drawn before list 2.
    auto one = [&](const velk_gpu_batch *b, std::uint32_t first, int solid, int list) {
        if (b->mesh && !meshes_ok)
            return;
        gl_prog *p = program_of(gl, b, ps1, solid);
        float iw = 0, ih = 0, ph = 0;
        if (!p || !bind_textures(gl, &st, b, &iw, &ih, &ph))
            return;
        stencil(gl, &st, (b->state & VELK_GPU_MASK) != 0);
        bind_vertices(gl, &st, b->mesh != 0);
        use_prog(gl, &st, p, W, H, 1);
        if (b->kind == VELK_GPU_TEX_INDEXED || b->kind == VELK_GPU_TEX_NONE)
            es2_sizes(gl, &st, iw, ih, ph);
        int blend = static_cast<int>(b->state & 0xFF);
        if (list == 0) {
            set_pass(gl, &st, 0);
            draw_range(gl, first, b->count);
        } else if (list == 1) {
            set_pass(gl, &st, (b->state & VELK_GPU_OPAQUE_TEXELS) ? 1 : 0);
            draw_range(gl, first, b->count);
        } else if (b->kind == VELK_GPU_TEX_NONE || blend == 0) {
            blend_mode(gl, &st, blend);
            set_pass(gl, &st, 0);
            draw_range(gl, first, b->count);
        } else {
            // With the mask state both kinds of texel are drawn here, opaque ones first and
            // unblended. Without it this draws the semi-transparent texels alone.
            if (b->state & VELK_GPU_MASK) {
                blend_mode(gl, &st, 0);
                set_pass(gl, &st, 1);
                draw_range(gl, first, b->count);
            }
            blend_mode(gl, &st, blend);
            set_pass(gl, &st, 2);
            draw_range(gl, first, b->count);
        }
    };
    // Reversing the indices reversed where each batch's range lies.
    std::uint32_t n = static_cast<std::uint32_t>(s->index_count);
    for (int i = s->batch_count - 1; i >= 0; i--) {
        const velk_gpu_batch *b = &s->batches[i];
        one(b, n - b->first - b->count, 1, 0);
    }
    // The second list lies behind the first, so n is added: with n = 12 and nd = 9, a batch at 0
    // with 3 indices starts at 12 + 9 - 0 - 3 = 18.
    std::uint32_t nd = static_cast<std::uint32_t>(dl->index_count);
    for (int i = dl->batch_count - 1; i >= 0; i--) {
        const velk_gpu_batch *b = &dl->batches[i];
        one(b, n + nd - b->first - b->count, 0, 1);
    }
    // Blended work is tested against the opaque depth but writes none. Its list was not reversed,
    // because blending gives the right colour only in submission order; its ranges just move by n
    // + nd.
    depth_func(gl, &st, glc::LEQUAL, 0);
    for (int i = 0; i < bl->batch_count; i++) {
        const velk_gpu_batch *b = &bl->batches[i];
        one(b, n + nd + b->first, 0, 2);
    }
    draw_state_end(gl, &st);
}

static void bind_target(velk_gl *gl)
{
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, gl->target.fbo);
    gl->f.Viewport(0, 0, gl->target.w, gl->target.h);
}

// The previous frame's picture: the target's colour texture and the copy swap
// roles before the frame is drawn, so the copy holds the last frame.
static void previous_swap(velk_gl *gl)
{
    if (gl->aux_on)
        return;
    // The swap continues for one frame after the last use, so a frame that samples the picture on
    // alternate frames still finds a fresh copy.
    if (gl->prev_used_last || gl->prev_used_now) {
        if (!gl->prev.own_direct)
            gl->prev.own_direct = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, gl->target.w, gl->target.h,
                                                  glc::RGBA, glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
        gl->prev.head.kind = VELK_GPU_TEX_DIRECT;
        gl->prev.head.width = gl->target.w;
        gl->prev.head.height = gl->target.h;
        std::swap(gl->prev.own_direct, gl->target.colour);
        gl->f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, gl->target.colour, 0);
        gl->prev_idle = 0;
    } else if (gl->prev.own_direct && ++gl->prev_idle >= 120) {
        gl->f.DeleteTextures(1, &gl->prev.own_direct);
        gl->prev.own_direct = 0;
        gl->prev.head.kind = VELK_GPU_TEX_NONE;
    }
    gl->prev_used_last = gl->prev_used_now;
    gl->prev_used_now = 0;
}

// Draws the gathered frame into the target. The order is fixed: bind, swap in the previous
// picture, clear, rectangles, then the polygons by whichever of the two routes the frame asks for.
void velk_gl_end(velk_gl *gl)
{
    if (!gl || gl->lost)
        return;
    velk_gpu_frame *fr = &gl->frame;
    auto &f = gl->f;
    // From here velk_gl_finish is allowed to draw the late rectangles; before this the clear would
    // wipe them.
    fr->late_rects = 1;
    gl->upright = 0;
    if (!gl->presented)
        gl_errors_after(gl, "the first frame's uploads and setup");
    bind_target(gl);
    // glClear obeys the scissor box and the depth mask, so both are put right before it; otherwise
    // parts of the last frame's colour or depth could remain.
    f.Disable(glc::SCISSOR_TEST);
    f.Disable(glc::CULL_FACE);
    f.Disable(glc::DITHER);
    f.DepthMask(1);
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
    // 0xFF8000 gives 1.0, about 0.502 and 0.
    std::uint32_t c = fr->clear_colour;
    f.ClearColor(static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
                 static_cast<float>(c & 255) / 255.0f, 1.0f);
    if (gl->f.ClearDepthf)
        f.ClearDepthf(1.0f);
    else
        f.ClearDepth(1.0);
    previous_swap(gl);
    f.Clear(glc::COLOR_BUFFER_BIT | glc::DEPTH_BUFFER_BIT | glc::STENCIL_BUFFER_BIT);

    // The rectangles lie under every polygon.
    velk_gpu_stream *s = &fr->main;
    if (fr->rect_count > 0) {
        // The quads are built in the main stream, whose batch list restarts at 0 and would
        // overwrite the polygons' batches; hence the copy. The vertex and index counts are not
        // reset, so the quads go behind the polygons' data. If the copy can't be allocated, the
        // rectangles are left out and the polygons are still drawn.
        velk_gpu_batch *copy = static_cast<velk_gpu_batch *>(
            velk_alloc(static_cast<std::size_t>(std::max(s->batch_count, 1)) * sizeof(velk_gpu_batch)));
        if (copy) {
            int nv = s->vert_count, ni = s->index_count, nb = s->batch_count;
            if (nb)
                std::memcpy(copy, s->batches, static_cast<std::size_t>(nb) * sizeof(velk_gpu_batch));
            s->batch_count = 0;
            for (int i = 0; i < fr->rect_count; i++) {
                const velk_gpu_rect *r = &fr->rects[i];
                velk_gpu_frame_quad(fr, r->x, r->y, r->w, r->h, r->colour);
            }
            // Mode 0 neither tests nor writes depth, so the polygons that follow still meet the
            // cleared depth.
            gl_draw_batches(gl, 0, fr->width, fr->height, gl->ps1);
            // Taking the old counts back drops the quads, and the saved batches then describe the
            // polygons again.
            s->vert_count = nv;
            s->index_count = ni;
            s->batch_count = nb;
            if (nb)
                std::memcpy(s->batches, copy, static_cast<std::size_t>(nb) * sizeof(velk_gpu_batch));
            velk_free(copy);
        }
    }
    if (fr->order == VELK_GPU_ORDERED)
        draw_ordered(gl);
    else
        gl_draw_batches(gl, fr->depth_mode, fr->width, fr->height, gl->ps1);

    // Tells the driver that depth and stencil need not be stored, which saves memory traffic on
    // tile-based GPUs. Their contents are undefined afterwards, until the next velk_gl_end clears
    // them. ES 2.0 names the two attachments separately.
    if (gl->es2 && gl->discard_ext) {
        const GLenum which[2] = {glc::DEPTH_ATTACHMENT, glc::STENCIL_ATTACHMENT};
        f.DiscardFramebufferEXT(glc::FRAMEBUFFER, 2, which);
    } else if (!gl->es2 && f.InvalidateFramebuffer) {
        const GLenum which[1] = {glc::DEPTH_STENCIL_ATTACHMENT};
        f.InvalidateFramebuffer(glc::FRAMEBUFFER, 1, which);
    }
    gl_errors_after(gl, gl->presented ? "the frame" : "the depth and stencil's invalidation");
}

// Draws the rectangles that came after velk_gl_end over the finished picture. The list is emptied
// at the end, so the bake, the present and the reads can each call this first, and a repeated call
// does nothing.
void velk_gl_finish(velk_gl *gl)
{
    if (!gl || gl->lost)
        return;
    velk_gpu_frame *fr = &gl->frame;
    if (!fr->late_rects || fr->late_count == 0)
        return;
    velk_gpu_stream *s = &fr->main;
    // The main stream is reused for the quads, so the frame's polygons are gone from it after this
    // and can't be drawn a second time.
    s->vert_count = s->index_count = s->batch_count = 0;
    for (int i = 0; i < fr->late_count; i++) {
        const velk_gpu_rect *r = &fr->late[i];
        velk_gpu_frame_quad(fr, r->x, r->y, r->w, r->h, r->colour);
    }
    bind_target(gl);
    gl_draw_batches(gl, 0, fr->width, fr->height, gl->ps1);
    s->vert_count = s->index_count = s->batch_count = 0;
    fr->late_count = 0;
}

// Draws another stream of the frame (the flat layer or the screen layer) as
// the main stream, at its own drawing size.
static void draw_stream(velk_gl *gl, velk_gpu_stream *other, int w, int h, int ps1)
{
    velk_gpu_frame *fr = &gl->frame;
    std::swap(fr->main, *other);
    gl_draw_batches(gl, 0, w, h, ps1);
    std::swap(fr->main, *other);
}

// Draws the flat layer into the target itself, so that reads of the target include it. The
// coordinates refer to flat_w x flat_h while the viewport stays the target's size, which scales
// the layer to fit. Late rectangles go first and so lie under it.
void velk_gl_flat_bake(velk_gl *gl, int later)
{
    (void)later;
    if (!gl || gl->lost)
        return;
    velk_gpu_frame *fr = &gl->frame;
    if (fr->flat.vert_count == 0 || fr->flat_w < 1 || fr->flat_h < 1)
        return;
    velk_gl_finish(gl);
    bind_target(gl);
    draw_stream(gl, &fr->flat, fr->flat_w, fr->flat_h, gl->ps1);
}

// Makes the auxiliary target match the main one, keeping it when the size is unchanged. The
// framebuffer object is reused across sizes; its colour texture and renderbuffer are replaced.
static int make_aux(velk_gl *gl)
{
    auto &f = gl->f;
    if (gl->aux.fbo && gl->aux.w == gl->target.w && gl->aux.h == gl->target.h)
        return 1;
    if (gl->aux.colour)
        f.DeleteTextures(1, &gl->aux.colour);
    if (gl->aux.depth_stencil)
        f.DeleteRenderbuffers(1, &gl->aux.depth_stencil);
    if (!gl->aux.fbo)
        f.GenFramebuffers(1, &gl->aux.fbo);
    f.BindFramebuffer(glc::FRAMEBUFFER, gl->aux.fbo);
    gl->aux.colour = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, gl->target.w, gl->target.h, glc::RGBA,
                                     glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
    f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, gl->aux.colour, 0);
    f.GenRenderbuffers(1, &gl->aux.depth_stencil);
    f.BindRenderbuffer(glc::RENDERBUFFER, gl->aux.depth_stencil);
    f.RenderbufferStorage(glc::RENDERBUFFER, glc::DEPTH24_STENCIL8, gl->target.w, gl->target.h);
    // ES 2.0 has no combined attachment point, so the same renderbuffer is attached once as depth
    // and once as stencil.
    f.FramebufferRenderbuffer(glc::FRAMEBUFFER, gl->es2 ? glc::DEPTH_ATTACHMENT : glc::DEPTH_STENCIL_ATTACHMENT,
                              glc::RENDERBUFFER, gl->aux.depth_stencil);
    if (gl->es2)
        f.FramebufferRenderbuffer(glc::FRAMEBUFFER, glc::STENCIL_ATTACHMENT, glc::RENDERBUFFER, gl->aux.depth_stencil);
    gl->aux.w = gl->target.w;
    gl->aux.h = gl->target.h;
    return f.CheckFramebufferStatus(glc::FRAMEBUFFER) == glc::FRAMEBUFFER_COMPLETE;
}

// Exchanges the GL objects of the two targets, so that all code drawing into or reading gl->target
// works on the auxiliary one without knowing it. The sizes need no exchange because make_aux made
// them equal. A repeated request changes nothing, as a second swap would undo the first; if the
// auxiliary target can't be made, the main one stays in use.
void velk_gl_use_aux(velk_gl *gl, int on)
{
    if (!gl || (on != 0) == (gl->aux_on != 0))
        return;
    if (on && !make_aux(gl))
        return;
    std::swap(gl->aux.fbo, gl->target.fbo);
    std::swap(gl->aux.colour, gl->target.colour);
    std::swap(gl->aux.depth_stencil, gl->target.depth_stencil);
    gl->aux_on = on != 0;
}

// Puts a ready picture into the target in place of a drawn frame, resizing the target to fit. The
// pixels go up byte for byte as RGBA, so on a little-endian machine a 0xRRGGBB value arrives with
// red and blue exchanged; gl->upright records this for the present and the reads.
void velk_gl_upload_frame(velk_gl *gl, const std::uint32_t *picture, int w, int h)
{
    if (!gl || !picture || w < 1 || h < 1 || gl->lost)
        return;
    if ((w != gl->target.w || h != gl->target.h) && !velk_gl_resize(gl, w, h))
        return;
    auto &f = gl->f;
    std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    f.BindTexture(glc::TEXTURE_2D, gl->target.colour);
    f.PixelStorei(glc::UNPACK_ALIGNMENT, 4);
    if (gl->es2 || !f.MapBufferRange) {
        f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, 0, w, h, glc::RGBA, glc::UNSIGNED_BYTE, picture);
    } else {
        // Two upload buffers take turns, so the copy below need not wait for the GPU to finish
        // reading the last picture.
        int k = gl->pbo_next;
        gl->pbo_next ^= 1;
        if (!gl->pbo[k])
            f.GenBuffers(1, &gl->pbo[k]);
        f.BindBuffer(glc::PIXEL_UNPACK_BUFFER, gl->pbo[k]);
        if (gl->pbo_size[k] != static_cast<std::int32_t>(size)) {
            f.BufferData(glc::PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(size), nullptr, glc::STREAM_DRAW);
            gl->pbo_size[k] = static_cast<std::int32_t>(size);
        }
        // Invalidating lets the driver hand out new memory for the whole buffer and not wait for
        // pending reads of the old contents.
        void *dst = f.MapBufferRange(glc::PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(size),
                                     glc::MAP_WRITE_BIT | glc::MAP_INVALIDATE_BUFFER_BIT);
        if (dst) {
            std::memcpy(dst, picture, size);
            f.UnmapBuffer(glc::PIXEL_UNPACK_BUFFER);
            // With an unpack buffer bound, the last argument is an offset into it, so null means
            // its start.
            f.TexSubImage2D(glc::TEXTURE_2D, 0, 0, 0, w, h, glc::RGBA, glc::UNSIGNED_BYTE, nullptr);
        }
        // While the buffer stays bound, later texture uploads would take their client pointers as
        // offsets into it.
        f.BindBuffer(glc::PIXEL_UNPACK_BUFFER, 0);
    }
    f.PixelStorei(glc::UNPACK_ALIGNMENT, 1);
    gl->upright = 1;
}

// The present draws into this framebuffer, 0 being the context's default one. A non-zero
// renderbuffer is bound at the end of each present.
void velk_gl_set_window_framebuffer(velk_gl *gl, std::uint32_t framebuffer, std::uint32_t renderbuffer)
{
    if (!gl)
        return;
    gl->window_fbo = framebuffer;
    gl->window_rb = renderbuffer;
}

// Draws one triangle with the program already in use, over the current viewport. ES 2.0 reads its
// corners as two floats each from a buffer and turns the other attributes off; elsewhere no
// attributes are read, but core GL still demands a bound vertex array, hence the empty one.
void gl_fullscreen(velk_gl *gl)
{
    auto &f = gl->f;
    if (gl->es2) {
        f.BindBuffer(glc::ARRAY_BUFFER, gl->tri_buffer);
        f.VertexAttribPointer(0, 2, glc::FLOAT, 0, 8, nullptr);
        for (GLuint i = 1; i < 7; i++)
            f.DisableVertexAttribArray(i);
        f.EnableVertexAttribArray(0);
    } else {
        f.BindVertexArray(gl->empty_vao);
    }
    if (velk_stop_asked())
        return;
    f.DrawArrays(glc::TRIANGLES, 0, 3);
}

// Shows the target in the window in layers: the black clear, the picture with its post effect, the
// flat layer, the screen effect over both, and last the screen layer, which the effect doesn't
// touch. Late rectangles are drawn first, while the target can still take them.
void velk_gl_present(velk_gl *gl, int window_w, int window_h, int smooth, int x, int y, int w, int h)
{
    if (!gl || gl->lost)
        return;
    auto &f = gl->f;
    velk_gl_finish(gl);
    if (!gl->presented)
        gl_errors_after(gl, "the first frame's scene");
    f.BindFramebuffer(glc::FRAMEBUFFER, gl->window_fbo);
    f.Viewport(0, 0, window_w, window_h);
    f.Disable(glc::SCISSOR_TEST);
    f.ClearColor(0, 0, 0, 1);
    f.Clear(glc::COLOR_BUFFER_BIT);
    // An empty picture rectangle means the whole window.
    if (w < 1 || h < 1) {
        x = y = 0;
        w = window_w;
        h = window_h;
    }
    // The caller counts y from the top and GL from the bottom: in a window 720 high, a picture at
    // y = 40 with height 600 starts at 720 - 640 = 80.
    int py = window_h - (y + h);
    // A screen effect reads the picture composed at its own size first.
    int screen = gl_fx_screen_begin(gl, w, h);
    if (!screen) {
        f.BindFramebuffer(glc::FRAMEBUFFER, gl->window_fbo);
        f.Viewport(x, py, w, h);
    }
    f.Disable(glc::DEPTH_TEST);
    f.Disable(glc::BLEND);
    f.Disable(glc::STENCIL_TEST);
    f.ActiveTexture(glc::TEXTURE0);
    f.BindTexture(glc::TEXTURE_2D, gl->target.colour);
    GLint filter = smooth ? glc::LINEAR : glc::NEAREST;
    f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_MIN_FILTER, filter);
    f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_MAG_FILTER, filter);
    // A scene effect's post stage brings its own program and uniforms; the plain present program
    // is used when there is none.
    if (!gl_fx_post_use(gl, w, h)) {
        f.UseProgram(gl->present.prog);
        f.Uniform1i(gl->present_tex, 0);
        // The picture's lower edge in the framebuffer drawn into: py in the window, but 0 when it
        // is composed for the screen effect, whose picture starts at its own corner.
        f.Uniform1f(gl->present_rect_y, screen ? 0.0f : static_cast<float>(py));
        f.Uniform1f(gl->present_rect_h, static_cast<float>(h));
        f.Uniform1i(gl->present_soft, gl->upright);
    }
    gl_fullscreen(gl);
    // The picture's texture is sampled point by point again when drawn into.
    f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_MIN_FILTER, glc::NEAREST);
    f.TexParameteri(glc::TEXTURE_2D, glc::TEXTURE_MAG_FILTER, glc::NEAREST);
    velk_gpu_frame *fr = &gl->frame;
    // The viewport is still the picture's, so the layer lines up with it but is drawn at the
    // output's resolution. An uploaded picture gets no flat layer.
    if (fr->flat.vert_count > 0 && fr->flat_w > 0 && fr->flat_h > 0 && !gl->upright) {
        // use_prog and program_of read this flag during the draw: it turns the rows over and keeps
        // the scene effect's shade stage off the overlay. It must be cleared again, or the next
        // frame would be drawn into the target upside down.
        gl->present_overlay = 1;
        draw_stream(gl, &fr->flat, fr->flat_w, fr->flat_h, 0);
        gl->present_overlay = 0;
    }
    if (screen)
        gl_fx_screen_draw(gl, x, py, w, h);
    if (fr->layer.vert_count > 0 && fr->layer_w > 0 && fr->layer_h > 0) {
        // The screen layer covers the whole window, borders included, not just the picture's
        // rectangle.
        f.Viewport(0, 0, window_w, window_h);
        gl->present_overlay = 1;
        draw_stream(gl, &fr->layer, fr->layer_w, fr->layer_h, 0);
        gl->present_overlay = 0;
    }
    if (gl->window_rb)
        f.BindRenderbuffer(glc::RENDERBUFFER, gl->window_rb);
    if (!gl->presented) {
        GLint bound = 0;
        f.GetIntegerv(glc::FRAMEBUFFER_BINDING, &bound);
        GLenum st = f.CheckFramebufferStatus(glc::FRAMEBUFFER);
        GLenum err = f.GetError();
        // A diagnostic for the log; an error only when the window's
        // framebuffer is not whole or the present left an error behind.
        const bool sound = st == glc::FRAMEBUFFER_COMPLETE && err == glc::NO_ERROR;
        velk_log_at(sound ? VELK_LOG_INFO : VELK_LOG_ERROR,
                    "gl: first present: window framebuffer %u (bound %d), renderbuffer %u, status 0x%x, error 0x%x, "
                    "%d x %d, picture %d,%d %d x %d\n",
                    gl->window_fbo, bound, gl->window_rb, st, err, window_w, window_h, x, y, w, h);
        gl->presented = 1;
    }
}

// Runs the real present with the window's framebuffer swapped for a temporary one, so the result
// follows the same path as the screen. `out` must hold window_w x window_h pixels; it is untouched
// when 0 is returned.
int velk_gl_present_read(velk_gl *gl, int window_w, int window_h, int smooth, int x, int y, int w, int h,
                         std::uint32_t *out)
{
    if (!gl || !out || gl->lost || window_w < 1 || window_h < 1)
        return 0;
    auto &f = gl->f;
    velk_gl_finish(gl);
    GLuint fbo = 0;
    f.GenFramebuffers(1, &fbo);
    f.BindFramebuffer(glc::FRAMEBUFFER, fbo);
    GLuint colour = gl_make_texture(gl, gl->es2 ? glc::RGBA : glc::RGBA8, window_w, window_h, glc::RGBA,
                                    glc::UNSIGNED_BYTE, nullptr, glc::NEAREST);
    f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, colour, 0);
    int ok = f.CheckFramebufferStatus(glc::FRAMEBUFFER) == glc::FRAMEBUFFER_COMPLETE;
    std::uint8_t *rgba = nullptr;
    if (ok) {
        rgba = static_cast<std::uint8_t *>(
            velk_alloc(static_cast<std::size_t>(window_w) * static_cast<std::size_t>(window_h) * 4u));
        ok = rgba != nullptr;
    }
    if (ok) {
        // The window's handles are borrowed for the call and put back right after. With the
        // renderbuffer at 0 the present leaves that binding alone.
        const GLuint window_fbo = gl->window_fbo, window_rb = gl->window_rb;
        const std::uint8_t presented = gl->presented;
        gl->window_fbo = fbo;
        gl->window_rb = 0;
        gl->presented = 1; // the first present's report belongs to the window
        velk_gl_present(gl, window_w, window_h, smooth, x, y, w, h);
        gl->window_fbo = window_fbo;
        gl->window_rb = window_rb;
        gl->presented = presented;
        f.BindFramebuffer(glc::FRAMEBUFFER, fbo);
        f.PixelStorei(glc::PACK_ALIGNMENT, 4);
        f.ReadPixels(0, 0, window_w, window_h, glc::RGBA, glc::UNSIGNED_BYTE, rgba);
        f.PixelStorei(glc::PACK_ALIGNMENT, 1);
        // GL's rows run upwards from the bottom.
        for (int row = 0; row < window_h; row++) {
            // With 4 rows, output row 0 is read from GL row 3. Bytes 0x10, 0x20, 0x30 become
            // 0xFF102030, so the top byte is 255 whatever alpha was read.
            const std::uint8_t *src = rgba + static_cast<std::size_t>(window_h - 1 - row) * window_w * 4;
            std::uint32_t *dst = out + static_cast<std::size_t>(row) * window_w;
            for (int i = 0; i < window_w; i++)
                dst[i] = 0xFF000000u | static_cast<std::uint32_t>(src[4 * i]) << 16 |
                         static_cast<std::uint32_t>(src[4 * i + 1]) << 8 | src[4 * i + 2];
        }
    }
    velk_free(rgba);
    // The window's framebuffer is bound before the temporary one is deleted, because deleting a
    // bound framebuffer sets the binding to 0, which need not be the window's.
    f.BindFramebuffer(glc::FRAMEBUFFER, gl->window_fbo);
    f.DeleteTextures(1, &colour);
    f.DeleteFramebuffers(1, &fbo);
    return ok;
}

// The target as RGBA bytes (the frame's first row first) in the read-back buffer.
static const std::uint8_t *read_target(velk_gl *gl, int x, int y, int w, int h)
{
    // The product is taken in 64 bits, as a large target could overflow 32.
    std::int64_t size = static_cast<std::int64_t>(w) * h * 4;
    if (size > gl->readback_size) {
        std::uint8_t *b = static_cast<std::uint8_t *>(velk_realloc(gl->readback, static_cast<std::size_t>(size)));
        if (!b)
            return nullptr;
        gl->readback = b;
        gl->readback_size = size;
    }
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, gl->target.fbo);
    gl->f.PixelStorei(glc::PACK_ALIGNMENT, 4);
    gl->f.ReadPixels(x, y, w, h, glc::RGBA, glc::UNSIGNED_BYTE, gl->readback);
    gl->f.PixelStorei(glc::PACK_ALIGNMENT, 1);
    return gl->readback;
}

// Packs one RGBA texel into 0xFFRRGGBB. Bytes 0x11, 0x22, 0x33 give 0xFF112233 for a drawn frame
// and 0xFF332211 for an uploaded picture, which undoes the exchange made by its upload.
static std::uint32_t pixel_of(const std::uint8_t *p, int upright)
{
    std::uint32_t r = p[0], g = p[1], b = p[2];
    if (upright)
        std::swap(r, b);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Fills target.w x target.h pixels, first row first. No row is turned over, unlike in
// velk_gl_present_read, because the target already keeps the frame's top row at GL row 0. Without
// memory `out` is left as it was.
void velk_gl_read(velk_gl *gl, std::uint32_t *out)
{
    if (!gl || !out || gl->lost)
        return;
    velk_gl_finish(gl);
    int w = gl->target.w, h = gl->target.h;
    const std::uint8_t *px = read_target(gl, 0, 0, w, h);
    if (!px)
        return;
    for (int row = 0; row < h; row++) {
        const std::uint8_t *src = px + static_cast<std::size_t>(row) * w * 4;
        std::uint32_t *dst = out + static_cast<std::size_t>(row) * w;
        for (int x = 0; x < w; x++)
            dst[x] = pixel_of(src + 4 * x, gl->upright);
    }
}

int velk_gl_read_rect(velk_gl *gl, int x, int y, int w, int h, std::uint32_t *out)
{
    // The limits are subtracted from the target's size so that a huge x or y can't overflow a sum:
    // with a target 320 wide and w = 64, x may reach 256. A rectangle wider than the target gives
    // a negative limit and is refused too.
    if (!gl || !out || gl->lost || w < 1 || w > 64 || h < 1 || x < 0 || y < 0 || x > gl->target.w - w ||
        y > gl->target.h - h)
        return 0;
    velk_gl_finish(gl);
    // Reading one row at a time keeps the shared buffer at 64 x 4 = 256 bytes or less for these
    // calls. If it fails midway, the rows before are already written although 0 is returned.
    for (int r = 0; r < h; r++) {
        const std::uint8_t *px = read_target(gl, x, y + r, w, 1);
        if (!px)
            return 0;
        for (int i = 0; i < w; i++)
            out[static_cast<std::size_t>(r) * w + i] = pixel_of(px + 4 * i, gl->upright);
    }
    return 1;
}

// Gives back memory that is regrown on demand by read_target and upload. The sizes must go to 0
// with the pointers, or the next read would take the freed buffer for large enough and write
// through null.
void velk_gl_release_readback(velk_gl *gl)
{
    if (!gl)
        return;
    velk_gpu_frame_trim(&gl->frame);
    velk_free(gl->readback);
    gl->readback = nullptr;
    gl->readback_size = 0;
    velk_free(gl->idx16);
    gl->idx16 = nullptr;
    gl->idx16_cap = 0;
}
