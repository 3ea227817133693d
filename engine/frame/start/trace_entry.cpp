// The public entry that adds a line to the run's trace.
#include <cstdarg>
#include <cstdio>

#include "engine/Telva.h"
#include "platform/kernel/trace.h"

int AddTraceLine(const char* format, ...)
{
    if (format == nullptr || !TraceWanted()) return 0;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TraceWrite(line);
    return 0;
}
