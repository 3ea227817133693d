/*
 * Forwards the trace question and trace lines to optional host hooks; a null hook means false or a
 * dropped line.
 */
#include "platform/kernel/trace.h"

#include "platform/host/host.h"

bool TraceWanted()
{
    const HostOps& host = HostGet();
    return host.TraceWanted != nullptr && host.TraceWanted();
}

void TraceWrite(const char* line)
{
    const HostOps& host = HostGet();
    if (line != nullptr && host.TraceLine != nullptr) host.TraceLine(line);
}
