// The Direct3D layer: start-up and end on the DirectDraw screen's back
// surface, the device slots, the texture-format table, the render-state
// cache with its blend machine, vertex batching, scenes, render targets and
// viewports, and the draw-screen settings.
//
// Everything runs under the engine lock. While the layer is down (or between
// a device loss and its re-acquisition) every operation fails with -1 or
// does nothing; drawing through a slot whose device could not be restored
// fails the same way instead of calling through a null device.
#pragma once

#include "engine/soft/color_format.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"

// One texture pixel format: the format as the device enumerated it and the
// same layout as a ColorFormat. Empty while Color.ColorBitDepth is 0.
struct TextureFormat {
    DDPIXELFORMAT PixelFormat;
    ColorFormat Color;
};

// Texture-format entries.
enum : int {
    TEXFMT_PLAIN16 = 0,
    TEXFMT_PLAIN32 = 1,
    TEXFMT_ALPHA16 = 2,
    TEXFMT_ALPHA32 = 3,
    TEXFMT_ALPHATEST16 = 4,
    TEXFMT_ALPHATEST32 = 5,
    TEXFMT_TARGET16 = 6,
    TEXFMT_TARGET32 = 7,
    TEXFMT_TARGETALPHA = 8,
    TEXFMT_COUNT = 9,
};

struct Surface3DData;  // a texture piece of a graph (graph division)

struct Direct3DState {
    Direct3D* Direct3DObject;  // null while the layer is down
    int CurrentSlot;
    D3DDEVICEDESC7 DeviceDesc;
    int MinTextureSize;
    int MaxTextureSize;
    // The texture pieces of the graphs.
    Surface3DData* Pieces[65536];
    int PieceCount;
    int PieceCheckCounter;
    int PieceAreaEnd;
    float BlendTexSize[2];
    float BlendTexInvSize[2];
    DWORD DrawVertexColor;
    TextureFormat TextureFormats[TEXFMT_COUNT];
    int EndSceneEveryDraw;
    int D3DDrawDisabled;
    DDPIXELFORMAT ZBufferPixelFormat;
    int PlainCaptureMethod;
    int AlphaCaptureMethod;
    int Direct3DReady;
};

// The state of one texture stage: the texture last set on it (or, in the
// first record of a stage table entry, the entry's stage count), then the six
// stage states; -1 leaves a state unchanged.
struct TextureStageRecord {
    intptr_t Texture;
    short AlphaArg1, AlphaArg2, AlphaOp;
    short ColorArg1, ColorArg2, ColorOp;
};

// Pre-transformed vertices (z 0, rhw 1).
struct VertexTL {
    float x, y, z, rhw;
    DWORD diffuse;
};
struct VertexTLTex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};
struct VertexTLTex2 {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u1, v1, u2, v2;
};
static_assert(sizeof(VertexTL) == 20 && sizeof(VertexTLTex) == 28 && sizeof(VertexTLTex2) == 40);

constexpr DWORD kVertexFormats[3] = {0x44, 0x144, 0x2C4};
constexpr int kVertexCapacity[3] = {3225, 2340, 1638};
constexpr int kDeviceSlots = 4;

// Cached render states, by position.
enum : int {
    CRS_ALPHATESTENABLE,
    CRS_ALPHAREF,
    CRS_ALPHAFUNC,
    CRS_ALPHABLENDENABLE,
    CRS_TEXTUREFACTOR,
    CRS_SRCBLEND,
    CRS_DESTBLEND,
    CRS_COUNT,
};

struct Device3DSlot {
    int InUse;
    Direct3DDevice* Device;
    DirectDrawSurface* DefaultTarget;
    DirectDrawSurface* CurrentTarget;
    DirectDrawSurface* Texture;
    DirectDrawSurface* BlendTexture;
    int DiffuseColorUse;
    int DiffuseAlphaUse;
    int BlendMode;
    int BlendRatio;
    int BorderRange;
    int AlphaChannel;
    int AlphaTest;
    int BlendDirty;
    int TextureDirty;
    int DropFlag;
    int ReapplyFlag;
    int RenderStates[CRS_COUNT];
    int StageCount;
    TextureStageRecord Stages[4];
    int SceneOpen;
    int Filter;
    int ZEnable, ZWriteEnable;
    int ShadeMode;
    int AddressMode;
    int Perspective;
    int Lighting;
    int ColorKey;
    void* WritePosition;
    int Queued;
    int VertexKind;
    DWORD PrimitiveType;
    D3DVIEWPORT7 Viewport;
    void* ArrayStart[3];
    VertexTL Vertices0[3225];
    VertexTLTex Vertices1[2340];
    VertexTLTex2 Vertices2[1638];
};

extern Direct3DState gD3D;
extern Device3DSlot gD3DSlots[kDeviceSlots];

// Start-up, end, devices and formats.
int G_D3D_Initialize();
int G_D3D_Terminate();
int G_D3D_CreateDevice(DirectDrawSurface* target);
int G_D3D_DeleteDevice(int slot);
int G_D3D_DeleteAllDevices();
int G_D3D_ReleaseObject();
int G_D3D_ReacquireObject();
int G_D3D_ReleaseDevice(int slot);
int G_D3D_RestoreDevice(int slot);
const ColorFormat* G_D3D_GetTextureFormat(BYTE alphaChannel, BYTE alphaTest, int bits32, BYTE renderTarget);
const ColorFormat* G_D3D_LookupTextureFormat(const BYTE* createFlags);
int G_D3D_GetTextureFormatIndex(const BYTE* createFlags);
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index);
const ColorFormat* G_D3D_GetTextureColorFormat(int index);
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat();
HRESULT G_D3D_EnumDevicesCallback(char* description, char* name, D3DDEVICEDESC7* desc, void* context);
HRESULT G_D3D_EnumZBufferFormatsCallback(DDPIXELFORMAT* format, void* context);
HRESULT G_D3D_EnumTextureFormatsCallback(DDPIXELFORMAT* format, void* context);
// 1 when the layer is up and its current slot has a device.
int G_D3D_IsUsable();

// The render-state cache and the blend machine.
int G_D3D_SetZEnable(int flag, int slot);
int G_D3D_SetZWriteEnable(int value, int slot);
int G_D3D_SetShadeMode(int mode, int slot);
int G_D3D_SetTexturePerspective(int flag, int slot);
int G_D3D_SetLighting(int flag, int slot);
int G_D3D_SetColorKeyEnable(int flag, int slot);
int G_D3D_SetTextureAddress(int mode, int slot);
int G_D3D_SetTextureFilter(int filter, int slot);
int G_D3D_SetBlendMode(int mode, int alphaTest, int alphaChannel, int slot);
int G_D3D_SetDiffuseColorUse(int flag, int slot);
int G_D3D_SetDiffuseAlphaUse(int flag, int slot);
int G_D3D_SetCullMode(int flag, int slot);
int G_D3D_SetAmbientLight(DWORD colour, int slot);
int G_D3D_SetNormalizeNormals(int flag, int slot);
// Lights and the material go to the device as given; -1 when it refuses them.
int G_D3D_SetLight(int index, const D3DLIGHT7* light, int slot);
int G_D3D_EnableLight(int index, int flag, int slot);
int G_D3D_SetMaterial(const D3DMATERIAL7* material, int slot);
// The transforms are kept by the device and act on nothing drawn here:
// the batch is not drawn first, and the result is 0 whenever the slot is up
// and a matrix is given.
int G_D3D_DeviceSetWorldTransform(const float* matrix, int slot);
int G_D3D_DeviceSetViewTransform(const float* matrix, int slot);
int G_D3D_DeviceSetProjectionTransform(const float* matrix, int slot);
int G_D3D_ApplyBlendState(int slot);
int G_D3D_ApplyFixedDeviceStates(int slot);
void G_D3D_ReapplyAllStates(int slot);
int G_D3D_CopyDrawState(int dst, int src);
// The stage set-ups (24 entries of four records) and the untextured one.
extern const TextureStageRecord TextureStageTable[24][4];
extern const TextureStageRecord UntexturedStageEntry[4];
extern const int BlendFactorTable[7][2];

// Vertex batching, scenes and render targets.
int G_D3D_FlushVertexBatch(int slot);
int G_D3D_FlushCurrentVertexBatch();
void* G_D3D_ReserveVertices(int slot, int count);
int G_D3D_SetTexture(DirectDrawSurface* texture, int slot);
int G_D3D_BeginDeviceScene(int slot);
int G_D3D_EndDeviceScene(int slot);
int G_D3D_SetRenderTarget(DirectDrawSurface* surface, int slot);
int G_D3D_SetViewport(const D3DVIEWPORT7* viewport, int slot);
Direct3DDevice* G_D3D_GetDevice(int slot);
Direct3DDevice* G_D3D_GetCurrentDevice();
int G_D3D_DrawIndexedStripMesh(const VertexTLTex* vertices, int columns, int rows, int slot);

// The draw screen and 3D draw settings.
int G_D3D_SetDrawScreen(int screen);
// The mask's store as render target while the mask is on (off: the draw
// screen's own target again); the viewport follows. -1 while Direct3D is down.
int G_D3D_SetMaskScreenTarget(int on);
int G_D3D_SetViewportFromRect(const RECT* rect);
int G_D3D_SetBlendTexture(DirectDrawSurface* texture, int param, int range);
int G_D3D_UpdateDrawColor(int mode, int param);
int G_D3D_RefreshDrawColor();
int G_D3D_SetDrawFilterMode(int mode);
int G_D3D_SetWorldTransform(const float* matrix);
int G_D3D_SetViewTransform(const float* matrix);
int G_D3D_SetProjectionTransform(const float* matrix);
int G_D3D_EndScene();

// How often the DirectDraw side asked for the batch to be drawn and for the
// scene to end (whether or not the layer was up), for tests.
struct D3DCallCounts {
    long flushes;
    long endScenes;
};
const D3DCallCounts& G_D3D_CallCounts();
