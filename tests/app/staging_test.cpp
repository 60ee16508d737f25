// Staged settings: which changes apply at once and which go on trial, keep,
// revert and discard, and what a save writes while a trial is open.
#include "app/options/staging.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/options/display_choices.h"
#include "app/options/settings.h"
#include "app/options/settings_file.h"
#include "support/temp_dir.h"

namespace {

// The 3 passed with this array in SetUp is its length, so a mode added here needs that number
// raised too. The sizes the tests use, 1280 x 720 at the start and 1920 x 1080 as the change, are
// both in the list.
const velk_display_mode MODES[] = {{1280, 720, 60}, {1920, 1080, 60}, {2560, 1440, 60}};

// Each test gets a fresh live record and a zeroed staging record. SetUp does not open the staging,
// so a test can first put live into the state it wants as the baseline.
struct staging_test : testing::Test {
    velk_settings *live = nullptr;
    velk_staging st{};
    void SetUp() override
    {
        live = velk_settings_create();
        velk_settings_set_display_modes(live, MODES, 3, 2560, 1440);
        velk_settings_set_window_size(live, 1280, 720);
    }
    void TearDown() override
    {
        // The staging record keeps a pointer to live, so it is released while live still exists.
        // This may be a second release, as the discard test has already done one.
        velk_staging_release(&st);
        velk_settings_destroy(live);
    }
};

} // namespace

TEST_F(staging_test, SafeChangesApplyAtOnceAndTheRestGoOnTrial)
{
    struct change_case {
        const char *what;
        int start_type; // window type before the change
        std::function<void(velk_settings *)> change;
        // What velk_staging_apply must return: 1 when the change goes on trial, 0 when it is final
        // at once.
        int trial;
    };
    // Window size and display aspect need a trial only in fullscreen (type 2), so each appears
    // with both start types. A renderer change needs one in either, as does a switch of window
    // type in either direction.
    const change_case cases[] = {
        {"window size, windowed", 0, [](velk_settings *s) { velk_settings_set_window_size(s, 1920, 1080); }, 0},
        {"window size, fullscreen", 2, [](velk_settings *s) { velk_settings_set_window_size(s, 1920, 1080); }, 1},
        {"display aspect, fullscreen", 2, [](velk_settings *s) { velk_settings_set_display_aspect(s, 2); }, 1},
        {"display aspect, windowed", 0, [](velk_settings *s) { velk_settings_set_display_aspect(s, 2); }, 0},
        {"renderer, windowed", 0, [](velk_settings *s) { velk_settings_set_renderer(s, 0); }, 1},
        {"renderer, fullscreen", 2, [](velk_settings *s) { velk_settings_set_renderer(s, 0); }, 1},
        {"into fullscreen", 0, [](velk_settings *s) { velk_settings_set_window_type(s, 2); }, 1},
        {"out of fullscreen", 2, [](velk_settings *s) { velk_settings_set_window_type(s, 0); }, 1},
        {"dithering, fullscreen", 2, [](velk_settings *s) { velk_settings_set_dither(s, 1); }, 0},
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the staging is opened, so that the start type belongs to the baseline and
        // does not count as a pending change.
        velk_settings_set_window_type(live, c.start_type);
        velk_settings *staged = velk_staging_open(&st, live);
        ASSERT_NE(staged, nullptr);
        EXPECT_EQ(velk_staging_pending(&st), 0);
        c.change(staged);
        EXPECT_EQ(velk_staging_pending(&st), 1);
        // Taken before the apply, while live still has its old values; a clone made afterwards
        // would hold the changed ones and the revert checks would compare against the wrong state.
        velk_settings *before = velk_settings_clone(live);
        EXPECT_EQ(velk_staging_apply(&st), c.trial);
        EXPECT_TRUE(velk_settings_system_equal(live, staged)); // applied either way
        if (c.trial) {
            // Pending still: the baseline holds the old values until kept.
            EXPECT_NE(st.backup, nullptr);
            EXPECT_EQ(velk_staging_pending(&st), 1);
            velk_staging_revert(&st);
            EXPECT_EQ(st.backup, nullptr);
            // A revert has to bring all three records back together, or a later apply would start
            // from a mix of old and new values.
            EXPECT_TRUE(velk_settings_system_equal(live, before));
            EXPECT_TRUE(velk_settings_system_equal(st.staged, before));
            EXPECT_TRUE(velk_settings_system_equal(st.baseline, before));
            EXPECT_FALSE(velk_settings_held(live));
        } else {
            EXPECT_EQ(st.backup, nullptr);
            EXPECT_EQ(velk_staging_pending(&st), 0);
        }
        // A change applied at once is still in live here. Without this, the first case's 1920 x
        // 1080 would stay, and the second case, setting the same size, would find nothing pending.
        velk_settings_copy_system(live, before); // the next case starts afresh
        velk_settings_destroy(before);
    }
}

TEST_F(staging_test, KeepMakesATrialFinalAndASaveDuringItWritesTheOldValues)
{
    velk_temp_dir dir;
    const std::string path = dir.file("settings.txt");
    velk_settings *staged = velk_staging_open(&st, live);
    velk_settings_set_renderer(staged, 0);
    ASSERT_EQ(velk_staging_apply(&st), 1);
    EXPECT_EQ(velk_settings_renderer(live), 0);
    // What a save would write during the trial is the record from before it.
    velk_settings *view = velk_settings_saved_view(live);
    ASSERT_NE(view, nullptr);
    // 3 is the renderer a fresh record starts with, while live already reads 0.
    EXPECT_EQ(velk_settings_renderer(view), 3);
    velk_settings_destroy(view);

    velk_staging_keep(&st);
    EXPECT_EQ(st.backup, nullptr);
    EXPECT_FALSE(velk_settings_held(live));
    EXPECT_EQ(velk_staging_pending(&st), 0);
    EXPECT_EQ(velk_settings_renderer(st.baseline), 0);
    ASSERT_EQ(velk_settings_save(live, path.c_str()), 1);
    // A new record starts at renderer 3, so reading 0 after the load proves that the value came
    // from the file.
    velk_settings *back = velk_settings_create();
    velk_settings_load(back, path.c_str());
    EXPECT_EQ(velk_settings_renderer(back), 0);
    velk_settings_destroy(back);
}

TEST_F(staging_test, DiscardPutsTheBaselineBackAndClosedRecordsAreHarmless)
{
    // Zeroed and never opened: every call must cope with its null pointers, and pending and apply
    // report 0.
    velk_staging closed{};
    velk_staging_release(&closed);
    EXPECT_EQ(velk_staging_pending(&closed), 0);
    EXPECT_EQ(velk_staging_apply(&closed), 0);
    velk_staging_keep(&closed);
    velk_staging_revert(&closed);
    velk_staging_discard(&closed);

    velk_settings *staged = velk_staging_open(&st, live);
    velk_settings_set_window_type(staged, 2);
    ASSERT_EQ(velk_staging_apply(&st), 1);
    // Discarding in the middle of a trial also undoes what was applied: the window type goes from
    // 0 to 2 and back to 0.
    velk_staging_discard(&st);
    EXPECT_EQ(velk_settings_window_type(live), 0);
    velk_staging_release(&st);
    EXPECT_FALSE(velk_settings_held(live));
    EXPECT_EQ(st.staged, nullptr);
    EXPECT_EQ(st.live, nullptr);
}

// A game drawing in software though its settings name Vulkan (VELK_RENDERER
// or a command-line choice): a renderer trial that is not kept goes back to
// software, the renderer on screen, not to the settings' Vulkan.
TEST_F(staging_test, RevertedRendererTrialReturnsToTheRendererOnScreen)
{
    ASSERT_EQ(velk_settings_renderer(live), 3);
    velk_settings_set_active_renderer(live, 0);
    velk_settings *staged = velk_staging_open(&st, live);
    // 2 differs from both the settings' 3 and the active 0, so the last check can tell a return to
    // the screen's renderer from a return to the settings' one or from no revert.
    velk_settings_set_renderer(staged, 2);
    ASSERT_EQ(velk_staging_apply(&st), 1);
    EXPECT_EQ(velk_settings_renderer(live), 2);
    velk_staging_revert(&st);
    EXPECT_EQ(velk_settings_renderer(live), 0);
}
