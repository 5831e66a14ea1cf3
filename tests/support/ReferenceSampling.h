// The host's sampling rule written out plainly, neighbour by neighbour, in
// 64-bit premultiplied sums with one division per colour: the reference that
// the fast sampler (BilinearSampling.h) must match bit for bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "HostEffect.h"

namespace reference {

// A 16.16 value split into its floor and its fraction (0..65535), without
// shifting a negative number.
struct FixedParts {
    std::int64_t whole;
    std::uint64_t fraction;
};

inline FixedParts splitFixed(PF_Fixed value) {
    const std::uint32_t fraction = static_cast<std::uint32_t>(value) & 0xFFFFu;
    return {(static_cast<std::int64_t>(value) - fraction) / 65536, fraction};
}

// Sums of weight * alpha and weight * alpha * channel over the four
// neighbours; the weights add up to 2^32, so every sum stays below 2^62.
struct Sums {
    std::uint64_t alpha = 0, red = 0, green = 0, blue = 0;
};

template <class P>
void addNeighbour(const PF_EffectWorld& src, std::int64_t x, std::int64_t y, std::uint64_t weight,
                  unsigned maxChannel, Sums& sums) {
    if (weight == 0 || x < 0 || y < 0 || x >= src.width || y >= src.height) return;
    const P& p =
        reinterpret_cast<const P*>(reinterpret_cast<const char*>(src.data) + y * src.rowbytes)[x];
    const auto limit = [maxChannel](unsigned v) -> std::uint64_t {
        return v > maxChannel ? maxChannel : v;
    };
    const std::uint64_t weightedAlpha = weight * limit(p.alpha);
    sums.alpha += weightedAlpha;
    sums.red += weightedAlpha * limit(p.red);
    sums.green += weightedAlpha * limit(p.green);
    sums.blue += weightedAlpha * limit(p.blue);
}

// The sample of a world of P's depth; a world without pixels gives zero.
template <class P>
P sampleWorld(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y) {
    constexpr unsigned maxChannel = sizeof(P) == sizeof(PF_Pixel16) ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    P out{};
    if (src.data == nullptr || src.width <= 0 || src.height <= 0 || src.rowbytes <= 0 ||
        static_cast<std::size_t>(src.rowbytes) < static_cast<std::size_t>(src.width) * sizeof(P)) {
        return out;
    }
    const FixedParts fx = splitFixed(x);
    const FixedParts fy = splitFixed(y);
    const std::uint64_t wx[2] = {65536 - fx.fraction, fx.fraction};
    const std::uint64_t wy[2] = {65536 - fy.fraction, fy.fraction};
    Sums sums;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            addNeighbour<P>(src, fx.whole + i, fy.whole + j, wx[i] * wy[j], maxChannel, sums);
        }
    }
    const std::uint64_t alpha = (sums.alpha + (std::uint64_t{1} << 31)) >> 32;
    if (alpha == 0) return out;
    // Colour = premultiplied sum / alpha sum, rounded to nearest.
    const auto colour = [&sums](std::uint64_t weighted) {
        return (weighted + sums.alpha / 2) / sums.alpha;
    };
    using Channel = decltype(out.alpha);
    out.alpha = static_cast<Channel>(alpha);
    out.red = static_cast<Channel>(colour(sums.red));
    out.green = static_cast<Channel>(colour(sums.green));
    out.blue = static_cast<Channel>(colour(sums.blue));
    return out;
}

// The float rule written out as stated (BilinearSampling.h): every weight
// from the 16-bit fractions as an exact double, the neighbours inside the
// world with a weight gathered first; with all four weighted neighbours
// inside and one alpha among them the alpha cancels, otherwise colours are
// weighted by alpha and divided by the alpha sum; zero alpha gives zero.
inline PF_PixelFloat sampleWorldFloat(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y) {
    PF_PixelFloat out{};
    if (src.data == nullptr || src.width <= 0 || src.height <= 0 || src.rowbytes <= 0 ||
        static_cast<std::size_t>(src.rowbytes) <
            static_cast<std::size_t>(src.width) * sizeof(PF_PixelFloat)) {
        return out;
    }
    const FixedParts fx = splitFixed(x);
    const FixedParts fy = splitFixed(y);
    const double wx[2] = {double(65536 - fx.fraction) / 65536.0, double(fx.fraction) / 65536.0};
    const double wy[2] = {double(65536 - fy.fraction) / 65536.0, double(fy.fraction) / 65536.0};
    std::vector<std::pair<PF_PixelFloat, double>> inside;
    std::size_t weighted = 0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const double weight = wx[i] * wy[j];
            if (weight == 0.0) continue;
            ++weighted;
            const std::int64_t column = fx.whole + i, row = fy.whole + j;
            if (column < 0 || row < 0 || column >= src.width || row >= src.height) continue;
            const auto* line = reinterpret_cast<const PF_PixelFloat*>(
                reinterpret_cast<const char*>(src.data) + row * src.rowbytes);
            inside.push_back({line[column], weight});
        }
    }
    if (inside.empty()) return out;
    const float firstAlpha = inside.front().first.alpha;
    const bool oneAlpha = inside.size() == weighted &&
                          std::all_of(inside.begin(), inside.end(), [firstAlpha](const auto& n) {
                              return n.first.alpha == firstAlpha;
                          });
    double a = 0.0, r = 0.0, g = 0.0, b = 0.0;
    for (const auto& [p, weight] : inside) {
        const double w = oneAlpha ? weight : weight * p.alpha;
        a += w;
        r += w * p.red;
        g += w * p.green;
        b += w * p.blue;
    }
    if (oneAlpha) {
        if (firstAlpha == 0.0f) return out;
        return {firstAlpha, float(r), float(g), float(b)};
    }
    if (a == 0.0) return out;
    return {float(a), float(r / a), float(g / a), float(b / a)};
}

}  // namespace reference
