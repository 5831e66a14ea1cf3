// SMPTE timecodes between videos and picture files: FFmpeg's text
// ("01:00:00:00", with ';' before the frames for drop-frame) and the
// binary-coded form that OpenEXR and DPX store (FrameTags::timecode).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/timecode.h>
}

namespace pellux::cli {

// The timecode of a video's first frame: its picture stream's, else its
// timecode track's, else its container's; nothing when it has none.
std::optional<std::string> videoTimecode(const AVFormatContext& container, const AVStream& video);

// The timecode of each frame of a video whose first frame is at a given one.
class FrameTimecodes {
public:
    // Nothing when `start` is no timecode at `rate`, or the rate is above 30
    // frames a second, whose frame numbers the binary-coded form cannot hold.
    static std::optional<FrameTimecodes> of(const std::string& start, AVRational rate);
    // The binary-coded timecode of the frame `frame` frames after the first.
    std::uint32_t at(std::int64_t frame) const;

private:
    explicit FrameTimecodes(const AVTimecode& timecode) : timecode_(timecode) {}
    AVTimecode timecode_;
};

// FFmpeg's text of a binary-coded timecode; nothing when `coded` holds a
// digit that is not one.
std::optional<std::string> timecodeText(std::uint32_t coded);

}  // namespace pellux::cli
