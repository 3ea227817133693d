// Stand-in for character input and the debug console until they are built:
// the character buffer is ready at once; the console cannot start, as there
// is no screen to draw it on.
#include "engine/frame/standin_console_input.h"

#include "engine/frame/standin_trace.h"

int InitCharCodeBuffer()
{
    StandinRecord("InitCharCodeBuffer()");
    return 0;
}

int InitDebugConsole()
{
    StandinRecord("InitDebugConsole()");
    return -1;
}

int ReleaseDebugConsoleFont()
{
    StandinRecord("ReleaseDebugConsoleFont()");
    return 0;
}
