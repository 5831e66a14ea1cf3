// The stretched video's file: its container, the encoder of its picture
// stream, and an unchanged copy of every audio stream of the source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EncodingOptions.h"
#include "FfmpegSupport.h"
#include "Piece.h"
#include "VideoReader.h"
#include "pellux_host/World.h"

namespace pellux::cli {

// What the stretched video is encoded as.
struct Encoding {
    Codec codec = Codec::H264;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    std::string profile;      // the encoder's profile option; empty for its own choice
    bool dropsAlpha = false;  // the source has opacity that the format cannot hold
};

// The codec family given, else the source's (H.264, HEVC, ProRes with its
// profile, FFV1), else H.264; the source's pixel format where that encoder
// takes it, else the one it takes that loses least (opacity kept where the
// encoder has a format for it). Throws JobError, naming the source, when
// this FFmpeg has no such encoder or an encoder option does not apply to it.
Encoding chooseEncoding(const VideoReader& source, const EncodingOptions& settings);

// Chroma at half the width (4:2:0, 4:2:2).
bool halvesChromaWidth(AVPixelFormat format);

// The encoding for frames of `size`: where the format halves the chroma along
// an odd side, which it cannot hold, the encoder's own format with chroma at
// full resolution that loses least.
Encoding fitEncoding(Encoding encoding, Size size);

// Stretched worlds made into frames of the encoder's format, size, colour
// tags and pixel shape (read from the encoder once, when it is made), on a
// thread of their own, so that the conversion overlaps the encoding of the
// frames before. Its converter, split over `threads` threads (0 for one per
// processor), and its frames are kept: a frame it gave is taken again once
// every reference to it is let go (by the encoder and by whoever holds it).
class FramePacker {
public:
    FramePacker(const AVCodecContext& encoder, int threads);

    // The frame of `picture` (of the encoder's size) at `pts` in the
    // encoder's time base, with the HDR side data of its source frame
    // `source` (may be nullptr): a new reference to one of the packer's
    // frames. Throws JobError when memory runs out.
    FramePtr pack(const host::World& picture, std::int64_t pts, const AVFrame* source);

private:
    AVFrame& freeFrame();

    FrameShape shape_;
    AVRational aspect_;
    AVColorPrimaries primaries_;
    AVColorTransferCharacteristic transfer_;
    AVColorSpace space_;
    AVColorRange range_;
    bool alpha_;  // the encoder's format holds opacity
    int threads_;
    // The conversion from worlds: its converter and the shape it was made
    // for, the 16-bit file rows deep worlds are read into, and the frames.
    ScalerPtr fromWorld_;
    FrameShape worldShape_;
    FramePtr deepRows_;
    std::vector<FramePtr> frames_;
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
    // each of the source's audio streams, and the source's container
    // metadata; for a piece (see Piece.h), its label and the muxer options
    // it needs. Throws JobError when the container, the codec or an audio
    // stream cannot be written there.
    VideoWriter(const std::filesystem::path& path, const VideoReader& source, Size size,
                const Encoding& encoding, const EncodingOptions& settings, int threads,
                const AVFrame* first, const PieceLabel* piece = nullptr);

    // Whether packets of the source's stream `index` are copied.
    bool copies(int index) const;
    int audioStreams() const { return audioStreams_; }

    // The encoder, open: what a FramePacker makes frames for.
    const AVCodecContext& encoder() const { return *encoder_; }

    // Encodes a frame that a FramePacker of this writer's encoder made.
    void writeFrame(const AVFrame& packed);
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
    AVStream* video_ = nullptr;
    std::vector<int> outIndex_;  // per source stream: its copy's index, or -1
    int audioStreams_ = 0;
};

}  // namespace pellux::cli
