// The sound module: the sound device with its primary, beep and silent
// buffers, the table of sound handles (static sounds decoded whole and
// played in turn from duplicate buffers; stream sounds refilled from the
// message pump), and music (MIDI through the sequencer, other files as
// stream sounds).
#pragma once

#include <cstdint>

#include "engine/files/data_stream.h"
#include "engine/frame/base/handles.h"
#include "engine/frame/base/list_node.h"
#include "engine/sound/pcm_decoder.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/base.h"

constexpr int kSoundBuffersMax = 10;
constexpr int kStreamSourcesMax = 3;

// Play kinds.
constexpr int PLAY_WAIT = 0;
constexpr int PLAY_BACK = 1;
constexpr int PLAY_LOOP = 3;

// One source of a stream sound.
struct StreamSource {
    signed char repeat;  // plays repeat + 1 times; -1 without end
    int loadKind;        // 0 decoded whole into a WAVE image, 2 file bytes in memory, 3 the caller's stream
    void* image;         // kinds 0 and 2 (tracked block)
    int imageSize;
    DataStream imageStream;  // kinds 0 and 2: a memory stream over image
    MemStream* imageMem;     // the memory stream's record (null for kind 3)
    PcmDecoder decoder;
};

struct SoundData {
    int check;
    IDirectSoundBuffer* buffers[kSoundBuffersMax];
    int bufferCount;
    int nextBuffer;
    WAVEFORMATEX format;
    void* pcmData;
    int isStream;
    // Stream part.
    StreamSource sources[kStreamSourcesMax];
    std::uint8_t engineOpened[kStreamSourcesMax];
    int sourceCount;
    int currentSource;
    int repeatCounter;
    int bufferBytes;
    int writePos;
    int guardPos;
    int sourcePos;
    int played;
    int lastCursor;
    int loopPending;
    int loopValue;
    std::uint8_t prepared;
    std::uint8_t playKind;
    std::uint8_t playedToEnd;
    std::uint8_t ending;
    int endOffset;
    int endCursor;
    int emptySources;  // bit per source that came up empty since the last decoded byte
    // End of the stream part.
    int bytesPerSecond;
    ListNode listNode;
};

struct SoundSystem {
    IDirectSound* directSound;
    IDirectSoundBuffer* primaryBuffer;
    IDirectSoundBuffer* beepBuffer;
    ListNode streamHead;
    ListNode streamTail;
    IDirectSoundBuffer* silentBuffer;
};

using SoundTable = HandleTable<SoundData, HANDLE_TYPE_SOUND, SOUND_HANDLE_LIMIT>;

extern SoundSystem g_soundSystem;
extern int StreamLoadKind;
extern int OggWordSize;  // the decoder's setting (Ogg Vorbis output bytes per sample)
SoundTable& SoundDataTable();

// Sound system and handles.
int OpenSoundSystem();
int CloseSoundSystem();
int AddSoundData();
int DeleteSoundHandle(int handle);
int DeleteAllSounds();
int CreateSoundBuffers(const WAVEFORMATEX* format, int size, int stream, int count, int handle);
int LoadSoundHandleBody(const char* path, int bufferCount);
int LoadSoundFromFile(const char* path, int bufferCount);
int LoadSoundFromImage(const void* data, int size, int bufferCount);
int PlaySoundHandleBody(int handle, int playKind, int restart);
int StopSoundHandleBody(int handle);
int IsSoundHandlePlaying(int handle);
int AlignToSoundBlock(int bytes, const SoundData* sound);
int CreateBeepBuffer(int frequency);
BOOL OnEnumSoundDriver(GUID* guid, const char* description, const char* module, void* context);
SoundData* GetSoundData(int handle);  // null for an invalid handle
bool IsSoundSystemOpen();

// Stream sounds.
struct StreamLock {
    int offset;  // buffer offset where the lock begins
    std::uint8_t* region[2];
    int length[2];
    int written[2];
    int free[2];
};
int AddSreamSound(const DataStream* stream, int repeat, int handle, int loadKind, int* consumed);
int AddStreamSoundFile(const char* path, int repeat, int handle, int loadKind);
int AddStreamSoundMemory(const void* data, int size, int repeat, int handle, int loadKind);
int PrepareStreamSound(int handle);
int PlayStreamSound(int handle, int playKind, int restart);
int StopStreamSound(int handle);
int IsStreamSoundPlaying(int handle);
int UpdateStreamPlayCounter(int handle, int cursor);
int RefillStreamSound(int handle);
int RefillAllStreamSounds();
int FillStreamFromSource(StreamLock* lock, PcmDecoder* decoder, int bytes);
int FillStreamSilence(const SoundData* sound, StreamLock* lock, int bytes);
int AdvanceStreamSource(SoundData* sound, StreamLock* lock, int cursor);
void ReleaseStreamSources(SoundData* sound);

// Music.
struct MusicData {
    int check;
    int playing;
    void* data;
    int dataSize;
};
using MusicTable = HandleTable<MusicData, HANDLE_TYPE_MUSIC, MUSIC_HANDLE_LIMIT>;
MusicTable& MusicDataTable();

struct MusicState {
    int midiPlaying;
    int lastMusic;
    char tempFilePath[MAX_PATH];
    int tempFileInUse;
    unsigned mciDevice;
    int loopMusic;
    int currentMusic;
    int currentIsSound;
};
extern MusicState g_musicState;

int AddMusicData();
int DeleteMusicHandle(int handle);
int DeleteAllMusic();
int DeleteMusicTempFile();
int LoadMusicMem(const char* path);
int LoadMusicFromImage(const void* data, int size);
int PlayMusicHandle(int handle, int playKind);
int StopMusicHandle(int handle);
int IsMusicHandlePlaying(int handle);
int OnMciNotify(WPARAM status, LPARAM device);
int UpdateMusicState();
int PlayMusicFileBody(const char* path, int playKind);
int StopMusicFileBody();
