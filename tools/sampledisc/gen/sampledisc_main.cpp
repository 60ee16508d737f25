// The sample disc generator: writes the whole disc into the folder it is
// given. The build runs it; it takes a few seconds and repeats its bytes.
#include <cstdio>
#include <string>

#include "sampledisc/disc.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::string reason;
    if (!sd_build_disc(argv[1], &reason)) {
        std::fprintf(stderr, "sampledisc: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
