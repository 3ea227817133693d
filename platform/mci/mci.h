// The media control commands for MIDI sequences: a "sequencer" device opened
// on a standard MIDI file (midi_file.h), played with an optional end
// notification to a window, asked for its status, stopped and closed.
//
// The sequencer keeps time by the audio output: it advances with every
// frame the mixer pulls (platform/dsound/mixer.h), so that on the headless
// host a piece lasts exactly its length on the virtual clock. Where the
// output reaches a real device, the notes are rendered by a software
// synthesiser with a General MIDI SoundFont into the same mix; elsewhere, or
// without a SoundFont, the piece plays silently with the same timing. The
// SoundFont is TELVA_SOUNDFONT when set, else the system's General MIDI one.
//
// Notifications: MM_MCINOTIFY posted to the callback window, wParam the
// status, lParam the device id: MCI_NOTIFY_SUCCESSFUL when a play reaches its
// end, MCI_NOTIFY_SUPERSEDED when a new play with MCI_NOTIFY replaces a
// pending one, MCI_NOTIFY_ABORTED when a stop or a close ends a pending one.
//
// Fault points (headless host): "MCI_OPEN", "MCI_STATUS", "MCI_PLAY" make the
// command fail; "MCI sequencer port" makes the port status report port 0
// instead of the MIDI mapper.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/window/window.h"

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;
using DWORD_PTR = std::uintptr_t;

constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_STOP = 0x0808;
constexpr UINT MCI_STATUS = 0x0814;

constexpr DWORD MCI_NOTIFY = 0x1;
constexpr DWORD MCI_WAIT = 0x2;
constexpr DWORD MCI_FROM = 0x4;
constexpr DWORD MCI_TO = 0x8;
constexpr DWORD MCI_STATUS_ITEM = 0x100;
constexpr DWORD MCI_OPEN_ELEMENT = 0x200;
constexpr DWORD MCI_OPEN_TYPE = 0x2000;

constexpr DWORD MCI_STATUS_LENGTH = 0x1;
constexpr DWORD MCI_STATUS_POSITION = 0x2;
constexpr DWORD MCI_STATUS_MODE = 0x4;
constexpr DWORD MCI_SEQ_STATUS_PORT = 0x4003;
constexpr DWORD MCI_SEQ_MAPPER = 0xFFFF;
constexpr DWORD MCI_MODE_STOP = 525;
constexpr DWORD MCI_MODE_PLAY = 526;

constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x1;
constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x2;
constexpr WPARAM MCI_NOTIFY_ABORTED = 0x4;
constexpr WPARAM MCI_NOTIFY_FAILURE = 0x8;

constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_HARDWARE = 262;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
constexpr MCIERROR MCIERR_OUT_OF_MEMORY = 264;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr MCIERROR MCIERR_BAD_CONSTANT = 281;
constexpr MCIERROR MCIERR_INVALID_FILE = 296;

struct MCI_OPEN_PARMSA {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    const char* lpstrDeviceType;
    const char* lpstrElementName;
    const char* lpstrAlias;
};

struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;  // the window to notify (an HWND)
    DWORD dwFrom;          // milliseconds
    DWORD dwTo;            // milliseconds
};

struct MCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};

struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};

// 0 on success, else an MCIERR_ value.
MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR params);

// For tests: how many sequencer devices are open.
int MciOpenDeviceCount();
