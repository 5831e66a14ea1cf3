// What a written video takes from where its frames come from: a video
// file's picture stream (VideoReader::source), or pictures read one by one.
#pragma once

#include <string>

#include "FfmpegSupport.h"
#include "Orientation.h"

namespace pellux::cli {

struct VideoSource {
    std::string name;  // said in messages
    AVRational timeBase{1, 24};
    AVRational frameRate{24, 1};
    // The codec whose family the video keeps (AV_CODEC_ID_NONE for none),
    // its profile, and the frames' pixel format, which the encoding keeps
    // where the encoder has it.
    AVCodecID codec = AV_CODEC_ID_NONE;
    int profile = FF_PROFILE_UNKNOWN;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // The colour tags the video is written with.
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
    // How the stored frames are turned to be seen, and their stored height.
    Orientation orientation;
    int storedHeight = 0;
    // The video file's picture stream and container, whose field order,
    // HDR descriptions, disposition, tags, chapters and other streams the
    // written video keeps; nullptr for pictures.
    const AVStream* stream = nullptr;
    const AVFormatContext* container = nullptr;
};

}  // namespace pellux::cli
