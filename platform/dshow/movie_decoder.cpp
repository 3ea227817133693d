/*
 * Decodes a movie file on demand into video frames and 16-bit stereo sound, pulling through FFmpeg
 * only as far as a call needs. Both kinds come from one reader: asking for a picture may also
 * queue sound packets, and the other way round, so the two queues and the file position are
 * shared. Video goes packet queue, codec, next, current, and then through a scaler into the
 * caller's pixels; sound goes packet queue, codec, resampler, audioLeft, out. A picture can be
 * written only after an advance has made one current. A seek empties both queues and both codecs
 * together, since one file position serves them.
 */
#include "platform/dshow/movie_decoder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/kernel/files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The time base of one tick per 100 ns: a second is 10,000,000 ticks, so 1.5 s is 15,000,000.
constexpr AVRational kHundredNs{1, 10000000};
// Packets of the stream nobody reads yet are kept up to this many; past it
// the oldest go (a file with sound far ahead of its pictures, or the other
// way round, loses the far side rather than growing without bound).
constexpr size_t kQueueLimit = 4096;
// Sound is taken only at rates the resampler sets itself up for in a moment;
// a stream declaring another (a damaged header can say hundreds of
// megahertz, and the set-up then runs for minutes) is left out.
constexpr int kLowestSoundRate = 1000;
constexpr int kHighestSoundRate = 384000;

// Both limits are inclusive, and zero or a negative rate fails too.
bool UsableSoundRate(int rate) { return rate >= kLowestSoundRate && rate <= kHighestSoundRate; }

// Frees the packets through a copy of each pointer, so the queue holds dangling pointers until the
// clear that follows.
void FreePackets(std::deque<AVPacket*>* queue)
{
    for (AVPacket* p : *queue) av_packet_free(&p);
    queue->clear();
}

}  // namespace

// Owns everything it points to; MovieDecoderClose frees it all. The members start null, -1 or
// invalid so that Close can also take a decoder that was only partly set up.
struct MovieDecoder {
    // The file is read through the kernel's file calls, so that it is open
    // (for reading, shared for reading only) as long as the decoder lives.
    HANDLE file = INVALID_HANDLE_VALUE;
    // Its callbacks get this struct's address as their opaque pointer, so the struct must stay at
    // one place in memory while the file is open.
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    // -1 when the file has no such stream. audioIndex can name a stream while audio is null, so
    // tests for sound go by audio.
    int videoIndex = -1, audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    std::deque<AVPacket*> videoPackets, audioPackets;
    bool fileEnded = false;
    bool videoFlushed = false;  // the decoder was told the packets ended
    bool videoEnded = false;    // and gave its last frame
    AVFrame* current = nullptr;  // the frame shown now (empty before the first)
    AVFrame* next = nullptr;     // decoded, not yet due (empty when none)
    // -1 stands for no frame. A nextTime of -1 is also what tells MovieDecoderPeekNextTime to
    // decode another one.
    int64_t currentTime = -1, nextTime = -1;
    SwsContext* scaler = nullptr;
    // Frames are converted here first, then copied row by row into the
    // caller's pixels (see MovieDecoderWriteFrame).
    uint8_t* converted = nullptr;
    // The size allocated at converted; it only grows, so a smaller target reuses the larger
    // buffer.
    size_t convertedBytes = 0;
    // Sound.
    SwrContext* resampler = nullptr;
    // The output rate the resampler was set up for; a request for another rate rebuilds it.
    int resampleRate = 0;
    AVFrame* audioFrame = nullptr;
    bool audioFlushed = false, audioEnded = false;
    std::vector<int16_t> audioLeft;  // converted samples not yet handed out
    // Counts single 16-bit values, not stereo frames, so it moves by two for each frame handed
    // out.
    size_t audioLeftAt = 0;
    int64_t audioSkipUntil = -1;  // after a seek: sound before this is dropped
    bool soundLeftOut = false;    // a sound stream at an unusable rate
    int leftOutRate = 0;          // and the rate it declared
    int width = 0, height = 0;
    int64_t duration = 0;
};

namespace {

// Turns a stream's own time stamp into 100-ns units from that stream's start. With a time base of
// 1/25 and a start of 10, stamp 50 is 40 ticks, 1.6 s or 16,000,000. A missing stamp gives -1, and
// a stamp before the start also comes out negative, which the callers treat as no time.
int64_t StreamTime(const MovieDecoder* d, int index, int64_t pts)
{
    const AVStream* s = d->format->streams[index];
    if (pts == AV_NOPTS_VALUE) return -1;
    if (s->start_time != AV_NOPTS_VALUE) pts -= s->start_time;
    return av_rescale_q(pts, s->time_base, kHundredNs);
}

// Reads one packet of the file into the queue of its stream; false at the end.
bool ReadPacket(MovieDecoder* d)
{
    if (d->fileEnded) return false;
    AVPacket* p = av_packet_alloc();
    // A read error counts as the end of the file, so damage part way through shortens the movie
    // and what was queued before still plays.
    if (p == nullptr || av_read_frame(d->format, p) < 0) {
        av_packet_free(&p);
        d->fileEnded = true;
        return false;
    }
    std::deque<AVPacket*>* queue = nullptr;
    if (p->stream_index == d->videoIndex) queue = &d->videoPackets;
    // Without an open sound codec nothing would ever empty the sound queue, so those packets are
    // dropped below instead.
    if (p->stream_index == d->audioIndex && d->audio != nullptr) queue = &d->audioPackets;
    if (queue == nullptr) {
        av_packet_free(&p);
        // True although nothing was queued: the file goes on, and the caller's loop must read
        // further.
        return true;
    }
    if (queue->size() >= kQueueLimit) {
        av_packet_free(&queue->front());
        queue->pop_front();
    }
    queue->push_back(p);
    return true;
}

// Feeds the codec from a queue until it gives a frame; false when it is done.
bool DecodeFrom(MovieDecoder* d, AVCodecContext* codec, std::deque<AVPacket*>* queue, AVFrame* out, bool* flushed,
                bool* ended)
{
    // The codec is asked for a frame before it is given a packet, because one packet can yield
    // several frames or none. A packet is sent only after the codec answered EAGAIN, when it has
    // room for input.
    while (!*ended) {
        const int got = avcodec_receive_frame(codec, out);
        if (got == 0) return true;
        if (got == AVERROR_EOF) {
            *ended = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) {
            // A broken stream ends where it breaks.
            *ended = true;
            break;
        }
        // Still asking for input after being told there is no more: treated as the end, or the
        // loop would never finish.
        if (*flushed) {
            *ended = true;
            break;
        }
        // May read many packets of the other stream before one for this queue turns up; those wait
        // in their own queue.
        while (queue->empty() && ReadPacket(d)) {
        }
        if (queue->empty()) {
            // A null packet starts draining. Codecs that reorder frames still hold some here, so
            // the loop goes round to collect them until AVERROR_EOF.
            avcodec_send_packet(codec, nullptr);
            *flushed = true;
            continue;
        }
        AVPacket* p = queue->front();
        queue->pop_front();
        // A packet the codec refuses is skipped; the next may decode.
        avcodec_send_packet(codec, p);
        av_packet_free(&p);
    }
    return false;
}

// Gives an opened codec context the caller owns, or null with nothing left to free.
AVCodecContext* OpenCodec(AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr) return nullptr;
    // Keeps decoding on the caller's thread and avoids the extra frames of delay that frame
    // threading brings.
    c->thread_count = 1;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

// The masks describe a little-endian pixel value while FFmpeg names the 24- and 32-bit formats by
// byte order in memory. Red at FF0000 is therefore the third byte, which makes it BGR rather than
// RGB. Masks outside the listed sets give AV_PIX_FMT_NONE.
AVPixelFormat TargetFormat(const DDPIXELFORMAT& f)
{
    if ((f.dwFlags & DDPF_RGB) == 0) return AV_PIX_FMT_NONE;
    switch (f.dwRGBBitCount) {
    case 16:
        if (f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F) return AV_PIX_FMT_RGB565LE;
        if (f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F) return AV_PIX_FMT_RGB555LE;
        return AV_PIX_FMT_NONE;
    case 24:
        if (f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF) return AV_PIX_FMT_BGR24;
        return AV_PIX_FMT_NONE;
    case 32:
        // The two 32-bit layouts differ only in the fourth byte: an alpha mask of FF000000 selects
        // the format with alpha, any other mask the one that ignores the byte.
        if (f.dwRBitMask == 0xFF0000 && f.dwGBitMask == 0xFF00 && f.dwBBitMask == 0xFF)
            return f.dwRGBAlphaBitMask == 0xFF000000u ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
        return AV_PIX_FMT_NONE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

constexpr int kReadBufferBytes = 32768;

int ReadFromFile(void* opaque, uint8_t* buffer, int size)
{
    DWORD got = 0;
    if (!ReadFile(static_cast<MovieDecoder*>(opaque)->file, buffer, static_cast<DWORD>(size), &got, nullptr))
        return AVERROR(EIO);
    // A successful read of zero bytes is the end of the file, which FFmpeg expects as AVERROR_EOF
    // and not as 0.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// Serves FFmpeg's seeks on the kernel handle and gives the new position from the start of the
// file, or -1.
int64_t SeekInFile(void* opaque, int64_t offset, int whence)
{
    const HANDLE file = static_cast<MovieDecoder*>(opaque)->file;
    // Asks for the file's size only; the read position must not move.
    if (whence == AVSEEK_SIZE) {
        DWORD high = 0;
        const DWORD low = GetFileSize(file, &high);
        // FFFFFFFF is also a valid low half of a size, so only the last error tells a failure from
        // it. The same holds for the file pointer below.
        if (low == INVALID_FILE_SIZE && GetLastError() != 0) return -1;
        return static_cast<int64_t>(high) << 32 | low;
    }
    DWORD origin = FILE_BEGIN;
    // AVSEEK_FORCE is a flag bit added to the origin and has to be masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = FILE_BEGIN; break;
    case SEEK_CUR: origin = FILE_CURRENT; break;
    case SEEK_END: origin = FILE_END; break;
    default: return -1;
    }
    // The offset is split into a signed high and a low half: 0x180000000 becomes 1 and 0x80000000,
    // and -1 becomes -1 and 0xFFFFFFFF, so backward moves work too. The call replaces high with
    // the upper half of the new position.
    LONG high = static_cast<LONG>(offset >> 32);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, origin);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0) return -1;
    // Both halves are widened as unsigned values; a low half of 0x80000000 or more would otherwise
    // spread its sign over the upper bits.
    return static_cast<int64_t>(static_cast<uint32_t>(high)) << 32 | low;
}

}  // namespace

// Sets up in the order file, reader, container, codecs, frames. A failure at any step goes through
// fail, which closes what exists so far. Only video is required: sound that cannot be used leaves
// a silent movie.
MovieDecoder* MovieDecoderOpen(const char* path, std::string* why)
{
    auto fail = [&](MovieDecoder* d, const char* reason) -> MovieDecoder* {
        if (why != nullptr) *why = reason;
        MovieDecoderClose(d);
        return nullptr;
    };
    // This level is global to the process, not to this decoder.
    av_log_set_level(AV_LOG_QUIET);
    MovieDecoder* d = new MovieDecoder;
    d->file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (d->file == INVALID_HANDLE_VALUE) return fail(d, "no file");
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
    if (buffer != nullptr) d->io = avio_alloc_context(buffer, kReadBufferBytes, 0, d, ReadFromFile, nullptr, SeekInFile);
    if (d->io == nullptr) {
        // The reader was not made, so the buffer still belongs to this function; once made, the
        // buffer is reached through d->io.
        av_free(buffer);
        return fail(d, "out of memory");
    }
    d->format = avformat_alloc_context();
    if (d->format == nullptr) return fail(d, "out of memory");
    d->format->pb = d->io;
    // Tells FFmpeg that the reader is not its own, so closing the container leaves d->io for
    // MovieDecoderClose.
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // No name and no format are given: the container is recognized from the bytes the reader
    // delivers.
    if (avformat_open_input(&d->format, nullptr, nullptr, nullptr) < 0) {
        d->format = nullptr;  // freed by the failed open
        return fail(d, "not a container");
    }
    if (avformat_find_stream_info(d->format, nullptr) < 0) return fail(d, "no stream information");
    d->videoIndex = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->videoIndex < 0) return fail(d, "no video stream");
    AVStream* vs = d->format->streams[d->videoIndex];
    if (vs->codecpar->width <= 0 || vs->codecpar->height <= 0 || vs->codecpar->width > 16384 ||
        vs->codecpar->height > 16384)
        return fail(d, "no frame size");
    d->video = OpenCodec(vs);
    if (d->video == nullptr) return fail(d, "no video decoder");
    d->width = vs->codecpar->width;
    d->height = vs->codecpar->height;
    // Passing the video stream's index prefers sound that belongs with that picture stream when
    // the file holds several programs.
    d->audioIndex = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, d->videoIndex, nullptr, 0);
    if (d->audioIndex >= 0) d->audio = OpenCodec(d->format->streams[d->audioIndex]);
    if (d->audio != nullptr && d->audio->ch_layout.nb_channels <= 0) avcodec_free_context(&d->audio);
    if (d->audio != nullptr && !UsableSoundRate(d->audio->sample_rate)) {
        d->soundLeftOut = true;
        d->leftOutRate = d->audio->sample_rate;
        avcodec_free_context(&d->audio);
    }
    // The container counts in microseconds: 2,500,000 becomes 25,000,000. An unknown duration is
    // negative there and leaves 0.
    if (d->format->duration > 0) d->duration = av_rescale_q(d->format->duration, AVRational{1, AV_TIME_BASE}, kHundredNs);
    d->current = av_frame_alloc();
    d->next = av_frame_alloc();
    d->audioFrame = av_frame_alloc();
    if (d->current == nullptr || d->next == nullptr || d->audioFrame == nullptr) return fail(d, "out of memory");
    return d;
}

// Null is accepted. The order matters at the end: the container goes before the reader it uses,
// and the reader before the file its callbacks read.
void MovieDecoderClose(MovieDecoder* d)
{
    if (d == nullptr) return;
    FreePackets(&d->videoPackets);
    FreePackets(&d->audioPackets);
    av_frame_free(&d->current);
    av_frame_free(&d->next);
    av_frame_free(&d->audioFrame);
    sws_freeContext(d->scaler);
    av_freep(&d->converted);
    swr_free(&d->resampler);
    avcodec_free_context(&d->video);
    avcodec_free_context(&d->audio);
    if (d->format != nullptr) avformat_close_input(&d->format);
    if (d->io != nullptr) {
        // FFmpeg may have replaced the buffer given at the start, so the one now in the context is
        // freed; avio_context_free does not do it.
        av_freep(&d->io->buffer);
        avio_context_free(&d->io);
    }
    if (d->file != INVALID_HANDLE_VALUE) CloseHandle(d->file);
    delete d;
}

int MovieDecoderWidth(const MovieDecoder* d) { return d->width; }
int MovieDecoderHeight(const MovieDecoder* d) { return d->height; }
bool MovieDecoderHasAudio(const MovieDecoder* d) { return d->audio != nullptr; }
// *declaredRate is written only when sound was left out, otherwise it keeps its value.
bool MovieDecoderSoundLeftOut(const MovieDecoder* d, int* declaredRate)
{
    if (d->soundLeftOut && declaredRate != nullptr) *declaredRate = d->leftOutRate;
    return d->soundLeftOut;
}
int64_t MovieDecoderDuration(const MovieDecoder* d) { return d->duration; }
int64_t MovieDecoderCurrentTime(const MovieDecoder* d) { return d->currentTime; }

// Decodes at most one frame ahead and keeps it in next, so repeated calls give the same time
// without further work until MovieDecoderAdvanceTo takes the frame.
int64_t MovieDecoderPeekNextTime(MovieDecoder* d)
{
    if (d->nextTime < 0) {
        if (!DecodeFrom(d, d->video, &d->videoPackets, d->next, &d->videoFlushed, &d->videoEnded)) return -1;
        d->nextTime = StreamTime(d, d->videoIndex, d->next->best_effort_timestamp);
        // A frame without a time follows the one before it.
        if (d->nextTime < 0) d->nextTime = std::max<int64_t>(d->currentTime, 0);
    }
    return d->nextTime;
}

// Passes over frames that are already late and keeps the last one due. With frames at 0, 400000
// and 800000, a call for 500000 takes the first two and gives 1; the same call again gives 0. When
// the last frame is taken the answer is still 1, and -1 comes with the next call.
int MovieDecoderAdvanceTo(MovieDecoder* d, int64_t time)
{
    bool advanced = false;
    for (;;) {
        if (MovieDecoderPeekNextTime(d) < 0) return advanced ? 1 : -1;
        if (d->nextTime > time) return advanced ? 1 : 0;
        // The old picture must be released first, since av_frame_move_ref overwrites its target
        // without freeing it.
        av_frame_unref(d->current);
        av_frame_move_ref(d->current, d->next);
        d->currentTime = d->nextTime;
        d->nextTime = -1;
        advanced = true;
    }
}

bool MovieDecoderCanWrite(const DDPIXELFORMAT& format)
{
    return TargetFormat(format) != AV_PIX_FMT_NONE;
}

bool MovieDecoderWriteFrame(MovieDecoder* d, uint8_t* pixels, int pitch, int width, int height,
                            const DDPIXELFORMAT& format)
{
    const AVPixelFormat target = TargetFormat(format);
    if (target == AV_PIX_FMT_NONE || d->currentTime < 0 || d->current->data[0] == nullptr || pixels == nullptr ||
        width <= 0 || height <= 0)
        return false;
    const AVFrame* f = d->current;
    // The scaler is kept while sizes and formats stay the same and rebuilt when one changes. The
    // source size comes from the frame itself, as a stream can change it midway.
    d->scaler = sws_getCachedContext(d->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), width,
                                     height, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (d->scaler == nullptr) return false;
    // The converter's vector code writes whole blocks and runs past the end
    // of a row that is not a multiple of them: it writes into rows of its own
    // alignment (with a block to spare after the last), and only each row's
    // pixels are copied out.
    const int rowBytes = width * static_cast<int>(format.dwRGBBitCount / 8);
    // Rows closer together than their own length would overlap; this also turns away negative
    // pitches.
    if (pitch < rowBytes) return false;
    constexpr int kAlign = 64;
    // Rounded up to a multiple of 64: a 24-bit row of 30 pixels has 90 bytes and gets 128.
    const int convertedPitch = FFALIGN(rowBytes, kAlign);
    const size_t needed = static_cast<size_t>(convertedPitch) * static_cast<size_t>(height) + kAlign;
    if (d->convertedBytes < needed) {
        av_freep(&d->converted);
        // Cleared before the allocation, so that after a failure the next call does not take the
        // missing buffer for a usable one.
        d->convertedBytes = 0;
        d->converted = static_cast<uint8_t*>(av_malloc(needed));
        if (d->converted == nullptr) return false;
        d->convertedBytes = needed;
    }
    uint8_t* planes[4] = {d->converted, nullptr, nullptr, nullptr};
    int pitches[4] = {convertedPitch, 0, 0, 0};
    if (sws_scale(d->scaler, f->data, f->linesize, 0, f->height, planes, pitches) <= 0) return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + static_cast<ptrdiff_t>(y) * pitch, d->converted + static_cast<size_t>(y) * convertedPitch,
                    static_cast<size_t>(rowBytes));
    return true;
}

// Fills out from samples left by the last call, then decodes and resamples one frame at a time
// until the request is met or the sound ends. What is over stays in audioLeft for the next call.
int MovieDecoderReadAudio(MovieDecoder* d, int16_t* out, int frames, int rate)
{
    // The rate is checked again here: a decoder can learn another one from the
    // stream as it decodes.
    if (d->audio == nullptr || frames <= 0 || !UsableSoundRate(d->audio->sample_rate)) return 0;
    if (d->resampler == nullptr || d->resampleRate != rate) {
        swr_free(&d->resampler);
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, 2);
        if (swr_alloc_set_opts2(&d->resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &d->audio->ch_layout,
                                d->audio->sample_fmt, d->audio->sample_rate, 0, nullptr) < 0 ||
            swr_init(d->resampler) < 0) {
            swr_free(&d->resampler);
            return 0;
        }
        d->resampleRate = rate;
    }
    int given = 0;
    while (given < frames) {
        const size_t left = (d->audioLeft.size() - d->audioLeftAt) / 2;
        // If 1152 frames are left and 1000 are wanted, 1000 are copied and 152 stay.
        if (left > 0) {
            const int take = static_cast<int>(std::min<size_t>(left, static_cast<size_t>(frames - given)));
            std::copy_n(d->audioLeft.data() + d->audioLeftAt, take * 2, out + given * 2);
            d->audioLeftAt += static_cast<size_t>(take) * 2;
            given += take;
            continue;
        }
        d->audioLeft.clear();
        d->audioLeftAt = 0;
        if (!DecodeFrom(d, d->audio, &d->audioPackets, d->audioFrame, &d->audioFlushed, &d->audioEnded)) break;
        const AVFrame* f = d->audioFrame;
        // After a seek the file stands at a key frame, often well before the target, so sound
        // frames that end before it are thrown away. A frame of 1152 samples at 48000 lasts
        // 240,000 units. The first frame reaching the target is kept whole, and one without a time
        // ends the skipping.
        if (d->audioSkipUntil >= 0) {
            const int64_t start = StreamTime(d, d->audioIndex, f->best_effort_timestamp);
            const int64_t length = f->sample_rate > 0 ? int64_t{f->nb_samples} * 10000000 / f->sample_rate : 0;
            if (start >= 0 && start + length < d->audioSkipUntil) {
                av_frame_unref(d->audioFrame);
                continue;
            }
            d->audioSkipUntil = -1;
        }
        // An upper bound that includes samples the resampler still holds back, so the buffer is
        // sized for it and cut to the true count after the conversion.
        const int room = swr_get_out_samples(d->resampler, f->nb_samples);
        if (room <= 0) {
            av_frame_unref(d->audioFrame);
            continue;
        }
        d->audioLeft.resize(static_cast<size_t>(room) * 2);
        uint8_t* to[1] = {reinterpret_cast<uint8_t*>(d->audioLeft.data())};
        const int made =
            swr_convert(d->resampler, to, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        av_frame_unref(d->audioFrame);
        // A failed conversion leaves nothing, and the loop goes on with the next sound frame.
        d->audioLeft.resize(made > 0 ? static_cast<size_t>(made) * 2 : 0);
    }
    return given;
}

// Resets the decoding state even when the file seek fails; the result tells only whether the file
// moved. Pictures are not skipped here: they restart at the key frame, and MovieDecoderAdvanceTo
// then runs through those before the wanted time. The current frame and its time stay until a new
// one replaces them.
bool MovieDecoderSeek(MovieDecoder* d, int64_t time)
{
    if (time < 0) time = 0;
    const int64_t target = av_rescale_q(time, kHundredNs, AVRational{1, AV_TIME_BASE});
    // When no key frame is found for the target, the start of the file is tried instead.
    const bool ok = av_seek_frame(d->format, -1, target, AVSEEK_FLAG_BACKWARD) >= 0 ||
                    av_seek_frame(d->format, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
    FreePackets(&d->videoPackets);
    FreePackets(&d->audioPackets);
    // Drops frames held from the old position, and lets a codec that was already drained take
    // packets again.
    avcodec_flush_buffers(d->video);
    if (d->audio != nullptr) avcodec_flush_buffers(d->audio);
    d->fileEnded = d->videoFlushed = d->videoEnded = false;
    d->audioFlushed = d->audioEnded = false;
    av_frame_unref(d->next);
    d->nextTime = -1;
    d->audioLeft.clear();
    d->audioLeftAt = 0;
    // Setting the resampler up again discards the samples it holds from before the seek.
    if (d->resampler != nullptr) swr_init(d->resampler);
    d->audioSkipUntil = time;
    return ok;
}
