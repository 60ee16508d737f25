// Refusals said in one form: to the calling thread's sink when it has one,
// else to the log, whole at any length, and kept for the notices.
#include "util/refusal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "util/log.h"
#include "util/strings.h"

namespace {

constexpr int SCOPES = 8;   // nested scopes a thread keeps
constexpr int KEPT = 64;    // refusals kept for the notices
constexpr std::size_t PIECE = 1500; // the log takes a line in pieces of this size

struct scope_rec {
    const char *who;
    const char *file;
};

thread_local velk_refusal_sink t_sink;
thread_local scope_rec t_scopes[SCOPES];
thread_local int t_depth;
thread_local int t_once_depth;                // once-windows open
thread_local std::set<std::string> t_once;    // the lines said in them

struct kept_rec {
    std::string who, file, text;
    int line;
};

std::mutex g_kept_lock;
kept_rec g_kept[KEPT];
int g_count;

void keep(const velk_refusal &r)
{
    std::lock_guard<std::mutex> hold(g_kept_lock);
    kept_rec &k = g_kept[g_count % KEPT];
    k.who = r.who;
    k.file = r.file;
    k.text = r.text;
    k.line = r.line;
    g_count++;
}

void say(velk_refusal r)
{
    const scope_rec *inner = t_depth > 0 && t_depth <= SCOPES ? &t_scopes[t_depth - 1] : nullptr;
    if (!r.file)
        r.file = inner && inner->file ? inner->file : "";
    if (!r.who)
        r.who = inner && inner->who ? inner->who : "";
    if (!r.text)
        r.text = "";
    if (t_once_depth > 0 && !t_once.insert(std::to_string(r.level) + " " + velk_refusal_line(r)).second)
        return;
    if (t_sink.refused) {
        t_sink.refused(t_sink.user, &r);
        return;
    }
    // The log takes a line in pieces: a path of a deep folder never cuts it.
    const std::string line = velk_refusal_line(r) + "\n";
    for (std::size_t at = 0; at < line.size(); at += PIECE)
        velk_log_at(r.level, "%.*s", static_cast<int>(line.size() - at < PIECE ? line.size() - at : PIECE),
                    line.c_str() + at);
    if (r.level >= VELK_LOG_ERROR)
        keep(r);
}

void copy(char *out, std::size_t size, const std::string &text)
{
    if (out && size)
        std::snprintf(out, size, "%s", text.c_str());
}

} // namespace

velk_refusal_sink velk_refusal_set_sink(velk_refusal_sink sink)
{
    const velk_refusal_sink before = t_sink;
    t_sink = sink;
    return before;
}

void velk_refuse(int level, const char *who, const char *file, int line, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::string text = velk_vformat(fmt, args);
    va_end(args);
    say(velk_refusal{level, who, file, line, text.c_str()});
}

void velk_refuse_message(int level, const char *who, const char *file, const char *message)
{
    if (!message)
        message = "";
    int line = 0;
    const char *text = message;
    std::size_t n = file ? std::strlen(file) : 0;
    // Lua names a long chunk by its end after "...": that is the file too.
    if (n && std::strncmp(message, "...", 3) == 0) {
        const char *colon = std::strchr(message + 3, ':');
        const std::size_t tail = colon ? static_cast<std::size_t>(colon - message - 3) : 0;
        if (tail && tail <= n && std::strncmp(file + n - tail, message + 3, tail) == 0)
            n = tail + 3;
        else
            n = 0;
    } else if (n && std::strncmp(message, file, n) != 0) {
        n = 0;
    }
    // "path is ...": the file, then what it is.
    if (n && message[n] == ' ')
        text = message + n + 1;
    else if (n && message[n] == ':') {
        const char *p = message + n + 1;
        char *end = nullptr;
        const long at = std::strtol(p, &end, 10);
        if (end != p && *end == ':' && at > 0 && at < 100000000 && p[0] >= '0' && p[0] <= '9') {
            line = static_cast<int>(at);
            p = end + 1;
        }
        text = p[0] == ' ' ? p + 1 : p;
    }
    say(velk_refusal{level, who, file, line, text});
}

void velk_refusal_say(const velk_refusal *r)
{
    if (r)
        say(*r);
}

std::string velk_refusal_line(const velk_refusal &r)
{
    std::string line;
    if (r.who && r.who[0])
        line += std::string(r.who) + ": ";
    if (r.file && r.file[0]) {
        line += r.file;
        if (r.line > 0)
            line += ":" + std::to_string(r.line);
        line += ": ";
    }
    return line + (r.text ? r.text : "");
}

velk_refusal_scope::velk_refusal_scope(const char *who, const char *file)
{
    if (t_depth < SCOPES)
        t_scopes[t_depth] = scope_rec{who, file};
    t_depth++;
}

velk_refusal_scope::~velk_refusal_scope()
{
    t_depth--;
}

velk_refusal_once::velk_refusal_once()
{
    t_once_depth++;
}

velk_refusal_once::~velk_refusal_once()
{
    if (--t_once_depth == 0)
        t_once.clear();
}

void velk_refusal_opened(const char *path)
{
    if (t_sink.opened && path)
        t_sink.opened(t_sink.user, path);
}

int velk_refusal_count()
{
    std::lock_guard<std::mutex> hold(g_kept_lock);
    return g_count;
}

bool velk_refusal_get(int i, char *who, std::size_t who_size, char *file, std::size_t file_size, int *line,
                      char *text, std::size_t text_size)
{
    std::lock_guard<std::mutex> hold(g_kept_lock);
    if (i < 0 || i >= g_count || i < g_count - KEPT)
        return false;
    const kept_rec &k = g_kept[i % KEPT];
    copy(who, who_size, k.who);
    copy(file, file_size, k.file);
    copy(text, text_size, k.text);
    if (line)
        *line = k.line;
    return true;
}
