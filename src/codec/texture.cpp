// The decoded picture record: releasing what a decoder filled in.
// The record itself stays the caller's.
#include "codec/texture.h"

#include "util/mem.h"

void velk_texture_free(velk_texture *tex)
{
    if (!tex)
        return;
    velk_free(tex->indexed);
    velk_free(tex->rgba);
    velk_free(tex->palette);
    *tex = velk_texture{};
}
