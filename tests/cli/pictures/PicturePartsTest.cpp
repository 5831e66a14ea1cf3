// `render` on files of several pictures (OpenEXR parts, TIFF pages), tiled
// and MIP-mapped OpenEXR, compression, and deep data.
#include <gtest/gtest.h>

#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Harness.h"
#include "PictureHeader.h"

using namespace pellux::clitest;

namespace {

namespace OIIO = OIIO_NAMESPACE;

// One picture of a fixture: a uniform value per channel (R, G, B unless
// named) over its data window (the whole picture when empty), in a display
// window of width x height.
struct PartFixture {
    std::string name;
    int width, height;
    std::vector<float> colour;
    std::vector<int> dataWindow = {};  // x, y, width, height
    std::vector<std::string> channels = {};
};

OIIO::ImageSpec partHeader(const PartFixture& part, OIIO::TypeDesc type) {
    const std::vector<int> data =
        part.dataWindow.empty() ? std::vector<int>{0, 0, part.width, part.height} : part.dataWindow;
    OIIO::ImageSpec header(data[2], data[3], static_cast<int>(part.colour.size()), type);
    if (!part.channels.empty()) header.channelnames = part.channels;
    header.x = data[0];
    header.y = data[1];
    header.full_x = header.full_y = 0;
    header.full_width = part.width;
    header.full_height = part.height;
    if (!part.name.empty()) header.attribute("name", part.name);
    return header;
}

std::vector<float> uniformPixels(const OIIO::ImageSpec& header, const std::vector<float>& colour) {
    std::vector<float> pixels;
    for (int i = 0; i < header.width * header.height; ++i) {
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    }
    return pixels;
}

// A file of every part in `parts`, in their order: OpenEXR parts of half
// floats, TIFF pages of 8 bits.
void writeParts(const std::filesystem::path& path, const std::vector<PartFixture>& parts) {
    const bool exr = path.extension() == ".exr";
    std::vector<OIIO::ImageSpec> headers;
    for (const PartFixture& part : parts) {
        headers.push_back(partHeader(part, exr ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT8));
    }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), static_cast<int>(headers.size()), headers.data()))
        << OIIO::geterror();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            ASSERT_TRUE(out->open(path.string(), headers[i], OIIO::ImageOutput::AppendSubimage))
                << out->geterror();
        }
        const std::vector<float> pixels = uniformPixels(headers[i], parts[i].colour);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    }
    ASSERT_TRUE(out->close()) << out->geterror();
}

// What a file written by the tool holds, picture by picture.
struct PartRead {
    OIIO::ImageSpec header;
    int levels = 1;
    std::vector<float> centre;    // the colour at the middle of level 0
    std::vector<float> smallest;  // the colour of the smallest level
};

std::vector<PartRead> readParts(const std::filesystem::path& path) {
    std::vector<PartRead> parts;
    auto in = OIIO::ImageInput::open(path.string());
    EXPECT_TRUE(in) << OIIO::geterror();
    if (!in) return parts;
    // The colour at (x, y) of a level.
    const auto pixel = [&in](int subimage, int level, int x, int y) {
        std::vector<float> values;
        if (!in->seek_subimage(subimage, level)) return values;
        const OIIO::ImageSpec& header = headerOf(*in);
        const auto channels = static_cast<std::size_t>(header.nchannels);
        std::vector<float> all(header.image_pixels() * channels);
        EXPECT_TRUE(
            in->read_image(subimage, level, 0, header.nchannels, OIIO::TypeDesc::FLOAT, all.data()))
            << in->geterror();
        const auto at = static_cast<std::ptrdiff_t>(
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(header.width) +
             static_cast<std::size_t>(x)) *
            channels);
        values.assign(all.begin() + at, all.begin() + at + static_cast<std::ptrdiff_t>(channels));
        return values;
    };
    for (int subimage = 0; in->seek_subimage(subimage, 0); ++subimage) {
        PartRead part;
        part.header = headerOf(*in);
        part.centre = pixel(subimage, 0, part.header.width / 2, part.header.height / 2);
        while (in->seek_subimage(subimage, part.levels)) ++part.levels;
        part.smallest = pixel(subimage, part.levels - 1, 0, 0);
        parts.push_back(part);
    }
    return parts;
}

void expectColour(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < want.size(); ++c) EXPECT_NEAR(got[c], want[c], tolerance) << c;
}

const std::vector<float> kWarm = {0.8f, 0.4f, 0.2f};
const std::vector<float> kCool = {0.1f, 0.5f, 0.9f};

}  // namespace

// Every part or page comes out stretched, in its order, with its own colour
// and name. At 16:9 a 60 x 40 picture becomes 72 x 40 (40 * 16 / 9 = 71.1;
// of 70 and 72, which differ from 60 by an even number, 72 is nearer) and a
// 40 x 30 one 54 x 30 (53.3; of 52 and 54, 54): each page takes its own
// size, and an OpenEXR part its display window whatever its data window.
TEST(RenderPictureParts, EveryPartAndPageIsStretchedAndKept) {
    struct Case {
        const char* label;
        const char* input;
        std::vector<PartFixture> parts;
        const char* output;
        std::vector<std::vector<int>> sizes;
        std::vector<std::string> names;  // of OpenEXR parts written
    };
    const Case cases[] = {
        {"exr parts",
         "in.exr",
         {{"beauty", 60, 40, kWarm}, {"element", 60, 40, kCool, {20, 15, 20, 10}}},
         "out.exr",
         {{72, 40}, {72, 40}},
         {"beauty", "element"}},
        {"tiff pages of two sizes",
         "in.tif",
         {{"", 60, 40, kWarm}, {"", 40, 30, kCool}},
         "out.tif",
         {{72, 40}, {54, 30}},
         {}},
        // Each part keeps its own channels: the depth beside one part's colour
        // stays depth, with its value, and is not taken for alpha.
        {"exr parts with a data channel",
         "in.exr",
         {{"beauty", 60, 40, {0.8f, 0.4f, 0.2f, 0.7f}, {}, {"R", "G", "B", "Z"}},
          {"fill", 60, 40, kCool}},
         "out.exr",
         {{72, 40}, {72, 40}},
         {"beauty", "fill"}},
        {"exr parts to tiff pages",
         "in.exr",
         {{"beauty", 60, 40, kWarm}, {"fill", 60, 40, kCool}},
         "out.tif",
         {{72, 40}, {72, 40}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeParts(dir / c.input, c.parts);
        const RunResult result =
            runTool({"render", (dir / c.input).string(), "-o", (dir / c.output).string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<PartRead> parts = readParts(dir / c.output);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::vector<int>({parts[i].header.width, parts[i].header.height}),
                      c.sizes[i]);
            expectColour(parts[i].centre, c.parts[i].colour, 4e-3f);
            if (!c.names.empty()) {
                EXPECT_EQ(parts[i].header.get_string_attribute("name"), c.names[i]);
            }
            if (!c.parts[i].channels.empty()) {
                EXPECT_EQ(parts[i].header.channelnames, c.parts[i].channels);
                EXPECT_EQ(parts[i].header.alpha_channel, -1);
            }
        }
    }
}

// Where the output cannot hold the file's pictures faithfully, nothing is
// written and the message says what and what to do instead.
TEST(RenderPictureParts, PicturesTheOutputCannotHoldAreRefused) {
    struct Case {
        const char* label;
        const char* input;
        std::vector<PartFixture> parts;
        const char* output;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"exr parts to png",
         "in.exr",
         {{"beauty", 60, 40, kWarm}, {"fill", 60, 40, kCool}},
         "out.png",
         {"2 parts", "holds one picture", "OpenEXR or TIFF"}},
        {"tiff pages to jpeg",
         "in.tif",
         {{"", 60, 40, kWarm}, {"", 60, 40, kCool}},
         "out.jpg",
         {"2 pages", "holds one picture"}},
        // The parts of one OpenEXR file share its display window.
        {"tiff pages of two sizes to exr",
         "in.tif",
         {{"", 60, 40, kWarm}, {"", 40, 30, kCool}},
         "out.exr",
         {"72 x 40, 54 x 30", "one display window", "TIFF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeParts(dir / c.input, c.parts);
        const RunResult result =
            runTool({"render", (dir / c.input).string(), "-o", (dir / c.output).string()});
        EXPECT_NE(result.status, 0);
        for (const std::string& words : c.said)
            EXPECT_TRUE(mentions(result.err, words)) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / c.output));
    }
}

// A tiled, MIP-mapped picture comes back tiled at its tile size, with every
// level of the stretched size (72 x 40 down to 1 x 1, halved and rounded
// down: 36 x 20, 18 x 10, 9 x 5, 4 x 2, 2 x 1, 1 x 1), each made from the
// stretched picture, not taken from the source's own levels.
TEST(RenderPictureParts, TiledMipMappedExrKeepsItsTilesAndLevels) {
    TempDir dir;
    OIIO::ImageSpec header(60, 40, 3, OIIO::TypeDesc::HALF);
    header.tile_width = header.tile_height = 16;
    header.tile_depth = 1;
    header.attribute("textureformat", "Plain Texture");
    const std::string input = (dir / "in.exr").string();
    auto out = OIIO::ImageOutput::create(input);
    ASSERT_TRUE(out && out->open(input, header)) << OIIO::geterror();
    // Level 0 warm, the source's smaller levels cool: levels made from the
    // stretched picture are warm throughout.
    for (OIIO::ImageSpec level = header;;) {
        const bool first = level.width == header.width;
        const std::vector<float> pixels = uniformPixels(level, first ? kWarm : kCool);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
        if (level.width == 1 && level.height == 1) break;
        level.width = level.full_width = std::max(1, level.width / 2);
        level.height = level.full_height = std::max(1, level.height / 2);
        ASSERT_TRUE(out->open(input, level, OIIO::ImageOutput::AppendMIPLevel)) << out->geterror();
    }
    ASSERT_TRUE(out->close());
    // The writer finishes a tiled file when it goes, not when it closes.
    out.reset();

    const RunResult result = runTool({"render", input, "-o", (dir / "out.exr").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<PartRead> parts = readParts(dir / "out.exr");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(std::vector<int>({parts[0].header.width, parts[0].header.height,
                                parts[0].header.tile_width, parts[0].header.tile_height}),
              std::vector<int>({72, 40, 16, 16}));
    EXPECT_EQ(parts[0].levels, 7);
    expectColour(parts[0].centre, kWarm, 2e-3f);
    // The outermost columns lose up to a percent at the picture's edge.
    expectColour(parts[0].smallest, kWarm, 1e-2f);

    // A format without levels gets the full-size picture, and a word saying so.
    const RunResult flat = runTool({"render", input, "-o", (dir / "out.png").string()});
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_TRUE(mentions(flat.err, "MIP levels")) << flat.err;
}

// The compression comes back as it went in, DWA with its level.
TEST(RenderPictureParts, ExrCompressionIsKept) {
    struct Case {
        const char* given;
        std::string compression;
        float dwaLevel;
    };
    const Case cases[] = {
        {"dwaa:100", "dwaa", 100.0f}, {"dwab:20", "dwab", 20.0f}, {"piz", "piz", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        TempDir dir;
        const std::string input = (dir / "in.exr").string();
        OIIO::ImageSpec header(60, 40, 3, OIIO::TypeDesc::HALF);
        header.attribute("compression", c.given);
        auto out = OIIO::ImageOutput::create(input);
        ASSERT_TRUE(out && out->open(input, header)) << OIIO::geterror();
        const std::vector<float> pixels = uniformPixels(header, kWarm);
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(out->close());
        out.reset();
        const RunResult result = runTool({"render", input, "-o", (dir / "out.exr").string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<PartRead> parts = readParts(dir / "out.exr");
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].header.get_string_attribute("compression"), c.compression);
        EXPECT_EQ(parts[0].header.get_float_attribute("openexr:dwaCompressionLevel", 0),
                  c.dwaLevel);
    }
}

// Deep data is not a damaged picture: it is refused as deep, and never
// written as an empty frame, also when damage is allowed.
TEST(RenderPictureParts, DeepExrIsRefusedAsDeep) {
    TempDir dir;
    const std::string input = (dir / "deep.exr").string();
    OIIO::ImageSpec header(8, 6, 4, OIIO::TypeDesc::HALF);
    header.channelnames = {"R", "G", "B", "A"};
    header.deep = true;
    OIIO::DeepData samples(header);
    for (int pixel = 0; pixel < 8 * 6; ++pixel) {
        samples.set_samples(pixel, 1);
        for (int channel = 0; channel < 4; ++channel) {
            samples.set_deep_value(pixel, channel, 0, 0.5f);
        }
    }
    auto out = OIIO::ImageOutput::create(input);
    ASSERT_TRUE(out && out->open(input, header)) << OIIO::geterror();
    ASSERT_TRUE(out->write_deep_image(samples)) << out->geterror();
    ASSERT_TRUE(out->close());
    out.reset();
    for (const bool allowDamaged : {false, true}) {
        SCOPED_TRACE(allowDamaged ? "--allow-damaged" : "plain");
        std::vector<std::string> args = {"render", input, "-o", (dir / "out.exr").string()};
        if (allowDamaged) args.push_back("--allow-damaged");
        const RunResult result = runTool(args);
        EXPECT_NE(result.status, 0);
        EXPECT_TRUE(mentions(result.err, "deep (per-sample) OpenEXR is not supported"))
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
    }
}
