// Premiere Pro offers effects no sampling callbacks, so there the effect
// samples its input itself. It must use exactly the host's rule: a frame
// rendered in Premiere mode equals, byte for byte, the same frame rendered
// in After Effects mode, where our host does the sampling.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostApplication;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::sameBytes;
using render_test::startedHost;
using render_test::texturedPicture;

struct PremiereCase {
    std::string name;
    std::vector<std::pair<StretchParam, double>> controls;
};

const std::vector<PremiereCase> kCases = {
    {"wider_16_9", {{STRETCH_OUTPUT_FORMAT, FORMAT_16_9}}},
    {"narrower_4_3", {{STRETCH_OUTPUT_FORMAT, FORMAT_4_3}}},
    {"exponential_21_9_off_centre",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_21_9},
      {STRETCH_INTERP_MODE, 2},
      {STRETCH_CURVATURE, 3.5},
      {STRETCH_PROTECTED_CENTER, 30}}},
    {"gamma_custom_vertical",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM},
      {STRETCH_CUSTOM_ASPECT, 2.6},
      {STRETCH_INTERP_MODE, 3},
      {STRETCH_VERTICAL_MODE, 5},
      {STRETCH_VERTICAL_AMOUNT, 80}}},
    {"overlay_and_colour_map",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_21_9},
      {STRETCH_OVERLAY, 1},
      {STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, 120},
      {STRETCH_COLORMAP_SATURATION, 60},
      {STRETCH_COLORMAP_LIGHTNESS, 15}}},
};

class Premiere : public testing::TestWithParam<std::tuple<PremiereCase, bool>> {};

TEST_P(Premiere, OwnSamplingEqualsTheHostsSampling) {
    const PremiereCase& settings = std::get<0>(GetParam());
    const bool deep = std::get<1>(GetParam());
    // An input narrower than its frame is a 4:3 picture; with a varying,
    // partly transparent alpha, so that the alpha weighting is exercised.
    const World picture = texturedPicture(360, 270, deep);
    const auto renderIn = [&](HostApplication application, std::atomic<long>& hostSamples) {
        HostOptions options;
        options.application = application;
        options.sampleObserver = [&hostSamples](const pellux::host::SampleEvent&) {
            ++hostSamples;
        };
        EffectHost host = startedHost(options, settings.controls);
        return host.render(picture).picture;
    };
    // The observer is called on the pixel threads.
    std::atomic<long> afterEffectsSamples{0};
    std::atomic<long> premiereSamples{0};
    const World afterEffects = renderIn(HostApplication::AfterEffects, afterEffectsSamples);
    const World premiere = renderIn(HostApplication::Premiere, premiereSamples);
    EXPECT_GT(afterEffectsSamples.load(), 0);
    EXPECT_EQ(premiereSamples.load(), 0) << "Premiere mode serves no sampling callback";
    EXPECT_FALSE(sameBytes(premiere, World(premiere.width(), premiere.height(), deep)));
    EXPECT_TRUE(sameBytes(afterEffects, premiere));
}

INSTANTIATE_TEST_SUITE_P(Settings, Premiere,
                         testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) ? "_16bit" : "_8bit");
                         });

// The colour map's colour model stays the host's in Premiere Pro: sampling
// alone there, the effect still converts through the host's colour callbacks.
// With our host's sampling callbacks withheld, as the tool runs the effect,
// its row path converts with our host's own code instead. A host whose colour
// conversions all fail (leaving the colour as it was) shows which was taken:
// only a frame made through the callbacks changes, at 8 and 16 bits.
TEST(PremiereColourMap, ConvertsThroughTheHostsColourCallbacks) {
    const std::vector<std::pair<StretchParam, double>> colourMap = {
        {STRETCH_OUTPUT_FORMAT, FORMAT_21_9},
        {STRETCH_COLORMAP_ENABLE, 1},
        {STRETCH_COLORMAP_HUE, 120}};
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "16-bit" : "8-bit");
        const World picture = texturedPicture(360, 270, deep);
        const auto renderedIn = [&](HostApplication application, bool failingConversions) {
            HostOptions options;
            options.application = application;
            options.samplingCallbacks = false;
            if (failingConversions) options.faults.colourError = PF_Err_INTERNAL_STRUCT_DAMAGED;
            EffectHost host = startedHost(options, colourMap);
            return host.render(picture).picture;
        };
        EXPECT_FALSE(sameBytes(renderedIn(HostApplication::Premiere, true),
                               renderedIn(HostApplication::Premiere, false)));
        EXPECT_TRUE(sameBytes(renderedIn(HostApplication::AfterEffects, true),
                              renderedIn(HostApplication::AfterEffects, false)));
    }
}

}  // namespace
