// A video rendered with several frames in the effect at once is the video
// rendered one frame at a time: every decoded frame the same, in the same
// order, the audio the same packets.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// The frames of `video`'s decoded pictures, one string each.
std::vector<std::string> framesOf(const fs::path& video, const std::string& pixelFormat,
                                  double bytesPerPixel) {
    const StreamInfo stream = probeMedia(video).streams.at(0);
    const auto frameBytes = static_cast<std::size_t>(stream.width * stream.height * bytesPerPixel);
    const std::string all = decodeFrames(video, pixelFormat);
    EXPECT_EQ(all.size() % frameBytes, 0u);
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + frameBytes <= all.size(); at += frameBytes) {
        frames.push_back(all.substr(at, frameBytes));
    }
    return frames;
}

}  // namespace

TEST(VideoAtOnce, FramesInFlightGiveTheSerialRendersFrames) {
    struct Case {
        const char* name;
        std::string pixelFormat;
        double bytesPerPixel;
        std::vector<std::string> encoding;  // the clip's, besides its format
        std::vector<std::string> options;   // the render's
        std::size_t frames;                 // in the output
    };
    const Case cases[] = {
        {"8 bits", "yuv420p", 1.5, {}, {}, 24},
        {"10 bits", "yuv420p10le", 3, {}, {}, 24},
        {"interlaced", "yuv420p", 1.5, {"-field_order", "tt"}, {}, 24},
        {"half resolution", "yuv420p", 1.5, {}, {"--resolution", "half"}, 24},
        {"a range of frames", "yuv420p", 1.5, {}, {"--frames", "5-20"}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path source = dir / "clip.mkv";
        // Every frame different (testsrc2 moves and counts), so that frames
        // passed on out of their order would show.
        std::vector<std::string> make = {
            "-f",        "lavfi",    "-i",          "testsrc2=size=192x144:rate=25",
            "-f",        "lavfi",    "-i",          "sine=frequency=440",
            "-frames:v", "24",       "-shortest",   "-c:v",
            "ffv1",      "-pix_fmt", c.pixelFormat, "-c:a",
            "flac"};
        make.insert(make.end(), c.encoding.begin(), c.encoding.end());
        make.push_back(source.string());
        runFfmpeg(make);

        std::vector<std::vector<std::string>> frames;
        std::vector<std::vector<std::string>> audio;
        for (const char* threads : {"1", "6"}) {
            const fs::path target = dir / (std::string("out-") + threads + ".mkv");
            std::vector<std::string> args = {"render",        source.string(), "-o",
                                             target.string(), "--format",      "16:9",
                                             "--threads",     threads};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const RunResult result = runTool(args);
            ASSERT_EQ(result.status, 0) << result.err;
            frames.push_back(framesOf(target, c.pixelFormat, c.bytesPerPixel));
            audio.push_back(probeMedia(target).streams.at(1).packetData);
        }
        ASSERT_EQ(frames[0].size(), c.frames);
        EXPECT_EQ(std::set<std::string>(frames[0].begin(), frames[0].end()).size(), c.frames);
        ASSERT_EQ(frames[1].size(), frames[0].size());
        for (std::size_t i = 0; i < c.frames; ++i) {
            EXPECT_TRUE(frames[1][i] == frames[0][i]) << "frame " << i;
        }
        EXPECT_FALSE(audio[0].empty());
        EXPECT_EQ(audio[1], audio[0]);
    }
}
