// The Direct3D layer through engine start-up on the headless host, watched
// through the device's call recorder: start-up with different capability
// tables, the state cache and its reapplication, batch flushes on state
// changes, scenes, device loss and re-acquisition, and a few pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Telva.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/graph.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"

namespace {

using Lines = std::vector<std::string>;

// Reads the whole log afresh on each call through a relative name, so it works only while the
// test's folder is the current one. A file that does not open gives an empty string, and every
// text search then fails. Binary mode leaves the bytes as the engine wrote them.
std::string LogText()
{
    std::ifstream in("AppLog.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The log is written in the engine's code page; the texts compared here are
// compiled the same way.
bool Logged(const char* text)
{
    // Searches the entire log, whatever the position or number of hits. A line written by an
    // earlier engine run into the same file would satisfy it too, so a test that starts the engine
    // repeatedly must remove the file in between.
    return LogText().find(text) != std::string::npos;
}

// Counts calls that begin with the prefix: rfind from position 0 can match only there.
// "SetRenderState(2" would count states 20 and 27 alike, so a prefix for one state has to end with
// its comma.
int Count(const Lines& calls, const std::string& prefix)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Each test starts the engine itself through Start, so it can choose the capability table and the
// desktop depth first. TearDown then ends the engine and checks that no device, object or surface
// is still alive, which makes every test here a leak test as well.
class D3DLayer : public HeadlessEngineTest {
protected:
    void SetUp() override
    {
        HeadlessEngineTest::SetUp();
        // A null table selects the default capabilities, so a test that sets none does not depend
        // on the one before it.
        D3DSetCapabilities(nullptr);
    }
    void TearDown() override
    {
        // The fixture holds the reference that CreateSurface returned for each of these. They must
        // go before the surface count below, which would otherwise report them as left over.
        for (DirectDrawSurface* t : textures_) t->Release();
        textures_.clear();
        EndEngine();
        D3DRecordStop();
        // Checked after EndEngine, so the same expectations hold for a test that has already ended
        // the engine itself.
        EXPECT_EQ(gD3D.Direct3DReady, 0);
        EXPECT_EQ(D3DLiveDevices(), 0);
        EXPECT_EQ(D3DLiveObjects(), 0);
        EXPECT_EQ(DirectDrawLiveSurfaces(), 0);
        D3DSetCapabilities(nullptr);
        ResetAndLeaveFolder();
    }
    // A failed assertion returns from this helper, not from the calling test. Direct3DReady is
    // left unchecked because some callers expect start-up to finish without Direct3D; a DirectDraw
    // object is required in every case.
    static void Start(int desktopBits = 32)
    {
        // The desktop has to be set before InitEngine, because start-up picks the device by its
        // depth: a table whose device renders in 16 bits alone is refused on a 32-bit desktop and
        // accepted on a 16-bit one.
        HeadlessSetDesktop(1280, 1024, desktopBits);
        ChangeWindowMode(1);
        ASSERT_EQ(InitEngine(), 0) << LogText();
        ASSERT_NE(gScreenState.DirectDrawObject, nullptr);
    }
    // Makes a w x h surface in the layer's texture format for the index and fills it with one
    // value. The engine must be running, since both the format and the DirectDraw object come from
    // it. The fill writes four bytes per texel, so the index has to name a 32-bit format. The
    // caller must not release the result; TearDown does.
    DirectDrawSurface* Texture(int index, int w, int h, DWORD fill)
    {
        DDSURFACEDESC2 d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat = *G_D3D_GetTexturePixelFormat(index);
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(gScreenState.DirectDrawObject->CreateSurface(&d, &s), DD_OK);
        // Rows are stepped by the surface's pitch, which may be larger than w * 4.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) std::memcpy(s->Pixels() + y * s->memory_->pitch + x * 4, &fill, 4);
        textures_.push_back(s);
        return s;
    }
    // Queues a quad of the slot's vertex kind over (x0, y0)-(x1, y1).
    static void Quad(float x0, float y0, float x1, float y1, DWORD colour)
    {
        const int slot = gD3D.CurrentSlot;
        G_D3D_BeginDeviceScene(slot);
        // Reserving may first draw or drop what is queued when six more vertices do not fit; the
        // returned address is where the new ones go.
        void* at = G_D3D_ReserveVertices(slot, 6);
        ASSERT_NE(at, nullptr);
        Device3DSlot& s = gD3DSlots[slot];
        // Two triangles with the same winding. For (0, 0)-(8, 8) they are (0,0) (8,0) (8,8) and
        // (0,0) (8,8) (0,8).
        const float xs[6] = {x0, x1, x1, x0, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
        for (int i = 0; i < 6; ++i) {
            // The kind is read after the scene is begun and the room reserved, so a change made by
            // those calls is respected. Every kind other than 0 is written as VertexTLTex.
            if (s.VertexKind == 0) {
                static_cast<VertexTL*>(at)[i] = VertexTL{xs[i], ys[i], 0, 1, colour};
            } else {
                // u is 0 on the x0 side and 1 on the other, v likewise from y0, so the whole
                // texture spans the quad. The exact float comparison holds because xs and ys are
                // copies of the same arguments.
                static_cast<VertexTLTex*>(at)[i] =
                    VertexTLTex{xs[i], ys[i], 0, 1, colour, xs[i] == x0 ? 0.0f : 1.0f, ys[i] == y0 ? 0.0f : 1.0f};
            }
        }
        // Reserving does not advance anything. The write position and the count must move
        // together, by six vertices of the size just written, or the next reservation would
        // overwrite these or the flush would draw too few.
        s.WritePosition = static_cast<char*>(at) + 6 * (s.VertexKind == 0 ? sizeof(VertexTL) : sizeof(VertexTLTex));
        s.Queued += 6;
    }
    // Reads a 32-bit back surface straight from its memory and masks off the top byte. It does not
    // flush, so queued vertices are missing from the result until G_D3D_EndScene has run.
    static DWORD BackPixel(int x, int y)
    {
        DirectDrawSurface* back = GetBackSurface();
        DWORD v = 0;
        std::memcpy(&v, back->Pixels() + y * back->memory_->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }

    // Surfaces made by Texture, one reference each, released in TearDown.
    std::vector<DirectDrawSurface*> textures_;
};

TEST_F(D3DLayer, StartsOnTheBackSurfaceAndEndsWithTheScreen)
{
    Start(16);
    ASSERT_EQ(gD3D.Direct3DReady, 1);
    EXPECT_EQ(gD3D.CurrentSlot, 0);
    EXPECT_EQ(gD3DSlots[0].DefaultTarget, GetBackSurface());
    EXPECT_EQ(gD3D.MinTextureSize, 1);
    EXPECT_EQ(gD3D.MaxTextureSize, 2048);
    // The value before any draw screen is selected; choosing the back screen with -2 sets it to 0.
    EXPECT_EQ(gD3D.EndSceneEveryDraw, 1);
    // The texture formats of the default table; the plain 16-bit one is the screen's.
    const struct {
        int index;
        DWORD bits, red, alpha;
    } want[] = {{TEXFMT_PLAIN16, 16, 0xF800, 0},         {TEXFMT_PLAIN32, 32, 0xFF0000, 0},
                {TEXFMT_ALPHA16, 16, 0x0F00, 0xF000},    {TEXFMT_ALPHA32, 32, 0xFF0000, 0xFF000000u},
                {TEXFMT_ALPHATEST16, 16, 0x7C00, 0x8000}, {TEXFMT_ALPHATEST32, 32, 0xFF0000, 0xFF000000u},
                {TEXFMT_TARGET16, 16, 0xF800, 0},        {TEXFMT_TARGET32, 32, 0xFF0000, 0},
                {TEXFMT_TARGETALPHA, 32, 0xFF0000, 0xFF000000u}};
    // Depth, red mask and alpha mask together tell the layouts apart: among the 16-bit ones, red
    // 0xF800 without alpha is 5:6:5, 0x0F00 with 0xF000 is 4:4:4:4, and 0x7C00 with 0x8000 is
    // 1:5:5:5.
    for (const auto& w : want) {
        const ColorFormat* c = G_D3D_GetTextureColorFormat(w.index);
        EXPECT_EQ(c->ColorBitDepth, w.bits) << w.index;
        EXPECT_EQ(c->RM, w.red) << w.index;
        EXPECT_EQ(c->AM, w.alpha) << w.index;
    }
    const BYTE alphaRequest[8] = {0, 1, 0, 0, 0, 16, 0, 0};
    EXPECT_EQ(G_D3D_GetTextureFormatIndex(alphaRequest), TEXFMT_ALPHA16);
    EXPECT_EQ(G_D3D_GetZBufferPixelFormat()->dwRGBBitCount, 16u);
    EXPECT_TRUE(Logged("Direct3D 関連の初期化は正常に終了しました"));
    // Ended here rather than in TearDown so that the cleared state and the closing log line can
    // still be examined.
    TermEngine();
    EXPECT_EQ(gD3D.Direct3DObject, nullptr);
    EXPECT_EQ(gD3DSlots[0].InUse, 0);
    EXPECT_TRUE(Logged("Direct3D 関連の終了処理は正常に終了しました"));
}

// Runs a full start and end of the engine for each altered table. Every table is a copy of the
// default one with a single aspect changed, so the outcome can be put down to that change.
TEST_F(D3DLayer, StartUpFollowsTheCapabilityTable)
{
    const D3DCapabilities base = D3DDefaultCapabilities();
    auto noDevices = base;
    noDevices.devices.clear();
    auto only16 = base;
    only16.devices[0].desc.dwDeviceRenderBitDepth = DDBD_16;
    auto noDepth16 = base;
    // Erases by position, so it depends on the order of the default table: the second entry has to
    // be the 16-bit depth format.
    noDepth16.depthFormats.erase(noDepth16.depthFormats.begin() + 1);
    auto no16Plain = base;
    // Removes the 16-bit formats without alpha. Start-up then fails even on a 32-bit screen, so
    // such a format is required whatever the depth.
    std::erase_if(no16Plain.textureFormats, [](const DDPIXELFORMAT& f) {
        return f.dwRGBBitCount == 16 && (f.dwFlags & DDPF_ALPHAPIXELS) == 0;
    });
    auto only32Alpha = base;
    // Removes the 16-bit formats with alpha. These are optional: start-up succeeds and the
    // affected entries keep a depth of 0.
    std::erase_if(only32Alpha.textureFormats, [](const DDPIXELFORMAT& f) {
        return f.dwRGBBitCount == 16 && (f.dwFlags & DDPF_ALPHAPIXELS) != 0;
    });
    auto zeroSizes = base;
    // Limits of 0 are replaced by defaults, as the expected log line shows: 256 for the largest
    // width and 32 for the smallest.
    zeroSizes.devices[0].desc.dwMinTextureWidth = zeroSizes.devices[0].desc.dwMinTextureHeight = 0;
    zeroSizes.devices[0].desc.dwMaxTextureWidth = 0;
    auto tnlLater = base;
    tnlLater.devices.push_back(base.devices[0]);
    tnlLater.devices[1].desc.deviceGUID = IID_IDirect3DTnLHalDevice;
    tnlLater.devices[1].desc.dwMaxTextureWidth = tnlLater.devices[1].desc.dwMaxTextureHeight = 1024;
    // Inserted last, so the entry edited above as index 1 ends up at index 2. The final order is
    // RGB with 64, HAL with 2048, TnL with 1024, and the logged maximum of 1024 shows that the
    // last one was chosen.
    tnlLater.devices.insert(tnlLater.devices.begin(), base.devices[0]);
    tnlLater.devices[0].desc.deviceGUID = IID_IDirect3DRGBDevice;  // never taken
    tnlLater.devices[0].desc.dwMaxTextureWidth = 64;
    struct Case {
        const char* name;
        const D3DCapabilities* caps;
        int desktop;
        // Serves three checks: the ready flag, the number of live devices and the use mark of slot
        // 0, which are all 0 or all 1 together.
        int ready;
        const char* line;
    } cases[] = {
        {"no devices", &noDevices, 32, 0, "現在の画面モードで使用できる描画デバイスが見つかりませんでした"},
        {"16-bit device, 32-bit screen", &only16, 32, 0, "現在の画面モードで使用できる描画デバイスが見つかりませんでした"},
        {"16-bit device, 16-bit screen", &only16, 16, 1, "Direct3D 関連の初期化は正常に終了しました"},
        {"no 16-bit depth", &noDepth16, 32, 0, "使用可能なＺバッファが見つかりませんでした"},
        {"no plain 16-bit texture", &no16Plain, 32, 0, "使用可能なテクスチャフォーマットが見つかりませんでした"},
        {"only 32-bit alpha", &only32Alpha, 32, 1, "Direct3D 関連の初期化は正常に終了しました"},
        {"zero sizes", &zeroSizes, 32, 1, "テクスチャ最大幅:256 最小幅:32"},
        {"TnL device after HAL", &tnlLater, 32, 1, "テクスチャ最大幅:1024 最小幅:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DSetCapabilities(c.caps);
        Start(c.desktop);
        EXPECT_EQ(gD3D.Direct3DReady, c.ready);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_EQ(D3DLiveDevices(), c.ready);
        EXPECT_EQ(gD3DSlots[0].InUse, c.ready);
        if (c.caps == &only32Alpha) {
            EXPECT_EQ(G_D3D_GetTextureColorFormat(TEXFMT_ALPHA16)->ColorBitDepth, 0);
            EXPECT_EQ(G_D3D_GetTextureColorFormat(TEXFMT_ALPHATEST16)->ColorBitDepth, 0);
            EXPECT_EQ(G_D3D_GetTextureColorFormat(TEXFMT_TARGETALPHA)->AM, 0xFF000000u);
        }
        TermEngine();
        EXPECT_EQ(D3DLiveDevices(), 0);
        // Several cases expect the same success line, so the log of one must not be there for the
        // next to find.
        std::filesystem::remove("AppLog.txt");
        // The window, screen and run states are globals. They are put back to their initial values
        // so that the next InitEngine does not begin from what the last case left.
        ResetWindowState();
        gScreenState = ScreenState{};
        gEngineRun = EngineRunState{};
    }
    // A refused Direct3D leaves the engine on the DirectDraw path.
    D3DSetCapabilities(nullptr);
    // Arms a failure of the first such call, with the default table in place, so the refusal comes
    // from creating the object and not from missing capabilities.
    HeadlessFailCall("refuse Direct3D", 1);
    Start(32);
    EXPECT_EQ(gD3D.Direct3DReady, 0);
    EXPECT_TRUE(Logged("Direct3Dオブジェクトの作成に失敗しました"));
    EXPECT_EQ(G_D3D_FlushCurrentVertexBatch(), -1);
    EXPECT_EQ(G_D3D_GetCurrentDevice(), nullptr);
}

TEST_F(D3DLayer, TheCacheSendsOnlyChangesUntilReapplied)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    DirectDrawSurface* tex = Texture(TEXFMT_ALPHA32, 4, 4, 0x80FFFFFF);
    // Recording starts after the engine and the texture are ready, so the takes below hold just
    // the calls of the steps between them.
    D3DRecordStart();
    // Flat shading and filter 0 are already current after start-up. The setters report success,
    // yet the device receives nothing.
    EXPECT_EQ(G_D3D_SetShadeMode(D3DSHADE_FLAT, slot), 0);
    EXPECT_EQ(G_D3D_SetTextureFilter(0, slot), 0);
    EXPECT_TRUE(D3DRecordTake().empty());
    // A texture with its alpha channel in blend mode 0: one stage, blended by its alpha.
    G_D3D_SetBlendMode(0, 0, 1, slot);
    // Setting the blend mode and the texture only marks them as pending; ApplyBlendState turns
    // both into device calls.
    G_D3D_SetTexture(tex, slot);
    EXPECT_EQ(G_D3D_ApplyBlendState(slot), 0);
    Lines calls = D3DRecordTake();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(27, 1)"), calls.end());  // blending on
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(19, 5)"), calls.end());  // SRCALPHA
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(20, 6)"), calls.end());  // INVSRCALPHA
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTexture(0, texture)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTextureStageState(0, 1, 2)"), calls.end());  // SELECTARG1
    // Nothing pending: nothing sent.
    EXPECT_EQ(G_D3D_ApplyBlendState(slot), -1);
    // Values equal to the current ones do not become pending, unlike a real change.
    G_D3D_SetBlendMode(0, 0, 1, slot);
    G_D3D_SetTexture(tex, slot);
    EXPECT_TRUE(D3DRecordTake().empty());
    // Another texture of the same kind costs one SetTexture.
    DirectDrawSurface* other = Texture(TEXFMT_ALPHA32, 4, 4, 0xFF00FF00);
    G_D3D_SetTexture(other, slot);
    G_D3D_ApplyBlendState(slot);
    // The whole list is compared, so one redundant state call would fail here.
    EXPECT_EQ(D3DRecordTake(), Lines{"SetTexture(0, texture)"});
    // Untextured drawing in mode 0 keeps the stage operations and removes the texture.
    G_D3D_SetTexture(nullptr, slot);
    G_D3D_ApplyBlendState(slot);
    calls = D3DRecordTake();
    // The stage operations stay as they are, since with mode 0 removing the texture is enough.
    EXPECT_EQ(Count(calls, "SetTextureStageState"), 0);
    EXPECT_EQ(Count(calls, "SetTexture(0, null)"), 1);
    // Reapplying sends every state again.
    G_D3D_ReapplyAllStates(slot);
    calls = D3DRecordTake();
    // Lower bounds are used because a full reapplication may send a state more than once; what
    // matters is that unchanged states go out too.
    EXPECT_GE(Count(calls, "SetRenderState(25,"), 1);
    EXPECT_GE(Count(calls, "SetTextureStageState(3, 12,"), 1);
    EXPECT_GT(calls.size(), 20u);
}

TEST_F(D3DLayer, BatchesFlushOnStateChangesAndDropUnderAFullBlendRatio)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    // With the back screen selected the scene is not ended after every draw, so quads can pile up
    // in one batch.
    G_D3D_SetDrawScreen(-2);
    D3DRecordStart();
    Quad(0, 0, 8, 8, 0xFFFF0000);
    Quad(8, 0, 16, 8, 0xFFFF0000);
    EXPECT_EQ(Count(D3DRecordTake(), "DrawPrimitive"), 0);
    // The queued vertices belong to the old shading, so they have to be drawn before the new state
    // is sent. Both quads leave in one call, 2 x 6 = 12 vertices, and the state change follows.
    G_D3D_SetShadeMode(D3DSHADE_GOURAUD, slot);
    Lines calls = D3DRecordTake();
    ASSERT_EQ(calls.size(), 2u);
    // 4 is a triangle list and 0x44 the vertex format of a transformed position (0x04) with a
    // diffuse colour (0x40).
    EXPECT_EQ(calls[0], "DrawPrimitive(4, 0x44, 12)");
    EXPECT_EQ(calls[1], "SetRenderState(9, 2)");
    G_D3D_SetShadeMode(D3DSHADE_FLAT, slot);
    // Filling the array draws what was queued first.
    Device3DSlot& s = gD3DSlots[slot];
    // The count is set by hand to leave room for three vertices, so a request for six cannot fit.
    // The 3222 queued ones are drawn and the array starts over at its beginning.
    s.Queued = kVertexCapacity[0] - 3;
    D3DRecordTake();
    EXPECT_EQ(G_D3D_ReserveVertices(slot, 6), s.ArrayStart[0]);
    EXPECT_EQ(D3DRecordTake(), Lines{"DrawPrimitive(4, 0x44, 3222)"});
    // A request larger than the whole array could not be met even after a flush, so it gets a null
    // pointer.
    EXPECT_EQ(G_D3D_ReserveVertices(slot, kVertexCapacity[0] + 1), nullptr);
    // A blend graph at ratio 255 discards the batch at the flush.
    DirectDrawSurface* tex = Texture(TEXFMT_PLAIN32, 4, 4, 0xFFFFFFFF);
    DirectDrawSurface* blend = Texture(TEXFMT_ALPHA32, 4, 4, 0xFFFFFFFF);
    G_D3D_SetTexture(tex, slot);
    G_D3D_SetBlendTexture(blend, 255, 0);
    G_D3D_ApplyBlendState(slot);
    EXPECT_EQ(s.DropFlag, 1);
    EXPECT_EQ(s.VertexKind, 2);
    // No vertices are written for this count. It is there so that the flush has something to
    // discard.
    s.Queued = 6;
    D3DRecordTake();
    G_D3D_FlushVertexBatch(slot);
    EXPECT_EQ(Count(D3DRecordTake(), "DrawPrimitive"), 0);
    // A full array under the drop flag is emptied without being drawn.
    s.Queued = kVertexCapacity[2] - 3;
    EXPECT_EQ(G_D3D_ReserveVertices(slot, 6), s.ArrayStart[2]);
    EXPECT_EQ(s.Queued, 0);
    EXPECT_EQ(Count(D3DRecordTake(), "DrawPrimitive"), 0);
    // The same blend graph again changes nothing; new parameters flush.
    s.Queued = 6;
    G_D3D_SetBlendTexture(blend, 255, 0);
    EXPECT_EQ(s.Queued, 6);
    // A ratio of 100 instead of 255 changes how the batch would be drawn, so the queue is emptied
    // first.
    G_D3D_SetBlendTexture(blend, 100, 0);
    EXPECT_EQ(s.Queued, 0);
    EXPECT_EQ(gD3D.BlendTexSize[0], 4.0f);
}

// Lights and the material reach the device as given; the transforms leave
// queued vertices queued and report 0 whatever the device answers.
TEST_F(D3DLayer, LightsMaterialAndTransformsGoToTheDevice)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    Direct3DDevice* device = gD3DSlots[slot].Device;
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_SPOT;
    light.dcvDiffuse = D3DCOLORVALUE{0.5f, 0.25f, 1, 1};
    light.dvRange = 40;
    D3DMATERIAL7 material{};
    material.dcvEmissive = D3DCOLORVALUE{0, 1, 0, 1};
    material.dvPower = 8;
    G_D3D_SetDrawScreen(-2);
    // Six vertices are queued so that the later count shows whether one of the setters flushed
    // them. Recording begins afterwards, which keeps BeginScene out of the expected list.
    Quad(0, 0, 8, 8, 0xFFFF0000);
    D3DRecordStart();
    EXPECT_EQ(G_D3D_SetLight(3, &light, slot), 0);
    EXPECT_EQ(G_D3D_EnableLight(3, 1, slot), 0);
    EXPECT_EQ(G_D3D_SetMaterial(&material, slot), 0);
    // Doubles x and y, then moves by (5, 6). With Direct3D's row vectors the point (1, 1, 0)
    // becomes (7, 8, 0).
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    EXPECT_EQ(G_D3D_DeviceSetWorldTransform(m, slot), 0);
    EXPECT_EQ(G_D3D_DeviceSetViewTransform(m, slot), 0);
    EXPECT_EQ(G_D3D_DeviceSetProjectionTransform(m, slot), 0);
    // A null matrix is refused before it reaches the device: the list below has three SetTransform
    // calls, not four.
    EXPECT_EQ(G_D3D_DeviceSetViewTransform(nullptr, slot), -1);
    EXPECT_EQ(gD3DSlots[slot].Queued, 6);
    EXPECT_EQ(D3DRecordTake(), (Lines{"SetLight(3, 2)", "LightEnable(3, 1)", "SetMaterial", "SetTransform(1)",
                                      "SetTransform(2)", "SetTransform(3)"}));
    D3DLIGHT7 kept{};
    BOOL on = FALSE;
    ASSERT_EQ(device->GetLight(3, &kept), D3D_OK);
    // The structure is compared as a whole, so a field lost or altered on the way would show.
    EXPECT_EQ(std::memcmp(&kept, &light, sizeof light), 0);
    ASSERT_EQ(device->GetLightEnable(3, &on), D3D_OK);
    EXPECT_EQ(on, TRUE);
    D3DMATERIAL7 keptMaterial{};
    ASSERT_EQ(device->GetMaterial(&keptMaterial), D3D_OK);
    EXPECT_EQ(std::memcmp(&keptMaterial, &material, sizeof material), 0);
    float view[16] = {};
    ASSERT_EQ(device->GetTransform(D3DTRANSFORMSTATE_VIEW, view), D3D_OK);
    EXPECT_EQ(std::memcmp(view, m, sizeof m), 0);
    // What the device refuses fails; enabling a light never set gives it one.
    D3DLIGHT7 bad{};
    // A zeroed light has type 0, which is not one of Direct3D's light types.
    EXPECT_EQ(G_D3D_SetLight(0, &bad, slot), -1);
    EXPECT_EQ(G_D3D_SetLight(0, nullptr, slot), -1);
    // The valid indices end at kD3DMaxLights - 1, so this is the first one past them.
    EXPECT_EQ(G_D3D_SetLight(static_cast<int>(kD3DMaxLights), &light, slot), -1);
    EXPECT_EQ(G_D3D_SetMaterial(nullptr, slot), -1);
    EXPECT_EQ(G_D3D_EnableLight(7, 1, slot), 0);
    ASSERT_EQ(device->GetLight(7, &kept), D3D_OK);
    EXPECT_EQ(kept.dltType, D3DLIGHT_DIRECTIONAL);
    // A slot not in use.
    EXPECT_EQ(G_D3D_SetLight(3, &light, 3), -1);
    EXPECT_EQ(G_D3D_EnableLight(3, 0, 3), -1);
    EXPECT_EQ(G_D3D_SetMaterial(&material, 3), -1);
    EXPECT_EQ(G_D3D_DeviceSetWorldTransform(m, 3), -1);
    G_D3D_FlushVertexBatch(slot);
}

TEST_F(D3DLayer, ScenesPairAndTheFrontScreenEndsThemAtOnce)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    D3DRecordStart();
    // Beginning twice is harmless: the scene is already open, and one BeginScene is recorded for
    // these calls and the one inside Quad together.
    G_D3D_BeginDeviceScene(slot);
    G_D3D_BeginDeviceScene(slot);
    Quad(0, 0, 4, 4, 0xFF0000FF);
    // Ending draws the queued vertices before it closes the scene. The second call finds no open
    // scene, sends nothing and still reports 0.
    EXPECT_EQ(G_D3D_EndScene(), 0);
    EXPECT_EQ(G_D3D_EndScene(), 0);
    EXPECT_EQ(D3DRecordTake(), (Lines{"BeginScene", "DrawPrimitive(4, 0x44, 6)", "EndScene"}));
    EXPECT_EQ(D3DTakeSceneViolations(), 0);
    // -4 selects the front screen, where each draw has to appear at once, so scenes end after
    // every draw. Going back to -2 turns that off again.
    EXPECT_EQ(G_D3D_SetDrawScreen(-4), 0);
    EXPECT_EQ(gD3D.EndSceneEveryDraw, 1);
    EXPECT_EQ(gD3DSlots[slot].CurrentTarget, GetPrimarySurface());
    EXPECT_EQ(G_D3D_SetDrawScreen(-2), 0);
    EXPECT_EQ(gD3D.EndSceneEveryDraw, 0);
    EXPECT_EQ(gD3DSlots[slot].CurrentTarget, GetBackSurface());
    // A viewport needs a target and a rectangle with an area.
    const RECT empty{10, 10, 10, 40};
    EXPECT_EQ(G_D3D_SetViewportFromRect(&empty), -1);
    const RECT area{10, 20, 110, 70};
    EXPECT_EQ(G_D3D_SetViewportFromRect(&area), 0);
    // The width is right minus left: 110 - 10 = 100.
    EXPECT_EQ(gD3DSlots[slot].Viewport.dwWidth, 100u);
}

TEST_F(D3DLayer, LossReleasesAndReacquisitionRetriesAFailedRestore)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    SelectDrawTarget(-2);
    // Differs from the flat shading set at start-up, so finding it on the new device later proves
    // that it came from the cache.
    G_D3D_SetShadeMode(D3DSHADE_GOURAUD, slot);
    EXPECT_EQ(G_D3D_ReleaseObject(), 0);
    EXPECT_EQ(gD3D.Direct3DObject, nullptr);
    EXPECT_EQ(gD3DSlots[slot].Device, nullptr);
    EXPECT_EQ(G_D3D_GetCurrentDevice(), nullptr);
    EXPECT_EQ(G_D3D_FlushCurrentVertexBatch(), -1);
    // Without a device the layer stays callable: reservations give null and setters -1, so callers
    // must check before they write vertices.
    EXPECT_EQ(G_D3D_ReserveVertices(slot, 6), nullptr);
    EXPECT_EQ(G_D3D_SetShadeMode(D3DSHADE_FLAT, slot), -1);
    // The restore is refused: reported, and drawing still fails safely.
    HeadlessFailCall("refuse 3D device", 1);
    EXPECT_EQ(G_D3D_ReacquireObject(), -1);
    // The failed attempt keeps the Direct3D object it obtained and lacks just the device. The
    // retry therefore logs that the object is already there and goes on to the device.
    EXPECT_NE(gD3D.Direct3DObject, nullptr);
    EXPECT_EQ(G_D3D_GetCurrentDevice(), nullptr);
    EXPECT_EQ(G_D3D_FlushCurrentVertexBatch(), -1);
    EXPECT_TRUE(Logged("３Ｄデバイスの作成に失敗しました"));
    // The next activation tries again; the cached state is sent to the new device.
    D3DRecordStart();
    EXPECT_EQ(G_D3D_ReacquireObject(), 0);
    ASSERT_NE(G_D3D_GetCurrentDevice(), nullptr);
    const Lines calls = D3DRecordTake();
    // State 9 is the shade mode and 2 is Gouraud. The flat mode refused while the device was gone
    // has not replaced the cached value.
    EXPECT_GE(Count(calls, "SetRenderState(9, 2)"), 1);
    EXPECT_GE(Count(calls, "SetRenderTarget"), 1);
    EXPECT_TRUE(Logged("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn"));
    DWORD shade = 0;
    G_D3D_GetCurrentDevice()->GetRenderState(D3DRENDERSTATE_SHADEMODE, &shade);
    EXPECT_EQ(shade, D3DSHADE_GOURAUD);
}

// A layer left released by a device loss (never re-acquired) is still ended
// whole: its pieces, device slots and objects go, the end is logged, and a
// second end is refused.
TEST_F(D3DLayer, TerminateAfterADeviceLossEndsTheLayer)
{
    Start();
    // Gives the layer at least one texture piece, so that Terminate has something to free while
    // the Direct3D object is already gone.
    const int g = MakeBlankGraph(64, 64);
    ASSERT_NE(g, -1);
    ASSERT_GT(gD3D.PieceCount, 0);
    ASSERT_EQ(G_D3D_ReleaseObject(), 0);
    ASSERT_EQ(gD3D.Direct3DObject, nullptr);
    // The ready flag outlives the release. It marks a layer that still has to be ended, which the
    // null object pointer alone would not show.
    ASSERT_EQ(gD3D.Direct3DReady, 1);
    EXPECT_EQ(G_D3D_Terminate(), 0);
    EXPECT_EQ(gD3D.Direct3DReady, 0);
    EXPECT_EQ(gD3D.PieceCount, 0);
    for (const Device3DSlot& s : gD3DSlots) EXPECT_EQ(s.InUse, 0);
    EXPECT_EQ(D3DLiveDevices(), 0);
    EXPECT_EQ(D3DLiveObjects(), 0);
    EXPECT_TRUE(Logged("Direct3D 関連の終了処理は正常に終了しました"));
    EXPECT_EQ(G_D3D_Terminate(), -1);
}

// A device made again after a loss starts from the standard states; the
// cache's blend factors reach it even while the blend then set has none of
// its own, so a later blend with those factors is not taken as sent.
TEST_F(D3DLayer, ADeviceMadeAgainHoldsTheCachedBlendFactors)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    SelectDrawTarget(-2);
    // Mode 1 puts the SRCALPHA and INVSRCALPHA factors into the cache. Mode 0 without alpha,
    // applied next, has no factors of its own and leaves them there.
    G_D3D_SetBlendMode(1, 0, 0, slot);
    G_D3D_ApplyBlendState(slot);
    G_D3D_SetBlendMode(0, 0, 0, slot);
    G_D3D_ApplyBlendState(slot);
    ASSERT_EQ(G_D3D_ReleaseObject(), 0);
    ASSERT_EQ(G_D3D_ReacquireObject(), 0);
    // The cache sees the same factors as before and would send nothing. If the new device had not
    // been given them when it was made, it would still hold its standard ones here.
    G_D3D_SetBlendMode(1, 0, 0, slot);
    G_D3D_ApplyBlendState(slot);
    DWORD src = 0, dst = 0;
    G_D3D_GetCurrentDevice()->GetRenderState(D3DRENDERSTATE_SRCBLEND, &src);
    G_D3D_GetCurrentDevice()->GetRenderState(D3DRENDERSTATE_DESTBLEND, &dst);
    EXPECT_EQ(src, static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(dst, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
}

TEST_F(D3DLayer, BoxesAfterAnImageKeepTheirColour)
{
    Start();
    const int slot = gD3D.CurrentSlot;
    SelectDrawTarget(-2);
    DirectDrawSurface* tex = Texture(TEXFMT_PLAIN32, 2, 2, 0xFF00FF00);
    G_D3D_SetTexture(tex, slot);
    // Direct3D 7 puts pixel centres at whole coordinates, so edges at -0.5 and 7.5 cover exactly
    // pixels 0 to 7. White vertices leave the texel colour as it is.
    Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    // Were the green texture still in effect, the red box would be multiplied by it and come out
    // black.
    G_D3D_SetTexture(nullptr, slot);
    Quad(7.5f, -0.5f, 15.5f, 7.5f, 0xFFFF0000);
    // Blend mode 3 draws the inverted screen times the vertex colour.
    G_D3D_SetBlendMode(3, 0, 0, slot);
    Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    // Draws what is still queued; the pixel reads below look at the surface memory directly.
    G_D3D_EndScene();
    EXPECT_EQ(BackPixel(5, 5), 0x00FF00u);
    EXPECT_EQ(BackPixel(10, 5), 0xFF0000u);
    // This pixel was green, 0x00FF00. Inverted it is 0xFF00FF, and white vertices leave that
    // unchanged.
    EXPECT_EQ(BackPixel(1, 1), 0xFF00FFu);
}

}  // namespace
