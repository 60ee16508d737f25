// Game controllers through SDL's controller layer: up to four pads known by
// a stable identity, so that players keep their pads across replugs.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/pads.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/log.h"

namespace {

// SDL's stick axes run from -32768 to 32767 and its triggers from 0 to 32767, so a stick counts
// past about 37% of its travel and a trigger past about 49%.
constexpr Sint16 STICK_DEAD = 12000;
constexpr Sint16 TRIGGER_ON = 16000;

SDL_GameController *gc_of(const velk_pad *pad)
{
    return static_cast<SDL_GameController *>(pad->gamepad);
}

// SDL2's joystick ids start at 0; the pad set keeps 0 for "no pad".
SDL_JoystickID joystick_of(std::uint32_t instance)
{
    return static_cast<SDL_JoystickID>(instance - 1);
}

// SDL's device indices shift as devices come and go, so the index is looked up afresh and not
// stored. Instance 0 is refused first: less one it would become -1, which SDL also returns for an
// invalid index.
int device_index_of(std::uint32_t instance)
{
    if (instance == 0)
        return -1;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == joystick_of(instance))
            return i;
    return -1;
}

// The kind of pad by what it is, not by SDL's enum values: SDL2 numbers its
// types differently and lacks some (GameCube adapters, Steam controllers).
const char *type_name_of(SDL_GameControllerType type, std::uint16_t vendor, std::uint16_t product)
{
    switch (type) {
    case SDL_CONTROLLER_TYPE_XBOX360:
        return "xbox360";
    case SDL_CONTROLLER_TYPE_XBOXONE:
        return "xboxone";
    case SDL_CONTROLLER_TYPE_PS3:
        return "ps3";
    case SDL_CONTROLLER_TYPE_PS4:
        return "ps4";
    case SDL_CONTROLLER_TYPE_PS5:
        return "ps5";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        return "switch_pro";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        return "joycon_left";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        return "joycon_right";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
        return "joycon_pair";
    case SDL_CONTROLLER_TYPE_UNKNOWN:
    case SDL_CONTROLLER_TYPE_VIRTUAL:
    case SDL_CONTROLLER_TYPE_AMAZON_LUNA:
    case SDL_CONTROLLER_TYPE_GOOGLE_STADIA:
    case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD:
        // The USB ids are consulted only for the types listed above; a type that SDL names more
        // closely has already returned.
        if (vendor == 0x28de)
            return "steam";
        if (vendor == 0x057e && product == 0x0337)
            return "gamecube";
        return "standard";
    default:
        return "unknown";
    }
}

// What the south button is labelled.
int face_labels_of(const char *type)
{
    // The prefix covers "ps3", "ps4" and "ps5".
    if (strncmp(type, "ps", 2) == 0)
        return 3;
    if (strcmp(type, "switch_pro") == 0 || strcmp(type, "joycon_pair") == 0)
        return 2;
    if (strcmp(type, "joycon_left") == 0 || strcmp(type, "joycon_right") == 0)
        return 0;
    // All remaining names land here, "unknown" among them.
    return 1;
}

// Needs an open controller in pad->gamepad. Vendor and product are read first because the type
// name may depend on them. Name and identity are left alone, so a remap cannot change who owns the
// pad.
void facts_of(velk_pad *pad)
{
    SDL_GameController *gc = gc_of(pad);
    pad->vendor = SDL_GameControllerGetVendor(gc);
    pad->product = SDL_GameControllerGetProduct(gc);
    const char *type = type_name_of(SDL_GameControllerGetType(gc), pad->vendor, pad->product);
    snprintf(pad->type_name, sizeof pad->type_name, "%s", type);
    pad->face_labels = face_labels_of(type);
}

// Replaces the identity remembered for the player, so the pad that held this place before is no
// longer recognised as theirs. player must be 0 or 1.
void bind(velk_pad_set *set, int player, const velk_pad *pad)
{
    set->player_instance[player] = pad->instance;
    // Both buffers are VELK_PAD_TEXT bytes and always terminated.
    memcpy(set->player_identity[player], pad->identity, sizeof set->player_identity[player]);
}

// Returns 0 and changes nothing when the set is full, the pad is already in it, the device has
// gone or SDL cannot open it as a controller. The duplicate test keeps one open for each close,
// since SDL counts repeated opens of a controller.
int pad_add(velk_pad_set *set, std::uint32_t instance)
{
    if (set->count >= VELK_PAD_MAX || velk_pad_slot_of(set, instance) >= 0)
        return 0;
    int index = device_index_of(instance);
    if (index < 0 || !SDL_IsGameController(index))
        return 0;
    SDL_GameController *gc = SDL_GameControllerOpen(index);
    if (!gc)
        return 0;
    // The record is built in the first unused slot and joins the set only when count grows below,
    // so the early returns leave no half-filled pad.
    velk_pad *pad = &set->pads[set->count];
    *pad = velk_pad{};
    pad->gamepad = gc;
    pad->instance = instance;
    facts_of(pad);
    const char *name = SDL_GameControllerName(gc);
    snprintf(pad->name, sizeof pad->name, "%s", name && name[0] ? name : "controller");
    const char *serial = SDL_GameControllerGetSerial(gc);
    const char *path = SDL_GameControllerPath(gc);
    // The serial belongs to the pad itself, so it is preferred; the path comes next. The last form
    // cannot tell two pads of the same model apart. Its fixed part, "n:vvvv:pppp:", takes 12 bytes
    // and the terminator one, which leaves 83 of the 96 for the name.
    if (serial && serial[0])
        snprintf(pad->identity, sizeof pad->identity, "s:%s", serial);
    else if (path && path[0])
        snprintf(pad->identity, sizeof pad->identity, "p:%s", path);
    else
        snprintf(pad->identity, sizeof pad->identity, "n:%04x:%04x:%.*s", pad->vendor, pad->product,
                 static_cast<int>(sizeof pad->identity - 13), name && name[0] ? name : "controller");
    set->count++;

    // A pad plugged in again goes back to the player who had it.
    bool free1 = set->player_instance[0] == 0, free2 = set->player_instance[1] == 0;
    // Both remembered identities are tried before any free place is given out. If both players'
    // pads were unplugged and the second player's returns first, it goes back to player 1 here and
    // not to the free place 0. With both places taken the pad stays unbound.
    if (free1 && strcmp(set->player_identity[0], pad->identity) == 0)
        bind(set, 0, pad);
    else if (free2 && set->player_identity[1][0] && strcmp(set->player_identity[1], pad->identity) == 0)
        bind(set, 1, pad);
    else if (free1)
        bind(set, 0, pad);
    else if (free2)
        bind(set, 1, pad);
    return 1;
}

int pad_remove(velk_pad_set *set, std::uint32_t instance)
{
    int slot = velk_pad_slot_of(set, instance);
    if (slot < 0)
        return 0;
    // Only the instance is cleared; the identity stays, so that pad_add can recognise the pad
    // later.
    for (int pl = 0; pl < 2; pl++)
        if (set->player_instance[pl] == instance)
            set->player_instance[pl] = 0;
    // The controller is closed before the shift below overwrites the slot that holds its pointer.
    SDL_GameControllerClose(gc_of(&set->pads[slot]));
    for (int i = slot; i + 1 < set->count; i++)
        set->pads[i] = set->pads[i + 1];
    // After the shift the last slot still holds a copy of its neighbour's pointer, or the closed
    // one; clearing it leaves each open controller in one slot.
    set->pads[set->count - 1] = velk_pad{};
    set->count--;
    // last_used is a slot number and must follow the shift: with slot 0 removed, 2 becomes 1; with
    // slot 2 removed, 0 stays. The removed slot itself gives -1.
    if (set->last_used == slot)
        set->last_used = -1;
    else if (set->last_used > slot)
        set->last_used--;
    return 1;
}

} // namespace

// The inverse of joystick_of: id 0 becomes instance 1, and a negative id, SDL's mark for an error,
// becomes 0.
std::uint32_t velk_pad_instance_of_joystick(std::int32_t joystick_id)
{
    return joystick_id < 0 ? 0 : static_cast<std::uint32_t>(joystick_id) + 1;
}

// The set is overwritten without closing anything, so pads still open in it must go through
// velk_pad_close first. Without SDL's controller subsystem the set is left empty but usable.
int velk_pad_open(velk_pad_set *set)
{
    if (!set)
        return 0;
    *set = velk_pad_set{};
    set->last_used = -1;
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return 0;
    // Goes through pad_add, so the limit of four and the binding rules hold here too: in a fresh
    // set the first two pads become players 0 and 1.
    for (int i = 0, n = SDL_NumJoysticks(); i < n; i++)
        if (SDL_IsGameController(i))
            pad_add(set, velk_pad_instance_of_joystick(SDL_JoystickGetDeviceInstanceID(i)));
    return set->count;
}

// Clears the remembered identities as well, so a later open binds pads by the order SDL lists
// them.
void velk_pad_close(velk_pad_set *set)
{
    if (!set)
        return;
    for (int i = 0; i < set->count; i++)
        if (set->pads[i].gamepad)
            SDL_GameControllerClose(gc_of(&set->pads[i]));
    *set = velk_pad_set{};
}

// instance is in the set's own numbering, where 0 is no pad; a joystick id from SDL goes through
// velk_pad_instance_of_joystick first.
int velk_pad_event(velk_pad_set *set, int kind, std::uint32_t instance)
{
    if (!set || instance == 0)
        return 0;
    switch (kind) {
    case VELK_PAD_ADDED:
        return pad_add(set, instance);
    case VELK_PAD_REMOVED:
        return pad_remove(set, instance);
    case VELK_PAD_REMAPPED: {
        int slot = velk_pad_slot_of(set, instance);
        if (slot < 0)
            return 0;
        facts_of(&set->pads[slot]);
        return 1;
    }
    default:
        return 0;
    }
}

std::uint32_t velk_pad_button_bit(int button)
{
    // The index is SDL's button number, so the order of the entries must stay. A 0 entry makes
    // that button add nothing to the word.
    static const std::uint32_t bits[15] = {
        VELK_PB_SOUTH, VELK_PB_EAST, VELK_PB_WEST, VELK_PB_NORTH, VELK_PB_BACK,
        0 /* guide */, VELK_PB_START, 0 /* left stick */, 0 /* right stick */, VELK_PB_L1,
        VELK_PB_R1, VELK_PB_UP, VELK_PB_DOWN, VELK_PB_LEFT, VELK_PB_RIGHT,
    };
    return button >= 0 && button < 15 ? bits[button] : 0;
}

// Reads the controller's present state and keeps nothing; telling a new press from a held button
// takes an earlier word to compare with.
std::uint32_t velk_pad_buttons_of(const velk_pad_set *set, int slot)
{
    if (!set || slot < 0 || slot >= set->count || !set->pads[slot].gamepad)
        return 0;
    SDL_GameController *gc = gc_of(&set->pads[slot]);
    std::uint32_t w = 0;
    for (int b = 0; b < 15; b++)
        if (SDL_GameControllerGetButton(gc, static_cast<SDL_GameControllerButton>(b)))
            w |= velk_pad_button_bit(b);
    // The left stick folds into the d-pad.
    Sint16 lx = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX);
    Sint16 ly = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY);
    // SDL's y axis grows downwards, so a negative value is up. The axes are tested separately,
    // which allows diagonals: x -20000 with y 13000 gives left and down.
    if (ly < -STICK_DEAD)
        w |= VELK_PB_UP;
    if (ly > STICK_DEAD)
        w |= VELK_PB_DOWN;
    if (lx < -STICK_DEAD)
        w |= VELK_PB_LEFT;
    if (lx > STICK_DEAD)
        w |= VELK_PB_RIGHT;
    // SDL reports the triggers as axes, so the button loop above cannot see them.
    if (SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > TRIGGER_ON)
        w |= VELK_PB_L2;
    if (SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > TRIGGER_ON)
        w |= VELK_PB_R2;
    int rx = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTX);
    int ry = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_RIGHTY);
    // Only the fact that the stick is pushed is kept: one bit for all directions.
    if (rx > STICK_DEAD || rx < -STICK_DEAD || ry > STICK_DEAD || ry < -STICK_DEAD)
        w |= VELK_PB_RIGHT_STICK;
    return w;
}

// Slots move down when an earlier pad is removed, so a pad is remembered by its instance and
// looked up here. Refusing 0 also makes a free player's entry come out as -1.
int velk_pad_slot_of(const velk_pad_set *set, std::uint32_t instance)
{
    if (!set || instance == 0)
        return -1;
    for (int i = 0; i < set->count; i++)
        if (set->pads[i].instance == instance)
            return i;
    return -1;
}

// The pointer leads into the set's own array; after a removal the same address may hold another
// pad or an empty record.
const velk_pad *velk_pad_active(const velk_pad_set *set)
{
    if (!set || set->count == 0)
        return nullptr;
    int p1 = velk_pad_slot_of(set, set->player_instance[0]);
    if (p1 >= 0)
        return &set->pads[p1];
    if (set->last_used >= 0 && set->last_used < set->count)
        return &set->pads[set->last_used];
    return &set->pads[0];
}

int velk_pad_player(const velk_pad_set *set, int player)
{
    if (!set || player < 0 || player > 1)
        return -1;
    return velk_pad_slot_of(set, set->player_instance[player]);
}

void velk_pad_used(velk_pad_set *set, int slot)
{
    if (!set || slot < 0 || slot >= set->count)
        return;
    set->last_used = slot;
    const velk_pad *pad = &set->pads[slot];
    // A bound pad keeps its player, and with both places taken the press changes only last_used.
    bool bound = set->player_instance[0] == pad->instance || set->player_instance[1] == pad->instance;
    if (bound || (set->player_instance[0] && set->player_instance[1]))
        return;
    // At least one place is free here, so if it is not player 0's it is player 1's. With three
    // pads, when player 1's is unplugged, a press on the unbound one takes that place.
    bind(set, set->player_instance[0] == 0 ? 0 : 1, pad);
}

void velk_platform_log_pad(const velk_pad_set *set, int slot)
{
    if (!set || slot < 0 || slot >= set->count)
        return;
    const velk_pad *pad = &set->pads[slot];
    velk_log("controller %d: %s (type %s, usb %04x:%04x)", slot, pad->name, pad->type_name, pad->vendor,
             pad->product);
}

int velk_platform_open_controllers(velk_platform *p)
{
    return p ? velk_pad_open(&p->pads) : 0;
}

void velk_platform_close_controllers(velk_platform *p)
{
    if (p)
        velk_pad_close(&p->pads);
}

// Bits set in the present word and clear in the previous one: 0x110 after 0x100 gives 0x10. Both
// words come from the record; the controller is not read here.
std::uint32_t velk_platform_controller_buttons_of(const velk_platform *p, int slot)
{
    if (!p || slot < 0 || slot >= VELK_PAD_MAX)
        return 0;
    return p->pad_words[slot] & ~p->pad_previous[slot];
}

std::uint32_t velk_platform_controller_held_of(const velk_platform *p, int slot)
{
    if (!p || slot < 0 || slot >= VELK_PAD_MAX)
        return 0;
    return p->pad_words[slot];
}

// Each pad is compared with its own previous word before the words are joined, so a press on one
// pad counts even while another holds the same button. A null record gives 0 through the call's
// own check.
std::uint32_t velk_platform_controller_buttons(const velk_platform *p)
{
    std::uint32_t w = 0;
    for (int s = 0; s < VELK_PAD_MAX; s++)
        w |= velk_platform_controller_buttons_of(p, s);
    return w;
}

int velk_platform_controller_count(const velk_platform *p)
{
    return p ? p->pads.count : 0;
}

// Names the pad in slot 0, whichever player holds it. The text lies in the record, so it changes
// when that slot does.
const char *velk_platform_controller_name(const velk_platform *p)
{
    return p && p->pads.count > 0 ? p->pads.pads[0].name : nullptr;
}

int velk_platform_has_keyboard()
{
    // SDL2 cannot list keyboards; a desktop has one.
    return 1;
}
