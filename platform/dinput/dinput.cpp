// The input object, its devices and effects, and the host's input events
// they read.
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dinput/input_backend.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/dinput/pad_backend.h"
#include "platform/host/host.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/sync.h"
#include "platform/window/window.h"

// Implements keyboard, mouse and joypad devices over input that the host supplies in two ways. Key
// and mouse changes are pushed in through the InputEvent functions, which update one shared,
// locked state and walk the list of live devices. Pads are instead read from the host when a
// device asks. A caller initialises the input object, creates a device from it, sets a data
// format, acquires the device and then reads state blocks. Effects keep their device alive, and
// the device derives its motor levels from the effects that run.
constexpr GUID MakeGuid(DWORD d1, WORD d2)
{
    return GUID{d1, d2, 0x7456, {0x6C, 0x76, 0x61, 0x49, 0x6E, 0x70, 0x75, 0x74}};
}

// MakeGuid is constexpr, so these identifiers are filled in before any dynamic initialiser runs
// and can be used from static constructors in other files.
const CLSID CLSID_DirectInput = MakeGuid(0x25E609E0, 1);
const IID IID_IDirectInput7A = MakeGuid(0x9A4CB684, 2);
const IID IID_IDirectInputDevice7A = MakeGuid(0x57D7C6BC, 3);
const GUID GUID_SysMouse = MakeGuid(0x6F1D2B60, 4);
const GUID GUID_SysKeyboard = MakeGuid(0x6F1D2B61, 5);
const GUID GUID_Sine = MakeGuid(0x13541C23, 6);
const GUID GUID_ConstantForce = MakeGuid(0x13541C20, 7);
const GUID DIPROP_BUFFERSIZE = MakeGuid(1, 8);
const GUID DIPROP_RANGE = MakeGuid(4, 9);
const GUID DIPROP_DEADZONE = MakeGuid(5, 10);

// The fields are the struct's own size, the size of the state block and the device kind.
// SetDataFormat checks the kind, and GetDeviceState insists that the caller's size equals the
// second field.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256, DIDEVTYPE_KEYBOARD};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIMOUSESTATE2), DIDEVTYPE_MOUSE};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE), DIDEVTYPE_JOYSTICK};

namespace {

constexpr DWORD kPadGuidMark = 0x54565044;      // instance GUIDs of pads: Data2/Data3 hold the pad id
constexpr DWORD kPadProductMark = 0x54565050;

// Raised in the constructors of DirectInput, Device and Effect and lowered in their final Release.
std::atomic<int> g_live{0};
// Indexed directly by DIDEVTYPE_ value, so slots 2 to 4 are used and 0 and 1 stay zero.
std::atomic<int> g_reads[5];

class Device;

// Keys, buttons and the devices that want to hear of their changes.
struct Shared {
    // The InputEvent functions hold this while they walk the devices. Release takes it to remove a
    // device, so a device cannot be deleted in the middle of a notification. It is not recursive:
    // code that holds it must not call Acquire, Unacquire or an InputEvent function.
    std::mutex mutex;
    BYTE keys[256] = {};
    BYTE mouseButtons[8] = {};
    // Plain pointers without a reference. Each device enters itself when constructed and leaves in
    // its last Release, before it is deleted.
    std::vector<Device*> devices;
};

Shared& S()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static Shared* const shared = new Shared();
    return *shared;
}

// Stand in when the host offers no table, so callers need to test only the single function
// pointers and never the table itself.
const PadHostOps kNoPads = {nullptr, nullptr, nullptr};
const InputHostOps kNoInput = {nullptr, nullptr};

std::vector<PadHostInfo> ListPads()
{
    std::vector<PadHostInfo> pads(16);
    const PadHostOps& host = PadHost();
    int count = host.List != nullptr ? host.List(pads.data(), static_cast<int>(pads.size())) : 0;
    // The count comes from the host, so it is held to the buffer: a negative count gives an empty
    // list, and a count above 16 gives 16 entries.
    pads.resize(static_cast<std::size_t>(std::clamp(count, 0, 16)));
    return pads;
}

// Packs the pad id into the GUID so that it can be recovered without a lookup table. Id 0x00010002
// gives Data2 = 1 and Data3 = 2.
GUID PadInstanceGuid(unsigned id)
{
    return GUID{kPadGuidMark, static_cast<WORD>(id >> 16), static_cast<WORD>(id & 0xFFFF),
                {0x6C, 0x76, 0x61, 0x50, 0x61, 0x64, 0, 0}};
}

// Builds the GUID that a pad with these Data2 and Data3 would have and compares the whole of it,
// so a foreign GUID is refused whatever its id fields hold. On failure *id is left untouched.
bool PadIdOfGuid(REFGUID guid, unsigned* id)
{
    GUID probe = PadInstanceGuid(0);
    probe.Data2 = guid.Data2;
    probe.Data3 = guid.Data3;
    if (!(probe == guid)) return false;
    *id = (static_cast<unsigned>(guid.Data2) << 16) | guid.Data3;
    return true;
}

void CopyName(char (&out)[MAX_PATH], const char* utf8)
{
    std::string sjis;
    // Text that cannot be converted is copied as its original bytes, and a null name becomes an
    // empty one.
    if (utf8 == nullptr || !Utf8ToSjis(utf8, std::strlen(utf8), &sjis)) {
        sjis = utf8 != nullptr ? utf8 : "";
    }
    // The array is taken by reference, so sizeof gives MAX_PATH and not a pointer's size. One byte
    // is kept back for the terminator.
    std::size_t length = std::min(sjis.size(), sizeof out - 1);
    std::memcpy(out, sjis.data(), length);
    out[length] = '\0';
}

DIDEVICEINSTANCEA PadInstance(const PadHostInfo& pad)
{
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof info;
    info.guidInstance = PadInstanceGuid(pad.id);
    info.guidProduct = info.guidInstance;
    // The product GUID differs from the instance GUID in Data1 only. PadIdOfGuid therefore rejects
    // it, and a pad can be opened by its instance GUID alone.
    info.guidProduct.Data1 = kPadProductMark;
    info.dwDevType = DIDEVTYPE_JOYSTICK;
    CopyName(info.tszInstanceName, pad.instanceName);
    CopyName(info.tszProductName, pad.productName);
    info.wUsagePage = 1;
    info.wUsage = 5;
    return info;
}

DIDEVICEINSTANCEA SystemInstance(DWORD type)
{
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof info;
    info.guidInstance = type == DIDEVTYPE_KEYBOARD ? GUID_SysKeyboard : GUID_SysMouse;
    info.guidProduct = info.guidInstance;
    info.dwDevType = type;
    std::snprintf(info.tszInstanceName, sizeof info.tszInstanceName, "%s",
                  type == DIDEVTYPE_KEYBOARD ? "Keyboard" : "Mouse");
    std::snprintf(info.tszProductName, sizeof info.tszProductName, "%s", info.tszInstanceName);
    info.wUsagePage = 1;
    info.wUsage = type == DIDEVTYPE_KEYBOARD ? 6 : 2;
    return info;
}

class Effect;

// One class serves all three kinds, told apart by type_. Keyboard and mouse devices draw on the
// shared state and their own gathered changes, while a joystick asks the pad host on every read.
class Device final : public IDirectInputDevice7A {
public:
    Device(DWORD type, const DIDEVICEINSTANCEA& info, unsigned padId, bool canVibrate)
        : type_(type), info_(info), padId_(padId), canVibrate_(canVibrate)
    {
        ++g_live;
        std::lock_guard<std::mutex> lock(S().mutex);
        // Done in the constructor body, when every member already has its initial value, because
        // an input event may reach the device as soon as the lock is released.
        S().devices.push_back(this);
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG left = --refs_;
        if (left == 0) {
            {
                // The inner scope drops the lock before the motors are stopped, so the host's
                // Vibrate is not called with it held.
                std::lock_guard<std::mutex> lock(S().mutex);
                auto& all = S().devices;
                all.erase(std::remove(all.begin(), all.end(), this), all.end());
            }
            SendMotors(0, 0);
            --g_live;
            delete this;
        }
        return left;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) override
    {
        if (info == nullptr) return DIERR_INVALIDPARAM;
        *info = info_;
        return DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        if (Fault("SetDataFormat")) return DIERR_GENERIC;
        if (format == nullptr || format->kind != type_) return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        // The pointer is kept, not a copy, so the format must outlive the device. The three c_df
        // constants do.
        format_ = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        if (Fault("SetCooperativeLevel")) return DIERR_GENERIC;
        const DWORD share = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Exactly one flag of each pair is required. DISCL_EXCLUSIVE | DISCL_FOREGROUND (0x5)
        // passes, while 0x3 names both sharing modes and no focus mode and is refused. A refused
        // call leaves the earlier level in place.
        if (share == 0 || share == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || when == 0 ||
            when == (DISCL_FOREGROUND | DISCL_BACKGROUND)) {
            return DIERR_INVALIDPARAM;
        }
        if ((flags & DISCL_FOREGROUND) != 0 && window == nullptr) return DIERR_INVALIDPARAM;
        window_ = window;
        cooperative_ = flags;
        return DI_OK;
    }

    // The header is the first member of each property struct, so the property GUID decides which
    // struct the pointer is cast to. The caller must pass the struct that matches the GUID. Range
    // and dead zone apply to a single joystick axis, chosen by its byte offset in DIJOYSTATE.
    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override
    {
        if (Fault("SetProperty")) return DIERR_GENERIC;
        if (header == nullptr) return DIERR_INVALIDPARAM;
        if (property == DIPROP_BUFFERSIZE) {
            if (header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
            bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            return DI_OK;
        }
        if (type_ != DIDEVTYPE_JOYSTICK || header->dwHow != DIPH_BYOFFSET) return DIERR_UNSUPPORTED;
        Axis* axis = AxisAt(header->dwObj);
        if (axis == nullptr) return DIERR_INVALIDPARAM;
        if (property == DIPROP_RANGE) {
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // An empty or reversed range is refused, so Scale can count on a positive span.
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            axis->min = range->lMin;
            axis->max = range->lMax;
            return DI_OK;
        }
        if (property == DIPROP_DEADZONE) {
            const DWORD zone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (zone > 10000) return DIERR_INVALIDPARAM;
            axis->deadZone = zone;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT SetEventNotification(HANDLE event) override
    {
        if (Fault("SetEventNotification")) return DIERR_GENERIC;
        // The InputEvent functions read event_ under this lock, possibly on another thread. A null
        // event turns signalling off.
        std::lock_guard<std::mutex> lock(S().mutex);
        event_ = event;
        return type_ == DIDEVTYPE_JOYSTICK ? DI_POLLEDDEVICE : DI_OK;
    }

    HRESULT Acquire() override
    {
        InputHostUpdate();
        if (Fault("Acquire")) return DIERR_OTHERAPPHASPRIO;
        if (format_ == nullptr) return DIERR_INVALIDPARAM;
        if (type_ == DIDEVTYPE_JOYSTICK) {
            // The state read here is thrown away. The read only proves that the pad is still
            // attached.
            PadHostState raw{};
            if (!ReadPad(&raw)) return DIERR_UNPLUGGED;
            if (!InForeground()) return DIERR_OTHERAPPHASPRIO;
        }
        bool was = false;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            was = acquired_;
            acquired_ = true;
            // Drops motion left from before, so the first read after acquiring does not jump. A
            // repeated Acquire drops pending motion too, although it returns S_FALSE.
            dx_ = dy_ = dz_ = 0;
        }
        // Effects keep their running mark while the device is unacquired, so acquiring it again
        // brings their motors back.
        UpdateMotors();
        return was ? S_FALSE : DI_OK;
    }

    HRESULT Unacquire() override
    {
        bool was = false;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            was = acquired_;
            acquired_ = false;
        }
        UpdateMotors();
        return was ? DI_OK : S_FALSE;
    }

    HRESULT Poll() override
    {
        if (!acquired_) return DIERR_NOTACQUIRED;
        return type_ == DIDEVTYPE_JOYSTICK ? DI_OK : S_FALSE;
    }

    HRESULT GetDeviceState(DWORD size, void* state) override
    {
        // Runs before the lock is taken, so that a host may report events from its Update; the
        // InputEvent functions take the same lock.
        InputHostUpdate();
        // Counted ahead of the checks, so failed reads are included.
        ++g_reads[type_];
        if (state == nullptr || format_ == nullptr || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (Fault("GetDeviceState")) return DIERR_INPUTLOST;
        switch (type_) {
        case DIDEVTYPE_KEYBOARD: {
            std::lock_guard<std::mutex> lock(S().mutex);
            auto* out = static_cast<BYTE*>(state);
            // A key pressed and released between two reads is 0 in keys but 0x80 in pressed_, so
            // it shows as down for one read. Clearing pressed_ under the same lock ensures that no
            // press slips in between the copy and the clearing.
            for (int i = 0; i < 256; ++i) out[i] = S().keys[i] | pressed_[i];
            std::memset(pressed_, 0, sizeof pressed_);
            return DI_OK;
        }
        case DIDEVTYPE_MOUSE: {
            DIMOUSESTATE2 mouse{};
            std::lock_guard<std::mutex> lock(S().mutex);
            mouse.lX = dx_;
            mouse.lY = dy_;
            mouse.lZ = dz_;
            // Motion is relative, so each read takes what has gathered and starts again from zero.
            // Buttons are absolute and are merely copied.
            dx_ = dy_ = dz_ = 0;
            std::memcpy(mouse.rgbButtons, S().mouseButtons, sizeof mouse.rgbButtons);
            std::memcpy(state, &mouse, sizeof mouse);
            return DI_OK;
        }
        default:
            break;
        }
        PadHostState raw{};
        // Losing the foreground or the pad ends the acquisition as well, so later reads give
        // DIERR_NOTACQUIRED until Acquire succeeds. No lock is held here, which matters because
        // Unacquire takes it.
        if (!InForeground() || !ReadPad(&raw)) {
            Unacquire();
            return DIERR_INPUTLOST;
        }
        DIJOYSTATE joy{};
        // Both lists must keep the order of the fields in DIJOYSTATE. AxisAt turns a field's
        // offset into an index of axes_, and the same index picks the range and dead zone here.
        const LONG* values[] = {&raw.x, &raw.y, &raw.z, &raw.rx, &raw.ry, &raw.rz, &raw.slider[0], &raw.slider[1]};
        LONG* outs[] = {&joy.lX, &joy.lY, &joy.lZ, &joy.lRx, &joy.lRy, &joy.lRz, &joy.rglSlider[0], &joy.rglSlider[1]};
        for (int i = 0; i < 8; ++i) {
            *outs[i] = Scale(*values[i], axes_[i]);
        }
        std::memcpy(joy.rgdwPOV, raw.pov, sizeof joy.rgdwPOV);
        for (int i = 0; i < 32; ++i) {
            joy.rgbButtons[i] = raw.buttons[i] != 0 ? 0x80 : 0;
        }
        std::memcpy(state, &joy, sizeof joy);
        return DI_OK;
    }

    HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** out,
                         IUnknown* outer) override;

    // Called with the shared lock held.
    void KeyChanged(BYTE dikCode, bool down)
    {
        // Releases signal the event too, but only presses are remembered. An unacquired device
        // ignores both.
        if (type_ == DIDEVTYPE_KEYBOARD && acquired_) {
            if (down) pressed_[dikCode] = 0x80;
            if (event_ != nullptr) SetEvent(event_);
        }
    }
    void Moved(LONG dx, LONG dy, LONG dz)
    {
        // An unacquired mouse gathers nothing, so movement made in the meantime does not appear in
        // a later read.
        if (type_ == DIDEVTYPE_MOUSE && acquired_) {
            // Motions gathered between two reads stop at LONG's ends.
            for (auto [count, by] : {std::pair{&dx_, dx}, std::pair{&dy_, dy}, std::pair{&dz_, dz}})
                *count = static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{*count} + by,
                                                                    std::numeric_limits<LONG>::min(),
                                                                    std::numeric_limits<LONG>::max()));
            if (event_ != nullptr) SetEvent(event_);
        }
    }
    void ButtonChanged()
    {
        // Button states are kept in Shared, so a device has only its event to signal.
        if (type_ == DIDEVTYPE_MOUSE && acquired_ && event_ != nullptr) SetEvent(event_);
    }

    DWORD Type() const { return type_; }
    bool CanVibrate() const { return canVibrate_; }
    bool Acquired() const { return acquired_; }

    // The motors follow the effects that run, while the pad is acquired.
    void UpdateMotors();

    // Plain pointers that each Effect adds and removes itself. An effect holds a reference to its
    // device, so the list is empty by the time the device is deleted.
    std::vector<Effect*> effects;

private:
    // Private, so that a device can be destroyed only through Release.
    ~Device() = default;

    struct Axis {
        LONG min = 0;
        LONG max = 65535;
        DWORD deadZone = 0;
    };

    bool Fault(const char* call) const
    {
        // Indexed by type_, with two empty entries to bring mouse to 2. The name passed on reads,
        // for example, "Acquire keyboard".
        static const char* const kinds[] = {"", "", "mouse", "keyboard", "joystick"};
        std::string point = std::string(call) + " " + kinds[type_];
        return HostFaultPoint(point.c_str());
    }

    Axis* AxisAt(DWORD offset)
    {
        // Accepts the eight LONG fields at offsets 0 to 28. DIJOFS_RZ (20) gives axes_[5], and the
        // two sliders are at 24 and 28.
        if (offset % 4 != 0 || offset >= 32) return nullptr;
        return &axes_[offset / 4];
    }

    // A raw value from -32768 to 32767 in the axis's range, after its dead zone.
    static LONG Scale(LONG raw, const Axis& axis)
    {
        constexpr long long kFull = 32767;
        // -32768 is treated as -32767, so that both directions have the same length.
        long long value = std::clamp<long long>(raw, -kFull, kFull);
        const long long magnitude = value < 0 ? -value : value;
        const long long dead = static_cast<long long>(axis.deadZone) * kFull / 10000;
        long long scaled = 0;
        // With a dead zone of 10000, dead equals kFull. The second test then keeps the axis at its
        // centre and avoids a division by zero.
        if (magnitude > dead && dead < kFull) {
            scaled = (magnitude - dead) * kFull / (kFull - dead);
        }
        if (value < 0) scaled = -scaled;
        const long long span = static_cast<long long>(axis.max) - axis.min;
        const long long centre = axis.min + span / 2;
        return static_cast<LONG>(centre + scaled * span / (2 * kFull));
    }

    bool InForeground() const
    {
        return (cooperative_ & DISCL_FOREGROUND) == 0 || GetForegroundWindow() == window_;
    }

    bool ReadPad(PadHostState* raw) const
    {
        const PadHostOps& host = PadHost();
        return host.Read != nullptr && host.Read(padId_, raw);
    }

    void SendMotors(WORD strong, WORD weak)
    {
        // Levels equal to the last ones sent are not sent again, so UpdateMotors may be called
        // freely. Both start at 0, so a device that never ran an effect does not call Vibrate.
        if (type_ != DIDEVTYPE_JOYSTICK || (strong == sentStrong_ && weak == sentWeak_)) return;
        const PadHostOps& host = PadHost();
        if (host.Vibrate != nullptr) host.Vibrate(padId_, strong, weak);
        sentStrong_ = strong;
        sentWeak_ = weak;
    }

    std::atomic<ULONG> refs_{1};
    const DWORD type_;
    const DIDEVICEINSTANCEA info_;
    const unsigned padId_;
    const bool canVibrate_;
    const DIDATAFORMAT* format_ = nullptr;
    HWND window_ = nullptr;
    // Until a level is set the device counts as a background one, and InForeground holds without a
    // window.
    DWORD cooperative_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    DWORD bufferSize_ = 0;
    HANDLE event_ = nullptr;
    bool acquired_ = false;
    LONG dx_ = 0, dy_ = 0, dz_ = 0;
    BYTE pressed_[256] = {};  // keys pressed since the last read
    Axis axes_[8];
    WORD sentStrong_ = 0;
    WORD sentWeak_ = 0;
};

// Holds only a strength and a running mark. It never drives a motor itself: every change goes
// through the device's UpdateMotors, which weighs it against the other effects.
class Effect final : public IDirectInputEffect {
public:
    Effect(Device* device, bool sine, DWORD strength) : device_(device), sine_(sine), strength_(strength)
    {
        ++g_live;
        device_->AddRef();
        device_->effects.push_back(this);
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG left = --refs_;
        if (left == 0) {
            running_ = false;
            auto& list = device_->effects;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            // The effect has left the list by now, so the motors fall back to what the others ask
            // for. This must come before the device's Release, which may delete the device.
            device_->UpdateMotors();
            device_->Release();
            --g_live;
            delete this;
        }
        return left;
    }

    HRESULT Start(DWORD /*iterations*/, DWORD /*flags*/) override
    {
        // The device must be acquired for Start and Stop alike. A refused call leaves the running
        // mark as it was.
        if (!device_->Acquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
        running_ = true;
        device_->UpdateMotors();
        return DI_OK;
    }

    HRESULT Stop() override
    {
        if (!device_->Acquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
        running_ = false;
        device_->UpdateMotors();
        return DI_OK;
    }

    bool Running() const { return running_; }
    bool Sine() const { return sine_; }
    // Maps 0-10000 to the motor's 0-65535, so 5000 gives 32767. The largest product, 10000 x
    // 65535, still fits a DWORD.
    WORD Strength() const { return static_cast<WORD>(std::min<DWORD>(strength_, 10000) * 65535 / 10000); }

private:
    ~Effect() = default;
    std::atomic<ULONG> refs_{1};
    Device* device_;
    const bool sine_;
    const DWORD strength_;  // 0-10000: magnitude x gain
    bool running_ = false;
};

// Defined after Effect because it needs that class complete. The strongest running effect sets
// each motor and strengths are not added: constant forces of 3000 and 8000 drive the strong motor
// at 8000. An unacquired device gets 0 for both.
void Device::UpdateMotors()
{
    WORD strong = 0;
    WORD weak = 0;
    if (acquired_) {
        for (const Effect* effect : effects) {
            if (effect->Running()) {
                WORD& motor = effect->Sine() ? weak : strong;
                motor = std::max(motor, effect->Strength());
            }
        }
    }
    SendMotors(strong, weak);
}

HRESULT Device::CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** out, IUnknown* outer)
{
    if (out == nullptr) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer != nullptr) return DIERR_NOINTERFACE;
    if (HostFaultPoint("CreateEffect")) return DIERR_GENERIC;
    if (type_ != DIDEVTYPE_JOYSTICK || !canVibrate_) return DIERR_UNSUPPORTED;
    const bool sine = effect == GUID_Sine;
    // The type is settled first because it decides which struct lpvTypeSpecificParams points to.
    // The size check in each branch then confirms it before the struct is read.
    if (!sine && !(effect == GUID_ConstantForce)) return DIERR_DEVICENOTREG;
    if (parameters == nullptr || parameters->lpvTypeSpecificParams == nullptr) return DIERR_INVALIDPARAM;
    long long magnitude = 0;
    if (sine) {
        if (parameters->cbTypeSpecificParams != sizeof(DIPERIODIC)) return DIERR_INVALIDPARAM;
        magnitude = static_cast<const DIPERIODIC*>(parameters->lpvTypeSpecificParams)->dwMagnitude;
    } else {
        if (parameters->cbTypeSpecificParams != sizeof(DICONSTANTFORCE)) return DIERR_INVALIDPARAM;
        // A constant force may be negative to show direction. A motor has only a strength, so the
        // sign is dropped.
        magnitude = std::llabs(static_cast<const DICONSTANTFORCE*>(parameters->lpvTypeSpecificParams)->lMagnitude);
    }
    // Magnitude and gain are each capped at 10000 before they are multiplied. Magnitude 8000 with
    // gain 5000 gives 4000.
    const long long strength = std::min<long long>(magnitude, 10000) * std::min<DWORD>(parameters->dwGain, 10000) / 10000;
    *out = new Effect(this, sine, static_cast<DWORD>(strength));
    return DI_OK;
}

// The entry point for callers. Devices keep no reference to it, so it may be released while they
// are still in use.
class DirectInput final : public IDirectInput7A {
public:
    DirectInput() { ++g_live; }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG left = --refs_;
        if (left == 0) {
            --g_live;
            delete this;
        }
        return left;
    }

    HRESULT Initialize(HINSTANCE /*module*/, DWORD version) override
    {
        if (HostFaultPoint("DirectInput Initialize")) return DIERR_GENERIC;
        // The lowest version accepted is 0x0300. EnumDevices and CreateDeviceEx refuse to work
        // until this call has succeeded.
        if (version < 0x0300) return DIERR_INVALIDPARAM;
        initialised_ = true;
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD /*flags*/) override
    {
        if (!initialised_) return DIERR_NOTINITIALIZED;
        if (callback == nullptr) return DIERR_INVALIDPARAM;
        InputHostUpdate();
        // The list is completed before the first callback, so the callback may create devices, and
        // pads that come or go meanwhile do not disturb the loop. A device type that matches
        // nothing gives DI_OK without a callback.
        std::vector<DIDEVICEINSTANCEA> found;
        if (deviceType == 0 || deviceType == DIDEVTYPE_MOUSE) found.push_back(SystemInstance(DIDEVTYPE_MOUSE));
        if (deviceType == 0 || deviceType == DIDEVTYPE_KEYBOARD) found.push_back(SystemInstance(DIDEVTYPE_KEYBOARD));
        if (deviceType == 0 || deviceType == DIDEVTYPE_JOYSTICK) {
            for (const PadHostInfo& pad : ListPads()) found.push_back(PadInstance(pad));
        }
        for (const DIDEVICEINSTANCEA& instance : found) {
            if (callback(&instance, context) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

    HRESULT CreateDeviceEx(REFGUID device, REFIID interfaceId, void** out, IUnknown* outer) override
    {
        if (out == nullptr) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (!initialised_) return DIERR_NOTINITIALIZED;
        if (outer != nullptr) return DIERR_NOINTERFACE;
        if (!(interfaceId == IID_IDirectInputDevice7A)) return DIERR_NOINTERFACE;
        if (device == GUID_SysKeyboard || device == GUID_SysMouse) {
            const DWORD type = device == GUID_SysKeyboard ? DIDEVTYPE_KEYBOARD : DIDEVTYPE_MOUSE;
            if (HostFaultPoint(type == DIDEVTYPE_KEYBOARD ? "CreateDeviceEx keyboard" : "CreateDeviceEx mouse")) {
                return DIERR_GENERIC;
            }
            *out = static_cast<IDirectInputDevice7A*>(new Device(type, SystemInstance(type), 0, false));
            return DI_OK;
        }
        unsigned id = 0;
        if (!PadIdOfGuid(device, &id)) return DIERR_DEVICENOTREG;
        if (HostFaultPoint("CreateDeviceEx joystick")) return DIERR_GENERIC;
        // The pads are listed afresh, so a GUID kept from an earlier enumeration fails with
        // DIERR_DEVICENOTREG once its pad is gone.
        for (const PadHostInfo& pad : ListPads()) {
            if (pad.id == id) {
                *out = static_cast<IDirectInputDevice7A*>(new Device(DIDEVTYPE_JOYSTICK, PadInstance(pad), id,
                                                                     pad.canVibrate));
                return DI_OK;
            }
        }
        return DIERR_DEVICENOTREG;
    }

private:
    ~DirectInput() = default;
    std::atomic<ULONG> refs_{1};
    bool initialised_ = false;
};

}  // namespace

// The new object starts with one reference, which belongs to the caller.
HRESULT DirectInputCreateObject(REFIID interfaceId, void** object)
{
    *object = nullptr;
    if (!(interfaceId == IID_IDirectInput7A)) return static_cast<HRESULT>(0x80004002u);
    *object = static_cast<IDirectInput7A*>(new DirectInput());
    return S_OK;
}

int DirectInputLiveObjects()
{
    return g_live.load();
}

int DirectInputStateReads(DWORD deviceType)
{
    // The bound protects the array index. A type outside it simply reports 0 reads.
    return deviceType < 5 ? g_reads[deviceType].load() : 0;
}

// The host's table is looked up on each call and nothing is cached here.
const InputHostOps& InputHost()
{
    const InputHostOps* ops = HostGet().input;
    return ops != nullptr ? *ops : kNoInput;
}

const PadHostOps& PadHost()
{
    const PadHostOps* ops = InputHost().pads;
    return ops != nullptr ? *ops : kNoPads;
}

void InputHostUpdate()
{
    if (void (*update)() = InputHost().Update) {
        update();
    }
}

// Takes a key change from the host. A report that repeats the known state is dropped at once, so a
// held key neither signals events again nor marks a new press.
void InputEventKey(BYTE dikCode, bool down)
{
    {
        Shared& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        const BYTE value = down ? 0x80 : 0;
        if (s.keys[dikCode] == value) return;
        s.keys[dikCode] = value;
        for (Device* device : s.devices) device->KeyChanged(dikCode, down);
    }
    // Called after the lock is released, so the shared lock is never held while the other keyboard
    // state is updated.
    KeyboardStateSetDik(dikCode, down);
}

void InputEventMouseButton(int button, bool down)
{
    // Button numbers come from the host as plain ints and index an array of eight, so others are
    // ignored.
    if (button < 0 || button >= 8) return;
    Shared& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    const BYTE value = down ? 0x80 : 0;
    if (s.mouseButtons[button] == value) return;
    s.mouseButtons[button] = value;
    for (Device* device : s.devices) device->ButtonChanged();
}

void InputEventMouseMotion(LONG dx, LONG dy, LONG dz)
{
    Shared& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Device* device : s.devices) device->Moved(dx, dy, dz);
}

// Releases everything through the ordinary event functions, so devices are notified as if the user
// had let go. Keys and buttons that were already up cause no signal.
void InputEventFocusLost()
{
    for (int code = 0; code < 256; ++code) {
        InputEventKey(static_cast<BYTE>(code), false);
    }
    for (int button = 0; button < 8; ++button) {
        InputEventMouseButton(button, false);
    }
}

// Unlike a loss of focus, this clears the shared state silently: no device is told and no event is
// signalled. Presses and motion that a device has already gathered stay with it.
void InputEventReset()
{
    {
        Shared& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        std::memset(s.keys, 0, sizeof s.keys);
        std::memset(s.mouseButtons, 0, sizeof s.mouseButtons);
    }
    KeyboardStateClear();
}
