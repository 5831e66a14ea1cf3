// Bilinear sampling of a world at a 16.16 position, by the rule of our
// host's subpixel_sample and subpixel_sample16: whole-number positions are
// pixel centres, everything outside the world has zero alpha (so an edge
// fades out over one pixel), colours are interpolated weighted by alpha (so a
// transparent neighbour does not darken) and rounded to nearest, and a result
// with zero alpha is all zero. 16-bit channels run 0..32768; larger values
// count as 32768. Our host's sampling callbacks and the effect, which samples
// its input itself where a host offers no sampling, both use this header, so
// both give the same bytes.
//
// The rule in exact integers: the neighbour weights are products of the
// 16-bit fractions, wx = (65536 - fx, fx) and wy = (65536 - fy, fy), and add
// up to 2^32. With A = sum of weight * alpha over the neighbours inside the
// world, alpha = (A + 2^31) >> 32 and each colour is
// (sum of weight * alpha * colour + floor(A / 2)) / A, rounded down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostEffect.h"

namespace bilinear_sampling {

template <typename Pixel>
constexpr unsigned kMaxChannel = sizeof(Pixel) == sizeof(PF_Pixel16) ? PF_MAX_CHAN16 : PF_MAX_CHAN8;

// A channel as the rule reads it: 16-bit values beyond the maximum count as
// the maximum. 8-bit channels cannot exceed theirs.
template <typename Pixel>
inline std::uint32_t limited(std::uint32_t value) {
    if constexpr (kMaxChannel<Pixel> == PF_MAX_CHAN16) {
        return value > PF_MAX_CHAN16 ? PF_MAX_CHAN16 : value;
    } else {
        return value;
    }
}

// True when the world has pixel memory, a positive size and rows long enough
// for its width: the only worlds the sampler reads.
template <typename Pixel>
inline bool readable(const PF_EffectWorld& world) {
    return world.data != nullptr && world.width > 0 && world.height > 0 && world.rowbytes > 0 &&
           static_cast<std::size_t>(world.rowbytes) >=
               static_cast<std::size_t>(world.width) * sizeof(Pixel);
}

template <typename Pixel>
inline const Pixel* rowAt(const PF_EffectWorld& world, std::int64_t row) {
    return reinterpret_cast<const Pixel*>(reinterpret_cast<const char*>(world.data) +
                                          static_cast<std::ptrdiff_t>(row) * world.rowbytes);
}

// Any position: each neighbour is taken only when it lies inside the world
// and has a weight, and the colours are divided by the alpha sum.
template <typename Pixel>
Pixel sampleAnywhere(const PF_EffectWorld& src, std::int64_t left, std::int64_t top,
                     std::uint64_t fx, std::uint64_t fy) {
    Pixel out{};
    if (!readable<Pixel>(src)) return out;
    const std::uint64_t wx[2] = {65536 - fx, fx};
    const std::uint64_t wy[2] = {65536 - fy, fy};
    std::uint64_t alphaSum = 0, redSum = 0, greenSum = 0, blueSum = 0;
    for (int j = 0; j < 2; ++j) {
        const std::int64_t row = top + j;
        if (wy[j] == 0 || row < 0 || row >= src.height) continue;
        const Pixel* line = rowAt<Pixel>(src, row);
        for (int i = 0; i < 2; ++i) {
            const std::int64_t column = left + i;
            if (wx[i] == 0 || column < 0 || column >= src.width) continue;
            const Pixel& p = line[column];
            const std::uint64_t weightedAlpha = wx[i] * wy[j] * limited<Pixel>(p.alpha);
            alphaSum += weightedAlpha;
            redSum += weightedAlpha * limited<Pixel>(p.red);
            greenSum += weightedAlpha * limited<Pixel>(p.green);
            blueSum += weightedAlpha * limited<Pixel>(p.blue);
        }
    }
    const std::uint64_t alpha = (alphaSum + (std::uint64_t{1} << 31)) >> 32;
    if (alpha == 0) return out;
    using Channel = decltype(out.alpha);
    const auto colour = [alphaSum](std::uint64_t weighted) {
        return static_cast<Channel>((weighted + alphaSum / 2) / alphaSum);
    };
    out.alpha = static_cast<Channel>(alpha);
    out.red = colour(redSum);
    out.green = colour(greenSum);
    out.blue = colour(blueSum);
    return out;
}

// Sum of weight * channel over the four neighbours, c00 and c01 on the upper
// row, as 2^32 times the interpolated value: 65536 * c0 + fx * (c1 - c0)
// along each row, then the same between the rows.
inline std::uint32_t interpolate(std::uint32_t c00, std::uint32_t c01, std::uint32_t c10,
                                 std::uint32_t c11, std::int64_t fx, std::int64_t fy) {
    const std::int64_t upper = (std::int64_t{c00} << 16) + fx * (std::int64_t{c01} - c00);
    const std::int64_t lower = (std::int64_t{c10} << 16) + fx * (std::int64_t{c11} - c10);
    const std::int64_t both = (upper << 16) + fy * (lower - upper);
    return static_cast<std::uint32_t>((both + (std::int64_t{1} << 31)) >> 32);
}

// The same within one row (fy = 0): 2^16 times the value, in 32 bits (at
// most 65536 * 32768 = 2^31).
inline std::uint32_t interpolateRow(std::uint32_t c0, std::uint32_t c1, std::uint32_t fx) {
    return ((65536 - fx) * c0 + fx * c1 + 32768) >> 16;
}

// Writes the bilinear sample of src at (x, y) to out.
//
// Positions whose neighbours with a weight all lie inside the world, and
// whose four neighbours share one alpha a, take a short path. There the
// alpha sum is a * 2^32, so the alpha comes out as a, and for a > 0 every
// colour is (a * S + a * 2^31) / (a * 2^32) = (S + 2^31) >> 32, with S the
// sum of weight * colour: a cancels from the division, which is therefore
// exact as a shift. A neighbour without weight (a zero fraction) is read as
// its partner, which adds nothing to any sum. Every other position takes the
// rule as written.
template <typename Pixel>
inline void sample(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, Pixel& out) {
    // Floor and fraction of each position without shifting a negative
    // number: the unsigned shift gives the floor plus 65536 below zero.
    const std::uint32_t fx = static_cast<std::uint32_t>(x) & 0xFFFFu;
    const std::uint32_t fy = static_cast<std::uint32_t>(y) & 0xFFFFu;
    const std::int32_t left =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(x) >> 16) - (x < 0 ? 65536 : 0);
    const std::int32_t top =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(y) >> 16) - (y < 0 ? 65536 : 0);
    const std::int32_t dx = fx != 0 ? 1 : 0;
    const std::int32_t dy = fy != 0 ? 1 : 0;
    if (readable<Pixel>(src) && left >= 0 && top >= 0 && left + dx < src.width &&
        top + dy < src.height) {
        const Pixel* upper = rowAt<Pixel>(src, top) + left;
        const Pixel* lower = rowAt<Pixel>(src, top + dy) + left;
        const Pixel p00 = upper[0], p01 = upper[dx], p10 = lower[0], p11 = lower[dx];
        const std::uint32_t alpha = limited<Pixel>(p00.alpha);
        if (alpha == limited<Pixel>(p01.alpha) && alpha == limited<Pixel>(p10.alpha) &&
            alpha == limited<Pixel>(p11.alpha)) {
            using Channel = decltype(out.alpha);
            if (alpha == 0) {
                out = Pixel{};
            } else if (dy == 0) {
                out.alpha = static_cast<Channel>(alpha);
                out.red = static_cast<Channel>(
                    interpolateRow(limited<Pixel>(p00.red), limited<Pixel>(p01.red), fx));
                out.green = static_cast<Channel>(
                    interpolateRow(limited<Pixel>(p00.green), limited<Pixel>(p01.green), fx));
                out.blue = static_cast<Channel>(
                    interpolateRow(limited<Pixel>(p00.blue), limited<Pixel>(p01.blue), fx));
            } else {
                const auto channel = [fx, fy](std::uint32_t c00, std::uint32_t c01,
                                              std::uint32_t c10, std::uint32_t c11) {
                    return static_cast<Channel>(
                        interpolate(limited<Pixel>(c00), limited<Pixel>(c01), limited<Pixel>(c10),
                                    limited<Pixel>(c11), fx, fy));
                };
                out.alpha = static_cast<Channel>(alpha);
                out.red = channel(p00.red, p01.red, p10.red, p11.red);
                out.green = channel(p00.green, p01.green, p10.green, p11.green);
                out.blue = channel(p00.blue, p01.blue, p10.blue, p11.blue);
            }
            return;
        }
    }
    out = sampleAnywhere<Pixel>(src, left, top, fx, fy);
}

}  // namespace bilinear_sampling
