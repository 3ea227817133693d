/*
 * Encodes pictures and optional stereo sound, both asked for through callbacks, into an AVI file.
 * WriteMovieFile opens the encoders, creates the file and writes the header, then alternates one
 * picture with that picture's share of sound. Each frame sent to an encoder is followed by a
 * Drain, which moves the finished packets into the file. After the last picture both encoders are
 * emptied before the trailer is written, and the Writer frees everything on whichever path the
 * function leaves by.
 */
#include "platform/dshow/movie_writer.h"

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Lives on the stack of WriteMovieFile, so an early return needs no clean-up of its own. The two
// streams belong to format and are not freed separately.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // True once the output file is open; only then may the destructor close it.
    bool opened = false;

    // The file is closed before the format context, because the handle to it is stored there.
    ~Writer()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&soundFrame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Writes out the packets the encoder has ready. EAGAIN means it wants another frame and
    // AVERROR_EOF that it is empty after the final flush; both are success.
    bool Drain(AVCodecContext* codec, AVStream* stream)
    {
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // The muxer may choose another time base than the encoder's when the header is
            // written. Time 3 in units of 1/25 would be 6 in units of 1/50.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so one packet serves the
            // whole file.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

}  // namespace

// Gives true only when the trailer is written too; a failure after the file was created leaves an
// incomplete file behind.
bool WriteMovieFile(const std::string& hostPath, const MovieWriterSpec& spec,
                    const std::function<void(int frame, uint8_t* pixels, int pitch)>& picture,
                    const std::function<void(int16_t* samples, int count, int64_t first)>& sound, std::string* why)
{
    auto fail = [&](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 || spec.framesPerSecond <= 0)
        return fail("bad size");
    av_log_set_level(AV_LOG_QUIET);
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, "avi", hostPath.c_str()) < 0) return fail("no avi muxer");
    // Codec 1 is MPEG-4; any other value gives Motion JPEG.
    const AVCodec* vc = avcodec_find_encoder(spec.codec == 1 ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_MJPEG);
    if (vc == nullptr) return fail("no video encoder");
    w.video = avcodec_alloc_context3(vc);
    w.video->width = spec.width;
    w.video->height = spec.height;
    // One tick per picture, so a picture's index is directly its time stamp.
    w.video->time_base = AVRational{1, spec.framesPerSecond};
    w.video->framerate = AVRational{spec.framesPerSecond, 1};
    w.video->pix_fmt = spec.codec == 1 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P;
    // At most 12 pictures from one key frame to the next, which is how far back a seek in an
    // MPEG-4 file may have to go. Motion JPEG pictures each stand alone.
    w.video->gop_size = 12;
    // Fixed quality instead of a bit rate: the scale is given in FFmpeg's lambda units, and equal
    // lower and upper limits keep the encoder from moving away from it.
    w.video->flags |= AV_CODEC_FLAG_QSCALE;
    w.video->global_quality = FF_QP2LAMBDA * spec.quality;
    w.video->qmin = w.video->qmax = spec.quality;
    // Has to be set before the encoder opens, since that is when it decides where its header data
    // goes.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, vc, nullptr) < 0) return fail("video encoder refused");
    w.videoStream = avformat_new_stream(w.format, nullptr);
    w.videoStream->time_base = w.video->time_base;
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    // A rate of zero or below makes a silent file, and the sound callback is then not called.
    if (spec.soundRate > 0) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (ac == nullptr) return fail("no sound encoder");
        w.audio = avcodec_alloc_context3(ac);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = spec.soundRate;
        av_channel_layout_default(&w.audio->ch_layout, 2);
        w.audio->time_base = AVRational{1, spec.soundRate};
        if (avcodec_open2(w.audio, ac, nullptr) < 0) return fail("sound encoder refused");
        w.audioStream = avformat_new_stream(w.format, nullptr);
        w.audioStream->time_base = w.audio->time_base;
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    }
    // Comes after the encoders have opened, so a refused setting does not create or overwrite a
    // file.
    if (avio_open(&w.format->pb, hostPath.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot create the file");
    w.opened = true;
    if (avformat_write_header(w.format, nullptr) < 0) return fail("header");
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();
    w.frame->format = w.video->pix_fmt;
    w.frame->width = spec.width;
    w.frame->height = spec.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return fail("out of memory");
    // Source and target have the same size; only the pixel layout changes.
    w.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGR24, spec.width, spec.height, w.video->pix_fmt,
                              SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (w.scaler == nullptr) return fail("no converter");
    // Stereo frames that go with one picture: 44100 at 25 pictures a second gives 1764.
    const int soundPerFrame = spec.soundRate > 0 ? spec.soundRate / spec.framesPerSecond : 0;
    if (w.audio != nullptr) {
        w.soundFrame = av_frame_alloc();
        w.soundFrame->format = AV_SAMPLE_FMT_S16;
        w.soundFrame->sample_rate = spec.soundRate;
        av_channel_layout_default(&w.soundFrame->ch_layout, 2);
        w.soundFrame->nb_samples = soundPerFrame;
        if (av_frame_get_buffer(w.soundFrame, 0) < 0) return fail("out of memory");
    }
    // One picture of tightly packed 24-bit rows, reused for each frame; 320 x 240 takes 230,400
    // bytes.
    std::vector<uint8_t> bgr(static_cast<size_t>(spec.width) * 3 * spec.height);
    for (int i = 0; i < spec.frames; ++i) {
        picture(i, bgr.data(), spec.width * 3);
        // The encoder may still hold the previous picture's data, so the frame gets a buffer of
        // its own before it is overwritten. The sound frame below needs the same.
        if (av_frame_make_writable(w.frame) < 0) return fail("out of memory");
        const uint8_t* src[1] = {bgr.data()};
        const int srcPitch[1] = {spec.width * 3};
        sws_scale(w.scaler, src, srcPitch, 0, spec.height, w.frame->data, w.frame->linesize);
        w.frame->pts = i;
        if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, w.videoStream)) return fail("video encode");
        if (w.audio != nullptr && soundPerFrame > 0) {
            if (av_frame_make_writable(w.soundFrame) < 0) return fail("out of memory");
            // Position of this block in the whole sound, also its time stamp: picture 3 at 1764
            // per picture starts at 5292.
            const int64_t first = static_cast<int64_t>(i) * soundPerFrame;
            // The count is in stereo frames, so the callback has room for twice as many 16-bit
            // values.
            sound(reinterpret_cast<int16_t*>(w.soundFrame->data[0]), soundPerFrame, first);
            w.soundFrame->pts = first;
            if (avcodec_send_frame(w.audio, w.soundFrame) < 0 || !w.Drain(w.audio, w.audioStream))
                return fail("sound encode");
        }
    }
    // A null frame says that no more will come, and the encoder gives up the packets it was
    // holding back.
    avcodec_send_frame(w.video, nullptr);
    if (!w.Drain(w.video, w.videoStream)) return fail("video encode");
    if (w.audio != nullptr) {
        avcodec_send_frame(w.audio, nullptr);
        if (!w.Drain(w.audio, w.audioStream)) return fail("sound encode");
    }
    // Has to follow both final drains: it writes out what the muxer still queues for interleaving
    // and completes the file.
    if (av_write_trailer(w.format) < 0) return fail("trailer");
    return true;
}
