// Shift-JIS (code page 932) and UTF-8 conversion for the platform layer's
// own use (host file names, text from the host's input, font names).
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

// The lead-byte rule of code page 932: 0x81-0x9F and 0xE0-0xFC start a
// two-byte character.
inline bool IsSjisLeadByte(BYTE byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Converts `length` bytes; false (out left empty) when the input is not valid
// in its encoding or has no form in the other one.
bool SjisToUtf8(const char* sjis, std::size_t length, std::string* out);
bool Utf8ToSjis(const char* utf8, std::size_t length, std::string* out);

inline bool SjisToUtf8(const std::string& sjis, std::string* out) { return SjisToUtf8(sjis.data(), sjis.size(), out); }
inline bool Utf8ToSjis(const std::string& utf8, std::string* out) { return Utf8ToSjis(utf8.data(), utf8.size(), out); }
