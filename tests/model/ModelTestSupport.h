// Helpers shared by the stretch model tests: a record filled the way the
// render command fills it, with its tables released on scope exit, and an
// independent double-precision solution of x + A * f(x) = t.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "StretchModel.h"

namespace model_test {

// The user's choices and the frame sizes that enter the model.
struct ModelInput {
    int32_t inputWidth = 640;
    int32_t outputWidth = 853;
    float areaPercent = 10.0f;
    float centerPercent = 50.0f;
    INTERP mode = INTERP_LINEAR;
    float curvature = 3.0f;
    int32_t verticalMode = INTERP_NONE;
    float verticalCurvature = 3.0f;
    float verticalAmount = 0.0f;
};

// Zeroes a record and fills the fields the model reads, as Render does at
// full resolution: "Protected Center" percent of (width - 1).
inline StretchInfo makeRecord(const ModelInput& in) {
    StretchInfo info;
    std::memset(&info, 0, sizeof info);
    info.protectedArea = in.areaPercent / 100.0f;
    info.protectedCenter = in.centerPercent / 100.0f * static_cast<float>(in.inputWidth - 1);
    info.interpMode = in.mode;
    info.curvature = in.curvature;
    info.verticalMode = in.verticalMode;
    info.verticalCurvature = in.verticalCurvature;
    info.verticalAmount = in.verticalAmount;
    info.inputWidth = in.inputWidth;
    info.outputWidth = in.outputWidth;
    return info;
}

// A record run through both model functions; releases the tables when it
// goes out of scope, as Render does on every exit.
class BuiltModel {
public:
    explicit BuiltModel(const ModelInput& in) : BuiltModel(makeRecord(in)) {}
    explicit BuiltModel(const StretchInfo& filled) : info(filled) {
        getVariableCenterParameters(info);
        getPrecomputedSampling(info);
    }
    ~BuiltModel() { releaseStretchTables(info); }
    BuiltModel(const BuiltModel&) = delete;
    BuiltModel& operator=(const BuiltModel&) = delete;

    int32_t columns() const { return info.outputWidth; }
    // Q, the width of the right side from R to the last pixel position.
    float rightWidth() const {
        return static_cast<float>(info.inputWidth) - info.protectedRight - 1.0f;
    }

    StretchInfo info;
};

// The curves written out directly, in double precision.
inline double referenceCurve(INTERP mode, double c, double x) {
    switch (mode) {
        case INTERP_EXPONENTIAL:
            return (std::exp(c * x) - 1.0) / (std::exp(c) - 1.0);
        case INTERP_GAMMA:
            return std::pow(x, c);
        default:
            return x;
    }
}

// Root of x + A f(x) = t for A > 0 and t >= 0 by bisection on [0, t], where
// the left side of the equation runs from 0 to at least t.
inline double referenceRoot(INTERP mode, double c, double A, double t) {
    double low = 0.0;
    double high = t;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        if (mid + A * referenceCurve(mode, c, mid) < t) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return 0.5 * (low + high);
}

}  // namespace model_test
