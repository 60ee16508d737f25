// The renderer's polygon dump read back: what the scene's emitters submitted,
// in order, with the draw group and the source tags each polygon carries.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/gfx.h"

struct dumped_poly {
    std::string group; // the draw group's name at submission
    int texture, row, blend, count;
    float x[4], y[4], u[4], v[4];
    unsigned rgb[4];
    int depth, culled, tag, face[3], col[4], explicit_depth; // explicit depth x 3, -1 none
};

// Runs draw() with the dump open and returns the polygons it submitted.
template <typename F> std::vector<dumped_poly> dump_polys(F draw)
{
    std::FILE *f = std::tmpfile();
    velk_gfx_poly_dump = f;
    draw();
    velk_gfx_poly_dump = nullptr;
    std::vector<dumped_poly> out;
    if (!f)
        return out;
    std::rewind(f);
    char line[1024];
    std::string group = "none";
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == 'G') {
            char name[64] = "";
            if (std::sscanf(line, "G %63s", name) == 1)
                group = name;
            continue;
        }
        dumped_poly p{};
        p.group = group;
        int at = 0;
        if (std::sscanf(line, "P %d %d %d %d%n", &p.texture, &p.row, &p.blend, &p.count, &at) != 4)
            continue;
        const char *s = line + at;
        for (int i = 0; i < p.count && i < 4; i++) {
            int n = 0;
            std::sscanf(s, " %f %f %f %f %x%n", &p.x[i], &p.y[i], &p.u[i], &p.v[i], &p.rgb[i], &n);
            s += n;
        }
        std::sscanf(s, " %d %d %d %d %d %d %d %d %d %d %d", &p.depth, &p.culled, &p.tag, &p.face[0], &p.face[1],
                    &p.face[2], &p.col[0], &p.col[1], &p.col[2], &p.col[3], &p.explicit_depth);
        out.push_back(p);
    }
    std::fclose(f);
    return out;
}
