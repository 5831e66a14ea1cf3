#include "pixels/Sampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "TestWorld.h"

namespace pellux::host {
namespace {

using testing::TestWorld;

constexpr PF_Fixed fixed(double v) { return static_cast<PF_Fixed>(v * 65536.0); }

PF_Pixel sample8(const PF_EffectWorld& world, double x, double y) {
    // The nonzero start values reveal a sampler that returns without writing, which matters where
    // the expected result is all zero.
    PF_Pixel out{1, 2, 3, 4};
    sampleBilinear(world, fixed(x), fixed(y), out);
    return out;
}

PF_Pixel16 sample16(const PF_EffectWorld& world, double x, double y) {
    PF_Pixel16 out{1, 2, 3, 4};
    sampleBilinear(world, fixed(x), fixed(y), out);
    return out;
}

TEST(SampleBilinear, PixelCentresReturnThePixelItself) {
    TestWorld w(3, 2, false);
    // Pixels differ from each other, with alpha from 60 at (0, 0) to 210 at (2, 1), so swapped
    // coordinates or a wrong row would show.
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            // Partly transparent too: one contributing pixel keeps its colour.
            w.p8(x, y) = {A_u_char(60 + 30 * x + 90 * y), A_u_char(10 * x + 1), A_u_char(200 - y),
                          A_u_char(7 * x + 50 * y)};
        }
    }
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            EXPECT_EQ(sample8(w.world, x, y), w.p8(x, y)) << x << "," << y;
        }
    }
}

TEST(SampleBilinear, HalfwayBetweenOpaquePixelsIsTheAverageRoundedToNearest) {
    TestWorld w(2, 2, false);
    w.p8(0, 0) = {255, 10, 0, 100};
    w.p8(1, 0) = {255, 21, 255, 100};
    w.p8(0, 1) = {255, 30, 0, 0};
    w.p8(1, 1) = {255, 41, 255, 0};
    // (10 + 21) / 2 = 15.5 rounds up to 16.
    EXPECT_EQ(sample8(w.world, 0.5, 0), (PF_Pixel{255, 16, 128, 100}));
    // Only the left column contributes: red (10 + 30) / 2 = 20 and blue (100 + 0) / 2 = 50.
    EXPECT_EQ(sample8(w.world, 0, 0.5), (PF_Pixel{255, 20, 0, 50}));
    // Four-way: red (10 + 21 + 30 + 41) / 4 = 25.5, green 127.5, blue 50.
    EXPECT_EQ(sample8(w.world, 0.5, 0.5), (PF_Pixel{255, 26, 128, 50}));
    // A quarter of the way: red 0.75 * 10 + 0.25 * 21 = 12.75.
    EXPECT_EQ(sample8(w.world, 0.25, 0), (PF_Pixel{255, 13, 64, 100}));
}

TEST(SampleBilinear, TransparentNeighboursDoNotDarkenTheColour) {
    struct Case {
        PF_Pixel neighbour;
        double x;
        PF_Pixel expected;  // derived by hand from premultiplied sums
    };
    const PF_Pixel opaque{255, 200, 100, 50};
    // Alpha is the plain weighted sum; each colour is the sum of weight * alpha * colour divided
    // by that alpha. In the first case this is 0.5 * 255 * 200 / 127.5 = 200, and alpha 127.5
    // rounds to 128.
    const Case cases[] = {
        // Transparent black neighbour: alpha halves, colour stays (a plain
        // interpolation would give red 100).
        {{0, 0, 0, 0}, 0.5, {128, 200, 100, 50}},
        // Half-transparent neighbour of the same colour: colour unchanged.
        {{128, 200, 100, 50}, 0.5, {192, 200, 100, 50}},
        // Half-transparent black: red = 0.5*255*200 / (0.5*255 + 0.5*128)
        // = 133.16, green 66.58, blue 33.29; alpha 191.5.
        {{128, 0, 0, 0}, 0.5, {192, 133, 67, 33}},
        // A quarter of the way to it: alpha 0.75*255 + 0.25*128 = 223.25,
        // red 0.75*255*200 / 223.25 = 171.33, green 85.67, blue 42.83.
        {{128, 0, 0, 0}, 0.25, {223, 171, 86, 43}},
    };
    for (const Case& c : cases) {
        TestWorld w(2, 1, false);
        w.p8(0, 0) = opaque;
        w.p8(1, 0) = c.neighbour;
        EXPECT_EQ(sample8(w.world, c.x, 0), c.expected)
            << "neighbour " << c.neighbour << " at x " << c.x;
    }
}

TEST(SampleBilinear, ZeroAlphaResultIsAllZero) {
    TestWorld w(2, 1, false);
    // Colours stored under zero alpha carry no weight and must not leak into the result. The alpha
    // sum is 0 here, so there is nothing to divide by.
    w.p8(0, 0) = {0, 255, 255, 255};
    w.p8(1, 0) = {0, 90, 90, 90};
    EXPECT_EQ(sample8(w.world, 0, 0), (PF_Pixel{0, 0, 0, 0}));
    EXPECT_EQ(sample8(w.world, 0.5, 0), (PF_Pixel{0, 0, 0, 0}));
}

TEST(SampleBilinear, OutsideTheWorldIsTransparentAndTheEdgeFadesOverOnePixel) {
    TestWorld w(2, 2, false);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 2; ++x) w.p8(x, y) = {200, 100, 50, 25};
    }
    const PF_Pixel none{0, 0, 0, 0};
    // At half a pixel past an edge, half the weight falls on transparent surroundings: 200 * 0.5 =
    // 100. Past a corner both axes fade, 200 * 0.5 * 0.5 = 50. The colour is unchanged in both.
    const PF_Pixel halfAlpha{100, 100, 50, 25};
    const PF_Pixel quarterAlpha{50, 100, 50, 25};
    const struct {
        double x, y;
        PF_Pixel expected;
    } cases[] = {
        {-1, 0, none},
        {2, 1, none},
        {0, -1, none},
        {1, 2, none},
        {-3.5, 7.25, none},
        {-0.5, 0, halfAlpha},
        {1.5, 1, halfAlpha},
        {0, -0.5, halfAlpha},
        {1, 1.5, halfAlpha},
        {-0.5, -0.5, quarterAlpha},
        {1.5, 1.5, quarterAlpha},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sample8(w.world, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
    }
}

TEST(SampleBilinear, ExtremeFixedPositionsAreSafe) {
    constexpr PF_Fixed lo = std::numeric_limits<PF_Fixed>::min();
    constexpr PF_Fixed hi = std::numeric_limits<PF_Fixed>::max();
    TestWorld w(2, 2, false);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 2; ++x) w.p8(x, y) = {255, 255, 255, 255};
    }
    // These stand for -32768, just above it, exactly -1, and two values just below 32768, so no
    // pair touches the 2x2 world. Adding one pixel to hi in PF_Fixed would overflow, so the
    // right-hand neighbour has to be found another way.
    const PF_Fixed values[] = {lo, lo + 1, -65536, hi - 1, hi};
    for (PF_Fixed x : values) {
        for (PF_Fixed y : values) {
            PF_Pixel p8{1, 1, 1, 1};
            sampleBilinear(w.world, x, y, p8);
            EXPECT_EQ(p8, (PF_Pixel{0, 0, 0, 0})) << x << "," << y;
            PF_Pixel16 p16{1, 1, 1, 1};
            sampleBilinear(w.world, x, y, p16);
            EXPECT_EQ(p16, (PF_Pixel16{0, 0, 0, 0})) << x << "," << y;
        }
    }
}

TEST(SampleBilinear, LargestFixedPositionStillReachesAWideWorld) {
    // INT32_MAX is 32767 + 65535/65536: almost all of pixel 32768's colour.
    TestWorld w(32769, 1, false);
    // Both sampled positions lie between these last two pixels. At the largest position red is 255
    // * 65535 / 65536 = 254.996, which rounds to 255.
    w.p8(32767, 0) = {255, 0, 0, 0};
    w.p8(32768, 0) = {255, 255, 0, 0};
    PF_Pixel out{};
    sampleBilinear(w.world, std::numeric_limits<PF_Fixed>::max(), 0, out);
    EXPECT_EQ(out, (PF_Pixel{255, 255, 0, 0}));
    sampleBilinear(w.world, fixed(32767.25), 0, out);
    EXPECT_EQ(out, (PF_Pixel{255, 64, 0, 0}));  // 63.75
}

TEST(SampleBilinear, SixteenBitChannelsRunToThirtyTwoThousandSevenHundredSixtyEight) {
    TestWorld w(2, 1, true);
    w.p16(0, 0) = {32768, 32768, 0, 1};
    w.p16(1, 0) = {32768, 0, 32768, 2};
    EXPECT_EQ(sample16(w.world, 0, 0), (PF_Pixel16{32768, 32768, 0, 1}));
    EXPECT_EQ(sample16(w.world, 0.5, 0),
              (PF_Pixel16{32768, 16384, 16384, 2}));  // blue 1.5 rounds up
    // The edge fades at this depth too: half of alpha 32768 is 16384, and red stays at 32768.
    EXPECT_EQ(sample16(w.world, -0.5, 0), (PF_Pixel16{16384, 32768, 0, 1}));
    // Channels beyond the 16-bit maximum count as the maximum.
    w.p16(0, 0) = {65535, 65535, 40000, 0};
    EXPECT_EQ(sample16(w.world, 0, 0), (PF_Pixel16{32768, 32768, 32768, 0}));
}

TEST(SampleBilinear, OtherDepthIsConvertedAfterInterpolation) {
    TestWorld w8(1, 1, false);
    w8.p8(0, 0) = {255, 128, 0, 1};
    // 128 * 32768 / 255 = 16448.25; 1 * 32768 / 255 = 128.5.
    EXPECT_EQ(sample16(w8.world, 0, 0), (PF_Pixel16{32768, 16448, 0, 129}));
    TestWorld w16(1, 1, true);
    w16.p16(0, 0) = {32768, 16384, 100, 0};
    // 16384 * 255 / 32768 = 127.5; 100 * 255 / 32768 = 0.78.
    EXPECT_EQ(sample8(w16.world, 0, 0), (PF_Pixel{255, 128, 1, 0}));
}

TEST(SampleBilinear, WorldWithoutPixelsSamplesAsZero) {
    // A zeroed record has a null data pointer and no width or height, so the sampler has to notice
    // this before it reads a pixel.
    PF_EffectWorld empty{};
    EXPECT_EQ(sample8(empty, 0, 0), (PF_Pixel{0, 0, 0, 0}));
    EXPECT_EQ(sample16(empty, 0, 0), (PF_Pixel16{0, 0, 0, 0}));
}

PF_PixelFloat sampleFloat(const PF_EffectWorld& world, double x, double y) {
    PF_PixelFloat out{1, 2, 3, 4};
    sampleBilinear(world, fixed(x), fixed(y), out);
    return out;
}

// Worked by hand from the float rule: weights are the fractions, an even
// area keeps its value, transparent neighbours do not darken, and nothing is
// limited to 0..1.
TEST(SampleBilinearFloat, KeepsValuesBeyondZeroToOneAndInterpolatesThem) {
    TestWorld w(3, 2, Depth::Float);
    const float reds[3] = {4.0f, -0.5f, 1.0f};
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) w.pf(x, y) = {1.0f, reds[x], 0.25f * float(y), 16.0f};
    }
    EXPECT_EQ(sampleFloat(w.world, 0, 0), (PF_PixelFloat{1.0f, 4.0f, 0.0f, 16.0f}));
    EXPECT_EQ(sampleFloat(w.world, 1, 1), (PF_PixelFloat{1.0f, -0.5f, 0.25f, 16.0f}));
    // (4 + -0.5) / 2, and a quarter of the way down 0 .. 0.25.
    EXPECT_EQ(sampleFloat(w.world, 0.5, 0.25), (PF_PixelFloat{1.0f, 1.75f, 0.0625f, 16.0f}));
    // Three quarters of the way from -0.5 to 1.
    EXPECT_EQ(sampleFloat(w.world, 1.75, 0.5), (PF_PixelFloat{1.0f, 0.625f, 0.125f, 16.0f}));
}

TEST(SampleBilinearFloat, TransparentNeighboursAndTheOutsideDoNotDarken) {
    TestWorld w(2, 1, Depth::Float);
    w.pf(0, 0) = {0.5f, 3.0f, 0.2f, -1.0f};
    w.pf(1, 0) = {0.0f, 100.0f, 100.0f, 100.0f};
    // Halfway: alpha 0.25, the colour of the only pixel with alpha.
    EXPECT_EQ(sampleFloat(w.world, 0.5, 0), (PF_PixelFloat{0.25f, 3.0f, 0.2f, -1.0f}));
    // Half a pixel before the world and half a row above it: a quarter of
    // the weight lies inside.
    EXPECT_EQ(sampleFloat(w.world, -0.5, -0.5), (PF_PixelFloat{0.125f, 3.0f, 0.2f, -1.0f}));
    // On the transparent pixel, and beyond the world: all zero.
    EXPECT_EQ(sampleFloat(w.world, 1, 0), (PF_PixelFloat{0, 0, 0, 0}));
    EXPECT_EQ(sampleFloat(w.world, 5, 0), (PF_PixelFloat{0, 0, 0, 0}));
}

TEST(SampleBilinearFloat, IntegerWorldsAreSampledInTheirOwnDepthThenDividedByWhite) {
    TestWorld deep(2, 1, true);
    deep.p16(0, 0) = {32768, 16384, 0, 32768};
    deep.p16(1, 0) = {32768, 16384, 8192, 32768};
    EXPECT_EQ(sampleFloat(deep.world, 0.5, 0), (PF_PixelFloat{1.0f, 0.5f, 0.125f, 1.0f}));
    TestWorld shallow(1, 1, false);
    shallow.p8(0, 0) = {255, 51, 0, 255};
    EXPECT_EQ(sampleFloat(shallow.world, 0, 0), (PF_PixelFloat{1.0f, 0.2f, 0.0f, 1.0f}));
    // And a float world asked for 16 bits: limited to 0..1, then rounded.
    TestWorld floating(1, 1, Depth::Float);
    floating.pf(0, 0) = {1.0f, 4.0f, -2.0f, 0.25f};
    EXPECT_EQ(sample16(floating.world, 0, 0), (PF_Pixel16{32768, 32768, 0, 8192}));
}

}  // namespace
}  // namespace pellux::host
