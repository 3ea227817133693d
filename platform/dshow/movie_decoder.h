// One movie file decoded with FFmpeg: the best video stream as frames on a
// time line in 100-ns units, and the best audio stream (when there is one)
// as 16-bit stereo PCM at a rate the caller picks. Used by the stream objects
// of dshow.cpp on the caller's thread; no thread of its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ddraw/pixel_format.h"

struct MovieDecoder;

// Opens a file (a Windows path, read through the kernel's file calls and held
// open until the close); null when it holds no decodable video stream of a
// non-zero size. *why (may be null) gets a short reason: "no file" when the
// file cannot be opened at all.
MovieDecoder* MovieDecoderOpen(const char* path, std::string* why);
void MovieDecoderClose(MovieDecoder* decoder);

int MovieDecoderWidth(const MovieDecoder* decoder);
int MovieDecoderHeight(const MovieDecoder* decoder);
// Sound is taken only at 1000 to 384000 samples a second: a sound stream
// declaring another rate is left out (HasAudio false, SoundLeftOut true with
// the rate it declared in *declaredRate, which may be null).
bool MovieDecoderHasAudio(const MovieDecoder* decoder);
bool MovieDecoderSoundLeftOut(const MovieDecoder* decoder, int* declaredRate);
// Length of the movie in 100-ns units (0 when the container does not say).
int64_t MovieDecoderDuration(const MovieDecoder* decoder);

// Makes the newest frame whose time is at or before `time` the current one,
// decoding forward. 1: a newer frame became current; 0: the next frame is not
// due yet; -1: no frame is left (the current one, if any, stays).
int MovieDecoderAdvanceTo(MovieDecoder* decoder, int64_t time);
// Time of the frame after the current one (decoding it), -1 when none is left.
int64_t MovieDecoderPeekNextTime(MovieDecoder* decoder);
// Time of the current frame, -1 before the first.
int64_t MovieDecoderCurrentTime(const MovieDecoder* decoder);
// Whether the pixel format can receive frames (16-bit 565 or 555, 24-bit
// with masks FF0000/FF00/FF, 32-bit X8R8G8B8 or A8R8G8B8).
bool MovieDecoderCanWrite(const DDPIXELFORMAT& format);
// Converts the current frame into pixels of that format, writing nothing but
// the width x height pixels of rows `pitch` bytes apart; false when there is
// no current frame or the format is not one of the above.
bool MovieDecoderWriteFrame(MovieDecoder* decoder, uint8_t* pixels, int pitch, int width, int height,
                            const DDPIXELFORMAT& format);

// Up to `frames` stereo frames of 16-bit sound at `rate` into out; gives how
// many (0 at the end of the sound or without sound).
int MovieDecoderReadAudio(MovieDecoder* decoder, int16_t* out, int frames, int rate);

// Moves to `time`: the next frames decoded are the ones from the key frame at
// or before it; sound restarts at it.
bool MovieDecoderSeek(MovieDecoder* decoder, int64_t time);
