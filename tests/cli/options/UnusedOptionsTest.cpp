// Options the job cannot use are named, with why: a video's encoding and
// frames on a still picture, and a span of frames past a clip's end.
#include <gtest/gtest.h>

#include "Harness.h"

using namespace pellux::clitest;

TEST(UnusedOptions, AStillNamesTheVideoOptionsItDoesNotUse) {
    // An empty `named` means the run must print nothing at all; otherwise each entry is a piece of
    // text the error output must hold.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> named;
    };
    // Several unused options share one sentence, joined by commas and a final "and" in the order
    // they were given. The last case, with no options, is the control.
    const std::vector<Case> cases = {
        {{"--crf", "20"}, {"--crf was not used"}},
        {{"--codec", "h265"}, {"--codec was not used"}},
        {{"--frames", "0-9"}, {"--frames was not used"}},
        {{"--codec", "h264", "--bitrate", "8M", "--encoder-preset", "slow"},
         {"--codec, --bitrate and --encoder-preset were not used"}},
        {{}, {}},
    };
    TempDir dir;
    // 32 x 18 is 16:9 already (32 / 18 = 16 / 9), so the width checked below is still 32 after the
    // render.
    writeUniformImage(dir / "still.png", 32, 18, {0.5f, 0.5f, 0.5f}, "uint8");
    for (const Case& c : cases) {
        // Built afresh for each case so that options don't pile up; every case writes the same
        // out.png, hence --overwrite.
        std::vector<std::string> args = {"render", (dir / "still.png").string(), "-o",
                                         (dir / "out.png").string(), "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(args);
        // `front()` on an empty vector is undefined, so the case without options needs a label of
        // its own.
        SCOPED_TRACE(c.options.empty() ? "no video option" : c.options.front());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readImage(dir / "out.png").width, 32);
        if (c.named.empty()) {
            // Equality, not a search for "warning": any stray message fails the control case.
            EXPECT_EQ(result.err, "");
            continue;
        }
        EXPECT_TRUE(mentions(result.err,
                             "warning: " + (dir / "still.png").string() + " is a still picture"))
            << result.err;
        for (const std::string& part : c.named) {
            EXPECT_TRUE(mentions(result.err, part)) << result.err;
        }
    }
}

TEST(UnusedOptions, FramesPastTheEndOfAClipAreNamed) {
    TempDir dir;
    // 4 seconds at 25 frames a second: frames 0 to 99.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=4", "-pix_fmt", "yuv420p",
               (dir / "clip.mp4").string()});
    struct Case {
        const char* frames;
        std::size_t written;
        const char* warning;  // empty: none
    };
    // Spans include both ends: 90-99 is 99 - 90 + 1 = 10 frames. 90-99 is the last span that fits
    // and 90-100 the first that overshoots, by one frame, so an off-by-one in the limit shows up
    // here.
    const Case cases[] = {
        {"90-200", 10, "--frames 90-200 reaches past it, so frames 90-99 were written"},
        {"90-100", 10, "--frames 90-100 reaches past it, so frames 90-99 were written"},
        {"90-99", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const RunResult result =
            runTool({"render", (dir / "clip.mp4").string(), "-o", (dir / "piece.mp4").string(),
                     "--frames", c.frames, "--overwrite"});
        EXPECT_EQ(result.status, 0) << result.err;
        // Frames are counted as packets of the first stream, the clip's only one since `testsrc`
        // makes no sound.
        EXPECT_EQ(probeMedia(dir / "piece.mp4").streams.at(0).packetTimes.size(), c.written);
        if (*c.warning == '\0') {
            // Looser than an empty error output: other messages may appear, as long as none says
            // "warning".
            EXPECT_FALSE(mentions(result.err, "warning")) << result.err;
        } else {
            EXPECT_TRUE(
                mentions(result.err, "warning: " + (dir / "clip.mp4").string() + " has 100 frames"))
                << result.err;
            EXPECT_TRUE(mentions(result.err, c.warning)) << result.err;
        }
    }
}

TEST(UnusedOptions, AVideoNamesThePictureQualityItDoesNotUse) {
    TempDir dir;
    // 0.2 seconds at 25 frames a second is 5 frames, enough for a video input and quick to encode.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=0.2", "-pix_fmt",
               "yuv420p", (dir / "clip.mp4").string()});
    const RunResult result = runTool({"render", (dir / "clip.mp4").string(), "-o",
                                      (dir / "out.mp4").string(), "--quality", "80"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(mentions(result.err,
                         "warning: --quality sets the quality of a JPEG output and the "
                         "compression of a PNG output; " +
                             (dir / "clip.mp4").string() + " is a video"))
        << result.err;
}
