/*
 * Runs a picture through the stretcher in several passes and gathers the results in one
 * interleaved buffer, laid out as the plan orders. The value type is chosen once from the picture,
 * and everything below works in it. The colour pass comes first because its size sets the
 * output's; groups of data channels follow, and then, for float pictures, identifiers fetched by
 * sampled position. Limiting and premultiplying the colour work on the whole output buffer, so
 * they have to finish before any data channel is copied in.
 */
#include "ChannelPasses.h"

#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Interrupt.h"
#include "PictureLayout.h"
#include "PixelPacking.h"

namespace pellux::cli::oiio {

namespace {

// Each factor is widened before multiplying, as the product can pass the range of int: 40000 by
// 20000 pixels of four channels is 3.2 billion values.
std::size_t valuesOf(const OIIO::ImageBuf& pixels) {
    return static_cast<std::size_t>(pixels.roi().width()) *
           static_cast<std::size_t>(pixels.roi().height()) *
           static_cast<std::size_t>(pixels.nchannels());
}

// One pass: the picture's channels at `rows` (alpha -1: opaque) through
// the effect.
template <class Value>
host::World renderPass(const OIIO::ImageBuf& picture, FileRows rows, HostStretcher& stretcher) {
    // Callers choose only which channels act as red, green, blue and alpha; the channel count and
    // row stride are taken from the picture here, so one FileRows can't carry a stale layout into
    // another buffer.
    host::World input(picture.roi().width(), picture.roi().height(), depthOf<Value>());
    rows.channels = picture.nchannels();
    rows.rowBytes = picture.scanline_stride();
    fillWorld(input, static_cast<const Value*>(picture.localpixels()), rows);
    checkInterrupt();
    host::World result = stretcher.stretch(std::move(input));
    checkInterrupt();
    return result;
}

// Limits the values of the first `channels` of every `stride` to 0..1 and
// counts those it moved.
template <class Value>
long long limit(OIIO::ImageBuf& pass, std::size_t channels, std::size_t stride) {
    // Whole-number types cannot hold a value outside their range, so there is nothing to move or
    // count.
    if constexpr (!std::is_same_v<Value, float>) {
        return 0;
    } else {
        auto* values = static_cast<float*>(pass.localpixels());
        long long moved = 0;
        for (std::size_t i = 0; i < valuesOf(pass); ++i) {
            // With channels 2 and stride 4, positions 0 and 1 of each pixel are limited and 2 and
            // 3 are passed over, neither changed nor counted.
            if (i % stride >= channels) continue;
            const float limited = std::clamp(values[i], 0.0f, 1.0f);
            if (!(limited == values[i])) ++moved;
            values[i] = limited;
        }
        return moved;
    }
}

// Copies component `from` of a four-channel pass into channel `to` of `out`.
template <class Value>
void copyChannel(const OIIO::ImageBuf& pass, int from, OIIO::ImageBuf& out, int to) {
    // Both buffers are indexed as tightly packed, with equal width and height. For p = 2,
    // component 1 going to channel 5 of 7 moves in[9] to target[19].
    const auto* in = static_cast<const Value*>(pass.localpixels());
    auto* target = static_cast<Value*>(out.localpixels());
    const auto channels = static_cast<std::size_t>(out.nchannels());
    const std::size_t pixels = valuesOf(pass) / 4;
    for (std::size_t p = 0; p < pixels; ++p) {
        target[p * channels + static_cast<std::size_t>(to)] =
            in[p * 4 + static_cast<std::size_t>(from)];
    }
}

// Where each output pixel was taken from: a float pass over each pixel's
// own column and row, which the bilinear rule carries through unchanged
// (an interpolation of positions is the position sampled).
OIIO::ImageBuf samplePositions(int width, int height, HostStretcher& stretcher) {
    // Column goes in red and row in green; blue is only filler. An output pixel sampled midway
    // between columns 10 and 11 comes back with 10.5 in red.
    OIIO::ImageSpec layout(width, height, 3, OIIO::TypeDesc::FLOAT);
    OIIO::ImageBuf positions(layout, OIIO::InitializePixels::No);
    auto* values = static_cast<float*>(positions.localpixels());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* pixel = values + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)) *
                                        3;
            pixel[0] = static_cast<float>(x);
            pixel[1] = static_cast<float>(y);
            pixel[2] = 0.0f;
        }
    }
    FileRows rows;
    rows.alpha = -1;
    return worldAsRgba<float>(renderPass<float>(positions, rows, stretcher));
}

// Identifier channel `from` of `picture` at each output pixel's nearest
// source pixel, into channel `to` of `out`.
void copyNearest(const OIIO::ImageBuf& picture, int from, const OIIO::ImageBuf& positions,
                 OIIO::ImageBuf& out, int to) {
    const OIIO::ImageSpec& in = headerOf(picture);
    const auto* source = static_cast<const float*>(picture.localpixels());
    const auto* at = static_cast<const float*>(positions.localpixels());
    auto* target = static_cast<float*>(out.localpixels());
    const auto inChannels = static_cast<std::size_t>(picture.nchannels());
    const auto outChannels = static_cast<std::size_t>(out.nchannels());
    const std::size_t pixels = valuesOf(positions) / 4;
    // Rounds to a pixel that exists. For a width of 1920, 10.4 gives 10, 10.5 gives 11 and 1919.6
    // rounds to 1920 but is held at 1919; a position that is not finite gives 0, since lround has
    // no defined result for it.
    const auto nearest = [](float position, int size) {
        const long rounded = std::isfinite(position) ? std::lround(position) : 0;
        return static_cast<std::size_t>(std::clamp(rounded, 0L, static_cast<long>(size) - 1));
    };
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t x = nearest(at[p * 4], in.width);
        const std::size_t y = nearest(at[p * 4 + 1], in.height);
        const std::size_t pixel = y * static_cast<std::size_t>(in.width) + x;
        target[p * outChannels + static_cast<std::size_t>(to)] =
            source[pixel * inChannels + static_cast<std::size_t>(from)];
    }
}

template <class Value>
StretchedChannels stretchAs(const OIIO::ImageBuf& picture, const FileRows& colour,
                            const ChannelPlan& plan, const PassOptions& options,
                            HostStretcher& stretcher) {
    StretchedChannels stretched;
    FileRows colourRows = colour;
    // Without alpha in the source, whatever place `colour` names for it is ignored and the pass
    // runs opaque.
    colourRows.alpha = options.alpha ? colour.alpha : -1;
    const host::World colourPass = renderPass<Value>(picture, colourRows, stretcher);
    // Colour and alpha go straight to their places; where data goes, the
    // values written opaque are overwritten by its passes. A file without
    // alpha gets it held as a fourth channel, which the writer leaves out.
    const bool heldAlpha = plan.alpha < 0 && options.alpha;
    // Names R, G, B and id with a held alpha make five channels, alpha at index 4, so the plan's
    // own indices stay valid.
    OIIO::ImageSpec layout(colourPass.width(), colourPass.height(),
                           static_cast<int>(plan.names.size()) + (heldAlpha ? 1 : 0),
                           OIIO::TypeDesc(OIIO::BaseTypeFromC<Value>::value));
    layout.channelnames = plan.names;
    if (heldAlpha) layout.channelnames.emplace_back("A");
    layout.alpha_channel = heldAlpha ? static_cast<int>(plan.names.size()) : plan.alpha;
    // The memory starts uninitialised, so a channel added to the layout must also be written by
    // one of the passes below.
    stretched.pixels.reset(layout, OIIO::InitializePixels::No);
    OIIO::ImageBuf& out = stretched.pixels;
    FileRows outRows;
    outRows.channels = layout.nchannels;
    outRows.alpha = layout.alpha_channel;
    outRows.rowBytes = out.scanline_stride();
    int colourPlaces = 0;
    for (std::size_t c = 0; c < plan.sources.size(); ++c) {
        // Index 3 is alpha, whose place outRows already has from the layout.
        if (plan.sources[c].kind != ChannelSource::Colour || plan.sources[c].index > 2) continue;
        const int index = plan.sources[c].index;
        (index == 0   ? outRows.red
         : index == 1 ? outRows.green
                      : outRows.blue) = static_cast<int>(c);
        ++colourPlaces;
    }
    if (colourPlaces == 3) {
        readWorld(colourPass, static_cast<Value*>(out.localpixels()), outRows);
        // Limiting comes before premultiplying: red 1.5 at alpha 0.5 becomes 1.0 and then 0.5,
        // whereas the other order would give 0.75, which is in range and would neither be limited
        // nor counted.
        if (options.limited) {
            stretched.clipped += limit<Value>(out, static_cast<std::size_t>(layout.nchannels),
                                              static_cast<std::size_t>(layout.nchannels));
        }
        if (options.premultiply) OIIO::ImageBufAlgo::premult(out, out);
    } else if (layout.alpha_channel >= 0) {
        // A file of data alone, beside alpha: alpha is all the colour pass gives it.
        copyChannel<Value>(worldAsRgba<Value>(colourPass), 3, out, layout.alpha_channel);
    }

    // Where in the output each data channel goes.
    std::vector<int> target(plan.data.size());
    // Turns the plan's sources round, from output channel to data index into data index to output
    // channel. Sources Data 0, red, green, blue, Data 1 give target {0, 4}.
    for (std::size_t c = 0; c < plan.sources.size(); ++c) {
        if (plan.sources[c].kind == ChannelSource::Data) {
            target[static_cast<std::size_t>(plan.sources[c].index)] = static_cast<int>(c);
        }
    }
    const bool nearest = std::is_same_v<Value, float>;
    // Both lists hold indices into plan.data, not channels of the picture; kFirstDataChannel is
    // added when the picture is read.
    std::vector<int> bilinear;
    std::vector<int> identifiers;
    for (std::size_t d = 0; d < plan.data.size(); ++d) {
        (nearest && plan.identifier[d] ? identifiers : bilinear).push_back(static_cast<int>(d));
    }
    // Five channels make two passes: the first reads picture channels 4, 5 and 6, the second 7, 8
    // and 8 again, with count 2.
    for (std::size_t first = 0; first < bilinear.size(); first += 3) {
        const std::size_t count = std::min<std::size_t>(3, bilinear.size() - first);
        // A short last group repeats its last channel.
        const auto channel = [&](std::size_t k) {
            return kFirstDataChannel + bilinear[first + std::min(k, count - 1)];
        };
        FileRows rows;
        rows.red = channel(0);
        rows.green = channel(1);
        rows.blue = channel(2);
        rows.alpha = -1;
        OIIO::ImageBuf pass = worldAsRgba<Value>(renderPass<Value>(picture, rows, stretcher));
        // Only the first `count` components are limited, so a repeated channel does not add its
        // clipped values to the total twice.
        if (options.limited) stretched.clipped += limit<Value>(pass, count, 4);
        for (std::size_t k = 0; k < count; ++k) {
            copyChannel<Value>(pass, static_cast<int>(k), out,
                               target[static_cast<std::size_t>(bilinear[first + k])]);
        }
    }
    // copyNearest reads and writes floats, so it is compiled for that type alone; for the others
    // the identifier list is empty anyway. One pass of positions serves all identifier channels.
    if constexpr (std::is_same_v<Value, float>) {
        if (!identifiers.empty()) {
            const OIIO::ImageBuf positions =
                samplePositions(picture.roi().width(), picture.roi().height(), stretcher);
            for (const int d : identifiers) {
                copyNearest(picture, kFirstDataChannel + d, positions, out,
                            target[static_cast<std::size_t>(d)]);
            }
        }
    }
    return stretched;
}

}  // namespace

// The picture must already be float, 16-bit or 8-bit: any other type falls to the default and
// would be read as bytes.
StretchedChannels stretchChannels(const OIIO::ImageBuf& picture, const FileRows& colour,
                                  const ChannelPlan& plan, const PassOptions& options,
                                  HostStretcher& stretcher) {
    switch (picture.pixeltype().basetype) {
        case OIIO::TypeDesc::FLOAT:
            return stretchAs<float>(picture, colour, plan, options, stretcher);
        case OIIO::TypeDesc::UINT16:
            return stretchAs<std::uint16_t>(picture, colour, plan, options, stretcher);
        default:
            return stretchAs<std::uint8_t>(picture, colour, plan, options, stretcher);
    }
}

}  // namespace pellux::cli::oiio
