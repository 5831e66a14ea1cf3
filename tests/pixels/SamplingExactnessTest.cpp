// The fast sampler against the rule written out plainly (ReferenceSampling.h),
// bit for bit: random positions inside, on and beyond the edges of worlds of
// many shapes, with opaque, block-wise equal, random and zero alpha, and
// 16-bit channels beyond the maximum; then whole resampled frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ReferenceSampling.h"
#include "TestWorld.h"
#include "pixels/Sampling.h"

namespace pellux::host {
namespace {

using testing::TestWorld;

enum class Alpha {
    Opaque,       // every pixel at the maximum: the short path everywhere inside
    EqualBlocks,  // one alpha per 3 x 3 block, 0 among them: short and full paths side by side
    Random,       // every pixel its own alpha, 0 and the maximum included
    Transparent,  // zero alpha throughout
    BeyondMax,    // 16-bit: every channel anywhere in 0..65535, so the limit to 32768 matters
};

struct WorldCase {
    const char* name;
    A_long width, height;
    Alpha alpha;
    bool deep;
};

void PrintTo(const WorldCase& c, std::ostream* out) { *out << c.name; }

const WorldCase kWorlds[] = {
    {"one_pixel_8bit", 1, 1, Alpha::Opaque, false},
    {"one_row_8bit", 7, 1, Alpha::Random, false},
    {"one_column_16bit", 1, 7, Alpha::Opaque, true},
    {"two_by_two_random_8bit", 2, 2, Alpha::Random, false},
    {"opaque_8bit", 13, 9, Alpha::Opaque, false},
    {"opaque_16bit", 13, 9, Alpha::Opaque, true},
    {"blocks_8bit", 17, 11, Alpha::EqualBlocks, false},
    {"blocks_16bit", 17, 11, Alpha::EqualBlocks, true},
    {"random_8bit", 12, 10, Alpha::Random, false},
    {"random_16bit", 12, 10, Alpha::Random, true},
    {"transparent_8bit", 5, 4, Alpha::Transparent, false},
    {"beyond_max_16bit", 9, 8, Alpha::BeyondMax, true},
    {"wide_opaque_16bit", 64, 3, Alpha::Opaque, true},
};

// Fills the world; colours are random over the channel range (beyond it for
// BeyondMax).
void fill(TestWorld& w, const WorldCase& c, std::mt19937& random) {
    const unsigned max = c.deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    const unsigned top = c.alpha == Alpha::BeyondMax ? 65535u : max;
    std::uniform_int_distribution<unsigned> channel(0, top);
    std::vector<unsigned> blockAlpha(64);
    for (unsigned& a : blockAlpha) a = channel(random) % 4 == 0 ? 0 : channel(random);
    for (A_long y = 0; y < c.height; ++y) {
        for (A_long x = 0; x < c.width; ++x) {
            unsigned a = max;
            switch (c.alpha) {
                case Alpha::Opaque:
                    break;
                case Alpha::EqualBlocks:
                    a = blockAlpha[static_cast<std::size_t>((y / 3) * 8 + (x / 3)) % 64];
                    break;
                case Alpha::Random:
                case Alpha::BeyondMax:
                    a = channel(random);
                    break;
                case Alpha::Transparent:
                    a = 0;
                    break;
            }
            const unsigned r = channel(random), g = channel(random), b = channel(random);
            if (c.deep) {
                w.p16(x, y) = {A_u_short(a), A_u_short(r), A_u_short(g), A_u_short(b)};
            } else {
                w.p8(x, y) = {A_u_char(a), A_u_char(r), A_u_char(g), A_u_char(b)};
            }
        }
    }
}

template <class P>
std::string describe(PF_Fixed x, PF_Fixed y, const P& got, const P& want) {
    std::ostringstream text;
    text << "at (" << x << ", " << y << ") = (" << x / 65536.0 << ", " << y / 65536.0 << "): got "
         << got << ", reference " << want;
    return text.str();
}

// The reference sample in P's depth: a world of the other depth is sampled
// in its own and converted, as the host does.
template <class P>
P referenceSample(const PF_EffectWorld& world, PF_Fixed x, PF_Fixed y) {
    constexpr bool deepSample = sizeof(P) == sizeof(PF_Pixel16);
    if constexpr (deepSample) {
        return isDeep(world) ? reference::sampleWorld<PF_Pixel16>(world, x, y)
                             : pixelTo16(reference::sampleWorld<PF_Pixel>(world, x, y));
    } else {
        return isDeep(world) ? pixelTo8(reference::sampleWorld<PF_Pixel16>(world, x, y))
                             : reference::sampleWorld<PF_Pixel>(world, x, y);
    }
}

// Compares every position, for the host's sampler and, in the world's own
// depth, for the channel-by-channel arithmetic that the effect samples with
// where a host offers no sampling; returns the number of differences and
// describes the first.
template <class P>
unsigned compare(const PF_EffectWorld& world, const std::vector<std::pair<PF_Fixed, PF_Fixed>>& at,
                 std::string& first) {
    const bool ownDepth = isDeep(world) == (sizeof(P) == sizeof(PF_Pixel16));
    unsigned differences = 0;
    for (const auto& [x, y] : at) {
        const P want = referenceSample<P>(world, x, y);
        P got{7, 7, 7, 7};
        sampleBilinear(world, x, y, got);
        P effects = want;
        if (ownDepth) bilinear_sampling::sample(world, x, y, effects);
        if (!(got == want) || !(effects == want)) {
            if (differences++ == 0) {
                first = describe(x, y, got, want) + (ownDepth ? "; the effect's " : "");
                if (ownDepth) first += describe(x, y, effects, want);
            }
        }
    }
    return differences;
}

// Positions spread over the world and a band of two pixels around it, with
// random fractions, then the same with one or both fractions zero, then
// positions a fraction away from every edge, then the extremes of 16.16.
std::vector<std::pair<PF_Fixed, PF_Fixed>> positions(const WorldCase& c, std::mt19937& random) {
    std::vector<std::pair<PF_Fixed, PF_Fixed>> at;
    std::uniform_int_distribution<PF_Fixed> xs(-2 * 65536, (c.width + 2) * 65536);
    std::uniform_int_distribution<PF_Fixed> ys(-2 * 65536, (c.height + 2) * 65536);
    for (int i = 0; i < 4000; ++i) {
        const PF_Fixed x = xs(random), y = ys(random);
        at.push_back({x, y});
        at.push_back({x & ~0xFFFF, y});
        at.push_back({x, y & ~0xFFFF});
        at.push_back({x & ~0xFFFF, y & ~0xFFFF});
    }
    const PF_Fixed nearEdges[] = {-65536, -65535, -1, 0, 1, 32768, 65535, 65536};
    for (PF_Fixed dx : nearEdges) {
        for (PF_Fixed dy : nearEdges) {
            at.push_back({dx, dy});
            at.push_back({(c.width - 1) * 65536 + dx, (c.height - 1) * 65536 + dy});
            at.push_back({(c.width - 1) * 65536 + dx, dy});
            at.push_back({dx, (c.height - 1) * 65536 + dy});
        }
    }
    constexpr PF_Fixed lo = std::numeric_limits<PF_Fixed>::min();
    constexpr PF_Fixed hi = std::numeric_limits<PF_Fixed>::max();
    for (PF_Fixed x : {lo, lo + 1, hi - 1, hi}) {
        for (PF_Fixed y : {lo, 0, 32768, hi}) {
            at.push_back({x, y});
            at.push_back({y, x});
        }
    }
    return at;
}

class FastSampler : public ::testing::TestWithParam<WorldCase> {};

TEST_P(FastSampler, EqualsTheReferenceAtEveryPosition) {
    const WorldCase& c = GetParam();
    std::mt19937 random(20260 + static_cast<unsigned>(c.width * 31 + c.height));
    TestWorld w(c.width, c.height, c.deep);
    fill(w, c, random);
    const auto at = positions(c, random);
    std::string first;
    // The world's own depth, and the other depth (converted after sampling).
    EXPECT_EQ(compare<PF_Pixel>(w.world, at, first), 0u) << first;
    EXPECT_EQ(compare<PF_Pixel16>(w.world, at, first), 0u) << first;
}

// A whole frame resampled from the world: each output pixel samples at an
// affine position that sweeps every fraction, across the world and past its
// edges.
TEST_P(FastSampler, ResampledFramesEqualTheReference) {
    const WorldCase& c = GetParam();
    std::mt19937 random(7 + static_cast<unsigned>(c.width + c.height * 17));
    TestWorld w(c.width, c.height, c.deep);
    fill(w, c, random);
    const A_long frameWidth = 3 * c.width + 5, frameHeight = 3 * c.height + 5;
    std::vector<std::pair<PF_Fixed, PF_Fixed>> at;
    for (A_long v = 0; v < frameHeight; ++v) {
        for (A_long u = 0; u < frameWidth; ++u) {
            // About a third of a pixel per output pixel, starting 1.3 pixels
            // before the world; rows lean slightly, so fractions differ per row.
            at.push_back({-85197 + u * 21851 + v * 97, -85197 + v * 22123 + u * 61});
        }
    }
    std::string first;
    EXPECT_EQ(compare<PF_Pixel>(w.world, at, first), 0u) << first;
    EXPECT_EQ(compare<PF_Pixel16>(w.world, at, first), 0u) << first;
}

// Every vertical fraction, for horizontal fractions at and around 0, 1/2
// and 1, in 2 x 2 opaque worlds whose channels step by one value: down
// (red), across (green) and both ways (blue). Each value then passes every
// rounding boundary, exactly on a half and a 65536th to either side of it,
// so a sum that is off by even one 65536th of a value shows.
TEST(FastSampler, RoundsAtAndNextToEveryHalf) {
    for (const bool deep : {false, true}) {
        const unsigned max = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
        for (const unsigned v : {0u, max / 2, max - 2}) {
            TestWorld w(2, 2, deep);
            for (A_long y = 0; y < 2; ++y) {
                for (A_long x = 0; x < 2; ++x) {
                    const unsigned r = v + unsigned(y), g = v + unsigned(x),
                                   b = v + unsigned(x + y);
                    if (deep) {
                        w.p16(x, y) = {A_u_short(max), A_u_short(r), A_u_short(g), A_u_short(b)};
                    } else {
                        w.p8(x, y) = {A_u_char(max), A_u_char(r), A_u_char(g), A_u_char(b)};
                    }
                }
            }
            std::vector<std::pair<PF_Fixed, PF_Fixed>> at;
            for (const PF_Fixed fx : {0, 1, 32767, 32768, 32769, 65535}) {
                for (PF_Fixed fy = 0; fy < 65536; ++fy) {
                    at.push_back({fx, fy});
                    at.push_back({fy, fx});
                }
            }
            std::string first;
            EXPECT_EQ(deep ? compare<PF_Pixel16>(w.world, at, first)
                           : compare<PF_Pixel>(w.world, at, first),
                      0u)
                << "values from " << v << ": " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, FastSampler, ::testing::ValuesIn(kWorlds),
                         [](const auto& info) { return std::string(info.param.name); });

// Float worlds: colours anywhere in -1..8 (beyond white and below black),
// alphas as the case gives them.
struct FloatCase {
    const char* name;
    A_long width, height;
    Alpha alpha;
};

void PrintTo(const FloatCase& c, std::ostream* out) { *out << c.name; }

const FloatCase kFloatWorlds[] = {
    {"one_pixel", 1, 1, Alpha::Opaque}, {"one_row_random", 7, 1, Alpha::Random},
    {"opaque", 13, 9, Alpha::Opaque},   {"blocks", 17, 11, Alpha::EqualBlocks},
    {"random", 12, 10, Alpha::Random},  {"transparent", 5, 4, Alpha::Transparent},
};

class FloatSampler : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatSampler, EqualsTheReferenceAtEveryPosition) {
    const FloatCase& c = GetParam();
    std::mt19937 random(4099 + static_cast<unsigned>(c.width * 29 + c.height));
    TestWorld w(c.width, c.height, Depth::Float);
    std::uniform_real_distribution<float> colour(-1.0f, 8.0f);
    std::uniform_real_distribution<float> someAlpha(0.0f, 1.0f);
    std::vector<float> blockAlpha(64);
    for (float& a : blockAlpha) a = random() % 4 == 0 ? 0.0f : someAlpha(random);
    for (A_long y = 0; y < c.height; ++y) {
        for (A_long x = 0; x < c.width; ++x) {
            float a = 1.0f;
            if (c.alpha == Alpha::EqualBlocks) {
                a = blockAlpha[static_cast<std::size_t>((y / 3) * 8 + (x / 3)) % 64];
            } else if (c.alpha == Alpha::Random) {
                a = random() % 5 == 0 ? 0.0f : someAlpha(random);
            } else if (c.alpha == Alpha::Transparent) {
                a = 0.0f;
            }
            w.pf(x, y) = {a, colour(random), colour(random), colour(random)};
        }
    }
    const WorldCase shape{c.name, c.width, c.height, c.alpha, false};
    unsigned differences = 0;
    std::string first;
    for (const auto& [x, y] : positions(shape, random)) {
        const PF_PixelFloat want = reference::sampleWorldFloat(w.world, x, y);
        PF_PixelFloat got{7, 7, 7, 7};
        sampleBilinear(w.world, x, y, got);
        if (!(got == want) && differences++ == 0) first = describe(x, y, got, want);
    }
    EXPECT_EQ(differences, 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Worlds, FloatSampler, ::testing::ValuesIn(kFloatWorlds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellux::host
