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
//
// Float worlds (PF_PixelFloat) follow the same rule in doubles, their
// channels as they are (nothing is limited: values beyond 0..1 are colours);
// see the float `sample` below.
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

// True when the rows, `rowbytes` apart, are long enough for the width. The
// rows of a bottom-up picture run backwards in memory from its top row at
// `data`: a negative rowbytes, as Premiere Pro hands some frames.
template <typename Pixel>
inline bool rowsFit(const PF_EffectWorld& world) {
    const std::int64_t stride = world.rowbytes;
    return (stride < 0 ? -stride : stride) >=
           std::int64_t{world.width} * std::int64_t{sizeof(Pixel)};
}

// True when the world has pixel memory, a positive size and rows long enough
// for its width: the only worlds the sampler reads.
template <typename Pixel>
inline bool readable(const PF_EffectWorld& world) {
    return world.data != nullptr && world.width > 0 && world.height > 0 && rowsFit<Pixel>(world);
}

template <typename Pixel>
inline const Pixel* rowAt(const PF_EffectWorld& world, std::int64_t row) {
    return reinterpret_cast<const Pixel*>(reinterpret_cast<const char*>(world.data) +
                                          static_cast<std::ptrdiff_t>(row) * world.rowbytes);
}

// Any position, by the rule as written: each neighbour is taken only when it
// lies inside the world and has a weight, and the colours are divided by the
// alpha sum. Kept out of line, so that the short path stays small.
template <typename Pixel>
[[gnu::noinline]] Pixel sampleAnywhere(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y) {
    Pixel out{};
    if (!readable<Pixel>(src)) return out;
    // Floor and fraction of each position, without shifting a negative
    // number.
    const std::uint64_t fx = static_cast<std::uint32_t>(x) & 0xFFFFu;
    const std::uint64_t fy = static_cast<std::uint32_t>(y) & 0xFFFFu;
    const std::int64_t left = (std::int64_t{x} - static_cast<std::int64_t>(fx)) / 65536;
    const std::int64_t top = (std::int64_t{y} - static_cast<std::int64_t>(fy)) / 65536;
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
// row, as 2^32 times the interpolated value, rounded down to a whole
// channel value after adding 2^31: along each row 65536 * c0 + fx * (c1 -
// c0), which lies in 0..2^31 and is worked out modulo 2^32, then the same
// between the rows in 64 bits.
inline std::uint32_t interpolate(std::uint32_t c00, std::uint32_t c01, std::uint32_t c10,
                                 std::uint32_t c11, std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t upper = (c00 << 16) + fx * (c01 - c00);
    const std::uint32_t lower = (c10 << 16) + fx * (c11 - c10);
    const std::int64_t both =
        (std::int64_t{upper} << 16) + std::int64_t{fy} * (std::int64_t{lower} - upper);
    return static_cast<std::uint32_t>((both + (std::int64_t{1} << 31)) >> 32);
}

// The same within one row (fy = 0), where the sum is 2^16 times the value.
inline std::uint32_t interpolateRow(std::uint32_t c0, std::uint32_t c1, std::uint32_t fx) {
    return ((c0 << 16) + fx * (c1 - c0) + 32768) >> 16;
}

// The colours of four neighbours that share one alpha, above zero, channel
// by channel: upper[0] and upper[1] on the upper row, lower[0] and lower[1]
// below them, fx and fy the fractions.
struct ChannelByChannel {
    template <typename Pixel>
    [[gnu::always_inline]] Pixel operator()(const Pixel* upper, const Pixel* lower,
                                            std::uint32_t fx, std::uint32_t fy) const {
        const Pixel &p00 = upper[0], &p01 = upper[1], &p10 = lower[0], &p11 = lower[1];
        using Channel = decltype(p00.alpha);
        Pixel out;
        out.alpha = static_cast<Channel>(limited<Pixel>(p00.alpha));
        if (fy == 0) {
            out.red = static_cast<Channel>(
                interpolateRow(limited<Pixel>(p00.red), limited<Pixel>(p01.red), fx));
            out.green = static_cast<Channel>(
                interpolateRow(limited<Pixel>(p00.green), limited<Pixel>(p01.green), fx));
            out.blue = static_cast<Channel>(
                interpolateRow(limited<Pixel>(p00.blue), limited<Pixel>(p01.blue), fx));
        } else {
            const auto channel = [fx, fy](std::uint32_t c00, std::uint32_t c01, std::uint32_t c10,
                                          std::uint32_t c11) {
                return static_cast<Channel>(interpolate(limited<Pixel>(c00), limited<Pixel>(c01),
                                                        limited<Pixel>(c10), limited<Pixel>(c11),
                                                        fx, fy));
            };
            out.red = channel(p00.red, p01.red, p10.red, p11.red);
            out.green = channel(p00.green, p01.green, p10.green, p11.green);
            out.blue = channel(p00.blue, p01.blue, p10.blue, p11.blue);
        }
        return out;
    }
};

// The short paths: positions whose weighted neighbours lie inside the world
// and share one alpha a. There the alpha sum is a * 2^32, so the alpha comes
// out as a, and for a > 0 every colour is (a * S + a * 2^31) / (a * 2^32) =
// (S + 2^31) >> 32, with S the sum of weight * colour: a cancels from the
// division, which is therefore exact as a shift. A neighbour of weight 0
// takes no part in the rule, so a whole-number row (fy = 0) reads one row
// and may be the last one, and a whole-number position is its pixel, its
// channels as the rule reads them. `colours` works out the interpolated
// colours (alpha included, which the same sum gives as a); within one row
// it is handed that row as both rows. Returns false, writing nothing, for
// every other position: outside the world, with a weighted neighbour beyond
// its last column or row, or with weighted neighbours of different alphas.
template <typename Pixel, typename Interpolation = ChannelByChannel>
[[gnu::always_inline]] inline bool sampleInside(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y,
                                                Pixel& out, Interpolation colours = {}) {
    if ((x | y) < 0 || src.data == nullptr || !rowsFit<Pixel>(src)) {
        return false;
    }
    const auto ux = static_cast<std::uint32_t>(x);
    const auto uy = static_cast<std::uint32_t>(y);
    const std::int32_t left = static_cast<std::int32_t>(ux >> 16);
    const std::int32_t top = static_cast<std::int32_t>(uy >> 16);
    const std::uint32_t fx = ux & 0xFFFFu;
    const std::uint32_t fy = uy & 0xFFFFu;
    // The last weighted column and row, which must lie inside the world.
    if (left + (fx != 0 || fy != 0 ? 1 : 0) >= src.width || top + (fy != 0 ? 1 : 0) >= src.height) {
        return false;
    }
    const Pixel* upper =
        reinterpret_cast<const Pixel*>(reinterpret_cast<const char*>(src.data) +
                                       static_cast<std::ptrdiff_t>(top) * src.rowbytes) +
        left;
    const std::uint32_t alpha = limited<Pixel>(upper[0].alpha);
    if (fy == 0) {
        if (fx == 0) {
            using Channel = decltype(out.alpha);
            out = alpha == 0 ? Pixel{}
                             : Pixel{static_cast<Channel>(alpha),
                                     static_cast<Channel>(limited<Pixel>(upper[0].red)),
                                     static_cast<Channel>(limited<Pixel>(upper[0].green)),
                                     static_cast<Channel>(limited<Pixel>(upper[0].blue))};
            return true;
        }
        if (alpha != limited<Pixel>(upper[1].alpha)) return false;
        out = alpha == 0 ? Pixel{} : colours(upper, upper, fx, 0);
        return true;
    }
    const Pixel* lower =
        reinterpret_cast<const Pixel*>(reinterpret_cast<const char*>(upper) + src.rowbytes);
    if (alpha != limited<Pixel>(upper[1].alpha) || alpha != limited<Pixel>(lower[0].alpha) ||
        alpha != limited<Pixel>(lower[1].alpha)) {
        return false;
    }
    out = alpha == 0 ? Pixel{} : colours(upper, lower, fx, fy);
    return true;
}

// Writes the bilinear sample of src at (x, y) to out; `colours` as for
// sampleInside.
template <typename Pixel, typename Interpolation = ChannelByChannel>
[[gnu::always_inline]] inline void sample(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y,
                                          Pixel& out, Interpolation colours = {}) {
    if (!sampleInside(src, x, y, out, colours)) out = sampleAnywhere<Pixel>(src, x, y);
}

// The float rule. The weights w = wx * wy / 2^32 are exact in doubles and add
// up to 1. Where every weighted neighbour lies inside the world and all share
// one alpha a, the alpha cancels, as in the integer short path: the result is
// a with the colours sum of w * colour, so a whole-number position gives its
// pixel exactly and an even area keeps its value, whatever it is. Otherwise,
// with A the sum of w * alpha over the weighted neighbours inside the world,
// the result is A with the colours (sum of w * alpha * colour) / A. A result
// with zero alpha is all zero. Sums run upper left, upper right, lower left,
// lower right; each channel is rounded to float once, at the end.
inline void sample(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_PixelFloat& out) {
    out = PF_PixelFloat{};
    if (!readable<PF_PixelFloat>(src)) return;
    const std::uint32_t fx = static_cast<std::uint32_t>(x) & 0xFFFFu;
    const std::uint32_t fy = static_cast<std::uint32_t>(y) & 0xFFFFu;
    const std::int64_t left = (std::int64_t{x} - fx) / 65536;
    const std::int64_t top = (std::int64_t{y} - fy) / 65536;
    const double wx[2] = {(65536 - fx) / 65536.0, fx / 65536.0};
    const double wy[2] = {(65536 - fy) / 65536.0, fy / 65536.0};
    struct Neighbour {
        const PF_PixelFloat* pixel;
        double weight;
    };
    Neighbour taken[4];
    int count = 0;
    bool allInside = true;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const double weight = wx[i] * wy[j];
            if (weight == 0.0) continue;
            const std::int64_t column = left + i, row = top + j;
            if (column < 0 || row < 0 || column >= src.width || row >= src.height) {
                allInside = false;
                continue;
            }
            taken[count++] = {rowAt<PF_PixelFloat>(src, row) + column, weight};
        }
    }
    if (count == 0) return;
    bool sharedAlpha = allInside;
    for (int k = 1; k < count; ++k) {
        sharedAlpha = sharedAlpha && taken[k].pixel->alpha == taken[0].pixel->alpha;
    }
    double alpha = 0.0, red = 0.0, green = 0.0, blue = 0.0;
    if (sharedAlpha) {
        if (taken[0].pixel->alpha == 0.0f) return;
        for (int k = 0; k < count; ++k) {
            red += taken[k].weight * taken[k].pixel->red;
            green += taken[k].weight * taken[k].pixel->green;
            blue += taken[k].weight * taken[k].pixel->blue;
        }
        out = {taken[0].pixel->alpha, static_cast<float>(red), static_cast<float>(green),
               static_cast<float>(blue)};
        return;
    }
    for (int k = 0; k < count; ++k) {
        const double weightedAlpha = taken[k].weight * taken[k].pixel->alpha;
        alpha += weightedAlpha;
        red += weightedAlpha * taken[k].pixel->red;
        green += weightedAlpha * taken[k].pixel->green;
        blue += weightedAlpha * taken[k].pixel->blue;
    }
    if (alpha == 0.0) return;
    out = {static_cast<float>(alpha), static_cast<float>(red / alpha),
           static_cast<float>(green / alpha), static_cast<float>(blue / alpha)};
}

}  // namespace bilinear_sampling
