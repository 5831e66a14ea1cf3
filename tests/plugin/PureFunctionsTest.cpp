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
