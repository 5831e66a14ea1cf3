// `render` and `plan` on numbered picture sequences: into a video, out of a
// video into any picture format, sequence to sequence with the frames'
// numbers, gaps, --frames, timecodes, and the spans a cluster renders apart.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Harness.h"
#include "PictureHeader.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// 24 x 16 frames: at the default 16:9 they become 28 x 16, the width nearest
// 16 * 16 / 9 = 28.4 whose difference from 24 is even.
constexpr int kWidth = 24;
constexpr int kHeight = 16;
constexpr int kStretchedWidth = 28;

// Frame `number` of the fixtures is flat grey at this 8-bit level: each
// frame tells which it is, wherever it lands.
int greyOf(std::int64_t number) { return static_cast<int>(40 + (number % 5) * 40); }

// Writes the frames `numbers` of `folder`/`name`.NNNN.`extension`, flat grey
// each, in `format` ("uint8", "half").
void writeFrames(const fs::path& folder, const std::vector<std::int64_t>& numbers,
                 const std::string& extension = "png", const std::string& format = "uint8") {
    for (const std::int64_t number : numbers) {
        std::string digits = std::to_string(number);
        digits.insert(0, 4 - std::min<std::size_t>(4, digits.size()), '0');
        const float grey = static_cast<float>(greyOf(number)) / 255.0f;
        writeUniformImage(folder / ("shot." + digits + "." + extension), kWidth, kHeight,
                          {grey, grey, grey}, format);
    }
}

// The 8-bit grey level at the centre of a picture file.
int centreGrey(const fs::path& picture) {
    const Image image = readImage(picture);
    const std::size_t at = (static_cast<std::size_t>(image.height / 2) * image.width +
                            static_cast<std::size_t>(image.width / 2)) *
                           static_cast<std::size_t>(image.channels);
    return static_cast<int>(std::lround(image.pixels[at] * 255.0f));
}

// The header of a picture file, as OpenImageIO reads it.
OIIO::ImageSpec headerOf(const fs::path& path) {
    auto in = OIIO::ImageInput::open(path.string());
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    return in ? pellux::clitest::headerOf(*in) : OIIO::ImageSpec();
}

// The SMPTE timecode a picture file holds (hours at the top byte, in
// binary-coded decimal), or nothing.
std::optional<std::uint32_t> timecodeOf(const fs::path& path) {
    const OIIO::ImageSpec header = headerOf(path);
    const OIIO::ParamValue* tag = header.find_attribute("smpte:TimeCode", OIIO::TypeTimeCode);
    if (tag == nullptr) return std::nullopt;
    return static_cast<const std::uint32_t*>(tag->data())[0];
}

// A float RGBA OpenEXR whose pixels, all `value` and opaque, cover `data`
// (x, y, width, height) of a `display` window at the origin, with
// `timecode` where given.
void writeExrFrame(const fs::path& path, std::array<int, 2> display, std::array<int, 4> data,
                   float value, std::optional<std::uint32_t> timecode = std::nullopt) {
    OIIO::ImageSpec header(data[2], data[3], 4, OIIO::TypeDesc::FLOAT);
    header.x = data[0];
    header.y = data[1];
    header.full_x = header.full_y = 0;
    header.full_width = display[0];
    header.full_height = display[1];
    if (timecode) {
        const std::uint32_t coded[2] = {*timecode, 0};
        header.attribute("smpte:TimeCode", OIIO::TypeTimeCode, coded);
    }
    std::vector<float> pixels;
    for (int i = 0; i < data[2] * data[3]; ++i)
        pixels.insert(pixels.end(), {value, value, value, 1});
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), header)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

// The 8-bit grey of the pixel at `x`, `y` of frame `frame` of grey frames
// `width` pixels wide, as decodeFrames gives them.
int greyAt(const std::string& grey, int width, std::int64_t frame, int x, int y) {
    const std::size_t frameBytes = static_cast<std::size_t>(width) * kHeight;
    return static_cast<unsigned char>(grey[static_cast<std::size_t>(frame) * frameBytes +
                                           static_cast<std::size_t>(y * width + x)]);
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> namesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const std::string& name : entryNames(folder)) {
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

struct IntoVideoCase {
    const char* pattern;  // the input's name in the fixture's folder
    const char* extension;
    const char* format;
    std::vector<std::string> rate;  // --rate and its value, or nothing
    double expectedRate;
};

void PrintTo(const IntoVideoCase& c, std::ostream* out) { *out << c.pattern; }

class SequenceIntoVideo : public ::testing::TestWithParam<IntoVideoCase> {};

// Frames 1001 to 1005 become five frames of a video in their order, at the
// rate asked for (24 by default), in either way of writing the pattern.
TEST_P(SequenceIntoVideo, TakesEveryFrameInOrderAtTheRate) {
    const IntoVideoCase& c = GetParam();
    TempDir dir;
    writeFrames(dir.path(), {1001, 1002, 1003, 1004, 1005}, c.extension, c.format);
    std::vector<std::string> args{
        "render", (dir / c.pattern).string(), "-o", (dir / "clip.mkv").string(), "--codec", "ffv1"};
    args.insert(args.end(), c.rate.begin(), c.rate.end());
    const RunResult result = runTool(args);
    ASSERT_EQ(result.status, 0) << result.err;

    const MediaInfo info = probeMedia(dir / "clip.mkv");
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].width, kStretchedWidth);
    EXPECT_EQ(info.streams[0].height, kHeight);
    EXPECT_NEAR(info.streams[0].averageFrameRate, c.expectedRate, 0.001);
    const std::string grey = decodeFrames(dir / "clip.mkv", "gray");
    const std::size_t frameBytes = static_cast<std::size_t>(kStretchedWidth) * kHeight;
    ASSERT_EQ(grey.size(), 5 * frameBytes);
    for (std::int64_t frame = 0; frame < 5; ++frame) {
        const auto centre = static_cast<std::size_t>(frame) * frameBytes +
                            (kHeight / 2) * kStretchedWidth + kStretchedWidth / 2;
        // Through Y'CbCr and back: within a few codes.
        EXPECT_NEAR(static_cast<unsigned char>(grey[centre]), greyOf(1001 + frame), 3)
            << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, SequenceIntoVideo,
    ::testing::Values(IntoVideoCase{"shot.%04d.png", "png", "uint8", {}, 24.0},
                      IntoVideoCase{"shot.####.png", "png", "uint8", {"--rate", "25"}, 25.0},
                      IntoVideoCase{
                          "shot.####.exr", "exr", "half", {"--rate", "29.97"}, 30000.0 / 1001.0}));

// --frames takes a sequence's numbers; the video holds those frames alone,
// and reading that stops before the last file loses no frame.
TEST(SequenceIntoVideoFrames, TakesTheFramesNumberedSo) {
    TempDir dir;
    writeFrames(dir.path(), {1001, 1002, 1003, 1004, 1005});
    const RunResult result =
        runTool({"render", (dir / "shot.%04d.png").string(), "--frames", "1002-1003", "-o",
                 (dir / "clip.mkv").string(), "--codec", "ffv1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(mentions(result.err, "warning")) << result.err;
    const std::string grey = decodeFrames(dir / "clip.mkv", "gray");
    const std::size_t frameBytes = static_cast<std::size_t>(kStretchedWidth) * kHeight;
    ASSERT_EQ(grey.size(), 2 * frameBytes);
    const std::size_t centre = (kHeight / 2) * kStretchedWidth + kStretchedWidth / 2;
    EXPECT_NEAR(static_cast<unsigned char>(grey[centre]), greyOf(1002), 3);
    EXPECT_NEAR(static_cast<unsigned char>(grey[frameBytes + centre]), greyOf(1003), 3);
}

struct ToSequenceCase {
    const char* input;
    const char* output;
};

void PrintTo(const ToSequenceCase& c, std::ostream* out) { *out << c.input << " -> " << c.output; }

class SequenceToSequence : public ::testing::TestWithParam<ToSequenceCase> {};

// Each frame is stretched into the output frame of its own number.
TEST_P(SequenceToSequence, KeepsTheFrameNumbers) {
    TempDir dir;
    writeFrames(dir.path(), {998, 999, 1000, 1001});
    const RunResult result = runTool(
        {"render", (dir / GetParam().input).string(), "-o", (dir / GetParam().output).string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(
        namesStartingWith(dir.path(), "out."),
        (std::vector<std::string>{"out.0998.png", "out.0999.png", "out.1000.png", "out.1001.png"}));
    for (const std::int64_t number : {998, 999, 1000, 1001}) {
        const fs::path frame = dir / ("out." + std::to_string(10000 + number).substr(1) + ".png");
        EXPECT_EQ(readImage(frame).width, kStretchedWidth) << frame;
        EXPECT_EQ(centreGrey(frame), greyOf(number)) << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, SequenceToSequence,
                         ::testing::Values(ToSequenceCase{"shot.%04d.png", "out.####.png"},
                                           ToSequenceCase{"shot.####.png", "out.%04d.png"}));

// A video's frames become files numbered as --frames counts them, from 0,
// each its frame stretched; --frames writes its span only.
TEST(VideoIntoSequence, NumbersTheFramesAsTheyAreCounted) {
    TempDir dir;
    writeFrames(dir.path(), {0, 1, 2, 3, 4});
    runFfmpeg({"-framerate", "10", "-i", (dir / "shot.%04d.png").string(), "-c:v", "ffv1",
               "-pix_fmt", "yuv444p", (dir / "clip.mkv").string()});

    RunResult result =
        runTool({"render", (dir / "clip.mkv").string(), "-o", (dir / "all.####.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(namesStartingWith(dir.path(), "all."),
              (std::vector<std::string>{"all.0000.png", "all.0001.png", "all.0002.png",
                                        "all.0003.png", "all.0004.png"}));
    for (int number = 0; number < 5; ++number) {
        const fs::path frame = dir / ("all.000" + std::to_string(number) + ".png");
        EXPECT_EQ(readImage(frame).width, kStretchedWidth);
        EXPECT_NEAR(centreGrey(frame), greyOf(number), 3) << frame;
    }

    result = runTool({"render", (dir / "clip.mkv").string(), "--frames", "1-2", "-o",
                      (dir / "some.%03d.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(namesStartingWith(dir.path(), "some."),
              (std::vector<std::string>{"some.001.png", "some.002.png"}));
    EXPECT_NEAR(centreGrey(dir / "some.001.png"), greyOf(1), 3);
}

// A missing frame fails the job naming it, before any frame is written;
// --frames renders the frames on either side of it.
TEST(SequenceGaps, AreNamedAndFramesSelectAroundThem) {
    TempDir dir;
    writeFrames(dir.path(), {1001, 1002, 1004, 1005, 1008});
    RunResult result = runTool(
        {"render", (dir / "shot.%04d.png").string(), "-o", (dir / "out.%04d.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "1003, 1006-1007")) << result.err;
    EXPECT_TRUE(namesStartingWith(dir.path(), "out.").empty());

    result = runTool({"render", (dir / "shot.%04d.png").string(), "--frames", "1004-1006", "-o",
                      (dir / "out.%04d.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(namesStartingWith(dir.path(), "out."),
              (std::vector<std::string>{"out.1004.png", "out.1005.png"}));
    EXPECT_EQ(centreGrey(dir / "out.1005.png"), greyOf(1005));
}

// A sequence is not written over frames that are there without --overwrite.
TEST(SequenceOutput, RefusesFramesThatAreThere) {
    TempDir dir;
    writeFrames(dir.path(), {1, 2});
    writeFile(dir / "out.0002.png", "kept");
    const RunResult result = runTool(
        {"render", (dir / "shot.%04d.png").string(), "-o", (dir / "out.%04d.png").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "--overwrite")) << result.err;
    EXPECT_EQ(readFile(dir / "out.0002.png"), "kept");
    EXPECT_FALSE(fs::exists(dir / "out.0001.png"));
}

// Several inputs go into a folder, which is never one named like a video.
TEST(SequenceOutput, BatchRefusesAFolderNamedLikeAVideo) {
    TempDir dir;
    writeFrames(dir.path(), {1, 2});
    const RunResult result =
        runTool({"render", (dir / "shot.0001.png").string(), (dir / "shot.0002.png").string(), "-o",
                 (dir / "seq.mov").string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(mentions(result.err, "seq.mov")) << result.err;
    EXPECT_FALSE(fs::exists(dir / "seq.mov"));
}

// plan cuts a sequence into spans named by frame numbers; the spans rendered
// apart, as a cluster's tasks render them, make the frames of one render.
TEST(SequencePieces, SpansRenderedApartMakeTheWholeSequence) {
    TempDir dir;
    writeFrames(dir.path(), {1001, 1002, 1003, 1004, 1005});
    const std::string input = (dir / "shot.####.png").string();
    const RunResult plan = runTool({"plan", "--pieces", "2", "--", input});
    ASSERT_EQ(plan.status, 0) << plan.err;
    // Five frames in two: the boundary at 5 * 1 / 2 = 2 frames in.
    ASSERT_EQ(plan.out, "1001-1002\n1003-1005\n");
    for (const char* span : {"1001-1002", "1003-1005"}) {
        const RunResult piece =
            runTool({"render", "--frames", span, "-o", (dir / "piece.%04d.png").string(), input});
        ASSERT_EQ(piece.status, 0) << piece.err;
    }
    const RunResult whole = runTool({"render", input, "-o", (dir / "whole.%04d.png").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (int number = 1001; number <= 1005; ++number) {
        const std::string digits = std::to_string(number);
        EXPECT_EQ(readFile(dir / ("piece." + digits + ".png")),
                  readFile(dir / ("whole." + digits + ".png")))
            << number;
    }
}

// --frames makes a piece of the sequence's video: the pieces of plan's
// spans, rendered apart and joined, are the video of one run, frame for
// frame and time for time.
TEST(SequencePieces, VideoPiecesJoinIntoTheWholeVideo) {
    TempDir dir;
    writeFrames(dir.path(), {1001, 1002, 1003, 1004, 1005, 1006});
    const std::string input = (dir / "shot.####.png").string();
    const RunResult plan = runTool({"plan", "--pieces", "2", "--", input});
    ASSERT_EQ(plan.status, 0) << plan.err;
    // Six frames in two: the boundary at 6 * 1 / 2 = 3 frames in.
    ASSERT_EQ(plan.out, "1001-1003\n1004-1006\n");
    std::vector<std::string> join{"join", "-o", (dir / "joined.mkv").string(), "--"};
    for (const char* span : {"1004-1006", "1001-1003"}) {
        const std::string piece = (dir / (std::string("piece-") + span + ".mkv")).string();
        const RunResult rendered =
            runTool({"render", input, "--frames", span, "-o", piece, "--codec", "ffv1"});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        join.push_back(piece);
    }
    const RunResult joined = runTool(join);
    ASSERT_EQ(joined.status, 0) << joined.err;
    const RunResult whole =
        runTool({"render", input, "-o", (dir / "whole.mkv").string(), "--codec", "ffv1"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(decodeFrames(dir / "joined.mkv", "rgb24"), decodeFrames(dir / "whole.mkv", "rgb24"));
    const MediaInfo together = probeMedia(dir / "joined.mkv");
    const MediaInfo once = probeMedia(dir / "whole.mkv");
    ASSERT_EQ(together.streams.size(), 1u);
    ASSERT_EQ(once.streams.size(), 1u);
    // Six frames, the joined ones at the times of one run's.
    EXPECT_EQ(once.streams[0].packetTimes.size(), 6u);
    EXPECT_EQ(together.streams[0].packetTimes, once.streams[0].packetTimes);
}

struct FrameFormatCase {
    const char* videoFormat;  // the clip's pixel format
    const char* extension;
    const char* channelType;  // the frames' as OpenImageIO reads it
};

void PrintTo(const FrameFormatCase& c, std::ostream* out) {
    *out << c.videoFormat << " -> " << c.extension;
}

class VideoIntoPictures : public ::testing::TestWithParam<FrameFormatCase> {};

// A video becomes a sequence of any picture format, at the depth its frames
// were rendered: 16 bits for a deep video (float in OpenEXR, which has no
// 16-bit whole numbers), 8 for an 8-bit one (half in OpenEXR).
TEST_P(VideoIntoPictures, WritesEachFrameAtItsDepth) {
    const FrameFormatCase& c = GetParam();
    TempDir dir;
    writeFrames(dir.path(), {0, 1, 2, 3});
    runFfmpeg({"-framerate", "10", "-i", (dir / "shot.%04d.png").string(), "-c:v", "ffv1",
               "-pix_fmt", c.videoFormat, (dir / "clip.mkv").string()});
    const std::string pattern = std::string("out.####.") + c.extension;
    const RunResult result =
        runTool({"render", (dir / "clip.mkv").string(), "-o", (dir / pattern).string()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> expected;
    for (int number = 0; number < 4; ++number) {
        expected.push_back("out.000" + std::to_string(number) + "." + c.extension);
    }
    ASSERT_EQ(namesStartingWith(dir.path(), "out."), expected);
    for (int number = 0; number < 4; ++number) {
        const fs::path frame = dir / expected[static_cast<std::size_t>(number)];
        const Image image = readImage(frame);
        EXPECT_EQ(image.width, kStretchedWidth) << frame;
        EXPECT_EQ(image.height, kHeight) << frame;
        EXPECT_EQ(image.channels, 3) << frame;
        EXPECT_EQ(image.format, c.channelType) << frame;
        // The video's code values as they are: the grey it was made of.
        EXPECT_NEAR(centreGrey(frame), greyOf(number), 3) << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoIntoPictures,
                         ::testing::Values(FrameFormatCase{"yuv444p10le", "exr", "float"},
                                           FrameFormatCase{"yuv444p10le", "tif", "uint16"},
                                           FrameFormatCase{"yuv444p10le", "dpx", "uint16"},
                                           FrameFormatCase{"yuv444p", "exr", "half"},
                                           FrameFormatCase{"yuv444p", "tif", "uint8"},
                                           FrameFormatCase{"yuv444p", "jpg", "uint8"}));

// Each frame's file carries the video's timecode advanced by the frame's
// number, and its rate: 01:00:59:23 at 24 frames a second, two frames on,
// is 01:01:00:01.
TEST(VideoIntoPictures, CarriesEachFramesTimecode) {
    TempDir dir;
    writeFrames(dir.path(), {0, 1, 2});
    runFfmpeg({"-framerate", "24", "-i", (dir / "shot.%04d.png").string(), "-c:v", "ffv1",
               "-pix_fmt", "yuv444p", "-timecode", "01:00:59:23", (dir / "clip.mkv").string()});
    for (const char* extension : {"exr", "dpx"}) {
        SCOPED_TRACE(extension);
        const std::string pattern = std::string("out.%04d.") + extension;
        const RunResult result =
            runTool({"render", (dir / "clip.mkv").string(), "-o", (dir / pattern).string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto frame = [&](int number) {
            return dir / ("out.000" + std::to_string(number) + "." + extension);
        };
        EXPECT_EQ(timecodeOf(frame(0)), std::optional<std::uint32_t>(0x01005923));
        EXPECT_EQ(timecodeOf(frame(2)), std::optional<std::uint32_t>(0x01010001));
    }
    const OIIO::ImageSpec exr = headerOf(dir / "out.0000.exr");
    const OIIO::ParamValue* rate = exr.find_attribute("FramesPerSecond", OIIO::TypeRational);
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(static_cast<const int*>(rate->data())[0], 24);
    EXPECT_EQ(static_cast<const int*>(rate->data())[1], 1);
}

// A sequence into a video is read as its pictures are: an OpenEXR element
// in a larger frame keeps the frame's size, its light above white is
// clipped with a warning, and the first frame's timecode is the video's.
TEST(SequenceIntoVideo, ReadsTheFramesAsPictures) {
    TempDir dir;
    // The element, 12 x 8 at (6, 4), covers the frame's centre and not its
    // corners; the frames run 1001 to 1003.
    const std::uint32_t timecode = 0x10203004;  // 10:20:30:04
    for (const std::int64_t number : {1001, 1002, 1003}) {
        writeExrFrame(dir / ("shot." + std::to_string(number) + ".exr"), {kWidth, kHeight},
                      {6, 4, 12, 8}, 2.0f, number == 1001 ? std::optional(timecode) : std::nullopt);
    }
    const RunResult result = runTool({"render", (dir / "shot.####.exr").string(), "-o",
                                      (dir / "clip.mkv").string(), "--codec", "ffv1"});
    ASSERT_EQ(result.status, 0) << result.err;
    // 3 frames of 12 x 8 pixels with 3 colour values each at 2.0.
    EXPECT_TRUE(mentions(result.err, "864 values of 3 frames")) << result.err;
    const MediaInfo info = probeMedia(dir / "clip.mkv");
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].width, kStretchedWidth);
    EXPECT_EQ(info.streams[0].height, kHeight);
    ASSERT_EQ(info.tags.count("TIMECODE"), 1u);
    EXPECT_EQ(info.tags.at("TIMECODE"), "10:20:30:04");
    const std::string grey = decodeFrames(dir / "clip.mkv", "gray");
    for (std::int64_t frame = 0; frame < 3; ++frame) {
        // Clipped to white in the element, black where no pixel lies.
        EXPECT_NEAR(greyAt(grey, kStretchedWidth, frame, kStretchedWidth / 2, kHeight / 2), 255, 2);
        EXPECT_NEAR(greyAt(grey, kStretchedWidth, frame, 0, 0), 0, 2);
    }
}

// Frames are turned upright by their EXIF orientation before they are
// stretched, as a single picture is: 24 x 16 stored, turned a quarter
// (orientation 6), is seen 16 x 24, which at 16:9 is 42 x 24 (24 * 16 / 9 =
// 42.7, the nearest width whose difference from 16 is even; FFV1 of 8-bit
// RGB keeps full chroma).
TEST(SequenceIntoVideo, TurnsFramesUprightByTheirOrientation) {
    TempDir dir;
    for (const std::int64_t number : {1, 2}) {
        Image frame;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.channels = 3;
        frame.format = "uint8";
        frame.pixels.assign(static_cast<std::size_t>(kWidth * kHeight * 3), 0.5f);
        frame.orientation = 6;
        writeImage(dir / ("shot.000" + std::to_string(number) + ".jpg"), frame);
    }
    const RunResult result = runTool({"render", (dir / "shot.####.jpg").string(), "-o",
                                      (dir / "clip.mkv").string(), "--codec", "ffv1"});
    ASSERT_EQ(result.status, 0) << result.err;
    const MediaInfo info = probeMedia(dir / "clip.mkv");
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].width, 42);
    EXPECT_EQ(info.streams[0].height, 24);
    EXPECT_DOUBLE_EQ(info.streams[0].rotation, 0.0);
}

// A frame of another size than the first is named, and no video is left.
TEST(SequenceIntoVideo, RefusesAFrameOfAnotherSizeByName) {
    TempDir dir;
    writeFrames(dir.path(), {1, 2});
    writeUniformImage(dir / "shot.0003.png", kWidth + 2, kHeight, {0.5f, 0.5f, 0.5f}, "uint8");
    const RunResult result =
        runTool({"render", (dir / "shot.%04d.png").string(), "-o", (dir / "clip.mkv").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(mentions(result.err, "shot.0003.png is 26 x 16")) << result.err;
    EXPECT_TRUE(namesStartingWith(dir.path(), "clip").empty());
}

}  // namespace

// Frames written as pictures are compressed as pictures are: PNG as ffmpeg
// writes it by default and smaller, with the same pixels, at --quality 90;
// a JPEG at the quality asked. A clip with detail shows the difference.
TEST(VideoIntoPictures, CompressesAsPicturesAre) {
    TempDir dir;
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10", "-frames:v", "2", "-c:v", "ffv1",
               "-pix_fmt", "yuv444p", (dir / "clip.mkv").string()});
    const auto render = [&](const std::string& pattern, std::vector<std::string> options) {
        std::vector<std::string> args = {"render", (dir / "clip.mkv").string(), "-o",
                                         (dir / pattern).string()};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult result = runTool(args);
        EXPECT_EQ(result.status, 0) << result.err;
    };
    render("plain.####.png", {});
    render("small.####.png", {"--quality", "90"});
    render("plain.####.jpg", {});
    render("rough.####.jpg", {"--quality", "20"});
    for (const char* number : {"0000", "0001"}) {
        SCOPED_TRACE(number);
        const fs::path plain = dir / (std::string("plain.") + number + ".png");
        const fs::path small = dir / (std::string("small.") + number + ".png");
        EXPECT_LT(fs::file_size(small), fs::file_size(plain));
        EXPECT_EQ(readImage(small).pixels, readImage(plain).pixels);
        EXPECT_LT(fs::file_size(dir / (std::string("rough.") + number + ".jpg")),
                  fs::file_size(dir / (std::string("plain.") + number + ".jpg")));
    }
}
