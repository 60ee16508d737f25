// The fingerprinting text writer.
#include "util/sink.h"

#include <cstdarg>

#include "util/hash.h"

void velk_sink_init(velk_sink *sink, FILE *stream)
{
    sink->stream = stream;
    sink->hash = VELK_FNV64_BASIS;
    sink->ok = 1;
}

void velk_sink_write(velk_sink *sink, const void *data, std::size_t len)
{
    if (!data || len == 0)
        return;
    sink->hash = velk_fnv64(sink->hash, data, len);
    if (sink->stream && fwrite(data, 1, len, sink->stream) != len)
        sink->ok = 0;
}

int velk_sink_printf(velk_sink *sink, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
        sink->ok = 0;
        return n;
    }
    std::size_t len = static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
    velk_sink_write(sink, buf, len);
    return sink->stream ? static_cast<int>(len) : n;
}
