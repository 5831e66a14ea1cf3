// The stretched video's file: its container, the encoder of its picture
// stream, and an unchanged copy of every audio stream of the source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FfmpegSupport.h"
#include "Piece.h"
#include "VideoIO.h"
#include "VideoReader.h"
#include "pellux_host/World.h"

namespace pellux::cli {

class VideoWriter {
public:
    // Creates `path`, a container named by its extension, and writes its
    // header: one video stream of `size` frames encoded as `settings` say
    // (10-bit when `deep`), in the source's time base with its frame rate,
    // colour tags, disposition, metadata and display side data, then a copy
    // of each of the source's audio streams, and the source's container
    // metadata; for a piece (see Piece.h), its label and the muxer options
    // it needs. Throws JobError when the container, the codec or an audio
    // stream cannot be written there.
    VideoWriter(const std::filesystem::path& path, const VideoReader& source, Size size, bool deep,
                const VideoSettings& settings, const PieceLabel* piece = nullptr);

    // Whether packets of the source's stream `index` are copied.
    bool copies(int index) const;
    int audioStreams() const { return audioStreams_; }

    // Encodes a stretched frame (of the size given, at the depth given) at
    // `pts` in the source video's time base.
    void writeFrame(const host::World& picture, std::int64_t pts);
    // Writes a packet of a copied source stream, its timestamps in `base`.
    void writeAudio(AVPacket& packet, AVRational base);
    // Writes what the encoder still holds.
    void drain();
    // Ends the file.
    void finish();

private:
    void encode(const AVFrame* frame);
    void write(AVPacket& packet);

    OutputPtr output_;
    CodecPtr encoder_;
    ScalerPtr toYuv_;
    AVStream* video_ = nullptr;
    std::vector<int> outIndex_;  // per source stream: its copy's index, or -1
    int audioStreams_ = 0;
    bool deep_;
};

}  // namespace pellux::cli
