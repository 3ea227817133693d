// Movies shown in graphs (movie.h).
#include "engine/graphics/movie.h"

#include <algorithm>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/files/file_access.h"
#include "engine/files/paths.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/graph.h"
#include "engine/soft/render_state.h"
#include "platform/com/com_create.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"
#include "platform/kernel/sync.h"

// Builds a DirectShow filter graph and multimedia stream for a movie file, lets the stream decode
// into a DirectDraw surface, and brings finished frames into the graphs that hold the movie. A
// record sits in a table slot, and its handle joins the slot with a check number that exposes
// stale handles. Opening fills a record, playing sets the stream running, and the per-frame update
// then polls for a finished frame and copies it, while overlay movies are placed on the screen
// instead. Around a device restore the streams are released first and re-opened afterwards, with
// record and handle staying valid in between.
MovieGraphTableType MovieGraphTable;

namespace {

constexpr int kCopyPieceBytes = 0x100000;

// Clearing the field makes a second release do nothing, so the same cleanup serves a half-built
// record after a failed open as well as a complete one.
template <class T>
void ReleaseField(T*& field)
{
    if (field != nullptr) {
        field->Release();
        field = nullptr;
    }
}

// The stream objects and surfaces of a record, in the order a close lets go
// of them (the sample surface last among the surfaces, the stream last).
void ReleaseStreamObjects(MovieGraphData* m)
{
    ReleaseField(m->FrameSurface);
    ReleaseField(m->OverlaySurface);
    ReleaseField(m->SampleSurface);
    ReleaseField(m->Sample);
    ReleaseField(m->DirectDrawMediaStream);
    ReleaseField(m->AMMediaStream);
    ReleaseField(m->VideoStream);
    ReleaseField(m->BasicAudio);
    ReleaseField(m->MediaSeeking);
    ReleaseField(m->DirectDrawObject);
    ReleaseField(m->MediaControl);
    ReleaseField(m->GraphBuilder);
    ReleaseField(m->MultiMediaStreamObject);
}

// The pending flag falls together with the handle because UpdateMovieFrame waits on the event
// whenever the flag is 1. A flag left behind would make it wait on a closed or null handle.
void CloseFrameEvent(MovieGraphData* m)
{
    if (m->FrameEvent != nullptr) {
        CloseHandle(m->FrameEvent);
        m->FrameEvent = nullptr;
    }
    m->UpdatePending = 0;
}

void FreeKeptFrame(MovieGraphData* m)
{
    if (m->KeptFrame != nullptr) FreeTrackedBlock(m->KeptFrame);
    m->KeptFrame = nullptr;
}

// A successful open sets exactly one of the two surfaces, chosen by the mode, so both being null
// means that the record has no stream objects to call. Play, pause and update test this before
// they touch the stream.
bool Released(const MovieGraphData* m)
{
    return m->FrameSurface == nullptr && m->OverlaySurface == nullptr;
}

// The slot must hold a record whose check number is already stored, since both go into the handle.
int MovieHandleOf(int slot)
{
    return MakeEngineHandle(HANDLE_TYPE_MOVIE, MovieGraphTable.Records[slot]->check, slot);
}

// The software images' own pixel format: 16-bit 5:6:5 or 32-bit 8:8:8, no
// alpha, no palette.
DDPIXELFORMAT SoftwareImageFormat()
{
    DDPIXELFORMAT pf{};
    if (gScreenState.MemImgBits == 32)
        MakePixelFormatBody(&pf, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    else
        MakePixelFormatBody(&pf, 16, 0xF800, 0x07E0, 0x001F, 0);
    return pf;
}

// The copy of a file the streaming layer cannot open (an archive member)
// into a temporary file, whose name then replaces the record's. A short read
// or write leaves no copy behind and the record as it was. 0 or -1.
int CopyToTemporaryFile(MovieGraphData* m)
{
    const FileAccessHandle in = FileAccessOpen(m->FileName, 0, 1);
    if (in == 0 || in == static_cast<FileAccessHandle>(-1)) return -1;
    // The size is found by seeking to the end and asking for the position; the second seek goes
    // back so that the copy starts at the first byte.
    FileAccessSeek(in, 0, 2);
    const int size = FileAccessTell(in);
    FileAccessSeek(in, 0, 0);
    if (size < 0) {
        FileAccessClose(in);
        return -1;
    }
    void* buffer = AllocTrackedBlock(kCopyPieceBytes, __FILE__, __LINE__);
    if (buffer == nullptr) {
        FileAccessClose(in);
        return -1;
    }
    char path[kFullPathBytes] = {};
    const HANDLE out = CreateTempFile(path);
    // The name must fit into the record together with its terminator. This is tested before any
    // data is copied, and a file that was already created is closed and deleted again.
    if (out == nullptr || std::strlen(path) >= sizeof m->FileName) {
        if (out != nullptr) {
            CloseHandle(out);
            DeleteFileA(path);
        }
        FileAccessClose(in);
        FreeTrackedBlock(buffer);
        return -1;
    }
    bool whole = true;
    // Copies in pieces so that the buffer stays at 1 MiB whatever the file's size: 2,500,000 bytes
    // go as 1,048,576, 1,048,576 and 402,848. The written count is compared as well as the result
    // of WriteFile. An empty file makes no pass and gives an empty copy.
    for (int left = size; left > 0 && whole;) {
        const int piece = std::min(left, kCopyPieceBytes);
        DWORD written = 0;
        if (FileAccessRead(buffer, 1, static_cast<unsigned>(piece), in) != piece ||
            !WriteFile(out, buffer, static_cast<DWORD>(piece), &written, nullptr) ||
            written != static_cast<DWORD>(piece))
            whole = false;
        left -= piece;
    }
    FileAccessClose(in);
    CloseHandle(out);
    FreeTrackedBlock(buffer);
    if (!whole) {
        DeleteFileA(path);
        return -1;
    }
    std::memcpy(m->FileName, path, std::strlen(path) + 1);
    // The flag makes CloseMovie delete the copy, and keeps a later re-open from making a copy of
    // the copy.
    m->TemporaryFile = 1;
    return 0;
}

}  // namespace

// A handle is accepted when its type and slot are in range, the slot is occupied and the check
// numbers agree. The last test turns away a handle to a closed movie whose slot has since been
// given to another one.
MovieGraphData* GetMovieRecord(int movieHandle)
{
    if (!HandleFitsTable(movieHandle, HANDLE_TYPE_MOVIE, MOVIE_HANDLE_LIMIT)) return nullptr;
    MovieGraphData* m = MovieGraphTable.Records[HandleSlotOf(movieHandle)];
    if (m == nullptr || m->check != HandleCheckOf(movieHandle)) return nullptr;
    return m;
}

// Fills the stream part of a record and gives 0, or -1 with everything it made released again. The
// record must hold no stream objects on entry, because the fields are overwritten without a
// release; a zeroed record and one left by ReleaseAllMovieStreams both meet this. The name may be
// the record's own FileName, as in a re-open, and is then not copied onto itself. On success mode
// may differ from the one asked for, and m->Mode tells which one is in use.
int OpenMovieStreams(DirectDraw* directDraw, MovieGraphData* m, const char* name, int* width, int* height, int mode)
{
    // Set when this call makes the temporary file: a failure after it
    // deletes the copy and gives the record its own file's name back (a
    // later re-open starts from that file again).
    bool madeCopy = false;
    char original[MOVIE_FILE_NAME_BYTES] = {};
    // The stream objects go before the temporary file is deleted, since the stream may still have
    // that file open.
    auto fail = [&](const char* message) {
        if (message != nullptr) LogAdd(message);
        ReleaseStreamObjects(m);
        CloseFrameEvent(m);
        if (madeCopy) {
            DeleteFileA(m->FileName);
            m->TemporaryFile = 0;
            std::memcpy(m->FileName, original, sizeof original);
        }
        return -1;
    };
    // Nothing has been created at this point, so a plain return is enough. The terminator needs a
    // byte too, which leaves 259 of the 260 bytes for the name.
    if (name == nullptr || std::strlen(name) >= sizeof m->FileName) {
        LogFmtAdd("ムービーファイル名が長すぎます（%d バイトまで）", static_cast<int>(sizeof m->FileName) - 1);
        return -1;
    }
    // 1. The mode.
    if (mode == 1 && GetOverlayPixelFormat() == nullptr) mode = 2;
    // Runs after the overlay fallback so that the two can chain: mode 1 without an overlay format
    // becomes 2, and with 32-bit software images that becomes 0.
    if (mode == 2 && gScreenState.MemImgBits == 32) mode = 0;

    MultiMediaStream* stream = nullptr;
    // Until the file is open the stream belongs to the local variable and not to the record, so
    // ReleaseStreamObjects would miss it. Failures in that stretch must go through this function.
    auto failStream = [&](const char* message) {
        ReleaseField(stream);
        return fail(message);
    };
    // 2-8. The filter graph, the stream on it, the control, the DirectDraw
    // object and the two primary streams.
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&m->GraphBuilder))))
        return fail("CLSID_FilterGraph の作成に失敗しました\n");
    if (FAILED(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                reinterpret_cast<void**>(&stream))))
        return failStream("IAMMultimediaインターフェイスを取得できませんでした！\n");
    if (FAILED(stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHIS, m->GraphBuilder)))
        return failStream("ストリームを読み取り用にセットアップできませんでした！\n");
    if (FAILED(m->GraphBuilder->QueryMediaControl(&m->MediaControl)))
        return failStream("IID_IMediaControlインターフェイスの取得に失敗しました\n");
    if (directDraw == nullptr) return failStream("DirectDraw4オブジェクトを取得できませんでした\n");
    // The record takes its own reference, which ReleaseStreamObjects gives back; the caller's
    // reference is untouched.
    directDraw->AddRef();
    m->DirectDrawObject = directDraw;
    if (FAILED(stream->AddMediaStream(m->DirectDrawObject, MSPID_PrimaryVideo, 0, nullptr)))
        return failStream("プライマリビデオストリームを追加できませんでした！\n");
    if (FAILED(stream->AddMediaStream(nullptr, MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr)))
        return failStream("デフォルトサウンドレンダラを追加できませんでした！\n");

    // 9-10. The file, or a temporary copy of it.
    if (name != m->FileName) std::memcpy(m->FileName, name, std::strlen(name) + 1);
    WCHAR wide[MOVIE_FILE_NAME_BYTES];
    if (MultiByteToWideChar(CP_ACP, 0, m->FileName, -1, wide, MOVIE_FILE_NAME_BYTES) <= 0) wide[0] = 0;
    // Compared with 0 and not tested by FAILED, so a success code other than 0 also counts as not
    // opened and leads to the temporary copy.
    if (stream->OpenFile(wide, 0) != 0) {
        char message[MOVIE_FILE_NAME_BYTES + 40];
        std::snprintf(message, sizeof message, "ファイル:%s が開けませんでした\n", m->FileName);
        if (m->TemporaryFile == 1) return failStream(message);
        // Saved before the copy is made, because CopyToTemporaryFile overwrites FileName.
        std::memcpy(original, m->FileName, sizeof original);
        if (CopyToTemporaryFile(m) != 0) return failStream(message);
        madeCopy = true;
        if (MultiByteToWideChar(CP_ACP, 0, m->FileName, -1, wide, MOVIE_FILE_NAME_BYTES) <= 0 ||
            stream->OpenFile(wide, 0) != 0)
            return failStream(message);
    }
    // 11-13. The stream moves into the record; seeking, audio, the video stream.
    m->MultiMediaStreamObject = stream;
    // The record now owns the reference. Clearing the local keeps it from being released twice,
    // and failures from here on use fail alone.
    stream = nullptr;
    if (FAILED(m->GraphBuilder->QueryMediaSeeking(&m->MediaSeeking)))
        return fail("メディアシーキングインターフェースの取得に失敗しました\n");
    if (FAILED(m->GraphBuilder->QueryBasicAudio(&m->BasicAudio)))
        return fail("BasicAudio インターフェースの取得に失敗しました\n");
    if (FAILED(m->MultiMediaStreamObject->GetMediaStream(MSPID_PrimaryVideo, &m->VideoStream)))
        return fail("プライマリビデオストリームインターフェイスを取得できませんでした！\n");
    if (FAILED(m->VideoStream->QueryAMMediaStream(&m->AMMediaStream)))
        return fail("AMMediaStreamインターフェイスの取得に失敗しました\n");
    if (FAILED(m->VideoStream->QueryDirectDrawMediaStream(&m->DirectDrawMediaStream)))
        return fail("DirectDrawメディアストリームインターフェイスを取得できませんでした！\n");

    // 14. The frame size.
    DDSURFACEDESC desired{};
    desired.dwSize = sizeof desired;
    DWORD formatFlags = 0;
    // Only the size is taken from this description; the pixel format of the surface is chosen
    // below. A zero width or height is treated as a file without a picture.
    if (FAILED(m->DirectDrawMediaStream->GetFormat(nullptr, nullptr, &desired, &formatFlags)) ||
        desired.dwWidth == 0 || desired.dwHeight == 0)
        return fail("動画ファイルではない可能性があります！\n");

    // 15. The sample surface.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = desired.dwWidth;
    desc.dwHeight = desired.dwHeight;
    if (mode == 1) {
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        desc.ddpfPixelFormat = *GetOverlayPixelFormat();
    } else {
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        if (mode == 2) {
            desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
            desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
            desc.ddpfPixelFormat.dwRGBBitCount = 24;
            desc.ddpfPixelFormat.dwRBitMask = 0xFF0000;
            desc.ddpfPixelFormat.dwGBitMask = 0xFF00;
            desc.ddpfPixelFormat.dwBBitMask = 0xFF;
        } else if (IsSoftwareScreen() == 1 && gScreenState.ScreenBits != 8) {
            // At 8 screen bits the software screen takes the branch below and uses the screen's
            // own format.
            desc.ddpfPixelFormat = SoftwareImageFormat();
        } else {
            desc.ddpfPixelFormat = gScreenState.ScreenPixelFormat;
        }
    }
    // This interface is needed just to create the surface, so its reference is dropped right
    // afterwards. It is still null if the query itself failed, hence the test before the release.
    DirectDraw1* first = nullptr;
    DirectDrawSurface* surface = nullptr;
    if (FAILED(m->DirectDrawObject->QueryVersion1(&first)) || FAILED(first->CreateSurface(&desc, &surface))) {
        if (first != nullptr) first->Release();
        return fail("DirectDrawSurface オブジェクトの作成に失敗しました\n");
    }
    first->Release();

    // 16. The sample: on the surface, or on one the stream makes itself.
    m->Mode = mode;
    if (FAILED(m->DirectDrawMediaStream->CreateSample(surface, nullptr, DDSFF_PROGRESSIVERENDER, &m->Sample))) {
        m->Sample = nullptr;
        surface->Release();
        surface = nullptr;
        // The stream's own surface is handled as an ordinary copied frame, even when an overlay
        // was asked for. ReopenAllMovies passes m->Mode back in, so the fallback also holds for
        // later re-opens.
        m->Mode = 0;
        if (FAILED(m->DirectDrawMediaStream->CreateSample(nullptr, nullptr, 0, &m->Sample))) {
            m->Sample = nullptr;
            return fail("ストリームサンプルを作成できませんでした！\n");
        }
    }
    if (surface != nullptr) surface->Release();

    // 17-18. Where the frame lies, the surface to copy from and its format.
    if (FAILED(m->Sample->GetSurface(&m->SampleSurface, &m->SampleRect))) {
        m->SampleSurface = nullptr;
        return fail("ストリームサンプルからIDirectDrawSurfaceインターフェイスを取得できませんでした！\n");
    }
    // The size comes from the rectangle the sample reports and not from the surface, so a
    // rectangle of 0, 0, 320, 240 gives 320 by 240.
    m->Width = m->SampleRect.right - m->SampleRect.left;
    m->Height = m->SampleRect.bottom - m->SampleRect.top;
    if (width != nullptr) *width = m->Width;
    if (height != nullptr) *height = m->Height;
    // Two fields of the record will point at this one surface and ReleaseStreamObjects releases
    // both, so a second reference is needed.
    m->SampleSurface->AddRef();
    if (m->Mode == 1)
        m->OverlaySurface = m->SampleSurface;
    else
        m->FrameSurface = m->SampleSurface;
    // The format is read back from the surface in use, since the stream may have made its own
    // instead of taking the one described above.
    DDSURFACEDESC2 got{};
    got.dwSize = sizeof got;
    m->SampleSurface->GetSurfaceDesc(&got);
    ColorFormatFromPixelFormat(&got.ddpfPixelFormat, &m->Format);

    // 19. The frame event.
    m->FrameEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m->FrameEvent == nullptr) return fail("ムービーのイベントを作成できませんでした\n");
    m->UpdatePending = 0;
    // With -1 the first update is not held back as a repeat of the same present. KeepLastFrame
    // also reads a time of -1 as no frame copied yet.
    m->LastFramePresentCount = -1;
    m->LastFrameTime = -1;
    return 0;
}

int OpenMovieToGraph(const char* name, int* width, int* height, int mode)
{
    int slot = -1;
    // Takes the lowest free slot; the second loop condition ends the search at the first hit.
    for (int i = 0; i < MOVIE_HANDLE_LIMIT && slot < 0; ++i)
        if (MovieGraphTable.Records[i] == nullptr) slot = i;
    if (slot < 0) return -1;
    auto* m = static_cast<MovieGraphData*>(AllocTrackedBlockZero(sizeof(MovieGraphData), __FILE__, __LINE__));
    if (m == nullptr) {
        LogAdd("メモリの確保に失敗しました in OpenMovieToGraph\n");
        return -1;
    }
    MovieGraphTable.Records[slot] = m;
    m->TemporaryFile = 0;
    // A failed open has already released its own objects, so just the block and the slot are left
    // to give back.
    if (OpenMovieStreams(gScreenState.DirectDrawObject, m, name, width, height, mode) == -1) {
        FreeTrackedBlock(m);
        MovieGraphTable.Records[slot] = nullptr;
        LogAdd("ムービーファイルオープン処理時にエラーが発生しました\n");
        return -1;
    }
    m->Playing = 0;
    // The counter moves on with every successful open, so a reused slot gets a different check
    // number until the counter wraps at HANDLE_CHECK_COUNT. It must be stored before the handle is
    // made from it.
    m->check = MovieGraphTable.CheckCounter;
    MovieGraphTable.CheckCounter = (MovieGraphTable.CheckCounter + 1) % HANDLE_CHECK_COUNT;
    ++MovieGraphTable.Count;
    return MovieHandleOf(slot);
}

int CloseMovie(int movieHandle)
{
    MovieGraphData* m = GetMovieRecord(movieHandle);
    if (m == nullptr) return -1;
    // The overlay is hidden while its surface still exists; after the release there would be
    // nothing left to make the call on.
    if (m->Mode == 1 && m->OverlaySurface != nullptr)
        m->OverlaySurface->UpdateOverlay(nullptr, gScreenState.PrimarySurface, nullptr, DDOVER_HIDE);
    // The stream lets go of the file before the copy is deleted.
    ReleaseStreamObjects(m);
    if (m->TemporaryFile == 1) {
        DeleteFileA(m->FileName);
        m->TemporaryFile = 0;
    }
    CloseFrameEvent(m);
    FreeKeptFrame(m);
    MovieGraphTable.Records[HandleSlotOf(movieHandle)] = nullptr;
    FreeTrackedBlock(m);
    --MovieGraphTable.Count;
    return 0;
}

int CloseGraphMovie(int graph)
{
    GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    if (g->Movie == -1) return 0;
    const int movie = g->Movie;
    if (GetMovieRecord(movie) == nullptr) return -1;
    // Cleared before the search, or this graph would find itself as a remaining user and the movie
    // would stay open.
    g->Movie = -1;
    // Graphs derived from this one share the movie: the last of them closes it.
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        const GraphHandleData* other = GraphHandleTable.At(slot);
        if (other != nullptr && other->Movie == movie) return 0;
    }
    return CloseMovie(movie);
}

// Never waits for the decoder: a frame that is not ready is left for a later call. Gives -1 for a
// bad graph or movie handle and 0 otherwise, also when no frame was copied.
int UpdateMovieFrame(int graph)
{
    GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    if (g->Movie == -1) return 0;
    MovieGraphData* m = GetMovieRecord(g->Movie);
    if (m == nullptr) return -1;
    if (Released(m)) return 0;
    // Starts as stopped, so that a GetState that fails without writing the state skips the update.
    STREAM_STATE state = STREAMSTATE_STOP;
    m->MultiMediaStreamObject->GetState(&state);
    if (m->Playing == 0 || state != STREAMSTATE_RUN) return 0;
    const LONGLONG presents = static_cast<LONGLONG>(GetPresentCount());
    const int now = GetMillisecondCountBody(0);
    // A call is skipped when no screen was presented since the last frame and at most 17 ms have
    // passed. With a frame at 1000 and no new present, a call at 1017 returns here and one at 1018
    // goes on, so movies also advance in programs that present rarely.
    if (presents == m->LastFramePresentCount && now - m->LastFrameTime <= 17) return 0;

    bool needUpdate = true;
    // An earlier call left an update running. The wait has a timeout of 0 and so only polls; once
    // the event is set the frame is already in the surface, and the first pass copies it without
    // asking for another.
    if (m->UpdatePending == 1) {
        if (WaitForSingleObject(m->FrameEvent, 0) != WAIT_OBJECT_0) return 0;
        needUpdate = false;
    }
    // The first pass delivers a frame and the second asks for the next one, which usually ends as
    // pending and is picked up by a later call. If that one is finished at once it is copied too,
    // and the loop then stops.
    for (int copies = 0; copies < 2; ++copies) {
        if (needUpdate) {
            const HRESULT r = m->Sample->Update(0, m->FrameEvent, nullptr, 0);
            // MS_S_PENDING is a success code, so it has to be told apart by value before the test
            // for S_OK. The event will be set when the frame is done.
            if (r == MS_S_PENDING) {
                m->UpdatePending = 1;
                return 0;
            }
            if (r != S_OK) {
                // The end of the movie, or a frame that could not be made:
                // the last frame stays in the graph.
                m->Playing = 0;
                return 0;
            }
        }
        needUpdate = true;
        // An overlay is shown by the hardware straight from its surface, so there is nothing to
        // copy; the bookkeeping below still applies.
        if (m->Mode != 1) {
            const MovieFrameSource source{m->FrameSurface, &m->Format, m->Width, m->Height, m->Mode};
            if (g->Flags.Texture != 0) {
                BltSurfaceToGraph3D(&source, g);
            } else {
                BltMovieFrameToGraph(&source, g);
            }
        }
        m->LastFramePresentCount = static_cast<LONGLONG>(GetPresentCount());
        m->LastFrameTime = GetMillisecondCountBody(0);
        // The event was created as manual-reset and would stay set, making the next pending update
        // look finished too early.
        ResetEvent(m->FrameEvent);
        m->UpdatePending = 0;
    }
    return 0;
}

// Works in screen coordinates: the frame is enlarged k times at the client position, clipped, and
// the cut is carried back to the source before alignment. The outputs are written only when the
// result is true.
bool PlaceMovieOverlay(int x, int y, int k, int width, int height, const RECT& client, const DDCAPS& caps, RECT* src,
                       RECT* dst)
{
    if (k < 1) k = 1;
    RECT s{0, 0, width, height};
    RECT d{x + client.left, y + client.top, x + client.left + k * width, y + client.top + k * height};
    const RECT unclipped = d;
    ClipRectBody(&d, &client);
    if (d.right <= d.left || d.bottom <= d.top) return false;
    // The cut on the screen is divided by the scale to get frame pixels. A 320-wide frame at scale
    // 2 with x = -20 and client.left = 100 spans 80 to 720; clipping moves the left edge to 100,
    // and 20 / 2 makes the source start at 10.
    s.left += (d.left - unclipped.left) / k;
    s.top += (d.top - unclipped.top) / k;
    s.right -= (unclipped.right - d.right) / k;
    s.bottom -= (unclipped.bottom - d.bottom) / k;
    // A driver that reports a unit of 0 demands nothing of that edge.
    if ((caps.dwCaps & DDCAPS_ALIGNBOUNDARYSRC) != 0 && caps.dwAlignBoundarySrc != 0)
        s.left -= s.left % static_cast<LONG>(caps.dwAlignBoundarySrc);
    // The size follows the boundary because moving the left edge changes the width. Source 10 to
    // 320 with a boundary of 4 starts at 8 and is 312 wide; a size unit of 16 then takes 8 off the
    // right, leaving 8 to 312. Rounding the size down keeps the right edge inside the frame.
    if ((caps.dwCaps & DDCAPS_ALIGNSIZESRC) != 0 && caps.dwAlignSizeSrc != 0)
        s.right -= (s.right - s.left) % static_cast<LONG>(caps.dwAlignSizeSrc);
    if ((caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) != 0 && caps.dwAlignBoundaryDest != 0)
        d.left -= d.left % static_cast<LONG>(caps.dwAlignBoundaryDest);
    if ((caps.dwCaps & DDCAPS_ALIGNSIZEDEST) != 0 && caps.dwAlignSizeDest != 0)
        d.right -= (d.right - d.left) % static_cast<LONG>(caps.dwAlignSizeDest);
    // Alignment can use up a narrow strip: a width of 5 with a unit of 8 becomes 0.
    if (d.right - d.left <= 0 || s.right - s.left <= 0) return false;
    *src = s;
    *dst = d;
    return true;
}

// Does nothing for a null record or one without an overlay surface, so callers need not check the
// mode or whether the movie is released.
int ShowMovieOverlay(int x, int y, int scale, MovieGraphData* m, int show)
{
    if (m == nullptr || m->OverlaySurface == nullptr) return 0;
    if (show == 0) {
        m->OverlaySurface->UpdateOverlay(nullptr, gScreenState.PrimarySurface, nullptr, DDOVER_HIDE);
        return 0;
    }
    RECT client{};
    GetClientScreenRect(&client);
    RECT src, dst;
    if (!PlaceMovieOverlay(x, y, scale, m->Width, m->Height, client, gScreenState.Caps, &src, &dst)) return 0;
    m->OverlaySurface->UpdateOverlay(&src, gScreenState.PrimarySurface, &dst, DDOVER_SHOW);
    return 0;
}

// Playing records the wish to run and is what ReopenAllMovies looks at to resume. A movie that
// already plays, or is released, is left as it is with a result of 0.
int PlayGraphMovie(int graph)
{
    GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    if (g->Movie == -1) return 0;
    MovieGraphData* m = GetMovieRecord(g->Movie);
    if (m == nullptr) return -1;
    if (!Released(m) && m->Playing != 1) {
        m->MultiMediaStreamObject->SetState(STREAMSTATE_RUN);
        m->Playing = 1;
    }
    return 0;
}

// Clearing Playing also stops UpdateMovieFrame from copying. An update still pending is not
// cancelled; its frame is collected once the movie plays again.
int PauseGraphMovie(int graph)
{
    GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    if (g->Movie == -1) return 0;
    MovieGraphData* m = GetMovieRecord(g->Movie);
    if (m == nullptr) return -1;
    if (!Released(m) && m->Playing != 0) {
        m->MediaControl->Pause();
        m->Playing = 0;
    }
    return 0;
}

namespace {

// Goes by graph and not by movie, so a movie shared by several graphs is visited more than once;
// the Playing tests in the step make the repeats harmless. The step's results are dropped.
template <class Step>
int ForEveryMovieGraph(Step step)
{
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        const GraphHandleData* g = GraphHandleTable.At(slot);
        if (g != nullptr && g->Movie >= 0) step(GraphHandleTable.HandleOfSlot(slot));
    }
    return 0;
}

}  // namespace

int PlayAllMovies()
{
    return ForEveryMovieGraph(PlayGraphMovie);
}

int PauseAllMovies()
{
    return ForEveryMovieGraph(PauseGraphMovie);
}

namespace {

// Calls step(graph) for every texture graph that shows the movie.
template <class Step>
void ForEachTextureGraphOf(const MovieGraphData* m, Step step)
{
    for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
        GraphHandleData* g = GraphHandleTable.At(slot);
        // Comparing records and not handles means that a stale handle, which resolves to null,
        // does not match.
        if (g != nullptr && g->Flags.Texture != 0 && GetMovieRecord(g->Movie) == m) step(g);
    }
}

// Texture pieces come back empty from a restore, and the re-opened stream
// has no frame until the next one is due: the frame they showed is kept.
void KeepLastFrame(MovieGraphData* m)
{
    FreeKeptFrame(m);
    if (m->FrameSurface == nullptr || m->LastFrameTime == -1) return;
    bool shown = false;
    ForEachTextureGraphOf(m, [&](GraphHandleData*) { shown = true; });
    if (!shown) return;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(m->FrameSurface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return;
    // Rows are stored without padding, for instance 640 bytes for 320 pixels of 2 bytes. The
    // surface's own pitch may be larger, so the rows are copied one by one.
    const int pitch = m->Width * m->Format.PixelByte;
    m->KeptFrame = static_cast<BYTE*>(
        AllocTrackedBlock(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(m->Height), __FILE__, __LINE__));
    if (m->KeptFrame != nullptr) {
        m->KeptFramePitch = pitch;
        for (int y = 0; y < m->Height; ++y)
            std::memcpy(m->KeptFrame + static_cast<std::ptrdiff_t>(y) * pitch,
                        static_cast<const BYTE*>(desc.lpSurface) + static_cast<std::ptrdiff_t>(y) * desc.lPitch,
                        static_cast<std::size_t>(pitch));
    }
    // Reached with or without a block, since the surface was locked either way. Without a block
    // KeptFrame stays null and nothing is given back later.
    m->FrameSurface->Unlock(nullptr);
}

void GiveBackKeptFrame(MovieGraphData* m)
{
    if (m->KeptFrame == nullptr) return;
    // Only describes the kept block and does not own it; the block is freed after the last graph
    // has been served.
    GraphImage frame{};
    frame.Format = m->Format;
    frame.Width = m->Width;
    frame.Height = m->Height;
    frame.Pitch = m->KeptFramePitch;
    frame.Pixels = m->KeptFrame;
    ForEachTextureGraphOf(m, [&](GraphHandleData* g) {
        BltImageToGraph3D(&frame.Format, nullptr, nullptr, g->SrcX, g->SrcY, g, 0, &frame, nullptr);
    });
    FreeKeptFrame(m);
}

}  // namespace

int ReleaseAllMovieStreams()
{
    for (MovieGraphData* m : MovieGraphTable.Records) {
        if (m == nullptr || Released(m)) continue;
        // The frame and the position are read from the live stream objects, so both must be saved
        // before the release below. Playing, Mode and FileName stay in the record for the re-open,
        // and a temporary copy stays on disk.
        KeepLastFrame(m);
        m->MultiMediaStreamObject->GetTime(&m->SavedPosition);
        if (m->Mode == 1 && m->OverlaySurface != nullptr)
            m->OverlaySurface->UpdateOverlay(nullptr, gScreenState.PrimarySurface, nullptr, DDOVER_HIDE);
        ReleaseStreamObjects(m);
        // The re-open makes an event of its own.
        CloseFrameEvent(m);
    }
    return 0;
}

int ReopenAllMovies()
{
    int result = 0;
    for (MovieGraphData* m : MovieGraphTable.Records) {
        // Records that are still open are passed over, while one that failed in an earlier call is
        // tried again.
        if (m == nullptr || !Released(m)) continue;
        // The graphs get their last frame back whether or not the movie
        // can be opened again.
        GiveBackKeptFrame(m);
        if (OpenMovieStreams(gScreenState.DirectDrawObject, m, m->FileName, nullptr, nullptr, m->Mode) == -1) {
            // This one stays released; the others are still brought back.
            result = -1;
            continue;
        }
        // The position is set before the stream runs, so that playing continues from the saved
        // place and not from the start.
        m->MultiMediaStreamObject->Seek(m->SavedPosition);
        if (m->Playing != 0) m->MultiMediaStreamObject->SetState(STREAMSTATE_RUN);
    }
    return result;
}

// An unknown handle also gives 0, so a graph without a movie can be passed through here without a
// test.
int RestoreMovieSurfaces(int movieHandle)
{
    MovieGraphData* m = GetMovieRecord(movieHandle);
    if (m == nullptr) return 0;
    if (m->FrameSurface != nullptr && m->FrameSurface->IsLost() != DD_OK) m->FrameSurface->Restore();
    if (m->OverlaySurface != nullptr && m->OverlaySurface->IsLost() != DD_OK) m->OverlaySurface->Restore();
    return 0;
}
