// Renders that several threads ask of one instance: at the same time when
// the effect declared threaded rendering in global setup, one after another
// otherwise, as the host enters an effect that did not declare it from one
// render thread at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ProbeEffect.h"
#include "pellux_host/World.h"

namespace {

using namespace pellux::host;
using host_test::Probe;
using host_test::probeModule;

// The most renders that were inside the probe at once, with two threads
// asking for one frame each. A render waits a while for the other to come
// in, so that two renders that may overlap do.
unsigned rendersAtOnce(A_long outFlags2) {
    std::atomic<unsigned> inside{0};
    std::atomic<unsigned> most{0};
    Probe probe([&](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
        if (cmd == PF_Cmd_GLOBAL_SETUP) out->out_flags2 = outFlags2;
        if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
        const unsigned now = ++inside;
        unsigned seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (inside.load() < 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        --inside;
        return PF_Err_NONE;
    });
    EffectHost host(probeModule());
    host.globalSetup();
    const World picture(8, 4, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { host.renderPicture(picture); });
    for (std::thread& thread : threads) thread.join();
    return most.load();
}

TEST(FramesAtOnce, RenderedTogetherWhenTheEffectDeclaresThreadedRendering) {
    EXPECT_EQ(rendersAtOnce(PF_OutFlag2_SUPPORTS_THREADED_RENDERING), 2u);
}

TEST(FramesAtOnce, RenderedOneAtATimeOtherwise) { EXPECT_EQ(rendersAtOnce(PF_OutFlag2_NONE), 1u); }

// A frame of its own leaves the instance's layer as it was.
TEST(FramesAtOnce, APictureOfOneFrameLeavesTheLayer) {
    Probe probe(
        [](PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*) { return PF_Err_NONE; });
    HostOptions options;
    options.layerWidth = 12;
    options.layerHeight = 6;
    EffectHost host(probeModule(), options);
    host.globalSetup();
    const Frame frame = host.renderPicture(World(8, 4, true));
    EXPECT_EQ(frame.picture.width(), 8);
    EXPECT_TRUE(frame.picture.deep());
    EXPECT_EQ(host.layerWidth(), 12);
    const World layer = host.takeLayer();
    EXPECT_EQ(layer.width(), 12);
    EXPECT_FALSE(layer.deep());
}

}  // namespace
