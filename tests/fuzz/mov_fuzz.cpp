// Fuzz target: packed movies unpacked whole and streamed frame by frame; a
// streamed filler always ends with every sector ready.
#include <cstdint>
#include <cstdlib>

#include "codec/movie.h"
#include "util/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::size_t len = 0;
    velk_free(velk_movie_unpack(data, size, 1, &len));

    velk_movie_filler *f = nullptr;
    std::uint8_t *sectors = velk_movie_unpack_begin(data, size, &len, &f);
    if (f) {
        std::uint32_t ready = 0;
        int frames = 0;
        while (velk_movie_fill_next(f, sectors, &ready))
            if (++frames > 100000)
                abort();
        if (ready != len / 2352)
            abort();
    }
    velk_movie_fill_end(f);
    velk_free(sectors);
    return 0;
}
