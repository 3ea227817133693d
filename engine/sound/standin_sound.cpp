// Stand-in for sound and music until they are built: opening and closing the
// sound system record the call; no sound can be loaded or played (-1), and
// stopping the music finds none playing.
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"

int OpenSoundSystem()
{
    StandinRecord("OpenSoundSystem()");
    return StandinResult("OpenSoundSystem", 0);
}

int CloseSoundSystem()
{
    StandinRecord("CloseSoundSystem()");
    return 0;
}

int LoadSoundHandleBody(const char* path, int bufferCount)
{
    StandinRecord("LoadSoundHandleBody(%s, %d)", path ? path : "null", bufferCount);
    return -1;
}

int PlaySoundHandleBody(int sound, int playType, int restart)
{
    StandinRecord("PlaySoundHandleBody(%d, %d, %d)", sound, playType, restart);
    return -1;
}

int StopSoundHandleBody(int sound)
{
    StandinRecord("StopSoundHandleBody(%d)", sound);
    return -1;
}

int PlayMusicFileBody(const char* path, int playType)
{
    StandinRecord("PlayMusicFileBody(%s, %d)", path ? path : "null", playType);
    return -1;
}

int StopMusicFileBody()
{
    StandinRecord("StopMusicFileBody()");
    return 0;
}
