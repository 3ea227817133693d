#include "engine/soft/paint_pixel.h"

#include "engine/graphics/render_state.h"

PaintCallState ReadPaintCallState(const MEMIMG* dst)
{
    PaintCallState st;
    st.area = gRenderState.DrawArea;
    // The painters trust the draw area to lie inside the destination; cutting
    // it to the destination keeps a wider area from reaching past its pixels.
    const RECT bounds{0, 0, dst->Width, dst->Height};
    ClipPaintRect(&st.area, bounds);
    st.mode = gRenderState.DrawBlendMode;
    st.param = gRenderState.DrawBlendParam;
    st.bright = gRenderState.DrawBright;
    return st;
}
