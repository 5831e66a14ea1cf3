// The output buffer the effect asks for: the stretched picture for the
// fixed and custom ratios, the composition frame for Auto.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "EffectUnderTest.h"
#include "HostTestSupport.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::CallFault;
using pellux::host::EffectHost;
using pellux::host::HostApplication;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using pellux::host::World;
using plugin_test::effectModule;

// One row of the table: what the host is told about layer, composition and controls, then the
// layout the effect must answer. Sizes of layer and composition are at full resolution, while the
// expected size and origin are in downsampled pixels.
struct GeometryCase {
    const char* what;
    A_long layerWidth, layerHeight;
    A_long compWidth, compHeight;  // 0: the layer's size
    PF_RationalScale downsampleX, downsampleY;
    int format;
    // Set in every row but meant to count for FORMAT_CUSTOM alone: a 4:3 row that used its 2 would
    // come out 2160 wide instead of 1440.
    double customAspect;
    // At half resolution the 1920 x 1080 layer arrives as 960 x 540. The 21:9 rows use 64:27, so
    // the width is 540 x 64 / 27 = 1280 and originH is (1280 - 960) / 2 = 160. An exact 21 / 9
    // would give 1260. An origin is negative where the output is narrower than the input.
    A_long width, height, originH, originV;
};

// Widths: height x target ratio (x the ratio of the two downsample factors),
// rounded half away from zero; origins: half the size difference, truncated.
const GeometryCase kGeometry[] = {
    {"4:3", 1920, 1080, 0, 0, {1, 1}, {1, 1}, FORMAT_4_3, 2, 1440, 1080, -240, 0},
    {"16:9", 1920, 1080, 0, 0, {1, 1}, {1, 1}, FORMAT_16_9, 2, 1920, 1080, 0, 0},
    {"21:9", 1920, 1080, 0, 0, {1, 1}, {1, 1}, FORMAT_21_9, 2, 2560, 1080, 320, 0},
    {"custom 2.0", 1920, 1080, 0, 0, {1, 1}, {1, 1}, FORMAT_CUSTOM, 2, 2160, 1080, 120, 0},
    {"custom 1.5", 1920, 1080, 0, 0, {1, 1}, {1, 1}, FORMAT_CUSTOM, 1.5, 1620, 1080, -150, 0},
    {"21:9 at half resolution",
     1920,
     1080,
     0,
     0,
     {1, 2},
     {1, 2},
     FORMAT_21_9,
     2,
     1280,
     540,
     160,
     0},
    {"4:3 of a square, 166.5 truncated",
     1000,
     1000,
     0,
     0,
     {1, 1},
     {1, 1},
     FORMAT_4_3,
     2,
     1333,
     1000,
     166,
     0},
    {"4:3 of an odd width, -240.5 truncated",
     1921,
     1080,
     0,
     0,
     {1, 1},
     {1, 1},
     FORMAT_4_3,
     2,
     1440,
     1080,
     -240,
     0},
    {"16:9 at half horizontal resolution",
     1920,
     1080,
     0,
     0,
     {1, 2},
     {1, 1},
     FORMAT_16_9,
     2,
     960,
     1080,
     0,
     0},
    {"Auto: the composition frame",
     1280,
     720,
     1920,
     1080,
     {1, 1},
     {1, 1},
     FORMAT_AUTO,
     2,
     1920,
     1080,
     320,
     180},
    {"Auto at half resolution",
     1280,
     720,
     1920,
     1080,
     {1, 2},
     {1, 2},
     FORMAT_AUTO,
     2,
     960,
     540,
     160,
     90},
    {"Auto of a narrower composition",
     1280,
     720,
     960,
     720,
     {1, 1},
     {1, 1},
     FORMAT_AUTO,
     2,
     960,
     720,
     -160,
     0},
};

// The host's layer and composition sizes of a table case.
template <class Case>
HostOptions layerAndComp(const Case& c) {
    HostOptions options;
    options.layerWidth = c.layerWidth;
    options.layerHeight = c.layerHeight;
    options.compWidth = c.compWidth;
    options.compHeight = c.compHeight;
    return options;
}

TEST(FrameSetup, BufferSizeAndOriginForEveryFormat) {
    for (const auto& c : kGeometry) {
        HostOptions options = layerAndComp(c);
        options.downsampleX = c.downsampleX;
        options.downsampleY = c.downsampleY;
        EffectHost host(effectModule(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, c.format);
        host.setValue(STRETCH_CUSTOM_ASPECT, c.customAspect);
        const auto layout = host.frameSetup();
        EXPECT_EQ(layout.width, c.width) << c.what;
        EXPECT_EQ(layout.height, c.height) << c.what;
        EXPECT_EQ(layout.origin.h, c.originH) << c.what;
        EXPECT_EQ(layout.origin.v, c.originV) << c.what;
    }
}

TEST(FrameSetup, PremiereAutoUsesTheLayersOwnBuffer) {
    HostOptions options;
    options.application = HostApplication::Premiere;
    options.layerWidth = 1280;
    options.layerHeight = 720;
    // The composition differs from the layer on purpose: an Auto that used it here would answer
    // 1920 x 1080, as the After Effects rows of the table do.
    options.compWidth = 1920;
    options.compHeight = 1080;
    EffectHost host(effectModule(), options);
    host.start();
    const auto layout = host.frameSetup();  // Auto is the default
    EXPECT_EQ(layout.width, 1280);
    EXPECT_EQ(layout.height, 720);
    // The item suite is what gives a composition's dimensions, so a count of zero shows that the
    // effect did not even ask for them.
    EXPECT_EQ(host.suiteUses().count("AEGP Item Suite"), 0u);
}

TEST(FrameSetup, PremiereAutoLeavesTheOriginAsTheHostSetIt) {
    // Space before the layer makes its buffer 10 x 20 larger than the layer;
    // centring the layer in it would give (5, 10).
    HostOptions options;
    options.application = HostApplication::Premiere;
    options.layerWidth = 1280;
    options.layerHeight = 720;
    options.sourceOriginX = 10;
    options.sourceOriginY = 20;
    EffectHost host(effectModule(), options);
    host.start();
    const auto layout = host.frameSetup();
    // 1280 + 10 by 720 + 20: the size follows the input buffer, not the layer.
    EXPECT_EQ(layout.width, 1290);
    EXPECT_EQ(layout.height, 740);
    EXPECT_EQ(layout.origin.h, 0);
    EXPECT_EQ(layout.origin.v, 0);
}

// The composition calls fail one at a time: the size reads 0 x 0, and Auto
// falls back to the input's own ratio, answering the picture itself.
TEST(FrameSetup, AutoWithoutACompositionSizeKeepsTheInputsRatio) {
    // The calls form a chain, effect to layer to composition to item to dimensions, so a failure
    // at any link leaves the size unknown.
    for (const HostCall failing : {HostCall::GetEffectLayer, HostCall::GetLayerParentComp,
                                   HostCall::GetItemFromComp, HostCall::GetItemDimensions}) {
        HostOptions options;
        options.layerWidth = 1280;
        options.layerHeight = 720;
        options.compWidth = 1920;
        options.compHeight = 1080;
        // The 1 makes the first such call fail. Without the fault these sizes would give 1920 x
        // 1080 with origin (320, 180), so the expectations below also show that the fault was hit.
        options.faults.calls = {CallFault{failing, 1, PF_Err_INTERNAL_STRUCT_DAMAGED}};
        EffectHost host(effectModule(), options);
        host.start();
        const auto layout = host.frameSetup();
        const std::string what = pellux::host::hostCallName(failing);
        EXPECT_EQ(layout.width, 1280) << what;
        EXPECT_EQ(layout.height, 720) << what;
        EXPECT_EQ(layout.origin.h, 0) << what;
        EXPECT_EQ(layout.origin.v, 0) << what;
        // The early way out after a failed call must still release the suites acquired before it.
        EXPECT_TRUE(host.suitesBalanced()) << what;
    }
}

// A composition whose side rounds to 0 at the render's resolution is as
// unknown as one the host could not name: the input keeps its own ratio and
// the buffer is the picture itself, never a buffer of no size.
TEST(FrameSetup, CompositionSideRoundingToZeroFallsBackToTheInputsRatio) {
    const struct { A_long compWidth, compHeight; } cases[] = {{1920, 1}, {1, 1080}};
    for (const auto& c : cases) {
        HostOptions options;
        options.layerWidth = 1280;
        options.layerHeight = 720;
        options.compWidth = c.compWidth;
        options.compHeight = c.compHeight;
        options.downsampleX = {1, 4};
        options.downsampleY = {1, 4};
        EffectHost host(effectModule(), options);
        host.start();
        const auto layout = host.frameSetup();
        const std::string what = std::to_string(c.compWidth) + " x " + std::to_string(c.compHeight);
        EXPECT_EQ(layout.width, 320) << what;
        EXPECT_EQ(layout.height, 180) << what;
        EXPECT_EQ(layout.origin.h, 0) << what;
        EXPECT_EQ(layout.origin.v, 0) << what;
    }
}

// Frame setup refuses what render would: a stretched picture (the output
// buffer or Auto's temporary world) wider than a host world. No table is
// made for it.
TEST(FrameSetup, RefusesAPictureWiderThanAWorldAsRenderDoes) {
    const struct {
        A_long layerWidth, layerHeight, compWidth, compHeight;
        int format;
    } cases[] = {
        {100, 30000, 30000, 4, FORMAT_AUTO},  // 2.25e8 columns
        {1, 30000, 1920, 1080, FORMAT_AUTO},  // 53333 columns in a valid frame
        {100, 12000, 0, 0, FORMAT_21_9},      // 28444 x 12000 fits
        {100, 13000, 0, 0, FORMAT_21_9},      // 30815 does not
    };
    for (const auto& c : cases) {
        HostOptions options = layerAndComp(c);
        EffectHost host(effectModule(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, c.format);
        const std::string what =
            std::to_string(c.layerWidth) + " x " + std::to_string(c.layerHeight);
        const bool fits = c.layerHeight == 12000;
        std::string message;
        const PF_Err err = test_support::commandError([&] { host.frameSetup(); }, &message);
        if (fits) {
            EXPECT_EQ(err, PF_Err_NONE) << what << ": " << message;
            continue;
        }
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM) << what;
        EXPECT_NE(message.find("each side must be from 1 to 30000"), std::string::npos)
            << what << ": " << message;
        PF_OutData out{};
        World output(16, 16, false);
        EXPECT_EQ(host.send(PF_Cmd_RENDER, out, &output.raw()), PF_Err_BAD_CALLBACK_PARAM) << what;
    }
}

// Holds whether the effect skips the composition lookup for a fixed ratio or makes it and drops
// the error.
TEST(FrameSetup, FailedCompositionCallDoesNotAffectAFixedRatio) {
    HostOptions options;
    options.faults.calls = {CallFault{HostCall::GetItemDimensions, 1, PF_Err_BAD_CALLBACK_PARAM}};
    EffectHost host(effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
    const auto layout = host.frameSetup();
    // No layer size is set above, so these numbers rest on the defaults of HostOptions. They match
    // a 1920 x 1080 layer: 1080 x 64 / 27 = 2560 and (2560 - 1920) / 2 = 320.
    EXPECT_EQ(layout.width, 2560);
    EXPECT_EQ(layout.origin.h, 320);
}

// The chosen ratio is the picture's as shown: a layer of non-square pixels
// needs width / pixel shape pixels for it, with "Use Pixel Aspect Ratio" on
// (new instances). Off, and in projects saved before the control (where the
// host takes its declared value), the ratio counts pixels as before.
struct PixelShapeCase {
    const char* what;
    A_long layerWidth, layerHeight;
    PF_RationalScale pixelAspect;
    int format;
    double customAspect;
    int control;  // 1 on, 0 off, -1 left as a project saved before it has it
    A_long width;
};

// Widths: height x ratio / pixel shape, e.g. 1080 x 16/9 / (4/3) = 1440.
const PixelShapeCase kPixelShapes[] = {
    {"HDV 16:9 on", 1440, 1080, {4, 3}, FORMAT_16_9, 2, 1, 1440},
    {"HDV 16:9 off", 1440, 1080, {4, 3}, FORMAT_16_9, 2, 0, 1920},
    {"HDV 16:9 in an older project", 1440, 1080, {4, 3}, FORMAT_16_9, 2, -1, 1920},
    {"PAL 4:3 on", 720, 576, {16, 15}, FORMAT_4_3, 2, 1, 720},
    {"PAL 16:9 on", 720, 576, {16, 15}, FORMAT_16_9, 2, 1, 960},
    {"anamorphic custom 2.0 on", 960, 540, {2, 1}, FORMAT_CUSTOM, 2, 1, 540},
    {"square pixels on", 1920, 1080, {1, 1}, FORMAT_4_3, 2, 1, 1440},
};

class PixelShape : public testing::TestWithParam<PixelShapeCase> {};

TEST_P(PixelShape, TheRatioIsThePictureAsShown) {
    const PixelShapeCase& c = GetParam();
    HostOptions options;
    options.layerWidth = c.layerWidth;
    options.layerHeight = c.layerHeight;
    options.pixelAspect = c.pixelAspect;
    if (c.control < 0) options.savedParams = STRETCH_USE_PIXEL_ASPECT;
    EffectHost host(effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, c.format);
    host.setValue(STRETCH_CUSTOM_ASPECT, c.customAspect);
    if (c.control >= 0) host.setValue(STRETCH_USE_PIXEL_ASPECT, c.control);
    const auto layout = host.frameSetup();
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.layerHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelShape, testing::ValuesIn(kPixelShapes), [](const auto& info) {
    std::string name = info.param.what;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

// The host makes no buffer over 30 000 pixels a side; frame setup asks for
// one up to that and refuses what lies beyond with a message the host shows,
// before any buffer is made: Custom 5 of a 6000-high layer is exactly
// 30 000 wide, of a 6001-high one 30 005, and of 8000 x 8000 40 000.
TEST(SizeLimit, FrameSetupAsksForAtMostTheHostsLargestSide) {
    const struct {
        A_long width, height;
        bool accepted;
    } cases[] = {{6000, 6000, true}, {6000, 6001, false}, {8000, 8000, false}};
    for (const auto& c : cases) {
        HostOptions options;
        options.layerWidth = c.width;
        options.layerHeight = c.height;
        EffectHost host(effectModule(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM);
        host.setValue(STRETCH_CUSTOM_ASPECT, 5);
        PF_OutData out{};
        out.width = c.width;
        out.height = c.height;
        const PF_Err err = host.send(PF_Cmd_FRAME_SETUP, out);
        if (c.accepted) {
            EXPECT_EQ(err, PF_Err_NONE) << c.height;
            EXPECT_EQ(out.width, 30000);
        } else {
            EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM) << c.height;
            EXPECT_NE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0);
            EXPECT_NE(std::string(out.return_msg).find("each side must be from 1 to 30000"),
                      std::string::npos)
                << out.return_msg;
        }
    }
}

}  // namespace
