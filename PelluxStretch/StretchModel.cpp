// The stretch model: the interpolation curves, the Newton step on the
// displacement equation x + A * f(x) = t, the placement of the protected
// area and the per-column tables the pixel functions look up. Single
// precision throughout, in the order the formulas are written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "PixelMath.h"
#include "StretchModel.h"

namespace {

// One Newton step on a column walk, kept where the next step can still be
// evaluated. From a start far left of the root, where a strong curve is
// almost flat, a step can land so far right that A * f or A * f' overflows
// (e^(c x) or x^c beyond the float range); the next step would then divide
// infinity by infinity and make x, and with it every later column of the
// walk, not a number. Only then is the step halved back towards its start
// until both are finite; the following steps descend onto the root as
// usual. Every other step is the plain Newton step.
void stepTowards(float t, float& x, INTERP mode, float c, float A) {
    const float start = x;
    getNewtonStep(t, x, mode, c, A);
    // Up to x = 1 both stay within A times the curve's largest slope.
    constexpr int kMaxHalvings = 160;  // enough to cross the whole float range
    for (int halving = 0; x > 1.0f; ++halving) {
        float f = 0.0f;
        float df = 0.0f;
        getFunctionValues(c, x, mode, f, df);
        if (std::isfinite(A * f + x) && std::isfinite(A * df + 1.0f)) {
            return;
        }
        if (halving == kMaxHalvings) {
            x = start;
            return;
        }
        x = 0.5f * (start + x);
    }
}

// One walk over the columns: its curve, the stretch, and what it needs to
// tell a converged column from one that is not.
//
// The walk's usual steps (ceil(c) for a start value, one per column) land
// on the root wherever the stretch is moderate. Under a strong stretch
// (A above about 2) they fall short: the outer columns would sample far
// outside the picture and the walk would run backwards. So where one more
// step would still move the source position by more than a hundredth of a
// pixel, the walk goes on stepping until it does not. A step that moves it
// less is not taken, which keeps every converged mapping as it was.
//
// A short step alone does not prove convergence: far above the root a
// strong curve's steps shrink (to about 1 / c for the exponential curve).
// But g(x) = x + A f(x) rises at least as fast as x, so the root for t lies
// at most t - g(b) beyond any b below it; for b the side's normalised width
// that bounds every column of the side. Newton steps from above the root
// descend onto it without passing it, the curve being convex, so a walk
// found above that bound by more than the tolerance has not converged and
// goes on from the bound.
class ColumnWalk {
public:
    ColumnWalk(INTERP mode, float c, float A, float maxSide, float leftWidth, float rightWidth)
        : mode_(mode),
          c_(c),
          A_(A),
          tolerance_(0.01f / maxSide),
          left_(sideBound(leftWidth / maxSide)),
          right_(sideBound(rightWidth / maxSide)) {}

    // One column: a Newton step from the neighbour's solution, and more only
    // where that has not converged.
    void column(float t, float& x, bool leftSide) const {
        stepTowards(t, x, mode_, c_, A_);
        settle(t, x, leftSide ? left_ : right_);
    }

    // x + A * f(x) = t without a neighbouring solution (the first column of
    // the left side): t / (1 + A), exact for the linear curve, then ceil(c)
    // Newton steps for every curve so that stronger curves get more steps,
    // and more only where those have not converged. The fixed steps stop at
    // the largest curvature the controls declare: settle() follows them and
    // steps on until a step moves the position by less than its tolerance,
    // so further fixed steps could only take steps that it takes anyway.
    float startValue(float t) const {
        float x = t / (1.0f + A_);
        const double wanted = std::ceil(static_cast<double>(c_));
        const int steps = wanted >= 1.0 && wanted <= kMaxCurvature ? static_cast<int>(wanted)
                          : wanted > kMaxCurvature                 ? static_cast<int>(kMaxCurvature)
                                                                   : 0;
        for (int step = 0; step < steps; ++step) {
            stepTowards(t, x, mode_, c_, A_);
        }
        settle(t, x, left_);
        return x;
    }

private:
    struct Bound {
        float width;  // b; negative when the side has no width
        float reach;  // g(b)
    };

    Bound sideBound(float width) const {
        if (!(width >= 0.0f)) return {-1.0f, 0.0f};
        float f = 0.0f;
        float unusedSlope = 0.0f;
        getFunctionValues(c_, width, mode_, f, unusedSlope);
        return {width, width + A_ * f};
    }

    void settle(float t, float& x, const Bound& side) const {
        constexpr int kMaxExtraSteps = 200;
        const bool bounded = side.width >= 0.0f;
        const float bound = side.width + std::max(0.0f, t - side.reach);
        if (bounded && x > bound + tolerance_) x = bound;
        for (int step = 0; step < kMaxExtraSteps; ++step) {
            float next = x;
            stepTowards(t, next, mode_, c_, A_);
            if (!(std::fabs(next - x) > tolerance_)) return;
            x = bounded && next > bound ? bound : next;
        }
    }

    INTERP mode_;
    float c_;
    float A_;
    float tolerance_;  // a hundredth of a pixel, normalised
    Bound left_;
    Bound right_;
};

}  // namespace

int32_t roundHalfAway(float value) {
    const double v = value;
    const double rounded = v < 0.0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    if (std::isnan(rounded)) return 0;
    if (rounded <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (rounded >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

// The exponential and power functions are evaluated in single precision.
void getFunctionValues(float c, float x, INTERP mode, float& f, float& df) {
    switch (mode) {
        case INTERP_LINEAR:
            f = x;
            df = 1.0f;
            break;
        case INTERP_EXPONENTIAL: {
            const float k = 1.0f / (std::exp(c) - 1.0f);
            const float e = std::exp(c * x);
            f = k * (e - 1.0f);
            df = (c * k) * e;
            break;
        }
        case INTERP_GAMMA:
            f = std::pow(x, c);
            df = c * std::pow(x, c - 1.0f);
            break;
        default:
            break;
    }
}

float getNewtonStep(const float& t, float& x, INTERP mode, float c, float A) {
    float f = 0.0f;
    float df = 0.0f;
    getFunctionValues(c, x, mode, f, df);
    const float g = A * f + x;
    const float dg = A * df + 1.0f;
    x = x - (g - t) / dg;
    return x;
}

void getVariableCenterParameters(StretchInfo& info) {
    const float width = static_cast<float>(info.inputWidth);
    const float outputWidth = static_cast<float>(info.outputWidth);
    const float halfProtected = width * info.protectedArea / 2.0f;

    float left = info.protectedCenter - halfProtected;
    if (left < 0.0f) {
        left = 0.0f;
    }
    float right = info.protectedCenter + halfProtected;
    if (right > width) {
        right = width;
    }
    // Width of the right side, from R to the last pixel position W - 1;
    // down to -1 when R lies beyond that position.
    const float rightWidth = width - right - 1.0f;
    const float maxSide = left > rightWidth ? left : rightWidth;

    info.maxSideWidth = maxSide;
    info.protectedLeft = left;
    info.protectedRight = right;

    // No unprotected side at all (the protected area spans the whole
    // input, which includes every input one pixel wide): nothing can be
    // stretched, so the picture is only shifted, centred in the output.
    if (!(maxSide > 0.0f)) {
        info.stretchFactor = 0.0f;
        info.leftExpansion = (outputWidth - width) / 2.0f;
        return;
    }

    const float baseFactor = (outputWidth - width) / maxSide;
    float fLeft = 0.0f;
    float fRight = 0.0f;
    float unusedSlope = 0.0f;
    getFunctionValues(info.curvature, left / maxSide, info.interpMode, fLeft, unusedSlope);
    // A negative right width means the protected area covers the last pixel.
    // The gamma curve treats it as 0: a negative base has no real power for
    // a non-integer curvature and an inflated one for an even curvature. So
    // every gamma curvature, 1 included, ends on the last pixel, W - 1.
    const float curveRightWidth =
        info.interpMode == INTERP_GAMMA && rightWidth < 0.0f ? 0.0f : rightWidth;
    getFunctionValues(info.curvature, curveRightWidth / maxSide, info.interpMode, fRight,
                      unusedSlope);
    // With a left side narrower than the overhang the negative share would
    // cancel the whole extra width or turn it round (the linear curve only);
    // the overhang is then treated as 0 as well.
    if (fLeft + fRight <= 0.0f) {
        fRight = 0.0f;
    }

    const float stretch = baseFactor / (fLeft + fRight);
    info.stretchFactor = stretch;
    info.leftExpansion = (stretch * fLeft) * maxSide;
}

PF_Err getPrecomputedSampling(StretchInfo& info, BuildInterrupt interrupt) {
    const int32_t columns = info.outputWidth;
    if (columns < 1 || columns > kMaxColumns) return PF_Err_BAD_CALLBACK_PARAM;
    const auto entries = static_cast<std::size_t>(columns);
    info.outputDistance = new float[entries];
    info.sourceDistance = new float[entries];
    info.sourceX = new float[entries];
    // A column may take a few hundred curve evaluations where the walk has
    // to settle, so the host is asked between blocks of columns.
    constexpr int32_t kColumnsPerCheck = 1024;
    const auto interrupted = [&](int32_t column) -> PF_Err {
        if (interrupt == nullptr || column % kColumnsPerCheck != kColumnsPerCheck - 1) return 0;
        return interrupt(info);
    };

    const float maxSide = info.maxSideWidth;
    const float expansion = info.leftExpansion;
    const float left = info.protectedLeft;
    const float right = info.protectedRight;
    const float stretch = info.stretchFactor;
    // Without a positive stretch no column is a side column, so the start
    // values are never used; they are then 0 rather than solved with an A
    // for which 1 + A or a Newton denominator may vanish.
    const bool stretched = stretch > 0.0f;
    const bool hasLeftStart = stretched && left > 0.0f;
    const float firstDistance = hasLeftStart ? (left - (0.0f - expansion)) / maxSide : 0.0f;

    // The right side runs from R to the last pixel position W - 1.
    const float rightWidth = static_cast<float>(info.inputWidth) - right - 1.0f;
    const ColumnWalk walk(info.interpMode, info.curvature, stretch, maxSide, left, rightWidth);
    float x = hasLeftStart ? walk.startValue(firstDistance) : 0.0f;
    for (int32_t i = 0; i < columns; ++i) {
        float p = static_cast<float>(i) - expansion;
        float t = 0.0f;
        if (left > p && stretched) {
            t = (left - p) / maxSide;
            walk.column(t, x, true);
            p = left - x * maxSide;
        } else if (p > right && stretched) {
            t = (p - right) / maxSide;
            walk.column(t, x, false);
            p = right + x * maxSide;
        }
        info.outputDistance[i] = t;
        info.sourceDistance[i] = x;
        info.sourceX[i] = p;
        if (const PF_Err err = interrupted(i)) return err;
    }

    // With no stretched column every factor below is 0 times V, so V only
    // has to stay finite; 1 + A may be 0 for a strongly narrowing target.
    const float amount = info.verticalAmount / 100.0f;
    const float pull = stretched ? amount / (1.0f + stretch) : amount;

    // Zeroed, so that an entry no mode writes (protected columns, or every
    // column without a vertical stretch) holds no pull rather than garbage.
    info.verticalFactor = new float[entries]();
    if (info.verticalMode == INTERP_SAME) {
        for (int32_t i = 0; i < columns; ++i) {
            info.verticalFactor[i] = (info.outputDistance[i] - info.sourceDistance[i]) * pull;
        }
    } else if (info.verticalMode >= INTERP_LINEAR && info.verticalMode <= INTERP_GAMMA) {
        const INTERP mode = static_cast<INTERP>(info.verticalMode);
        const float c = info.verticalCurvature;
        const ColumnWalk verticalWalk(mode, c, stretch, maxSide, left, rightWidth);
        float xv = hasLeftStart ? verticalWalk.startValue(firstDistance) : 0.0f;
        for (int32_t i = 0; i < columns; ++i) {
            const float t = info.outputDistance[i];
            if (t != 0.0f) {
                verticalWalk.column(t, xv, left > static_cast<float>(i) - expansion);
                info.verticalFactor[i] = (t - xv) * pull;
            }
            if (const PF_Err err = interrupted(i)) return err;
        }
    }
    return PF_Err_NONE;
}

void getColumnTerms(StretchInfo& info) {
    const auto entries = static_cast<std::size_t>(info.outputWidth);
    info.columns = new StretchColumn[entries];
    info.grid = gridSpacing(info.gridSpacing);
    const float originX = static_cast<float>(info.sourceOriginX);
    for (std::size_t i = 0; i < entries; ++i) {
        const float t = info.outputDistance[i];
        const float sx = info.sourceX[i];
        StretchColumn& column = info.columns[i];
        column.sampleX = toFixed(sx + originX);
        column.stretched = t != 0.0f;
        column.pulled = column.stretched && info.verticalMode != INTERP_NONE;
        column.pull = column.pulled ? info.verticalFactor[i] : 0.0f;
        column.tint =
            column.stretched ? 1.0f - (t - info.sourceDistance[i]) / info.stretchFactor : 1.0f;
        column.gridWeight = gridAxisWeight(std::fabs(sx - info.centerX), info.grid);
        column.displacement = std::fabs(sx - (static_cast<float>(i) - info.leftExpansion));
    }
    if (info.showOverlay) {
        info.overlayTints = new float[entries];
        info.overlayStretched = new float[entries];
        info.overlayGridWeights = new float[entries];
        for (std::size_t i = 0; i < entries; ++i) {
            const StretchColumn& column = info.columns[i];
            info.overlayTints[i] = column.tint;
            info.overlayStretched[i] = column.stretched ? 1.0f : 0.0f;
            info.overlayGridWeights[i] = column.gridWeight;
        }
    }
    if (!info.colormapEnabled) return;
    info.columnShifts = new ColourShift[entries]();
    for (std::size_t i = 0; i < entries; ++i) {
        const StretchColumn& column = info.columns[i];
        if (column.stretched && !column.pulled) {
            info.columnShifts[i] = colourShift(column.displacement / info.maxSideWidth, info.hue,
                                               info.saturation, info.lightness);
        }
    }
}

namespace {

// The row a pixel function samples for `row` of `column`, in 16.16.
PF_Fixed sampledRow(const StretchInfo& info, const StretchColumn& column, int32_t row) {
    if (!column.pulled) return wholeToFixed(row, info.sourceOriginY);
    const float sy = static_cast<float>(row);
    return toFixed(sy + (info.centerY - sy) * column.pull + static_cast<float>(info.sourceOriginY));
}

// The whole pixels [first, end) that bilinear samples from `low` to `high`
// (16.16) read: the one below each, and the one above unless it falls on a
// whole pixel.
void spanOf(int64_t low, int64_t high, int64_t& first, int64_t& end) {
    constexpr int64_t kOne = 65536;
    first = low >= 0 ? low / kOne : -((-low + kOne - 1) / kOne);
    end = (high >= 0 ? (high + kOne - 1) / kOne : -(-high / kOne)) + 1;
}

}  // namespace

PF_LRect sampledInput(const StretchInfo& info, int32_t firstColumn, int32_t endColumn,
                      int32_t firstRow, int32_t endRow) {
    // A 64th of a pixel: far above the float error of a moved row (below a
    // 200th of a pixel at the largest frame) and far below a whole row.
    constexpr int64_t kRowMargin = 65536 / 64;
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    for (int32_t c = firstColumn; c < endColumn; ++c) {
        const StretchColumn& column = info.columns[c];
        int64_t first = 0, end = 0;
        spanOf(column.sampleX, column.sampleX, first, end);
        left = std::min(left, first);
        right = std::max(right, end);
        const int64_t a = sampledRow(info, column, firstRow);
        const int64_t b = sampledRow(info, column, endRow - 1);
        const int64_t margin = column.pulled ? kRowMargin : 0;
        spanOf(std::min(a, b) - margin, std::max(a, b) + margin, first, end);
        top = std::min(top, first);
        bottom = std::max(bottom, end);
    }
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, info.inputWidth);
    bottom = std::min<int64_t>(bottom, info.inputHeight);
    if (left >= right || top >= bottom) return {0, 0, 0, 0};
    return {static_cast<A_long>(left), static_cast<A_long>(top), static_cast<A_long>(right),
            static_cast<A_long>(bottom)};
}

void releaseStretchTables(StretchInfo& info) {
    delete[] info.sourceDistance;
    delete[] info.outputDistance;
    delete[] info.sourceX;
    delete[] info.verticalFactor;
    delete[] info.columns;
    delete[] info.columnShifts;
    delete[] info.overlayTints;
    delete[] info.overlayStretched;
    delete[] info.overlayGridWeights;
    info.sourceDistance = nullptr;
    info.outputDistance = nullptr;
    info.sourceX = nullptr;
    info.verticalFactor = nullptr;
    info.columns = nullptr;
    info.columnShifts = nullptr;
    info.overlayTints = nullptr;
    info.overlayStretched = nullptr;
    info.overlayGridWeights = nullptr;
}
