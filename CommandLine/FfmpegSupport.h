// What the video reader and writer share of FFmpeg's libraries: owning
// pointers, error texts, frames with FFmpeg's own alignment, the colour
// details of a conversion, and the watch on a demuxer's log.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace pellux::cli {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

std::string avError(int code);

// A frame with FFmpeg's own row alignment and padding, which swscale's
// vector code relies on. Throws JobError when memory runs out.
FramePtr makeFrame(AVPixelFormat format, int width, int height);

// Colour conversion between the codec's YUV and the RGB the effect works on,
// with the matrix and range the video is tagged with, the same both ways so
// that untouched pixels keep their colours.
void setColorDetails(SwsContext* scaler, AVColorSpace space, AVColorRange range, bool yuvIsSource);

// Keeps FFmpeg's own log off the terminal: the tool reports failures itself,
// and reads the demuxer's errors to tell a truncated file from a complete one.
void captureFfmpegLog();

// Collects the errors that one input's demuxer logs while it is read (with
// captureFfmpegLog in force); one demuxer is watched at a time.
class DemuxerErrors {
public:
    explicit DemuxerErrors(const AVFormatContext* context);
    ~DemuxerErrors();
    DemuxerErrors(const DemuxerErrors&) = delete;
    DemuxerErrors& operator=(const DemuxerErrors&) = delete;
    // The last error, empty when none.
    std::string last() const;
};

}  // namespace pellux::cli
