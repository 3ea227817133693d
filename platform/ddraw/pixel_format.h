// The 32-byte pixel-format record through which pixel layouts are exchanged
// with the DirectDraw layer: surfaces, textures, display modes and DDS files.
// In memory it is a plain record; as bytes it is read and written field by
// field, little-endian, with ReadPixelFormat and WritePixelFormat.
#pragma once

#include "platform/types.h"

constexpr DWORD DDPF_ALPHAPIXELS = 0x1;  // the alpha mask is in use
constexpr DWORD DDPF_FOURCC = 0x4;       // dwFourCC names the layout
constexpr DWORD DDPF_RGB = 0x40;         // the four masks describe the layout

struct DDPIXELFORMAT {
    DWORD dwSize;             // 32 for a filled record
    DWORD dwFlags;            // DDPF_*
    DWORD dwFourCC;           // four-character code, with DDPF_FOURCC
    DWORD dwRGBBitCount;      // bits per pixel
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

constexpr int kPixelFormatBytes = 32;
static_assert(sizeof(DDPIXELFORMAT) == kPixelFormatBytes);

// Reads the record from 32 bytes in exchange order.
void ReadPixelFormat(const BYTE* bytes, DDPIXELFORMAT* pf);
// Writes the record as 32 bytes in exchange order.
void WritePixelFormat(const DDPIXELFORMAT* pf, BYTE* bytes);
