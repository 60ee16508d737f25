// Fuzzes the zip reader through an in-memory file: whatever it hands over
// must have a name that stays inside the folder. Then the writer: a name and
// data taken from the input, written and read back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "codec/zip.h"
#include "util/safe_path.h"

namespace {

int check_name(void *, const char *name, const unsigned char *, std::size_t)
{
    if (!velk_safe_relative_name(name))
        abort();
    return 1;
}

struct expect {
    std::string name;
    std::string data;
    int seen;
};

int check_back(void *user, const char *name, const unsigned char *data, std::size_t size)
{
    expect *e = static_cast<expect *>(user);
    if (std::string(reinterpret_cast<const char *>(data), size) != e->data)
        abort();
    e->seen++;
    (void)name;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int fd = memfd_create("zip_fuzz", 0);
    if (fd < 0)
        return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    char root[128], err[1024];
    velk_zip_read(path, check_name, nullptr, root, sizeof root, err, sizeof err);

    // The writer: the bytes before the first NUL name an entry, the rest is its data.
    const std::uint8_t *nul = static_cast<const std::uint8_t *>(memchr(data, 0, size));
    if (!nul)
        return 0;
    expect e{std::string(reinterpret_cast<const char *>(data), static_cast<std::size_t>(nul - data)),
             std::string(reinterpret_cast<const char *>(nul + 1), size - static_cast<std::size_t>(nul - data) - 1), 0};
    velk_zip_writer *w = velk_zip_create(path);
    if (!w)
        return 0;
    int added = velk_zip_add(w, e.name.c_str(), e.data.data(), e.data.size());
    if (velk_zip_finish(w) != added)
        abort();
    bool folder = !e.name.empty() && e.name.back() == '/';
    // What zippers add beside a mod (macOS's __MACOSX/, hidden files) is
    // written, and passed over when read.
    bool litter = e.name.compare(0, 9, "__MACOSX/") == 0 || e.name[0] == '.' || e.name.find("/.") != std::string::npos;
    if (added && !folder && velk_zip_read(path, check_back, &e, nullptr, 0, err, sizeof err) != (litter ? 0 : 1))
        abort();
    return 0;
}
