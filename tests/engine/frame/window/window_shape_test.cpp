// Window regions from pictures, the cursor, and dropped files.
#include "engine/frame/text/input_text_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/kernel/paths.h"

namespace input_text_test {
namespace {

using WindowShapeTest = InputTextFixture;

struct Rect {
    int l, t, r, b;
    bool operator==(const Rect&) const = default;
};

std::vector<Rect> Rects(HRGN region)
{
    std::vector<RECT> raw;
    EXPECT_TRUE(RegionRects(region, &raw));
    std::vector<Rect> out;
    for (const RECT& r : raw) {
        out.push_back({r.left, r.top, r.right, r.bottom});
    }
    return out;
}

// Rows of pixel values, each stored little-endian in `bytes` bytes, rows
// padded to `pitch`.
std::vector<BYTE> Picture(const std::vector<std::vector<DWORD>>& rows, int bytes, int pitch)
{
    std::vector<BYTE> out(rows.size() * static_cast<std::size_t>(pitch), 0xEE);  // padding is not zero
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            for (int i = 0; i < bytes; ++i) {
                out[y * pitch + x * bytes + i] = static_cast<BYTE>(rows[y][x] >> (8 * i));
            }
        }
    }
    return out;
}

TEST_F(WindowShapeTest, RegionCoversEveryNonZeroPixel)
{
    const struct {
        const char* name;
        int bytes;
        std::vector<std::vector<DWORD>> rows;
        std::vector<Rect> rects;
    } cases[] = {
        {"32-bit run in the middle", 4, {{0, 5, 5, 0}}, {{1, 0, 3, 1}}},
        {"32-bit high byte alone is opaque", 4, {{0xFF000000u, 0}}, {{0, 0, 1, 1}}},
        {"24-bit: only 0,0,0 is transparent", 3, {{0, 0xFF0000, 0}}, {{1, 0, 2, 1}}},
        {"16-bit: either byte", 2, {{0x0100, 0, 0x0001, 0x0001}}, {{0, 0, 1, 1}, {2, 0, 4, 1}}},
        {"8-bit rows, a run reaching the width", 1, {{1, 0, 0}, {0, 2, 3}}, {{0, 0, 1, 1}, {1, 1, 3, 2}}},
        {"all transparent", 1, {{0, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = static_cast<int>(c.rows[0].size());
        const int pitch = ((width * c.bytes) + 3) / 4 * 4 + 4;  // an extra padded word per row
        std::vector<BYTE> pixels = Picture(c.rows, c.bytes, pitch);
        HRGN region = MakeRegionFromImage(width, static_cast<int>(c.rows.size()), pixels.data(), pitch, c.bytes);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(Rects(region), c.rects);
        DeleteObject(region);
    }
    EXPECT_EQ(LiveRegionCount(), 0);
}

TEST_F(WindowShapeTest, ShapesTheMainWindowAndRefusesPicturesBelow8Bits)
{
    HWND window = MakeMainWindow();
    std::vector<BYTE> pixels = Picture({{0, 7, 7, 7}}, 1, 4);
    ASSERT_EQ(SetWindowRegionFromPixels(4, 1, pixels.data(), 4, 8), 0);
    std::vector<RECT> shape;
    ASSERT_TRUE(WindowRegionRects(window, &shape));
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0].left, 1);
    EXPECT_EQ(shape[0].right, 4);

    // Below 8 bits per pixel there is no transparency rule: refused, the
    // shape stays.
    EXPECT_EQ(SetWindowRegionFromPixels(4, 1, pixels.data(), 4, 4), -1);
    EXPECT_EQ(SetWindowRegionFromPixels(4, 1, pixels.data(), 4, 1), -1);
    ASSERT_TRUE(WindowRegionRects(window, &shape));
    EXPECT_EQ(shape[0].left, 1);
    EXPECT_EQ(LiveRegionCount(), 1);

    // A picture file that cannot be read changes nothing.
    EXPECT_EQ(SetWindowRegionImage("media\\missing.bmp"), -1);
    EXPECT_EQ(LiveRegionCount(), 1);
    EXPECT_EQ(SetWindowRegionImage(nullptr), 0);
    EXPECT_FALSE(WindowRegionRects(window, &shape));
    EXPECT_EQ(LiveRegionCount(), 0);
}

// The whole path from a picture file: the loader chain, the 24-bit DIB and
// the region made from it (black is transparent).
TEST_F(WindowShapeTest, ShapesTheMainWindowFromAPictureFile)
{
    HWND window = MakeMainWindow();
    char folder[] = "/tmp/telva-shape-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // A 4 x 2 bottom-up 24-bit BMP: the left column black, the rest red.
    std::vector<BYTE> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
                              1, 0, 24, 0};
    file.resize(54, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            file.insert(file.end(), {0, 0, static_cast<BYTE>(x == 0 ? 0 : 255)});
        }
    }
    const std::string host = std::string(folder) + "/shape.bmp";
    FILE* out = std::fopen(host.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    std::string path;
    ASSERT_TRUE(HostPathToWinPath(host, &path));
    ASSERT_EQ(SetWindowRegionImage(path.c_str()), 0);
    std::vector<RECT> shape;
    ASSERT_TRUE(WindowRegionRects(window, &shape));
    ASSERT_FALSE(shape.empty());
    for (const RECT& r : shape) {
        EXPECT_EQ(r.left, 1);
        EXPECT_EQ(r.right, 4);
    }
    EXPECT_EQ(LiveBitmapCount(), 0);
    std::remove(host.c_str());
    rmdir(folder);
}

TEST_F(WindowShapeTest, KeptRegionIsAppliedToANewWindow)
{
    std::vector<BYTE> pixels = Picture({{1, 0}}, 2, 4);
    ASSERT_EQ(SetWindowRegionFromPixels(2, 1, pixels.data(), 4, 16), 0);  // no window yet
    // Made by the main window's procedure, which gives the window its shape.
    HWND window = MakeMainWindow();
    std::vector<RECT> shape;
    ASSERT_TRUE(WindowRegionRects(window, &shape));
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ((Rect{shape[0].left, shape[0].top, shape[0].right, shape[0].bottom}), (Rect{0, 0, 1, 1}));
}

TEST_F(WindowShapeTest, CursorCountChangesOncePerSwitch)
{
    HWND window = MakeMainWindow();
    ASSERT_EQ(CursorDisplayCount(), 0);
    gWindowShape.CursorShown = 1;
    ShowMouseCursor(1);
    ShowMouseCursor(1);
    EXPECT_EQ(CursorDisplayCount(), 0);
    ShowMouseCursor(0);
    EXPECT_EQ(CursorDisplayCount(), -1);
    ShowMouseCursor(0);
    EXPECT_EQ(CursorDisplayCount(), -1);
    EXPECT_EQ(GetCursorShowSetting(), 0);
    // While hidden the cursor is taken away again on cursor messages.
    ShowCursor(TRUE);
    KeepCursorHidden();
    EXPECT_EQ(CursorDisplayCount(), -1);
    EXPECT_EQ(CurrentCursor(), nullptr);
    ShowMouseCursor(1);
    EXPECT_EQ(CursorDisplayCount(), 0);
    EXPECT_GE(ThreadQueueLength(GetWindowThreadProcessId(window, nullptr)), 1);  // WM_SETCURSOR posted
}

TEST_F(WindowShapeTest, CursorPointIsInScreenPixels)
{
    SetCursorPos(300, 250);
    int x = 0, y = 0;
    gWin.Settings.WindowMode = 1;
    gWin.Settings.WindowScale = 2.0;
    gWin.Run.ClientScreenRect = RECT{100, 50, 1380, 1010};
    EXPECT_EQ(GetCursorDrawPoint(&x, &y), 0);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    SetCursorPos(99, 51);  // left of the client area: truncated toward zero
    GetCursorDrawPoint(&x, nullptr);
    EXPECT_EQ(x, 0);
    gWin.Settings.WindowMode = 0;  // full screen: the desktop position as it is
    GetCursorDrawPoint(&x, &y);
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y, 51);
}

TEST_F(WindowShapeTest, StoresTheFirst1000DroppedFiles)
{
    HWND window = MakeMainWindow();
    std::vector<std::string> names;
    for (int i = 0; i < 1005; ++i) {
        names.push_back("C:\\drop\\ファイル" + std::to_string(i) + ".txt");
    }
    std::vector<const char*> pointers;
    for (const std::string& n : names) {
        pointers.push_back(n.c_str());
    }
    DropEventFiles(window, pointers.data(), static_cast<int>(pointers.size()));
    Pump();
    ASSERT_EQ(GetDroppedFileCount(), kDroppedFileLimit);
    EXPECT_STREQ(GetDroppedFileName(0), names[0].c_str());
    EXPECT_STREQ(GetDroppedFileName(999), names[999].c_str());
    EXPECT_EQ(GetDroppedFileName(1000), nullptr);
    EXPECT_EQ(LiveDropCount(), 0);  // the drop was finished
    EXPECT_EQ(gHeap.MemBlockCount, blocksBefore_ + kDroppedFileLimit);
    EXPECT_EQ(ClearDroppedFiles(), 0);
    EXPECT_EQ(gHeap.MemBlockCount, blocksBefore_);

    // An allocation that fails stops taking names; the drop still finishes.
    const char* two[] = {"a", "b"};
    DropEventFiles(window, two, 2);
    HeadlessFailCall("HeapAlloc", 2);
    Pump();
    HeadlessClearFaults();
    EXPECT_EQ(GetDroppedFileCount(), 1);
    EXPECT_EQ(LiveDropCount(), 0);
}

}  // namespace
}  // namespace input_text_test
