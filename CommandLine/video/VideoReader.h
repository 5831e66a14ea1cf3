// One video file being read: its container, the decoder of its best video
// stream and the shape its frames are seen in; and decoded frames brought
// into host worlds upright and with square pixels.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "FfmpegSupport.h"
#include "Frames.h"
#include "Orientation.h"
#include "RowSlices.h"
#include "VideoSource.h"
#include "pellux_host/World.h"

namespace pellux::cli {

// A decoded frame's place in the video: counted from 0 in the order the
// decoder gives them, its time and duration in the video stream's time base.
struct FrameTiming {
    std::int64_t number = 0;
    std::int64_t pts = 0;
    std::int64_t duration = 0;
};

class VideoReader {
public:
    // Opens `path`, reads its stream information and starts the decoder of
    // its best video stream with `threads` threads (0 for automatic). Throws
    // JobError naming the file: not a video, damaged, no decodable video, no
    // frame size, or frames larger than the host renders. With
    // `allowDamaged`, frames that the decoder reports damaged are counted
    // and given as it repaired them, and a file that ends early is read to
    // where it ends; otherwise both fail the job.
    VideoReader(const std::filesystem::path& path, int threads, bool allowDamaged);

    const std::string& name() const { return name_; }
    const AVFormatContext& container() const { return *input_; }
    const AVStream& videoStream() const { return *video_; }
    const AVCodecContext& decoder() const { return *decoder_; }
    int width() const { return decoder_->width; }
    int height() const { return decoder_->height; }
    // More than 8 bits a channel.
    bool deep() const;
    // Whether the frames render at 16 bits: as --depth (`depth`) asks, else
    // as deep() says. Video renders at 8 or 16 bits; --depth 32 is refused
    // with a JobError naming the file.
    bool rendersDeep(std::optional<int> depth) const;
    // The pixel format carries opacity.
    bool hasAlpha() const;
    // How the stored frames are turned to be seen upright.
    Orientation orientation() const { return orientation_; }
    // The shape of a stored pixel; 1:1 when the file does not say.
    AVRational sampleAspect() const;
    // The frame as the viewer sees it, in square pixels: the stored width
    // resampled by the pixel shape, then turned upright.
    Size displaySize() const;
    // The video's frame rate as FFmpeg guesses it from the stream and the
    // container; 0/1 when unknown.
    AVRational frameRate() const;
    // What a video written from this one takes from it: its timing, codec,
    // pixel format, colour tags, shape, picture stream and container.
    VideoSource source() const;
    // The frame count the container gives, else its duration at the frame
    // rate; 0 when neither is known.
    std::int64_t announcedFrames() const;
    // Frames the decoder has given so far, and how many of them it reported
    // damaged (with allowDamaged), and what it said first.
    std::int64_t framesDecoded() const { return framesDecoded_; }
    std::int64_t damagedFrames() const { return damagedFrames_; }
    std::string firstDamage() const { return decoderErrors_->first(); }
    // Packets that gave no frame at all because the decoder refused them
    // (with allowDamaged), and why, as the decoder said it first. Once the
    // decoder was flushed, every packet that gave no frame counts, those it
    // dropped without a word too.
    std::int64_t lostFrames() const;
    const std::string& firstLoss() const { return firstLoss_; }
    // The file ended early and was read to where it ends (allowDamaged).
    const std::string& truncation() const { return truncation_; }

    // Decodes up to the first frame and gives it (its pictures, properties
    // and side data) without taking it: nextFrame gives it again, and the
    // other packets read on the way come from read(). nullptr when the file
    // has no frame that can be decoded.
    const AVFrame* lookAhead();
    // The next packet of the file, of any stream. False at the end of the
    // file; throws JobError when it cannot be read or ends early (its
    // demuxer reported damage).
    bool read(AVPacket& packet);
    // Sends a packet of the video stream to the decoder; nullptr drains it.
    // Throws JobError for a packet that cannot be decoded.
    void decode(const AVPacket* packet);
    // The next decoded frame, or nothing until the decoder has more packets
    // or when it is drained. A frame without a time follows the one before;
    // one without a duration lasts one frame at the stream's rate. Throws
    // JobError for a damaged frame unless damage is allowed, and for a frame
    // of another size than the stream's.
    std::optional<FrameTiming> nextFrame();
    // Reading ends before the file's end: the packets the decoder was sent
    // and gave no frame for yet are not counted as lost.
    void stopReading() { packetsSent_ = framesReceived_; }
    // The frame nextFrame gave last.
    const AVFrame& frame() const { return *decoded_; }
    // Goes back to the key frame at or before `pts` (in the video stream's
    // time base) and empties the decoder, for reading on from there; the
    // frames decoded after it are numbered on from those before. Throws
    // JobError when the file cannot seek.
    void seek(std::int64_t pts);

private:
    bool readPacket(AVPacket& packet);
    bool receive();
    bool damaged(const AVFrame& frame);
    // Counts a frame the decoder could not give, `status` saying why.
    void lose(int status);

    std::string name_;
    bool allowDamaged_;
    std::optional<DemuxerErrors> demuxerErrors_;
    std::optional<DecoderErrors> decoderErrors_;
    InputPtr input_;
    int videoIndex_ = -1;
    AVStream* video_ = nullptr;
    CodecPtr decoder_;
    Orientation orientation_;
    FramePtr decoded_;
    bool aheadFrame_ = false;        // decoded_ holds a frame lookAhead gave
    bool endReached_ = false;        // the demuxer reached the end
    std::deque<PacketPtr> pending_;  // packets read while looking ahead
    std::int64_t framesDecoded_ = 0;
    std::int64_t damagedFrames_ = 0;
    std::int64_t lostFrames_ = 0;
    // Since the last seek: video packets sent, frames received, and whether
    // the decoder was asked for the frames it holds.
    std::int64_t packetsSent_ = 0;
    std::int64_t framesReceived_ = 0;
    bool flushed_ = false;
    std::string firstLoss_;
    std::int64_t errorsSeen_ = 0;
    std::string truncation_;
    std::int64_t lastPts_ = 0;
    std::int64_t lastDuration_ = 0;
};

// Brings decoded frames into layers: resampled from the stored size to the
// layer's (which, turned upright, gives the size the frame is seen in),
// turned upright and at the layer's depth, with the frame's opacity where its
// format has one. In RGB, or with `codeValues` as the frame's code values
// (CodeValues.h; the format must carry them). Its converter, split over
// `threads` threads (0 for one per processor), and its buffers are kept from
// one frame to the next.
class LayerFiller {
public:
    LayerFiller(Orientation orientation, int threads, bool codeValues = false);
    // `frame` may be one field of a frame (fieldOf).
    void fill(const AVFrame& frame, host::World& layer);

private:
    Orientation orientation_;
    int threads_;
    bool codeValues_;
    std::optional<RowSlices> slices_;  // with codeValues: the filling's threads
    ScalerPtr toLayer_;
    FrameShape sourceShape_;
    FrameShape layerShape_;
    FramePtr deepRows_;                  // the 16-bit file rows deep layers are filled from
    FramePtr resampled_;                 // code values at the layer's size, when it differs
    std::optional<host::World> stored_;  // turned frames pass through it
};

// How the frames of `stream`, whose first frame is `first`, hold their
// fields: AV_FIELD_PROGRESSIVE for whole pictures, else the field order the
// stream gives, or the first frame's when the stream gives none.
AVFieldOrder fieldOrderOf(const AVStream& stream, const AVFrame& first);

}  // namespace pellux::cli
