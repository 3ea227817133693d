// Stand-in for the parts of the graph layer not built yet: movies and the
// mask screen.
#include "engine/graphics/graphics_neighbours.h"

// Movies: none are open.
int CloseGraphMovie(int) { return 0; }
int ReopenAllMovies() { return 0; }

// The mask screen: never made, so nothing is masked.
int EnableMaskScreen(int) { return 0; }
int IsMaskScreenCreated() { return 0; }
int FreeMaskScreen() { return 0; }
int FreeAllMaskData() { return 0; }
int ReleaseMaskScreen() { return 0; }
int RecreateMaskScreen() { return 0; }

