// The Direct3D object and its devices (see d3d.h): enumeration from the
// capability table, the state store with its defaults, the recorder, and
// drawing through the rasteriser.
#include "platform/d3d/d3d.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d/raster.h"
#include "platform/host/host.h"

// Provides a Direct3D 7 style object and device that draw in software. Direct3DFromDirectDraw
// makes the object with its own copy of the capability table, and CreateDevice binds a device to a
// target surface. The device's setters mostly just store values; each draw call gathers the stored
// state in Prepare, and Assemble then decodes the vertices and hands points, lines and triangles
// to the rasteriser. Drawing belongs between BeginScene and EndScene, but a draw outside them
// still happens and is counted. One process-wide Recorder holds the call log, the live counts and
// the capability override.
const GUID IID_IDirect3D7 = {0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
const GUID IID_IDirect3DHALDevice = {0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
const GUID IID_IDirect3DTnLHalDevice = {0xF5049E78, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
const GUID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

namespace {

// The on flag gates only the text lines; the scene and live counts keep running while recording is
// off. A null caps means that new Direct3D objects take the default capabilities.
struct Recorder {
    bool on = false;
    std::vector<std::string> lines;
    int sceneViolations = 0;
    int liveDevices = 0;
    int liveObjects = 0;
    std::unique_ptr<D3DCapabilities> caps;
};

Recorder& Rec()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static Recorder* const r = new Recorder();
    return *r;
}

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...)
{
    // Returns before any formatting, so calls cost little while recording is off.
    if (!Rec().on) return;
    char line[256];
    va_list args;
    va_start(args, format);
    // Bounded by the buffer: a longer line is cut to 255 characters and its terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Rec().lines.emplace_back(line);
}

// Builds an RGB format whose alpha flag follows from the mask: a of 0x8000 sets DDPF_ALPHAPIXELS,
// a of 0 leaves it out. ImageOf and SetTexture read the alpha mask only when that flag is set, so
// the two must agree.
DDPIXELFORMAT Rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a)
{
    return DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0u), 0, bits, r, g, b, a};
}

// Describes a surface to the rasteriser without copying it: the image points at the surface's own
// pixels, so drawing into it changes the surface, and it must not outlive that memory. A null
// surface or one without memory gives a default image.
raster::Image ImageOf(DirectDrawSurface* s)
{
    raster::Image img;
    if (s == nullptr || s->memory_ == nullptr) return img;
    img.pixels = s->Pixels();
    img.pitch = s->memory_->pitch;
    img.width = s->width_;
    img.height = s->height_;
    const DDPIXELFORMAT& f = s->format_;
    img.layout = raster::LayoutOf(f.dwRGBBitCount, f.dwRBitMask, f.dwGBitMask, f.dwBBitMask,
                                  (f.dwFlags & DDPF_ALPHAPIXELS) != 0 ? f.dwRGBAlphaBitMask : 0);
    return img;
}

}  // namespace

D3DCapabilities D3DDefaultCapabilities()
{
    D3DCapabilities caps;
    D3DDeviceEntry hal;
    hal.description = "Software rasteriser (hardware class)";
    hal.name = "Telva 3D device";
    std::memset(&hal.desc, 0, sizeof hal.desc);
    hal.desc.dwDeviceRenderBitDepth = DDBD_16 | DDBD_32;
    hal.desc.dwDeviceZBufferBitDepth = DDBD_16;
    hal.desc.dwMinTextureWidth = 1;
    hal.desc.dwMinTextureHeight = 1;
    hal.desc.dwMaxTextureWidth = 2048;
    hal.desc.dwMaxTextureHeight = 2048;
    hal.desc.dpcTriCaps.dwSize = sizeof(D3DPRIMCAPS);
    hal.desc.dpcLineCaps.dwSize = sizeof(D3DPRIMCAPS);
    // Both limits come from kD3DStages, which also bounds the stage checks in the device, so an
    // advertised stage is one the setters accept.
    hal.desc.wMaxTextureBlendStages = kD3DStages;
    hal.desc.wMaxSimultaneousTextures = kD3DStages;
    hal.desc.deviceGUID = IID_IDirect3DHALDevice;
    caps.devices.push_back(hal);

    caps.depthFormats.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER | DDPF_STENCILBUFFER, 0, 32,
                                              0xFFFFFF00u, 0xFF, 0, 0});
    caps.depthFormats.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, 16, 0xFFFF, 0, 0, 0});
    caps.depthFormats.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, 32, 0xFFFFFFFFu, 0, 0, 0});

    // EnumTextureFormats reports the formats in this order, so a caller that cancels at its first
    // match gets the earlier entry; reordering the list can change which format it picks.
    auto& t = caps.textureFormats;
    t.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0});
    t.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ALPHA, 0, 8, 0, 0, 0, 0xFF});
    t.push_back(Rgb(16, 0x7C00, 0x03E0, 0x001F, 0));
    t.push_back(Rgb(16, 0xF800, 0x07E0, 0x001F, 0));
    t.push_back(Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000));
    t.push_back(Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000));
    t.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_FOURCC, 0x31545844u /* "DXT1" */, 0, 0, 0, 0, 0});
    t.push_back(DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_BUMPDUDV, 0, 16, 0xFF, 0xFF00, 0, 0});
    t.push_back(Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0));
    t.push_back(Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u));
    return caps;
}

// Keeps a copy of the given table, or goes back to the defaults on null. Direct3D objects that
// exist already are not affected, because each took its own copy when it was made.
void D3DSetCapabilities(const D3DCapabilities* caps)
{
    Rec().caps = caps != nullptr ? std::make_unique<D3DCapabilities>(*caps) : nullptr;
}

void D3DRecordStart()
{
    Rec().on = true;
    // Drops lines left over from an earlier recording that were not taken.
    Rec().lines.clear();
}

// Keeps the recorded lines, so they can still be taken after the stop.
void D3DRecordStop()
{
    Rec().on = false;
}

std::vector<std::string> D3DRecordTake()
{
    std::vector<std::string> out;
    // The swap empties the log as it hands it over, so a second take gives only lines recorded
    // since. Recording itself stays on or off as it was.
    out.swap(Rec().lines);
    return out;
}

// Reads and resets in one call, so each result covers the draws outside a scene since the previous
// call.
int D3DTakeSceneViolations()
{
    const int n = Rec().sceneViolations;
    Rec().sceneViolations = 0;
    return n;
}

int D3DLiveDevices() { return Rec().liveDevices; }
int D3DLiveObjects() { return Rec().liveObjects; }

// The Direct3D object.

HRESULT Direct3DFromDirectDraw(DirectDraw* ddraw, Direct3D** out)
{
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // The refusals from here on come after *out is cleared and before anything is allocated, so a
    // failed call leaves a null result and no reference to give back.
    if (ddraw == nullptr || !ddraw->initialized_) return DDERR_INVALIDOBJECT;
    if (HostFaultPoint("refuse Direct3D")) return DDERR_UNSUPPORTED;
    // TELVA_NO_3D=1 makes the display one without a 3D device, so that the
    // engine draws through DirectDraw and the software painters alone.
    if (const char* off = std::getenv("TELVA_NO_3D"); off != nullptr && off[0] == '1') return DDERR_UNSUPPORTED;
    *out = new Direct3D(ddraw, Rec().caps != nullptr ? *Rec().caps : D3DDefaultCapabilities());
    Record("QueryInterface(IDirect3D7)");
    return D3D_OK;
}

Direct3D::Direct3D(DirectDraw* ddraw, D3DCapabilities caps) : ddraw_(ddraw), caps_(std::move(caps))
{
    // Holds the DirectDraw object for as long as this object lives; the destructor gives the
    // reference back.
    ddraw_->AddRef();
    ++Rec().liveObjects;
}

Direct3D::~Direct3D()
{
    ddraw_->Release();
    --Rec().liveObjects;
}

ULONG Direct3D::AddRef() { return ++refs_; }

ULONG Direct3D::Release()
{
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Direct3D::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context)
{
    Record("EnumDevices");
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    if (HostFaultPoint("fail device enumeration")) return DDERR_GENERIC;
    // Each entry is copied, since the callback gets writable pointers to the strings and the
    // description; whatever it changes there does not reach caps_.
    for (D3DDeviceEntry e : caps_.devices) {
        if (callback(e.description.data(), e.name.data(), &e.desc, context) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
}

HRESULT Direct3D::EnumZBufferFormats(REFGUID device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context)
{
    Record("EnumZBufferFormats");
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    if (HostFaultPoint("fail depth enumeration")) return DDERR_GENERIC;
    bool known = false;
    for (const D3DDeviceEntry& e : caps_.devices) known = known || e.desc.deviceGUID == device;
    // The HAL device identifier is accepted even when the capability table has no such entry, so a
    // replaced table can still answer for its depth formats. Other identifiers must be listed.
    if (!known && !(device == IID_IDirect3DHALDevice)) return D3DERR_NOTFOUND;
    for (DDPIXELFORMAT f : caps_.depthFormats) {
        if (callback(&f, context) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(REFGUID device, DirectDrawSurface* target, Direct3DDevice** out)
{
    Record("CreateDevice");
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    const D3DDeviceEntry* entry = nullptr;
    // The loop does not stop at a match, so with duplicate identifiers the last entry decides.
    for (const D3DDeviceEntry& e : caps_.devices) {
        if (e.desc.deviceGUID == device) entry = &e;
    }
    if (entry == nullptr) return D3DERR_NOTFOUND;
    // The target must come from the same DirectDraw object that this Direct3D object was made
    // from.
    if (target == nullptr || target->device_ != ddraw_) return DDERR_INVALIDPARAMS;
    if (!target->Usable()) return DDERR_SURFACELOST;
    const DWORD bits = target->format_.dwRGBBitCount;
    // Maps the target's depth to its capability bit. A depth other than 16 or 32, such as 24,
    // gives 0 and is refused whatever the entry lists.
    const DWORD need = bits == 16 ? DDBD_16 : (bits == 32 ? DDBD_32 : 0);
    if (need == 0 || (entry->desc.dwDeviceRenderBitDepth & need) == 0) return DDERR_INVALIDPIXELFORMAT;
    if (HostFaultPoint("refuse 3D device")) return D3DERR_DEVICEREFUSED;
    *out = new Direct3DDevice(this, target);
    return D3D_OK;
}

// The device.

Direct3DDevice::Direct3DDevice(Direct3D* owner, DirectDrawSurface* target) : owner_(owner), target_(target)
{
    // The device keeps its owner and its target alive; the destructor releases both.
    owner_->AddRef();
    target_->AddRef();
    ++Rec().liveDevices;
    DWORD* rs = renderStates_;
    rs[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
    // Depth testing starts on when the target has any attached surface. This is looked at only
    // here, so a later SetRenderTarget does not change the state.
    rs[D3DRENDERSTATE_ZENABLE] = target->attached_.empty() ? 0 : 1;
    rs[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRENDERSTATE_ZWRITEENABLE] = 1;
    rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRENDERSTATE_LIGHTING] = 1;
    for (DWORD s = 0; s < kD3DStages; ++s) {
        DWORD* ts = stageStates_[s];
        // Only stage 0 works at the start: it multiplies the texture with the current colour, and
        // the later stages are off until the caller sets them.
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage s reads coordinate set s until told otherwise.
        ts[D3DTSS_TEXCOORDINDEX] = s;
        ts[D3DTSS_ADDRESS] = ts[D3DTSS_ADDRESSU] = ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = D3DTFG_POINT;
        ts[D3DTSS_MINFILTER] = D3DTFN_POINT;
        ts[D3DTSS_MIPFILTER] = 1;
    }
    // The viewport starts as the whole target with the full depth range from 0 to 1.
    viewport_ = D3DVIEWPORT7{0, 0, static_cast<DWORD>(target->width_), static_cast<DWORD>(target->height_), 0.0f, 1.0f};
}

// Gives up what the device holds: bound textures, then the target, then the owner. Releasing the
// owner may delete the Direct3D object, which in turn releases DirectDraw.
Direct3DDevice::~Direct3DDevice()
{
    for (DirectDrawSurface*& t : textures_) {
        if (t != nullptr) t->Release();
        t = nullptr;
    }
    target_->Release();
    owner_->Release();
    --Rec().liveDevices;
}

ULONG Direct3DDevice::AddRef() { return ++refs_; }

ULONG Direct3DDevice::Release()
{
    const ULONG left = --refs_;
    if (left == 0) {
        // Written before the delete, so the log shows the call that really ended the device, not
        // each Release.
        Record("Release(device)");
        delete this;
    }
    return left;
}

HRESULT Direct3DDevice::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context)
{
    Record("EnumTextureFormats");
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    if (HostFaultPoint("fail texture enumeration")) return DDERR_GENERIC;
    for (DDPIXELFORMAT f : owner_->caps_.textureFormats) {
        if (callback(&f, context) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK;
}

HRESULT Direct3DDevice::SetRenderState(DWORD state, DWORD value)
{
    // Recorded before the checks, so refused calls appear in the log as well.
    Record("SetRenderState(%u, %u)", state, value);
    if (state >= kD3DRenderStateCount) return DDERR_INVALIDPARAMS;
    if (HostFaultPoint("fail 3D state")) return DDERR_GENERIC;
    // The value is stored without a check of its meaning and takes effect at the next draw, when
    // Prepare reads it.
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetRenderState(DWORD state, DWORD* value)
{
    if (state >= kD3DRenderStateCount || value == nullptr) return DDERR_INVALIDPARAMS;
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT Direct3DDevice::SetTextureStageState(DWORD stage, DWORD type, DWORD value)
{
    Record("SetTextureStageState(%u, %u, %u)", stage, type, value);
    if (stage >= kD3DStages || type >= kD3DStageStateCount) return DDERR_INVALIDPARAMS;
    if (HostFaultPoint("fail 3D state")) return DDERR_GENERIC;
    stageStates_[stage][type] = value;
    // D3DTSS_ADDRESS is shorthand for both directions. Prepare reads only the U and V entries, so
    // without this copy the combined state would not affect drawing. A later change to U alone
    // leaves V and the combined entry as they were.
    if (type == D3DTSS_ADDRESS) stageStates_[stage][D3DTSS_ADDRESSU] = stageStates_[stage][D3DTSS_ADDRESSV] = value;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetTextureStageState(DWORD stage, DWORD type, DWORD* value)
{
    if (stage >= kD3DStages || type >= kD3DStageStateCount || value == nullptr) return DDERR_INVALIDPARAMS;
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT Direct3DDevice::SetTexture(DWORD stage, DirectDrawSurface* texture)
{
    Record("SetTexture(%u, %s)", stage, texture != nullptr ? "texture" : "null");
    if (stage >= kD3DStages) return DDERR_INVALIDPARAMS;
    if (texture != nullptr) {
        const DDPIXELFORMAT& f = texture->format_;
        // A texture must belong to the same DirectDraw object and have a pixel layout the
        // rasteriser knows. Refusing it here leaves the stage's earlier texture bound.
        if (texture->device_ != owner_->ddraw_ ||
            raster::LayoutOf(f.dwRGBBitCount, f.dwRBitMask, f.dwGBitMask, f.dwBBitMask,
                             (f.dwFlags & DDPF_ALPHAPIXELS) != 0 ? f.dwRGBAlphaBitMask : 0) == raster::PixelLayout::Unknown) {
            return DDERR_INVALIDPARAMS;
        }
        // The new reference is taken before the old one is dropped. Binding the same texture again
        // with a count of 1 thus goes to 2 and back to 1; the other order would reach 0 while the
        // texture is still in use.
        texture->AddRef();
    }
    if (textures_[stage] != nullptr) textures_[stage]->Release();
    textures_[stage] = texture;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetTexture(DWORD stage, DirectDrawSurface** texture)
{
    if (stage >= kD3DStages || texture == nullptr) return DDERR_INVALIDPARAMS;
    *texture = textures_[stage];
    // The caller gets a reference of its own and must release it. An empty stage still succeeds,
    // with a null texture.
    if (*texture != nullptr) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Direct3DDevice::SetRenderTarget(DirectDrawSurface* target, DWORD /*flags*/)
{
    Record("SetRenderTarget");
    if (target == nullptr || target->device_ != owner_->ddraw_) return DDERR_INVALIDPARAMS;
    const DWORD bits = target->format_.dwRGBBitCount;
    if (bits != 16 && bits != 32) return DDERR_INVALIDPIXELFORMAT;
    if (!target->Usable()) return DDERR_SURFACELOST;
    // Taken before the old target is released, so setting the current target again cannot drop its
    // last reference. The viewport is kept as it was; Prepare limits it to the new target's size.
    target->AddRef();
    target_->Release();
    target_ = target;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetRenderTarget(DirectDrawSurface** target)
{
    if (target == nullptr) return DDERR_INVALIDPARAMS;
    *target = target_;
    // The caller receives its own reference and must release it.
    target_->AddRef();
    return D3D_OK;
}

HRESULT Direct3DDevice::SetViewport(const D3DVIEWPORT7* vp)
{
    // Checked ahead of the record, which reads the structure's fields.
    if (vp == nullptr) return DDERR_INVALIDPARAMS;
    Record("SetViewport(%u, %u, %u, %u)", vp->dwX, vp->dwY, vp->dwWidth, vp->dwHeight);
    if (HostFaultPoint("fail viewport")) return DDERR_GENERIC;
    // Added in 64 bits so that the sum cannot wrap: an x of 0xFFFFFFFF with a width of 2 would
    // give 1 in 32 bits and pass the test below. A refused viewport leaves the old one in force.
    const unsigned long long right = static_cast<unsigned long long>(vp->dwX) + vp->dwWidth;
    const unsigned long long bottom = static_cast<unsigned long long>(vp->dwY) + vp->dwHeight;
    if (right > static_cast<unsigned long long>(target_->width_) ||
        bottom > static_cast<unsigned long long>(target_->height_)) {
        return DDERR_INVALIDPARAMS;
    }
    viewport_ = *vp;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetViewport(D3DVIEWPORT7* viewport)
{
    if (viewport == nullptr) return DDERR_INVALIDPARAMS;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Direct3DDevice::BeginScene()
{
    Record("BeginScene");
    // Scenes do not nest; a second start fails and the open scene stays open.
    if (inScene_) return DDERR_GENERIC;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Direct3DDevice::EndScene()
{
    Record("EndScene");
    if (!inScene_) return DDERR_GENERIC;
    inScene_ = false;
    // The scene's drawing on the visible surface shows now (or within the
    // refresh when one was shown in this refresh already).
    target_->ShowChangesInNewRefresh();
    return D3D_OK;
}

namespace {

// The colours of a vertex of the format fvf at p, behind its four position
// floats, and what a format without them gives.
void ReadVertexColours(DWORD fvf, const BYTE* p, DWORD* diffuse, DWORD* specular)
{
    // Diffuse comes before specular when both are present. Without them the vertex is opaque white
    // with no specular, so a modulate with the diffuse colour leaves a texture unchanged.
    p += 16;
    *diffuse = 0xFFFFFFFFu;
    *specular = 0;
    if (fvf & D3DFVF_DIFFUSE) {
        std::memcpy(diffuse, p, 4);
        p += 4;
    }
    if (fvf & D3DFVF_SPECULAR) std::memcpy(specular, p, 4);
}

// Reads the vertex formats the device takes into the rasteriser's vertices.
bool ReadVertex(DWORD fvf, const BYTE* p, raster::Vertex* v)
{
    float f[4];
    std::memcpy(f, p, sizeof f);
    // Only x and y of the four position floats go into the vertex; the third and fourth are not
    // passed on.
    v->x = f[0];
    v->y = f[1];
    ReadVertexColours(fvf, p, &v->diffuse, &v->specular);
    p += 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + ((fvf & D3DFVF_SPECULAR) ? 4 : 0);
    // Bits 8 to 11 of the format hold the number of coordinate sets. Sets the format lacks stay at
    // 0, 0 through the memset below.
    const DWORD sets = (fvf >> 8) & 0xF;
    std::memset(v->uv, 0, sizeof v->uv);
    for (DWORD i = 0; i < sets && i < 2; ++i) {
        std::memcpy(v->uv[i], p, 8);
        p += 8;
    }
    return true;
}

// Bytes from one vertex to the next, which must match the layout ReadVertex walks through.
// Position, diffuse and one coordinate set give 16 + 4 + 8 = 28; with both colours and two sets it
// is 16 + 4 + 4 + 16 = 40.
DWORD Stride(DWORD fvf)
{
    return 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + ((fvf & D3DFVF_SPECULAR) ? 4 : 0) + 8 * ((fvf >> 8) & 0xF);
}

// Accepts only already transformed positions with optional colours and up to two coordinate sets.
// An unknown flag is refused because its bytes would not be counted by Stride, and every later
// vertex would be read from the wrong place. The mask lets the whole count field through, so a
// count of 3 is caught by the last test.
bool FormatOk(DWORD fvf)
{
    const DWORD known = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0xF00;
    return (fvf & D3DFVF_XYZRHW) != 0 && (fvf & ~known) == 0 && ((fvf >> 8) & 0xF) <= 2;
}

}  // namespace

namespace {

// Everything one draw needs. The stages in state point at the entries of textures in this same
// struct, so it must stay where it is after Prepare has filled it; a copy would still point into
// the original.
struct Prepared {
    raster::Image target;
    raster::Image textures[kD3DStages];
    // A texture that is also the render target is read from a copy taken
    // before the draw: otherwise texels the draw has already written would
    // be read again further on.
    std::vector<BYTE> copies[kD3DStages];
    raster::State state;
};

// Translates the device's stored state into the rasteriser's terms. It runs once for each accepted
// draw call, so changes between two draws are picked up, and nothing is kept from one draw to the
// next.
void Prepare(Direct3DDevice& d, Prepared* p)
{
    p->target = ImageOf(d.target_);
    p->state = raster::DefaultState(p->target);
    raster::State& st = p->state;
    for (int s = 0; s < kD3DStages; ++s) {
        const DWORD* ts = d.stageStates_[s];
        const raster::Image* tex = nullptr;
        // A texture that has become unusable is treated like an empty stage: tex stays null and
        // the draw goes on.
        if (d.textures_[s] != nullptr && d.textures_[s]->Usable()) {
            raster::Image& t = p->textures[s];
            t = ImageOf(d.textures_[s]);
            // Compares the memory rather than the surface objects, so two surfaces that share one
            // memory also get the copy.
            if (d.textures_[s]->memory_ == d.target_->memory_ && t.pixels != nullptr && t.pitch > 0) {
                // Copies whole rows including their padding, so the pitch stays valid for the
                // copy: a pitch of 512 and a height of 128 take 65536 bytes.
                p->copies[s].assign(t.pixels,
                                    t.pixels + static_cast<std::size_t>(t.pitch) * static_cast<std::size_t>(t.height));
                t.pixels = p->copies[s].data();
            }
            tex = &t;
        }
        // Filled by position, so the order here must follow the fields of raster::Stage. The
        // minification and mip filters are stored by the device but not passed on.
        st.stages[s] = raster::Stage{ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2],
                                     ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2],
                                     ts[D3DTSS_TEXCOORDINDEX], ts[D3DTSS_ADDRESSU], ts[D3DTSS_ADDRESSV],
                                     ts[D3DTSS_MAGFILTER], tex};
    }
    const DWORD* rs = d.renderStates_;
    // Only alpha test, blending, texture factor, shading and culling are carried over from the
    // render states. The depth, lighting and perspective states can be set and read back but do
    // not reach the rasteriser from here.
    st.alphaTest = rs[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
    st.alphaFunc = rs[D3DRENDERSTATE_ALPHAFUNC];
    st.alphaRef = rs[D3DRENDERSTATE_ALPHAREF];
    st.blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    st.srcBlend = rs[D3DRENDERSTATE_SRCBLEND];
    st.dstBlend = rs[D3DRENDERSTATE_DESTBLEND];
    st.textureFactor = rs[D3DRENDERSTATE_TEXTUREFACTOR];
    st.gouraud = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_GOURAUD;
    st.cull = rs[D3DRENDERSTATE_CULLMODE];
    // The limit keeps the unsigned value inside the range of int before the cast.
    st.clipLeft = static_cast<int>(std::min<DWORD>(d.viewport_.dwX, 1u << 20));
    st.clipTop = static_cast<int>(std::min<DWORD>(d.viewport_.dwY, 1u << 20));
    // The right and bottom edges are cut to the current target, which may be smaller than the one
    // the viewport was set for: a viewport 640 wide on a target 256 wide clips at 256.
    st.clipRight = static_cast<int>(std::min<unsigned long long>(
        static_cast<unsigned long long>(d.viewport_.dwX) + d.viewport_.dwWidth, static_cast<unsigned long long>(p->target.width)));
    st.clipBottom = static_cast<int>(std::min<unsigned long long>(
        static_cast<unsigned long long>(d.viewport_.dwY) + d.viewport_.dwHeight, static_cast<unsigned long long>(p->target.height)));
}

// Draws `count` vertices of the format fvf, vertex i at `bytes(i)`.
template <typename Bytes>
void Assemble(const Prepared& p, DWORD type, DWORD count, DWORD fvf, Bytes bytes)
{
    const raster::State& st = p.state;
    // Vertices are reached through bytes(i) alone, so the same assembly serves plain and indexed
    // draws.
    auto fetch = [&](DWORD i, raster::Vertex* v) { ReadVertex(fvf, bytes(i), v); };
    auto at = [&](DWORD i) {
        raster::Vertex v;
        fetch(i, &v);
        return v;
    };
    switch (type) {
    case D3DPT_POINTLIST:
        // In groups, so the rasteriser sets up its drawer once a group.
        for (DWORD i = 0; i < count;) {
            raster::Vertex group[64];
            std::size_t n = 0;
            // 150 points go out as groups of 64, 64 and 22.
            for (; n < 64 && i < count; ++n, ++i) fetch(i, &group[n]);
            raster::DrawPoints(st, p.target, group, n);
        }
        break;
    case D3DPT_LINELIST:
        for (DWORD i = 0; i + 1 < count; i += 2) raster::DrawLine(st, p.target, at(i), at(i + 1));
        break;
    case D3DPT_LINESTRIP:
        for (DWORD i = 0; i + 1 < count; ++i) raster::DrawLine(st, p.target, at(i), at(i + 1));
        break;
    case D3DPT_TRIANGLELIST: {
        // Pairs of triangles (the two halves of a quad) go to the rasteriser
        // together; a pair that is a flat rectangle, or a quad copying
        // texels one to one, is drawn from its positions, first colours and
        // coordinates, read straight from the vertices.
        const raster::FlatPairs flat(st, p.target);
        const raster::OneToOnePairs copies(st, p.target);
        // The state is fixed for the whole draw, so whether each shortcut applies is asked once
        // and not for every pair.
        const bool flatUsable = flat.Usable();
        // Where stage 0's coordinates lie in a vertex, when the format has them.
        const DWORD sets = (fvf >> 8) & 0xF;
        // With both colours present and coordinate set 1 this is 16 + 4 + 4 + 8 = 32.
        const std::size_t uvAt = 16 + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) + ((fvf & D3DFVF_SPECULAR) ? 4 : 0) +
                                 8 * static_cast<std::size_t>(copies.CoordinateSet());
        // The set must exist in this format; otherwise uvAt would point past the vertex's own
        // coordinates.
        const bool copiesUsable = copies.Usable() && static_cast<DWORD>(copies.CoordinateSet()) < sets;
        // Steps by two triangles. Nine vertices give a pair from 0 to 5 and a single triangle from
        // 6 to 8; eight give just the pair, and the two left over are ignored.
        for (DWORD i = 0; i + 2 < count; i += 6) {
            if (i + 5 < count) {
                if (flatUsable || copiesUsable) {
                    const BYTE* v[6];
                    const float* pos[6];
                    for (DWORD k = 0; k < 6; ++k) {
                        v[k] = bytes(i + k);
                        pos[k] = reinterpret_cast<const float*>(v[k]);
                    }
                    DWORD d0, d3, s0, s3;
                    ReadVertexColours(fvf, v[0], &d0, &s0);
                    ReadVertexColours(fvf, v[3], &d3, &s3);
                    // A true result means the pair is finished. Otherwise the one-to-one copy is
                    // tried, and after that the pair goes down the general path below.
                    if (flatUsable && flat.Draw(pos, d0, d3, s0)) continue;
                    if (copiesUsable) {
                        const float* uv[6];
                        for (DWORD k = 0; k < 6; ++k) uv[k] = reinterpret_cast<const float*>(v[k] + uvAt);
                        if (copies.Draw(pos, uv, d0, d3)) continue;
                    }
                }
                raster::DrawTrianglePair(st, p.target, at(i), at(i + 1), at(i + 2), at(i + 3), at(i + 4), at(i + 5));
            } else {
                raster::DrawTriangle(st, p.target, at(i), at(i + 1), at(i + 2));
            }
        }
        break;
    }
    case D3DPT_TRIANGLESTRIP:
        // Every other triangle swaps two vertices so the winding stays; the
        // first vertex of each triangle is the oldest one. Pairs go together.
        for (DWORD i = 0; i + 2 < count; i += 2) {
            if (i + 3 < count) {
                // With five vertices, i = 0 gives the triangles 0, 1, 2 and 1, 3, 2; then i = 2
                // has only one triangle left, 2, 3, 4.
                raster::DrawTrianglePair(st, p.target, at(i), at(i + 1), at(i + 2), at(i + 1), at(i + 3), at(i + 2));
            } else {
                raster::DrawTriangle(st, p.target, at(i), at(i + 1), at(i + 2));
            }
        }
        break;
    case D3DPT_TRIANGLEFAN:
        // The first vertex of triangle i is vertex i + 1.
        for (DWORD i = 1; i + 1 < count; i += 2) {
            if (i + 2 < count) {
                // Vertex 0 is shared by each triangle and is passed last. With five vertices, i =
                // 1 gives 1, 2, 0 and 2, 3, 0, and i = 3 gives the single triangle 3, 4, 0.
                raster::DrawTrianglePair(st, p.target, at(i), at(i + 1), at(0), at(i + 1), at(i + 2), at(0));
            } else {
                raster::DrawTriangle(st, p.target, at(i), at(i + 1), at(0));
            }
        }
        break;
    default:
        break;
    }
}

}  // namespace

// Draws vertices in the order they lie in memory. The arguments and the target are checked before
// any state is gathered, so a refused call changes no pixels.
HRESULT Direct3DDevice::DrawPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD count, DWORD /*flags*/)
{
    Record("DrawPrimitive(%u, 0x%X, %u)", type, fvf, count);
    if (vertices == nullptr || !FormatOk(fvf) || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) {
        return DDERR_INVALIDPARAMS;
    }
    if (!target_->Usable()) return DDERR_SURFACELOST;
    // Drawing outside a scene is only counted, not refused; D3DTakeSceneViolations reports the
    // number.
    if (!inScene_) ++Rec().sceneViolations;
    Prepared p;
    Prepare(*this, &p);
    const BYTE* base = static_cast<const BYTE*>(vertices);
    const DWORD stride = Stride(fvf);
    // The index is widened before the multiplication, so where size_t has 64 bits a large offset
    // does not wrap at 32.
    Assemble(p, type, count, fvf, [&](DWORD i) { return base + static_cast<std::size_t>(i) * stride; });
    target_->MarkChanged();
    return D3D_OK;
}

HRESULT Direct3DDevice::DrawIndexedPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                             const WORD* indices, DWORD indexCount, DWORD /*flags*/)
{
    Record("DrawIndexedPrimitive(%u, 0x%X, %u, %u)", type, fvf, vertexCount, indexCount);
    if (vertices == nullptr || indices == nullptr || !FormatOk(fvf) || type < D3DPT_POINTLIST ||
        type > D3DPT_TRIANGLEFAN) {
        return DDERR_INVALIDPARAMS;
    }
    // All indices are checked before the first pixel is drawn, so a bad one late in the list does
    // not leave a half-drawn result, and no vertex beyond vertexCount is read.
    for (DWORD i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) return DDERR_INVALIDPARAMS;
    }
    if (!target_->Usable()) return DDERR_SURFACELOST;
    if (!inScene_) ++Rec().sceneViolations;
    Prepared p;
    Prepare(*this, &p);
    const BYTE* base = static_cast<const BYTE*>(vertices);
    const DWORD stride = Stride(fvf);
    // The count is that of the indices, not the vertices. Indices 0, 1, 2, 2, 1, 3 over four
    // vertices make two triangles, and position 3 in the list reads vertex 2.
    Assemble(p, type, indexCount, fvf, [&](DWORD i) { return base + static_cast<std::size_t>(indices[i]) * stride; });
    target_->MarkChanged();
    return D3D_OK;
}

// Keeps the matrix for GetTransform. The draw calls do not use it, as they take only positions
// that are already transformed.
HRESULT Direct3DDevice::SetTransform(DWORD state, const float* matrix)
{
    if (matrix == nullptr || state < D3DTRANSFORMSTATE_WORLD || state > D3DTRANSFORMSTATE_PROJECTION) {
        return DDERR_INVALIDPARAMS;
    }
    // The states are numbered from 1, so the world matrix goes into row 0.
    std::memcpy(transforms_[state - 1], matrix, sizeof transforms_[0]);
    Record("SetTransform(%lu)", static_cast<unsigned long>(state));
    return D3D_OK;
}

HRESULT Direct3DDevice::GetTransform(DWORD state, float* matrix)
{
    if (matrix == nullptr || state < D3DTRANSFORMSTATE_WORLD || state > D3DTRANSFORMSTATE_PROJECTION) {
        return DDERR_INVALIDPARAMS;
    }
    std::memcpy(matrix, transforms_[state - 1], sizeof transforms_[0]);
    return D3D_OK;
}

HRESULT Direct3DDevice::SetLight(DWORD index, const D3DLIGHT7* light)
{
    if (light == nullptr || index >= kD3DMaxLights) return DDERR_INVALIDPARAMS;
    if (light->dltType < D3DLIGHT_POINT || light->dltType > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    Record("SetLight(%lu, %lu)", static_cast<unsigned long>(index), static_cast<unsigned long>(light->dltType));
    lights_[index].light = *light;
    // Marks the light as defined, which GetLight and GetLightEnable require. Whether it is enabled
    // is left as it was.
    lights_[index].set = true;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetLight(DWORD index, D3DLIGHT7* light)
{
    if (light == nullptr || index >= kD3DMaxLights) return DDERR_INVALIDPARAMS;
    if (!lights_[index].set) return D3DERR_INVALIDCALL;
    *light = lights_[index].light;
    return D3D_OK;
}

HRESULT Direct3DDevice::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kD3DMaxLights) return DDERR_INVALIDPARAMS;
    Record("LightEnable(%lu, %d)", static_cast<unsigned long>(index), enable != FALSE ? 1 : 0);
    KeptLight& kept = lights_[index];
    // Switching a light that was never set, on or off, first defines it as a white directional
    // light shining along +z. GetLight then succeeds for it.
    if (!kept.set) {
        kept.light = D3DLIGHT7{};
        kept.light.dltType = D3DLIGHT_DIRECTIONAL;
        kept.light.dcvDiffuse = D3DCOLORVALUE{1, 1, 1, 0};
        kept.light.dvDirection = D3DVECTOR{0, 0, 1};
        kept.set = true;
    }
    // Any nonzero value is kept as TRUE, so GetLightEnable gives back exactly TRUE or FALSE.
    kept.enabled = enable != FALSE ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetLightEnable(DWORD index, BOOL* enable)
{
    if (enable == nullptr || index >= kD3DMaxLights) return DDERR_INVALIDPARAMS;
    if (!lights_[index].set) return D3DERR_INVALIDCALL;
    *enable = lights_[index].enabled;
    return D3D_OK;
}

// Stored for GetMaterial only; the draw calls take their colours from the vertices and the texture
// stages.
HRESULT Direct3DDevice::SetMaterial(const D3DMATERIAL7* material)
{
    if (material == nullptr) return DDERR_INVALIDPARAMS;
    Record("SetMaterial");
    material_ = *material;
    return D3D_OK;
}

HRESULT Direct3DDevice::GetMaterial(D3DMATERIAL7* material)
{
    if (material == nullptr) return DDERR_INVALIDPARAMS;
    *material = material_;
    return D3D_OK;
}

// Copies a rectangle of pixels between two surfaces with the same pixel size and colour masks.
// There is no conversion or scaling, so the area keeps its size in the destination.
HRESULT Direct3DDevice::Load(DirectDrawSurface* dst, const POINT* at, DirectDrawSurface* src, const RECT* rect,
                             DWORD /*flags*/)
{
    Record("Load");
    if (HostFaultPoint("fail texture load")) return DDERR_GENERIC;
    if (dst == nullptr || src == nullptr || dst->BytesPerPixel() != src->BytesPerPixel() ||
        dst->format_.dwRBitMask != src->format_.dwRBitMask || dst->format_.dwGBitMask != src->format_.dwGBitMask ||
        dst->format_.dwBBitMask != src->format_.dwBBitMask) {
        return DDERR_INVALIDPARAMS;
    }
    if (!dst->Usable() || !src->Usable()) return DDERR_SURFACELOST;
    // A null rectangle means the whole source, and a null point the destination's top left corner.
    const RECT r = rect != nullptr ? *rect : RECT{0, 0, src->width_, src->height_};
    const POINT p = at != nullptr ? *at : POINT{0, 0};
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    // The area must lie wholly inside both surfaces; it is refused, not clipped. A 64 pixel wide
    // area placed at x = 200 on a 256 wide surface ends at 264 and fails. An empty area passes and
    // copies nothing.
    if (r.left < 0 || r.top < 0 || w < 0 || h < 0 || r.right > src->width_ || r.bottom > src->height_ || p.x < 0 ||
        p.y < 0 || p.x + w > dst->width_ || p.y + h > dst->height_) {
        return DDERR_INVALIDRECT;
    }
    const int bpp = src->BytesPerPixel();
    for (LONG y = 0; y < h; ++y) {
        // Goes row by row because the two pitches may differ. With 2 bytes a pixel and a pitch of
        // 512, the pixel at x = 10, y = 3 starts at byte 3 * 512 + 20 = 1556.
        std::memmove(dst->Pixels() + static_cast<std::ptrdiff_t>(p.y + y) * dst->memory_->pitch + p.x * bpp,
                     src->Pixels() + static_cast<std::ptrdiff_t>(r.top + y) * src->memory_->pitch + r.left * bpp,
                     static_cast<std::size_t>(w) * bpp);
    }
    return D3D_OK;
}
