// The table of the program's registered resources.
#include "platform/kernel/resource.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/library.h"

namespace {

struct Resource {
    std::vector<unsigned char> bytes;
};

// Leaked on purpose: registrations may run from static initialisers of other files.
std::mutex& ResourceMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Type key, then name key; each resource keeps its address for the run.
std::map<std::string, std::map<std::string, std::unique_ptr<Resource>>>& Resources()
{
    static auto* resources = new std::map<std::string, std::map<std::string, std::unique_ptr<Resource>>>;
    return *resources;
}

// A number as "#n", a string upper-cased (ASCII only: the second byte of a
// two-byte character is left as it is).
std::string ResourceKey(const char* id)
{
    std::string key;
    if (IS_INTRESOURCE(id)) {
        key = '#';
        key += std::to_string(reinterpret_cast<std::uintptr_t>(id));
        return key;
    }
    for (const char* p = id; *p != '\0'; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        key += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
        if (((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) && p[1] != '\0') key += *++p;
    }
    return key;
}

bool IsProgram(HMODULE module) { return module == nullptr || module == GetModuleHandleA(nullptr); }

}  // namespace

HRSRC FindResourceA(HMODULE module, const char* name, const char* type)
{
    if (!IsProgram(module) || name == nullptr || type == nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(ResourceMutex());
    auto byType = Resources().find(ResourceKey(type));
    if (byType == Resources().end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto found = byType->second.find(ResourceKey(name));
    if (found == byType->second.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(found->second.get());
}

DWORD SizeofResource(HMODULE /*module*/, HRSRC resource)
{
    if (resource == nullptr) return 0;
    return static_cast<DWORD>(reinterpret_cast<Resource*>(resource)->bytes.size());
}

HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) { return resource; }

void* LockResource(HGLOBAL loaded)
{
    if (loaded == nullptr) return nullptr;
    return static_cast<Resource*>(loaded)->bytes.data();
}

void RegisterProgramResource(const char* name, const char* type, const void* data, DWORD size)
{
    auto resource = std::make_unique<Resource>();
    const auto* bytes = static_cast<const unsigned char*>(data);
    resource->bytes.assign(bytes, bytes + size);
    std::lock_guard<std::mutex> hold(ResourceMutex());
    Resources()[ResourceKey(type)][ResourceKey(name)] = std::move(resource);
}

void ClearProgramResources()
{
    std::lock_guard<std::mutex> hold(ResourceMutex());
    Resources().clear();
}
