// The classes CoCreateInstance can make, one line per class.
#include "platform/com/com_create.h"

#include "platform/dinput/dinput.h"
#include "platform/dshow/dshow.h"
#include "platform/host/host.h"

namespace {

// Looks the requested class up in a fixed table and passes the call to that class's create
// function, together with the interface identifier and the caller's result pointer. A class can be
// made here once it has a line in the table.
struct ClassEntry {
    const CLSID* classId;
    HRESULT (*create)(REFIID interfaceId, void** object);
};

const ClassEntry kClasses[] = {
    {&CLSID_DirectInput, DirectInputCreateObject},
    {&CLSID_FilterGraph, FilterGraphCreateObject},
    {&CLSID_AMMultiMediaStream, MultiMediaStreamCreateObject},
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD /*context*/, REFIID interfaceId, void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Comes after *object is cleared, so this and the later refusals leave the caller a null
    // pointer.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (HostFaultPoint("CoCreateInstance")) return REGDB_E_CLASSNOTREG;
    for (const ClassEntry& entry : kClasses) {
        if (*entry.classId == classId) {
            return entry.create(interfaceId, object);
        }
    }
    return REGDB_E_CLASSNOTREG;
}
