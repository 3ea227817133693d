// Stand-in for the part of the graph layer not built yet: movies.
#include "engine/graphics/graphics_neighbours.h"

// Movies: none are open.
int CloseGraphMovie(int) { return 0; }
int ReopenAllMovies() { return 0; }

