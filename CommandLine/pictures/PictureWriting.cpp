/*
 * Takes a picture from pixels to a checked file. encodeParts gives each part to the writer behind
 * `out` and records the header the writer settled on beside the very pixels handed over;
 * writeChecked stores the encoded bytes and compares the file with that record, so both must come
 * from the same encoding. requireWriter belongs before them, since encodeParts uses `out` without
 * testing it.
 */
#include "PictureWriting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "FileKinds.h"
#include "LibraryMessages.h"
#include "PictureLayout.h"
#include "PictureParts.h"
#include "SafeOutput.h"
#include "UsageError.h"
#include "WrittenCheck.h"

namespace pellux::cli::oiio {

void requireWriter(const PictureOutput& out, const std::string& outName) {
    if (out) return;
    (void)OIIO::geterror();
    throw JobError("cannot write " + outName +
                   ": no picture format goes by that name's extension; end it with " +
                   kPictureExtensions);
}

PngCompression pngCompression(std::optional<int> quality) {
    if (!quality) return {6, kPngNoFilter};
    // Integer division drops the units: 85 gives level 8, 5 gives 0 and is raised to 1, 100 gives
    // 10 and is lowered to 9.
    return {std::clamp(*quality / 10, 1, 9), kPngAllFilters};
}

OIIO::ImageBuf asSixteenBitCodes(const OIIO::ImageBuf& floats) {
    const OIIO::ROI area = floats.roi();
    OIIO::ImageSpec layout(area.width(), area.height(), floats.nchannels(), OIIO::TypeDesc::UINT16);
    layout.channelnames = headerOf(floats).channelnames;
    layout.alpha_channel = headerOf(floats).alpha_channel;
    OIIO::ImageBuf codes(layout, OIIO::InitializePixels::No);
    const auto* from = static_cast<const float*>(floats.localpixels());
    auto* to = static_cast<std::uint16_t*>(codes.localpixels());
    const std::size_t count = static_cast<std::size_t>(layout.width) *
                              static_cast<std::size_t>(layout.height) *
                              static_cast<std::size_t>(layout.nchannels);
    for (std::size_t i = 0; i < count; ++i) {
        // An 8-bit 128 read as float is 128/255, which lands on 32896 (128 x 257). Clamping first
        // keeps 1.2 at 65535 instead of wrapping in the cast.
        to[i] = static_cast<std::uint16_t>(std::lround(std::clamp(from[i], 0.0f, 1.0f) * 65535.0f));
    }
    return codes;
}

EncodedParts encodeParts(PictureOutput& out, const std::string& outName,
                         const std::vector<PartToWrite>& parts) {
    // Room for the file at its raw size is reserved, as the memory estimate
    // counts it (untouched memory is not taken), so that the buffer need not
    // be copied as it grows.
    std::size_t rawSize = std::size_t(1) << 20;
    std::vector<OIIO::ImageSpec> headers;
    for (const PartToWrite& part : parts) {
        rawSize += part.header.image_bytes();
        headers.push_back(part.header);
    }
    out.reserve(rawSize);
    if (headers.size() > 1) out.encodeIntoFile(outName);
    // Reads the writer's error when called, so the reason is that of the step that just failed.
    const auto failed = [&out] {
        return WriteError(withReason("the picture cannot be encoded", out->geterror()));
    };
    const LibraryMessagesHeld held;
    if (!out.open(outName, headers)) throw failed();
    EncodedParts encoded;
    for (const PartToWrite& part : parts) {
        if (!encoded.given.empty() &&
            !out->open(out.target(outName), part.header, OIIO::ImageOutput::AppendSubimage)) {
            throw failed();
        }
        // Copied now, because opening the next part replaces the header the writer holds.
        encoded.meant.push_back(headerOf(*out));
        const bool wholeNumbers = !encoded.meant.back().format.is_floating_point();
        // Float pixels become 16-bit codes for any whole-number file, even one of 8 bits; others
        // go as they are.
        encoded.given.push_back(wholeNumbers && part.pixels.pixeltype() == OIIO::TypeDesc::FLOAT
                                    ? asSixteenBitCodes(part.pixels)
                                    : part.pixels);
        if (!writeLevels(*out, out.target(outName), part.header, encoded.given.back(),
                         part.levels)) {
            throw failed();
        }
    }
    // Writers may finish encoding only on closing, so a failure here counts like a failed write.
    if (!out->close()) throw failed();
    return encoded;
}

void writeChecked(const std::filesystem::path& output, std::string_view encoded,
                  const std::string& format, const EncodedParts& parts) {
    writeWholeFile(output, encoded.data(), encoded.size());
    // Parts were encoded in this order, so the index is also the subimage number in the file.
    for (std::size_t part = 0; part < parts.meant.size(); ++part) {
        checkWritten(output.string(), format, parts.meant[part], parts.given[part],
                     static_cast<int>(part));
    }
}

}  // namespace pellux::cli::oiio
