// Stretched worlds made into the encoder's frames.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "FfmpegSupport.h"
#include "RowSlices.h"
#include "pellux_host/World.h"

namespace pellux::cli {

// Stretched worlds made into frames of the encoder's format, size, colour
// tags, pixel shape and field order (read from the encoder once, when it is
// made), on a thread of their own, so that the conversion overlaps the
// encoding of the frames before. The worlds hold RGB, or with `codeValues`
// the code values of the encoder's format (CodeValues.h). Its converter,
// split over `threads` threads (0 for one per processor), and its frames are
// kept: a frame it gave is taken again once every reference to it is let go
// (by the encoder and by whoever holds it).
class FramePacker {
public:
    FramePacker(const AVCodecContext& encoder, int threads, bool codeValues = false);

    // The frame of `picture` (of the encoder's size) at `pts` in the
    // encoder's time base, with the HDR side data of its source frame
    // `source` (may be nullptr): a new reference to one of the packer's
    // frames. For an interlaced encoder `picture` is the top field and
    // `bottom` the bottom one, each of half the frame's height. Throws
    // JobError when memory runs out.
    FramePtr pack(const host::World& picture, const host::World* bottom, std::int64_t pts,
                  const AVFrame* source);

private:
    AVFrame& freeFrame();
    void convertInto(const host::World& picture, AVFrame& coded);

    FrameShape shape_;
    AVRational aspect_;
    AVColorPrimaries primaries_;
    AVColorTransferCharacteristic transfer_;
    AVColorSpace space_;
    AVColorRange range_;
    AVFieldOrder fieldOrder_;
    bool alpha_;  // the encoder's format holds opacity
    int threads_;
    bool codeValues_;
    std::optional<RowSlices> slices_;  // with codeValues: the conversion's threads
    // The conversion from worlds: its converter and the shape it was made
    // for, the 16-bit file rows deep worlds are read into, and the frames.
    ScalerPtr fromWorld_;
    FrameShape worldShape_;
    FramePtr deepRows_;
    std::vector<FramePtr> frames_;
};

}  // namespace pellux::cli
