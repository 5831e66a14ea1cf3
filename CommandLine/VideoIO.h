// Video through FFmpeg's libraries: every frame of the picture stream goes
// through the effect and is encoded again; every audio stream is copied
// packet for packet; timestamps, frame rate and metadata are kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "HostStretcher.h"
#include "Invocation.h"

namespace pellux::cli {

struct VideoSettings {
    Codec codec = Codec::H264;
    std::optional<int> crf;            // h264 and h265; 18 when not given
    std::optional<FrameRange> frames;  // only these frames, with the audio of the same span
    std::string pieceSettings;         // what a piece (frames) records of the settings
    std::optional<int> depth;          // forces the 8- or 16-bit path
    int threads = 0;                   // encoder and decoder threads, 0 for automatic
};

// Stretches `input` into `output`, a file whose extension names the container
// (.mp4, .mov, .mkv, ...). Sources deeper than 8 bits take the 16-bit path and
// are written at 10 bits; ProRes is always 10-bit 4:2:2; the other codecs use
// 4:2:0, or 4:4:4 when the stretched frame has an odd width or height (4:2:0
// needs even sides). A file that ends early (the demuxer reports an error
// at its end) is refused as truncated. With a frame range the result is a
// piece that join puts together with the others (see Piece.h). Throws
// JobError naming the file; Interrupted on Ctrl-C.
void stretchVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                  const VideoSettings& settings, HostStretcher& stretcher);

}  // namespace pellux::cli
