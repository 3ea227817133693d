// The program's resources: blocks of data the program carries, found by name
// and type, each either a string or a number (MAKEINTRESOURCEA).
//
// A program carries no resource section here: its resources are registered
// at start (RegisterProgramResource, for example from a static initialiser of
// the file that embeds the data). Names and types given as strings match
// without regard to ASCII case. A resource stays loaded for the whole run;
// LoadResource and LockResource only hand out its block.
#pragma once

#include <cstdint>

#include "platform/kernel/base.h"

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

// A resource given by number instead of by name.
inline const char* MAKEINTRESOURCEA(int id)
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(const char* p)
{
    return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}

// The resource type of an icon (LoadIconA names the icon by number): here
// such a resource holds a whole icon file, its directory and its pictures,
// each a 32-bit or 24-bit bitmap with its one-bit mask.
constexpr int kIconResourceType = 14;

// The resource of that name and type in the module (null: the program), or
// null with ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
DWORD SizeofResource(HMODULE module, HRSRC resource);  // 0 for null
HGLOBAL LoadResource(HMODULE module, HRSRC resource);  // null for null
void* LockResource(HGLOBAL loaded);                    // null for null

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Adds (or replaces) the program's resource of that name and type with a
// copy of size bytes at data.
void RegisterProgramResource(const char* name, const char* type, const void* data, DWORD size);
// Forgets every registered resource (tests).
void ClearProgramResources();
