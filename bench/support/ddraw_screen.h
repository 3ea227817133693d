#pragma once
// The engine started on the DirectDraw path (Direct3D refused) full screen,
// its screen set to 640x480 at the depth asked for, vertical-sync waiting
// off and the back screen selected. False, with the run skipped and the
// engine ended, when that could not be had.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "engine/Telva.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/graphics/graph.h"

namespace bench {

inline bool StartDirectDrawScreen(benchmark::State& state, int depth)
{
    setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(0);
    if (InitEngine() != 0) {
        unsetenv("TELVA_NO_3D");
        state.SkipWithError("the engine did not start");
        return false;
    }
    LockEngine();
    const int set = SetScreenMode(640, 480, depth, 0, -1);
    SetVSyncWait(0);
    UnlockEngine();
    // Refused until the mode is set: the mode change makes the device anew.
    unsetenv("TELVA_NO_3D");
    if (set != 0 || GetScreenPixelFormat()->dwRGBBitCount != static_cast<DWORD>(depth) ||
        gGraphics.Direct3DUsable != 0) {
        state.SkipWithError("no screen of that depth on the DirectDraw path");
        TermEngine();
        return false;
    }
    SelectDrawTarget(-2);
    return true;
}

}  // namespace bench
