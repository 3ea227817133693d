// The headless host's keyboard, mouse and joypads: scripted on the virtual
// clock, reported to the input devices like a real host's events.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dinput/input_backend.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/dinput/pad_backend.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/replay.h"

namespace {

// A pad stays in the list after it is unplugged, with attached false: its id still resolves in
// FindPad, while ListPads, ReadPad and VibratePad treat it as gone. strong and weak hold what
// VibratePad last set, for HeadlessPadMotors to report.
struct Pad {
    int id;
    std::string name;
    std::string product;
    bool canVibrate;
    bool attached;
    PadHostState state;
    WORD strong;
    WORD weak;
};

// order is the running number given at scripting time; it settles which of two events with the
// same time goes first.
struct Scripted {
    ULONGLONG at;
    unsigned long long order;
    HeadlessInputEvent event;
};

// The mutex guards every other field. It is not recursive, so no code may call Apply with a pad
// event while holding it.
struct InputScript {
    std::mutex mutex;
    std::vector<Pad> pads;
    int nextPadId = 1;
    std::vector<Scripted> script;
    unsigned long long nextOrder = 0;
};

InputScript& I()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static InputScript* const script = new InputScript();
    return *script;
}

// Axes at 0 are the middle of the -32768 to 32767 range, but a hat at 0 would point up, so hats
// need the all-ones value that DirectInput reads as centred.
PadHostState CentredPad()
{
    PadHostState state{};
    for (DWORD& pov : state.pov) pov = 0xFFFFFFFFu;
    return state;
}

// Call with the lock held, and drop the pointer before releasing it: plugging another pad can
// reallocate the vector. Unplugged pads are found too, so callers that care check attached.
Pad* FindPad(InputScript& s, int id)
{
    for (Pad& pad : s.pads) {
        if (pad.id == id) return &pad;
    }
    return nullptr;
}

// Pad changes are applied under the script's lock; key and mouse events go
// to the devices after it is released.
void Apply(const HeadlessInputEvent& e)
{
    switch (e.kind) {
    case HeadlessInputEvent::Key:
        InputEventKey(static_cast<BYTE>(e.a), e.b != 0);
        return;
    case HeadlessInputEvent::MouseButton:
        InputEventMouseButton(e.a, e.b != 0);
        return;
    case HeadlessInputEvent::MouseMotion:
        InputEventMouseMotion(e.b, e.c, e.d);
        return;
    case HeadlessInputEvent::FocusLost:
        InputEventFocusLost();
        return;
    default:
        break;
    }
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    Pad* pad = FindPad(s, e.a);
    if (pad == nullptr) return;
    switch (e.kind) {
    case HeadlessInputEvent::PadAxis: {
        // The table's order is the axis numbering of HeadlessInputEvent: axis 6 is slider[0], for
        // example. Other numbers are ignored, and a value of 40000 is stored as 32767.
        LONG* axes[] = {&pad->state.x, &pad->state.y, &pad->state.z, &pad->state.rx,
                        &pad->state.ry, &pad->state.rz, &pad->state.slider[0], &pad->state.slider[1]};
        if (e.b >= 0 && e.b < 8) *axes[e.b] = std::clamp<LONG>(e.c, -32768, 32767);
        break;
    }
    case HeadlessInputEvent::PadButton:
        if (e.b >= 0 && e.b < 32) pad->state.buttons[e.b] = e.c != 0 ? 1 : 0;
        break;
    case HeadlessInputEvent::PadHat:
        // HeadlessPadHat passed the value through a signed LONG; the cast back restores it, so
        // centred 0xFFFFFFFF travels as -1 and arrives unchanged.
        if (e.b >= 0 && e.b < 4) pad->state.pov[e.b] = static_cast<DWORD>(e.c);
        break;
    case HeadlessInputEvent::PadUnplug:
        pad->attached = false;
        pad->strong = pad->weak = 0;
        break;
    default:
        break;
    }
}

void Deliver()
{
    // Runs before the clock is read and the lock is taken, so an event it scripts for the present
    // time still goes out in this delivery.
    HeadlessReplayTick();
    const ULONGLONG now = HeadlessClockNow();
    std::vector<HeadlessInputEvent> due;
    {
        InputScript& s = I();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.script.empty()) return;
        // Sorting puts all due events at the front. With events at 500, 200 and 200 scripted in
        // that order and the clock at 300, the two at 200 go out as scripted and the one at 500
        // stays. An event exactly at the clock's time is due.
        std::stable_sort(s.script.begin(), s.script.end(), [](const Scripted& x, const Scripted& y) {
            return x.at != y.at ? x.at < y.at : x.order < y.order;
        });
        auto end = std::find_if(s.script.begin(), s.script.end(), [now](const Scripted& x) { return x.at > now; });
        for (auto it = s.script.begin(); it != end; ++it) due.push_back(it->event);
        s.script.erase(s.script.begin(), end);
    }
    // Works on copies with the lock released, because Apply takes the same lock for pad events.
    for (const HeadlessInputEvent& e : due) Apply(e);
}

// Fills at most capacity entries and returns how many it wrote; names too long for their field are
// cut off but stay terminated.
int ListPads(PadHostInfo* out, int capacity)
{
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    int count = 0;
    for (const Pad& pad : s.pads) {
        if (!pad.attached || count >= capacity) continue;
        PadHostInfo& info = out[count++];
        info = PadHostInfo{};
        info.id = static_cast<unsigned>(pad.id);
        std::snprintf(info.instanceName, sizeof info.instanceName, "%s", pad.name.c_str());
        std::snprintf(info.productName, sizeof info.productName, "%s", pad.product.c_str());
        info.canVibrate = pad.canVibrate;
    }
    return count;
}

// On false, for an unknown or unplugged pad, out is left untouched.
bool ReadPad(unsigned id, PadHostState* out)
{
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Pad* pad = FindPad(s, static_cast<int>(id));
    if (pad == nullptr || !pad->attached) return false;
    *out = pad->state;
    return true;
}

bool VibratePad(unsigned id, WORD strong, WORD weak)
{
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    Pad* pad = FindPad(s, static_cast<int>(id));
    if (pad == nullptr || !pad->attached || !pad->canVibrate) return false;
    pad->strong = strong;
    pad->weak = weak;
    return true;
}

const PadHostOps kHeadlessPads = {ListPads, ReadPad, VibratePad};

}  // namespace

// Has external linkage, despite being const, through the extern declaration in input_control.h;
// the host table takes its address.
const InputHostOps kHeadlessInputOps = {Deliver, &kHeadlessPads};

// Only queues the event. A time already past is accepted and goes out at the next delivery, ahead
// of later ones.
void HeadlessInputAt(ULONGLONG microseconds, const HeadlessInputEvent& event)
{
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.push_back(Scripted{microseconds, s.nextOrder++, event});
}

void HeadlessInputDeliver()
{
    Deliver();
}

// Like the other shortcuts that call Apply, this bypasses the script: events already due but not
// yet delivered take effect after it.
void HeadlessKeyboardKey(BYTE dikCode, bool down)
{
    Apply({HeadlessInputEvent::Key, dikCode, down ? 1 : 0, 0, 0});
}

void HeadlessSetWin32Key(BYTE virtualKey, bool down)
{
    KeyboardStateSetVirtual(virtualKey, down);
}

void HeadlessMouseButton(int button, bool down)
{
    Apply({HeadlessInputEvent::MouseButton, button, down ? 1 : 0, 0, 0});
}

void HeadlessMouseMove(LONG dx, LONG dy, LONG dz)
{
    Apply({HeadlessInputEvent::MouseMotion, 0, static_cast<int>(dx), dy, dz});
}

void HeadlessInputFocusLost()
{
    Apply({HeadlessInputEvent::FocusLost, 0, 0, 0, 0});
}

// Null names become empty strings. Ids count up from 1 and are not reused before a reset, so
// plugging the same pad in again gives a new id.
int HeadlessPadPlug(const char* name, const char* product, bool canVibrate)
{
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    Pad pad{s.nextPadId++, name != nullptr ? name : "", product != nullptr ? product : "", canVibrate, true,
            CentredPad(), 0, 0};
    s.pads.push_back(pad);
    return pad.id;
}

void HeadlessPadUnplug(int id)
{
    Apply({HeadlessInputEvent::PadUnplug, id, 0, 0, 0});
}

void HeadlessPadAxis(int id, int axis, LONG value)
{
    Apply({HeadlessInputEvent::PadAxis, id, axis, value, 0});
}

void HeadlessPadButton(int id, int button, bool down)
{
    Apply({HeadlessInputEvent::PadButton, id, button, down ? 1 : 0, 0});
}

void HeadlessPadHat(int id, int hat, DWORD value)
{
    Apply({HeadlessInputEvent::PadHat, id, hat, static_cast<LONG>(value), 0});
}

// An unplugged pad still answers true, with both strengths 0, since unplugging stops its motors.
bool HeadlessPadMotors(int id, WORD* strong, WORD* weak)
{
    InputScript& s = I();
    std::lock_guard<std::mutex> lock(s.mutex);
    const Pad* pad = FindPad(s, id);
    if (pad == nullptr) return false;
    *strong = pad->strong;
    *weak = pad->weak;
    return true;
}

// Ids start at 1 again, so an id kept from before the reset may name a different pad afterwards.
// nextOrder simply runs on, as only its relative order counts.
void HeadlessInputReset()
{
    {
        InputScript& s = I();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.pads.clear();
        s.nextPadId = 1;
        s.script.clear();
    }
    // Called after the lock is released, as Apply does with key and mouse events.
    InputEventReset();
}
