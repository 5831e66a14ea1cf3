// Where our host withholds the sampling callbacks, the effect samples its
// input itself, a row at a time in vector lanes, and converts the colour
// map's colours itself. Every frame must equal,
// byte for byte, the frame our host's per-pixel sampling gives: for every
// format, curve and vertical mode of the settings table, with and without
// the overlay and the colour map, at 8 and 16 bits, on one pixel thread and
// on all, and with space around the input. CTest runs this program once
// per level of lanes (PELLUX_STRETCH_SIMD); the picture has opaque areas
// (the lanes' path), soft, transparent and varying alpha and, at 16 bits,
// channels beyond white (the scalar rule's cases), and the stretch samples
// beyond its edges.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "SettingsTable.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::sameBytes;
using render_test::startedHost;

struct Aids {
    const char* name;
    std::vector<std::pair<StretchParam, double>> controls;
};

const Aids kAids[] = {
    {"NoAids", {}},
    {"Overlay", {{STRETCH_OVERLAY, 1}}},
    {"ColourMap",
     {{STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, 120},
      {STRETCH_COLORMAP_SATURATION, 60},
      {STRETCH_COLORMAP_LIGHTNESS, 15}}},
    {"OverlayAndColourMap",
     {{STRETCH_OVERLAY, 1}, {STRETCH_COLORMAP_ENABLE, 1}, {STRETCH_COLORMAP_HUE, -90}}},
    // The ends of the sliders: brightness that multiplies a code value's
    // difference many times over, and saturation and brightness that fall
    // towards 0; hues beyond a turn.
    {"ColourMapBrightest",
     {{STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, 725},
      {STRETCH_COLORMAP_SATURATION, -100},
      {STRETCH_COLORMAP_LIGHTNESS, 100}}},
    {"ColourMapDarkest",
     {{STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, -400},
      {STRETCH_COLORMAP_SATURATION, 100},
      {STRETCH_COLORMAP_LIGHTNESS, -100}}},
    {"ColourMapGentle",
     {{STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, 33},
      {STRETCH_COLORMAP_SATURATION, 7},
      {STRETCH_COLORMAP_LIGHTNESS, 3}}},
};

// A textured picture whose alpha is full over most of it, one soft value
// in the upper right, 0 in the lower left and different from pixel to
// pixel in the lower right; 16-bit channels run to 65535, beyond white.
World regionsPicture(A_long width, A_long height, bool deep) {
    World picture(width, height, deep);
    const std::uint32_t max = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    const std::uint32_t spread = deep ? 65535 : PF_MAX_CHAN8;
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const std::uint32_t hash =
                (std::uint32_t(x) * 2654435761u) ^ (std::uint32_t(y) * 2246822519u);
            std::uint32_t alpha = max;
            if (x >= width * 2 / 3 && y < height / 3) alpha = max * 2 / 5;
            if (x < width / 5 && y >= height * 3 / 4) alpha = 0;
            if (x >= width * 4 / 5 && y >= height * 3 / 4) alpha = hash % (max + 1);
            const std::uint32_t red =
                (std::uint32_t(x) * spread / std::uint32_t(width) + hash % 64) % (spread + 1);
            const std::uint32_t green = std::uint32_t(y) * spread / std::uint32_t(height);
            const std::uint32_t blue = (hash >> 9) % (spread + 1);
            if (deep) {
                picture.pixel16(x, y) = {A_u_short(alpha), A_u_short(red), A_u_short(green),
                                         A_u_short(blue)};
            } else {
                picture.pixel8(x, y) = {A_u_char(alpha), A_u_char(red), A_u_char(green),
                                        A_u_char(blue)};
            }
        }
    }
    return picture;
}

using Case = std::tuple<render_test::Settings, Aids, bool>;

class OwnSampling : public testing::TestWithParam<Case> {};

TEST_P(OwnSampling, FramesEqualTheHostsSampling) {
    const auto& [settings, aids, deep] = GetParam();
    // The 8-bit sizes of the table at both depths, which keeps the frames small.
    const render_test::Sizes sizes = render_test::sizesFor(settings, false);
    const World picture = regionsPicture(sizes.width, sizes.height, deep);
    std::vector<std::pair<StretchParam, double>> controls = render_test::controls(settings);
    controls.insert(controls.end(), aids.controls.begin(), aids.controls.end());

    for (const A_long origin : {0, 3}) {
        SCOPED_TRACE("space around the input: " + std::to_string(origin));
        const auto render = [&](bool samplingCallbacks, unsigned threads, long& samples) {
            HostOptions options = render_test::optionsFor(sizes);
            options.sourceOriginX = origin;
            options.sourceOriginY = origin;
            options.threads = threads;
            options.samplingCallbacks = samplingCallbacks;
            std::atomic<long> observed{0};
            options.sampleObserver = [&observed](const pellux::host::SampleEvent&) { ++observed; };
            EffectHost host = startedHost(options, controls);
            World frame = std::move(host.render(picture).picture);
            samples = observed.load();
            return frame;
        };
        long hostSamples = 0, ownSamples = 0;
        const World expected = render(true, 0, hostSamples);
        ASSERT_GT(hostSamples, 0);
        for (const unsigned threads : {1u, 0u}) {
            SCOPED_TRACE(threads == 1 ? "one pixel thread" : "all pixel threads");
            const World own = render(false, threads, ownSamples);
            EXPECT_EQ(ownSamples, 0) << "the effect asked the host for samples";
            EXPECT_TRUE(sameBytes(expected, own));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OwnSampling,
                         testing::Combine(testing::ValuesIn(render_test::kSettings),
                                          testing::ValuesIn(kAids), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_16bit" : "_8bit");
                         });

}  // namespace
