#include "engine/frame/base/strings.h"

#include <cstdio>

namespace {

unsigned char ByteAt(const char* p)
{
    return static_cast<unsigned char>(*p);
}

// Length of the longest prefix of the first len bytes of s that does not end
// inside a two-byte character.
int WholeCharacterLength(const char* s, int len)
{
    int i = 0;
    while (i < len) {
        if (IsSjisLeadByte(ByteAt(s + i))) {
            if (i + 1 >= len) {
                return i;
            }
            i += 2;
        } else {
            i += 1;
        }
    }
    return i;
}

// Writes src at dst (room bytes available, terminator included) and gives
// the number of bytes written, or -1 when src had to be cut.
int CopyBounded(char* dst, int room, const char* src)
{
    int n = 0;
    while (n < room - 1 && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    if (src[n] == '\0') {
        dst[n] = '\0';
        return n;
    }
    // src is longer than the room: end on a whole character. The bytes of
    // src that follow decide whether the last copied byte starts a pair, so
    // measure within src itself (which continues past the cut).
    n = WholeCharacterLength(src, n);
    dst[n] = '\0';
    return -1;
}

// Walks the characters of str, calling visit on every single-byte character.
// visit returns true to stop the walk.
template <typename Visit>
void ScanSingleByteCharacters(const char* str, Visit visit)
{
    const char* p = str;
    while (*p != '\0') {
        if (IsSjisLeadByte(ByteAt(p))) {
            if (p[1] == '\0') {
                return;
            }
            p += 2;
            continue;
        }
        if (visit(const_cast<char*>(p))) {
            return;
        }
        ++p;
    }
}

}  // namespace

void StrCopyInto(char* dst, const char* src)
{
    while ((*dst++ = *src++) != '\0') {
    }
}

void StrAppendInto(char* dst, const char* src)
{
    while (*dst != '\0') {
        ++dst;
    }
    StrCopyInto(dst, src);
}

int StrCopyInto(char* dst, int dstSize, const char* src)
{
    if (dstSize < 1) {
        return -1;
    }
    return CopyBounded(dst, dstSize, src);
}

int StrAppendInto(char* dst, int dstSize, const char* src)
{
    if (dstSize < 1) {
        return -1;
    }
    int len = 0;
    while (len < dstSize && dst[len] != '\0') {
        ++len;
    }
    if (len == dstSize) {
        return -1;
    }
    const int added = CopyBounded(dst + len, dstSize - len, src);
    return added < 0 ? -1 : len + added;
}

char* StrFind(const char* str, const char* sub)
{
    for (const char* start = str; *start != '\0'; ++start) {
        const char* s = start;
        const char* t = sub;
        while (*s != '\0' && *t != '\0' && *s == *t) {
            ++s;
            ++t;
        }
        if (*t == '\0') {
            return const_cast<char*>(start);
        }
        if (*s == '\0') {
            return nullptr;
        }
    }
    return nullptr;
}

char* StrChrSjis(const char* str, int ch)
{
    const char wanted = static_cast<char>(ch & 0xFF);
    char* found = nullptr;
    if (wanted == '\0') {
        return nullptr;
    }
    ScanSingleByteCharacters(str, [&](char* p) {
        if (*p == wanted) {
            found = p;
            return true;
        }
        return false;
    });
    return found;
}

char* StrRChrSjis(const char* str, int ch)
{
    const char wanted = static_cast<char>(ch & 0xFF);
    char* found = nullptr;
    if (wanted == '\0') {
        return nullptr;
    }
    ScanSingleByteCharacters(str, [&](char* p) {
        if (*p == wanted) {
            found = p;
        }
        return false;
    });
    return found;
}

void StrUpperSjis(char* str)
{
    ScanSingleByteCharacters(str, [](char* p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
        return false;
    });
}

int StrDiffers(const char* a, const char* b)
{
    while (*a == *b) {
        if (*a == '\0') {
            return 0;
        }
        ++a;
        ++b;
    }
    return 1;
}

int StrDiffersN(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return 1;
        }
    }
    return 0;
}

int ScanDecimal(const char* str)
{
    const char* p = str;
    while (*p != '\0' && *p != '-' && !(*p >= '0' && *p <= '9')) {
        ++p;
    }
    if (*p == '\0') {
        return -1;
    }
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // Accumulate as unsigned so that a long run wraps instead of overflowing.
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int>(value);
}

char* IntToStrRadix(int value, char* out, int radix)
{
    if (radix < 2 || radix > 36) {
        out[0] = '\0';
        return nullptr;
    }
    char* p = out;
    // The magnitude as unsigned, so that the smallest int has one too.
    unsigned magnitude = static_cast<unsigned>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[32];
    int count = 0;
    do {
        const unsigned digit = magnitude % static_cast<unsigned>(radix);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    while (count > 0) {
        *p++ = digits[--count];
    }
    *p = '\0';
    return out;
}

int FormatStringV(char* buf, const char* format, va_list args)
{
    const int len = std::vsprintf(buf, format, args);
    if (len < 0) {
        buf[0] = '\0';
        return -1;
    }
    return len;
}

int FormatString(char* buf, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int len = FormatStringV(buf, format, args);
    va_end(args);
    return len < 0 ? -1 : 0;
}

int FormatStringV(char* buf, int bufSize, const char* format, va_list args)
{
    if (bufSize < 1) {
        return -1;
    }
    const int len = std::vsnprintf(buf, static_cast<std::size_t>(bufSize), format, args);
    if (len < 0) {
        buf[0] = '\0';
        return -1;
    }
    if (len >= bufSize) {
        buf[WholeCharacterLength(buf, bufSize - 1)] = '\0';
        return -1;
    }
    return len;
}

int FormatString(char* buf, int bufSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int len = FormatStringV(buf, bufSize, format, args);
    va_end(args);
    return len;
}
