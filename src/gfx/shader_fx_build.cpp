// Shader effects' Vulkan builds: each stage's text set into the Vulkan
// stage it replaces, compiled by a SPIR-V compiler, written as a VGFX file.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/poly_frag_glsl.h"
#include "gfx/shader_fx_local.h"
#include "util/blob.h"
#include "util/dirs.h"

extern char **environ;

#ifndef VELK_GLSLC_PATH
#define VELK_GLSLC_PATH "glslc"
#endif

// The parameters and the clock read from the push block the built-in stages share.
static std::string param_defines(const velk_shader_def *d)
{
    std::string s = "#define fx_time pc.time\n";
    for (int i = 0; i < d->param_count; i++)
        s += "#define fx_" + std::string(d->params[i].id) + " pc.params[" + std::to_string(i) + "]\n";
    return s;
}

// The post and screen stages: the picture at set 0 binding 2 (the target
// with its first row at the top, or the window-size picture), the cover
// stage's coordinate, the sizes from the push block.
static const char FULLSCREEN_PRELUDE[] = R"(#version 450
layout(set = 0, binding = 2) uniform sampler2D uPicture;
layout(push_constant) uniform Push {
    layout(offset = 16) float time;
    layout(offset = 20) float params[8];
    layout(offset = 56) vec2 src_size;
    layout(offset = 64) vec2 out_size;
} pc;
layout(location = 0) in vec2 vCoord;
layout(location = 0) out vec4 outColor;
#define fx_src_size pc.src_size
#define fx_out_size pc.out_size
vec3 fx_src(vec2 uv) { return texture(uPicture, uv).rgb; }
)";

std::string shader_vk_source(const velk_shader_def *d, int stage)
{
    const char *text = d->glsl[stage];
    if (!text)
        return std::string();
    if (stage == VELK_SHADER_SHADE) {
        // The polygon stage with the effect's text set in before its main.
        std::string poly = VELK_POLY_FRAG;
        std::size_t at = poly.find("void main()");
        std::size_t line = poly.find('\n');
        if (at == std::string::npos || line == std::string::npos)
            return std::string();
        return poly.substr(0, line + 1) + "#define FX_SHADE 1\n" + poly.substr(line + 1, at - line - 1) +
               param_defines(d) + text + "\n" + poly.substr(at);
    }
    std::string s = FULLSCREEN_PRELUDE;
    if (stage == VELK_SHADER_POST)
        s += "float fx_scene(vec2 uv) { return step(0.75, texture(uPicture, uv).a); }\n";
    else
        s += "float fx_scene(vec2 uv) { return 1.0; }\n";
    s += param_defines(d) + text + "\n";
    s += stage == VELK_SHADER_POST
             ? "void main() { outColor = vec4(clamp(fx_post(vCoord), 0.0, 1.0), 1.0); }\n"
             : "void main() { outColor = vec4(clamp(fx_screen(vCoord), 0.0, 1.0), 1.0); }\n";
    return s;
}

// Runs the compiler on one source file; 1 when it wrote the output. No shell:
// the paths go to the program as they are.
static int compile(const char *tool, const char *in, const char *out, std::string *why)
{
    const char *argv[] = {tool, "--target-env=vulkan1.3", "-fshader-stage=frag", "-O", "-o", out, in, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, tool, nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0) {
        *why = "cannot run";
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "does not compile";
        return 0;
    }
    return 1;
}

static void put32(std::string *s, std::uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// Builds one effect's stages into "<dir>/<name>.spv"; -1 when the compiler
// cannot run, 0 when a stage does not compile.
static int build_one(const char *tool, const char *dir, const velk_shader_def *d, const char *tmpdir,
                     std::string *why)
{
    std::string file = "VGFX";
    put32(&file, 2);
    put32(&file, static_cast<std::uint32_t>(d->param_count));
    std::uint32_t stages = 0;
    for (int s = 0; s < 3; s++)
        stages += d->glsl[s] != nullptr;
    put32(&file, stages);
    for (int i = 0; i < d->param_count; i++) {
        char id[32] = {};
        std::memcpy(id, d->params[i].id, std::strlen(d->params[i].id));
        file.append(id, 32);
    }
    for (int s = 0; s < 3; s++) {
        if (!d->glsl[s])
            continue;
        std::string src = shader_vk_source(d, s);
        std::string in = std::string(tmpdir) + "/stage.frag", out = std::string(tmpdir) + "/stage.spv";
        if (!velk_write_file(in.c_str(), src.data(), src.size(), 0))
            return 0;
        int r = compile(tool, in.c_str(), out.c_str(), why);
        if (r <= 0)
            return r;
        blob b{};
        if (!blob_read_file(&b, out.c_str()))
            return 0;
        put32(&file, static_cast<std::uint32_t>(s));
        put32(&file, velk_shader_text_hash(d->glsl[s]));
        put32(&file, static_cast<std::uint32_t>(b.length / 4));
        file.append(reinterpret_cast<const char *>(b.data), b.length / 4 * 4);
        blob_free(&b);
    }
    char path[1400];
    std::snprintf(path, sizeof path, "%.1200s/%.100s.spv", dir, d->file);
    return velk_atomic_write_file(path, file.data(), file.size());
}

int velk_shaders_build_vulkan(const char *tool, const char *dir, void (*report)(void *user, int level, const char *text),
                              void *user)
{
    if (!tool || !*tool)
        tool = VELK_GLSLC_PATH;
    char shaders[1100];
    std::snprintf(shaders, sizeof shaders, "%.1000s/shaders", dir ? dir : ".");
    std::vector<std::string> names;
    if (shader_list_dir(shaders, &names) == 0)
        return 0;
    char tmpdir[] = "/tmp/velk_vk_effect_XXXXXX";
    if (!mkdtemp(tmpdir)) {
        if (report)
            report(user, 0, "the effects are not built for Vulkan on this system");
        return -1;
    }
    int built = 0;
    for (const std::string &name : names) {
        velk_shader_def d;
        if (!shader_load_def(shaders, name.c_str(), &d, 0))
            continue;
        std::string why;
        int r = build_one(tool, shaders, &d, tmpdir, &why);
        shader_def_free(&d);
        if (r < 0) {
            built = -1;
            if (report)
                report(user, 0, "the effects are not built for Vulkan on this system");
            break;
        }
        if (r > 0) {
            built++;
        } else if (report) {
            std::string text = name + ".lua: " + (why.empty() ? "cannot be built" : why) + " for Vulkan";
            report(user, 0, text.c_str());
        }
    }
    velk_remove_tree(tmpdir);
    return built;
}
