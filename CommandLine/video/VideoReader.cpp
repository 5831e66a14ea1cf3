/*
 * Reads one video stream frame by frame and converts each decoded frame into a host layer. The
 * caller takes a packet with read(), passes the video's to decode(), then calls nextFrame() until
 * it yields nothing, and sends a null packet at the end to draw out the frames still held.
 * lookAhead() runs the same steps early to show a frame before its turn. Damage is noticed from
 * status codes, frame flags and counts of logged errors, and it throws unless damage is allowed,
 * in which case it is counted. LayerFiller does the conversion, with its buffers kept between
 * frames.
 */
#include "VideoReader.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "CodeValues.h"
#include "PixelPacking.h"
#include "UsageError.h"

namespace pellux::cli {

VideoReader::VideoReader(const std::filesystem::path& path, int threads, bool allowDamaged)
    : name_(path.string()), allowDamaged_(allowDamaged), decoded_(av_frame_alloc()) {
    if (!decoded_) throw JobError("out of memory");
    // Allocated by hand, though opening could do it, so that the error log can be tied to this
    // context before anything is read.
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) throw JobError("out of memory");
    // Watched from the start: probing may read a short file to its end.
    demuxerErrors_.emplace(context);
    int status = avformat_open_input(&context, name_.c_str(), nullptr, nullptr);
    if (status < 0) {
        throw JobError(name_ + " cannot be opened as a video (" + avError(status) + ")");
    }
    // Ownership is taken only now because avformat_open_input frees the context itself when it
    // fails; holding it earlier would free it twice.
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
    orientation_ = orientationOf(reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(video_, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
    decoder_.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder_.get(), video_->codecpar);
    decoder_->pkt_timebase = video_->time_base;
    decoder_->thread_count = threads;
    // Frames larger than the stream's header says are refused by the decoder
    // before it allocates them; the margin covers coded sizes, which are
    // rounded up to whole blocks.
    if (decoder_->width > 0 && decoder_->height > 0) {
        // For a 1920 x 1080 stream the limit is 2048 x 1208, or 2473984 pixels. A stream that
        // gives no size keeps FFmpeg's own limit.
        decoder_->max_pixels = static_cast<std::int64_t>(decoder_->width + 128) *
                               static_cast<std::int64_t>(decoder_->height + 128);
    }
    // Counted from here: the frames that probing decoded are decoded again.
    decoderErrors_.emplace();
    status = avcodec_open2(decoder_.get(), codec, nullptr);
    if (status < 0) {
        throw JobError(name_ + ": the " + codec->name + " decoder cannot start (" +
                       avError(status) + ")");
    }
    // Checked once the decoder is open, as opening it can fill in a size that the container did
    // not give.
    if (width() <= 0 || height() <= 0) throw JobError(name_ + ": the video has no frame size");
    if (width() > host::World::maxSide || height() > host::World::maxSide) {
        throw JobError(name_ + " has " + std::to_string(width()) + " x " +
                       std::to_string(height()) + " frames; our host renders at most " +
                       std::to_string(host::World::maxSide) + " pixels a side");
    }
}

bool VideoReader::deep() const {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(decoder_->pix_fmt);
    // The first component speaks for the format: a 10-bit 4:2:0 picture counts as deep, an 8-bit
    // one does not. A format not yet known counts as 8 bits.
    return format != nullptr && format->comp[0].depth > 8;
}

bool VideoReader::rendersDeep(std::optional<int> depth) const {
    if (depth == 32) {
        throw JobError(name() +
                       " is a video, which renders at 8 or 16 bits a channel only; give --depth 16 "
                       "(or leave --depth out) for video");
    }
    // A depth that was asked for wins over the file's own; without one, the video's format
    // decides.
    return depth ? *depth == 16 : deep();
}

bool VideoReader::hasAlpha() const {
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(decoder_->pix_fmt);
    return format != nullptr && (format->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

AVRational VideoReader::sampleAspect() const {
    const AVRational shape = av_guess_sample_aspect_ratio(input_.get(), video_, nullptr);
    // FFmpeg gives 0/1 for an unknown shape; square pixels are assumed then, which also keeps a
    // zero out of the width's scaling.
    if (shape.num <= 0 || shape.den <= 0) return {1, 1};
    return shape;
}

Size VideoReader::displaySize() const {
    const AVRational shape = sampleAspect();
    // The width takes the whole stretch and the height stays: 1440 x 1080 with 4:3 pixels becomes
    // 1920 x 1080.
    const std::int64_t wide = av_rescale(width(), shape.num, shape.den);
    // The upper limit is one more than the host's largest side, so a picture that is too wide can
    // still be told from one that just fits, and the value fits an int.
    Size size{static_cast<int>(std::clamp<std::int64_t>(wide, 1, host::World::maxSide + 1)),
              height()};
    // Swapped after the stretch, because the pixel shape describes the stored rows and not the
    // turned picture.
    if (orientation_.transpose) std::swap(size.width, size.height);
    return size;
}

AVRational VideoReader::frameRate() const {
    return av_guess_frame_rate(input_.get(), video_, nullptr);
}

VideoSource VideoReader::source() const {
    VideoSource source;
    source.name = name_;
    source.timeBase = video_->time_base;
    source.frameRate = frameRate();
    source.codec = decoder_->codec_id;
    source.profile = video_->codecpar->profile;
    source.format = decoder_->pix_fmt;
    source.primaries = decoder_->color_primaries;
    source.transfer = decoder_->color_trc;
    source.space = decoder_->colorspace;
    source.range = decoder_->color_range;
    source.chromaLocation = decoder_->chroma_sample_location;
    source.orientation = orientation_;
    source.storedHeight = height();
    // These two are borrowed from the reader and are valid only while it lives.
    source.stream = video_;
    source.container = input_.get();
    return source;
}

std::int64_t VideoReader::announcedFrames() const {
    std::int64_t total = video_->nb_frames;
    // Many files give no frame count, so it is estimated from the duration, which is in millionths
    // of a second: 10 seconds at 30000/1001 come to 299.7, rounded to 300. The result 0 means that
    // neither is known.
    if (total <= 0 && input_->duration > 0) {
        const AVRational rate = frameRate();
        if (rate.num > 0 && rate.den > 0) {
            total = av_rescale(input_->duration, rate.num,
                               static_cast<std::int64_t>(rate.den) * AV_TIME_BASE);
        }
    }
    return std::max<std::int64_t>(total, 0);
}

bool VideoReader::readPacket(AVPacket& packet) {
    // The end is remembered until seek(), so later calls neither touch the file nor report the
    // same damage again.
    if (endReached_) return false;
    const int status = av_read_frame(input_.get(), &packet);
    std::string damage;
    if (status == AVERROR_EOF) {
        // A file cut short can look like an ordinary end of file, with nothing but a logged error
        // to show for it. An empty text here means a normal end.
        damage = demuxerErrors_->last();
    } else if (status < 0) {
        damage = avError(status);
    } else {
        return true;
    }
    endReached_ = true;
    if (!damage.empty()) {
        if (!allowDamaged_) {
            throw JobError(name_ + " is truncated or damaged (" + damage +
                           "); render what it holds with --allow-damaged");
        }
        truncation_ = damage;
    }
    return false;
}

bool VideoReader::read(AVPacket& packet) {
    // Packets that lookAhead() set aside come first, in the order they had in the file. The video
    // packets it decoded are not given out again.
    if (pending_.empty()) return readPacket(packet);
    av_packet_move_ref(&packet, pending_.front().get());
    pending_.pop_front();
    return true;
}

const AVFrame* VideoReader::lookAhead() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw JobError("out of memory");
    // A frame already waiting is returned as it is, so repeated calls show the same one until
    // nextFrame() takes it.
    while (!aheadFrame_) {
        if (!readPacket(*packet)) {
            // The file ended before a frame came out. Decoders that reorder frames hold some back
            // until they get a null packet.
            decode(nullptr);
            aheadFrame_ = receive();
            break;
        }
        if (packet->stream_index == videoIndex_) {
            decode(packet.get());
            // The video packet is released and its holder used again, whereas the other branch
            // gives its holder to the queue and needs a new one.
            av_packet_unref(packet.get());
            // One frame at most is taken; further frames stay in the decoder for nextFrame().
            aheadFrame_ = receive();
        } else {
            pending_.push_back(std::move(packet));
            packet.reset(av_packet_alloc());
            if (!packet) throw JobError("out of memory");
        }
    }
    // The frame remains the reader's own, and the next receive() overwrites it.
    return aheadFrame_ ? decoded_.get() : nullptr;
}

void VideoReader::decode(const AVPacket* packet) {
    if (packet != nullptr) {
        // Counted before sending, so that a packet the decoder refuses still counts as one that
        // should have given a frame.
        ++packetsSent_;
    } else {
        flushed_ = true;
    }
    const int status = avcodec_send_packet(decoder_.get(), packet);
    // End of file here means the decoder was flushed before, as happens when lookAhead() reached
    // the end and the caller then flushes again.
    if (status >= 0 || status == AVERROR_EOF) return;
    if (!allowDamaged_) {
        throw JobError(name_ + ": a video frame cannot be decoded (" + avError(status) +
                       "); the file may be damaged; render the rest with --allow-damaged");
    }
    lose(status);
}

std::int64_t VideoReader::lostFrames() const {
    // Before the flush, packets without a frame may just be waiting in the decoder, so only
    // reported losses count. After it they are gone: 100 packets, 97 frames and 1 reported loss
    // make 3. Taking the larger figure avoids counting a reported loss twice.
    return flushed_ ? std::max(lostFrames_, packetsSent_ - framesReceived_) : lostFrames_;
}

void VideoReader::lose(int status) {
    // The first loss alone is described, by the decoder's own message where it logged one, as
    // later errors often follow from it.
    if (lostFrames_++ == 0) {
        const std::string logged = decoderErrors_->first();
        firstLoss_ = logged.empty() ? avError(status) : logged;
    }
    // Marks these errors as dealt with; otherwise the next good frame would be blamed for them in
    // damaged().
    errorsSeen_ = decoderErrors_->count();
}

// False means either that the decoder wants another packet or that it has run dry. Neither is an
// error, and decoded_ is then empty.
bool VideoReader::receive() {
    av_frame_unref(decoded_.get());
    const int status = avcodec_receive_frame(decoder_.get(), decoded_.get());
    if (status >= 0) {
        ++framesReceived_;
        return true;
    }
    if (status == AVERROR_EOF) {
        // What the decoder reported after its last frame belongs to none.
        if (decoderErrors_->count() > errorsSeen_) {
            errorsSeen_ = decoderErrors_->count();
            if (!allowDamaged_) {
                throw JobError(name_ + ": the last frames are damaged (" + decoderErrors_->first() +
                               "); render them with --allow-damaged");
            }
            lose(AVERROR_INVALIDDATA);
        }
    } else if (status != AVERROR(EAGAIN)) {
        if (!allowDamaged_) {
            throw JobError(name_ + ": a video frame cannot be decoded (" + avError(status) +
                           "); render the rest with --allow-damaged");
        }
        lose(status);
    }
    return false;
}

bool VideoReader::damaged(const AVFrame& frame) {
    // Errors logged since the last check are put down to this frame. The check moves the mark, so
    // a second call for the same frame could miss the damage.
    const std::int64_t errors = decoderErrors_->count();
    const bool reported = errors > errorsSeen_;
    errorsSeen_ = errors;
    return reported || frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

std::optional<FrameTiming> VideoReader::nextFrame() {
    // The order matters: a frame from lookAhead() already sits in decoded_, and calling receive()
    // would throw it away.
    const bool got = aheadFrame_ || receive();
    aheadFrame_ = false;
    if (!got) return std::nullopt;
    if (decoded_->width != width() || decoded_->height != height()) {
        throw JobError(name_ + " changes its frame size at frame " +
                       std::to_string(framesDecoded_) + "; such videos are not supported");
    }
    FrameTiming timing;
    // Numbers count the frames handed out and go on across a seek, so they are not positions in
    // the file after one.
    timing.number = framesDecoded_++;
    if (damaged(*decoded_)) {
        if (!allowDamaged_) {
            const std::string report = decoderErrors_->first();
            throw JobError(name_ + ": frame " + std::to_string(timing.number) + " is damaged (" +
                           (report.empty() ? std::string("the decoder marked it") : report) +
                           "); render it as the decoder repaired it with --allow-damaged");
        }
        ++damagedFrames_;
    }
    timing.pts = decoded_->best_effort_timestamp;
    // A frame without a time is placed right after the one before it: one at 2002 that lasts 1001
    // puts this one at 3003.
    if (timing.pts == AV_NOPTS_VALUE) timing.pts = lastPts_ + lastDuration_;
    timing.duration = decoded_->pkt_duration;
    if (timing.duration <= 0) {
        const AVRational rate = av_guess_frame_rate(input_.get(), video_, decoded_.get());
        // One frame's length in the stream's units: at 25 frames a second and a time base of
        // 1/12800 that is 512. Without a rate it is a single unit, so that time still moves on.
        timing.duration = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), video_->time_base) : 1;
    }
    lastPts_ = timing.pts;
    lastDuration_ = timing.duration;
    return timing;
}

void VideoReader::seek(std::int64_t pts) {
    // Seeking backward lands on a point at or before `pts` from which decoding can start, so the
    // first frames afterwards may be earlier than the one wanted.
    const int status = av_seek_frame(input_.get(), videoIndex_, pts, AVSEEK_FLAG_BACKWARD);
    if (status < 0) {
        throw JobError(name_ + ": cannot seek to time " + std::to_string(pts) + " (" +
                       avError(status) + ")");
    }
    // Drops the frames still held from the old place and lets a decoder that was already flushed
    // accept packets again.
    avcodec_flush_buffers(decoder_.get());
    // What was read or decoded ahead belongs to the old place in the file.
    pending_.clear();
    aheadFrame_ = false;
    endReached_ = false;
    // Both counts restart together, or the frames just dropped would show up as lost at the next
    // flush. Losses already reported are kept.
    packetsSent_ = 0;
    framesReceived_ = 0;
    flushed_ = false;
}

LayerFiller::LayerFiller(Orientation orientation, int threads, bool codeValues)
    : orientation_(orientation), threads_(threads), codeValues_(codeValues) {
    // Helper threads are started for code values alone; the other path hands its thread count to
    // the scaler.
    if (codeValues_) slices_.emplace(threads_);
}

void LayerFiller::fill(const AVFrame& frame, host::World& layer) {
    const bool deep = layer.deep();
    const bool turned = !orientation_.upright();
    // Sizes before the turn: a layer 1080 wide and 1920 high that needs a quarter turn is filled
    // from a picture of 1920 x 1080.
    const int storedWidth = orientation_.transpose ? layer.height() : layer.width();
    const int storedHeight = orientation_.transpose ? layer.width() : layer.height();
    host::World* target = &layer;
    if (turned) {
        // An upright picture goes straight into the layer. A turned one needs a world between,
        // kept from frame to frame and made again when its size or depth changes.
        if (!stored_ || stored_->width() != storedWidth || stored_->height() != storedHeight ||
            stored_->deep() != deep) {
            stored_.emplace(storedWidth, storedHeight, deep);
        }
        target = &*stored_;
    }

    const auto format = static_cast<AVPixelFormat>(frame.format);
    const FrameShape from{frame.width, frame.height, format};
    if (codeValues_) {
        const bool resized = from.width != storedWidth || from.height != storedHeight;
        if (resized) {
            // Pixels that are not square are resampled as Y'CbCr, at full
            // chroma and 16 bits, so that no value is clipped on the way.
            const FrameShape to{
                storedWidth, storedHeight,
                formatHasAlpha(format) ? AV_PIX_FMT_YUVA444P16 : AV_PIX_FMT_YUV444P16};
            // The target's format is not compared because it follows from the source's format,
            // which is.
            if (!toLayer_ || from.format != sourceShape_.format ||
                from.width != sourceShape_.width || from.height != sourceShape_.height ||
                to.width != layerShape_.width || to.height != layerShape_.height) {
                toLayer_ = makeResampler(from, to, threads_);
                resampled_ = makeFrame(to.format, to.width, to.height);
                sourceShape_ = from;
                layerShape_ = to;
            }
            convert(toLayer_.get(), frame, *resampled_);
        }
        // Without a change of size the decoder's own frame is read directly, with no resampling
        // step.
        fillCodeValues(resized ? *resampled_ : frame, *target, *slices_);
        if (turned) turn(*stored_, layer, orientation_);
        return;
    }
    const FrameShape to{storedWidth, storedHeight, deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_ARGB};
    if (!toLayer_ || from.width != sourceShape_.width || from.height != sourceShape_.height ||
        from.format != sourceShape_.format || to.width != layerShape_.width ||
        to.height != layerShape_.height || to.format != layerShape_.format) {
        toLayer_ = makeScaler(from, to, frame.colorspace, frame.color_range, true, threads_);
        sourceShape_ = from;
        layerShape_ = to;
    }
    if (deep) {
        // The host's deep worlds have their own scale: the file's 16-bit rows
        // go through the pixel packing.
        if (!deepRows_ || deepRows_->width != to.width || deepRows_->height != to.height) {
            deepRows_ = makeFrame(to.format, to.width, to.height);
        }
        convert(toLayer_.get(), frame, *deepRows_);
        const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
        FileRows rows;
        // Alpha is the fourth channel of the 16-bit rows. A source without it gets -1, although
        // the scaled rows have that channel too.
        rows.alpha = described != nullptr && (described->flags & AV_PIX_FMT_FLAG_ALPHA) ? 3 : -1;
        rows.rowBytes = deepRows_->linesize[0];
        fillWorld(*target, reinterpret_cast<const std::uint16_t*>(deepRows_->data[0]), rows);
    } else {
        // ARGB is the byte order of the host's 8-bit pixels.
        PF_EffectWorld& raw = target->raw();
        // The frame lies over the world's own memory with its row length, so the scaler writes in
        // place and no copy follows.
        const FramePtr rows =
            wrapRows(raw.data, raw.rowbytes, storedWidth, storedHeight, to.format);
        convert(toLayer_.get(), frame, *rows);
    }
    if (turned) turn(*stored_, layer, orientation_);
}

AVFieldOrder fieldOrderOf(const AVStream& stream, const AVFrame& first) {
    const AVFieldOrder given = stream.codecpar->field_order;
    // A stream that names a field order is believed. One that says progressive is still checked
    // against the first frame: if that is marked interlaced with its top field first, the answer
    // is top first.
    if (given != AV_FIELD_UNKNOWN && given != AV_FIELD_PROGRESSIVE) return given;
    if (first.interlaced_frame == 0) return AV_FIELD_PROGRESSIVE;
    return first.top_field_first != 0 ? AV_FIELD_TT : AV_FIELD_BB;
}

}  // namespace pellux::cli
