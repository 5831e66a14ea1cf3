// Runs of samples (RowSampling.h) against the plain reference rule of
// tests/support, position by position, on the level the environment
// variable PELLUX_STRETCH_SIMD names (CTest runs this program once per
// level); a level the processor lacks is skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PixelMath.h"
#include "ReferenceSampling.h"
#include "RowSampling.h"

namespace {

// The level asked for, when this processor runs it.
bool askedLevelRuns(SamplingLevel& asked) {
    const char* name = std::getenv("PELLUX_STRETCH_SIMD");
    const std::string level = name != nullptr ? name : "";
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    if (level == "sse4.1") {
        asked = SamplingLevel::Sse41;
        return __builtin_cpu_supports("sse4.1");
    }
#if !defined(_WIN32)
    if (level == "avx2") {
        asked = SamplingLevel::Avx2;
        return __builtin_cpu_supports("avx2");
    }
    if (level == "avx512") {
        asked = SamplingLevel::Avx512;
        return __builtin_cpu_supports("avx512f");
    }
#endif
#endif
    asked = SamplingLevel::Scalar;
    return level == "scalar";
}

TEST(RunSampling, TakesTheLevelTheEnvironmentNames) {
    SamplingLevel asked{};
    if (!askedLevelRuns(asked)) GTEST_SKIP() << "no level asked for, or one this processor lacks";
    EXPECT_EQ(samplingLevel(), asked);
}

// A world over its own memory: rows `padding` pixels longer than the
// width, top to bottom, or bottom-up (negative rowbytes, the top row last
// in memory). Pixels from a hash, with regions that test each rule:
// opaque, one shared soft alpha, transparent, alpha varying pixel by
// pixel, and (16 bits) channels beyond 32768, which count as 32768.
template <typename Pixel>
struct TestWorld {
    std::vector<Pixel> memory;
    PF_EffectWorld world{};

    TestWorld(A_long width, A_long height, A_long padding, bool bottomUp) {
        constexpr bool deep = sizeof(Pixel) == sizeof(PF_Pixel16);
        constexpr std::uint32_t max = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
        const A_long stride = width + padding;
        memory.resize(static_cast<std::size_t>(stride * height));
        world.width = width;
        world.height = height;
        world.world_flags = deep ? PF_WorldFlag_DEEP : 0;
        const auto rowbytes = static_cast<A_long>(stride * A_long{sizeof(Pixel)});
        Pixel* top = bottomUp ? memory.data() + stride * (height - 1) : memory.data();
        world.data = reinterpret_cast<PF_PixelPtr>(top);
        world.rowbytes = bottomUp ? -rowbytes : rowbytes;
        for (A_long y = 0; y < height; ++y) {
            for (A_long x = 0; x < width; ++x) {
                const std::uint32_t hash =
                    (std::uint32_t(x) * 2654435761u) ^ (std::uint32_t(y) * 2246822519u);
                const std::uint32_t spread = deep ? 65535 : max;
                std::uint32_t alpha = max;
                if (x >= width / 2 && y < height / 3) alpha = max / 3;
                if (x < width / 4 && y >= height / 2) alpha = 0;
                if (x >= width * 3 / 4 && y >= height / 2) alpha = hash % (max + 1);
                using Channel = decltype(Pixel::alpha);
                const auto channel = [&](std::uint32_t bits) {
                    return static_cast<Channel>((hash >> bits) % (spread + 1));
                };
                pixelAt(x, y) = {static_cast<Channel>(alpha), channel(3), channel(11), channel(17)};
            }
        }
    }
    Pixel& pixelAt(A_long x, A_long y) {
        return reinterpret_cast<Pixel*>(reinterpret_cast<char*>(world.data) +
                                        std::ptrdiff_t{y} * world.rowbytes)[x];
    }
    // A copy of the pixels top to bottom with positive rowbytes, which the
    // reference rule reads.
    std::vector<Pixel> upright;
    PF_EffectWorld topDown() {
        upright.clear();
        for (A_long y = 0; y < world.height; ++y) {
            for (A_long x = 0; x < world.width; ++x) upright.push_back(pixelAt(x, y));
        }
        PF_EffectWorld copy = world;
        copy.data = reinterpret_cast<PF_PixelPtr>(upright.data());
        copy.rowbytes = static_cast<A_long>(world.width * A_long{sizeof(Pixel)});
        return copy;
    }
};

// Positions over the world and a pixel and a half beyond it on every side,
// in steps that land on whole pixels, halves and odd fractions; then every
// whole-number position of the last column and row, where a neighbour of
// weight 0 lies outside.
std::vector<std::pair<PF_Fixed, PF_Fixed>> positions(A_long width, A_long height) {
    std::vector<std::pair<PF_Fixed, PF_Fixed>> all;
    const PF_Fixed steps[] = {65536, 32768, 21845, 7919};
    for (const PF_Fixed step : steps) {
        for (PF_Fixed y = -98304; y < (height + 1) * 65536 + 32768; y += step * 3 + 4099) {
            for (PF_Fixed x = -98304; x < (width + 1) * 65536 + 32768; x += step) {
                all.emplace_back(x, y);
            }
        }
    }
    for (A_long y = 0; y < height; ++y) all.emplace_back((width - 1) * 65536, y * 65536);
    for (A_long x = 0; x < width; ++x) all.emplace_back(x * 65536, (height - 1) * 65536);
    for (A_long x = 0; x < width; ++x) all.emplace_back(x * 65536 + 12345, (height - 1) * 65536);
    for (A_long y = 0; y < height; ++y) all.emplace_back((width - 1) * 65536, y * 65536 + 777);
    // Positions far out, whose offsets would overflow 32 bits.
    all.emplace_back(0x7FFF0000, 0x7FFF0000);
    all.emplace_back(-0x7FFF0000, 5 * 65536);
    all.emplace_back(3 * 65536, 0x7FFFFFFF);
    return all;
}

struct WorldCase {
    const char* name;
    A_long width, height, padding;
    bool bottomUp;
};

const WorldCase kWorlds[] = {
    {"square_rows", 37, 29, 0, false}, {"padded_rows", 40, 23, 3, false},
    {"bottom_up", 33, 21, 1, true},    {"one_column", 1, 9, 0, false},
    {"one_row", 19, 1, 2, false},
};

template <typename Pixel>
void expectReferenceSamples(const WorldCase& c) {
    SCOPED_TRACE(c.name);
    TestWorld<Pixel> world(c.width, c.height, c.padding, c.bottomUp);
    ASSERT_TRUE(runSamplingFits(world.world, sizeof(Pixel) == sizeof(PF_Pixel16)));
    const PF_EffectWorld reference = world.topDown();
    const auto all = positions(c.width, c.height);
    std::vector<PF_Fixed> xs, ys;
    for (const auto& [x, y] : all) {
        xs.push_back(x);
        ys.push_back(y);
    }
    // Runs of every length up to two groups of the widest lanes, from every
    // start, so that each position is met in every lane and in the tail.
    std::vector<Pixel> out(all.size());
    for (std::size_t start = 0; start < all.size(); start += 37) {
        const auto count =
            static_cast<A_long>(std::min<std::size_t>(all.size() - start, start % 33));
        sampleRun(samplingLevel(), world.world, xs.data() + start, ys.data() + start, count,
                  out.data() + start);
        for (A_long i = 0; i < count; ++i) {
            const std::size_t k = start + static_cast<std::size_t>(i);
            const Pixel expected = reference::sampleWorld<Pixel>(reference, xs[k], ys[k]);
            ASSERT_EQ(std::memcmp(&expected, &out[k], sizeof(Pixel)), 0)
                << "at (" << xs[k] << ", " << ys[k] << ") / 65536";
        }
    }
    sampleRun(samplingLevel(), world.world, xs.data(), ys.data(), static_cast<A_long>(all.size()),
              out.data());
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Pixel expected = reference::sampleWorld<Pixel>(reference, xs[k], ys[k]);
        ASSERT_EQ(std::memcmp(&expected, &out[k], sizeof(Pixel)), 0)
            << "at (" << xs[k] << ", " << ys[k] << ") / 65536";
    }
}

class RunSamplingWorlds : public testing::TestWithParam<WorldCase> {};

TEST_P(RunSamplingWorlds, EightBitRunsGiveTheReferenceSamples) {
    expectReferenceSamples<PF_Pixel>(GetParam());
}

TEST_P(RunSamplingWorlds, SixteenBitRunsGiveTheReferenceSamples) {
    expectReferenceSamples<PF_Pixel16>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Worlds, RunSamplingWorlds, testing::ValuesIn(kWorlds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunSampling, ReadsOnlyWorldsOfItsDepthWithPixels) {
    TestWorld<PF_Pixel> eight(4, 4, 0, false);
    TestWorld<PF_Pixel16> sixteen(4, 4, 0, false);
    EXPECT_TRUE(runSamplingFits(eight.world, false));
    EXPECT_FALSE(runSamplingFits(eight.world, true));
    EXPECT_FALSE(runSamplingFits(sixteen.world, false));
    PF_EffectWorld noPixels = eight.world;
    noPixels.data = nullptr;
    EXPECT_FALSE(runSamplingFits(noPixels, false));
    PF_EffectWorld shortRows = eight.world;
    shortRows.rowbytes = 12;
    EXPECT_FALSE(runSamplingFits(shortRows, false));
    // Rows that reach 2^31 bytes from the data: offsets no longer fit.
    PF_EffectWorld huge = eight.world;
    huge.rowbytes = 1 << 20;
    huge.height = 2049;
    EXPECT_FALSE(runSamplingFits(huge, false));
    huge.height = 2048;
    EXPECT_TRUE(runSamplingFits(huge, false));
}

}  // namespace

namespace {

// Rows of a block of columns against the per-pixel rule written out:
// rowY + towards * pull in float, converted by toFixed, for pulls inside
// and beyond the usual 0..1, ones that send the row beyond the 32-bit range,
// and NaN and infinities, on rows and source origins of either sign.
TEST(RunSampling, RowPositionsAreThePixelFunctionsPositions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> pulls = {0.0f, -0.0f, 0.5f,  1.0f, 0.25f, 0.999f, -0.3f,  1.7f,
                                1e6f, -1e6f, 3e38f, nan,  inf,   -inf,   1e-30f, 0.125f};
    for (int k = 0; k < 83; ++k) pulls.push_back(static_cast<float>(k) / 83.0f - 0.1f);
    const struct {
        float rowY, centreY, originY;
    } rows[] = {{0.0f, 540.0f, 0.0f},   {17.0f, 540.0f, 3.0f},  {1079.0f, 540.0f, -2.0f},
                {300.0f, 150.5f, 0.0f}, {32767.0f, 0.0f, 0.0f}, {-40.0f, 12.5f, 7.0f},
                {5.0f, 32768.0f, 0.0f}, {2.0f, 7.0f, 32760.0f}};
    std::vector<float> sys(pulls.size());
    std::vector<PF_Fixed> ys(pulls.size());
    for (const auto& r : rows) {
        const float towards = r.centreY - r.rowY;
        rowPositions(samplingLevel(), pulls.data(), r.rowY, towards, r.originY,
                     static_cast<A_long>(pulls.size()), sys.data(), ys.data());
        for (std::size_t i = 0; i < pulls.size(); ++i) {
            const float sy = r.rowY + towards * pulls[i];
            EXPECT_EQ(std::memcmp(&sy, &sys[i], sizeof sy), 0) << "pull " << pulls[i];
            EXPECT_EQ(ys[i], toFixed(sy + r.originY))
                << "row " << r.rowY << ", pull " << pulls[i] << ", origin " << r.originY;
        }
    }
}

}  // namespace

namespace {

// Exponentials in lanes against the library's exp, within the relative
// error the colour map's rounding relies on (2^-48): at 0, at the ends of
// the reach (+-80), at and beside the halves of ln 2 (where the whole
// number of the reduction changes), at tiny arguments, and on a dense
// sweep; runs of every length up to a few lanes, so that each lane and the
// remainder of a run are checked.
TEST(RunSampling, ExponentialsAreTheLibrarysWithinTwoToTheMinus48) {
    std::vector<double> arguments = {0.0,  -0.0,  1e-300, -1e-300, 5e-324,
                                     1.0,  -1.0,  80.0,   -80.0,   std::nextafter(80.0, 0.0),
                                     79.5, -79.5, 1e-9,   0.5};
    const double halfLn2 = std::log(2.0) / 2.0;
    for (int k = -231; k <= 231; k += 7) {
        const double edge = k * halfLn2;
        arguments.push_back(edge);
        arguments.push_back(std::nextafter(edge, 100.0));
        arguments.push_back(std::nextafter(edge, -100.0));
    }
    for (int k = -8000; k <= 8000; ++k) arguments.push_back(k * 0.01 + k * 1e-7);

    for (const A_long length : {1, 2, 3, 5, 8, 15, 16, 17, 33}) {
        for (std::size_t start = 0; start + static_cast<std::size_t>(length) <= arguments.size();
             start += static_cast<std::size_t>(length)) {
            std::vector<double> values(
                arguments.begin() + static_cast<std::ptrdiff_t>(start),
                arguments.begin() + static_cast<std::ptrdiff_t>(start) + length);
            exponentials(samplingLevel(), values.data(), length);
            for (A_long i = 0; i < length; ++i) {
                const double x = arguments[start + static_cast<std::size_t>(i)];
                const double exact = std::exp(x);
                EXPECT_LE(std::fabs(values[static_cast<std::size_t>(i)] / exact - 1.0),
                          std::ldexp(1.0, -48))
                    << "e^" << x << ": " << values[static_cast<std::size_t>(i)] << " against "
                    << exact;
            }
        }
    }
}

}  // namespace

namespace {

// Grid weights of rows, added to their columns', against gridAxisWeight, for spacings of 1 (every
// row a line), small, odd, powers of two and their neighbours, and up to 65535; on rows that run
// through every whole number below 65536 and on past the wrap, at whole and fractional distances,
// on both sides of the centre, and at distances of 2^31 and beyond, infinite and NaN.
TEST(RunSampling, GridWeightsAreThePixelFunctionsWeights) {
    std::vector<float> rows;
    for (int k = -70000; k <= 140000; ++k) rows.push_back(static_cast<float>(k) * 0.5f);
    for (const float row :
         {3.0e9f, -3.0e9f, 2147483648.0f, 2147483520.0f, 4294967296.0f, 1.0e20f,
          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN(), 0.1f, 99.999f, 100.001f}) {
        rows.push_back(row);
    }
    // The columns' own weights, added to the rows'.
    std::vector<float> added(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) added[i] = static_cast<float>(i % 5) * 0.25f;
    std::vector<float> weights(rows.size());
    for (const std::uint16_t spacing :
         {0, 1, 2, 3, 7, 100, 255, 256, 257, 1000, 4096, 21845, 32768, 32769, 65534, 65535}) {
        const GridSpacing grid = gridSpacing(spacing);
        for (const float centre : {0.0f, 540.0f, 0.25f, -7.5f}) {
            gridWeights(samplingLevel(), rows.data(), static_cast<A_long>(rows.size()), centre,
                        grid, added.data(), weights.data());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const float expected = added[i] + gridAxisWeight(std::fabs(rows[i] - centre), grid);
                ASSERT_EQ(std::memcmp(&weights[i], &expected, sizeof expected), 0)
                    << "row " << rows[i] << ", centre " << centre << ", spacing " << spacing << ": "
                    << weights[i] << " against " << expected;
            }
        }
    }
}

}  // namespace
