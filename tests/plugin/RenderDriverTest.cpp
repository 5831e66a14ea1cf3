// The render command end to end through our host, in both binaries: which
// destination is drawn, which host services are used, and that every failure
// still gives back the tables, the temporary world and the suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "ArrayAllocations.h"
#include "EffectUnderTest.h"
#include "HostTestSupport.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::CallFault;
using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using pellux::host::SampleEvent;
using pellux::host::SuiteFault;
using pellux::host::SuiteOperation;
using pellux::host::World;
using plugin_test::ArrayWatch;
using plugin_test::Binary;
using plugin_test::EachBinary;
using test_support::commandError;

constexpr const char* kColor16 = "PF Color16 Suite";
constexpr const char* kIterate8 = "PF Iterate8 Suite";
constexpr const char* kIterate16 = "PF iterate16 Suite";
constexpr const char* kIterateFloat = "PF iterateFloat Suite";
constexpr const char* kColorFloat = "PF ColorFloat Suite";

// What the render at each depth calls: 8 and 16 bits make their temporary
// world through the utility callbacks, float through the world suite; 8 bits
// convert colours through the utility colour callbacks, not a suite.
struct DepthCalls {
    HostCall iterate;
    HostCall newWorld;
    HostCall disposeWorld;
    const char* iterateSuite;
    const char* colourSuite;  // nullptr: no colour suite at this depth
};

DepthCalls callsAt(Depth depth) {
    switch (depth) {
        case Depth::Sixteen:
            return {HostCall::Iterate16, HostCall::NewWorld, HostCall::DisposeWorld, kIterate16,
                    kColor16};
        case Depth::Float:
            return {HostCall::IterateFloat, HostCall::WorldSuiteNewWorld,
                    HostCall::WorldSuiteDisposeWorld, kIterateFloat, kColorFloat};
        case Depth::Eight:
            break;
    }
    return {HostCall::Iterate8, HostCall::NewWorld, HostCall::DisposeWorld, kIterate8, nullptr};
}

unsigned iterations(const EffectHost& host) {
    return host.calls(HostCall::Iterate8) + host.calls(HostCall::Iterate16) +
           host.calls(HostCall::IterateFloat);
}

unsigned worldsMade(const EffectHost& host) {
    return host.calls(HostCall::NewWorld) + host.calls(HostCall::WorldSuiteNewWorld);
}

// Acquisitions and releases of the colour suite of a depth; at 8 bits, of
// either colour suite (none is wanted there).
unsigned colourAcquired(const EffectHost& host, Depth depth) {
    const char* suite = callsAt(depth).colourSuite;
    return suite == nullptr ? host.suiteUse(kColor16).acquired + host.suiteUse(kColorFloat).acquired
                            : host.suiteUse(suite).acquired;
}

unsigned colourReleased(const EffectHost& host, Depth depth) {
    const char* suite = callsAt(depth).colourSuite;
    return suite == nullptr ? host.suiteUse(kColor16).released + host.suiteUse(kColorFloat).released
                            : host.suiteUse(suite).released;
}

// A 1000 x 720 layer in a 1920 x 1080 composition: Auto stretches it to
// 720 x 16/9 = 1280 columns, drawn into a temporary world of 1280 x 720.
constexpr A_long kLayerWidth = 1000;
constexpr A_long kLayerHeight = 720;
// A stretch table holds one float per output column, so its size follows from the stretched width:
// 1280 columns of 4-byte floats make 5120 bytes. ArrayWatch is given this size, so a change to the
// layer height or the ratio has to be carried through here as well.
constexpr A_long kStretchedWidth = 1280;
constexpr std::size_t kTableBytes = kStretchedWidth * sizeof(float);

// No output format is set here, so a test that uses these options unchanged gets the Auto
// behaviour from the effect's default. Tests of a fixed ratio override it with setValue after
// start.
HostOptions autoOptions() {
    HostOptions options;
    options.layerWidth = kLayerWidth;
    options.layerHeight = kLayerHeight;
    options.compWidth = 1920;
    options.compHeight = 1080;
    return options;
}

// One colour all over; in float, blue beyond white.
World layer(Depth depth) {
    World picture(kLayerWidth, kLayerHeight, depth);
    for (A_long y = 0; y < kLayerHeight; ++y) {
        for (A_long x = 0; x < kLayerWidth; ++x) {
            switch (depth) {
                case Depth::Sixteen:
                    picture.pixel16(x, y) = PF_Pixel16{32768, 16000, 8000, 4000};
                    break;
                case Depth::Float:
                    picture.pixelFloat(x, y) = PF_PixelFloat{1.0f, 0.5f, 0.25f, 2.5f};
                    break;
                case Depth::Eight:
                    picture.pixel8(x, y) = PF_Pixel{255, 120, 60, 30};
                    break;
            }
        }
    }
    return picture;
}

std::string depthTestName(Depth depth) {
    return depth == Depth::Float ? "Float" : depth == Depth::Sixteen ? "Deep" : "EightBit";
}

// The stretch tables of a render, watched where the effect allocates them
// through this program: in the linked-in binary.
class Tables {
public:
    // For a binary that is not linked in, the optional stays empty and both expectations below
    // pass without checking anything. The same test body can therefore run against both binaries.
    Tables(const Binary& binary, std::size_t bytes) {
        if (binary.linkedIn) watch_.emplace(bytes);
    }
    // The count is a running total that includes tables already released: after a successful
    // render it is 4 while live() is 0. It can therefore be checked once the render has returned.
    void expectMade(unsigned count) const {
        if (watch_) {
            EXPECT_EQ(watch_->allocated(), count) << "stretch tables made";
        }
    }
    void expectReleased() const {
        if (watch_) {
            EXPECT_EQ(watch_->live(), 0u) << "stretch tables left allocated";
        }
    }

private:
    std::optional<ArrayWatch> watch_;
};

// Everything a render must give back, whatever its result.
void expectAllReleased(const EffectHost& host, const Tables& tables) {
    // The worlds and suites are checked for both binaries, the tables just where they can be
    // watched. The picture in a returned frame does not count as a live world, so this may be
    // called while the frame is still in scope.
    tables.expectReleased();
    EXPECT_EQ(host.liveWorlds(), 0u) << "temporary world left";
    EXPECT_TRUE(host.suitesBalanced()) << "suite left acquired";
}

// Collects how many samples arrive and the inclusive bounds of their output positions. The bounds
// start inverted, at 2^30 for the minima and -2^30 for the maxima, so the first sample sets all
// four; with no samples at all, minX stays greater than maxX.
struct Extent {
    std::mutex mutex;
    unsigned samples = 0;
    A_long minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
    void add(const SampleEvent& e) {
        // One lock covers the count and the four bounds, so samples reported from several threads
        // at once lose no update. The tests read the fields without it, after render has returned.
        std::lock_guard<std::mutex> lock(mutex);
        ++samples;
        minX = std::min(minX, e.outputX);
        maxX = std::max(maxX, e.outputX);
        minY = std::min(minY, e.outputY);
        maxY = std::max(maxY, e.outputY);
    }
};

// Each binary at 8, 16 and 32 bits per channel.
class RenderDepth : public ::testing::TestWithParam<std::tuple<Binary, Depth>> {
protected:
    static const Binary& binary() { return std::get<0>(GetParam()); }
    static const pellux::host::PluginModule& module() { return binary().module(); }
    static Depth depth() { return std::get<1>(GetParam()); }
    static DepthCalls calls() { return callsAt(depth()); }
};

TEST_P(RenderDepth, AutoDrawsTheStretchedPictureThroughATemporaryWorld) {
    Extent extent;
    HostOptions options = autoOptions();
    options.sampleObserver = [&extent](const SampleEvent& e) {
        if (e.inIteration) extent.add(e);
    };
    EffectHost host(module(), options);
    host.start();
    host.setLayer(layer(depth()));
    Tables tables(binary(), kTableBytes);

    const auto frame = host.render();
    // The composition frame, with the layer centred in it.
    EXPECT_EQ(frame.layout.width, 1920);
    EXPECT_EQ(frame.layout.height, 1080);
    EXPECT_EQ(frame.layout.origin.h, 460);
    EXPECT_EQ(frame.layout.origin.v, 180);
    EXPECT_EQ(frame.picture.width(), 1920);
    EXPECT_EQ(frame.picture.height(), 1080);
    EXPECT_EQ(frame.picture.depth(), depth());
    // The protected middle of the stretched picture is the layer's colour.
    if (depth() == Depth::Float) {
        const PF_PixelFloat& middle = frame.picture.pixelFloat(960, 540);
        EXPECT_EQ(middle.alpha, 1.0f);
        EXPECT_EQ(middle.red, 0.5f);
        EXPECT_EQ(middle.blue, 2.5f);
    } else if (depth() == Depth::Sixteen) {
        const PF_Pixel16& middle = frame.picture.pixel16(960, 540);
        EXPECT_EQ(middle.alpha, 32768);
        EXPECT_EQ(middle.red, 16000);
        EXPECT_EQ(middle.blue, 4000);
    } else {
        const PF_Pixel& middle = frame.picture.pixel8(960, 540);
        EXPECT_EQ(middle.alpha, 255);
        EXPECT_EQ(middle.red, 120);
        EXPECT_EQ(middle.blue, 30);
    }
    EXPECT_EQ(host.calls(calls().newWorld), 1u);
    EXPECT_EQ(worldsMade(host), 1u);
    EXPECT_EQ(host.calls(HostCall::Copy), 1u);
    EXPECT_EQ(host.calls(calls().disposeWorld), 1u);
    EXPECT_EQ(host.calls(calls().iterate), 1u);
    EXPECT_EQ(iterations(host), 1u);
    // Only the colour map converts colours, so without it no depth asks for
    // a colour suite.
    EXPECT_EQ(colourAcquired(host, depth()), 0u);
    tables.expectMade(4);
    expectAllReleased(host, tables);

    // One sample per pixel of the stretched picture, the area at 0, 0.
    EXPECT_EQ(extent.samples, static_cast<unsigned>(kStretchedWidth * kLayerHeight));
    EXPECT_EQ(extent.minX, 0);
    EXPECT_EQ(extent.maxX, kStretchedWidth - 1);
    EXPECT_EQ(extent.minY, 0);
    EXPECT_EQ(extent.maxY, kLayerHeight - 1);
}

TEST_P(RenderDepth, FixedRatioDrawsStraightIntoTheOutput) {
    EffectHost host(module(), autoOptions());
    host.start();
    host.setLayer(layer(depth()));
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
    const auto frame = host.render();
    EXPECT_EQ(frame.picture.width(), 1707);  // 720 x 64/27 = 1706.67
    EXPECT_EQ(frame.picture.depth(), depth());
    EXPECT_EQ(worldsMade(host), 0u);
    EXPECT_EQ(host.calls(HostCall::Copy), 0u);
    EXPECT_TRUE(host.suitesBalanced());
}

TEST_P(RenderDepth, FailedIterationSkipsTheCopyAndCleansUp) {
    HostOptions options = autoOptions();
    options.faults.calls = {CallFault{calls().iterate, 1, PF_Interrupt_CANCEL}};
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setLayer(layer(depth()));
    Tables tables(binary(), kTableBytes);
    std::string message;
    EXPECT_EQ(commandError([&] { host.render(); }, &message), PF_Interrupt_CANCEL);
    EXPECT_EQ(host.calls(HostCall::Copy), 0u);
    EXPECT_EQ(host.calls(calls().disposeWorld), 1u);
    // The colour suite is given back even though the iteration failed, and
    // its release does not cover the iteration's error with its own message.
    EXPECT_EQ(colourReleased(host, depth()), calls().colourSuite != nullptr ? 1u : 0u);
    EXPECT_EQ(message.find("Couldn't release suite"), std::string::npos) << message;
    expectAllReleased(host, tables);
}

TEST_P(RenderDepth, FailedNewWorldDrawsNothing) {
    HostOptions options = autoOptions();
    options.faults.calls = {CallFault{calls().newWorld, 1, PF_Err_OUT_OF_MEMORY}};
    EffectHost host(module(), options);
    host.start();
    host.setLayer(layer(depth()));
    Tables tables(binary(), kTableBytes);
    EXPECT_EQ(commandError([&] { host.render(); }), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(iterations(host), 0u);
    EXPECT_EQ(host.calls(HostCall::Copy), 0u);
    EXPECT_EQ(host.calls(calls().disposeWorld), 0u);  // nothing was created
    EXPECT_EQ(colourAcquired(host, depth()), 0u);
    expectAllReleased(host, tables);
}

TEST_P(RenderDepth, FailedCopyIsTheResultAndTheWorldIsDisposed) {
    HostOptions options = autoOptions();
    options.faults.calls = {CallFault{HostCall::Copy, 1, PF_Err_BAD_CALLBACK_PARAM}};
    EffectHost host(module(), options);
    host.start();
    host.setLayer(layer(depth()));
    Tables tables(binary(), kTableBytes);
    EXPECT_EQ(commandError([&] { host.render(); }), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.calls(calls().disposeWorld), 1u);
    expectAllReleased(host, tables);
}

TEST_P(RenderDepth, MissingIterateSuiteReturnsThirteenAndCleansUp) {
    HostOptions options = autoOptions();
    options.faults.missingSuites = {calls().iterateSuite};
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setLayer(layer(depth()));
    Tables tables(binary(), kTableBytes);
    EXPECT_EQ(commandError([&] { host.render(); }), A_Err_MISSING_SUITE);
    EXPECT_EQ(iterations(host), 0u);
    EXPECT_EQ(host.calls(HostCall::Copy), 0u);
    // The 16-bit path holds its colour suite before it asks for the
    // iteration; whatever was taken is given back (below).
    if (depth() == Depth::Sixteen) {
        EXPECT_EQ(colourAcquired(host, depth()), 1u);
    }
    tables.expectMade(4);
    expectAllReleased(host, tables);
}

INSTANTIATE_TEST_SUITE_P(BothBinariesAndDepths, RenderDepth,
                         ::testing::Combine(plugin_test::bothBinaries(),
                                            ::testing::Values(Depth::Eight, Depth::Sixteen,
                                                              Depth::Float)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    depthTestName(std::get<1>(info.param));
                         });

// The tables are made one by one; whichever cannot be allocated, the host
// hears of memory exhaustion and the ones made before are released. Only the
// linked-in effect's allocations can be made to fail.
class TableAllocation : public ::testing::TestWithParam<Depth> {};

TEST_P(TableAllocation, TableThatCannotBeAllocatedIsOutOfMemory) {
    const Depth depth = GetParam();
    for (unsigned failing = 1; failing <= 4; ++failing) {
        EffectHost host(plugin_test::effectModule(), autoOptions());
        host.start();
        host.setLayer(layer(depth));
        ArrayWatch tables(kTableBytes, failing);
        EXPECT_EQ(commandError([&] { host.render(); }), PF_Err_OUT_OF_MEMORY) << failing;
        EXPECT_EQ(tables.allocated(), failing);
        EXPECT_EQ(tables.live(), 0u) << failing;
        EXPECT_EQ(worldsMade(host), 0u) << failing;
        EXPECT_EQ(host.liveWorlds(), 0u) << failing;
        EXPECT_TRUE(host.suitesBalanced()) << failing;
    }
}

INSTANTIATE_TEST_SUITE_P(AllDepths, TableAllocation,
                         ::testing::Values(Depth::Eight, Depth::Sixteen, Depth::Float),
                         [](const auto& info) { return depthTestName(info.param); });

// The 16-bit path's colour suite.
class Render16 : public EachBinary {};

TEST_P(Render16, UnavailableColourSuiteStopsBeforeTheIteration) {
    HostOptions options = autoOptions();
    options.faults.suites = {
        SuiteFault{kColor16, SuiteOperation::Acquire, 1, pellux::host::kSuiteNotFoundError}};
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setLayer(layer(Depth::Sixteen));
    Tables tables(binary(), kTableBytes);
    std::string message;
    EXPECT_EQ(commandError([&] { host.render(); }, &message), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_NE(message.find("Couldn't load suite."), std::string::npos) << message;
    EXPECT_EQ(host.calls(HostCall::Iterate16), 0u);
    EXPECT_EQ(host.calls(HostCall::Copy), 0u);
    EXPECT_EQ(host.suiteUse(kColor16).released, 0u);
    // The iterate scope opens and closes whatever the chain holds.
    EXPECT_EQ(host.suiteUse(kIterate16).acquired, 1u);
    expectAllReleased(host, tables);
}

TEST_P(Render16, FailedColourSuiteReleaseIsTheResult) {
    HostOptions options = autoOptions();
    options.faults.suites = {
        SuiteFault{kColor16, SuiteOperation::Release, 1, pellux::host::kSuiteNotAcquiredError}};
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setLayer(layer(Depth::Sixteen));
    std::string message;
    EXPECT_EQ(commandError([&] { host.render(); }, &message), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_NE(message.find("Couldn't release suite"), std::string::npos) << message;
    EXPECT_EQ(host.calls(HostCall::Iterate16), 1u);
    EXPECT_EQ(host.calls(HostCall::Copy), 0u);
    EXPECT_EQ(host.liveWorlds(), 0u);
}

TEST_P(Render16, FailedReleaseAfterAFailedIterationKeepsTheFirstError) {
    HostOptions options = autoOptions();
    options.faults.calls = {CallFault{HostCall::Iterate16, 1, PF_Interrupt_CANCEL}};
    options.faults.suites = {
        SuiteFault{kColor16, SuiteOperation::Release, 1, pellux::host::kSuiteNotAcquiredError}};
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_COLORMAP_ENABLE, 1);
    host.setLayer(layer(Depth::Sixteen));
    Tables tables(binary(), kTableBytes);
    std::string message;
    EXPECT_EQ(commandError([&] { host.render(); }, &message), PF_Interrupt_CANCEL);
    // The release was attempted, and its failure adds no message of its own.
    EXPECT_EQ(message.find("Couldn't release suite"), std::string::npos) << message;
    EXPECT_EQ(host.liveWorlds(), 0u);
    tables.expectReleased();
}

TEST_P(Render16, RendersWithoutTheColourSuiteWhileTheColourMapIsOff) {
    HostOptions options = autoOptions();
    options.faults.missingSuites = {kColor16};
    EffectHost host(module(), options);
    host.start();
    host.setLayer(layer(Depth::Sixteen));
    const auto frame = host.render();
    EXPECT_EQ(frame.picture.pixel16(960, 540).red, 16000);
    EXPECT_EQ(host.suiteUse(kColor16).acquired, 0u);
    EXPECT_EQ(host.liveWorlds(), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothBinaries, Render16, plugin_test::bothBinaries(),
                         plugin_test::binaryName);

class Render : public EachBinary {};

TEST_P(Render, SourceOriginMovesTheSamplesButNotTheArea) {
    // A 16:9 layer rendered 16:9 keeps every column in place. Earlier effects
    // left 10 x 20 pixels before the layer in the input buffer: the samples
    // move by that much, the output buffer (exactly the stretched picture)
    // is drawn from its top-left corner.
    constexpr A_long kW = 320, kH = 180;
    // Gathers the results of the observer, which may run on several threads, hence the mutex. Like
    // extent above, it is declared before the host that refers to it.
    struct Seen {
        std::mutex mutex;
        unsigned samples = 0, wrong = 0;
        A_long minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    } seen;
    HostOptions options;
    options.layerWidth = kW;
    options.layerHeight = kH;
    options.sourceOriginX = 10;
    options.sourceOriginY = 20;
    options.sampleObserver = [&seen](const SampleEvent& e) {
        if (!e.inIteration) return;
        std::lock_guard<std::mutex> lock(seen.mutex);
        ++seen.samples;
        seen.minX = std::min(seen.minX, e.outputX);
        seen.minY = std::min(seen.minY, e.outputY);
        seen.maxX = std::max(seen.maxX, e.outputX);
        seen.maxY = std::max(seen.maxY, e.outputY);
        // Sample positions are 16.16 fixed point. With every column in place they are whole
        // pixels, so the comparison can be exact: output pixel 5, 7 must be sampled at 15 * 65536
        // = 983040 and 27 * 65536 = 1769472.
        if (e.x != (e.outputX + 10) * 65536 || e.y != (e.outputY + 20) * 65536) ++seen.wrong;
    };
    World picture(kW, kH, false);
    // Red encodes the column and green the row, so a shift by a single pixel in either direction
    // changes a channel. The remainder keeps red within a byte: column 250 gives 250 and column
    // 251 starts again at 0. Rows stay below 180 and fit as they are.
    for (A_long y = 0; y < kH; ++y) {
        for (A_long x = 0; x < kW; ++x) {
            picture.pixel8(x, y) = PF_Pixel{255, static_cast<A_u_char>(x % 251),
                                            static_cast<A_u_char>(y), static_cast<A_u_char>(7)};
        }
    }
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    const auto frame = host.render(picture);

    EXPECT_EQ(seen.samples, static_cast<unsigned>(kW * kH));
    EXPECT_EQ(seen.minX, 0);
    EXPECT_EQ(seen.minY, 0);
    EXPECT_EQ(seen.maxX, kW - 1);
    EXPECT_EQ(seen.maxY, kH - 1);
    EXPECT_EQ(seen.wrong, 0u);
    // Mismatches are counted and checked once, so a misplaced picture gives one failure instead of
    // up to 57600. Blue is 7 everywhere and would show no shift, so it is left out of the
    // comparison.
    unsigned differing = 0;
    for (A_long y = 0; y < kH; ++y) {
        for (A_long x = 0; x < kW; ++x) {
            const PF_Pixel& got = frame.picture.pixel8(x, y);
            const PF_Pixel& want = picture.pixel8(x, y);
            if (got.red != want.red || got.green != want.green || got.alpha != want.alpha) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
}

// A host may render without frame setup, into a world of its own size: the
// effect draws what fits, the left part of the full frame, and asks for no
// pixel outside the world.
TEST_P(Render, RenderWithoutFrameSetupDrawsWhatFitsTheWorld) {
    constexpr A_long kW = 160, kH = 120;  // 4:3, which 16:9 stretches to 213
    World picture(kW, kH, false);
    for (A_long y = 0; y < kH; ++y) {
        for (A_long x = 0; x < kW; ++x) {
            picture.pixel8(x, y) = PF_Pixel{255, static_cast<A_u_char>(x), static_cast<A_u_char>(y),
                                            static_cast<A_u_char>(x ^ y)};
        }
    }
    HostOptions options;
    options.layerWidth = kW;
    options.layerHeight = kH;
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    host.setLayer(picture);
    const auto full = host.render();
    ASSERT_EQ(full.picture.width(), 213);

    World narrow(kW, kH, false);
    PF_OutData out{};
    ASSERT_EQ(host.send(PF_Cmd_RENDER, out, &narrow.raw()), PF_Err_NONE);
    unsigned differing = 0;
    for (A_long y = 0; y < kH; ++y) {
        for (A_long x = 0; x < kW; ++x) {
            const PF_Pixel& got = narrow.pixel8(x, y);
            const PF_Pixel& want = full.picture.pixel8(x, y);
            if (std::memcmp(&got, &want, sizeof got) != 0) ++differing;
        }
    }
    EXPECT_EQ(differing, 0u);
}

// The user cancels while the tables are built: the render stops with the
// host's answer, before any pixel, and gives everything back.
TEST_P(Render, AbortWhileTheTablesAreBuiltEndsTheRender) {
    HostOptions options = autoOptions();
    options.faults.cancelAtAbortCheck = 1;
    EffectHost host(module(), options);
    host.start();
    host.setLayer(layer(Depth::Eight));
    Tables tables(binary(), kTableBytes);
    EXPECT_EQ(commandError([&] { host.render(); }), PF_Interrupt_CANCEL);
    EXPECT_EQ(host.calls(HostCall::Iterate8), 0u);
    expectAllReleased(host, tables);
}

TEST_P(Render, AutoWithoutACompositionSizeRendersTheInputsRatio) {
    HostOptions options = autoOptions();
    // Every composition call of the frame fails: two pre-renders and the
    // render, which reads the frame's extent and then the stretch's.
    for (unsigned nth = 1; nth <= 4; ++nth) {
        options.faults.calls.push_back(
            CallFault{HostCall::GetItemDimensions, nth, PF_Err_BAD_CALLBACK_PARAM});
    }
    EffectHost host(module(), options);
    host.start();
    host.setLayer(layer(Depth::Eight));
    Tables tables(binary(), kLayerWidth * sizeof(float));
    const auto frame = host.render();
    EXPECT_EQ(frame.picture.width(), kLayerWidth);
    EXPECT_EQ(frame.picture.height(), kLayerHeight);
    tables.expectMade(4);
    // The picture keeps its proportions: the middle pixel is the input's.
    const PF_Pixel& middle = frame.picture.pixel8(kLayerWidth / 2, kLayerHeight / 2);
    EXPECT_EQ(middle.red, 120);
    EXPECT_EQ(middle.green, 60);
    EXPECT_EQ(middle.blue, 30);
    EXPECT_EQ(middle.alpha, 255);
    expectAllReleased(host, tables);
}

INSTANTIATE_TEST_SUITE_P(BothBinaries, Render, plugin_test::bothBinaries(),
                         plugin_test::binaryName);

}  // namespace
