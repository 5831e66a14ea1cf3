// Functions of the plug-in that need no host: the 16.16 conversion of sample
// positions and the overlay's grid weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "PixelFunctions.h"

namespace {

constexpr PF_Fixed kFixedMin = std::numeric_limits<PF_Fixed>::min();
constexpr PF_Fixed kFixedMax = std::numeric_limits<PF_Fixed>::max();

struct FixedCase {
    float value;
    PF_Fixed expected;
};

TEST(ToFixed, RoundsHalfAwayFromZero) {
    // value * 65536 rounded half away from zero, worked by hand:
    // 2.7 * 65536 = 176947.2, 0.00001 * 65536 = 0.655, 0.5 / 65536 is a half.
    const FixedCase cases[] = {
        {0.0f, 0},
        {1.25f, 81920},
        {2.7f, 176947},
        {-2.7f, -176947},
        {-0.5f, -32768},
        {0.00001f, 1},
        {-0.00001f, -1},
        {0.5f / 65536.0f, 1},
        {-0.5f / 65536.0f, -1},
        {0.4f / 65536.0f, 0},
        {-1920.0f, -1920 * 65536},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toFixed(c.value), c.expected) << "value " << c.value;
        EXPECT_EQ(toFixedWithoutBranches(c.value), c.expected) << "value " << c.value;
    }
}

TEST(ToFixed, SaturatesBeyondThe32BitRange) {
    // 32767 pixels is the last whole position that fits; 32768 does not.
    const FixedCase cases[] = {
        {32767.0f, 32767 * 65536},
        {-32767.0f, -32767 * 65536},
        {32768.0f, kFixedMax},
        {-32768.0f, kFixedMin},
        {1.0e6f, kFixedMax},
        {-1.0e6f, kFixedMin},
        {3.0e38f, kFixedMax},
        {-3.0e38f, kFixedMin},
        {std::numeric_limits<float>::infinity(), kFixedMax},
        {-std::numeric_limits<float>::infinity(), kFixedMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toFixed(c.value), c.expected) << "value " << c.value;
        EXPECT_EQ(toFixedWithoutBranches(c.value), c.expected) << "value " << c.value;
    }
}

TEST(ToFixed, NotANumberLandsOutsideAnyLayer) {
    const PF_Fixed fixed = toFixed(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fixed, kFixedMin);
    EXPECT_EQ(toFixedWithoutBranches(std::numeric_limits<float>::quiet_NaN()), kFixedMin);
}

// A zeroed record with only the grid's fields set, as the overlay sees it.
StretchInfo gridRecord(float centerX, float centerY, uint16_t spacing) {
    StretchInfo info;
    std::memset(&info, 0, sizeof info);
    info.centerX = centerX;
    info.centerY = centerY;
    info.gridSpacing = spacing;
    return info;
}

struct LineCase {
    float x;
    float expected;
};

TEST(LineIntensity, TentOfTwoPixelsOnEveryGridLine) {
    // Lines every 100 pixels from centre 960; y lies 50.5 from the centre,
    // far from any horizontal line, so only the vertical lines count.
    const StretchInfo info = gridRecord(960.0f, 0.0f, 100);
    const LineCase cases[] = {
        {960.0f, 1.0f},  {960.25f, 0.75f}, {1059.25f, 0.25f}, {1060.25f, 0.75f},
        {1060.0f, 1.0f}, {1061.0f, 0.0f},  {860.5f, 0.5f},    {959.5f, 0.5f},
        {1010.0f, 0.0f}, {760.0f, 1.0f},   {0.0f, 0.0f},      {1160.75f, 0.25f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(getLineIntensity(c.x, 50.5f, &info), c.expected) << "x " << c.x;
    }
}

TEST(LineIntensity, CrossingOfBothAxesWeighsTwo) {
    const StretchInfo info = gridRecord(960.0f, 540.0f, 100);
    EXPECT_FLOAT_EQ(getLineIntensity(960.0f, 540.0f, &info), 2.0f);
    EXPECT_FLOAT_EQ(getLineIntensity(1060.0f, 340.0f, &info), 2.0f);
    // Horizontal line alone, and a quarter pixel off both lines.
    EXPECT_FLOAT_EQ(getLineIntensity(1010.0f, 640.0f, &info), 1.0f);
    EXPECT_FLOAT_EQ(getLineIntensity(960.25f, 539.75f, &info), 1.5f);
}

TEST(LineIntensity, DistancesWrapAt65536) {
    // 65536 + 100 is 100 modulo 65536, a line; taken whole it would be 36
    // past one. 65536 + 0.25 wraps to 0.25 from the centre line.
    const StretchInfo info = gridRecord(0.0f, 0.5f, 100);
    EXPECT_FLOAT_EQ(getLineIntensity(65636.0f, 50.5f, &info), 1.0f);
    EXPECT_FLOAT_EQ(getLineIntensity(65536.25f, 50.5f, &info), 0.75f);
    EXPECT_FLOAT_EQ(getLineIntensity(-65536.25f, 50.5f, &info), 0.75f);
    // 65535.5: floor 65535 is no line, ceil 65536 wraps to 0, which is.
    EXPECT_FLOAT_EQ(getLineIntensity(65535.5f, 50.5f, &info), 0.5f);
}

TEST(LineIntensity, SpacingOneGivesOneMinusTheFraction) {
    const StretchInfo info = gridRecord(0.0f, 0.0f, 1);
    EXPECT_NEAR(getLineIntensity(0.9f, 0.0f, &info), 0.1f + 1.0f, 1e-6);
    EXPECT_NEAR(getLineIntensity(5.25f, 3.0f, &info), 0.75f + 1.0f, 1e-6);
}

TEST(LineIntensity, SpacingZeroDrawsNoGrid) {
    // A downsample factor below 1/200 rounds the spacing to 0.
    const StretchInfo info = gridRecord(960.0f, 540.0f, 0);
    EXPECT_EQ(getLineIntensity(960.0f, 540.0f, &info), 0.0f);
    EXPECT_EQ(getLineIntensity(1060.0f, 740.5f, &info), 0.0f);
}

TEST(LineIntensity, NonFinitePositionsLieOnNoLine) {
    const StretchInfo info = gridRecord(960.0f, 540.0f, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(getLineIntensity(nan, 590.5f, &info), 0.0f);
    EXPECT_EQ(getLineIntensity(inf, 590.5f, &info), 0.0f);
    EXPECT_EQ(getLineIntensity(nan, 540.0f, &info), 1.0f);
}

}  // namespace

namespace {

// The colour map's roundings from an exponential worked out in lanes: an
// approximation on the far side of a rounding edge from the library's
// value (at 2^-44 of it, within what the lanes may err by) must still give
// what the library's exp gives. Each fixture is built so that rounding the
// approximation itself gives the other answer.

// std::exp of the argument lies on, or a few units of the last place from,
// the midpoint between the float `f` and its neighbour towards `towards`.
struct BrightnessEdge {
    float f;
    float towards;
};

TEST(ColourMapRounding, BrightnessNextToAFloatMidpointIsTheLibrarys) {
    const BrightnessEdge edges[] = {
        {1.0f, 2.0f},       {1.0f, 0.0f},  // a power of two: the step below is half
        {1.5f, 2.0f},       {0.3f, 0.0f},       {3.0e-10f, 1.0f},
        {1234.5f, 2000.0f}, {4.0e34f, 5.0e34f}, {2.0e-35f, 0.0f},
    };
    for (const BrightnessEdge& edge : edges) {
        const double midpoint =
            (static_cast<double>(edge.f) + std::nextafter(edge.f, edge.towards)) / 2.0;
        const double argument = std::log(midpoint);
        const double library = std::exp(argument);
        const float expected = static_cast<float>(library);
        // The approximation on the other side of the midpoint.
        const double side = library < midpoint   ? 1.0
                            : library > midpoint ? -1.0
                            : expected == edge.f ? (midpoint > edge.f ? 1.0 : -1.0)
                                                 : (midpoint > edge.f ? -1.0 : 1.0);
        const double near = midpoint * (1.0 + side * std::ldexp(1.0, -44));
        ASSERT_NE(static_cast<float>(near), expected)
            << "the fixture crosses no edge at " << edge.f;
        EXPECT_EQ(brightnessOf(near, argument), expected) << "next to " << edge.f;
    }
}

TEST(ColourMapRounding, BrightnessFarFromAnEdgeOrBeyondTheReach) {
    EXPECT_EQ(brightnessOf(std::exp(0.75) * (1.0 + std::ldexp(1.0, -48)), 0.75),
              static_cast<float>(std::exp(0.75)));
    // Beyond +-80 the approximation is not used at all.
    EXPECT_EQ(brightnessOf(0.0, 85.0), static_cast<float>(std::exp(85.0)));
    EXPECT_EQ(brightnessOf(1.0, -100.0), static_cast<float>(std::exp(-100.0)));
}

// The host's saturation s (16.16) and a whole number n: the scale is chosen
// so that s * scale lands on n + 1/2 in 16.16.
struct SaturationEdge {
    PF_Fixed saturation;
    double half;  // n + 1/2
};

TEST(ColourMapRounding, SaturationOnAHalfIsTheLibrarys) {
    const SaturationEdge edges[] = {{30000, 40000.5}, {65536, 1.5},     {1, 65535.5},
                                    {12345, 12345.5}, {50000, 20000.5}, {777, 3.5}};
    for (const SaturationEdge& edge : edges) {
        const double argument = std::log(edge.half / edge.saturation);
        const double library = std::exp(argument);
        const PF_Fixed expected = scaledSaturation(edge.saturation, library);
        const double fixed = edge.saturation / 65536.0 * library * 65536.0;
        const double side = fixed >= edge.half ? -1.0 : 1.0;
        const double near = library * (1.0 + side * std::ldexp(1.0, -44));
        ASSERT_NE(scaledSaturation(edge.saturation, near), expected)
            << "the fixture crosses no half at " << edge.half;
        EXPECT_EQ(scaledSaturationOf(edge.saturation, near, argument), expected)
            << "saturation " << edge.saturation << " to " << edge.half;
    }
}

TEST(ColourMapRounding, SaturationFarFromAHalfOrBeyondTheReach) {
    // 0.4 * e^0.5 * 65536 = 43221.1...; the limit at 1 for a scale that
    // takes it beyond.
    const double scale = std::exp(0.5);
    EXPECT_EQ(scaledSaturationOf(26214, scale * (1.0 + std::ldexp(1.0, -48)), 0.5),
              scaledSaturation(26214, scale));
    EXPECT_EQ(scaledSaturationOf(65536, std::exp(2.0), 2.0), 65536);
    EXPECT_EQ(scaledSaturationOf(40000, 0.0, 90.0), 65536);
    EXPECT_EQ(scaledSaturationOf(40000, 5.0, -90.0), 0);
}

}  // namespace
