#include "engine/frame/base/random.h"

#include <cstdio>

#include "platform/kernel/system.h"
#include "platform/kernel/trace.h"

namespace {

constexpr int kMiddle = 397;
constexpr DWORD kUpperMask = 0x80000000u;
constexpr DWORD kLowerMask = 0x7FFFFFFFu;
constexpr DWORD kTwist = 0x9908B0DFu;
constexpr unsigned kDefaultSeed = 4357;

RandomState InitialRandomState()
{
    RandomState s = {};
    s.Index = kRandomWords;
    return s;
}

DWORD Twist(DWORD current, DWORD next, DWORD far)
{
    DWORD y = (current & kUpperMask) | (next & kLowerMask);
    return far ^ (y >> 1) ^ ((y & 1u) != 0 ? kTwist : 0u);
}

DWORD Temper(DWORD y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

} // namespace

RandomState gRandom = InitialRandomState();

void SeedRandom(unsigned seed)
{
    if (TraceWanted()) {
        char line[32];
        std::snprintf(line, sizeof line, "random seed %u", seed);
        TraceWrite(line);
    }
    DWORD x = seed;
    for (int k = 0; k < kRandomWords; ++k) {
        DWORD word = x & 0xFFFF0000u;
        x = 69069u * x + 1u;
        word |= x >> 16;
        x = 69069u * x + 1u;
        gRandom.Words[k] = word;
    }
    gRandom.MmxPath = HasMmx();
    gRandom.Seeded = 1;
    RegenerateRandom();
}

void RegenerateRandom()
{
    if (gRandom.MmxPath == 1) {
        RegenerateRandomMmx();
        return;
    }
    DWORD* w = gRandom.Words;
    for (int k = 0; k < kRandomWords - kMiddle; ++k) {
        w[k] = Twist(w[k], w[k + 1], w[k + kMiddle]);
    }
    w[kRandomWords] = w[0];
    for (int k = kRandomWords - kMiddle; k < kRandomWords; ++k) {
        w[k] = Twist(w[k], w[k + 1], w[k + kMiddle - kRandomWords]);
    }
    for (int k = 0; k < kRandomWords; ++k) {
        gRandom.Outputs[k] = Temper(w[k]);
    }
    gRandom.Index = 0;
}

// The same block two words at a time. Within a pair neither word reads the
// other's new value, so both are twisted from the words as they were. The last
// word of each twisting run is taken alone, which keeps every read inside the
// state words.
void RegenerateRandomMmx()
{
    DWORD* w = gRandom.Words;
    constexpr int kFirstRun = kRandomWords - kMiddle;  // 227 words
    int k = 0;
    for (; k + 1 < kFirstRun; k += 2) {
        const DWORD a = Twist(w[k], w[k + 1], w[k + kMiddle]);
        const DWORD b = Twist(w[k + 1], w[k + 2], w[k + 1 + kMiddle]);
        w[k] = a;
        w[k + 1] = b;
    }
    w[k] = Twist(w[k], w[k + 1], w[k + kMiddle]);
    w[kRandomWords] = w[0];
    for (k = kFirstRun; k + 1 < kRandomWords; k += 2) {
        const DWORD a = Twist(w[k], w[k + 1], w[k - kFirstRun]);
        const DWORD b = Twist(w[k + 1], w[k + 2], w[k + 1 - kFirstRun]);
        w[k] = a;
        w[k + 1] = b;
    }
    w[k] = Twist(w[k], w[k + 1], w[k - kFirstRun]);
    for (k = 0; k < kRandomWords; k += 2) {
        gRandom.Outputs[k] = Temper(w[k]);
        gRandom.Outputs[k + 1] = Temper(w[k + 1]);
    }
    gRandom.Index = 0;
}

DWORD NextRandom()
{
    if (gRandom.Index >= kRandomWords) {
        // An unseeded generator seeds itself and then regenerates once more,
        // so it starts with the second block of the default seed.
        if (gRandom.Seeded == 0) {
            SeedRandom(kDefaultSeed);
        }
        RegenerateRandom();
    }
    return gRandom.Outputs[gRandom.Index++];
}

int ScaleRandomDraw(DWORD draw, int max)
{
    if (max >= 0) {
        // max + 1 taken unsigned, so that max = INT_MAX still maps into 0..max.
        auto n = static_cast<ULONGLONG>(max) + 1u;
        return static_cast<int>((static_cast<ULONGLONG>(draw) * n) >> 32);
    }
    // Negative max: max + 1 wraps and is sign-extended, as callers have always
    // seen it (max = -1 gives 0, smaller values give max + 1 .. -1).
    auto n = static_cast<LONGLONG>(static_cast<LONG>(static_cast<DWORD>(max) + 1u));
    LONGLONG product = static_cast<LONGLONG>(draw) * n;
    return static_cast<int>(product >> 32);
}

int PickRandomNumberBody(int max)
{
    const int value = ScaleRandomDraw(NextRandom(), max);
    if (TraceWanted()) {
        char line[48];
        std::snprintf(line, sizeof line, "random %d %d", max, value);
        TraceWrite(line);
    }
    return value;
}

int HasMmx()
{
    if (!CpuidSupported()) {
        return 0;
    }
    DWORD regs[4];
    ReadCpuid(0, regs);
    if (regs[0] == 0) {
        return 0;
    }
    ReadCpuid(1, regs);
    return (regs[3] & (1u << 23)) != 0 ? 1 : 0;
}
