// RGB <-> HLS conversion in the standard double-hexcone HLS model, on the
// host's PF_HLS_Pixel: hue in degrees (0..360), lightness and saturation
// (0..1), each 16.16 fixed point, in the order H, L, S. Inline (forced), so
// that the colour callbacks reach the arithmetic without a further call. Our
// host's colour callbacks and the effect, which converts the colours of its
// own rows itself, both use this header, so both give the same values.
//
// Both directions give exactly what the plain model in doubles gives (the
// reference of the tests), for every input, and neither branches on the
// colour: on real pictures the sextant of the hue and the channel holding
// the maximum change from pixel to pixel too irregularly for a branch
// predictor, so the choices are made by selects, small tables and shifts.
// What each shortcut keeps exact is argued where it is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HostEffect.h"

namespace hls_conversion {
namespace detail {

constexpr double kFixedOne = 65536.0;
constexpr std::int32_t kFullTurn = 360 * 65536;  // 360 degrees in 16.16
constexpr std::int32_t kSextant = 60 * 65536;    // 60 degrees in 16.16

// ---- RGB to HLS
//
// Each result is the exact value rounded half up to 16.16:
//   L = (max + min) / 2m, S = (max - min) / D with D = max + min when
//   max + min <= m and 2m - max - min above, H = 60 * (the sextant's
//   difference) / (max - min) plus 0, 120 or 240 degrees, plus 360 when
//   negative.
// No value lies on a half of 1/65536: L * 65536 has the fraction
// k / m (no half for m = 255, whole for m = 32768), S * 65536 the fraction
// k / D and H * 65536 the fraction k / (max - min), and a half would need
// D or max - min to be a multiple of 2^17 or 2^19, beyond 2m. The nearest
// fraction to a half is then 1 / (2 D) (or 1 / (2 (max - min))) away, at
// least 2^-17, while the doubles below err by less than 2^-27 (a product or
// quotient of exact operands, rounded once or, with a rounded reciprocal
// from the table below, twice: relative error below 2^-51, on values below
// 2^22; a sum below 2^25 rounded once), so
// truncating the double of value + 1/2 gives exactly the rounded exact
// value, which is what the plain conversion gives too: both round the same
// exact value, each within far less than its distance to the nearest half.
// The operands are exact: the numerators 65536 (max - min) and
// 60 * 65536 * (mid - min) (mid the middle channel), at most 2^37, and the
// denominators are whole numbers in doubles.
// The hue never rounds up to 360: below 360 it is at most
// 360 - 60 / (max - min) degrees, at least 120/65536 short of a turn, so
// the plain model's wrap of a rounded 360 to 0 never applies; and it is
// never negative (at least 0, 60, 180 or 300 degrees by the sextant), so
// truncation is the floor.

// The sextant of the hue from the order of red, green and blue, indexed by
// (r < g) + 2 (r < b) + 4 (g < b). The plain model takes the first of red,
// green and blue that holds the maximum and its difference (g - b, b - r or
// r - g); that difference is +-(mid - min), so the entry holds the sign, in
// the scale 60 * 65536 of (mid - min) / (max - min), and the turn, in
// 1/65536 degrees, with the half for rounding added (exact).
struct HueSextant {
    double scale, turn;
};
constexpr double kHueScale = 60.0 * 65536;
constexpr HueSextant kHueSextants[8] = {
    {kHueScale, 0.5},                   // 0: red highest, g >= b: g - b = mid - min
    {-kHueScale, 120.0 * 65536 + 0.5},  // 1: green highest (b <= r < g): b - r = min - mid
    {kHueScale, 240.0 * 65536 + 0.5},   // 2: cannot occur (r >= g, r < b, g >= b)
    {kHueScale, 120.0 * 65536 + 0.5},   // 3: green highest, red lowest: b - r = mid - min
    {-kHueScale, 360.0 * 65536 + 0.5},  // 4: red highest, g < b: g - b = min - mid, + 360
    {kHueScale, 240.0 * 65536 + 0.5},   // 5: cannot occur (r < g, r >= b, g < b)
    {kHueScale, 240.0 * 65536 + 0.5},   // 6: blue highest (g <= r < b): r - g = mid - min
    {-kHueScale, 240.0 * 65536 + 0.5},  // 7: blue highest, red lowest: r - g = min - mid
};

// 1 / n for n = 1..255, and 0 for n = 0: the 8-bit denominators, so that
// the 8-bit conversion needs no division. Each entry is 1 / n rounded once
// (relative error at most 2^-53), which the error bound above allows for.
struct Reciprocals {
    double of[256];
};
constexpr Reciprocals makeReciprocals() {
    Reciprocals table{};
    for (int n = 1; n < 256; ++n) table.of[n] = 1.0 / n;
    return table;
}
inline constexpr Reciprocals kReciprocals = makeReciprocals();

// A grey (max = min) goes through the same arithmetic: its numerators
// max - min and mid - min are 0, and its denominators (max - min, and D,
// which is 0 for black and white) are taken as 1 in 16 bits (by or-ing in
// the grey flag, which leaves a colour's positive denominators alone) and
// have the reciprocal 0 in 8 bits; the saturation 0 + 1/2 and, from
// sextant 0, the hue 0 + 1/2 truncate to 0, the plain model's grey.
template <unsigned kMax, class P>
[[gnu::always_inline]] inline void toHls(const P& rgb, PF_HLS_Pixel hls) {
    constexpr std::int32_t m = static_cast<std::int32_t>(kMax);
    const std::int32_t r = rgb.red < m ? rgb.red : m;
    const std::int32_t g = rgb.green < m ? rgb.green : m;
    const std::int32_t b = rgb.blue < m ? rgb.blue : m;
    const std::int32_t rgHigh = r > g ? r : g, rgLow = r < g ? r : g;
    const std::int32_t hi = rgHigh > b ? rgHigh : b;
    const std::int32_t lo = rgLow < b ? rgLow : b;
    const std::int32_t sum = hi + lo;
    const std::int32_t delta = hi - lo;
    const std::int32_t divisor = sum <= m ? sum : 2 * m - sum;
    const std::int32_t rise = r + g + b - sum - lo;  // mid - min
    const auto index = (static_cast<std::uint32_t>(r - g) >> 31) |
                       (static_cast<std::uint32_t>(r - b) >> 31) << 1 |
                       (static_cast<std::uint32_t>(g - b) >> 31) << 2;
    const HueSextant& sextant = kHueSextants[index];
    const double hueStep = static_cast<double>(rise) * sextant.scale;  // exact
    if constexpr (kMax == PF_MAX_CHAN16) {
        // round(sum * 65536 / 2m) for m = 32768 is sum itself.
        hls[1] = sum;
        const std::int32_t grey = delta == 0;
        hls[2] = static_cast<PF_Fixed>(
            static_cast<double>(delta) * kFixedOne / static_cast<double>(divisor | grey) + 0.5);
        hls[0] = static_cast<PF_Fixed>(hueStep / static_cast<double>(delta | grey) + sextant.turn);
    } else {
        // round(sum * 65536 / 2m) = floor((sum * 65536 + m) / 2m).
        hls[1] = (sum * 65536 + m) / (2 * m);
        hls[2] = static_cast<PF_Fixed>(
            static_cast<double>(delta * 65536) * kReciprocals.of[divisor] + 0.5);
        hls[0] = static_cast<PF_Fixed>(hueStep * kReciprocals.of[delta] + sextant.turn);
    }
}

// ---- HLS to RGB
//
// The plain model: L and S limited to 0..1, q = L (1 + S) below L = 1/2 and
// L + S - L S from there, p = 2L - q, and for each channel its own hue t
// (hue + 120, hue, hue - 120, wrapped into [0, 360)) giving
// p + (q - p) * t / 60 below 60, q below 180, p + (q - p) * (240 - t) / 60
// below 240, and p above; each channel value, limited to 0..1, times max,
// plus 1/2, truncated. The channel hues lie 120 degrees apart, so in every
// sextant of the hue exactly one channel is on a ramp, one on q and one on
// p (a hue on a multiple of 60 is at the start of its sextant, as each
// channel's t is at the start of its range):
//   sextant 0: red q (t 120..180), green rises (t = hue), blue p (t 240..300)
//   sextant 1: red falls (t 180..240), green q, blue p (t 300..360)
//   sextant 2: red p (t 240..300), green q, blue rises (t = hue - 120)
//   sextant 3: red p (t 300..360), green falls (t 180..240), blue q
//   sextant 4: red rises (t = hue - 240), green p, blue q (t 120..180)
//   sextant 5: red q (t 60..120), green p, blue falls (t 180..240)
// A channel rising in its sextant has t = the hue's place in the sextant
// (from its start); one falling has 240 - t = 60 - that place. So one ramp
// is worked out, not three, and from the same doubles as the plain model's:
// - The hue is wrapped in integers (the remainder of a whole number of
//   1/65536 degrees is what the double remainder is, exactly): 92 turns
//   (over 2^31) make it positive without changing the sextant (552 of
//   them, a multiple of 6), and in units of 2^18 (4 degrees; a sextant is
//   15 of them) the quotient is that of a number below 2^15.
// - q and p are exact in doubles: with l and s the limited 16.16 values,
//   L (1 + S), L + S - L S and 2L - q have the denominator 2^32 and
//   numerators below 2^34, and so has every intermediate value. So
//   q = L + S min(L, 1 - L) and p = L - S min(L, 1 - L) exactly, which is
//   (65536 l +- s min(l, 65536 - l)) / 2^32, in integers. Their channels
//   come from q * max + 1/2 (again exact: a numerator below 2^48 over
//   2^32), floor((numerator * max + 2^31) / 2^32). A grey (s = 0) needs no
//   case of its own: q = p = L and the ramp below is p + 0.
// - The ramp is p + (q - p) * (x / 65536) / 60 with x the place or 60 less
//   the place, operation for operation as the plain model does it with t
//   or 240 - t (equal to x / 65536, exact), on q - p = 2 s min(..) / 2^32,
//   exact too; it is worked out scaled by 2^48 (for 16 bits by 2^15, which
//   makes the product with max part of the scale), and scaling by a power
//   of two commutes with rounding (no value comes near the ends of the
//   double range), so each operation rounds to the plain model's double,
//   scaled. Its channel is then rounded as there.
// - The plain model limits each channel value to 0..1; these are there
//   already. q and p lie in 0..1 as L and S do. The ramp lies between p and
//   q: with d = q - p, the product with x / 65536 <= 60 is at most
//   fl(60 d) = 60 d + e, |e| <= ulp(60 d) / 2 <= 32 ulp(d), so its quotient
//   by 60 is below d + ulp(d) / 2 and rounds to d at most, and
//   fl(p + at most d) is at most p + d = q, which is a double.
// - q and p go to the channels by shifts by the sextant, then the ramp is
//   stored over its channel: no branch, and the ramp, the value that comes
//   last, goes straight to its place.

// Which of the three values each channel takes in each sextant: 0 q, 1 p,
// 2 the ramp, for red, green and blue.
constexpr int kRole[6][3] = {{0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {0, 1, 2}};

// The channel on the ramp in each sextant (0 red, 1 green, 2 blue).
constexpr std::uint8_t kRampChannel[6] = {1, 0, 2, 1, 0, 2};

// For one channel, the shift that brings its value down from q (bit 0) and
// p (bit 16) packed in one word, 0 or 16, in byte k for sextant k (the
// ramp's channel takes p for the moment).
constexpr std::uint64_t packedShifts(int channel) {
    std::uint64_t shifts = 0;
    for (int k = 0; k < 6; ++k) {
        shifts |= std::uint64_t{kRole[k][channel] == 0 ? 0u : 16u} << (8 * k);
    }
    return shifts;
}

template <unsigned kMax, class P>
[[gnu::always_inline]] inline void fromHls(const PF_HLS_Pixel hls, P& rgb) {
    // The sextant and the hue's place in it.
    const auto shifted = static_cast<std::uint64_t>(std::int64_t{hls[0]} + 92LL * kFullTurn);
    const auto quarters = static_cast<std::uint32_t>(shifted >> 18);
    const std::uint32_t sixths = quarters / 15;  // sextants since 92 turns back
    const auto place = static_cast<std::int32_t>(shifted - std::uint64_t{sixths} * kSextant);
    const std::uint32_t sextant = sixths % 6;
    const std::int32_t x = (sixths & 1) != 0 ? kSextant - place : place;  // falls in odd ones

    // q and p, in units of 2^-32.
    const auto limit = [](PF_Fixed v) -> std::int64_t {
        return v < 0 ? 0 : (v > 65536 ? 65536 : v);
    };
    const std::int64_t l = limit(hls[1]);
    const std::int64_t s = limit(hls[2]);
    const std::int64_t spread = s * (l < 65536 - l ? l : 65536 - l);  // S min(L, 1 - L)
    const std::int64_t top = l * 65536 + spread;                      // q
    const std::int64_t bottom = l * 65536 - spread;                   // p

    // The ramp, scaled by 2^48 (by 2^15 for 16 bits).
    constexpr double kUnit = kMax == PF_MAX_CHAN16 ? 1.0 / 8589934592.0 : 1.0;  // 2^-33 or 1
    const double span = static_cast<double>(2 * spread) * kUnit;                // q - p
    const double product = span * static_cast<double>(x);
    const double ramp = static_cast<double>(bottom * 65536) * kUnit + product / 60.0;

    constexpr std::int64_t m = kMax;
    const std::int64_t topChannel = (top * m + (std::int64_t{1} << 31)) >> 32;
    const std::int64_t bottomChannel = (bottom * m + (std::int64_t{1} << 31)) >> 32;
    std::int32_t rampChannel;
    if constexpr (kMax == PF_MAX_CHAN16) {
        rampChannel = static_cast<std::int32_t>(ramp + 0.5);  // already ramp * 32768
    } else {
        constexpr double kScaledMax = kMax / 281474976710656.0;  // max / 2^48, exact
        rampChannel = static_cast<std::int32_t>(ramp * kScaledMax + 0.5);
    }

    using Channel = decltype(rgb.red);
    static_assert(offsetof(P, green) == offsetof(P, red) + sizeof(Channel) &&
                      offsetof(P, blue) == offsetof(P, green) + sizeof(Channel),
                  "red, green and blue follow each other");
    const auto values = static_cast<std::uint64_t>(topChannel | bottomChannel << 16);
    const unsigned step = 8 * sextant;
    constexpr std::uint64_t kRed = packedShifts(0), kGreen = packedShifts(1);
    constexpr std::uint64_t kBlue = packedShifts(2);
    rgb.red = static_cast<Channel>(values >> ((kRed >> step) & 63));
    rgb.green = static_cast<Channel>(values >> ((kGreen >> step) & 63));
    rgb.blue = static_cast<Channel>(values >> ((kBlue >> step) & 63));
    const auto rampValue = static_cast<Channel>(rampChannel);
    std::memcpy(reinterpret_cast<unsigned char*>(&rgb) + offsetof(P, red) +
                    sizeof(Channel) * kRampChannel[sextant],
                &rampValue, sizeof rampValue);
}

}  // namespace detail

// Hue in [0, 360), rounded to the nearest 1/65536; a grey has hue 0 and
// saturation 0. Alpha is ignored.
[[gnu::always_inline]] inline void rgbToHls(const PF_Pixel& rgb, PF_HLS_Pixel hls) {
    detail::toHls<PF_MAX_CHAN8>(rgb, hls);
}
[[gnu::always_inline]] inline void rgbToHls(const PF_Pixel16& rgb, PF_HLS_Pixel hls) {
    detail::toHls<PF_MAX_CHAN16>(rgb, hls);
}

// Writes red, green and blue (rounded to nearest) and leaves alpha alone.
// Any hue is accepted and wrapped into [0, 360), negative ones included;
// lightness and saturation outside 0..1 are clamped.
[[gnu::always_inline]] inline void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel& rgb) {
    detail::fromHls<PF_MAX_CHAN8>(hls, rgb);
}
[[gnu::always_inline]] inline void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel16& rgb) {
    detail::fromHls<PF_MAX_CHAN16>(hls, rgb);
}

}  // namespace hls_conversion
