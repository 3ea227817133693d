#include "engine/soft/paint_setup.h"

#include "engine/soft/render_state.h"

PaintCallState ReadPaintCallState(const MEMIMG* dst)
{
    const PaintState& rs = CurrentPaintState;
    PaintCallState st;
    st.area = rs.DrawArea;
    // The painters trust the draw area to lie inside the destination; cutting
    // it to the destination keeps a wider area from reaching past its pixels.
    const RECT bounds{0, 0, dst->Width, dst->Height};
    ClipPaintRect(&st.area, bounds);
    st.mode = rs.DrawBlendMode;
    st.param = rs.DrawBlendParam;
    st.bright = rs.DrawBright;
    return st;
}
