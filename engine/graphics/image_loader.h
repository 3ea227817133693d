// Reading pictures: the chain of image loaders over a data stream, the entry
// points that read a picture (and its optional "_a" alpha image) from a file
// or a memory block into a GraphImage, and the hand-over of a GraphImage to
// GDI as a 24-bit device-independent bitmap.
#pragma once

#include "engine/files/data_stream.h"
#include "engine/soft/graph_image.h"
#include "platform/gdi/bitmap.h"

// An image loader: 0 when it decoded the stream (read from offset 0) into
// image, any other value when the stream is not its format or is damaged; on
// failure it leaves nothing allocated and image untouched.
using ImageLoader = int (*)(DataStream* stream, GraphImage* image);

int LoadBmpImage(DataStream* stream, GraphImage* image);
int LoadJpegImage(DataStream* stream, GraphImage* image);
int LoadPngImage(DataStream* stream, GraphImage* image);
int LoadBgraImage(DataStream* stream, GraphImage* image);
int LoadTgaImage(DataStream* stream, GraphImage* image);
int LoadDdsImage(DataStream* stream, GraphImage* image);

// The built-in loaders in the order they are tried, ending with null. TGA has
// no signature, so it comes after every format that has one.
extern const ImageLoader ImageLoaderTable[7];

// Offers the stream to each loader of the table, rewound to offset 0 first;
// 0 at the first that accepts, -1 when none does.
int RunImageLoaderChain(DataStream* stream, GraphImage* image);

// Reads a picture from the file name (fromMemory 0) or from size bytes at
// data (fromMemory 1). makeDib 0: the picture goes to *image (the caller
// frees it with FreeGraphImage). makeDib 1: *dibHeader receives a 24-bit
// top-down BITMAPINFOHEADER block and *dibBits its rows (rows padded to 4
// bytes); the caller frees both with FreeTrackedBlock, and *image holds the
// picture's size and layout but no pixels. 0, or -1 with nothing allocated.
int LoadImageToGraphImage(const char* name, const void* data, int size, int fromMemory, int makeDib,
                          GraphImage* image, BITMAPINFOHEADER** dibHeader, void** dibBits);
int ReadGraphImage(const char* name, const void* data, int size, int fromMemory, GraphImage* image);
// The picture, and its alpha image: the alphaData block (alphaFromMemory 1;
// none when alphaData is null), or the file named by inserting "_a" before
// the last "." of name (alphaFromMemory 0). 0 both read, 1 the picture only,
// -1 nothing (the picture could not be read).
int ReadGraphImageWithAlpha(const char* name, const void* data, int size, int fromMemory, const void* alphaData,
                            int alphaSize, int alphaFromMemory, GraphImage* image, GraphImage* alphaImage);
// The name of a picture's alpha image, into out (outSize bytes with the
// terminating zero); 0, or -1 when it does not fit.
int MakeAlphaImageName(const char* name, char* out, int outSize);

// Frees the pixels and clears the record. 0.
int FreeGraphImage(GraphImage* image);

// Fills the 40-byte header for a 24-bit
// top-down DIB of the image, and *bits with its rows: 0 when the bits are the
// image's own block (a 24-bit BGR image already at the DIB's pitch), 1 when
// they are a new block, -1 when that block cannot be made.
int ConvertGraphImageToDib24(const GraphImage* image, BITMAPINFOHEADER* header, void** bits);
// A 24-bit top-down GDI bitmap holding the DIB described by info and bits
// (bitsSize bytes at bits), or null.
HBITMAP CreateDibFromBitmapInfo(const BITMAPINFO* info, const void* bits, int bitsSize);

// Reverses every row in place (a left-right mirror); -1 for an empty image, else 0.
int MirrorGraphImage(GraphImage* image);
// The pixel at (x, y) of a 2-, 3- or 4-byte image, each channel with its top
// bit placed at bit 23 (red), 15 (green), 7 (blue) and 31 (alpha, when the
// format has one); 0 without pixels, for a 1-byte image or outside the image.
int GetGraphImagePixel(const GraphImage* image, int x, int y);

// A 24-bit top-down GDI bitmap of the picture in a file or memory block, or null.
HBITMAP CreateDIBGraph(const char* name, const void* data, int size, int fromMemory);
// The same of a file.
HBITMAP CreateDibFromFile(const char* path);

// 32 bits, bytes blue, green, red, alpha: the 24-bit layout with an 8-bit
// alpha channel on top (the palette is left as it is).
void SetColorFormatBgra32(ColorFormat* format);
