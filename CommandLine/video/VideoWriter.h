// The stretched video's file: its container, the encoder of its picture
// stream, and an unchanged copy of the source's other streams that the
// container holds (see StreamCopy.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Encoding.h"
#include "FfmpegSupport.h"
#include "Frames.h"
#include "StreamCopy.h"
#include "VideoReader.h"

namespace pellux::cli {

// What the caller adds to the file the writer makes: tags of the container
// beside the source's, and options of the muxer, made once the output's
// streams are set up. Either may be left empty.
struct ContainerAdditions {
    std::function<void(AVDictionary** metadata)> tags;
    std::function<void(AVDictionary** options, const AVFormatContext& output)> muxing;
};

class VideoWriter {
public:
    // Creates `path`, a container named by its extension, and writes its
    // header: one video stream of `size` frames with square pixels, encoded
    // as `encoding` says with the options of `settings` on `threads` threads
    // (0 for automatic), in the source's
    // time base with its frame rate, colour tags, disposition and metadata,
    // and its HDR descriptions (mastering display, content light level) from
    // its stream or else its frame `first` (may be nullptr); then a copy of
    // each of the source's other streams the container holds, its chapters,
    // its container metadata and what `additions` gives. Throws JobError
    // when the container, the codec or an audio stream cannot be written
    // there, or memory runs out.
    VideoWriter(const std::filesystem::path& path, const VideoSource& source, Size size,
                const Encoding& encoding, const EncodingOptions& settings, int threads,
                const AVFrame* first, const ContainerAdditions& additions = {});
    VideoWriter(const std::filesystem::path& path, const VideoReader& source, Size size,
                const Encoding& encoding, const EncodingOptions& settings, int threads,
                const AVFrame* first, const ContainerAdditions& additions = {})
        : VideoWriter(path, source.source(), size, encoding, settings, threads, first, additions) {}

    // Whether packets of the source's stream `index` are copied.
    bool copies(int index) const;
    // The copied streams that have packets.
    int copiedStreams() const { return copies_.packetStreams(); }
    // The source's streams the container cannot hold, named for a warning.
    const std::vector<std::string>& streamsLeft() const { return copies_.left(); }

    // The encoder, open: what a FramePacker makes frames for.
    const AVCodecContext& encoder() const { return *encoder_; }

    // Encodes a frame that a FramePacker of this writer's encoder made.
    void writeFrame(const AVFrame& packed);
    // Writes a packet of a copied source stream, its timestamps in `base`.
    void writeCopy(AVPacket& packet, AVRational base);
    // Writes what the encoder still holds.
    void drain();
    // Ends the file.
    void finish();

private:
    void openEncoder(const AVCodec& codec, const Encoding& encoding,
                     const EncodingOptions& settings, const HdrDescriptions& hdr);
    void encode(const AVFrame* frame);
    void write(AVPacket& packet);

    OutputPtr output_;
    CodecPtr encoder_;
    PacketPtr packet_;  // the encoder's packets are received into it
    AVStream* video_ = nullptr;
    StreamCopies copies_;
};

}  // namespace pellux::cli
