// Pointer position, and the reset of the input extras.
#include "platform/window/pointer.h"

#include <atomic>

#include "platform/window/drop.h"
#include "platform/window/ime.h"
#include "platform/window/menu.h"
#include "platform/window/region.h"
#include "platform/window/window_backend.h"

// Answers pointer queries from the host when it can tell, and otherwise from a stored position
// that the setter and the reset write.
void ImeReset();  // ime.cpp

namespace {
std::atomic<LONG> g_x{0};
std::atomic<LONG> g_y{0};
}  // namespace

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr) {
        return FALSE;
    }
    // A missing or failing host callback falls through to the stored pair.
    if (WindowHost().CursorPosition != nullptr && WindowHost().CursorPosition(point)) {
        return TRUE;
    }
    point->x = g_x.load();
    point->y = g_y.load();
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    // The host is not told, so a position it reports still wins in GetCursorPos.
    g_x = x;
    g_y = y;
    return TRUE;
}

void WindowExtrasReset()
{
    ImeReset();
    MenusReset();
    RegionsReset();
    DropsReset();
    g_x = 0;
    g_y = 0;
}
