// Runs a fuzz target's entry over files, so that compilers without libFuzzer
// replay its seed corpus: each argument is a file or a folder of files.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

static int run_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "fuzz: cannot open %s\n", path.c_str());
        return 0;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    return 1;
}

int main(int argc, char **argv)
{
    int files = 0;
    bool failed = false;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "fuzz: no such file or folder: %s\n", argv[i]);
            failed = true;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            files += run_file(argv[i]);
            continue;
        }
        DIR *d = opendir(argv[i]);
        if (!d)
            continue;
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(std::string(argv[i]) + "/" + e->d_name);
        closedir(d);
        for (const std::string &name : names)
            files += run_file(name);
    }
    printf("fuzz: %d inputs replayed\n", files);
    return failed || files == 0 ? 1 : 0;
}
