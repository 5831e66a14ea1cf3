// The same frame rendered on one pixel thread and on all of them, with both
// visual aids on, must come out byte for byte the same: the pixel functions
// only read the per-render record, so the order of the pixels cannot matter.
// Run in the ThreadSanitizer build, the all-threads render is also the
// check that the pixel threads share nothing they write.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Depths, Threads, testing::Bool(),
                         [](const auto& info) { return info.param ? "16bit" : "8bit"; });

}  // namespace
