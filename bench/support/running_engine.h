#pragma once
// The engine of benchmarks whose runs take turns between its two drawing
// paths in rounds: started on the path a run asks for when another path (or
// none) is up, and kept for the next runs on the same path, so that a round
// starts the engine once a path (a start costs seconds: two screen modes
// stay two seconds apart).
#include <stdlib.h>

#include "engine/Telva.h"
#include "engine/graphics/graph.h"

namespace bench {

// The engine started in a window on the device path (direct3D) or on the
// DirectDraw path (Direct3D refused by TELVA_NO_3D while it starts), the
// back screen selected; false, with the engine down, when that path could
// not be had.
inline bool StartOnPath(bool direct3D)
{
    if (!direct3D) setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(1);
    const int started = InitEngine();
    unsetenv("TELVA_NO_3D");
    if (started != 0) return false;
    if ((gGraphics.Direct3DUsable == 1) != direct3D) {
        TermEngine();
        return false;
    }
    SelectDrawTarget(-2);
    return true;
}

// Engine: what a benchmark keeps of a started engine (its graphs), with
// `bool Start(Path)` that starts the engine on that path and sets it up, or
// leaves it down and gives false.
template <class Engine, class Path>
class RunningEngine {
public:
    // The engine on `wanted`, started when it is not up on it; null when it
    // could not be had.
    Engine* On(Path wanted)
    {
        if (up_ && path_ == wanted) return &engine_;
        Down();
        up_ = engine_.Start(wanted);
        path_ = wanted;
        return up_ ? &engine_ : nullptr;
    }
    void Down()
    {
        if (up_) TermEngine();
        up_ = false;
    }

private:
    Engine engine_;
    bool up_ = false;
    Path path_{};  // while up
};

}  // namespace bench
