// Per-pixel work of the render: look up the output pixel's column terms,
// sample the input at its source position (through the host, or alone where
// the host offers no sampling), then apply the stretch colour map and the
// stretching overlay where they are switched on. Whatever depends on the
// column alone comes from the column terms (StretchModel.h). The 8-bit,
// 16-bit and float functions are one template; PixelDepth holds what
// differs. Float samples keep values beyond 0..1; the aids work on them as on
// any other and never push a channel further out of 0..1 than it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "BilinearSampling.h"
#include "HlsConversion.h"
#include "PixelFunctions.h"
#include "PixelMath.h"
#include "RowSampling.h"

namespace {

// Sampling of the input layer for hosts that offer effects no sampling
// callback (Premiere Pro), by the rule of our host's callbacks and with the
// same code (BilinearSampling.h), so the result is the host's, bit for bit.
template <typename Pixel>
PF_Err sampleLayer(const PF_EffectWorld* src, PF_Fixed x, PF_Fixed y, Pixel* out) {
    constexpr bool deepSample = sizeof(Pixel) == sizeof(PF_Pixel16);
    if (src == nullptr || out == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (((src->world_flags & PF_WorldFlag_DEEP) != 0) != deepSample) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    bilinear_sampling::sample(*src, x, y, *out);
    return PF_Err_NONE;
}

template <typename Pixel>
struct PixelDepth;

template <typename Pixel>
constexpr bool kFloatPixel = sizeof(Pixel) == sizeof(PF_PixelFloat);

template <>
struct PixelDepth<PF_Pixel> {
    using Channel = A_u_char;
    static constexpr int kMax = PF_MAX_CHAN8;

    template <bool ownSampling>
    static PF_Err sample(const StretchInfo& info, PF_Fixed x, PF_Fixed y, PF_Pixel* out) {
        if constexpr (ownSampling) {
            return sampleLayer(info.sampleParams.src, x, y, out);
        } else {
            return info.inData.utils->subpixel_sample(info.effectRef, x, y, &info.sampleParams,
                                                      out);
        }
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

    template <bool ownSampling>
    static PF_Err sample(const StretchInfo& info, PF_Fixed x, PF_Fixed y, PF_Pixel16* out) {
        if constexpr (ownSampling) {
            return sampleLayer(info.sampleParams.src, x, y, out);
        } else {
            return info.inData.utils->subpixel_sample16(info.effectRef, x, y, &info.sampleParams,
                                                        out);
        }
    }
    static void toHls(const StretchInfo& info, PF_Pixel16* pixel, PF_HLS_Pixel hls) {
        info.color16Suite->RGBtoHLS(info.effectRef, pixel, hls);
    }
    static void fromHls(const StretchInfo& info, PF_HLS_Pixel hls, PF_Pixel16* pixel) {
        info.color16Suite->HLStoRGB(info.effectRef, hls, pixel);
    }
};

template <>
struct PixelDepth<PF_PixelFloat> {
    using Channel = PF_FpShort;
    static constexpr int kMax = 1;  // white

    // A host without float sampling: the same rule alone (BilinearSampling.h).
    template <bool ownSampling>
    static PF_Err sample(const StretchInfo& info, PF_Fixed x, PF_Fixed y, PF_PixelFloat* out) {
        if constexpr (ownSampling) {
            if (info.sampleParams.src == nullptr || out == nullptr)
                return PF_Err_BAD_CALLBACK_PARAM;
            bilinear_sampling::sample(*info.sampleParams.src, x, y, *out);
            return PF_Err_NONE;
        } else {
            return info.samplingFloatSuite->subpixel_sample_float(info.effectRef, x, y,
                                                                  &info.sampleParams, out);
        }
    }
    static void toHls(const StretchInfo& info, PF_PixelFloat* pixel, PF_HLS_Pixel hls) {
        info.colorFloatSuite->RGBtoHLS(info.effectRef, pixel, hls);
    }
    static void fromHls(const StretchInfo& info, PF_HLS_Pixel hls, PF_PixelFloat* pixel) {
        info.colorFloatSuite->HLStoRGB(info.effectRef, hls, pixel);
    }
};

// Stores a channel result that an aid worked out from the channel `before`.
// Integer depths: truncated, limited to 0 and the channel maximum. Float:
// limited to 0..1 as far as `before` lay inside it, and to `before` where it
// lay beyond, so a value in range is limited as at the other depths and one
// beyond is tinted without being pushed further out. NaN stores 0 (the lower
// limit for a float), so no value is undefined to convert. The limits are a
// maximum and a minimum, so no branch depends on the value; a float result
// is limited in float, which gives what its double would.
template <typename Pixel, typename Real>
typename PixelDepth<Pixel>::Channel toChannel(Real value,
                                              [[maybe_unused]]
                                              typename PixelDepth<Pixel>::Channel before) {
    if constexpr (kFloatPixel<Pixel>) {
        const float low = before < 0.0f ? before : 0.0f;
        const float high = before > 1.0f ? before : 1.0f;
        const auto v = static_cast<float>(value);
        const float above = v > low ? v : low;
        return above < high ? above : high;
    } else {
        constexpr auto kMax = static_cast<Real>(PixelDepth<Pixel>::kMax);
        const Real positive = value > Real{0} ? value : Real{0};
        return static_cast<typename PixelDepth<Pixel>::Channel>(positive < kMax ? positive : kMax);
    }
}

// The host's colour conversion takes float colours in 0..1: one above white
// is scaled down by its largest channel for the conversion and back up after
// it, so that its hue and saturation turn as an in-range colour's do. With
// `ownConversion` (8 and 16 bits) the effect converts alone, with the code of
// our host's colour callbacks (HlsConversion.h). `saturate` gives the new
// 16.16 saturation of the converted one.
template <typename Pixel, bool ownConversion, typename Saturate>
void convertThroughHls(const StretchInfo& info, double turn, Saturate saturate, Pixel& pixel) {
    Pixel scaled = pixel;
    float scale = 1.0f;
    if constexpr (kFloatPixel<Pixel>) {
        scale = std::max({1.0f, pixel.red, pixel.green, pixel.blue});
        scaled.red /= scale;
        scaled.green /= scale;
        scaled.blue /= scale;
    }
    PF_HLS_Pixel hls = {0, 0, 0};
    if constexpr (ownConversion) {
        hls_conversion::rgbToHls(scaled, hls);
    } else {
        PixelDepth<Pixel>::toHls(info, &scaled, hls);
    }

    hls[0] = roundToFixed((hls[0] / 65536.0 + turn) * 65536.0);
    hls[2] = saturate(hls[2]);

    if constexpr (ownConversion) {
        hls_conversion::hlsToRgb(hls, scaled);
    } else {
        PixelDepth<Pixel>::fromHls(info, hls, &scaled);
    }
    if constexpr (kFloatPixel<Pixel>) {
        scaled.red *= scale;
        scaled.green *= scale;
        scaled.blue *= scale;
    }
    pixel.red = scaled.red;
    pixel.green = scaled.green;
    pixel.blue = scaled.blue;
}

// The colour map's recolouring of one pixel by its shift's turn, saturation
// (through `saturate`) and brightness.
template <typename Pixel, bool ownConversion, typename Saturate>
void recolour(const StretchInfo& info, double turn, Saturate saturate, float brightness,
              Pixel& pixel) {
    const Pixel sampled = pixel;
    convertThroughHls<Pixel, ownConversion>(info, turn, saturate, pixel);

    pixel.red = toChannel<Pixel>(pixel.red * brightness, sampled.red);
    pixel.green = toChannel<Pixel>(pixel.green * brightness, sampled.green);
    pixel.blue = toChannel<Pixel>(pixel.blue * brightness, sampled.blue);
}

// Recolours a stretched pixel by how far its sample was displaced: the hue
// turns, saturation and brightness change exponentially. The displacement
// is the column's horizontal one plus twice the vertical one; a pixel that
// the vertical stretch leaves on its row has only the column's, whose shift
// the column table holds. The shift depends on the displacement alone and
// comes first, so that the processor works it out while the colour goes
// through the host's conversions.
template <typename Pixel>
void applyColormap(const StretchInfo& info, const StretchColumn& terms, A_long column, float sy,
                   A_long row, Pixel& pixel) {
    const ColourShift shift =
        terms.pulled
            ? colourShift((terms.displacement + std::fabs(2.0f * (sy - static_cast<float>(row)))) /
                              info.maxSideWidth,
                          info.hue, info.saturation, info.lightness)
            : info.columnShifts[column];
    const auto saturate = [&shift](PF_Fixed saturation) {
        return scaledSaturation(saturation, shift.saturationScale);
    };
    recolour<Pixel, false>(info, shift.turn, saturate, shift.brightness, pixel);
}

constexpr A_long kRowBlock = 256;

// The colour map of a block of a row where the effect samples alone, equal
// to applyColormap pixel by pixel. The exponentials of the pulled pixels'
// shifts are worked out together in lanes and rounded as the library's
// (brightnessOf here; the saturation's after the conversion, where a pixel
// whose scaled saturation comes near a half is recoloured again through
// scaledSaturationOf). The colours go through HLS in lanes with our host's
// own conversions, and are brightened there (colourMapRun).
template <typename Pixel>
void colourMapBlock(const StretchInfo& info, const StretchColumn* terms, A_long firstColumn,
                    const float* sys, float rowY, A_long count, Pixel* pixels) {
    float measures[kRowBlock];
    double powers[2 * kRowBlock];  // of the saturation and the lightness of each pulled pixel
    A_long pulled = 0;
    for (A_long i = 0; i < count; ++i) {
        if (!terms[i].pulled) continue;
        const float measure =
            (terms[i].displacement + std::fabs(2.0f * (sys[i] - rowY))) / info.maxSideWidth;
        measures[pulled] = measure;
        powers[2 * pulled] = static_cast<double>(measure * info.saturation);
        powers[2 * pulled + 1] = static_cast<double>(measure * info.lightness);
        ++pulled;
    }
    exponentials(info.samplingLevel, powers, 2 * pulled);

    // The stretched pixels of the block, one after the other, with their
    // shifts; a pulled one keeps its saturation's argument, while its scale
    // is the lanes' approximation.
    Pixel shifted[kRowBlock];
    A_long place[kRowBlock];
    double turns[kRowBlock];
    double scales[kRowBlock];
    float brightness[kRowBlock];
    double approximated[kRowBlock];  // the saturation's argument, or NaN for an exact scale
    bool unsure[kRowBlock];
    A_long stretched = 0;
    A_long next = 0;
    for (A_long i = 0; i < count; ++i) {
        if (!terms[i].stretched) continue;
        const A_long k = stretched++;
        place[k] = i;
        shifted[k] = pixels[i];
        if (terms[i].pulled) {
            const float measure = measures[next];
            const double saturation = static_cast<double>(measure * info.saturation);
            turns[k] = colourTurn(measure, info.hue);
            const bool reached = std::fabs(saturation) <= kExponentialReach;
            scales[k] = reached ? powers[2 * next] : std::exp(saturation);
            approximated[k] = reached ? saturation : std::numeric_limits<double>::quiet_NaN();
            brightness[k] =
                brightnessOf(powers[2 * next + 1], static_cast<double>(measure * info.lightness));
            ++next;
        } else {
            const ColourShift& shift = info.columnShifts[firstColumn + i];
            turns[k] = shift.turn;
            scales[k] = shift.saturationScale;
            approximated[k] = std::numeric_limits<double>::quiet_NaN();
            brightness[k] = shift.brightness;
        }
    }
    colourMapRun(info.samplingLevel, shifted, stretched, turns, scales, brightness, unsure);

    for (A_long k = 0; k < stretched; ++k) {
        Pixel& pixel = pixels[place[k]];
        if (unsure[k] && !std::isnan(approximated[k])) {
            const double scale = scales[k];
            const double argument = approximated[k];
            const auto saturate = [scale, argument](PF_Fixed saturation) {
                return scaledSaturationOf(saturation, scale, argument);
            };
            recolour<Pixel, true>(info, turns[k], saturate, brightness[k], pixel);
        } else {
            pixel.red = shifted[k].red;
            pixel.green = shifted[k].green;
            pixel.blue = shifted[k].blue;
        }
    }
}

// Tints the protected area green and the stretched zones red by their local
// stretch, then draws the input frame's grid as the mapping deforms it.
template <typename Pixel>
[[gnu::always_inline]] inline void applyOverlayWith(const StretchColumn& terms,
                                                    float verticalWeight, Pixel& pixel) {
    constexpr int kMax = PixelDepth<Pixel>::kMax;
    // Worked on in a copy, so that each channel is read and written once.
    Pixel p = pixel;
    if (terms.stretched) {
        // Rounding in the tables can push the tint just below 0; the channel
        // store then gives 0, so a tint never inverts a channel.
        p.green = toChannel<Pixel>(p.green * terms.tint, pixel.green);
        p.blue = toChannel<Pixel>(p.blue * terms.tint, pixel.blue);
    } else {
        const double step = 0.1 * kMax;
        p.green = toChannel<Pixel>(p.green + step, pixel.green);
        p.red = toChannel<Pixel>(p.red - step, pixel.red);
        p.blue = toChannel<Pixel>(p.blue - step, pixel.blue);
    }

    const float weight = terms.gridWeight + verticalWeight;
    if (weight != 0.0f) {
        const float gain = weight * (0.8f * kMax);
        p.red = toChannel<Pixel>(p.red + gain, pixel.red);
        p.green = toChannel<Pixel>(p.green + gain, pixel.green);
        p.blue = toChannel<Pixel>(p.blue + gain, pixel.blue);
    }
    pixel = p;
}

// The overlay with the grid weight of the pixel's input row, sy.
template <typename Pixel>
[[gnu::always_inline]] inline void applyOverlay(const StretchInfo& info, const StretchColumn& terms,
                                                float sy, Pixel& pixel) {
    applyOverlayWith(terms, gridAxisWeight(std::fabs(sy - info.centerY), info.grid), pixel);
}

// What a pixel function does besides sampling, fixed for a render.
struct Aids {
    bool colourMap;
    bool overlay;
};

// One output pixel. Without the aids the sample is the result, and the
// function ends in the sampling call.
template <typename Pixel, bool ownSampling, bool colourMap, bool overlay>
PF_Err stretchPixel(void* refcon, A_long x, A_long y, Pixel* /*in*/, Pixel* out) {
    const StretchInfo& info = *static_cast<const StretchInfo*>(refcon);
    const A_long column = x - info.areaOriginX;
    const A_long row = y - info.areaOriginY;
    const StretchColumn& terms = info.columns[column];

    // Rows of the columns that the vertical stretch leaves alone stay whole
    // numbers, which convert to 16.16 without rounding.
    float sy = static_cast<float>(row);
    PF_Fixed sampleY;
    if (terms.pulled) {
        sy = sy + (info.centerY - sy) * terms.pull;
        sampleY = toFixed(sy + static_cast<float>(info.sourceOriginY));
    } else {
        sampleY = wholeToFixed(row, info.sourceOriginY);
    }
    if constexpr (!colourMap && !overlay) {
        return PixelDepth<Pixel>::template sample<ownSampling>(info, terms.sampleX, sampleY, out);
    } else {
        const PF_Err err =
            PixelDepth<Pixel>::template sample<ownSampling>(info, terms.sampleX, sampleY, out);
        // The aids run even when sampling failed; its error is still the
        // result.
        if constexpr (colourMap) {
            if (terms.stretched) applyColormap(info, terms, column, sy, row, *out);
        }
        if constexpr (overlay) applyOverlay(info, terms, sy, *out);
        return err;
    }
}

// One output row, where the effect samples alone: the pixel function of an
// area one column wide, called at the row's first pixel, renders the
// record's rowLength pixels from `out` on. The source positions of a block
// of columns are worked out first and sampled as one run (RowSampling.h),
// then the aids run on the block as a whole (colourMapBlock, and the
// overlay's grid weights and overlayRun), so every pixel is the one
// stretchPixel gives.
template <typename Pixel, bool colourMap, bool overlay>
PF_Err stretchRow(void* refcon, A_long x, A_long y, Pixel* /*in*/, Pixel* out) {
    const StretchInfo& info = *static_cast<const StretchInfo*>(refcon);
    const A_long firstColumn = x - info.areaOriginX;
    const A_long row = y - info.areaOriginY;
    const float rowY = static_cast<float>(row);
    constexpr A_long kBlock = kRowBlock;
    PF_Fixed xs[kBlock];
    PF_Fixed ys[kBlock];
    float pulls[kBlock];
    float sys[kBlock];
    const float towardsCentre = info.centerY - rowY;
    const auto originY = static_cast<float>(info.sourceOriginY);
    for (A_long start = 0; start < info.rowLength; start += kBlock) {
        const A_long count = std::min(kBlock, info.rowLength - start);
        const StretchColumn* terms = info.columns + firstColumn + start;
        for (A_long i = 0; i < count; ++i) {
            xs[i] = terms[i].sampleX;
            pulls[i] = terms[i].pulled ? terms[i].pull : 0.0f;
        }
        // A column that the vertical stretch leaves alone has the pull 0: its
        // row stays the whole number rowY, whose toFixed is stretchPixel's
        // wholeToFixed (PixelMath.h).
        rowPositions(info.samplingLevel, pulls, rowY, towardsCentre, originY, count, sys, ys);
        Pixel* pixels = out + start;
        sampleRun(info.samplingLevel, *info.sampleParams.src, xs, ys, count, pixels);
        if constexpr (colourMap) {
            colourMapBlock(info, terms, firstColumn + start, sys, rowY, count, pixels);
        }
        if constexpr (overlay) {
            // The columns' weights plus their rows'. A column that the
            // vertical stretch leaves alone has the row rowY itself.
            const A_long column = firstColumn + start;
            float weights[kBlock];
            gridWeights(info.samplingLevel, sys, count, info.centerY, info.grid,
                        info.overlayGridWeights + column, weights);
            overlayRun(info.samplingLevel, pixels, count, info.overlayTints + column,
                       info.overlayStretched + column, weights);
        }
    }
    return PF_Err_NONE;
}

template <typename Pixel>
PF_Err (*stretchRows(StretchInfo& info))(void*, A_long, A_long, Pixel*, Pixel*) {
    constexpr bool deep = sizeof(Pixel) == sizeof(PF_Pixel16);
    const PF_EffectWorld* src = info.sampleParams.src;
    if (!info.ownSampling || src == nullptr || !runSamplingFits(*src, deep)) return nullptr;
    // The row path's colour map converts with our host's colour model; in
    // Premiere Pro the host's own colour callbacks stay the colour model, as
    // pixel by pixel.
    if (info.colormapEnabled && info.inData.appl_id == PF_APPL_ID_PREMIERE) return nullptr;
    info.samplingLevel = samplingLevel();
    if (info.colormapEnabled) {
        return info.showOverlay ? stretchRow<Pixel, true, true> : stretchRow<Pixel, true, false>;
    }
    return info.showOverlay ? stretchRow<Pixel, false, true> : stretchRow<Pixel, false, false>;
}

template <typename Pixel, bool ownSampling>
PF_Err (*withAids(Aids aids))(void*, A_long, A_long, Pixel*, Pixel*) {
    if (aids.colourMap) {
        return aids.overlay ? stretchPixel<Pixel, ownSampling, true, true>
                            : stretchPixel<Pixel, ownSampling, true, false>;
    }
    return aids.overlay ? stretchPixel<Pixel, ownSampling, false, true>
                        : stretchPixel<Pixel, ownSampling, false, false>;
}

template <typename Pixel>
PF_Err (*stretchFunction(const StretchInfo& info))(void*, A_long, A_long, Pixel*, Pixel*) {
    const Aids aids{info.colormapEnabled, info.showOverlay};
    return info.ownSampling ? withAids<Pixel, true>(aids) : withAids<Pixel, false>(aids);
}

}  // namespace

float getLineIntensity(float x, float y, const StretchInfo* info) {
    const GridSpacing grid = gridSpacing(info->gridSpacing);
    return gridAxisWeight(std::fabs(x - info->centerX), grid) +
           gridAxisWeight(std::fabs(y - info->centerY), grid);
}

PF_IteratePixel8Func stretchFunction8(const StretchInfo& info) {
    return stretchFunction<PF_Pixel>(info);
}

PF_IteratePixel16Func stretchFunction16(const StretchInfo& info) {
    return stretchFunction<PF_Pixel16>(info);
}

PF_IteratePixelFloatFunc stretchFunctionFloat(const StretchInfo& info) {
    return stretchFunction<PF_PixelFloat>(info);
}

PF_IteratePixel8Func stretchRows8(StretchInfo& info) { return stretchRows<PF_Pixel>(info); }

PF_IteratePixel16Func stretchRows16(StretchInfo& info) { return stretchRows<PF_Pixel16>(info); }
