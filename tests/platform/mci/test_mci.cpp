// Standard MIDI file parsing and the sequencer's timing and notifications on
// the headless clock.
#include <gtest/gtest.h>

#include "platform/host/headless/control.h"
#include "platform/kernel/files.h"
#include "platform/mci/mci.h"
#include "platform/mci/midi_file.h"
#include "support/midi_fixtures.h"

using namespace midi_fixture;

namespace {

// Tests MIDI in two stages: parsing bytes into events timed in microseconds, and playing a file
// through mciSendCommandA. The parser tests build their bytes with the fixture helpers and pass
// them through Parse. The sequencer tests write a tune to a temporary file, open it as a device
// and move the headless clock by hand. They then read the device's status and the notices from the
// message queue, so timing is checked without real waiting.
bool Parse(const Bytes& b, MidiSequence* seq)
{
    return ParseMidiFile(b.data(), b.size(), seq);
}

TEST(MidiFile, TempoAndRunningStatusGiveTimesAndLength)
{
    MidiSequence seq;
    ASSERT_TRUE(Parse(Tune(3, 400000), &seq));
    // Three quarters of 400000 microseconds each make 1200000.
    EXPECT_EQ(seq.lengthMicroseconds, 1200000u);
    ASSERT_EQ(seq.events.size(), 7u);  // program change, then on/off per quarter
    EXPECT_EQ(seq.events[1].status, 0x90);
    EXPECT_EQ(seq.events[2].status, 0x90);  // running status carried
    EXPECT_EQ(seq.events[2].microseconds, 400000u);
    EXPECT_EQ(seq.events[6].microseconds, 1200000u);
}

TEST(MidiFile, FormatOneMergesTracksUnderTrackZerosTempoChange)
{
    // Track 0: 120 bpm, then 60 bpm from tick 480. Track 1: notes at 0, 480, 960.
    Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    // The division is 480 ticks to a quarter, so this delta is one quarter, written in the
    // variable-length form.
    Bytes d = Vlq(480);
    conductor.insert(conductor.end(), d.begin(), d.end());
    conductor.insert(conductor.end(), {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    Bytes notes = {0x00, 0x91, 60, 90};
    for (int i = 0; i < 2; ++i) {
        notes.insert(notes.end(), d.begin(), d.end());
        // No status byte here: these notes rely on the 0x91 of the first one.
        notes.insert(notes.end(), {62, 90});
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    MidiSequence seq;
    ASSERT_TRUE(Parse(File(1, 480, {conductor, notes}), &seq));
    // Only the three notes become events; the tempo changes shape the times and are not listed.
    ASSERT_EQ(seq.events.size(), 3u);
    EXPECT_EQ(seq.events[1].microseconds, 500000u);
    // The first 480 ticks last 500000 microseconds and the next 480 last 1000000, giving 1500000.
    // Track 0's tempo therefore governs the notes of track 1.
    EXPECT_EQ(seq.events[2].microseconds, 1500000u);
    EXPECT_EQ(seq.lengthMicroseconds, 1500000u);
}

TEST(MidiFile, RunningStatusCarriesOnAcrossMetaEvents)
{
    // Track 1 of a format-1 file: one note-on status, then text and marker
    // events between notes that leave the status out.
    const Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
    Bytes notes = {0x00, 0x90, 60, 90, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'};
    Bytes d = Vlq(480);
    notes.insert(notes.end(), d.begin(), d.end());
    // The marker and the note 64 both have delta 0, so 64 falls at the same time as 62, and the
    // events must keep their order in the track.
    notes.insert(notes.end(), {62, 90, 0x00, 0xFF, 0x06, 0x01, 'm', 0x00, 64, 90});
    notes.insert(notes.end(), d.begin(), d.end());
    notes.insert(notes.end(), {60, 0, 0x00, 0xFF, 0x2F, 0x00});
    MidiSequence seq;
    ASSERT_TRUE(Parse(File(1, 480, {conductor, notes}), &seq));
    std::vector<std::pair<int, std::uint64_t>> heard;
    for (const auto& e : seq.events) heard.emplace_back(e.data1, e.microseconds);
    const std::vector<std::pair<int, std::uint64_t>> expected = {{60, 0}, {62, 500000}, {64, 500000}, {60, 1000000}};
    EXPECT_EQ(heard, expected);
    // Each event carries the full status, although the track states it only once.
    for (const auto& e : seq.events) EXPECT_EQ(e.status, 0x90);
    EXPECT_EQ(seq.lengthMicroseconds, 1000000u);
    // A system-exclusive message ends it.
    const Bytes afterSysex = {0x00, 0x90, 60, 90, 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 62, 90, 0x00, 0xFF, 0x2F, 0x00};
    // After the system-exclusive message, the bytes 62 and 90 have no status to belong to, so the
    // whole file is refused.
    EXPECT_FALSE(Parse(File(0, 480, {afterSysex}), &seq));
}

TEST(MidiFile, MalformedFilesAreRefused)
{
    Bytes good = Tune(2);
    Bytes truncated(good.begin(), good.end() - 5);
    // Data byte 60 comes where no status has been set yet.
    Bytes noStatus = File(0, 480, {Bytes{0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00}});
    Bytes format2 = File(2, 480, {Bytes{0x00, 0xFF, 0x2F, 0x00}});
    Bytes missingTrack = good;
    // Byte 11 is the low byte of the header's track count.
    missingTrack[11] = 2;  // counts two tracks, holds one
    // The delta time runs to five bytes, while the format allows four at most.
    Bytes longVlq = File(0, 480, {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}});
    // The text event announces 0x40 = 64 bytes and only one follows.
    Bytes metaPastEnd = File(0, 480, {Bytes{0x00, 0xFF, 0x01, 0x40, 'a'}});
    Bytes systemMessage = File(0, 480, {Bytes{0x00, 0xF2, 0x00, 0x00}});
    // With zero ticks to a quarter, a tick has no length, so no times could be worked out.
    Bytes zeroDivision = File(0, 0, {Bytes{0x00, 0xFF, 0x2F, 0x00}});
    Bytes notMidi = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Bytes* b : {&truncated, &noStatus, &format2, &missingTrack, &longVlq, &metaPastEnd, &systemMessage,
                           &zeroDivision, &notMidi}) {
        MidiSequence seq;
        EXPECT_FALSE(Parse(*b, &seq)) << (b - &truncated);
    }
}

TEST(MidiFile, RiffWrapperIsOpened)
{
    Bytes smf = Tune(1);
    // The outer size is left at 0, so the parser must find the tune without relying on it.
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
    const std::uint32_t n = static_cast<std::uint32_t>(smf.size());
    // RIFF sizes are stored low byte first, unlike the sizes inside the MIDI data.
    for (int s : {0, 8, 16, 24}) riff.push_back(static_cast<std::uint8_t>(n >> s));
    riff.insert(riff.end(), smf.begin(), smf.end());
    MidiSequence seq;
    ASSERT_TRUE(Parse(riff, &seq));
    EXPECT_EQ(seq.lengthMicroseconds, 500000u);
}

// Gives each test an open sequencer device on a one-second tune, with an empty message queue.
class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        path = WriteTemp(Tune(2));  // one second
        MCI_OPEN_PARMSA open{};
        open.lpstrDeviceType = "sequencer";
        open.lpstrElementName = path.c_str();
        ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)), 0u);
        id = open.wDeviceID;
        MSG m;
        // Empties the queue, so that Notices sees only what the test itself causes.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override
    {
        mciSendCommandA(id, MCI_CLOSE, 0, 0);
        DeleteFileA(path.c_str());
        // The fixture's own device is closed by now, so any other count means a test left a device
        // open.
        EXPECT_EQ(MciOpenDeviceCount(), 0);
    }
    // from takes effect only when flags contain MCI_FROM; otherwise play goes on from the current
    // position.
    MCIERROR Play(DWORD flags, DWORD from = 0)
    {
        MCI_PLAY_PARMS p{0, from, 0};
        return mciSendCommandA(id, MCI_PLAY, flags, reinterpret_cast<DWORD_PTR>(&p));
    }
    // A refused query is recorded as a test failure here, so callers need only check the value.
    DWORD_PTR Status(DWORD item)
    {
        MCI_STATUS_PARMS p{};
        p.dwItem = item;
        EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&p)), 0u);
        return p.dwReturn;
    }
    // The notifications that arrived, as (status, device) pairs.
    std::vector<std::pair<WPARAM, LPARAM>> Notices()
    {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        MSG m;
        // Messages are removed as they are read, so each call returns just the notices since the
        // last one.
        while (PeekMessageA(&m, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE)) {
            out.emplace_back(m.wParam, m.lParam);
        }
        return out;
    }
    // The headless clock counts in microseconds, hence the factor 1000.
    void AdvanceMs(ULONGLONG ms) { HeadlessClockAdvance(ms * 1000); }

    std::string path;
    MCIDEVICEID id = 0;
};

TEST_F(SequencerTest, PlayNotifiesAtTheEndAndReplaysFromZero)
{
    EXPECT_EQ(Status(MCI_SEQ_STATUS_PORT), MCI_SEQ_MAPPER);
    // MCI reports the length in milliseconds here, while the parser counts microseconds.
    EXPECT_EQ(Status(MCI_STATUS_LENGTH), 1000u);
    ASSERT_EQ(Play(MCI_NOTIFY), 0u);
    // Stops 1 ms short of the end, where no notice may exist yet; the later 2 ms pass the end at
    // 1000.
    AdvanceMs(999);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(Status(MCI_STATUS_MODE), MCI_MODE_PLAY);
    AdvanceMs(2);
    using N = std::vector<std::pair<WPARAM, LPARAM>>;
    EXPECT_EQ(Notices(), (N{{MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(id)}}));
    EXPECT_EQ(Status(MCI_STATUS_MODE), MCI_MODE_STOP);
    // Three loops from position 0 last three seconds, one notice each.
    for (int loop = 0; loop < 3; ++loop) {
        ASSERT_EQ(Play(MCI_NOTIFY | MCI_FROM, 0), 0u);
        AdvanceMs(500);
        EXPECT_EQ(Status(MCI_STATUS_POSITION), 500u);
        // 500 + 501 = 1001 ms, just past the end, so each round finishes and leaves exactly one
        // notice.
        AdvanceMs(501);
        EXPECT_EQ(Notices().size(), 1u) << loop;
    }
}

TEST_F(SequencerTest, StopAbortsAndANewPlaySupersedes)
{
    Play(MCI_NOTIFY);
    AdvanceMs(100);
    // The notice of the first play is answered at once as superseded, without the clock moving.
    Play(MCI_NOTIFY);
    using N = std::vector<std::pair<WPARAM, LPARAM>>;
    EXPECT_EQ(Notices(), (N{{MCI_NOTIFY_SUPERSEDED, static_cast<LPARAM>(id)}}));
    mciSendCommandA(id, MCI_STOP, 0, 0);
    EXPECT_EQ(Notices(), (N{{MCI_NOTIFY_ABORTED, static_cast<LPARAM>(id)}}));
    // Runs well past the tune's end to show that a stopped play sends no late success notice.
    AdvanceMs(2000);
    EXPECT_TRUE(Notices().empty());
    // The second play had no MCI_FROM, so it went on from 100 ms, and the clock stood still until
    // the stop.
    EXPECT_EQ(Status(MCI_STATUS_POSITION), 100u);
}

TEST_F(SequencerTest, RefusalsAndFaults)
{
    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "sequencer";
    // A valid RIFF start with a WAVE body: the wrapper alone must not make a file pass as MIDI.
    std::string other = WriteTemp(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    open.lpstrElementName = other.c_str();
    const DWORD flags = MCI_OPEN_TYPE | MCI_OPEN_ELEMENT;
    EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)), MCIERR_INVALID_FILE);
    DeleteFileA(other.c_str());
    EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)), MCIERR_FILE_NOT_FOUND);
    open.lpstrDeviceType = "waveaudio";
    // The file is still deleted at this point, so the device type must be checked before the file
    // is looked for.
    EXPECT_EQ(mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open)), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(mciSendCommandA(id + 100, MCI_PLAY, 0, 0), MCIERR_INVALID_DEVICE_ID);
    HeadlessFailCall("MCI_PLAY", 1);
    EXPECT_NE(Play(MCI_NOTIFY), 0u);
    HeadlessFailCall("MCI sequencer port", 1);
    // The query itself succeeds, as Status checks; a failed port shows only as the value 0.
    EXPECT_EQ(Status(MCI_SEQ_STATUS_PORT), 0u);
    // The refused opens left nothing behind: only the fixture's device counts.
    EXPECT_EQ(MciOpenDeviceCount(), 1);
}

}  // namespace
