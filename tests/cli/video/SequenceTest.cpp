// `render` and `plan` on numbered picture sequences: into a video, out of a
// video, sequence to sequence with the frames' numbers, gaps, --frames, and
// the spans a cluster renders apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Harness.h"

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

}  // namespace
