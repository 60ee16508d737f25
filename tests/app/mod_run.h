// Mods as a player makes and installs them, for the engine's tests: a mod's
// files written, the executable's mod check run as a player runs it, deep
// folders, a .glb's JSON rewritten, and the refusals of a game's log and of
// a check's output read back as the files and reasons they name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"
#include "support/temp_dir.h"
#include "util/dirs.h"

inline void write_mod(const std::string &dir, const std::vector<std::pair<std::string, std::string>> &files)
{
    for (const auto &[name, text] : files)
        ASSERT_TRUE(velk_write_file((dir + "/" + name).c_str(), text.data(), text.size(), 1)) << dir << name;
}

// A folder under `home` whose path is `length` characters long, made of
// parts of at most 100 characters.
inline std::string deep_folder(const std::string &home, std::size_t length)
{
    std::string path = home;
    while (path.size() < length) {
        const std::size_t part = std::min<std::size_t>(100, length - path.size() - 1);
        path += "/" + std::string(part ? part : 1, 'd');
    }
    return path;
}

// The executable's mod check run as a player runs it, with the test's home
// and mods folder; its output and exit status. `extra` goes on the command
// line (the game data: "--disc ..."); the content tables it is read with are
// the test's own, as a game run's are (run_engine).
inline std::string check_mod(const std::string &home, const std::string &mods, const std::string &mod, int *status,
                             const std::string &extra = "")
{
    std::string env;
    for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        env += std::string(v) + "=" + home + " ";
    env += "VELK_SCRIPTS=" + home + "/content ";
    return velk_test_run(env + "VELK_MODS=" + mods + " " VELK_BINARY_DIR "/bin/rivombalatero --check-mod " + mod +
                             extra + " 2>&1",
                         status);
}

// A .glb of a JSON chunk alone that requires Draco compression, which the
// reader refuses by name.
inline std::string draco_glb()
{
    std::string json = R"({"asset":{"version":"2.0"},"extensionsRequired":["KHR_draco_mesh_compression"]})";
    while (json.size() % 4)
        json += ' ';
    std::string glb;
    for (std::uint32_t word : {0x46546C67u, 2u, static_cast<std::uint32_t>(20 + json.size()),
                               static_cast<std::uint32_t>(json.size()), 0x4E4F534Au})
        for (int k = 0; k < 4; k++)
            glb += static_cast<char>(word >> (8 * k));
    return glb + json;
}

// A .glb with its JSON chunk rewritten by `edit` (the binary chunk kept).
inline std::string glb_edited(const std::string &glb, const std::function<void(std::string &)> &edit)
{
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(glb[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(glb[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(glb[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(glb[at + 3])) << 24;
    };
    if (glb.size() < 20)
        return glb;
    const std::uint32_t length = u32(12);
    std::string json = glb.substr(20, length);
    const std::string rest = glb.substr(20 + length);
    while (!json.empty() && json.back() == ' ')
        json.pop_back();
    edit(json);
    while (json.size() % 4)
        json += ' ';
    std::string out;
    for (std::uint32_t word : {0x46546C67u, 2u, static_cast<std::uint32_t>(20 + json.size() + rest.size()),
                               static_cast<std::uint32_t>(json.size()), 0x4E4F534Au})
        for (int k = 0; k < 4; k++)
            out += static_cast<char>(word >> (8 * k));
    return out + json + rest;
}

// The refusals and warnings a game's log gives of the mod's files: each
// line that names a file of the folder `mod` after its part's name ("who:
// MOD/file:line: reason"), as "file:line: reason" (files of the mod named in
// the reason by their path inside it, as the check names them).
inline std::set<std::string> log_refusals(const std::string &log, const std::string &mod)
{
    std::set<std::string> out;
    const std::string at = ": " + mod + "/";
    for (std::size_t start = 0; start < log.size();) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        const std::size_t found = line.find(at);
        if (found == std::string::npos)
            continue;
        // Paths of the mod's files inside the reason as the check gives them.
        std::string said = line.substr(found + at.size());
        for (std::size_t p; (p = said.find(mod + "/")) != std::string::npos;)
            said.erase(p, mod.size() + 1);
        out.insert(said);
    }
    return out;
}

// The refusals with each one dropped that another goes on from (the reason
// and then ": " more): the mod check gives one fault once, while the game's
// log may name it at the content's load and again at the round's.
inline std::set<std::string> folded(const std::set<std::string> &said)
{
    std::set<std::string> out;
    for (const std::string &s : said) {
        bool goes_on = false;
        for (const std::string &t : said)
            goes_on = goes_on || t.compare(0, s.size() + 2, s + ": ") == 0;
        if (!goes_on)
            out.insert(s);
    }
    return out;
}

// The errors and warnings a mod check gives of the mod's files ("error:
// file:line: reason"), as "file:line: reason": lines that begin with a
// file's path (in the mod, without blanks).
inline std::set<std::string> check_refusals(const std::string &output)
{
    std::set<std::string> out;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        for (const char *level : {"error: ", "warning: "})
            if (line.rfind(level, 0) == 0) {
                line.erase(0, std::char_traits<char>::length(level));
                const std::size_t colon = line.find(':');
                const std::string file = line.substr(0, colon);
                if (colon != std::string::npos && !file.empty() && file.find(' ') == std::string::npos)
                    out.insert(line);
            }
    }
    return out;
}
