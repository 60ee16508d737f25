// Error texts, the reentrant tokenizer and lower-cased codes.
#include "util/strings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <cstdio>
#include <cstring>

namespace {

// strerror_r comes in two forms; each overload takes the one the C library has.
[[maybe_unused]] const char *pick(int result, const char *buf)
{
    return result == 0 ? buf : nullptr;
}

[[maybe_unused]] const char *pick(const char *result, const char *)
{
    return result;
}

} // namespace

char *velk_strerror(int err, char *buf, std::size_t size)
{
    if (!buf || size == 0)
        return buf;
    buf[0] = 0;
    const char *text = pick(strerror_r(err, buf, size), buf);
    if (!text || !text[0] || strncmp(text, "Unknown error", 13) == 0)
        snprintf(buf, size, "error %d", err);
    else if (text != buf)
        snprintf(buf, size, "%s", text);
    return buf;
}

char *velk_strtok(char *str, const char *chars, char **cursor)
{
    if (!str) {
        if (!cursor || !*cursor)
            return nullptr;
        str = *cursor;
    }
    str += strspn(str, chars);
    if (!*str) {
        if (cursor)
            *cursor = nullptr;
        return nullptr;
    }
    char *end = str + strcspn(str, chars);
    if (*end) {
        *end = 0;
        end++;
    }
    if (cursor)
        *cursor = end;
    return str;
}

void velk_lower_code(const char *code, char *out, std::size_t size)
{
    if (!out || size == 0)
        return;
    std::size_t i = 0;
    for (; code && code[i] && i + 1 < size; i++)
        out[i] = code[i] >= 'A' && code[i] <= 'Z' ? static_cast<char>(code[i] - 'A' + 'a') : code[i];
    out[i] = 0;
}

void velk_copy_text(char *out, std::size_t size, const char *text)
{
    if (!out || size == 0)
        return;
    std::size_t i = 0;
    for (; text && text[i] && i + 1 < size; i++)
        out[i] = text[i];
    out[i] = 0;
}

std::string velk_vformat(const char *fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, again);
    va_end(again);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

bool velk_whole_number(const char *text, int *out)
{
    const char *p = text;
    if (!p)
        return false;
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end || errno == ERANGE || v > INT_MAX || v < INT_MIN)
        return false;
    *out = static_cast<int>(v);
    return true;
}
