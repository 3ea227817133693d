// COM start and end, counted per thread.
#include "platform/com/com.h"

#include "platform/host/host.h"

namespace {
thread_local int t_starts = 0;
}

HRESULT CoInitialize(void* /*reserved*/)
{
    if (HostFaultPoint("CoInitialize")) return E_FAIL;
    return ++t_starts == 1 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_starts > 0) --t_starts;
}

int CoInitializeCount()
{
    return t_starts;
}
