// The host's RGB <-> HLS conversion written out plainly in double precision:
// the reference that the host's conversions (pixels/Color.cpp) must match.
#pragma once

#include <algorithm>
#include <cmath>

#include "HostEffect.h"

namespace reference {

// Converts pixels to a triple of 16.16 fixed values and back: hue in degrees from 0 to below 360,
// then lightness and saturation from 0 to 1. Integer pixels go through the templates toHls and
// fromHls, which take the largest channel value as an argument, while float pixels have their own
// pair of functions. The overloads at the end supply that maximum, so a caller uses rgbToHls and
// hlsToRgb at every depth. Both ways back to RGB share hueToChannel.
constexpr double kFixedOne = 65536.0;

// Rounds to the nearest 1/65536 with halves going up, below zero too; 0.5 gives 32768.
inline PF_Fixed toFixed(double value) {
    return static_cast<PF_Fixed>(std::floor(value * kFixedOne + 0.5));
}

template <class P>
void toHls(const P& rgb, unsigned maxChannel, PF_HLS_Pixel hls) {
    // Channels above the maximum are cut to it first, otherwise lightness could pass 1.
    const unsigned r = std::min<unsigned>(rgb.red, maxChannel);
    const unsigned g = std::min<unsigned>(rgb.green, maxChannel);
    const unsigned b = std::min<unsigned>(rgb.blue, maxChannel);
    const unsigned hi = std::max({r, g, b});
    const unsigned lo = std::min({r, g, b});
    const double m = maxChannel;
    const double lightness = (hi + lo) / (2.0 * m);
    double hue = 0.0;
    double saturation = 0.0;
    // A grey keeps hue and saturation at 0; delta would be a zero divisor below.
    if (hi != lo) {
        const double delta = (hi - lo) / m;
        // Both forms divide by the widest spread possible at this lightness. 8-bit (255, 128, 128)
        // has lightness 0.751 and takes the second: 0.498 / (2 - 1.502) = 1.
        saturation = lightness <= 0.5 ? delta / ((hi + lo) / m) : delta / (2.0 - (hi + lo) / m);
        const double rd = r / m, gd = g / m, bd = b / m;
        if (hi == r) {
            // Negative when blue exceeds green: (255, 0, 255) gives -1, so -60 degrees, which the
            // wrap below turns into 300.
            hue = (gd - bd) / delta;
        } else if (hi == g) {
            hue = (bd - rd) / delta + 2.0;
        } else {
            hue = (rd - gd) / delta + 4.0;
        }
        hue *= 60.0;
        if (hue < 0.0) hue += 360.0;
    }
    PF_Fixed fixedHue = toFixed(hue);
    if (fixedHue >= toFixed(360.0)) fixedHue = 0;  // a hue just below 360 rounded up to it
    hls[0] = fixedHue;
    hls[1] = toFixed(lightness);
    hls[2] = toFixed(saturation);
}

// One channel of the standard HLS model: t is the channel's hue in degrees.
inline double hueToChannel(double p, double q, double t) {
    // One turn is enough, as callers pass a hue from 0 to 360 shifted by at most 120.
    if (t < 0.0) t += 360.0;
    if (t >= 360.0) t -= 360.0;
    if (t < 60.0) return p + (q - p) * t / 60.0;
    if (t < 180.0) return q;
    if (t < 240.0) return p + (q - p) * (240.0 - t) / 60.0;
    return p;
}

template <class P>
void fromHls(const PF_HLS_Pixel hls, unsigned maxChannel, P& rgb) {
    // fmod keeps the sign of its first operand, so -450 degrees becomes -90 here and 270 after the
    // next line.
    double hue = std::fmod(hls[0] / kFixedOne, 360.0);
    if (hue < 0.0) hue += 360.0;
    const double lightness = std::clamp(hls[1] / kFixedOne, 0.0, 1.0);
    const double saturation = std::clamp(hls[2] / kFixedOne, 0.0, 1.0);
    double r = lightness, g = lightness, b = lightness;
    if (saturation > 0.0) {
        // q is the highest channel and p the lowest, with lightness midway: lightness 0.75 and
        // saturation 0.5 give 0.875 and 0.625.
        const double q = lightness < 0.5 ? lightness * (1.0 + saturation)
                                         : lightness + saturation - lightness * saturation;
        const double p = 2.0 * lightness - q;
        r = hueToChannel(p, q, hue + 120.0);
        g = hueToChannel(p, q, hue);
        b = hueToChannel(p, q, hue - 120.0);
    }
    using Channel = decltype(rgb.red);
    const auto store = [maxChannel](double v) {
        // Clamping before scaling keeps the rounded result within 0 to maxChannel.
        return static_cast<Channel>(std::floor(std::clamp(v, 0.0, 1.0) * maxChannel + 0.5));
    };
    rgb.red = store(r);
    rgb.green = store(g);
    rgb.blue = store(b);
}

// Float: the same model on channels limited to 0..1, and back to unrounded
// channels.
inline void rgbToHls(const PF_PixelFloat& rgb, PF_HLS_Pixel hls) {
    const auto limit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    const double r = limit(rgb.red), g = limit(rgb.green), b = limit(rgb.blue);
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const double lightness = (hi + lo) / 2.0;
    double hue = 0.0, saturation = 0.0;
    if (hi != lo) {
        const double delta = hi - lo;
        saturation = lightness <= 0.5 ? delta / (hi + lo) : delta / (2.0 - (hi + lo));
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
    PF_Fixed fixedHue = toFixed(hue);
    // Float channels can reach this: (1, 0, 1e-8) has a hue about 6e-7 degrees below 360, which
    // rounds to 360 and is stored as 0.
    if (fixedHue >= toFixed(360.0)) fixedHue = 0;
    hls[0] = fixedHue;
    hls[1] = toFixed(lightness);
    hls[2] = toFixed(saturation);
}

inline void hlsToRgb(const PF_HLS_Pixel hls, PF_PixelFloat& rgb) {
    double hue = std::fmod(hls[0] / kFixedOne, 360.0);
    if (hue < 0.0) hue += 360.0;
    const double lightness = std::clamp(hls[1] / kFixedOne, 0.0, 1.0);
    const double saturation = std::clamp(hls[2] / kFixedOne, 0.0, 1.0);
    double r = lightness, g = lightness, b = lightness;
    if (saturation > 0.0) {
        const double q = lightness < 0.5 ? lightness * (1.0 + saturation)
                                         : lightness + saturation - lightness * saturation;
        const double p = 2.0 * lightness - q;
        r = hueToChannel(p, q, hue + 120.0);
        g = hueToChannel(p, q, hue);
        b = hueToChannel(p, q, hue - 120.0);
    }
    // Only the colours are written; alpha keeps the caller's value.
    rgb.red = static_cast<float>(std::clamp(r, 0.0, 1.0));
    rgb.green = static_cast<float>(std::clamp(g, 0.0, 1.0));
    rgb.blue = static_cast<float>(std::clamp(b, 0.0, 1.0));
}

inline void rgbToHls(const PF_Pixel& rgb, PF_HLS_Pixel hls) { toHls(rgb, PF_MAX_CHAN8, hls); }
inline void rgbToHls(const PF_Pixel16& rgb, PF_HLS_Pixel hls) { toHls(rgb, PF_MAX_CHAN16, hls); }
inline void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel& rgb) { fromHls(hls, PF_MAX_CHAN8, rgb); }
inline void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel16& rgb) { fromHls(hls, PF_MAX_CHAN16, rgb); }

}  // namespace reference
