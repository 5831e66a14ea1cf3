// The render's column table (the terms worked out once per output column)
// is an allocation of its own beside the model's four tables: when it cannot
// be had, the render answers out of memory, gives back everything it holds
// and draws nothing; otherwise it is made once per render and released.
// The effect's driver and model are the ones linked into this program.
#include <gtest/gtest.h>

#include "ArrayAllocations.h"
#include "EffectUnderTest.h"
#include "HostTestSupport.h"
#include "RenderTestSupport.h"
#include "StretchModel.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using plugin_test::ArrayWatch;

// A 300 x 200 layer in a 1920 x 1080 composition: Auto draws 356 columns
// through a temporary world.
constexpr A_long kColumns = 356;

EffectHost autoHost() {
    HostOptions options;
    options.layerWidth = 300;
    options.layerHeight = 200;
    options.compWidth = 1920;
    options.compHeight = 1080;
    EffectHost host(plugin_test::effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_AUTO);
    host.setValue(STRETCH_OVERLAY, 1);
    return host;
}

class ColumnTable : public testing::TestWithParam<bool> {};

TEST_P(ColumnTable, ThatCannotBeAllocatedIsOutOfMemoryAndLeavesNothing) {
    EffectHost host = autoHost();
    host.setLayer(render_test::texturedPicture(300, 200, GetParam()));
    ArrayWatch columns(kColumns * sizeof(StretchColumn), 1);
    EXPECT_EQ(test_support::commandError([&] { host.render(); }), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(columns.allocated(), 1u);
    EXPECT_EQ(columns.live(), 0u);
    EXPECT_EQ(host.calls(HostCall::NewWorld), 0u);
    EXPECT_EQ(host.calls(HostCall::Iterate8) + host.calls(HostCall::Iterate16), 0u);
    EXPECT_EQ(host.liveWorlds(), 0u);
    EXPECT_TRUE(host.suitesBalanced());
}

TEST_P(ColumnTable, IsMadeOncePerRenderAndReleased) {
    EffectHost host = autoHost();
    host.setLayer(render_test::texturedPicture(300, 200, GetParam()));
    ArrayWatch columns(kColumns * sizeof(StretchColumn));
    host.render();
    host.render();
    EXPECT_EQ(columns.allocated(), 2u);
    EXPECT_EQ(columns.live(), 0u);
    EXPECT_TRUE(host.suitesBalanced());
}

INSTANTIATE_TEST_SUITE_P(Depths, ColumnTable, testing::Bool(),
                         [](const auto& info) { return info.param ? "16bit" : "8bit"; });

}  // namespace
