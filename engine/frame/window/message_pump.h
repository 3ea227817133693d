// The message pump: one pass dispatches the main window's messages, stalls
// while the application is inactive, and does the per-pass upkeep; the
// message thread runs a pass under the engine lock every 17 ms.
#pragma once

#include "platform/window/window.h"

// Most messages one pass dispatches before its sweep ends (a pass can take
// one more when its first sweep was not the last).
constexpr int kMessagesPerSweep = 5;
constexpr DWORD kMessageThreadInterval = 17;

int ProcessMessageBody();  // 0, or -1 once the quit flag is set
// Runs pass (the ProcessMessage body) as a pass of the program's own
// ProcessMessage: the passes it makes on the calling thread, and only those,
// close the connections whose end the program was told of (the network
// rules in engine/net/packet_receive.h).
int RunProgramPass(int (*pass)());
void WaitWhileInactive();
DWORD ProcessMessageThread(void* parameter);
int PaintInactiveImage(HDC deviceContext);
int WaitAnyKeyStrokeBody();
