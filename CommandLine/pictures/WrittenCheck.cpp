#include "WrittenCheck.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "PictureLayout.h"
#include "SafeOutput.h"

namespace pellux::cli::oiio {

namespace {

// Formats whose writers may change values beyond their depth's rounding.
bool lossyFormat(std::string_view format) {
    return format == "jpeg" || format == "webp" || format == "heif" || format == "jpeg2000" ||
           format == "jpegxl";
}

// How far a value of `channel` read back may lie from the one given, in the 0 to 1
// range: half a step of the file's depth and half of the given's, which
// both rounded it, or half-float's relative precision; the rows' means of a
// lossy format, whose blocks move single pixels far, a tenth of the range
// (a file of the wrong pixels misses by more).
float writtenTolerance(const OIIO::ImageSpec& meant, int channel, bool lossy) {
    if (lossy) return 0.1f;
    const OIIO::TypeDesc type = meant.channelformat(channel);
    if (!type.is_floating_point()) {
        const int bits = meant.get_int_attribute("oiio:BitsPerSample",
                                                 static_cast<int>(meant.format.size()) * 8);
        return 1.0f / static_cast<float>((1u << std::min(bits, 16)) - 1);
    }
    return type.basetype == OIIO::TypeDesc::HALF ? 1.0f / 1024 : 1e-6f;
}

// Row `y` of the picture the reader is on, as float. A tiled file has no
// rows to read: its band of tiles is read whole (a file written by the
// tool starts at 0, 0).
bool readRow(OIIO::ImageInput& in, const OIIO::ImageSpec& written, int y, std::vector<float>& row) {
    if (written.tile_width <= 0) return in.read_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data());
    const int top = y - y % written.tile_height;
    const int bottom = std::min(written.height, top + written.tile_height);
    std::vector<float> band(row.size() * static_cast<std::size_t>(bottom - top));
    if (!in.read_tiles(in.current_subimage(), 0, 0, written.width, top, bottom, 0, 1, 0,
                       written.nchannels, OIIO::TypeDesc::FLOAT, band.data())) {
        return false;
    }
    const auto first =
        band.begin() + static_cast<std::ptrdiff_t>(row.size() * static_cast<std::size_t>(y - top));
    std::copy_n(first, row.size(), row.begin());
    return true;
}

}  // namespace

void checkWritten(const std::string& path, const std::string& format, const OIIO::ImageSpec& meant,
                  const OIIO::ImageBuf& given, int part) {
    const std::string failed = "the " + format + " writer made a file that does not read back";
    const std::string remedy = "; write the picture in another format";
    OIIO::ImageSpec hints;
    hints.attribute(kUnassociatedAlpha, 1);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(path);
    OIIO::ImageSpec written;
    if (!in || !in->open(path, written, hints)) {
        const std::string reason = in && in->has_error() ? in->geterror() : OIIO::geterror();
        throw WriteError(withReason(failed, reason) + remedy);
    }
    if (part > 0) {
        if (!in->seek_subimage(part, 0)) {
            throw WriteError(withReason(failed + ": picture " + std::to_string(part + 1) +
                                            " of the file is missing",
                                        in->geterror()) +
                             remedy);
        }
        written = headerOf(*in);
    }
    const auto describe = [](const OIIO::ImageSpec& header) {
        return std::to_string(header.width) + " x " + std::to_string(header.height) + ", " +
               std::to_string(header.nchannels) + " channels of " + header.format.c_str();
    };
    if (written.width != meant.width || written.height != meant.height ||
        written.nchannels != meant.nchannels || written.format != meant.format) {
        throw WriteError(failed + " as written: it reads as " + describe(written) + " where " +
                         describe(meant) + " was written" + remedy);
    }
    const bool lossy = lossyFormat(in->format_name());
    const auto channels = static_cast<std::size_t>(meant.nchannels);
    std::vector<float> tolerance(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        tolerance[c] = writtenTolerance(meant, static_cast<int>(c), lossy);
    }
    const auto rowValues = static_cast<std::size_t>(meant.width) * channels;
    std::vector<float> read(rowValues);
    std::vector<float> expected(static_cast<std::size_t>(meant.width) *
                                static_cast<std::size_t>(given.nchannels()));
    for (const int y : {0, meant.height - 1}) {
        const OIIO::ROI row(0, meant.width, y, y + 1, 0, 1, 0, given.nchannels());
        if (!readRow(*in, written, y, read) ||
            !given.get_pixels(row, OIIO::TypeDesc::FLOAT, expected.data())) {
            throw WriteError(withReason(failed, in->geterror()) + remedy);
        }
        std::vector<double> difference(channels, 0.0);
        for (std::size_t i = 0; i < rowValues; ++i) {
            const std::size_t c = i % channels;
            const float given_value =
                expected[i / channels * static_cast<std::size_t>(given.nchannels()) + c];
            const double gap = static_cast<double>(read[i]) - static_cast<double>(given_value);
            if (lossy) {
                difference[c] += gap / meant.width;
            } else if (std::abs(gap) > tolerance[c] * std::max(1.0f, std::abs(given_value))) {
                difference[c] = std::abs(gap);
            }
        }
        for (std::size_t c = 0; c < channels; ++c) {
            if (std::abs(difference[c]) > (lossy ? tolerance[c] : 0)) {
                throw WriteError(failed + " as written: row " + std::to_string(y) + ", channel " +
                                 std::to_string(c) + " holds other values" + remedy);
            }
        }
    }
}

}  // namespace pellux::cli::oiio
