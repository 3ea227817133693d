// Shift-JIS (code page 932) and UTF-8 conversion for the platform layer's
// own use (host file names, text from the host's input, font names).
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

// The lead-byte rule of code page 932: 0x81-0x9F and 0xE0-0xFC start a
// two-byte character.
constexpr bool IsSjisLeadByte(BYTE byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Converts `length` bytes; false (out left empty) when the input is not valid
// in its encoding or has no form in the other one.
bool SjisToUtf8(const char* sjis, std::size_t length, std::string* out);
bool Utf8ToSjis(const char* utf8, std::size_t length, std::string* out);

inline bool SjisToUtf8(const std::string& sjis, std::string* out) { return SjisToUtf8(sjis.data(), sjis.size(), out); }
inline bool Utf8ToSjis(const std::string& utf8, std::string* out) { return Utf8ToSjis(utf8.data(), utf8.size(), out); }

// Wide-text conversion as the system offers it. Code pages: CP_ACP, CP_OEMCP
// and 932 are Shift-JIS, CP_UTF8 is UTF-8; flags are ignored. A length of -1
// converts through the terminator (and counts it). With an output size of 0
// the result is the size needed; too small an output gives 0
// (ERROR_INSUFFICIENT_BUFFER). Invalid input gives 0 (ERROR_NO_UNICODE_TRANSLATION).
constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* wide, int wideLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int wideLength, char* text, int length,
                        const char* defaultChar, BOOL* usedDefault);
