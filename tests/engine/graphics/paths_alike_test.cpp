// Calls the drawing paths once answered apart, made on the device, on the
// DirectDraw path (Direct3D refused) and on the software screen, on 16- and
// 32-bit screens: every call gives the same result on every path, and the
// back screen they leave is the same pixel for pixel.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace paths_alike {

// The numeric values matter: they index kPathNames and the test's runs array, so the names must
// stay in this order. Device is 0, the run the other two are compared with.
enum class Path { Device, DirectDraw, SoftwareScreen };
const char* const kPathNames[] = {"device", "DirectDraw", "software screen"};

// What one path left behind, copied out so that it can be compared after that path's engine has
// ended. The frame is row-major: pixel (x, y) sits at y * width + x. A run whose engine did not
// start stays empty, with width and height 0.
struct PathRun {
    std::vector<std::string> results;  // "call: result", in order
    std::vector<DWORD> frame;
    int width = 0, height = 0;
};

// The int parameter is the desktop's bit depth. Pixels are compared only between runs of the same
// depth.
class PathsAlike : public GraphicsTest, public ::testing::WithParamInterface<int> {
protected:
    // Must run before Draw, which loads these three files by the same names.
    static void WriteFiles()
    {
        // Opaque, half transparent, clear and nearly opaque rows, in red and green.
        const auto bytes = image_fixtures::MakeRgbaPng(8, 4, [](int x, int y) {
            const std::uint32_t alpha = y == 0 ? 255u : y == 1 ? 128u : y == 2 ? 0u : 200u;
            // The pixel is laid out as RGBA with alpha in the low byte, so the row's alpha can
            // simply be or-ed in.
            return (x < 4 ? 0xFF3C3C00u : 0x3CFF3C00u) | alpha;
        });
        std::FILE* f = std::fopen("alpha.png", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // A sprite facing right: black (the transparent colour) top left, a
        // cyan left column. (Its greens are whole in five bits, as a 16-bit
        // texture holds them.)
        image_fixtures::WriteBmpFile("sprite.bmp", 12, 8, [](int x, int y) -> std::uint32_t {
            // Tested first, so black wins over cyan in the top two rows; cyan shows from row 2
            // down.
            if (x < 3 && y < 2) return 0;
            return x < 2 ? 0x00FFFFu : (y < 4 ? 0xFFFF00u : 0xFF00A0u);
        });
        image_fixtures::WriteBmpFile("grey.bmp", 4, 4, [](int, int) { return 0x406080u; });
    }

    // Starts the engine on one path, makes every call, copies out the picture and ends the engine,
    // so each path begins afresh. It returns a value, which rules out the ASSERT macros; failures
    // are recorded with EXPECT instead.
    PathRun Draw(Path path, int bits)
    {
        PathRun run;
        HeadlessSetDesktop(1280, 1024, bits);
        if (path == Path::DirectDraw) setenv("TELVA_NO_3D", "1", 1);
        SetDisable3D(path == Path::SoftwareScreen ? 1 : 0);
        ChangeWindowMode(1);
        const int started = InitEngine();
        // Both switches are put back before the early return below, so a failed start cannot push
        // the next run onto the wrong path.
        unsetenv("TELVA_NO_3D");
        SetDisable3D(0);
        EXPECT_EQ(started, 0);
        if (started != 0) return run;
        // Proves that the intended path was really taken; otherwise two runs on the same path
        // would agree and show nothing.
        EXPECT_EQ(gGraphics.Direct3DUsable, path == Path::Device ? 1 : 0);
        EXPECT_EQ(gScreenState.SoftwareMode, path == Path::SoftwareScreen ? 1 : 0);
        SetVSyncWait(0);
        const int alpha = LoadGraphFromFile("alpha.png"), sprite = LoadGraphFromFile("sprite.bmp"),
                  grey = LoadGraphFromFile("grey.bmp");
        const int smooth = CreateFontToHandle(nullptr, 16, 6, 2, -1, -1, -1, -1);
        const int edgedSmooth = CreateFontToHandle(nullptr, 16, 6, 3, -1, 2, -1, -1);
        EXPECT_NE(alpha, -1);
        EXPECT_NE(sprite, -1);
        EXPECT_NE(grey, -1);
        EXPECT_NE(smooth, -1);
        EXPECT_NE(edgedSmooth, -1);
        // Results are stored with their label rather than checked here, so a mismatch in the final
        // comparison names the call.
        const auto call = [&](const char* what, int result) { run.results.push_back(std::string(what) + ": " + std::to_string(result)); };
        constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
        const int white = MakeScreenColor(255, 255, 255), red = MakeScreenColor(255, 0, 0);

        EXPECT_EQ(SelectDrawTarget(-2), 0);
        // Stretched over the whole int range: the screen covered.
        call("stretched over the int range", BlitGraphStretched(kMin, kMin, kMax, kMax, grey, 0));
        call("alpha drawn without transparency", BlitGraph(10, 10, alpha, 0));
        call("turned at angle 0", BlitGraphRotated(60, 20, 1.0, 0.0, sprite, 1, 1));
        call("turned at angle 0, scaled", BlitGraphRotated(100, 20, 2.0, 0.0, sprite, 1, 1));
        call("rotated at scale 0", BlitGraphRotated(140, 20, 0.0, 0.6, sprite, 1, 0));
        call("part larger than the graph", BlitGraphRect(160, 10, 0, 0, 1000, 1000, sprite, 1, 0));
        call("part larger, mirrored beyond the screen", BlitGraphRect(180, 10, 0, 0, 1000, 1000, sprite, 1, 1));
        // Mirroring over the 1000 requested columns puts the sprite's 12 real ones at the far
        // right end. From x = -800 that is 188 to 199, just inside the 200 columns kept; from x =
        // 180 above it is 1168 to 1179, off the screen.
        call("part larger, mirrored onto the screen", BlitGraphRect(-800, 30, 0, 0, 1000, 1000, sprite, 1, 1));
        call("stretched without width", BlitGraphStretched(200, 10, 200, 30, sprite, 0));
        call("stretched without height", BlitGraphStretched(200, 10, 230, 10, sprite, 0));
        call("stretched outside the screen", BlitGraphStretched(700, 10, 800, 30, sprite, 0));
        // Each of the 12 sprite columns becomes 3000 pixels wide. Screen x = 0 lies 17990 pixels
        // in, still in column 5, and column 6 begins at x = 10.
        call("stretched 36000 wide", BlitGraphStretched(-17990, 60, 18010, 76, sprite, 1));
        call("smooth text", PutStringWithFont(10, 90, "Tw@g", white, smooth, 0, 0));
        call("edged smooth text", PutStringWithFont(10, 110, "Tw@g", white, edgedSmooth, red, 0));
        call("vertical edged smooth text", PutStringWithFont(90, 90, "Tw", white, edgedSmooth, red, 1));
        SetBrightColor(0x80C0FF);
        call("tinted smooth text", PutStringWithFont(120, 90, "Tw@g", white, smooth, 0, 0));
        // Brightness, like the blend mode below, stays set between calls, so it is put back before
        // the next text is drawn.
        SetBrightColor(0xFFFFFF);
        SetBlendModeParam(1, 160);
        call("blended edged smooth text", PutStringWithFont(120, 110, "Tw@g", white, edgedSmooth, red, 0));
        SetBlendModeParam(0, 255);

        EXPECT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        // Keeps only the colour bits, so unused bits of a pixel cannot count as a difference.
        const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
        run.width = 200;
        run.height = 140;
        for (int y = 0; y < run.height; ++y)
            for (int x = 0; x < run.width; ++x) run.frame.push_back(f.At(x, y) & rgb);
        // The first draw covered the screen, the last corner included.
        const DWORD greyRaw = f.At(4, 4) & rgb;
        EXPECT_EQ(f.At(f.width - 1, f.height - 1) & rgb, greyRaw) << kPathNames[static_cast<int>(path)];
        // Pixel (2, 0) of alpha.png, opaque red, lands here. It must differ from the grey, or
        // later draws left no mark.
        EXPECT_NE(f.At(12, 10) & rgb, greyRaw) << kPathNames[static_cast<int>(path)];
        EndEngine();
        return run;
    }
};

TEST_P(PathsAlike, TheCallsGiveOneResultAndOnePicture)
{
    const int bits = GetParam();
    WriteFiles();
    PathRun runs[3];
    for (Path p : {Path::Device, Path::DirectDraw, Path::SoftwareScreen}) {
        runs[static_cast<int>(p)] = Draw(p, bits);
        // A failed ASSERT in WriteFiles returns only from that function, so it is caught here.
        // EXPECT failures in Draw are not fatal and let the other paths run.
        if (HasFatalFailure()) return;
    }
    // In the order of the calls in Draw. A zero scale, width or height is refused with -1, while a
    // draw wholly off the screen still succeeds.
    const std::vector<std::string> want = {
        "stretched over the int range: 0",
        "alpha drawn without transparency: 0",
        "turned at angle 0: 0",
        "turned at angle 0, scaled: 0",
        "rotated at scale 0: -1",
        "part larger than the graph: 0",
        "part larger, mirrored beyond the screen: 0",
        "part larger, mirrored onto the screen: 0",
        "stretched without width: -1",
        "stretched without height: -1",
        "stretched outside the screen: 0",
        "stretched 36000 wide: 0",
        "smooth text: 0",
        "edged smooth text: 0",
        "vertical edged smooth text: 0",
        "tinted smooth text: 0",
        "blended edged smooth text: 0",
    };
    for (int p = 0; p < 3; ++p) EXPECT_EQ(runs[p].results, want) << kPathNames[p];
    for (int p = 1; p < 3; ++p) {
        // Stops before the loop below could index a frame left empty by a failed start.
        ASSERT_EQ(runs[p].frame.size(), runs[0].frame.size());
        int differ = 0, firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < runs[0].frame.size(); ++i) {
            if (runs[p].frame[i] == runs[0].frame[i]) continue;
            // Only the first difference is located. Index 18012 at width 200, for example, gives x
            // = 12, y = 90.
            if (differ++ == 0) {
                firstX = static_cast<int>(i) % runs[0].width;
                firstY = static_cast<int>(i) / runs[0].width;
            }
        }
        // The message is evaluated only on failure, when firstX and firstY have been set, so their
        // -1 is never used as an index.
        EXPECT_EQ(differ, 0) << kPathNames[p] << " against the device, first at (" << firstX << "," << firstY << ") "
                             << std::hex << runs[p].frame[static_cast<std::size_t>(firstY * runs[0].width + firstX)] << " for "
                             << runs[0].frame[static_cast<std::size_t>(firstY * runs[0].width + firstX)];
    }
}

// The generator names the cases Bits16 and Bits32 in place of plain indices.
INSTANTIATE_TEST_SUITE_P(Screens, PathsAlike, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& i) { return "Bits" + std::to_string(i.param); });

}  // namespace paths_alike
