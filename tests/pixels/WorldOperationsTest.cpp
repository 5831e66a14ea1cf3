/*
 * Checks that allocateWorld gives zeroed worlds or refuses bad sizes, that freeWorld clears the
 * record, and that copyWorld copies, resamples and converts between 8-bit, 16-bit and float
 * pixels. Most cases fill a small TestWorld, copy it into a second one and compare the result with
 * numbers worked out by hand. The copy takes its size and depth from the two world records, so a
 * case chooses what it exercises by how it builds them. Equal sizes demand unchanged channels at
 * equal depth, while different sizes bring in averaging, interpolation and weighting by alpha.
 */
#include "pixels/WorldOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "TestWorld.h"

namespace pellux::host {
namespace {

using testing::TestWorld;

TEST(AllocateWorld, GivesAClearedWritableWorldOfTheRequestedDepth) {
    // A float world has no flag of its own; the world suite tells its format.
    const struct {
        Depth depth;
        std::size_t pixel;
        PF_WorldFlags flags;
        PF_PixelFormat format;
    } depths[] = {
        {Depth::Eight, 4, PF_WorldFlag_WRITEABLE, PF_PixelFormat_ARGB32},
        {Depth::Sixteen, 8, PF_WorldFlag_WRITEABLE | PF_WorldFlag_DEEP, PF_PixelFormat_ARGB64},
        {Depth::Float, 16, PF_WorldFlag_WRITEABLE, PF_PixelFormat_ARGB128},
    };
    for (const auto& d : depths) {
        PF_EffectWorld world{};
        // ASSERT ends the test here on failure, since the checks below read the pixels.
        ASSERT_EQ(allocateWorld(7, 5, d.depth, true, world), PF_Err_NONE);
        const std::size_t pixel = d.pixel;
        EXPECT_EQ(world.world_flags, d.flags);
        // Eight and Float worlds carry equal flags, so this fails if depthOf goes by the flags
        // alone.
        EXPECT_EQ(depthOf(world), d.depth);
        EXPECT_EQ(pixelFormat(depthOf(world)), d.format);
        EXPECT_EQ(world.width, 7);
        EXPECT_EQ(world.height, 5);
        // At least, not exactly: rows may be padded. For Float the minimum is 7 * 16 = 112 bytes.
        EXPECT_GE(static_cast<std::size_t>(world.rowbytes), 7 * pixel);
        EXPECT_EQ(world.extent_hint.left, 0);
        EXPECT_EQ(world.extent_hint.top, 0);
        EXPECT_EQ(world.extent_hint.right, 7);
        EXPECT_EQ(world.extent_hint.bottom, 5);
        ASSERT_NE(world.data, nullptr);
        // Goes row by row and looks at the 7 pixels only, so nothing is demanded of padding bytes.
        for (A_long y = 0; y < 5; ++y) {
            const char* row = pixelAt<char>(world, 0, y);
            EXPECT_TRUE(std::all_of(row, row + 7 * pixel, [](char c) { return c == 0; }));
        }
        freeWorld(world);
        EXPECT_EQ(world.data, nullptr);
        EXPECT_EQ(world.width, 0);
        EXPECT_EQ(world.world_flags, 0);
        freeWorld(world);  // a zeroed record stays zeroed
    }
}

TEST(AllocateWorld, RefusesSizesThatAreNotPositiveOrTooLarge) {
    const struct {
        A_long width, height;
        PF_Err expected;
    } cases[] = {
        {0, 5, PF_Err_BAD_CALLBACK_PARAM},
        {5, 0, PF_Err_BAD_CALLBACK_PARAM},
        {-3, 5, PF_Err_BAD_CALLBACK_PARAM},
        {5, std::numeric_limits<A_long>::min(), PF_Err_BAD_CALLBACK_PARAM},
        // A row of this many pixels does not fit the 32-bit rowbytes.
        {std::numeric_limits<A_long>::max(), 1, PF_Err_OUT_OF_MEMORY},
    };
    // The widest case fails alike at all depths: even with 4-byte pixels, 2147483647 * 4 =
    // 8589934588 is beyond a 32-bit rowbytes.
    for (const auto& c : cases) {
        for (Depth depth : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
            PF_EffectWorld world{};
            // A leftover value, so that the width check below proves a refused allocation clears
            // the record instead of leaving it as it came.
            world.width = 99;
            EXPECT_EQ(allocateWorld(c.width, c.height, depth, true, world), c.expected)
                << c.width << "x" << c.height;
            EXPECT_EQ(world.data, nullptr);
            EXPECT_EQ(world.width, 0);
        }
    }
}

TEST(CopyWorld, SameSizeIsAnExactCopyThatRespectsRowPadding) {
    TestWorld src(5, 3, false);
    for (A_long y = 0; y < 3; ++y) {
        for (A_long x = 0; x < 5; ++x) {
            // Column 0 has alpha 0 but non-zero colours, so the byte comparison also requires that
            // a same-size copy keeps colour under zero alpha.
            src.p8(x, y) = {A_u_char(x * 50), A_u_char(y * 80 + x), A_u_char(255 - x), A_u_char(7)};
        }
    }
    // A destination whose rows are longer than its width: padding untouched.
    const A_long rowbytes = 5 * 4 + 12;
    // Three rows of 32 bytes, 20 for pixels and 12 for padding. The non-zero fill reveals a copy
    // that clears the padding as well as one that writes past the row.
    std::vector<unsigned char> memory(rowbytes * 3, 0xAB);
    // Built by hand on memory the vector owns, so this record must not go to freeWorld.
    PF_EffectWorld dst{};
    dst.world_flags = PF_WorldFlag_WRITEABLE;
    dst.data = reinterpret_cast<PF_PixelPtr>(memory.data());
    dst.rowbytes = rowbytes;
    dst.width = 5;
    dst.height = 3;
    ASSERT_EQ(copyWorld(src.world, dst), PF_Err_NONE);
    // Source and destination may have different rowbytes, so each row is found through its own
    // world and compared over 5 * 4 = 20 bytes.
    for (A_long y = 0; y < 3; ++y) {
        EXPECT_EQ(std::memcmp(pixelAt<char>(dst, 0, y), pixelAt<char>(src.world, 0, y), 20), 0);
        for (A_long i = 20; i < rowbytes; ++i) EXPECT_EQ(memory[y * rowbytes + i], 0xAB);
    }
}

TEST(CopyWorld, SameSizeSixteenBitIsExact) {
    TestWorld src(3, 2, true), dst(3, 2, true);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            // Values such as 9999 would not survive a detour through 8 bits: 9999 becomes 78,
            // which comes back as 10023.
            src.p16(x, y) = {A_u_short(32768 - x), A_u_short(x * 9999), A_u_short(y), 12345};
        }
    }
    ASSERT_EQ(copyWorld(src.world, dst.world), PF_Err_NONE);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) EXPECT_EQ(dst.p16(x, y), src.p16(x, y));
    }
}

TEST(CopyWorld, ConstantWorldStaysConstantAtAnySize) {
    const PF_Pixel colour{200, 10, 100, 250};
    TestWorld src(7, 5, false);
    for (A_long y = 0; y < 5; ++y) {
        for (A_long x = 0; x < 7; ++x) src.p8(x, y) = colour;
    }
    // The sizes mix directions: 13x3 widens while it shrinks in height, 3x11 does the reverse, 2x5
    // leaves the height alone and 14x10 doubles both. A constant result means the weights add up
    // to one, also at the borders.
    const struct {
        A_long width, height;
    } sizes[] = {{13, 3}, {3, 11}, {1, 1}, {14, 10}, {2, 5}, {29, 1}};
    for (const auto& size : sizes) {
        TestWorld dst(size.width, size.height, false);
        ASSERT_EQ(copyWorld(src.world, dst.world), PF_Err_NONE);
        for (A_long y = 0; y < size.height; ++y) {
            for (A_long x = 0; x < size.width; ++x) {
                EXPECT_EQ(dst.p8(x, y), colour)
                    << size.width << "x" << size.height << " at " << x << "," << y;
            }
        }
    }
}

TEST(CopyWorld, DoubleWidthOfARampIsBilinearBetweenMappedCentres) {
    // Destination centre d + 0.5 maps to source position (d + 0.5) / 2 - 0.5
    // = d / 2 - 0.25, clamped to the outermost source centres 0 and 3.
    const int ramp[4] = {0, 60, 120, 200};
    TestWorld src(4, 1, false), dst(8, 1, false);
    for (A_long x = 0; x < 4; ++x) src.p8(x, 0) = {255, A_u_char(ramp[x]), 0, 0};
    ASSERT_EQ(copyWorld(src.world, dst.world), PF_Err_NONE);
    for (A_long d = 0; d < 8; ++d) {
        const double pos = std::clamp(d / 2.0 - 0.25, 0.0, 3.0);
        // Capped at 2 so that ramp[i + 1] stays inside the array. For d = 7 the position is
        // clamped to 3, i is 2 and the fraction 1, which gives ramp[3] = 200.
        const int i = std::min(2, int(pos));
        const double expected = ramp[i] + (ramp[i + 1] - ramp[i]) * (pos - i);
        // Adding 0.5 before the cast rounds to nearest. For d = 5 the position is 2.25, so 120 +
        // 80 * 0.25 = 140.
        EXPECT_EQ(dst.p8(d, 0).red, A_u_char(expected + 0.5)) << d;
        EXPECT_EQ(dst.p8(d, 0).alpha, 255);
    }
    // By hand: 0, 15, 45, 75, 105, 140, 180, 200.
    EXPECT_EQ(dst.p8(5, 0).red, 140);
}

TEST(CopyWorld, ShrinkingAveragesTheCoveredSourcePixels) {
    // Three pixels into two: each destination pixel covers 1.5 source pixels,
    // [0, 1.5) and [1.5, 3): (0 + 0.5 * 90) / 1.5 = 30, (0.5 * 90 + 180) / 1.5
    // = 150.
    TestWorld src(3, 1, false), dst(2, 1, false);
    const int values[3] = {0, 90, 180};
    for (A_long x = 0; x < 3; ++x) src.p8(x, 0) = {255, A_u_char(values[x]), 0, 0};
    ASSERT_EQ(copyWorld(src.world, dst.world), PF_Err_NONE);
    EXPECT_EQ(dst.p8(0, 0).red, 30);
    EXPECT_EQ(dst.p8(1, 0).red, 150);

    // A one-pixel checkerboard shrunk fourfold turns even grey (127.5 rounds
    // to 128) instead of aliasing into black or white.
    TestWorld board(8, 8, false), small(2, 2, false);
    for (A_long y = 0; y < 8; ++y) {
        for (A_long x = 0; x < 8; ++x) {
            // Each 4x4 block, the area of one destination pixel, holds eight pixels of 255 and
            // eight of 0: 8 * 255 / 16 = 127.5.
            const A_u_char v = (x + y) % 2 ? 255 : 0;
            board.p8(x, y) = {255, v, v, v};
        }
    }
    ASSERT_EQ(copyWorld(board.world, small.world), PF_Err_NONE);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 2; ++x) {
            EXPECT_EQ(small.p8(x, y), (PF_Pixel{255, 128, 128, 128}));
        }
    }
}

TEST(CopyWorld, ResamplingWeightsColoursByAlpha) {
    // Opaque red next to transparent black, doubled: the colour never turns
    // darker, only alpha falls. Positions 0, 0.25, 0.75, 1 give alpha 255,
    // 191.25, 63.75, 0.
    TestWorld src(2, 1, false), dst(4, 1, false);
    src.p8(0, 0) = {255, 200, 0, 0};
    src.p8(1, 0) = {0, 0, 0, 0};
    ASSERT_EQ(copyWorld(src.world, dst.world), PF_Err_NONE);
    EXPECT_EQ(dst.p8(0, 0), (PF_Pixel{255, 200, 0, 0}));
    // Alpha is 0.75 * 255 = 191.25. Red is the premultiplied sum divided by that alpha, 0.75 * 255
    // * 200 / 191.25 = 200, where plain interpolation would give 150.
    EXPECT_EQ(dst.p8(1, 0), (PF_Pixel{191, 200, 0, 0}));
    EXPECT_EQ(dst.p8(2, 0), (PF_Pixel{64, 200, 0, 0}));
    // This position lies on the transparent pixel alone. The alpha sum is zero, so there is
    // nothing to divide by and the result is all zero.
    EXPECT_EQ(dst.p8(3, 0), (PF_Pixel{0, 0, 0, 0}));
}

TEST(CopyWorld, ConvertsBetweenDepths) {
    TestWorld src8(3, 1, false), dst16(3, 1, true);
    src8.p8(0, 0) = {255, 128, 0, 1};
    src8.p8(1, 0) = {0, 0, 0, 0};
    // Alpha 1 beside red 254 shows that at equal size each channel is converted by itself, without
    // weighting by alpha.
    src8.p8(2, 0) = {1, 254, 127, 2};
    ASSERT_EQ(copyWorld(src8.world, dst16.world), PF_Err_NONE);
    // v * 32768 / 255, rounded: 128 -> 16448.25, 1 -> 128.5, 254 -> 32639.498,
    // 127 -> 16319.75, 2 -> 257.0.
    EXPECT_EQ(dst16.p16(0, 0), (PF_Pixel16{32768, 16448, 0, 129}));
    EXPECT_EQ(dst16.p16(1, 0), (PF_Pixel16{0, 0, 0, 0}));
    EXPECT_EQ(dst16.p16(2, 0), (PF_Pixel16{129, 32639, 16320, 257}));

    TestWorld src16(2, 1, true), dst8(2, 1, false);
    src16.p16(0, 0) = {32768, 16384, 100, 65535};
    // 64 and 193 lie close to a rounding boundary, 0.498 just below and 1.502 just above, so
    // truncating or rounding up would fail on one of them.
    src16.p16(1, 0) = {64, 32767, 193, 0};
    ASSERT_EQ(copyWorld(src16.world, dst8.world), PF_Err_NONE);
    // v * 255 / 32768, rounded: 16384 -> 127.5, 100 -> 0.78, 65535 counts as
    // 32768, 64 -> 0.498, 32767 -> 254.99, 193 -> 1.502.
    EXPECT_EQ(dst8.p8(0, 0), (PF_Pixel{255, 128, 1, 255}));
    EXPECT_EQ(dst8.p8(1, 0), (PF_Pixel{0, 255, 2, 0}));

    // Resampling and conversion together: a constant world stays constant.
    TestWorld grey8(2, 2, false), grey16(3, 3, true);
    // Growing 2x2 to 3x3 forces interpolation as well as the change of depth. 51 is a fifth of
    // 255, and the result must be the nearest value to a fifth of 32768.
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 2; ++x) grey8.p8(x, y) = {255, 255, 51, 0};
    }
    ASSERT_EQ(copyWorld(grey8.world, grey16.world), PF_Err_NONE);
    for (A_long y = 0; y < 3; ++y) {
        for (A_long x = 0; x < 3; ++x) {
            // 51 * 32768 / 255 = 6553.6
            EXPECT_EQ(grey16.p16(x, y), (PF_Pixel16{32768, 32768, 6554, 0}));
        }
    }
}

// Float holds every 16-bit code value exactly (v / 32768), so a 16-bit world
// goes there and back unchanged; float into float keeps values beyond 0..1,
// and towards an integer depth they are limited to 0..1.
TEST(CopyWorld, FloatKeepsSixteenBitValuesAndValuesBeyondWhite) {
    // The width of 32769 gives one pixel to each code value from 0 to 32768.
    TestWorld src16(32769, 1, true), viaFloat(32769, 1, Depth::Float), back(32769, 1, true);
    for (A_long x = 0; x <= 32768; ++x) {
        // Red climbs while alpha falls, so both run through the whole range. The last pixel has
        // alpha 0 and red 32768 and must still come back unchanged.
        src16.p16(x, 0) = {A_u_short(32768 - x), A_u_short(x), A_u_short(x / 2), 7};
    }
    ASSERT_EQ(copyWorld(src16.world, viaFloat.world), PF_Err_NONE);
    EXPECT_EQ(viaFloat.pf(16384, 0), (PF_PixelFloat{0.5f, 0.5f, 0.25f, 7.0f / 32768}));
    ASSERT_EQ(copyWorld(viaFloat.world, back.world), PF_Err_NONE);
    // One row of 32769 pixels at 8 bytes each; with a height of 1 no padding lies between the
    // compared bytes.
    EXPECT_EQ(std::memcmp(src16.world.data, back.world.data, 8 * 32769), 0);

    TestWorld hdr(2, 1, Depth::Float), hdrCopy(2, 1, Depth::Float), to8(2, 1, false);
    hdr.pf(0, 0) = {1.0f, 4.0f, -0.25f, 0.5f};
    hdr.pf(1, 0) = {0.75f, 1e6f, 0.2f, 1.0f};
    ASSERT_EQ(copyWorld(hdr.world, hdrCopy.world), PF_Err_NONE);
    EXPECT_EQ(hdrCopy.pf(0, 0), hdr.pf(0, 0));
    EXPECT_EQ(hdrCopy.pf(1, 0), hdr.pf(1, 0));
    // The same source now goes to 8 bits, where red 4.0 and 1e6 both end at 255 and green -0.25
    // ends at 0.
    ASSERT_EQ(copyWorld(hdr.world, to8.world), PF_Err_NONE);
    // 0.5 * 255 = 127.5, 0.75 * 255 = 191.25, 0.2 * 255 = 51.
    EXPECT_EQ(to8.p8(0, 0), (PF_Pixel{255, 255, 0, 128}));
    EXPECT_EQ(to8.p8(1, 0), (PF_Pixel{191, 255, 51, 255}));

    // Resampled in float: an even area above white stays at its value.
    TestWorld bright(3, 2, Depth::Float), wide(7, 5, Depth::Float);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 3; ++x) bright.pf(x, y) = {1.0f, 4.0f, -1.0f, 0.5f};
    }
    ASSERT_EQ(copyWorld(bright.world, wide.world), PF_Err_NONE);
    for (A_long y = 0; y < 5; ++y) {
        for (A_long x = 0; x < 7; ++x) {
            // Compared without tolerance, so the weighted sums must come out at exactly 4, -1 and
            // 0.5 again.
            EXPECT_EQ(wide.pf(x, y), (PF_PixelFloat{1.0f, 4.0f, -1.0f, 0.5f})) << x << "," << y;
        }
    }
}

TEST(CopyWorld, RefusesWorldsWithoutPixelsAndCopiesOntoItself) {
    TestWorld a(2, 2, false);
    a.p8(0, 0) = {1, 2, 3, 4};
    PF_EffectWorld empty{};
    EXPECT_EQ(copyWorld(empty, a.world), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(copyWorld(a.world, empty), PF_Err_BAD_CALLBACK_PARAM);
    // Source and destination share the same pixels here, and the copy is refused.
    EXPECT_EQ(copyWorld(a.world, a.world), PF_Err_BAD_CALLBACK_PARAM);
    // Copies the record, not the pixels: it points at the memory of a, which alone frees it.
    PF_EffectWorld shortRows = a.world;
    shortRows.rowbytes = 4;  // less than one row of two pixels
    TestWorld b(2, 2, false);
    EXPECT_EQ(copyWorld(shortRows, b.world), PF_Err_BAD_CALLBACK_PARAM);
    // The refused calls, one of which had a as its destination, must leave this pixel as it was.
    EXPECT_EQ(a.p8(0, 0), (PF_Pixel{1, 2, 3, 4}));
}

}  // namespace
}  // namespace pellux::host
