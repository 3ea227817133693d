// The Direct3D-7-like device layer: a software device that draws
// pre-transformed triangles, lines and points into the DirectDraw-like
// layer's surfaces (platform/ddraw), on every host. The Direct3D object comes
// from a DirectDraw object (Direct3DFromDirectDraw); it enumerates its
// devices, depth formats and texture formats from a capability table that
// tests may replace, and creates devices on 16- and 32-bit render targets.
//
// A device keeps render states and texture-stage states (4 stages) with the
// usual defaults, the textures bound to its stages, a render target and a
// viewport. Drawing goes through one rasteriser (raster.h, where the pixel
// conventions are stated). The depth states are stored but no depth test is
// made: every vertex this engine sends lies at depth 0.
//
// Fault points (platform/host/host.h):
//   "refuse Direct3D"             Direct3DFromDirectDraw fails
//   "fail device enumeration"     EnumDevices fails
//   "fail depth enumeration"      EnumZBufferFormats fails
//   "fail texture enumeration"    EnumTextureFormats fails
//   "refuse 3D device"            CreateDevice fails
//   "fail 3D state"               a SetRenderState / SetTextureStageState
//                                 call fails (counted by call)
//   "fail viewport"               SetViewport fails
//   "fail texture load"           Load fails with DDERR_GENERIC
//
// The call recorder (D3DRecordStart / D3DRecordTake) keeps every device call
// with its arguments as a line of text, for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/ddraw/ddraw.h"

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
constexpr HRESULT D3DERR_DEVICEREFUSED = static_cast<HRESULT>(0x887602BCu);
constexpr HRESULT D3DERR_VIEWPORTHASNODEVICE = static_cast<HRESULT>(0x88760802u);

extern const GUID IID_IDirect3D7;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;
extern const GUID IID_IDirect3DRGBDevice;

// Enumeration callback results.
constexpr HRESULT D3DENUMRET_CANCEL = 0;
constexpr HRESULT D3DENUMRET_OK = 1;

// Render depths of a device.
constexpr DWORD DDBD_16 = 0x400;
constexpr DWORD DDBD_32 = 0x100;

// Pixel-format flags the enumerations use (besides those of pixel_format.h).
constexpr DWORD DDPF_ALPHA = 0x2;
constexpr DWORD DDPF_STENCILBUFFER = 0x4000;
constexpr DWORD DDPF_LUMINANCE = 0x20000;
constexpr DWORD DDPF_BUMPLUMINANCE = 0x40000;
constexpr DWORD DDPF_BUMPDUDV = 0x80000;

constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;

struct D3DPRIMCAPS {
    DWORD dwSize;
    DWORD dwMiscCaps;
    DWORD dwRasterCaps;
    DWORD dwZCmpCaps;
    DWORD dwSrcBlendCaps;
    DWORD dwDestBlendCaps;
    DWORD dwAlphaCmpCaps;
    DWORD dwShadeCaps;
    DWORD dwTextureCaps;
    DWORD dwTextureFilterCaps;
    DWORD dwTextureBlendCaps;
    DWORD dwTextureAddressCaps;
    DWORD dwStippleWidth;
    DWORD dwStippleHeight;
};

struct D3DDEVICEDESC7 {
    DWORD dwDevCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    DWORD dwDeviceRenderBitDepth;  // DDBD_*
    DWORD dwDeviceZBufferBitDepth;
    DWORD dwMinTextureWidth, dwMinTextureHeight;
    DWORD dwMaxTextureWidth, dwMaxTextureHeight;
    DWORD dwMaxTextureRepeat;
    DWORD dwMaxTextureAspectRatio;
    DWORD dwMaxAnisotropy;
    float dvGuardBandLeft, dvGuardBandTop, dvGuardBandRight, dvGuardBandBottom;
    float dvExtentsAdjust;
    DWORD dwStencilCaps;
    DWORD dwFVFCaps;
    DWORD dwTextureOpCaps;
    WORD wMaxTextureBlendStages;
    WORD wMaxSimultaneousTextures;
    DWORD dwMaxActiveLights;
    float dvMaxVertexW;
    GUID deviceGUID;
    WORD wMaxUserClipPlanes;
    WORD wMaxVertexBlendMatrices;
    DWORD dwVertexProcessingCaps;
    DWORD dwReserved1, dwReserved2, dwReserved3, dwReserved4;
};

struct D3DVIEWPORT7 {
    DWORD dwX;
    DWORD dwY;
    DWORD dwWidth;
    DWORD dwHeight;
    float dvMinZ;
    float dvMaxZ;
};

// Render states.
constexpr DWORD D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4;
constexpr DWORD D3DRENDERSTATE_ZENABLE = 7;
constexpr DWORD D3DRENDERSTATE_SHADEMODE = 9;
constexpr DWORD D3DRENDERSTATE_ZWRITEENABLE = 14;
constexpr DWORD D3DRENDERSTATE_ALPHATESTENABLE = 15;
constexpr DWORD D3DRENDERSTATE_SRCBLEND = 19;
constexpr DWORD D3DRENDERSTATE_DESTBLEND = 20;
constexpr DWORD D3DRENDERSTATE_CULLMODE = 22;
constexpr DWORD D3DRENDERSTATE_ZFUNC = 23;
constexpr DWORD D3DRENDERSTATE_ALPHAREF = 24;
constexpr DWORD D3DRENDERSTATE_ALPHAFUNC = 25;
constexpr DWORD D3DRENDERSTATE_DITHERENABLE = 26;
constexpr DWORD D3DRENDERSTATE_ALPHABLENDENABLE = 27;
constexpr DWORD D3DRENDERSTATE_COLORKEYENABLE = 41;
constexpr DWORD D3DRENDERSTATE_TEXTUREFACTOR = 60;
constexpr DWORD D3DRENDERSTATE_LIGHTING = 137;
constexpr DWORD D3DRENDERSTATE_AMBIENT = 139;
constexpr DWORD D3DRENDERSTATE_NORMALIZENORMALS = 143;
constexpr DWORD D3DRENDERSTATE_COLORKEYBLENDENABLE = 144;
constexpr DWORD kD3DRenderStateCount = 256;

constexpr DWORD D3DBLEND_ZERO = 1;
constexpr DWORD D3DBLEND_ONE = 2;
constexpr DWORD D3DBLEND_SRCCOLOR = 3;
constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
constexpr DWORD D3DBLEND_SRCALPHA = 5;
constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
constexpr DWORD D3DBLEND_DESTALPHA = 7;
constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
constexpr DWORD D3DBLEND_DESTCOLOR = 9;
constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;

constexpr DWORD D3DCMP_NEVER = 1;
constexpr DWORD D3DCMP_LESS = 2;
constexpr DWORD D3DCMP_EQUAL = 3;
constexpr DWORD D3DCMP_LESSEQUAL = 4;
constexpr DWORD D3DCMP_GREATER = 5;
constexpr DWORD D3DCMP_NOTEQUAL = 6;
constexpr DWORD D3DCMP_GREATEREQUAL = 7;
constexpr DWORD D3DCMP_ALWAYS = 8;

constexpr DWORD D3DSHADE_FLAT = 1;
constexpr DWORD D3DSHADE_GOURAUD = 2;
constexpr DWORD D3DCULL_NONE = 1;
constexpr DWORD D3DCULL_CW = 2;
constexpr DWORD D3DCULL_CCW = 3;

// Texture-stage states.
constexpr DWORD D3DTSS_COLOROP = 1;
constexpr DWORD D3DTSS_COLORARG1 = 2;
constexpr DWORD D3DTSS_COLORARG2 = 3;
constexpr DWORD D3DTSS_ALPHAOP = 4;
constexpr DWORD D3DTSS_ALPHAARG1 = 5;
constexpr DWORD D3DTSS_ALPHAARG2 = 6;
constexpr DWORD D3DTSS_TEXCOORDINDEX = 11;
constexpr DWORD D3DTSS_ADDRESS = 12;
constexpr DWORD D3DTSS_ADDRESSU = 13;
constexpr DWORD D3DTSS_ADDRESSV = 14;
constexpr DWORD D3DTSS_MAGFILTER = 16;
constexpr DWORD D3DTSS_MINFILTER = 17;
constexpr DWORD D3DTSS_MIPFILTER = 18;
constexpr DWORD kD3DStageStateCount = 32;
constexpr int kD3DStages = 4;

constexpr DWORD D3DTOP_DISABLE = 1;
constexpr DWORD D3DTOP_SELECTARG1 = 2;
constexpr DWORD D3DTOP_SELECTARG2 = 3;
constexpr DWORD D3DTOP_MODULATE = 4;
constexpr DWORD D3DTOP_MODULATE2X = 5;
constexpr DWORD D3DTOP_MODULATE4X = 6;
constexpr DWORD D3DTOP_ADD = 7;
constexpr DWORD D3DTOP_ADDSIGNED = 8;
constexpr DWORD D3DTOP_SUBTRACT = 10;

constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;
constexpr DWORD D3DTA_TFACTOR = 3;
constexpr DWORD D3DTA_SPECULAR = 4;
constexpr DWORD D3DTA_SELECTMASK = 0xF;
constexpr DWORD D3DTA_COMPLEMENT = 0x10;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

constexpr DWORD D3DTADDRESS_WRAP = 1;
constexpr DWORD D3DTADDRESS_MIRROR = 2;
constexpr DWORD D3DTADDRESS_CLAMP = 3;
constexpr DWORD D3DTADDRESS_BORDER = 4;
constexpr DWORD D3DTFG_POINT = 1;
constexpr DWORD D3DTFG_LINEAR = 2;
constexpr DWORD D3DTFN_POINT = 1;
constexpr DWORD D3DTFN_LINEAR = 2;

// Primitives and vertex formats.
// Transform states of SetTransform.
constexpr DWORD D3DTRANSFORMSTATE_WORLD = 1;
constexpr DWORD D3DTRANSFORMSTATE_VIEW = 2;
constexpr DWORD D3DTRANSFORMSTATE_PROJECTION = 3;

constexpr DWORD D3DPT_POINTLIST = 1;
constexpr DWORD D3DPT_LINELIST = 2;
constexpr DWORD D3DPT_LINESTRIP = 3;
constexpr DWORD D3DPT_TRIANGLELIST = 4;
constexpr DWORD D3DPT_TRIANGLESTRIP = 5;
constexpr DWORD D3DPT_TRIANGLEFAN = 6;

constexpr DWORD D3DFVF_XYZRHW = 0x4;
constexpr DWORD D3DFVF_DIFFUSE = 0x40;
constexpr DWORD D3DFVF_SPECULAR = 0x80;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;

// Lights and materials. The device keeps them (lights by index, each with
// its enable flag) as a fixed-function device does; pre-transformed vertices
// are never lit, so they do not change what is drawn.
struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DVECTOR {
    float x, y, z;
};
constexpr DWORD D3DLIGHT_POINT = 1;
constexpr DWORD D3DLIGHT_SPOT = 2;
constexpr DWORD D3DLIGHT_DIRECTIONAL = 3;
struct D3DLIGHT7 {
    DWORD dltType;  // D3DLIGHT_*
    D3DCOLORVALUE dcvDiffuse;
    D3DCOLORVALUE dcvSpecular;
    D3DCOLORVALUE dcvAmbient;
    D3DVECTOR dvPosition;
    D3DVECTOR dvDirection;
    float dvRange;
    float dvFalloff;
    float dvAttenuation0, dvAttenuation1, dvAttenuation2;
    float dvTheta, dvPhi;
};
struct D3DMATERIAL7 {
    D3DCOLORVALUE dcvDiffuse;
    D3DCOLORVALUE dcvAmbient;
    D3DCOLORVALUE dcvSpecular;
    D3DCOLORVALUE dcvEmissive;
    float dvPower;
};
// Lights a device keeps at most.
constexpr DWORD kD3DMaxLights = 64;

using LPD3DENUMDEVICESCALLBACK7 = HRESULT (*)(char* description, char* name, D3DDEVICEDESC7* desc, void* context);
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);

class Direct3DDevice;

// What the Direct3D object reports: its devices (with name and description),
// its depth formats and the texture formats of its devices.
struct D3DDeviceEntry {
    std::string description;
    std::string name;
    D3DDEVICEDESC7 desc;
};
struct D3DCapabilities {
    std::vector<D3DDeviceEntry> devices;
    std::vector<DDPIXELFORMAT> depthFormats;
    std::vector<DDPIXELFORMAT> textureFormats;
};
// The table every object starts from: one hardware-class device rendering at
// 16 and 32 bits, a 16-bit depth format beside decoys, and the texture
// formats 5:6:5, 1:5:5:5 without and with alpha, 4:4:4:4, 8:8:8 and 8:8:8:8
// beside luminance, alpha-only, four-character-code and bump decoys.
D3DCapabilities D3DDefaultCapabilities();
// Replaces the table (null: the default again) for objects made from now on.
void D3DSetCapabilities(const D3DCapabilities* caps);

class Direct3D {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context);
    HRESULT EnumZBufferFormats(REFGUID device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context);
    // A device of one of the enumerated kinds drawing on a 16- or 32-bit
    // surface of this object's DirectDraw object.
    HRESULT CreateDevice(REFGUID device, DirectDrawSurface* target, Direct3DDevice** out);

    // Inside the layer.
    Direct3D(DirectDraw* ddraw, D3DCapabilities caps);
    ~Direct3D();
    DirectDraw* ddraw_;
    D3DCapabilities caps_;
    ULONG refs_ = 1;
};

// Stands in for QueryInterface(IID_IDirect3D7) on the DirectDraw object.
HRESULT Direct3DFromDirectDraw(DirectDraw* ddraw, Direct3D** out);

class Direct3DDevice {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context);
    HRESULT SetRenderState(DWORD state, DWORD value);
    HRESULT GetRenderState(DWORD state, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, DWORD type, DWORD* value);
    // null unbinds. A texture is a surface of the same DirectDraw object.
    HRESULT SetTexture(DWORD stage, DirectDrawSurface* texture);
    HRESULT GetTexture(DWORD stage, DirectDrawSurface** texture);
    // Keeps the viewport (it must still fit when drawing; it is clipped).
    HRESULT SetRenderTarget(DirectDrawSurface* target, DWORD flags);
    HRESULT GetRenderTarget(DirectDrawSurface** target);
    // Fails with DDERR_INVALIDPARAMS when it does not fit the render target.
    HRESULT SetViewport(const D3DVIEWPORT7* viewport);
    HRESULT GetViewport(D3DVIEWPORT7* viewport);
    HRESULT BeginScene();
    HRESULT EndScene();
    // Vertex formats: D3DFVF_XYZRHW with DIFFUSE, optionally SPECULAR and
    // one or two coordinate pairs (x, y, z, rhw, diffuse[, specular][, u, v]...).
    HRESULT DrawPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD count, DWORD flags);
    HRESULT DrawIndexedPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD vertexCount, const WORD* indices,
                                 DWORD indexCount, DWORD flags);
    // Copies a rectangle between two textures of one format.
    HRESULT Load(DirectDrawSurface* dst, const POINT* at, DirectDrawSurface* src, const RECT* rect, DWORD flags);
    // World, view and projection matrices (16 floats, row by row). They are
    // kept for GetTransform; pre-transformed vertices do not pass through them.
    HRESULT SetTransform(DWORD state, const float* matrix);
    HRESULT GetTransform(DWORD state, float* matrix);
    // A light of a known type at an index below kD3DMaxLights; enabling an
    // index never set gives it a white directional light first, as a
    // fixed-function device does. The material as given.
    HRESULT SetLight(DWORD index, const D3DLIGHT7* light);
    HRESULT GetLight(DWORD index, D3DLIGHT7* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable);
    HRESULT SetMaterial(const D3DMATERIAL7* material);
    HRESULT GetMaterial(D3DMATERIAL7* material);

    // Inside the layer.
    Direct3DDevice(Direct3D* owner, DirectDrawSurface* target);
    ~Direct3DDevice();
    Direct3D* owner_;
    DirectDrawSurface* target_;
    DirectDrawSurface* textures_[kD3DStages]{};
    DWORD renderStates_[kD3DRenderStateCount]{};
    DWORD stageStates_[kD3DStages][kD3DStageStateCount]{};
    D3DVIEWPORT7 viewport_{};
    float transforms_[3][16]{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    struct KeptLight {
        bool set = false;
        BOOL enabled = FALSE;
        D3DLIGHT7 light{};
    };
    KeptLight lights_[kD3DMaxLights]{};
    D3DMATERIAL7 material_{};
    bool inScene_ = false;
    ULONG refs_ = 1;
};

// The call recorder: while started, every device call adds one line
// ("SetRenderState(27, 1)", "DrawPrimitive(4, 0x144, 6)", ...).
void D3DRecordStart();
void D3DRecordStop();
std::vector<std::string> D3DRecordTake();
// Draws made outside BeginScene/EndScene since the last take (they draw).
int D3DTakeSceneViolations();
// Live objects, for leak checks.
int D3DLiveDevices();
int D3DLiveObjects();
