/*
 * Builds a table of a video's frames from its packets, then answers lookups on it.
 * FrameIndex::read collects frames in file order, noting the audio met before each one, and only
 * then sorts them by time and rejects equal times. Both lookups depend on that order: frameAt for
 * its binary search, startFor for its walk backwards.
 */
#include "FrameIndex.h"

#include <algorithm>

#include "UsageError.h"

namespace pellux::cli {

FrameIndex FrameIndex::read(const std::filesystem::path& path) {
    const std::string name = path.string();
    AVFormatContext* context = nullptr;
    int status = avformat_open_input(&context, name.c_str(), nullptr, nullptr);
    if (status < 0) {
        throw JobError(name + " cannot be opened as a video (" + avError(status) + ")");
    }
    // Ownership starts only here, because avformat_open_input frees the context itself when it
    // fails.
    const InputPtr input(context);
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        throw JobError(name + " is damaged: its streams cannot be read (" + avError(status) + ")");
    }
    const AVCodec* codec = nullptr;
    const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video < 0 || codec == nullptr) {
        throw JobError(name + " has no video stream that FFmpeg can decode");
    }
    // Only the video and audio packets are needed; the demuxer skips the rest.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (static_cast<int>(i) != video &&
            context->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            context->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    FrameIndex index;
    index.timeBase_ = context->streams[video]->time_base;
    std::optional<std::int64_t> audioSoFar;
    const PacketPtr packet(av_packet_alloc());
    if (!packet) throw JobError("out of memory");
    while ((status = av_read_frame(context, packet.get())) >= 0) {
        const bool isVideo = packet->stream_index == video;
        const AVStream& stream = *context->streams[packet->stream_index];
        const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const bool keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const bool discarded = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
        // The fields needed are copied out above, since this resets the packet; doing it here
        // covers each way on through the loop.
        av_packet_unref(packet.get());
        if (!isVideo) {
            if (time == AV_NOPTS_VALUE) continue;
            // Rounding up keeps audio from seeming earlier than it is: a start of 1000 in 1/48000
            // is 0.52 in 1/25 and becomes 1, which startFor will not count as before frame time 1.
            const std::int64_t inVideo =
                av_rescale_q_rnd(time, stream.time_base, index.timeBase_,
                                 static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
            // The maximum is kept because packets of several audio streams need not come in order
            // of time.
            audioSoFar = std::max(audioSoFar.value_or(inVideo), inVideo);
            continue;
        }
        // This comes before the timestamp check, so a discarded packet without a time does not
        // fail the file.
        if (discarded) continue;
        if (time == AV_NOPTS_VALUE) {
            throw JobError(name + ": frame " + std::to_string(index.frames()) +
                           " (in file order) has no timestamp, so frames cannot be counted "
                           "without decoding; remux it into .mkv or .mp4 first");
        }
        index.frames_.push_back({time, keyframe, audioSoFar});
    }
    // Any negative status ends the loop, but only the end of the file means that every packet was
    // read.
    if (status != AVERROR_EOF) {
        throw JobError(name + " is truncated or damaged (" + avError(status) + ")");
    }
    if (index.frames_.empty()) throw JobError(name + " holds no video frames");
    // Packets come in decoding order, so B-frames may give times 0, 3, 1, 2; each frame's
    // audioBefore moves with it and still describes the file's order.
    std::sort(index.frames_.begin(), index.frames_.end(),
              [](const Frame& a, const Frame& b) { return a.time < b.time; });
    const auto twin =
        std::adjacent_find(index.frames_.begin(), index.frames_.end(),
                           [](const Frame& a, const Frame& b) { return a.time == b.time; });
    if (twin != index.frames_.end()) {
        throw JobError(name + ": frames " + std::to_string(twin - index.frames_.begin()) + " and " +
                       std::to_string(twin - index.frames_.begin() + 1) +
                       " have the same timestamp, so their order is unknown");
    }
    return index;
}

std::int64_t FrameIndex::frameAt(std::int64_t time) const {
    const auto found = std::lower_bound(frames_.begin(), frames_.end(), time,
                                        [](const Frame& f, std::int64_t t) { return f.time < t; });
    // The search finds the first frame not before `time`, so with times 0, 512 and 1024, 512 gives
    // 1 but 600 lands on 1024 and gives -1.
    if (found == frames_.end() || found->time != time) return -1;
    return found - frames_.begin();
}

std::int64_t FrameIndex::startFor(std::int64_t frame) const {
    // `frame` must be a valid index. For frame 60 at time 60 with keyframes at 50 and 25, audio up
    // to 61 before frame 50 rules it out, and audio up to 26 before frame 25 lets that one serve.
    for (std::int64_t i = frame; i > 0; --i) {
        const Frame& start = at(i);
        if (start.keyframe && (!start.audioBefore || *start.audioBefore < time(frame))) return i;
    }
    return 0;
}

}  // namespace pellux::cli
