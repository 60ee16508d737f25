// Reading the polygon dump (VELK_POLY_DUMP) of a frame: one polygon line.
#pragma once

#include <sstream>
#include <string>

// A "P" line: texture id, palette row, blend, corners, each corner's
// position and texels, and the ordering depth.
struct dump_poly {
    long long texture = -1;
    int row = 0, blend = -1, corners = 0, depth = 0;
    double x[4] = {}, y[4] = {}, u[4] = {}, v[4] = {};
};

// The texture id of the finished frame (-16 as the dump prints it).
constexpr long long DUMP_FRAME_TEXTURE = 4294967280LL;

inline bool dump_parse(const std::string &line, dump_poly *out)
{
    std::istringstream f(line);
    std::string tag, colour;
    if (!(f >> tag >> out->texture >> out->row >> out->blend >> out->corners) || tag != "P" || out->corners < 3 ||
        out->corners > 4)
        return false;
    for (int k = 0; k < out->corners; k++)
        if (!(f >> out->x[k] >> out->y[k] >> out->u[k] >> out->v[k] >> colour))
            return false;
    return static_cast<bool>(f >> out->depth);
}
