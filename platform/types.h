// Basic value types shared by every interface of the platform layer and by the
// engine: fixed-width integers under the names the engine's records use,
// rectangles and points (right and bottom exclusive), and opaque handles.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using SIZE_T = std::size_t;
using CHAR = char;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

// A kernel object (file, thread, event, ...). Null means none; files use
// INVALID_HANDLE_VALUE for a failed open, as the engine expects.
using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// A loaded module (the program itself, or a library); the module instance of
// window classes.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

// A UTF-16 code unit, as wide texts are exchanged.
using WCHAR = char16_t;

// Result of a COM call: negative for failure.
using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }
constexpr bool FAILED(HRESULT result) { return result < 0; }
