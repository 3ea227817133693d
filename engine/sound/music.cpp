// Music: MIDI files through the sequencer with an end notification to the
// main window, and every other music file as a stream sound.
#include <cstring>

#include "engine/files/paths.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/window/window_mode.h"
#include "engine/sound/sound_system.h"
#include "platform/kernel/files.h"
#include "platform/mci/mci.h"

// Plays one current music file, trying the MIDI sequencer first and a stream sound second. Each
// loaded file is held in memory as a record in g_musicTable. The sequencer opens files by name, so
// PlayMusicHandle writes the record's bytes to a temporary file first. Device, temporary path,
// loop flag and playing flag sit in the single g_musicState, so starting one handle first stops
// the last one. The end of a piece arrives as a window message that leads to OnMciNotify, so code
// waiting for it must keep pumping messages.
MusicState g_musicState = {0, -1, {0}, 0, 0, 0, -1, 0};

namespace {

MusicTable g_musicTable;

MCIERROR SendMci(UINT message, DWORD flags, void* params)
{
    return mciSendCommandA(g_musicState.mciDevice, message, flags, reinterpret_cast<DWORD_PTR>(params));
}

void CloseDevice()
{
    SendMci(MCI_CLOSE, 0, nullptr);
}

// A looping music plays again from the start; otherwise the device closes.
void ReplayOrClose()
{
    if (g_musicState.loopMusic == 1) {
        // MCI_FROM with a start position of 0 rewinds the piece; without it, play would go on from
        // the current position, which is the end.
        MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(GetMainWindowHwnd()), 0, 0};
        SendMci(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
        g_musicState.midiPlaying = 1;
    } else if (g_musicState.midiPlaying == 1) {
        // Reached only while midiPlaying is 1, so a device already closed at the end of its piece
        // is not closed again by a later stop.
        CloseDevice();
        g_musicState.midiPlaying = 0;
    }
}

}  // namespace

MusicTable& MusicDataTable()
{
    return g_musicTable;
}

int DeleteMusicTempFile()
{
    if (g_musicState.tempFilePath[0] != '\0') {
        DeleteFileA(g_musicState.tempFilePath);
    }
    g_musicState.tempFileInUse = 0;
    return 0;
}

int AddMusicData()
{
    if (!IsSoundSystemOpen()) {
        return -1;
    }
    if (g_musicTable.IsFull()) {
        LogAdd("ミュージックデータの数が許容量を越えました終了します");
        return -1;
    }
    // The zeroed record has a null data pointer, which lets DeleteMusicHandle clean up a record
    // whose image was never filled in.
    auto* record = static_cast<MusicData*>(AllocTrackedBlockZero(sizeof(MusicData), __FILE__, __LINE__));
    if (record == nullptr) {
        LogAdd("メモリ領域の確保に失敗しました in AddMusicData");
        return -1;
    }
    const int handle = g_musicTable.Add(record);
    if (handle < 0) {
        FreeTrackedBlock(record);
    }
    return handle;
}

int DeleteMusicHandle(int handle)
{
    MusicData* md = g_musicTable.Find(handle);
    if (md == nullptr) {
        return -1;
    }
    // The stop must come before the record leaves the table, because StopMusicHandle looks the
    // handle up and does nothing when it is not found.
    if (IsMusicHandlePlaying(handle) == 1) {
        StopMusicHandle(handle);
    }
    if (md->data != nullptr) {
        FreeTrackedBlock(md->data);
    }
    g_musicTable.Remove(handle);
    FreeTrackedBlock(md);
    return 0;
}

int DeleteAllMusic()
{
    if (!IsSoundSystemOpen()) {
        return -1;
    }
    for (int slot = 0; slot < MusicTable::LIMIT; ++slot) {
        const int handle = g_musicTable.HandleOfSlot(slot);
        if (handle != -1) {
            DeleteMusicHandle(handle);
        }
    }
    return 0;
}

int LoadMusicMem(const char* path)
{
    FileAccessHandle file = FileAccessOpen(path, 0, 0);
    if (file == 0) {
        LogFmtAdd("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
        return -1;
    }
    FileAccessSeek(file, 0, 2);
    const int size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0);
    // An empty file takes the same path as a failed allocation, so no zero-size block is
    // requested.
    void* block = size > 0 ? AllocTrackedBlock(size, __FILE__, __LINE__) : nullptr;
    if (block == nullptr) {
        LogFmtAdd("ミュージックファイル %s を読み込むメモリ領域の確保に失敗しました in LoadMusicMem", path);
        FileAccessClose(file);
        return -1;
    }
    FileAccessRead(block, static_cast<unsigned>(size), 1, file);
    // The position after the read shows whether all of it arrived: a short read stops before size.
    const bool whole = FileAccessTell(file) == size;
    FileAccessClose(file);
    if (!whole) {
        LogFmtAdd("ミュージックファイル %s の読み込みに失敗しました in LoadMusicMem", path);
        FreeTrackedBlock(block);
        return -1;
    }
    const int handle = LoadMusicFromImage(block, size);
    // LoadMusicFromImage keeps its own copy, so this block is released whether or not it
    // succeeded.
    FreeTrackedBlock(block);
    return handle;
}

int LoadMusicFromImage(const void* data, int size)
{
    const int handle = AddMusicData();
    if (handle == -1) {
        return -1;
    }
    MusicData* md = g_musicTable.Find(handle);
    md->data = size > 0 ? AllocTrackedBlock(size, __FILE__, __LINE__) : nullptr;
    if (md->data == nullptr) {
        LogAdd("ミュージックデータを一時的に保存しておくメモリ領域の確保に失敗しました\n");
        DeleteMusicHandle(handle);
        return -1;
    }
    std::memcpy(md->data, data, static_cast<std::size_t>(size));
    md->dataSize = size;
    md->playing = 0;
    return handle;
}

int PlayMusicHandle(int handle, int playKind)
{
    MusicData* md = g_musicTable.Find(handle);
    if (md == nullptr) {
        return -1;
    }
    // The result is ignored, since the last music may already have been deleted. The separate
    // DeleteMusicTempFile call covers a file left by a failed start, which tempFileInUse does not
    // mark.
    StopMusicHandle(g_musicState.lastMusic);
    DeleteMusicTempFile();
    HANDLE file = CreateTempFile(g_musicState.tempFilePath);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        // An empty path tells DeleteMusicTempFile that there is nothing to delete.
        g_musicState.tempFilePath[0] = '\0';
        return -1;
    }
    DWORD written = 0;
    if (!WriteFile(file, md->data, static_cast<DWORD>(md->dataSize), &written, nullptr) ||
        written != static_cast<DWORD>(md->dataSize)) {
        LogAdd("ＭＩＤＩデータの一時ファイルへの書き出しに失敗しました\n");
    }
    CloseHandle(file);

    MCI_OPEN_PARMSA open{};
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = g_musicState.tempFilePath;
    if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&open)) != 0) {
        DeleteMusicTempFile();
        return -1;
    }
    // SendMci addresses whatever device is stored here, so this must be set before the status,
    // play and close commands below.
    g_musicState.mciDevice = open.wDeviceID;
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_SEQ_STATUS_PORT;
    if (SendMci(MCI_STATUS, MCI_STATUS_ITEM, &status) != 0) {
        CloseDevice();
        LogAdd("ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
        DeleteMusicTempFile();
        return -1;
    }
    // From here on a failed start leaves the temporary file where it is: the
    // next play or the shutdown deletes it.
    if ((status.dwReturn & 0xFFFF) != MCI_SEQ_MAPPER) {
        CloseDevice();
        LogAdd("ＭＩＤＩ演奏開始処理でエラーが起きました２\n");
        return -1;
    }
    MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(GetMainWindowHwnd()), 0, 0};
    if (SendMci(MCI_PLAY, MCI_NOTIFY, &play) != 0) {
        CloseDevice();
        LogAdd("ＭＩＤＩ演奏に失敗しました\n");
        return -1;
    }
    // The playing state is recorded only once MCI has accepted the play command, so the failure
    // paths above leave midiPlaying at 0.
    g_musicState.tempFileInUse = 1;
    g_musicState.midiPlaying = 1;
    g_musicState.lastMusic = handle;
    g_musicState.loopMusic = playKind == PLAY_LOOP ? 1 : 0;
    md->playing = 1;
    if (playKind == PLAY_WAIT) {
        // Pumping messages lets the end notice through, which clears midiPlaying and ends the
        // wait. A nonzero result from ProcessMessageBody ends it early.
        while (ProcessMessageBody() == 0 && IsMusicHandlePlaying(handle) == 1) {
        }
        if (g_musicState.tempFileInUse) {
            DeleteMusicTempFile();
        }
    }
    return 0;
}

int OnMciNotify(WPARAM status, LPARAM device)
{
    // Only the end of the piece on the open device counts: a late notice of
    // a device closed earlier, or of an aborted or superseded play, changes
    // nothing.
    if (static_cast<unsigned>(device) != g_musicState.mciDevice || g_musicState.midiPlaying != 1 ||
        status != MCI_NOTIFY_SUCCESSFUL) {
        return 0;
    }
    ReplayOrClose();
    return 0;
}

int StopMusicHandle(int handle)
{
    MusicData* md = g_musicTable.Find(handle);
    if (md == nullptr) {
        return -1;
    }
    // Clearing the loop flag first makes ReplayOrClose close the device; with the flag still at 1
    // it would start the piece again.
    g_musicState.loopMusic = 0;
    ReplayOrClose();
    for (int i = 0; i < 5; ++i) {
        // midiPlaying is already 0 here, so a notice handled during these rounds is dropped by
        // OnMciNotify.
        ProcessMessageBody();
    }
    if (g_musicState.tempFileInUse) {
        DeleteMusicTempFile();
    }
    md->playing = 0;
    return 0;
}

int IsMusicHandlePlaying(int handle)
{
    if (g_musicTable.Find(handle) == nullptr) {
        return -1;
    }
    // The flag describes the one sequencer device, so every handle found in the table gets the
    // same answer.
    return g_musicState.midiPlaying;
}

int UpdateMusicState()
{
    return IsSoundSystemOpen() ? 0 : -1;
}

int PlayMusicFileBody(const char* path, int playKind)
{
    MusicState& m = g_musicState;
    if (m.currentMusic != -1) {
        // currentMusic holds either a sound handle or a music handle, and currentIsSound decides
        // which delete function applies.
        if (m.currentIsSound) {
            DeleteSoundHandle(m.currentMusic);
        } else {
            DeleteMusicHandle(m.currentMusic);
        }
        m.currentMusic = -1;
    }
    m.currentMusic = LoadMusicMem(path);
    if (m.currentMusic == -1) {
        return -1;
    }
    m.currentIsSound = 0;
    // The file's format is not examined: whatever the sequencer refuses, for any reason, goes on
    // to the stream sound below.
    if (PlayMusicHandle(m.currentMusic, playKind) == 0) {
        return 0;
    }
    DeleteMusicHandle(m.currentMusic);
    // StreamLoadKind is shared with other sound loading, so it is put back right after this load,
    // even when the load fails.
    const int previousKind = StreamLoadKind;
    StreamLoadKind = 2;
    m.currentMusic = LoadSoundHandleBody(path, 1);
    StreamLoadKind = previousKind;
    if (m.currentMusic == -1) {
        return -1;
    }
    m.currentIsSound = 1;
    // If this play fails, the sound handle stays current until the next play or stop deletes it.
    return PlaySoundHandleBody(m.currentMusic, playKind, 1);
}

int StopMusicFileBody()
{
    MusicState& m = g_musicState;
    if (m.currentMusic == -1) {
        return 0;
    }
    if (m.currentIsSound) {
        StopSoundHandleBody(m.currentMusic);
        DeleteSoundHandle(m.currentMusic);
    } else {
        StopMusicHandle(m.currentMusic);
        DeleteMusicHandle(m.currentMusic);
    }
    // Stopping also releases the music, so the next play loads the file again.
    m.currentMusic = -1;
    return 0;
}
