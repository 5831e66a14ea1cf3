// The per-pixel functions of the effect as they were before the column
// terms, kept as the reference for the whole-frame render tests. They take
// every value from the model's four per-column tables and work it out per
// pixel, and they sample and convert colours with the plain reference
// implementations of the host's rules (tests/support), not through the host,
// so that a frame rendered with them depends on none of the code it checks.
// Linked with the effect's render driver and stretch model in place of
// PixelFunctions.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "PixelFunctions.h"
#include "ReferenceColor.h"
#include "ReferenceSampling.h"

namespace {

// What differs between the depths; sampling and colour conversion by the
// plain reference rules.
template <typename Pixel>
constexpr bool kFloat = sizeof(Pixel) == sizeof(PF_PixelFloat);

template <typename Pixel>
struct PixelDepth {
    using Channel = decltype(Pixel::alpha);
    static constexpr int kMax = kFloat<Pixel>                         ? 1
                                : sizeof(Pixel) == sizeof(PF_Pixel16) ? PF_MAX_CHAN16
                                                                      : PF_MAX_CHAN8;

    static PF_Err sample(const StretchInfo& info, PF_Fixed x, PF_Fixed y, Pixel* out) {
        if constexpr (kFloat<Pixel>) {
            *out = reference::sampleWorldFloat(*info.sampleParams.src, x, y);
        } else {
            *out = reference::sampleWorld<Pixel>(*info.sampleParams.src, x, y);
        }
        return PF_Err_NONE;
    }
    static void toHls(const StretchInfo&, Pixel* pixel, PF_HLS_Pixel hls) {
        reference::rgbToHls(*pixel, hls);
    }
    static void fromHls(const StretchInfo&, PF_HLS_Pixel hls, Pixel* pixel) {
        reference::hlsToRgb(hls, *pixel);
    }
};

// Stores a channel result: truncated, limited to 0 and the channel maximum.
// NaN stores 0, so no value is undefined to convert. A float is limited to
// 0..1 widened to take in the channel's value before the aid, `before`.
template <typename Pixel>
typename PixelDepth<Pixel>::Channel toChannel(double value,
                                              typename PixelDepth<Pixel>::Channel before) {
    using Channel = typename PixelDepth<Pixel>::Channel;
    if constexpr (kFloat<Pixel>) {
        const double low = std::min(0.0, double(before)), high = std::max(1.0, double(before));
        const float v = static_cast<float>(value);
        if (!(v > low)) return static_cast<Channel>(low);
        return v < high ? v : static_cast<Channel>(high);
    } else {
        if (!(value > 0.0)) return 0;
        if (value >= PixelDepth<Pixel>::kMax) return static_cast<Channel>(PixelDepth<Pixel>::kMax);
        return static_cast<Channel>(value);
    }
}

// Recolours a stretched pixel by how far its sample was displaced: the hue
// turns, saturation and brightness change exponentially.
template <typename Pixel>
void applyColormap(const StretchInfo& info, float sx, A_long column, float sy, A_long row,
                   Pixel& pixel) {
    const float measure = (std::fabs(sx - (static_cast<float>(column) - info.leftExpansion)) +
                           std::fabs(2.0f * (sy - static_cast<float>(row)))) /
                          info.maxSideWidth;

    // A float colour above white is converted at its largest channel's scale.
    const Pixel sampled = pixel;
    double scale = 1.0;
    if constexpr (kFloat<Pixel>) {
        scale = std::max({1.0, double(pixel.red), double(pixel.green), double(pixel.blue)});
        pixel.red = static_cast<float>(pixel.red / scale);
        pixel.green = static_cast<float>(pixel.green / scale);
        pixel.blue = static_cast<float>(pixel.blue / scale);
    }
    PF_HLS_Pixel hls = {0, 0, 0};
    PixelDepth<Pixel>::toHls(info, &pixel, hls);

    const float turn = measure * info.hue;
    const double hue = hls[0] / 65536.0 + std::fmod(static_cast<double>(turn), 360.0);
    hls[0] = roundToFixed(hue * 65536.0);

    const float saturationExponent = measure * info.saturation;
    double saturation = hls[2] / 65536.0 * std::exp(static_cast<double>(saturationExponent));
    if (!(saturation < 1.0)) saturation = 1.0;
    hls[2] = roundToFixed(saturation * 65536.0);

    PixelDepth<Pixel>::fromHls(info, hls, &pixel);
    if constexpr (kFloat<Pixel>) {
        pixel.red = static_cast<float>(pixel.red * scale);
        pixel.green = static_cast<float>(pixel.green * scale);
        pixel.blue = static_cast<float>(pixel.blue * scale);
    }

    const float brightness =
        static_cast<float>(std::exp(static_cast<double>(measure * info.lightness)));
    pixel.red = toChannel<Pixel>(pixel.red * brightness, sampled.red);
    pixel.green = toChannel<Pixel>(pixel.green * brightness, sampled.green);
    pixel.blue = toChannel<Pixel>(pixel.blue * brightness, sampled.blue);
}

// Grid weight along one axis: a tent two pixels wide on every multiple of
// the spacing. Distances are taken modulo 65536, as a 16-bit pixel count.
float axisLineIntensity(float dist, uint16_t spacing) {
    if (spacing == 0 || !std::isfinite(dist)) return 0.0f;
    const float whole = std::floor(dist);
    const auto wrapped = [](float v) { return static_cast<uint32_t>(std::fmod(v, 65536.0f)); };
    if (wrapped(whole) % spacing == 0) return 1.0f - (dist - whole);
    if (wrapped(std::ceil(dist)) % spacing == 0) return dist - whole;
    return 0.0f;
}

// Grid weight of the input-frame point (x, y).
float lineIntensity(float x, float y, const StretchInfo& info) {
    return axisLineIntensity(std::fabs(x - info.centerX), info.gridSpacing) +
           axisLineIntensity(std::fabs(y - info.centerY), info.gridSpacing);
}

// Tints the protected area green and the stretched zones red by their local
// stretch, then draws the input frame's grid as the mapping deforms it.
template <typename Pixel>
void applyOverlay(const StretchInfo& info, float d, A_long column, float sx, float sy,
                  Pixel& pixel) {
    constexpr int kMax = PixelDepth<Pixel>::kMax;
    const Pixel sampled = pixel;
    if (d != 0.0f) {
        // Rounding in the tables can push k just below 0; the channel store
        // then gives 0, so a tint never inverts a channel.
        const float k = 1.0f - (d - info.sourceDistance[column]) / info.stretchFactor;
        pixel.green = toChannel<Pixel>(pixel.green * k, sampled.green);
        pixel.blue = toChannel<Pixel>(pixel.blue * k, sampled.blue);
    } else {
        const double step = 0.1 * kMax;
        pixel.green = toChannel<Pixel>(pixel.green + step, sampled.green);
        pixel.red = toChannel<Pixel>(pixel.red - step, sampled.red);
        pixel.blue = toChannel<Pixel>(pixel.blue - step, sampled.blue);
    }

    const float weight = lineIntensity(sx, sy, info);
    if (weight == 0.0f) return;
    const float gain = weight * (0.8f * kMax);
    pixel.red = toChannel<Pixel>(pixel.red + gain, sampled.red);
    pixel.green = toChannel<Pixel>(pixel.green + gain, sampled.green);
    pixel.blue = toChannel<Pixel>(pixel.blue + gain, sampled.blue);
}

template <typename Pixel>
PF_Err stretchPixel(void* refcon, A_long x, A_long y, Pixel* out) {
    const StretchInfo& info = *static_cast<const StretchInfo*>(refcon);
    const A_long column = x - info.areaOriginX;
    const A_long row = y - info.areaOriginY;

    const float d = info.outputDistance[column];
    const float sx = info.sourceX[column];
    const bool stretched = d != 0.0f;

    float sy = static_cast<float>(row);
    if (info.verticalMode != INTERP_NONE && stretched) {
        sy = sy + (info.centerY - sy) * info.verticalFactor[column];
    }

    const float px = sx + static_cast<float>(info.sourceOriginX);
    const float py = sy + static_cast<float>(info.sourceOriginY);
    const PF_Err err = PixelDepth<Pixel>::sample(info, toFixed(px), toFixed(py), out);

    // The aids run even when sampling failed; its error is still the result.
    if (info.colormapEnabled && stretched) applyColormap(info, sx, column, sy, row, *out);
    if (info.showOverlay) applyOverlay(info, d, column, sx, sy, *out);
    return err;
}

PF_Err referencePixel8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
    return stretchPixel(refcon, x, y, out);
}

PF_Err referencePixel16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/, PF_Pixel16* out) {
    return stretchPixel(refcon, x, y, out);
}

PF_Err referencePixelFloat(void* refcon, A_long x, A_long y, PF_PixelFloat* /*in*/,
                           PF_PixelFloat* out) {
    return stretchPixel(refcon, x, y, out);
}

}  // namespace

// One reference function for every setting: it asks the record per pixel.
PF_IteratePixel8Func stretchFunction8(const StretchInfo&) { return referencePixel8; }
PF_IteratePixel16Func stretchFunction16(const StretchInfo&) { return referencePixel16; }
PF_IteratePixelFloatFunc stretchFunctionFloat(const StretchInfo&) { return referencePixelFloat; }
// The reference samples pixel by pixel, never by rows.
PF_IteratePixel8Func stretchRows8(StretchInfo&) { return nullptr; }
PF_IteratePixel16Func stretchRows16(StretchInfo&) { return nullptr; }
