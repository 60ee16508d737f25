// Game controllers through SDL's virtual joysticks and its controller
// mappings: pads added and removed by SDL's events or by pushed ones, players
// kept across replugs, and the logical button word with its thresholds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pads.h"
#include "platform/platform.h"
#include "screen.h"

namespace {

// The platform p and pump() come from the window fixture; a change made to a virtual pad is
// checked only after a pump has let the platform take it in.
class PlatformPads : public velk_window_fixture {
protected:
    // A virtual pad with a standard layout; its joystick id.
    SDL_JoystickID attach(const char *name, Uint16 vendor, Uint16 product, bool half_triggers = false)
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Six axes are two sticks of two and two triggers; the fifteen buttons are b0 to b14 of
        // the mapping below.
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        // This is a device index, which shifts as devices come and go, so the caller is given the
        // instance id instead.
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        if (half_triggers) {
            // Triggers read 0..32767 straight from the raw axis, so that the
            // thresholds can be tried to the unit.
            char guid[64];
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
            // The + takes only the positive half of the axis, so a raw 16001 reads as 16001.
            // Mapped over its full range, a trigger would read about half pressed at a raw 0.
            std::string mapping = std::string(guid) + "," + name +
                                  ",a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,"
                                  "leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,"
                                  "leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:+a4,righttrigger:+a5,";
            // SDL returns 1 for a new mapping and 0 for an updated one, so both count as success.
            EXPECT_GE(SDL_GameControllerAddMapping(mapping.c_str()), 0) << SDL_GetError();
        }
        return SDL_JoystickGetDeviceInstanceID(index);
    }
    // SDL detaches by device index, so the instance id is looked up among the present devices
    // first.
    void detach(SDL_JoystickID id)
    {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }
    // Gives -1 once the pad is gone. Slots move when an earlier pad leaves, so the tests ask again
    // instead of keeping the number.
    int slot(SDL_JoystickID id) const { return velk_pad_slot_of(&p.pads, velk_pad_instance_of_joystick(id)); }
    SDL_Joystick *stick(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }
    // SDL reads which as a device index for an added controller but as an instance id for a
    // removed one; callers must pass the kind that fits the type.
    void push_device(Uint32 type, Sint32 which)
    {
        SDL_Event e{};
        e.type = type;
        e.cdevice.which = which;
        SDL_PushEvent(&e);
    }
};

TEST_F(PlatformPads, PlayersKeepTheirPadsAcrossReplugs)
{
    EXPECT_EQ(velk_platform_controller_count(&p), 0);
    EXPECT_EQ(velk_platform_controller_name(&p), nullptr);
    EXPECT_EQ(velk_pad_active(&p.pads), nullptr);

    SDL_JoystickID a = attach("Pad A", 0x054c, 0x0ce6);
    pump();
    ASSERT_EQ(velk_platform_controller_count(&p), 1);
    const velk_pad &pa = p.pads.pads[0];
    // The identity is built from the vendor and product in hex and the name, which lets a
    // replugged pad be known again under a new instance id.
    EXPECT_STREQ(pa.identity, "n:054c:0ce6:Pad A");
    EXPECT_STREQ(pa.type_name, "ps5");
    EXPECT_EQ(pa.face_labels, 3);
    EXPECT_STREQ(velk_platform_controller_name(&p), "Pad A");
    // The second argument is the player and the result is the slot of that player's pad, or -1
    // while the player has none.
    EXPECT_EQ(velk_pad_player(&p.pads, 0), 0);

    SDL_JoystickID b = attach("Pad B", 0x045e, 0x02ea);
    pump();
    ASSERT_EQ(velk_platform_controller_count(&p), 2);
    EXPECT_STREQ(p.pads.pads[1].type_name, "xboxone");
    EXPECT_EQ(p.pads.pads[1].face_labels, 1);
    EXPECT_EQ(velk_pad_player(&p.pads, 1), slot(b));

    // A is unplugged and comes back: B moved to slot 0, A is player 1 again.
    detach(a);
    pump();
    EXPECT_EQ(velk_platform_controller_count(&p), 1);
    EXPECT_EQ(slot(b), 0);
    // Player 0 is left without a pad and B is not moved up to fill the place; only B's slot number
    // changes.
    EXPECT_EQ(velk_pad_player(&p.pads, 0), -1);
    EXPECT_EQ(velk_pad_player(&p.pads, 1), 0);
    a = attach("Pad A", 0x054c, 0x0ce6);
    pump();
    // A returns behind B in slot order yet gets player 0 back, so players don't follow slots.
    EXPECT_EQ(slot(a), 1);
    EXPECT_EQ(velk_pad_player(&p.pads, 0), 1);
    EXPECT_EQ(velk_pad_player(&p.pads, 1), 0);
    EXPECT_EQ(velk_pad_active(&p.pads), &p.pads.pads[1]);

    // The same through pushed events: B removed and added again.
    push_device(SDL_CONTROLLERDEVICEREMOVED, b);
    pump();
    EXPECT_EQ(slot(b), -1);
    EXPECT_EQ(velk_pad_player(&p.pads, 1), -1);
    // The added event needs B's device index, so it is searched for by instance id.
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == b)
            push_device(SDL_CONTROLLERDEVICEADDED, i);
    pump();
    EXPECT_EQ(velk_pad_player(&p.pads, 1), slot(b));
    // Without this the check above could pass with both sides at -1.
    EXPECT_GE(slot(b), 0);

    // A third pad finds both players bound: it stays unbound, but a press on
    // it makes it the last used.
    SDL_JoystickID c = attach("Pad C", 0x2dc8, 0x6001);
    pump();
    ASSERT_EQ(velk_platform_controller_count(&p), 3);
    EXPECT_STREQ(p.pads.pads[slot(c)].type_name, "standard");
    SDL_JoystickSetVirtualButton(stick(c), SDL_CONTROLLER_BUTTON_A, 1);
    pump();
    EXPECT_EQ(p.pads.last_used, slot(c));
    EXPECT_EQ(velk_pad_player(&p.pads, 0), slot(a));
    EXPECT_EQ(velk_pad_player(&p.pads, 1), slot(b));
    // The active pad remains player 0's even though C was the last one used.
    EXPECT_EQ(velk_pad_active(&p.pads), &p.pads.pads[slot(a)]);

    // A leaves (C, still held, moves down without a new press) and a new pad
    // arrives: the new one takes the free player 1, and A's seat is forgotten.
    detach(a);
    pump();
    // last_used has to be adjusted along with the slots, or it would no longer point at C after
    // A's slot closes up.
    EXPECT_EQ(p.pads.last_used, slot(c));
    // The buttons word holds new presses only, so C's move to another slot must not make its held
    // button look pressed again.
    EXPECT_EQ(velk_platform_controller_buttons_of(&p, slot(c)), 0u);
    EXPECT_EQ(velk_platform_controller_held_of(&p, slot(c)), VELK_PB_SOUTH);
    EXPECT_EQ(velk_pad_player(&p.pads, 0), -1);
    SDL_JoystickID d = attach("Pad D", 0x0f0d, 0x00c1);
    pump();
    EXPECT_EQ(velk_pad_player(&p.pads, 0), slot(d));
    // A comes back after D has taken its place, so it joins as the fourth pad without a player,
    // and the remembered identity is D's.
    a = attach("Pad A", 0x054c, 0x0ce6);
    pump();
    EXPECT_EQ(velk_platform_controller_count(&p), 4);
    EXPECT_EQ(velk_pad_player(&p.pads, 0), slot(d));
    EXPECT_STREQ(p.pads.player_identity[0], "n:0f0d:00c1:Pad D");

    // A fifth is ignored.
    attach("Pad E", 0x1234, 0x5678);
    // Four pads are the limit, so the count stays as it was.
    pump();
    EXPECT_EQ(velk_platform_controller_count(&p), 4);
    velk_platform_close_controllers(&p);
    EXPECT_EQ(velk_platform_controller_count(&p), 0);
}

TEST_F(PlatformPads, LogicalButtonsAndThresholds)
{
    SDL_JoystickID a = attach("Pad A", 0x054c, 0x0ce6, true);
    pump();
    ASSERT_EQ(slot(a), 0);
    SDL_Joystick *j = stick(a);
    ASSERT_NE(j, nullptr);

    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    pump();
    EXPECT_EQ(velk_platform_controller_buttons_of(&p, 0), VELK_PB_SOUTH);
    EXPECT_EQ(velk_platform_controller_held_of(&p, 0), VELK_PB_SOUTH);
    // A second pump with the button still down clears the new press but leaves the held bit.
    pump();
    EXPECT_EQ(velk_platform_controller_buttons_of(&p, 0), 0u);
    EXPECT_EQ(velk_platform_controller_held_of(&p, 0), VELK_PB_SOUTH);
    // The release is taken in by the first pump of the loop below, whose first row expects no bits
    // at all.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);

    // The limits are exclusive: a stick counts from 12001 either way and a trigger from 16001,
    // while 12000 and 16000 give nothing. Both right stick axes share one bit, whatever the
    // direction.
    const struct {
        int axis;
        Sint16 value;
        std::uint32_t bits;
    } axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -12000, 0},         {SDL_CONTROLLER_AXIS_LEFTX, -12001, VELK_PB_LEFT},
        {SDL_CONTROLLER_AXIS_LEFTX, 12001, VELK_PB_RIGHT}, {SDL_CONTROLLER_AXIS_LEFTY, -12001, VELK_PB_UP},
        {SDL_CONTROLLER_AXIS_LEFTY, 12000, 0},          {SDL_CONTROLLER_AXIS_LEFTY, 12001, VELK_PB_DOWN},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16000, 0},    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16001, VELK_PB_L2},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000, 0},   {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16001, VELK_PB_R2},
        {SDL_CONTROLLER_AXIS_RIGHTX, -12001, VELK_PB_RIGHT_STICK},
        {SDL_CONTROLLER_AXIS_RIGHTY, 12001, VELK_PB_RIGHT_STICK},
        {SDL_CONTROLLER_AXIS_RIGHTY, 12000, 0},
    };
    for (const auto &c : axes) {
        SDL_JoystickSetVirtualAxis(j, c.axis, c.value);
        pump();
        EXPECT_EQ(velk_platform_controller_held_of(&p, 0), c.bits) << "axis " << c.axis << " at " << c.value;
        // The axis goes back to rest and is pumped, so no row sees the bits of the one before.
        SDL_JoystickSetVirtualAxis(j, c.axis, 0);
        pump();
    }

    // The guide button and the two stick clicks have no logical bit, so pressing them must leave
    // the word at 0.
    const struct {
        int button;
        std::uint32_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_B, VELK_PB_EAST},          {SDL_CONTROLLER_BUTTON_X, VELK_PB_WEST},
        {SDL_CONTROLLER_BUTTON_Y, VELK_PB_NORTH},         {SDL_CONTROLLER_BUTTON_BACK, VELK_PB_BACK},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},                 {SDL_CONTROLLER_BUTTON_START, VELK_PB_START},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0},             {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, VELK_PB_L1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, VELK_PB_R1},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, VELK_PB_UP},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, VELK_PB_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, VELK_PB_LEFT},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, VELK_PB_RIGHT},
    };
    for (const auto &c : buttons) {
        EXPECT_EQ(velk_pad_button_bit(c.button), c.bit);
        SDL_JoystickSetVirtualButton(j, c.button, 1);
        pump();
        EXPECT_EQ(velk_platform_controller_buttons(&p), c.bit) << "button " << c.button;
        // The release needs a pump of its own before the next button is pressed, so that each row
        // starts from an idle pad.
        SDL_JoystickSetVirtualButton(j, c.button, 0);
        pump();
    }
    // 15 and -1 lie just outside the buttons tried above, and slots 4 and -1 just outside the four
    // pads; each must read as 0.
    EXPECT_EQ(velk_pad_button_bit(15), 0u);
    EXPECT_EQ(velk_pad_button_bit(-1), 0u);
    EXPECT_EQ(velk_platform_controller_buttons_of(&p, 4), 0u);
    EXPECT_EQ(velk_platform_controller_held_of(&p, -1), 0u);

    // A press and release between two pumps still shows for one frame.
    SDL_Event e{};
    // The events are pushed directly because setting the virtual button twice before a pump would
    // leave only its final, released state to be seen.
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = a;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    e.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    e.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    pump();
    EXPECT_EQ(velk_platform_controller_buttons_of(&p, 0), VELK_PB_NORTH);
    pump();
    // The release came in the same pump as the press, so the button must not stay held.
    EXPECT_EQ(velk_platform_controller_held_of(&p, 0), 0u);
}

} // namespace
