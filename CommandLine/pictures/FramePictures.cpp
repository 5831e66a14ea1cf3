#include "FramePictures.h"

#include <OpenImageIO/imagebufalgo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PictureLayout.h"
#include "PictureWriting.h"
#include "PixelPacking.h"

namespace pellux::cli::oiio {

namespace {

// The channel type a frame of `depth` is stored in by the writer of
// `format`: its own, but that OpenEXR, which has no whole numbers of 8 or
// 16 bits, takes half for 8-bit frames and float for deeper ones, whose
// codes half cannot tell apart; and that float goes to 16 bits in a format
// that stores no float.
OIIO::TypeDesc frameChannelType(host::Depth depth, std::string_view format) {
    const bool exr = format == "openexr";
    switch (depth) {
        case host::Depth::Eight:
            return exr ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8;
        case host::Depth::Sixteen:
            return exr ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT16;
        case host::Depth::Float:
            break;
    }
    const bool storesFloat =
        exr || format == "tiff" || format == "hdr" || format == "fits" || format == "rla";
    return storesFloat ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT16;
}

}  // namespace

void writeFramePicture(const host::World& frame, bool alpha, const std::filesystem::path& output,
                       const FrameTags& tags) {
    const std::string outName = output.string();
    PictureOutput out(outName);
    requireWriter(out, outName);
    const std::string format = out->format_name();

    OIIO::ImageBuf values = frame.depth() == host::Depth::Float ? worldAsRgba<float>(frame)
                            : frame.deep()                      ? worldAsRgba<std::uint16_t>(frame)
                                                                : worldAsRgba<std::uint8_t>(frame);
    const bool keepsAlpha = alpha && out->supports("alpha");
    // OpenEXR keeps colour premultiplied by convention; a format without
    // alpha gets the frame as it shows over black.
    if (alpha && (!keepsAlpha || format == "openexr")) {
        OIIO::ImageBufAlgo::premult(values, values);
    }
    if (!keepsAlpha) values = OIIO::ImageBufAlgo::channels(values, 3, {});

    OIIO::ImageSpec header(frame.width(), frame.height(), keepsAlpha ? 4 : 3,
                           frameChannelType(frame.depth(), format));
    header.channelnames = keepsAlpha ? std::vector<std::string>{"R", "G", "B", "A"}
                                     : std::vector<std::string>{"R", "G", "B"};
    header.alpha_channel = keepsAlpha ? 3 : -1;
    header.attribute(kUnassociatedAlpha, 1);
    if (format == "openexr" || format == "dpx") {
        if (tags.timecode) {
            const std::uint32_t timecode[2] = {*tags.timecode, 0};
            header.attribute("smpte:TimeCode", OIIO::TypeTimeCode, timecode);
        }
        if (tags.rateNumerator > 0 && tags.rateDenominator > 0) {
            if (format == "openexr") {
                const int rate[2] = {tags.rateNumerator, tags.rateDenominator};
                header.attribute("FramesPerSecond", OIIO::TypeRational, rate);
            } else {
                header.attribute("dpx:FrameRate", static_cast<float>(tags.rateNumerator) /
                                                      static_cast<float>(tags.rateDenominator));
            }
        }
    }
    if (format == "png") {
        const PngCompression compression = pngCompression(tags.quality);
        header.attribute("png:compressionLevel", compression.level);
        header.attribute("png:filter", compression.filters);
    } else if (format == "jpeg" && tags.quality) {
        header.attribute("Compression", "jpeg:" + std::to_string(*tags.quality));
    }
    const EncodedParts encoded = encodeParts(out, outName, {{values, header}});
    writeChecked(output, out.encoded(), format, encoded);
}

}  // namespace pellux::cli::oiio
