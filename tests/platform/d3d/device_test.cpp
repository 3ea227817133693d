// The 3D device on DirectDraw surfaces: the object from the DirectDraw
// object, enumeration from the capability table, defaults, drawing through
// the vertex formats and primitives, viewports, scenes, the recorder and the
// fault points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d.h"
#include "platform/d3d/raster.h"
#include "platform/ddraw/ddraw.h"
#include "platform/host/headless/control.h"

namespace {

// The memory layout of vertex format 0x44: a transformed position of four floats, then the diffuse
// colour, 20 bytes in all. The order of the fields must stay as it is, because arrays of this type
// go straight to the draw calls.
struct Tl {
    float x, y, z, rhw;
    DWORD diffuse;
};
// The layout of format 0x144: as above, with one set of texture coordinates after the colour, 28
// bytes in all.
struct TlTex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};

// Gives each test a fresh DirectDraw object and takes back whatever the test made. The device and
// the 3D object stay null until a test creates them.
class Device3DTest : public ::testing::Test {
protected:
    // The capability table outlives a single test, so it is put back to the default before
    // anything is created from it.
    void SetUp() override
    {
        HeadlessReset();
        D3DSetCapabilities(nullptr);
        ASSERT_EQ(DirectDrawCreateObject(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    }
    // Releases users before what they use: the device, then the 3D object, the surfaces and last
    // DirectDraw. The live counts at the end turn a reference leaked by a test into a failure of
    // that test. A test that releases a member itself must set it to null, or it would be released
    // twice.
    void TearDown() override
    {
        if (device_ != nullptr) device_->Release();
        if (d3d_ != nullptr) d3d_->Release();
        for (DirectDrawSurface* s : surfaces_) s->Release();
        dd_->Release();
        D3DRecordStop();
        D3DSetCapabilities(nullptr);
        HeadlessClearFaults();
        EXPECT_EQ(D3DLiveDevices(), 0);
        EXPECT_EQ(D3DLiveObjects(), 0);
    }
    // Creates a surface in system memory with the given size, depth and channel masks. A non-zero
    // alpha mask also sets the alpha flag in the format. The fixture keeps the reference and drops
    // it in TearDown, so tests must not release the result.
    DirectDrawSurface* Surface(int w, int h, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a, DWORD caps)
    {
        DDSURFACEDESC2 d{};
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = caps | DDSCAPS_SYSTEMMEMORY;
        d.ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0u), 0, bits,
                                          r, g, b, a};
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s), DD_OK);
        surfaces_.push_back(s);
        return s;
    }
    // Eight bits for each colour and no alpha mask, which is why the pixel checks look at the low
    // 24 bits alone.
    DirectDrawSurface* Target32(int w = 16, int h = 16)
    {
        return Surface(w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    }
    // Fills d3d_ and device_ without releasing what they held, so it is meant for a test that has
    // neither yet.
    void Open(DirectDrawSurface* target)
    {
        ASSERT_EQ(Direct3DFromDirectDraw(dd_, &d3d_), D3D_OK);
        ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, target, &device_), D3D_OK);
    }
    // Steps down by the surface's pitch, which need not equal four times its width, and copies the
    // bytes out so that no aligned pointer is needed.
    static DWORD Pixel32(DirectDrawSurface* s, int x, int y)
    {
        DWORD v;
        std::memcpy(&v, s->Pixels() + y * s->memory_->pitch + x * 4, 4);
        return v;
    }

    DirectDraw* dd_ = nullptr;
    Direct3D* d3d_ = nullptr;
    Direct3DDevice* device_ = nullptr;
    std::vector<DirectDrawSurface*> surfaces_;
};

// Enumeration callback. The context is the caller's vector, and the returned value asks for the
// next entry; the description is copied, so it can be read after the enumeration ends.
HRESULT CountDevice(char*, char*, D3DDEVICEDESC7* desc, void* context)
{
    static_cast<std::vector<D3DDEVICEDESC7>*>(context)->push_back(*desc);
    return D3DENUMRET_OK;
}

// The same for pixel formats, used for depth formats and texture formats alike.
HRESULT CountFormat(DDPIXELFORMAT* f, void* context)
{
    static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*f);
    return D3DENUMRET_OK;
}

TEST_F(Device3DTest, EnumeratesTheTableAndTakesAReplacement)
{
    ASSERT_EQ(Direct3DFromDirectDraw(dd_, &d3d_), D3D_OK);
    std::vector<D3DDEVICEDESC7> devices;
    ASSERT_EQ(d3d_->EnumDevices(CountDevice, &devices), D3D_OK);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(devices[0].deviceGUID == IID_IDirect3DHALDevice);
    // Both depths must be offered. Masking first lets the table offer further depths without
    // failing the test.
    EXPECT_EQ(devices[0].dwDeviceRenderBitDepth & (DDBD_16 | DDBD_32), DDBD_16 | DDBD_32);
    std::vector<DDPIXELFORMAT> depth, textures;
    ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, CountFormat, &depth), D3D_OK);
    bool z16 = false;
    // The flags must be exactly the depth flag, with the depth's size read from dwRGBBitCount.
    for (const DDPIXELFORMAT& f : depth) z16 = z16 || (f.dwFlags == DDPF_ZBUFFER && f.dwRGBBitCount == 16);
    EXPECT_TRUE(z16);
    // The second part needs an object made after the table is replaced. This one is released and
    // nulled first, so the pointer can be filled again and TearDown does not release it twice.
    d3d_->Release();
    d3d_ = nullptr;

    // Objects made after a replacement enumerate it: a 16-bit-only device.
    D3DCapabilities caps = D3DDefaultCapabilities();
    // The replacement starts from the defaults and differs in two visible ways: the device renders
    // to 16 bits alone, and two texture formats remain, the number counted at the end.
    caps.devices[0].desc.dwDeviceRenderBitDepth = DDBD_16;
    caps.textureFormats.resize(2);
    D3DSetCapabilities(&caps);
    ASSERT_EQ(Direct3DFromDirectDraw(dd_, &d3d_), D3D_OK);
    devices.clear();
    d3d_->EnumDevices(CountDevice, &devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].dwDeviceRenderBitDepth, DDBD_16);
    // A 32-bit target is refused by that device; a 16-bit one is taken.
    EXPECT_NE(d3d_->CreateDevice(IID_IDirect3DHALDevice, Target32(), &device_), D3D_OK);
    // Five, six and five bits for red, green and blue, the 16-bit target that the replaced table
    // accepts.
    DirectDrawSurface* t16 = Surface(8, 8, 16, 0xF800, 0x07E0, 0x1F, 0, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, t16, &device_), D3D_OK);
    device_->EnumTextureFormats(CountFormat, &textures);
    EXPECT_EQ(textures.size(), 2u);
}

// Arms one fault at a time and walks through the whole set-up. Each check compares "this call
// failed" with "this is the armed step", so it catches a fault that does not fire as well as one
// that hits the wrong call. With the depth fault armed, for example, the device enumeration before
// it and the device creation after it must both succeed.
TEST_F(Device3DTest, FaultPointsRefuse)
{
    struct Case {
        const char* point;
        int step;  // 0 object, 1 device enumeration, 2 depth, 3 device, 4 textures, 5 viewport, 6 state
    } cases[] = {{"refuse Direct3D", 0}, {"fail device enumeration", 1}, {"fail depth enumeration", 2},
                 {"refuse 3D device", 3}, {"fail texture enumeration", 4}, {"fail viewport", 5},
                 {"fail 3D state", 6}};
    DirectDrawSurface* target = Target32();
    for (const Case& c : cases) {
        // Removes the fault of the case before, so that exactly one point is armed in each pass.
        HeadlessClearFaults();
        HeadlessFailCall(c.point, 1);
        Direct3D* d3d = nullptr;
        Direct3DDevice* dev = nullptr;
        std::vector<D3DDEVICEDESC7> devices;
        std::vector<DDPIXELFORMAT> formats;
        const HRESULT object = Direct3DFromDirectDraw(dd_, &d3d);
        EXPECT_EQ(object != D3D_OK, c.step == 0) << c.point;
        // With the object itself refused there is nothing to call and nothing to release.
        if (d3d == nullptr) continue;
        EXPECT_EQ(d3d->EnumDevices(CountDevice, &devices) != D3D_OK, c.step == 1) << c.point;
        EXPECT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DHALDevice, CountFormat, &formats) != D3D_OK, c.step == 2);
        EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, &dev) != D3D_OK, c.step == 3) << c.point;
        // The refused device leaves dev null, and the three device steps are skipped for that
        // case.
        if (dev != nullptr) {
            EXPECT_EQ(dev->EnumTextureFormats(CountFormat, &formats) != D3D_OK, c.step == 4) << c.point;
            D3DVIEWPORT7 vp{0, 0, 8, 8, 0, 1};
            EXPECT_EQ(dev->SetViewport(&vp) != D3D_OK, c.step == 5) << c.point;
            EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATE_ALPHAREF, 3) != D3D_OK, c.step == 6) << c.point;
            // These objects are local to the pass, so they are released here and not by TearDown,
            // the device before the object it came from.
            dev->Release();
        }
        d3d->Release();
    }
}

TEST_F(Device3DTest, DefaultsOfStatesAndStages)
{
    Open(Target32());
    struct Rs {
        DWORD state, value;
    } rs[] = {{D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},     {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
              {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS},   {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
              {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRENDERSTATE_TEXTUREFACTOR, 0xFFFFFFFFu},
              {D3DRENDERSTATE_ALPHABLENDENABLE, 0},        {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL}};
    for (const Rs& r : rs) {
        // A start value that matches none of the expected ones, so a call that leaves v untouched
        // fails the check.
        DWORD v = 12345;
        device_->GetRenderState(r.state, &v);
        EXPECT_EQ(v, r.value) << "render state " << r.state;
    }
    for (DWORD s = 0; s < 4; ++s) {
        DWORD op = 0, a1 = 0, a2 = 0, aop = 0, index = 0;
        device_->GetTextureStageState(s, D3DTSS_COLOROP, &op);
        device_->GetTextureStageState(s, D3DTSS_COLORARG1, &a1);
        device_->GetTextureStageState(s, D3DTSS_COLORARG2, &a2);
        device_->GetTextureStageState(s, D3DTSS_ALPHAOP, &aop);
        device_->GetTextureStageState(s, D3DTSS_TEXCOORDINDEX, &index);
        // Stage 0 multiplies the texture with the current colour and takes its alpha from the
        // texture; the stages after it are off. The arguments are the same on all four.
        EXPECT_EQ(op, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        EXPECT_EQ(aop, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        EXPECT_EQ(a1, D3DTA_TEXTURE);
        EXPECT_EQ(a2, D3DTA_CURRENT);
        // A stage reads the coordinate set with its own number, so stage 2 starts with set 2.
        EXPECT_EQ(index, s);
    }
}

// Draws three primitives side by side and one line, each in its own part of the target, and then
// checks chosen pixels, the recorded calls and the count of draws made outside a scene.
TEST_F(Device3DTest, DrawsFormatsAndPrimitivesIntoTheSurface)
{
    DirectDrawSurface* target = Target32(16, 16);
    Open(target);
    // Without culling, the winding of the fan and the strips does not decide whether they appear.
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    DirectDrawSurface* tex = Surface(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, DDSCAPS_TEXTURE);
    const DWORD texels[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    // Copies one row of two texels, 8 bytes, at a time, because the rows lie a pitch apart.
    for (int y = 0; y < 2; ++y) std::memcpy(tex->Pixels() + y * tex->memory_->pitch, texels + 2 * y, 8);
    // Started after the render states are set, so the expected list below begins with BeginScene.
    D3DRecordStart();
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // An untextured fan (stage 0 reads an unbound texture: diffuse shows); a
    // fan triangle is flat-shaded from its second vertex.
    const Tl fan[4] = {{0, 0, 0, 1, 0}, {4, 0, 0, 1, 0xFF0000FF}, {4, 4, 0, 1, 0xFF0000FF}, {0, 4, 0, 1, 0}};
    // The fan covers pixels 0 to 3 both ways; the pixel at x 4 lies on its right edge and stays
    // empty.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0x44, fan, 4, 0), D3D_OK);
    // A textured strip, scaled up twice.
    device_->SetTexture(0, tex);
    // Takes the texel alone, so the pixels checked below are plain texel values.
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Corners half a pixel before whole pixels put pixel centres inside the texels. Two texels
    // spread over four pixels, so pixel (10, 1) has u = 2.5 / 4 = 0.625 and v = 1.5 / 4 = 0.375,
    // which is the right texel of the top row, 0x445566.
    const TlTex strip[4] = {{7.5f, -0.5f, 0, 1, ~0u, 0, 0}, {11.5f, -0.5f, 0, 1, ~0u, 1, 0},
                            {7.5f, 3.5f, 0, 1, ~0u, 0, 1}, {11.5f, 3.5f, 0, 1, ~0u, 1, 1}};
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x144, strip, 4, 0), D3D_OK);
    // An indexed strip of the same quad moved down, and a line list.
    const WORD idx[4] = {0, 1, 2, 3};
    TlTex moved[4];
    for (int i = 0; i < 4; ++i) {
        moved[i] = strip[i];
        // Eight pixels down, so pixel (11, 11) shows what (11, 3) shows for the first strip, the
        // last texel.
        moved[i].y += 8;
    }
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0x144, moved, 4, idx, 4, 0), D3D_OK);
    // With the texture unbound, the lines show their diffuse colour although stage 0 still selects
    // its texture argument.
    device_->SetTexture(0, nullptr);
    const Tl line[2] = {{0, 10, 0, 1, 0xFF00FF00}, {4, 10, 0, 1, 0xFF00FF00}};
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_LINELIST, 0x44, line, 2, 0), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(D3DTakeSceneViolations(), 0);

    EXPECT_EQ(Pixel32(target, 0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Pixel32(target, 3, 3) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(Pixel32(target, 4, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel32(target, 8, 0) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(Pixel32(target, 10, 1) & 0xFFFFFF, 0x445566u);
    EXPECT_EQ(Pixel32(target, 9, 3) & 0xFFFFFF, 0x778899u);
    EXPECT_EQ(Pixel32(target, 11, 11) & 0xFFFFFF, 0xAABBCCu);
    // The line runs from x 0 to x 4 and leaves out its end point, so pixels 0 to 3 are green and
    // pixel 4 is not.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel32(target, x, 10) & 0xFFFFFF, x < 4 ? 0x00FF00u : 0u) << x;

    // Taken before the draw outside a scene, which would otherwise add an entry.
    const std::vector<std::string> calls = D3DRecordTake();
    // The numbers of a draw are the primitive type, the vertex format and the vertex count,
    // followed by the index count for the indexed one. A null texture is recorded as such, not by
    // a pointer.
    const std::vector<std::string> want = {
        "BeginScene", "DrawPrimitive(6, 0x44, 4)", "SetTexture(0, texture)", "SetTextureStageState(0, 1, 2)",
        "DrawPrimitive(5, 0x144, 4)", "DrawIndexedPrimitive(5, 0x144, 4, 4)", "SetTexture(0, null)",
        "DrawPrimitive(2, 0x44, 2)", "EndScene"};
    EXPECT_EQ(calls, want);
    // A draw outside a scene still draws, and is counted.
    device_->DrawPrimitive(D3DPT_POINTLIST, 0x44, line, 1, 0);
    EXPECT_EQ(D3DTakeSceneViolations(), 1);
}

TEST_F(Device3DTest, ViewportMustFitAndClipsDrawing)
{
    DirectDrawSurface* target = Target32(16, 16);
    Open(target);
    // Starts at x 8 and is 9 wide, so it would end at 17 on a target 16 wide. It is refused, not
    // cut down.
    D3DVIEWPORT7 big{8, 8, 9, 8, 0, 1};
    EXPECT_EQ(device_->SetViewport(&big), DDERR_INVALIDPARAMS);
    // Position (2, 3) and size 4 by 5, so drawing may reach x 2 to 5 and y 3 to 7.
    D3DVIEWPORT7 vp{2, 3, 4, 5, 0, 1};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    device_->BeginScene();
    // Large enough to cover the whole target: its slanted edge is the line x + y = 50, and the
    // farthest pixel, (15, 15), sums to 30. Whatever stays black was cut by the viewport. A list
    // triangle is flat-shaded from its first vertex, so the white one gives the colour.
    const Tl tri[3] = {{-50, -50, 0, 1, 0xFFFFFFFF}, {100, -50, 0, 1, 0}, {-50, 100, 0, 1, 0}};
    device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, tri, 3, 0);
    device_->EndScene();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 2 && x < 6 && y >= 3 && y < 8;
            ASSERT_EQ(Pixel32(target, x, y) & 0xFFFFFF, in ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    // A smaller render target keeps the viewport, clipped to the target.
    DirectDrawSurface* small = Target32(4, 4);
    // On a target of 4 by 4, the kept viewport leaves just the pixels (2, 3) and (3, 3), hence one
    // check outside it and one inside.
    ASSERT_EQ(device_->SetRenderTarget(small, 0), D3D_OK);
    device_->BeginScene();
    device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0x44, tri, 3, 0);
    device_->EndScene();
    EXPECT_EQ(Pixel32(small, 1, 3) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel32(small, 2, 3) & 0xFFFFFF, 0xFFFFFFu);
}

// A triangle list gives the bits of its triangles drawn one call each: quads
// as drawers give them (the corners that coincide given as the same floats),
// their corners a little apart but snapping alike, or not alike, their
// halves in another order, turned quads and loose triangles, a last lone
// triangle; in every vertex format, with and without a texture, blended,
// alpha-tested, culled and in a viewport.
TEST_F(Device3DTest, TriangleListGivesTheBitsOfItsTrianglesDrawnAlone)
{
    constexpr int kW = 48, kH = 40;
    DirectDrawSurface* one = Target32(kW, kH);
    DirectDrawSurface* two = Target32(kW, kH);
    Open(one);
    DirectDrawSurface* tex = Surface(2, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, DDSCAPS_TEXTURE);
    const DWORD texels[4] = {0x80112233, 0xFF445566, 0x40778899, 0xFFAABBCC};
    for (int y = 0; y < 2; ++y) std::memcpy(tex->Pixels() + y * tex->memory_->pitch, texels + 2 * y, 8);
    // A fixed seed makes each run draw the same pictures, so a failing round can be repeated.
    // Adding or removing a call to next, pick or rnd changes everything that follows it.
    std::uint32_t seed = 53;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low eight bits, which repeat quickly in a generator of this kind, and leaves a
        // 24-bit number.
        return seed >> 8;
    };
    auto pick = [&](int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); };
    // 16777216 is 2 to the 24th, so the fraction runs from 0 to just under 1, and a float holds
    // each 24-bit number exactly.
    auto rnd = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next()) / 16777216.0f; };
    // The format bits: 0x4 is the transformed position, 0x40 the diffuse colour, 0x80 the specular
    // colour and 0x100 one set of texture coordinates. Over 600 rounds each format gets 120.
    constexpr DWORD kFormats[] = {0x4, 0x44, 0xC4, 0x144, 0x1C4};
    int drawn = 0;
    for (int round = 0; round < 600; ++round) {
        const DWORD fvf = kFormats[round % 5];
        const bool diffuse = (fvf & 0x40) != 0, specular = (fvf & 0x80) != 0, uv = (fvf & 0x100) != 0;
        // The bytes from one vertex to the next, by the parts that the format has: 32 for 0x1C4,
        // which is 16 + 4 + 4 + 8.
        const std::size_t stride = 16 + (diffuse ? 4 : 0) + (specular ? 4 : 0) + (uv ? 8 : 0);
        // The positions, colours and coordinates of each vertex.
        struct V {
            float x, y;
            DWORD diffuse, specular;
            float u, v;
        };
        std::vector<V> list;
        // Places a coordinate on a chosen grid. For 5.3 the modes give 5, 5.5, 5.25 and 5.28125,
        // and the last mode leaves it as it is. The corners of one quad share the mode.
        auto grid = [&](float v, int g) {
            if (g == 0) return std::floor(v);
            if (g == 1) return std::floor(v) + 0.5f;
            if (g == 2) return std::floor(v * 16) / 16;
            if (g == 3) return (std::floor(v * 16) + 0.5f) / 16;  // the snap's ties
            return v;
        };
        const int quads = 1 + pick(24);
        for (int q = 0; q < quads; ++q) {
            const int g = pick(5);
            const float l = grid(rnd(-8, kW + 4), g), t = grid(rnd(-8, kH + 4), g);
            // The right and bottom edges may fall up to two pixels before the left and top ones,
            // so flipped, thin and empty quads turn up as well.
            const float r = grid(l + rnd(-2, 20), g), b = grid(t + rnd(-2, 16), g);
            // The generator gives 24 bits, so two draws are joined to fill all 32 bits of a
            // colour, its alpha included.
            const DWORD c = next() << 8 | (next() & 0xFF);
            // Two triangles: top left, top right, bottom left, and then bottom right, bottom left,
            // top right. The shared corners reuse the same floats. Vertices 0 and 3 lead their
            // halves and so decide the flat colour; in one case of six vertex 3 gets its own
            // colour, which makes the halves differ.
            V v[6] = {{l, t, c, next(), 0, 0}, {r, t, next(), next(), 1, 0}, {l, b, next(), next(), 0, 1},
                      {r, b, pick(6) == 0 ? next() : c, next(), 1, 1}, {l, b, next(), next(), 0, 1},
                      {r, t, next(), next(), 1, 0}};
            switch (pick(6)) {
            case 0:  // a corner a little apart: it snaps alike
                // Far less than a sixteenth of a pixel, the step of the snap, but enough to make
                // the floats of a shared corner unequal. Vertex 0 is left alone.
                v[1 + pick(5)].x += 1e-4f;
                break;
            case 1:  // and one that does not
                // Exactly one sixteenth, a whole step, so the moved corner lands on another
                // snapped position.
                v[1 + pick(5)].y += 0.0625f;
                break;
            case 2:  // the halves' vertices in another order
                std::swap(v[0], v[1]);
                std::swap(v[3], v[5]);
                break;
            case 3: {  // turned
                const float cx = rnd(0, kW), cy = rnd(0, kH), rad = rnd(2, 12), a = rnd(0, 6.3f);
                // Numbers the corners around the square, a quarter turn apart. Vertices 1 and 5
                // are both corner 1, and 2 and 4 both corner 3, so they get the same angle and the
                // same floats.
                const int corner[6] = {0, 1, 3, 2, 3, 1};
                for (int i = 0; i < 6; ++i) {
                    const float angle = a + 1.5707963f * static_cast<float>(corner[i]);
                    v[i].x = cx + rad * std::cos(angle);
                    v[i].y = cy + rad * std::sin(angle);
                }
                break;
            }
            case 4:  // loose triangles
                for (V& w : v) {
                    w.x = rnd(-8, kW + 8);
                    w.y = rnd(-8, kH + 8);
                }
                break;
            default: break;
            }
            list.insert(list.end(), v, v + 6);
        }
        // The list holds at least six vertices, so at least one triangle is left after the cut.
        if (pick(4) == 0) list.resize(list.size() - 3);  // a last triangle alone
        // Packs the vertices as the format lays them out: position, diffuse, specular,
        // coordinates. A part that the format lacks takes no room, so the struct above cannot be
        // handed over as it is.
        std::vector<BYTE> bytes(list.size() * stride);
        for (std::size_t i = 0; i < list.size(); ++i) {
            BYTE* p = bytes.data() + i * stride;
            const float head[4] = {list[i].x, list[i].y, 0.0f, 1.0f};
            std::memcpy(p, head, 16);
            p += 16;
            // The comma keeps the copy and the step forward in one statement, so both are skipped
            // when the format has no such colour.
            if (diffuse) std::memcpy(p, &list[i].diffuse, 4), p += 4;
            if (specular) std::memcpy(p, &list[i].specular, 4), p += 4;
            // Copies u and v together, as v follows u in the struct.
            if (uv) std::memcpy(p, &list[i].u, 8);
        }
        device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, pick(6) == 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
        const DWORD culls[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
        device_->SetRenderState(D3DRENDERSTATE_CULLMODE, culls[pick(3)]);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, pick(3) == 0);
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, pick(4) == 0);
        device_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
        device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, next() & 0xFF);
        // A texture is bound only for formats that carry coordinates, and then in half of the
        // cases.
        device_->SetTexture(0, uv && pick(2) == 0 ? tex : nullptr);
        D3DVIEWPORT7 vp{0, 0, kW, kH, 0, 1};
        // The smaller viewport reaches x 39 and y 33 at most, so it fits the 48 by 40 target and
        // SetViewport accepts it.
        if (pick(4) == 0) vp = D3DVIEWPORT7{static_cast<DWORD>(pick(10)), static_cast<DWORD>(pick(10)), 30, 24, 0, 1};
        // The same picture under both, its fourth bytes too.
        for (DirectDrawSurface* s : {one, two}) {
            for (std::size_t i = 0; i < s->memory_->bytes.size(); ++i)
                s->memory_->bytes[i] = static_cast<BYTE>(i * 7 + static_cast<std::size_t>(round));
        }
        const DWORD count = static_cast<DWORD>(list.size());
        ASSERT_EQ(device_->SetRenderTarget(one, 0), D3D_OK);
        ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
        device_->BeginScene();
        // The whole list in one call, the way that may treat two triangles as one quad.
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, fvf, bytes.data(), count, 0), D3D_OK);
        device_->EndScene();
        ASSERT_EQ(device_->SetRenderTarget(two, 0), D3D_OK);
        ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
        device_->BeginScene();
        // The same vertices, three at a time, so no call sees a neighbour to pair its triangle
        // with.
        for (DWORD i = 0; i + 2 < count; i += 3)
            ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, fvf, bytes.data() + i * stride, 3, 0), D3D_OK);
        device_->EndScene();
        // Compares the whole memory of both surfaces, not chosen pixels. It stops at the first
        // difference and names the round and the format, since a later round would write over the
        // picture.
        ASSERT_EQ(one->memory_->bytes, two->memory_->bytes) << "round " << round << ", format 0x" << std::hex << fvf;
        ++drawn;
    }
    EXPECT_EQ(drawn, 600);
}

// Sprites as the drawers queue them (a triangle list of quads, each half a
// pixel before whole pixels, texels one to one) give the same bits with the
// rasteriser's copies of such quads as without them: on 16- and 32-bit
// targets with keyed textures of their depth, alpha-tested or not, in vertex
// formats with and without colours, with a second coordinate set that stage
// 0 reads or not, among quads half a pixel off, a hair off or a texel short.
TEST_F(Device3DTest, OneToOneQuadsGiveTheBitsOfTheGeneralPath)
{
    // The texture's size is a power of two, so a coordinate such as 5 / 32 is exact in a float and
    // one-to-one quads really are one to one.
    constexpr int kW = 64, kH = 48, kT = 32;
    std::uint32_t seed = 58;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto pick = [&](int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); };
    // 0x100 stands for one set of coordinates and 0x200 for two; the other bits add the diffuse
    // and specular colours.
    constexpr DWORD kFormats[] = {0x104, 0x144, 0x1C4, 0x244, 0x2C4};
    for (const bool sixteen : {false, true}) {
        DirectDrawSurface *one, *two, *tex;
        if (sixteen) {
            one = Surface(kW, kH, 16, 0xF800, 0x07E0, 0x1F, 0, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
            two = Surface(kW, kH, 16, 0xF800, 0x07E0, 0x1F, 0, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
            // Five bits for each colour and one bit of alpha, the keyed texture that goes with the
            // 16-bit target.
            tex = Surface(kT, kT, 16, 0x7C00, 0x03E0, 0x1F, 0x8000, DDSCAPS_TEXTURE);
        } else {
            one = Target32(kW, kH);
            two = Target32(kW, kH);
            tex = Surface(kT, kT, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, DDSCAPS_TEXTURE);
        }
        // Keyed texels: runs of transparent ones among opaque ones.
        for (int y = 0; y < kT; ++y)
            for (int x = 0; x < kT; ++x) {
                // Blocks of 3 by 5 texels, one in three of them transparent along a row: x 0 to 2
                // is transparent in the top rows, 3 to 8 opaque, and 9 to 11 transparent again.
                const bool key = (x / 3 + y / 5) % 3 == 0;
                BYTE* p = tex->Pixels() + y * tex->memory_->pitch + x * (sixteen ? 2 : 4);
                // Random colour without the alpha bits, which the key alone decides just below.
                const DWORD v = next() & (sixteen ? 0x7FFFu : 0xFFFFFFu);
                if (sixteen) {
                    const auto w = static_cast<std::uint16_t>(v | (key ? 0u : 0x8000u));
                    std::memcpy(p, &w, 2);
                } else {
                    const DWORD w = v | (key ? 0u : 0xFF000000u);
                    std::memcpy(p, &w, 4);
                }
            }
        // The second pass keeps the device of the first and moves it to the 16-bit targets with
        // SetRenderTarget. Opening again would lose the references held by the fixture.
        if (device_ == nullptr) Open(one);
        device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
        device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        for (int round = 0; round < 120; ++round) {
            const DWORD fvf = kFormats[pick(5)];
            // The number of coordinate sets stands in bits 8 to 11 of the format: 0x2C4 gives 2,
            // and a stride of 16 + 4 + 4 + 16 = 40.
            const DWORD sets = (fvf >> 8) & 0xF;
            const bool diffuse = (fvf & 0x40) != 0, specular = (fvf & 0x80) != 0;
            const std::size_t stride = 16 + (diffuse ? 4 : 0) + (specular ? 4 : 0) + 8 * sets;
            // Which set stage 0 reads. With a single set it has to be set 0.
            const DWORD set = sets == 2 ? static_cast<DWORD>(pick(2)) : 0;
            std::vector<BYTE> bytes;
            const int quads = 1 + pick(12);
            for (int q = 0; q < quads; ++q) {
                // The start is chosen after the size, so the quad's texels stay inside the
                // texture: with w = 32, tx can only be 0.
                const int w = 1 + pick(kT), h = 1 + pick(kT), tx = pick(kT - w + 1), ty = pick(kT - h + 1);
                // The left and top edges start as far out as -8.5, and the other edges may pass
                // the target's far side, so cut quads are tested too.
                float x0 = static_cast<float>(pick(kW) - 8) - 0.5f, y0 = static_cast<float>(pick(kH) - 8) - 0.5f;
                float x1 = x0 + static_cast<float>(w), y1 = y0 + static_cast<float>(h);
                float hair = 0.0f;
                switch (pick(6)) {
                case 0: x0 += 0.5f, x1 += 0.5f; break;            // half a pixel off
                // The coordinates still span w texels over one pixel less, so the quad is scaled.
                // With w = 1 it has no width at all.
                case 1: x1 -= 1.0f; break;                        // a texel short
                // A thirty-second of a pixel is half a snap step, which puts the edge exactly
                // between two snapped positions.
                case 2: y0 += 1.0f / 32, y1 += 1.0f / 32; break;  // on the snap's ties
                case 3:  // pixel centres a hair before texels' edges, which the fixed point rounds over
                    x0 += 0.5f, x1 += 0.5f;
                    // Between 2 to the -15th and 2 to the -17th of a texel, taken off both u
                    // coordinates before they are divided by the texture's size.
                    hair = std::ldexp(1.0f, -15 - pick(3));
                    break;
                default: break;
                }
                const float u0 = (static_cast<float>(tx) - hair) / kT, u1 = (static_cast<float>(tx + w) - hair) / kT;
                const float v0 = static_cast<float>(ty) / kT, v1 = static_cast<float>(ty + h) / kT;
                // White in five cases of six. Other colours show whether a modulated quad still
                // gets its colour applied.
                const DWORD colour = pick(6) == 0 ? next() : 0xFFFFFFFFu;
                const float corner[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1},
                                            {x1, y1, u1, v1}, {x0, y1, u0, v1}, {x1, y0, u1, v0}};
                for (const auto& c : corner) {
                    const std::size_t at = bytes.size();
                    bytes.resize(at + stride);
                    // Taken after the resize, which may move the buffer; a pointer kept from an
                    // earlier vertex would be stale.
                    BYTE* p = bytes.data() + at;
                    const float head[4] = {c[0], c[1], 0.0f, 1.0f};
                    std::memcpy(p, head, 16);
                    p += 16;
                    if (diffuse) std::memcpy(p, &colour, 4), p += 4;
                    if (specular) std::memcpy(p, &colour, 4), p += 4;
                    for (DWORD k = 0; k < sets; ++k, p += 8) {
                        // (The other set one to one as well, but three texels on.)
                        const float uv[2] = {k == set ? c[2] : c[2] + 3.0f / kT, k == set ? c[3] : c[3] + 1.0f / kT};
                        std::memcpy(p, uv, 8);
                    }
                }
            }
            device_->SetTexture(0, tex);
            // Picks the set written above with the quad's own coordinates. The other one is
            // shifted, so reading the wrong set would move the picture by three texels.
            device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, set);
            device_->SetTextureStageState(0, D3DTSS_COLOROP, pick(4) == 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
            // In a quarter of the rounds alpha does not come from the texture, so the key has no
            // say in the alpha test.
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, pick(4) == 0 ? D3DTOP_SELECTARG2 : D3DTOP_SELECTARG1);
            device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, pick(3) != 0);
            device_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, pick(2) ? D3DCMP_GREATER : D3DCMP_GREATEREQUAL);
            // A key texel has alpha 0 and an opaque one 255, so both reference values part the
            // two, with either comparison, when alpha comes from the texture.
            device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, pick(2) ? 128 : 1);
            const DWORD count = static_cast<DWORD>(bytes.size() / stride);
            for (DirectDrawSurface* s : {one, two}) {
                for (std::size_t i = 0; i < s->memory_->bytes.size(); ++i)
                    s->memory_->bytes[i] = static_cast<BYTE>(i * 7 + static_cast<std::size_t>(round));
            }
            for (DirectDrawSurface* s : {one, two}) {
                // The first surface is drawn with the copies on and the second with them off. The
                // switch belongs to the rasteriser as a whole, not to this device, so the value it
                // had is kept and put back after the draw.
                const bool copies = raster::SetOneToOneCopies(s == one);
                ASSERT_EQ(device_->SetRenderTarget(s, 0), D3D_OK);
                D3DVIEWPORT7 vp{0, 0, kW, kH, 0, 1};
                ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
                device_->BeginScene();
                ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, fvf, bytes.data(), count, 0), D3D_OK);
                device_->EndScene();
                raster::SetOneToOneCopies(copies);
            }
            // Equal bytes over the whole memory mean that the copies changed no pixel and touched
            // nothing outside the quads.
            ASSERT_EQ(one->memory_->bytes, two->memory_->bytes)
                << (sixteen ? "16" : "32") << " bits, round " << round << ", format 0x" << std::hex << fvf;
        }
        // Unbinds this depth's texture, so the next pass makes its surfaces with nothing left
        // bound from this one.
        device_->SetTexture(0, nullptr);
    }
}

}  // namespace
