// The sound device and its mixer on the headless host: what the buffers
// play comes out of the virtual clock's pulls, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/audio_backend.h"
#include "platform/dsound/dsound.h"
#include "platform/host/headless/control.h"
#include "platform/kernel/library.h"
#include "platform/kernel/sync.h"

namespace {

// Plays sound buffers through one DirectSound object and compares the mixed 16-bit stereo output
// with samples worked out by hand. The fixture opens the device at priority level, and Make and
// MakeRamp create filled buffers and list them for release in TearDown. Nothing sounds until a
// test moves the virtual clock with Run, which returns the frames pulled in that stretch. A test
// therefore calls Play, then Run, then compares; buffers left playing from an earlier step are
// mixed into later output too.
constexpr DWORD kAll = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY;

// The block align is the size of one frame in bytes: stereo 16-bit gives 4, so 44100 Hz makes
// 176400 bytes a second.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits)
{
    WORD align = static_cast<WORD>(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Frame i of a stereo ramp: left = tag * 1000 + i, right = -(tag * 1000 + i).
std::vector<std::int16_t> Ramp(int frames, int tag)
{
    // The negated right channel shows a channel swap, and the tag tells buffers apart in a mix:
    // frame 5 of tag 2 is 2005, -2005. Values above 32767 do not survive the cast, so tests on
    // very long ramps should compare early frames only.
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(static_cast<std::int16_t>(tag * 1000 + i));
        s.push_back(static_cast<std::int16_t>(-(tag * 1000 + i)));
    }
    return s;
}

class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        ASSERT_EQ(DirectSoundCreateObject(&ds), DS_OK);
        ASSERT_EQ(ds->Initialize(nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        // Drops the output gathered so far, so the first Run returns its own frames alone.
        HeadlessTakeAudio();
    }
    void TearDown() override
    {
        // Buffers go before the device that made them; the last check needs both gone for the
        // output to be closed.
        for (IDirectSoundBuffer* b : made) b->Release();
        ds->Release();
        EXPECT_FALSE(HeadlessAudioIsOpen());
    }

    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. Duplicates
    // and primary buffers do not come through here, so their tests must arrange the release.
    IDirectSoundBuffer* Make(const WAVEFORMATEX& f, const void* data, DWORD bytes, DWORD flags = kAll)
    {
        WAVEFORMATEX format = f;
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        if (b == nullptr) return nullptr;
        void* p1;
        DWORD n1;
        void* p2;
        DWORD n2;
        EXPECT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        // A lock of the whole buffer from offset 0 cannot wrap, so the first span holds all the
        // bytes and the second needs no copy.
        std::memcpy(p1, data, n1);
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        made.push_back(b);
        return b;
    }
    IDirectSoundBuffer* MakeRamp(int frames, int tag, DWORD rate = 44100)
    {
        std::vector<std::int16_t> s = Ramp(frames, tag);
        return Make(Pcm(2, rate, 16), s.data(), static_cast<DWORD>(s.size() * 2));
    }
    // Lets `frames` output frames pass on the virtual clock and gives them.
    std::vector<std::int16_t> Run(int frames)
    {
        ULONGLONG before = HeadlessAudioFramesPulled();
        // The clock counts whole microseconds, so the time is rounded up: frame 1 is due at 22.68
        // us, and 22 would pull nothing while 23 pulls one frame. Rounding adds less than 1 us,
        // too little to reach another frame. Working from the running total keeps errors from
        // adding up over several calls.
        ULONGLONG target = before + static_cast<ULONGLONG>(frames);
        // The clock's microseconds for exactly `target` frames since the open.
        HeadlessClockSet((target * 1000000u + 44099u) / 44100u);
        std::vector<std::int16_t> out = HeadlessTakeAudio();
        EXPECT_EQ(HeadlessAudioFramesPulled(), target);
        return out;
    }

    IDirectSound* ds = nullptr;
    std::vector<IDirectSoundBuffer*> made;
};

TEST_F(DirectSoundTest, OneBufferPlaysOnceThenStopsAtZero)
{
    IDirectSoundBuffer* b = MakeRamp(300, 1);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<std::int16_t> out = Run(400);
    std::vector<std::int16_t> want = Ramp(300, 1);
    // 300 ramp frames fill 600 samples; the other 200 are the silence after the end.
    want.resize(800, 0);
    EXPECT_EQ(out, want);
    // The variables start at 1 so that a zero must have been written by the calls.
    DWORD status = 1, play = 1, write = 1;
    b->GetStatus(&status);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(play, 0u);
}

TEST_F(DirectSoundTest, CursorFollowsTheClockAndStopKeepsIt)
{
    IDirectSoundBuffer* b = MakeRamp(44100, 0);
    b->Play(0, 0, DSBPLAY_LOOPING);
    Run(441);
    DWORD play = 0, write = 0, status = 0;
    b->GetCurrentPosition(&play, &write);
    // Cursors count bytes, and a stereo 16-bit frame has 4.
    EXPECT_EQ(play, 441u * 4);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    b->Stop();
    Run(1000);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 441u * 4);
    b->Play(0, 0, 0);  // resumes where it stopped
    std::vector<std::int16_t> out = Run(2);
    // With tag 0 the left sample equals the frame number, so 441 proves the resume point.
    EXPECT_EQ(out[0], 441);
}

TEST_F(DirectSoundTest, OverlappingBuffersAddAndClip)
{
    std::vector<std::int16_t> loud(2 * 4, 30000);
    IDirectSoundBuffer* a = MakeRamp(6, 1);
    IDirectSoundBuffer* b = MakeRamp(4, 2);
    IDirectSoundBuffer* c = Make(Pcm(2, 44100, 16), loud.data(), 16);
    IDirectSoundBuffer* d = Make(Pcm(2, 44100, 16), loud.data(), 16);
    a->Play(0, 0, 0);
    b->Play(0, 0, 0);
    std::vector<std::int16_t> out = Run(6);
    for (int i = 0; i < 6; ++i) {
        // Both buffers sound for frames 0 to 3, giving 3000 + 2i; from frame 4 only the longer one
        // is left, giving 1004 and 1005.
        int expect = 1000 + i + (i < 4 ? 2000 + i : 0);
        EXPECT_EQ(out[2 * i], expect) << i;
        EXPECT_EQ(out[2 * i + 1], -expect) << i;
    }
    c->Play(0, 0, 0);
    d->Play(0, 0, 0);
    // The ramps have ended, so this frame is 30000 + 30000, held at 32767 instead of wrapping to a
    // negative value.
    out = Run(1);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 32767);
}

TEST_F(DirectSoundTest, VolumeAndPanPoints)
{
    // Volume and pan are in hundredths of a decibel, so a gain is 10^(v/2000). Positive pan lowers
    // the left side, negative pan the right, and volume applies to both: -1000 with pan -2000
    // leaves the right at -3000, or 10^-1.5.
    struct Case {
        LONG volume, pan;
        double left, right;  // expected gains
    } cases[] = {
        {0, 0, 1.0, 1.0},
        {-600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
        {-10000, 0, 0.0, 0.0},
        {0, -10000, 1.0, 0.0},
        {0, 10000, 0.0, 1.0},
        {0, 2000, 0.1, 1.0},
        {-1000, -2000, std::pow(10.0, -0.5), std::pow(10.0, -1.5)},
    };
    std::vector<std::int16_t> s = {20000, 20000};
    // Each buffer is one frame long and has ended when the next case starts, so cases do not mix.
    for (const Case& c : cases) {
        IDirectSoundBuffer* b = Make(Pcm(2, 44100, 16), s.data(), 4);
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        b->Play(0, 0, 0);
        std::vector<std::int16_t> out = Run(1);
        // Repeats the mixer's 16.16 fixed-point arithmetic to match it exactly: gain 0.1 becomes
        // 6554, and 20000 * 6554 >> 16 is 2000.
        auto expect = [](double g) { return static_cast<int>((20000LL * std::lround(65536.0 * g)) >> 16); };
        EXPECT_EQ(out[0], expect(c.left)) << c.volume << " " << c.pan;
        EXPECT_EQ(out[1], expect(c.right)) << c.volume << " " << c.pan;
    }
    IDirectSoundBuffer* b = made[0];
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    // The volume is in range here; it is refused because the buffer was made without the control
    // flag.
    IDirectSoundBuffer* plain = Make(Pcm(2, 44100, 16), s.data(), 4, 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_F(DirectSoundTest, HalfRateInterpolatesAndMonoEightBitWidens)
{
    // Mono 16-bit at 22050: every output frame between two input frames is
    // their midpoint; both channels carry the mono sample.
    std::vector<std::int16_t> mono = {0, 1000, 3000, 3000};
    IDirectSoundBuffer* b = Make(Pcm(1, 22050, 16), mono.data(), 8);
    b->Play(0, 0, 0);
    std::vector<std::int16_t> out = Run(9);
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        EXPECT_EQ(out[i], out[i + 1]);
        left.push_back(out[i]);
    }
    // Each input frame lasts two output frames, so 1000 and 3000 have 2000 between them. The
    // eighth value holds the last sample at 3000 instead of sliding towards silence, and the ninth
    // is past the end.
    EXPECT_EQ(left, (std::vector<std::int16_t>{0, 500, 1000, 2000, 3000, 3000, 3000, 3000, 0}));

    // SetFrequency doubles the same buffer's rate: every other frame.
    b->SetFrequency(44100);
    b->Play(0, 0, 0);
    out = Run(5);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 1000, 1000, 3000, 3000, 3000, 3000, 0, 0}));

    // 8-bit samples are unsigned around 128 and widen as (v - 128) * 256, so 255 gives 32512 and 0
    // gives -32768.
    std::vector<std::uint8_t> eight = {128, 255, 0, 128};
    IDirectSoundBuffer* e = Make(Pcm(1, 44100, 8), eight.data(), 4);
    e->Play(0, 0, 0);
    out = Run(3);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 127 * 256, 127 * 256, -32768, -32768}));
}

TEST_F(DirectSoundTest, LoopingBufferRepeatsAcrossItsSeam)
{
    IDirectSoundBuffer* b = MakeRamp(100, 3);
    b->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<std::int16_t> out = Run(250);
    std::vector<std::int16_t> one = Ramp(100, 3);
    for (int i = 0; i < 250; ++i) {
        ASSERT_EQ(out[2 * i], one[2 * (i % 100)]) << i;
    }
    // At half rate the seam interpolates from the last frame to the first.
    std::vector<std::int16_t> two = {0, 0, 1000, 1000};
    IDirectSoundBuffer* h = Make(Pcm(2, 22050, 16), two.data(), 8);
    // Without this the ramp would still be looping under the second buffer.
    b->Stop();
    h->Play(0, 0, DSBPLAY_LOOPING);
    out = Run(5);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 500, 500, 1000, 1000, 500, 500, 0, 0}));
}

TEST_F(DirectSoundTest, DuplicatesShareMemoryWithOwnCursors)
{
    IDirectSoundBuffer* a = MakeRamp(50, 1);
    IDirectSoundBuffer* dup = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &dup), DS_OK);
    made.push_back(dup);
    a->SetCurrentPosition(40 * 4);
    a->Play(0, 0, 0);
    dup->Play(0, 0, 0);
    std::vector<std::int16_t> out = Run(1);
    // The original starts at byte 160, which is frame 40, and the duplicate at its own frame 0.
    EXPECT_EQ(out[0], 1040 + 1000);
    // A write through the original is heard through the duplicate.
    void* p1;
    DWORD n1;
    void* p2;
    DWORD n2;
    // Bytes 4 to 7 are frame 1, the one the duplicate plays next.
    ASSERT_EQ(a->Lock(4, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::int16_t w[2] = {7, 7};
    std::memcpy(p1, w, 4);
    a->Unlock(p1, n1, p2, n2);
    a->Stop();
    out = Run(1);
    EXPECT_EQ(out[0], 7);
}

TEST_F(DirectSoundTest, LockWrapsAndRefusals)
{
    IDirectSoundBuffer* b = MakeRamp(100, 0);
    void* p1;
    DWORD n1;
    void* p2;
    DWORD n2;
    // The buffer has 400 bytes: 40 are left from offset 360, and the other 40 come from the start.
    ASSERT_EQ(b->Lock(360, 80, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 40u);
    EXPECT_EQ(n2, 40u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 360);
    b->Unlock(p1, n1, p2, n2);
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 401, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

    // Each entry breaks one thing: the sample size, the channel count, a zero rate, a block align
    // of 2 where 4 is needed, and a tag other than PCM.
    struct Bad {
        WAVEFORMATEX f;
    } bad[] = {
        {Pcm(2, 44100, 24)},
        {Pcm(6, 44100, 16)},
        {Pcm(2, 0, 16)},
        {WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 2, 16, 0}},
        {WAVEFORMATEX{2, 2, 44100, 44100 * 4, 4, 16, 0}},
    };
    for (Bad& x : bad) {
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 400, 0, &x.f};
        IDirectSoundBuffer* none = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &none, nullptr), DSERR_BADFORMAT);
        EXPECT_EQ(none, nullptr);
    }
    HeadlessFailCall("IDirectSound::DuplicateSoundBuffer", 1);
    IDirectSoundBuffer* dup = nullptr;
    EXPECT_LT(ds->DuplicateSoundBuffer(b, &dup), 0);
}

TEST_F(DirectSoundTest, PrimaryBufferTakesFormatAtPriorityLevel)
{
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(2, 22050, 16);
    EXPECT_EQ(primary->SetFormat(&f), DS_OK);
    WAVEFORMATEX got{};
    primary->GetFormat(&got, sizeof got, nullptr);
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL);
    EXPECT_EQ(primary->SetFormat(&f), DSERR_PRIOLEVELNEEDED);
    // This buffer is not in the fixture's list, so it is released by hand before TearDown checks
    // that the output closed.
    primary->Release();
}

TEST_F(DirectSoundTest, NotificationPositionsSetEvents)
{
    IDirectSoundBuffer* b = MakeRamp(100, 0);
    HANDLE half = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DSBPOSITIONNOTIFY n[2] = {{50 * 4, half}, {DSBPN_OFFSETSTOP, stop}};
    ASSERT_EQ(b->SetNotificationPositions(2, n), DS_OK);
    b->Play(0, 0, 0);
    // This plays frames 0 to 49. The cursor then stands at byte 200, but the event waits until
    // frame 50 itself is played.
    Run(50);
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_TIMEOUT);
    Run(1);
    EXPECT_EQ(WaitForSingleObject(half, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    EXPECT_EQ(b->SetNotificationPositions(2, n), DSERR_INVALIDCALL);
    // 49 frames remain, so 60 run past the end and set the stop event.
    Run(60);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    CloseHandle(half);
    CloseHandle(stop);
}

TEST_F(DirectSoundTest, EnumerationIsAnExportOfTheLibrary)
{
    HMODULE lib = LoadLibraryA("DSOUND.DLL");
    ASSERT_NE(lib, nullptr);
    auto enumerate = reinterpret_cast<BOOL (*)(LPDSENUMCALLBACKA, void*)>(GetProcAddress(lib, "DirectSoundEnumerateA"));
    ASSERT_NE(enumerate, nullptr);
    int seen = 0;
    enumerate([](GUID*, const char*, const char*, void* c) -> BOOL { ++*static_cast<int*>(c); return TRUE; }, &seen);
    EXPECT_GE(seen, 1);
    FreeLibrary(lib);
}

}  // namespace
