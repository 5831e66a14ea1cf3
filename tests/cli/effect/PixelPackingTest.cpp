// File rows to host worlds and back: channel positions, opacity where a file
// has no alpha, row strides, the 16-bit scales and float values.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "PixelPacking.h"

using namespace pellux::cli;
using pellux::host::World;

namespace {

// Raw file rows go through fillWorld into a host world and back out through readWorld, and both
// ends are compared with values worked out by hand. One FileRows describes the file side of either
// call: how many values a pixel has, where each colour and alpha sits among them, and the bytes
// from one row to the next. An alpha position of -1 means the file has none. The stride is set in
// each test before the rows are used. 8-bit, 16-bit and float worlds are covered, as is the
// refusal of values whose type does not match the world's depth.
struct Case {
    const char* name;
    FileRows layout;                  // rowBytes is set by the test
    // Needs at least layout.channels values, since the loop that builds the file indexes it up to
    // that count.
    std::vector<std::uint8_t> pixel;  // one file pixel
    std::array<int, 4> host;          // alpha, red, green, blue
    // Differs from pixel where a spare value is replaced: 0 goes in and 255 comes back.
    std::vector<std::uint8_t> back;   // the pixel written back from the world
};

// Positions are indexes within one file pixel. Gray passes 0 for all three colours, so one value
// feeds red, green and blue. The caller still has to set rowBytes.
FileRows layout(int channels, int red, int green, int blue, int alpha) {
    FileRows rows;
    rows.channels = channels;
    rows.red = red;
    rows.green = green;
    rows.blue = blue;
    rows.alpha = alpha;
    return rows;
}

}  // namespace

TEST(PixelPacking, ChannelsLandInTheHostsOrderAndComeBack) {
    const Case cases[] = {
        {"rgba", layout(4, 0, 1, 2, 3), {10, 20, 30, 40}, {40, 10, 20, 30}, {10, 20, 30, 40}},
        {"rgb: opaque", layout(3, 0, 1, 2, -1), {10, 20, 30}, {255, 10, 20, 30}, {10, 20, 30}},
        {"gray", layout(1, 0, 0, 0, -1), {77}, {255, 77, 77, 77}, {77}},
        {"gray and alpha", layout(2, 0, 0, 0, 1), {77, 99}, {99, 77, 77, 77}, {77, 99}},
        {"alpha first",
         layout(4, 1, 2, 3, 0),
         {40, 10, 20, 30},
         {40, 10, 20, 30},
         {40, 10, 20, 30}},
        // A fourth value that is not alpha (video) is written opaque.
        {"rgb and a spare value",
         layout(4, 0, 1, 2, -1),
         {10, 20, 30, 0},
         {255, 10, 20, 30},
         {10, 20, 30, 255}},
    };
    for (const Case& c : cases) {
        // Two rows of two pixels, each row padded by three bytes that stay
        // untouched.
        const int channels = c.layout.channels;
        // For rgb this is 2 * 3 + 3 = 9, so the second row starts at byte 9; code that took rows
        // as tightly packed would look for it at byte 6, in the padding.
        const std::ptrdiff_t rowBytes = 2 * channels + 3;
        // 0xEE (238) is no value of the cases, so padding taken for a pixel shows up in the
        // comparison.
        std::vector<std::uint8_t> file(2 * rowBytes, 0xEE);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                for (int v = 0; v < channels; ++v) {
                    file[y * rowBytes + x * channels + v] = c.pixel[v];
                }
            }
        }
        FileRows rows = c.layout;
        rows.rowBytes = rowBytes;
        World world(2, 2, false);
        fillWorld(world, file.data(), rows);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                const PF_Pixel& p = world.pixel8(x, y);
                EXPECT_EQ((std::array<int, 4>{p.alpha, p.red, p.green, p.blue}), c.host)
                    << c.name << " at " << x << ", " << y;
            }
        }

        std::vector<std::uint8_t> out(2 * rowBytes, 0xEE);
        readWorld(world, out.data(), rows);
        for (int y = 0; y < 2; ++y) {
            const auto row = out.begin() + y * rowBytes;
            // The first pixel of the row is compared, then the three bytes after both pixels: for
            // rgb, bytes 0 to 2 and 6 to 8.
            EXPECT_EQ(std::vector<std::uint8_t>(row, row + channels), c.back) << c.name;
            EXPECT_EQ(std::vector<std::uint8_t>(row + 2 * channels, row + rowBytes),
                      std::vector<std::uint8_t>(3, 0xEE))
                << c.name << ": the padding of row " << y;
        }
    }
}

TEST(PixelPacking, DeepValuesTakeTheHostsScaleBothWays) {
    struct Deep {
        std::uint16_t file;
        // Adding half the divisor rounds to nearest. The host has 32769 steps for the file's
        // 65536, so neighbours can merge: 1 and 2 both become 1 and come back as 2.
        std::uint16_t host;  // (file * 32768 + 32767) / 65535, by hand
        std::uint16_t back;  // (host * 65535 + 16384) / 32768, by hand
    };
    const Deep cases[] = {
        {0, 0, 0},
        {1, 1, 2},              // 65535 / 65535; 81919 / 32768
        {2, 1, 2},              // 98303 / 65535
        {32768, 16384, 32768},  // 1073774591 / 65535; 1073741824 / 32768
        {65534, 32767, 65533},  // 2147450879 / 65535; 2147401729 / 32768
        {65535, 32768, 65535},  // 2147483647 / 65535; 2147467264 / 32768
    };
    FileRows rows = layout(3, 0, 1, 2, -1);
    rows.rowBytes = 3 * sizeof(std::uint16_t);
    for (const Deep& c : cases) {
        const std::uint16_t file[3] = {c.file, c.file, c.file};
        World world(1, 1, true);
        fillWorld(world, file, rows);
        const PF_Pixel16& p = world.pixel16(0, 0);
        EXPECT_EQ(p.alpha, 32768) << c.file;
        EXPECT_EQ(p.red, c.host) << c.file;
        EXPECT_EQ(p.blue, c.host) << c.file;
        std::uint16_t out[3] = {};
        readWorld(world, out, rows);
        EXPECT_EQ(out[0], c.back) << c.file;
        EXPECT_EQ(out[2], c.back) << c.file;
    }
}

TEST(PixelPacking, DeepOpacityAndOutOfRangeHostValuesWriteTheFilesTop) {
    World world(1, 1, true);
    // The order is alpha, red, green, blue. Without the clamp, red 40000 would scale to 79999, too
    // large for 16 bits.
    world.pixel16(0, 0) = PF_Pixel16{0, 40000, 32768, 16384};
    FileRows rows;  // red, green, blue and a spare fourth value
    rows.alpha = -1;
    rows.rowBytes = 4 * sizeof(std::uint16_t);
    std::uint16_t out[4] = {};
    readWorld(world, out, rows);
    EXPECT_EQ(out[0], 65535);  // above the host's 32768: clamped
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 32768);
    EXPECT_EQ(out[3], 65535);  // opaque, whatever the world's alpha
}

// The element type of the file pointer says which depth the values are for, so each mismatched
// pair must throw instead of being converted.
TEST(PixelPacking, ValuesOfTheOtherDepthAreRefused) {
    FileRows rows;
    rows.rowBytes = 4;
    const std::uint8_t narrow[4] = {};
    const std::uint16_t wide[4] = {};
    const float floats[4] = {};
    World deep(1, 1, true);
    World shallow(1, 1, false);
    World floating(1, 1, pellux::host::Depth::Float);
    EXPECT_THROW(fillWorld(deep, narrow, rows), std::invalid_argument);
    EXPECT_THROW(fillWorld(shallow, wide, rows), std::invalid_argument);
    EXPECT_THROW(fillWorld(floating, wide, rows), std::invalid_argument);
    rows.rowBytes = 16;
    EXPECT_THROW(fillWorld(deep, floats, rows), std::invalid_argument);
}

// Float values go to the host as they are, also beyond 0..1, and a file
// without alpha is opaque at 1.0.
TEST(PixelPacking, FloatValuesPassUnchangedBothWays) {
    // 0.1 and 1/3 have no exact binary form, so a detour through a narrower type would change them
    // and fail the exact comparisons.
    const float file[6] = {4.0f, -0.5f, 0.1f, 1.0f / 3, 65504.0f, 0.0f};
    FileRows rows = layout(3, 0, 1, 2, -1);
    rows.rowBytes = 3 * sizeof(float);
    World world(1, 2, pellux::host::Depth::Float);
    fillWorld(world, file, rows);
    const PF_PixelFloat& first = world.pixelFloat(0, 0);
    EXPECT_EQ(first.alpha, 1.0f);
    EXPECT_EQ(first.red, 4.0f);
    EXPECT_EQ(first.green, -0.5f);
    EXPECT_EQ(first.blue, 0.1f);
    EXPECT_EQ(world.pixelFloat(0, 1).green, 65504.0f);

    float back[8] = {};
    // The world was filled from three values a pixel and is read back as four, so the opaque 1.0
    // given by the fill appears in the file as the first pixel's alpha.
    FileRows withAlpha = layout(4, 0, 1, 2, 3);
    withAlpha.rowBytes = 4 * sizeof(float);
    // A value other than 1.0 shows that the written alpha comes from the world and is not a
    // constant.
    world.pixelFloat(0, 1).alpha = 0.25f;
    readWorld(world, back, withAlpha);
    const float expected[8] = {4.0f, -0.5f, 0.1f, 1.0f, 1.0f / 3, 65504.0f, 0.0f, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], expected[i]) << i;
}
