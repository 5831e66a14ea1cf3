#include "Orientation.h"

#include <cmath>
#include <stdexcept>

extern "C" {
#include <libavutil/display.h>
}

namespace pellux::cli {

namespace {

template <class Pixel>
void turnPixels(const PF_EffectWorld& from, PF_EffectWorld& to, Orientation orientation) {
    const auto* source = reinterpret_cast<const char*>(from.data);
    auto* target = reinterpret_cast<char*>(to.data);
    for (A_long y = 0; y < to.height; ++y) {
        auto* out = reinterpret_cast<Pixel*>(target + static_cast<std::ptrdiff_t>(y) * to.rowbytes);
        for (A_long x = 0; x < to.width; ++x) {
            A_long sx = orientation.transpose ? y : x;
            A_long sy = orientation.transpose ? x : y;
            if (orientation.flipX) sx = from.width - 1 - sx;
            if (orientation.flipY) sy = from.height - 1 - sy;
            out[x] = reinterpret_cast<const Pixel*>(source + static_cast<std::ptrdiff_t>(sy) *
                                                                 from.rowbytes)[sx];
        }
    }
}

}  // namespace

Orientation orientationOf(const std::int32_t* displayMatrix) {
    Orientation orientation;
    if (displayMatrix == nullptr) return orientation;
    const double angle = -av_display_rotation_get(displayMatrix);
    if (!std::isfinite(angle)) return orientation;
    // The clockwise turn in quarters, 0 to 3.
    const int quarters = ((static_cast<int>(std::lround(angle / 90.0)) % 4) + 4) % 4;
    switch (quarters) {
        case 1:
            orientation.transpose = true;
            // A mirrored quarter turn keeps the top row on the left.
            orientation.flipY = displayMatrix[3] <= 0;
            break;
        case 2:
            orientation.flipX = displayMatrix[0] < 0;
            orientation.flipY = displayMatrix[4] < 0;
            break;
        case 3:
            orientation.transpose = true;
            orientation.flipX = true;
            orientation.flipY = displayMatrix[3] < 0;
            break;
        default:
            orientation.flipY = displayMatrix[4] < 0;
            break;
    }
    return orientation;
}

void turn(const host::World& stored, host::World& turned, Orientation orientation) {
    const A_long width = orientation.transpose ? stored.height() : stored.width();
    const A_long height = orientation.transpose ? stored.width() : stored.height();
    if (turned.width() != width || turned.height() != height || turned.deep() != stored.deep()) {
        throw std::invalid_argument("the turned world has another shape than the turned picture");
    }
    if (stored.deep()) {
        turnPixels<PF_Pixel16>(stored.raw(), turned.raw(), orientation);
    } else {
        turnPixels<PF_Pixel>(stored.raw(), turned.raw(), orientation);
    }
}

}  // namespace pellux::cli
