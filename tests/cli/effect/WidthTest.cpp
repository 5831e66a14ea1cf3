// The output width the tool chooses: by default the width nearest to the
// ratio whose difference from the input's width is even, wider or narrower,
// so that the protected centre moves by whole pixels and keeps every value;
// --width and --size give exactly what they ask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// Noise, so that any blend of neighbouring columns shows.
Image noise(int width, int height) {
    Image image{width, height, 3, "uint8", {}, {}, 1};
    std::uint32_t state = 2024;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (float& value : image.pixels) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<float>(state >> 24) / 255.0f;
    }
    return image;
}

// The number of pixels of the input's 40 middle columns that differ from the
// output's at the same place once the output is centred on the input: where
// the centre moved by whole pixels it keeps them all.
int changedCentrePixels(const Image& input, const Image& output) {
    const int shift = (output.width - input.width) / 2;
    int changed = 0;
    for (int y = 0; y < input.height; ++y) {
        for (int x = input.width / 2 - 20; x < input.width / 2 + 20; ++x) {
            for (int c = 0; c < 3; ++c) {
                const float in =
                    input.pixels[(static_cast<std::size_t>(y) * input.width + x) * 3 + c];
                const float out =
                    output.pixels[(static_cast<std::size_t>(y) * output.width + x + shift) * 3 + c];
                // Compared as the 8-bit codes both files hold.
                if (std::lround(in * 255) != std::lround(out * 255)) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return changed;
}

}  // namespace

TEST(Width, TheDefaultWidthMovesTheCentreByWholePixels) {
    struct Case {
        int width, height;
        std::vector<std::string> options;
        int expected;
        bool centreKept;  // at full resolution, and a width of the tool's choice
    };
    const Case cases[] = {
        // 400 * 16 / 9 = 711.1: of 710 and 712, 712 is nearer.
        {600, 400, {}, 712, true},
        // 401 * 16 / 9 = 712.9: of 712 and 714, 712; below the rounded 713.
        {600, 401, {}, 712, true},
        // 400 * 4 / 3 = 533.3, narrower: of 532 and 534, 534.
        {600, 400, {"--format", "4:3"}, 534, true},
        // 401 * 4 / 3 = 534.7: of 534 and 536, 534.
        {600, 401, {"--format", "4:3"}, 534, true},
        // 400 * 64 / 27 = 948.1: 948 differs from 600 by an even number.
        {600, 400, {"--format", "21:9"}, 948, true},
        // An odd input: 300 * 16 / 9 = 533.3 gives 533, 132 more than 401.
        {401, 300, {}, 533, true},
        // 360 * 2.5 = 900: of 899 and 901 (from 641) the wider, at a tie.
        {641, 360, {"--format", "custom", "--aspect", "2.5"}, 901, true},
        // At half resolution the input is 300 x 200: 355.6 gives 356.
        {600, 400, {"--resolution", "half"}, 356, false},
        {600, 400, {"--width", "711"}, 711, false},
        {600, 400, {"--size", "711x400"}, 711, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
        for (const std::string& option : c.options) label += " " + option;
        SCOPED_TRACE(label);
        const Image input = noise(c.width, c.height);
        writeImage(dir / "in.png", input);
        std::vector<std::string> args = {"render", (dir / "in.png").string(), "-o",
                                         (dir / "out.png").string(), "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Image output = readImage(dir / "out.png");
        EXPECT_EQ(output.width, c.expected);
        if (c.centreKept) {
            EXPECT_EQ(changedCentrePixels(input, output), 0);
        }
    }
}

TEST(Width, VideoKeepsTheCentresChromaSamplesWhole) {
    struct Case {
        const char* pixelFormat;
        int width, height;
        int expected;
    };
    const Case cases[] = {
        // 4:4:4 keeps any width: 400 * 16 / 9 = 711.1 gives 712, as for a picture.
        {"yuv444p", 600, 400, 712},
        // 4:2:0 keeps the centre's chroma samples whole where the width
        // changes by a multiple of 4: 480 * 16 / 9 = 853.3 lies nearer 852
        // than 856.
        {"yuv420p", 640, 480, 852},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        runFfmpeg({"-y", "-f", "lavfi", "-i",
                   "nullsrc=s=" + size + ":r=5:d=0.4,geq=random(1)*255:random(2)*255:random(3)*255",
                   "-pix_fmt", c.pixelFormat, "-c:v", "ffv1", (dir / "in.mkv").string()});
        const RunResult result = runTool(
            {"render", (dir / "in.mkv").string(), "-o", (dir / "out.mkv").string(), "--overwrite"});
        ASSERT_EQ(result.status, 0) << result.err;
        const MediaInfo info = probeMedia(dir / "out.mkv");
        ASSERT_FALSE(info.streams.empty());
        EXPECT_EQ(info.streams.front().width, c.expected);
        EXPECT_EQ(info.streams.front().pixelFormat, c.pixelFormat);
    }
}
