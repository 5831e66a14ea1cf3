// Whole frames rendered by the effect module through our host, checked pixel
// by pixel against the stretch worked out here in double precision.
//
// The input shows each pixel's own position: red = x times a scale, green =
// y times the same scale. The host samples bilinearly, and bilinear
// interpolation of a linear ramp is exact, so every output pixel shows the
// input position it was sampled from, up to the rounding of the channels.
// Decoding red and green therefore gives the effect's mapping, which is
// compared with the one computed below from the effect's controls alone:
// protected columns show i - E; side columns show L - x S or R + x S, with x
// the root of x + A f(x) = t; rows of side columns move to
// y + (centerY - y) k.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "SettingsTable.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::Frame;
using pellux::host::HostOptions;
using pellux::host::SampleEvent;
using pellux::host::World;
using render_test::controls;
using render_test::kSettings;
using render_test::optionsFor;
using render_test::Settings;
using render_test::Sizes;
using render_test::sizesFor;
using render_test::startedHost;

// --- The stretch, worked out independently -------------------------------

// Curve positions as the popups count them: 1 Linear, 2 Exponential,
// 3 Gamma.
double curve(int position, double c, double x) {
    switch (position) {
        case 2:
            return (std::exp(c * x) - 1.0) / (std::exp(c) - 1.0);
        case 3:
            return std::pow(x, c);
        default:
            return x;
    }
}

// Root of x + A f(x) = t for A > 0 and t >= 0, by bisection on [0, t]: the
// left side is 0 at x = 0 and at least t at x = t.
double displacementRoot(int position, double c, double A, double t) {
    double low = 0.0;
    double high = t;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (low + high);
        (mid + A * curve(position, c, mid) < t ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// Where output column i and row y sample the input.
class Mapping {
public:
    Mapping(const Settings& s, A_long W, A_long H, A_long Wout) : centerY_(H / 2.0) {
        const double C = s.center / 100.0 * (W - 1);
        const double h = W * s.area / 100.0 / 2.0;
        const double L = std::max(0.0, C - h);
        const double R = std::min<double>(W, C + h);
        const double Q = W - R - 1.0;
        const double S = std::max(L, Q);
        const double A =
            (Wout - W) / S /
            (curve(s.interp, s.curvature, L / S) + curve(s.interp, s.curvature, Q / S));
        const double E = A * curve(s.interp, s.curvature, L / S) * S;
        const double V = s.amount / 100.0 / (1.0 + A);
        for (A_long i = 0; i < Wout; ++i) {
            double p = i - E;
            double t = 0.0;
            if (A > 0 && L > p) {
                t = (L - p) / S;
                p = L - displacementRoot(s.interp, s.curvature, A, t) * S;
            } else if (A > 0 && p > R) {
                t = (p - R) / S;
                p = R + displacementRoot(s.interp, s.curvature, A, t) * S;
            }
            double k = 0.0;
            if (t != 0.0 && s.vertical == 2) {
                k = (t - displacementRoot(s.interp, s.curvature, A, t)) * V;
            } else if (t != 0.0 && s.vertical > 2) {
                const int position = s.vertical - 2;
                k = (t - displacementRoot(position, s.verticalCurvature, A, t)) * V;
            }
            sourceX_.push_back(p);
            pull_.push_back(k);
        }
    }

    A_long columns() const { return static_cast<A_long>(sourceX_.size()); }
    double sourceX(A_long i) const { return sourceX_[i]; }
    double sourceY(A_long i, A_long y) const { return y + (centerY_ - y) * pull_[i]; }

private:
    double centerY_;
    std::vector<double> sourceX_;
    std::vector<double> pull_;  // k per column, 0 in the protected area
};

// --- Pictures and decoding -----------------------------------------------

// Channel values per input pixel of the position pictures: 32 at 16 bits
// (up to 1023 x 32 = 32736 <= 32768), 1 at 8 bits (positions up to 255), and
// in float the position itself, far above white, which the stretch must
// carry through unlimited.
double positionScale(Depth depth) { return depth == Depth::Sixteen ? 32.0 : 1.0; }

World positionPicture(A_long width, A_long height, Depth depth) {
    World picture(width, height, depth);
    const double scale = positionScale(depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            if (depth == Depth::Float) {
                picture.pixelFloat(x, y) = {1.0f, float(x), float(y), 0.5f};
            } else if (depth == Depth::Sixteen) {
                picture.pixel16(x, y) = {PF_MAX_CHAN16, A_u_short(x * scale), A_u_short(y * scale),
                                         16384};
            } else {
                picture.pixel8(x, y) = {PF_MAX_CHAN8, A_u_char(x), A_u_char(y), 128};
            }
        }
    }
    return picture;
}

struct Position {
    double x, y;
};

Position decoded(const World& frame, A_long x, A_long y) {
    const double scale = positionScale(frame.depth());
    if (frame.depth() == Depth::Float) {
        const PF_PixelFloat& p = frame.pixelFloat(x, y);
        return {p.red, p.green};
    }
    if (frame.deep()) {
        const PF_Pixel16& p = frame.pixel16(x, y);
        return {p.red / scale, p.green / scale};
    }
    const PF_Pixel& p = frame.pixel8(x, y);
    return {p.red / scale, p.green / scale};
}

// The largest distance between decoded and expected positions, and where.
struct Deviation {
    double worst = 0.0;
    A_long x = -1, y = -1;
    Position got{0, 0}, expected{0, 0};

    void add(A_long px, A_long py, Position g, Position e) {
        const double d = std::max(std::fabs(g.x - e.x), std::fabs(g.y - e.y));
        if (d > worst) *this = {d, px, py, g, e};
    }
    std::string where() const {
        std::ostringstream out;
        out << "at output (" << x << ", " << y << "): shows (" << got.x << ", " << got.y
            << "), expected (" << expected.x << ", " << expected.y << ")";
        return out.str();
    }
};

// Tolerances, in input pixels.
// - Channel rounding: the sampler rounds each channel to the nearest code,
//   half a code off at most: 0.5 / 32 = 0.016 px at 16 bits, 0.5 px at 8 bits.
// - The effect's own arithmetic: single precision, 16.16 positions and one
//   warm-started Newton step per column for the exponential and gamma curves
//   (within 0.01 px of the root for these stretch factors, A < 1.1).
// - Auto: the host's resampling copy rounds the channels once more, another
//   half code.
// - Float rounds no channel to a code; positions below 1024 keep 2^-14 px.
constexpr double kModelError = 0.01;
double tolerance(Depth depth, bool resampled) {
    const double halfCode = depth == Depth::Float ? 1.0 / 16384 : 0.5 / positionScale(depth);
    return (resampled ? 2 : 1) * halfCode + kModelError;
}

class WholeFrame : public testing::TestWithParam<std::tuple<Settings, Depth>> {};

TEST_P(WholeFrame, EveryPixelShowsTheSourcePositionOfTheStretch) {
    const auto& [s, depth] = GetParam();
    const Sizes z = sizesFor(s, depth != Depth::Eight);
    EffectHost host = startedHost(optionsFor(z), controls(s));
    const Frame frame = host.render(positionPicture(z.width, z.height, depth));
    const Mapping mapping(s, z.width, z.height, z.outputWidth);

    Deviation deviation;
    if (s.format != FORMAT_AUTO) {
        ASSERT_EQ(frame.picture.width(), z.outputWidth);
        ASSERT_EQ(frame.picture.height(), z.height);
        for (A_long y = 0; y < z.height; ++y) {
            for (A_long x = 0; x < z.outputWidth; ++x) {
                deviation.add(x, y, decoded(frame.picture, x, y),
                              {mapping.sourceX(x), mapping.sourceY(x, y)});
            }
        }
    } else {
        // The stretched picture (outputWidth x height) is resampled onto the
        // composition frame: output centre X + 0.5 lies at (X + 0.5) times
        // the size ratio in the stretched picture, between the two nearest
        // pixel centres (clamped to the outer ones), and shows the blend of
        // their positions.
        ASSERT_EQ(frame.picture.width(), z.compWidth);
        ASSERT_EQ(frame.picture.height(), z.compHeight);
        const auto between = [](A_long d, A_long from, A_long to) {
            const double u = std::clamp((d + 0.5) * from / to - 0.5, 0.0, from - 1.0);
            const A_long low = std::min<A_long>(static_cast<A_long>(u), from - 2);
            return std::make_pair(low, u - low);
        };
        for (A_long y = 0; y < z.compHeight; ++y) {
            const auto [row, fy] = between(y, z.height, z.compHeight);
            for (A_long x = 0; x < z.compWidth; ++x) {
                const auto [col, fx] = between(x, z.outputWidth, z.compWidth);
                Position e{0, 0};
                for (int j = 0; j < 2; ++j) {
                    for (int i = 0; i < 2; ++i) {
                        const double w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
                        e.x += w * mapping.sourceX(col + i);
                        e.y += w * mapping.sourceY(col + i, row + j);
                    }
                }
                deviation.add(x, y, decoded(frame.picture, x, y), e);
            }
        }
    }
    EXPECT_LE(deviation.worst, tolerance(depth, s.format == FORMAT_AUTO)) << deviation.where();
}

INSTANTIATE_TEST_SUITE_P(Formats, WholeFrame,
                         testing::Combine(testing::ValuesIn(kSettings),
                                          testing::Values(Depth::Eight, Depth::Sixteen,
                                                          Depth::Float)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    render_test::depthSuffix(std::get<1>(info.param));
                         });

// The Auto path's temporary picture, seen through the positions the effect
// asks the host to sample: every pixel of the stretched picture is sampled
// once, at the mapping's position, before the copy resamples anything.
TEST(WholeFrameAuto, TemporaryPictureSamplesTheStretchedPositions) {
    const Settings& s = kSettings[std::size(kSettings) - 1];
    ASSERT_EQ(s.format, FORMAT_AUTO);
    const Sizes z = sizesFor(s, true);
    const Mapping mapping(s, z.width, z.height, z.outputWidth);

    // One slot per pixel of the stretched picture: the pixel threads write
    // different slots, so no lock is needed.
    constexpr PF_Fixed kUnsampled = std::numeric_limits<PF_Fixed>::min();
    std::vector<PF_Fixed> sampledX(std::size_t(z.outputWidth) * z.height, kUnsampled);
    std::vector<PF_Fixed> sampledY(sampledX.size(), kUnsampled);
    HostOptions options = optionsFor(z);
    options.sampleObserver = [&](const SampleEvent& e) {
        if (!e.inIteration || e.outputX < 0 || e.outputX >= z.outputWidth || e.outputY < 0 ||
            e.outputY >= z.height) {
            return;
        }
        const std::size_t slot = std::size_t(e.outputY) * z.outputWidth + e.outputX;
        sampledX[slot] = e.x;
        sampledY[slot] = e.y;
    };
    EffectHost host = startedHost(options, controls(s));
    host.render(positionPicture(z.width, z.height, Depth::Sixteen));

    // Positions are exact up to the 16.16 rounding and the effect's single
    // precision and Newton steps.
    Deviation deviation;
    A_long unsampled = 0;
    for (A_long y = 0; y < z.height; ++y) {
        for (A_long x = 0; x < z.outputWidth; ++x) {
            const std::size_t slot = std::size_t(y) * z.outputWidth + x;
            if (sampledX[slot] == kUnsampled) {
                ++unsampled;
                continue;
            }
            deviation.add(x, y, {sampledX[slot] / 65536.0, sampledY[slot] / 65536.0},
                          {mapping.sourceX(x), mapping.sourceY(x, y)});
        }
    }
    EXPECT_EQ(unsampled, 0);
    EXPECT_LE(deviation.worst, kModelError) << deviation.where();
}

}  // namespace
