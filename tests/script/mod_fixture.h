// Helpers of the mod tests: a mods folder and an engine script folder of
// their own in a temporary folder, mods written as files, and a fresh scan.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "extract/mods.h"
#include "game/content.h"
#include "script/mod_settings.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"
#include "util/refusal.h"

using mod_files = std::map<std::string, std::string>;

struct ModsFixture : testing::Test {
    velk_temp_dir tmp;
    std::string mods, engine;

    void SetUp() override
    {
        mods = tmp.file("mods");
        engine = tmp.file("engine");
        velk_make_dirs(mods.c_str());
        velk_make_dirs(engine.c_str());
        setenv("VELK_MODS", mods.c_str(), 1);
        unsetenv("VELK_ENGINE_SCRIPTS");
        unsetenv("VELK_CUSTOM_STAGES");
        velk_content_set_engine_scripts(engine.c_str());
        velk_modfiles_reset();
        velk_modsettings_reset();
    }
    void TearDown() override
    {
        unsetenv("VELK_MODS");
        unsetenv("VELK_CUSTOM_STAGES");
        velk_content_set_engine_scripts(nullptr);
        velk_modfiles_reset();
        velk_modsettings_reset();
        velk_modfiles_install();
    }

    static void put(const std::string &path, const std::string &text)
    {
        ASSERT_EQ(velk_write_file(path.c_str(), text.data(), text.size(), 1), 1) << path;
    }
    // A mod folder in the mods folder with these files (mod.vdat included).
    void mod(const std::string &name, const mod_files &files)
    {
        for (const auto &[rel, text] : files)
            put(mods + "/" + name + "/" + rel, text);
    }
    // A mod with a [mod] section of the given order and extra files.
    void ordered(const std::string &name, int order, mod_files files = {})
    {
        files["mod.vdat"] = "[mod]\nname = " + name + "\norder = " + std::to_string(order) + "\n";
        mod(name, files);
    }
    void engine_file(const std::string &rel, const std::string &text) { put(engine + "/" + rel, text); }
    // Forgets the scan (and what depends on it) so the next use reads again.
    static void rescan()
    {
        velk_modfiles_reset();
        velk_modsettings_reset();
    }
};

// The refusals said while it lives, whole, as "file: text" (the log keeps a
// line's start).
struct said_refusals {
    std::vector<std::string> lines;
    velk_refusal_sink outer;
    said_refusals()
        : outer(velk_refusal_set_sink(velk_refusal_sink{
              [](void *user, const velk_refusal *r) {
                  static_cast<said_refusals *>(user)->lines.push_back(std::string(r->file) + ": " + r->text);
              },
              nullptr, this}))
    {
    }
    ~said_refusals() { velk_refusal_set_sink(outer); }
    said_refusals(const said_refusals &) = delete;
    said_refusals &operator=(const said_refusals &) = delete;
};
