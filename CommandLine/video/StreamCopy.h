// The source's streams besides the stretched picture, carried into the
// output unchanged: audio, subtitles, data, attachments (the fonts of a
// Matroska file), the timecode track's reel name, and the chapters.
#pragma once

#include <string>
#include <vector>

#include "FfmpegSupport.h"

namespace pellux::cli {

class StreamCopies {
public:
    StreamCopies() = default;

    // Adds to `output`, whose header is not yet written, a copy of every
    // stream of `input` but the stretched `video` that the output's container
    // can hold, with its time base, disposition and metadata; `videoCopy` is
    // the stretched stream's place in the output. A QuickTime timecode track
    // is not copied but made again by the muxer from the video's "timecode"
    // tag; its reel name goes on the video's tags, where the muxer (and
    // Matroska's tags) take it from. The streams that cannot be held are
    // named in left(). Throws JobError when an audio stream cannot be held,
    // as a video without its sound is refused rather than warned of, or when
    // memory runs out.
    StreamCopies(AVFormatContext& output, const AVFormatContext& input, const AVStream& video,
                 AVStream& videoCopy);

    // The copy of the source's stream `index`, or -1 when it is not copied.
    int copyOf(int index) const;
    // Copied streams that have packets (attachments have none).
    int packetStreams() const { return packetStreams_; }
    // Each source stream left out, and why: "stream 2 (subrip subtitles) is
    // not kept, as a .mp4 file cannot hold it; a .mkv file keeps it".
    const std::vector<std::string>& left() const { return left_; }

private:
    std::vector<int> copyIndex_;
    int packetStreams_ = 0;
    std::vector<std::string> left_;
};

// Gives `to` the chapters of `from`, on the source's timeline. Throws
// JobError when memory runs out.
void copyChapters(AVFormatContext& to, const AVFormatContext& from);

}  // namespace pellux::cli
