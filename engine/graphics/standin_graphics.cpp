// Stand-in for the part of the graph layer not built yet: the mask screen.
#include "engine/graphics/graphics_neighbours.h"

// The mask screen: never made, so nothing is masked.
int EnableMaskScreen(int) { return 0; }
int IsMaskScreenCreated() { return 0; }
int FreeMaskScreen() { return 0; }
int FreeAllMaskData() { return 0; }

