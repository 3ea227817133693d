// Random numbers: one MT19937 generator, seeded at window creation from the
// millisecond clock. Regeneration tempers a whole block of outputs at once, so
// a draw is an array read.
#pragma once

#include "platform/types.h"

constexpr int kRandomWords = 624;

struct RandomState {
    int Index;                     // next output; kRandomWords when used up
    DWORD Words[kRandomWords + 1]; // state words and one spare
    DWORD Outputs[kRandomWords];   // tempered values of the current block
    int Seeded;                    // 1 once SeedRandom has run
    int MmxPath;                   // 1 when the processor has MMX: RegenerateRandom then
                                   // hands over to the paired routine (same numbers)
};

extern RandomState gRandom;

void SeedRandom(unsigned seed);
DWORD NextRandom();
int PickRandomNumberBody(int max);
void RegenerateRandom();
// Regenerates two words at a time; the state words and outputs equal the
// plain routine's.
void RegenerateRandomMmx();
int HasMmx();

// Maps one 32-bit draw onto 0..max (for max >= 0) by multiply and shift.
int ScaleRandomDraw(DWORD draw, int max);
