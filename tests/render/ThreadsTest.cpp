// The same frame rendered on one pixel thread and on all of them, with both
// visual aids on, must come out byte for byte the same: the pixel functions
// only read the per-render record, so the order of the pixels cannot matter.
// Run in the ThreadSanitizer build, the all-threads render is also the
// check that the pixel threads share nothing they write.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "RenderTestSupport.h"
#include "SettingsTable.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::startedHost;
using render_test::texturedPicture;

class Threads : public testing::TestWithParam<Depth> {};

TEST_P(Threads, OneThreadAndAllThreadsGiveTheSameBytes) {
    const Depth depth = GetParam();
    const World picture = texturedPicture(480, 270, depth);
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
    EXPECT_FALSE(render_test::sameBytes(single, World(single.width(), single.height(), depth)));
    EXPECT_TRUE(render_test::sameBytes(single, all));
}

// Renders of one instance sent from several threads at once, as a host
// that renders frames in parallel does: each frame is the one a lone render
// gives. In the ThreadSanitizer build this is also the check that the
// host's command bookkeeping is safe to share.
TEST_P(Threads, ConcurrentRendersOfOneInstanceGiveTheLoneFrame) {
    const World picture = texturedPicture(240, 135, GetParam());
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

// Frames of one instance rendered at once, as a host renders an effect that
// declares threaded rendering, over the whole-frame cases: each frame is
// byte for byte the one the same picture gives when the frames are rendered
// one after another. Under ThreadSanitizer this is the check that the
// effect and our host share nothing they write across frames.
class FramesAtOnce : public testing::TestWithParam<std::tuple<render_test::Settings, Depth>> {};

TEST_P(FramesAtOnce, EqualTheFramesRenderedOneAfterAnother) {
    const auto& [s, depth] = GetParam();
    // A quarter of the whole-frame size keeps the sanitizer's run short.
    render_test::Sizes z = render_test::sizesFor(s, depth != Depth::Eight);
    z.compWidth /= 4;
    z.compHeight /= 4;
    HostOptions options = render_test::optionsFor(z);
    options.threads = 2;
    EffectHost host = startedHost(options, render_test::controls(s));
    constexpr int kFrames = 4;
    // Frames of different pictures, so that one frame's pixels cannot stand
    // in for another's.
    std::vector<World> pictures;
    for (int i = 0; i < kFrames; ++i) {
        pictures.push_back(texturedPicture(z.width / 4 + 3 * i, z.height / 4 + i, depth));
    }
    std::vector<World> serial;
    for (const World& picture : pictures) serial.push_back(host.renderPicture(picture).picture);

    std::vector<std::optional<World>> frames(kFrames);
    std::vector<std::thread> threads;
    for (int i = 0; i < kFrames; ++i) {
        threads.emplace_back([&host, &frames, &pictures, i] {
            try {
                frames[i].emplace(host.renderPicture(pictures[i]).picture);
            } catch (const pellux::host::HostError&) {
                // Left empty: the check below reports it.
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(frames[i].has_value()) << "frame " << i;
        EXPECT_TRUE(render_test::sameBytes(*frames[i], serial[i])) << "frame " << i;
    }
    EXPECT_TRUE(host.suitesBalanced());
    EXPECT_EQ(host.liveWorlds(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FramesAtOnce,
                         testing::Combine(testing::ValuesIn(render_test::kSettings),
                                          testing::Values(Depth::Eight, Depth::Sixteen,
                                                          Depth::Float)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    render_test::depthSuffix(std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Depths, Threads,
                         testing::Values(Depth::Eight, Depth::Sixteen, Depth::Float),
                         [](const auto& info) {
                             return render_test::depthSuffix(info.param).substr(1);
                         });

}  // namespace
