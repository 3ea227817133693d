// String helpers of the engine. All strings are zero-terminated byte strings
// in Shift-JIS: the character searches and the upper-casing step over
// two-byte characters whole, so a trail byte is never found or changed.
//
// The comparisons give 0 for equal and 1 for different, never an order.
//
// The unbounded copy, append and format helpers write as much as the source
// needs; the caller provides the room. Each has a bounded form that takes the
// size of the destination buffer (terminator included): it never writes past
// it, always terminates, and never cuts a two-byte character in half.
#pragma once

#include <cstdarg>

// IsSjisLeadByte: the fixed Shift-JIS lead-byte rule (0x81-0x9F, 0xE0-0xFC),
// shared with the platform layer; it does not follow the character mode.
#include "platform/kernel/codepage.h"

// Copies src with its terminator to dst.
void StrCopyInto(char* dst, const char* src);
// Copies src to the terminator of dst.
void StrAppendInto(char* dst, const char* src);

// Bounded forms. dst holds dstSize bytes. The result is the length of the
// string now in dst, or -1 when src did not fit whole: dst then holds as much
// of it as fits, cut before any two-byte character that would be split, and
// terminated. dstSize < 1 writes nothing and gives -1; so does a dst that
// holds no terminator within dstSize bytes when appending.
int StrCopyInto(char* dst, int dstSize, const char* src);
int StrAppendInto(char* dst, int dstSize, const char* src);

// First position in str where sub occurs, comparing bytes (no Shift-JIS rule).
// An empty sub is found at the start of a non-empty str; an empty str gives
// null.
char* StrFind(const char* str, const char* sub);

// First (last) single-byte character equal to the low 8 bits of ch, or null.
// Searching for byte 0 finds nothing.
char* StrChrSjis(const char* str, int ch);
char* StrRChrSjis(const char* str, int ch);

// In place: a-z in single-byte characters become A-Z.
void StrUpperSjis(char* str);

// 0 when a and b are equal (case matters), 1 otherwise.
int StrDiffers(const char* a, const char* b);
// 0 when the first n bytes are equal, 1 otherwise. Terminators are compared
// like any other byte and do not end the comparison. n <= 0 gives 0.
int StrDiffersN(const char* a, const char* b, int n);

// Reads a decimal integer somewhere in str: skips to the first digit or "-",
// reads an optional "-" and the digits after it, in 32-bit arithmetic that
// wraps. -1 when str holds neither a digit nor "-"; 0 for a "-" without
// digits after it. A digit run of any length is consumed.
int ScanDecimal(const char* str);

// Room IntToStrRadix may need: "-", 32 binary digits and the terminator.
constexpr int INT_TO_STR_RADIX_MAX = 34;

// Writes value in the radix (2 to 36) to out: "-" for negative values, digits
// without leading zeros, 10 and above as "a", "b", ...; 0 gives "0". Gives
// out. A radix outside 2-36 is refused: out becomes "" and the result is null.
char* IntToStrRadix(int value, char* out, int radix);

// The standard formatted print into buf; gives the length written (-1 when
// the format cannot be printed, with buf emptied).
int FormatStringV(char* buf, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// The same with variable arguments; gives 0 (-1 as above).
int FormatString(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Bounded forms: buf holds bufSize bytes. The result is the length written,
// or -1 when the text was cut to fit (buf then holds the cut text, ending on
// a whole character) or cannot be printed (buf emptied).
int FormatStringV(char* buf, int bufSize, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int FormatString(char* buf, int bufSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
