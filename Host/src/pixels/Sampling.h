// The host's subpixel sampler: the colour of a world at a 16.16 position.
#pragma once

#include <cstdint>
#include <cstring>

#include "BilinearSampling.h"
#include "HostEffect.h"
#include "pixels/Pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellux::host {

#if defined(__SSE2__)
// The sampler's short path (four neighbours of one alpha) with all four
// channels of a pixel in one SSE2 register, exact as the channel-by-channel
// arithmetic it replaces:
// - Along each row the sum wx0 * c0 + wx1 * c1 (wx0 = 65536 - fx, wx1 = fx)
//   is formed by pmaddwd, which multiplies signed 16-bit pairs and adds them
//   into 32 bits. The weights do not fit 16 bits, so each is split into its
//   high and low byte, w = 256 * wh + wl (wh up to 256), and the row sum is
//   256 * (wx0h * c0 + wx1h * c1) + (wx0l * c0 + wx1l * c1). 16-bit channels
//   (up to 32768, limited to it first) are taken less 16384 to fit a signed
//   16-bit lane, and the row sum is given back wx0 * 16384 + wx1 * 16384 =
//   2^30 afterwards. Row sums lie in 0..2^31.
// - Between the rows, wy0 * upper + wy1 * lower (at most 2^47) is formed in
//   64-bit lanes by pmuludq, two channels at a time; adding 2^31 and
//   shifting right by 32 rounds as the rule does. Within one row (fy = 0) the
//   sum is 2^16 times the row sum, so (row sum + 2^15) >> 16 is the value.
// - The alpha, shared by the four neighbours, comes out of the same sums
//   unchanged: (a * 2^32 + 2^31) >> 32 = a.
struct FourChannelsAtOnce {
    // Row sums from the pairs of a row: lane k holds (channel k of pixel 0,
    // channel k of pixel 1) as 16-bit values.
    [[gnu::always_inline]] static __m128i rowSums(__m128i pairs, __m128i high, __m128i low) {
        return _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(pairs, high), 8),
                             _mm_madd_epi16(pairs, low));
    }

    // The four channel values from the row sums, in 32-bit lanes.
    [[gnu::always_inline]] static __m128i betweenRows(__m128i upper, __m128i lower,
                                                      std::uint32_t fy) {
        if (fy == 0) return _mm_srli_epi32(_mm_add_epi32(upper, _mm_set1_epi32(32768)), 16);
        const __m128i wy0 = _mm_set1_epi32(static_cast<int>(65536 - fy));
        const __m128i wy1 = _mm_set1_epi32(static_cast<int>(fy));
        const __m128i half = _mm_set1_epi64x(std::int64_t{1} << 31);
        const __m128i even = _mm_add_epi64(
            _mm_add_epi64(_mm_mul_epu32(upper, wy0), _mm_mul_epu32(lower, wy1)), half);
        const __m128i odd =
            _mm_add_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(upper, 32), wy0),
                                        _mm_mul_epu32(_mm_srli_epi64(lower, 32), wy1)),
                          half);
        return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_slli_epi64(_mm_srli_epi64(odd, 32), 32));
    }

    // (wx0h, wx1h) and (wx0l, wx1l) in every 32-bit lane.
    [[gnu::always_inline]] static void weights(std::uint32_t fx, __m128i& high, __m128i& low) {
        const std::uint32_t wx0 = 65536 - fx;
        high = _mm_set1_epi32(static_cast<int>(((fx >> 8) << 16) | (wx0 >> 8)));
        low = _mm_set1_epi32(static_cast<int>(((fx & 0xFFu) << 16) | (wx0 & 0xFFu)));
    }

    // 16-bit channels limited to 32768, less 16384:
    // min(v, 32768) = v - max(v - 32768, 0).
    [[gnu::always_inline]] static __m128i centred(__m128i v) {
        const __m128i limitedValue = _mm_sub_epi16(v, _mm_subs_epu16(v, _mm_set1_epi16(-32768)));
        return _mm_sub_epi16(limitedValue, _mm_set1_epi16(16384));
    }

    // Pixels 0 and 1 of a row, channel by channel: a0 a1 r0 r1 g0 g1 b0 b1
    // in 16-bit lanes.
    [[gnu::always_inline]] static __m128i pairs(const PF_Pixel* row) {
        const __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
        return _mm_unpacklo_epi8(_mm_unpacklo_epi8(both, _mm_srli_si128(both, 4)),
                                 _mm_setzero_si128());
    }

    [[gnu::always_inline]] static __m128i pairs(const PF_Pixel16* row) {
        const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        return _mm_unpacklo_epi16(centred(both), centred(_mm_srli_si128(both, 8)));
    }

    [[gnu::always_inline]] PF_Pixel operator()(const PF_Pixel* upper, const PF_Pixel* lower,
                                               std::uint32_t fx, std::uint32_t fy) const {
        __m128i high, low;
        weights(fx, high, low);
        const __m128i values =
            betweenRows(rowSums(pairs(upper), high, low), rowSums(pairs(lower), high, low), fy);
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(values, values), _mm_setzero_si128());
        const std::int32_t bits = _mm_cvtsi128_si32(bytes);
        PF_Pixel out;
        std::memcpy(&out, &bits, sizeof out);
        return out;
    }

    [[gnu::always_inline]] PF_Pixel16 operator()(const PF_Pixel16* upper, const PF_Pixel16* lower,
                                                 std::uint32_t fx, std::uint32_t fy) const {
        __m128i high, low;
        weights(fx, high, low);
        const __m128i offset = _mm_set1_epi32(1 << 30);
        const __m128i values =
            betweenRows(_mm_add_epi32(rowSums(pairs(upper), high, low), offset),
                        _mm_add_epi32(rowSums(pairs(lower), high, low), offset), fy);
        // Values up to 32768 packed to 16 bits through the signed range.
        const __m128i shifted = _mm_sub_epi32(values, _mm_set1_epi32(32768));
        const __m128i words =
            _mm_add_epi16(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(-32768));
        PF_Pixel16 out;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), words);
        return out;
    }
};
using HostInterpolation = FourChannelsAtOnce;
#else
using HostInterpolation = bilinear_sampling::ChannelByChannel;
#endif

// A world of another depth: sampled in its own, then converted (Pixels.h).
void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel& out);
void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel16& out);
void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_PixelFloat& out);

// Bilinear sample of src at (x, y), 16.16 fixed point, whole numbers being
// pixel centres. Everything outside the world is transparent, so the picture
// fades out over one pixel at its edges. Colours are interpolated
// premultiplied by alpha and divided by the interpolated alpha, so that a
// transparent neighbour does not darken; a result with zero alpha is all
// zero. Channels are rounded to nearest; 16-bit channels run 0..32768. A
// world of the other depth is converted (255 <-> 32768, rounded) after
// interpolation, and a world without pixels samples as all zero. Exact in
// integer arithmetic for every PF_Fixed value (BilinearSampling.h). Inline for
// the world's own depth, so that the sampling callbacks reach the arithmetic
// without a further call.
inline void sampleBilinear(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel& out) {
    if (depthOf(src) == Depth::Eight) {
        bilinear_sampling::sample(src, x, y, out, HostInterpolation{});
    } else {
        sampleConverted(src, x, y, out);
    }
}

inline void sampleBilinear(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel16& out) {
    if (depthOf(src) == Depth::Sixteen) {
        bilinear_sampling::sample(src, x, y, out, HostInterpolation{});
    } else {
        sampleConverted(src, x, y, out);
    }
}

// Float worlds by the float rule of BilinearSampling.h, values beyond 0..1
// kept; a world of an integer depth is sampled in its own and divided by its
// white.
inline void sampleBilinear(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_PixelFloat& out) {
    if (isFloat(src)) {
        bilinear_sampling::sample(src, x, y, out);
    } else {
        sampleConverted(src, x, y, out);
    }
}

}  // namespace pellux::host
