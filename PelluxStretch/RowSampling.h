// Bilinear sampling of a run of positions at once, bit for bit as
// bilinear_sampling::sample gives each of them, for the render's own
// sampling path. The run is worked on in vector lanes where the processor
// has them (SSE4.1, AVX2, AVX-512, chosen once at run time) and by the
// scalar rule elsewhere; positions whose weighted neighbours leave the world
// or differ in alpha take the scalar rule in any case.
#pragma once

#include "HostEffect.h"
#include "PixelMath.h"

enum class SamplingLevel { Scalar, Sse41, Avx2, Avx512 };

// The level runs use on this processor: the widest it and the build offer,
// or a narrower one named by the environment variable PELLUX_STRETCH_SIMD
// ("scalar", "sse4.1", "avx2", "avx512"); a name the processor cannot run,
// or an unknown one, leaves the widest. Asked once per render, whose record
// keeps it: the module holds no writable static data.
SamplingLevel samplingLevel();

// True when runs may read `src` as a world of 8-bit (deep false) or 16-bit
// pixels: its depth, pixel memory, a positive size, rows long enough for its
// width, and every pixel within 2^31 bytes of `data`, so that lane offsets
// fit 32 bits.
bool runSamplingFits(const PF_EffectWorld& src, bool deep);

// out[i] = the sample of src at (xs[i], ys[i]) for i below count, at a level
// that samplingLevel() gave; src must fit (runSamplingFits).
void sampleRun(SamplingLevel level, const PF_EffectWorld& src, const PF_Fixed* xs,
               const PF_Fixed* ys, A_long count, PF_Pixel* out);
void sampleRun(SamplingLevel level, const PF_EffectWorld& src, const PF_Fixed* xs,
               const PF_Fixed* ys, A_long count, PF_Pixel16* out);

// The input rows of a block of output pixels on the row rowY:
// sys[i] = rowY + towards * pulls[i] in float, and ys[i] =
// toFixedWithoutBranches(sys[i] + originY), at a level that
// samplingLevel() gave, in the same float and double steps at every level.
void rowPositions(SamplingLevel level, const float* pulls, float rowY, float towards, float originY,
                  A_long count, float* sys, PF_Fixed* ys);

// Replaces each of the count values x by e^x, at a level that
// samplingLevel() gave: to a relative error below 2^-48 where |x| <= 80 (the
// library's exp at the scalar level, and for what the lanes leave over); any
// value beyond.
// The callers round through brightnessOf and scaledSaturationOf
// (PixelMath.h), which take the library's exp where the two could differ.
void exponentials(SamplingLevel level, double* values, A_long count);

// The colour map's recolouring of a run of pixels: each converted to HLS as
// our host's colour callbacks convert it (HlsConversion.h), its hue turned
// by turns[i] degrees (rounded to 16.16 as roundToFixed does), its
// saturation scaledSaturation(saturation, scales[i]), converted back, and
// each channel times brightness[i], truncated and limited to 0 and the
// channel maximum; alpha is left alone. At a level that samplingLevel()
// gave (AVX2 and AVX-512 in lanes of doubles, the others by the scalar
// conversions), with the same result at every level. unsure[i] is set where
// the scaled saturation, before its limit at 1, lies within 2^-28 of a half
// of 1/65536: there a scale a little off the library's exponential could
// round it the other way (scaledSaturationOf in PixelMath.h).
void colourMapRun(SamplingLevel level, PF_Pixel* pixels, A_long count, const double* turns,
                  const double* scales, const float* brightness, bool* unsure);
void colourMapRun(SamplingLevel level, PF_Pixel16* pixels, A_long count, const double* turns,
                  const double* scales, const float* brightness, bool* unsure);

// The overlay of a run of pixels, as the pixel functions draw it: where
// stretched[i] is not 0, green and blue times tints[i]; elsewhere green up
// and red and blue down by a tenth of the channel maximum; then red, green
// and blue each plus weights[i] times 0.8 of the maximum; every result
// truncated and limited to 0 and the maximum. At a level that
// samplingLevel() gave (AVX2 and AVX-512 in lanes, the others pixel by
// pixel), with the same result at every level.
void overlayRun(SamplingLevel level, PF_Pixel* pixels, A_long count, const float* tints,
                const float* stretched, const float* weights);
void overlayRun(SamplingLevel level, PF_Pixel16* pixels, A_long count, const float* tints,
                const float* stretched, const float* weights);

// weights[i] = added[i] + gridAxisWeight(|rows[i] - centre|, grid), the
// overlay's grid weight of each input row added to its column's, at a level
// that samplingLevel() gave (AVX2 and AVX-512 in lanes), with the same result
// at every level.
void gridWeights(SamplingLevel level, const float* rows, A_long count, float centre,
                 const GridSpacing& grid, const float* added, float* weights);
