// The smallest program on the engine: a window, one box on the back screen,
// one present, and the end. Gives 0 when every entry succeeded, else the
// number of the step that failed.
#include "engine/Telva.h"

#include <cstdio>

// Narrow literals are Shift-JIS, as the engine reads them (Telva::engine
// brings the character-set options): "箱" is two bytes there, three in UTF-8.
static_assert(sizeof("箱") == 3, "narrow literals are not Shift-JIS");

int main() {
    ChangeWindowMode(1);
    SetMainWindowCaption("箱");
    if (InitEngine() != 0) return 1;
    int failed = 0;
    if (SelectDrawTarget(-2) != 0) failed = 2;
    else if (ClearScreen() != 0) failed = 3;
    else if (PaintBox(100, 80, 300, 200, MakeScreenColor(255, 160, 0), 1) != 0) failed = 4;
    else if (PresentScreen() != 0) failed = 5;
    else if (ProcessMessage() != 0) failed = 6;
    else if (TestKeyDown(DIK_ESCAPE) != 0) failed = 7;
    TermEngine();
    std::printf("own_program: %s\n", failed == 0 ? "a box drawn and presented" : "failed");
    return failed;
}
