// CoCreateInstance: makes an object of a class this layer provides.
//
// - Gives S_OK and the object's interface in *object, or an error with
//   *object null: REGDB_E_CLASSNOTREG for a class nobody provides,
//   E_NOINTERFACE for an interface the class does not have, E_POINTER for a
//   null result pointer, CLASS_E_NOAGGREGATION for an outer object.
// - Fault point (headless host): "CoCreateInstance" fails the call with
//   REGDB_E_CLASSNOTREG.
#pragma once

#include "platform/com/guid.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);
