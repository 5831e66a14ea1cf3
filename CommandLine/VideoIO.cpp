#include "VideoIO.h"

#include <algorithm>

#include "AudioSpan.h"
#include "Interrupt.h"
#include "Piece.h"
#include "Progress.h"
#include "UsageError.h"
#include "VideoReader.h"
#include "VideoWriter.h"

namespace pellux::cli {

namespace {

// The frames the progress bar counts to: the range's, where the file has
// them, else the file's; 0 when unknown.
std::int64_t expectedFrames(std::int64_t announced, const std::optional<FrameRange>& frames) {
    if (!frames) return announced;
    const std::int64_t span = frames->last - frames->first + 1;
    if (announced <= 0) return span;
    return std::max<std::int64_t>(0, std::min(span, announced - frames->first));
}

}  // namespace

void stretchVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                  const VideoSettings& settings, HostStretcher& stretcher) {
    // A span of frames is a piece: read from a keyframe before it, numbered
    // by the times of the source's frames, labelled for join.
    std::optional<PieceSpan> piece;
    if (settings.frames) piece.emplace(input, *settings.frames, settings.pieceSettings);
    VideoReader reader(input, settings.threads);
    if (piece && piece->seekTime()) reader.seek(*piece->seekTime());
    const bool deep = settings.depth ? *settings.depth == 16 : reader.deep();
    const Size size = stretcher.outputSize({reader.width(), reader.height()}, deep);
    if (size.width > host::World::maxSide || size.height > host::World::maxSide) {
        throw JobError(reader.name() + ": the stretched frame would be " +
                       std::to_string(size.width) + " x " + std::to_string(size.height) +
                       ", above our host's limit of " + std::to_string(host::World::maxSide) +
                       " pixels a side");
    }
    const std::optional<PieceLabel> label =
        piece ? std::optional<PieceLabel>(piece->label()) : std::nullopt;
    VideoWriter writer(output, reader, size, deep, settings, label ? &*label : nullptr);

    const std::optional<FrameRange> frames =
        piece ? std::optional<FrameRange>(piece->frames()) : std::nullopt;
    AudioSpan span(piece && piece->dropsEarlierAudio(), reader.videoStream().time_base);
    HeldAudio audio(writer.audioStreams());
    const HeldAudio::Writer writeAudio = [&writer](AVPacket& packet, AVRational base) {
        writer.writeAudio(packet, base);
    };
    Progress progress(input.filename().string(), expectedFrames(reader.announcedFrames(), frames));
    std::int64_t framesWritten = 0;
    bool videoDone = false;

    // Decodes one packet (nullptr: the rest) and writes the frames of the
    // range, until its last.
    auto decode = [&](const AVPacket* packet) {
        reader.decode(packet);
        while (!videoDone) {
            const std::optional<FrameTiming> frame = reader.nextFrame();
            if (!frame) return;
            checkInterrupt();
            const std::int64_t number = piece ? piece->frameAt(frame->pts) : frame->number;
            if (frames && number < frames->first) continue;
            span.frameWritten(frame->pts);
            writer.writeFrame(stretcher.stretch(reader.picture(deep)), frame->pts);
            progress.update(++framesWritten);
            if (frames && number >= frames->last) {
                videoDone = true;
                if (const std::optional<std::int64_t> end = piece->end()) span.close(*end);
            }
        }
    };

    const PacketPtr packet(av_packet_alloc());
    while (true) {
        checkInterrupt();
        if (!reader.read(*packet)) break;
        const int index = packet->stream_index;
        if (index == reader.videoStream().index) {
            if (!videoDone) decode(packet.get());
        } else if (writer.copies(index)) {
            audio.hold(*packet, reader.container().streams[index]->time_base);
        }
        av_packet_unref(packet.get());
        audio.release(span, false, writeAudio);
        if (videoDone && audio.allPast()) break;
    }
    if (!videoDone) decode(nullptr);
    writer.drain();
    audio.release(span, true, writeAudio);
    if (framesWritten == 0) {
        throw JobError(frames
                           ? reader.name() + " has only " + std::to_string(reader.framesDecoded()) +
                                 " frames; --frames starts at " + std::to_string(frames->first)
                           : reader.name() + " holds no frames that could be decoded");
    }
    writer.finish();
    progress.finish();
}

}  // namespace pellux::cli
