// A small program on the engine: a window, one box and a line of text on the
// back screen, one present, and the end. Gives 0 when every entry succeeded,
// else the number of the step that failed.
//
// The engine reads Shift-JIS texts; they are in texts.cpp. This file keeps
// the compiler's own UTF-8 literals and the whole standard library (C++20).
#include "engine/Telva.h"

#include <chrono>
#include <cstdio>

#include "texts.h"

static_assert(sizeof("é") == 3, "narrow literals are not UTF-8");

int main()
{
    const auto started = std::chrono::steady_clock::now();
    ChangeWindowMode(1);
    SetMainWindowCaption(kCaption);
    if (InitEngine() != 0) return 1;
    int failed = 0;
    int font = -1;
    if (SelectDrawTarget(-2) != 0) failed = 2;
    else if (SetInactivePicture(nullptr, 1, 10) != 0) failed = 3;  // the picture the program carries
    else if ((font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, -1, -1)) == -1) failed = 4;
    else if (ClearScreen() != 0) failed = 5;
    else if (PaintBox(100, 80, 300, 200, MakeScreenColor(255, 160, 0), 1) != 0) failed = 6;
    else if (PutStringWithFont(100, 210, kBoxText, MakeScreenColor(255, 255, 255), font, 0, 0) != 0) failed = 7;
    else if (PresentScreen() != 0) failed = 8;
    else if (ProcessMessage() != 0) failed = 9;
    else if (TestKeyDown(DIK_ESCAPE) != 0) failed = 10;
    TermEngine();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (failed == 0) std::printf("own_program: a box and its text drawn and presented in %lld ms (café — ✓)\n",
                                 static_cast<long long>(ms.count()));
    else std::printf("own_program: step %d failed\n", failed);
    return failed;
}
