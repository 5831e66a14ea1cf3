/*
 * Turns a video file into packets, decoded frames and finally RGBA pictures in the host's layout.
 * The constructor opens the container and the decoder; after that the caller loops over read(),
 * passes video packets to decode(), and calls nextFrame() until it returns nothing. picture()
 * converts the frame that nextFrame() left in decoded_, so it has to be called before the next
 * nextFrame(). Frame times carry over from one call to the next to fill gaps in the file's
 * timestamps.
 */
#include "VideoReader.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "PixelPacking.h"
#include "UsageError.h"

namespace pellux::cli {

VideoReader::VideoReader(const std::filesystem::path& path, int threads)
    : name_(path.string()), decoded_(av_frame_alloc()) {
    if (!decoded_) throw JobError("out of memory");
    // Allocated here rather than by avformat_open_input, so that the error watch can be attached
    // before any of the file is read.
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) throw JobError("out of memory");
    // Watched from the start: probing may read a short file to its end.
    demuxerErrors_.emplace(context);
    int status = avformat_open_input(&context, name_.c_str(), nullptr, nullptr);
    if (status < 0) {
        throw JobError(name_ + " cannot be opened as a video (" + avError(status) + ")");
    }
    // Ownership passes to input_ only now because avformat_open_input frees the context itself
    // when it fails.
    input_.reset(context);
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        throw JobError(name_ + " is damaged: its streams cannot be read (" + avError(status) + ")");
    }

    const AVCodec* codec = nullptr;
    videoIndex_ = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (videoIndex_ < 0 || codec == nullptr) {
        throw JobError(name_ + " has no video stream that FFmpeg can decode");
    }
    video_ = context->streams[videoIndex_];
    decoder_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder_.get(), video_->codecpar);
    // Tells the decoder the unit of the packets' timestamps.
    decoder_->pkt_timebase = video_->time_base;
    decoder_->thread_count = threads;
    // Frames larger than the stream's header says are refused by the decoder
    // before it allocates them; the margin covers coded sizes, which are
    // rounded up to whole blocks.
    if (decoder_->width > 0 && decoder_->height > 0) {
        // A 1920 x 1080 stream allows 2048 * 1208 = 2473984 pixels. The product is taken in 64
        // bits so that large sides cannot overflow an int.
        decoder_->max_pixels = static_cast<std::int64_t>(decoder_->width + 128) *
                               static_cast<std::int64_t>(decoder_->height + 128);
    }
    status = avcodec_open2(decoder_.get(), codec, nullptr);
    if (status < 0) {
        throw JobError(name_ + ": the " + codec->name + " decoder cannot start (" +
                       avError(status) + ")");
    }
    if (width() <= 0 || height() <= 0) throw JobError(name_ + ": the video has no frame size");
    if (width() > host::World::maxSide || height() > host::World::maxSide) {
        throw JobError(name_ + " has " + std::to_string(width()) + " x " +
                       std::to_string(height()) + " frames; our host renders at most " +
                       std::to_string(host::World::maxSide) + " pixels a side");
    }
}

bool VideoReader::deep() const {
    // The descriptor is null while the pixel format is unknown, which then counts as 8-bit. The
    // first component stands for the others.
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(decoder_->pix_fmt);
    return format != nullptr && format->comp[0].depth > 8;
}

AVRational VideoReader::frameRate() const {
    return av_guess_frame_rate(input_.get(), video_, nullptr);
}

std::int64_t VideoReader::announcedFrames() const {
    std::int64_t total = video_->nb_frames;
    if (total <= 0 && input_->duration > 0) {
        const AVRational rate = frameRate();
        if (rate.num > 0 && rate.den > 0) {
            // The container's duration is in units of 1/AV_TIME_BASE second: 10 s at 30000/1001 is
            // 299.7 frames, rounded to 300. An unknown duration is negative and never gets here.
            total = av_rescale(input_->duration, rate.num,
                               static_cast<std::int64_t>(rate.den) * AV_TIME_BASE);
        }
    }
    return std::max<std::int64_t>(total, 0);
}

bool VideoReader::read(AVPacket& packet) {
    const int status = av_read_frame(input_.get(), &packet);
    if (status == AVERROR_EOF) {
        // A demuxer may report a plain end of file for a file that was cut short, so the end
        // counts as regular only if no error was recorded on the way.
        if (const std::string error = demuxerErrors_->last(); !error.empty()) {
            throw JobError(name_ + " is truncated or damaged (" + error + ")");
        }
        return false;
    }
    if (status < 0) {
        throw JobError(name_ + " is truncated or damaged (" + avError(status) + ")");
    }
    return true;
}

// The caller must take frames until nextFrame() returns nothing before sending another packet: a
// decoder whose output is full answers EAGAIN, which is treated here as a failure. Only the
// end-of-stream status, for a decoder already drained, is let through.
void VideoReader::decode(const AVPacket* packet) {
    const int status = avcodec_send_packet(decoder_.get(), packet);
    if (status < 0 && status != AVERROR_EOF) {
        throw JobError(name_ + ": a video frame cannot be decoded (" + avError(status) +
                       "); the file may be damaged");
    }
}

std::optional<FrameTiming> VideoReader::nextFrame() {
    av_frame_unref(decoded_.get());
    const int status = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::nullopt;
    if (status < 0) {
        throw JobError(name_ + ": a video frame cannot be decoded (" + avError(status) + ")");
    }
    FrameTiming timing;
    timing.number = framesDecoded_++;
    timing.pts = decoded_->best_effort_timestamp;
    // A frame without a time starts where the last one ended: after pts 3000 with duration 1000 it
    // gets 4000. If the very first frame has none, it gets 0.
    if (timing.pts == AV_NOPTS_VALUE) timing.pts = lastPts_ + lastDuration_;
    timing.duration = decoded_->pkt_duration;
    if (timing.duration <= 0) {
        const AVRational rate = av_guess_frame_rate(input_.get(), video_, decoded_.get());
        // At 25 frames a second and a time base of 1/12800, one frame lasts 512 ticks. With no
        // known rate it lasts one tick, so the duration stays positive.
        timing.duration = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), video_->time_base) : 1;
    }
    lastPts_ = timing.pts;
    lastDuration_ = timing.duration;
    return timing;
}

host::World VideoReader::picture(bool deep) {
    const AVFrame& frame = *decoded_;
    // nextFrame() has already advanced the counter, hence the minus one in the message.
    if (frame.width != width() || frame.height != height()) {
        throw JobError(name_ + " changes its frame size at frame " +
                       std::to_string(framesDecoded_ - 1) + "; such videos are not supported");
    }
    const AVPixelFormat rgb = deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
    // The call either returns the old converter, if the parameters are unchanged, or frees it and
    // makes a new one. release() gives up ownership first so that it is not freed twice.
    toRgb_.reset(sws_getCachedContext(toRgb_.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), frame.width,
                                      frame.height, rgb, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toRgb_) throw JobError(name_ + ": its pixel format cannot be converted");
    setColorDetails(toRgb_.get(), frame.colorspace, frame.color_range, true);
    const FramePtr rgba = makeFrame(rgb, frame.width, frame.height);
    sws_scale(toRgb_.get(), frame.data, frame.linesize, 0, frame.height, rgba->data,
              rgba->linesize);

    // The converter's alpha is ignored: video frames are opaque.
    FileRows rows;
    rows.alpha = -1;
    // FFmpeg may pad its rows, so the row length comes from the frame and not from width times
    // pixel size.
    rows.rowBytes = rgba->linesize[0];
    host::World picture(frame.width, frame.height, deep);
    if (deep) {
        fillWorld(picture, reinterpret_cast<const std::uint16_t*>(rgba->data[0]), rows);
    } else {
        fillWorld(picture, rgba->data[0], rows);
    }
    return picture;
}

}  // namespace pellux::cli
