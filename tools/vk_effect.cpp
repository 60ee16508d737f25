// vk_effect: builds the Vulkan builds (<name>.spv) of the shader effects in
// <folder>/shaders with glslc, for the engine's scripts or a mod's folder.
#include <cstdio>

#include "gfx/shader_fx.h"

static void say(void *, int level, const char *text)
{
    std::fprintf(stderr, "%s%s\n", level == 0 ? "warning: " : "", text);
}

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vk_effect <folder holding shaders/> [glslc]\n");
        return 2;
    }
    int n = velk_shaders_build_vulkan(argc == 3 ? argv[2] : nullptr, argv[1], say, nullptr);
    if (n < 0)
        return 1;
    std::printf("built %d shader effect%s for Vulkan\n", n, n == 1 ? "" : "s");
    return 0;
}
