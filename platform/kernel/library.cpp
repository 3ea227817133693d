// The table of libraries that platform modules stand in for.
#include "platform/kernel/library.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/host.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/internal.h"

namespace {

struct Library {
    std::map<std::string, FARPROC> exports;
    // LoadLibraryA adds one and FreeLibrary takes one away. At 0 the handle is refused, but the
    // entry and its exports stay, so the library can be loaded again at the same address.
    int loads = 0;
};

// Leaked on purpose: registrations run from static initialisers of other files.
std::mutex& LibraryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::unique_ptr<Library>>& Libraries()
{
    static auto* libraries = new std::map<std::string, std::unique_ptr<Library>>;
    return *libraries;
}

// Only the address is used, as the program's module handle. It is not in Libraries(), so
// GetProcAddress and FreeLibrary answer it with ERROR_INVALID_HANDLE.
int programModuleTag;

// The file name without folder, upper-cased (ASCII).
std::string LibraryKey(const char* fileName)
{
    std::string key;
    for (const char* p = fileName; *p != '\0'; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte == '\\' || byte == '/' || byte == ':') {
            key.clear();
        } else {
            key += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
        }
        // The second byte of a Shift-JIS pair can equal a backslash or a lower-case letter, so it
        // is copied without being tested. The check of p[1] keeps the loop from stepping over the
        // terminator.
        if (IsSjisLeadByte(byte) && p[1] != '\0') {
            key += *++p;
        }
    }
    // "ddraw" and "C:\x\ddraw.dll" both become "DDRAW.DLL". A name that already holds a dot gets
    // no ending.
    if (key.find('.') == std::string::npos) {
        key += ".DLL";
    }
    return key;
}

// The caller must hold LibraryMutex. The handle is compared with the known addresses and not
// dereferenced, so a foreign value just gives null.
Library* FindLibrary(HMODULE module)
{
    for (auto& [name, library] : Libraries()) {
        if (reinterpret_cast<HMODULE>(library.get()) == module) {
            return library.get();
        }
    }
    return nullptr;
}

}  // namespace

HMODULE GetModuleHandleA(const char* moduleName)
{
    if (moduleName == nullptr) {
        return reinterpret_cast<HMODULE>(&programModuleTag);
    }
    std::lock_guard<std::mutex> guard(LibraryMutex());
    auto found = Libraries().find(LibraryKey(moduleName));
    // A library that is registered but not loaded counts as missing. The count stays as it is, so
    // a handle from here needs no FreeLibrary.
    if (found == Libraries().end() || found->second->loads == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(found->second.get());
}

HMODULE LoadLibraryA(const char* fileName)
{
    if (fileName == nullptr || HostFaultPoint("LoadLibraryA")) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(LibraryMutex());
    auto found = Libraries().find(LibraryKey(fileName));
    if (found == Libraries().end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    found->second->loads += 1;
    return reinterpret_cast<HMODULE>(found->second.get());
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    std::lock_guard<std::mutex> guard(LibraryMutex());
    Library* library = FindLibrary(module);
    if (library == nullptr || library->loads == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A null name takes the not-found path, since no string can be built from it. Export names
    // must match exactly, case included.
    auto found = procName == nullptr ? library->exports.end() : library->exports.find(procName);
    if (found == library->exports.end()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return found->second;
}

BOOL FreeLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> guard(LibraryMutex());
    Library* library = FindLibrary(module);
    if (library == nullptr || library->loads == 0) {
        return kernel::Fail(ERROR_INVALID_HANDLE);
    }
    // The test above has ruled out 0, so the count cannot become negative.
    library->loads -= 1;
    return TRUE;
}

void RegisterLibraryExport(const char* fileName, const char* procName, FARPROC function)
{
    if (fileName == nullptr || procName == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(LibraryMutex());
    // For a new name operator[] adds an empty pointer, which is filled just below.
    std::unique_ptr<Library>& library = Libraries()[LibraryKey(fileName)];
    if (library == nullptr) {
        library = std::make_unique<Library>();
    }
    // Registering the same export again replaces the function for later look-ups; pointers already
    // given out still lead to the old one.
    library->exports[procName] = function;
}
