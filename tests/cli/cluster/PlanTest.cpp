// `plan`: frame spans that cover a video once, cut on its keyframes where
// one lies near an even cut, and even cuts where none does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Harness.h"

using namespace pellux::clitest;
namespace fs = std::filesystem;

namespace {

// 250 frames (10 s at 25 fps): one clip with a keyframe every 40 frames
// exactly (0, 40, ..., 240), one whose only keyframe is its first frame.
class PlanFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        for (const auto& [name, interval] :
             {std::pair{"every40.mp4", "40"}, {"first.mp4", "1000"}}) {
            runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25:duration=10", "-c:v",
                       "libx264", "-preset", "ultrafast", "-g", interval, "-keyint_min", interval,
                       "-sc_threshold", "0", (*dir_ / name).string()});
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string clip(const std::string& name) { return (*dir_ / name).string(); }
    static TempDir* dir_;
};

TempDir* PlanFixture::dir_ = nullptr;

// Every span i-i of a video of `frames` frames.
std::string singleFrames(int frames) {
    std::string text;
    for (int i = 0; i < frames; ++i) text += std::to_string(i) + "-" + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST_F(PlanFixture, SpansCoverTheVideoAndStartOnNearKeyframes) {
    struct Case {
        const char* clip;
        std::vector<std::string> cut;
        std::string spans;
    };
    // Even cuts at 250 * i / pieces, or at multiples of --piece-frames; each
    // moves to the nearest keyframe within a quarter of the shorter even
    // span, the earlier of two as near.
    const Case cases[] = {
        // 62 has no keyframe within 15 (40 and 80 are 22 and 18 away); 125
        // moves to 120 and 187 to 200.
        {"every40.mp4", {"--pieces", "4"}, "0-61\n62-119\n120-199\n200-249\n"},
        // 83 and 166 move to 80 and 160.
        {"every40.mp4", {"--pieces", "3"}, "0-79\n80-159\n160-249\n"},
        {"every40.mp4", {"--pieces", "1"}, "0-249\n"},
        // 100 is 20 from both 80 and 120 (reach 25): the earlier wins.
        {"every40.mp4", {"--piece-frames", "100"}, "0-79\n80-199\n200-249\n"},
        {"every40.mp4",
         {"--piece-frames", "40"},
         "0-39\n40-79\n80-119\n120-159\n160-199\n200-239\n240-249\n"},
        {"every40.mp4", {"--pieces", "250"}, singleFrames(250)},
        // No keyframe after the first: the even cuts stay.
        {"first.mp4", {"--pieces", "4"}, "0-61\n62-124\n125-186\n187-249\n"},
        {"first.mp4", {"--piece-frames", "100"}, "0-99\n100-199\n200-249\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plan", clip(c.clip)};
        args.insert(args.end(), c.cut.begin(), c.cut.end());
        const RunResult result = runTool(args);
        ASSERT_EQ(result.status, 0) << c.clip << " " << c.cut[0] << ": " << result.err;
        EXPECT_EQ(result.out, c.spans) << c.clip << " " << c.cut[0] << " " << c.cut[1];
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(PlanFixture, JsonGivesTheFrameCountAndWhichSpansStartOnAKeyframe) {
    const RunResult result = runTool({"plan", clip("every40.mp4"), "--pieces", "4", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json plan = nlohmann::json::parse(result.out);
    EXPECT_EQ(plan["frames"], 250);
    struct Span {
        int first, last;
        bool keyframe;
    };
    const Span expected[] = {{0, 61, true}, {62, 119, false}, {120, 199, true}, {200, 249, true}};
    ASSERT_EQ(plan["spans"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const nlohmann::json& span = plan["spans"][i];
        EXPECT_EQ(span["first"], expected[i].first) << i;
        EXPECT_EQ(span["last"], expected[i].last) << i;
        EXPECT_EQ(span["frames"], expected[i].last - expected[i].first + 1) << i;
        EXPECT_EQ(span["keyframe"], expected[i].keyframe) << i;
    }
}

TEST_F(PlanFixture, RefusesWhatItCannotCut) {
    TempDir dir;
    const fs::path text = dir / "notes.txt";
    writeFile(text, "not a video\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"plan", clip("every40.mp4"), "--pieces", "251"}, 2, "at most 250 pieces"},
        {{"plan", clip("every40.mp4")}, 2, "--pieces N or --piece-frames K"},
        {{"plan", clip("every40.mp4"), "--pieces", "2", "--piece-frames", "9"},
         2,
         "--pieces N or --piece-frames K"},
        {{"plan", "--pieces", "2"}, 2, "plan reads one video"},
        {{"plan", clip("every40.mp4"), clip("first.mp4"), "--pieces", "2"},
         2,
         "plan reads one video"},
        {{"plan", clip("every40.mp4"), "--pieces", "0"}, 2, "--pieces 0"},
        {{"plan", (dir / "none.mp4").string(), "--pieces", "2"}, 1, "none.mp4 cannot be opened"},
        {{"plan", text.string(), "--pieces", "2"}, 1, "notes.txt"},
    };
    for (const Case& c : cases) {
        const RunResult result = runTool(c.args);
        EXPECT_EQ(result.status, c.status) << c.message << ": " << result.err;
        EXPECT_TRUE(mentions(result.err, c.message)) << result.err;
        EXPECT_EQ(result.out, "");
    }
}
