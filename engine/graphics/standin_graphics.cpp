// Stand-in for the parts of the graph layer not built yet: loading graphs
// from files, drawing graphs, movies, the mask screen and the font system.
// The back and front screens can be cleared and painted with boxes and
// circles through the software draw entries; loading and drawing graphs fail
// (-1).
#include "engine/ddraw/screen_neighbours.h"
#include "engine/ddraw/standin_screen.h"
#include "engine/frame/standin_trace.h"
#include "engine/graphics/graphics_neighbours.h"
#include "engine/graphics/render_state.h"


// Movies: none are open.
int CloseGraphMovie(int) { return 0; }

// The mask screen: never made, so nothing is masked.
int EnableMaskScreen(int) { return 0; }
int IsMaskScreenCreated() { return 0; }
int FreeMaskScreen() { return 0; }
int FreeAllMaskData() { return 0; }


int LoadGraphFromFileBody(const char* path)
{
    StandinRecord("LoadGraphFromFileBody(%s)", path ? path : "null");
    return -1;
}

int LoadDivGraphFromFileBody(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                             int* handles)
{
    StandinRecord("LoadDivGraphFromFileBody(%s, %d, %d, %d, %d, %d)", path ? path : "null", count, across, down,
                  cellWidth, cellHeight);
    (void)handles;
    return -1;
}
