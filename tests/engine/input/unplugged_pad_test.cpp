// A pad pulled out of a started engine while it is held: the public input
// entries stop reporting it, and a wait for a key stroke sees the stroke
// that follows.
#include "engine/Telva.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "platform/dinput/key_codes.h"
#include "platform/host/headless/control.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

namespace {

class UnpluggedPadTest : public HeadlessEngineTest {};

TEST_F(UnpluggedPadTest, APadPulledOutWhileHeldHoldsNothingAndAKeyStrokeIsSeen)
{
    // Only this thread's reads and sleeps move the clock: the message thread's
    // would otherwise carry it past the key stroke below while the wait still
    // sees the pad as held.
    HeadlessClockOwnThread();
    const int pad = HeadlessPadPlug("pad", "pad", false);
    HeadlessPadButton(pad, 20, true);
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(ReadPadInputBits(1), 0x1000000);
    EXPECT_EQ(ScanAnyInput(), 1);

    HeadlessPadUnplug(pad);
    for (int i = 0; i < 3; ++i) {
        HeadlessClockAdvance(1000);  // past the pad's one read a millisecond
        EXPECT_EQ(ReadPadInputBits(1), 0);
        EXPECT_EQ(ScanAnyInput(), 0);
    }
    // A key pressed and released a little later ends the wait.
    const ULONGLONG now = HeadlessClockNow();
    HeadlessInputAt(now + 5000, {HeadlessInputEvent::Key, DIK_X, 1, 0, 0});
    HeadlessInputAt(now + 10000, {HeadlessInputEvent::Key, DIK_X, 0, 0, 0});
    int stroke = -1;
    EXPECT_TRUE(EndsWithinASecond([&] { stroke = WaitAnyKeyStroke(); }));
    EXPECT_EQ(stroke, 0);
    EXPECT_GE(HeadlessClockNow(), now + 10000);
    EXPECT_EQ(TermEngine(), 0);
}

}  // namespace
