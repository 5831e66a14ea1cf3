/*
 * Checks the conversions between RGB pixels and HLS at 8-bit, 16-bit and float depth. Known
 * colours run through rgbToHls and hlsToRgb are compared exactly with tabulated results, including
 * hues outside 0..360 and lightness or saturation outside 0..1. The round-trip tests chain the two
 * functions and allow each channel to move by one code value. The float conversion is then held
 * against the 16-bit one over a grid of colours, so a change to one depth that is not made to the
 * other shows up.
 */
#include "pixels/Color.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "TestWorld.h"

namespace pellux::host {
namespace {

constexpr PF_Fixed kOne = 65536;
// Hue is kept in degrees as 16.16, so the argument must lie in -32768..32767; deg(360) is
// 23592960, while deg(32768) would overflow 32 bits.
constexpr PF_Fixed deg(int degrees) { return degrees * kOne; }

// Expected values are exact 16.16 integers, rounded to nearest. For the grey, 128 * 65536 / 255 =
// 32896.502, hence 32897; for S of (64, 128, 192), 128 * 65536 / 254 = 33026.02, hence 33026.
struct HlsCase {
    PF_Pixel rgb;
    PF_Fixed h, l, s;
};

// Worked out by hand from the HLS model: L = (max + min) / 2, S = delta /
// (max + min) below L 0.5 and delta / (2 - max - min) above, hue by sextant.
const HlsCase kKnownColours[] = {
    {{255, 255, 0, 0}, deg(0), kOne / 2, kOne},      // red
    {{255, 0, 255, 0}, deg(120), kOne / 2, kOne},    // green
    {{255, 0, 0, 255}, deg(240), kOne / 2, kOne},    // blue
    {{255, 255, 255, 0}, deg(60), kOne / 2, kOne},   // yellow
    {{255, 0, 255, 255}, deg(180), kOne / 2, kOne},  // cyan
    {{255, 255, 255, 255}, 0, kOne, 0},              // white
    {{255, 0, 0, 0}, 0, 0, 0},                       // black
    {{255, 128, 128, 128}, 0, 32897, 0},             // grey: 128/255 = 0.50196
    {{255, 255, 128, 0}, 1973790, kOne / 2, kOne},   // orange: H 60*128/255
    {{255, 64, 128, 192}, deg(210), 32897, 33026},   // S 128/254
    {{255, 100, 50, 50}, 0, 19275, 21845},           // L 150/510, S 1/3
    {{255, 200, 0, 100}, deg(330), 25700, kOne},     // H -30 wraps to 330
};

TEST(RgbToHls, KnownColours8) {
    for (const HlsCase& c : kKnownColours) {
        // No expected component is negative, so one that rgbToHls leaves unwritten fails the
        // comparison.
        PF_HLS_Pixel hls{-1, -1, -1};
        rgbToHls(c.rgb, hls);
        EXPECT_EQ(hls[0], c.h) << c.rgb;
        EXPECT_EQ(hls[1], c.l) << c.rgb;
        EXPECT_EQ(hls[2], c.s) << c.rgb;
    }
}

TEST(RgbToHls, KnownColours16) {
    // Full scale is 32768 here, so these fractions are exact. In the last row max + min is 32768
    // and delta 16384, giving L 0.5 and S 0.5; blue is the largest channel, so the hue is 240 + 60
    // * (8192 - 16384) / 16384 = 210.
    const struct {
        PF_Pixel16 rgb;
        PF_Fixed h, l, s;
    } cases[] = {
        {{0, 32768, 0, 0}, deg(0), kOne / 2, kOne},
        {{0, 0, 0, 32768}, deg(240), kOne / 2, kOne},
        {{0, 32768, 32768, 32768}, 0, kOne, 0},
        {{0, 16384, 16384, 16384}, 0, kOne / 2, 0},
        {{0, 8192, 16384, 24576}, deg(210), kOne / 2, kOne / 2},  // q 0.75, p 0.25
    };
    for (const auto& c : cases) {
        PF_HLS_Pixel hls{-1, -1, -1};
        rgbToHls(c.rgb, hls);
        EXPECT_EQ(hls[0], c.h) << c.rgb;
        EXPECT_EQ(hls[1], c.l) << c.rgb;
        EXPECT_EQ(hls[2], c.s) << c.rgb;
    }
}

TEST(HlsToRgb, KnownColoursAndAlphaIsLeftAlone) {
    // Hue has no effect once saturation is 0, and neither hue nor saturation matters at lightness
    // 0 or 1; the deg(123) and deg(45) rows pin this down.
    const struct {
        PF_Fixed h, l, s;
        PF_Pixel rgb;  // alpha 77 is what the pixel held before
    } cases[] = {
        {deg(0), kOne / 2, kOne, {77, 255, 0, 0}},
        {deg(120), kOne / 2, kOne, {77, 0, 255, 0}},
        {deg(240), kOne / 2, kOne, {77, 0, 0, 255}},
        {deg(60), kOne / 2, kOne, {77, 255, 255, 0}},
        {deg(300), kOne / 2, kOne, {77, 255, 0, 255}},
        {deg(123), kOne, kOne / 3, {77, 255, 255, 255}},
        {deg(123), 0, kOne / 3, {77, 0, 0, 0}},
        {deg(45), kOne / 4, 0, {77, 64, 64, 64}},  // 63.75
        // q = 0.75, p = 0.25: red p (63.75), green p + (q - p) / 2 (127.5),
        // blue q (191.25).
        {deg(210), kOne / 2, kOne / 2, {77, 64, 128, 191}},
    };
    for (const auto& c : cases) {
        const PF_HLS_Pixel hls{c.h, c.l, c.s};
        // The colour channels start at values that no row expects, so an unwritten channel is
        // noticed. Results round to nearest with halves going up: 63.75 gives 64, 127.5 gives 128
        // and 191.25 gives 191.
        PF_Pixel rgb{77, 1, 2, 3};
        hlsToRgb(hls, rgb);
        EXPECT_EQ(rgb, c.rgb) << c.h / 65536.0 << " " << c.l << " " << c.s;
    }
    // The same colour at 16 bits needs no rounding: 0.25, 0.5 and 0.75 of 32768 are 8192, 16384
    // and 24576.
    PF_Pixel16 rgb16{1234, 1, 2, 3};
    const PF_HLS_Pixel steelBlue{deg(210), kOne / 2, kOne / 2};
    hlsToRgb(steelBlue, rgb16);
    EXPECT_EQ(rgb16, (PF_Pixel16{1234, 8192, 16384, 24576}));
}

TEST(HlsToRgb, LightnessAndSaturationOutsideTheRangeAreClamped) {
    // Hue stays 0, so the limited values decide the result: S of 3 acts as 1 and gives pure red, S
    // of -1 acts as 0 and gives the grey 127.5, rounded to 128. The last row puts both at the ends
    // of the integer range, where arithmetic done before the limiting could overflow.
    const struct {
        PF_Fixed l, s;
        PF_Pixel rgb;
    } cases[] = {
        {2 * kOne, kOne, {0, 255, 255, 255}},
        {-kOne, kOne, {0, 0, 0, 0}},
        {kOne / 2, 3 * kOne, {0, 255, 0, 0}},
        {kOne / 2, -kOne, {0, 128, 128, 128}},
        {std::numeric_limits<PF_Fixed>::max(),
         std::numeric_limits<PF_Fixed>::min(),
         {0, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        const PF_HLS_Pixel hls{0, c.l, c.s};
        PF_Pixel rgb{0, 9, 9, 9};
        hlsToRgb(hls, rgb);
        EXPECT_EQ(rgb, c.rgb) << c.l << " " << c.s;
    }
}

TEST(HlsToRgb, HuesOutsideZeroTo360Wrap) {
    const struct {
        PF_Fixed hue, same;
    } cases[] = {
        {deg(370), deg(10)},
        {deg(-10), deg(350)},
        {deg(360), deg(0)},
        {deg(-360), deg(0)},
        {deg(730), deg(10)},
        {deg(32000), deg(320)},                            // 32000 - 88 * 360
        {std::numeric_limits<PF_Fixed>::min(), deg(352)},  // -32768 + 92 * 360
        {deg(-725) - kOne / 2, deg(354) + kOne / 2},       // -725.5 + 3 * 360
    };
    for (const auto& c : cases) {
        // Lightness below, at and above 0.5 covers both branches of the model's formula, and the
        // saturation of 0.8 keeps the colour dependent on hue.
        for (PF_Fixed l : {kOne / 3, kOne / 2, 3 * kOne / 4}) {
            const PF_HLS_Pixel wrapped{c.hue, l, kOne * 4 / 5};
            const PF_HLS_Pixel plain{c.same, l, kOne * 4 / 5};
            // The finer 16-bit steps reveal hue errors that 8-bit rounding could hide.
            PF_Pixel16 a{}, b{};
            hlsToRgb(wrapped, a);
            hlsToRgb(plain, b);
            EXPECT_EQ(a, b) << c.hue / 65536.0;
        }
    }
}

// HLS components are themselves rounded to 1/65536, so the way back may land on a neighbouring
// code value; the tolerance of one allows for that and no more.
template <class P>
void expectRoundTrip(const P& rgb) {
    PF_HLS_Pixel hls{};
    rgbToHls(rgb, hls);
    P back{rgb.alpha, 0, 0, 0};
    hlsToRgb(hls, back);
    EXPECT_LE(std::abs(int(back.red) - int(rgb.red)), 1) << rgb << " -> " << back;
    EXPECT_LE(std::abs(int(back.green) - int(rgb.green)), 1) << rgb << " -> " << back;
    EXPECT_LE(std::abs(int(back.blue) - int(rgb.blue)), 1) << rgb << " -> " << back;
}

TEST(ColorRoundTrip, EightBitGridWithinOneCodeValue) {
    // Steps of 15 reach both 0 and 255, giving 18 values per channel and 5832 colours.
    for (int r = 0; r <= 255; r += 15) {
        for (int g = 0; g <= 255; g += 15) {
            for (int b = 0; b <= 255; b += 15) {
                expectRoundTrip(PF_Pixel{255, A_u_char(r), A_u_char(g), A_u_char(b)});
            }
        }
    }
    // v ^ 1 differs from v by exactly one, upwards for even v and downwards for odd, so the second
    // call tests near-greys with the smallest non-zero delta, which hue and saturation are divided
    // by or derived from.
    for (int v = 0; v <= 255; ++v) {
        expectRoundTrip(PF_Pixel{255, A_u_char(v), A_u_char(255 - v), A_u_char(v / 2)});
        expectRoundTrip(PF_Pixel{255, A_u_char(v), A_u_char(v), A_u_char(v ^ 1)});
    }
}

TEST(ColorRoundTrip, SixteenBitSampleWithinOneCodeValue) {
    std::uint32_t state = 12345;  // fixed linear congruential sequence
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat after short periods, so eight are dropped. The
        // modulus is 32769 because 32768 is itself a valid channel value.
        return A_u_short((state >> 8) % (PF_MAX_CHAN16 + 1));
    };
    for (int i = 0; i < 5000; ++i) {
        expectRoundTrip(PF_Pixel16{32768, next(), next(), next()});
    }
    // Extremes of the 16-bit range. (1, 0, 0) has L = 1/65536, the smallest step of 16.16, and S =
    // 1/1; (32768, 32768, 32767) mirrors it just below white, where 2 - max - min is also a single
    // step.
    expectRoundTrip(PF_Pixel16{0, 32768, 32767, 0});
    expectRoundTrip(PF_Pixel16{0, 1, 0, 0});
    expectRoundTrip(PF_Pixel16{0, 32768, 32768, 32767});
}

// Float channels are 16-bit code values over 32768 (exact in float), so the
// float conversion must give what the 16-bit one gives, over the whole cube.
TEST(RgbToHlsFloat, EqualsTheSixteenBitConversionOfTheSameColour) {
    unsigned differences = 0;
    for (unsigned r = 0; r <= 32768; r += 257) {
        for (unsigned g = 0; g <= 32768; g += 263) {
            for (unsigned b = 0; b <= 32768; b += 1021) {
                const PF_Pixel16 deep{32768, A_u_short(r), A_u_short(g), A_u_short(b)};
                const PF_PixelFloat flt{1.0f, r / 32768.0f, g / 32768.0f, b / 32768.0f};
                PF_HLS_Pixel want{}, got{};
                rgbToHls(deep, want);
                rgbToHls(flt, got);
                // The count rises only when a component differs, because && skips the increment
                // otherwise; the post-increment lets just the first mismatch print, so a broken
                // conversion does not flood the log.
                if ((got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) &&
                    differences++ == 0) {
                    ADD_FAILURE() << r << " " << g << " " << b << ": " << got[0] << " " << got[1]
                                  << " " << got[2] << " want " << want[0] << " " << want[1] << " "
                                  << want[2];
                }
            }
        }
    }
    EXPECT_EQ(differences, 0u);
}

TEST(RgbToHlsFloat, ColoursBeyondZeroToOneConvertAsTheirLimits) {
    PF_HLS_Pixel hls{};
    // Limited to 0..1 the channels become (1, 0, 0), hence plain red.
    rgbToHls(PF_PixelFloat{1.0f, 4.0f, -2.0f, 0.0f}, hls);
    EXPECT_EQ(hls[0], deg(0));
    EXPECT_EQ(hls[1], kOne / 2);
    EXPECT_EQ(hls[2], kOne);
    rgbToHls(PF_PixelFloat{1.0f, 0.25f, 0.5f, 0.75f}, hls);
    EXPECT_EQ(hls[0], deg(210));
    EXPECT_EQ(hls[1], kOne / 2);
    EXPECT_EQ(hls[2], kOne / 2);
}

// Worked from the model; the channels come back unrounded, alpha untouched.
TEST(HlsToRgbFloat, KnownColoursWithoutRoundingToACodeValue) {
    // All expected channels are multiples of a quarter and exact in float, so they are compared
    // without a tolerance. Hue -150 has to give the colour of 210.
    const struct {
        PF_Fixed h, l, s;
        PF_PixelFloat rgb;
    } cases[] = {
        {deg(0), kOne / 2, kOne, {9.0f, 1.0f, 0.0f, 0.0f}},
        {deg(120), kOne / 2, kOne, {9.0f, 0.0f, 1.0f, 0.0f}},
        {deg(210), kOne / 2, kOne / 2, {9.0f, 0.25f, 0.5f, 0.75f}},
        {deg(-150), kOne / 2, kOne / 2, {9.0f, 0.25f, 0.5f, 0.75f}},
        {deg(77), kOne / 4, 0, {9.0f, 0.25f, 0.25f, 0.25f}},
        // Lightness and saturation limited to 0..1: white.
        {deg(30), 3 * kOne, 2 * kOne, {9.0f, 1.0f, 1.0f, 1.0f}},
        // q = 0.75, p = 0.25; hue 30 is halfway up green's ramp: 0.5.
        {deg(30), kOne / 2, kOne / 2, {9.0f, 0.75f, 0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        PF_HLS_Pixel hls{c.h, c.l, c.s};
        PF_PixelFloat rgb{9.0f, -1.0f, -1.0f, -1.0f};
        hlsToRgb(hls, rgb);
        EXPECT_EQ(rgb, c.rgb) << c.h / 65536.0 << " " << c.l / 65536.0 << " " << c.s / 65536.0;
    }
}

}  // namespace
}  // namespace pellux::host
