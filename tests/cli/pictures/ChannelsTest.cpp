// `render` on pictures with channels beyond colour and alpha, and the depth
// of a float picture written to a format of whole numbers.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Harness.h"
#include "PictureHeader.h"

using namespace pellux::clitest;

namespace {

namespace OIIO = OIIO_NAMESPACE;

// A picture as the file stores it: its channel names and types, and its
// values as float, interleaved.
struct Channels {
    int width = 0;
    int height = 0;
    std::vector<std::string> names;
    std::vector<std::string> types;  // one type for all, or one per channel
    int alpha = -1;
    std::vector<float> values;

    float at(int x, int y, int c) const {
        return values[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)) *
                          names.size() +
                      static_cast<std::size_t>(c)];
    }
};

void writeChannels(const std::filesystem::path& path, const Channels& picture) {
    OIIO::ImageSpec header(picture.width, picture.height, static_cast<int>(picture.names.size()),
                           OIIO::TypeDesc(picture.types.front()));
    header.channelnames = picture.names;
    header.alpha_channel = picture.alpha;
    if (picture.types.size() > 1) {
        for (const std::string& type : picture.types) header.channelformats.emplace_back(type);
    }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), header)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, picture.values.data()));
    ASSERT_TRUE(out->close());
}

Channels readChannels(const std::filesystem::path& path) {
    Channels picture;
    // As stored: OpenImageIO's TIFF reader would otherwise multiply every
    // channel but alpha by alpha.
    OIIO::ImageSpec hints;
    hints.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.string(), &hints);
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return picture;
    }
    const OIIO::ImageSpec& header = headerOf(*in);
    picture.width = header.width;
    picture.height = header.height;
    picture.names = header.channelnames;
    for (int c = 0; c < header.nchannels; ++c) {
        picture.types.emplace_back(header.channelformat(c).c_str());
    }
    picture.alpha = header.alpha_channel;
    picture.values.resize(static_cast<std::size_t>(header.width) *
                          static_cast<std::size_t>(header.height) *
                          static_cast<std::size_t>(header.nchannels));
    EXPECT_TRUE(
        in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, picture.values.data()))
        << in->geterror();
    return picture;
}

// Values a half holds exactly, from -2 to 2 in steps of 1/256, different
// from pixel to pixel and channel to channel; alpha from 1/256 to 1, but 0
// in every seventh column, where premultiplied colour is 0 too.
Channels noise(int width, int height, const std::vector<std::string>& names, int alpha,
               const std::vector<std::string>& types) {
    Channels picture{width, height, names, types, alpha, {}};
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const float coverage =
                x % 7 == 0 ? 0.0f : static_cast<float>((state >> 20) % 256 + 1) / 256.0f;
            for (std::size_t c = 0; c < names.size(); ++c) {
                state = state * 1664525u + 1013904223u;
                float value = (static_cast<float>((state >> 16) % 1025) - 512.0f) / 256.0f;
                if (alpha >= 0 && static_cast<int>(c) == alpha) value = coverage;
                picture.values.push_back(value);
            }
        }
    }
    if (alpha >= 0) {
        // Premultiplied colour: no light where there is no coverage.
        for (std::size_t p = 0; p < picture.values.size() / names.size(); ++p) {
            const std::size_t base = p * names.size();
            if (picture.values[base + static_cast<std::size_t>(alpha)] != 0.0f) continue;
            for (const std::size_t c : {std::size_t(0), std::size_t(1), std::size_t(2)}) {
                picture.values[base + c] = 0.0f;
            }
        }
    }
    return picture;
}

// The protected centre: 600 x 400 goes to 712 x 400, the centre moved by 56
// whole columns; the 40 middle columns of every row keep every value.
constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kShift = (712 - kWidth) / 2;

}  // namespace

// Every channel comes out under its own name in its own place, stretched by
// the same mapping: the protected centre of each equals the input's, data
// where alpha is 0 included, and only a channel named alpha is alpha.
TEST(RenderChannels, EveryChannelIsKeptInItsPlaceWithTheCentreUnchanged) {
    struct Case {
        const char* name;
        std::vector<std::string> channels;
        int alpha;
        std::vector<std::string> types;
        const char* output;
        std::vector<std::string> written;  // the names read back; empty: as the input's
        std::vector<int> from;             // the input channel of each written one
        bool straight = false;             // colour written divided by alpha
    };
    const Case cases[] = {
        {"depth", {"R", "G", "B", "Z"}, -1, {"half"}, "out.exr", {}, {0, 1, 2, 3}},
        {"motion", {"u", "v"}, -1, {"float"}, "out.exr", {}, {0, 1}},
        {"normals",
         {"R", "G", "B", "A", "N.x", "N.y", "N.z"},
         3,
         {"half"},
         "out.exr",
         {},
         {0, 1, 2, 3, 4, 5, 6}},
        // A depth kept as float beside half colour keeps its type.
        {"mixed",
         {"R", "G", "B", "Z"},
         -1,
         {"half", "half", "half", "float"},
         "out.exr",
         {},
         {0, 1, 2, 3}},
        // Grey comes out as red, green and blue in its place.
        {"grey", {"Y", "Z"}, -1, {"half"}, "out.exr", {"R", "G", "B", "Z"}, {0, 0, 0, 1}},
        // TIFF keeps the channels and alpha, not the names: its reader
        // numbers the extra ones.
        {"tiff",
         {"R", "G", "B", "A", "N.x", "N.y", "N.z"},
         3,
         {"half"},
         "out.tif",
         {"R", "G", "B", "A", "channel4", "channel5", "channel6"},
         {0, 1, 2, 3, 4, 5, 6},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Channels input = noise(kWidth, kHeight, c.channels, c.alpha, c.types);
        writeChannels(dir / "in.exr", input);
        const RunResult result =
            runTool({"render", (dir / "in.exr").string(), "-o", (dir / c.output).string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(mentions(result.err, "neither colour nor alpha")) << result.err;
        const Channels output = readChannels(dir / c.output);
        ASSERT_EQ(output.width, 712);
        ASSERT_EQ(output.height, kHeight);
        EXPECT_EQ(output.names, c.written.empty() ? c.channels : c.written);
        EXPECT_EQ(output.alpha, c.alpha);
        if (c.types.size() > 1) {
            EXPECT_EQ(output.types, c.types);
        }
        ASSERT_EQ(output.names.size(), c.from.size());
        int changed = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = kWidth / 2 - 20; x < kWidth / 2 + 20; ++x) {
                for (std::size_t k = 0; k < c.from.size(); ++k) {
                    float expected = input.at(x, y, c.from[k]);
                    if (c.straight && k < 3) {
                        // TIFF keeps colour straight; where alpha is 0 it holds none.
                        const float alpha = input.at(x, y, c.alpha);
                        if (alpha == 0.0f) continue;
                        expected /= alpha;
                    }
                    if (output.at(x + kShift, y, static_cast<int>(k)) != expected) ++changed;
                }
            }
        }
        EXPECT_EQ(changed, 0);
    }
}

// The depth channel, a G of 0.498: in the centre it stays 0.498, and a depth
// or data channel never darkens the colour of a format that keeps colour
// only. What is left out, and why, is named.
TEST(RenderChannels, ChannelsAFileCannotKeepAreNamedAndLeaveTheColourAlone) {
    struct Case {
        const char* output;
        std::vector<std::string> options;
        const char* why;
        float tolerance;  // of the colour; 0: not checked (the overlay's lines)
    };
    const Case cases[] = {
        {"out.jpg", {}, "its format keeps colour and alpha only", 4 / 255.0f},
        {"out.png", {}, "its format keeps colour and alpha only", 1 / 65535.0f},
        // The overlay is drawn on colour: data would take its tint.
        {"out.exr", {"--overlay"}, "drawn on colour only", 0.0f},
    };
    TempDir dir;
    Channels input{48, 27, {"R", "G", "B", "Z"}, {"half"}, -1, {}};
    for (int i = 0; i < 48 * 27; ++i)
        input.values.insert(input.values.end(), {0.25f, 0.498f, 0.75f, 0.3f});
    writeChannels(dir / "in.exr", input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"render", (dir / "in.exr").string(), "-o",
                                         (dir / c.output).string(), "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(mentions(result.err, "neither colour nor alpha (Z)")) << result.err;
        EXPECT_TRUE(mentions(result.err, c.why)) << result.err;
        const Channels output = readChannels(dir / c.output);
        EXPECT_EQ(output.names, (std::vector<std::string>{"R", "G", "B"}));
        if (c.tolerance == 0.0f) continue;
        // Colour as it was, not shown over black by the depth; 0.498 as a
        // half holds it is 1020 / 2048.
        const int x = output.width / 2;
        const int y = output.height / 2;
        EXPECT_NEAR(output.at(x, y, 0), 0.25f, c.tolerance);
        EXPECT_NEAR(output.at(x, y, 1), 1020 / 2048.0f, c.tolerance);
        EXPECT_NEAR(output.at(x, y, 2), 0.75f, c.tolerance);
    }
}

// Identifiers take the nearest sample: every identifier written is one of
// its row's in the input (a blend of two would name a third object), and
// the centre keeps them all. An integer channel stays integer. A measure
// whose name merely ends in the letters "id" is blended, as data is: the
// stretched sides hold values between its neighbours'.
TEST(RenderChannels, IdentifiersTakeTheNearestSample) {
    struct Case {
        const char* name;
        std::vector<std::string> types;
        bool identifier;
    };
    const Case cases[] = {
        {"objectId", {"half", "half", "half", "float"}, true},
        {"id", {"half", "half", "half", "uint"}, true},
        // Whole numbers beside float colour, whatever the name.
        {"crowd", {"float", "float", "float", "uint"}, true},
        {"fluid", {"half", "half", "half", "float"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Channels written{kWidth, kHeight, {"R", "G", "B", c.name}, c.types, -1, {}};
        // A whole-number channel holds the integer that a float value from 0
        // to 1 stands for, scaled to its range.
        const double scale = c.types.back() == "uint" ? 4294967295.0 : 1.0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Neighbours far apart: 1000 for even columns, 2000 for odd.
                const double id = 1000 * (1 + x % 2) + y;
                written.values.insert(written.values.end(),
                                      {0.5f, 0.5f, 0.5f, static_cast<float>(id / scale)});
            }
        }
        writeChannels(dir / "in.exr", written);
        const Channels input = readChannels(dir / "in.exr");
        const RunResult result = runTool({"render", (dir / "in.exr").string(), "-o",
                                          (dir / "out.exr").string(), "--vertical", "none"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Channels output = readChannels(dir / "out.exr");
        ASSERT_EQ(output.names.size(), 4u);
        EXPECT_EQ(output.types, c.types);
        int blended = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < output.width; ++x) {
                const float id = output.at(x, y, 3);
                if (id != input.at(0, y, 3) && id != input.at(1, y, 3)) ++blended;
            }
            for (int x = kWidth / 2 - 20; x < kWidth / 2 + 20; ++x) {
                ASSERT_EQ(output.at(x + kShift, y, 3), input.at(x, y, 3)) << x << ", " << y;
            }
        }
        if (c.identifier) {
            EXPECT_EQ(blended, 0);
        } else {
            EXPECT_GT(blended, 0);
        }
    }
}

// A float picture bound for a format of whole numbers gets the format's
// deepest: a linear ramp from 0 to 0.05 over 600 columns spans 0.05 * 65535
// = 3277 codes at 16 bits, some 5 a column, so nearly every one of the 712
// columns written has a level of its own; at 8 bits the ramp had
// 0.05 * 255 = 12.75 steps, 14 levels. --depth chooses where given.
TEST(RenderChannels, FloatPicturesGetTheDeepestWholeNumbersAFormatHolds) {
    struct Case {
        const char* output;
        std::vector<std::string> options;
        const char* type;
    };
    const Case cases[] = {
        {"out.png", {}, "uint16"},
        {"out.dpx", {}, "uint16"},
        {"out.tif", {}, "float"},
        {"out.png", {"--depth", "8"}, "uint8"},
        {"out.dpx", {"--depth", "32"}, "float"},
        // Nothing deeper than 8 bits in these.
        {"out.tga", {}, "uint8"},
        {"out.jpg", {}, "uint8"},
    };
    TempDir dir;
    Channels ramp{kWidth, kHeight, {"R", "G", "B"}, {"float"}, -1, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float value = 0.05f * static_cast<float>(x) / (kWidth - 1);
            ramp.values.insert(ramp.values.end(), {value, value, value});
        }
    }
    writeChannels(dir / "ramp.exr", ramp);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.options.empty() ? "" : " " + c.options[1]));
        std::vector<std::string> args = {"render",      (dir / "ramp.exr").string(),
                                         "-o",          (dir / c.output).string(),
                                         "--overwrite", "--vertical",
                                         "none"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // The ramp lies within 0..1: nothing is clipped.
        EXPECT_FALSE(mentions(result.err, "clipped")) << result.err;
        const Channels output = readChannels(dir / c.output);
        ASSERT_FALSE(output.types.empty());
        EXPECT_EQ(output.types.front(), c.type);
        std::set<float> levels;
        for (int x = 0; x < output.width; ++x) levels.insert(output.at(x, 20, 1));
        if (std::string(c.type) == "uint8") {
            EXPECT_LE(levels.size(), 14u + 1);
        } else {
            EXPECT_GT(levels.size(), 700u);
        }
    }
}
