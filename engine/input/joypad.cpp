// Joypads: set-up while input opens, reading, the pad bit set, and the
// vibration state with its timers and effects.
#include <cstring>

#include "engine/frame/base/clock.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/window/window_mode.h"
#include "engine/input/input.h"
#include "platform/kernel/base.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace {

// Registers joypads while input opens, reads them on demand and drives their vibration, all
// through the slots of g_input. OnEnumPadDevice fills the next free slot and counts it only when
// the set-up has succeeded. ReadPadInputBitsBody polls a slot and folds its stick, buttons and, on
// request, the keyboard into one bit set. Vibration is split into a wish and its execution:
// starting, ending and the timers change the slot's wanted state, and ApplyPadVibration brings the
// device effects in line with it.
template <typename T>
void ReleaseAs(T*& object)
{
    if (object != nullptr) {
        IUnknown* base = object;
        base->Release();
        object = nullptr;
    }
}

// Low and high count only for the range property, and zone only for the dead zone.
bool SetAxisProperty(IDirectInputDevice7A* device, REFGUID property, DWORD offset, LONG low, LONG high, DWORD zone)
{
    if (property == DIPROP_RANGE) {
        DIPROPRANGE range{};
        range.diph.dwSize = sizeof range;
        // The header size covers diph alone, while dwSize covers the whole structure; DirectInput
        // checks both.
        range.diph.dwHeaderSize = sizeof range.diph;
        range.diph.dwObj = offset;
        range.diph.dwHow = DIPH_BYOFFSET;
        range.lMin = low;
        range.lMax = high;
        return SUCCEEDED(device->SetProperty(DIPROP_RANGE, &range.diph));
    }
    DIPROPDWORD dead{};
    dead.diph.dwSize = sizeof dead;
    dead.diph.dwHeaderSize = sizeof dead.diph;
    dead.diph.dwObj = offset;
    dead.diph.dwHow = DIPH_BYOFFSET;
    dead.dwData = zone;
    return SUCCEEDED(device->SetProperty(DIPROP_DEADZONE, &dead.diph));
}

// Gives up one device but lets the enumeration go on. padCount has not been raised yet, so the
// next device takes the same slot.
BOOL SkipPad(IDirectInputDevice7A* device, const char* message)
{
    device->Release();
    LogAdd(message);
    return DIENUM_CONTINUE;
}

// The zero timeout makes this a test that never blocks; a null event counts as not signalled.
bool Signalled(HANDLE event)
{
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The slot still holds this device after a pump pass (which may have closed input).
bool StillOpen(int padIndex, IDirectInputDevice7A* device)
{
    return g_input.directInput != nullptr && padIndex < g_input.padCount && g_input.pads[padIndex].device == device;
}

// Only marks the slot; ApplyPadVibration then stops the effects that are still running.
int StopVibration(PadSlot& slot)
{
    slot.vibrationOn = 0;
    slot.power = 10000;
    return ApplyPadVibration();
}

}  // namespace

BOOL OnEnumPadDevice(const DIDEVICEINSTANCEA* instance, void* /*context*/)
{
    LogAdd("入力装置を見つけました\n");
    if (g_input.padCount >= kMaxPads) {
        return DIENUM_STOP;
    }
    // The first unused slot. It stays outside the counted range until padCount is raised at the
    // end.
    PadSlot& slot = g_input.pads[g_input.padCount];
    IDirectInputDevice7A* device = nullptr;
    if (FAILED(g_input.directInput->CreateDeviceEx(instance->guidInstance, IID_IDirectInputDevice7A,
                                                   reinterpret_cast<void**>(&device), nullptr))) {
        LogAdd("入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof info;
    device->GetDeviceInfo(&info);
    LogIndent();
    LogFmtAdd("デバイスの登録名:%s", info.tszInstanceName);
    LogFmtAdd("デバイスの製品登録名:%s", info.tszProductName);
    LogUnindent();

    if (FAILED(device->SetDataFormat(&c_dfDIJoystick))) {
        return SkipPad(device, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
    }
    // Force feedback needs exclusive access. Foreground access is lost when the window goes to the
    // back, so PollPadState has to be able to acquire the pad again.
    if (FAILED(device->SetCooperativeLevel(GetMainWindowHwnd(), DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
        return SkipPad(device, "ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    }
    // A pad must accept the X and Y settings, since the direction bits come from them.
    if (!SetAxisProperty(device, DIPROP_RANGE, DIJOFS_X, -1000, 1000, 0)) {
        return SkipPad(device, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
    }
    if (!SetAxisProperty(device, DIPROP_RANGE, DIJOFS_Y, -1000, 1000, 0)) {
        return SkipPad(device, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
    }
    // Z and RZ are optional: a pad without these axes is still accepted, so the results are
    // ignored.
    SetAxisProperty(device, DIPROP_RANGE, DIJOFS_Z, -1000, 1000, 0);
    SetAxisProperty(device, DIPROP_RANGE, DIJOFS_RZ, -1000, 1000, 0);
    // Dead zones are in ten-thousandths of the way from centre to edge. 2500 is a quarter, so with
    // a range of 1000 a deflection up to about 250 reads as exactly 0.
    if (!SetAxisProperty(device, DIPROP_DEADZONE, DIJOFS_X, 0, 0, 2500)) {
        return SkipPad(device, "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
    }
    if (!SetAxisProperty(device, DIPROP_DEADZONE, DIJOFS_Y, 0, 0, 2500)) {
        return SkipPad(device, "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
    }
    SetAxisProperty(device, DIPROP_DEADZONE, DIJOFS_Z, 0, 0, 2500);
    SetAxisProperty(device, DIPROP_DEADZONE, DIJOFS_RZ, 0, 0, 2500);

    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG directions[2] = {0, 0};
    // Times are in microseconds: the sine rises from nothing within half a second, and its period
    // below is one and a half seconds.
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIPERIODIC periodic{10000, 0, 0, 1500000};
    DIEFFECT sine{};
    sine.dwSize = sizeof sine;
    sine.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    sine.dwDuration = INFINITE;
    sine.dwSamplePeriod = 0;
    sine.dwGain = 10000;
    sine.dwTriggerButton = DIEB_NOTRIGGER;
    sine.dwTriggerRepeatInterval = 0;
    sine.cAxes = 2;
    sine.rgdwAxes = axes;
    sine.rglDirection = directions;
    sine.lpEnvelope = &envelope;
    sine.cbTypeSpecificParams = sizeof periodic;
    sine.lpvTypeSpecificParams = &periodic;
    sine.dwStartDelay = 0;
    IDirectInputEffect* sineEffect = nullptr;
    // A pad without this effect is kept; the null pointer makes ApplyPadVibration skip it.
    if (FAILED(device->CreateEffect(GUID_Sine, &sine, &sineEffect, nullptr))) {
        sineEffect = nullptr;
    }

    DICONSTANTFORCE force{10000};
    // The copy takes over the axes, directions, gain and endless duration, so only the fields that
    // differ are set. Without this effect StartPadVibration refuses the pad.
    DIEFFECT constant = sine;
    constant.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    constant.lpEnvelope = nullptr;
    constant.cbTypeSpecificParams = sizeof force;
    constant.lpvTypeSpecificParams = &force;
    IDirectInputEffect* constantEffect = nullptr;
    if (FAILED(device->CreateEffect(GUID_ConstantForce, &constant, &constantEffect, nullptr))) {
        constantEffect = nullptr;
        OutputDebugStringA("周期的エフェクトの作成に失敗しました。");
    }

    std::memset(&slot, 0, sizeof slot);
    slot.sineEffect = sineEffect;
    slot.constantEffect = constantEffect;
    slot.vibrationOn = 0;
    slot.power = 10000;
    slot.constantRunning = 0;
    slot.sineRunning = 0;

    // A manual-reset event stays signalled until PollPadState resets it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HRESULT notified = device->SetEventNotification(event);
    // DI_POLLEDDEVICE is a success too: the device sends no events by itself and must be polled,
    // which PollPadState does before each read.
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        LogAdd("ジョイパッドイベントのセットアップが失敗しました\n");
        ReleaseAs(slot.sineEffect);
        ReleaseAs(slot.constantEffect);
        device->Release();
        if (event != nullptr) CloseHandle(event);
        std::memset(&slot, 0, sizeof slot);
        return DIENUM_CONTINUE;
    }
    // A failure here does no harm to the set-up, because PollPadState acquires the pad again when
    // a read fails.
    device->Acquire();
    slot.event = event;
    slot.device = device;
    std::memset(&slot.state, 0, sizeof slot.state);
    // From here on the loops over padCount see the slot, so its device, event and effects must be
    // in place before this.
    ++g_input.padCount;
    LogAdd("ジョイパッドの追加は正常に終了しました\n");
    return g_input.padCount == kMaxPads ? DIENUM_STOP : DIENUM_CONTINUE;
}

int PollPadState(int padIndex)
{
    if (padIndex < 0 || padIndex >= g_input.padCount) {
        return 0;
    }
    PadSlot& slot = g_input.pads[padIndex];
    // Kept apart from the slot so that StillOpen can tell whether a pump pass has removed or
    // replaced the device.
    IDirectInputDevice7A* const device = slot.device;
    if (device == nullptr) {
        return 0;
    }
    const DWORD now = timeGetTime();
    // Reads at most once per clock value unless the event reports a change, so several queries in
    // the same millisecond share one read.
    if (now == slot.lastPoll && !Signalled(slot.event)) {
        return 0;
    }
    slot.lastPoll = now;
    device->Poll();
    DIJOYSTATE state{};
    bool read = SUCCEEDED(device->GetDeviceState(sizeof state, &state));
    if (!read) {
        // A pad that cannot be read (pulled out, or taken by another
        // program) holds nothing, unless the read after re-acquiring gives
        // its state: keeping the last state would report a button or the
        // stick held for good.
        slot.state = DIJOYSTATE{};
        // Each pump pass may close input (a graphics restore): the slot is
        // checked again before the device is touched.
        if (ProcessMessageBody() != 0) return -1;
        if (!StillOpen(padIndex, device)) return 0;
        if (SUCCEEDED(device->Acquire())) {
            if (ProcessMessageBody() != 0) return -1;
            if (!StillOpen(padIndex, device)) return 0;
            read = SUCCEEDED(device->GetDeviceState(sizeof state, &state));
        }
    }
    if (read) {
        slot.state = state;
    }
    // Reset after a failed read as well; an event left signalled would defeat the time check above
    // on every call.
    if (Signalled(slot.event)) {
        ResetEvent(slot.event);
    }
    return 0;
}

PadInputBits ReadPadInputBitsBody(int pad)
{
    if (ReopenedLazily()) {
        return 0;  // a query that opened input reports nothing
    }
    // 0x1001 means pad 1 with the keyboard. Plain 0x1000 gives number 0, which skips the pad part
    // and reads the keys alone.
    const int number = pad & ~kPadWithKeyboard;
    if (number < 0 || number > kMaxPads) {
        return 0;
    }
    PadInputBits bits = 0;
    if (number >= 1 && number <= g_input.padCount && g_input.pads[number - 1].device != nullptr) {
        // The result can be ignored: a failed read has already cleared the slot's state, so no
        // stale buttons are reported.
        PollPadState(number - 1);
        const DIJOYSTATE& state = g_input.pads[number - 1].state;
        // The sign alone is enough, because the dead zone turns small deflections into 0. A
        // diagonal sets two bits, and negative Y is up.
        if (state.lX < 0) bits |= kPadLeft;
        if (state.lX > 0) bits |= kPadRight;
        if (state.lY < 0) bits |= kPadUp;
        if (state.lY > 0) bits |= kPadDown;
        for (int button = 0; button < kPadReportedButtons; ++button) {
            // The top bit of each byte marks a held button. The last one, 23, gives 0x10 << 23 =
            // 0x8000000, which still fits a positive int.
            if ((state.rgbButtons[button] & 0x80) != 0) bits |= kPadButton0 << button;
        }
    }
    if ((pad & kPadWithKeyboard) != 0) {
        PollKeyboardState();
        struct KeyBit {
            BYTE key;
            PadInputBits bit;
        };
        // Several keys may share a bit, and since bits are only ever added, a key and a pad button
        // for the same action merge into one.
        static constexpr KeyBit kKeyBits[] = {
            {DIK_DOWN, kPadDown},
            {DIK_NUMPAD2, kPadDown},
            {DIK_LEFT, kPadLeft},
            {DIK_NUMPAD4, kPadLeft},
            {DIK_RIGHT, kPadRight},
            {DIK_NUMPAD6, kPadRight},
            {DIK_UP, kPadUp},
            {DIK_NUMPAD8, kPadUp},
            {DIK_Z, kPadButton0 << 0},
            {DIK_X, kPadButton0 << 1},
            {DIK_C, kPadButton0 << 2},
            {DIK_A, kPadButton0 << 3},
            {DIK_S, kPadButton0 << 4},
            {DIK_D, kPadButton0 << 5},
            {DIK_Q, kPadButton0 << 6},
            {DIK_W, kPadButton0 << 7},
            {DIK_ESCAPE, kPadButton0 << 8},
            {DIK_SPACE, kPadButton0 << 9},
        };
        for (const KeyBit& key : kKeyBits) {
            if ((g_input.keyState[key.key] & 0x80) != 0) bits |= key.bit;
        }
    }
    return bits;
}

int EndPadVibration(int pad)
{
    // Input opened just now has fresh slots with nothing vibrating, so there is nothing to end.
    if (ReopenedLazily()) {
        return 0;
    }
    const int number = pad & ~kPadWithKeyboard;
    if (number < 1 || number > kMaxPads) {
        return 0;
    }
    PadSlot& slot = g_input.pads[number - 1];
    if (slot.device == nullptr || slot.constantEffect == nullptr || slot.vibrationOn == 0) {
        return 0;
    }
    StopVibration(slot);
    return 0;
}

int StartPadVibration(int pad, int power, int durationMs)
{
    // Unlike EndPadVibration, this does not open closed input; it reports -1.
    const int number = pad & ~kPadWithKeyboard;
    if (g_input.directInput == nullptr || number < 1 || number > g_input.padCount) {
        return -1;
    }
    PadSlot& slot = g_input.pads[number - 1];
    if (slot.device == nullptr || slot.constantEffect == nullptr) {
        return -1;
    }
    slot.vibrationOn = 1;
    // Limits power to 0-10000, so 12000 becomes 10000. The value sets no strength, it only chooses
    // the effects: 5000 runs the constant one alone, 5001 adds the sine.
    slot.power = power < 0 ? 0 : (power > 10000 ? 10000 : power);
    slot.durationMs = durationMs;
    // A new start during a running vibration counts its duration from zero again.
    slot.elapsedMs = 0;
    slot.lastTimerMs = GetMillisecondCountBody(0);
    ApplyPadVibration();
    return 0;
}

int UpdatePadVibrationTimers()
{
    if (g_input.directInput == nullptr && IsWindowClosing() == 0) {
        return 0;
    }
    const int now = GetMillisecondCountBody(0);
    for (int i = 0; i < g_input.padCount; ++i) {
        PadSlot& slot = g_input.pads[i];
        // A negative duration is left out of the count, so it lasts until EndPadVibration.
        if (slot.vibrationOn == 0 || slot.device == nullptr || slot.durationMs < 0) {
            continue;
        }
        if (slot.lastTimerMs == now) {
            continue;
        }
        if (slot.lastTimerMs > now) {
            slot.lastTimerMs = now;  // a clock that went back counts no time
        }
        // Adds the time since the last pass. With a duration of 100 and passes at 40, 80 and 120
        // ms, the vibration ends on the third, so it can overrun by up to one pass.
        slot.elapsedMs += now - slot.lastTimerMs;
        slot.lastTimerMs = now;
        if (slot.elapsedMs >= slot.durationMs && slot.constantEffect != nullptr) {
            // Ended here directly: the ending entry would wait while the
            // application is inactive, which runs the pump and this timer again.
            slot.vibrationOn = 0;
            slot.power = 10000;
        }
    }
    // Called even when no timer ran out, which also lets the effects follow a change of the
    // application's active state.
    ApplyPadVibration();
    return 0;
}

int ApplyPadVibration()
{
    if (g_input.directInput == nullptr && IsWindowClosing() == 0) {
        return 0;
    }
    const bool active = IsAppActive() == 1;
    for (int i = 0; i < g_input.padCount; ++i) {
        PadSlot& slot = g_input.pads[i];
        if (slot.device == nullptr) {
            continue;
        }
        if (active) {
            // Acts only on a difference between wanted and running; otherwise each pass would
            // start the effect anew.
            if (slot.constantEffect != nullptr && slot.constantRunning != slot.vibrationOn) {
                if (slot.vibrationOn == 1) {
                    slot.constantEffect->Start(1, 0);
                } else {
                    slot.constantEffect->Stop();
                }
                slot.constantRunning = slot.vibrationOn;
            }
            // The sine follows power as well, so a new start at 5000 or less stops it while the
            // constant effect runs on.
            const int sineWanted = slot.vibrationOn == 1 && slot.power > 5000 ? 1 : 0;
            if (slot.sineEffect != nullptr && slot.sineRunning != sineWanted) {
                if (sineWanted == 1) {
                    slot.sineEffect->Start(1, 0);
                } else {
                    slot.sineEffect->Stop();
                }
                slot.sineRunning = sineWanted;
            }
        } else {
            // While inactive the effects stop but vibrationOn stays set. Clearing the running
            // marks makes the next active pass start them again, if the timer has not ended the
            // vibration meanwhile.
            if (slot.constantRunning != 0 && slot.constantEffect != nullptr) slot.constantEffect->Stop();
            if (slot.sineRunning != 0 && slot.sineEffect != nullptr) slot.sineEffect->Stop();
            slot.constantRunning = 0;
            slot.sineRunning = 0;
        }
    }
    return 0;
}
