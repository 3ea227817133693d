// Modules: the program's own module handle, and libraries loaded at run
// time by name with their exports looked up by name.
//
// No library is read from disk. A platform module that stands in for a
// library registers the library's exports (RegisterLibraryExport, usually
// from a static initialiser in the same source file as the calls the engine
// makes directly, so that it is always linked); LoadLibraryA then finds the
// library by file name without regard to ASCII case or folder ("DDRAW.DLL",
// "C:\x\ddraw.dll"), and GetProcAddress gives the registered function. Any
// other name fails with ERROR_MOD_NOT_FOUND (so an optional library such as a
// keyboard hook is simply missing).
//
// Fault point (headless host): "LoadLibraryA" makes a load fail.
#pragma once

#include "platform/kernel/base.h"

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

using FARPROC = void (*)();

// The program's module for null; a loaded library by file name; else null.
HMODULE GetModuleHandleA(const char* moduleName);
HMODULE LoadLibraryA(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
// Each LoadLibraryA is matched by one FreeLibrary.
BOOL FreeLibrary(HMODULE module);

// Makes `function` the export `procName` of the library `fileName`.
void RegisterLibraryExport(const char* fileName, const char* procName, FARPROC function);
