/*
 * Decides which packets of the copied streams go with the video frames written. Each frame moves
 * the known part of the span forward and close fixes its end, while undecided packets wait in a
 * queue. release judges the queue afresh, so it has to be called again as frames are written and
 * when the video ends.
 */
#include "AudioSpan.h"

#include "UsageError.h"

namespace pellux::cli {

AudioSpan::AudioSpan(bool dropsEarlier, AVRational videoBase)
    : dropsEarlier_(dropsEarlier), videoBase_(videoBase) {}

void AudioSpan::frameWritten(std::int64_t pts) {
    if (!start_) start_ = pts;
    current_ = pts;
}

void AudioSpan::close(std::int64_t end) { end_ = end; }

AudioSpan::Verdict AudioSpan::judge(std::int64_t time, AVRational base, bool videoEnded) const {
    if (!start_) return videoEnded ? Verdict::Drop : Verdict::Wait;
    if (dropsEarlier_ && av_compare_ts(time, base, *start_, videoBase_) < 0) return Verdict::Drop;
    // The end itself lies outside: with an end of 50 in 1/25 s, audio at 95999 in 1/48000 s is
    // kept and 96000 is past.
    if (end_)
        return av_compare_ts(time, base, *end_, videoBase_) < 0 ? Verdict::Keep : Verdict::Past;
    // Before the frame being written it is known to lie inside; later ones
    // wait for the next frame or the end of the video.
    if (videoEnded || av_compare_ts(time, base, current_, videoBase_) < 0) return Verdict::Keep;
    return Verdict::Wait;
}

void HeldPackets::hold(const AVPacket& packet, AVRational base) {
    AVPacket* copy = av_packet_clone(&packet);
    if (copy == nullptr) throw JobError("out of memory");
    packets_.emplace_back(PacketPtr(copy), base);
}

void HeldPackets::release(const AudioSpan& span, bool videoEnded, const Writer& write) {
    for (auto it = packets_.begin(); it != packets_.end();) {
        AVPacket& packet = *it->first;
        const AVRational base = it->second;
        const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        const AudioSpan::Verdict verdict = span.judge(time, base, videoEnded);
        // A waiting packet does not hold up those behind it, which may belong to other streams.
        if (verdict == AudioSpan::Verdict::Wait) {
            ++it;
            continue;
        }
        if (verdict == AudioSpan::Verdict::Past) past_.insert(packet.stream_index);
        if (verdict == AudioSpan::Verdict::Keep) write(packet, base);
        it = packets_.erase(it);
    }
}

}  // namespace pellux::cli
