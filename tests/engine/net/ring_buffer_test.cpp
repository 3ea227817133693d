#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "engine/frame/base/log.h"
#include "engine/net/ring_buffer.h"
#include "platform/host/headless/control.h"

namespace {

std::vector<BYTE> Counting(std::size_t n, int from = 0)
{
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(from + i);
    return v;
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        UserWindowFlag = 1;
        InitRingBuffer(&ring_);
    }
    void TearDown() override
    {
        TermRingBuffer(&ring_);
        SetRingBufferLimit(kRingBufferDefaultLimit);
        UserWindowFlag = 0;
        HeadlessReset();
    }
    RingBuffer ring_{};
};

TEST_F(RingTest, GrowsByTheNeedAndAThousandAndUnwrapsInOrder)
{
    const auto ten = Counting(10);
    ASSERT_EQ(RingBufferAdd(&ring_, ten.data(), 10), 0);
    EXPECT_EQ(ring_.capacity, 1010u);
    EXPECT_EQ(ring_.readPos, 0u);
    EXPECT_EQ(ring_.writePos, 10u);

    // Bring the ring to read position 1005 with 8 bytes held, the last 3
    // wrapped to offsets 0-2.
    std::vector<BYTE> sink(1010);
    const auto fill = Counting(995, 10);
    ASSERT_EQ(RingBufferAdd(&ring_, fill.data(), 995), 0);
    ASSERT_EQ(RingBufferGet(&ring_, sink.data(), 1005, 0), 0);
    const auto eight = Counting(8, 100);
    ASSERT_EQ(RingBufferAdd(&ring_, eight.data(), 8), 0);
    ASSERT_EQ(ring_.readPos, 1005u);
    ASSERT_EQ(ring_.writePos, 3u);

    const auto more = Counting(1005, 50);
    ASSERT_EQ(RingBufferAdd(&ring_, more.data(), 1005), 0);
    EXPECT_EQ(ring_.capacity, 2013u);
    EXPECT_EQ(std::vector<BYTE>(ring_.data, ring_.data + 8), eight);
    EXPECT_EQ(std::vector<BYTE>(ring_.data + 8, ring_.data + 8 + 1005), more);
}

// Growth is at least half the capacity again: filling a ring with many
// small additions moves each byte a bounded number of times.
TEST_F(RingTest, GrowsGeometricallyUnderManySmallAdditions)
{
    const auto kib = Counting(1024);
    int growths = 0;
    std::size_t copied = 0;
    for (int i = 0; i < 8192; ++i) {
        const std::size_t before = ring_.capacity;
        ASSERT_EQ(RingBufferAdd(&ring_, kib.data(), 1024), 0);
        if (ring_.capacity != before) {
            ++growths;
            copied += ring_.held - 1024;
        }
    }
    EXPECT_EQ(ring_.held, 8u << 20);
    EXPECT_LT(growths, 40);
    EXPECT_LT(copied, 3 * ring_.held);
    std::vector<BYTE> back(1024);
    ASSERT_EQ(RingBufferGet(&ring_, back.data(), 1024, 0), 0);
    EXPECT_EQ(back, kib);
}

TEST_F(RingTest, GetPeekAndExactEnd)
{
    const auto bytes = Counting(1010);
    ASSERT_EQ(RingBufferAdd(&ring_, bytes.data(), 10), 0);
    std::vector<BYTE> a(10), b(10);
    ASSERT_EQ(RingBufferGet(&ring_, a.data(), 10, 1), 0);
    EXPECT_EQ(ring_.held, 10u);
    ASSERT_EQ(RingBufferGet(&ring_, b.data(), 10, 0), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ring_.held, 0u);
    EXPECT_EQ(ring_.readPos, ring_.writePos);
    EXPECT_EQ(RingBufferGet(&ring_, a.data(), 1, 0), -1);

    // An add that ends exactly at the end leaves the write position at the
    // capacity; the next operation moves it to 0.
    ASSERT_EQ(RingBufferAdd(&ring_, bytes.data(), 1000), 0);
    EXPECT_EQ(ring_.writePos, ring_.capacity);
    ASSERT_EQ(RingBufferAdd(&ring_, bytes.data(), 5), 0);
    EXPECT_EQ(ring_.writePos, 5u);
}

// A grown ring gives its block back once it holds at most half of the size
// kept: its bytes, wrapped or not, move in order to a block of that size, or
// the ring is left without storage when it holds nothing. A ring holding more,
// or no larger than that size, stays; so does one whose smaller block cannot
// be had.
TEST_F(RingTest, ShrinksOnceDrainedKeepingWhatItHolds)
{
    constexpr std::size_t kKeep = 4096;
    struct Case {
        const char* what;
        std::size_t held;
        bool wrapped;
        bool failAlloc;
        std::size_t capacity;  // afterwards (0: as before)
    } cases[] = {
        {"empty", 0, false, false, 0},
        {"a little held", 300, false, false, kKeep},
        {"a little held, wrapped", 300, true, false, kKeep},
        {"half held", kKeep / 2, false, false, kKeep},
        {"more than half held", kKeep / 2 + 1, false, false, 1},
        {"no smaller block", 300, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TermRingBuffer(&ring_);
        const auto big = Counting(20000);
        ASSERT_EQ(RingBufferAdd(&ring_, big.data(), 20000), 0);
        std::vector<BYTE> sink(20000);
        if (c.wrapped) {
            // Read position 100 bytes before the block's end: the held bytes
            // run on from its start.
            ASSERT_EQ(RingBufferGet(&ring_, sink.data(), 20000, 0), 0);
            const int pad = static_cast<int>(ring_.capacity - 100 - 20000);
            ASSERT_EQ(RingBufferAdd(&ring_, big.data(), pad), 0);
            ASSERT_EQ(RingBufferGet(&ring_, sink.data(), pad, 0), 0);
            ASSERT_EQ(RingBufferAdd(&ring_, big.data() + 5, static_cast<int>(c.held)), 0);
            ASSERT_LT(ring_.writePos, ring_.readPos);
        } else {
            ASSERT_EQ(RingBufferGet(&ring_, sink.data(), static_cast<int>(20000 - c.held), 0), 0);
        }
        ASSERT_EQ(ring_.held, c.held);
        std::vector<BYTE> expected(c.held);
        ASSERT_EQ(RingBufferGet(&ring_, expected.data(), static_cast<int>(c.held), 1), 0);
        const std::size_t before = ring_.capacity;
        if (c.failAlloc) HeadlessFailCall("HeapAlloc", 1);
        EXPECT_EQ(RingBufferShrink(&ring_, kKeep), c.failAlloc ? -1 : 0);
        HeadlessClearFaults();
        EXPECT_EQ(ring_.capacity, c.capacity == 1 ? before : c.capacity);
        EXPECT_EQ(ring_.data == nullptr, ring_.capacity == 0);
        std::vector<BYTE> got(c.held);
        ASSERT_EQ(RingBufferGet(&ring_, got.data(), static_cast<int>(c.held), 0), 0);
        EXPECT_EQ(got, expected);
        ASSERT_EQ(RingBufferAdd(&ring_, big.data(), 10), 0);  // and it goes on
    }
    // A ring no larger than the size kept stays as it is.
    TermRingBuffer(&ring_);
    ASSERT_EQ(RingBufferAdd(&ring_, Counting(10).data(), 10), 0);
    ASSERT_EQ(RingBufferShrink(&ring_, kKeep), 0);
    EXPECT_EQ(ring_.capacity, 1010u);
    EXPECT_EQ(ring_.held, 10u);
}

TEST_F(RingTest, MatchesAReferenceQueue)
{
    std::mt19937 random(12345);
    std::deque<BYTE> reference;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int op = static_cast<int>(random() % 3);
        const int n = static_cast<int>(random() % (step % 100 == 0 ? 5000 : 300));
        if (op == 0) {
            std::vector<BYTE> bytes(static_cast<std::size_t>(n));
            for (BYTE& b : bytes) b = static_cast<BYTE>(next++);
            ASSERT_EQ(RingBufferAdd(&ring_, bytes.data(), n), 0);
            reference.insert(reference.end(), bytes.begin(), bytes.end());
        } else {
            std::vector<BYTE> out(static_cast<std::size_t>(n));
            const bool enough = reference.size() >= static_cast<std::size_t>(n);
            ASSERT_EQ(RingBufferGet(&ring_, out.data(), n, op == 2), enough ? 0 : -1) << step;
            if (!enough) continue;
            ASSERT_TRUE(std::equal(out.begin(), out.end(), reference.begin())) << step;
            if (op == 1) reference.erase(reference.begin(), reference.begin() + n);
        }
        ASSERT_EQ(RingBufferGetLength(&ring_), reference.size());
        ASSERT_LE(ring_.held, ring_.capacity);
    }
}

TEST_F(RingTest, RefusalsKeepWhatIsHeld)
{
    const auto bytes = Counting(100);
    ASSERT_EQ(RingBufferAdd(&ring_, bytes.data(), 100), 0);
    const RingBuffer before = ring_;
    std::vector<BYTE> out(100);
    EXPECT_EQ(RingBufferAdd(&ring_, bytes.data(), -1), -1);
    EXPECT_EQ(RingBufferGet(&ring_, out.data(), -5, 0), -1);
    EXPECT_EQ(RingBufferReserve(&ring_, SIZE_MAX), -1);
    EXPECT_EQ(RingBufferReserve(&ring_, SIZE_MAX - 50), -1);
    SetRingBufferLimit(4096);
    std::vector<BYTE> big(5000);
    EXPECT_EQ(RingBufferAdd(&ring_, big.data(), 5000), -1);
    HeadlessFailCall("HeapAlloc", 1);
    EXPECT_EQ(RingBufferAdd(&ring_, big.data(), 2000), -1);
    EXPECT_EQ(HeadlessFaultCalls("HeapAlloc"), 1);
    EXPECT_EQ(ring_.data, before.data);
    EXPECT_EQ(ring_.held, 100u);
    ASSERT_EQ(RingBufferGet(&ring_, out.data(), 100, 0), 0);
    EXPECT_EQ(out, bytes);
    EXPECT_NE(HeadlessTakeDebugOutput().find("リングバッファの再確保に失敗しました"), std::string::npos);
}

}  // namespace
