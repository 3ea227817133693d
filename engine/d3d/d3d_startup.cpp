// Start-up and end of the Direct3D layer, the device slots, the texture and
// depth formats, and the release and re-acquisition around a device loss.
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/soft/render_state.h"

// Brings Direct3D up on top of DirectDraw, keeps the device slots and the texture format table,
// and takes the layer through a device loss. Initialization runs in a fixed order, since each step
// reads what the one before left in gD3D: object, device description, depth format, device,
// texture formats. For a loss, the COM objects are released while the slots keep their cached
// states; reacquiring creates a new object and device and replays that cache. Direct3DReady stays
// 1 across the loss, so it, and not the object pointer, tells whether the layer was started.
Direct3DState gD3D;
// InUse and Device are separate facts. A slot with InUse set and a null Device has lost its device
// but still owns the cached states from which G_D3D_RestoreDevice rebuilds it.
Device3DSlot gD3DSlots[kDeviceSlots];

namespace {

// Says nothing about Device, which may be null after a loss; callers that need the device test it
// themselves.
bool SlotOk(int slot)
{
    return slot >= 0 && slot < kDeviceSlots && gD3DSlots[slot].InUse != 0;
}

// The pointer is cleared because the other functions read null as "no object held".
void ReleaseObject()
{
    if (gD3D.Direct3DObject != nullptr) gD3D.Direct3DObject->Release();
    gD3D.Direct3DObject = nullptr;
}

// DDPF_ALPHA marks alpha-only surfaces. Colour formats with an alpha channel carry
// DDPF_ALPHAPIXELS instead and so are not skipped here. A nonzero FourCC means a compressed or
// otherwise coded format.
bool Skipped(const DDPIXELFORMAT* f)
{
    return (f->dwFlags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV | DDPF_ALPHA)) != 0 || f->dwFourCC != 0;
}

// Entry of the table for the eight creation-flag bytes.
int FormatIndex(BYTE alphaChannel, BYTE alphaTest, bool is16, BYTE renderTarget)
{
    // A render target outranks the other flags, and its alpha variant has no separate 16-bit
    // entry: alphaTest 1 with is16 true still gives TEXFMT_TARGETALPHA.
    if (renderTarget != 0) {
        if (alphaChannel == 1 || alphaTest == 1) return TEXFMT_TARGETALPHA;
        return is16 ? TEXFMT_TARGET16 : TEXFMT_TARGET32;
    }
    // Alpha channel is asked before alpha test, so with both flags set and is16 true the result is
    // TEXFMT_ALPHA16.
    if (alphaChannel != 0) return is16 ? TEXFMT_ALPHA16 : TEXFMT_ALPHA32;
    if (alphaTest != 0) return is16 ? TEXFMT_ALPHATEST16 : TEXFMT_ALPHATEST32;
    return is16 ? TEXFMT_PLAIN16 : TEXFMT_PLAIN32;
}

// Writes the vertex fields that hold the same value in the whole array. An rhw of 1 makes x and y
// plain screen coordinates with no perspective. Has to run before InitialCache, which copies
// ArrayStart[1].
void FillVertexArrays(Device3DSlot& s)
{
    for (VertexTL& v : s.Vertices0) {
        v.z = 0.0f;
        v.rhw = 1.0f;
    }
    for (VertexTLTex& v : s.Vertices1) {
        v.z = 0.0f;
        v.rhw = 1.0f;
    }
    for (VertexTLTex2& v : s.Vertices2) {
        v.z = 0.0f;
        v.rhw = 1.0f;
        // The two-texture stage entries multiply alpha by D3DTA_SPECULAR in some stages; white
        // specular makes that a multiplication by 1, so the alpha passes through.
        v.specular = 0xFFFFFFFFu;
    }
    // The index is the slot's VertexKind: 0 for untextured, 1 for one texture, 2 for a texture
    // drawn with a blend graph.
    s.ArrayStart[0] = s.Vertices0;
    s.ArrayStart[1] = s.Vertices1;
    s.ArrayStart[2] = s.Vertices2;
}

// Sets the cache to the states G_D3D_CreateDevice has just sent (clamp, point filter, flat
// shading, no lighting) and to defaults for the rest, which the following G_D3D_ReapplyAllStates
// sends.
void InitialCache(Device3DSlot& s, DirectDrawSurface* target)
{
    std::memset(s.RenderStates, 0, sizeof s.RenderStates);
    s.StageCount = 0;
    for (TextureStageRecord& r : s.Stages) {
        r = TextureStageRecord{0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
    }
    s.ZEnable = 1;
    s.ZWriteEnable = 1;
    s.DiffuseColorUse = 0;
    s.DiffuseAlphaUse = 0;
    s.BlendMode = 0;
    s.BlendRatio = -1;
    s.BorderRange = 0;
    s.AlphaChannel = 0;
    s.AlphaTest = 0;
    s.BlendDirty = 1;
    s.TextureDirty = 0;
    s.DropFlag = 0;
    s.AddressMode = D3DTADDRESS_CLAMP;
    s.Perspective = 0;
    s.Lighting = 0;
    s.Filter = 0;
    // Kept because G_D3D_RestoreDevice creates the replacement device on this surface.
    s.DefaultTarget = target;
    s.CurrentTarget = nullptr;
    s.SceneOpen = 0;
    s.Texture = nullptr;
    s.BlendTexture = nullptr;
    s.ShadeMode = D3DSHADE_FLAT;
    s.Queued = 0;
    s.VertexKind = 1;
    s.WritePosition = s.ArrayStart[1];
    s.PrimitiveType = D3DPT_TRIANGLELIST;
    s.ColorKey = 0;
    // Claims the slot. This happens after the device exists, so a failed creation leaves the slot
    // free, and before G_D3D_ReapplyAllStates, which ignores a slot not in use.
    s.InUse = 1;
}

// Runs after the empty table entries were filled by copying, so the log shows the formats in
// effect, substitutes included.
void LogTextureFormats()
{
    const TextureFormat* t = gD3D.TextureFormats;
    LogIndent();
    LogFmtAdd("テクスチャ最大幅:%u 最小幅:%u ", static_cast<unsigned>(gD3D.MaxTextureSize),
              static_cast<unsigned>(gD3D.MinTextureSize));
    const DWORD caps = gD3D.DeviceDesc.dpcTriCaps.dwTextureCaps;
    LogFmtAdd("描画制限: D_D3DPTEXTURECAPS_POW2 = %d  D_D3DPTEXTURECAPS_SQUAREONLY = %d ",
              (caps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0, (caps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0);
    LogFmtAdd("テクスチャピクセルフォーマット");
    LogFmtAdd("\t通常グラフィック用");
    for (int i = 0; i < 2; ++i) {
        const ColorFormat& c = t[i].Color;
        LogFmtAdd("\t\t BIT:%u  RED:%u  GREEN:%u  BLUE:%u ", unsigned{c.ColorBitDepth}, unsigned{c.RW}, unsigned{c.GW},
                  unsigned{c.BW});
        LogFmtAdd("\t\t RED:%06x GREEN:%06x BLUE:%06x ", unsigned{c.RM}, unsigned{c.GM}, unsigned{c.BM});
    }
    LogFmtAdd("\tアルファチャンネル付きグラフィック用");
    for (int i = 2; i < 4; ++i) {
        const ColorFormat& c = t[i].Color;
        LogFmtAdd("\t\t BIT:%u  ALPHA:%u  RED:%u  GREEN:%u  BLUE:%u ", unsigned{c.ColorBitDepth}, unsigned{c.AW},
                  unsigned{c.RW}, unsigned{c.GW}, unsigned{c.BW});
        LogFmtAdd("\t\t ALPHA:%08x RED:%08x GREEN:%08x BLUE:%08x ", unsigned{c.AM}, unsigned{c.RM}, unsigned{c.GM},
                  unsigned{c.BM});
    }
    LogUnindent();
}

}  // namespace

// False between a device loss and a successful restore, even though the layer counts as started
// then.
int G_D3D_IsUsable()
{
    return gD3D.Direct3DObject != nullptr && SlotOk(gD3D.CurrentSlot) && gD3DSlots[gD3D.CurrentSlot].Device != nullptr;
}

// Picks the hardware device. A plain HAL device is stored but the enumeration goes on, so a TnL
// HAL device found later overwrites it; a TnL device ends the search at once. Either must be able
// to render at the screen's colour depth.
HRESULT G_D3D_EnumDevicesCallback(char* /*description*/, char* /*name*/, D3DDEVICEDESC7* desc, void* context)
{
    const bool tnl = desc->deviceGUID == IID_IDirect3DTnLHalDevice;
    if (!tnl && !(desc->deviceGUID == IID_IDirect3DHALDevice)) return D3DENUMRET_OK;
    int bits = GetDrawColorBits();
    // With no depth known the test runs as for 16 bits. A depth other than 16 or 32 accepts no
    // device at all.
    if (bits == 0) bits = 16;
    const bool accepted = (bits == 16 && (desc->dwDeviceRenderBitDepth & DDBD_16) != 0) ||
                          (bits == 32 && (desc->dwDeviceRenderBitDepth & DDBD_32) != 0);
    if (!accepted) return D3DENUMRET_OK;
    *static_cast<int*>(context) = 1;
    gD3D.DeviceDesc = *desc;
    return tnl ? D3DENUMRET_CANCEL : D3DENUMRET_OK;
}

// Takes the first 16-bit depth format and stops.
HRESULT G_D3D_EnumZBufferFormatsCallback(DDPIXELFORMAT* format, void* context)
{
    if (format == nullptr) return D3DENUMRET_CANCEL;
    if (Skipped(format)) return D3DENUMRET_OK;
    // Comparing the flags for equality also rejects formats that combine depth with stencil.
    // dwRGBBitCount shares its storage with the depth bit count in DDPIXELFORMAT.
    if (format->dwFlags == DDPF_ZBUFFER && format->dwRGBBitCount == 16) {
        gD3D.ZBufferPixelFormat = *format;
        *static_cast<int*>(context) = 1;
        return D3DENUMRET_CANCEL;
    }
    return D3DENUMRET_OK;
}

// Sorts each offered format into the table by its alpha mask, or by its bit depth when it has no
// alpha.
HRESULT G_D3D_EnumTextureFormatsCallback(DDPIXELFORMAT* format, void* context)
{
    if (format == nullptr || Skipped(format)) return D3DENUMRET_OK;
    TextureFormat entry{};
    entry.PixelFormat = *format;
    ColorFormatFromPixelFormat(format, &entry.Color);
    TextureFormat* t = gD3D.TextureFormats;
    if (entry.Color.AW != 0) {
        // The mask tells the layouts apart: 0xF000 is four bits of alpha, 0x8000 a single bit,
        // which suits alpha testing. The 32-bit format with eight bits of alpha serves both uses.
        switch (entry.Color.AM) {
        case 0xF000: t[TEXFMT_ALPHA16] = entry; break;
        case 0xFF000000u: t[TEXFMT_ALPHA32] = t[TEXFMT_ALPHATEST32] = entry; break;
        case 0x8000: t[TEXFMT_ALPHATEST16] = entry; break;
        default: break;
        }
        return D3DENUMRET_OK;
    }
    const ColorFormat* screen = GetScreenColorFormat();
    const bool same = screen != nullptr && IsSamePixelFormat(format, screen) != 0;
    if (entry.Color.ColorBitDepth == 16) {
        // The first format fills the entry and a later one replaces it if it matches the screen.
        // On a 565 screen, 555 followed by 565 ends with 565; with no match the first one stays.
        if (t[TEXFMT_PLAIN16].Color.ColorBitDepth == 0 || same) {
            // Only this case reports success, so initialization requires an opaque 16-bit texture
            // format.
            t[TEXFMT_PLAIN16] = entry;
            *static_cast<int*>(context) = 1;
        }
    } else if (entry.Color.ColorBitDepth == 32) {
        if (t[TEXFMT_PLAIN32].Color.ColorBitDepth == 0 || same) t[TEXFMT_PLAIN32] = entry;
    }
    return D3DENUMRET_OK;
}

// Returns 0 on success and -1 on failure or when an object is already held. Each failure path
// undoes what was built so far.
int G_D3D_Initialize()
{
    if (gD3D.Direct3DObject != nullptr) return -1;
    LogAdd("Direct3D 関連の初期化を行います\n");
    std::memset(&gD3D, 0, sizeof gD3D);
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    DirectDraw* dd = GetDirectDrawObject();
    if (dd == nullptr || Direct3DFromDirectDraw(dd, &gD3D.Direct3DObject) != D3D_OK) {
        gD3D.Direct3DObject = nullptr;
        LogAdd("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");

    int found = 0;
    // The enumeration can succeed without the callback accepting a device, hence the second test.
    if (gD3D.Direct3DObject->EnumDevices(G_D3D_EnumDevicesCallback, &found) != D3D_OK || found == 0) {
        LogAdd("現在の画面モードで使用できる描画デバイスが見つかりませんでした\n");
        ReleaseObject();
        return -1;
    }
    found = 0;
    if (gD3D.Direct3DObject->EnumZBufferFormats(IID_IDirect3DHALDevice, G_D3D_EnumZBufferFormatsCallback, &found) !=
            D3D_OK ||
        found == 0) {
        LogAdd("使用可能なＺバッファが見つかりませんでした\n");
        G_D3D_DeleteAllDevices();
        ReleaseObject();
        return -1;
    }
    // The slot becomes current only once it exists.
    const int slot = G_D3D_CreateDevice(GetBackSurface());
    if (slot == -1) {
        ReleaseObject();
        return -1;
    }
    gD3D.CurrentSlot = slot;
    Direct3DDevice* device = gD3DSlots[slot].Device;
    HRESULT address = D3D_OK;
    // Counts down so that the result left in address is that of stage 0; the results of stages 3
    // to 1 are overwritten.
    for (int stage = 3; stage >= 0; --stage) {
        address = device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    }
    if (address != D3D_OK) {
        // Devices go before the object: Direct3DReady is still 0 here, and G_D3D_DeleteDevice
        // refuses to work once the object is null as well.
        G_D3D_DeleteAllDevices();
        ReleaseObject();
        return -1;
    }
    std::memset(gD3D.TextureFormats, 0, sizeof gD3D.TextureFormats);
    found = 0;
    if (device->EnumTextureFormats(G_D3D_EnumTextureFormatsCallback, &found) != D3D_OK || found == 0) {
        LogAdd("使用可能なテクスチャフォーマットが見つかりませんでした\n");
        G_D3D_DeleteAllDevices();
        ReleaseObject();
        return -1;
    }
    TextureFormat* t = gD3D.TextureFormats;
    // Pairs of target and source for entries the device did not fill. The order matters, as later
    // pairs read earlier results: if entries 1 and 7 are empty, 1 first takes entry 0 and 7 then
    // takes it from 1.
    static const int kCopies[][2] = {{1, 0}, {3, 2}, {4, 2}, {5, 3}, {6, 0}, {7, 1}, {8, 3}};
    for (const auto& c : kCopies) {
        if (t[c[0]].Color.ColorBitDepth == 0) t[c[0]] = t[c[1]];
    }
    gD3D.EndSceneEveryDraw = 1;
    G_D3D_RefreshDrawColor();
    const D3DDEVICEDESC7& d = gD3D.DeviceDesc;
    // The smaller of width and height is used for both limits, so a device with a maximum of 2048
    // by 1024 gets 1024. Limits reported as 0 become 256 and 32.
    DWORD minSize = d.dwMinTextureWidth < d.dwMinTextureHeight ? d.dwMinTextureWidth : d.dwMinTextureHeight;
    DWORD maxSize = d.dwMaxTextureWidth < d.dwMaxTextureHeight ? d.dwMaxTextureWidth : d.dwMaxTextureHeight;
    if (maxSize == 0) maxSize = 256;
    if (minSize == 0) minSize = 32;
    gD3D.MinTextureSize = static_cast<int>(minSize);
    gD3D.MaxTextureSize = static_cast<int>(maxSize);
    gD3D.PlainCaptureMethod = -1;
    gD3D.AlphaCaptureMethod = -1;
    gD3D.D3DDrawDisabled = 0;
    LogTextureFormats();
    LogAdd("Direct3D 関連の初期化は正常に終了しました\n");
    // Set last, so that an initialization that failed halfway never counts as started.
    gD3D.Direct3DReady = 1;
    return 0;
}

// Textures are unbound and deleted before the devices, and the devices before the object.
// Direct3DReady is cleared at the end because G_D3D_DeleteDevice needs it to accept slots whose
// object is already gone.
int G_D3D_Terminate()
{
    // A layer released by a device loss still holds its slots: it is ended too.
    if (gD3D.Direct3DObject == nullptr && gD3D.Direct3DReady == 0) return -1;
    LogAdd("Direct3D 関連の終了処理を行います\n");
    G_D3D_EndScene();
    gD3D.EndSceneEveryDraw = 0;
    G_D3D_SetTexture(nullptr, gD3D.CurrentSlot);
    DeleteAllSurface3DData();
    G_D3D_DeleteAllDevices();
    ReleaseObject();
    LogAdd("Direct3D 関連の終了処理は正常に終了しました\n");
    gD3D.Direct3DReady = 0;
    return 0;
}

// Creates a device on the target in the lowest free slot and returns the slot number. Returns -1
// without an object, a free slot or a target, or when creation fails; the slot then stays free.
int G_D3D_CreateDevice(DirectDrawSurface* target)
{
    if (gD3D.Direct3DObject == nullptr) return -1;
    int slot = 0;
    while (slot < kDeviceSlots && gD3DSlots[slot].InUse != 0) ++slot;
    if (slot == kDeviceSlots) return -1;
    Device3DSlot& s = gD3DSlots[slot];
    std::memset(&s, 0, sizeof s);
    LogAdd("３Ｄデバイスを作成します... ");
    if (target == nullptr ||
        gD3D.Direct3DObject->CreateDevice(gD3D.DeviceDesc.deviceGUID, target, &s.Device) != D3D_OK) {
        s.Device = nullptr;
        LogAdd("３Ｄデバイスの作成に失敗しました\n");
        return -1;
    }
    FillVertexArrays(s);
    Direct3DDevice* d = s.Device;
    for (DWORD stage = 0; stage < 4; ++stage) d->SetTextureStageState(stage, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    for (DWORD stage = 0; stage < 4; ++stage) {
        d->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTFG_POINT);
        d->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTFN_POINT);
    }
    d->SetRenderState(D3DRENDERSTATE_COLORKEYBLENDENABLE, 0);
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
    d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
    d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
    InitialCache(s, target);
    G_D3D_ReapplyAllStates(slot);
    LogAdd("３Ｄデバイスの作成に成功しました\n");
    return slot;
}

// Unlike G_D3D_ReleaseDevice, this gives up the slot: zeroing it clears InUse and the cached
// states, so it cannot be restored.
int G_D3D_DeleteDevice(int slot)
{
    if ((gD3D.Direct3DObject == nullptr && gD3D.Direct3DReady == 0) || !SlotOk(slot)) return -1;
    Device3DSlot& s = gD3DSlots[slot];
    if (s.Device != nullptr) s.Device->Release();
    std::memset(&s, 0, sizeof s);
    LogAdd("３Ｄデバイスの削除は正常に終了しました\n");
    return 0;
}

int G_D3D_DeleteAllDevices()
{
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        if (gD3DSlots[slot].InUse != 0) G_D3D_DeleteDevice(slot);
    }
    return 0;
}

// First half of the device-loss handling: the current slot's device goes first, then the object.
// Direct3DReady is left at 1 so that G_D3D_ReacquireObject knows there is something to bring back.
int G_D3D_ReleaseObject()
{
    if (gD3D.Direct3DReady == 0) return -1;
    G_D3D_ReleaseDevice(gD3D.CurrentSlot);
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します\n");
    if (gD3D.Direct3DObject != nullptr) {
        ReleaseObject();
        LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました\n");
    } else {
        LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています\n");
    }
    return 0;
}

// Drops the device and the surfaces' Direct3D objects but keeps InUse and the state cache. An
// already released device counts as success.
int G_D3D_ReleaseDevice(int slot)
{
    if (gD3D.Direct3DObject == nullptr || !SlotOk(slot)) return -1;
    Device3DSlot& s = gD3DSlots[slot];
    if (s.Device == nullptr) return 0;
    G_D3D_EndDeviceScene(slot);
    // Pieces may have gaps, so null entries are skipped. The surface objects are released while
    // the device still exists.
    for (int i = 0; i < gD3D.PieceAreaEnd && i < 65536; ++i) {
        if (gD3D.Pieces[i] != nullptr) ReleaseSurface3DObjects(gD3D.Pieces[i]);
    }
    s.Device->Release();
    s.Device = nullptr;
    LogAdd("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました\n");
    return 0;
}

// Second half of the device-loss handling. Returns 0 when the layer was never started, since
// nothing needs to be brought back.
int G_D3D_ReacquireObject()
{
    if (gD3D.Direct3DReady == 0) return 0;
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
    if (gD3D.Direct3DObject != nullptr) {
        LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn");
        // A device whose restore failed earlier is tried again.
        if (SlotOk(gD3D.CurrentSlot) && gD3DSlots[gD3D.CurrentSlot].Device == nullptr) {
            return G_D3D_RestoreDevice(gD3D.CurrentSlot);
        }
        return 0;
    }
    DirectDraw* dd = GetDirectDrawObject();
    if (dd == nullptr || Direct3DFromDirectDraw(dd, &gD3D.Direct3DObject) != D3D_OK) {
        gD3D.Direct3DObject = nullptr;
        LogAdd("Direct3Dオブジェクトの作成に失敗しました\n");
        return -1;
    }
    LogAdd("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\n");
    if (!SlotOk(gD3D.CurrentSlot)) return -1;
    Device3DSlot& s = gD3DSlots[gD3D.CurrentSlot];
    // Both targets are fetched anew before the restore, because G_D3D_RestoreDevice creates the
    // device on DefaultTarget and then switches to CurrentTarget if it differs.
    s.DefaultTarget = GetPrimarySurface();
    s.CurrentTarget = GetDrawTargetSurface();
    return G_D3D_RestoreDevice(gD3D.CurrentSlot);
}

// Creates a new device for a slot that kept its cache and sends the cached states to it. Does
// nothing and returns 0 if the slot still has a device.
int G_D3D_RestoreDevice(int slot)
{
    if (gD3D.Direct3DObject == nullptr || !SlotOk(slot)) return -1;
    Device3DSlot& s = gD3DSlots[slot];
    if (s.Device != nullptr) return 0;
    LogAdd("３Ｄデバイスを作成します... ");
    if (s.DefaultTarget == nullptr ||
        gD3D.Direct3DObject->CreateDevice(gD3D.DeviceDesc.deviceGUID, s.DefaultTarget, &s.Device) != D3D_OK) {
        s.Device = nullptr;
        LogAdd("３Ｄデバイスの作成に失敗しました\n");
        return -1;
    }
    s.Device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
    LogAdd("３Ｄデバイスの作成に成功しました\n");
    // The new device knows none of the cached values. Without this flag the setters would find the
    // cache equal to the request and send nothing.
    s.ReapplyFlag = 1;
    if (s.CurrentTarget != s.DefaultTarget) G_D3D_SetRenderTarget(s.CurrentTarget, slot);
    // The old binding and unsent vertices are dropped; the write position returns to the start of
    // the array for the current vertex kind.
    s.Texture = nullptr;
    s.Queued = 0;
    s.WritePosition = s.ArrayStart[s.VertexKind];
    G_D3D_SetBlendMode(s.BlendMode, s.AlphaTest, s.AlphaChannel, slot);
    G_D3D_ApplyBlendState(slot);
    G_D3D_SetCullMode(0, slot);
    G_D3D_SetTextureFilter(s.Filter, slot);
    G_D3D_SetColorKeyEnable(0, slot);
    G_D3D_SetViewportFromRect(&CurrentPaintState.DrawArea);
    G_D3D_ReapplyAllStates(slot);
    int met = 0;
    // Stops once PieceCount live entries were met: with three pieces at 0, 5 and 9 the scan ends
    // after 9 instead of running through the whole table.
    for (int i = 0; i < 65536 && met < gD3D.PieceCount; ++i) {
        if (gD3D.Pieces[i] == nullptr) continue;
        ++met;
        RestoreSurface3DObjects(gD3D.Pieces[i]);
    }
    s.ReapplyFlag = 0;
    return 0;
}

const ColorFormat* G_D3D_GetTextureFormat(BYTE alphaChannel, BYTE alphaTest, int bits32, BYTE renderTarget)
{
    return &gD3D.TextureFormats[FormatIndex(alphaChannel, alphaTest, bits32 == 0, renderTarget)].Color;
}

int G_D3D_GetTextureFormatIndex(const BYTE* flags)
{
    // Any depth byte other than 16 selects the 32-bit entries. Flags with byte 4 set to 1, byte 5
    // to 16 and bytes 1 and 2 zero give TEXFMT_ALPHATEST16.
    return FormatIndex(flags[1], flags[4], flags[5] == 16, flags[2]);
}

const ColorFormat* G_D3D_LookupTextureFormat(const BYTE* flags)
{
    return &gD3D.TextureFormats[G_D3D_GetTextureFormatIndex(flags)].Color;
}

// The index is used unchecked and must be one of the TEXFMT values. The pointer leads into gD3D
// itself, so its contents change with the next initialization.
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index)
{
    return &gD3D.TextureFormats[index].PixelFormat;
}

const ColorFormat* G_D3D_GetTextureColorFormat(int index)
{
    return &gD3D.TextureFormats[index].Color;
}

const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat()
{
    return &gD3D.ZBufferPixelFormat;
}
