/*
 * Works out, from the header OpenImageIO gives for a source, which channels hold colour and alpha
 * and how large the picture looks. No state is kept between calls, so the order of calls is free.
 * seenSize joins the others: shownWindow gives the sides, pixelAspect and squareWidth correct the
 * width, and turnsAQuarter decides whether the sides swap.
 */
#include "PictureLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pellux_host/World.h"

namespace pellux::cli::oiio {

bool turnsAQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

bool hasAlpha(const OIIO::ImageSpec& header) {
    return header.alpha_channel >= 0 && header.alpha_channel < header.nchannels;
}

FileRows sourceRows(const OIIO::ImageSpec& source) {
    const auto named = [&source](const char* name) {
        for (int c = 0; c < source.nchannels; ++c) {
            // The alpha channel is passed over whatever its name, so it can never serve as a
            // colour as well.
            if (c != source.alpha_channel && source.channel_name(c) == name) return c;
        }
        return -1;
    };
    FileRows rows;
    rows.channels = source.nchannels;
    rows.alpha = hasAlpha(source) ? source.alpha_channel : -1;
    if (named("R") >= 0 && named("G") >= 0 && named("B") >= 0) {
        rows.red = named("R");
        rows.green = named("G");
        rows.blue = named("B");
        return rows;
    }
    std::vector<int> colour;
    for (int c = 0; c < source.nchannels; ++c) {
        if (c != rows.alpha) colour.push_back(c);
    }
    // A Y wins over the count of channels: Y, RY, BY gives grey from Y. With alpha as the sole
    // channel, colour is empty and channel 0 stands in.
    const int grey = named("Y") >= 0 ? named("Y") : colour.empty() ? 0 : colour.front();
    const bool three = named("Y") < 0 && colour.size() >= 3;
    rows.red = three ? colour[0] : grey;
    rows.green = three ? colour[1] : grey;
    rows.blue = three ? colour[2] : grey;
    return rows;
}

bool premultipliedOnReading(const OIIO::ImageInput& in, const OIIO::ImageSpec& source) {
    if (!hasAlpha(source) || source.get_int_attribute(kUnassociatedAlpha) != 0) return false;
    const std::string format = in.format_name();
    return format == "openexr" || format == "tiff";
}

OIIO::ROI shownWindow(const OIIO::ImageSpec& source) {
    return source.full_width > 0 && source.full_height > 0 ? source.roi_full() : source.roi();
}

double pixelAspect(const OIIO::ImageSpec& source) {
    const double aspect = source.get_float_attribute("PixelAspectRatio", 1.0f);
    return std::isfinite(aspect) && aspect > 0 && std::abs(aspect - 1) > 1e-4 ? aspect : 1.0;
}

int squareWidth(int stored, double aspect) {
    const double width = std::round(stored * aspect);
    // Clamped while still a double, since casting a value outside int's range is undefined.
    return static_cast<int>(std::clamp(width, 1.0, host::World::maxSide + 1.0));
}

Size seenSize(const OIIO::ImageSpec& source) {
    const OIIO::ROI shown = shownWindow(source);
    const Size size{squareWidth(shown.width(), pixelAspect(source)), shown.height()};
    // The aspect applies to the stored width, so it comes before the swap: 720 x 576 at aspect 2
    // and orientation 6 gives 1440 x 576, then 576 x 1440.
    return turnsAQuarter(source.get_int_attribute("Orientation", 1)) ? Size{size.height, size.width}
                                                                     : size;
}

}  // namespace pellux::cli::oiio
