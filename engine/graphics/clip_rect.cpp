// Clipping of one rectangle to another (right and bottom exclusive).
#include "engine/frame/neighbour_services.h"

namespace {

// Moves an edge into [nearSide, farSide].
LONG ClampEdge(LONG edge, LONG nearSide, LONG farSide)
{
    if (edge > farSide) return farSide;
    if (edge < nearSide) return nearSide;
    return edge;
}

}  // namespace

// Normalises rect (an inverted rectangle becomes empty), then moves its edges
// into clip in the order bottom, top, right, left. A rectangle wholly outside
// clip ends with zero width or zero height, never a negative one.
int ClipRectBody(RECT* rect, const RECT* clip)
{
    if (rect->left > rect->right) rect->right = rect->left;
    if (rect->top > rect->bottom) rect->bottom = rect->top;
    rect->bottom = ClampEdge(rect->bottom, clip->top, clip->bottom);
    rect->top = ClampEdge(rect->top, clip->top, clip->bottom);
    rect->right = ClampEdge(rect->right, clip->left, clip->right);
    rect->left = ClampEdge(rect->left, clip->left, clip->right);
    return 0;
}
