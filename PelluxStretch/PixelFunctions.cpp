// Per-pixel work of the render: map the output pixel to its source position,
// sample the input there (through the host, or alone where the host offers
// no sampling), then apply the stretch colour map and
// the stretching overlay where they are switched on. The 8-bit and 16-bit
// functions are one template; PixelDepth holds what differs.
#include <cmath>
#include <cstdint>
#include <limits>

#include "PixelFunctions.h"

namespace {

// A value already scaled to 16.16, rounded half away from zero. Positions
// beyond the 32-bit range saturate (they lie far outside any layer and sample
// transparent); NaN becomes the most distant position, equally outside.
PF_Fixed roundToFixed(double scaled) {
    constexpr double kMin = std::numeric_limits<PF_Fixed>::min();
    constexpr double kMax = std::numeric_limits<PF_Fixed>::max();
    if (std::isnan(scaled)) return std::numeric_limits<PF_Fixed>::min();
    const double rounded = scaled + (scaled < 0.0 ? -0.5 : 0.5);
    if (rounded <= kMin) return std::numeric_limits<PF_Fixed>::min();
    if (rounded >= kMax) return std::numeric_limits<PF_Fixed>::max();
    return static_cast<PF_Fixed>(rounded);
}

// Bilinear sampling of the input layer by the host's own rule, for hosts
// that offer effects no sampling callback (Premiere Pro): whole-number
// positions are pixel centres, everything outside the layer has zero alpha,
// and colours are weighted by alpha so that edges do not darken. Exact in
// 64-bit integers: the four weights add up to 2^32 and every sum stays below
// 2^62, so the result is the host's, bit for bit.
template <typename Pixel>
PF_Err sampleLayer(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, unsigned maxChannel,
                   Pixel* out) {
    constexpr bool deepSample = sizeof(Pixel) == sizeof(PF_Pixel16);
    if (src == nullptr || out == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (((src->world_flags & PF_WorldFlag_DEEP) != 0) != deepSample) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *out = Pixel{};
    if (src->data == nullptr || src->width <= 0 || src->height <= 0) return PF_Err_NONE;

    // Floor and fraction of each 16.16 position, without shifting a
    // negative number.
    const uint64_t fractionX = static_cast<uint32_t>(x) & 0xFFFFu;
    const uint64_t fractionY = static_cast<uint32_t>(y) & 0xFFFFu;
    const int64_t left = (static_cast<int64_t>(x) - static_cast<int64_t>(fractionX)) / 65536;
    const int64_t top = (static_cast<int64_t>(y) - static_cast<int64_t>(fractionY)) / 65536;
    const uint64_t weightX[2] = {65536 - fractionX, fractionX};
    const uint64_t weightY[2] = {65536 - fractionY, fractionY};

    const auto limit = [maxChannel](unsigned value) -> uint64_t {
        return value > maxChannel ? maxChannel : value;
    };
    uint64_t alphaSum = 0, redSum = 0, greenSum = 0, blueSum = 0;
    for (int j = 0; j < 2; ++j) {
        const int64_t row = top + j;
        if (row < 0 || row >= src->height) continue;
        const auto* line = reinterpret_cast<const Pixel*>(reinterpret_cast<const char*>(src->data) +
                                                          row * src->rowbytes);
        for (int i = 0; i < 2; ++i) {
            const int64_t column = left + i;
            const uint64_t weight = weightX[i] * weightY[j];
            if (weight == 0 || column < 0 || column >= src->width) continue;
            const Pixel& p = line[column];
            const uint64_t weightedAlpha = weight * limit(p.alpha);
            alphaSum += weightedAlpha;
            redSum += weightedAlpha * limit(p.red);
            greenSum += weightedAlpha * limit(p.green);
            blueSum += weightedAlpha * limit(p.blue);
        }
    }
    const uint64_t alpha = (alphaSum + (uint64_t{1} << 31)) >> 32;
    if (alpha == 0) return PF_Err_NONE;
    using Channel = decltype(out->alpha);
    const auto colour = [alphaSum](uint64_t weighted) {
        return static_cast<Channel>((weighted + alphaSum / 2) / alphaSum);
    };
    out->alpha = static_cast<Channel>(alpha);
    out->red = colour(redSum);
    out->green = colour(greenSum);
    out->blue = colour(blueSum);
    return PF_Err_NONE;
}

template <typename Pixel>
struct PixelDepth;

template <>
struct PixelDepth<PF_Pixel> {
    using Channel = A_u_char;
    static constexpr int kMax = PF_MAX_CHAN8;

    static PF_Err sample(const StretchInfo& info, PF_Fixed x, PF_Fixed y, PF_Pixel* out) {
        if (info.ownSampling) return sampleLayer(info.sampleParams.src, x, y, kMax, out);
        return info.inData.utils->subpixel_sample(info.effectRef, x, y, &info.sampleParams, out);
    }
    static void toHls(const StretchInfo& info, PF_Pixel* pixel, PF_HLS_Pixel hls) {
        info.colorCallbacks->RGBtoHLS(info.effectRef, pixel, hls);
    }
    static void fromHls(const StretchInfo& info, PF_HLS_Pixel hls, PF_Pixel* pixel) {
        info.colorCallbacks->HLStoRGB(info.effectRef, hls, pixel);
    }
};

template <>
struct PixelDepth<PF_Pixel16> {
    using Channel = A_u_short;
    static constexpr int kMax = PF_MAX_CHAN16;

    static PF_Err sample(const StretchInfo& info, PF_Fixed x, PF_Fixed y, PF_Pixel16* out) {
        if (info.ownSampling) return sampleLayer(info.sampleParams.src, x, y, kMax, out);
        return info.inData.utils->subpixel_sample16(info.effectRef, x, y, &info.sampleParams, out);
    }
    static void toHls(const StretchInfo& info, PF_Pixel16* pixel, PF_HLS_Pixel hls) {
        info.color16Suite->RGBtoHLS(info.effectRef, pixel, hls);
    }
    static void fromHls(const StretchInfo& info, PF_HLS_Pixel hls, PF_Pixel16* pixel) {
        info.color16Suite->HLStoRGB(info.effectRef, hls, pixel);
    }
};

// Stores a channel result: truncated, limited to 0 and the channel maximum.
// NaN stores 0, so no value is undefined to convert.
template <typename Pixel>
typename PixelDepth<Pixel>::Channel toChannel(double value) {
    using Channel = typename PixelDepth<Pixel>::Channel;
    if (!(value > 0.0)) return 0;
    if (value >= PixelDepth<Pixel>::kMax) return static_cast<Channel>(PixelDepth<Pixel>::kMax);
    return static_cast<Channel>(value);
}

// Recolours a stretched pixel by how far its sample was displaced: the hue
// turns, saturation and brightness change exponentially.
template <typename Pixel>
void applyColormap(const StretchInfo& info, float sx, A_long column, float sy, A_long row,
                   Pixel& pixel) {
    const float measure = (std::fabs(sx - (static_cast<float>(column) - info.leftExpansion)) +
                           std::fabs(2.0f * (sy - static_cast<float>(row)))) /
                          info.maxSideWidth;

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

    const float brightness =
        static_cast<float>(std::exp(static_cast<double>(measure * info.lightness)));
    pixel.red = toChannel<Pixel>(pixel.red * brightness);
    pixel.green = toChannel<Pixel>(pixel.green * brightness);
    pixel.blue = toChannel<Pixel>(pixel.blue * brightness);
}

// Tints the protected area green and the stretched zones red by their local
// stretch, then draws the input frame's grid as the mapping deforms it.
template <typename Pixel>
void applyOverlay(const StretchInfo& info, float d, A_long column, float sx, float sy,
                  Pixel& pixel) {
    constexpr int kMax = PixelDepth<Pixel>::kMax;
    if (d != 0.0f) {
        // Rounding in the tables can push k just below 0; the channel store
        // then gives 0, so a tint never inverts a channel.
        const float k = 1.0f - (d - info.sourceDistance[column]) / info.stretchFactor;
        pixel.green = toChannel<Pixel>(pixel.green * k);
        pixel.blue = toChannel<Pixel>(pixel.blue * k);
    } else {
        const double step = 0.1 * kMax;
        pixel.green = toChannel<Pixel>(pixel.green + step);
        pixel.red = toChannel<Pixel>(pixel.red - step);
        pixel.blue = toChannel<Pixel>(pixel.blue - step);
    }

    const float weight = getLineIntensity(sx, sy, &info);
    if (weight == 0.0f) return;
    const float gain = weight * (0.8f * kMax);
    pixel.red = toChannel<Pixel>(pixel.red + gain);
    pixel.green = toChannel<Pixel>(pixel.green + gain);
    pixel.blue = toChannel<Pixel>(pixel.blue + gain);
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

}  // namespace

PF_Fixed toFixed(float value) { return roundToFixed(value * 65536.0f); }

float getLineIntensity(float x, float y, const StretchInfo* info) {
    return axisLineIntensity(std::fabs(x - info->centerX), info->gridSpacing) +
           axisLineIntensity(std::fabs(y - info->centerY), info->gridSpacing);
}

PF_Err StretchFunc8(void* refcon, A_long x, A_long y, PF_Pixel* /*in*/, PF_Pixel* out) {
    return stretchPixel(refcon, x, y, out);
}

PF_Err StretchFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* /*in*/, PF_Pixel16* out) {
    return stretchPixel(refcon, x, y, out);
}
