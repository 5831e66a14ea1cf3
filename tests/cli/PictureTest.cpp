// `render` on pictures: sizes from the effect's frame setup, the 8- and
// 16-bit paths, alpha and colour profiles kept.
#include <gtest/gtest.h>

#include <cmath>

#include "Harness.h"

using namespace pellux::clitest;

namespace {

// Not a usable profile, but bytes a TIFF carries unchanged.
std::vector<std::uint8_t> fakeProfile() {
    std::vector<std::uint8_t> bytes(132);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// The outermost columns sample the input's edge pixel centres, where the
// effect's single-precision positions may land a hair outside the layer and
// our host's sampler blends in a little of the transparent surround; they
// are checked to one percent, every other pixel to `tolerance`.
void expectUniform(const Image& image, const std::vector<float>& colour, float tolerance) {
    ASSERT_EQ(image.channels, static_cast<int>(colour.size()));
    const std::size_t channels = colour.size();
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::size_t channel = i % channels;
        const int x = static_cast<int>(i / channels % image.width);
        const bool edge = x == 0 || x == image.width - 1;
        ASSERT_NEAR(image.pixels[i], colour[channel], edge ? 0.01f : tolerance)
            << "pixel " << i / channels << " channel " << channel;
    }
}

}  // namespace

TEST(RenderPicture, DemoPhotographGoesTo711x400At16By9) {
    TempDir dir;
    const RunResult result =
        runTool({"render", PELLUX_DEMO_PHOTO, "-o", (dir / "out.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.png");
    EXPECT_EQ(out.width, 711);
    EXPECT_EQ(out.height, 400);
    EXPECT_EQ(out.format, "uint8");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(RenderPicture, FormatsGiveTheEffectsSizes) {
    struct Case {
        std::vector<std::string> options;
        int width, height;
    };
    const std::vector<Case> cases = {
        {{"--format", "4:3"}, 533, 400},
        {{"--format", "21:9"}, 948, 400},
        {{"--format", "custom", "--aspect", "2"}, 800, 400},
        // Auto: the composition frame, the stretched picture inside it.
        {{"--format", "auto", "--comp", "1280x720"}, 1280, 720},
        {{"--resolution", "half"}, 356, 200},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto out = dir / "out.jpg";
        std::vector<std::string> args = {"render", PELLUX_DEMO_PHOTO, "-o", out.string(),
                                         "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << c.options[0] << ": " << result.err;
        const Image image = readImage(out);
        EXPECT_EQ(image.width, c.width) << c.options[0] << " " << c.options[1];
        EXPECT_EQ(image.height, c.height) << c.options[0] << " " << c.options[1];
    }
}

TEST(RenderPicture, SixteenBitTiffKeepsDepthAlphaProfileAndValues) {
    TempDir dir;
    // A uniform colour stays that colour wherever the effect samples, so every
    // output pixel shows whether the 16-bit path scaled the channels right.
    const std::vector<float> colour = {12345 / 65535.0f, 34321 / 65535.0f, 1 / 65535.0f,
                                       40000 / 65535.0f};
    writeUniformImage(dir / "in.tif", 64, 48, colour, "uint16", fakeProfile());
    const RunResult result = runTool({"render", (dir / "in.tif").string(), "-o",
                                      (dir / "out.tif").string(), "--vertical", "none"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.tif");
    EXPECT_EQ(out.width, 85);  // 48 * 16 / 9 = 85.3
    EXPECT_EQ(out.height, 48);
    EXPECT_EQ(out.format, "uint16");
    EXPECT_EQ(out.icc, fakeProfile());
    // Within two 16-bit steps (one for the trip through the host's range, one
    // for the sampler's rounding); the 8-bit path would miss by up to 128.
    expectUniform(out, colour, 2.5f / 65535);
}

TEST(RenderPicture, HalfFloatExrTakesThe16BitPathAndStaysHalf) {
    TempDir dir;
    const std::vector<float> colour = {0.25f, 0.5f, 0.75f, 1.0f};
    writeUniformImage(dir / "in.exr", 40, 30, colour, "half");
    const RunResult result = runTool({"render", (dir / "in.exr").string(), "-o",
                                      (dir / "out.exr").string(), "--format", "21:9"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.exr");
    EXPECT_EQ(out.width, 71);  // 30 * 64 / 27 = 71.1
    EXPECT_EQ(out.format, "half");
    expectUniform(out, colour, 1e-3f);
}

TEST(RenderPicture, EightBitPngKeepsAlpha) {
    TempDir dir;
    // Colours with alpha are associated (premultiplied), as OpenImageIO
    // reads and writes them: no channel above alpha.
    const std::vector<float> colour = {100 / 255.0f, 60 / 255.0f, 20 / 255.0f, 128 / 255.0f};
    writeUniformImage(dir / "in.png", 30, 20, colour, "uint8");
    const RunResult result =
        runTool({"render", (dir / "in.png").string(), "-o", (dir / "out.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.png");
    EXPECT_EQ(out.width, 36);  // 20 * 16 / 9 = 35.6
    EXPECT_EQ(out.format, "uint8");
    expectUniform(out, colour, 2.5f / 255);
}

TEST(RenderPicture, DpxAndContentsDecideTheKind) {
    TempDir dir;
    const std::vector<float> colour = {0.5f, 0.25f, 0.125f};
    writeUniformImage(dir / "in.dpx", 32, 18, colour, "uint16");
    // A PNG under a name that says video is still read as a picture.
    writeUniformImage(dir / "picture.png", 32, 18, colour, "uint8");
    std::filesystem::rename(dir / "picture.png", dir / "picture.mp4");
    const RunResult dpx =
        runTool({"render", (dir / "in.dpx").string(), "-o", (dir / "out.dpx").string()});
    ASSERT_EQ(dpx.status, 0) << dpx.err;
    EXPECT_EQ(readImage(dir / "out.dpx").width, 32);
    const RunResult misnamed =
        runTool({"render", (dir / "picture.mp4").string(), "-o", (dir / "out.png").string()});
    ASSERT_EQ(misnamed.status, 0) << misnamed.err;
    EXPECT_EQ(readImage(dir / "out.png").width, 32);
}

TEST(RenderPicture, BatchWritesEveryInputIntoTheFolder) {
    TempDir dir;
    writeUniformImage(dir / "a.png", 30, 20, {0.5f, 0.5f, 0.5f}, "uint8");
    writeUniformImage(dir / "b.tif", 16, 9, {0.5f, 0.5f, 0.5f}, "uint16");
    const RunResult result = runTool({"render", (dir / "a.png").string(), (dir / "b.tif").string(),
                                      "-o", (dir / "out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readImage(dir / "out" / "a.png").width, 36);
    EXPECT_EQ(readImage(dir / "out" / "b.tif").width, 16);
}
