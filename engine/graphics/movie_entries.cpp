// The public movie entries: each holds the engine lock around the operation
// and gives its result unchanged.
#include "engine/Telva.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/graphics/movie.h"

int PlayMovieGraph(int graph)
{
    EngineLockHold lock;
    return PlayGraphMovie(graph);
}

int PauseMovieGraph(int graph)
{
    EngineLockHold lock;
    return PauseGraphMovie(graph);
}
