// Keeping the system's libraries loaded to the end of a test process, so that
// the leak checker can name the allocations of drivers SDL unloads when it
// quits (tools/lsan.supp suppresses them by library).
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstddef>

// Keeps every library loaded now in memory for good.
inline void velk_test_pin_libraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *) -> int {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
