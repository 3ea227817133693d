// Stand-in for the network and HTTP until they are built: the HTTP task
// table and the network's end record the call and succeed.
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"

int InitHttp()
{
    StandinRecord("InitHttp()");
    return StandinResult("InitHttp", 0);
}

int TermHttp()
{
    StandinRecord("TermHttp()");
    return 0;
}

int TermNetWork()
{
    StandinRecord("TermNetWork()");
    return 0;
}
