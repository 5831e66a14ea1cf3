// One video file being read: its container, the decoder of its best video
// stream, and each decoded frame brought into a host world.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "FfmpegSupport.h"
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
    // frame size, or frames larger than the host renders.
    VideoReader(const std::filesystem::path& path, int threads);

    const std::string& name() const { return name_; }
    const AVFormatContext& container() const { return *input_; }
    const AVStream& videoStream() const { return *video_; }
    const AVCodecContext& decoder() const { return *decoder_; }
    int width() const { return decoder_->width; }
    int height() const { return decoder_->height; }
    // More than 8 bits a channel.
    bool deep() const;
    // The video's frame rate as FFmpeg guesses it from the stream and the
    // container; 0/1 when unknown.
    AVRational frameRate() const;
    // The frame count the container gives, else its duration at the frame
    // rate; 0 when neither is known.
    std::int64_t announcedFrames() const;
    // Frames the decoder has given so far.
    std::int64_t framesDecoded() const { return framesDecoded_; }

    // Moves reading to the last keyframe at or before `time` (in the video
    // stream's time base), before anything is decoded. Throws JobError when
    // the file cannot seek.
    void seek(std::int64_t time);
    // The next packet of the file, of any stream. False at the end of the
    // file; throws JobError when it cannot be read or ends early (its
    // demuxer reported damage).
    bool read(AVPacket& packet);
    // Sends a packet of the video stream to the decoder; nullptr drains it.
    // Throws JobError for a packet that cannot be decoded.
    void decode(const AVPacket* packet);
    // The next decoded frame, or nothing until the decoder has more packets
    // or when it is drained. A frame without a time follows the one before;
    // one without a duration lasts one frame at the stream's rate.
    std::optional<FrameTiming> nextFrame();
    // The frame nextFrame gave last, as an opaque world of the given depth.
    // Throws JobError for a frame of another size than the stream's.
    host::World picture(bool deep);

private:
    std::string name_;
    std::optional<DemuxerErrors> demuxerErrors_;
    InputPtr input_;
    int videoIndex_ = -1;
    AVStream* video_ = nullptr;
    CodecPtr decoder_;
    FramePtr decoded_;
    ScalerPtr toRgb_;
    std::int64_t framesDecoded_ = 0;
    std::int64_t lastPts_ = 0;
    std::int64_t lastDuration_ = 0;
};

}  // namespace pellux::cli
