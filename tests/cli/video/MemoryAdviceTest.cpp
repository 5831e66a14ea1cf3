// The memory a video render is budgeted: a 4K H.264 render at the defaults
// either runs to its end within the cap, or is refused before it starts with
// a --max-memory under which it then does.
#include <gtest/gtest.h>

#include <regex>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

// 70 frames: x264's look-ahead and frame threads are full by then, which is
// where its memory peaks (an estimate below the peak failed a render
// partway, after some 60 frames).
TEST(MemoryAdvice, A4kRenderAtTheDefaultsRunsOrIsRefusedWithAdviceThatWorks) {
    TempDir dir;
    const fs::path clip = dir / "uhd.mp4";
    const fs::path out = dir / "out.mp4";
    constexpr int kFrames = 70;
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=25", "-frames:v",
               std::to_string(kFrames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
               "yuv420p", clip.string()});
    RunResult result = runTool({"render", clip.string(), "-o", out.string()});
    if (result.status != 0) {
        EXPECT_EQ(result.status, 1) << result.err;
        std::smatch advice;
        ASSERT_TRUE(std::regex_search(result.err, advice, std::regex("--max-memory ([0-9]+G)")))
            << result.err;
        EXPECT_TRUE(mentions(result.err, "needs about")) << result.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"uhd.mp4"});
        result = runTool({"render", clip.string(), "-o", out.string(), "--max-memory", advice[1]});
    }
    ASSERT_EQ(result.status, 0) << result.err;
    const MediaInfo got = probeMedia(out);
    ASSERT_FALSE(got.streams.empty());
    EXPECT_EQ(got.streams[0].width, 3840);
    EXPECT_EQ(got.streams[0].packetTimes.size(), static_cast<std::size_t>(kFrames));
}
