// What the video reader and writer share of FFmpeg's libraries: owning
// pointers, error texts, frames with FFmpeg's own alignment, the colour
// details of a conversion, and the watch on the log of a demuxer and of the
// decoders.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A dictionary of entries (options, tags), freed when it goes.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&entries_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    // Where FFmpeg's calls set and take the entries.
    AVDictionary** entries() { return &entries_; }

private:
    AVDictionary* entries_ = nullptr;
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

std::string avError(int code);

// The pixel format carries opacity.
bool formatHasAlpha(AVPixelFormat format);

// Sets `key` to `value` in `dictionary`, or removes it for a null value;
// copies every entry of `from` into `to`. Throw JobError when memory runs out.
void setEntry(AVDictionary** dictionary, const char* key, const char* value);
void copyEntries(AVDictionary** to, const AVDictionary* from);

// A frame with FFmpeg's own row alignment and padding, which swscale's
// vector code relies on. Throws JobError when memory runs out.
FramePtr makeFrame(AVPixelFormat format, int width, int height);

// A frame that shows `rows`, memory owned elsewhere (a world's pixels), as
// the one plane of a packed `format`. Throws JobError when memory runs out.
FramePtr wrapRows(void* rows, std::ptrdiff_t rowBytes, int width, int height, AVPixelFormat format);

// One side of a conversion: a frame shape and its pixel format.
struct FrameShape {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

// A converter that resamples frames between the shapes with the flags
// below and leaves their values as they are (Y'CbCr to Y'CbCr of the same
// range). Throws JobError when the formats cannot be converted.
ScalerPtr makeResampler(const FrameShape& from, const FrameShape& to, int threads);

// A converter between the codec's YUV and the RGB the effect works on, with
// accurate rounding and chroma taken at full resolution both ways, and the
// matrix and range the video is tagged with on its YUV side (the source when
// `yuvIsSource`), so that a pixel taken to RGB and back keeps its values.
// Rows are split over `threads` threads, 0 for one per processor. Throws
// JobError when the formats cannot be converted.
ScalerPtr makeScaler(const FrameShape& from, const FrameShape& to, AVColorSpace space,
                     AVColorRange range, bool yuvIsSource, int threads);

// Converts `from` into `to` with a converter made for their shapes. Throws
// JobError when the conversion fails.
void convert(SwsContext* scaler, const AVFrame& from, AVFrame& to);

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

// Counts the errors that decoders log (with captureFfmpegLog in force) from
// the moment it is made, decoder threads included; one video is decoded at a
// time.
class DecoderErrors {
public:
    DecoderErrors();
    ~DecoderErrors();
    DecoderErrors(const DecoderErrors&) = delete;
    DecoderErrors& operator=(const DecoderErrors&) = delete;
    std::int64_t count() const;
    // The first error, empty when none.
    std::string first() const;
};

}  // namespace pellux::cli
