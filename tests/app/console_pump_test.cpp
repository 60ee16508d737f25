// The console pump and the notice: pause and step requests over the front
// end and in a battle, the notice's lines, log and time, and a file dropped
// on the window installed as a mod or refused.
#include "app/play/notice.h"

#include <gtest/gtest.h>

#include <string>

#include <dirent.h>

#include "app/console/console.h"
#include "app/engine/engine_app.h"
#include "app/engine_run.h"
#include "app/play/play.h"
#include "extract/mods.h"
#include "gfx/gfx.h"
#include "script/mod_settings.h"
#include "support/child.h"
#include "support/temp_dir.h"
#include "util/dirs.h"
#include "util/log.h"

namespace {

struct ConsolePump : testing::Test {
    velk_app app{};
    void SetUp() override
    {
        velk_console_init(&g_con);
        g_play.front_end = 0;
    }
    void TearDown() override
    {
        velk_console_init(&g_con);
        g_play.front_end = 0;
    }
};

// The log's lines written while `fn` runs.
template <class F> std::string logged(const velk_temp_dir &dir, F fn)
{
    const std::string path = dir.file("log.txt");
    velk_log_to_file(path.c_str());
    fn();
    velk_log_to_file(nullptr);
    return velk_test_read(path);
}

} // namespace

// A pause asked for over the front end is let go (a resume is not); steps
// run only outside it, as many as asked (not added to those left).
TEST_F(ConsolePump, PauseAndStepRequests)
{
    const struct {
        const char *what;
        int front_end, paused, steps, pause_request, step_request;
        int paused_after, steps_after;
    } rows[] = {
        {"pause in a battle", 0, 0, 0, 1, 0, 1, 0},
        {"pause over the front end is ignored", 1, 0, 0, 1, 0, 0, 0},
        {"resume over the front end", 1, 1, 0, 0, 0, 0, 0},
        {"resume in a battle", 0, 1, 0, 0, 0, 0, 0},
        {"steps in a battle unpause", 0, 1, 0, -1, 3, 0, 3},
        {"steps replace those left", 0, 0, 5, -1, 2, 0, 2},
        {"steps over the front end are dropped", 1, 1, 0, -1, 4, 1, 0},
        {"nothing asked", 0, 1, 2, -1, 0, 1, 2},
    };
    for (const auto &r : rows) {
        g_play.front_end = static_cast<std::uint8_t>(r.front_end);
        app.paused = static_cast<std::uint8_t>(r.paused);
        app.steps = r.steps;
        g_con.pause_request = r.pause_request;
        g_con.step_request = r.step_request;
        velk_app_pace_console(&app);
        EXPECT_EQ(app.paused, r.paused_after) << r.what;
        EXPECT_EQ(app.steps, r.steps_after) << r.what;
        EXPECT_EQ(g_con.pause_request, -1) << r.what;
        EXPECT_EQ(g_con.step_request, 0) << r.what;
    }
}

TEST(Notice, LinesLogAndTime)
{
    velk_temp_dir dir;
    std::string log = logged(dir, [] { velk_notice_set_at("ONLY", nullptr, "", 1000); });
    EXPECT_NE(log.find("notice: ONLY\n"), std::string::npos) << log;
    EXPECT_STREQ(g_play.notice.lines[0], "ONLY");
    EXPECT_STREQ(g_play.notice.lines[1], "");
    EXPECT_TRUE(velk_notice_shown(1000 + VELK_NOTICE_US - 1));
    EXPECT_FALSE(velk_notice_shown(1000 + VELK_NOTICE_US));

    const std::string longer(90, 'x');
    log = logged(dir, [&] { velk_notice_set_at("A", "B", longer.c_str(), 0); });
    EXPECT_NE(log.find("notice: A / B / " + std::string(71, 'x') + "\n"), std::string::npos) << log;
    EXPECT_EQ(std::string(g_play.notice.lines[2]), std::string(71, 'x'));
    log = logged(dir, [] { velk_notice_set_at("A", nullptr, "C", 0); });
    EXPECT_NE(log.find("notice: A / C\n"), std::string::npos) << log;
}

// A folder with a mod.vdat installs (the console told, the notice naming it,
// with the round's line only outside the front end); a file that is no mod
// gets the three-line refusal and installs nothing.
TEST(Notice, DroppedModInstalledOrRefused)
{
    velk_temp_dir dir;
    const std::string mod = dir.file("drop/neon"), mods = dir.file("mods");
    const std::string vdat = "[mod]\nname = Neon\nauthor = Ann\nlicense = CC0\n";
    ASSERT_TRUE(velk_write_file((mod + "/mod.vdat").c_str(), vdat.data(), vdat.size(), 1));
    ASSERT_TRUE(velk_make_dirs(mods.c_str()));
    velk_console_init(&g_con);
    for (int front_end : {0, 1}) {
        g_con.mods_installed = 0;
        std::string log;
        int ok = 0;
        log = logged(dir, [&] { ok = velk_notice_install_dropped(mod.c_str(), mods.c_str(), front_end); });
        ASSERT_EQ(ok, 1) << log;
        EXPECT_EQ(g_con.mods_installed, 1);
        EXPECT_STREQ(g_play.notice.lines[0], "MOD INSTALLED");
        EXPECT_STREQ(g_play.notice.lines[1], "neon.zip");
        EXPECT_STREQ(g_play.notice.lines[2], front_end ? "" : "IT LOADS AFTER THIS ROUND");
        EXPECT_NE(log.find("mods: installed neon.zip into " + mods), std::string::npos) << log;
        EXPECT_FALSE(velk_test_read(mods + "/neon.zip").empty());
    }

    g_con.mods_installed = 0;
    const std::string junk = dir.file("song.mp3");
    ASSERT_TRUE(velk_write_file(junk.c_str(), "ID3", 3, 1));
    const std::string log = logged(dir, [&] { EXPECT_EQ(velk_notice_install_dropped(junk.c_str(), mods.c_str(), 0), 0); });
    EXPECT_EQ(g_con.mods_installed, 0);
    EXPECT_STREQ(g_play.notice.lines[0], "NOT INSTALLED");
    EXPECT_STREQ(g_play.notice.lines[1], "THE FILE IS NOT A MOD");
    EXPECT_STREQ(g_play.notice.lines[2], "(A FOLDER OR A .ZIP WITH A MOD.VDAT)");
    EXPECT_NE(log.find("mods: "), std::string::npos) << log;
    EXPECT_NE(log.find("notice: NOT INSTALLED / THE FILE IS NOT A MOD / (A FOLDER OR A .ZIP WITH A MOD.VDAT)"),
              std::string::npos)
        << log;
}

// The front end's "not available yet" line: written in its colour while the
// countdown runs down by the ticks given, nothing once it has run out.
TEST(Notice, NotAvailableCountsDown)
{
    velk_gfx *gfx = velk_gfx_create(512, 256);
    ASSERT_NE(gfx, nullptr);
    std::int32_t countdown = VELK_NOT_AVAILABLE_TICKS;
    struct step {
        int ticks, wrote, left;
    };
    const step steps[] = {{30, 1, 70}, {0, 1, 70}, {69, 1, 1}, {5, 1, -4}, {1, 0, -4}};
    for (const step &s : steps) {
        velk_gfx_begin(gfx, 0);
        velk_gfx_flat_begin(gfx);
        EXPECT_EQ(velk_notice_not_available(gfx, &countdown, s.ticks), s.wrote) << s.ticks;
        velk_gfx_end(gfx);
        EXPECT_EQ(countdown, s.left);
        const std::uint32_t *px = velk_gfx_pixels(gfx);
        int lit = 0;
        for (int i = 0; i < velk_gfx_pixel_width(gfx) * velk_gfx_pixel_height(gfx); i++)
            lit += (px[i] & 0xFFFFFF) == 0x00A0FF;
        if (s.wrote)
            EXPECT_GT(lit, 50) << s.ticks;
        else
            EXPECT_EQ(lit, 0);
    }
    velk_gfx_destroy(gfx);
}

// A mod installed while running: the mod settings changed so far are saved,
// and the new mod's settings load with the others.
TEST_F(ConsolePump, InstalledModSavesAndReloadsTheModSettings)
{
    velk_test_in_child([this] {
        velk_temp_dir home;
        const std::string mods = home.file("mods");
        setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
        setenv("VELK_MODS", mods.c_str(), 1);
        const auto put = [&](const std::string &mod, const std::string &name) {
            const std::string vdat = "[mod]\nname = " + name + "\n";
            const std::string settings = "[setting]\nname = speed\nlabel = \"Speed\"\nrange = 0 10 1\ndefault = 2\n";
            ASSERT_TRUE(velk_write_file((mods + "/" + mod + "/mod.vdat").c_str(), vdat.data(), vdat.size(), 1));
            ASSERT_TRUE(velk_write_file((mods + "/" + mod + "/data/settings.vdat").c_str(), settings.data(),
                                        settings.size(), 1));
        };
        put("old", "Old");
        velk_modfiles_reset();
        velk_modsettings_reset();
        ASSERT_EQ(velk_modsetting_set("old.speed", 7), 1);
        ASSERT_EQ(velk_modsetting("stagey.speed"), nullptr);

        put("stagey", "Stagey");
        g_con.mods_installed = 1;
        g_play.front_end = 1;
        g_play.fe.screen = VELK_FE_TITLE;
        velk_app_pace_console(&app);
        EXPECT_EQ(g_con.mods_installed, 0);
        const velk_modsetting_rec *fresh = velk_modsetting("stagey.speed");
        ASSERT_NE(fresh, nullptr) << "the new mod's setting";
        EXPECT_EQ(fresh->value, 2);
        ASSERT_NE(velk_modsetting("old.speed"), nullptr);
        EXPECT_EQ(velk_modsetting("old.speed")->value, 7) << "read back from the saved file";
        EXPECT_NE(velk_test_read(velk_config_path("mod_settings.txt")).find("old.speed 7"), std::string::npos);
    });
}

// A mod installed from the console over the title loads at once; as it
// changes play (a custom stage script), the run goes over to slots of the
// modded content's own, saved in a folder of their own.
TEST_F(ConsolePump, InstalledModLoadsWithSlotsOfItsOwn)
{
    velk_test_in_child([] {
        velk_temp_dir home, drop;
        const std::string mod = drop.file("stagey");
        const std::string vdat = "[mod]\nname = Stagey\nauthor = Ann\nlicense = CC0\n";
        const std::string lua = "-- a custom stage script that defines nothing yet\nreturn {}\n";
        ASSERT_TRUE(velk_write_file((mod + "/mod.vdat").c_str(), vdat.data(), vdat.size(), 1));
        ASSERT_TRUE(velk_write_file((mod + "/custom_stages.lua").c_str(), lua.data(), lua.size(), 1));
        const std::string script = R"(
for i = 1, 300 do
  if state().screen == 'title' then break end
  wait()
end
expect(state().screen == 'title', 'the title shows')
console('mod install )" + mod + R"(')
for i = 1, 30 do wait() end
quit()
)";
        std::string out, log;
        ASSERT_EQ(run_script(home, script, {"--frames", "2000", "--speed", "max"}, &out, &log), 0) << out << log;
        EXPECT_NE(log.find("mods: content loaded again"), std::string::npos) << log;
        EXPECT_NE(log.find("slots: the content's own (modded)"), std::string::npos) << log;
        // The modded content's slots: a folder of their own under the
        // slots' folder, holding the slot taken.
        DIR *d = opendir((std::string(velk_config_dir()) + "content").c_str());
        ASSERT_NE(d, nullptr) << velk_config_dir();
        int keys = 0;
        std::string key;
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') {
                keys++;
                key = e->d_name;
            }
        closedir(d);
        EXPECT_EQ(keys, 1);
        EXPECT_EQ(key.size(), 16u) << key;
        EXPECT_EQ(velk_test_read(std::string(velk_config_dir()) + "content/" + key + "/last"), "0\n");
    });
}

// Every console line says what it did, and a script learns it: the battle's
// commands work from the first frame state() shows the battle, state reports
// the tier in force, a word a command has no use for and a line longer than
// the console takes are refused (the length said), and once the round is
// over `end` is refused and the scores stand.
TEST_F(ConsolePump, EveryLineSaysWhatItDid)
{
    velk_test_in_child([] {
        velk_temp_dir home;
        const std::string script = R"(
expect(wait_until(function(s) return s.screen == 'battle' end, 3000), 'the battle')
local ok, reply = console('state')
expect(ok and reply:find('^stage '), 'state on the first battle frame: ' .. tostring(reply))
expect(console('tier 2'), 'tier 2')
ok, reply = console('state')
expect(reply:find('tier 2 %(forced%)'), 'the tier in force: ' .. reply)
expect(console('tier off'), 'tier off')
for _, line in ipairs({'prof sideways', 'help sideways', 'state now', 'hud on off', string.rep('x', 256)}) do
  ok, reply = console(line)
  expect(ok == false and reply:find('^error: '), line:sub(1, 20) .. ': ' .. tostring(reply))
end
expect(select(2, console(string.rep('x', 256))):find('256 characters'), 'the length said')
expect(console('end win'), 'end win')
expect(wait_until(function(s) return s.battle and s.battle.phase >= 2 end, 3000), 'the result')
local function scores(text) return text:match('P1 [^\n]*score (%-?%d+)'), text:match('P2 [^\n]*score (%-?%d+)') end
local a1, a2 = scores(select(2, console('state')))
ok, reply = console('end lose')
expect(ok == false and reply:find('the round is over'), 'end after the round: ' .. tostring(reply))
wait(2)
local b1, b2 = scores(select(2, console('state')))
expect(a1 == b1 and a2 == b2, 'the scores stand: ' .. tostring(a1) .. '/' .. tostring(a2) .. ' then ' ..
       tostring(b1) .. '/' .. tostring(b2))
quit()
)";
        std::string out, log;
        EXPECT_EQ(run_script(home, script, {"--battle", "--single", "--frames", "6000", "--speed", "max"}, &out, &log),
                  0)
            << out << log;
        EXPECT_EQ(out.find("auto: FAIL"), std::string::npos) << out << log;
    });
}
