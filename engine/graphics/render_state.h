// The render state: the one record of drawing settings every drawing path
// reads. The draw screen (front screen, back screen or a graph), the draw
// area that clips all drawing, the blend mode and parameter, the blend graph,
// the tint, the texture sampling mode, and the settings that shape graphs
// made later. Setters that the Direct3D layer also needs forward the new
// value to it when Direct3D is in use; the fields the software painters read
// are copied into their own small record (engine/soft/render_state.h).
//
// Everything runs under the engine lock. Some setters wait while the
// application is inactive, which pumps messages.
#pragma once

#include "platform/types.h"

struct RenderState {
    int DrawScreenHandle;  // -4 front, -2 back, or a graph
    int DrawTargetInVideoMemory;
    RECT FrontDrawOffsetRect;  // where the draw screen lies on the primary surface
    RECT DrawArea;             // right and bottom exclusive, inside the draw screen
    float DrawAreaF[4];
    int DrawScreenWidth, DrawScreenHeight;
    int DrawZTest, DrawZWrite;
    int SamplingMode;   // 0 nearest, 1 linear
    int DrawBlendMode;  // 0 copy, 1 alpha, 2 add, 3 subtract, 4 multiply; 5 internal
    int DrawBlendParam;
    int BlendGraphHandle;  // -1: none
    int BlendGraphBorderParam;
    int BlendGraphBorderRange;
    DWORD DrawBright;  // 0x00RRGGBB
    int MaskUse;
    int MaskSurfaceInVideoMemory;
    int MaskInEffect;
    int NewGraphBitDepth;
    int UseTextureGraphs;
    int NewGraphDrawValid;
    int NewGraphAlphaCh;
    int NewGraphAlphaTest;
    int NewGraphMemImg;
    int NewGraphAlphaTexture32;
    DWORD GraphTransColor;  // 0x00RRGGBB
    int DitherImagesFlag;
    int DrawAreaEmpty;
};

extern RenderState gRenderState;

// The largest blend mode callers may set; 5 is the subtract emulation's own.
constexpr int kLastBlendMode = 5;

// Clears the record and sets the start values of a graphics start (the draw
// screen is selected afterwards by the graphics manager).
void ResetRenderState();

int SelectDrawTargetBody(int target);

// The draw area of both render-state records (the painters' copy too) set for
// the length of one draw and put back when the scope ends, without the
// checks and forwarding of SetDrawAreaRect. With viewport set, the Direct3D
// viewport follows (the device clips its four-cornered draws by it).
class ScopedDrawArea {
public:
    ScopedDrawArea(const RECT& area, bool viewport);
    ~ScopedDrawArea();
    ScopedDrawArea(const ScopedDrawArea&) = delete;
    ScopedDrawArea& operator=(const ScopedDrawArea&) = delete;

private:
    RECT kept_, keptArea_;
    float keptF_[4];
    bool viewport_;
};

int GetDrawTarget();
int SetDrawAreaRect(int x1, int y1, int x2, int y2);
int SetFrontDrawOffsetRect(const RECT* rect);
int SetSamplingMode(int mode);
int GetSamplingMode();
// The window module's names: the draw area as last asked for (RECT form),
// and the sampling mode.
int GetDrawAreaRect(RECT* out);
int SetDrawAreaRect(const RECT* rect);  // null: nothing
int GetDrawSampleMode();
int SetDrawSampleMode(int mode);
int SetBlendModeParam(int mode, int param);
int SelectBlendGraph(int handle, int borderParam, int borderRange);
int SetBrightColor(DWORD colour);
int SetBrightRGB(int r, int g, int b);
int GetScreenSizeAndDepth(int* width, int* height, int* bits);
int IsTextureGraphMode();
int GetDitherImagesFlag();

int SetNewGraphAlphaTest(int value);
int GetNewGraphAlphaTest();
int SetNewGraphDrawValid(int value);
int SetNewGraphMemImg(int value);
int GetNewGraphMemImg();
int SetNewGraphBitDepth(int value);
int GetNewGraphBitDepth();
int SetNewGraphAlphaChannel(int value);
int GetNewGraphAlphaChannel();
int GetGraphTransColor();
int SetGraphTransColor(int colour);
