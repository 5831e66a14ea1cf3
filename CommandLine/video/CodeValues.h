// Video frames carried through the host's worlds as the code values they
// hold: no conversion to RGB, so that super-whites, sub-blacks and colours
// outside the RGB cube survive a stretch, and a pixel the effect does not
// move comes back with every one of its values. A world then holds Y in
// green, Cb in blue, Cr in red and alpha in alpha, each scaled by a power of
// two from the file's bits to the world's.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "FfmpegSupport.h"
#include "RowSlices.h"
#include "pellux_host/World.h"

namespace pellux::cli {

// The format is planar Y'CbCr (alpha optional), every plane of one depth up
// to 16 bits in the machine's byte order: the formats software decoders give.
bool carriesCodeValues(AVPixelFormat format);

// Fills `world` (of the frame's size) from `frame`, a frame of a format that
// carriesCodeValues. Each chroma sample is repeated over the pixels it
// covers; a format without alpha gives opaque pixels. The rows are worked on
// in `slices`.
void fillCodeValues(const AVFrame& frame, host::World& world, RowSlices& slices);

// Writes `world` (of the frame's size) into `frame`, the reverse of
// fillCodeValues: each chroma sample is the rounded mean of the pixels it
// covers. A region whose pixels are unchanged comes back exactly. A format
// without alpha takes a fully transparent pixel (the effect leaves them where
// no picture lies) as black, of full range or of limited range.
void readCodeValues(const host::World& world, AVFrame& frame, bool fullRange, RowSlices& slices);

// A frame of `frame`'s pictures that shows one of its fields: its rows of
// parity 0 (the top field) or 1 (the bottom one) in every plane. Throws
// JobError when memory runs out.
FramePtr fieldOf(const AVFrame& frame, int parity);

}  // namespace pellux::cli
