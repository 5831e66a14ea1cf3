// The same frame rendered on one pixel thread and on all of them, with both
// visual aids on, must come out byte for byte the same: the pixel functions
// only read the per-render record, so the order of the pixels cannot matter.
// Run in the ThreadSanitizer build, the all-threads render is also the
// check that the pixel threads share nothing they write.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "RenderTestSupport.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::startedHost;
using render_test::texturedPicture;

class Threads : public testing::TestWithParam<bool> {};

TEST_P(Threads, OneThreadAndAllThreadsGiveTheSameBytes) {
    const bool deep = GetParam();
    const World picture = texturedPicture(480, 270, deep);
    const auto renderOn = [&](unsigned threads) {
        HostOptions options;
        options.threads = threads;
        EffectHost host = startedHost(options, {{STRETCH_OUTPUT_FORMAT, FORMAT_21_9},
                                                {STRETCH_INTERP_MODE, 2},
                                                {STRETCH_OVERLAY, 1},
                                                {STRETCH_COLORMAP_ENABLE, 1},
                                                {STRETCH_COLORMAP_HUE, 120},
                                                {STRETCH_COLORMAP_SATURATION, 60},
                                                {STRETCH_COLORMAP_LIGHTNESS, 15}});
        return host.render(picture).picture;
    };
    const World single = renderOn(1);
    const World all = renderOn(0);
    ASSERT_EQ(single.width(), 640);
    // Not two equally empty frames: the render covers the cleared buffer.
    EXPECT_FALSE(render_test::sameBytes(single, World(single.width(), single.height(), deep)));
    EXPECT_TRUE(render_test::sameBytes(single, all));
}

// Renders of one instance sent from several threads at once, as a host
// that renders frames in parallel does: each frame is the one a lone render
// gives. In the ThreadSanitizer build this is also the check that the
// host's command bookkeeping is safe to share.
TEST_P(Threads, ConcurrentRendersOfOneInstanceGiveTheLoneFrame) {
    const bool deep = GetParam();
    const World picture = texturedPicture(240, 135, deep);
    HostOptions options;
    options.threads = 2;
    EffectHost host = startedHost(
        options,
        {{STRETCH_OUTPUT_FORMAT, FORMAT_21_9}, {STRETCH_VERTICAL_MODE, 4}, {STRETCH_OVERLAY, 1}});
    host.setLayer(picture);
    const World lone = host.render().picture;
    constexpr int kThreads = 4;
    std::vector<std::optional<World>> frames(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&host, &frames, i] {
            try {
                frames[i].emplace(host.render().picture);
            } catch (const pellux::host::HostError&) {
                // Left empty: the check below reports it.
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(frames[i].has_value());
        EXPECT_TRUE(render_test::sameBytes(*frames[i], lone)) << "thread " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Threads, testing::Bool(),
                         [](const auto& info) { return info.param ? "16bit" : "8bit"; });

}  // namespace
