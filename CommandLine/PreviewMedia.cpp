/*
 * Serves single frames of a picture or a video in the host's pixel layout and packs frames into
 * PNG bytes. The constructor detects the kind of input: a picture is decoded whole at once, while
 * a video is opened and its packet times are collected, leaving decoding to each request. A
 * request for a video frame seeks, decodes forward and converts to RGB under a mutex, and the last
 * frame is kept for repeated requests. Both kinds put alpha first in each pixel, and the PNG step
 * moves it back to the end.
 */
#include "PreviewMedia.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "FrameStretcher.h"
#include "UsageError.h"

namespace pellux::cli {

namespace OIIO = OIIO_NAMESPACE;

namespace {

// libpng's PNG_FILTER_NONE: rows as they are.
constexpr int kPngNoFilter = 0x08;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Shared by pictures and videos. Each side is checked on its own, and a side exactly at the limit
// passes.
void checkSides(const std::string& name, int width, int height) {
    if (width <= 0 || height <= 0) throw JobError(name + " holds no pixels");
    if (width > kHostFrameLimit || height > kHostFrameLimit) {
        throw JobError(name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; our host renders at most " + std::to_string(kHostFrameLimit) +
                       " a side, so scale it down first");
    }
}

// File channels (grey, grey and alpha, RGB or RGBA) to the host's layout, as
// render reads a picture: grey fills red, green and blue, a missing alpha
// is opaque.
template <class T>
Frame pictureFrame(const std::vector<T>& data, const OIIO::ImageSpec& source, bool deep) {
    Frame frame = Frame::make(source.width, source.height, deep);
    const int channels = source.nchannels;
    const bool gray = channels < 3;
    // An alpha channel named by the reader wins if its index is in range. Otherwise the last of 2
    // or 4 channels is taken: 4 unnamed channels give index 3, while 1, 3 or 5 give -1, meaning
    // opaque.
    const int alpha = source.alpha_channel >= 0 && source.alpha_channel < channels
                          ? source.alpha_channel
                          : (channels == 2 || channels == 4 ? channels - 1 : -1);
    const std::size_t count = static_cast<std::size_t>(source.width) * source.height;
    for (std::size_t i = 0; i < count; ++i) {
        const T* in = &data[i * channels];
        // With fewer than three channels only the first is colour. In a two-channel file in[1] is
        // normally alpha, so it must not land in green.
        const T rgb[3] = {in[0], gray ? in[0] : in[1], gray ? in[0] : in[2]};
        if (deep) {
            std::uint16_t* out = &frame.pixels16[i * 4];
            // Opaque is 32768 in the host's 16-bit pixels, not 65535, so file values go through
            // fileToHost16; 8-bit values are copied unchanged.
            out[0] = alpha >= 0 ? fileToHost16(in[alpha]) : 32768;
            for (int c = 0; c < 3; ++c) out[1 + c] = fileToHost16(rgb[c]);
        } else {
            std::uint8_t* out = &frame.pixels8[i * 4];
            out[0] = alpha >= 0 ? static_cast<std::uint8_t>(in[alpha]) : 255;
            for (int c = 0; c < 3; ++c) out[1 + c] = static_cast<std::uint8_t>(rgb[c]);
        }
    }
    return frame;
}

// T must match the frame's depth: 16-bit for a deep frame, 8-bit otherwise. With three channels
// the frame's alpha is left out. For pixel 2, red comes from index 9, green from 10, blue from 11
// and alpha from 8.
template <class T>
std::vector<T> fileChannels(const Frame& frame, int channels) {
    const std::size_t count = static_cast<std::size_t>(frame.width) * frame.height;
    std::vector<T> data(count * channels);
    for (std::size_t i = 0; i < count; ++i) {
        T* out = &data[i * channels];
        for (int c = 0; c < channels; ++c) {
            // Alpha leads in the host's layout and trails in the file's.
            const std::size_t from = i * 4 + (c == 3 ? 0 : 1 + c);
            out[c] = frame.deep ? static_cast<T>(hostToFile16(frame.pixels16[from]))
                                : static_cast<T>(frame.pixels8[from]);
        }
    }
    return data;
}

// FFmpeg's free functions for these types take the address of a pointer and set it to null; here
// that is only the deleter's own copy. sws_freeContext below takes the pointer itself.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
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

}  // namespace

// A video's frames on demand: the presentation times of every frame are
// counted once, and a frame is found by seeking to the key frame before it
// and decoding up to it.
class PreviewMedia::Video {
public:
    Video(const std::filesystem::path& path, std::optional<int> depth) : name_(path.string()) {
        AVFormatContext* context = nullptr;
        int status = avformat_open_input(&context, name_.c_str(), nullptr, nullptr);
        if (status < 0) {
            throw JobError(name_ + " cannot be opened as a video (" + avError(status) + ")");
        }
        // Ownership is taken before any later step can throw, so a failed constructor still closes
        // the file. When opening fails, FFmpeg has already freed the context.
        input_.reset(context);
        status = avformat_find_stream_info(context, nullptr);
        if (status < 0) {
            throw JobError(name_ + " is damaged: its streams cannot be read (" + avError(status) +
                           ")");
        }
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0 || decoder == nullptr) {
            throw JobError(name_ + " has no video stream that FFmpeg can decode");
        }
        const AVStream* video = context->streams[stream_];
        decoder_.reset(avcodec_alloc_context3(decoder));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), video->codecpar) < 0) {
            throw JobError("out of memory");
        }
        decoder_->pkt_timebase = video->time_base;
        status = avcodec_open2(decoder_.get(), decoder, nullptr);
        if (status < 0) {
            throw JobError(name_ + ": the " + decoder->name + " decoder cannot start (" +
                           avError(status) + ")");
        }
        checkSides(name_, decoder_->width, decoder_->height);
        const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(decoder_->pix_fmt);
        // Judged by the first component: a 10-bit format counts as deep. An unknown format counts
        // as 8-bit.
        sourceDeep_ = format != nullptr && format->comp[0].depth > 8;
        // A requested depth changes only the frames handed out; sourceDeep_ keeps describing the
        // file.
        deep_ = depth ? *depth == 16 : sourceDeep_;
        // Reads the file to its end, so the read position is no longer at the start. That does no
        // harm because each frame request seeks first.
        countFrames();
        if (times_.empty()) throw JobError(name_ + " holds no video frames");
    }

    int width() const { return decoder_->width; }
    int height() const { return decoder_->height; }
    bool sourceDeep() const { return sourceDeep_; }
    std::int64_t count() const { return static_cast<std::int64_t>(times_.size()); }

    // The index must lie between 0 and count() - 1; PreviewMedia::frame checks this before
    // calling.
    Frame frame(std::int64_t index) {
        const std::int64_t target = times_[static_cast<std::size_t>(index)];
        const int status = av_seek_frame(input_.get(), stream_, target, AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            throw JobError(name_ + ": cannot seek to frame " + std::to_string(index) + " (" +
                           avError(status) + ")");
        }
        // Drops pictures held from the previous position. It also takes the decoder out of the
        // drained state that an earlier request may have left by reaching the end of the stream,
        // in which it accepts no more packets.
        avcodec_flush_buffers(decoder_.get());
        PacketPtr packet(av_packet_alloc());
        FramePtr decoded(av_frame_alloc());
        if (!packet || !decoded) throw JobError("out of memory");
        while (true) {
            // Pictures are taken out first, and a packet is fed only when the decoder asks for
            // more with EAGAIN. One packet need not yield a picture straight away.
            const int received = avcodec_receive_frame(decoder_.get(), decoded.get());
            if (received == 0) {
                // Decoding starts at a key frame, so earlier pictures must be decoded but are
                // thrown away. With times 0, 512, 1024 and 1536 and a key frame at 0, index 2 has
                // target 1024: 0 and 512 are skipped and 1024 is returned.
                if (decoded->best_effort_timestamp >= target) return toFrame(*decoded);
                continue;
            }
            // The end of the stream, or a decoding error.
            if (received != AVERROR(EAGAIN)) break;
            // A read error is treated like the end of the file. After the null packet the decoder
            // returns its delayed pictures, then an end code that leaves the loop.
            if (av_read_frame(input_.get(), packet.get()) < 0) {
                // No more packets: the decoder hands out what it holds, then ends.
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            // Packets of other streams, such as sound, are read too and must not reach this
            // decoder.
            if (packet->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet.get());
            // Each packet read holds a reference to its data, which has to be dropped before the
            // packet is reused.
            av_packet_unref(packet.get());
        }
        throw JobError(name_ + ": frame " + std::to_string(index) + " cannot be decoded");
    }

private:
    using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
    using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

    // Every packet of the picture stream is one frame; sorted, their
    // presentation times are the frames' in presentation order.
    void countFrames() {
        PacketPtr packet(av_packet_alloc());
        if (!packet) throw JobError("out of memory");
        while (av_read_frame(input_.get(), packet.get()) >= 0) {
            if (packet->stream_index == stream_) {
                // Some containers store no presentation time, so the decoding time stands in for
                // it.
                times_.push_back(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
            }
            av_packet_unref(packet.get());
        }
        // Packets are stored in decoding order, which differs from presentation order when frames
        // refer to later ones. Times read as 0, 1536, 512, 1024 become 0, 512, 1024, 1536, so
        // frame 1 is the one at 512.
        std::sort(times_.begin(), times_.end());
    }

    // The decoder's picture in RGB, converted with the matrix and range the
    // video is tagged with, as render converts it.
    Frame toFrame(const AVFrame& decoded) {
        const int width = decoded.width;
        const int height = decoded.height;
        const AVPixelFormat rgb = deep_ ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
        // sws_getCachedContext returns the old context if size and formats still match, or frees
        // it and makes a new one. The pointer is therefore released first; otherwise unique_ptr
        // would free it a second time. Source and target sizes are equal, so the picture is not
        // resized.
        scaler_.reset(sws_getCachedContext(scaler_.release(), width, height,
                                           static_cast<AVPixelFormat>(decoded.format), width,
                                           height, rgb, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler_) throw JobError(name_ + ": its pixel format cannot be converted");
        const int* table = sws_getCoefficients(decoded.colorspace);
        // Only a JPEG range tag makes the source full range; other tags, including none, are read
        // as limited. The 1 after the second table asks for full-range RGB. Brightness 0 and 1 <<
        // 16, which is 1.0 in 16.16 fixed point, for contrast and saturation leave the picture
        // unadjusted.
        sws_setColorspaceDetails(scaler_.get(), table, decoded.color_range == AVCOL_RANGE_JPEG,
                                 table, 1, 0, 1 << 16, 1 << 16);
        FramePtr converted(av_frame_alloc());
        if (!converted) throw JobError("out of memory");
        converted->format = rgb;
        converted->width = width;
        converted->height = height;
        if (av_frame_get_buffer(converted.get(), 0) < 0) throw JobError("out of memory");
        sws_scale(scaler_.get(), decoded.data, decoded.linesize, 0, height, converted->data,
                  converted->linesize);

        Frame frame = Frame::make(width, height, deep_);
        for (int y = 0; y < height; ++y) {
            // FFmpeg may pad its rows, so each row is found through linesize, while the host frame
            // is packed without gaps.
            const std::uint8_t* row =
                converted->data[0] + static_cast<std::ptrdiff_t>(y) * converted->linesize[0];
            for (int x = 0; x < width; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
                if (deep_) {
                    // The cast comes before the offset, so x * 4 counts 16-bit samples and not
                    // bytes.
                    const auto* rgba = reinterpret_cast<const std::uint16_t*>(row) + x * 4;
                    // Alpha is set to opaque whatever the decoded format carried.
                    frame.pixels16[i] = 32768;
                    for (int c = 0; c < 3; ++c) frame.pixels16[i + 1 + c] = fileToHost16(rgba[c]);
                } else {
                    const std::uint8_t* rgba = row + x * 4;
                    frame.pixels8[i] = 255;
                    for (int c = 0; c < 3; ++c) frame.pixels8[i + 1 + c] = rgba[c];
                }
            }
        }
        return frame;
    }

    std::string name_;
    std::unique_ptr<AVFormatContext, InputCloser> input_;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder_;
    std::unique_ptr<SwsContext, ScalerFree> scaler_;
    int stream_ = -1;
    bool sourceDeep_ = false;
    bool deep_ = false;
    // Presentation times in the stream's time base, ascending; the position in the vector is the
    // frame number.
    std::vector<std::int64_t> times_;
};

PreviewMedia::PreviewMedia(const std::filesystem::path& path, std::optional<int> depth) {
    const MediaType type = detectMediaType(path);
    kind_ = type.kind;
    const std::string name = path.string();
    if (kind_ == MediaKind::Video) {
        video_ = std::make_unique<Video>(path, depth);
        width_ = video_->width();
        height_ = video_->height();
        frameCount_ = video_->count();
        // Describes the source, even when a requested depth makes the frames 16-bit.
        eightBit_ = !video_->sourceDeep();
        return;
    }
    // A detected format selects the reader whatever the file's extension says; without one,
    // OpenImageIO chooses by the file name.
    auto in = OIIO::ImageInput::create(type.pictureFormat.empty() ? name : type.pictureFormat);
    OIIO::ImageSpec source;
    if (!in || !in->open(name, source)) {
        throw JobError(name + " cannot be read as a picture (" + OIIO::geterror() +
                       "); it may be damaged or in an unsupported variant");
    }
    // Done before the buffer is allocated, so an oversized picture is refused by its header alone.
    checkSides(name, source.width, source.height);
    if (source.nchannels <= 0) throw JobError(name + " holds no pixels");
    eightBit_ = source.format.basetype == OIIO::TypeDesc::UINT8 ||
                source.format.basetype == OIIO::TypeDesc::INT8;
    hasAlpha_ = source.alpha_channel >= 0 || source.nchannels == 2 || source.nchannels == 4;
    const bool deep = depth ? *depth == 16 : !eightBit_;
    const std::size_t values =
        static_cast<std::size_t>(source.width) * source.height * source.nchannels;
    if (deep) {
        std::vector<std::uint16_t> data(values);
        // OpenImageIO converts to the requested type while reading, so a forced depth needs no
        // separate step: an 8-bit 255 arrives here as 65535.
        if (!in->read_image(0, 0, 0, source.nchannels, OIIO::TypeDesc::UINT16, data.data())) {
            throw JobError(name + " is truncated or damaged (" + in->geterror() + ")");
        }
        picture_ = pictureFrame(data, source, true);
    } else {
        std::vector<std::uint8_t> data(values);
        if (!in->read_image(0, 0, 0, source.nchannels, OIIO::TypeDesc::UINT8, data.data())) {
            throw JobError(name + " is truncated or damaged (" + in->geterror() + ")");
        }
        picture_ = pictureFrame(data, source, false);
    }
    width_ = source.width;
    height_ = source.height;
}

// Defined here because video_ owns a Video, and destroying it needs the complete class.
PreviewMedia::~PreviewMedia() = default;

Frame PreviewMedia::frame(std::int64_t index) {
    if (index < 0 || index >= frameCount_) {
        throw JobError("there is no frame " + std::to_string(index) + "; the input has " +
                       std::to_string(frameCount_));
    }
    // The picture is written only by the constructor, so copies of it need no lock.
    if (kind_ == MediaKind::Picture) return picture_;
    // Held through decoding and the copy into the result, because requests share one decoder, one
    // file position and the cached frame.
    std::lock_guard<std::mutex> lock(mutex_);
    if (cachedIndex_ != index) {
        cached_ = video_->frame(index);
        // Set only after decoding succeeded, so a request that throws leaves the earlier frame and
        // its index matching.
        cachedIndex_ = index;
    }
    return cached_;
}

// The frame's depth decides the type of the data passed in, and eightBit the type stored in the
// file. Where they differ OpenImageIO converts, so a deep frame can still become an 8-bit PNG.
std::string encodePng(const Frame& frame, bool alpha, bool eightBit) {
    std::vector<unsigned char> bytes;
    // Collects the file in bytes. Declared before the writer that points to it, so it is destroyed
    // after it.
    OIIO::Filesystem::IOVecOutput memory(bytes);
    auto out = OIIO::ImageOutput::create("png", &memory);
    if (!out) throw JobError("cannot write PNG pictures (" + OIIO::geterror() + ")");
    const int channels = alpha ? 4 : 3;
    OIIO::ImageSpec header(frame.width, frame.height, channels,
                           eightBit ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    // Stored uncompressed: the picture goes to this machine only, where
    // compressing a 1920 x 1080 frame would take longer than the render.
    header.attribute("png:compressionLevel", 0);
    // Row filters only help compression, so with none they would be wasted work.
    header.attribute("png:filter", kPngNoFilter);
    // The name is only a label here, as the output goes to memory.
    bool written = out->open("frame.png", header);
    if (written && frame.deep) {
        const auto data = fileChannels<std::uint16_t>(frame, channels);
        written = out->write_image(OIIO::TypeDesc::UINT16, data.data());
    } else if (written) {
        const auto data = fileChannels<std::uint8_t>(frame, channels);
        written = out->write_image(OIIO::TypeDesc::UINT8, data.data());
    }
    // Closing writes the end of the PNG, so bytes is complete only after it succeeds.
    if (!written || !out->close()) throw JobError("cannot make a PNG (" + out->geterror() + ")");
    // The string carries binary data, zero bytes included, so its length must be used and not a
    // terminator.
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace pellux::cli
