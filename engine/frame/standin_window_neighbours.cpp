// Stand-ins for the operations of window_neighbours.h whose modules are not
// built yet: each records its call and gives its result for absence (0 unless
// noted), which a test may replace by name (StandinSetResult). Each goes when
// its module lands.
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"
#include "engine/frame/window_neighbours.h"

#define TELVA_STANDIN(name)                       \
    int name()                                    \
    {                                             \
        StandinRecord(#name "()");                \
        return StandinResult(#name, 0);           \
    }

TELVA_STANDIN(SetHookMessageFlag)
TELVA_STANDIN(ClearHookMessageFlag)

GraphImage* ReadGraphImageWithAlpha(const char* path, int resourceName, int /*resourceType*/)
{
    StandinRecord("ReadGraphImageWithAlpha(%s,%d)", path ? path : "null", resourceName);
    return nullptr;  // no image loaders yet
}

int BuildGraphFromImage(const GraphImage* /*image*/)
{
    StandinRecord("BuildGraphFromImage()");
    return StandinResult("BuildGraphFromImage", -1);
}
