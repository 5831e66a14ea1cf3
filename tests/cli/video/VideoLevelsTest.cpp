// `render` keeps what a video holds: every code value, those outside the
// nominal range (super-whites, sub-blacks, chroma beyond the RGB cube) too,
// the protected centre's Y, U and V exactly in a lossless chain, clean ramps
// in the stretched sides, the aids drawn as they look; and interlaced video
// stretched field by field, written with its field order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// A lossless format, how the fixtures are coded in it, and its shape. Its
// three planes are Y, U and V, or for planar RGB green, blue and red.
struct Chain {
    std::string pixelFormat;  // as ffmpeg names it
    std::vector<std::string> codec;
    std::string extension;
    int bits;
    int chromaShiftW;  // log2 of the chroma's subsampling along each side
    int chromaShiftH;
    bool rgb = false;
};

const Chain kChains[] = {
    {"yuv420p", {"-c:v", "libx264", "-qp", "0", "-preset", "ultrafast"}, ".mp4", 8, 1, 1},
    {"yuv422p", {"-c:v", "libx264", "-qp", "0", "-preset", "ultrafast"}, ".mp4", 8, 1, 0},
    {"yuv420p10le", {"-c:v", "ffv1"}, ".mkv", 10, 1, 1},
    {"yuv422p10le", {"-c:v", "ffv1"}, ".mkv", 10, 1, 0},
    // Deep video is rendered in the host's 16-bit worlds, whose scale runs to
    // 32768: a 10-bit code v is held as v * 32 and a 12-bit one as v * 8, and
    // comes back as the rounded quotient, v again. Planar RGB takes the RGB
    // path instead, through 16-bit file values.
    {"yuv444p12le", {"-c:v", "ffv1"}, ".mkv", 12, 0, 0},
    {"yuv422p12le", {"-c:v", "ffv1"}, ".mkv", 12, 1, 0},
    {"gbrp10le", {"-c:v", "ffv1"}, ".mkv", 10, 0, 0, true},
    {"gbrp12le", {"-c:v", "ffv1"}, ".mkv", 12, 0, 0, true},
};

// One decoded frame's planes, Y, U and V, as values.
struct Planes {
    int width = 0;
    int height = 0;
    int chromaWidth = 0;
    int chromaHeight = 0;
    std::vector<int> plane[3];

    int at(int p, int x, int y) const {
        return plane[p].at(static_cast<std::size_t>(y) * (p == 0 ? width : chromaWidth) + x);
    }
};

// Every frame of `video` in the chain's format, `width` x `height`.
std::vector<Planes> readFrames(const fs::path& video, const Chain& chain, int width, int height) {
    const std::string bytes = decodeFrames(video, chain.pixelFormat);
    const std::size_t sample = chain.bits > 8 ? 2 : 1;
    Planes shape;
    shape.width = width;
    shape.height = height;
    shape.chromaWidth = width >> chain.chromaShiftW;
    shape.chromaHeight = height >> chain.chromaShiftH;
    const std::size_t lumaSamples = static_cast<std::size_t>(width) * height;
    const std::size_t chromaSamples =
        static_cast<std::size_t>(shape.chromaWidth) * shape.chromaHeight;
    const std::size_t frameBytes = (lumaSamples + 2 * chromaSamples) * sample;
    EXPECT_EQ(bytes.size() % frameBytes, 0u) << video;
    std::vector<Planes> frames;
    for (std::size_t offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        Planes frame = shape;
        std::size_t at = offset;
        for (int p = 0; p < 3; ++p) {
            const std::size_t count = p == 0 ? lumaSamples : chromaSamples;
            for (std::size_t i = 0; i < count; ++i, at += sample) {
                const auto low = static_cast<unsigned char>(bytes[at]);
                const auto high = sample == 2 ? static_cast<unsigned char>(bytes[at + 1]) : 0;
                frame.plane[p].push_back(low | high << 8);
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Two frames of `size` at the chain's format whose planes are the geq
// expressions given (in plane order), coded losslessly.
void makeClip(const fs::path& path, const Chain& chain, const std::string& size,
              const std::string& y, const std::string& u, const std::string& v,
              const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "-f",
        "lavfi",
        "-i",
        "color=c=black:s=" + size + ":r=10:d=0.2",
        "-vf",
        "format=" + chain.pixelFormat +
            (chain.rgb ? ",geq=g='" + y + "':b='" + u + "':r='" + v + "'"
                       : ",geq=lum='" + y + "':cb='" + u + "':cr='" + v + "'")};
    args.insert(args.end(), chain.codec.begin(), chain.codec.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path.string());
    runFfmpeg(args);
}

// Renders with a lossless encoder of the source's codec family.
RunResult renderLossless(const fs::path& source, const fs::path& target,
                         std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"render", source.string(), "-o", target.string()};
    if (target.extension() == ".mp4") args.insert(args.end(), {"--crf", "0"});
    args.insert(args.end(), options.begin(), options.end());
    return runTool(args);
}

}  // namespace

// Values that change from one sample to the next, over every code value of
// the depth (0 to 255, 0 to 1023, 0 to 4095), in all three planes. The 192 x
// 144 frame at 16:9 is 256 wide, and its protected 80 % (columns 19.2 to
// 172.8) moves by 32 columns, 16 chroma samples; at 21:9 (341.3) it is 340
// wide where chroma is halved, the nearest width that changes 192 by a
// multiple of 4, and moves by 74 columns, 37 chroma samples; at full chroma
// it is 342, the nearest even change, and moves by 75: inside the centre
// every Y, U and V comes back.
TEST(VideoLevels, TheProtectedCentreKeepsEveryCodeValue) {
    const struct {
        const char* format;
        int halvedChromaWidth;
        int fullChromaWidth;
    } framings[] = {{"16:9", 256, 256}, {"21:9", 340, 342}};
    for (const Chain& chain : kChains) {
        for (const auto& framing : framings) {
            SCOPED_TRACE(std::string(chain.pixelFormat) + " at " + framing.format);
            TempDir dir;
            const fs::path source = dir / ("detail" + chain.extension);
            const std::string top = std::to_string((1 << chain.bits) - 1);
            const std::string count = std::to_string(1 << chain.bits);
            // Y's steps along a row are wider at 12 bits, to reach 4095.
            const std::string stride = chain.bits > 10 ? "29" : "7";
            makeClip(source, chain, "192x144", "mod(X*" + stride + "+Y*5," + count + ")",
                     "mod(X*13+Y*3," + count + ")", "mod(X*5+Y*11+" + top + "," + count + ")");
            const fs::path target = dir / ("out" + chain.extension);
            const RunResult result = renderLossless(
                source, target, {"--protected-area", "80", "--format", framing.format});
            ASSERT_EQ(result.status, 0) << result.err;

            const std::vector<Planes> in = readFrames(source, chain, 192, 144);
            const int width =
                chain.chromaShiftW > 0 ? framing.halvedChromaWidth : framing.fullChromaWidth;
            const std::vector<Planes> out = readFrames(target, chain, width, 144);
            ASSERT_EQ(in.size(), 2u);
            ASSERT_EQ(out.size(), in.size());
            // The fixture holds the depth's extremes, outside the nominal range.
            int lowest = 1 << 16, highest = -1;
            for (int value : in[0].plane[0]) {
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
            ASSERT_EQ(lowest, 0);
            ASSERT_EQ(highest, (1 << chain.bits) - 1);

            const int shift = (width - 192) / 2;
            for (std::size_t f = 0; f < in.size(); ++f) {
                for (int p = 0; p < 3; ++p) {
                    const int shiftW = p == 0 ? 0 : chain.chromaShiftW;
                    const int rows = p == 0 ? 144 : in[f].chromaHeight;
                    int differing = 0;
                    for (int y = 0; y < rows; ++y) {
                        for (int x = 24 >> shiftW; x < 168 >> shiftW; ++x) {
                            differing +=
                                in[f].at(p, x, y) != out[f].at(p, x + (shift >> shiftW), y);
                        }
                    }
                    EXPECT_EQ(differing, 0) << "plane "
                                            << "YUV"[p] << " of frame " << f;
                }
            }
        }
    }
}

// Ramps across the frame from the depth's lowest code to its highest: Y and
// U rising, V falling. Stretched to 16:9 (341.3; in 4:2:0 and 4:2:2 the
// nearest width differing from 256 by a multiple of 4 is 340) with the
// vertical stretch on, each output row still runs from the same lowest to
// the same highest value without a step back: nothing clipped at the
// nominal range, no ringing in the stretched sides, no bleeding in at the
// frame's edges.
TEST(VideoLevels, RampsOverEveryCodeValueStayCleanRamps) {
    for (const Chain& chain : {kChains[0], kChains[3]}) {
        SCOPED_TRACE(chain.pixelFormat);
        TempDir dir;
        const fs::path source = dir / ("ramp" + chain.extension);
        const int top = (1 << chain.bits) - 1;
        // X runs to W - 1 in every plane; W is the plane's width.
        const std::string up = "trunc(X*" + std::to_string(top) + "/(W-1)+0.5)";
        const std::string down = std::to_string(top) + "-" + up;
        makeClip(source, chain, "256x192", up, up, down);
        const fs::path target = dir / ("out" + chain.extension);
        const RunResult result = renderLossless(source, target, {"--vertical-amount", "100"});
        ASSERT_EQ(result.status, 0) << result.err;

        const std::vector<Planes> out = readFrames(target, chain, 340, 192);
        ASSERT_EQ(out.size(), 2u);
        for (int p = 0; p < 3; ++p) {
            const int width = p == 0 ? 340 : out[0].chromaWidth;
            const int rows = p == 0 ? 192 : out[0].chromaHeight;
            const int sign = p == 2 ? -1 : 1;
            for (int y = 0; y < rows; ++y) {
                SCOPED_TRACE(std::string("plane ") + "YUV"[p] + ", row " + std::to_string(y));
                ASSERT_EQ(out[0].at(p, 0, y), p == 2 ? top : 0);
                ASSERT_EQ(out[0].at(p, width - 1, y), p == 2 ? 0 : top);
                for (int x = 1; x < width; ++x) {
                    ASSERT_GE(sign * (out[0].at(p, x, y) - out[0].at(p, x - 1, y)), 0)
                        << "at " << x;
                }
            }
        }
    }
}

// With the whole width protected nothing can be stretched: a wider target
// gets sides where no picture lies, which the effect leaves transparent.
// Written into a format without alpha they are black (Y at the bottom of the
// limited range, U and V at their middle), as the picture path writes them,
// not code value 0 (green).
TEST(VideoLevels, SidesWithoutPictureAreBlack) {
    for (const Chain& chain : {kChains[0], kChains[2]}) {
        SCOPED_TRACE(chain.pixelFormat);
        TempDir dir;
        const fs::path source = dir / ("grey" + chain.extension);
        const std::string middle = std::to_string(1 << (chain.bits - 1));
        makeClip(source, chain, "192x144", middle, middle, middle);
        const fs::path target = dir / ("out" + chain.extension);
        const RunResult result = renderLossless(source, target, {"--protected-area", "100"});
        ASSERT_EQ(result.status, 0) << result.err;

        const std::vector<Planes> out = readFrames(target, chain, 256, 144);
        ASSERT_EQ(out.size(), 2u);
        const int black[3] = {16 << (chain.bits - 8), 1 << (chain.bits - 1), 1 << (chain.bits - 1)};
        for (int p = 0; p < 3; ++p) {
            const int width = p == 0 ? 256 : out[0].chromaWidth;
            const int rows = p == 0 ? 144 : out[0].chromaHeight;
            // The picture spans columns 32 to 223; two columns at each edge of
            // the sides stay clear of its faded border.
            for (int y = 0; y < rows; ++y) {
                for (int x : {0, width / 8 - 2, width - width / 8 + 1, width - 1}) {
                    EXPECT_EQ(out[0].at(p, x, y), black[p]) << "plane "
                                                            << "YUV"[p] << " at " << x << ", " << y;
                }
            }
        }
    }
}

// The aids are drawn in RGB and look so: on a neutral grey clip the overlay
// tints the protected centre green and the stretched sides red, and the
// colour map's lightness makes the sides brighter and leaves them grey.
TEST(VideoLevels, TheAidsStillLookAsTheyShould) {
    TempDir dir;
    const fs::path source = dir / "grey.mp4";
    makeClip(source, kChains[0], "192x144", "126", "128", "128");
    struct Case {
        std::vector<std::string> options;
        bool overlay;
    };
    const Case cases[] = {{{"--overlay"}, true}, {{"--colormap", "--lightness", "50"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const fs::path target = dir / "aids.mp4";
        std::vector<std::string> options = c.options;
        options.push_back("--overwrite");
        const RunResult result = renderLossless(source, target, options);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string rgb = decodeFrames(target, "rgb24");
        ASSERT_EQ(rgb.size(), 2u * 256 * 144 * 3);
        // On row 50 and columns 8 (left side) and 120 (centre), off the
        // overlay grid's lines.
        const auto pixel = [&](int x, int channel) -> int {
            return static_cast<unsigned char>(rgb[(50u * 256 + x) * 3 + channel]);
        };
        const int centre = 120;
        const int side = 8;
        if (c.overlay) {
            EXPECT_GT(pixel(centre, 1), pixel(centre, 0) + 20);
            EXPECT_GT(pixel(centre, 1), pixel(centre, 2) + 20);
            EXPECT_GT(pixel(side, 0), pixel(side, 1) + 20);
            EXPECT_GT(pixel(side, 0), pixel(side, 2) + 20);
        } else {
            EXPECT_GT(pixel(side, 1), pixel(centre, 1) + 20);
            EXPECT_NEAR(pixel(side, 0), pixel(side, 1), 3);
            EXPECT_NEAR(pixel(side, 2), pixel(side, 1), 3);
        }
    }
}

// Fields that differ as much as they can: in every frame one field is
// white, the other black (8 and 10 bits, top and bottom field first). With
// the vertical stretch at its fullest every line of the output keeps its
// field's value across the whole width, and the file is flagged interlaced
// in the same field order.
TEST(VideoLevels, InterlacedVideoKeepsItsFieldsApartAndTheirOrder) {
    struct Case {
        const Chain& chain;
        std::vector<std::string> flags;
        std::string order;
    };
    const Case cases[] = {
        {kChains[0], {"-flags", "+ildct+ilme", "-x264-params", "tff=1"}, "tt"},
        {kChains[0], {"-flags", "+ildct+ilme", "-x264-params", "bff=1"}, "bb"},
        {kChains[3], {"-field_order", "bb"}, "bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain.pixelFormat + " " + c.order);
        TempDir dir;
        const fs::path source = dir / ("fields" + c.chain.extension);
        const int shift = c.chain.bits - 8;
        const int white = 235 << shift;
        const int black = 16 << shift;
        const std::string lines =
            "if(mod(Y\\,2)\\," + std::to_string(black) + "\\," + std::to_string(white) + ")";
        const std::string neutral = std::to_string(128 << shift);
        makeClip(source, c.chain, "192x144", lines, neutral, neutral, c.flags);
        ASSERT_EQ(probeMedia(source).streams.at(0).fieldOrder, c.order);
        const fs::path target = dir / ("out" + c.chain.extension);
        const RunResult result = renderLossless(source, target, {"--vertical-amount", "100"});
        ASSERT_EQ(result.status, 0) << result.err;

        const MediaInfo info = probeMedia(target);
        ASSERT_EQ(info.streams.at(0).width, 256);
        EXPECT_EQ(info.streams.at(0).fieldOrder, c.order);
        const std::vector<Planes> out = readFrames(target, c.chain, 256, 144);
        ASSERT_EQ(out.size(), 2u);
        for (const Planes& frame : out) {
            for (int y = 0; y < 144; ++y) {
                int differing = 0;
                for (int x = 0; x < 256; ++x) {
                    differing += frame.at(0, x, y) != (y % 2 == 0 ? white : black);
                }
                ASSERT_EQ(differing, 0) << "row " << y;
            }
        }
    }
}
