// Which of a picture's channels the stretch renders in which pass, and where
// each lands in the file written. The effect renders four channels a pass
// (alpha, red, green, blue): colour and alpha take the first pass; every
// other channel is data, rendered three to a further pass of the same
// mapping with alpha opaque, so that no multiplication by alpha touches it.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <string_view>
#include <vector>

#include "PixelPacking.h"

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// Whether files of `format` keep channels beyond colour and alpha, marked as
// neither (OpenEXR by name; TIFF as unspecified extra samples, unnamed).
bool keepsEveryChannel(std::string_view format);

// Whether channel `c` holds identifiers rather than measures: a name ending
// in "id" as a word of its own ("id", "object_id", "mask.id") or in
// "Id"/"ID" ("objectId", "matID"), or whole numbers in a file whose other
// channels are not (an OpenEXR UINT channel). Blending two identifiers
// names a third object, so these take the nearest sample.
bool identifierChannel(const OIIO::ImageSpec& source, int c);

// Where a channel of the file written comes from: the colour pass (red,
// green, blue or alpha, 0 to 3) or a data channel (its index in
// ChannelPlan::data).
struct ChannelSource {
    enum Kind { Colour, Data } kind = Colour;
    int index = 0;
};

struct ChannelPlan {
    // The source's colour and alpha, as sourceRows finds them.
    FileRows colour;
    // Source channels rendered as data, in the source's order; empty when
    // the output keeps colour and alpha only.
    std::vector<int> data;
    // For each data channel, whether it takes the nearest sample.
    std::vector<bool> identifier;
    // The file's channels in order, with their names and where they come from.
    std::vector<std::string> names;
    std::vector<ChannelSource> sources;
    // The position of alpha among them, or -1.
    int alpha = -1;
    // Source channels the output leaves out, joined by commas; empty when none.
    std::string leftOut;
};

// The plan for `source` written to a file that keeps every channel (`every`)
// or colour and alpha only, alpha where `alpha` (the output format has it).
// Every channel is kept in the source's order under its own name, but a grey
// channel (Y), which comes out as red, green and blue in its place. Colour is
// the channels named R, G and B, or Y; without them every channel but alpha
// is data. Colour-only outputs get red, green, blue and, with `alpha`, alpha.
ChannelPlan planChannels(const OIIO::ImageSpec& source, bool every, bool alpha);

}  // namespace pellux::cli::oiio
