// The event pump: keys, text, the line editor's keys, the pointer in frame
// pixels, clicks, wheel, touches, pads, and the window's life.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/log.h"

namespace {

// -1 not decided, else 0 or 1.
int g_touch_sim = -1;
int g_cursor_shown = -1;

constexpr SDL_FingerID SIM_FINGER = 81;
// A click this soon after the window gained focus only focused it.
constexpr std::uint64_t FOCUS_CLICK_US = 150000;
constexpr float IDLE_WAKE = 32.0f;

// The automation's events for a record without a window: its next pump
// takes them, as a window's takes them from SDL's queue.
constexpr int QUEUE = 16;
SDL_Event g_queue[QUEUE];
int g_queued;

int mouse_bit(int button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    default:
        return 0;
    }
}

// SDL's mouse buttons 1..8 as key codes: left, right and middle are swapped
// into the order left, right, middle.
int mouse_key(int button)
{
    static const int order[5] = {0, 2, 1, 3, 4};
    if (button >= 1 && button <= 5)
        return VELK_KEY_MOUSE_L + order[button - 1];
    if (button >= 6 && button <= 8)
        return VELK_KEY_MOUSE_L + button - 1;
    return -1;
}

void window_points(const velk_platform *p, int *w, int *h)
{
    *w = *h = 0;
    if (p->window) {
        SDL_GetWindowSize(p->window, w, h);
    } else if (p->windowless) {
        *w = p->window_w;
        *h = p->window_h;
    }
}

// An event for the record's next pump.
void deliver(velk_platform *p, SDL_Event *e)
{
    if (!p->windowless)
        SDL_PushEvent(e);
    else if (g_queued < QUEUE)
        g_queue[g_queued++] = *e;
}

void place_pointer(velk_platform *p, float x, float y)
{
    if (p->picture_w <= 0 || p->picture_h <= 0) {
        p->pointer_inside = 0;
        return;
    }
    float fx = x * p->pixels_per_point_x - static_cast<float>(p->picture_x);
    float fy = y * p->pixels_per_point_y - static_cast<float>(p->picture_y);
    p->pointer_x = static_cast<int>(fx * static_cast<float>(p->frame_w) / static_cast<float>(p->picture_w));
    p->pointer_y = static_cast<int>(fy * static_cast<float>(p->frame_h) / static_cast<float>(p->picture_h));
    p->pointer_inside = fx >= 0 && fy >= 0 && p->pointer_x < p->frame_w && p->pointer_y < p->frame_h;
}

// A finger event (type SDL_FINGERDOWN, UP or MOTION) at normalised x, y.
void finger_event(velk_platform *p, Uint32 type, SDL_FingerID id, float nx, float ny)
{
    int i = 0;
    while (i < p->touch_count && p->touches[i].id != static_cast<std::uint64_t>(id))
        i++;
    if (i == p->touch_count) {
        if (type != SDL_FINGERDOWN || p->touch_count >= VELK_TOUCH_MAX)
            return;
        p->touches[i] = velk_touch{};
        p->touches[i].id = static_cast<std::uint64_t>(id);
        p->touch_count++;
    }
    velk_touch *t = &p->touches[i];
    if (p->picture_w > 0 && p->picture_h > 0) {
        int ww, wh;
        window_points(p, &ww, &wh);
        double fx = (nx * ww * p->pixels_per_point_x - p->picture_x) * p->frame_w / p->picture_w;
        double fy = (ny * wh * p->pixels_per_point_y - p->picture_y) * p->frame_h / p->picture_h;
        t->x = static_cast<int>(fx);
        t->y = static_cast<int>(fy);
    }
    if (type == SDL_FINGERUP) {
        t->down = 0;
        t->lifted = 1;
    } else if (type == SDL_FINGERDOWN) {
        t->down = 1;
        t->is_new = 1;
        p->touch_began = 1;
    }
}

// The simulated finger at window point x, y.
void sim_finger(velk_platform *p, Uint32 type, int x, int y)
{
    int ww, wh;
    window_points(p, &ww, &wh);
    float nx = ww > 0 ? static_cast<float>(x) / static_cast<float>(ww) : 0;
    float ny = wh > 0 ? static_cast<float>(y) / static_cast<float>(wh) : 0;
    finger_event(p, type, SIM_FINGER, nx, ny);
}

void set_background(velk_platform *p, int on, Uint32 event)
{
    if (on && !p->in_background)
        velk_log("window: %s (event 0x%x)", "background", event);
    else if (!on && p->in_background)
        velk_log("window: %s (event 0x%x)", "foreground", event);
    p->in_background = on ? 1 : 0;
}

Uint32 event_code(const SDL_Event *e)
{
    return e->type == SDL_WINDOWEVENT ? SDL_WINDOWEVENT + e->window.event : e->type;
}

// The program was sent to the background: hold here, audio paused, until
// the system brings it back.
void suspend(velk_platform *p)
{
    int paused_here = 0;
    if (velk_platform_audio_playing(p)) {
        velk_platform_set_audio_paused(p, 1);
        paused_here = 1;
    }
    while (!velk_platform_stop_signalled()) {
        SDL_Event ev;
        if (!SDL_WaitEventTimeout(&ev, 100))
            continue;
        if (ev.type == SDL_APP_WILLENTERFOREGROUND || ev.type == SDL_APP_DIDENTERFOREGROUND)
            break;
        if (ev.type == SDL_QUIT || ev.type == SDL_APP_TERMINATING) {
            p->quit = 1;
            break;
        }
    }
    if (paused_here)
        velk_platform_set_audio_paused(p, 0);
    velk_platform_reset_clock();
    p->in_background = 1;
    p->activity = 1;
}

void append_text(velk_platform *p, const char *in)
{
    std::size_t have = strlen(p->text);
    const std::size_t room = sizeof p->text - 1;
    if (have >= room)
        return;
    std::size_t n = strlen(in);
    if (have + n > room) {
        n = room - have;
        // Never cut inside a UTF-8 sequence: step back over continuation bytes.
        while (n > 0 && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80)
            n--;
    }
    memcpy(p->text + have, in, n);
    p->text[have + n] = 0;
}

void key_event(velk_platform *p, const SDL_KeyboardEvent *k)
{
    const bool down = k->type == SDL_KEYDOWN;
    const int sc = k->keysym.scancode;
    const Uint16 mod = k->keysym.mod;
    if (down && sc == SDL_SCANCODE_AC_BACK) {
        p->back_pressed = 1;
        return;
    }
    if (down) {
        if (sc == SDL_SCANCODE_BACKSPACE)
            p->edit_keys |= 0x1;
        else if (sc == SDL_SCANCODE_UP)
            p->edit_keys |= 0x2;
        else if (sc == SDL_SCANCODE_DOWN)
            p->edit_keys |= 0x4;
        else if (sc == SDL_SCANCODE_PAGEUP)
            p->edit_keys |= 0x8;
        else if (sc == SDL_SCANCODE_PAGEDOWN)
            p->edit_keys |= 0x10;
        else if (sc == SDL_SCANCODE_TAB && !k->repeat)
            p->edit_keys |= 0x20;
        if (sc == SDL_SCANCODE_GRAVE && !k->repeat && !(mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)))
            p->console_key = 1;
    }
    int code = velk_platform_key_code(k->keysym.sym, sc);
    bool modifier_key = sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI;
    if (down && (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) && !modifier_key) {
        // Shortcuts are not game keys.
        bool alt_only = (mod & KMOD_ALT) && !(mod & (KMOD_CTRL | KMOD_GUI));
        if (!k->repeat && alt_only) {
            if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)
                p->fullscreen_request = 1;
            else if (sc == SDL_SCANCODE_F4)
                p->quit = 1;
        }
        return;
    }
    if (code < 0)
        return;
    if (down) {
        velk_key_bits_set(&p->keys_held, code, true);
        if (!k->repeat)
            velk_key_bits_set(&p->keys_pressed, code, true);
    } else {
        velk_key_bits_set(&p->keys_held, code, false);
    }
}

void mouse_motion(velk_platform *p, const SDL_MouseMotionEvent *m)
{
    const bool real = m->which != SDL_TOUCH_MOUSEID;
    if (p->mouse_look && !p->unfocused && real) {
        p->look_dx += static_cast<float>(m->xrel);
        p->look_dy += static_cast<float>(m->yrel);
        return;
    }
    if (p->pointer_idle && real && !p->touch_sim) {
        p->idle_motion += static_cast<float>(std::abs(m->xrel) + std::abs(m->yrel));
        if (p->idle_motion < IDLE_WAKE) {
            p->pointer_inside = 0;
            return;
        }
        p->pointer_idle = 0;
    }
    place_pointer(p, static_cast<float>(m->x), static_cast<float>(m->y));
    if (p->await_mouse_move) {
        // After a reopen the new window reports the old pointer position:
        // wait until the mouse really moves.
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        if (static_cast<float>(gx) == p->await_x && static_cast<float>(gy) == p->await_y)
            return;
        p->await_mouse_move = 0;
    }
    p->pointer_moved = 1;
}

void mouse_button(velk_platform *p, const SDL_MouseButtonEvent *b)
{
    const bool down = b->type == SDL_MOUSEBUTTONDOWN;
    p->pointer_is_touch = b->which == SDL_TOUCH_MOUSEID ? 1 : p->touch_sim;
    if (b->which == SDL_TOUCH_MOUSEID && b->button == SDL_BUTTON_LEFT) {
        p->finger_mouse_down = down ? 1 : 0;
        if (!down)
            p->finger_lifted = 1;
    }
    int code = mouse_key(b->button);
    if (!p->pointer_is_touch && code >= 0) {
        velk_key_bits_set(&p->keys_held, code, down);
        if (down)
            velk_key_bits_set(&p->keys_pressed, code, true);
    }
    int bit = mouse_bit(b->button);
    if (down) {
        place_pointer(p, static_cast<float>(b->x), static_cast<float>(b->y));
        p->mouse_clicks |= bit;
    } else {
        p->mouse_releases |= bit;
    }
}

// A finger is down, or was lifted in this pump: the pointer is its point.
bool finger_holds(const velk_platform *p)
{
    return p->finger_mouse_down || p->finger_lifted;
}

void window_event(velk_platform *p, const SDL_Event *e)
{
    Uint32 code = event_code(e);
    switch (e->window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        p->unfocused = 0;
        p->focus_time_us = velk_platform_micros();
        set_background(p, 0, code);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        p->unfocused = 1;
        // A finger's point stays where the finger is (below).
        if (!finger_holds(p))
            p->pointer_inside = 0;
        set_background(p, 1, code);
        // Keys released while another window had focus never arrive.
        p->keys_held = velk_key_bits{};
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
        set_background(p, 0, code);
        break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        set_background(p, 1, code);
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        p->display_changed = 1;
        break;
    default:
        break;
    }
}

void pad_device(velk_platform *p, const SDL_Event *e)
{
    std::uint32_t instance;
    int kind;
    if (e->type == SDL_CONTROLLERDEVICEADDED) {
        // SDL2 names an added pad by its device index.
        instance = velk_pad_instance_of_joystick(SDL_JoystickGetDeviceInstanceID(e->cdevice.which));
        kind = VELK_PAD_ADDED;
    } else {
        instance = velk_pad_instance_of_joystick(e->cdevice.which);
        kind = e->type == SDL_CONTROLLERDEVICEREMOVED ? VELK_PAD_REMOVED : VELK_PAD_REMAPPED;
    }
    int removed_slot = kind == VELK_PAD_REMOVED ? velk_pad_slot_of(&p->pads, instance) : -1;
    if (!velk_pad_event(&p->pads, kind, instance))
        return;
    if (kind != VELK_PAD_REMOVED) {
        velk_platform_log_pad(&p->pads, velk_pad_slot_of(&p->pads, instance));
        return;
    }
    // The later pads moved down one slot: their words go with them, so that
    // a button held on one of them is not taken for a new press.
    for (int s = removed_slot; s + 1 < VELK_PAD_MAX; s++) {
        p->pad_words[s] = p->pad_words[s + 1];
        p->pad_previous[s] = p->pad_previous[s + 1];
    }
    p->pad_words[VELK_PAD_MAX - 1] = p->pad_previous[VELK_PAD_MAX - 1] = 0;
}

// One event; the pads' words of this pump gather in pad_seen.
void take_event(velk_platform *p, SDL_Event *e, std::uint32_t pad_seen[VELK_PAD_MAX], bool *pad_change)
{
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_QUIT:
        p->activity = 1;
        break;
    default:
        break;
    }
    if (e->type == SDL_QUIT || e->type == SDL_APP_TERMINATING) {
        p->quit = 1;
        return;
    }
    if (e->type == SDL_DROPFILE || e->type == SDL_DROPTEXT) {
        if (e->type == SDL_DROPFILE && e->drop.file && e->drop.file[0]) {
            snprintf(p->dropped_file, sizeof p->dropped_file, "%s", e->drop.file);
            p->activity = 1;
        }
        SDL_free(e->drop.file);
        return;
    }
    if (p->touch_sim) {
        // The mouse stands in for a finger: Escape is the back key, and the
        // keyboard and wheel are not there.
        switch (e->type) {
        case SDL_KEYDOWN:
            if (!e->key.repeat && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE)
                p->back_pressed = 1;
            return;
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEWHEEL:
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e->button.button != SDL_BUTTON_LEFT)
                return;
            bool down = e->type == SDL_MOUSEBUTTONDOWN;
            p->sim_finger_down = down ? 1 : 0;
            sim_finger(p, down ? SDL_FINGERDOWN : SDL_FINGERUP, e->button.x, e->button.y);
            p->activity = 1;
            break;
        }
        case SDL_MOUSEMOTION: {
            if (!p->sim_finger_down)
                return;
            sim_finger(p, SDL_FINGERMOTION, e->motion.x, e->motion.y);
            break;
        }
        default:
            break;
        }
    }
    switch (e->type) {
    case SDL_APP_DIDENTERBACKGROUND:
        suspend(p);
        return;
    case SDL_WINDOWEVENT:
        window_event(p, e);
        return;
    case SDL_DISPLAYEVENT:
        p->display_changed = 1;
        return;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        finger_event(p, e->type, e->tfinger.fingerId, e->tfinger.x, e->tfinger.y);
        p->activity = 1;
        return;
    default:
        break;
    }
    const bool real_mouse = (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP)
                                ? e->button.which != SDL_TOUCH_MOUSEID
                                : e->type == SDL_MOUSEMOTION && e->motion.which != SDL_TOUCH_MOUSEID;
    // A finger holds the pointer from its press to the end of the pump that
    // lifts it: the resting mouse's motion (the pointer crossing into the
    // window as another window over it closes) does not take the point from
    // under the finger, so a slider lands and a tap falls where the finger is.
    if (e->type == SDL_MOUSEMOTION && real_mouse && !p->touch_sim && finger_holds(p))
        return;
    if ((e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) && real_mouse && !p->touch_sim &&
        !p->mouse_look) {
        // The click that gives the window focus is not a click in the game.
        int bit = mouse_bit(e->button.button);
        if (e->type == SDL_MOUSEBUTTONDOWN && bit) {
            std::uint64_t now = velk_platform_micros();
            if (p->unfocused || (now >= p->focus_time_us && now - p->focus_time_us < FOCUS_CLICK_US))
                p->mouse_swallowed |= bit;
        }
        if (bit & p->mouse_swallowed) {
            if (e->type == SDL_MOUSEBUTTONUP)
                p->mouse_swallowed &= ~bit;
            return;
        }
    }
    if (p->unfocused) {
        if (e->type == SDL_MOUSEMOTION && real_mouse && !p->touch_sim) {
            p->pointer_inside = 0;
            return;
        }
        if (e->type == SDL_MOUSEWHEEL)
            return;
    }
    switch (e->type) {
    case SDL_MOUSEMOTION:
        mouse_motion(p, &e->motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (p->touch_sim) {
            // Under simulation the click is a finger: no key bits.
            p->pointer_is_touch = 1;
            if (e->type == SDL_MOUSEBUTTONDOWN) {
                place_pointer(p, static_cast<float>(e->button.x), static_cast<float>(e->button.y));
                p->mouse_clicks |= mouse_bit(e->button.button);
            } else {
                p->mouse_releases |= mouse_bit(e->button.button);
            }
        } else {
            mouse_button(p, &e->button);
        }
        if (e->type == SDL_MOUSEBUTTONDOWN)
            set_background(p, 0, e->type);
        break;
    case SDL_MOUSEWHEEL:
        p->wheel += e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
        pad_device(p, e);
        if (e->type != SDL_CONTROLLERDEVICEREMAPPED)
            *pad_change = true;
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
        *pad_change = true;
        break;
    case SDL_TEXTINPUT:
        append_text(p, e->text.text);
        set_background(p, 0, e->type);
        break;
    case SDL_CONTROLLERBUTTONDOWN: {
        int slot = velk_pad_slot_of(&p->pads, velk_pad_instance_of_joystick(e->cbutton.which));
        if (slot >= 0 && slot < VELK_PAD_MAX)
            pad_seen[slot] |= velk_pad_button_bit(e->cbutton.button);
        set_background(p, 0, e->type);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key_event(p, &e->key);
        if (e->type == SDL_KEYDOWN)
            set_background(p, 0, e->type);
        break;
    default:
        break;
    }
}

} // namespace

int velk_platform_key_code(std::int32_t sdl_key, int scancode)
{
    if (sdl_key >= 0 && sdl_key < 128)
        return sdl_key;
    if (scancode >= 1 && scancode <= 127)
        return scancode | 0x80;
    if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI)
        return scancode | 0x18;
    return -1;
}

int velk_platform_env_on(const char *value)
{
    if (!value || !value[0])
        return 0;
    return !(value[0] == '0' && value[1] == 0);
}

void velk_platform_pump(velk_platform *p)
{
    if (!p)
        return;
    const std::uint64_t start = velk_platform_micros();
    p->keys_pressed = velk_key_bits{};
    p->text[0] = 0;
    p->edit_keys = 0;
    p->console_key = 0;
    p->pointer_moved = 0;
    p->look_dx = p->look_dy = 0;
    p->wheel = 0;
    p->activity = 0;
    p->touch_began = 0;
    p->back_pressed = 0;
    p->mouse_clicks = 0;
    p->mouse_releases = 0;
    p->finger_lifted = 0;

    int kept = 0;
    for (int i = 0; i < p->touch_count; i++) {
        if (p->touches[i].lifted)
            continue;
        p->touches[kept] = p->touches[i];
        p->touches[kept].is_new = 0;
        kept++;
    }
    p->touch_count = kept;

    if (g_touch_sim < 0)
        g_touch_sim = velk_platform_env_on(getenv("VELK_TOUCH_SIM"));
    if (g_touch_sim)
        p->touch_sim = 1;

    std::uint32_t pad_seen[VELK_PAD_MAX] = {};
    bool pad_change = false;
    int down = 0;
    if (!p->windowless) {
        p->touch_screen = SDL_GetNumTouchDevices() > 0 ? 1 : p->touch_sim;
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            take_event(p, &e, pad_seen, &pad_change);
        Uint32 state = SDL_GetMouseState(nullptr, nullptr);
        down = ((state & SDL_BUTTON_LMASK) ? 1 : 0) | ((state & SDL_BUTTON_RMASK) ? 2 : 0) |
               ((state & SDL_BUTTON_MMASK) ? 4 : 0);
    } else {
        // Without a window only the automation's events arrive.
        p->touch_screen = p->touch_sim;
        const int count = g_queued;
        g_queued = 0;
        for (int i = 0; i < count; i++)
            take_event(p, &g_queue[i], pad_seen, &pad_change);
    }
    p->mouse_swallowed &= down;
    // A finger's mouse events hold the left button (events put in SDL's
    // queue by hand leave its mouse state alone).
    p->mouse_down = (down & ~p->mouse_swallowed) | p->finger_mouse_down;
    if (p->touch_sim)
        p->mouse_down = p->sim_finger_down;

    for (int s = 0; s < VELK_PAD_MAX; s++) {
        p->pad_previous[s] = p->pad_words[s];
        p->pad_words[s] = pad_seen[s] | velk_pad_buttons_of(&p->pads, s);
        if (p->pad_words[s] & ~p->pad_previous[s])
            velk_pad_used(&p->pads, s);
    }

    std::uint64_t ms = (velk_platform_micros() - start) / 1000;
    if (ms >= 31)
        velk_log_at(VELK_LOG_WARN, "input: the event pump took %u ms%s\n", static_cast<unsigned>(ms),
                    pad_change ? " (a controller was added or removed)" : "");
}

void velk_platform_poll_input(velk_platform *p)
{
    velk_platform_pump(p);
}

int velk_platform_quit(const velk_platform *p)
{
    return (p && p->quit) || velk_platform_stop_signalled();
}

int velk_platform_input_pending()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return 0;
    SDL_PumpEvents();
    static const Uint32 ranges[][2] = {
        {SDL_QUIT, SDL_QUIT},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT},
        {SDL_KEYDOWN, SDL_KEYUP},
        {SDL_TEXTINPUT, SDL_TEXTINPUT},
        {SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL},
        {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERDEVICEREMOVED},
    };
    for (const auto &r : ranges)
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, r[0], r[1]) > 0)
            return 1;
    return 0;
}

void velk_platform_drop_motion()
{
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    static const Uint32 kinds[] = {SDL_MOUSEMOTION,           SDL_JOYAXISMOTION,      SDL_JOYBALLMOTION,
                                   SDL_JOYHATMOTION,          SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERTOUCHPADMOTION,
                                   SDL_CONTROLLERSENSORUPDATE, SDL_SENSORUPDATE};
    for (Uint32 k : kinds)
        SDL_FlushEvent(k);
}

void velk_platform_inject_mouse(velk_platform *p, int kind, int x, int y)
{
    if (!p || (!p->window && !p->windowless) || p->frame_w < 1 || p->frame_h < 1 || p->picture_w < 1 ||
        p->picture_h < 1)
        return;
    p->unfocused = 0;
    p->focus_time_us = 0;
    p->pointer_idle = 0;
    float rx = p->pixels_per_point_x > 0 ? p->pixels_per_point_x : 1.0f;
    float ry = p->pixels_per_point_y > 0 ? p->pixels_per_point_y : 1.0f;
    float wx = (static_cast<float>(x) * p->picture_w / p->frame_w + p->picture_x) / rx;
    float wy = (static_cast<float>(y) * p->picture_h / p->frame_h + p->picture_y) / ry;
    int ww, wh;
    window_points(p, &ww, &wh);
    const Uint32 window_id = p->window ? SDL_GetWindowID(p->window) : 0;

    // The mouse events a finger brings (as SDL makes them from a touch):
    // they point and tap, and press no mouse button's key.
    SDL_Event m{};
    if (kind == 3) {
        m.type = SDL_MOUSEMOTION;
        m.motion.windowID = window_id;
        m.motion.which = SDL_TOUCH_MOUSEID;
        m.motion.state = SDL_BUTTON_LMASK;
        m.motion.x = static_cast<Sint32>(wx);
        m.motion.y = static_cast<Sint32>(wy);
    } else {
        m.type = kind == 1 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        m.button.windowID = window_id;
        m.button.which = SDL_TOUCH_MOUSEID;
        m.button.button = SDL_BUTTON_LEFT;
        m.button.state = kind == 1 ? SDL_PRESSED : SDL_RELEASED;
        m.button.clicks = 1;
        m.button.x = static_cast<Sint32>(wx);
        m.button.y = static_cast<Sint32>(wy);
    }
    deliver(p, &m);

    SDL_Event f{};
    f.type = kind == 1 ? SDL_FINGERDOWN : kind == 3 ? SDL_FINGERMOTION : SDL_FINGERUP;
    f.tfinger.touchId = 1;
    f.tfinger.fingerId = SIM_FINGER;
    f.tfinger.x = ww > 0 ? wx / static_cast<float>(ww) : 0;
    f.tfinger.y = wh > 0 ? wy / static_cast<float>(wh) : 0;
    f.tfinger.pressure = kind == 2 ? 0.0f : 1.0f;
    f.tfinger.windowID = window_id;
    deliver(p, &f);
}

void velk_platform_open_windowless(velk_platform *p, int frame_w, int frame_h)
{
    if (!p || p->window || frame_w < 1 || frame_h < 1)
        return;
    if (!p->windowless)
        g_queued = 0; // a new record: nothing of an earlier one's is left
    p->windowless = 1;
    p->frame_w = p->window_w = p->drawable_w = frame_w;
    p->frame_h = p->window_h = p->drawable_h = frame_h;
    p->unit_h = frame_h;
    p->pixels_per_point_x = p->pixels_per_point_y = 1.0f;
    velk_platform_picture_rect(p, frame_w, frame_h, nullptr);
}

void velk_platform_pointer_idle(velk_platform *p)
{
    if (!p || p->pointer_idle)
        return;
    p->pointer_idle = 1;
    p->idle_motion = 0;
    p->pointer_inside = 0;
}

void velk_platform_show_cursor(velk_platform *, int flag)
{
    int want = flag ? 1 : 0;
    if (want == g_cursor_shown || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_ShowCursor(want ? SDL_ENABLE : SDL_DISABLE);
    g_cursor_shown = want;
}

void velk_platform_set_mouse_look(velk_platform *p, int flag)
{
    if (!p)
        return;
    std::uint8_t want = flag ? 1 : 0;
    if (want == p->mouse_look)
        return;
    if (p->window && SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0)
        return;
    p->mouse_look = want;
    p->look_dx = p->look_dy = 0;
}

void velk_platform_set_touch_sim(int flag)
{
    g_touch_sim = flag ? 1 : 0;
}

void velk_platform_name_keyboard(velk_platform *p, int flag)
{
    if (!p || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (flag)
        SDL_StartTextInput();
    else if (SDL_IsTextInputActive())
        SDL_StopTextInput();
}

int velk_platform_name_keyboard_shown(velk_platform *p)
{
    return p && p->window ? SDL_IsScreenKeyboardShown(p->window) : 0;
}
