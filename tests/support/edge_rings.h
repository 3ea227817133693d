// The edge rings of edged fonts for edge sizes 0 to 5, written out row by row
// from the top (X: the offset from the glyph pixel at the centre is part of
// the ring), for tests that paint or compose a reference glyph themselves.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace edge_rings {

inline const std::vector<std::string>& Rows(int edge)
{
    static const std::vector<std::string> rows[] = {
        {"X"},
        {".X.", "X.X", ".X."},
        {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."},
        {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."},
        {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.",
         "..XXXXX.."},
        std::vector<std::string>(11, std::string(11, 'X')),
    };
    return rows[edge];
}

// Whether (dx, dy) from the glyph pixel is part of the ring of an edge size
// of 0 or more (above 4 the whole square).
inline bool At(int edge, int dx, int dy)
{
    if (std::abs(dx) > edge || std::abs(dy) > edge) return false;
    return edge > 4 || Rows(edge)[dy + edge][dx + edge] == 'X';
}

}  // namespace edge_rings
