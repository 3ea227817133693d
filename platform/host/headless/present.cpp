// The headless host's display: a made-up refresh rate, layout and video
// memory, the virtual clock for the vertical blank, and the presented
// pictures kept for tests.
#include "platform/host/headless/present.h"
#include "platform/host/headless/replay.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>


namespace {

struct Display {
    int refresh = 60;
    bool is555 = false;
    DWORD videoMemory = 16u << 20;
    ULONGLONG pollStep = 20;
    long count = 0;
};

// The display has nothing to destroy, and the last picture lives in a record
// that is never destroyed: the engine may be ended from a static destructor
// or an atexit handler, after exit has destroyed ordinary statics.
static_assert(std::is_trivially_destructible_v<Display>);

std::mutex displayMutex;
Display display;

// The last picture presented (under the display's lock).
HeadlessFrame& LastFrame()
{
    static HeadlessFrame* const last = new HeadlessFrame();
    return *last;
}
// Never reset: a device compares it with the count it saw last.
std::atomic<ULONGLONG> displayLosses{0};

ULONGLONG LossCount()
{
    return displayLosses.load();
}

int RefreshRate()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return display.refresh;
}

bool Is555()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return display.is555;
}

DWORD VideoMemory()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return display.videoMemory;
}

// The kept frame takes the shape of a picture (its pixels sized, not
// filled); gives the bytes of a row. Called with the display locked.
std::size_t TakeShape(HWND window, const PresentImage& shape)
{
    HeadlessFrame& f = LastFrame();
    f.window = window;
    f.width = shape.width;
    f.height = shape.height;
    f.bits = shape.bits;
    f.redMask = shape.redMask;
    f.greenMask = shape.greenMask;
    f.blueMask = shape.blueMask;
    const std::size_t row = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.bits / 8);
    f.pixels.resize(row * static_cast<std::size_t>(shape.height));
    return row;
}

void Present(HWND window, const PresentImage& image)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    HeadlessFrame& f = LastFrame();
    const std::size_t row = TakeShape(window, image);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(f.pixels.data() + row * static_cast<std::size_t>(y), image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch, row);
    }
    ++display.count;
}

void PresentAndRecord(HWND window, const PresentImage& image)
{
    Present(window, image);
    HeadlessReplayPresented(window, image);
}

// The kept picture filled in place by the caller; the display stays locked
// from PresentLock to PresentUnlock, so that no reader sees half a picture.
bool PresentLock(HWND window, const PresentImage& shape, BYTE** pixels, LONG* pitch)
{
    displayMutex.lock();
    const std::size_t row = TakeShape(window, shape);
    *pixels = LastFrame().pixels.data();
    *pitch = static_cast<LONG>(row);
    return true;
}

void PresentUnlock(HWND window, const PresentImage& image)
{
    ++display.count;
    displayMutex.unlock();
    HeadlessReplayPresented(window, image);
}

void Poll()
{
    ULONGLONG step = 0;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        step = display.pollStep;
    }
    HeadlessClockStepIfStopped(step);
}

const PresentHostOps kHeadlessPresentOps = {
    .RefreshRate = RefreshRate,
    .Is555 = Is555,
    .VideoMemory = VideoMemory,
    .Present = PresentAndRecord,
    .NowMicroseconds = HeadlessClockMicroseconds,
    .WaitUntil = HeadlessClockWaitUntil,
    .Poll = Poll,
    .LossCount = LossCount,
    .PresentLock = PresentLock,
    .PresentUnlock = PresentUnlock,
};

}  // namespace

const PresentHostOps& HeadlessPresentHostOps()
{
    return kHeadlessPresentOps;
}

void HeadlessLoseDisplayDevice()
{
    ++displayLosses;
}

void HeadlessPresentReset()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display = Display{};
    LastFrame() = HeadlessFrame{};
}

void HeadlessSetRefreshRate(int hertz)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.refresh = hertz;
}

void HeadlessSetDisplay555(bool is555)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.is555 = is555;
}

void HeadlessSetVideoMemory(DWORD bytes)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.videoMemory = bytes;
}

void HeadlessSetDisplayPollStep(ULONGLONG microseconds)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    display.pollStep = microseconds;
}

long HeadlessPresentCount()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return display.count;
}

HeadlessFrame HeadlessLastFrame()
{
    std::lock_guard<std::mutex> lock(displayMutex);
    return LastFrame();
}

DWORD HeadlessFrame::At(int x, int y) const
{
    const int bpp = bits / 8;
    const BYTE* p = pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * static_cast<std::size_t>(bpp);
    DWORD v = 0;
    for (int i = bpp - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
