// The render-state cache of a device slot and the blend machine that turns
// the engine's blend mode, blend graph, texture transparency and vertex
// colour use into alpha-test, blend, texture-factor and stage states.
#include "engine/d3d/d3d.h"

namespace {

// Keeps a copy of each slot's device states so that repeated requests cost no device call, and
// works out the combined blend setup from that copy. Setters that affect blending store the wish
// and mark it dirty; G_D3D_ApplyBlendState later picks a row of the stage table, adjusts it, and
// sends the differences. Changes that would affect vertices already queued flush them first, so
// they are drawn with the states they were queued under. While ReapplyFlag is set the comparison
// with the cache is overridden, which is how a new device receives everything.
constexpr short N = -1;  // leaves a state unchanged

// Takes operation before arguments and alpha before colour, as the tables below read best, and
// reorders them to the record's layout, where each operation follows its arguments. In table rows,
// n of stage 0 is the number of stages in use, stored in the Texture field; in a slot's cache the
// same field holds the bound texture.
constexpr TextureStageRecord Rec(int n, short aOp, short aArg1, short aArg2, short cOp, short cArg1, short cArg2)
{
    return TextureStageRecord{n, aArg1, aArg2, aOp, cArg1, cArg2, cOp};
}

constexpr short T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, S = D3DTA_SPECULAR, F = D3DTA_TFACTOR;
constexpr short SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE, ADD = D3DTOP_ADD,
                OFFOP = D3DTOP_DISABLE;
// Disables both operations and leaves the arguments as they are. It follows the last used stage of
// a row to end the cascade there.
constexpr TextureStageRecord kOff = Rec(0, OFFOP, N, N, OFFOP, N, N);

// Stage 0 of the one-texture entries.
constexpr TextureStageRecord One(short aOp, short aArg1, short aArg2, short cOp, short cArg1, short cArg2)
{
    return Rec(1, aOp, aArg1, aArg2, cOp, cArg1, cArg2);
}

// Colour C of the two-texture entries: the drawn texture, tinted or not.
constexpr TextureStageRecord WithC(bool tint, short aOp, short aArg1, short aArg2)
{
    // Tinting multiplies the texture's colour by the vertex colour; otherwise the colour is the
    // texture's alone. The alpha part is passed in by the caller.
    return tint ? Rec(0, aOp, aArg1, aArg2, MOD, T, D) : Rec(0, aOp, aArg1, aArg2, SEL1, T, N);
}

constexpr TextureStageRecord kBlendStage0(int n)
{
    // The blend graph's alpha is combined with the texture factor's alpha, and the colour is just
    // the vertex colour, as the graph contributes none. SoftEdge may replace the ADD.
    return Rec(n, ADD, T, F, SEL2, N, D);
}

}  // namespace

// Source and destination factors, indexed by blend mode. A -1 means the mode asks for no factors
// of its own; G_D3D_ApplyBlendState then chooses them or leaves the device's current ones.
const int BlendFactorTable[7][2] = {
    {-1, -1},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {-1, -1},
};

// Used for mode 3 without a texture, where alpha and colour both come from the vertex.
const TextureStageRecord UntexturedStageEntry[4] = {
    Rec(1, SEL2, N, D, SEL1, D, N), kOff, kOff, kOff};

#define TEX_ONE(aOp, aArg1, aArg2, cOp, cArg1, cArg2) {One(aOp, aArg1, aArg2, cOp, cArg1, cArg2), kOff, kOff, kOff}
// Six rows in the order of kind 0, 1, 2, first without and then with vertex alpha. In the rows for
// kind 1 the drawn texture sits in stage 2 instead of stage 1, and G_D3D_ApplyBlendState binds it
// to match.
#define TEX_TWO(tint)                                                                                               \
    {kBlendStage0(2), WithC(tint, SEL1, C, N), kOff, kOff},                                                         \
        {kBlendStage0(3), Rec(0, MOD, S, C, SEL1, C, N), WithC(tint, MOD, T, C), kOff},                             \
        {kBlendStage0(2), WithC(tint, MOD, T, C), kOff, kOff},                                                      \
        {kBlendStage0(2), WithC(tint, MOD, D, C), kOff, kOff},                                                      \
        {kBlendStage0(4), Rec(0, MOD, S, C, SEL1, C, N), WithC(tint, MOD, T, C), Rec(0, MOD, D, C, SEL1, C, N)},    \
    {                                                                                                               \
        kBlendStage0(3), WithC(tint, MOD, T, C), Rec(0, MOD, D, C, SEL1, C, N), kOff                                \
    }

// The row is 6 for vertex colour, plus 3 for vertex alpha, plus kind (0 opaque, 1 alpha channel, 2
// alpha test), plus 12 with a blend graph. A tinted texture with an alpha channel is row 7,
// texture alpha and texture times vertex colour; with a blend graph it is row 19.
const TextureStageRecord TextureStageTable[24][4] = {
    TEX_ONE(SEL2, N, D, SEL1, T, N),  // 0
    TEX_ONE(SEL1, T, N, SEL1, T, N),  // 1
    TEX_ONE(SEL1, T, N, SEL1, T, N),  // 2
    TEX_ONE(SEL2, N, D, SEL1, T, N),  // 3
    TEX_ONE(MOD, T, D, SEL1, T, N),   // 4
    TEX_ONE(MOD, T, D, SEL1, T, N),   // 5
    TEX_ONE(SEL2, N, D, MOD, T, D),   // 6
    TEX_ONE(SEL1, T, N, MOD, T, D),   // 7
    TEX_ONE(SEL1, T, N, MOD, T, D),   // 8
    TEX_ONE(SEL2, N, D, MOD, T, D),   // 9
    TEX_ONE(MOD, T, D, MOD, T, D),    // 10
    TEX_ONE(MOD, T, D, MOD, T, D),    // 11
    TEX_TWO(false),                   // 12-17
    TEX_TWO(true),                    // 18-23
};

#undef TEX_ONE
#undef TEX_TWO

namespace {

// The slot when its device can be used, else null.
Device3DSlot* Usable(int slot)
{
    // Because of this test, the setters leave the cache untouched and return -1 while a slot's
    // device is released, so the states from before a loss survive until the restore.
    if (gD3D.Direct3DObject == nullptr || slot < 0 || slot >= kDeviceSlots) return nullptr;
    Device3DSlot* s = &gD3DSlots[slot];
    return s->InUse != 0 && s->Device != nullptr ? s : nullptr;
}

// True when the device already has the value. During a reapply it is false even for equal values,
// so each setter sends again.
bool Same(const Device3DSlot* s, int cached, int value)
{
    return cached == value && s->ReapplyFlag == 0;
}

int Sent(HRESULT r)
{
    return r == D3D_OK ? 0 : -1;
}

}  // namespace

// Flags other than 1 count as off. The flush comes before the state change, so that queued
// vertices are still drawn with the old depth setting.
int G_D3D_SetZEnable(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    const int v = flag == 1 ? 1 : 0;
    if (Same(s, s->ZEnable, v)) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->ZEnable = v;
    s->Device->SetRenderState(D3DRENDERSTATE_ZENABLE, static_cast<DWORD>(v));
    return 0;
}

int G_D3D_SetZWriteEnable(int value, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->ZWriteEnable, value)) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->ZWriteEnable = value;
    s->Device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, static_cast<DWORD>(value));
    return 0;
}

int G_D3D_SetShadeMode(int mode, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->ShadeMode, mode)) return 0;
    s->ShadeMode = mode;
    G_D3D_FlushVertexBatch(slot);
    return Sent(s->Device->SetRenderState(D3DRENDERSTATE_SHADEMODE, static_cast<DWORD>(mode)));
}

int G_D3D_SetTexturePerspective(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->Perspective, flag)) return 0;
    s->Perspective = flag;
    return Sent(s->Device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, static_cast<DWORD>(flag)));
}

int G_D3D_SetLighting(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->Lighting, flag)) return 0;
    s->Lighting = flag;
    return Sent(s->Device->SetRenderState(D3DRENDERSTATE_LIGHTING, static_cast<DWORD>(flag)));
}

int G_D3D_SetColorKeyEnable(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->ColorKey, flag)) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->ColorKey = flag;
    s->Device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, static_cast<DWORD>(flag));
    return 0;
}

// The mode goes to all four stages; the returned result is that of stage 0, the last one set.
int G_D3D_SetTextureAddress(int mode, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->AddressMode, mode)) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->AddressMode = mode;
    HRESULT r = D3D_OK;
    for (int stage = 3; stage >= 0; --stage) {
        r = s->Device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_ADDRESS, static_cast<DWORD>(mode));
    }
    return Sent(r);
}

int G_D3D_SetTextureFilter(int filter, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->Filter, filter)) return 0;
    G_D3D_FlushVertexBatch(slot);
    // Other filter values are refused before the cache changes.
    if (filter != 0 && filter != 1) return -1;
    s->Filter = filter;
    const DWORD mag = filter == 1 ? D3DTFG_LINEAR : D3DTFG_POINT;
    const DWORD min = filter == 1 ? D3DTFN_LINEAR : D3DTFN_POINT;
    // Covers just the stages in use. When the stage count changes, G_D3D_ApplyBlendState calls
    // this function again so that newly used stages get the filter too.
    for (int stage = 0; stage < s->StageCount && stage < 4; ++stage) {
        s->Device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_MAGFILTER, mag);
        s->Device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_MINFILTER, min);
    }
    return 0;
}

// Sends nothing itself: the three values are stored and BlendDirty leaves the work to
// G_D3D_ApplyBlendState. ReapplyFlag can be ignored here for the same reason, since that function
// checks it.
int G_D3D_SetBlendMode(int mode, int alphaTest, int alphaChannel, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (s->BlendMode == mode && s->AlphaTest == alphaTest && s->AlphaChannel == alphaChannel) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->BlendMode = mode;
    s->AlphaTest = alphaTest;
    s->AlphaChannel = alphaChannel;
    s->BlendDirty = 1;
    return 0;
}

// Changes which row of the stage table applies, so it marks the blend state dirty instead of
// calling the device.
int G_D3D_SetDiffuseColorUse(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->DiffuseColorUse, flag)) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->DiffuseColorUse = flag;
    s->BlendDirty = 1;
    return 0;
}

int G_D3D_SetDiffuseAlphaUse(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (Same(s, s->DiffuseAlphaUse, flag)) return 0;
    G_D3D_FlushVertexBatch(slot);
    s->DiffuseAlphaUse = flag;
    s->BlendDirty = 1;
    return 0;
}

// Not cached, so each call reaches the device; G_D3D_RestoreDevice therefore passes the mode
// explicitly.
int G_D3D_SetCullMode(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    return Sent(s->Device->SetRenderState(D3DRENDERSTATE_CULLMODE, flag != 0 ? D3DCULL_CCW : D3DCULL_NONE));
}

int G_D3D_SetAmbientLight(DWORD colour, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    return Sent(s->Device->SetRenderState(D3DRENDERSTATE_AMBIENT, colour));
}

int G_D3D_SetNormalizeNormals(int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    G_D3D_FlushVertexBatch(slot);
    return Sent(s->Device->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, static_cast<DWORD>(flag)));
}

int G_D3D_SetLight(int index, const D3DLIGHT7* light, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    return Sent(s->Device->SetLight(static_cast<DWORD>(index), light));
}

int G_D3D_EnableLight(int index, int flag, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    return Sent(s->Device->LightEnable(static_cast<DWORD>(index), flag != 0 ? TRUE : FALSE));
}

int G_D3D_SetMaterial(const D3DMATERIAL7* material, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    return Sent(s->Device->SetMaterial(material));
}

// The transforms do not act on the pre-transformed vertices of this layer:
// queued vertices stay queued and the device's answer does not matter (no
// matrix at all is refused).
namespace {

// The return value reports a missing device or matrix, not the outcome of the device call.
int SetTransform(DWORD state, const float* matrix, int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr || matrix == nullptr) return -1;
    s->Device->SetTransform(state, matrix);
    return 0;
}

}  // namespace

int G_D3D_DeviceSetWorldTransform(const float* matrix, int slot)
{
    return SetTransform(D3DTRANSFORMSTATE_WORLD, matrix, slot);
}

int G_D3D_DeviceSetViewTransform(const float* matrix, int slot)
{
    return SetTransform(D3DTRANSFORMSTATE_VIEW, matrix, slot);
}

int G_D3D_DeviceSetProjectionTransform(const float* matrix, int slot)
{
    return SetTransform(D3DTRANSFORMSTATE_PROJECTION, matrix, slot);
}

namespace {

// The soft edge of a blend graph: the texture factor's alpha and the alpha
// operations of stages 0 and 1.
void SoftEdge(int range, int ratio, TextureStageRecord* entry, int* factor)
{
    int t, limit, a;
    short op1, op0;
    // The range selects how steep the edge is. A gain of 4 stretches about 64 levels of the
    // graph's alpha over the full 0 to 255, a gain of 2 about 128 levels, and a gain of 1 the
    // whole range.
    if (range <= 64) {
        op1 = D3DTOP_MODULATE4X;
        // t falls from 1280 to 0 as ratio rises from 0 to 255. Ratio 0 gives a = (1280 * 64 -
        // 65536) / 256 = 64, added; ratio 51 gives t = 1024 and a = 0, the turning point; ratio
        // 255 gives a = 255, subtracted.
        t = 1280 - ratio * 1280 / 255;
        limit = 1024;
        a = t < limit ? 255 - t * 255 / 1024 : (t * 64 - 65536) / 256;
    } else if (range <= 128) {
        op1 = D3DTOP_MODULATE2X;
        t = 768 - ratio * 768 / 255;
        limit = 512;
        a = t < limit ? 255 - t * 255 / 512 : (t * 128 - 65536) / 256;
    } else {
        op1 = D3DTOP_MODULATE;
        t = 512 - ratio * 512 / 255;
        limit = 256;
        a = t < limit ? 255 - t * 255 / 256 : (t * 255 - 65280) / 256;
    }
    // Below the limit the factor is taken off the graph's alpha, from the limit on it is added.
    // These two operations replace the ones the table row brought for stages 0 and 1.
    op0 = t < limit ? D3DTOP_SUBTRACT : D3DTOP_ADD;
    entry[1].AlphaOp = op1;
    entry[0].AlphaOp = op0;
    *factor = static_cast<int>(static_cast<unsigned>(a & 0xFF) << 24 | 0xFFFFFFu);
}

}  // namespace

// Turns the cached blend wishes into render and stage states and sends those that differ. Returns
// -1 when nothing is dirty and no reapply is running, so -1 does not necessarily mean an error.
int G_D3D_ApplyBlendState(int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    if (s->BlendDirty == 0 && s->TextureDirty == 0 && s->ReapplyFlag == 0) return -1;
    Direct3DDevice* dev = s->Device;
    // If just the texture changed, rebinding it is enough. Its stage is 0 without a blend graph,
    // otherwise 1, or 2 with an alpha channel, the same places the full path uses.
    if (s->ReapplyFlag == 0 && s->BlendDirty == 0 && s->TextureDirty != 0) {
        const int stage = s->BlendTexture == nullptr ? 0 : (s->AlphaChannel == 1 ? 2 : 1);
        dev->SetTexture(static_cast<DWORD>(stage), s->Texture);
        s->Stages[stage].Texture = reinterpret_cast<intptr_t>(s->Texture);
        s->TextureDirty = 0;
        return 0;
    }
    s->BlendDirty = 0;
    s->TextureDirty = 0;
    int rs[CRS_COUNT];
    // Starting from the cached values means that a state no branch decides compares as equal later
    // and is not sent.
    for (int i = 0; i < CRS_COUNT; ++i) rs[i] = s->RenderStates[i];
    const int mode = s->BlendMode >= 0 && s->BlendMode <= 6 ? s->BlendMode : 0;
    int src = BlendFactorTable[mode][0], dst = BlendFactorTable[mode][1];
    rs[CRS_TEXTUREFACTOR] = static_cast<int>(0xFFFFFFFFu);
    // Modes 0 and 6 are the ones with no factors in BlendFactorTable.
    const bool blending = mode != 0 && mode != 6;
    // Selects the row within each group of three; an alpha channel outranks alpha testing.
    const int kind = s->AlphaChannel != 0 ? 1 : (s->AlphaTest != 0 ? 2 : 0);
    TextureStageRecord entry[4];
    int n;
    DirectDrawSurface* tex[4] = {};
    if (s->Texture == nullptr) {
        s->DropFlag = 0;
        if (mode == 3) {
            for (int i = 0; i < 4; ++i) entry[i] = UntexturedStageEntry[i];
            n = static_cast<int>(entry[0].Texture);
        } else {
            // The stage operations stay; only the textures go.
            for (int i = 0; i < 4; ++i) entry[i] = s->Stages[i];
            n = s->StageCount;
        }
        rs[CRS_ALPHATESTENABLE] = 0;
        // Undoes the white default above, so the factor on the device stays as it was.
        rs[CRS_TEXTUREFACTOR] = s->RenderStates[CRS_TEXTUREFACTOR];
        rs[CRS_ALPHABLENDENABLE] = blending ? 1 : 0;
        s->VertexKind = 0;
    } else if (s->BlendTexture != nullptr) {
        const TextureStageRecord* e = TextureStageTable[12 + 6 * (s->DiffuseColorUse != 0) + 3 * (s->DiffuseAlphaUse != 0) + kind];
        for (int i = 0; i < 4; ++i) entry[i] = e[i];
        n = static_cast<int>(entry[0].Texture);
        // The result depends on the graph's alpha, so a mode without factors gets ordinary alpha
        // blending.
        if (!blending) {
            src = D3DBLEND_SRCALPHA;
            dst = D3DBLEND_INVSRCALPHA;
        }
        s->DropFlag = s->BlendRatio == 255 ? 1 : 0;
        s->VertexKind = 2;
        tex[0] = s->BlendTexture;
        if (s->AlphaChannel == 1) {
            tex[2] = s->Texture;
        } else {
            tex[1] = s->Texture;
        }
        const int p = s->BlendRatio;
        // Hard edge: a pixel passes when its alpha reaches the blend ratio. The texture factor's
        // alpha is 0, so the ADD of stage 0 leaves the graph's alpha unchanged.
        if (s->BorderRange <= 1) {
            rs[CRS_ALPHATESTENABLE] = 1;
            rs[CRS_ALPHAREF] = p;
            rs[CRS_ALPHAFUNC] = D3DCMP_GREATEREQUAL;
            rs[CRS_ALPHABLENDENABLE] = 0;
            rs[CRS_TEXTUREFACTOR] = 0x00FFFFFF;
            // With a reference of 0 every alpha would pass, including the fully transparent pixels
            // of the texture; 1 keeps those out.
            if ((s->AlphaChannel != 0 || s->AlphaTest != 0) && p == 0) rs[CRS_ALPHAREF] = 1;
        } else {
            rs[CRS_ALPHATESTENABLE] = 0;
            rs[CRS_ALPHABLENDENABLE] = 1;
            // A soft edge uses blending instead of the alpha test. A negative ratio counts as 0.
            SoftEdge(s->BorderRange, p < 0 ? 0 : p, entry, &rs[CRS_TEXTUREFACTOR]);
        }
    } else {
        s->DropFlag = 0;
        s->VertexKind = 1;
        const TextureStageRecord* e = TextureStageTable[6 * (s->DiffuseColorUse != 0) + 3 * (s->DiffuseAlphaUse != 0) + kind];
        for (int i = 0; i < 4; ++i) entry[i] = e[i];
        n = static_cast<int>(entry[0].Texture);
        // The comparison is strict: alpha 129 is drawn, 128 is not.
        if (s->AlphaTest == 1) {
            rs[CRS_ALPHATESTENABLE] = 1;
            rs[CRS_ALPHAREF] = 128;
            rs[CRS_ALPHAFUNC] = D3DCMP_GREATER;
        } else {
            rs[CRS_ALPHATESTENABLE] = 0;
            if (s->AlphaChannel == 1 && !blending) {
                src = D3DBLEND_SRCALPHA;
                dst = D3DBLEND_INVSRCALPHA;
            }
        }
        tex[0] = s->Texture;
        rs[CRS_ALPHABLENDENABLE] = s->AlphaChannel == 1 || blending ? 1 : 0;
    }
    // The vertex layout may have changed, so writing restarts at the array of the new kind.
    // Vertices still queued are forgotten, which is why the blend setters flush before marking the
    // state dirty.
    s->WritePosition = s->ArrayStart[s->VertexKind];
    s->Queued = 0;
    if (n != s->StageCount) {
        s->StageCount = n;
        const int saved = s->ReapplyFlag;
        // The filter value itself has not changed, so the setter would return early; forcing a
        // reapply makes it send the filter to the new number of stages. The old flag is put back
        // afterwards.
        s->ReapplyFlag = 1;
        G_D3D_SetTextureFilter(s->Filter, slot);
        s->ReapplyFlag = saved;
    }
    const bool all = s->ReapplyFlag != 0;
    rs[CRS_SRCBLEND] = src >= 0 ? src : s->RenderStates[CRS_SRCBLEND];
    rs[CRS_DESTBLEND] = dst >= 0 ? dst : s->RenderStates[CRS_DESTBLEND];
    static const struct {
        int index;
        DWORD state;
    } kOrder[] = {{CRS_ALPHAFUNC, D3DRENDERSTATE_ALPHAFUNC},
                  {CRS_ALPHAREF, D3DRENDERSTATE_ALPHAREF},
                  {CRS_ALPHATESTENABLE, D3DRENDERSTATE_ALPHATESTENABLE},
                  {CRS_ALPHABLENDENABLE, D3DRENDERSTATE_ALPHABLENDENABLE},
                  {CRS_TEXTUREFACTOR, D3DRENDERSTATE_TEXTUREFACTOR},
                  {CRS_SRCBLEND, D3DRENDERSTATE_SRCBLEND},
                  {CRS_DESTBLEND, D3DRENDERSTATE_DESTBLEND}};
    for (const auto& o : kOrder) {
        const bool factor = o.index == CRS_SRCBLEND || o.index == CRS_DESTBLEND;
        // The test looks at the chosen factor, not at rs, which by now holds the cached value in
        // place of a -1.
        if (factor && (o.index == CRS_SRCBLEND ? src : dst) < 0) {
            // A fresh device holds its own default factor, not the one last
            // sent to the device before it: the next blend sends its own.
            if (all) s->RenderStates[o.index] = 0;
            continue;
        }
        if (all || rs[o.index] != s->RenderStates[o.index]) {
            dev->SetRenderState(o.state, static_cast<DWORD>(rs[o.index]));
            s->RenderStates[o.index] = rs[o.index];
        }
    }
    // One stage more than in use is written, so that the disabling record after the last stage
    // reaches the device. With n = 2 these are stages 0 to 2; with n = 4 there is no stage left to
    // disable.
    const int written = n < 4 ? n + 1 : 4;
    for (int i = 0; i < written; ++i) {
        if (!all && i >= 2 && entry[i - 1].AlphaOp == D3DTOP_DISABLE) break;
        TextureStageRecord& cache = s->Stages[i];
        const intptr_t t = reinterpret_cast<intptr_t>(tex[i]);
        if (all || cache.Texture != t) {
            dev->SetTexture(static_cast<DWORD>(i), tex[i]);
            cache.Texture = t;
        }
        const struct {
            short value;
            short* cached;
            DWORD state;
        } states[] = {{entry[i].AlphaOp, &cache.AlphaOp, D3DTSS_ALPHAOP},
                      {entry[i].AlphaArg1, &cache.AlphaArg1, D3DTSS_ALPHAARG1},
                      {entry[i].AlphaArg2, &cache.AlphaArg2, D3DTSS_ALPHAARG2},
                      {entry[i].ColorOp, &cache.ColorOp, D3DTSS_COLOROP},
                      {entry[i].ColorArg1, &cache.ColorArg1, D3DTSS_COLORARG1},
                      {entry[i].ColorArg2, &cache.ColorArg2, D3DTSS_COLORARG2}};
        for (const auto& st : states) {
            // An argument its operation does not read is marked -1 and not sent, not even during a
            // reapply.
            if (st.value == -1) continue;
            if (all || *st.cached != st.value) {
                dev->SetTextureStageState(static_cast<DWORD>(i), st.state, static_cast<DWORD>(st.value));
                *st.cached = st.value;
            }
        }
    }
    return 0;
}

// Sends the states that the blend setup does not cover, without comparing them with the cache.
int G_D3D_ApplyFixedDeviceStates(int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return -1;
    G_D3D_FlushVertexBatch(slot);
    Direct3DDevice* d = s->Device;
    for (DWORD stage = 0; stage < 4; ++stage) d->SetTextureStageState(stage, D3DTSS_ADDRESS, static_cast<DWORD>(s->AddressMode));
    // Stage 0 reads the first set of texture coordinates. Stages 1 and 2 read the second, because
    // with a blend graph the drawn texture is bound to one of those two while the graph is in
    // stage 0.
    static const DWORD kCoordSets[4] = {0, 1, 1, 0};
    for (DWORD stage = 0; stage < 4; ++stage) d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, kCoordSets[stage]);
    d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, static_cast<DWORD>(s->Perspective));
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, static_cast<DWORD>(s->ShadeMode));
    d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
    d->SetRenderState(D3DRENDERSTATE_LIGHTING, static_cast<DWORD>(s->Lighting));
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
    return 0;
}

// Passes the slot's cached values back through the setters with ReapplyFlag set, so that each one
// sends. The flag is 0 on return, also for a caller that had set it itself.
void G_D3D_ReapplyAllStates(int slot)
{
    Device3DSlot* s = Usable(slot);
    if (s == nullptr) return;
    s->ReapplyFlag = 1;
    const D3DVIEWPORT7 vp = s->Viewport;
    G_D3D_SetViewport(&vp, slot);
    G_D3D_SetColorKeyEnable(0, slot);
    G_D3D_ApplyFixedDeviceStates(slot);
    G_D3D_SetTextureFilter(s->Filter, slot);
    G_D3D_ApplyBlendState(slot);
    G_D3D_SetZEnable(s->ZEnable, slot);
    G_D3D_SetZWriteEnable(s->ZWriteEnable, slot);
    G_D3D_SetTexturePerspective(s->Perspective, slot);
    G_D3D_SetShadeMode(s->ShadeMode, slot);
    s->ReapplyFlag = 0;
}

// Copies blend mode, filter and texture from one slot to another and applies them at once. Depth,
// shading and viewport are not copied. Both slots must be in use, otherwise nothing changes and -1
// is returned.
int G_D3D_CopyDrawState(int dst, int src)
{
    if (dst < 0 || dst >= kDeviceSlots || src < 0 || src >= kDeviceSlots || gD3DSlots[dst].InUse == 0 ||
        gD3DSlots[src].InUse == 0) {
        return -1;
    }
    const Device3DSlot& from = gD3DSlots[src];
    G_D3D_SetBlendMode(from.BlendMode, from.AlphaTest, from.AlphaChannel, dst);
    G_D3D_SetTextureFilter(from.Filter, dst);
    G_D3D_SetTexture(from.Texture, dst);
    // The result is ignored, because -1 also comes back when the two slots already agreed and
    // nothing was dirty.
    G_D3D_ApplyBlendState(dst);
    return 0;
}
