// Sound handles on the headless host: the device, static sounds played in
// turn from duplicate buffers, stream sounds through the six-second ring, and
// music; what they play is read back from the headless audio output.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/files/data_stream.h"
#include "engine/files/file_access.h"
#include "engine/frame/start/engine_init.h"
#include "engine/sound/sound_system.h"
#include "platform/host/headless/present.h"
#include "platform/kernel/files.h"
#include "platform/kernel/sync.h"
#include "platform/mci/mci.h"
#include "sound_fixtures.h"
#include "support/midi_fixtures.h"
#include "tests/engine/frame/window/engine_window_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// Appends the low n bytes of v, lowest first: Le(b, 44100, 4) adds 44 AC 00 00 in hex. n must stay
// at 4 or below, as a shift by 32 bits is undefined.
void Le(Bytes& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PCM WAVE file image.
Bytes Wave(WORD channels, DWORD rate, WORD bits, const Bytes& pcm)
{
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF length leaves out its own eight bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    Le(b, static_cast<std::uint32_t>(36 + pcm.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Le(b, 16, 4);
    Le(b, 1, 2);
    Le(b, channels, 2);
    Le(b, rate, 4);
    Le(b, rate * channels * bits / 8, 4);
    Le(b, channels * bits / 8, 2);
    Le(b, bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Le(b, static_cast<std::uint32_t>(pcm.size()), 4);
    b.insert(b.end(), pcm.begin(), pcm.end());
    return b;
}

// A 44100 Hz stereo 16-bit ramp tagged by its source: frame i is
// (tag * 4096 + i % 4096, -(tag * 4096 + i % 4096)).
std::int16_t RampValue(int tag, int i)
{
    // Tags 1 to 7 fit: 7 * 4096 + 4095 is 32767, the largest 16-bit sample. With a tag of at least
    // 1 no left sample is 0, so a ramp can't be taken for silence. Frames 4096 apart look alike.
    return static_cast<std::int16_t>(tag * 4096 + i % 4096);
}

// The right channel is the left one negated, so swapped channels or a slip by one sample shows in
// the first frame compared.
Bytes RampPcm(int frames, int tag)
{
    Bytes b;
    for (int i = 0; i < frames; ++i) {
        Le(b, static_cast<std::uint16_t>(RampValue(tag, i)), 2);
        Le(b, static_cast<std::uint16_t>(-RampValue(tag, i)), 2);
    }
    return b;
}

// Opens the sound system for each test on a virtual clock that the test moves itself. What is
// heard then depends on the clock steps and pumps of the test and not on the speed of the machine.
class SoundTest : public engine_window_test::EngineWindowTest {
protected:
    void SetUp() override
    {
        EngineWindowTest::SetUp();
        InitDataStreamOps();
        Started();
        // Reading the timer or sleeping must not move the clock here, or Run's count of output
        // frames would no longer match the time it sets.
        HeadlessClockSetTimerStep(0);
        HeadlessClockSetSleepRule(false, 0);
        ASSERT_EQ(OpenSoundSystem(), 0);
        // Taken directly after the device opens, because output frames are counted from that
        // moment; Run turns frame counts into clock times from here.
        openedAt_ = HeadlessClockNow();
        // Drops the audio and messages of the opening, so that a test finds its own and nothing
        // else.
        HeadlessTakeAudio();
        HeadlessTakeDebugOutput();
    }
    void TearDown() override
    {
        // The music may be a stream sound with buffers of its own, so it is stopped while the
        // sound system is still open.
        StopMusicFileBody();
        CloseSoundSystem();
        DirectSoundSetCaps(nullptr);
        EngineWindowTest::TearDown();
    }
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test loads it.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
        return name;
    }
    // Lets `frames` output frames pass, pumping every 17 ms of them as the
    // game's loop would; gives what was heard.
    Samples Run(int frames)
    {
        Samples out;
        int left = frames;
        while (left > 0) {
            // 750 frames are the 17 ms of one pass. Longer steps would starve stream sounds, whose
            // ring is refilled in the pump below.
            const int step = std::min(left, 750);
            const ULONGLONG target = HeadlessAudioFramesPulled() + static_cast<ULONGLONG>(step);
            // Rounds up to the microsecond in which the target frame is complete. 750 frames need
            // 17006.8 us: at 17007 the output has 750 frames, at 17006 it would have 749, and each
            // pass could lose one.
            HeadlessClockSet(openedAt_ + (target * 1000000u + 44099u) / 44100u);
            ProcessMessageBody();
            Samples got = HeadlessTakeAudio();
            out.insert(out.end(), got.begin(), got.end());
            left -= step;
        }
        return out;
    }
    // Virtual time in microseconds at which frame 0 of the output began.
    ULONGLONG openedAt_ = 0;
    // Each pass of the message pump lets one millisecond pass.
    void PassTimeInThePump()
    {
        // A waiting play pumps messages until its sound ends. With the clock standing still that
        // end would never come, so the pump itself moves the time by 1000 us a pass.
        engine_window_test::g_passAction = [] { HeadlessClockAdvance(1000); };
        engine_window_test::JoinPassWindow(engine_window_test::MakePassWindow());
    }
    int LoadImage(const Bytes& file, int buffers)
    {
        return LoadSoundFromImage(file.data(), static_cast<int>(file.size()), buffers);
    }
};

// ------------------------------------------------------------ static sounds

TEST_F(SoundTest, ThreeBuffersTakeTurnsAndAFourthPlayLeavesOrRestartsTheFirst)
{
    const int h = LoadImage(Wave(2, 44100, 16, RampPcm(44100, 1)), 3);
    ASSERT_NE(h, -1);
    SoundData* sd = GetSoundData(h);
    ASSERT_EQ(sd->bufferCount, 3);
    // The play cursor counts bytes; a frame of 16-bit stereo has four, so the result is in frames.
    auto position = [&](int i) {
        DWORD play = 0, write = 0;
        sd->buffers[i]->GetCurrentPosition(&play, &write);
        return play / 4;
    };
    // Each play takes the next buffer and 100 frames pass after it, so the three buffers end up at
    // frames 300, 200 and 100.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 0), 0);
        Run(100);
    }
    EXPECT_EQ(position(0), 300u);
    EXPECT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 0), 0);  // buffer 0 is busy: left alone
    EXPECT_EQ(position(0), 300u);
    // Three overlapping plays sum in the output.
    Samples out = Run(1);
    // 4396 + 4296 + 4196 is 12888, well under 32767, so the mixed sum isn't clipped.
    EXPECT_EQ(out[0], RampValue(1, 300) + RampValue(1, 200) + RampValue(1, 100));
    // Points the turn back at buffer 0, which is still playing, so that the restarting play meets
    // a busy buffer.
    sd->nextBuffer = 0;
    EXPECT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 1), 0);  // restarted from its beginning
    EXPECT_EQ(position(0), 0u);
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    EXPECT_EQ(StopSoundHandleBody(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

TEST_F(SoundTest, BufferCountsAreBoundedAndAFailedDuplicateLowersThem)
{
    const Bytes wave = Wave(1, 22050, 8, Bytes(200, 0x80));
    struct Case {
        int asked;
        int made;
    } cases[] = {{0, 1}, {-3, 1}, {10, 10}, {11, -1}};
    for (const Case& c : cases) {
        const int h = LoadImage(wave, c.asked);
        if (c.made == -1) {
            EXPECT_EQ(h, -1) << c.asked;
            continue;
        }
        ASSERT_NE(h, -1) << c.asked;
        EXPECT_EQ(GetSoundData(h)->bufferCount, c.made) << c.asked;
        EXPECT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 1), 0);
    }
    Write("se.wav", wave);
    // A load from a file lowers too large a count to the bound of 10, where the load from an image
    // above refuses 11 outright.
    const int fromFile = LoadSoundHandleBody("se.wav", 12);
    ASSERT_NE(fromFile, -1);
    EXPECT_EQ(GetSoundData(fromFile)->bufferCount, 10);

    // The first buffer is created and the others are duplicated from it. Failing the second
    // duplicate leaves two buffers of the three asked for.
    HeadlessFailCall("IDirectSound::DuplicateSoundBuffer", 2);
    const int two = LoadImage(wave, 3);
    ASSERT_NE(two, -1);
    EXPECT_EQ(GetSoundData(two)->bufferCount, 2);
    PlaySoundHandleBody(two, PLAY_BACK, 0);
    PlaySoundHandleBody(two, PLAY_BACK, 0);
    // The turn went 0, 1, 0: it wraps at the lowered count. Wrapping at the three asked for would
    // leave it at 2, where no buffer exists.
    EXPECT_EQ(GetSoundData(two)->nextBuffer, 0);
}

TEST_F(SoundTest, FormatsTheDeviceCannotPlayFailTheLoadInsteadOfEndingTheProgram)
{
    // Makes an exit of the program arrive as an exception, which fails this test instead of ending
    // the whole test run.
    HeadlessThrowOnExit();
    // The handle is taken before the load can fail, or may be; either way a failed load must leave
    // the number of sounds as it was.
    const int before = SoundDataTable().Count();
    // Each image breaks one limit and keeps the others: 24 bits a sample, six channels, 200000 Hz.
    const Bytes bad[] = {
        Wave(2, 44100, 24, Bytes(600, 0)),
        Wave(6, 44100, 16, Bytes(1200, 0)),
        Wave(2, 200000, 16, Bytes(400, 0)),
    };
    for (const Bytes& b : bad) {
        EXPECT_EQ(LoadImage(b, 3), -1);
    }
    EXPECT_EQ(SoundDataTable().Count(), before);
    EXPECT_NE(HeadlessTakeDebugOutput().find("再生できない音声フォーマットです"), std::string::npos);
    const Bytes garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    Write("bad.wav", garbage);
    // The two messages tell the failures apart: bad.wav opens but holds no sound, and missing.wav
    // does not open at all.
    EXPECT_EQ(LoadSoundHandleBody("bad.wav", 1), -1);
    EXPECT_EQ(LoadSoundHandleBody("missing.wav", 1), -1);
    const std::string log = HeadlessTakeDebugOutput();
    EXPECT_NE(log.find("右記の音声ファイルのロードに失敗しました_2：bad.wav"), std::string::npos);
    EXPECT_NE(log.find("右記の音声ファイルのロードに失敗しました_1：missing.wav"), std::string::npos);
    EXPECT_EQ(SoundDataTable().Count(), before);
}

TEST_F(SoundTest, SoundsNoBufferCanHoldFailTheLoadInsteadOfEndingTheProgram)
{
    HeadlessThrowOnExit();
    const int before = SoundDataTable().Count();
    // 116509 silent MPEG-2 layer III frames (24 bytes each at 8 kbit/s and
    // 24 kHz, 576 stereo samples): 2.8 MB of file for 268,436,736 bytes of
    // PCM, one frame's worth over the largest buffer.
    const Bytes tooLong = sound_fixtures::SilentMpegFrames(0xF3, 0x14, 0x00, 24, 116509);
    // Both ends of the range: no data, three bytes where DirectSound asks for at least four, and
    // the sound just over the largest buffer.
    const Bytes cases[] = {Wave(2, 44100, 16, Bytes()), Wave(1, 22050, 8, Bytes(3, 0x80)), tooLong};
    for (const Bytes& b : cases) {
        EXPECT_EQ(LoadImage(b, 2), -1) << b.size();
        EXPECT_NE(HeadlessTakeDebugOutput().find("音声データの長さが扱える範囲を外れています"), std::string::npos)
            << b.size();
    }
    EXPECT_EQ(SoundDataTable().Count(), before);
    EXPECT_NE(LoadImage(Wave(1, 22050, 8, Bytes(4, 0x80)), 2), -1);  // the shortest that fits
}

// A read that stops halfway, as one from a failing disc would.
int HalfRead(void* buffer, unsigned size, unsigned count, FileAccessHandle file)
{
    // Reads with an item size of 1, so that both the amount and the returned count are in bytes: a
    // request for 1 * 100 transfers and reports 50.
    return PlainFileRead(buffer, 1, size * count / 2, file);
}

TEST_F(SoundTest, AShortReadFailsTheLoadInsteadOfPlayingBytesNeverRead)
{
    Write("se.wav", Wave(2, 44100, 16, RampPcm(4410, 1)));
    Write("tune.mid", midi_fixture::Tune(4));
    // A copy of the plain table with the read replaced, so the files still open normally and the
    // loads fail at the read itself.
    FileAccessTable shortReads = GetPlainFileAccessTable();
    shortReads.read = HalfRead;
    SetFileAccessTable(&shortReads);
    const int whole = LoadSoundHandleBody("se.wav", 1);
    // StreamLoadKind is global and makes the same load build a stream sound. It goes back to 0 at
    // once, so that later loads are ordinary ones.
    StreamLoadKind = 2;
    const int stream = LoadSoundHandleBody("se.wav", 1);
    StreamLoadKind = 0;
    const int music = LoadMusicMem("tune.mid");
    // The plain functions return before the first check, so a failing expectation cannot leave
    // other loads with halved reads.
    SetFileAccessTable(nullptr);
    EXPECT_EQ(whole, -1);
    EXPECT_EQ(stream, -1);
    EXPECT_EQ(music, -1);
    const std::string log = HeadlessTakeDebugOutput();
    EXPECT_NE(log.find("右記のファイルの読み込みに失敗しました：se.wav"), std::string::npos);
    EXPECT_NE(log.find("ストリームの読み込みに失敗しました"), std::string::npos);
    EXPECT_NE(log.find("ミュージックファイル tune.mid の読み込みに失敗しました"), std::string::npos);
    // With whole reads the same files load.
    EXPECT_NE(LoadSoundHandleBody("se.wav", 1), -1);
    EXPECT_NE(LoadMusicMem("tune.mid"), -1);
}

TEST_F(SoundTest, WaitingPlayReturnsWhenTheSoundHasEnded)
{
    const int h = LoadImage(Wave(2, 44100, 16, RampPcm(4410, 2)), 1);
    PassTimeInThePump();
    const ULONGLONG start = HeadlessAudioFramesPulled();
    ASSERT_EQ(PlaySoundHandleBody(h, PLAY_WAIT, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    // The sound is 4410 frames, a tenth of a second. The wait may overrun its end, as the end is
    // noticed in a pass of the pump, but by less than the sound's own length.
    const ULONGLONG heard = HeadlessAudioFramesPulled() - start;
    EXPECT_GE(heard, 4410u);
    EXPECT_LT(heard, 4410u + 4410u);
}

TEST_F(SoundTest, HandlesAreCheckedAndTheTableIsBounded)
{
    const int a = AddSoundData();
    ASSERT_EQ(DeleteSoundHandle(a), 0);
    const int b = AddSoundData();
    // The slot of a is free again when b is made, yet the values must differ. That is what lets
    // the calls below refuse the old handle instead of acting on b.
    EXPECT_NE(a, b);
    EXPECT_EQ(PlaySoundHandleBody(a, PLAY_BACK, 0), -1);
    EXPECT_EQ(StopSoundHandleBody(a), -1);
    EXPECT_EQ(IsSoundHandlePlaying(a), -1);
    // Removes b first, since the loop needs all SOUND_HANDLE_LIMIT places and would otherwise fail
    // on its last turn.
    DeleteAllSounds();
    for (int i = 0; i < SOUND_HANDLE_LIMIT; ++i) {
        ASSERT_NE(AddSoundData(), -1) << i;
    }
    HeadlessTakeDebugOutput();
    EXPECT_EQ(AddSoundData(), -1);
    EXPECT_NE(HeadlessTakeDebugOutput().find("サウンドの数が許容量を越えました"), std::string::npos);
    DeleteAllSounds();
}

// ------------------------------------------------------------ start-up

TEST_F(SoundTest, StartUpTakesThePrimaryRateFromTheDeviceAndSurvivesFailures)
{
    // The primary format is chosen while the system opens, so the one opened by SetUp has to go
    // before other device caps can take effect.
    CloseSoundSystem();
    struct Case {
        DWORD maxRate;
        DWORD primaryRate;
    } rates[] = {{100000, 44100}, {22050, 22050}};
    for (const Case& c : rates) {
        DSCAPS caps{};
        caps.dwSize = sizeof caps;
        // No flag for an 8-bit primary buffer is set, which is why the log line below says OK for
        // 16 bits and NO for 8.
        caps.dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARY16BIT;
        caps.dwMinSecondarySampleRate = 100;
        caps.dwMaxSecondarySampleRate = c.maxRate;
        DirectSoundSetCaps(&caps);
        ASSERT_EQ(OpenSoundSystem(), 0);
        WAVEFORMATEX f{};
        g_soundSystem.primaryBuffer->GetFormat(&f, sizeof f, nullptr);
        EXPECT_EQ(f.nSamplesPerSec, c.primaryRate);
        EXPECT_EQ(f.nChannels, 2);
        const std::string log = HeadlessTakeDebugOutput();
        EXPECT_NE(log.find(" プライマリ １６bit = OK  ８bit = NO "), std::string::npos);
        EXPECT_NE(log.find("DirectSound の初期化は正常に終了しました"), std::string::npos);
        CloseSoundSystem();
    }
    DirectSoundSetCaps(nullptr);
    const char* points[] = {"DirectSoundCreate", "IDirectSound::Initialize", "IDirectSound::SetCooperativeLevel",
                            "IDirectSound::CreateSoundBuffer primary"};
    // Each round fails a later step of the opening, so more has to be undone each time. With the
    // system closed, loads and music must then answer -1 instead of using a device that isn't
    // there.
    for (const char* p : points) {
        HeadlessFailCall(p, 1);
        EXPECT_EQ(OpenSoundSystem(), -1) << p;
        EXPECT_FALSE(IsSoundSystemOpen());
        Write("se.wav", Wave(1, 22050, 16, Bytes(100, 0)));
        EXPECT_EQ(LoadSoundHandleBody("se.wav", 1), -1);
        EXPECT_EQ(PlayMusicFileBody("se.wav", PLAY_LOOP), -1);
    }
    EXPECT_FALSE(HeadlessAudioIsOpen());
    // Opening works again after four failed attempts, and TearDown gets an open system to close.
    ASSERT_EQ(OpenSoundSystem(), 0);
}

// ------------------------------------------------------------ stream sounds

class StreamTest : public SoundTest {
protected:
    // A stream sound of the given sources (frames, tag, repeat each).
    int Stream(std::initializer_list<std::array<int, 3>> sources)
    {
        const int h = AddSoundData();
        for (const auto& s : sources) {
            // Growing images_ moves its elements without moving their bytes, so pointers given out
            // for earlier sources stay valid until the fixture is gone.
            images_.push_back(Wave(2, 44100, 16, RampPcm(s[0], s[1])));
            const Bytes& img = images_.back();
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_EQ(AddStreamSoundMemory(img.data(), static_cast<int>(img.size()), s[2], h, 2), 0);
        }
        return h;
    }
    std::vector<Bytes> images_;
};

// Checks that `out` (stereo) holds the ramps of `plan` (frames, tag) one
// after another, then only silence.
::testing::AssertionResult Holds(const Samples& out, const std::vector<std::pair<int, int>>& plan)
{
    // Counts frames through the whole output, while i starts again at each ramp; a gap or a
    // doubled frame therefore shifts everything after it and is found at the first joint.
    std::size_t at = 0;
    for (const auto& [frames, tag] : plan) {
        for (int i = 0; i < frames; ++i, ++at) {
            // The size test comes first, so output that is too short fails here and isn't read
            // past its end. The message then gives -99999, which no 16-bit sample can be.
            if (2 * at >= out.size() || out[2 * at] != RampValue(tag, i) || out[2 * at + 1] != -RampValue(tag, i)) {
                return ::testing::AssertionFailure() << "frame " << at << " (ramp " << tag << " frame " << i
                                                     << ") is " << (2 * at < out.size() ? out[2 * at] : -99999);
            }
        }
    }
    for (; 2 * at < out.size(); ++at) {
        if (out[2 * at] != 0 || out[2 * at + 1] != 0) {
            return ::testing::AssertionFailure() << "frame " << at << " after the end is " << out[2 * at];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(StreamTest, PlayedOnceItSoundsWholeThenStopsAfterItsSilence)
{
    const int h = Stream({{44100, 1, 0}});  // one second: written whole by the first fill
    ASSERT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 1), 0);
    // Half a second beyond the sound, for the silence after its end to be heard and the buffer to
    // be stopped.
    Samples out = Run(44100 + 22050);
    EXPECT_TRUE(Holds(out, {{44100, 1}}));
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    EXPECT_EQ(GetSoundData(h)->playedToEnd, 1);
}

TEST_F(StreamTest, LoopingThroughManyWrapsOfTheRingIsGapless)
{
    // 2.5 s sources, repeat 2 then a second source: 10 s a round, 30 s in all,
    // five wraps of the six-second ring.
    const int h = Stream({{110250, 1, 1}, {110250, 2, 0}});
    ASSERT_EQ(PlaySoundHandleBody(h, PLAY_LOOP, 1), 0);
    Samples out = Run(3 * 330750);
    // A repeat of 1 means two plays, so a round is the first source twice and the second once,
    // 330750 frames. 110250 isn't a multiple of 4096, so the ramp jumps at each joint.
    std::vector<std::pair<int, int>> round = {{110250, 1}, {110250, 1}, {110250, 2}};
    std::vector<std::pair<int, int>> plan;
    for (int i = 0; i < 3; ++i) plan.insert(plan.end(), round.begin(), round.end());
    EXPECT_TRUE(Holds(out, plan));
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    // The played count restarts at the loop point.
    SoundData* sd = GetSoundData(h);
    // Brings sd->played up to date with the play cursor. Had it not restarted at the loop point,
    // it would be near three rounds, 3969000 bytes, instead of below one, 1323000.
    UpdateStreamPlayCounter(h, -1);
    EXPECT_LT(sd->played, 330750 * 4);
}

// The end of the data falls in the second region of the lock that wraps
// round the ring: the end (played once) or the loop point (looping) is
// placed there, after the wrap. The refills after the first fill write an
// eighth of a second each (22048 bytes), so the lock from byte 1058368
// wraps after 32 bytes; the 266000 frames end 5600 bytes past the wrap.
TEST_F(StreamTest, AnEndAfterTheWrapOfALockIsPlacedPastTheWrap)
{
    constexpr int kFrames = 266000;
    // 266000 frames are 1064000 bytes and the ring of six seconds is 1058400, which leaves 5600.
    constexpr int kPastWrap = kFrames * 4 - 6 * 176400;
    for (const int kind : {PLAY_BACK, PLAY_LOOP}) {
        SCOPED_TRACE(kind);
        const int h = Stream({{kFrames, 1, 0}});
        ASSERT_EQ(PlaySoundHandleBody(h, kind, 1), 0);
        constexpr int kAfter = 6000;
        Samples out = Run(kFrames + kAfter);
        SoundData* sd = GetSoundData(h);
        if (kind == PLAY_BACK) {
            EXPECT_EQ(sd->endOffset, kPastWrap);
            // Heard whole, then silence.
            EXPECT_TRUE(Holds(out, {{kFrames, 1}}));
            EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        } else {
            EXPECT_EQ(sd->loopValue, kPastWrap);
            // Holds wants silence after its plan, which a looping sound never gives, so the output
            // is cut to the frames expected.
            out.resize(2 * (kFrames + kAfter));
            Samples round2(out.begin() + 2 * kFrames, out.end());
            EXPECT_TRUE(Holds(round2, {{kAfter, 1}}));
            // The played count starts again at the loop point.
            UpdateStreamPlayCounter(h, -1);
            // 24000 bytes: the 6000 frames since the loop point, without the 266000 heard before
            // it.
            EXPECT_EQ(sd->played, kAfter * 4);
        }
        // Ends the looping or finished sound, so that the next kind isn't mixed with it.
        DeleteSoundHandle(h);
    }
}

TEST_F(StreamTest, RepeatsThenTheNextSourceThenTheEnd)
{
    const int h = Stream({{20000, 1, 2}, {30000, 2, 0}});
    ASSERT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 1), 0);
    // A repeat of 2 gives three plays, 60000 frames, before the second source. The extra second
    // lets the stream find its end and stop.
    Samples out = Run(3 * 20000 + 30000 + 44100);
    EXPECT_TRUE(Holds(out, {{20000, 1}, {20000, 1}, {20000, 1}, {30000, 2}}));
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

TEST_F(StreamTest, StopResumesAndRestartBeginsAgain)
{
    const int h = Stream({{200000, 3, 0}});
    PlaySoundHandleBody(h, PLAY_BACK, 1);
    Run(30000);
    StopSoundHandleBody(h);
    // Time that passes while stopped must not move the sound on: the play without restart
    // continues at frame 30000, whose sample is 3 * 4096 + 1328 = 13616.
    Run(5000);
    PlaySoundHandleBody(h, PLAY_BACK, 0);
    Samples out = Run(1);
    EXPECT_EQ(out[0], RampValue(3, 30000));
    // The restart comes while the sound is playing, and has to drop what the ring still holds from
    // the old place.
    PlaySoundHandleBody(h, PLAY_BACK, 1);
    out = Run(1);
    EXPECT_EQ(out[0], RampValue(3, 0));
}

TEST_F(StreamTest, APlayAfterTheEndWithoutRestartStartsAgain)
{
    const int h = Stream({{4410, 4, 0}});
    PlaySoundHandleBody(h, PLAY_BACK, 1);
    Run(44100);
    ASSERT_EQ(IsSoundHandlePlaying(h), 0);
    ASSERT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 0), 0);
    Samples out = Run(44100);
    EXPECT_TRUE(Holds(out, {{4410, 4}}));
}

TEST_F(StreamTest, SourcesThatYieldNothingEndTheSoundInsteadOfHanging)
{
    const Bytes empty = Wave(2, 44100, 16, Bytes());
    // Both an endless repeat and the loop to the first source would go on asking a source of no
    // data. The fill has to notice that a turn brought nothing.
    for (int repeat : {0, -1}) {
        const int h = AddSoundData();
        ASSERT_EQ(AddStreamSoundMemory(empty.data(), static_cast<int>(empty.size()), repeat, h, 2), 0);
        ASSERT_EQ(PlaySoundHandleBody(h, PLAY_LOOP, 1), 0);  // returns: the first fill ends
        Run(44100);
        EXPECT_EQ(IsSoundHandlePlaying(h), 0) << repeat;
        DeleteSoundHandle(h);
    }
}

TEST_F(StreamTest, SourcesAreRefusedWhenTheyDoNotFit)
{
    const int h = Stream({{1000, 1, 0}});
    // Differs from the first source in its rate alone, 22050 against 44100, which is enough to be
    // refused. The source count stays at 1.
    const Bytes other = Wave(2, 22050, 16, RampPcm(1000, 2));
    HeadlessTakeDebugOutput();
    EXPECT_EQ(AddStreamSoundMemory(other.data(), static_cast<int>(other.size()), 0, h, 2), -1);
    EXPECT_NE(HeadlessTakeDebugOutput().find("フォーマットの違う音声データは同時に使うことは出来ません"),
              std::string::npos);
    EXPECT_EQ(GetSoundData(h)->sourceCount, 1);
    const Bytes same = Wave(2, 44100, 16, RampPcm(1000, 2));
    const int n = static_cast<int>(same.size());
    EXPECT_EQ(AddStreamSoundMemory(same.data(), n, 0, h, 2), 0);
    EXPECT_EQ(AddStreamSoundMemory(same.data(), n, 0, h, 2), 0);
    EXPECT_EQ(AddStreamSoundMemory(same.data(), n, 0, h, 2), -1);  // a fourth
    // Sources can be added before the play but not during it. The format fits and there is room
    // here, so playing is the one reason for the refusal.
    const int playing = Stream({{100000, 1, 0}});
    PlaySoundHandleBody(playing, PLAY_BACK, 1);
    EXPECT_EQ(AddStreamSoundMemory(same.data(), n, 0, playing, 2), -1);
    const int fixed = LoadImage(same, 1);
    EXPECT_EQ(AddStreamSoundMemory(same.data(), n, 0, fixed, 2), -1);
    const std::string log = HeadlessTakeDebugOutput();
    EXPECT_NE(log.find("ストリーム風サウンドの制御データ領域がいっぱいです"), std::string::npos);
    EXPECT_NE(log.find("既に再生中のストリームサウンドデータにデータを追加しようとしました"), std::string::npos);
    EXPECT_NE(log.find("ストリーム風サウンドではないサウンドデータが渡されました"), std::string::npos);
}

TEST_F(StreamTest, TheWriterNeverLocksDataStillToBePlayed)
{
    const int h = Stream({{10 * 44100, 1, -1}});
    PlaySoundHandleBody(h, PLAY_LOOP, 1);
    SoundData* sd = GetSoundData(h);
    // 400 passes of 750 frames are 300000 frames, or 6.8 seconds, so both cursors wrap round the
    // six-second ring at least once.
    for (int i = 0; i < 400; ++i) {
        Run(750);
        DWORD play = 0, write = 0;
        sd->buffers[0]->GetCurrentPosition(&play, &write);
        // Written data ahead of the cursor: at most four seconds and a pass.
        const int ahead = (sd->writePos - static_cast<int>(play) + sd->bufferBytes) % sd->bufferBytes;
        // The distance is taken modulo the ring, since the write position may have wrapped: play
        // 900000 and write 400000 give 558400. It has to stay between 352800 bytes, so the sound
        // never runs dry, and 727650, so data not yet heard isn't overwritten.
        ASSERT_LE(ahead, 4 * sd->bytesPerSecond + sd->bytesPerSecond / 8) << i;
        ASSERT_GE(ahead, 2 * sd->bytesPerSecond) << i;
    }
}

TEST_F(StreamTest, RefillsComeAtTheSameVirtualMomentsInEveryRun)
{
    // As in a replay: the test's thread owns the clock, the engine's message
    // thread only reads it, and the display's waits pace the frames.
    HeadlessClockOwnThread();
    HeadlessAudioSetKeepLimit(0);
    using Moment = std::array<ULONGLONG, 3>;  // time since the play, play cursor, write position
    std::vector<Moment> runs[2];
    for (std::vector<Moment>& moments : runs) {
        // &moments - runs is the index, so the runs start 30 and 60 seconds after the opening. A
        // run lasts 22 seconds, so the clock never goes back, and both starts fall on a whole
        // output frame, which keeps the rounding alike.
        const ULONGLONG start = openedAt_ + 30000000u * (1 + (&moments - runs));
        HeadlessClockSet(start);
        const int h = Stream({{10 * 44100, 1, 1}});  // 20 seconds, three turns of the ring
        ASSERT_EQ(PlaySoundHandleBody(h, PLAY_BACK, 1), 0);
        SoundData* sd = GetSoundData(h);
        int written = sd->writePos;
        // 1320 display frames are 22 seconds, enough for the 20 seconds of sound and its end.
        for (ULONGLONG frame = 1; frame <= 60u * 22u; ++frame) {
            // Multiplying before dividing keeps the rounding from adding up: frame 3 falls on
            // 50000 us, not on three times 16666.
            HeadlessClockWaitUntil(start + frame * 1000000u / 60u);
            // The output has mixed exactly the time that passed, before the
            // program goes on.
            ASSERT_EQ(HeadlessAudioFramesPulled(), (HeadlessClockNow() - openedAt_) * 44100u / 1000000u) << frame;
            ProcessMessageBody();
            // A changed write position marks a refill. Its time is kept relative to the start, so
            // that the two runs can be compared.
            if (sd->writePos != written) {
                written = sd->writePos;
                DWORD play = 0, write = 0;
                sd->buffers[0]->GetCurrentPosition(&play, &write);
                moments.push_back({HeadlessClockNow() - start, play, static_cast<ULONGLONG>(written)});
            }
        }
        EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        DeleteSoundHandle(h);
    }
    // Without this, two runs with no refill at all would compare equal and pass.
    EXPECT_GE(runs[0].size(), 10u);
    EXPECT_EQ(runs[0], runs[1]);
}

// ------------------------------------------------------------ music

class MusicTest : public SoundTest {
protected:
    // A quarter lasts half a second, so Midi(2) is a piece of one second.
    std::string Midi(int quarters) { return Write("tune.mid", midi_fixture::Tune(quarters)); }
    // Pumps for `ms` of virtual time.
    void For(int ms) { Run(ms * 441 / 10); }
    // 1 while the music's temporary file exists.
    std::size_t TempFiles() { return Exists(g_musicState.tempFilePath); }
    static std::size_t Exists(const char* path)
    {
        // An empty path means that no temporary file was made.
        if (path[0] == '\0') {
            return 0;
        }
        HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            return 0;
        }
        // The handle has to be closed at once: it was opened without sharing deletion, so the
        // engine could not delete the file while it is held.
        CloseHandle(f);
        return 1;
    }
};

TEST_F(MusicTest, LoopingMidiReplaysAtEveryEndUntilStopped)
{
    ASSERT_EQ(PlayMusicFileBody(Midi(2).c_str(), PLAY_LOOP), 0);  // one second
    const int music = g_musicState.currentMusic;
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    EXPECT_EQ(TempFiles(), 1u);
    const unsigned device = g_musicState.mciDevice;
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    For(2500);  // two ends, two replays from the start
    mciSendCommandA(device, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status));
    // 2.5 seconds of a one-second piece leave it 500 ms into the third play. Each replay waits for
    // a pump, up to 17 ms late, and two of those fit in the 40 ms allowed.
    EXPECT_NEAR(static_cast<double>(status.dwReturn), 500.0, 40.0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    EXPECT_EQ(StopMusicFileBody(), 0);
    EXPECT_EQ(MciOpenDeviceCount(), 0);
    EXPECT_EQ(TempFiles(), 0u);
    // Goes on pumping past another length of the piece, to show that no late notice opens the
    // device again.
    For(1500);
    EXPECT_EQ(MciOpenDeviceCount(), 0);
}

TEST_F(MusicTest, AFiveMinutePieceEndsWhenTheVirtualClockHasMovedItsLength)
{
    const std::string tune = Write("long.mid", midi_fixture::Tune(600));  // 600 half-second quarters
    constexpr ULONGLONG kLength = 300000000;
    // From here Sleep moves the virtual clock, while the cap of 0 keeps five minutes of music from
    // taking real time.
    HeadlessClockSetSleepRule(true, 0);
    HeadlessSetRealSleepCap(0);
    // Frames of a game that sleeps and pumps, then one jump of the clock.
    for (const bool frames : {true, false}) {
        ASSERT_EQ(PlayMusicFileBody(tune.c_str(), PLAY_BACK), 0);
        const int music = g_musicState.currentMusic;
        const ULONGLONG start = HeadlessClockNow();
        if (frames) {
            // The second condition ends the loop one second past the length, should the notice
            // never come.
            while (IsMusicHandlePlaying(music) == 1 && HeadlessClockNow() - start < kLength + 1000000) {
                Sleep(16);
                ProcessMessageBody();
            }
        } else {
            // Stops 50 ms short of the end to see the piece still playing, then goes 16 ms past
            // it.
            HeadlessClockAdvance(kLength - 50000);
            ProcessMessageBody();
            EXPECT_EQ(IsMusicHandlePlaying(music), 1);
            HeadlessClockAdvance(50000 + 16000);
            ProcessMessageBody();
        }
        // The notice of the end came and closed the device of a piece played once.
        EXPECT_EQ(IsMusicHandlePlaying(music), 0) << frames;
        EXPECT_EQ(MciOpenDeviceCount(), 0) << frames;
        EXPECT_GE(HeadlessClockNow() - start, kLength) << frames;
        EXPECT_LE(HeadlessClockNow() - start, kLength + 100000) << frames;
    }
}

TEST_F(MusicTest, WaitingMidiReturnsAfterThePieceWithItsFileGone)
{
    PassTimeInThePump();
    const ULONGLONG start = HeadlessClockNow();
    ASSERT_EQ(PlayMusicFileBody(Midi(3).c_str(), PLAY_WAIT), 0);  // 1.5 s
    const ULONGLONG took = HeadlessClockNow() - start;
    EXPECT_GE(took, 1500000u);
    EXPECT_LT(took, 1700000u);
    // Checked without another pump: the device is closed and the file deleted by the time the
    // waiting play returns.
    EXPECT_EQ(MciOpenDeviceCount(), 0);
    EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(MusicTest, OtherFilesPlayAsStreamSoundsAndReplaceEachOther)
{
    Write("bgm.wav", Wave(2, 44100, 16, RampPcm(44100, 5)));
    ASSERT_EQ(PlayMusicFileBody("bgm.wav", PLAY_LOOP), 0);
    EXPECT_EQ(g_musicState.currentIsSound, 1);
    // With currentIsSound set, currentMusic holds a sound handle, so it is looked up with
    // GetSoundData and not with the music calls.
    const int sound = g_musicState.currentMusic;
    Samples out = Run(1000);
    EXPECT_EQ(out[2 * 999], RampValue(5, 999));
    ASSERT_EQ(PlayMusicFileBody(Midi(2).c_str(), PLAY_BACK), 0);  // the wave is stopped and deleted first
    EXPECT_EQ(GetSoundData(sound), nullptr);
    EXPECT_EQ(g_musicState.currentIsSound, 0);
    EXPECT_EQ(StopMusicFileBody(), 0);
    // Stopping when nothing plays is no error.
    EXPECT_EQ(StopMusicFileBody(), 0);
    EXPECT_EQ(PlayMusicFileBody("nothing.mid", PLAY_LOOP), -1);
}

// A file cut inside its last sample frame loops over its whole frames only:
// every round starts on a frame, with left and right in their places.
TEST_F(MusicTest, AWaveCutInsideAFrameLoopsOverItsWholeFrames)
{
    constexpr int kFrames = 3000;
    // A frame has four bytes, so each of these cuts leaves 2999 whole frames. The header still
    // tells 12000 bytes, so the length must come from the data present; looping over the broken
    // frame would shift the channels in the next round.
    for (const int cut : {1, 2, 3}) {
        SCOPED_TRACE(cut);
        Bytes file = Wave(2, 44100, 16, RampPcm(kFrames, 6));
        file.resize(file.size() - static_cast<std::size_t>(cut));
        Write("cut.wav", file);
        ASSERT_EQ(PlayMusicFileBody("cut.wav", PLAY_LOOP), 0);
        ASSERT_EQ(g_musicState.currentIsSound, 1);
        constexpr int kRound = kFrames - 1;
        Samples out = Run(3 * kRound);
        out.resize(2 * 3 * kRound);
        EXPECT_TRUE(Holds(out, {{kRound, 6}, {kRound, 6}, {kRound, 6}}));
        EXPECT_EQ(StopMusicFileBody(), 0);
    }
}

// A refused status query deletes the temporary file at once; after a wrong
// port or a refused play it stays until the next play deletes it.
TEST_F(MusicTest, FailuresOfTheSequencerFallBackAndTheNextPlayDeletesTheFile)
{
    const std::string tune = Midi(2);
    struct Case {
        const char* point;
        const char* line;
        std::size_t kept;
    } cases[] = {
        {"MCI_STATUS", "ＭＩＤＩ演奏開始処理でエラーが起きました１", 0},
        {"MCI sequencer port", "ＭＩＤＩ演奏開始処理でエラーが起きました２", 1},
        {"MCI_PLAY", "ＭＩＤＩ演奏に失敗しました", 1},
    };
    for (const Case& c : cases) {
        HeadlessTakeDebugOutput();
        // The first call at this point fails, and the play after it in the same round goes
        // through.
        HeadlessFailCall(c.point, 1);
        // The MIDI file cannot play as a stream sound either: reported.
        EXPECT_EQ(PlayMusicFileBody(tune.c_str(), PLAY_LOOP), -1) << c.point;
        EXPECT_NE(HeadlessTakeDebugOutput().find(c.line), std::string::npos) << c.point;
        EXPECT_EQ(TempFiles(), c.kept) << c.point;
        EXPECT_EQ(MciOpenDeviceCount(), 0);
        if (c.kept == 0) continue;
        // Copied, because the next play writes its own path to tempFilePath. Exists then asks for
        // the old file by this copy, which TempFiles could not do.
        const std::string kept = g_musicState.tempFilePath;
        ASSERT_EQ(PlayMusicFileBody(tune.c_str(), PLAY_LOOP), 0);
        EXPECT_EQ(StopMusicFileBody(), 0);
        EXPECT_EQ(TempFiles(), 0u);
        EXPECT_EQ(Exists(kept.c_str()), 0u);
    }
    Write("bgm.wav", Wave(2, 44100, 16, RampPcm(1000, 1)));
    HeadlessFailCall("IDirectSoundBuffer::Play", 1);
    EXPECT_EQ(PlayMusicFileBody("bgm.wav", PLAY_LOOP), -1);  // the fallback's failed play is reported
}

TEST_F(MusicTest, NoticesOfOtherDevicesOrOtherEndsChangeNothing)
{
    ASSERT_EQ(PlayMusicFileBody(Midi(4).c_str(), PLAY_BACK), 0);
    const unsigned device = g_musicState.mciDevice;
    HWND w = gWin.Run.MainWindow;
    // The notice carries the device number in lParam. This one reports success for another device;
    // the next names the right device but an aborted play. Neither may close the music.
    SendMessageA(w, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(device + 7));
    SendMessageA(w, MM_MCINOTIFY, MCI_NOTIFY_ABORTED, static_cast<LPARAM>(device));
    EXPECT_EQ(g_musicState.midiPlaying, 1);
    EXPECT_EQ(MciOpenDeviceCount(), 1);
    // Four quarters last two seconds, so the true notice comes within this time.
    For(2100);  // the real end closes the device of a music played once
    EXPECT_EQ(g_musicState.midiPlaying, 0);
    EXPECT_EQ(MciOpenDeviceCount(), 0);
}

TEST_F(MusicTest, MusicTableIsBounded)
{
    const Bytes tune = midi_fixture::Tune(1);
    std::vector<int> handles;
    for (int i = 0; i < MUSIC_HANDLE_LIMIT; ++i) {
        handles.push_back(LoadMusicFromImage(tune.data(), static_cast<int>(tune.size())));
        ASSERT_NE(handles.back(), -1);
    }
    // Drops the messages of the loads that fitted, so the text found below comes from the one too
    // many.
    HeadlessTakeDebugOutput();
    EXPECT_EQ(LoadMusicFromImage(tune.data(), static_cast<int>(tune.size())), -1);
    EXPECT_NE(HeadlessTakeDebugOutput().find("ミュージックデータの数が許容量を越えました終了します"), std::string::npos);
    DeleteAllMusic();
}

}  // namespace
