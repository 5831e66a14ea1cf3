// RGB <-> HLS conversion in the standard double-hexcone HLS model, on the
// host's PF_HLS_Pixel: hue in degrees (0..360), lightness and saturation
// (0..1), each 16.16 fixed point, in the order H, L, S. Inline, so that the
// colour callbacks reach the arithmetic without a further call.
#pragma once

#include <algorithm>
#include <cstdint>

#include "HostEffect.h"

namespace pellux::host {
namespace hls_detail {

constexpr double kFixedOne = 65536.0;
constexpr std::int32_t kFullTurn = 360 * 65536;  // 360 degrees in 16.16

// RGB to HLS, each result rounded half up to 16.16 from its exact value:
//   L = (max + min) / 2m, S = (max - min) / D with D = max + min when
//   max + min <= m and 2m - max - min above, H = 60 * (the sextant's
//   difference) / (max - min) plus 0, 120 or 240 degrees, plus 360 when
//   negative.
// No value lies on a half of 1/65536: L * 65536 has the fraction
// k / m (no half for m = 255, whole for m = 32768), S * 65536 the fraction
// k / D and H * 65536 the fraction k / (max - min), and a half would need
// D or max - min to be a multiple of 2^17 or 2^19, beyond 2m. The nearest
// fraction to a half is then 1 / (2 D) (or 1 / (2 (max - min))) away, while
// one or two double divisions err by less than 2^-40 of the value, so
// rounding the doubles below gives exactly the rounded exact values, which
// are what the plain conversion gives too: both round the same exact
// value, each within far less than its distance to the nearest half. (The
// one division below errs by 2^-53 of the value; the numerators, at most
// 60 * 65536 * 32768 * 65536 < 2^53, and the denominator are exact.)
template <unsigned kMax, class P>
inline void toHls(const P& rgb, PF_HLS_Pixel hls) {
    const std::int32_t r = static_cast<std::int32_t>(std::min<unsigned>(rgb.red, kMax));
    const std::int32_t g = static_cast<std::int32_t>(std::min<unsigned>(rgb.green, kMax));
    const std::int32_t b = static_cast<std::int32_t>(std::min<unsigned>(rgb.blue, kMax));
    const std::int32_t hi = std::max({r, g, b});
    const std::int32_t lo = std::min({r, g, b});
    const std::int32_t sum = hi + lo;
    // round(sum * 65536 / 2m) = floor((sum * 65536 + m) / 2m); for m = 32768
    // that is sum itself.
    if constexpr (kMax == PF_MAX_CHAN16) {
        hls[1] = sum;
    } else {
        hls[1] =
            (sum * 65536 + static_cast<std::int32_t>(kMax)) / (2 * static_cast<std::int32_t>(kMax));
    }
    if (hi == lo) {
        hls[0] = 0;
        hls[2] = 0;
        return;
    }
    const std::int32_t delta = hi - lo;
    const std::int32_t divisor =
        sum <= static_cast<std::int32_t>(kMax) ? sum : 2 * static_cast<std::int32_t>(kMax) - sum;
    std::int32_t difference;
    std::int32_t turn;  // degrees
    if (hi == r) {
        difference = g - b;
        turn = difference < 0 ? 360 : 0;
    } else if (hi == g) {
        difference = b - r;
        turn = 120;
    } else {
        difference = r - g;
        turn = 240;
    }
    // One division for both: 1 / (delta * divisor), each numerator taken
    // over to that denominator exactly (the products stay below 2^53).
    const double reciprocal = 1.0 / (static_cast<double>(delta) * divisor);
    hls[2] = static_cast<PF_Fixed>(kFixedOne * delta * delta * reciprocal + 0.5);
    const double hue = 60.0 * kFixedOne * difference * divisor * reciprocal + kFixedOne * turn;
    const auto fixedHue = static_cast<PF_Fixed>(hue + 0.5);
    hls[0] = fixedHue >= kFullTurn ? 0 : fixedHue;  // a hue just below 360 rounded up to it
}

// A value limited to 0..1; the values here are never NaN.
inline double unit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// One channel of the standard HLS model: t is the channel's hue in 1/65536
// degrees, wrapped into [0, 360). The arithmetic is the plain model's,
// operation for operation on the same doubles (t / 65536 and 240 - t / 65536
// are exact), so the result is the same double.
inline double hueToChannel(double p, double q, std::int32_t t) {
    constexpr std::int32_t k60 = 60 * 65536, k180 = 180 * 65536, k240 = 240 * 65536;
    if (t >= k60 && t < k180) return q;
    if (t >= k240) return p;
    return p + (q - p) * ((t < k60 ? t : k240 - t) / kFixedOne) / 60.0;
}

// HLS to RGB by the plain model in doubles. The hues of the three channels
// are wrapped into [0, 360) in integers (the remainder of a whole number of
// 1/65536 degrees is what the double remainder is, exactly), and the channel
// values, limited to 0..1 and so not negative, are rounded by truncating
// value + 0.5.
template <unsigned kMax, class P>
inline void fromHls(const PF_HLS_Pixel hls, P& rgb) {
    std::int32_t hue = hls[0] % kFullTurn;
    if (hue < 0) hue += kFullTurn;
    const double lightness = unit(hls[1] / kFixedOne);
    const double saturation = unit(hls[2] / kFixedOne);
    double r = lightness, g = lightness, b = lightness;
    if (saturation > 0.0) {
        const double q = lightness < 0.5 ? lightness * (1.0 + saturation)
                                         : lightness + saturation - lightness * saturation;
        const double p = 2.0 * lightness - q;
        constexpr std::int32_t kThird = 120 * 65536;
        r = hueToChannel(p, q, hue < kFullTurn - kThird ? hue + kThird : hue + kThird - kFullTurn);
        g = hueToChannel(p, q, hue);
        b = hueToChannel(p, q, hue >= kThird ? hue - kThird : hue - kThird + kFullTurn);
    }
    using Channel = decltype(rgb.red);
    const auto store = [](double v) { return static_cast<Channel>(unit(v) * kMax + 0.5); };
    rgb.red = store(r);
    rgb.green = store(g);
    rgb.blue = store(b);
}

}  // namespace hls_detail

// Hue in [0, 360), rounded to the nearest 1/65536; a grey has hue 0 and
// saturation 0. Alpha is ignored.
inline void rgbToHls(const PF_Pixel& rgb, PF_HLS_Pixel hls) {
    hls_detail::toHls<PF_MAX_CHAN8>(rgb, hls);
}
inline void rgbToHls(const PF_Pixel16& rgb, PF_HLS_Pixel hls) {
    hls_detail::toHls<PF_MAX_CHAN16>(rgb, hls);
}

// Writes red, green and blue (rounded to nearest) and leaves alpha alone.
// Any hue is accepted and wrapped into [0, 360), negative ones included;
// lightness and saturation outside 0..1 are clamped.
inline void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel& rgb) {
    hls_detail::fromHls<PF_MAX_CHAN8>(hls, rgb);
}
inline void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel16& rgb) {
    hls_detail::fromHls<PF_MAX_CHAN16>(hls, rgb);
}

}  // namespace pellux::host
