// A started engine on the headless host for the graph, surface and render
// state tests: window mode on a 16-bit desktop (or the software screen), the
// log in a scratch folder, and on tear-down no surface or device left alive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Telva.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/main_window.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/present.h"
#include "platform/host/headless/window_events.h"

class GraphicsTest : public HeadlessEngineTest {
protected:
    void TearDown() override
    {
        EndEngine();
        EXPECT_EQ(DirectDrawLiveSurfaces(), 0);
        EXPECT_EQ(DirectDrawLiveDevices(), 0);
        EXPECT_EQ(gGraphics.Up, 0);
        ResetAndLeaveFolder();
    }
    // softwareScreen 1: the screen without Direct3D on memory images.
    // textures 0: graphs are DirectDraw surfaces or memory images and boxes
    // are painted in software, also while Direct3D is up.
    static void Start(int softwareScreen = 0, int desktopBits = 16, int textures = 0)
    {
        HeadlessSetDesktop(1280, 1024, desktopBits);
        SetDisable3D(softwareScreen);
        ChangeWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_NE(gScreenState.DirectDrawObject, nullptr);
        ASSERT_EQ(gGraphics.Up, 1);
        if (textures == 0) {
            // The fonts are made again with memory caches, as for a program
            // that turns textures off before it makes them.
            SetUseTextureGraphs(0);
            InitFontSystem();
        }
    }
    // Starts the engine in a window on a desktop of the given depth (15: 16
    // bits laid out 5:5:5, until the test's end), with graphs as textures on
    // the device path, or with Direct3D refused (the DirectDraw path).
    static void StartOnPath(bool device, int bits)
    {
        HeadlessSetDisplay555(bits == 15);
        if (!device) setenv("TELVA_NO_3D", "1", 1);
        Start(0, bits == 15 ? 16 : bits, 1);
        unsetenv("TELVA_NO_3D");
        ASSERT_EQ(gGraphics.Direct3DUsable, device ? 1 : 0);
        SetVSyncWait(0);
    }
    // Starts the engine in a window on a desktop of the given depth (15: 16
    // bits laid out 5:5:5) with Direct3D refused.
    static void StartWithoutDevice(int bits)
    {
        HeadlessSetDesktop(1280, 1024, bits == 15 ? 16 : bits);
        setenv("TELVA_NO_3D", "1", 1);
        ChangeWindowMode(1);
        const int started = InitEngine();
        unsetenv("TELVA_NO_3D");
        ASSERT_EQ(started, 0);
        ASSERT_EQ(gGraphics.Direct3DUsable, 0);
        SetVSyncWait(0);
    }
    // The log's lines without their stamps and indents.
    static std::vector<std::string> LogLines()
    {
        std::ifstream in("AppLog.txt", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find("\r\n", at);
            if (end == std::string::npos) end = all.size();
            std::string text = all.substr(at, end - at);
            text = text.substr(text.find(':') + 1);
            text.erase(0, text.find_first_not_of('\t'));
            lines.push_back(text);
            at = end + 2;
        }
        return lines;
    }
    static long CountLines(const std::string& start)
    {
        const auto lines = LogLines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
};
