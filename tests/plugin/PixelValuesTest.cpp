// Rendered pixel values through our host: the stretching overlay (zone
// tints and grid), the stretch colour map at both depths, both aids on a
// pixel whose sample failed, and the vertical stretch.
//
// Most cases render the 640 x 480 picture at 16:9 with the linear curve and
// the default protected area: W = 640, Wout = 853, L = 287.5, R = 351.5,
// S = 287.5, A = 213 / 575 and E = 106.5. Output columns 394 to 458 are
// protected and show input x = i - 106.5; the sides advance 575 / 788 input
// pixels per column, so the left side shows 287.5 - (394 - i) * 575 / 788 and
// the right side 351.5 + (i - 458) * 575 / 788. The expected values below are
// worked from these formulas, not taken from the effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "EffectUnderTest.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::SampleEvent;
using pellux::host::World;
using plugin_test::effectModule;

constexpr A_long kWidth = 640;
constexpr A_long kHeight = 480;
constexpr A_long kOutputWidth = 853;
constexpr double kSideWidth = 287.5;
constexpr double kLeftExpansion = 106.5;
constexpr double kStep = 575.0 / 788.0;  // 1 / (1 + A)
// "Same" with Amount 50 pulls a row by k = A x / (1 + A) x 0.5, x the
// column's source distance: this factor times x.
constexpr double kSameFactor = (213.0 / 575.0) / (1.0 + 213.0 / 575.0) * 0.5;

bool isProtected(A_long column) { return column >= 394 && column <= 458; }

double sourceX(A_long column) {
    if (column < 394) return 287.5 - (394 - column) * kStep;
    if (column > 458) return 351.5 + (column - 458) * kStep;
    return column - kLeftExpansion;
}

// Normalised source distance beyond the protected edge (x of x + A x = t).
double sourceDistance(A_long column) {
    if (column < 394) return (287.5 - sourceX(column)) / kSideWidth;
    if (column > 458) return (sourceX(column) - 351.5) / kSideWidth;
    return 0.0;
}

// Grid weight on one axis: 1 on a line, falling to 0 one pixel away; lines
// every 100 pixels from the centre.
double axisWeight(double position, double center) {
    const double r = std::fmod(std::fabs(position - center), 100.0);
    return std::max(0.0, 1.0 - std::min(r, 100.0 - r));
}

struct Rgb {
    double red, green, blue;
};

// The overlay worked by hand on a sampled colour: the zone tint, then the
// grid gain, each channel kept within 0 and max and, at 8 and 16 bits,
// truncated to a whole step (float keeps the fraction).
Rgb overlaid(Rgb c, A_long column, double sy, double max, bool wholeSteps = true) {
    const auto store = [max, wholeSteps](double v) {
        const double kept = std::clamp(v, 0.0, max);
        return wholeSteps ? std::floor(kept) : kept;
    };
    if (isProtected(column)) {
        c = {store(c.red - 0.1 * max), store(c.green + 0.1 * max), store(c.blue - 0.1 * max)};
    } else {
        const double k = 1.0 - sourceDistance(column);  // 1 - f(x) for the linear curve
        c = {c.red, store(c.green * k), store(c.blue * k)};
    }
    const double gain = 0.8 * max * (axisWeight(sourceX(column), 320.0) + axisWeight(sy, 240.0));
    return {store(c.red + gain), store(c.green + gain), store(c.blue + gain)};
}

World uniform(A_long width, A_long height, Depth depth, Rgb c) {
    World picture(width, height, depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            if (depth == Depth::Float) {
                picture.pixelFloat(x, y) =
                    PF_PixelFloat{1.0f, float(c.red), float(c.green), float(c.blue)};
            } else if (depth == Depth::Sixteen) {
                picture.pixel16(x, y) =
                    PF_Pixel16{32768, static_cast<A_u_short>(c.red),
                               static_cast<A_u_short>(c.green), static_cast<A_u_short>(c.blue)};
            } else {
                picture.pixel8(x, y) =
                    PF_Pixel{255, static_cast<A_u_char>(c.red), static_cast<A_u_char>(c.green),
                             static_cast<A_u_char>(c.blue)};
            }
        }
    }
    return picture;
}

World uniform(A_long width, A_long height, bool deep, Rgb c) {
    return uniform(width, height, deep ? Depth::Sixteen : Depth::Eight, c);
}

Rgb rgbAt(const World& w, A_long x, A_long y) {
    if (w.depth() == Depth::Float) {
        const PF_PixelFloat& p = w.pixelFloat(x, y);
        return {double(p.red), double(p.green), double(p.blue)};
    }
    if (w.deep()) {
        const PF_Pixel16& p = w.pixel16(x, y);
        return {double(p.red), double(p.green), double(p.blue)};
    }
    const PF_Pixel& p = w.pixel8(x, y);
    return {double(p.red), double(p.green), double(p.blue)};
}

double alphaAt(const World& w, A_long x, A_long y) {
    if (w.depth() == Depth::Float) return w.pixelFloat(x, y).alpha;
    return w.deep() ? w.pixel16(x, y).alpha : w.pixel8(x, y).alpha;
}

// The 640 x 480 picture at 16:9, linear curve, no vertical stretch.
EffectHost& linearStretch(EffectHost& host) {
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    host.setValue(STRETCH_INTERP_MODE, 1);    // Linear
    host.setValue(STRETCH_VERTICAL_MODE, 1);  // None
    return host;
}

HostOptions pictureOptions() {
    HostOptions options;
    options.layerWidth = kWidth;
    options.layerHeight = kHeight;
    return options;
}

// Rounding in the tables and the last bit of a product may move a truncated
// channel by one step.
void expectChannels(const Rgb& actual, const Rgb& expected, double tolerance,
                    const std::string& where) {
    EXPECT_NEAR(actual.red, expected.red, tolerance) << where;
    EXPECT_NEAR(actual.green, expected.green, tolerance) << where;
    EXPECT_NEAR(actual.blue, expected.blue, tolerance) << where;
}

struct DepthCase {
    Depth depth;
    double max;
    Rgb colour;
    // A truncated channel may move by one step; float has no steps, but the
    // grid gain follows the column's sample position, held to 1/65536 of a
    // pixel (a few 1e-5 of white).
    double tolerance;
};

class OverlayDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(OverlayDepth, TintsZonesAndDrawsTheWarpedGrid) {
    const DepthCase& d = GetParam();
    EffectHost host(effectModule(), pictureOptions());
    linearStretch(host);
    host.setValue(STRETCH_OVERLAY, 1);
    const auto frame = host.render(uniform(kWidth, kHeight, d.depth, d.colour));
    ASSERT_EQ(frame.picture.width(), kOutputWidth);

    // Rows 10 and 300 lie on no horizontal line, 140 and 240 on one.
    for (const A_long row : {10, 140, 240, 300}) {
        // The outermost columns sample the layer's edge, which fades out.
        for (A_long column = 2; column < kOutputWidth - 2; ++column) {
            const std::string where =
                "column " + std::to_string(column) + " row " + std::to_string(row);
            expectChannels(rgbAt(frame.picture, column, row),
                           overlaid(d.colour, column, row, d.max, d.depth != Depth::Float),
                           d.tolerance, where);
            EXPECT_EQ(alphaAt(frame.picture, column, row), d.max) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllDepths, OverlayDepth,
                         ::testing::Values(DepthCase{Depth::Eight, 255, {200, 180, 160}, 1.0},
                                           DepthCase{
                                               Depth::Sixteen, 32768, {25000, 20000, 15000}, 1.0},
                                           DepthCase{Depth::Float, 1.0, {0.75, 0.6, 0.45}, 1e-4}),
                         [](const auto& info) {
                             return info.param.depth == Depth::Float     ? "Float"
                                    : info.param.depth == Depth::Sixteen ? "Deep"
                                                                         : "EightBit";
                         });

// When the output is as wide as the input every column is protected: the
// picture is only tinted, and the grid crosses where the lines meet.
struct TintCase {
    bool deep;
    Rgb colour;
    A_long x, y;
    Rgb expected;
};

const TintCase kTintCases[] = {
    // Protected tint alone: red and blue lose 0.1 x max, green gains it.
    {false, {10, 250, 100}, 50, 50, {0, 255, 74}},
    {true, {3000, 32000, 5000}, 50, 50, {0, 32768, 1723}},
    // A crossing of two lines gains 2 x 204 and ends at 255 everywhere.
    {false, {10, 250, 100}, 160, 90, {255, 255, 255}},
    {false, {10, 250, 100}, 60, 90, {255, 255, 255}},
    {true, {3000, 32000, 5000}, 160, 90, {32768, 32768, 32768}},
    // One line: the tint, then 204 at 8 bits or 26214.4 at 16 bits.
    {false, {30, 20, 40}, 160, 50, {4 + 204, 45 + 204, 14 + 204}},
    {false, {30, 20, 40}, 60, 10, {4 + 204, 45 + 204, 14 + 204}},
    {true, {3000, 1000, 5000}, 60, 50, {26214, 4276 + 26214, 1723 + 26214}},
};

TEST(Overlay, ProtectedTintAndGridGainOnAnUnstretchedPicture) {
    for (const auto& c : kTintCases) {
        HostOptions options;
        options.layerWidth = 320;
        options.layerHeight = 180;
        EffectHost host(effectModule(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
        host.setValue(STRETCH_OVERLAY, 1);
        const auto frame = host.render(uniform(320, 180, c.deep, c.colour));
        const Rgb actual = rgbAt(frame.picture, c.x, c.y);
        const std::string where = std::string(c.deep ? "16-bit" : "8-bit") + " at " +
                                  std::to_string(c.x) + "," + std::to_string(c.y);
        expectChannels(actual, c.expected, 0.0, where);
    }
}

TEST(Overlay, HalfResolutionHalvesTheGridSpacing) {
    // At half resolution the 640 x 480 layer arrives as 320 x 240 and the
    // grid lines lie every 50 pixels from the centre (160, 120).
    HostOptions options;
    options.downsampleX = {1, 2};
    options.downsampleY = {1, 2};
    EffectHost host(effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    host.setValue(STRETCH_OVERLAY, 1);
    const auto frame = host.render(uniform(640, 360, false, {100, 100, 100}));
    ASSERT_EQ(frame.picture.width(), 320);
    // Off every line: the tint alone; 50 from the centre: one line.
    expectChannels(rgbAt(frame.picture, 135, 30), {74, 125, 74}, 0.0, "off the grid");
    expectChannels(rgbAt(frame.picture, 110, 30), {255, 255, 255}, 0.0, "on a line");
}

// ---------------------------------------------------------------------------
// Colour map

// m: the horizontal displacement of the column's sample from where a
// protected column there would sample, in units of S (no vertical stretch).
double stretchMeasure(A_long column) {
    return std::fabs(sourceX(column) - (column - kLeftExpansion)) / kSideWidth;
}

struct ColormapCase {
    const char* what;
    Depth depth;
    Rgb colour;
    double hue, saturation, lightness;  // the controls as the user sets them
    // The expected colour for measure m (protected columns keep `colour`).
    Rgb (*expected)(double m);
};

// Standard HLS at lightness 0.5 and the given saturation, hue in degrees.
Rgb hlsColour(double hue, double saturation) {
    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue += 360.0;
    const double q = 0.5 + 0.5 * saturation, p = 1.0 - q;
    const auto channel = [p, q](double h) {
        h = std::fmod(h + 360.0, 360.0);
        if (h < 60) return p + (q - p) * h / 60;
        if (h < 180) return q;
        if (h < 240) return p + (q - p) * (240 - h) / 60;
        return p;
    };
    return {255 * channel(hue + 120), 255 * channel(hue), 255 * channel(hue - 120)};
}

const ColormapCase kColormapCases[] = {
    // Brightness only, on grey (which the HLS round trip keeps): x e^(m).
    {"lightness +10",
     Depth::Eight,
     {100, 100, 100},
     0,
     0,
     10,
     [](double m) {
         const double v = std::floor(100 * std::exp(m));
         return Rgb{v, v, v};
     }},
    {"lightness -10",
     Depth::Eight,
     {100, 100, 100},
     0,
     0,
     -10,
     [](double m) {
         const double v = std::floor(100 * std::exp(-m));
         return Rgb{v, v, v};
     }},
    // Hue turns by m x 97.95 degrees, one way or the other.
    {"hue +97.95",
     Depth::Eight,
     {255, 0, 0},
     97.95,
     0,
     0,
     [](double m) { return hlsColour(m * 97.95, 1.0); }},
    {"hue -97.95",
     Depth::Eight,
     {255, 0, 0},
     -97.95,
     0,
     0,
     [](double m) { return hlsColour(-m * 97.95, 1.0); }},
    // Saturation scales by e^(m x -40 / 40); raising it stays capped at 1.
    {"saturation -40",
     Depth::Eight,
     {255, 0, 0},
     0,
     -40,
     0,
     [](double m) { return hlsColour(0, std::exp(-m)); }},
    {"saturation +100",
     Depth::Eight,
     {255, 0, 0},
     0,
     100,
     0,
     [](double) {
         return Rgb{255, 0, 0};
     }},
    // 16-bit grey: saturation 0 stays 0 whatever its exponent, so neither
    // it nor the hue turn changes the grey; each channel becomes
    // v x e^(m x Lightness / 10), truncated and limited to 32768. At +10 the
    // outer columns (m above ln(32768 / 25000)) reach the limit.
    {"16-bit grey, lightness +10",
     Depth::Sixteen,
     {25000, 25000, 25000},
     120,
     60,
     10,
     [](double m) {
         const double v = std::floor(std::min(32768.0, 25000 * std::exp(m)));
         return Rgb{v, v, v};
     }},
    {"16-bit grey, lightness -25",
     Depth::Sixteen,
     {12000, 12000, 12000},
     -45,
     -80,
     -25,
     [](double m) {
         const double v = std::floor(12000 * std::exp(-2.5 * m));
         return Rgb{v, v, v};
     }},
    // Float: the same rules without whole steps, white 1.0.
    {"float grey, lightness -25",
     Depth::Float,
     {0.4, 0.4, 0.4},
     -45,
     -80,
     -25,
     [](double m) {
         const double v = 0.4 * std::exp(-2.5 * m);
         return Rgb{v, v, v};
     }},
    {"float hue +97.95",
     Depth::Float,
     {1, 0, 0},
     97.95,
     0,
     0,
     [](double m) {
         const Rgb c = hlsColour(m * 97.95, 1.0);
         return Rgb{c.red / 255, c.green / 255, c.blue / 255};
     }},
};

TEST(Colormap, RecoloursStretchedColumnsByTheirDisplacement) {
    for (const auto& c : kColormapCases) {
        EffectHost host(effectModule(), pictureOptions());
        linearStretch(host);
        host.setValue(STRETCH_COLORMAP_ENABLE, 1);
        host.setValue(STRETCH_COLORMAP_HUE, c.hue);
        host.setValue(STRETCH_COLORMAP_SATURATION, c.saturation);
        host.setValue(STRETCH_COLORMAP_LIGHTNESS, c.lightness);
        const auto frame = host.render(uniform(kWidth, kHeight, c.depth, c.colour));
        // A truncated channel may move by one step; float has no steps, and
        // a third of a 16-bit step would show a float path quantised to them.
        const double tolerance = c.depth == Depth::Float ? 1e-5 : 1.0;
        const double opaque = c.depth == Depth::Float     ? 1.0
                              : c.depth == Depth::Sixteen ? 32768
                                                          : 255;
        for (A_long column = 2; column < kOutputWidth - 2; column += 3) {
            const std::string where = std::string(c.what) + " column " + std::to_string(column);
            const Rgb expected =
                isProtected(column) ? c.colour : c.expected(stretchMeasure(column));
            expectChannels(rgbAt(frame.picture, column, 100), expected, tolerance, where);
            EXPECT_EQ(alphaAt(frame.picture, column, 100), opaque) << where;
        }
    }
}

TEST(Colormap, VerticalDisplacementCountsTwice) {
    // m adds twice the row's pull: (240 - 100) x k for row 100.
    EffectHost host(effectModule(), pictureOptions());
    linearStretch(host);
    host.setValue(STRETCH_VERTICAL_MODE, 2);  // Same
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setValue(STRETCH_COLORMAP_LIGHTNESS, 10);
    const auto frame = host.render(uniform(kWidth, kHeight, false, {100, 100, 100}));
    for (A_long column = 2; column < kOutputWidth - 2; column += 7) {
        const double pull = (240.0 - 100.0) * kSameFactor * sourceDistance(column);
        const double m = stretchMeasure(column) + 2.0 * pull / kSideWidth;
        const double v = std::min(255.0, std::floor(100 * std::exp(m)));
        expectChannels(rgbAt(frame.picture, column, 100), {v, v, v}, 1.0,
                       "column " + std::to_string(column));
    }
}

TEST(Colormap, OverlayIsDrawnOverTheColourMap) {
    EffectHost host(effectModule(), pictureOptions());
    linearStretch(host);
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setValue(STRETCH_COLORMAP_LIGHTNESS, 10);
    host.setValue(STRETCH_OVERLAY, 1);
    const auto frame = host.render(uniform(kWidth, kHeight, false, {100, 100, 100}));
    for (const A_long column : {2, 50, 200, 300, 393, 500, 700, 850}) {
        const double v = std::floor(100 * std::exp(stretchMeasure(column)));
        expectChannels(rgbAt(frame.picture, column, 10), overlaid({v, v, v}, column, 10, 255), 2.0,
                       "column " + std::to_string(column));
    }
}

// A sample that the host fails leaves the output pixel as the host handed it
// over; the colour map and the overlay still run on it, and the sampling
// error is the render's result. The first pixel of the first row is always
// produced: column 0, the outermost stretched column, which samples x = 0
// (287.5 - 394 x 575 / 788) and so lies a whole side width from the
// protected edge. Its measure is m = 106.5 / 287.5, the overlay's k is
// 1 - 1 = 0, and no grid line is within a pixel of (0, 0).
TEST(FailedSampling, ColourMapAndOverlayStillRunAndTheErrorIsTheResult) {
    constexpr PF_Err kSamplingError = 4321;
    const struct {
        bool deep;
        double grey, max;
    } cases[] = {{false, 100, 255}, {true, 20000, 32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deep ? "16-bit" : "8-bit");
        HostOptions options = pictureOptions();
        options.faults.samplingError = kSamplingError;
        EffectHost host(effectModule(), options);
        linearStretch(host);
        host.setValue(STRETCH_COLORMAP_ENABLE, 1);
        host.setValue(STRETCH_COLORMAP_LIGHTNESS, 10);
        host.setValue(STRETCH_OVERLAY, 1);
        host.setLayer(uniform(kWidth, kHeight, c.deep, {0, 0, 0}));
        const auto layout = host.frameSetup();
        ASSERT_EQ(layout.width, kOutputWidth);
        World output = uniform(layout.width, layout.height, c.deep, {c.grey, c.grey, c.grey});
        PF_OutData out{};
        EXPECT_EQ(host.send(PF_Cmd_RENDER, out, &output.raw()), kSamplingError);
        host.frameSetdown();

        const double mapped = std::floor(c.grey * std::exp(stretchMeasure(0)));
        expectChannels(rgbAt(output, 0, 0), {mapped, 0, 0}, 1.0, "column 0 row 0");
        EXPECT_EQ(alphaAt(output, 0, 0), c.max);
    }
}

// ---------------------------------------------------------------------------
// Vertical stretch, seen in the positions the effect samples

// The 16.16 position sampled for each output pixel of the 853 x 480 picture.
struct SampledPositions {
    struct Sample {
        bool seen = false;
        PF_Fixed x = 0, y = 0;
    };
    std::vector<Sample> at = std::vector<Sample>(kOutputWidth * kHeight);
    const Sample& operator()(A_long column, A_long row) const {
        return at[row * kOutputWidth + column];
    }
};

void observe(HostOptions& options, SampledPositions& seen) {
    // Each pixel is produced once, so the threads write distinct entries.
    options.sampleObserver = [&seen](const SampleEvent& e) {
        if (!e.inIteration || e.outputX < 0 || e.outputX >= kOutputWidth || e.outputY < 0 ||
            e.outputY >= kHeight) {
            return;
        }
        seen.at[e.outputY * kOutputWidth + e.outputX] = {true, e.x, e.y};
    };
}

TEST(VerticalStretch, PullsStretchedColumnsTowardsTheMiddleRow) {
    // "Same" with Amount 50 follows the horizontal displacement.
    SampledPositions seen;
    HostOptions options = pictureOptions();
    observe(options, seen);
    EffectHost host(effectModule(), options);
    linearStretch(host);
    host.setValue(STRETCH_VERTICAL_MODE, 2);  // Same
    host.render();

    for (const A_long column : {0, 1, 100, 200, 393, 394, 426, 458, 459, 600, 852}) {
        for (const A_long row : {0, 17, 240, 479}) {
            const double k = kSameFactor * sourceDistance(column);
            const double expectedY = row + (240.0 - row) * k;
            const auto& sample = seen(column, row);
            const std::string where =
                "column " + std::to_string(column) + " row " + std::to_string(row);
            ASSERT_TRUE(sample.seen) << where;
            EXPECT_NEAR(sample.x, sourceX(column) * 65536.0, 16.0) << where;
            if (isProtected(column) || row == 240) {
                EXPECT_EQ(sample.y, row * 65536) << where;
            } else {
                EXPECT_NEAR(sample.y, expectedY * 65536.0, 16.0) << where;
            }
        }
    }
}

TEST(VerticalStretch, NoneNeverMovesARow) {
    SampledPositions seen;
    HostOptions options = pictureOptions();
    observe(options, seen);
    EffectHost host(effectModule(), options);
    linearStretch(host);
    host.render();
    unsigned moved = 0, missing = 0;
    for (A_long row = 0; row < kHeight; ++row) {
        for (A_long column = 0; column < kOutputWidth; ++column) {
            const auto& sample = seen(column, row);
            if (!sample.seen) ++missing;
            if (sample.y != row * 65536) ++moved;
        }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(moved, 0u);
}

}  // namespace
