// The render state and the draw screen (see render_state.h).
#include "engine/graphics/render_state.h"
#include "engine/graphics/transform.h"

#include <algorithm>

#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/window/window_mode.h"
#include "engine/d3d/d3d.h"
#include "engine/d3d/draw3d.h"
#include "engine/ddraw/draw_target.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/graph.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/render_state.h"

// Keeps the drawing settings in one global record and passes each change on to the layers that
// draw. A typical setter leaves early when nothing changes, stores the clamped value, copies the
// painters' fields with SyncPaintState and then tells Direct3D if it is in use. Choosing a draw
// target also redoes the draw area and the camera, since both depend on the target's size.
// ScopedDrawArea bypasses that path and swaps the area directly for the length of one draw.
RenderState gRenderState;

namespace {

bool Direct3DInUse()
{
    return gGraphics.Direct3DUsable == 1;
}

// Waiting can pump messages, and their handlers may change engine state. Look up again after this
// call any graph pointer obtained before it.
void WaitIfInactive()
{
    if (gWin.Run.Active == 0) WaitWhileInactive();
}

// The painters read their own copy of the fields they use.
void SyncPaintState()
{
    const RenderState& r = gRenderState;
    CurrentPaintState.DrawArea = r.DrawArea;
    CurrentPaintState.DrawBlendMode = r.DrawBlendMode;
    CurrentPaintState.DrawBlendParam = r.DrawBlendParam;
    CurrentPaintState.BlendGraphHandle = r.BlendGraphHandle;
    CurrentPaintState.BlendGraphBorderParam = r.BlendGraphBorderParam;
    CurrentPaintState.BlendGraphBorderRange = r.BlendGraphBorderRange;
    CurrentPaintState.DrawBright = r.DrawBright;
}

int Clamp255(int v)
{
    return std::clamp(v, 0, 255);
}

bool IsScreenTarget(int target)
{
    return target == -4 || target == -2;
}

}  // namespace

void ResetRenderState()
{
    // Must come before the record is cleared, while the old blend graph settings are still in
    // place.
    ForgetBlendGraphImage();
    gRenderState = RenderState{};
    RenderState& r = gRenderState;
    // The cleared record holds 0 here, and only -1 means no blend graph.
    r.BlendGraphHandle = -1;
    r.DrawZTest = 0;
    r.DrawZWrite = 1;
    r.UseTextureGraphs = 1;
    r.NewGraphAlphaTest = 1;
    r.SamplingMode = 0;
    r.DrawBlendMode = 0;
    r.DrawBright = 0;  // so that the first SetBrightColor takes effect
    SetBrightColor(0xFFFFFF);
    SetNewGraphBitDepth(0);
    r.MaskUse = 1;
    r.MaskInEffect = 0;
    r.DrawScreenHandle = -2;
    SyncPaintState();
    G_D3D_RefreshDrawColor();
    ResetTransformState();
}

int GetDrawTarget()
{
    return gRenderState.DrawScreenHandle;
}

// Sets the clip rectangle in draw screen pixels. Corners may come in any order and may lie
// outside: on a 640x480 screen (700, 0, 100, 480) is swapped to (100, 0, 700, 480) and then cut to
// (100, 0, 640, 480). The result is 0 even when the viewport fails, which is only logged.
int SetDrawAreaRect(int x1, int y1, int x2, int y2)
{
    WaitIfInactive();
    // Stored before swapping and clipping, so GetDrawAreaRect hands back the caller's own numbers.
    gWin.Run.LastDrawAreaRequest = {x1, y1, x2, y2};
    RenderState& r = gRenderState;
    int w = 0, h = 0;
    const char* name;
    if (r.DrawScreenHandle == -4) {
        GetScreenSizeBody(&w, &h);
        name = "Front Buffer";
        const RECT& client = gWin.Run.ClientScreenRect;
        if (client.left < 0) x1 = -client.left;
        if (client.top < 0) y1 = -client.top;
        // The front screen ends where the desktop ends. With client.left 1700, a width of 640 and
        // a desktop 1920 wide, 2340 passes the edge and w becomes 220.
        if (client.left + w >= gWin.Run.DesktopWidth && gWin.Run.DesktopWidth > 0) w = gWin.Run.DesktopWidth - client.left;
        if (client.top + h >= gWin.Run.DesktopHeight && gWin.Run.DesktopHeight > 0) h = gWin.Run.DesktopHeight - client.top;
    } else if (r.DrawScreenHandle == -2) {
        GetScreenSizeBody(&w, &h);
        name = "Back Buffer";
    } else {
        // The draw screen is always a checked graph handle.
        const GraphHandleData* g = GetGraphRecord(r.DrawScreenHandle);
        if (g == nullptr) return 0;
        w = g->Width;
        h = g->Height;
        name = "Image Buffer";
    }
    if (x2 < x1) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // std::clamp needs its upper bound to be no less than the lower one. A window wholly past the
    // desktop edge makes w negative, hence the max with 0.
    x1 = std::clamp(x1, 0, std::max(w, 0));
    x2 = std::clamp(x2, 0, std::max(w, 0));
    y1 = std::clamp(y1, 0, std::max(h, 0));
    y2 = std::clamp(y2, 0, std::max(h, 0));
    r.DrawArea = {x1, y1, x2, y2};
    r.DrawAreaF[0] = static_cast<float>(x1);
    r.DrawAreaF[1] = static_cast<float>(y1);
    r.DrawAreaF[2] = static_cast<float>(x2);
    r.DrawAreaF[3] = static_cast<float>(y2);
    // Runs before the early return below, so that the painters receive an empty area too.
    SyncPaintState();
    r.DrawAreaEmpty = x1 == x2 || y1 == y2 ? 1 : 0;
    // An empty area has no viewport to set; the device keeps its previous one, and DrawAreaEmpty
    // records that nothing can be drawn.
    if (r.DrawAreaEmpty) return 0;
    if (Direct3DInUse() && G_D3D_SetViewportFromRect(&r.DrawArea) < 0) LogFmtAdd("ビューポートの設定に失敗しました %s", name);
    return 0;
}

// Switches both layers to the target and succeeds if at least one accepts it. On failure of both,
// the old handle and offset are put back and -1 is returned.
int SelectDrawTargetBody(int target)
{
    if (gGraphics.Up == 0) return -1;
    WaitIfInactive();
    RenderState& r = gRenderState;
    // Only the two screens and live graphs can be drawn on.
    if (!IsScreenTarget(target) && GetGraphRecord(target) == nullptr) return -1;
    const int savedMask = r.MaskUse;
    // The mask is off while the targets change; both ways out below put the saved setting back.
    EnableMaskScreen(0);
    const int old = r.DrawScreenHandle;
    const RECT oldOffset = r.FrontDrawOffsetRect;
    r.DrawScreenHandle = target;
    const bool frontOnWindow = (IsMaskScreenCreated() == 0 || r.MaskUse == 0) && target == -4 &&
                               gWin.Settings.WindowMode == 1 && IsSoftwareScreen() == 0;
    if (frontOnWindow) {
        GetClientScreenRect(&r.FrontDrawOffsetRect);
    } else {
        r.FrontDrawOffsetRect = {0, 0, 0, 0};
    }
    // The DirectDraw side first: the device may render into the stage it makes.
    const int dd = SetDrawTarget(target);
    // Without Direct3D this stays -1, so the DirectDraw result alone decides.
    const int d3d = Direct3DInUse() ? G_D3D_SetDrawScreen(target) : -1;
    if (dd != 0 && (d3d != 0 || !Direct3DInUse())) {
        // Neither layer took the target. The DirectDraw side has kept the
        // old draw target as it was (nothing is made for it again, so this
        // cannot fail in turn); the device is pointed back at it, and the
        // draw area, the camera and the mask stay as they were.
        r.DrawScreenHandle = old;
        r.FrontDrawOffsetRect = oldOffset;
        // The viewport is set again only if the device took the old target back.
        if (Direct3DInUse() && G_D3D_SetDrawScreen(old) == 0) G_D3D_SetViewportFromRect(&r.DrawArea);
        EnableMaskScreen(savedMask);
        return -1;
    }
    const int oldW = r.DrawScreenWidth, oldH = r.DrawScreenHeight;
    GetGraphDimensions(target, &r.DrawScreenWidth, &r.DrawScreenHeight);
    // Equal sizes keep the current area, yet it still goes through SetDrawAreaRect so that the new
    // target gets its viewport. A different size opens the area to the whole target.
    if (r.DrawScreenWidth == oldW && r.DrawScreenHeight == oldH) {
        const RECT a = r.DrawArea;
        SetDrawAreaRect(a.left, a.top, a.right, a.bottom);
    } else {
        SetDrawAreaRect(0, 0, r.DrawScreenWidth, r.DrawScreenHeight);
    }
    SetDefaultCamera(r.DrawScreenWidth, r.DrawScreenHeight);
    EnableMaskScreen(savedMask);
    return 0;
}

namespace {

void SetBothDrawAreas(const RECT& area)
{
    CurrentPaintState.DrawArea = area;
    gRenderState.DrawArea = area;
    gRenderState.DrawAreaF[0] = static_cast<float>(area.left);
    gRenderState.DrawAreaF[1] = static_cast<float>(area.top);
    gRenderState.DrawAreaF[2] = static_cast<float>(area.right);
    gRenderState.DrawAreaF[3] = static_cast<float>(area.bottom);
}

}  // namespace

// The two records are saved separately, because their areas need not be equal at this point. The
// area is taken as given, so the caller must keep it inside the draw screen. DrawAreaEmpty and
// LastDrawAreaRequest are left alone.
ScopedDrawArea::ScopedDrawArea(const RECT& area, bool viewport)
    : kept_(CurrentPaintState.DrawArea), keptArea_(gRenderState.DrawArea), viewport_(viewport)
{
    std::copy(gRenderState.DrawAreaF, gRenderState.DrawAreaF + 4, keptF_);
    SetBothDrawAreas(area);
    if (viewport_ && G_D3D_IsUsable()) G_D3D_SetViewportFromRect(&area);
}

// Nested scopes must end in reverse order, as locals do, or an inner area would be put back last.
ScopedDrawArea::~ScopedDrawArea()
{
    CurrentPaintState.DrawArea = kept_;
    gRenderState.DrawArea = keptArea_;
    std::copy(keptF_, keptF_ + 4, gRenderState.DrawAreaF);
    if (viewport_ && G_D3D_IsUsable()) G_D3D_SetViewportFromRect(&keptArea_);
}

int SetFrontDrawOffsetRect(const RECT* rect)
{
    if (rect != nullptr) gRenderState.FrontDrawOffsetRect = *rect;
    return 0;
}

// Without Direct3D the mode is only recorded here.
int SetSamplingMode(int mode)
{
    if (mode == gRenderState.SamplingMode) return 0;
    gRenderState.SamplingMode = mode;
    if (Direct3DInUse()) G_D3D_SetDrawFilterMode(mode);
    return 0;
}

int GetSamplingMode()
{
    return gRenderState.SamplingMode;
}

int SetBlendModeParam(int mode, int param)
{
    RenderState& r = gRenderState;
    if (mode == r.DrawBlendMode && param == r.DrawBlendParam) return 0;
    // The Direct3D blend tables are indexed by the mode.
    if (mode < 0 || mode > kLastBlendMode) return -1;
    WaitIfInactive();
    r.DrawBlendMode = mode;
    r.DrawBlendParam = Clamp255(param);
    SyncPaintState();
    G_D3D_UpdateDrawColor(mode, r.DrawBlendParam);
    return 0;
}

// Handle -1 turns the blend graph off: the device and the border table are then given a null
// graph. An unknown handle returns -1 and leaves the old choice standing.
int SelectBlendGraph(int handle, int borderParam, int borderRange)
{
    RenderState& r = gRenderState;
    if (handle == r.BlendGraphHandle && borderParam == r.BlendGraphBorderParam &&
        borderRange == r.BlendGraphBorderRange)
        return 0;
    GraphHandleData* g = nullptr;
    if (handle != -1) {
        g = GetGraphRecord(handle);
        if (g == nullptr) return -1;
    }
    r.BlendGraphHandle = handle;
    WaitIfInactive();
    // Waiting may have pumped messages: look the graph up again.
    g = handle != -1 ? GetGraphRecord(handle) : nullptr;
    // The graph may have been deleted during the wait. The call then ends as if -1 had been asked
    // for, and still returns 0.
    if (handle != -1 && g == nullptr) r.BlendGraphHandle = -1;
    r.BlendGraphBorderParam = Clamp255(borderParam);
    r.BlendGraphBorderRange = Clamp255(borderRange);
    SyncPaintState();
    if (Direct3DInUse()) G_D3D_SetBlendGraph(g, r.BlendGraphBorderParam, r.BlendGraphBorderRange);
    MakeBlendBorderTable(g, r.BlendGraphBorderParam, r.BlendGraphBorderRange);
    return 0;
}

int SetBrightColor(DWORD colour)
{
    // Dropping the top byte before comparing makes 0xFF102030 and 0x00102030 the same colour.
    colour &= 0x00FFFFFF;
    if (colour == gRenderState.DrawBright) return 0;
    gRenderState.DrawBright = colour;
    SyncPaintState();
    if (Direct3DInUse()) G_D3D_RefreshDrawColor();
    return 0;
}

int SetBrightRGB(int r, int g, int b)
{
    RenderState& s = gRenderState;
    const DWORD bright = s.DrawBright;
    // The raw arguments are compared, so a value outside 0 to 255 never matches and goes on to be
    // clamped: (300, 128, -5) is stored as 0xFF8000.
    if (static_cast<DWORD>(r) == ((bright >> 16) & 0xFF) && static_cast<DWORD>(g) == ((bright >> 8) & 0xFF) &&
        static_cast<DWORD>(b) == (bright & 0xFF))
        return 0;
    s.DrawBright = static_cast<DWORD>(Clamp255(r)) << 16 | static_cast<DWORD>(Clamp255(g)) << 8 |
                   static_cast<DWORD>(Clamp255(b));
    SyncPaintState();
    if (Direct3DInUse()) G_D3D_RefreshDrawColor();
    return 0;
}

int GetScreenSizeAndDepth(int* width, int* height, int* bits)
{
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    if (bits != nullptr) *bits = GetDrawColorBits();
    return 0;
}

// Gives 1 only if the setting asks for textures, Direct3D is usable, the screen is not in software
// mode and a device exists at this moment. The answer can therefore change while the setting stays
// the same.
int IsTextureGraphMode()
{
    return gRenderState.UseTextureGraphs == 1 && Direct3DInUse() && gScreenState.SoftwareMode == 0 &&
                   G_D3D_GetCurrentDevice() != nullptr
               ? 1
               : 0;
}

int GetDitherImagesFlag()
{
    return gRenderState.DitherImagesFlag;
}

// This and the other NewGraph setters store the value unchecked and forward nothing.
int SetNewGraphAlphaTest(int value)
{
    gRenderState.NewGraphAlphaTest = value;
    return 0;
}

int GetNewGraphAlphaTest()
{
    return gRenderState.NewGraphAlphaTest;
}

int SetNewGraphDrawValid(int value)
{
    gRenderState.NewGraphDrawValid = value;
    return 0;
}

int SetNewGraphMemImg(int value)
{
    gRenderState.NewGraphMemImg = value;
    return 0;
}

int GetNewGraphMemImg()
{
    return gRenderState.NewGraphMemImg;
}

int SetNewGraphBitDepth(int value)
{
    gRenderState.NewGraphBitDepth = value;
    return 0;
}

int GetNewGraphBitDepth()
{
    return gRenderState.NewGraphBitDepth;
}

int SetNewGraphAlphaChannel(int value)
{
    gRenderState.NewGraphAlphaCh = value;
    return 0;
}

int GetNewGraphAlphaChannel()
{
    return gRenderState.NewGraphAlphaCh;
}

int GetGraphTransColor()
{
    return static_cast<int>(gRenderState.GraphTransColor);
}

// The top byte is dropped. CreateSoftwareStore reads this colour when it makes a memory image, so
// a change does not reach images that already exist.
int SetGraphTransColor(int colour)
{
    gRenderState.GraphTransColor = static_cast<DWORD>(colour) & 0x00FFFFFF;
    return 0;
}

// The names the window module uses.
int GetDrawAreaRect(RECT* out)
{
    if (out != nullptr) *out = gWin.Run.LastDrawAreaRequest;
    return 0;
}

int SetDrawAreaRect(const RECT* rect)
{
    return rect != nullptr ? SetDrawAreaRect(rect->left, rect->top, rect->right, rect->bottom) : 0;
}

int GetDrawSampleMode()
{
    return GetSamplingMode();
}

int SetDrawSampleMode(int mode)
{
    return SetSamplingMode(mode);
}
