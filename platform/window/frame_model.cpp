// The frame model: how much room a window's frame takes around its client
// area, for each style. Fixed and simple so that window positions can be
// worked out by hand:
//
//   border on each side   4 with WS_THICKFRAME, else 3 with WS_DLGFRAME,
//                         else 1 with WS_BORDER, else 0
//   client edge           2 more on each side with WS_EX_CLIENTEDGE
//   caption               19 at the top when the style has WS_CAPTION
//                         (both of its bits), 15 with WS_EX_TOOLWINDOW
//   menu bar              19 more at the top when the window has a menu
//
// WS_EX_WINDOWEDGE and the other bits take no room. A native window shows
// only the client area; its frame is the host's business.
#include "platform/window/frame_model.h"

#include "platform/window/window.h"

namespace {

constexpr LONG kCaptionHeight = 19;
constexpr LONG kToolCaptionHeight = 15;
constexpr LONG kMenuHeight = 19;

}  // namespace

FrameInsets FrameInsetsFor(DWORD style, bool menu, DWORD exStyle)
{
    LONG side = 0;
    if (style & WS_THICKFRAME) {
        side = 4;
    } else if (style & WS_DLGFRAME) {
        side = 3;
    } else if (style & WS_BORDER) {
        side = 1;
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        side += 2;
    }
    FrameInsets f{side, side, side, side};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        f.top += (exStyle & WS_EX_TOOLWINDOW) ? kToolCaptionHeight : kCaptionHeight;
    }
    if (menu) {
        f.top += kMenuHeight;
    }
    return f;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (rect == nullptr) {
        return FALSE;
    }
    const FrameInsets f = FrameInsetsFor(style, menu != FALSE, exStyle);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}
