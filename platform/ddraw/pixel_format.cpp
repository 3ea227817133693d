/*
 * Converts the pixel-format record to and from its 32 bytes by assembling each field from single
 * bytes, so neither the host's byte order nor the buffer's alignment matters.
 */
#include "platform/ddraw/pixel_format.h"

namespace {

DWORD ReadDword(const BYTE* p)
{
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int; bytes
    // 00 F8 00 00 give 0xF800.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

void WriteDword(BYTE* p, DWORD v)
{
    // The cast keeps just the low eight bits.
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

}  // namespace

void ReadPixelFormat(const BYTE* bytes, DDPIXELFORMAT* pf)
{
    // Stored as read: a size other than 32 is not rejected.
    pf->dwSize = ReadDword(bytes + 0);
    pf->dwFlags = ReadDword(bytes + 4);
    pf->dwFourCC = ReadDword(bytes + 8);
    pf->dwRGBBitCount = ReadDword(bytes + 12);
    pf->dwRBitMask = ReadDword(bytes + 16);
    pf->dwGBitMask = ReadDword(bytes + 20);
    pf->dwBBitMask = ReadDword(bytes + 24);
    pf->dwRGBAlphaBitMask = ReadDword(bytes + 28);
}

void WritePixelFormat(const DDPIXELFORMAT* pf, BYTE* bytes)
{
    WriteDword(bytes + 0, pf->dwSize);
    WriteDword(bytes + 4, pf->dwFlags);
    WriteDword(bytes + 8, pf->dwFourCC);
    WriteDword(bytes + 12, pf->dwRGBBitCount);
    WriteDword(bytes + 16, pf->dwRBitMask);
    WriteDword(bytes + 20, pf->dwGBitMask);
    WriteDword(bytes + 24, pf->dwBBitMask);
    WriteDword(bytes + 28, pf->dwRGBAlphaBitMask);
}
