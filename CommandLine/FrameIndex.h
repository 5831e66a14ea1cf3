// Where each frame of a video's main picture stream lies in time and which
// frames a decoder can start from (keyframes), read from the container's
// packets without decoding any. Frames are counted from 0 in presentation
// order, as --frames counts them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "FfmpegSupport.h"

namespace pellux::cli {

class FrameIndex {
public:
    // Reads every packet of the video stream that render stretches (the
    // best one FFmpeg can decode). Packets the container marks as discarded
    // give no frame. Throws JobError naming the file when it cannot be read,
    // has no such stream or no frames, or when a frame has no timestamp or
    // shares one with another frame.
    static FrameIndex read(const std::filesystem::path& path);

    std::int64_t frames() const { return static_cast<std::int64_t>(frames_.size()); }
    AVRational timeBase() const { return timeBase_; }
    // Frame `frame`'s presentation time in timeBase().
    std::int64_t time(std::int64_t frame) const { return at(frame).time; }
    bool keyframe(std::int64_t frame) const { return at(frame).keyframe; }
    // The frame presented at `time`, or -1 when none is.
    std::int64_t frameAt(std::int64_t time) const;
    // The last keyframe at or before `frame`; 0 when there is none (a
    // decoder then starts at the beginning of the file).
    std::int64_t keyframeAtOrBefore(std::int64_t frame) const;

private:
    struct Frame {
        std::int64_t time = 0;
        bool keyframe = false;
    };
    const Frame& at(std::int64_t frame) const { return frames_[static_cast<std::size_t>(frame)]; }

    AVRational timeBase_{1, 1};
    std::vector<Frame> frames_;  // in presentation order
};

}  // namespace pellux::cli
