// Arithmetic shared by the render's per-column tables and the per-pixel
// functions: the conversions to 16.16 fixed point and the overlay grid's
// weight along one axis. Inline, since the pixel functions call it for every
// pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "HostEffect.h"

// A value already scaled to 16.16, rounded half away from zero. Positions
// beyond the 32-bit range saturate (they lie far outside any layer and sample
// transparent); NaN becomes the most distant position, equally outside.
inline PF_Fixed roundToFixed(double scaled) {
    constexpr double kMin = std::numeric_limits<PF_Fixed>::min();
    constexpr double kMax = std::numeric_limits<PF_Fixed>::max();
    if (std::isnan(scaled)) return std::numeric_limits<PF_Fixed>::min();
    const double rounded = scaled + (scaled < 0.0 ? -0.5 : 0.5);
    if (rounded <= kMin) return std::numeric_limits<PF_Fixed>::min();
    if (rounded >= kMax) return std::numeric_limits<PF_Fixed>::max();
    return static_cast<PF_Fixed>(rounded);
}

// Converts a position to 16.16 fixed point, rounding half away from zero.
inline PF_Fixed toFixed(float value) { return roundToFixed(value * 65536.0f); }

// toFixed with its tests as a minimum, a maximum and a selection, which a
// compiler can work in vector lanes: the limits of the 32-bit range pass a
// NaN through, which selects the most distant position as in roundToFixed.
inline PF_Fixed toFixedWithoutBranches(float value) {
    constexpr double kMin = std::numeric_limits<PF_Fixed>::min();
    constexpr double kMax = std::numeric_limits<PF_Fixed>::max();
    const double scaled = value * 65536.0f;
    const double rounded = scaled + (scaled < 0.0 ? -0.5 : 0.5);
    const double below = rounded < kMax ? rounded : kMax;
    const double limited = below > kMin ? below : kMin;
    return rounded != rounded ? std::numeric_limits<PF_Fixed>::min()
                              : static_cast<PF_Fixed>(limited);
}

// toFixed(static_cast<float>(a) + static_cast<float>(b)) for whole numbers a
// and b, in integers. Where the float sum is exact (below 2^24) both give
// the sum times 65536, saturated from 32768 pixels on either side; where it
// is not, the sum lies far beyond that and both saturate alike.
inline PF_Fixed wholeToFixed(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    if (sum >= 32768) return std::numeric_limits<PF_Fixed>::max();
    if (sum <= -32768) return std::numeric_limits<PF_Fixed>::min();
    return static_cast<PF_Fixed>(sum * 65536);
}

// The overlay grid's spacing in pixels, with the constant that tests whole
// numbers for divisibility by it in one multiplication: for n below 2^32,
// n % spacing == 0 exactly when n * divisor <= divisor - 1 in 64-bit
// arithmetic, with divisor = 2^64 / spacing + 1 (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019; 0 for a spacing of 1,
// which divides everything). A plain record, made by gridSpacing().
struct GridSpacing {
    std::uint16_t spacing;  // 0: no grid
    std::uint64_t divisor;

    bool divides(std::uint32_t n) const { return std::uint64_t{n} * divisor <= divisor - 1; }
};

inline GridSpacing gridSpacing(std::uint16_t pixels) {
    return {pixels, pixels == 0 ? 0 : std::numeric_limits<std::uint64_t>::max() / pixels + 1};
}

// Grid weight along one axis at distance `dist` (not negative) from the
// centre: a tent two pixels wide on every multiple of the spacing.
// Distances are taken modulo 65536, as a 16-bit pixel count. Below 2^32 the
// floor is the integer truncation and the wrap a mask, both exact; the
// fraction dist - floor(dist) is exact too.
inline float gridAxisWeight(float dist, const GridSpacing& grid) {
    if (grid.spacing == 0 || !std::isfinite(dist)) return 0.0f;
    if (dist < 4294967296.0f) {
        const auto whole = static_cast<std::uint32_t>(dist);
        const float fraction = dist - static_cast<float>(whole);
        if (grid.divides(whole & 0xFFFFu)) return 1.0f - fraction;
        // The ceiling is whole + 1 unless dist is whole itself.
        if (fraction != 0.0f && grid.divides((whole + 1u) & 0xFFFFu)) return fraction;
        return 0.0f;
    }
    // From 2^32 on every float is whole: the top of a tent or nothing.
    return grid.divides(static_cast<std::uint32_t>(std::fmod(dist, 65536.0f))) ? 1.0f : 0.0f;
}

// How the stretch colour map recolours a pixel at a stretch measure (its
// sample's displacement over the wider side's width): the saturation scale
// and the hue turn in degrees, in double precision, and the brightness
// factor. The exponentials stay in double precision: a 16.16 saturation one
// step off would come back from the host's conversion a code value off,
// which the brightness then spreads over several. A turn of less than a full
// circle is its own remainder.
struct ColourShift {
    double saturationScale;
    double turn;
    float brightness;
};

// The hue turn of a stretch measure, in degrees.
inline double colourTurn(float measure, float hue) {
    const double turn = static_cast<double>(measure * hue);
    return std::fabs(turn) < 360.0 ? turn : std::fmod(turn, 360.0);
}

inline ColourShift colourShift(float measure, float hue, float saturation, float lightness) {
    return {std::exp(static_cast<double>(measure * saturation)), colourTurn(measure, hue),
            static_cast<float>(std::exp(static_cast<double>(measure * lightness)))};
}

// The colour map's 16.16 saturation: the host's `saturation` times the
// shift's scale, at most 1.
inline PF_Fixed scaledSaturation(PF_Fixed saturation, double scale) {
    double scaled = saturation / 65536.0 * scale;
    if (!(scaled < 1.0)) scaled = 1.0;
    return roundToFixed(scaled * 65536.0);
}

// The row path works its exponentials out in vector lanes (exponentials in
// RowSampling.h), to a relative error below 2^-48 where the argument lies
// within +-80, and the library's exp is within 2^-52 of e^x. The two
// functions below take such an approximation `near` of std::exp(argument)
// and give what std::exp(argument) itself gives, through the library's exp
// wherever the two could round apart: an argument beyond +-80, or a value
// within 2^-40 (relative) of a rounding edge, far more than the two can
// differ by.
constexpr double kExponentialMargin = 1.0 / 1099511627776.0;  // 2^-40
constexpr double kExponentialReach = 80.0;

// scaledSaturation(saturation, std::exp(argument)). With |near / e^x - 1|
// below 2^-47, the scaled value moves by less than 2^-31 where it is below
// 65536: one 2^-28 or more from a half of a whole number rounds as the
// library's does, and one that ends on either side of 1 before the limit is
// within 2^-31 of 65536 and rounds to it, as the limit gives.
inline PF_Fixed scaledSaturationOf(PF_Fixed saturation, double near, double argument) {
    if (std::fabs(argument) <= kExponentialReach) {
        const double fixed = saturation / 65536.0 * near * 65536.0;
        if (std::fabs(fixed - std::floor(fixed) - 0.5) >= 1.0 / 268435456.0) {
            return scaledSaturation(saturation, near);
        }
    }
    return scaledSaturation(saturation, std::exp(argument));
}

// static_cast<float>(std::exp(argument)): the float nearest `near` unless
// `near` lies within 2^-40 of it of the midpoint towards the float's
// neighbour, where only the library's value tells which float is nearer.
// The neighbour of a positive float is the one whose bits are one more or
// one less.
inline float brightnessOf(double near, double argument) {
    if (std::fabs(argument) <= kExponentialReach && near > 0.0) {
        const auto nearest = static_cast<float>(near);
        const double gap = near - static_cast<double>(nearest);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &nearest, sizeof bits);
        bits = gap < 0.0 ? bits - 1u : bits + 1u;
        float neighbour = 0.0f;
        std::memcpy(&neighbour, &bits, sizeof neighbour);
        const double halfStep = std::fabs(static_cast<double>(neighbour) - nearest) / 2.0;
        if (halfStep - std::fabs(gap) >= near * kExponentialMargin) return nearest;
    }
    return static_cast<float>(std::exp(argument));
}
