// The SDL host's input: keys by scancode as DirectInput key codes, the mouse,
// and joypads through SDL's game controller interface (plain joysticks where
// SDL knows no controller mapping), plugged in and out while running, with
// rumble (or the haptic interface where a pad has no rumble).
#include "platform/host/sdl/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/dinput/pad_backend.h"

namespace {

// Turns SDL input into DirectInput terms by two routes. Keys, mouse and focus loss are pushed:
// SdlInputEvent translates each event and hands it on at once. Joypads are polled through
// kSdlPads, from a table that plug events also change, so both sides take its mutex. ListPads has
// to run first, since it starts SDL's joystick support; until then the table is empty, ReadPad and
// VibratePad find nothing, and plug-in events are ignored.
struct ScancodeDik {
    SDL_Scancode scancode;
    BYTE dik;
};

// Scancodes name a key's place, not its letter, so the player's keyboard layout does not matter.
// Two places may share one code, as BACKSLASH and NONUSHASH do with DIK_RBRACKET, but a scancode
// should be listed once: a later entry would replace the earlier one in the table.
constexpr ScancodeDik kKeys[] = {
    {SDL_SCANCODE_A, DIK_A}, {SDL_SCANCODE_B, DIK_B}, {SDL_SCANCODE_C, DIK_C}, {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_E, DIK_E}, {SDL_SCANCODE_F, DIK_F}, {SDL_SCANCODE_G, DIK_G}, {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_I, DIK_I}, {SDL_SCANCODE_J, DIK_J}, {SDL_SCANCODE_K, DIK_K}, {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_M, DIK_M}, {SDL_SCANCODE_N, DIK_N}, {SDL_SCANCODE_O, DIK_O}, {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_Q, DIK_Q}, {SDL_SCANCODE_R, DIK_R}, {SDL_SCANCODE_S, DIK_S}, {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_U, DIK_U}, {SDL_SCANCODE_V, DIK_V}, {SDL_SCANCODE_W, DIK_W}, {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_Y, DIK_Y}, {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_1, DIK_1}, {SDL_SCANCODE_2, DIK_2}, {SDL_SCANCODE_3, DIK_3}, {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5}, {SDL_SCANCODE_6, DIK_6}, {SDL_SCANCODE_7, DIK_7}, {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9}, {SDL_SCANCODE_0, DIK_0},
    {SDL_SCANCODE_RETURN, DIK_RETURN}, {SDL_SCANCODE_ESCAPE, DIK_ESCAPE}, {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB}, {SDL_SCANCODE_SPACE, DIK_SPACE},
    // The punctuation row and block as a Japanese keyboard labels them.
    {SDL_SCANCODE_MINUS, DIK_MINUS}, {SDL_SCANCODE_EQUALS, DIK_CIRCUMFLEX}, {SDL_SCANCODE_LEFTBRACKET, DIK_AT},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_LBRACKET}, {SDL_SCANCODE_BACKSLASH, DIK_RBRACKET},
    {SDL_SCANCODE_NONUSHASH, DIK_RBRACKET}, {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_COLON}, {SDL_SCANCODE_GRAVE, DIK_KANJI}, {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD}, {SDL_SCANCODE_SLASH, DIK_SLASH}, {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_INTERNATIONAL1, DIK_BACKSLASH}, {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN}, {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT}, {SDL_SCANCODE_LANG5, DIK_KANJI},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
    {SDL_SCANCODE_F1, DIK_F1}, {SDL_SCANCODE_F2, DIK_F2}, {SDL_SCANCODE_F3, DIK_F3}, {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5}, {SDL_SCANCODE_F6, DIK_F6}, {SDL_SCANCODE_F7, DIK_F7}, {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9}, {SDL_SCANCODE_F10, DIK_F10}, {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ}, {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL}, {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_INSERT, DIK_INSERT}, {SDL_SCANCODE_HOME, DIK_HOME}, {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_DELETE, DIK_DELETE}, {SDL_SCANCODE_END, DIK_END}, {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT}, {SDL_SCANCODE_LEFT, DIK_LEFT}, {SDL_SCANCODE_DOWN, DIK_DOWN},
    {SDL_SCANCODE_UP, DIK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK}, {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY}, {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT}, {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER}, {SDL_SCANCODE_KP_1, DIK_NUMPAD1}, {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3}, {SDL_SCANCODE_KP_4, DIK_NUMPAD4}, {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6}, {SDL_SCANCODE_KP_7, DIK_NUMPAD7}, {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9}, {SDL_SCANCODE_KP_0, DIK_NUMPAD0}, {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
    {SDL_SCANCODE_APPLICATION, DIK_APPS},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL}, {SDL_SCANCODE_LSHIFT, DIK_LSHIFT}, {SDL_SCANCODE_LALT, DIK_LMENU},
    {SDL_SCANCODE_LGUI, DIK_LWIN}, {SDL_SCANCODE_RCTRL, DIK_RCONTROL}, {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
    {SDL_SCANCODE_RALT, DIK_RMENU}, {SDL_SCANCODE_RGUI, DIK_RWIN},
};

// Turns the pair list into an array indexed by scancode, so that a key event needs no search.
// Scancodes missing from kKeys stay 0, which SdlInputEvent takes as no key.
std::array<BYTE, SDL_NUM_SCANCODES> MakeScancodeTable()
{
    std::array<BYTE, SDL_NUM_SCANCODES> table{};
    for (const ScancodeDik& key : kKeys) table[key.scancode] = key.dik;
    return table;
}

const std::array<BYTE, SDL_NUM_SCANCODES> kScancodeToDik = MakeScancodeTable();

// Rumble through SDL lasts at most about a minute per call; a running one is
// renewed well before it ends.
constexpr Uint32 kRumbleMs = 60000;
constexpr Uint32 kRumbleRenewMs = 30000;

// One slot of the pad table. When a pad is pulled out its slot stays, with id, guid and name, and
// only its handles go; AddPad can then give the slot to a pad with the same guid.
struct SdlPad {
    unsigned id;
    SDL_JoystickGUID guid;
    SDL_JoystickID instance;
    // Borrowed from controller when that is set, and owned by the slot otherwise; CloseHandles
    // depends on this difference.
    SDL_Joystick* joystick;
    SDL_GameController* controller;
    // Set only for a pad without SDL rumble whose haptic device could be prepared; Rumble chooses
    // its route by this pointer.
    SDL_Haptic* haptic;
    bool attached;
    char name[MAX_PATH];
    // The last strengths asked for, kept so that ReadPad can renew a rumble that is still meant to
    // run.
    WORD strong;
    WORD weak;
    Uint32 rumbleSince;
};

// The mutex guards all the other members. Slots are added or refilled but not erased, and a
// pointer into pads holds only while the lock is held, because push_back may move the slots.
struct SdlPads {
    std::mutex mutex;
    bool started = false;
    std::vector<SdlPad> pads;
    unsigned nextId = 1;
};

SdlPads& P()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static SdlPads* const pads = new SdlPads();
    return *pads;
}

// An SDL GUID describes the kind of device, not the single unit, so two pads of the same model
// usually compare equal.
bool SameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b)
{
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Closes what the slot owns and marks it detached, leaving id and guid for a later AddPad. The
// haptic device goes first because it was opened from the joystick.
void CloseHandles(SdlPad& pad)
{
    if (pad.haptic != nullptr) SDL_HapticClose(pad.haptic);
    // Closing the controller also closes the joystick it lent, so closing both would release that
    // joystick twice.
    if (pad.controller != nullptr) {
        SDL_GameControllerClose(pad.controller);
    } else if (pad.joystick != nullptr) {
        SDL_JoystickClose(pad.joystick);
    }
    pad.haptic = nullptr;
    pad.controller = nullptr;
    pad.joystick = nullptr;
    pad.attached = false;
    pad.strong = pad.weak = 0;
}

// Opens the joystick at SDL's device index. A pad of a model that was pulled
// out earlier takes that pad's id again, so that it reads on where it left.
void AddPad(SdlPads& s, int index)
{
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    // SDL also sends plug-in events for devices that StartPads has already listed. The device
    // index can change, so the instance id decides whether this pad is open already.
    for (const SdlPad& pad : s.pads) {
        if (pad.attached && pad.instance == instance) return;
    }
    SdlPad opened{};
    if (SDL_IsGameController(index)) {
        opened.controller = SDL_GameControllerOpen(index);
        opened.joystick = opened.controller != nullptr ? SDL_GameControllerGetJoystick(opened.controller) : nullptr;
    }
    // Reached both for pads without a controller mapping and for a controller that failed to open;
    // either way the pad is read as a plain joystick.
    if (opened.joystick == nullptr) {
        opened.joystick = SDL_JoystickOpen(index);
    }
    if (opened.joystick == nullptr) {
        std::fprintf(stderr, "joypad %d cannot be opened: %s\n", index, SDL_GetError());
        return;
    }
    opened.instance = SDL_JoystickInstanceID(opened.joystick);
    opened.guid = SDL_JoystickGetGUID(opened.joystick);
    opened.attached = true;
    const char* name = opened.controller != nullptr ? SDL_GameControllerName(opened.controller)
                                                    : SDL_JoystickName(opened.joystick);
    std::snprintf(opened.name, sizeof opened.name, "%s", name != nullptr ? name : "Joypad");
    // Haptics are the second choice: they are opened only without SDL rumble, and dropped again if
    // the simple rumble effect cannot be set up.
    if (SDL_JoystickHasRumble(opened.joystick) == SDL_FALSE) {
        opened.haptic = SDL_HapticOpenFromJoystick(opened.joystick);
        if (opened.haptic != nullptr && SDL_HapticRumbleInit(opened.haptic) != 0) {
            SDL_HapticClose(opened.haptic);
            opened.haptic = nullptr;
        }
    }
    // The first detached slot with the same guid wins. If two pads of one model had ids 1 and 2
    // and both were pulled out, the first to return gets id 1, whichever of the two it is.
    for (SdlPad& pad : s.pads) {
        if (!pad.attached && SameGuid(pad.guid, opened.guid)) {
            opened.id = pad.id;
            // The whole slot is replaced, so the strengths start at 0 and an old rumble does not
            // resume on the returned pad.
            pad = opened;
            return;
        }
    }
    opened.id = s.nextId++;
    s.pads.push_back(opened);
}

void StartPads(SdlPads& s)
{
    if (s.started) return;
    // Set before the attempt, so a failed start is reported once and not repeated at every
    // ListPads.
    s.started = true;
    // Lets pads report while no window of the program has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "joypads are not available: %s\n", SDL_GetError());
        return;
    }
    SDL_InitSubSystem(SDL_INIT_HAPTIC);  // only for pads without rumble
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) AddPad(s, i);
}

SdlPad* FindPad(SdlPads& s, unsigned id)
{
    // A detached slot still holds its id, so the id alone is not enough: its handles are null.
    for (SdlPad& pad : s.pads) {
        if (pad.id == id && pad.attached) return &pad;
    }
    return nullptr;
}

// DirectInput gives a hat's direction in hundredths of a degree, clockwise from up, so right is
// 9000. The centre, and any mix that is no real direction, becomes 0xFFFFFFFF.
DWORD HatToPov(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

// Gives every mapped controller the same layout, whatever its own numbering: the right stick goes
// to z and rz, the triggers to rx and ry. The caller has already cleared the state.
void ReadController(SDL_GameController* c, PadHostState* out)
{
    out->x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out->y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    out->z = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out->rz = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    out->rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    out->ry = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // The position in this list is the button number reported, so A is 0 and START is 7. Changing
    // the order would change the numbering for the program's users.
    static constexpr SDL_GameControllerButton kButtons[] = {
        SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,     SDL_CONTROLLER_BUTTON_MISC1,
        SDL_CONTROLLER_BUTTON_PADDLE1,   SDL_CONTROLLER_BUTTON_PADDLE2,    SDL_CONTROLLER_BUTTON_PADDLE3,
        SDL_CONTROLLER_BUTTON_PADDLE4,   SDL_CONTROLLER_BUTTON_TOUCHPAD,
    };
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        out->buttons[i] = SDL_GameControllerGetButton(c, kButtons[i]);
    }
    const bool up = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0;
    const bool down = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0;
    const bool left = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
    const bool right = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
    // The cross arrives as four buttons and is rebuilt as a hat: up and right together make
    // SDL_HAT_RIGHTUP, hence 4500. Up and down together match no case in HatToPov and read as
    // centred.
    Uint8 hat = SDL_HAT_CENTERED;
    if (up) hat |= SDL_HAT_UP;
    if (down) hat |= SDL_HAT_DOWN;
    if (left) hat |= SDL_HAT_LEFT;
    if (right) hat |= SDL_HAT_RIGHT;
    out->pov[0] = HatToPov(hat);
    // Many pads have only the cross for directions: it moves the stick's
    // axes while the stick itself rests.
    constexpr LONG kRest = 8192;
    // Both axes must lie within a quarter of their range for the cross to take over. With the
    // stick at 3000, -500 and left held, the result is -32768, 0. Left wins over right and up over
    // down, and pov[0] reports the cross as well.
    if (out->x > -kRest && out->x < kRest && out->y > -kRest && out->y < kRest && (up || down || left || right)) {
        out->x = left ? -32768 : (right ? 32767 : 0);
        out->y = up ? -32768 : (down ? 32767 : 0);
    }
}

void ReadJoystick(SDL_Joystick* j, PadHostState* out)
{
    // Without a mapping, the device's own axis order decides: its first axis is x, its fourth rx,
    // its seventh the first slider.
    LONG* axes[] = {&out->x, &out->y, &out->z, &out->rx, &out->ry, &out->rz, &out->slider[0], &out->slider[1]};
    // The limits keep the loops inside the state's fields; further axes, buttons and hats are
    // ignored. SDL reports a failed count as negative, which makes the loop run zero times.
    const int axisCount = std::min(SDL_JoystickNumAxes(j), 8);
    for (int i = 0; i < axisCount; ++i) *axes[i] = SDL_JoystickGetAxis(j, i);
    const int buttonCount = std::min(SDL_JoystickNumButtons(j), 32);
    for (int i = 0; i < buttonCount; ++i) out->buttons[i] = SDL_JoystickGetButton(j, i);
    const int hatCount = std::min(SDL_JoystickNumHats(j), 4);
    for (int i = 0; i < hatCount; ++i) out->pov[i] = HatToPov(SDL_JoystickGetHat(j, i));
}

// Runs the motors of a pad (called with the pad table locked).
bool Rumble(SdlPad& pad, WORD strong, WORD weak)
{
    // Noted before the motors are tried, since ReadPad renews from these values.
    pad.strong = strong;
    pad.weak = weak;
    pad.rumbleSince = SDL_GetTicks();
    if (pad.haptic != nullptr) {
        if (strong == 0 && weak == 0) return SDL_HapticRumbleStop(pad.haptic) == 0;
        // The simple haptic effect has one strength from 0 to 1, so the stronger motor sets it:
        // 16384 and 32768 give about 0.5.
        const float level = static_cast<float>(std::max(strong, weak)) / 65535.0f;
        // This effect runs until it is stopped, which is why ReadPad renews only pads without a
        // haptic device.
        return SDL_HapticRumblePlay(pad.haptic, level, SDL_HAPTIC_INFINITY) == 0;
    }
    return SDL_JoystickRumble(pad.joystick, strong, weak, kRumbleMs) == 0;
}

// Writes the attached pads, at most capacity of them, and returns how many were written. The first
// call also opens the pads already plugged in.
int ListPads(PadHostInfo* out, int capacity)
{
    SdlPads& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    StartPads(s);
    int count = 0;
    for (const SdlPad& pad : s.pads) {
        if (!pad.attached || count >= capacity) continue;
        PadHostInfo& info = out[count++];
        info = PadHostInfo{};
        info.id = pad.id;
        std::snprintf(info.instanceName, sizeof info.instanceName, "%s", pad.name);
        std::snprintf(info.productName, sizeof info.productName, "%s", pad.name);
        info.canVibrate = pad.haptic != nullptr || SDL_JoystickHasRumble(pad.joystick) == SDL_TRUE;
    }
    return count;
}

bool ReadPad(unsigned id, PadHostState* out)
{
    SdlPads& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    SdlPad* pad = FindPad(s, id);
    // SDL may know that a pad is gone before its removal event has been handled here. The state is
    // left untouched on this path.
    if (pad == nullptr || SDL_JoystickGetAttached(pad->joystick) == SDL_FALSE) return false;
    *out = PadHostState{};
    // A zeroed pov would mean up, so each one starts centred; hats the pad does not have keep this
    // value.
    for (DWORD& pov : out->pov) pov = 0xFFFFFFFFu;
    if (pad->controller != nullptr) {
        ReadController(pad->controller, out);
    } else {
        ReadJoystick(pad->joystick, out);
    }
    // Renewal depends on the pad being read: after 30 s the next read starts another 60 s, and a
    // pad left unread falls silent when its time runs out. The unsigned subtraction stays right
    // when SDL's tick count wraps.
    if ((pad->strong != 0 || pad->weak != 0) && pad->haptic == nullptr &&
        SDL_GetTicks() - pad->rumbleSince > kRumbleRenewMs) {
        Rumble(*pad, pad->strong, pad->weak);
    }
    return true;
}

// False means that the pad is absent or that SDL refused the request; strengths of 0 and 0 stop
// the motors.
bool VibratePad(unsigned id, WORD strong, WORD weak)
{
    SdlPads& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    SdlPad* pad = FindPad(s, id);
    return pad != nullptr && Rumble(*pad, strong, weak);
}

const PadHostOps kSdlPads = {ListPads, ReadPad, VibratePad};
const InputHostOps kSdlInput = {nullptr, &kSdlPads};

}  // namespace

const InputHostOps& SdlInputHostOps()
{
    return kSdlInput;
}

unsigned char SdlDikOfScancode(int scancode)
{
    // The range check comes first because the scancode is used directly as an index.
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? kScancodeToDik[static_cast<std::size_t>(scancode)] : 0;
}

void SdlInputEvent(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Keys without a DirectInput code are dropped here. SDL's repeated KEYDOWN events for a
        // held key are passed on like the first.
        if (const BYTE dik = SdlDikOfScancode(e.key.keysym.scancode)) {
            InputEventKey(dik, e.type == SDL_KEYDOWN);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        static constexpr int kButtonOf[] = {-1, 0, 2, 1, 3, 4};  // SDL: 1 left, 2 middle, 3 right, 4-5 sides
        // SDL counts middle before right, while the numbers passed on put right at 1 and middle at
        // 2. Buttons beyond the table simply count from zero, so SDL's 6 becomes 5.
        const int button = e.button.button < std::size(kButtonOf) ? kButtonOf[e.button.button] : e.button.button - 1;
        InputEventMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_MOUSEMOTION:
        InputEventMouseMotion(e.motion.xrel, e.motion.yrel, 0);
        break;
    case SDL_MOUSEWHEEL:
        // Windows counts 120 per wheel notch, so two notches away from the user give 240.
        InputEventMouseMotion(0, 0, e.wheel.y * 120);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) InputEventFocusLost();
        break;
    case SDL_JOYDEVICEADDED: {
        SdlPads& s = P();
        std::lock_guard<std::mutex> lock(s.mutex);
        // For an added device, which is a device index, as AddPad expects; for a removed one it is
        // the instance id. Before StartPads nothing is lost, since that lists the devices present.
        if (s.started) AddPad(s, e.jdevice.which);
        break;
    }
    case SDL_JOYDEVICEREMOVED: {
        SdlPads& s = P();
        std::lock_guard<std::mutex> lock(s.mutex);
        for (SdlPad& pad : s.pads) {
            // Only the handles go; erasing the slot would lose the id that a returning pad takes
            // up again.
            if (pad.attached && pad.instance == e.jdevice.which) CloseHandles(pad);
        }
        break;
    }
    default:
        break;
    }
}
