// `map` against an independent calculation of the stretch: the closed form
// of the linear curve, and a bisection solve of the displacement equation
// for the curved ones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "Harness.h"

using namespace pellux::clitest;

namespace {

struct Row {
    double x, yTop, yBottom;
};

std::vector<Row> parseMap(const std::string& csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "column,source_x,source_y_top,source_y_bottom");
    std::vector<Row> rows;
    while (std::getline(lines, line)) {
        int column = 0;
        Row row{};
        EXPECT_EQ(
            std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &column, &row.x, &row.yTop, &row.yBottom),
            4)
            << line;
        EXPECT_EQ(column, static_cast<int>(rows.size()));
        // Six decimals, as promised.
        EXPECT_EQ(line.size() - line.rfind('.') - 1, 6u) << line;
        rows.push_back(row);
    }
    return rows;
}

std::vector<Row> runMap(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"map"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult result = runTool(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return parseMap(result.out);
}

int roundHalfAway(double v) {
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// The mapping of the stretch model, written out again from its definition:
// the protected area [L, R] is a pure shift by E; each side solves
// x + A f(x) = t for the normalised source distance x.
struct Model {
    using Curve = std::function<double(double)>;
    Model(int width, int height, int outWidth, double area, double center, Curve curve,
          double verticalAmount = -1, Curve verticalCurve = {})
        : width(width),
          height(height),
          outWidth(outWidth),
          area(area),
          center(center),
          curve(std::move(curve)),
          verticalAmount(verticalAmount),
          verticalCurve(std::move(verticalCurve)) {}

    int width, height, outWidth;
    double area, center;  // percent
    Curve curve;
    double verticalAmount;  // percent; negative for no vertical stretch (mode None)
    Curve verticalCurve;    // empty: Same

    double L = 0, R = 0, S = 0, A = 0, E = 0;

    void solveCentre() {
        const double c = center / 100 * (width - 1);
        const double h = width * area / 100 / 2;
        L = std::max(0.0, c - h);
        R = std::min<double>(width, c + h);
        const double Q = width - R - 1;
        S = L > Q ? L : Q;
        A = (outWidth - width) / S / (curve(L / S) + curve(Q / S));
        E = A * curve(L / S) * S;
    }

    static double solve(double t, double A, const std::function<double(double)>& f) {
        double lo = 0, hi = 2;
        for (int i = 0; i < 100; ++i) {
            const double mid = (lo + hi) / 2;
            (mid + A * f(mid) < t ? lo : hi) = mid;
        }
        return (lo + hi) / 2;
    }

    // Source x, and the sampled rows of the top and bottom output rows.
    Row column(int i) const {
        const double p = i - E;
        double t = 0, x = 0, source = p;
        if (A > 0 && L > p) {
            t = (L - p) / S;
            x = solve(t, A, curve);
            source = L - x * S;
        } else if (A > 0 && p > R) {
            t = (p - R) / S;
            x = solve(t, A, curve);
            source = R + x * S;
        }
        Row row{source, 0, double(height - 1)};
        if (verticalAmount >= 0 && t != 0) {
            const double v = verticalAmount / 100 / (1 + A);
            const double xv = verticalCurve ? solve(t, A, verticalCurve) : x;
            const double k = (t - xv) * v;
            const double centre = height / 2.0;
            row.yTop = 0 + (centre - 0) * k;
            row.yBottom = (height - 1) + (centre - (height - 1)) * k;
        }
        return row;
    }
};

const auto kLinear = [](double x) { return x; };

}  // namespace

TEST(Map, KnownValuesOf640x480At16By9Linear) {
    const std::vector<Row> rows =
        runMap({"--size", "640x480", "--interpolation", "linear", "--vertical", "none"});
    ASSERT_EQ(rows.size(), 853u);
    const std::pair<int, double> known[] = {{0, 0},          {1, 0.7297058}, {200, 145.9391},
                                            {393, 286.7703}, {426, 319.5},   {459, 352.2297},
                                            {852, 639}};
    for (const auto& [column, x] : known) {
        EXPECT_NEAR(rows[column].x, x, 2e-4) << "column " << column;
        EXPECT_EQ(rows[column].yTop, 0);
        EXPECT_EQ(rows[column].yBottom, 479);
    }
    // The protected columns are a pure shift by E = 106.5 ...
    for (int i = 394; i <= 458; ++i) EXPECT_NEAR(rows[i].x, i - 106.5, 1e-4) << i;
    // ... and the sides advance 1 / (1 + A) input pixel per output column.
    const double step = 1 / (1 + 0.3704348);
    for (int i = 1; i <= 393; ++i) EXPECT_NEAR(rows[i].x - rows[i - 1].x, step, 2e-4) << i;
    for (int i = 460; i <= 852; ++i) EXPECT_NEAR(rows[i].x - rows[i - 1].x, step, 2e-4) << i;
}

TEST(Map, AgreesWithTheStretchModelForSeveralSettings) {
    struct Case {
        std::vector<std::string> options;
        Model model;
        double tolerance;
    };
    const auto gamma2 = [](double x) { return x * x; };
    const auto exp3 = [](double x) { return (std::exp(3 * x) - 1) / (std::exp(3.0) - 1); };
    const std::vector<Case> cases = {
        {{"--size", "640x480", "--format", "21:9", "--protected-area", "30", "--protected-center",
          "25", "--interpolation", "linear", "--vertical", "none"},
         {640, 480, roundHalfAway(480 * 64.0 / 27), 30, 25, kLinear},
         2e-3},
        {{"--size", "1000x500", "--format", "custom", "--aspect", "3", "--protected-area", "5",
          "--protected-center", "80", "--interpolation", "linear", "--vertical", "none"},
         {1000, 500, 1500, 5, 80, kLinear},
         2e-3},
        // Centre 0: no left side, all the extra width goes to the right.
        {{"--size", "800x600", "--protected-center", "0", "--interpolation", "linear", "--vertical",
          "none"},
         {800, 600, roundHalfAway(600 * 16.0 / 9), 10, 0, kLinear},
         2e-3},
        // A narrower target crops the sides without squeezing.
        {{"--size", "1920x1080", "--format", "4:3", "--interpolation", "linear", "--vertical",
          "none"},
         {1920, 1080, 1440, 10, 50, kLinear},
         2e-3},
        {{"--size", "640x480", "--interpolation", "gamma", "--curvature", "2", "--vertical", "none",
          "--protected-center", "40"},
         {640, 480, 853, 10, 40, gamma2},
         2e-2},
        {{"--size", "640x480", "--interpolation", "exponential", "--curvature", "3", "--vertical",
          "none"},
         {640, 480, 853, 10, 50, exp3},
         2e-2},
        // Vertical stretch following the horizontal displacement.
        {{"--size", "640x480", "--interpolation", "linear", "--vertical", "same",
          "--vertical-amount", "50"},
         {640, 480, 853, 10, 50, kLinear, 50},
         2e-3},
        // An explicit vertical curve.
        {{"--size", "640x480", "--interpolation", "linear", "--vertical", "gamma",
          "--vertical-amount", "100", "--vertical-curvature", "2"},
         {640, 480, 853, 10, 50, kLinear, 100, gamma2},
         2e-2},
    };
    for (const Case& c : cases) {
        Model model = c.model;
        model.solveCentre();
        const std::vector<Row> rows = runMap(c.options);
        ASSERT_EQ(static_cast<int>(rows.size()), model.outWidth) << c.options[1];
        for (int i = 0; i < model.outWidth; ++i) {
            const Row expected = model.column(i);
            ASSERT_NEAR(rows[i].x, expected.x, c.tolerance) << c.options[1] << " column " << i;
            ASSERT_NEAR(rows[i].yTop, expected.yTop, c.tolerance)
                << c.options[1] << " column " << i;
            ASSERT_NEAR(rows[i].yBottom, expected.yBottom, c.tolerance)
                << c.options[1] << " column " << i;
        }
    }
}

TEST(Map, VerticalSameWithAmount50PullsColumn0ByTheDescribedFactor) {
    // k = 0.1351523 at column 0 of the 640 x 480 16:9 linear case.
    const std::vector<Row> rows = runMap({"--size", "640x480", "--interpolation", "linear"});
    ASSERT_EQ(rows.size(), 853u);
    EXPECT_NEAR(rows[0].yTop, 240 * 0.1351523, 1e-3);
    EXPECT_NEAR(rows[0].yBottom, 479 + (240 - 479) * 0.1351523, 1e-3);
    EXPECT_EQ(rows[426].yTop, 0);  // protected columns never move vertically
}

TEST(Map, HalfResolutionMapsTheDownsampledInput) {
    const std::vector<Row> rows = runMap({"--size", "640x480", "--resolution", "half",
                                          "--interpolation", "linear", "--vertical", "none"});
    // 320 x 240 at half resolution: 16:9 gives 427 columns, ending on input 319.
    ASSERT_EQ(rows.size(), 427u);
    EXPECT_NEAR(rows.front().x, 0, 1e-3);
    EXPECT_NEAR(rows.back().x, 319, 1e-3);
    EXPECT_EQ(rows.back().yBottom, 239);
}

// A size whose stretch no frame can hold (16:9 of 20000 rows is 35556
// columns, past 30000) is refused by map and plot in the words render uses
// for a picture of that size, the size named as the option gives it.
TEST(Map, AStretchTooWideForAFrameIsNamedAsInRender) {
    TempDir dir;
    writeUniformImage(dir / "tall.png", 1, 20000, {0.5f}, "uint8");
    const RunResult render = runTool({"render", (dir / "tall.png").string(), "-o",
                                      (dir / "out.png").string(), "--format", "16:9"});
    ASSERT_EQ(render.status, 1);
    const std::string picture = "pellux-stretch: " + (dir / "tall.png").string() + " (1 x 20000)";
    ASSERT_EQ(render.err.rfind(picture, 0), 0u) << render.err;
    ASSERT_TRUE(mentions(render.err, "35556 x 20000 pixels")) << render.err;
    // The effect's own message, with what to do, once.
    ASSERT_EQ(render.err.find("each side must be"), render.err.rfind("each side must be"))
        << render.err;
    const std::string expected =
        "pellux-stretch: --size 1x20000" + render.err.substr(picture.size());

    const std::vector<std::vector<std::string>> commands = {
        {"map", "--size", "1x20000", "--format", "16:9"},
        {"plot", "--size", "1x20000", "--format", "16:9", "-o", (dir / "plot.svg").string()},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args.front());
        const RunResult result = runTool(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"tall.png"});
}
