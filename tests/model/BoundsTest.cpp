// The model under what the controls' ranges keep out and what a host can
// still hand it: curvatures beyond any slider, tables wider than a world,
// extreme stretches and inputs a few pixels wide. Every build must end (the
// suite's ctest timeout fails a hang) with defined tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ModelTestSupport.h"

namespace {

using model_test::BuiltModel;
using model_test::makeRecord;
using model_test::ModelInput;
using model_test::referenceRoot;

// A start value takes ceil(c) Newton steps; a curvature no slider allows
// must neither count past the integer range nor step for ever.
TEST(BoundedWork, CurvaturesBeyondTheRangeEnd) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float c : {inf, 1e30f, 3e9f, 1e8f, std::nanf(""), -inf, 0.0f}) {
        for (const INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
            ModelInput in;
            in.inputWidth = 640;
            in.outputWidth = 1200;
            in.centerPercent = 30.0f;  // a left side, so that start values are solved
            in.mode = mode;
            in.curvature = c;
            in.verticalMode = mode;
            in.verticalCurvature = c;
            in.verticalAmount = 50.0f;
            BuiltModel m(in);
            EXPECT_NE(m.info.verticalFactor, nullptr) << "curvature " << c << ", mode " << mode;
        }
    }
}

// No table is wider than a host world; a width outside 1 to 30000 is
// refused before anything is allocated.
TEST(TableSize, WidthsOutsideAWorldAreRefusedBeforeAllocation) {
    const struct {
        int32_t width;
        PF_Err expected;
    } cases[] = {{0, PF_Err_BAD_CALLBACK_PARAM},
                 {-1, PF_Err_BAD_CALLBACK_PARAM},
                 {INT32_MIN, PF_Err_BAD_CALLBACK_PARAM},
                 {30001, PF_Err_BAD_CALLBACK_PARAM},
                 {INT32_MAX, PF_Err_BAD_CALLBACK_PARAM},
                 {30000, PF_Err_NONE},
                 {1, PF_Err_NONE}};
    for (const auto& c : cases) {
        ModelInput in;
        in.inputWidth = 640;
        in.outputWidth = c.width;
        StretchInfo info = makeRecord(in);
        getVariableCenterParameters(info);
        EXPECT_EQ(getPrecomputedSampling(info), c.expected) << "width " << c.width;
        if (c.expected != PF_Err_NONE) {
            EXPECT_EQ(info.outputDistance, nullptr) << "width " << c.width;
            EXPECT_EQ(info.verticalFactor, nullptr) << "width " << c.width;
        }
        releaseStretchTables(info);
    }
}

// The host's abort is asked while the tables are built, and its answer
// ends the build.
TEST(TableBuild, StopsWhenTheHostAborts) {
    static int asked;
    asked = 0;
    ModelInput in;
    in.inputWidth = 3000;
    in.outputWidth = 5000;
    in.verticalMode = INTERP_EXPONENTIAL;
    StretchInfo info = makeRecord(in);
    getVariableCenterParameters(info);
    const PF_Err err = getPrecomputedSampling(info, [](const StretchInfo&) -> PF_Err {
        ++asked;
        return PF_Interrupt_CANCEL;
    });
    EXPECT_EQ(err, PF_Interrupt_CANCEL);
    EXPECT_EQ(asked, 1);
    releaseStretchTables(info);
}

// Entries that no mode writes hold no pull: the table is defined for every
// mode, one a damaged project could name included.
TEST(VerticalFactor, IsZeroWhereNoModeWritesIt) {
    for (const int32_t mode : {int32_t{INTERP_NONE}, 3, -3, INT32_MIN, int32_t{INTERP_GAMMA}}) {
        ModelInput in;
        in.inputWidth = 640;
        in.outputWidth = 853;
        in.verticalMode = mode;
        in.verticalAmount = 100.0f;
        BuiltModel m(in);
        for (int i = 0; i < m.columns(); ++i) {
            if (mode == INTERP_GAMMA && m.info.outputDistance[i] != 0.0f) continue;
            ASSERT_EQ(m.info.verticalFactor[i], 0.0f) << "mode " << mode << ", column " << i;
        }
    }
}

// The vertical factor of every stretched column against the independent
// double-precision root of its equation: (t - x') V with V = amount / (1 +
// A), where x' solves x + A f(x) = t for the vertical curve (Same: the
// horizontal one). Extreme stretches, where the walk must settle, and
// inputs only a few pixels wide.
TEST(VerticalFactor, MatchesAnIndependentRootForExtremeAndNarrowFrames) {
    const struct {
        int32_t width, outputWidth;
        INTERP mode;
        float curvature;
        int32_t verticalMode;
        float verticalCurvature;
    } cases[] = {
        {3, 18000, INTERP_EXPONENTIAL, 3.0f, INTERP_EXPONENTIAL, 10.0f},
        {3, 18000, INTERP_LINEAR, 1.0f, INTERP_GAMMA, 10.0f},
        {3, 18000, INTERP_GAMMA, 10.0f, INTERP_SAME, 3.0f},
        {8, 30000, INTERP_EXPONENTIAL, 10.0f, INTERP_EXPONENTIAL, 10.0f},
        {2, 5, INTERP_LINEAR, 1.0f, INTERP_SAME, 3.0f},
        {2, 7, INTERP_EXPONENTIAL, 3.0f, INTERP_GAMMA, 2.5f},
        {3, 6, INTERP_GAMMA, 2.0f, INTERP_EXPONENTIAL, 3.0f},
        {4, 9, INTERP_EXPONENTIAL, 5.0f, INTERP_LINEAR, 1.0f},
        {5, 12, INTERP_GAMMA, 3.0f, INTERP_SAME, 3.0f},
        {6, 11, INTERP_LINEAR, 1.0f, INTERP_EXPONENTIAL, 10.0f},
        {7, 16, INTERP_EXPONENTIAL, 3.0f, INTERP_GAMMA, 3.0f},
        {8, 14, INTERP_GAMMA, 4.0f, INTERP_SAME, 3.0f},
    };
    for (const auto& c : cases) {
        ModelInput in;
        in.inputWidth = c.width;
        in.outputWidth = c.outputWidth;
        in.areaPercent = 10.0f;
        in.centerPercent = 50.0f;
        in.mode = c.mode;
        in.curvature = c.curvature;
        in.verticalMode = c.verticalMode;
        in.verticalCurvature = c.verticalCurvature;
        in.verticalAmount = 100.0f;
        BuiltModel m(in);
        const double A = m.info.stretchFactor;
        ASSERT_GT(A, 0.0);
        const double V = 1.0 / (1.0 + A);
        const INTERP curve =
            c.verticalMode == INTERP_SAME ? c.mode : static_cast<INTERP>(c.verticalMode);
        const double curvature = c.verticalMode == INTERP_SAME ? c.curvature : c.verticalCurvature;
        const std::string what = std::to_string(c.width) + " -> " + std::to_string(c.outputWidth) +
                                 ", vertical mode " + std::to_string(c.verticalMode);
        // The walk settles a source position to a hundredth of a pixel
        // (with a little more for the float arithmetic), x' to that over
        // S, and the factor to V times that.
        const double tolerance = 0.015 / m.info.maxSideWidth * V + 1e-5;
        int stretched = 0;
        for (int i = 0; i < m.columns(); ++i) {
            const double t = m.info.outputDistance[i];
            if (t == 0.0) continue;
            ++stretched;
            const double expected = (t - referenceRoot(curve, curvature, A, t)) * V;
            ASSERT_NEAR(m.info.verticalFactor[i], expected, tolerance) << what << ", column " << i;
        }
        EXPECT_GT(stretched, 0) << what;
    }
}

}  // namespace
