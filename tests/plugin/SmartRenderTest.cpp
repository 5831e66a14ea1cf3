// Smart pre-render and smart render through our host: the rectangles the
// effect answers (worked out by hand from the frame geometry), the input it
// asks for, the composition size mixed into the frame's key for Auto, parts
// of a frame equal to the same part of the whole frame at every depth, float
// values beyond 0..1 through the stretch, and Premiere Pro's frame setup and
// render kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "EffectUnderTest.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/Interposer.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::Frame;
using pellux::host::FrameLayout;
using pellux::host::HostApplication;
using pellux::host::HostError;
using pellux::host::HostOptions;
using pellux::host::InterposedCall;
using pellux::host::Interposer;
using pellux::host::SmartAnswer;
using pellux::host::World;
using plugin_test::EachBinary;

bool sameRect(const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const PF_LRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// A 600 x 400 layer at 16:9: 400 x 16 / 9 = 711.1 rounds to 711 columns, the
// input's left edge trunc((711 - 600) / 2) = 55 columns in, so the frame
// spans x -55 .. 656 of the layer and all its rows. With the whole width
// protected and no vertical stretch nothing is stretched: the 111 new columns
// are shared evenly, so frame column c samples input x c - 55.5, and layer x
// (column c - 55) samples x - 0.5, between input pixels x - 1 and x, on its
// own row. The input asked for is that span of columns, clipped to the
// layer, and the part's rows.
class SmartPreRender : public EachBinary {};

TEST_P(SmartPreRender, AnswersTheFrameWithinTheRequestAndAsksForTheInputItSamples) {
    HostOptions options;
    options.layerWidth = 600;
    options.layerHeight = 400;
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    host.setValue(STRETCH_PROTECTED_AREA, 100);
    host.setValue(STRETCH_VERTICAL_MODE, 1);  // None
    const PF_LRect frame{-55, 0, 656, 400};
    const struct {
        PF_LRect request, result, input;
    } cases[] = {
        {{-30000, -30000, 30000, 30000}, frame, {0, 0, 600, 400}},
        {frame, frame, {0, 0, 600, 400}},
        // x 0 .. 299 sample -0.5 .. 298.5: pixels -1 .. 299, the first clipped.
        {{0, 100, 300, 200}, {0, 100, 300, 200}, {0, 100, 300, 200}},
        // x -55 .. 49 sample -55.5 .. 48.5: pixels up to 49.
        {{-100, -50, 50, 450}, {-55, 0, 50, 400}, {0, 0, 50, 400}},
        // x 100 samples 99.5: both neighbours.
        {{100, 10, 101, 11}, {100, 10, 101, 11}, {99, 10, 101, 11}},
        // x 600 .. 655, beyond the layer, sample 599.5 .. 654.5: pixel 599.
        {{600, 390, 700, 400}, {600, 390, 656, 400}, {599, 390, 600, 400}},
        {{700, 0, 800, 400}, {0, 0, 0, 0}, {0, 0, 0, 0}},  // beside the frame: nothing
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},        // only the most it produces
    };
    for (const auto& c : cases) {
        const SmartAnswer answer = host.smartPreRender(c.request);
        EXPECT_TRUE(sameRect(answer.resultRect, c.result))
            << show(c.request) << " gave " << show(answer.resultRect);
        EXPECT_TRUE(sameRect(answer.maxResultRect, frame)) << show(answer.maxResultRect);
        EXPECT_EQ(answer.flags, 0);
        ASSERT_TRUE(answer.inputCheckedOut);
        EXPECT_TRUE(sameRect(answer.inputRequest.rect, c.input))
            << show(c.request) << " asked for " << show(answer.inputRequest.rect);
        EXPECT_EQ(answer.inputRequest.channel_mask, PF_ChannelMask_ARGB);
    }
}

// The vertical stretch pulls the side columns' rows towards the middle row:
// the top rows of the left side sample rows below them, and never above row
// 0; the protected centre's rows stay where they are.
TEST_P(SmartPreRender, AsksForTheRowsTheVerticalStretchMovesTo) {
    HostOptions options;
    options.layerWidth = 600;
    options.layerHeight = 400;
    EffectHost host(module(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
    host.setValue(STRETCH_VERTICAL_MODE, 3);  // Linear
    host.setValue(STRETCH_VERTICAL_AMOUNT, 100);
    const SmartAnswer side = host.smartPreRender({-150, 0, -140, 10});
    ASSERT_TRUE(side.inputCheckedOut);
    EXPECT_GT(side.inputRequest.rect.top, 0) << show(side.inputRequest.rect);
    EXPECT_GT(side.inputRequest.rect.bottom, 10) << show(side.inputRequest.rect);
    EXPECT_LT(side.inputRequest.rect.bottom, 200) << show(side.inputRequest.rect);
    const SmartAnswer centre = host.smartPreRender({299, 0, 300, 10});
    EXPECT_EQ(centre.inputRequest.rect.top, 0) << show(centre.inputRequest.rect);
    EXPECT_EQ(centre.inputRequest.rect.bottom, 10) << show(centre.inputRequest.rect);
}

// Auto's frame is the composition's, which the host does not key frames on:
// its size is mixed in, so a changed composition gives another key.
TEST_P(SmartPreRender, MixesTheCompositionSizeIntoTheFrameKeyForAuto) {
    const auto mixedFor = [](A_long compWidth, A_long compHeight) {
        HostOptions options;
        options.layerWidth = 640;
        options.layerHeight = 480;
        options.compWidth = compWidth;
        options.compHeight = compHeight;
        EffectHost host(module(), options);
        host.start();
        return host.smartPreRender({-4000, -4000, 4000, 4000});
    };
    const SmartAnswer hd = mixedFor(1920, 1080);
    const SmartAnswer again = mixedFor(1920, 1080);
    const SmartAnswer wider = mixedFor(2560, 1080);
    EXPECT_FALSE(hd.guidMixIn.empty());
    EXPECT_EQ(hd.guidMixIn, again.guidMixIn);
    EXPECT_NE(hd.guidMixIn, wider.guidMixIn);
    // The frame is the composition, centred on the layer: (1920 - 640) / 2 and
    // (1080 - 480) / 2 before it.
    EXPECT_TRUE(sameRect(hd.maxResultRect, {-640, -300, 1280, 780})) << show(hd.maxResultRect);
    EXPECT_TRUE(sameRect(wider.maxResultRect, {-960, -300, 1600, 780}))
        << show(wider.maxResultRect);
}

INSTANTIATE_TEST_SUITE_P(BothBinaries, SmartPreRender, plugin_test::bothBinaries(),
                         plugin_test::binaryName);

// A picture of every depth with colours all over the channel range; float
// ones beyond 0..1 as well.
World picture(A_long width, A_long height, Depth depth) {
    World p(width, height, depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const unsigned v = (static_cast<unsigned>(x) * 37u + static_cast<unsigned>(y) * 11u);
            if (depth == Depth::Float) {
                p.pixelFloat(x, y) = {1.0f, float(v % 97) / 24.0f - 0.5f, float(y) / 40.0f,
                                      float(x % 7)};
            } else if (depth == Depth::Sixteen) {
                p.pixel16(x, y) = {32768, A_u_short(v * 41 % 32769), A_u_short(y * 800),
                                   A_u_short(x * 500)};
            } else {
                p.pixel8(x, y) = {255, A_u_char(v % 256), A_u_char(y * 6), A_u_char(x * 4)};
            }
        }
    }
    return p;
}

bool samePixels(const World& a, A_long ax, A_long ay, const World& b, A_long bx, A_long by) {
    switch (a.depth()) {
        case Depth::Float:
            return std::memcmp(&a.pixelFloat(ax, ay), &b.pixelFloat(bx, by),
                               sizeof(PF_PixelFloat)) == 0;
        case Depth::Sixteen:
            return std::memcmp(&a.pixel16(ax, ay), &b.pixel16(bx, by), sizeof(PF_Pixel16)) == 0;
        case Depth::Eight:
            break;
    }
    return std::memcmp(&a.pixel8(ax, ay), &b.pixel8(bx, by), sizeof(PF_Pixel)) == 0;
}

struct PartCase {
    const char* name;
    A_long format;
    A_long compWidth, compHeight;
    bool aids;  // overlay, colour map and the vertical stretch
};

void PrintTo(const PartCase& c, std::ostream* out) { *out << c.name; }

class SmartParts : public ::testing::TestWithParam<std::tuple<PartCase, Depth>> {};

// A part of the frame, asked for alone, is that part of the whole frame, pixel
// for pixel: each column and row keeps its place in the stretch, and the
// input the part asked for, all that the host hands, holds every pixel it
// samples. The top-left corner's rows sample rows below the corner where the
// vertical stretch is on.
TEST_P(SmartParts, APartIsThatPartOfTheWholeFrame) {
    const PartCase& c = std::get<0>(GetParam());
    const Depth depth = std::get<1>(GetParam());
    HostOptions options;
    options.layerWidth = 64;
    options.layerHeight = 48;
    options.compWidth = c.compWidth;
    options.compHeight = c.compHeight;
    const World input = picture(64, 48, depth);
    const auto renderFor = [&](std::optional<PF_LRect> request) {
        HostOptions o = options;
        o.smartRequest = request;
        EffectHost host(plugin_test::effectModule(), o);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, c.format);
        if (c.aids) {
            host.setValue(STRETCH_OVERLAY, 1);
            host.setValue(STRETCH_COLORMAP_ENABLE, 1);
            host.setValue(STRETCH_VERTICAL_MODE, 3);
            host.setValue(STRETCH_VERTICAL_AMOUNT, 100);
        }
        return host.render(input);
    };
    const Frame whole = renderFor(std::nullopt);
    const PF_Point origin = whole.layout.origin;
    // Left, top, width and height within the frame.
    const A_long parts[][4] = {
        {7, 5, 19, 23}, {0, 0, 12, 8}, {whole.picture.width() - 9, 40, 9, 8}};
    for (const auto& p : parts) {
        const PF_LRect part{-origin.h + p[0], -origin.v + p[1], -origin.h + p[0] + p[2],
                            -origin.v + p[1] + p[3]};
        const Frame cut = renderFor(part);
        ASSERT_EQ(cut.picture.width(), p[2]);
        ASSERT_EQ(cut.picture.height(), p[3]);
        EXPECT_EQ(cut.layout.origin.h, origin.h - p[0]);
        EXPECT_EQ(cut.layout.origin.v, origin.v - p[1]);
        unsigned differences = 0;
        for (A_long y = 0; y < p[3]; ++y) {
            for (A_long x = 0; x < p[2]; ++x) {
                if (!samePixels(cut.picture, x, y, whole.picture, x + p[0], y + p[1])) {
                    ++differences;
                }
            }
        }
        EXPECT_EQ(differences, 0u) << "part at " << p[0] << ", " << p[1];
    }
}

const PartCase kParts[] = {
    {"ratio_16_9", FORMAT_16_9, 0, 0, false},
    {"ratio_21_9_with_aids", FORMAT_21_9, 0, 0, true},
    {"ratio_custom_2_with_aids", FORMAT_CUSTOM, 0, 0, true},
    {"auto_in_a_composition", FORMAT_AUTO, 96, 48, false},
    {"auto_in_a_composition_with_aids", FORMAT_AUTO, 96, 54, true},
};

INSTANTIATE_TEST_SUITE_P(Formats, SmartParts,
                         ::testing::Combine(::testing::ValuesIn(kParts),
                                            ::testing::Values(Depth::Eight, Depth::Sixteen,
                                                              Depth::Float)),
                         [](const auto& info) {
                             const Depth depth = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) +
                                    (depth == Depth::Float     ? "_32bit"
                                     : depth == Depth::Sixteen ? "_16bit"
                                                               : "_8bit");
                         });

// Smart render gets only the input rectangle its pre-render asked for: a
// world of that size whose pixel (0, 0) is the rectangle's top-left, here
// the two input pixels either side of x 99.5 on row 10 (worked out above),
// and the pixel made from them is the whole frame's.
TEST(SmartInput, TheHostHandsOnlyTheAskedRectangleAndThePixelIsTheWholeFrames) {
    HostOptions options;
    options.layerWidth = 600;
    options.layerHeight = 400;
    const World input = picture(600, 400, Depth::Eight);
    PF_EffectWorld handed{};
    int smartRenders = 0;
    const auto renderFor = [&](std::optional<PF_LRect> request) {
        Interposer watch(plugin_test::effectModule(), [&](InterposedCall& call) {
            if (call.command != PF_Cmd_SMART_RENDER || call.params.empty()) return;
            handed = call.params[0]->u.ld;
            ++smartRenders;
        });
        HostOptions o = options;
        o.smartRequest = request;
        EffectHost host(watch.module(), o);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
        host.setValue(STRETCH_PROTECTED_AREA, 100);
        host.setValue(STRETCH_VERTICAL_MODE, 1);
        return host.render(input);
    };
    const Frame whole = renderFor(std::nullopt);
    EXPECT_EQ(handed.width, 600);
    EXPECT_EQ(handed.height, 400);
    const Frame one = renderFor(PF_LRect{100, 10, 101, 11});
    ASSERT_EQ(smartRenders, 2);
    EXPECT_EQ(handed.width, 2);
    EXPECT_EQ(handed.height, 1);
    EXPECT_EQ(handed.origin_x, 99);
    EXPECT_EQ(handed.origin_y, 10);
    ASSERT_EQ(one.picture.width(), 1);
    ASSERT_EQ(one.picture.height(), 1);
    // Layer x 100 is frame column 155.
    EXPECT_TRUE(samePixels(one.picture, 0, 0, whole.picture, 155, 10));
}

// Float through the stretch: the protected centre keeps every value exactly,
// 4.0 and -0.5 included, and the stretched sides interpolate between them
// without limiting; the 16-bit render of the same picture in range shows the
// same frame to within a code value.
TEST(FloatRender, TheProtectedCentreKeepsValuesBeyondZeroToOne) {
    HostOptions options;
    options.layerWidth = 640;
    options.layerHeight = 480;
    EffectHost host(plugin_test::effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    World input(640, 480, Depth::Float);
    for (A_long y = 0; y < 480; ++y) {
        for (A_long x = 0; x < 640; ++x) {
            input.pixelFloat(x, y) = {1.0f, x % 2 == 0 ? 4.0f : -0.5f, 0.25f, 1.0f + y / 480.0f};
        }
    }
    const Frame frame = host.render(input);
    ASSERT_EQ(frame.picture.depth(), Depth::Float);
    // 853 columns; the protected columns 394..458 show input x = i - 106.5.
    // Between them lies input x 287.5 .. 351.5: whole columns 288..351 at
    // output 394.5..457.5 would be halfway; the output columns sample half a
    // pixel off the input's centres, so each is the mean of two neighbours:
    // (4 - 0.5) / 2 = 1.75, exact. Rows are not moved.
    ASSERT_EQ(frame.picture.width(), 853);
    for (A_long x = 394; x <= 458; ++x) {
        for (A_long y : {0, 100, 479}) {
            const PF_PixelFloat& p = frame.picture.pixelFloat(x, y);
            EXPECT_EQ(p.red, 1.75f) << x << "," << y;
            EXPECT_EQ(p.green, 0.25f);
            EXPECT_EQ(p.blue, 1.0f + y / 480.0f);
            EXPECT_EQ(p.alpha, 1.0f);
        }
    }
}

// Whole-number sample positions keep a float pixel exactly: a 4 : 3 layer
// rendered at 4 : 3 keeps every value, above white and below black.
TEST(FloatRender, AnUnstretchedFrameIsThePictureItselfWhateverItsValues) {
    HostOptions options;
    options.layerWidth = 64;
    options.layerHeight = 48;
    EffectHost host(plugin_test::effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_4_3);
    const World input = picture(64, 48, Depth::Float);
    const Frame frame = host.render(input);
    ASSERT_EQ(frame.picture.width(), 64);
    unsigned differences = 0;
    for (A_long y = 0; y < 48; ++y) {
        for (A_long x = 0; x < 64; ++x) {
            if (!samePixels(frame.picture, x, y, input, x, y)) ++differences;
        }
    }
    EXPECT_EQ(differences, 0u);
}

TEST(FloatRender, ASixteenBitPictureInFloatRendersAsAtSixteenBits) {
    HostOptions options;
    options.layerWidth = 64;
    options.layerHeight = 48;
    const World deep = picture(64, 48, Depth::Sixteen);
    const auto renderOf = [&](const World& input) {
        EffectHost host(plugin_test::effectModule(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
        host.setValue(STRETCH_OVERLAY, 1);
        host.setValue(STRETCH_COLORMAP_ENABLE, 1);
        return host.render(input).picture;
    };
    const World at16 = renderOf(deep);
    const World atFloat = renderOf(deep.copy(64, 48, Depth::Float));
    ASSERT_EQ(at16.width(), atFloat.width());
    // The float frame brought back to 16 bits: the integer depth truncates
    // after each aid, float does not, so a code value or two apart at most.
    const World back = atFloat.copy(at16.width(), at16.height(), Depth::Sixteen);
    int largest = 0;
    for (A_long y = 0; y < at16.height(); ++y) {
        for (A_long x = 0; x < at16.width(); ++x) {
            const PF_Pixel16& a = at16.pixel16(x, y);
            const PF_Pixel16& b = back.pixel16(x, y);
            for (int d : {a.alpha - b.alpha, a.red - b.red, a.green - b.green, a.blue - b.blue}) {
                largest = std::max(largest, d < 0 ? -d : d);
            }
        }
    }
    EXPECT_LE(largest, 2);
}

// Premiere Pro has no smart rendering: frame setup and render, as before,
// and no float.
TEST(Premiere, RendersThroughFrameSetupAndRenderAndRefusesFloat) {
    HostOptions options;
    options.application = HostApplication::Premiere;
    options.layerWidth = 64;
    options.layerHeight = 48;
    EffectHost host(plugin_test::effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_16_9);
    const FrameLayout layout = host.frameSetup();
    const Frame frame = host.render(picture(64, 48, Depth::Eight));
    EXPECT_EQ(frame.layout.width, layout.width);
    EXPECT_THROW(host.render(picture(64, 48, Depth::Float)), HostError);
}

}  // namespace
