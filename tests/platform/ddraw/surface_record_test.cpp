// What a test can watch of the surface calls: the count of locks held (also
// across a reset and a surface released while locked), the call record only
// while it is on, and strict locks that undo writes outside their rectangle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/surface_record.h"
#include "platform/host/headless/control.h"

namespace {

class SurfaceRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        SurfaceRecordReset();
        ASSERT_EQ(DirectDrawCreateObject(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    }
    void TearDown() override
    {
        for (DirectDrawSurface* s : surfaces_) s->Release();
        dd_->Release();
        SurfaceRecordReset();
    }
    DirectDrawSurface* Surface()
    {
        DDSURFACEDESC2 d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = 8;
        d.dwHeight = 4;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s), DD_OK);
        surfaces_.push_back(s);
        return s;
    }
    static HRESULT Lock(DirectDrawSurface* s, const RECT& r, DDSURFACEDESC2* desc)
    {
        *desc = DDSURFACEDESC2{};
        desc->dwSize = sizeof *desc;
        RECT at = r;
        return s->Lock(&at, desc, DDLOCK_WAIT, nullptr);
    }

    DirectDraw* dd_ = nullptr;
    std::vector<DirectDrawSurface*> surfaces_;
};

TEST_F(SurfaceRecordTest, CountsTheLocksHeldAcrossResetsAndReleases)
{
    DirectDrawSurface* a = Surface();
    DirectDrawSurface* b = Surface();
    DDSURFACEDESC2 d;
    RECT r{1, 1, 3, 2};
    ASSERT_EQ(Lock(a, r, &d), DD_OK);
    ASSERT_EQ(Lock(a, r, &d), DD_OK);
    ASSERT_EQ(Lock(b, r, &d), DD_OK);
    EXPECT_EQ(SurfacesLockedNow(), 3);
    EXPECT_EQ(a->Unlock(&r), DD_OK);
    EXPECT_EQ(SurfacesLockedNow(), 2);
    // A failed lock and an unlock of nothing held count nothing.
    HeadlessFailCall("fail surface lock", 1);
    EXPECT_NE(Lock(b, r, &d), DD_OK);
    HeadlessClearFaults();
    DirectDrawSurface* c = Surface();
    EXPECT_EQ(c->Unlock(&r), DDERR_NOTLOCKED);
    EXPECT_EQ(SurfacesLockedNow(), 2);

    // A reset forgets the locks held; giving them back afterwards counts nothing.
    SurfaceRecordReset();
    EXPECT_EQ(SurfacesLockedNow(), 0);
    EXPECT_EQ(a->Unlock(&r), DD_OK);
    EXPECT_EQ(SurfacesLockedNow(), 0);
    ASSERT_EQ(Lock(a, r, &d), DD_OK);
    EXPECT_EQ(SurfacesLockedNow(), 1);

    // A surface released while locked takes its locks with it.
    ASSERT_EQ(Lock(c, r, &d), DD_OK);
    ASSERT_EQ(Lock(c, r, &d), DD_OK);
    EXPECT_EQ(SurfacesLockedNow(), 3);
    surfaces_.pop_back();
    c->Release();
    EXPECT_EQ(SurfacesLockedNow(), 1);
    EXPECT_EQ(a->Unlock(&r), DD_OK);
    EXPECT_EQ(b->Unlock(&r), DD_OK);  // locked before the reset
    EXPECT_EQ(SurfacesLockedNow(), 0);
}

TEST_F(SurfaceRecordTest, RecordsCallsWhileOnAndStrictLocksUndoOutsideWrites)
{
    DirectDrawSurface* s = Surface();
    DDSURFACEDESC2 d;
    const RECT r{2, 1, 5, 3};
    ASSERT_EQ(Lock(s, r, &d), DD_OK);
    s->Unlock(nullptr);
    EXPECT_TRUE(SurfaceRecordCalls().empty());

    SurfaceRecordStart();
    SurfaceStrictLocks(true);
    ASSERT_EQ(Lock(s, r, &d), DD_OK);
    BYTE* row = static_cast<BYTE*>(d.lpSurface);
    std::memset(row, 0x11, 12);       // inside
    std::memset(row + 12, 0x22, 4);   // the pixel right of it
    std::memset(row - 4, 0x33, 4);    // the pixel left of it
    RECT unlockAt = r;
    EXPECT_EQ(s->Unlock(&unlockAt), DD_OK);
    EXPECT_EQ(SurfaceOutsideWrites(), 2);
    const BYTE* pixels = s->Pixels();
    const LONG pitch = s->memory_->pitch;
    EXPECT_EQ(pixels[pitch + 2 * 4], 0x11);
    EXPECT_EQ(pixels[pitch + 5 * 4], 0x00);
    EXPECT_EQ(pixels[pitch + 1 * 4], 0x00);
    const std::vector<SurfaceCall>& calls = SurfaceRecordCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, SurfaceCallKind::Lock);
    EXPECT_EQ(calls[1].kind, SurfaceCallKind::Unlock);
    for (const SurfaceCall& c : calls) {
        EXPECT_EQ(c.surface, s);
        EXPECT_EQ(c.rect.left, 2);
        EXPECT_EQ(c.rect.bottom, 3);
        EXPECT_EQ(c.result, DD_OK);
    }
    // A strict lock still held when strict locks go off is given back as one.
    ASSERT_EQ(Lock(s, r, &d), DD_OK);
    SurfaceStrictLocks(false);
    std::memset(static_cast<BYTE*>(d.lpSurface) - 4, 0x44, 4);
    s->Unlock(&unlockAt);
    EXPECT_EQ(SurfaceOutsideWrites(), 3);
    EXPECT_EQ(pixels[pitch + 1 * 4], 0x00);
}

}  // namespace
