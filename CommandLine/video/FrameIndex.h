// Where each frame of a video's main picture stream lies in time and which
// frames a decoder can start from (keyframes), read from the container's
// packets without decoding any. Frames are counted from 0 in presentation
// order, as --frames counts them. It also tells where a render of a span
// can start reading the file so that it still meets every audio packet of
// the span.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "FfmpegSupport.h"

namespace pellux::cli {

class FrameIndex {
public:
    // Reads every packet of the file: the frames of the video stream that
    // render stretches (the best one FFmpeg can decode), and when the audio
    // packets come. Packets the container marks as discarded give no frame. Throws JobError naming
    // the file when it cannot be read, has no such stream or no frames, or when a frame has no
    // timestamp or shares one with another frame.
    static FrameIndex read(const std::filesystem::path& path);

    std::int64_t frames() const { return static_cast<std::int64_t>(frames_.size()); }
    AVRational timeBase() const { return timeBase_; }
    // Frame `frame`'s presentation time in timeBase().
    std::int64_t time(std::int64_t frame) const { return at(frame).time; }
    bool keyframe(std::int64_t frame) const { return at(frame).keyframe; }
    // The frame presented at `time`, or -1 when none is.
    std::int64_t frameAt(std::int64_t time) const;
    // Where a render of the frames from `frame` on starts reading: the last
    // keyframe at or before it that the file holds before every audio
    // packet starting at or after `frame`'s time, so that reading from it
    // misses none of them; 0 (the beginning of the file) when none is.
    std::int64_t startFor(std::int64_t frame) const;

private:
    struct Frame {
        std::int64_t time = 0;
        bool keyframe = false;
        // The latest start of an audio packet read before this frame's, in
        // the video's time base rounded up; none when no audio came before.
        std::optional<std::int64_t> audioBefore;
    };
    const Frame& at(std::int64_t frame) const { return frames_[static_cast<std::size_t>(frame)]; }

    AVRational timeBase_{1, 1};
    std::vector<Frame> frames_;  // in presentation order
};

}  // namespace pellux::cli
