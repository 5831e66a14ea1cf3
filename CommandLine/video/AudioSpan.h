// Which packets of the copied streams (audio, subtitles, data) go with the
// video frames written. The frames span from the first written to the end
// of the last; a packet belongs to the
// span when it starts within it, so one that starts before the first frame
// and plays into it stays out, and one that starts in the last frame and
// plays past it goes in. A span that starts the video, or the whole file,
// also takes what starts before its first frame, and one never closed what
// starts after its last. Packets keep their timestamps: a span of frames
// keeps its times in the video.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "FfmpegSupport.h"

namespace pellux::cli {

class AudioSpan {
public:
    enum class Verdict {
        Keep,  // starts within the span
        Drop,  // starts before it, or no frame was written at all
        Past,  // starts at or after the end of the span's last frame
        Wait,  // the frames written so far do not yet tell
    };

    // `dropsEarlier`: packets that start before the first frame written are
    // left out (a span of frames that does not start the video). `videoBase`
    // is the time base of the video's timestamps.
    AudioSpan(bool dropsEarlier, AVRational videoBase);

    // A frame about to be written, at `pts`; the first one opens the span.
    void frameWritten(std::int64_t pts);
    // The range's last frame was written; it ends at `end`.
    void close(std::int64_t end);

    // A packet starting at `time` in `base`. `videoEnded`: no more frames
    // will be written, so the span reaches the end of the file.
    Verdict judge(std::int64_t time, AVRational base, bool videoEnded) const;

private:
    bool dropsEarlier_;
    AVRational videoBase_;
    std::optional<std::int64_t> start_;
    std::int64_t current_ = 0;
    std::optional<std::int64_t> end_;
};

// Packets of the copied streams held until the span decides on them.
class HeldPackets {
public:
    // Receives a kept packet and its stream's time base.
    using Writer = std::function<void(AVPacket& packet, AVRational base)>;

    // `streams`: how many streams with packets are copied.
    explicit HeldPackets(int streams) : streams_(streams) {}

    // Keeps a copy of `packet`, whose stream has the time base `base`.
    void hold(const AVPacket& packet, AVRational base);
    // Hands each decided packet to `write`, in the order held, and lets go
    // of those decided against; the others stay held.
    void release(const AudioSpan& span, bool videoEnded, const Writer& write);
    // Every stream has had a packet past the end of the span: nothing more
    // of the file will be copied.
    bool allPast() const { return static_cast<int>(past_.size()) >= streams_; }

private:
    int streams_;
    std::deque<std::pair<PacketPtr, AVRational>> packets_;
    std::set<int> past_;  // streams that have had a packet past the end
};

}  // namespace pellux::cli
