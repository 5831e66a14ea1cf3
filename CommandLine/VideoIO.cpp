#include "VideoIO.h"

#include <algorithm>
#include <thread>

#include "AudioSpan.h"
#include "Interrupt.h"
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

// What a video holds besides the host's worlds, per pixel of its output:
// the decoder's frames, the frames converted on the way in and out, and the
// frames the encoder keeps (its look-ahead, and the frames of each of its
// threads). Measured peaks of renders at 1080 and 2160 rows with Debian's
// FFmpeg, x264 and x265, rounded up: a fixed share for each codec and one
// for each thread; 10-bit frames take twice as much.
FileBuffers videoBuffers(const VideoSettings& settings, bool deep) {
    struct Share {
        double fixed;
        double perThread;
    };
    Share share{};
    switch (settings.codec) {
        case Codec::H264:
            share = {175, 13};
            break;
        case Codec::H265:
            share = {200, 12};
            break;
        case Codec::ProRes:
            share = {30, 10};
            break;
        case Codec::FFV1:
            share = {190, 3};
            break;
    }
    const unsigned threads = settings.threads > 0
                                 ? static_cast<unsigned>(settings.threads)
                                 : std::max(1u, std::thread::hardware_concurrency());
    FileBuffers buffers;
    buffers.perOutputPixel = (share.fixed + share.perThread * threads) * (deep ? 2 : 1);
    return buffers;
}

}  // namespace

void stretchVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                  const VideoSettings& settings, HostStretcher& stretcher) {
    VideoReader reader(input, settings.threads);
    const bool deep = settings.depth ? *settings.depth == 16 : reader.deep();
    const Size size = stretcher.prepare(reader.name(), {reader.width(), reader.height()}, deep,
                                        videoBuffers(settings, deep));
    VideoWriter writer(output, reader, size, deep, settings);

    const std::optional<FrameRange>& frames = settings.frames;
    AudioSpan span(frames.has_value(), reader.videoStream().time_base);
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
            if (frames && frame->number < frames->first) continue;
            span.frameWritten(frame->pts);
            writer.writeFrame(stretcher.stretch(reader.picture(deep)), frame->pts - span.offset());
            progress.update(++framesWritten);
            if (frames && frame->number >= frames->last) {
                videoDone = true;
                span.close(frame->pts + frame->duration);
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
