// The host's RGB <-> HLS conversions: the 8- and 16-bit ones are shared with
// the effect (HlsConversion.h), the 32-bit float ones are the plain model in
// doubles below.
#pragma once

#include <algorithm>
#include <cmath>

#include "HlsConversion.h"

namespace pellux::host {

using hls_conversion::hlsToRgb;
using hls_conversion::rgbToHls;

// 32-bit float: the plain model in doubles, channels limited to 0..1 on the
// way in (a colour above white converts as white does: the effect brings such
// colours into range itself), each of H, L and S rounded half up to 16.16
// (a hue rounded up to 360 is 0). Of a 16-bit colour's float (c / 32768, exact)
// this gives what the 16-bit conversion gives. The way back writes the
// model's channel values, in 0..1, as floats without rounding to a code
// value; alpha is left alone.
inline void rgbToHls(const PF_PixelFloat& rgb, PF_HLS_Pixel hls) {
    const auto limit = [](float v) { return v > 0.0f ? (v < 1.0f ? double(v) : 1.0) : 0.0; };
    const double r = limit(rgb.red), g = limit(rgb.green), b = limit(rgb.blue);
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    const double sum = hi + lo;
    const double delta = hi - lo;
    double hue = 0.0, saturation = 0.0;
    if (delta > 0.0) {
        saturation = sum <= 1.0 ? delta / sum : delta / (2.0 - sum);
        if (hi == r) {
            hue = (g - b) / delta;
        } else if (hi == g) {
            hue = (b - r) / delta + 2.0;
        } else {
            hue = (r - g) / delta + 4.0;
        }
        hue *= 60.0;
        if (hue < 0.0) hue += 360.0;
    }
    const auto fixed = [](double v) {
        return static_cast<PF_Fixed>(std::floor(v * hls_conversion::detail::kFixedOne + 0.5));
    };
    const PF_Fixed fixedHue = fixed(hue);
    hls[0] = fixedHue >= hls_conversion::detail::kFullTurn ? 0 : fixedHue;
    hls[1] = fixed(sum / 2.0);
    hls[2] = fixed(saturation);
}

inline void hlsToRgb(const PF_HLS_Pixel hls, PF_PixelFloat& rgb) {
    double hue = std::fmod(hls[0] / hls_conversion::detail::kFixedOne, 360.0);
    if (hue < 0.0) hue += 360.0;
    const double lightness = std::clamp(hls[1] / hls_conversion::detail::kFixedOne, 0.0, 1.0);
    const double saturation = std::clamp(hls[2] / hls_conversion::detail::kFixedOne, 0.0, 1.0);
    const double q = lightness < 0.5 ? lightness * (1.0 + saturation)
                                     : lightness + saturation - lightness * saturation;
    const double p = 2.0 * lightness - q;
    const auto channel = [p, q](double t) {
        if (t < 0.0) t += 360.0;
        if (t >= 360.0) t -= 360.0;
        if (t < 60.0) return p + (q - p) * t / 60.0;
        if (t < 180.0) return q;
        if (t < 240.0) return p + (q - p) * (240.0 - t) / 60.0;
        return p;
    };
    rgb.red = static_cast<float>(std::clamp(channel(hue + 120.0), 0.0, 1.0));
    rgb.green = static_cast<float>(std::clamp(channel(hue), 0.0, 1.0));
    rgb.blue = static_cast<float>(std::clamp(channel(hue - 120.0), 0.0, 1.0));
}

}  // namespace pellux::host
