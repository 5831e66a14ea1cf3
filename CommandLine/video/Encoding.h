// What a stretched video is encoded as: its codec, from the codec table,
// the pixel format and profile that keep most of the source, and the
// encoder's options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include "Codecs.h"
#include "EncodingOptions.h"
#include "FfmpegSupport.h"
#include "Frames.h"
#include "VideoReader.h"

namespace pellux::cli {

struct Encoding {
    Codec codec = Codec::H264;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    std::string profile;      // the encoder's profile option; empty for its own choice
    bool dropsAlpha = false;  // the source has opacity that the format cannot hold
};

// The codec's encoder. Throws JobError when this FFmpeg has none.
const AVCodec& findEncoder(Codec codec);

// The codec family given, else the source's (H.264, HEVC, ProRes with its
// profile, FFV1, DNxHR with its profile and DNxHD as DNxHR), else H.264; the source's pixel format
// where that encoder takes it, else the one it takes that loses least (opacity kept where the
// encoder has a format for it). Throws JobError, naming the source, when
// this FFmpeg has no such encoder, an encoder option does not apply to it,
// or --crf 0 asks for a lossless encoding the codec has none of.
Encoding chooseEncoding(const VideoSource& source, const EncodingOptions& settings);
inline Encoding chooseEncoding(const VideoReader& source, const EncodingOptions& settings) {
    return chooseEncoding(source.source(), settings);
}

// Chroma at half the width (4:2:0, 4:2:2).
bool halvesChromaWidth(AVPixelFormat format);

// The encoding for frames of `size`: where the format halves the chroma along
// an odd side, which it cannot hold, the encoder's own format with chroma at
// full resolution that loses least. Throws JobError naming the source `name`
// when the codec takes no frames of that size (DNxHR's are 256 x 120 and up).
Encoding fitEncoding(Encoding encoding, Size size, const std::string& name);

// HDR10's descriptions of the picture as mastered; either may be missing.
struct HdrDescriptions {
    const AVMasteringDisplayMetadata* mastering = nullptr;
    const AVContentLightMetadata* light = nullptr;
};

// The descriptions where the source's stream holds them, else where its
// first frame `first` (may be nullptr) does.
HdrDescriptions hdrDescriptions(const AVStream& stream, const AVFrame* first);

// Sets up `encoder`, whose size and format are set, for `encoding` with
// `settings`: its bit rate, or in `options` a CRF; the speed preset and the
// profile; x265's copy of the HDR descriptions; FFV1's version and slices.
// Throws JobError when memory runs out.
void setEncoderOptions(AVCodecContext& encoder, AVDictionary** options, const Encoding& encoding,
                       const EncodingOptions& settings, const HdrDescriptions& hdr);

}  // namespace pellux::cli
