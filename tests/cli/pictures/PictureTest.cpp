// `render` on pictures: sizes from the effect's frame setup, the 8- and
// 16-bit paths, alpha and colour profiles kept.
#include <gtest/gtest.h>

#include <algorithm>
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

// 400 * 16 / 9 = 711.1; of 710 and 712, which differ from 600 by an even
// number, 712 is nearer.
TEST(RenderPicture, DemoPhotographGoesTo712x400At16By9) {
    TempDir dir;
    const RunResult result =
        runTool({"render", PELLUX_DEMO_PHOTO, "-o", (dir / "out.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.png");
    EXPECT_EQ(out.width, 712);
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
        // 533.3: 534 rather than 532.
        {{"--format", "4:3"}, 534, 400},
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
    EXPECT_EQ(out.width, 86);  // 48 * 16 / 9 = 85.3: of 84 and 86, 86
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
    EXPECT_EQ(out.width, 72);  // 30 * 64 / 27 = 71.1: of 70 and 72, 72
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

TEST(RenderPicture, TgaIsAPicture) {
    // TGA has no signature; the reader of its extension recognises it.
    TempDir dir;
    const std::vector<float> colour = {0.5f, 0.25f, 0.125f};
    writeUniformImage(dir / "in.tga", 32, 18, colour, "uint8");
    for (const char* output : {"out.tga", "out.png"}) {
        const RunResult result =
            runTool({"render", (dir / "in.tga").string(), "-o", (dir / output).string()});
        ASSERT_EQ(result.status, 0) << output << ": " << result.err;
        const Image out = readImage(dir / output);
        EXPECT_EQ(out.width, 32) << output;
        expectUniform(out, colour, 1.5f / 255);
    }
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

namespace {

// A disc of one straight colour whose alpha falls evenly from opaque at a
// fifth of the side from the centre to nothing at nine twentieths.
Image softDisc(int side, const std::vector<float>& colour, const std::string& format) {
    Image image;
    image.width = image.height = side;
    image.channels = 4;
    image.format = format;
    const double centre = side / 2.0;
    const double inner = side * 0.2;
    const double outer = side * 0.45;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double r = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double alpha = std::clamp((outer - r) / (outer - inner), 0.0, 1.0);
            image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
            image.pixels.push_back(static_cast<float>(alpha));
        }
    }
    return image;
}

// Every pixel that shows (alpha of 8 levels in 255 or more) has `colour`
// within 3 levels in 255, its colour given straight or `premultiplied`; the
// soft edge is there, partly transparent pixels among them.
void expectVisibleColour(const Image& image, const std::vector<float>& colour, bool premultiplied) {
    ASSERT_EQ(image.channels, 4);
    int visible = 0;
    int soft = 0;
    for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
        const float alpha = image.pixels[at + 3];
        if (alpha < 8 / 255.0f) continue;
        ++visible;
        if (alpha < 247 / 255.0f) ++soft;
        for (std::size_t c = 0; c < 3; ++c) {
            const float value = premultiplied ? image.pixels[at + c] / alpha : image.pixels[at + c];
            ASSERT_NEAR(value * 255, colour[c] * 255, 3)
                << "pixel " << at / 4 << " channel " << c << " alpha " << alpha * 255;
        }
    }
    EXPECT_GT(visible, image.width * image.height / 4);
    EXPECT_GT(soft, image.height);
}

}  // namespace

TEST(RenderPicture, SoftAlphaEdgesKeepTheirColour) {
    const std::vector<float> colour = {200 / 255.0f, 30 / 255.0f, 30 / 255.0f};
    struct Case {
        const char* input;
        const char* format;
        const char* output;
    };
    // PNG, TGA and unassociated TIFF store colour straight; the output
    // format's convention holds for what is read back.
    const Case cases[] = {
        {"in.png", "uint8", "out.png"},
        {"in16.png", "uint16", "out16.png"},
        {"in.tga", "uint8", "out.tga"},
        {"in.tif", "uint8", "out.tif"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        writeImage(dir / c.input, softDisc(96, colour, c.format));
        const RunResult result = runTool({"render", (dir / c.input).string(), "-o",
                                          (dir / c.output).string(), "--format", "21:9"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Image out = readStoredImage(dir / c.output);
        EXPECT_EQ(out.width, 228);  // 96 * 64 / 27 = 227.6
        expectVisibleColour(out, colour, false);
    }
}

TEST(RenderPicture, ExrAlphaStaysPremultiplied) {
    // OpenEXR keeps colour multiplied by alpha: the disc is stored so, and an
    // EXR output keeps it so, where a PNG output holds the colour straight.
    const std::vector<float> colour = {200 / 255.0f, 30 / 255.0f, 30 / 255.0f};
    Image disc = softDisc(96, colour, "half");
    for (std::size_t at = 0; at < disc.pixels.size(); at += 4) {
        for (std::size_t c = 0; c < 3; ++c) disc.pixels[at + c] *= disc.pixels[at + 3];
    }
    TempDir dir;
    writeImage(dir / "in.exr", disc);
    for (const char* output : {"out.exr", "out.png"}) {
        SCOPED_TRACE(output);
        const RunResult result =
            runTool({"render", (dir / "in.exr").string(), "-o", (dir / output).string()});
        ASSERT_EQ(result.status, 0) << result.err;
        expectVisibleColour(readStoredImage(dir / output), colour,
                            std::string(output) == "out.exr");
    }
}

TEST(RenderPicture, AlphaDroppedByTheOutputShowsOverBlack) {
    TempDir dir;
    Image half{48, 27, 4, "uint8", {}, {}, 1};
    for (int i = 0; i < half.width * half.height; ++i) {
        half.pixels.insert(half.pixels.end(), {200 / 255.0f, 30 / 255.0f, 30 / 255.0f, 0.5f});
    }
    writeImage(dir / "in.png", half);
    const RunResult result =
        runTool({"render", (dir / "in.png").string(), "-o", (dir / "out.jpg").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.jpg");
    // Half of each colour; JPEG's rounding moves a flat colour by a few levels.
    expectUniform(out, {100 / 255.0f, 15 / 255.0f, 15 / 255.0f}, 4 / 255.0f);
}

namespace {

// The colour a viewer sees in each quarter of the upright picture: red top
// left, green top right, blue bottom left, white bottom right.
std::vector<float> quarterColour(bool right, bool bottom) {
    if (!bottom) return right ? std::vector<float>{0, 1, 0} : std::vector<float>{1, 0, 0};
    return right ? std::vector<float>{1, 1, 1} : std::vector<float>{0, 0, 1};
}

// A picture stored `width` x `height` under an EXIF orientation that shows it
// a quarter turned: 6 shows stored row 0 as the right side and column 0 as
// the top, 8 shows row 0 as the left side and column 0 as the bottom. Its
// quarters are coloured as the viewer sees them.
Image turnedQuarters(int width, int height, int orientation) {
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 3;
    image.format = "uint8";
    image.orientation = orientation;
    const int shownWidth = height;
    const int shownHeight = width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int shownX = orientation == 6 ? height - 1 - y : y;
            const int shownY = orientation == 6 ? x : width - 1 - x;
            const std::vector<float> colour =
                quarterColour(2 * shownX >= shownWidth, 2 * shownY >= shownHeight);
            image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
        }
    }
    return image;
}

}  // namespace

TEST(RenderPicture, OrientedPhotographsAreStretchedAsTheyAreSeen) {
    TempDir dir;
    for (int orientation : {6, 8}) {
        SCOPED_TRACE(orientation);
        // Stored 96 x 48, seen 48 wide and 96 tall.
        const auto input = dir / ("turned" + std::to_string(orientation) + ".jpg");
        writeImage(input, turnedQuarters(96, 48, orientation));
        ASSERT_EQ(readImage(input).orientation, orientation);
        const auto output = dir / ("out" + std::to_string(orientation) + ".jpg");
        const RunResult result =
            runTool({"render", input.string(), "-o", output.string(), "--vertical", "none"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Image out = readImage(output);
        // Upright and wider than tall: 96 * 16 / 9 = 170.7, and of 170 and
        // 172, which differ from 48 by an even number, 170.
        EXPECT_EQ(out.orientation, 1);
        EXPECT_EQ(out.width, 170);
        EXPECT_EQ(out.height, 96);
        // Each quarter's middle shows its colour: the stretch keeps the left
        // half left and the top half on top.
        for (const bool right : {false, true}) {
            for (const bool bottom : {false, true}) {
                const int x = out.width * (right ? 3 : 1) / 4;
                const int y = out.height * (bottom ? 3 : 1) / 4;
                const std::vector<float> expected = quarterColour(right, bottom);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3 + c],
                                expected[c], 0.1f)
                        << "x " << x << " y " << y << " channel " << c;
                }
            }
        }
    }
}
