// The public movie entries: each holds the engine lock around the operation
// and gives its result unchanged.
#include "engine/Telva.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/graphics/movie.h"

namespace {

struct Locked {
    Locked() { LockEngine(); }
    ~Locked() { UnlockEngine(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

}  // namespace

int PlayMovieGraph(int graph)
{
    Locked lock;
    return PlayGraphMovie(graph);
}

int PauseMovieGraph(int graph)
{
    Locked lock;
    return PauseGraphMovie(graph);
}
