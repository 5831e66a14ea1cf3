// Randomised properties of the tables over the whole accepted input range:
// widths 1 to 30000, target ratios 1 to 5, every control value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "ModelTestSupport.h"

namespace {

using model_test::BuiltModel;
using model_test::ModelInput;

// Draws the controls and the frame sizes, with a share of exact end values
// and centres a hair off the middle, where the degenerate geometries live.
class InputSampler {
public:
    explicit InputSampler(uint32_t seed) : random_(seed) {}

    ModelInput next() {
        ModelInput in;
        in.inputWidth = pick({1, 2, 3, 4, 5, 8, 255, 256, 640, 1920, 30000})
                            ? pickedWidth_
                            : static_cast<int32_t>(std::lround(logUniform(1.0, 30000.0)));
        const float ratio = chance(0.2) ? choose({1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 5.0f})
                                        : static_cast<float>(uniform(1.0, 5.0));
        const int32_t maxHeight = static_cast<int32_t>(30000.0f / ratio);
        // Heights either near the input's own proportions or anywhere.
        const double height = chance(0.6) ? in.inputWidth / uniform(0.5, 2.5)
                                          : logUniform(1.0, static_cast<double>(maxHeight));
        const int32_t h = std::clamp(static_cast<int32_t>(std::lround(height)), 1, maxHeight);
        in.outputWidth = roundHalfAway(static_cast<float>(h) * ratio);
        in.areaPercent = chance(0.25) ? choose({1.0f, 50.0f, 99.0f, 100.0f})
                                      : static_cast<float>(uniform(1.0, 100.0));
        in.centerPercent = chance(0.3)
                               ? choose({0.0f, 49.9f, 49.99f, 50.0f, 50.01f, 50.1f, 99.0f, 100.0f})
                               : static_cast<float>(uniform(0.0, 100.0));
        in.mode = static_cast<INTERP>(std::uniform_int_distribution<int>(0, 2)(random_));
        in.curvature = curvature();
        in.verticalMode = std::uniform_int_distribution<int32_t>(-2, 2)(random_);
        in.verticalCurvature = curvature();
        in.verticalAmount =
            chance(0.2) ? choose({0.0f, 100.0f}) : static_cast<float>(uniform(0.0, 100.0));
        return in;
    }

private:
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }
    double logUniform(double low, double high) {
        return std::exp(uniform(std::log(low), std::log(high)));
    }
    template <typename T>
    T choose(std::initializer_list<T> values) {
        const auto index =
            std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random_);
        return *(values.begin() + index);
    }
    bool pick(std::initializer_list<int32_t> widths) {
        if (!chance(0.15)) {
            return false;
        }
        pickedWidth_ = choose(widths);
        return true;
    }
    float curvature() {
        return chance(0.4) ? static_cast<float>(std::uniform_int_distribution<int>(1, 10)(random_))
                           : static_cast<float>(uniform(1.0, 10.0));
    }

    std::mt19937 random_;
    int32_t pickedWidth_ = 0;
};

std::string describe(const ModelInput& in) {
    std::ostringstream out;
    out << "W " << in.inputWidth << " Wout " << in.outputWidth << " area " << in.areaPercent
        << " centre " << in.centerPercent << " mode " << in.mode << " c " << in.curvature
        << " vertical " << in.verticalMode << " c' " << in.verticalCurvature << " amount "
        << in.verticalAmount;
    return out.str();
}

constexpr int kCases = 3000;
constexpr uint32_t kSeed = 20240611u;

TEST(ModelProperties, EveryEntryAReaderUsesIsFinite) {
    InputSampler sampler(kSeed);
    for (int n = 0; n < kCases; ++n) {
        const ModelInput in = sampler.next();
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        int bad = 0;
        for (int i = 0; i < m.columns() && bad == 0; ++i) {
            const float t = s.outputDistance[i];
            const bool stretched = t != 0.0f;
            bad += !std::isfinite(t) || !std::isfinite(s.sourceX[i]);
            bad += stretched && !std::isfinite(s.sourceDistance[i]);
            bad +=
                in.verticalMode != INTERP_NONE && stretched && !std::isfinite(s.verticalFactor[i]);
            bad += in.verticalMode == INTERP_SAME && !std::isfinite(s.verticalFactor[i]);
        }
        EXPECT_EQ(bad, 0) << describe(in);
        EXPECT_TRUE(std::isfinite(s.stretchFactor) && std::isfinite(s.leftExpansion) &&
                    std::isfinite(s.maxSideWidth))
            << describe(in);
    }
}

// The walk steps on wherever one more step would still move the source
// position by more than a hundredth of a pixel. So over the whole accepted
// range the mapping never runs backwards by more than that hundredth, and
// the outermost columns land on the first and last pixel within two of them
// (the step not taken can be a little shorter than the distance left).
constexpr float kConverged = 0.01f;
constexpr float kEndpointTolerance = 2.0f * kConverged;

TEST(ModelProperties, ShapeOfTheMapping) {
    InputSampler sampler(kSeed + 1);
    int endpointsChecked = 0;
    for (int n = 0; n < kCases; ++n) {
        ModelInput in = sampler.next();
        BuiltModel m(in);
        const StretchInfo& s = m.info;
        const int last = m.columns() - 1;

        float worstStep = 0.0f;
        int worstColumn = -1;
        for (int i = 1; i <= last; ++i) {
            const float step = s.sourceX[i] - s.sourceX[i - 1];
            if (step < worstStep) {
                worstStep = step;
                worstColumn = i;
            }
        }
        EXPECT_GE(worstStep, -kConverged) << "sourceX falls by " << -worstStep << " at column "
                                          << worstColumn << ": " << describe(in);

        if (m.rightWidth() >= 0.0f && s.stretchFactor > 0.0f) {
            ++endpointsChecked;
            EXPECT_NEAR(s.sourceX[0], 0.0f, kEndpointTolerance) << describe(in);
            EXPECT_NEAR(s.sourceX[last], static_cast<float>(in.inputWidth - 1), kEndpointTolerance)
                << describe(in);
        }

        for (int i = 0; i <= last; ++i) {
            const float p = static_cast<float>(i) - s.leftExpansion;
            if (p == s.protectedLeft || p == s.protectedRight) {
                EXPECT_EQ(s.outputDistance[i], 0.0f) << "column " << i << ": " << describe(in);
                EXPECT_EQ(s.sourceX[i], p) << "column " << i << ": " << describe(in);
            }
        }
    }
    // A good share of the drawn frames are wider targets with a right side.
    EXPECT_GT(endpointsChecked, kCases / 8);
}

}  // namespace
