// VOLKIRAN's program entry. Start it in the folder that holds "media" (or
// "media.TVA"); the ranking is kept in "score.dat" there.
#include "game/game.h"

int main()
{
    static Game game;
    return RunGame(game);
}
