// The event pump on events pushed through SDL's own queue: key codes and the
// two key bitmaps, shortcuts, the line editor's keys, text, the pointer in
// frame pixels, clicks that only focus the window, touches, the touch
// simulation, dropped files, quitting and the background.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "screen.h"

namespace {

TEST(PlatformKeys, CodeTable)
{
    const struct {
        SDL_Keycode sym;
        SDL_Scancode sc;
        int code;
    } cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 97},           {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 13}, {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        {SDLK_F1, SDL_SCANCODE_F1, 186},        {SDLK_F12, SDL_SCANCODE_F12, 197},
        {SDLK_UP, SDL_SCANCODE_UP, 210},        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 207},
        {SDLK_KP_1, SDL_SCANCODE_KP_1, 217},    {SDLK_KP_0, SDL_SCANCODE_KP_0, 226},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 248},  {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 253},
        {SDLK_RGUI, SDL_SCANCODE_RGUI, 255},    {SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, -1},
        // A layout's letter outside ASCII still has its key's scan code.
        {0xFC, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET | 0x80},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velk_platform_key_code(c.sym, c.sc), c.code) << c.sym;
}

TEST(PlatformKeys, SwitchRule)
{
    const struct {
        const char *value;
        int on;
    } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"0x", 1}, {"00", 1}, {"yes", 1}, {"no", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(velk_platform_env_on(c.value), c.on) << (c.value ? c.value : "(unset)");
}

class PlatformEvents : public velk_window_fixture {
protected:
    void SetUp() override
    {
        velk_window_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Let the window's own first events (shown, focus) pass, then
        // measure the picture: 320 x 240 points, the frame scaled twice.
        // From here on only the pushed window events count: the real ones
        // follow the other tests' windows.
        for (int i = 0; i < 3; i++) {
            velk_platform_present_vk(&p, nullptr);
            SDL_Delay(10);
        }
        SDL_EventState(SDL_WINDOWEVENT, SDL_IGNORE);
        velk_platform_present_vk(&p, nullptr);
        p.unfocused = 0;
        p.focus_time_us = 0;
        p.in_background = 0;
    }

    Uint32 id() const { return SDL_GetWindowID(p.window); }

    void key(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod = 0, int repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id();
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = static_cast<Uint8>(repeat);
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void button(Uint32 type, int b, int x, int y, Uint32 which = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id();
        e.button.which = which;
        e.button.button = static_cast<Uint8>(b);
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void motion(int x, int y, int dx, int dy)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id();
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    void finger(Uint32 type, SDL_FingerID f, float x, float y)
    {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 7;
        e.tfinger.fingerId = f;
        e.tfinger.x = x;
        e.tfinger.y = y;
        e.tfinger.windowID = id();
        SDL_PushEvent(&e);
    }
    void window(SDL_WindowEventID what)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id();
        e.window.event = static_cast<Uint8>(what);
        SDL_PushEvent(&e);
    }
    void text(const char *s)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id();
        snprintf(e.text.text, sizeof e.text.text, "%s", s);
        SDL_PushEvent(&e);
    }
    bool pressed(int code) const { return velk_key_bits_test(&p.keys_pressed, code); }
    bool held(int code) const { return velk_key_bits_test(&p.keys_held, code); }
};

TEST_F(PlatformEvents, KeysPressedOnceHeldThroughout)
{
    ASSERT_EQ(p.picture_w, 320);
    key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    EXPECT_EQ(velk_platform_input_pending(), 1);
    pump();
    EXPECT_TRUE(pressed(97));
    EXPECT_TRUE(held(97));
    EXPECT_EQ(p.activity, 1);
    key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, 0, 1); // the key repeats
    pump();
    EXPECT_FALSE(pressed(97));
    EXPECT_TRUE(held(97));
    pump();
    EXPECT_FALSE(pressed(97));
    EXPECT_TRUE(held(97));
    EXPECT_EQ(p.activity, 0);
    key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    pump();
    EXPECT_FALSE(held(97));

    // F1, keypad 0, right shift.
    key(SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1);
    key(SDL_KEYDOWN, SDLK_KP_0, SDL_SCANCODE_KP_0);
    key(SDL_KEYDOWN, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT);
    pump();
    EXPECT_TRUE(pressed(186));
    EXPECT_TRUE(pressed(226));
    EXPECT_TRUE(pressed(253));

    // Losing focus forgets the held keys: their release goes elsewhere.
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    pump();
    EXPECT_FALSE(held(186));
    EXPECT_EQ(p.unfocused, 1);
    EXPECT_EQ(p.in_background, 1);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump();
    EXPECT_EQ(p.unfocused, 0);
    EXPECT_EQ(p.in_background, 0);
}

TEST_F(PlatformEvents, ShortcutsAndEditingKeys)
{
    key(SDL_KEYDOWN, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
    pump();
    EXPECT_TRUE(pressed(248)); // the modifier itself is a key
    EXPECT_FALSE(pressed(97));  // Ctrl+A is not
    key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
    pump();
    EXPECT_EQ(p.fullscreen_request, 1);
    EXPECT_FALSE(pressed(13));
    EXPECT_EQ(p.quit, 0);
    key(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT | KMOD_LCTRL); // not Alt alone
    pump();
    EXPECT_EQ(p.quit, 0);
    key(SDL_KEYDOWN, SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT);
    pump();
    EXPECT_EQ(velk_platform_quit(&p), 1);

    // SDL2's back key is scan code 270.
    key(SDL_KEYDOWN, SDLK_AC_BACK, SDL_SCANCODE_AC_BACK);
    pump();
    EXPECT_EQ(p.back_pressed, 1);
    pump();
    EXPECT_EQ(p.back_pressed, 0);

    key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 1);
    key(SDL_KEYDOWN, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, 1);
    key(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB, 0, 1); // a repeated tab completes nothing
    pump();
    EXPECT_EQ(p.edit_keys, 0x1 | 0x10);
    key(SDL_KEYDOWN, SDLK_TAB, SDL_SCANCODE_TAB);
    key(SDL_KEYDOWN, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE);
    pump();
    EXPECT_EQ(p.edit_keys, 0x20);
    EXPECT_EQ(p.console_key, 1);
    key(SDL_KEYDOWN, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, KMOD_LCTRL);
    pump();
    EXPECT_EQ(p.console_key, 0);
}

TEST_F(PlatformEvents, TextKeepsWholeCharacters)
{
    // 15 two-byte characters an event, 200 bytes and more in one frame.
    std::string chunk;
    for (int i = 0; i < 15; i++)
        chunk += "\xC3\xA9";
    for (int i = 0; i < 7; i++)
        text(chunk.c_str());
    pump();
    std::string got = p.text;
    EXPECT_EQ(got.size(), 126u);
    EXPECT_EQ(got.size() % 2, 0u);
    EXPECT_EQ(got.substr(0, 30), chunk);
    EXPECT_EQ(static_cast<unsigned char>(got.back()), 0xA9);
    pump();
    EXPECT_EQ(p.text[0], 0);
}

TEST_F(PlatformEvents, PointerClicksAndTheFocusClick)
{
    motion(100, 50, 3, 0);
    pump();
    EXPECT_EQ(p.pointer_moved, 1);
    EXPECT_EQ(p.pointer_x, 50);
    EXPECT_EQ(p.pointer_y, 25);
    EXPECT_EQ(p.pointer_inside, 1);

    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 200, 100);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 200, 100);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 200, 100);
    pump();
    EXPECT_TRUE(pressed(257));
    EXPECT_TRUE(pressed(258));
    EXPECT_TRUE(pressed(259));
    EXPECT_EQ(p.mouse_clicks, 2 | 4);
    EXPECT_EQ(p.pointer_x, 100);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 200, 100);
    pump();
    EXPECT_FALSE(held(257));
    EXPECT_TRUE(held(258));
    EXPECT_EQ(p.mouse_releases, 2);

    // A click that only brings the window to the front does nothing, its
    // release neither. (SDL's own button state never holds pushed presses,
    // so press and release come in one pump here.)
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump();
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 10);
    pump();
    EXPECT_FALSE(pressed(256));
    EXPECT_EQ(p.mouse_clicks, 0);
    EXPECT_EQ(p.mouse_releases, 0);
    EXPECT_EQ(p.mouse_swallowed, 0);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10);
    pump();
    EXPECT_EQ(p.mouse_clicks, 0);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump();
    p.focus_time_us = 0; // much later
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10);
    pump();
    EXPECT_TRUE(pressed(256));
    EXPECT_EQ(p.mouse_clicks, 1);

    // Clicks made from touches are no keys.
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10, SDL_TOUCH_MOUSEID);
    pump();
    EXPECT_FALSE(pressed(257));
    EXPECT_EQ(p.pointer_is_touch, 1);
    EXPECT_EQ(p.mouse_clicks, 2);

    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 2;
    SDL_PushEvent(&w);
    w.wheel.y = 1;
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&w);
    pump();
    EXPECT_EQ(p.wheel, 1);

    // Letterboxed: the bars lie outside the picture.
    velk_platform_set_window(&p, 160, 100, 0, 0, 0, 0);
    velk_platform_present_vk(&p, nullptr);
    motion(10, 10, 1, 1);
    pump();
    EXPECT_EQ(p.pointer_inside, 0);
    motion(10, 30, 1, 1);
    pump();
    EXPECT_EQ(p.pointer_inside, 1);
    EXPECT_EQ(p.pointer_y, 5);

    // A hidden pointer wakes after 32 pixels of motion; motion that is only
    // stale is dropped.
    velk_platform_pointer_idle(&p);
    motion(40, 40, 10, 10);
    pump();
    EXPECT_EQ(p.pointer_moved, 0);
    motion(60, 60, 6, 6);
    pump();
    EXPECT_EQ(p.pointer_idle, 0);
    EXPECT_EQ(p.pointer_moved, 1);
    motion(61, 60, 1, 0);
    velk_platform_drop_motion();
    pump();
    EXPECT_EQ(p.pointer_moved, 0);
}

TEST_F(PlatformEvents, Touches)
{
    finger(SDL_FINGERDOWN, 5, 0.25f, 0.5f);
    pump();
    ASSERT_EQ(p.touch_count, 1);
    EXPECT_EQ(p.touches[0].x, 40);
    EXPECT_EQ(p.touches[0].y, 60);
    EXPECT_EQ(p.touches[0].is_new, 1);
    EXPECT_EQ(p.touch_began, 1);
    finger(SDL_FINGERMOTION, 5, 0.5f, 0.5f);
    finger(SDL_FINGERMOTION, 6, 0.5f, 0.5f); // never went down: ignored
    pump();
    ASSERT_EQ(p.touch_count, 1);
    EXPECT_EQ(p.touches[0].x, 80);
    EXPECT_EQ(p.touches[0].is_new, 0);
    for (int f = 10; f < 20; f++)
        finger(SDL_FINGERDOWN, f, 0.1f, 0.1f);
    pump();
    EXPECT_EQ(p.touch_count, 10); // an eleventh finger is ignored
    finger(SDL_FINGERUP, 5, 0.5f, 0.5f);
    pump();
    EXPECT_EQ(p.touch_count, 10);
    EXPECT_EQ(p.touches[0].lifted, 1);
    EXPECT_EQ(p.touches[0].down, 0);
    pump();
    EXPECT_EQ(p.touch_count, 9);
    EXPECT_EQ(p.touches[0].id, 10u);

    // An automation touch reaches the same frame pixel as pointer and finger.
    velk_platform_inject_mouse(&p, 1, 40, 30);
    pump();
    EXPECT_EQ(p.pointer_x, 40);
    EXPECT_EQ(p.pointer_y, 30);
    EXPECT_EQ(p.mouse_clicks, 1);
    EXPECT_EQ(p.mouse_down, 1) << "the finger holds the button";
    EXPECT_EQ(p.touches[9].id, 81u);
    EXPECT_EQ(p.touches[9].x, 40);
    EXPECT_EQ(p.touches[9].y, 30);
    velk_platform_inject_mouse(&p, 2, 40, 30);
    pump();
    EXPECT_EQ(p.mouse_releases, 1);
    EXPECT_EQ(p.mouse_down, 0);
    EXPECT_EQ(p.touches[9].lifted, 1);
}

// A finger holds the pointer from its press to the pump that lifts it: the
// resting mouse's motion and a focus change that come meanwhile (another
// window opening or closing over this one) neither move the point nor take
// it out of the window, so the lift lands where the finger was. Afterwards
// the mouse takes the pointer back.
TEST_F(PlatformEvents, AFingerKeepsThePointerFromTheRestingMouse)
{
    SDL_EventState(SDL_WINDOWEVENT, SDL_ENABLE); // the focus events pushed here
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40, 30, SDL_TOUCH_MOUSEID);
    motion(150, 90, 0, 0);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    pump();
    EXPECT_EQ(p.mouse_clicks, 1);
    EXPECT_EQ(p.pointer_x, 20);
    EXPECT_EQ(p.pointer_y, 15);
    EXPECT_EQ(p.pointer_inside, 1);
    // Lifted, with the mouse's motion and the focus in the same pump.
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 40, 30, SDL_TOUCH_MOUSEID);
    motion(150, 90, 0, 0);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    pump();
    EXPECT_EQ(p.mouse_releases, 1);
    EXPECT_EQ(p.mouse_down, 0);
    EXPECT_EQ(p.pointer_x, 20);
    EXPECT_EQ(p.pointer_inside, 1);
    // The finger gone, the mouse is the pointer again.
    SDL_EventState(SDL_WINDOWEVENT, SDL_IGNORE);
    p.unfocused = 0;
    motion(150, 90, 4, 0);
    pump();
    EXPECT_EQ(p.pointer_x, 75);
    EXPECT_EQ(p.pointer_y, 45);
    EXPECT_EQ(p.pointer_moved, 1);
}

// Without a window (a headless run) the automation's touches reach the
// record as they reach a window's of the frame's size: pointer, clicks, the
// held button and the finger, taken at the next pump; the mapping follows
// a new frame size. No SDL is opened for it.
TEST(PlatformWindowless, ScriptedTouchesReachPointerAndFinger)
{
    velk_platform p{};
    velk_platform_open_windowless(&p, 320, 240);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.picture_w, 320);
    EXPECT_EQ(p.picture_h, 240);
    EXPECT_EQ(p.drawable_w, 320);
    EXPECT_EQ(p.window_w, 320);

    struct step {
        int kind, x, y;
        int pointer_x, pointer_y, clicks, releases, down;
        int fingers, finger_x, finger_y, fresh, lifted;
    };
    const step steps[] = {
        {1, 40, 30, 40, 30, 1, 0, 1, 1, 40, 30, 1, 0},       // down
        {3, 100, 50, 100, 50, 0, 0, 1, 1, 100, 50, 0, 0},    // moved
        {2, 120, 60, 100, 50, 0, 1, 0, 1, 120, 60, 0, 1},    // lifted where it ends
        {0, 0, 0, 100, 50, 0, 0, 0, 0, 0, 0, 0, 0},          // gone next pump
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.kind);
        if (s.kind)
            velk_platform_inject_mouse(&p, s.kind, s.x, s.y);
        EXPECT_EQ(p.mouse_clicks | p.mouse_releases, 0) << "taken at the pump, not before";
        velk_platform_pump(&p);
        EXPECT_EQ(p.pointer_x, s.pointer_x);
        EXPECT_EQ(p.pointer_y, s.pointer_y);
        EXPECT_EQ(p.pointer_inside, 1);
        EXPECT_EQ(p.pointer_is_touch, 1);
        EXPECT_EQ(p.mouse_clicks, s.clicks);
        EXPECT_EQ(p.mouse_releases, s.releases);
        EXPECT_EQ(p.mouse_down, s.down);
        EXPECT_FALSE(velk_key_bits_test(&p.keys_held, VELK_KEY_MOUSE_L)) << "a finger presses no mouse key";
        ASSERT_EQ(p.touch_count, s.fingers);
        if (s.fingers) {
            EXPECT_EQ(p.touches[0].id, 81u);
            EXPECT_EQ(p.touches[0].x, s.finger_x);
            EXPECT_EQ(p.touches[0].y, s.finger_y);
            EXPECT_EQ(p.touches[0].is_new, s.fresh);
            EXPECT_EQ(p.touches[0].lifted, s.lifted);
            EXPECT_EQ(p.touch_began, s.fresh);
        }
        velk_platform_pump(&p);
        if (s.kind == 2) {
            EXPECT_EQ(p.touch_count, 0);
        }
        EXPECT_EQ(p.mouse_clicks | p.mouse_releases, 0) << "once only";
    }
    velk_platform_open_windowless(&p, 640, 480);
    velk_platform_inject_mouse(&p, 1, 600, 400);
    velk_platform_pump(&p);
    EXPECT_EQ(p.pointer_x, 600);
    EXPECT_EQ(p.pointer_y, 400);
    EXPECT_EQ(p.touches[0].x, 600);
    EXPECT_EQ(p.touches[0].y, 400);
    velk_platform_inject_mouse(&p, 2, 600, 400);
    velk_platform_pump(&p);
}

TEST_F(PlatformEvents, TouchSimulation)
{
    velk_platform_set_touch_sim(1);
    key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    text("a");
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 80, 120);
    pump();
    EXPECT_EQ(p.touch_sim, 1);
    EXPECT_EQ(p.touch_screen, 1);
    EXPECT_FALSE(pressed(97));
    EXPECT_FALSE(pressed(27));
    EXPECT_FALSE(pressed(256));
    EXPECT_EQ(p.text[0], 0);
    EXPECT_EQ(p.back_pressed, 1);
    ASSERT_EQ(p.touch_count, 1);
    EXPECT_EQ(p.touches[0].id, 81u);
    EXPECT_EQ(p.touches[0].x, 40);
    EXPECT_EQ(p.touches[0].y, 60);
    EXPECT_EQ(p.mouse_down, 1);
    EXPECT_EQ(p.mouse_clicks, 1);
    EXPECT_EQ(p.pointer_is_touch, 1);
    motion(160, 120, 80, 0);
    pump();
    EXPECT_EQ(p.touches[0].x, 80);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 160, 120);
    pump();
    EXPECT_EQ(p.touches[0].lifted, 1);
    EXPECT_EQ(p.mouse_down, 0);
    motion(100, 100, 5, 5); // no finger down: no touch
    pump();
    EXPECT_EQ(p.touch_count, 0);
    EXPECT_GT(velk_platform_input_latency(&p), velk_platform_video_latency(&p) - 1e-9);
    velk_platform_set_touch_sim(0);
}

TEST_F(PlatformEvents, DropsQuitAndTheBackground)
{
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup("/discs/my disc.cue");
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_DISPLAYEVENT;
    e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
    SDL_PushEvent(&e);
    pump();
    EXPECT_STREQ(p.dropped_file, "/discs/my disc.cue");
    EXPECT_EQ(p.display_changed, 1);

    // Sent to the background: the pump holds until the system brings the
    // program back, with the audio paused meanwhile and the clock restarted.
    velk_platform_wait_frame(&p);
    e = SDL_Event{};
    e.type = SDL_APP_DIDENTERBACKGROUND;
    SDL_PushEvent(&e);
    e.type = SDL_APP_DIDENTERFOREGROUND;
    SDL_PushEvent(&e);
    pump();
    EXPECT_EQ(p.in_background, 1);
    EXPECT_EQ(p.activity, 1);
    EXPECT_EQ(velk_platform_wait_frame(&p), 0); // a fresh tick count
    if (p.audio_stream) {
        EXPECT_EQ(SDL_GetAudioDeviceStatus(p.audio_stream), SDL_AUDIO_PLAYING);
    }
    key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    pump();
    EXPECT_EQ(p.in_background, 0);

    e = SDL_Event{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    pump();
    EXPECT_EQ(velk_platform_quit(&p), 1);
    pump();
    EXPECT_EQ(velk_platform_quit(&p), 1); // for good
}

} // namespace
