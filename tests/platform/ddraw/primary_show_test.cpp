// The primary surface is the visible picture: what a lock writes into it
// shows without a blit, at once when a refresh of the display has begun
// since the last picture, otherwise at the next message retrieval on the
// thread that made the surface; a lock that only read shows nothing new.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/ddraw/ddraw.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/present.h"
#include "platform/window/window.h"

namespace {

constexpr ULONGLONG kRefresh = 1000000 / 60;  // the headless display's 60 Hz

class PrimaryShowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessClockSet(100 * kRefresh + 10);
        ASSERT_EQ(DirectDrawCreateObject(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
        ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC2 d{};
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd_->CreateSurface(&d, &primary_), DD_OK);
    }
    void TearDown() override
    {
        primary_->Release();
        dd_->Release();
    }
    // Writes the first pixel through a lock (read only: reads it).
    void Lock(DWORD value, bool readOnly = false)
    {
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        ASSERT_EQ(primary_->Lock(nullptr, &lock, DDLOCK_WAIT | (readOnly ? DDLOCK_READONLY : 0), nullptr), DD_OK);
        if (!readOnly) std::memcpy(lock.lpSurface, &value, primary_->BytesPerPixel());
        ASSERT_EQ(primary_->Unlock(nullptr), DD_OK);
    }
    static void Retrieve()
    {
        MSG m{};
        PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    }
    static DWORD Shown() { return HeadlessLastFrame().At(0, 0); }

    DirectDraw* dd_ = nullptr;
    DirectDrawSurface* primary_ = nullptr;
};

TEST_F(PrimaryShowTest, WritesShowOnceARefreshAndTheRestAtTheNextRetrieval)
{
    Lock(1);  // the first change in this refresh
    EXPECT_EQ(HeadlessPresentCount(), 1);
    EXPECT_EQ(Shown(), 1u);
    for (DWORD v = 2; v <= 9; ++v) Lock(v);
    EXPECT_EQ(HeadlessPresentCount(), 1);
    Retrieve();
    EXPECT_EQ(HeadlessPresentCount(), 2);
    EXPECT_EQ(Shown(), 9u);

    // Nothing new: neither a retrieval nor a read shows a picture.
    Retrieve();
    Lock(0, true);
    Retrieve();
    EXPECT_EQ(HeadlessPresentCount(), 2);

    // Another thread's retrieval leaves the change for this one's.
    Lock(10);
    std::thread([] { Retrieve(); }).join();
    EXPECT_EQ(HeadlessPresentCount(), 2);
    Retrieve();
    EXPECT_EQ(HeadlessPresentCount(), 3);
    EXPECT_EQ(Shown(), 10u);

    // In the next refresh a change shows at once.
    HeadlessClockAdvance(kRefresh);
    Lock(11);
    EXPECT_EQ(HeadlessPresentCount(), 4);
    EXPECT_EQ(Shown(), 11u);
}

}  // namespace
