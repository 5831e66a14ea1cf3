// The interpolation curves, the Newton step on x + A f(x) = t and the
// rounding rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "ModelTestSupport.h"

namespace {

using model_test::referenceCurve;

// Checks the rounding rule, the curve values with their slopes, and the single Newton step by
// calling roundHalfAway, getFunctionValues and getNewtonStep directly, with no record or tables
// built. Expected results are literals, closed forms or the double-precision referenceCurve. The
// Newton tests start x at t / (1 + A), the exact root for the linear curve, and carry it from call
// to call because each step updates x in place. The tests share no state, so their order does not
// matter.
TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
    struct Case {
        float value;
        int32_t expected;
    };
    // The negative halves rule out floor(x + 0.5), which would turn -2.5 into -2, and 2.5 giving 3
    // rules out rounding ties to even.
    const std::vector<Case> cases = {
        {2.5f, 3}, {-2.5f, -3},   {0.4999999f, 0}, {-0.4999999f, 0}, {0.5f, 1},   {-0.5f, -1},
        {0.0f, 0}, {852.6f, 853}, {-106.5f, -107}, {1.49f, 1},       {-1.51f, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(roundHalfAway(c.value), c.expected) << "value " << c.value;
    }
    // The worked example's output width: 480 rows at 16:9.
    EXPECT_EQ(roundHalfAway(480.0f * (16.0f / 9.0f)), 853);
}

// Sizes worked out from what a host hands the effect can leave the 32-bit
// range; they saturate (and NaN gives 0) instead of converting out of range.
TEST(RoundHalfAway, SaturatesOutsideTheIntegerRange) {
    const float inf = std::numeric_limits<float>::infinity();
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest one that fits and must
    // convert exactly instead of saturating. At the other end -2^31 is itself a float and equals
    // INT32_MIN.
    const struct {
        float value;
        int32_t expected;
    } cases[] = {{3e9f, INT32_MAX},          {-3e9f, INT32_MIN}, {inf, INT32_MAX},
                 {-inf, INT32_MIN},          {std::nanf(""), 0}, {2147483520.0f, 2147483520},
                 {-2147483648.0f, INT32_MIN}};
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfAway(c.value), c.expected) << "value " << c.value;
    }
}

// Expected value f and slope df of one curve at x. PrintTo must stay in this type's namespace,
// where googletest finds it by argument-dependent lookup.
struct CurvePoint {
    INTERP mode;
    float x;
    float f;
    float df;
};

// Names each case in the test list by its curve and position.
void PrintTo(const CurvePoint& p, std::ostream* out) {
    // Indexed by the enum value, so the three curve modes must be 0, 1 and 2 in this order; any
    // other mode would read outside the array.
    const char* names[] = {"linear", "exponential", "gamma"};
    *out << names[p.mode] << " at " << p.x;
}

class CurveValuesAtCurvature3 : public ::testing::TestWithParam<CurvePoint> {};

TEST_P(CurveValuesAtCurvature3, MatchTheTable) {
    const CurvePoint& p = GetParam();
    // No row of the table expects -1, so an output left unwritten fails the comparison.
    float f = -1.0f;
    float df = -1.0f;
    getFunctionValues(3.0f, p.x, p.mode, f, df);
    EXPECT_NEAR(f, p.f, 1e-6);
    EXPECT_NEAR(df, p.df, 1e-6);
}

// The exponential rows follow from e^3 - 1 = 19.0855: the slope at 0 is 3 / 19.0855 = 0.157187,
// and at 1 it is 3 * 20.0855 / 19.0855 = 3.157187.
INSTANTIATE_TEST_SUITE_P(Table, CurveValuesAtCurvature3,
                         ::testing::Values(CurvePoint{INTERP_LINEAR, 0.0f, 0.0f, 1.0f},
                                           CurvePoint{INTERP_LINEAR, 0.5f, 0.5f, 1.0f},
                                           CurvePoint{INTERP_LINEAR, 1.0f, 1.0f, 1.0f},
                                           CurvePoint{INTERP_EXPONENTIAL, 0.0f, 0.0f, 0.157187f},
                                           CurvePoint{INTERP_EXPONENTIAL, 0.5f, 0.182426f,
                                                      0.704464f},
                                           CurvePoint{INTERP_EXPONENTIAL, 1.0f, 1.0f, 3.157187f},
                                           CurvePoint{INTERP_GAMMA, 0.0f, 0.0f, 0.0f},
                                           CurvePoint{INTERP_GAMMA, 0.5f, 0.125f, 0.75f},
                                           CurvePoint{INTERP_GAMMA, 1.0f, 1.0f, 3.0f}));

TEST(CurveValues, AgreeWithTheFormulasOverTheCurvatureRange) {
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        for (float c : {1.0f, 1.5f, 2.0f, 4.75f, 10.0f}) {
            for (float x : {0.0f, 0.125f, 0.3f, 0.5f, 0.9f, 1.0f}) {
                float f = 0.0f;
                float df = 0.0f;
                getFunctionValues(c, x, mode, f, df);
                const double expected = referenceCurve(mode, c, x);
                // The tolerance grows with the expected value, which is never negative here
                // because x is not.
                EXPECT_NEAR(f, expected, 1e-6 * (1.0 + expected))
                    << "mode " << mode << " c " << c << " x " << x;
                // Slope by a central difference of the double-precision curve.
                const double h = 1e-6;
                const double slope =
                    (referenceCurve(mode, c, x + h) - referenceCurve(mode, c, x - h)) / (2 * h);
                // At x = 0 the difference would need the curve at -h, where the gamma curve is NaN
                // for a fractional curvature such as 1.5.
                if (x > 0.0f) {
                    EXPECT_NEAR(df, slope, 1e-4 * (1.0 + slope))
                        << "mode " << mode << " c " << c << " x " << x;
                }
            }
        }
    }
}

TEST(CurveValues, GammaOfANegativeBaseIsRealOnlyForIntegerCurvatures) {
    float f = 0.0f;
    float df = 0.0f;
    getFunctionValues(3.0f, -0.5f, INTERP_GAMMA, f, df);
    EXPECT_FLOAT_EQ(f, -0.125f);
    getFunctionValues(2.0f, -0.5f, INTERP_GAMMA, f, df);
    EXPECT_FLOAT_EQ(f, 0.25f);
    // A negative base with a fractional exponent has no real power, so the result is NaN and
    // callers have to keep x from going negative.
    getFunctionValues(2.5f, -0.5f, INTERP_GAMMA, f, df);
    EXPECT_TRUE(std::isnan(f));
}

TEST(CurveValues, LeaveTheOutputsAloneForTheVerticalOnlyModes) {
    for (INTERP mode : {INTERP_SAME, INTERP_NONE}) {
        float f = 7.0f;
        float df = 8.0f;
        // Exact comparison is right below, since 7 and 8 must come back untouched rather than
        // recomputed.
        getFunctionValues(3.0f, 0.5f, mode, f, df);
        EXPECT_EQ(f, 7.0f);
        EXPECT_EQ(df, 8.0f);
    }
}

struct NewtonExample {
    INTERP mode;
    float c;
    std::vector<float> steps;
};

// x + 0.5 f(x) = 1 from the start value 1 / 1.5, one row per step.
TEST(NewtonStep, FollowsTheWorkedExamples) {
    // First gamma step: x = 2/3 gives f = 4/9 and slope 4/3, so the residual is 2/3 + 2/9 - 1 =
    // -1/9, the derivative is 1 + 0.5 * 4/3 = 5/3, and x becomes 2/3 + 1/15 = 0.7333333.
    const std::vector<NewtonExample> examples = {
        {INTERP_GAMMA, 2.0f, {0.7333333f, 0.7320513f}},
        {INTERP_EXPONENTIAL, 3.0f, {0.7716520f, 0.7656969f, 0.7656733f}}};
    const float t = 1.0f;
    const float A = 0.5f;
    for (const NewtonExample& e : examples) {
        float x = t / (1.0f + A);
        EXPECT_NEAR(x, 0.6666667f, 1e-7);
        for (std::size_t i = 0; i < e.steps.size(); ++i) {
            // x is passed by reference and feeds the next iteration, so the order of the expected
            // steps matters.
            const float returned = getNewtonStep(t, x, e.mode, e.c, A);
            EXPECT_EQ(returned, x) << "the step returns the updated x";
            EXPECT_NEAR(x, e.steps[i], 1e-7) << "mode " << e.mode << " step " << i + 1;
        }
    }
    // The gamma example converges on its known root, the square root of 3 minus 1.
    EXPECT_NEAR(0.7320513f, std::sqrt(3.0) - 1.0, 1e-6);
}

// t = 0 from x = 0 and t = 1 + A from x = 1 are fixed points: the start
// value of each is already the solution and every step keeps it.
TEST(NewtonStep, KeepsTheSolutionsAtBothEndsOfTheWiderSide) {
    for (INTERP mode : {INTERP_LINEAR, INTERP_EXPONENTIAL, INTERP_GAMMA}) {
        for (float c : {1.0f, 2.5f, 10.0f}) {
            for (float A : {0.0f, 0.37f, 4.0f}) {
                const float zero = 0.0f;
                float x = zero / (1.0f + A);
                // Ten repeats would expose a drift that a single step might hide.
                for (int i = 0; i < 10; ++i) {
                    getNewtonStep(zero, x, mode, c, A);
                }
                // Each curve is 0 at 0, so the residual is exactly 0 and no tolerance is needed.
                EXPECT_EQ(x, 0.0f) << "mode " << mode << " c " << c << " A " << A;

                const float edge = 1.0f + A;
                x = edge / (1.0f + A);
                for (int i = 0; i < 10; ++i) {
                    getNewtonStep(edge, x, mode, c, A);
                }
                // Each curve is 1 at 1, so x = 1 solves the equation, but rounding in f may shift
                // it slightly.
                EXPECT_NEAR(x, 1.0f, 1e-6) << "mode " << mode << " c " << c << " A " << A;
            }
        }
    }
}

TEST(NewtonStep, LeavesTTimesOneOverOnePlusAForTheLinearCurve) {
    for (float c : {1.0f, 3.0f, 9.5f}) {
        for (float A : {0.0f, 0.3704348f, 4.0f}) {
            const float t = 0.8f;
            float x = t / (1.0f + A);
            // With f(x) = x the start is already the root whatever c is: for A = 4, x = 0.16 and
            // 0.16 + 4 * 0.16 = 0.8.
            getNewtonStep(t, x, INTERP_LINEAR, c, A);
            EXPECT_NEAR(x, t / (1.0 + A), 1e-7);
        }
    }
}

}  // namespace
