// Runs of bilinear samples: the scalar rule, and the lane kernel
// (RowSamplingKernel.h) built for SSE4.1, AVX2 and AVX-512 with per-function
// target options, so that the module loads on any x86-64 processor and uses
// a wide path only where the processor reports it. The same for the
// overlay, the colour map and their exponentials and grid weights
// (AidsLanesKernel.h, AVX2 and AVX-512 only: two doubles a register do not
// pay for the lanes' extra steps).
#include "RowSampling.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "BilinearSampling.h"
#include "HlsConversion.h"
#include "PixelMath.h"

// Vector lanes need GCC's or clang's target options; MSVC builds the scalar
// path alone. The 256- and 512-bit paths are left out on Windows, where
// mingw's GCC does not align the stack for spills of such registers.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PELLUX_LANES_SSE41 1
#include <cpuid.h>
#include <immintrin.h>
#if !defined(_WIN32)
#define PELLUX_LANES_WIDE 1
#endif
#endif

namespace {

// The world as the kernel reads it: 32-bit byte offsets from `data`.
struct RunWorld {
    // The scalar rule reads through this pointer, the lane kernels through the fields below it.
    // The world is referred to, not copied, so a RunWorld must not outlive it; sampleRun builds
    // one for each call.
    const PF_EffectWorld* world;
    const char* data;
    std::int32_t width;
    std::int32_t height;
    std::int32_t rowbytes;
};

RunWorld runWorld(const PF_EffectWorld& src) {
    // Viewing the pixels as bytes lets one offset, a row times rowbytes plus a column times the
    // pixel size, address both depths.
    const char* data = reinterpret_cast<const char*>(src.data);
    return {&src, data, src.width, src.height, src.rowbytes};
}

// The fallback for levels without a lane kernel: each position is sampled independently, so a run
// may have any length and its positions need no order.
template <typename Pixel>
void sampleRunScalar(const RunWorld& world, const PF_Fixed* xs, const PF_Fixed* ys, A_long count,
                     Pixel* out) {
    for (A_long i = 0; i < count; ++i)
        bilinear_sampling::sample(*world.world, xs[i], ys[i], out[i]);
}

// A channel of the colour map times its brightness, truncated and limited
// to 0 and the channel's maximum, as the pixel functions store it.
template <typename Channel>
Channel brightened(Channel channel, float brightness) {
    constexpr float kMax = sizeof(Channel) == 1 ? PF_MAX_CHAN8 : PF_MAX_CHAN16;
    const float value = channel * brightness;
    // Written as a positive test so that NaN, which fails every comparison, becomes 0 and does not
    // reach the integer conversion.
    const float positive = value > 0.0f ? value : 0.0f;
    // The limit comes before the cast, since converting a float outside the channel's range is
    // undefined. In 8 bits, 200 at brightness 1.5 gives 300 and is stored as 255, while 101 at 0.5
    // gives 50.5 and is stored as 50.
    return static_cast<Channel>(positive < kMax ? positive : kMax);
}

// colourMapRun by the scalar conversions.
template <typename Pixel>
void colourMapScalar(Pixel* pixels, A_long count, const double* turns, const double* scales,
                     const float* brightness, bool* unsure) {
    // Pixels are recoloured in place, the unsure ones too, so a caller that wants to work one out
    // again needs its colour from before the call.
    for (A_long i = 0; i < count; ++i) {
        PF_HLS_Pixel hls = {0, 0, 0};
        hls_conversion::rgbToHls(pixels[i], hls);
        // The hue is 16.16 degrees, taken to degrees for the turn and back: 30 degrees turned by
        // 45.5 becomes 75.5 * 65536 = 4947968. The sum is not brought back into one circle here.
        hls[0] = roundToFixed((hls[0] / 65536.0 + turns[i]) * 65536.0);
        // This must be worked out before hls[2] is overwritten below. The order of the operations
        // is that of scaledSaturationOf, so both judge the same rounded double.
        const double fixed = hls[2] / 65536.0 * scales[i] * 65536.0;
        // Marks a saturation within 2^-28 of a half, where an approximate scale could round
        // differently from the library's. From 65537 up no mark is needed, because the limit at 1
        // makes the result 65536 whichever way it rounds.
        unsure[i] =
            fixed < 65537.0 && std::fabs(fixed - std::floor(fixed) - 0.5) < 1.0 / 268435456.0;
        hls[2] = scaledSaturation(hls[2], scales[i]);
        Pixel& pixel = pixels[i];
        hls_conversion::hlsToRgb(hls, pixel);
        // Brightness scales the channel after the conversion back to whole code values, so each
        // channel is truncated from an already rounded value. Applying it before hlsToRgb would
        // give other results.
        pixel.red = brightened(pixel.red, brightness[i]);
        pixel.green = brightened(pixel.green, brightness[i]);
        pixel.blue = brightened(pixel.blue, brightness[i]);
    }
}

// overlayRun pixel by pixel.
template <typename Pixel>
void overlayScalar(Pixel* pixels, A_long count, const float* tints, const float* stretched,
                   const float* weights) {
    using Channel = decltype(pixels->red);
    // An int, so that the other operand picks the precision: 0.1 * kMax below is worked in double
    // and 0.8f * kMax in float. Lanes that are to match these pixels have to keep the same split.
    constexpr int kMax = sizeof(Channel) == 1 ? PF_MAX_CHAN8 : PF_MAX_CHAN16;
    // The value keeps the type it arrives in, float or double, until the final truncation. As in
    // brightened, NaN fails the first test and is stored as 0.
    const auto store = [](auto value) {
        const auto positive = value > 0 ? value : decltype(value){0};
        return static_cast<Channel>(positive < kMax ? positive : kMax);
    };
    for (A_long i = 0; i < count; ++i) {
        Pixel& pixel = pixels[i];
        // Working on a copy carries the channels that are not changed here, alpha among them,
        // through to the final store.
        Pixel p = pixel;
        // A stretched pixel keeps its red and has green and blue scaled by the tint: at 0.5, a
        // green of 200 becomes 100. NaN differs from 0 and so takes this branch too.
        if (stretched[i] != 0.0f) {
            p.green = store(p.green * tints[i]);
            p.blue = store(p.blue * tints[i]);
        } else {
            // An unstretched pixel shifts towards green by a tenth of the range. In 8 bits the
            // step is 25.5, so a grey of 100 becomes red 74, green 125 and blue 74 after
            // truncation.
            const double step = 0.1 * kMax;
            p.green = store(p.green + step);
            p.red = store(p.red - step);
            p.blue = store(p.blue - step);
        }
        // The grid goes on last, over the tinted and already truncated values. In 8 bits a weight
        // of 1 adds 204 to each colour channel, and a weight of 2 adds 408, which drives them all
        // to 255.
        if (weights[i] != 0.0f) {
            const float gain = weights[i] * (0.8f * kMax);
            p.red = store(p.red + gain);
            p.green = store(p.green + gain);
            p.blue = store(p.blue + gain);
        }
        pixel = p;
    }
}

}  // namespace

#if defined(PELLUX_LANES_SSE41)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
namespace sse41 {
namespace {
// The operations the kernel header is written in. Each instruction set's namespace defines its own
// V under the same member names before including the kernels, so one kernel text is compiled once
// per set, with that set's target options in force.
struct V {
    using Vec = __m128i;
    using Mask = __m128i;
    static constexpr int kLanes = 4;
    using Doubles = double __attribute__((vector_size(16)));
    using Words = std::uint64_t __attribute__((vector_size(16)));
    // What bits() returns when the mask holds in each lane; it has to keep one bit per lane, in
    // step with kLanes.
    static constexpr unsigned kAllLanes = 0xFu;
    static Vec load(const PF_Fixed* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
    static void store(PF_Pixel* p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec*>(p), v); }
    static void storePairs(PF_Pixel16* p, Vec first, Vec second) {
        // A 16-bit pixel is two 32-bit words, so interleaving the words restores whole pixels: the
        // low halves give pixels 0 and 1, the high halves pixels 2 and 3. Together the two stores
        // write four pixels, 32 bytes.
        _mm_storeu_si128(reinterpret_cast<Vec*>(p), _mm_unpacklo_epi32(first, second));
        _mm_storeu_si128(reinterpret_cast<Vec*>(p) + 1, _mm_unpackhi_epi32(first, second));
    }
    static Vec set1(std::int32_t v) { return _mm_set1_epi32(v); }
    static Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
    // Keeps the low 32 bits of each product, so operands must be small enough for the product to
    // fit, or the wrap must be acceptable.
    static Vec multiply(Vec a, Vec b) { return _mm_mullo_epi32(a, b); }
    // Lanes compare as unsigned numbers here, so a negative lane counts as a very large one;
    // greater() below compares them as signed.
    static Vec minUnsigned(Vec a, Vec b) { return _mm_min_epu32(a, b); }
    static Vec andBits(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static Vec xorBits(Vec a, Vec b) { return _mm_xor_si128(a, b); }
    template <int n>
    static Vec shiftLeft(Vec v) {
        return _mm_slli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRight(Vec v) {
        return _mm_srli_epi32(v, n);
    }
    static Mask greater(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
    static Mask equal(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
    static Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }
    // Gives a where the mask is set and b elsewhere. The blend instruction takes its second
    // operand where the mask is set, hence the swapped order.
    static Vec select(Mask m, Vec a, Vec b) { return _mm_blendv_epi8(b, a, m); }
    // Collects the top bit of each lane, lane 0 lowest. That is enough because a comparison sets a
    // lane to all ones or all zeros.
    static unsigned bits(Mask m) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m)));
    }
    // 16.16 rows of four lanes: 65536 * value, rounded half away from zero
    // in doubles, limited to the 32-bit range with NaN passed through (min
    // and max return their second operand for a NaN), which the conversion
    // turns into the lowest value, as toFixedWithoutBranches does.
    static __m128i fixedOf(__m128d scaled) {
        // One half with the sign of the value, so that truncation afterwards rounds away from
        // zero: -1.5 becomes -2.0 and then -2. For -0.0 the half is negative, unlike in the scalar
        // version, but both truncate to 0.
        const __m128d half = _mm_or_pd(_mm_set1_pd(0.5), _mm_and_pd(scaled, _mm_set1_pd(-0.0)));
        // The limits are needed for large positive values as well: the conversion answers anything
        // out of range with the lowest integer, which would throw a far right or lower position to
        // the opposite side.
        const __m128d limited =
            _mm_max_pd(_mm_set1_pd(-2147483648.0),
                       _mm_min_pd(_mm_set1_pd(2147483647.0), _mm_add_pd(scaled, half)));
        // Two results in the low half of the register; the caller joins two such halves.
        return _mm_cvttpd_epi32(limited);
    }
    static void positions(const float* pulls, float rowY, float towards, float originY, float* sys,
                          PF_Fixed* ys) {
        const __m128 sy =
            _mm_add_ps(_mm_set1_ps(rowY), _mm_mul_ps(_mm_set1_ps(towards), _mm_loadu_ps(pulls)));
        // Stored before originY is added: `sys` holds the row position itself, and only the
        // fixed-point `ys` includes the origin, as in rowPositionsScalar.
        _mm_storeu_ps(sys, sy);
        // Multiplying a float by 65536 only changes its exponent, so nothing is rounded here; a
        // product too large for a float becomes infinite and is limited in fixedOf.
        const __m128 scaled =
            _mm_mul_ps(_mm_add_ps(sy, _mm_set1_ps(originY)), _mm_set1_ps(65536.0f));
        const __m128i low = fixedOf(_mm_cvtps_pd(scaled));
        // The conversion to double reads the two lowest floats, so the upper two are moved down
        // first.
        const __m128i high = fixedOf(_mm_cvtps_pd(_mm_movehl_ps(scaled, scaled)));
        _mm_storeu_si128(reinterpret_cast<Vec*>(ys), _mm_unpacklo_epi64(low, high));
    }
    // The two 32-bit words of each lane's 16-bit pixel.
    static void gatherPairs(const char* base, Vec offsets, Vec& first, Vec& second) {
        // `first` takes bytes 0 to 3 of each pixel and `second` bytes 4 to 7, the same split that
        // storePairs puts together again.
        first = gather(base, offsets);
        second = gather(base + 4, offsets);
    }
    // SSE4.1 has no gather instruction, so the words are read one at a time. The lane number of an
    // extract must be a constant, so lane 0 is read each time and the register moved down by one
    // lane.
    static Vec gather(const char* base, Vec offsets) {
        std::int32_t words[4];
        for (int k = 0; k < 4; ++k) {
            // The offset counts bytes and is signed, which a world with negative rowbytes needs.
            // memcpy makes the read valid for any alignment.
            std::memcpy(&words[k], base + _mm_extract_epi32(offsets, 0), 4);
            offsets = _mm_srli_si128(offsets, 4);
        }
        return _mm_loadu_si128(reinterpret_cast<const Vec*>(words));
    }
};
#include "RowSamplingKernel.h"
}  // namespace
}  // namespace sse41
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#if defined(PELLUX_LANES_WIDE)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
namespace {
// The 256-bit counterpart of sse41::V, with the same meaning for each member. Where the
// instructions work in two separate 128-bit halves, extra permutes keep the lanes in pixel order.
struct V {
    using Vec = __m256i;
    using Mask = __m256i;
    static constexpr int kLanes = 8;
    using Doubles = double __attribute__((vector_size(32)));
    using Words = std::uint64_t __attribute__((vector_size(32)));
    static constexpr unsigned kAllLanes = 0xFFu;
    static Vec load(const PF_Fixed* p) {
        return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
    }
    static void store(PF_Pixel* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec*>(p), v); }
    // Unpacking works within each 128-bit half: pixels 0, 1, 4, 5 and 2, 3,
    // 6, 7, put back in order across the halves.
    static void storePairs(PF_Pixel16* p, Vec first, Vec second) {
        const Vec low = _mm256_unpacklo_epi32(first, second);
        const Vec high = _mm256_unpackhi_epi32(first, second);
        // Selector 0x20 joins the lower halves of both registers, pixels 0 to 3, and 0x31 the
        // upper halves, pixels 4 to 7.
        _mm256_storeu_si256(reinterpret_cast<Vec*>(p), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<Vec*>(p) + 1,
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    static Vec set1(std::int32_t v) { return _mm256_set1_epi32(v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
    static Vec multiply(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
    static Vec minUnsigned(Vec a, Vec b) { return _mm256_min_epu32(a, b); }
    static Vec andBits(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    static Vec xorBits(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    template <int n>
    static Vec shiftLeft(Vec v) {
        return _mm256_slli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRight(Vec v) {
        return _mm256_srli_epi32(v, n);
    }
    static Mask greater(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
    static Mask equal(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
    static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
    static Vec select(Mask m, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, m); }
    static unsigned bits(Mask m) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
    }
    // The scale of 1 keeps the offsets in bytes; they are taken as signed, as in the SSE4.1
    // version.
    static Vec gather(const char* base, Vec offsets) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offsets, 1);
    }
    // The two 32-bit words of each lane's 16-bit pixel, read as one 64-bit
    // element per lane (half the elements of two word gathers) and sorted
    // into the words of pixels 0 to 7.
    static void gatherPairs(const char* base, Vec offsets, Vec& first, Vec& second) {
        // The cast only satisfies the intrinsic's parameter type; with a scale of 1 the addresses
        // are still byte offsets from `base`.
        const auto* pixels = reinterpret_cast<const long long*>(base);
        const Vec low = _mm256_i32gather_epi64(pixels, _mm256_castsi256_si128(offsets), 1);
        const Vec high = _mm256_i32gather_epi64(pixels, _mm256_extracti128_si256(offsets, 1), 1);
        // Each gathered register alternates first and second words of four pixels. This order
        // moves the even positions, the first words, to the lower half and the odd ones to the
        // upper half, so the two half-joins below finish the sort.
        const Vec byWord = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const Vec lowSorted = _mm256_permutevar8x32_epi32(low, byWord);
        const Vec highSorted = _mm256_permutevar8x32_epi32(high, byWord);
        first = _mm256_permute2x128_si256(lowSorted, highSorted, 0x20);
        second = _mm256_permute2x128_si256(lowSorted, highSorted, 0x31);
    }
    // As the SSE4.1 positions, eight lanes at once.
    static __m128i fixedOf(__m256d scaled) {
        const __m256d half =
            _mm256_or_pd(_mm256_set1_pd(0.5), _mm256_and_pd(scaled, _mm256_set1_pd(-0.0)));
        const __m256d limited =
            _mm256_max_pd(_mm256_set1_pd(-2147483648.0),
                          _mm256_min_pd(_mm256_set1_pd(2147483647.0), _mm256_add_pd(scaled, half)));
        return _mm256_cvttpd_epi32(limited);
    }
    static void positions(const float* pulls, float rowY, float towards, float originY, float* sys,
                          PF_Fixed* ys) {
        const __m256 sy = _mm256_add_ps(
            _mm256_set1_ps(rowY), _mm256_mul_ps(_mm256_set1_ps(towards), _mm256_loadu_ps(pulls)));
        _mm256_storeu_ps(sys, sy);
        const __m256 scaled =
            _mm256_mul_ps(_mm256_add_ps(sy, _mm256_set1_ps(originY)), _mm256_set1_ps(65536.0f));
        const __m128i low = fixedOf(_mm256_cvtps_pd(_mm256_castps256_ps128(scaled)));
        const __m128i high = fixedOf(_mm256_cvtps_pd(_mm256_extractf128_ps(scaled, 1)));
        // This intrinsic names the upper half first; exchanging the arguments would swap lanes 0
        // to 3 with lanes 4 to 7.
        _mm256_storeu_si256(reinterpret_cast<Vec*>(ys), _mm256_set_m128i(high, low));
    }
};
#include "AidsLanesKernel.h"
#include "RowSamplingKernel.h"
}  // namespace
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12's AVX-512 intrinsics start from a deliberately undefined register,
// which its flow analysis reports as possibly uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
namespace {
// The 512-bit counterpart. Comparisons here yield a mask register with one bit per lane, so both()
// is a plain bitwise and, and bits() has nothing to collect.
struct V {
    using Vec = __m512i;
    using Mask = __mmask16;
    static constexpr int kLanes = 16;
    using Doubles = double __attribute__((vector_size(64)));
    using Words = std::uint64_t __attribute__((vector_size(64)));
    static constexpr unsigned kAllLanes = 0xFFFFu;
    static Vec load(const PF_Fixed* p) { return _mm512_loadu_si512(p); }
    static void store(PF_Pixel* p, Vec v) { _mm512_storeu_si512(p, v); }
    // Unpacking works within each 128-bit quarter: pixels 0, 1, 4, 5, 8, 9,
    // 12, 13 and 2, 3, 6, 7, 10, 11, 14, 15, put back in order.
    static void storePairs(PF_Pixel16* p, Vec first, Vec second) {
        const Vec low = _mm512_unpacklo_epi32(first, second);
        const Vec high = _mm512_unpackhi_epi32(first, second);
        // Indices 0 to 7 pick 64-bit pixels from `low` and 8 to 15 from `high`, listed from the
        // top element down. Read from the bottom, 0, 1, 8, 9, 2, 3, 10, 11 gives pixels 0 to 7.
        _mm512_storeu_si512(
            p, _mm512_permutex2var_epi64(low, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), high));
        _mm512_storeu_si512(p + 8, _mm512_permutex2var_epi64(
                                       low, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), high));
    }
    static Vec set1(std::int32_t v) { return _mm512_set1_epi32(v); }
    static Vec add(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm512_sub_epi32(a, b); }
    static Vec multiply(Vec a, Vec b) { return _mm512_mullo_epi32(a, b); }
    static Vec minUnsigned(Vec a, Vec b) { return _mm512_min_epu32(a, b); }
    static Vec andBits(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    static Vec orBits(Vec a, Vec b) { return _mm512_or_si512(a, b); }
    static Vec xorBits(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
    template <int n>
    static Vec shiftLeft(Vec v) {
        return _mm512_slli_epi32(v, n);
    }
    template <int n>
    static Vec shiftRight(Vec v) {
        return _mm512_srli_epi32(v, n);
    }
    static Mask greater(Vec a, Vec b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static Mask equal(Vec a, Vec b) { return _mm512_cmpeq_epi32_mask(a, b); }
    static Mask both(Mask a, Mask b) { return static_cast<Mask>(a & b); }
    // The blend takes its last operand where a mask bit is set, so `a` stands last to match the
    // meaning of select in the other sets.
    static Vec select(Mask m, Vec a, Vec b) { return _mm512_mask_blend_epi32(m, b, a); }
    static unsigned bits(Mask m) { return m; }
    // The 512-bit gather takes the offsets before the base, the reverse of the AVX2 intrinsic.
    static Vec gather(const char* base, Vec offsets) {
        return _mm512_i32gather_epi32(offsets, base, 1);
    }
    // As the AVX2 pairs: 64-bit elements for pixels 0 to 7 and 8 to 15,
    // their even and odd words picked across both.
    static void gatherPairs(const char* base, Vec offsets, Vec& first, Vec& second) {
        const Vec low = _mm512_i32gather_epi64(_mm512_castsi512_si256(offsets), base, 1);
        const Vec high = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(offsets, 1), base, 1);
        // Indices from 16 up refer to `high`, so the even positions of both registers give the
        // first words of all sixteen pixels, already in order.
        first = _mm512_permutex2var_epi32(
            low, _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
            high);
        second = _mm512_permutex2var_epi32(
            low, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
            high);
    }
    // As the SSE4.1 positions, sixteen lanes at once; the sign is masked in
    // integer lanes, which AVX-512F has for doubles too.
    static __m256i fixedOf(__m512d scaled) {
        // The and and or intrinsics for 512-bit doubles belong to AVX-512DQ, which the target
        // option does not name; the integer forms need AVX-512F alone.
        const __m512i sign =
            _mm512_and_si512(_mm512_castpd_si512(scaled), _mm512_set1_epi64(std::int64_t{1} << 63));
        const __m512d half =
            _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(_mm512_set1_pd(0.5)), sign));
        const __m512d limited =
            _mm512_max_pd(_mm512_set1_pd(-2147483648.0),
                          _mm512_min_pd(_mm512_set1_pd(2147483647.0), _mm512_add_pd(scaled, half)));
        return _mm512_cvttpd_epi32(limited);
    }
    static void positions(const float* pulls, float rowY, float towards, float originY, float* sys,
                          PF_Fixed* ys) {
        const __m512 sy = _mm512_add_ps(
            _mm512_set1_ps(rowY), _mm512_mul_ps(_mm512_set1_ps(towards), _mm512_loadu_ps(pulls)));
        _mm512_storeu_ps(sys, sy);
        const __m512 scaled =
            _mm512_mul_ps(_mm512_add_ps(sy, _mm512_set1_ps(originY)), _mm512_set1_ps(65536.0f));
        const __m256i low = fixedOf(_mm512_cvtps_pd(_mm512_castps512_ps256(scaled)));
        // The upper eight floats are extracted as four doubles because the direct form for floats
        // is also an AVX-512DQ instruction. The casts change no bits.
        const __m256i high = fixedOf(
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(scaled), 1))));
        // The widening cast leaves the upper half undefined; the insert fills it before the store.
        _mm512_storeu_si512(ys, _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1));
    }
};
#include "AidsLanesKernel.h"
#include "RowSamplingKernel.h"
}  // namespace
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif

namespace {

// The widest level this processor runs: read from cpuid, with the
// operating system's consent to the wider registers' state (xgetbv).
SamplingLevel widestLevel() {
#if defined(PELLUX_LANES_SSE41)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // A return of 0 means the processor does not offer this cpuid leaf, and then the registers
    // hold nothing to test.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_SSE4_1) == 0) {
        return SamplingLevel::Scalar;
    }
#if defined(PELLUX_LANES_WIDE)
    // This test has to come before xgetbv, which raises an invalid-instruction fault where the
    // operating system has not enabled it.
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return SamplingLevel::Sse41;
    // xgetbv writes both registers, so the upper half must be named as an output although only the
    // lower one is tested.
    unsigned stateLow = 0, stateHigh = 0;
    __asm__("xgetbv" : "=a"(stateLow), "=d"(stateHigh) : "c"(0));
    constexpr unsigned kVectorState = 0x6u;   // XMM and YMM registers
    constexpr unsigned kAvx512State = 0xE6u;  // and the mask and ZMM registers
    // The second cpuid call overwrites ecx and ebx, so the tests on leaf 1 must be finished by
    // now. The state masks are compared in full, because a single enabled register kind is not
    // enough.
    if ((stateLow & kVectorState) != kVectorState ||
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX2) == 0) {
        return SamplingLevel::Sse41;
    }
    // Reached only once AVX2 is confirmed, so each level implies the narrower ones, on which
    // samplingLevel relies when it accepts a narrower request.
    const bool avx512 = (ebx & bit_AVX512F) != 0 && (stateLow & kAvx512State) == kAvx512State;
    return avx512 ? SamplingLevel::Avx512 : SamplingLevel::Avx2;
#else
    return SamplingLevel::Sse41;
#endif
#else
    return SamplingLevel::Scalar;
#endif
}

// The level must be one this processor runs, as samplingLevel gives it; nothing is checked here.
// The pixel type then picks the kernel's 8 or 16-bit form.
template <typename Pixel>
void sampleRunAt(SamplingLevel level, const RunWorld& world, const PF_Fixed* xs, const PF_Fixed* ys,
                 A_long count, Pixel* out) {
    switch (level) {
#if defined(PELLUX_LANES_WIDE)
        case SamplingLevel::Avx512:
            return avx512::sampleRunInLanes(world, xs, ys, count, out);
        case SamplingLevel::Avx2:
            return avx2::sampleRunInLanes(world, xs, ys, count, out);
#endif
#if defined(PELLUX_LANES_SSE41)
        case SamplingLevel::Sse41:
            return sse41::sampleRunInLanes(world, xs, ys, count, out);
#endif
        // Also catches levels whose kernels this build leaves out, so an unsupported name costs
        // speed and nothing else.
        default:
            return sampleRunScalar(world, xs, ys, count, out);
    }
}

// The rule the lane versions follow. With rowY 10, towards -1, a pull of 2.5 and originY 3, `sys`
// receives 7.5 and `ys` receives 10.5 * 65536 = 688128.
void rowPositionsScalar(const float* pulls, float rowY, float towards, float originY, A_long count,
                        float* sys, PF_Fixed* ys) {
    for (A_long i = 0; i < count; ++i) {
        const float sy = rowY + towards * pulls[i];
        sys[i] = sy;
        ys[i] = toFixedWithoutBranches(sy + originY);
    }
}

}  // namespace

void rowPositions(SamplingLevel level, const float* pulls, float rowY, float towards, float originY,
                  A_long count, float* sys, PF_Fixed* ys) {
    switch (level) {
#if defined(PELLUX_LANES_WIDE)
        case SamplingLevel::Avx512:
            return avx512::rowPositionsInLanes(pulls, rowY, towards, originY, count, sys, ys);
        case SamplingLevel::Avx2:
            return avx2::rowPositionsInLanes(pulls, rowY, towards, originY, count, sys, ys);
#endif
#if defined(PELLUX_LANES_SSE41)
        case SamplingLevel::Sse41:
            return sse41::rowPositionsInLanes(pulls, rowY, towards, originY, count, sys, ys);
#endif
        default:
            return rowPositionsScalar(pulls, rowY, towards, originY, count, sys, ys);
    }
}

// The arguments are replaced by their exponentials. The lanes give approximations, and
// scaledSaturationOf and brightnessOf need the argument as well as the result, so a caller using
// them must keep a copy.
void exponentials(SamplingLevel level, double* values, A_long count) {
    switch (level) {
#if defined(PELLUX_LANES_WIDE)
        case SamplingLevel::Avx512:
            return avx512::exponentialsInLanes(values, count);
        case SamplingLevel::Avx2:
            return avx2::exponentialsInLanes(values, count);
#endif
#if defined(PELLUX_LANES_SSE41)
        case SamplingLevel::Sse41:
            return sse41::exponentialsInLanes(values, count);
#endif
        default:
            for (A_long i = 0; i < count; ++i) values[i] = std::exp(values[i]);
    }
}

namespace {

// Sse41 has no case of its own and takes the scalar conversions through the default, since
// AidsLanesKernel.h is included for the two wide sets alone.
template <typename Pixel>
void colourMapAt(SamplingLevel level, Pixel* pixels, A_long count, const double* turns,
                 const double* scales, const float* brightness, bool* unsure) {
    switch (level) {
#if defined(PELLUX_LANES_WIDE)
        case SamplingLevel::Avx512:
            return avx512::colourMapInLanes(pixels, count, turns, scales, brightness, unsure);
        case SamplingLevel::Avx2:
            return avx2::colourMapInLanes(pixels, count, turns, scales, brightness, unsure);
#endif
        default:
            return colourMapScalar(pixels, count, turns, scales, brightness, unsure);
    }
}

}  // namespace

void colourMapRun(SamplingLevel level, PF_Pixel* pixels, A_long count, const double* turns,
                  const double* scales, const float* brightness, bool* unsure) {
    colourMapAt(level, pixels, count, turns, scales, brightness, unsure);
}

void colourMapRun(SamplingLevel level, PF_Pixel16* pixels, A_long count, const double* turns,
                  const double* scales, const float* brightness, bool* unsure) {
    colourMapAt(level, pixels, count, turns, scales, brightness, unsure);
}

namespace {

// Dispatches as colourMapAt does, with SSE4.1 again going to the scalar version.
template <typename Pixel>
void overlayAt(SamplingLevel level, Pixel* pixels, A_long count, const float* tints,
               const float* stretched, const float* weights) {
    switch (level) {
#if defined(PELLUX_LANES_WIDE)
        case SamplingLevel::Avx512:
            return avx512::overlayInLanes(pixels, count, tints, stretched, weights);
        case SamplingLevel::Avx2:
            return avx2::overlayInLanes(pixels, count, tints, stretched, weights);
#endif
        default:
            return overlayScalar(pixels, count, tints, stretched, weights);
    }
}

}  // namespace

void overlayRun(SamplingLevel level, PF_Pixel* pixels, A_long count, const float* tints,
                const float* stretched, const float* weights) {
    overlayAt(level, pixels, count, tints, stretched, weights);
}

void overlayRun(SamplingLevel level, PF_Pixel16* pixels, A_long count, const float* tints,
                const float* stretched, const float* weights) {
    overlayAt(level, pixels, count, tints, stretched, weights);
}

// Completes the two-axis weight: `added` holds the other axis's share for each entry, and with a
// spacing of 0 it comes back unchanged.
void gridWeights(SamplingLevel level, const float* rows, A_long count, float centre,
                 const GridSpacing& grid, const float* added, float* weights) {
    switch (level) {
#if defined(PELLUX_LANES_WIDE)
        case SamplingLevel::Avx512:
            return avx512::gridWeightsInLanes(rows, count, centre, grid, added, weights);
        case SamplingLevel::Avx2:
            return avx2::gridWeightsInLanes(rows, count, centre, grid, added, weights);
#endif
        default:
            for (A_long i = 0; i < count; ++i) {
                // The absolute value meets gridAxisWeight's need for a distance that is not
                // negative and mirrors the grid about the centre. With spacing 10 and centre 100,
                // row 120.25 lies 20.25 away and weighs 0.75; an added 1 makes 1.75.
                weights[i] = added[i] + gridAxisWeight(std::fabs(rows[i] - centre), grid);
            }
    }
}

// The environment variable can lower the level but not raise it beyond what the processor runs.
// Both are read again on each call, so a render should ask once and pass the level on.
SamplingLevel samplingLevel() {
    const SamplingLevel widest = widestLevel();
    const char* asked = std::getenv("PELLUX_STRETCH_SIMD");
    if (asked == nullptr) return widest;
    struct Named {
        const char* name;
        SamplingLevel level;
    };
    constexpr Named kNames[] = {{"scalar", SamplingLevel::Scalar},
                                {"sse4.1", SamplingLevel::Sse41},
                                {"avx2", SamplingLevel::Avx2},
                                {"avx512", SamplingLevel::Avx512}};
    for (const Named& named : kNames) {
        // The comparison needs the enumerators to stand in order from narrowest to widest. The
        // name must match exactly, case included: "AVX2" is not recognised.
        if (std::strcmp(asked, named.name) == 0 && named.level <= widest) return named.level;
    }
    // An unknown name or a level too wide for the processor is ignored: "avx512" on a processor
    // limited to AVX2 gives Avx2.
    return widest;
}

// Tells whether sampleRun may be used on a world at the given depth; sampleRun makes none of these
// checks itself.
bool runSamplingFits(const PF_EffectWorld& src, bool deep) {
    // The depth flag must agree with the pixel type, or the samples would be read with the wrong
    // pixel size.
    if (((src.world_flags & PF_WorldFlag_DEEP) != 0) != deep) return false;
    const bool readable = deep ? bilinear_sampling::readable<PF_Pixel16>(src)
                               : bilinear_sampling::readable<PF_Pixel>(src);
    if (!readable) return false;
    // Rows may run upwards in memory with a negative rowbytes, and the reach is the same either
    // way. Widening before the negation keeps even the lowest 32-bit value from overflowing.
    const std::int64_t stride = src.rowbytes < 0 ? -std::int64_t{src.rowbytes} : src.rowbytes;
    const std::int64_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    // The furthest byte must stay within a signed 32-bit offset; the last row counts its pixels,
    // not its padding. An 8-bit world of 1920 by 1080 with 7680 bytes a row reaches 8294400 and
    // fits. A 16-bit one of 30000 by 30000 needs 7.2 thousand million bytes and does not.
    return stride * (std::int64_t{src.height} - 1) + pixel * src.width < (std::int64_t{1} << 31);
}

void sampleRun(SamplingLevel level, const PF_EffectWorld& src, const PF_Fixed* xs,
               const PF_Fixed* ys, A_long count, PF_Pixel* out) {
    sampleRunAt(level, runWorld(src), xs, ys, count, out);
}

// For worlds that runSamplingFits accepted with `deep` true; the overload above is for those
// accepted with it false.
void sampleRun(SamplingLevel level, const PF_EffectWorld& src, const PF_Fixed* xs,
               const PF_Fixed* ys, A_long count, PF_Pixel16* out) {
    sampleRunAt(level, runWorld(src), xs, ys, count, out);
}
