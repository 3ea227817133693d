// The drawing state the software painters read: clip rectangle, blend mode
// and parameter, tint and the blend graph selection. Only the fields the
// painters use are here. The graphics layer owns the full render state and
// copies these fields here whenever one of them changes; its setters keep
// them in range (DrawArea ordered and inside the draw target,
// DrawBlendParam 0..255).
#pragma once

#include "platform/types.h"

struct PaintState {
    RECT DrawArea;              // clip rectangle, right and bottom exclusive
    int DrawBlendMode;          // 0 copy, 1 alpha, 2 add, 3 subtract, 4 multiply; others paint nothing
    int DrawBlendParam;         // 0..255
    int BlendGraphHandle;       // blend graph, -1 for none
    int BlendGraphBorderParam;  // 0..255
    int BlendGraphBorderRange;  // 0..255
    DWORD DrawBright;           // tint 0x00RRGGBB; low 24 bits 0xFFFFFF: no tint
};

inline PaintState CurrentPaintState = {{0, 0, 0, 0}, 0, 0, -1, 0, 0, 0x00FFFFFF};

// The screen layer's copy of the processor's MMX flag, taken when the screen
// starts: 1 lets the 32-bit painters use their MMX forms, whose low-order bits
// differ from the plain forms in places.
inline int ScreenMmxAvailable = 0;

// Clips a to b in place (b ordered): a is first ordered (right := left when
// left > right, bottom := top when top > bottom), then bottom, top, right and
// left are each moved into b's span. A rectangle outside b ends with zero
// width or height. Returns 0, or -1 without a rectangle (nothing changed).
inline int ClipRectBody(RECT* a, const RECT* b)
{
    if (a == nullptr || b == nullptr) {
        return -1;
    }
    if (a->left > a->right) {
        a->right = a->left;
    }
    if (a->top > a->bottom) {
        a->bottom = a->top;
    }
    const auto into = [](LONG v, LONG lo, LONG hi) { return v > hi ? hi : (v < lo ? lo : v); };
    a->bottom = into(a->bottom, b->top, b->bottom);
    a->top = into(a->top, b->top, b->bottom);
    a->right = into(a->right, b->left, b->right);
    a->left = into(a->left, b->left, b->right);
    return 0;
}
