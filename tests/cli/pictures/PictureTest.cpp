// `render` on pictures: sizes from the effect's frame setup, the 8-bit,
// 16-bit and float paths, alpha and colour profiles kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <OpenImageIO/imageio.h>
#include <zlib.h>

#include "Harness.h"

using namespace pellux::clitest;

namespace {

// Not a usable profile, but bytes a TIFF carries unchanged, with the colour
// model of an RGB profile where its header gives it.
std::vector<std::uint8_t> fakeProfile() {
    std::vector<std::uint8_t> bytes(132);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::copy_n("RGB ", 4, bytes.begin() + 16);
    return bytes;
}

// The smallest well-formed ICC profile of a `model` ("RGB ", "GRAY") display:
// a 128-byte header and an empty tag table, as libpng checks it.
std::vector<std::uint8_t> emptyProfile(const std::string& model) {
    std::vector<std::uint8_t> bytes(132, 0);
    const auto put = [&bytes](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    bytes[3] = 132;   // the size, big-endian
    bytes[8] = 0x04;  // version 4.3
    bytes[9] = 0x30;
    put(12, "mntr");
    put(16, model);
    put(20, "XYZ ");
    put(36, "acsp");
    // The D50 illuminant as s15Fixed16 numbers: 0.9642, 1.0, 0.8249.
    const std::uint8_t d50[12] = {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01,
                                  0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};
    std::copy(std::begin(d50), std::end(d50), bytes.begin() + 68);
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

TEST(RenderPicture, HalfFloatExrTakesTheFloatPathAndStaysHalf) {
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

namespace {

// Noise of `format`'s own values: 16-bit codes for uint16 and uint8, k / 256
// up to 4.0 for half and float (each exact in half). The middle pixel is
// `peak`, so that the centre holds the brightest value.
Image valueNoise(int width, int height, const std::string& format, float peak) {
    Image image{width, height, 3, format, {}, {}, 1};
    std::uint32_t state = 7919;
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (float& value : image.pixels) {
        state = state * 1664525u + 1013904223u;
        value = format == "uint8"    ? static_cast<float>(state >> 24) / 255.0f
                : format == "uint16" ? static_cast<float>(state >> 16) / 65535.0f
                                     : static_cast<float>((state >> 16) % 1025) / 256.0f;
    }
    const auto middle = (static_cast<std::size_t>(height / 2) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(width / 2)) *
                        3;
    std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(middle), 3, peak);
    return image;
}

std::vector<float> pixelAt(const Image& image, int x, int y) {
    const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                     static_cast<std::size_t>(x)) *
                    static_cast<std::size_t>(image.channels);
    return {image.pixels.begin() + static_cast<std::ptrdiff_t>(at),
            image.pixels.begin() + static_cast<std::ptrdiff_t>(at) + image.channels};
}

// The values of the input's 40 middle columns that differ from the output's
// once the output is centred on it; the tool's default width moves the
// protected centre by whole pixels, so a path that keeps values keeps them all.
// Whole-number files are compared as the codes they store, float ones as the
// values themselves.
int changedCentreValues(const Image& input, const Image& output) {
    const int shift = (output.width - input.width) / 2;
    const double scale = input.format == "uint8" ? 255 : input.format == "uint16" ? 65535 : 0;
    const auto code = [scale](float value) {
        return scale > 0 ? static_cast<double>(std::lround(value * scale)) : double(value);
    };
    int changed = 0;
    for (int y = 0; y < input.height; ++y) {
        for (int x = input.width / 2 - 20; x < input.width / 2 + 20; ++x) {
            for (int c = 0; c < 3; ++c) {
                const auto at = [c, y](const Image& image, int column) {
                    return image.pixels[(static_cast<std::size_t>(y) *
                                             static_cast<std::size_t>(image.width) +
                                         static_cast<std::size_t>(column)) *
                                            3 +
                                        static_cast<std::size_t>(c)];
                };
                if (code(at(input, x)) != code(at(output, x + shift))) ++changed;
            }
        }
    }
    return changed;
}

}  // namespace

// Float pictures render at 32 bits and come back in their own float form,
// values above white kept; 16-bit ones take the float path too, where
// their codes stay exact (the host's 16-bit scale, 0..32768, would move
// about half of them by one).
TEST(RenderPicture, TheProtectedCentreKeepsEveryValueOfDeepPictures) {
    struct Case {
        const char* file;
        const char* format;
        std::vector<std::string> options;
        float peak;
    };
    const Case cases[] = {
        {"in.exr", "half", {}, 4.0f},   {"in.exr", "float", {}, 4.0f},
        {"in.tif", "float", {}, 4.0f},  {"in.png", "uint16", {}, 1.0f},
        {"in.tif", "uint16", {}, 1.0f}, {"in.png", "uint8", {"--depth", "32"}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.format);
        TempDir dir;
        const Image input = valueNoise(600, 400, c.format, c.peak);
        writeImage(dir / c.file, input);
        const std::string out = (dir / ("out" + std::string(c.file).substr(2))).string();
        std::vector<std::string> args = {"render", (dir / c.file).string(), "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Image output = readImage(out);
        EXPECT_EQ(output.width, 712);  // 400 * 16 / 9 = 711.1: of 710 and 712, 712
        EXPECT_EQ(output.height, 400);
        EXPECT_EQ(output.format, c.format);
        EXPECT_EQ(changedCentreValues(input, output), 0);
        EXPECT_EQ(pixelAt(output, 356, 200), std::vector<float>(3, c.peak));
    }
}

// At 16 bits (asked for) the codes go through the host's scale: the centre
// is within one code of the file, not identical, so the float path is what
// keeps a 16-bit centre.
TEST(RenderPicture, SixteenBitsAskedForStillTakeTheHostsScale) {
    TempDir dir;
    const Image input = valueNoise(600, 400, "uint16", 1.0f);
    writeImage(dir / "in.png", input);
    const RunResult result = runTool(
        {"render", (dir / "in.png").string(), "-o", (dir / "out.png").string(), "--depth", "16"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image output = readImage(dir / "out.png");
    EXPECT_GT(changedCentreValues(input, output), 0);
    const int shift = (output.width - input.width) / 2;
    for (int x = 280; x < 320; ++x) {
        const std::vector<float> in = pixelAt(input, x, 100);
        const std::vector<float> out = pixelAt(output, x + shift, 100);
        for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(out[ch], in[ch], 1.5f / 65535) << x;
    }
}

// A float picture written to a file of whole numbers: values above white
// are limited to white, below black to black, and the file reads back.
TEST(RenderPicture, FloatValuesBeyondWhiteAreLimitedInAWholeNumberFile) {
    TempDir dir;
    writeUniformImage(dir / "in.exr", 40, 30, {4.0f, -0.5f, 0.25f}, "float");
    const RunResult result =
        runTool({"render", (dir / "in.exr").string(), "-o", (dir / "out.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Image out = readImage(dir / "out.png");
    EXPECT_TRUE(mentions(result.err, "outside 0 to 1")) << result.err;
    // PNG takes no float; its deepest is 16 bits, where 0.25 is 16384 / 65535.
    EXPECT_EQ(out.format, "uint16");
    expectUniform(out, {1.0f, 0.0f, 16384 / 65535.0f}, 0.5f / 65535);
}

TEST(RenderPicture, DepthOf32IsOfferedAndRefusedForVideo) {
    const RunResult help = runTool({"render", "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(mentions(help.out, "--depth 8|16|32")) << help.out;

    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.2", "-c:v", "ffv1",
               (dir / "clip.mkv").string()});
    const RunResult video = runTool(
        {"render", (dir / "clip.mkv").string(), "-o", (dir / "out.mkv").string(), "--depth", "32"});
    EXPECT_NE(video.status, 0);
    EXPECT_TRUE(mentions(video.err, "--depth 16")) << video.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mkv"));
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

// A file the tool writes reads back whatever the input's tags: JPEG and
// PNG without gamma are read as sRGB, which the TIFF writer records in an
// EXIF directory.
TEST(RenderPicture, EveryOutputFormatReadsBackFromSrgbInputs) {
    struct Input {
        const char* name;
        const char* format;
    };
    const Input inputs[] = {{"in.jpg", "uint8"}, {"in.png", "uint8"}, {"in16.png", "uint16"}};
    const char* const outputs[] = {"png", "jpg", "tif", "exr", "dpx", "tga", "bmp", "webp"};
    const std::vector<float> colour = {0.5f, 0.25f, 0.75f};
    TempDir dir;
    for (const Input& input : inputs) {
        writeUniformImage(dir / input.name, 32, 18, colour, input.format);
        for (const char* extension : outputs) {
            const std::string output = std::string("out.") + extension;
            SCOPED_TRACE(std::string(input.name) + " -> " + output);
            const RunResult result = runTool({"render", (dir / input.name).string(), "-o",
                                              (dir / output).string(), "--overwrite"});
            ASSERT_EQ(result.status, 0) << result.err;
            const Image out = readImage(dir / output);
            EXPECT_EQ(out.width, 32);
            EXPECT_EQ(out.height, 18);
            // Two JPEG generations and 4:2:0 chroma move a flat colour by a
            // few levels; the lossless formats keep it to a level.
            expectUniform(out, colour, 6.0f / 255);
        }
    }
}

namespace {

// Four bytes of `value`, most significant first, as PNG stores numbers.
std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A 64 x 48 palette PNG of one colour, 0x2040C0 at half opacity: a palette
// of one entry, its opacity in tRNS.
void writeHalfTransparentPalettePng(const std::filesystem::path& path) {
    std::string file = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&file](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        file +=
            bigEndian(static_cast<std::uint32_t>(data.size())) + body +
            bigEndian(static_cast<std::uint32_t>(crc32(
                0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    chunk("IHDR", bigEndian(64) + bigEndian(48) + std::string{8, 3, 0, 0, 0});
    chunk("PLTE", std::string{0x20, 0x40, static_cast<char>(0xC0)});
    chunk("tRNS", std::string{static_cast<char>(0x80)});
    const std::string rows(static_cast<std::size_t>(48 * 65), '\0');  // filter 0, index 0
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    ASSERT_EQ(
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size())),
        Z_OK);
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", "");
    writeFile(path, file);
}

}  // namespace

// A palette PNG stays one where the result's colours fit a palette; where
// they do not, a warning says why it comes back in full colour.
TEST(RenderPicture, PalettePngsKeepTheirPaletteWhereTheResultFits) {
    struct Case {
        const char* source;   // an ffmpeg source of 64 x 48 frames, 4:3
        char colourType;      // of the output's header: 3 palette, 2 RGB, 6 RGBA
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        // Stretched to 16:9, a ramp's neighbours blend into new colours.
        {"testsrc2=size=64x48", 2, "more than a palette's 256"},
        // A flat colour stays one colour.
        {"color=red:size=64x48", 3, ""},
        // With its transparency (written below, as ffmpeg writes no tRNS).
        {"", 3, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        if (*c.source != '\0') {
            runFfmpeg({"-f", "lavfi", "-i", std::string(c.source) + ",format=pal8", "-frames:v",
                       "1", (dir / "in.png").string(), "-y"});
        } else {
            writeHalfTransparentPalettePng(dir / "in.png");
        }
        ASSERT_EQ(readFile(dir / "in.png")[25], 3);
        const Image source = readImage(dir / "in.png");
        const RunResult result = runTool(
            {"render", (dir / "in.png").string(), "-o", (dir / "out.png").string(), "--overwrite"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(dir / "out.png")[25], c.colourType);
        const Image out = readImage(dir / "out.png");
        EXPECT_EQ(out.width, 86);  // 48 * 16 / 9 = 85.3
        if (*c.warning == '\0') {
            EXPECT_FALSE(mentions(result.err, "warning")) << result.err;
            // The very pixels of the full-colour result, the same for TIFF.
            const RunResult full = runTool({"render", (dir / "in.png").string(), "-o",
                                            (dir / "full.tif").string(), "--overwrite"});
            ASSERT_EQ(full.status, 0) << full.err;
            const Image expected = readStoredImage(dir / "full.tif");
            EXPECT_EQ(out.channels, source.channels);
            EXPECT_EQ(out.channels, expected.channels);
            EXPECT_EQ(readStoredImage(dir / "out.png").pixels, expected.pixels);
        } else {
            EXPECT_TRUE(mentions(result.err, "in.png keeps its colours in a palette; " +
                                                 (dir / "out.png").string() +
                                                 " was written in full colour"))
                << result.err;
            EXPECT_TRUE(mentions(result.err, c.warning)) << result.err;
        }
    }
}

namespace {

// A 64 x 48 JPEG of hard-edged colour blocks written by libjpeg at
// `quality` with `subsampling`.
void writeJpeg(const std::filesystem::path& path, int quality, const std::string& subsampling) {
    OIIO::ImageSpec header(64, 48, 3, OIIO::TypeDesc::UINT8);
    header.attribute("Compression", "jpeg:" + std::to_string(quality));
    header.attribute("jpeg:subsampling", subsampling);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            const bool top = y < 24;
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(left ? 230 : 20),
                                         static_cast<std::uint8_t>(top ? 200 : 40),
                                         static_cast<std::uint8_t>(left == top ? 30 : 210)});
        }
    }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), header)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

// The contents of a JPEG file's quantisation table segments, in file order:
// equal for two files whose encoders used the same quality.
std::string quantisers(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    std::string tables;
    for (std::size_t at = 2; at + 4 <= bytes.size();) {
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        const std::size_t length = static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                   static_cast<unsigned char>(bytes[at + 3]);
        if (marker == 0xDA) break;
        if (marker == 0xDB) tables += bytes.substr(at + 4, length - 2);
        at += 2 + length;
    }
    return tables;
}

// The header of the picture at `path`, if it opens.
std::optional<OIIO::ImageSpec> readHeader(const std::filesystem::path& path) {
    auto in = OIIO::ImageInput::create(path.string());
    OIIO::ImageSpec header;
    if (!in || !in->open(path.string(), header)) return std::nullopt;
    return header;
}

std::string jpegSubsampling(const std::filesystem::path& path) {
    const std::optional<OIIO::ImageSpec> header = readHeader(path);
    return header ? header->get_string_attribute("jpeg:subsampling") : "unreadable";
}

}  // namespace

TEST(RenderPicture, JpegKeepsItsSubsamplingAndQualityUnlessQualityIsGiven) {
    struct Case {
        int quality;
        const char* subsampling;
        std::vector<std::string> options;
        int expectedQuality;
    };
    const Case cases[] = {
        {70, "4:4:4", {}, 70},
        {90, "4:2:2", {}, 90},
        {50, "4:2:0", {}, 50},
        {95, "4:4:4", {"--quality", "60"}, 60},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + " " + c.subsampling);
        writeJpeg(dir / "in.jpg", c.quality, c.subsampling);
        writeJpeg(dir / "expected.jpg", c.expectedQuality, c.subsampling);
        std::vector<std::string> args = {"render", (dir / "in.jpg").string(), "-o",
                                         (dir / "out.jpg").string(), "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(jpegSubsampling(dir / "out.jpg"), c.subsampling);
        EXPECT_EQ(quantisers(dir / "out.jpg"), quantisers(dir / "expected.jpg"));
        EXPECT_EQ(readImage(dir / "out.jpg").width, 86);
    }
    // Said where the render's options are.
    const RunResult help = runTool({"help", "render"});
    EXPECT_TRUE(mentions(help.out, "--quality Q")) << help.out;
    EXPECT_TRUE(mentions(help.out, "subsampling")) << help.out;
}

TEST(RenderPicture, QualityOnAnotherFormatIsNamedUnused) {
    TempDir dir;
    writeJpeg(dir / "in.jpg", 80, "4:2:0");
    const RunResult result = runTool(
        {"render", (dir / "in.jpg").string(), "-o", (dir / "out.tif").string(), "--quality", "50"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.err,
                         "--quality sets the quality of a JPEG output and the compression of a "
                         "PNG output; " +
                             (dir / "out.tif").string() + " is neither"))
        << result.err;
}

namespace {

// Smooth in both directions, as photographs mostly are: rows that differ from
// each other, which PNG's row filters turn into small steps.
Image smoothPicture(int width, int height, const std::string& format) {
    Image image{width, height, 3, format, {}, {}, 1};
    const double codes = format == "uint16" ? 65535 : 255;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / (width - 1), v = double(y) / (height - 1);
            for (const double value : {u * v, 0.5 + 0.5 * std::sin(3 * u + 2 * v), (u + v) / 2}) {
                image.pixels.push_back(static_cast<float>(std::round(value * codes) / codes));
            }
        }
    }
    return image;
}

}  // namespace

// PNG is written fast by default, and --quality buys a smaller file; either
// way the pixels are those of a lossless TIFF of the same render, and the
// protected centre holds the input's own codes.
TEST(RenderPicture, PngIsLosslessByDefaultAndSmallerWithQuality) {
    for (const std::string format : {"uint8", "uint16"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        const Image input = smoothPicture(600, 400, format);
        writeImage(dir / "in.png", input);
        const auto render = [&](const std::string& name, std::vector<std::string> options) {
            std::vector<std::string> args = {"render", (dir / "in.png").string(), "-o",
                                             (dir / name).string()};
            args.insert(args.end(), options.begin(), options.end());
            const RunResult result = runTool(args);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_FALSE(mentions(result.err, "warning")) << result.err;
            return readImage(dir / name);
        };
        const Image fast = render("fast.png", {});
        const Image small = render("small.png", {"--quality", "90"});
        const Image reference = render("reference.tif", {});
        EXPECT_EQ(fast.format, format);
        EXPECT_EQ(changedCentreValues(input, fast), 0);
        EXPECT_EQ(fast.pixels, reference.pixels);
        EXPECT_EQ(small.pixels, reference.pixels);
        EXPECT_LT(std::filesystem::file_size(dir / "small.png"),
                  std::filesystem::file_size(dir / "fast.png"));
    }
}

namespace {

// A 64 x 48 picture of one grey with `tags` (OpenImageIO's names and
// types), `channels` of `format`.
void writeTagged(const std::filesystem::path& path, int channels, const std::string& format,
                 const std::vector<OIIO::ParamValue>& tags) {
    OIIO::ImageSpec header(64, 48, channels, OIIO::TypeDesc(format.c_str()));
    for (const OIIO::ParamValue& tag : tags) {
        header.attribute(tag.name().string(), tag.type(), tag.data());
    }
    const std::vector<float> pixels(static_cast<std::size_t>(64 * 48 * channels), 0.5f);
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), header)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

OIIO::ImageSpec headerOf(const std::filesystem::path& path) {
    const std::optional<OIIO::ImageSpec> header = readHeader(path);
    EXPECT_TRUE(header) << OIIO::geterror();
    return header.value_or(OIIO::ImageSpec());
}

// The tag as OpenImageIO prints it, "(none)" when the file lacks it.
std::string tagText(const OIIO::ImageSpec& header, const std::string& name) {
    const OIIO::ParamValue* tag = header.find_attribute(name);
    return tag ? header.metadata_val(*tag) : "(none)";
}

// The chunk types of a PNG file, in order.
std::vector<std::string> pngChunks(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
        chunks.push_back(bytes.substr(at + 4, 4));
        at += 12 + length;
    }
    return chunks;
}

}  // namespace

// Every tag of the source the output's format carries stays, with the
// output's size where the tag gives one.
TEST(RenderPicture, TagsOfTheSourceAreKept) {
    const std::uint32_t timecode[2] = {0x01020304, 0};  // 01:02:03:04
    const float worldToCamera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const float chromaticities[8] = {0.7347f, 0.2653f, 0.0f,     1.0f,
                                     0.0001f, -0.077f, 0.32168f, 0.33767f};  // ACES
    const int rate[2] = {24, 1};
    const float exposure = 0.01f;
    const int width = 64;
    const std::vector<OIIO::ParamValue> camera = {
        {"Make", "Pellcam"},
        {"Model", "P1"},
        {"Exif:LensModel", "50mm f/2"},
        {"Exif:DateTimeOriginal", "2026:12:31 10:00:00"},
        {"Exif:ExposureTime", OIIO::TypeFloat, 1, &exposure},
        {"Exif:PixelXDimension", OIIO::TypeInt, 1, &width},
        {"Artist", "Ann"},
        {"ImageDescription", "the harbour"},
    };
    struct Case {
        const char* input;
        int channels;
        const char* format;
        std::vector<OIIO::ParamValue> tags;
        std::vector<const char*> outputs;
    };
    const Case cases[] = {
        {"in.jpg", 3, "uint8", camera, {"out.jpg", "out.tif"}},
        {"in.tif", 3, "uint16", camera, {"out.tif", "out.jpg"}},
        {"in.png",
         3,
         "uint8",
         {{"Comment", "graded"}, {"DateTime", "2026:12:31 10:00:00"}, {"Artist", "Ann"}},
         {"out.png"}},
        {"in.exr",
         4,
         "half",
         {{"smpte:TimeCode", OIIO::TypeTimeCode, 1, timecode},
          {"FramesPerSecond", OIIO::TypeRational, 1, rate},
          {"Copyright", "the studio"},
          {"ImageDescription", "plate 3"},
          {"worldToCamera", OIIO::TypeMatrix, 1, worldToCamera},
          {"chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), 1, chromaticities},
          {"studio:shot", "sh010"}},
         {"out.exr"}},
        {"in.dpx",
         3,
         "uint16",
         {{"smpte:TimeCode", OIIO::TypeTimeCode, 1, timecode},
          {"dpx:FrameRate", OIIO::TypeFloat, 1, &exposure},
          {"dpx:InputDevice", "scanner 2"},
          {"ImageDescription", "reel 4"},
          {"dpx:Transfer", "Printing density"},
          {"dpx:Colorimetric", "Printing density"}},
         {"out.dpx"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeTagged(dir / c.input, c.channels, c.format, c.tags);
        const OIIO::ImageSpec source = headerOf(dir / c.input);
        for (const char* output : c.outputs) {
            SCOPED_TRACE(std::string(c.input) + " -> " + output);
            const RunResult result = runTool(
                {"render", (dir / c.input).string(), "-o", (dir / output).string(), "--overwrite"});
            ASSERT_EQ(result.status, 0) << result.err;
            const OIIO::ImageSpec written = headerOf(dir / output);
            for (const OIIO::ParamValue& tag : c.tags) {
                const std::string name = tag.name().string();
                // What the source's file held of it, as its reader gives it.
                if (name == "Exif:PixelXDimension" || source.find_attribute(name) == nullptr) {
                    continue;
                }
                EXPECT_EQ(tagText(written, name), tagText(source, name)) << name;
            }
            if (source.find_attribute("Exif:PixelXDimension") != nullptr) {
                EXPECT_EQ(tagText(written, "Exif:PixelXDimension"), "86");
            }
        }
    }
}

// Colour tags say what the pixels written are: a profile is not
// contradicted by sRGB marks, and one of another colour model is dropped
// when the picture comes out RGB.
TEST(RenderPicture, ColourTagsAgreeWithThePixelsWritten) {
    TempDir dir;
    const std::vector<std::uint8_t> rgb = emptyProfile("RGB ");
    writeUniformImage(dir / "profiled.jpg", 64, 48, {0.5f, 0.4f, 0.3f}, "uint8", rgb);
    for (const char* output : {"out.jpg", "out.tif", "out.png"}) {
        SCOPED_TRACE(output);
        const RunResult result = runTool({"render", (dir / "profiled.jpg").string(), "-o",
                                          (dir / output).string(), "--overwrite"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(tagText(headerOf(dir / output), "Exif:ColorSpace"), "(none)");
        // libpng reads no profile this small; the PNG's chunks show it below.
        if (std::string(output) != "out.png") {
            EXPECT_EQ(readImage(dir / output).icc, rgb);
        }
    }
    const std::vector<std::string> chunks = pngChunks(dir / "out.png");
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "iCCP"), 1);
    // Nor a text chunk for each field of the profile's header.
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "tEXt"), 0);
    for (const char* mark : {"sRGB", "gAMA", "cHRM"}) {
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), mark), 0) << mark;
    }

    // A grey picture comes out RGB: its grey profile would not describe it.
    writeUniformImage(dir / "grey.jpg", 64, 48, {0.5f}, "uint8", emptyProfile("GRAY"));
    ASSERT_EQ(readImage(dir / "grey.jpg").icc, emptyProfile("GRAY"));
    for (const char* output : {"grey.png", "grey.jpg.jpg", "grey.tif"}) {
        SCOPED_TRACE(output);
        const RunResult result = runTool(
            {"render", (dir / "grey.jpg").string(), "-o", (dir / output).string(), "--overwrite"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Image out = readImage(dir / output);
        EXPECT_EQ(out.channels, 3);
        EXPECT_TRUE(out.icc.empty());
    }
}

// libpng's own lines would repeat what the tool's message says, unnamed.
TEST(RenderPicture, ADamagedPngIsReportedOnceInTheToolsWords) {
    TempDir dir;
    const std::string photo = readFile(PELLUX_DEMO_PHOTO);
    writeFile(dir / "half.png", photo.substr(0, photo.size() / 2));
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "--allow-damaged" : "refused");
        std::vector<std::string> args = {"render", (dir / "half.png").string(), "-o",
                                         (dir / "out.png").string(), "--overwrite"};
        if (allow) args.emplace_back("--allow-damaged");
        const RunResult result = runTool(args);
        EXPECT_EQ(result.status, allow ? 0 : 1) << result.err;
        EXPECT_TRUE(mentions(result.err, "half.png is truncated or damaged")) << result.err;
        EXPECT_FALSE(mentions(result.err, "libpng")) << result.err;
    }
}

namespace {

// A half-float RGBA OpenEXR of one opaque colour whose pixels cover `data`
// (x, y, width, height) in a display window of `displayWidth` x
// `displayHeight` at the origin.
void writeWindowedExr(const std::filesystem::path& path, int displayWidth, int displayHeight,
                      const std::array<int, 4>& data, const std::vector<float>& colour) {
    OIIO::ImageSpec header(data[2], data[3], 4, OIIO::TypeDesc::HALF);
    header.x = data[0];
    header.y = data[1];
    header.full_x = header.full_y = 0;
    header.full_width = displayWidth;
    header.full_height = displayHeight;
    std::vector<float> pixels;
    for (int i = 0; i < data[2] * data[3]; ++i) {
        pixels.insert(pixels.end(), colour.begin(), colour.end());
        pixels.push_back(1.0f);
    }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), header)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

}  // namespace

// The display window is the picture: an element keeps its place in the
// frame, the frames of a shot keep one size whatever their bounding boxes,
// and overscan is cropped.
TEST(RenderPicture, ExrIsStretchedAsItsDisplayWindowShowsIt) {
    const std::vector<float> colour = {0.8f, 0.4f, 0.2f};
    struct Case {
        const char* name;
        std::array<int, 4> data;
        bool centreCovered, cornerCovered;
    };
    const Case cases[] = {
        {"element", {20, 15, 20, 10}, true, false},
        {"other box", {5, 5, 10, 30}, false, false},
        {"overscan", {-4, -4, 68, 48}, true, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWindowedExr(dir / "in.exr", 60, 40, c.data, colour);
        const RunResult result =
            runTool({"render", (dir / "in.exr").string(), "-o", (dir / "out.exr").string(),
                     "--overwrite", "--vertical", "none"});
        ASSERT_EQ(result.status, 0) << result.err;
        // 40 * 16 / 9 = 71.1: of 70 and 72, which differ from 60 by an even
        // number, 72; the data window is the display window.
        const OIIO::ImageSpec header = headerOf(dir / "out.exr");
        EXPECT_EQ(std::vector<int>({header.x, header.y, header.width, header.height}),
                  std::vector<int>({0, 0, 72, 40}));
        EXPECT_EQ(
            std::vector<int>({header.full_x, header.full_y, header.full_width, header.full_height}),
            std::vector<int>({0, 0, 72, 40}));
        const Image out = readImage(dir / "out.exr");
        // The protected centre keeps the frame's centre (30, 20) at (36, 20).
        const std::vector<float> centre = pixelAt(out, 36, 20);
        EXPECT_NEAR(centre[3], c.centreCovered ? 1.0f : 0.0f, 1e-3f);
        if (c.centreCovered) {
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(centre[static_cast<std::size_t>(channel)],
                            colour[static_cast<std::size_t>(channel)], 2e-3f);
            }
        }
        EXPECT_NEAR(pixelAt(out, 1, 1)[3], c.cornerCovered ? 1.0f : 0.0f, 1e-2f);
    }
}

// Pixels twice as wide as tall are seen twice as wide: a picture stored
// 40 x 30 shows 80 x 30, and at that ratio the effect leaves it as it is.
TEST(RenderPicture, NonSquarePixelsAreStretchedAsTheyAreSeen) {
    struct Case {
        const char* input;
        const char* format;
        std::vector<OIIO::ParamValue> shape;
    };
    const float two = 2.0f;
    const float perInchAcross = 36.0f;
    const float perInchDown = 72.0f;
    const Case cases[] = {
        {"in.exr", "half", {{"PixelAspectRatio", OIIO::TypeFloat, 1, &two}}},
        {"in.dpx", "uint16", {{"PixelAspectRatio", OIIO::TypeFloat, 1, &two}}},
        // pHYs of 36 pixels an inch across and 72 down.
        {"in.png",
         "uint8",
         {{"XResolution", OIIO::TypeFloat, 1, &perInchAcross},
          {"YResolution", OIIO::TypeFloat, 1, &perInchDown},
          {"ResolutionUnit", "in"}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Red in stored columns 0 to 9, blue in the rest: seen, red ends at 20.
        OIIO::ImageSpec header(40, 30, 3, OIIO::TypeDesc(c.format));
        for (const OIIO::ParamValue& tag : c.shape) {
            header.attribute(tag.name().string(), tag.type(), tag.data());
        }
        std::vector<float> pixels;
        for (int i = 0; i < 40 * 30; ++i) {
            const bool red = i % 40 < 10;
            pixels.insert(pixels.end(), {red ? 1.0f : 0.0f, 0.0f, red ? 0.0f : 1.0f});
        }
        const auto input = dir / c.input;
        auto out = OIIO::ImageOutput::create(input.string());
        ASSERT_TRUE(out && out->open(input.string(), header)) << OIIO::geterror();
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(out->close());
        ASSERT_NEAR(headerOf(input).get_float_attribute("PixelAspectRatio"), 2.0f, 1e-3f);

        const auto output = dir / (std::string("out") + input.extension().string());
        const RunResult result =
            runTool({"render", input.string(), "-o", output.string(), "--overwrite", "--format",
                     "custom", "--aspect", "2.666667", "--vertical", "none"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Image seen = readImage(output);
        ASSERT_EQ(seen.width, 80);
        EXPECT_EQ(seen.height, 30);
        for (const int x : {2, 16}) EXPECT_GT(pixelAt(seen, x, 15)[0], 0.9f) << x;
        for (const int x : {24, 40, 77}) EXPECT_GT(pixelAt(seen, x, 15)[2], 0.9f) << x;
        // Its pixels are square, and the file says so.
        const OIIO::ImageSpec written = headerOf(output);
        EXPECT_NEAR(written.get_float_attribute("PixelAspectRatio", 1.0f), 1.0f, 1e-4f);
    }
}

// Alpha is only the channel the file names alpha: a depth or an unnamed
// extra channel neither makes the picture transparent nor darkens a JPEG.
// An EXR keeps it; the JPEG's warning names what it leaves out.
TEST(RenderPicture, ChannelsThatAreNotAlphaAreNotTakenForIt) {
    struct Case {
        const char* input;
        const char* format;
        std::vector<std::string> names;
        const char* leftOut;
    };
    const Case cases[] = {
        {"depth.exr", "half", {"R", "G", "B", "Z"}, "(Z)"},
        // TIFF keeps no names: its reader numbers the extra channel.
        {"extra.tif", "uint16", {"R", "G", "B", "mask"}, "(channel3)"},
    };
    const std::vector<float> colour = {0.498f, 0.25f, 0.75f};
    TempDir dir;
    for (const Case& c : cases) {
        OIIO::ImageSpec header(48, 27, 4, OIIO::TypeDesc(c.format));
        header.channelnames = c.names;
        header.alpha_channel = -1;
        std::vector<float> pixels;
        for (int i = 0; i < 48 * 27; ++i) {
            pixels.insert(pixels.end(), colour.begin(), colour.end());
            pixels.push_back(0.3f);  // a depth, or a mask, not coverage
        }
        const auto input = dir / c.input;
        auto out = OIIO::ImageOutput::create(input.string());
        ASSERT_TRUE(out && out->open(input.string(), header)) << OIIO::geterror();
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(out->close());
        ASSERT_EQ(headerOf(input).alpha_channel, -1);
        for (const char* extension : {".exr", ".jpg"}) {
            SCOPED_TRACE(std::string(c.input) + " -> " + extension);
            const auto output = dir / (std::string("out") + extension);
            const RunResult result =
                runTool({"render", input.string(), "-o", output.string(), "--overwrite"});
            ASSERT_EQ(result.status, 0) << result.err;
            const bool keeps = std::string(extension) == ".exr";
            EXPECT_EQ(mentions(result.err, "has channels that are neither colour nor alpha " +
                                               std::string(c.leftOut)),
                      !keeps)
                << result.err;
            const Image written = readImage(output);
            // Colour as it was, not shown over black by the extra channel.
            std::vector<float> expected = colour;
            if (keeps) expected.push_back(0.3f);
            expectUniform(written, expected, keeps ? 2e-3f : 4 / 255.0f);
        }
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
