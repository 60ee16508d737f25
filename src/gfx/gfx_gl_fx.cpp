// The OpenGL back end's shader effects: a scene effect's shade stage compiled
// into the polygon and mesh programs, its post stage and a screen effect as
// full-screen programs the present draws with.
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/gfx_gl_local.h"
#include "gfx/shader_fx.h"
#include "util/log.h"

// The frame target holds the frame's first row first; an uploaded picture is
// read as BGRA. Scene polygons carry alpha 1 while a shade stage is on.
static const char POST_PRELUDE[] = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform int uSoft;
uniform vec2 fx_src_size;
uniform vec2 fx_out_size;
out vec4 outColor;
vec3 fx_src(vec2 uv) { vec4 c = texture(uTex, uv); return uSoft != 0 ? c.bgr : c.rgb; }
float fx_scene(vec2 uv) { return uSoft != 0 ? 1.0 : step(0.75, texture(uTex, uv).a); }
)";

// The screen effect reads the composed picture, whose first row is its bottom.
static const char SCREEN_PRELUDE[] = R"(
in vec2 vUV;
uniform sampler2D uTex;
uniform vec2 fx_src_size;
uniform vec2 fx_out_size;
out vec4 outColor;
vec3 fx_src(vec2 uv) { return texture(uTex, vec2(uv.x, 1.0 - uv.y)).rgb; }
float fx_scene(vec2 uv) { return 1.0; }
)";

// The flip makes uv.y run down the picture. At vUV.y 0.25 the stage gets 0.75, and this prelude's
// fx_src samples at 0.75 unchanged, because the frame's first row is stored first.
static const char POST_MAIN[] =
    "void main() { outColor = vec4(clamp(fx_post(vec2(vUV.x, 1.0 - vUV.y)), 0.0, 1.0), 1.0); }\n";
// Here the flip is undone on reading: vUV.y 0.25 becomes uv.y 0.75, and fx_src samples at 1.0 -
// 0.75 = 0.25. The stage sees the same uv direction as a post stage although the picture is stored
// the other way up.
static const char SCREEN_MAIN[] =
    "void main() { outColor = vec4(clamp(fx_screen(vec2(vUV.x, 1.0 - vUV.y)), 0.0, 1.0), 1.0); }\n";

static void set_err(char *err, int size, const char *text)
{
    if (err && size > 0)
        std::snprintf(err, static_cast<std::size_t>(size), "%s", text);
}

// Each parameter becomes one float uniform with an fx_ prefix, so an id "gain" is read in the
// shader as fx_gain. fx_locations builds the same names, so the two must change together.
static std::string uniform_text(const velk_shader_stages *st)
{
    std::string u = "uniform float fx_time;\n";
    for (int i = 0; i < st->param_count; i++)
        u += std::string("uniform float fx_") + (st->param_ids[i] ? st->param_ids[i] : "") + ";\n";
    return u;
}

// All eight slots are written. Unused ones get -1, which GL also returns for a uniform the linked
// program doesn't use, so the code that sets parameters tests for >= 0.
static void fx_locations(velk_gl *gl, GLuint prog, GLint *time, GLint *param, const velk_shader_stages *st)
{
    *time = gl->f.GetUniformLocation(prog, "fx_time");
    for (int i = 0; i < 8; i++) {
        param[i] = -1;
        if (i < st->param_count && st->param_ids[i]) {
            std::string name = std::string("fx_") + st->param_ids[i];
            param[i] = gl->f.GetUniformLocation(prog, name.c_str());
        }
    }
}

// Clearing the struct leaves prog 0, the mark for "off", and makes a second call harmless. The
// locations become 0 as well, which GL could take as valid, so prog has to be tested before they
// are used.
static void fx_prog_free(velk_gl *gl, gl_fx_prog *p)
{
    if (p->prog)
        gl->f.DeleteProgram(p->prog);
    std::memset(p, 0, sizeof *p);
}

// Drops the whole scene effect, also when one is only half built. With fx_count at 0, later
// parameter updates copy nothing.
static void fx_free(velk_gl *gl)
{
    for (int i = 0; i < 4; i++) {
        gl_prog_delete(gl, &gl->fx_scene[i]);
        gl_prog_delete(gl, &gl->fx_mesh[i]);
    }
    fx_prog_free(gl, &gl->fx_post);
    gl->shade_on = 0;
    gl->frame.scene_effect = 0;
    gl->fx_count = 0;
}

static void screen_free(velk_gl *gl)
{
    fx_prog_free(gl, &gl->fx_screen);
    gl->screen_count = 0;
    if (gl->inter.fbo)
        gl->f.DeleteFramebuffers(1, &gl->inter.fbo);
    if (gl->inter.colour)
        gl->f.DeleteTextures(1, &gl->inter.colour);
    // A zero fbo and size make inter_ready build the target anew for the next screen effect.
    std::memset(&gl->inter, 0, sizeof gl->inter);
}

void gl_fx_free_all(velk_gl *gl)
{
    fx_free(gl);
    screen_free(gl);
}

// A full-screen program: the present's vertex shader, a prelude, the
// parameters' uniforms, the stage's text and its main.
static int fullscreen_prog(velk_gl *gl, gl_fx_prog *out, const char *prelude, const std::string &text,
                           const char *main, const velk_shader_stages *st, char *err, int size)
{
    // Cleared before compiling, so a failure leaves prog 0 and the effect counts as off.
    std::memset(out, 0, sizeof *out);
    std::string body = text + main;
    GLuint p = gl_fullscreen_program(gl, prelude, body.c_str(), err, size);
    if (!p)
        return 0;
    out->prog = p;
    auto at = [&](const char *name) { return gl->f.GetUniformLocation(p, name); };
    out->uTex = at("uTex");
    // SCREEN_PRELUDE declares no uSoft, so its location is -1 there; GL ignores a uniform set at
    // -1.
    out->uSoft = at("uSoft");
    out->src_size = at("fx_src_size");
    out->out_size = at("fx_out_size");
    fx_locations(gl, p, &out->time, out->param, st);
    return 1;
}

static int effect_checks(velk_gl *gl, const velk_shader_stages *st, char *err, int size)
{
    if (gl->es2) {
        set_err(err, size, "shader effects need OpenGL 3.3 or OpenGL ES 3.0 (this is OpenGL ES 2.0)");
        return 0;
    }
    // Eight is the size that the location and value loops assume, so this check must come before
    // any parameter is used.
    if (st->param_count > 8) {
        set_err(err, size, "too many parameters");
        return 0;
    }
    return 1;
}

// The old effect goes before the new one is checked or compiled, so a failure leaves no scene
// effect rather than the previous one. A null st, or one with neither stage, just switches the
// effect off and returns 1.
int velk_gl_set_effect(velk_gl *gl, const velk_shader_stages *st, char *err, int size)
{
    set_err(err, size, "");
    if (!gl)
        return 0;
    fx_free(gl);
    if (!st || (!st->shade && !st->post))
        return 1;
    if (!effect_checks(gl, st, err, size))
        return 0;
    const std::string uniforms = uniform_text(st);
    if (st->shade) {
        std::string extra = "#define FX_SHADE 1\n" + uniforms + st->shade + "\n";
        GLuint vs = gl_compile(gl, glc::VERTEX_SHADER, nullptr, nullptr, gl_poly_vs(gl), err, size);
        int ok = vs != 0;
        // One vertex shader serves all four polygon variants. The first failed link ends the loop,
        // and fx_free below then clears those already linked.
        for (int j = 0; j < 4 && ok; j++) {
            ok = gl_link(gl, &gl->fx_scene[j], vs, GL_SCENE_DEFINES[j], extra.c_str(), err, size);
            if (ok)
                fx_locations(gl, gl->fx_scene[j].prog, &gl->fx_scene[j].fx_time, gl->fx_scene[j].fx_param, st);
        }
        // GL keeps a deleted shader alive while a program still has it attached, so the linked
        // variants are unaffected.
        if (vs)
            gl->f.DeleteShader(vs);
        if (!ok) {
            fx_free(gl);
            return 0;
        }
        // A mesh failure isn't fatal: it is logged from its own buffer, leaving err alone, and the
        // mesh programs are dropped while the polygons keep the shade stage.
        if (gl->mesh_ready) {
            char why[600] = "";
            if (gl_mesh_set(gl, gl->fx_mesh, gl->mesh_vs, extra.c_str(), why, sizeof why)) {
                for (gl_prog &p : gl->fx_mesh)
                    fx_locations(gl, p.prog, &p.fx_time, p.fx_param, st);
            } else {
                velk_log_at(VELK_LOG_WARN, "gl: the shader effect's mesh programs: %s\n", why);
                for (gl_prog &p : gl->fx_mesh)
                    gl_prog_delete(gl, &p);
            }
        }
        gl->shade_on = 1;
        gl->frame.scene_effect = 1;
    }
    // When the post stage fails, the shade stage built above is taken down too, so a caller that
    // gets 0 never has half an effect running.
    if (st->post && !fullscreen_prog(gl, &gl->fx_post, POST_PRELUDE, uniforms + st->post + "\n", POST_MAIN, st, err,
                                     size)) {
        fx_free(gl);
        return 0;
    }
    gl->fx_count = st->param_count;
    for (int i = 0; i < 8; i++)
        gl->fx_values[i] = i < st->param_count ? st->values[i] : 0.0f;
    return 1;
}

// Works apart from the scene effect, with its own program, count and values. No cleanup is needed
// on failure, since fullscreen_prog leaves prog at 0.
int velk_gl_set_screen_effect(velk_gl *gl, const velk_shader_stages *st, char *err, int size)
{
    set_err(err, size, "");
    if (!gl)
        return 0;
    screen_free(gl);
    if (!st || !st->screen)
        return 1;
    if (!effect_checks(gl, st, err, size))
        return 0;
    if (!fullscreen_prog(gl, &gl->fx_screen, SCREEN_PRELUDE, uniform_text(st) + st->screen + "\n", SCREEN_MAIN, st,
                         err, size))
        return 0;
    gl->screen_count = st->param_count;
    for (int i = 0; i < 8; i++)
        gl->screen_values[i] = i < st->param_count ? st->values[i] : 0.0f;
    return 1;
}

// Copies up to the smaller of the two counts. With count 3, five values fill three slots, while
// two values leave the third as it was.
static void copy_values(float *to, int count, const float *values, int n)
{
    if (!values)
        return;
    for (int i = 0; i < n && i < count; i++)
        to[i] = values[i];
}

void velk_gl_set_effect_params(velk_gl *gl, const float *values, int n)
{
    if (gl)
        copy_values(gl->fx_values, gl->fx_count, values, n);
}

void velk_gl_set_screen_effect_params(velk_gl *gl, const float *values, int n)
{
    if (gl)
        copy_values(gl->screen_values, gl->screen_count, values, n);
}

int velk_gl_effect_on(velk_gl *gl) { return gl && (gl->shade_on || gl->fx_post.prog); }
int velk_gl_screen_effect_on(velk_gl *gl) { return gl && gl->fx_screen.prog; }

void velk_gl_set_time(velk_gl *gl, float seconds)
{
    if (gl)
        gl->fx_time = seconds;
}

// The caller must have made p the current program, because Uniform1f writes to whichever program
// is in use.
void gl_fx_uniforms(velk_gl *gl, const gl_prog *p)
{
    if (p->fx_time >= 0)
        gl->f.Uniform1f(p->fx_time, gl->fx_time);
    for (int i = 0; i < 8; i++)
        if (p->fx_param[i] >= 0)
            gl->f.Uniform1f(p->fx_param[i], gl->fx_values[i]);
}

// The picture a screen effect reads: the picture rectangle's size, linear.
static int inter_ready(velk_gl *gl, int w, int h)
{
    gl_target *t = &gl->inter;
    // A target of the same size is reused; any change of size deletes and rebuilds it.
    if (t->fbo && t->w == w && t->h == h)
        return 1;
    if (t->fbo)
        gl->f.DeleteFramebuffers(1, &t->fbo);
    if (t->colour)
        gl->f.DeleteTextures(1, &t->colour);
    std::memset(t, 0, sizeof *t);
    t->colour = gl_make_texture(gl, glc::RGBA8, w, h, glc::RGBA, glc::UNSIGNED_BYTE, nullptr, glc::LINEAR);
    gl->f.GenFramebuffers(1, &t->fbo);
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, t->fbo);
    gl->f.FramebufferTexture2D(glc::FRAMEBUFFER, glc::COLOR_ATTACHMENT0, glc::TEXTURE_2D, t->colour, 0);
    if (gl->f.CheckFramebufferStatus(glc::FRAMEBUFFER) != glc::FRAMEBUFFER_COMPLETE) {
        gl->f.DeleteFramebuffers(1, &t->fbo);
        gl->f.DeleteTextures(1, &t->colour);
        // Zeroed so that the deleted names aren't used again and the next call makes a fresh
        // attempt.
        std::memset(t, 0, sizeof *t);
        return 0;
    }
    t->w = w;
    t->h = h;
    return 1;
}

// On 1, what is drawn next lands in the intermediate picture, and gl_fx_screen_draw must follow to
// bring it to the window. On 0 there is no such picture to draw from.
int gl_fx_screen_begin(velk_gl *gl, int w, int h)
{
    if (!gl->fx_screen.prog || !inter_ready(gl, w, h))
        return 0;
    // Needed because inter_ready returns early, without binding, when it reuses the target.
    gl->f.BindFramebuffer(glc::FRAMEBUFFER, gl->inter.fbo);
    gl->f.Viewport(0, 0, w, h);
    return 1;
}

// Makes the program current first, as the uniform calls depend on it. The values array must hold
// eight floats, and the picture must be bound to texture unit 0.
static void fullscreen_uniforms(velk_gl *gl, const gl_fx_prog *p, const float *values, int soft, int out_w, int out_h)
{
    auto &f = gl->f;
    f.UseProgram(p->prog);
    f.Uniform1i(p->uTex, 0);
    f.Uniform1i(p->uSoft, soft);
    // The source size is that of gl->target for both kinds of effect, even though a screen effect
    // samples the intermediate picture.
    f.Uniform2f(p->src_size, static_cast<float>(gl->target.w), static_cast<float>(gl->target.h));
    f.Uniform2f(p->out_size, static_cast<float>(out_w), static_cast<float>(out_h));
    f.Uniform1f(p->time, gl->fx_time);
    for (int i = 0; i < 8; i++)
        if (p->param[i] >= 0)
            f.Uniform1f(p->param[i], values[i]);
}

// Only selects the program and fills its uniforms; binding the picture and drawing are left to the
// caller. A nonzero upright makes the shader swap red and blue and makes fx_scene return 1
// everywhere.
int gl_fx_post_use(velk_gl *gl, int out_w, int out_h)
{
    if (!gl->fx_post.prog)
        return 0;
    fullscreen_uniforms(gl, &gl->fx_post, gl->fx_values, gl->upright, out_w, out_h);
    return 1;
}

void gl_fx_screen_draw(velk_gl *gl, int x, int py, int w, int h)
{
    auto &f = gl->f;
    // The window must be bound before drawing, since the intermediate picture can't be both
    // sampled and drawn into.
    f.BindFramebuffer(glc::FRAMEBUFFER, gl->window_fbo);
    f.Viewport(x, py, w, h);
    f.Disable(glc::BLEND);
    f.ActiveTexture(glc::TEXTURE0);
    f.BindTexture(glc::TEXTURE_2D, gl->inter.colour);
    fullscreen_uniforms(gl, &gl->fx_screen, gl->screen_values, 0, w, h);
    gl_fullscreen(gl);
}
