// Makes reads take as long as they would from a slow disc ($VELK_SLOW_IO:
// "MB/s[,ms a request]"). Each 1 MiB block of a file costs only on its first read.
#pragma once

#include <cstddef>
#include <cstdint>

// Called after a real read of `bytes` bytes of `path` at `offset`; sleeps.
void velk_slow_io(const char *path, std::uint64_t offset, std::size_t bytes);
