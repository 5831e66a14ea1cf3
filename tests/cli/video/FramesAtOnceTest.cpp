// Frames stretched several at once: the channel passes the frames on in the
// order they were taken whichever is done first, and a job renders as many
// at once as it asks for and as its memory cap holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Controls.h"
#include "HostStretcher.h"
#include "Invocation.h"
#include "Pipeline.h"
#include "UsageError.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

using namespace pellux::cli;
namespace host = pellux::host;

namespace {

// What a push on another thread answered: kWaiting while it has not.
constexpr int kWaiting = -1;

// Whether a push is still waiting after a while, long enough for one that
// need not wait to have ended.
bool stillWaiting(const std::atomic<int>& outcome) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return outcome == kWaiting;
}

}  // namespace

TEST(FramesInTurn, AFrameDoneEarlyWaitsForTheFramesBeforeIt) {
    Channel<int> in(4);
    Channel<int> out(4);
    for (int item : {10, 11, 12}) ASSERT_TRUE(in.push(item));
    in.close();
    std::size_t first = 9, second = 9, third = 9;
    const std::optional<int> a = in.pop(first);
    const std::optional<int> b = in.pop(second);
    const std::optional<int> c = in.pop(third);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, 10);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(third, 2u);

    // The last item is done first, then the second: both wait for the first.
    std::atomic<int> thirdPushed{kWaiting}, secondPushed{kWaiting};
    std::thread late([&] { thirdPushed = out.pushInTurn(third, *c + 100); });
    std::thread middle([&] { secondPushed = out.pushInTurn(second, *b + 100); });
    EXPECT_TRUE(stillWaiting(thirdPushed));
    EXPECT_TRUE(stillWaiting(secondPushed));
    ASSERT_TRUE(out.pushInTurn(first, *a + 100));
    late.join();
    middle.join();
    EXPECT_EQ(thirdPushed, 1);
    EXPECT_EQ(secondPushed, 1);
    out.close();
    std::vector<int> order;
    while (const std::optional<int> item = out.pop()) order.push_back(*item);
    EXPECT_EQ(order, (std::vector<int>{110, 111, 112}));
}

// A frame whose turn never comes, as when the stage before it failed, gives
// up when the channel is aborted instead of holding its thread forever.
TEST(FramesInTurn, AbortEndsAWaitForATurn) {
    Channel<int> out(4);
    std::atomic<int> pushed{kWaiting};
    std::thread waiting([&] { pushed = out.pushInTurn(1, 7); });
    EXPECT_TRUE(stillWaiting(pushed));
    out.abort();
    waiting.join();
    EXPECT_EQ(pushed, 0);
}

// Worked by hand: a 100 x 100 8-bit input at 16:9 is 178 x 100 (78 more
// columns, an even number, so the tool keeps the effect's width), and each
// frame holds its input (40 000 bytes) and output (71 200 bytes), 111 200
// bytes. At half resolution the input is rendered 50 x 50 (10 000 bytes);
// 16:9 of it is 88.9 columns, 39 more, odd, so the tool frames it at 88
// (38 more, the nearest even change), which takes the stretched picture
// (88 x 50, 17 600 bytes) and the output (17 600 bytes): 85 200 bytes.
TEST(FramesAtOnce, AsManyAsAskedForAndAsTheCapHolds) {
    const auto module = host::PluginModule::open(PELLUX_STRETCH_MODULE);
    host::EffectHost declaring(module);
    declaring.start();
    const EffectControls controls(declarations(declaring));
    const ControlsLoader loadControls =
        [&](const std::optional<std::filesystem::path>&) -> const EffectControls& {
        return controls;
    };
    constexpr double kBesides = 1'000'000;
    const FileBuffers buffers{0, 0, kBesides};
    struct Case {
        const char* resolution;
        Size output;
        double perFrame;
        double spare;  // bytes of the cap beyond the file's own, in frames
        unsigned wanted;
        unsigned expected;
    };
    const Case cases[] = {
        {"full", {178, 100}, 111'200, 1, 8, 1},   {"full", {178, 100}, 111'200, 2.5, 8, 2},
        {"full", {178, 100}, 111'200, 2.5, 1, 1}, {"full", {178, 100}, 111'200, 10, 8, 8},
        {"full", {178, 100}, 111'200, 10, 3, 3},  {"half", {88, 50}, 85'200, 3, 8, 3},
        {"half", {88, 50}, 85'200, 2.999, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + ", " + std::to_string(c.spare) + " frames, " +
                     std::to_string(c.wanted) + " wanted");
        StretchSettings settings = parseInvocation({"render", "in.mkv", "-o", "out.mkv", "--format",
                                                    "16:9", "--resolution", c.resolution},
                                                   loadControls)
                                       .settings.stretch;
        settings.maxMemory = static_cast<std::uint64_t>(kBesides + c.spare * c.perFrame);
        HostStretcher stretcher(module, settings);
        const HostStretcher::Job job =
            stretcher.prepare("clip", {100, 100}, host::Depth::Eight, buffers, c.wanted);
        EXPECT_EQ(job.output.width, c.output.width);
        EXPECT_EQ(job.output.height, c.output.height);
        EXPECT_EQ(job.framesAtOnce, c.expected);
    }
}

TEST(FramesAtOnce, AJobWhoseOneFrameDoesNotFitIsRefused) {
    const auto module = host::PluginModule::open(PELLUX_STRETCH_MODULE);
    host::EffectHost declaring(module);
    declaring.start();
    const EffectControls controls(declarations(declaring));
    const ControlsLoader loadControls =
        [&](const std::optional<std::filesystem::path>&) -> const EffectControls& {
        return controls;
    };
    StretchSettings settings =
        parseInvocation({"render", "in.mkv", "-o", "out.mkv", "--format", "16:9"}, loadControls)
            .settings.stretch;
    settings.maxMemory = 1'000'000 + 111'199;
    HostStretcher stretcher(module, settings);
    EXPECT_THROW(stretcher.prepare("clip", {100, 100}, host::Depth::Eight, {0, 0, 1'000'000}, 8),
                 JobError);
}
