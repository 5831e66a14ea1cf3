// Centre parameters and per-column tables: the worked examples, the edge
// cases of the geometry and the behaviour chosen for the degenerate ones.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ModelTestSupport.h"

namespace {

using model_test::BuiltModel;
using model_test::makeRecord;
using model_test::ModelInput;
using model_test::referenceRoot;

// 640 x 480 at 16:9 with the default protected area and centre.
ModelInput defaultFrame(INTERP mode = INTERP_LINEAR) {
    // Curvature and the vertical settings stay at ModelInput's own defaults. The tests that pass
    // 3.0 to a reference function for this frame rely on that default curvature being 3.
    ModelInput in;
    in.inputWidth = 640;
    // 480 * 16 / 9 = 853.33, kept as 853. The 853 - 640 = 213 extra columns are the 213 that the
    // expected values below divide and share out.
    in.outputWidth = 853;
    in.areaPercent = 10.0f;
    in.centerPercent = 50.0f;
    in.mode = mode;
    return in;
}

// The centre is a percentage of the last pixel index, the area one of the width: 0.5 * 639 =
// 319.5, and half of 0.1 * 640 is 32, so L = 319.5 - 32 and R = 319.5 + 32. The right side then
// measures 639 - 351.5 = 287.5, equal to the left one.
TEST(CentreParameters, PlaceTheDefaultProtectedArea) {
    BuiltModel m(defaultFrame());
    EXPECT_NEAR(m.info.protectedLeft, 287.5f, 1e-4);
    EXPECT_NEAR(m.info.protectedRight, 351.5f, 1e-4);
    EXPECT_NEAR(m.rightWidth(), 287.5f, 1e-4);
    EXPECT_NEAR(m.info.maxSideWidth, 287.5f, 1e-4);
    EXPECT_NEAR(m.info.stretchFactor, 0.3704348f, 1e-7);
    // E is the part of the extra width given to the left side: A * S * fL = 0.3704348 * 287.5 * 1
    // = 106.5, half of 213 because the sides are equal.
    EXPECT_NEAR(m.info.leftExpansion, 106.5f, 1e-4);
    // A0 = 213 / 287.5, shared equally between the two sides.
    EXPECT_NEAR(2.0f * m.info.stretchFactor, 0.7408696f, 1e-7);
}

// One expected table row: t is compared with outputDistance, x with sourceDistance and p with
// sourceX. Both distances are in units of the wider side's width, p is in input pixels. Each row
// carries its own tolerances because a float near 1.37 cannot be held to the 1e-9 that suits
// values near 0.003.
struct ColumnRow {
    int column;
    float t;
    float x;
    float p;
    double tTolerance;
    double xTolerance;
    double pTolerance;
};

// Column 200 traced: unstretched it lies at 200 - 106.5 = 93.5, so t = (287.5 - 93.5) / 287.5 =
// 0.6747826. The linear curve gives x = t / (1 + A) = 0.4923858, and p = 287.5 - x * 287.5 =
// 145.9391.
TEST(SamplingTables, MatchTheDefaultFrameColumns) {
    BuiltModel m(defaultFrame());
    const std::vector<ColumnRow> rows = {
        {0, 1.370435f, 1.0f, 0.0f, 1e-6, 1e-6, 1e-4},
        {1, 1.366956f, 0.9974619f, 0.7297058f, 1e-6, 1e-7, 1e-4},
        {200, 0.6747826f, 0.4923858f, 145.9391f, 1e-7, 1e-7, 1e-4},
        {393, 0.003478261f, 0.002538071f, 286.7703f, 1e-9, 1e-9, 1e-4},
        {459, 0.003478261f, 0.002538071f, 352.2297f, 1e-9, 1e-9, 1e-4},
        {852, 1.370435f, 1.0f, 639.0f, 1e-6, 1e-6, 1e-4}};
    for (const ColumnRow& r : rows) {
        EXPECT_NEAR(m.info.outputDistance[r.column], r.t, r.tTolerance) << "column " << r.column;
        EXPECT_NEAR(m.info.sourceDistance[r.column], r.x, r.xTolerance) << "column " << r.column;
        EXPECT_NEAR(m.info.sourceX[r.column], r.p, r.pTolerance) << "column " << r.column;
    }
    // Columns 394 to 458 are the protected area, a pure shift by E = 106.5;
    // 394 and 458 sample exactly L and R and still count as protected.
    for (int i = 394; i <= 458; ++i) {
        // A distance of exactly 0 is how the tables mark a column that is only shifted, so this
        // must be an exact comparison. The positions can be exact too, because multiples of one
        // half of this size have no rounding error in a float.
        EXPECT_EQ(m.info.outputDistance[i], 0.0f) << "column " << i;
        EXPECT_EQ(m.info.sourceX[i], static_cast<float>(i) - 106.5f) << "column " << i;
    }
    EXPECT_EQ(m.info.sourceX[394], m.info.protectedLeft);
    EXPECT_EQ(m.info.sourceX[458], m.info.protectedRight);
    EXPECT_EQ(m.info.sourceX[426], 319.5f);
    // The neighbours just outside the area have t = 1 / 287.5, small but not 0. Rounding them to 0
    // would turn them into protected columns.
    EXPECT_NE(m.info.outputDistance[393], 0.0f);
    EXPECT_NE(m.info.outputDistance[459], 0.0f);
    // The linear curve advances the input by 1 / (1 + A) per output column.
    EXPECT_NEAR(m.info.sourceX[200] - m.info.sourceX[199], 0.7296954f, 1e-4);
}

// Every side column against an independent solution of its equation.
TEST(SamplingTables, SolveTheDisplacementEquationInEverySideColumn) {
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        for (float center : {50.0f, 25.0f, 80.0f}) {
            ModelInput in = defaultFrame(mode);
            in.centerPercent = center;
            BuiltModel m(in);
            const StretchInfo& s = m.info;
            for (int i = 0; i < m.columns(); ++i) {
                const float t = s.outputDistance[i];
                // Shifted columns have no equation to solve, so they are left to the other tests.
                if (t == 0.0f) {
                    continue;
                }
                // The root x satisfies t = x + A f(x), with f the mode's curve. It is found in
                // double precision from the stored float t, so an error in t itself would not show
                // here but in the position check below.
                const double root = referenceRoot(mode, 3.0, s.stretchFactor, t);
                EXPECT_NEAR(s.sourceDistance[i], root, 2e-5)
                    << "mode " << mode << " centre " << center << " column " << i;
                // t has no sign, so the side has to be recovered from the column's shifted
                // position before the displacement can be applied in the right direction.
                const bool leftSide = static_cast<float>(i) - s.leftExpansion < s.protectedLeft;
                const double p = leftSide ? s.protectedLeft - root * s.maxSideWidth
                                          : s.protectedRight + root * s.maxSideWidth;
                // The tolerance follows from the one on x: the widest side in these frames is
                // 479.2 pixels (centre 80), and 2e-5 * 479.2 is just under 0.01.
                EXPECT_NEAR(s.sourceX[i], p, 0.01)
                    << "mode " << mode << " centre " << center << " column " << i;
            }
        }
    }
}

// With Same, the vertical table reuses the horizontal x instead of solving a second equation.
// Column 0 gives (1.3704348 - 1) * 0.3648477 = 0.1351523.
TEST(VerticalFactor, FollowsTheHorizontalDisplacementForSame) {
    ModelInput in = defaultFrame();
    in.verticalMode = INTERP_SAME;
    in.verticalAmount = 50.0f;
    BuiltModel m(in);
    const float V = 0.3648477f;
    // V is the amount as a fraction divided by 1 + A: 0.5 / 1.3704348.
    EXPECT_NEAR(0.5f / (1.0f + m.info.stretchFactor), V, 1e-7);
    EXPECT_NEAR(m.info.verticalFactor[0], 0.1351523f, 1e-7);
    // Same writes every column, protected ones included: (t - x) V.
    for (int i = 0; i < m.columns(); ++i) {
        const float t = m.info.outputDistance[i];
        const float x = m.info.sourceDistance[i];
        EXPECT_NEAR(m.info.verticalFactor[i], (t - x) * V, 1e-6) << "column " << i;
    }
}

// The horizontal curve stays linear while the vertical one is gamma, so the vertical x differs
// from sourceDistance and needs its own solve. Only t and A are shared between the two.
TEST(VerticalFactor, FollowsItsOwnCurveForAVerticalCurve) {
    ModelInput in = defaultFrame();
    in.verticalMode = INTERP_GAMMA;
    in.verticalCurvature = 3.0f;
    in.verticalAmount = 100.0f;
    BuiltModel m(in);
    const float V = 0.7296954f;
    EXPECT_NEAR(1.0f / (1.0f + m.info.stretchFactor), V, 1e-7);
    EXPECT_NEAR(m.info.verticalFactor[0], 0.2703046f, 1e-7);
    EXPECT_NEAR(m.info.verticalFactor[200], 0.05729773f, 1e-7);
    // Against an independent solution of the vertical curve's equation.
    for (int i = 0; i < m.columns(); ++i) {
        const float t = m.info.outputDistance[i];
        // Protected columns are skipped: that the table holds a value there is asserted for Same
        // only.
        if (t != 0.0f) {
            const double xv = referenceRoot(INTERP_GAMMA, 3.0, m.info.stretchFactor, t);
            EXPECT_NEAR(m.info.verticalFactor[i], (t - xv) * V, 2e-5) << "column " << i;
        }
    }
}

// Both sides are equally wide here, so the first and last columns have t = 1 + A. Every curve has
// f(1) = 1, so x = 1 and t - x = A whichever curve is used, leaving A times V = 0.8 / (1 + A),
// about 0.21624.
TEST(VerticalFactor, ReachesAmountTimesAOverOnePlusAAtTheFarEdgeInEveryMode) {
    for (int32_t vertical : {INTERP_SAME, INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        ModelInput in = defaultFrame(INTERP_EXPONENTIAL);
        in.verticalMode = vertical;
        in.verticalAmount = 80.0f;
        BuiltModel m(in);
        const float A = m.info.stretchFactor;
        EXPECT_NEAR(m.info.verticalFactor[0], 0.8 * A / (1.0 + A), 1e-5) << "mode " << vertical;
        EXPECT_NEAR(m.info.verticalFactor[852], 0.8 * A / (1.0 + A), 1e-5) << "mode " << vertical;
    }
}

// Expected results per curve for a frame whose sides differ: fLeft is the curve's value at the
// narrower side's relative width, and A and E follow from it.
struct CentreExample {
    INTERP mode;
    float fLeft;
    float A;
    float E;
};

// The wider side has f = 1, so A = 213 / (S (fL + 1)) and E = A S fL. For gamma, fL = 0.2856344^3
// = 0.02330406, A = 213 / (447.25 * 1.02330406) = 0.465398 and E = 4.850724. A steeper curve
// therefore gives the narrow side less of the extra width.
TEST(CentreParameters, ShareTheWidthByTheCurveForCentre25) {
    const std::vector<CentreExample> examples = {
        {INTERP_LINEAR, 0.2856344f, 0.3704348f, 47.32304f},
        {INTERP_GAMMA, 0.02330406f, 0.465398f, 4.850724f},
        {INTERP_EXPONENTIAL, 0.07104092f, 0.444655f, 14.12805f}};
    for (const CentreExample& e : examples) {
        ModelInput in = defaultFrame(e.mode);
        in.centerPercent = 25.0f;
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        EXPECT_NEAR(s.protectedCenter, 159.75f, 1e-4);
        EXPECT_NEAR(s.protectedLeft, 127.75f, 1e-4);
        EXPECT_NEAR(s.protectedRight, 191.75f, 1e-4);
        EXPECT_NEAR(m.rightWidth(), 447.25f, 1e-4);
        EXPECT_NEAR(s.maxSideWidth, 447.25f, 1e-4);
        const float ratio = s.protectedLeft / s.maxSideWidth;
        EXPECT_NEAR(ratio, 0.2856344f, 1e-7);
        float fLeft = 0.0f;
        float unused = 0.0f;
        // The same curve function is called directly, so a wrong curve value can be told apart
        // from a wrong division of the width.
        getFunctionValues(3.0f, ratio, e.mode, fLeft, unused);
        EXPECT_NEAR(fLeft, e.fLeft, 1e-7) << "mode " << e.mode;
        EXPECT_NEAR(s.stretchFactor, e.A, 1e-6) << "mode " << e.mode;
        EXPECT_NEAR(s.leftExpansion, e.E, 1e-5) << "mode " << e.mode;
        // Whatever the curve, both sides end on the outermost input pixels.
        EXPECT_NEAR(s.sourceX[0], 0.0f, 0.01) << "mode " << e.mode;
        EXPECT_NEAR(s.sourceX[852], 639.0f, 0.01) << "mode " << e.mode;
    }
}

// "Protected Center" 100: the protected area reaches past the last pixel,
// Q = -1, and the last output column lies inside it.
TEST(CentreParameters, LetANegativeRightSideShiftTheLastColumn) {
    // The last column samples 852 - E. For the linear curve fR = -1 / 607, so A = 213 / 606, E = A
    // * 607 = 213.3515 and the column lands at 638.6485 instead of 639.
    struct Case {
        INTERP mode;
        float lastColumn;
    };
    for (const Case& c : {Case{INTERP_LINEAR, 638.6485f}, Case{INTERP_EXPONENTIAL, 638.9449f},
                          Case{INTERP_GAMMA, 639.0f}}) {
        ModelInput in = defaultFrame(c.mode);
        in.centerPercent = 100.0f;
        BuiltModel m(in);
        EXPECT_NEAR(m.rightWidth(), -1.0f, 1e-6);
        // The centre is at 639 and half the area is 32, which would put R at 671; it is limited to
        // the input width of 640. The right side is therefore 639 - 640 = -1.
        EXPECT_EQ(m.info.protectedRight, 640.0f);
        EXPECT_EQ(m.info.outputDistance[852], 0.0f) << "mode " << c.mode;
        EXPECT_NEAR(m.info.sourceX[852], c.lastColumn, 1e-4) << "mode " << c.mode;
        EXPECT_NEAR(m.info.sourceX[0], 0.0f, 0.01) << "mode " << c.mode;
    }
}

// The number of Newton steps of a start-value solve is ceil(c). Seen through
// the first column of the vertical walk, which takes the solve's steps and
// then its own one: k = (t - x') V. Each frame is chosen so that those steps
// land within a hundredth of a pixel (so the walk takes no further step) yet
// one step fewer still shows in k.
TEST(StartValueSolve, TakesCeilOfTheCurvatureNewtonSteps) {
    struct Case {
        int32_t verticalMode;
        float curvature;
        int steps;
        int32_t outputWidth;
    };
    // The curvatures tell ceil from similar rules: 1.01 must take 2 steps where rounding would
    // take 1, and 3.0 must take 3 where truncating and adding one would take 4.
    const std::vector<Case> cases = {{INTERP_EXPONENTIAL, 1.0f, 1, 925},
                                     {INTERP_EXPONENTIAL, 1.01f, 2, 2950},
                                     {INTERP_GAMMA, 3.0f, 3, 1925},
                                     {INTERP_GAMMA, 9.5f, 10, 1775}};
    for (const Case& c : cases) {
        ModelInput in;
        in.inputWidth = 640;
        in.outputWidth = c.outputWidth;
        in.areaPercent = 50.0f;
        in.centerPercent = 40.0f;
        in.verticalMode = c.verticalMode;
        in.verticalCurvature = c.curvature;
        in.verticalAmount = 100.0f;
        BuiltModel m(in);
        const float t = m.info.outputDistance[0];
        const float A = m.info.stretchFactor;
        // Column 0 must lie on a real left side, or it would not be the column that uses the
        // start-value solve.
        ASSERT_GT(m.info.protectedLeft, 0.0f);
        ASSERT_GT(t, 0.0f);
        // k after n Newton steps from the start value t / (1 + A).
        auto factorAfter = [&](int n) {
            float x = t / (1.0f + A);
            for (int i = 0; i < n; ++i) {
                // Each call refines x in place, so the loop leaves the result of n steps from the
                // start value.
                getNewtonStep(t, x, static_cast<INTERP>(c.verticalMode), c.curvature, A);
            }
            return (t - x) * (1.0f / (1.0f + A));
        };
        // One step more than the solve takes, because the walk adds its own step at the first
        // column.
        const float expected = factorAfter(c.steps + 1);
        EXPECT_NEAR(m.info.verticalFactor[0], expected, 1e-7) << "c " << c.curvature;
        // Guards the test itself: one step fewer must move k by more than twice the tolerance
        // above, or a wrong step count could pass unnoticed.
        ASSERT_GT(std::fabs(factorAfter(c.steps) - expected), 2e-7) << "c " << c.curvature;
    }
}

TEST(SamplingTables, StartAtTheFarEdgeWhenTheLeftSideIsTheWiderOne) {
    // Centre 75: S = L, so column 0 has t = 1 + A and solves to x = 1.
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        for (float c : {1.0f, 3.0f, 10.0f}) {
            ModelInput in = defaultFrame(mode);
            in.centerPercent = 75.0f;
            in.curvature = c;
            BuiltModel m(in);
            // The exact match shows that the left side sets the scale: centre 75 gives L = 479.25
            // - 32 = 447.25 against 127.75 on the right.
            ASSERT_EQ(m.info.maxSideWidth, m.info.protectedLeft);
            EXPECT_NEAR(m.info.outputDistance[0], 1.0f + m.info.stretchFactor, 1e-5);
            EXPECT_NEAR(m.info.sourceDistance[0], 1.0f, 1e-5) << "mode " << mode << " c " << c;
            EXPECT_NEAR(m.info.sourceX[0], 0.0f, 0.01) << "mode " << mode << " c " << c;
        }
    }
}

// With no extra width A and E are 0, and columns on the sides get t = 0 like protected ones. Each
// column then samples its own index exactly, without a solve that could add rounding errors, even
// at centre 100 where the right side is -1.
TEST(SamplingTables, OnlyShiftWhenTheOutputKeepsTheInputWidth) {
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        for (float center : {0.0f, 30.0f, 100.0f}) {
            ModelInput in = defaultFrame(mode);
            in.outputWidth = 640;
            in.centerPercent = center;
            in.verticalMode = INTERP_SAME;
            in.verticalAmount = 100.0f;
            BuiltModel m(in);
            EXPECT_EQ(m.info.stretchFactor, 0.0f);
            EXPECT_EQ(m.info.leftExpansion, 0.0f);
            for (int i = 0; i < m.columns(); ++i) {
                EXPECT_EQ(m.info.outputDistance[i], 0.0f);
                EXPECT_EQ(m.info.sourceX[i], static_cast<float>(i));
                EXPECT_EQ(m.info.verticalFactor[i], 0.0f);
            }
        }
    }
}

// A narrower target crops the sides in the ratio fL : fR, without squeeze.
TEST(SamplingTables, CropANarrowerTargetWithoutSqueeze) {
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        ModelInput in = defaultFrame(mode);
        in.outputWidth = 480;
        in.centerPercent = 25.0f;
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        EXPECT_LT(s.stretchFactor, 0.0f);
        const double fLeft = model_test::referenceCurve(mode, 3.0, 127.75 / 447.25);
        // For the linear curve this is 160 * 0.2856344 / 1.2856344, about 35.55 pixels lost on the
        // left and the other 124.45 on the right. E is the negative of it, so column 0 samples
        // input position 35.55.
        const double dropLeft = (640.0 - 480.0) * fLeft / (fLeft + 1.0);
        EXPECT_NEAR(s.leftExpansion, -dropLeft, 1e-3) << "mode " << mode;
        for (int i = 0; i < m.columns(); ++i) {
            // A negative A is never applied as a displacement: the side columns are marked as
            // shifted too, which keeps the picture at its own scale.
            EXPECT_EQ(s.outputDistance[i], 0.0f);
            EXPECT_EQ(s.sourceX[i], static_cast<float>(i) - s.leftExpansion);
        }
    }
}

TEST(SamplingTables, GiveAllExtraWidthToTheRightForCentre0) {
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        ModelInput in = defaultFrame(mode);
        in.centerPercent = 0.0f;
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        EXPECT_EQ(s.protectedLeft, 0.0f);
        EXPECT_EQ(s.leftExpansion, 0.0f);
        EXPECT_NEAR(s.protectedRight, 32.0f, 1e-5);
        // With L = 0 the left side has fL = 0 and the right side, 639 - 32 = 607 wide, has f = 1,
        // so A is the same for every curve. The last column has t = (852 - 32) / 607 = 1 + A and
        // reaches 639.
        EXPECT_NEAR(s.stretchFactor, 213.0 / 607.0, 1e-6) << "mode " << mode;
        // No left side: the first columns are protected and unshifted.
        for (int i = 0; i <= 32; ++i) {
            EXPECT_EQ(s.outputDistance[i], 0.0f) << "column " << i;
            EXPECT_EQ(s.sourceX[i], static_cast<float>(i)) << "column " << i;
        }
        EXPECT_NE(s.outputDistance[33], 0.0f);
        EXPECT_NEAR(s.sourceX[852], 639.0f, 0.01) << "mode " << mode;
    }
}

// The vertical table exists even when no vertical stretch is asked for, so code holding the record
// can count on all four pointers after a successful build.
TEST(SamplingTables, AllocateTheVerticalTableWithoutAVerticalStretch) {
    BuiltModel m(defaultFrame());
    EXPECT_NE(m.info.outputDistance, nullptr);
    EXPECT_NE(m.info.sourceDistance, nullptr);
    EXPECT_NE(m.info.sourceX, nullptr);
    EXPECT_NE(m.info.verticalFactor, nullptr);
}

// The order matters: the parameters must be in the record before the tables are computed from
// them. This test works on a bare record, so the release it checks is its own explicit call.
TEST(ReleaseStretchTables, FreesWhateverExistsAndNullsThePointers) {
    StretchInfo info = makeRecord(defaultFrame());
    getVariableCenterParameters(info);
    getPrecomputedSampling(info);
    releaseStretchTables(info);
    EXPECT_EQ(info.outputDistance, nullptr);
    EXPECT_EQ(info.sourceDistance, nullptr);
    EXPECT_EQ(info.sourceX, nullptr);
    EXPECT_EQ(info.verticalFactor, nullptr);
    // A partial set, as a failed allocation leaves it, and a second release.
    info.outputDistance = new float[4];
    info.sourceDistance = new float[4];
    releaseStretchTables(info);
    // Passes only because the first call set the pointers to null; otherwise the same arrays would
    // be deleted twice.
    releaseStretchTables(info);
    EXPECT_EQ(info.outputDistance, nullptr);
    EXPECT_EQ(info.sourceDistance, nullptr);
}

// ---------------------------------------------------------------------------
// Degenerate geometries.

bool allFinite(const float* table, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(table[i])) {
            return false;
        }
    }
    return true;
}

// No unprotected side: nothing is stretched, the picture is centred.
TEST(DegenerateGeometry, ShiftsAFullyProtectedInputToTheMiddle) {
    struct Case {
        int32_t width;
        int32_t outputWidth;
        float area;
        float center;
    };
    // A one-pixel input has no side at any centre or area, since its last index is 0; the
    // 640-pixel case loses its sides to an area of 100 percent.
    const std::vector<Case> cases = {{1, 1, 10.0f, 50.0f},
                                     {1, 5, 100.0f, 0.0f},
                                     {1, 30000, 1.0f, 100.0f},
                                     {640, 853, 100.0f, 50.0f}};
    for (const Case& c : cases) {
        for (int32_t vertical : {INTERP_SAME, INTERP_GAMMA}) {
            ModelInput in;
            in.inputWidth = c.width;
            in.outputWidth = c.outputWidth;
            in.areaPercent = c.area;
            in.centerPercent = c.center;
            in.mode = INTERP_EXPONENTIAL;
            in.verticalMode = vertical;
            in.verticalAmount = 100.0f;
            BuiltModel m(in);
            const StretchInfo& s = m.info;
            EXPECT_EQ(s.maxSideWidth, 0.0f) << "width " << c.width;
            EXPECT_EQ(s.stretchFactor, 0.0f);
            // Half the difference in width, for example (5 - 1) / 2 = 2 or (853 - 640) / 2 =
            // 106.5. The centre setting plays no part, as there is no side whose share it could
            // change.
            const float shift = (c.outputWidth - c.width) / 2.0f;
            EXPECT_EQ(s.leftExpansion, shift);
            for (int i = 0; i < m.columns(); ++i) {
                EXPECT_EQ(s.outputDistance[i], 0.0f);
                EXPECT_EQ(s.sourceX[i], static_cast<float>(i) - shift);
            }
            // Each column here has t = 0, and only Same is expected to fill the vertical table for
            // such columns.
            if (vertical == INTERP_SAME) {
                EXPECT_TRUE(allFinite(s.verticalFactor, m.columns()));
            }
        }
    }
}

TEST(DegenerateGeometry, TreatsANegativeRightSideAsEmptyForTheGammaCurve) {
    // Fractional curvatures matter because a negative base raised to a non-integer power is not a
    // number, which would spread from fR into A, E and the whole table.
    for (float c : {1.0f, 2.5f, 3.0f, 4.0f, 9.99f}) {
        ModelInput in = defaultFrame(INTERP_GAMMA);
        in.centerPercent = 100.0f;
        in.curvature = c;
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        ASSERT_LT(m.rightWidth(), 0.0f);
        // fR = 0 and fL = 1: all extra width goes to the left.
        EXPECT_NEAR(s.stretchFactor, 213.0 / 607.0, 1e-6) << "c " << c;
        EXPECT_NEAR(s.leftExpansion, 213.0f, 1e-3) << "c " << c;
        EXPECT_TRUE(allFinite(s.sourceX, m.columns())) << "c " << c;
        EXPECT_NEAR(s.sourceX[852], 639.0f, 1e-3) << "c " << c;
        EXPECT_NEAR(s.sourceX[0], 0.0f, 0.01) << "c " << c;
    }
}

// Protected Area 100 a fraction of a pixel right of the middle: L < 1 and
// Q = -1, so the linear fR = Q / L would cancel or reverse fL = 1.
TEST(DegenerateGeometry, IgnoresARightOverhangThatWouldCancelTheLeftSide) {
    for (float left : {0.5f, 1.0f}) {
        ModelInput in = defaultFrame(INTERP_LINEAR);
        in.areaPercent = 100.0f;
        StretchInfo record = makeRecord(in);
        // The centre is set on the finished record because the percentage cannot express it
        // conveniently. With half the area at 320, L = left, and R is limited to 640.
        record.protectedCenter = 320.0f + left;
        BuiltModel m(record);
        const StretchInfo& s = m.info;
        ASSERT_EQ(s.protectedLeft, left);
        ASSERT_EQ(m.rightWidth(), -1.0f);
        // fR counts as 0 here. Taken as Q / L it would be -2 for L = 0.5, making fL + fR = -1, and
        // -1 for L = 1, making the sum 0 and A a division by zero. Instead A is 426 and 213.
        EXPECT_NEAR(s.stretchFactor, 213.0 / left, 1e-3) << "L " << left;
        EXPECT_NEAR(s.leftExpansion, 213.0f, 1e-3) << "L " << left;
        EXPECT_TRUE(allFinite(s.sourceX, m.columns()));
        EXPECT_NEAR(s.sourceX[0], 0.0f, 1e-3);
        EXPECT_NEAR(s.sourceX[852], 639.0f, 1e-3);
        for (int i = 1; i < m.columns(); ++i) {
            // Input positions must not run backwards, or part of the picture would appear
            // mirrored.
            EXPECT_GE(s.sourceX[i], s.sourceX[i - 1]) << "column " << i;
        }
    }
}

// A target so narrow that 1 + A is 0 (A = -1) or negative: nothing is
// stretched, and every table entry stays finite for every vertical mode.
TEST(DegenerateGeometry, KeepsTheTablesFiniteWhenOnePlusAVanishes) {
    // Width 65 removes 575 columns, exactly the 2 * 287.5 of both sides together, so A = -1 and 1
    // / (1 + A) has no value. Width 1 removes 639, so A = -639 / 575, below -1.
    for (int32_t outputWidth : {65, 1}) {
        for (int32_t vertical : {INTERP_SAME, INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
            ModelInput in = defaultFrame(INTERP_GAMMA);
            in.outputWidth = outputWidth;
            in.curvature = 2.5f;
            in.verticalMode = vertical;
            in.verticalCurvature = 2.5f;
            in.verticalAmount = 100.0f;
            BuiltModel m(in);
            const StretchInfo& s = m.info;
            if (outputWidth == 65) {
                EXPECT_EQ(s.stretchFactor, -1.0f);
            } else {
                EXPECT_LT(s.stretchFactor, -1.0f);
            }
            EXPECT_TRUE(allFinite(s.sourceX, m.columns()));
            EXPECT_TRUE(allFinite(s.sourceDistance, m.columns()));
            for (int i = 0; i < m.columns(); ++i) {
                EXPECT_EQ(s.outputDistance[i], 0.0f);
            }
            if (vertical == INTERP_SAME) {
                EXPECT_TRUE(allFinite(s.verticalFactor, m.columns()));
            }
        }
    }
}

// Replays the column walk as plain Newton steps, without any guard, and
// tells whether x stops being a number somewhere.
bool plainWalkLosesX(const StretchInfo& s, INTERP mode, float c) {
    const float A = s.stretchFactor;
    float x = 0.0f;
    if (s.protectedLeft > 0.0f) {
        // The t of column 0, written out from its shifted position 0 - E. The solve starts here
        // only if there is a left side; otherwise x starts at 0.
        const float t0 = (s.protectedLeft - (0.0f - s.leftExpansion)) / s.maxSideWidth;
        x = t0 / (1.0f + A);
        for (int i = 0; i < std::ceil(static_cast<double>(c)); ++i) {
            getNewtonStep(t0, x, mode, c, A);
        }
    }
    for (int i = 0; i < s.outputWidth; ++i) {
        // x carries over from column to column as the next start value and passes unchanged across
        // the protected area. Once it is not finite, later steps cannot be relied on to repair it,
        // hence the check after each column.
        if (s.outputDistance[i] != 0.0f) {
            getNewtonStep(s.outputDistance[i], x, mode, c, A);
        }
        if (!std::isfinite(x)) {
            return true;
        }
    }
    return false;
}

// A tiny input stretched very wide with a strong exponential curve: from the
// start value the first Newton step lands where e^(c x) overflows. The walk
// stays finite and still ends on the far edge.
TEST(DegenerateGeometry, KeepsTheWalkFiniteWhereAPlainNewtonStepOverflows) {
    struct Case {
        int32_t width;
        int32_t outputWidth;
        float center;
        bool vertical;
    };
    // The first case exercises the horizontal walk, the second the vertical one over a linear
    // horizontal stretch. In both the right side is the wider, so the last column has t = 1 + A.
    for (const Case& c : {Case{3, 3000, 40.0f, false}, Case{100, 6000, 20.0f, true}}) {
        ModelInput in;
        in.inputWidth = c.width;
        in.outputWidth = c.outputWidth;
        in.areaPercent = 10.0f;
        in.centerPercent = c.center;
        in.mode = c.vertical ? INTERP_LINEAR : INTERP_EXPONENTIAL;
        in.curvature = 10.0f;
        in.verticalMode = c.vertical ? INTERP_EXPONENTIAL : INTERP_NONE;
        in.verticalCurvature = 10.0f;
        in.verticalAmount = 100.0f;
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        // Shows that the frame really provokes the overflow. With c = 10, e^(c x) exceeds the
        // largest float once x passes about 8.9, while the true solutions lie within 0..1.
        ASSERT_TRUE(plainWalkLosesX(s, INTERP_EXPONENTIAL, 10.0f)) << "width " << c.width;
        const int last = m.columns() - 1;
        EXPECT_TRUE(allFinite(s.sourceX, m.columns()));
        for (int i = 0; i <= last; ++i) {
            if (s.outputDistance[i] != 0.0f) {
                ASSERT_TRUE(std::isfinite(s.sourceDistance[i])) << "column " << i;
                if (c.vertical) {
                    ASSERT_TRUE(std::isfinite(s.verticalFactor[i])) << "column " << i;
                }
            }
        }
        const float A = s.stretchFactor;
        EXPECT_NEAR(s.sourceX[last], static_cast<float>(c.width - 1), 0.01);
        if (c.vertical) {
            // At the far edge x = 1, so the factor is A * V with V = 1 / (1 + A) for an amount of
            // 100. Reaching it shows the walk has converged again and is not merely finite.
            EXPECT_NEAR(s.verticalFactor[last], A / (1.0 + A), 1e-4);
        }
    }
}

}  // namespace
