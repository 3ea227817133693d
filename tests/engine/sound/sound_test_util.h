// Helpers of the decoder tests: a decoder over bytes in memory, whole and
// piecewise decodes, and a check that nothing is left allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/files/data_stream.h"
#include "engine/frame/heap.h"
#include "engine/sound/pcm_decoder.h"
#include "platform/acm/acm.h"
#include "sound_fixtures.h"

namespace sound_test {

using sound_fixtures::Bytes;
using sound_fixtures::Samples;

// A memory stream over a copy of the bytes, with a decoder opened on it.
class MemDecoder {
public:
    explicit MemDecoder(const Bytes& bytes) : data_(bytes)
    {
        if (data_.empty()) data_.push_back(0), empty_ = true;
        mem_ = MemStreamOpen(data_.data(), empty_ ? 0 : static_cast<int>(data_.size()));
        stream_.ops = *GetMemStreamOps();
        stream_.handle = FromMemStream(mem_);
        result_ = OpenPcmDecoder(&stream_, &d_);
    }
    ~MemDecoder()
    {
        if (d_.isOpen) ClosePcmDecoder(&d_);
        MemStreamClose(mem_);
    }
    MemDecoder(const MemDecoder&) = delete;
    MemDecoder& operator=(const MemDecoder&) = delete;

    int result() const { return result_; }
    PcmDecoder& d() { return d_; }

    // Reads to the end in pieces of `piece` bytes.
    Bytes ReadAll(int piece = 1 << 20)
    {
        Bytes out;
        std::vector<BYTE> buffer(piece);
        for (;;) {
            const int n = ReadPcmDecoder(&d_, buffer.data(), piece);
            if (n <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }

private:
    Bytes data_;
    bool empty_ = false;
    MemStream* mem_;
    DataStream stream_;
    PcmDecoder d_;
    int result_;
};

inline Samples ToSamples(const Bytes& b)
{
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Tracked blocks and conversion streams alive now, to compare after a test.
struct Leaks {
    int blocks = gHeap.MemBlockCount;
    int streams = AcmOpenStreamCount();
    void ExpectNone() const
    {
        EXPECT_EQ(gHeap.MemBlockCount, blocks);
        EXPECT_EQ(AcmOpenStreamCount(), streams);
    }
};

inline int MaxDifference(const Samples& a, const Samples& b)
{
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

}  // namespace sound_test
