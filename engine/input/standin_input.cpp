// Stand-in for input until it is built: opening and closing the devices
// record the call and succeed; no key, button or pad is ever down.
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"

int OpenInputDevices()
{
    StandinRecord("OpenInputDevices()");
    return StandinResult("OpenInputDevices", 0);
}

int CloseInputDevices()
{
    StandinRecord("CloseInputDevices()");
    return 0;
}

int TestKeyDownBody(int keyCode)
{
    StandinRecord("TestKeyDownBody(%d)", keyCode);
    return 0;
}

int ScanAnyInputBody()
{
    StandinRecord("ScanAnyInputBody()");
    return 0;
}

int ReadPadInputBitsBody(int pad)
{
    StandinRecord("ReadPadInputBitsBody(%d)", pad);
    return 0;
}
