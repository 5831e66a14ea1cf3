// A picture stretched channel by channel: colour and alpha in one pass of
// the effect, data channels three to a further pass of the same mapping,
// with alpha opaque so that neither the host's sampling (colour weighted by
// alpha) nor any multiplication by alpha changes a data value.
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <cstdint>
#include <type_traits>

#include "ChannelLayout.h"
#include "HostStretcher.h"
#include "pellux_host/World.h"

namespace pellux::cli::oiio {

// The host's depth for pixels held as Value.
template <class Value>
constexpr host::Depth depthOf() {
    if constexpr (std::is_same_v<Value, float>) return host::Depth::Float;
    return sizeof(Value) > 1 ? host::Depth::Sixteen : host::Depth::Eight;
}

// The layout the reader hands the stretch where the plan has data channels:
// red, green, blue, alpha (1 where the source has none), then the data
// channels in order, all of the picture's type. Without data, the file's own.
inline constexpr int kFirstDataChannel = 4;

struct PassOptions {
    bool alpha = false;        // the source has alpha, at `colour`'s place
    bool premultiply = false;  // colour goes out multiplied by alpha
    bool limited = false;      // values are limited to 0..1 (a file of whole numbers)
};

struct StretchedChannels {
    // The plan's channels, of the picture's type, and alpha after them where
    // the file has none but the picture does (for the picture shown over
    // black, which the writer takes without it).
    OIIO::ImageBuf pixels;
    long long clipped = 0;  // values outside 0..1 that `limited` clipped
};

// Stretches `picture` (laid out as above, pixels in memory, its colour and
// alpha at `colour`) by `stretcher` into the channels of `plan`. Identifier
// channels take the nearest sample where the picture is float: a pass of the
// same mapping over each pixel's own column and row gives the position every
// output pixel was taken from. At 8 and 16 bits, which cannot hold those
// positions exactly, they are blended as data.
StretchedChannels stretchChannels(const OIIO::ImageBuf& picture, const FileRows& colour,
                                  const ChannelPlan& plan, const PassOptions& options,
                                  HostStretcher& stretcher);

}  // namespace pellux::cli::oiio
