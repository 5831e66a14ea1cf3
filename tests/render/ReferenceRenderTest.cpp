// Whole frames of the effect module through our host (the fast sampler, the
// column terms, the host's colour conversions and its chunked pixel
// iterator), against the same frames rendered by the reference: the effect's
// own render driver and stretch model linked into this program with the
// reference pixel functions (ReferencePixelFunctions.cpp), which sample and
// convert colours with the plain reference rules. Over a table of settings,
// on an opaque picture (where the sampler's short path applies almost
// everywhere) and a translucent one (where it applies nowhere), at 8 and 16
// bits, on one pixel thread and on all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "EffectUnderTest.h"
#include "RenderTestSupport.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostApplication;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::texturedPicture;

// One row of the test table. The rows are brace-initialised by position, so a new or moved member
// shifts what the existing rows set; members left off the end keep the defaults below.
struct Settings {
    std::string name;
    std::vector<std::pair<StretchParam, double>> controls;
    HostOptions options;
    // 240 x 180 is 4:3, so a 16:9 output at the same height is 320 columns wide and the sides have
    // to stretch.
    A_long width = 240;  // the picture
    A_long height = 180;
    // The largest difference in any channel from the reference frame that
    // the render may show.
    int tolerance = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for the parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const Settings& s, std::ostream* out) { *out << s.name; }

// Host options that differ from the defaults in the members `set` sets.
template <typename Set>
HostOptions hostWith(Set set) {
    HostOptions options;
    set(options);
    return options;
}

// Has to stay above kSettings: both are built at start-up in the order they are written, and the
// rows there copy from this list.
const std::vector<std::pair<StretchParam, double>> kColourMap = {{STRETCH_COLORMAP_ENABLE, 1},
                                                                 {STRETCH_COLORMAP_HUE, 120},
                                                                 {STRETCH_COLORMAP_SATURATION, 60},
                                                                 {STRETCH_COLORMAP_LIGHTNESS, 15}};

// Takes `controls` by value, so the shared list is never altered. The additions go to the end and
// renderWith applies controls in list order, so a control named in both lists is set last to the
// value from `more`.
std::vector<std::pair<StretchParam, double>> with(
    std::vector<std::pair<StretchParam, double>> controls,
    const std::vector<std::pair<StretchParam, double>>& more) {
    controls.insert(controls.end(), more.begin(), more.end());
    return controls;
}

// The narrower row brings its own 320 x 180 picture, because the default one is already 4:3 and
// would leave nothing to squeeze. The hue of 20000 takes the colour map through several full
// turns, which the reference reduces with fmod: a turn of 2000 degrees leaves 200. No row sets a
// tolerance, so every one demands an exact match.
const std::vector<Settings> kSettings = {
    {"defaults_16_9", {{STRETCH_OUTPUT_FORMAT, FORMAT_16_9}}, {}},
    {"narrower_4_3", {{STRETCH_OUTPUT_FORMAT, FORMAT_4_3}}, {}, 320, 180},
    {"linear_21_9_no_vertical_overlay",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_21_9},
      {STRETCH_INTERP_MODE, 1},
      {STRETCH_VERTICAL_MODE, 1},
      {STRETCH_OVERLAY, 1}},
     {}},
    {"gamma_custom_vertical_gamma_overlay_colour_map",
     with({{STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM},
           {STRETCH_CUSTOM_ASPECT, 2.6},
           {STRETCH_INTERP_MODE, 3},
           {STRETCH_CURVATURE, 2.5},
           {STRETCH_VERTICAL_MODE, 5},
           {STRETCH_VERTICAL_AMOUNT, 80},
           {STRETCH_OVERLAY, 1}},
          kColourMap),
     {}},
    {"exponential_vertical_linear_colour_map",
     with({{STRETCH_OUTPUT_FORMAT, FORMAT_21_9},
           {STRETCH_INTERP_MODE, 2},
           {STRETCH_CURVATURE, 4},
           {STRETCH_VERTICAL_MODE, 3},
           {STRETCH_VERTICAL_AMOUNT, 100}},
          kColourMap),
     {}},
    {"colour_map_turned_back_without_vertical",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_16_9},
      {STRETCH_VERTICAL_MODE, 1},
      {STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, -200},
      {STRETCH_COLORMAP_SATURATION, -50},
      {STRETCH_COLORMAP_LIGHTNESS, -30}},
     {}},
    {"colour_map_turning_past_a_full_circle",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_CUSTOM},
      {STRETCH_CUSTOM_ASPECT, 4},
      {STRETCH_VERTICAL_MODE, 4},
      {STRETCH_COLORMAP_ENABLE, 1},
      {STRETCH_COLORMAP_HUE, 20000},
      {STRETCH_COLORMAP_SATURATION, 100},
      {STRETCH_COLORMAP_LIGHTNESS, 100}},
     {}},
    {"off_centre_wide_protection_overlay",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_16_9},
      {STRETCH_PROTECTED_AREA, 35},
      {STRETCH_PROTECTED_CENTER, 20},
      {STRETCH_OVERLAY, 1}},
     {}},
    {"auto_in_a_composition_overlay",
     {{STRETCH_OUTPUT_FORMAT, FORMAT_AUTO}, {STRETCH_OVERLAY, 1}},
     hostWith([](HostOptions& o) {
         // The composition's 16:9 is wider than the 4:3 picture, so Auto has something to stretch.
         o.compWidth = 1920;
         o.compHeight = 1080;
     })},
    {"half_resolution_overlay_colour_map",
     with({{STRETCH_OUTPUT_FORMAT, FORMAT_21_9}, {STRETCH_OVERLAY, 1}}, kColourMap),
     hostWith([](HostOptions& o) {
         o.downsampleX = o.downsampleY = {1, 2};
     }),
     480, 360},
    {"source_origin_overlay_colour_map",
     with({{STRETCH_OUTPUT_FORMAT, FORMAT_16_9}, {STRETCH_OVERLAY, 1}}, kColourMap),
     hostWith([](HostOptions& o) {
         // The two offsets differ, so a render that swapped the axes would not match.
         o.sourceOriginX = 7;
         o.sourceOriginY = 3;
     })},
    {"premiere_own_sampling_overlay_colour_map",
     with({{STRETCH_OUTPUT_FORMAT, FORMAT_21_9}, {STRETCH_OVERLAY, 1}}, kColourMap),
     hostWith([](HostOptions& o) { o.application = HostApplication::Premiere; })},
};

enum class Picture { Opaque, Translucent };

// Both kinds start from the same textured picture and keep its colours; Opaque only overwrites the
// alpha with full. A mismatch in one kind alone therefore points to how alpha is handled.
World picture(const Settings& s, Picture kind, Depth depth) {
    World p = depth == Depth::Float ? render_test::texturedFloatPicture(s.width, s.height)
                                    : texturedPicture(s.width, s.height, depth == Depth::Sixteen);
    if (kind == Picture::Opaque) {
        for (A_long y = 0; y < s.height; ++y) {
            for (A_long x = 0; x < s.width; ++x) {
                if (depth == Depth::Float) {
                    p.pixelFloat(x, y).alpha = 1.0f;
                } else if (depth == Depth::Sixteen) {
                    p.pixel16(x, y).alpha = PF_MAX_CHAN16;
                } else {
                    p.pixel8(x, y).alpha = PF_MAX_CHAN8;
                }
            }
        }
    }
    return p;
}

// Renders one frame in a host of its own, so nothing carries over between the two sides of a
// comparison. `module` decides which pixel functions run; everything else is the same for both,
// except the thread count. A count of 0 means all pixel threads.
World renderWith(const pellux::host::PluginModule& module, const Settings& s, unsigned threads,
                 const World& input) {
    // A copy, because the row is shared by other tests; the thread count has to be in it before
    // the host is constructed from it.
    HostOptions options = s.options;
    options.threads = threads;
    EffectHost host(module, options);
    host.start();
    for (const auto& [index, value] : s.controls) host.setValue(index, value);
    return host.render(input).picture;
}

// The largest channel difference, how many pixels differ at all, and where
// the first difference lies.
struct Comparison {
    int largest = 0;
    long pixels = 0;
    std::string first;
};

// Float frames count any difference at all as one (they must match bit for
// bit: both sides work in the same doubles).
template <class P>
Comparison compareFrames(const World& got, const World& want,
                         const P& (World::*at)(A_long, A_long) const) {
    Comparison c;
    for (A_long y = 0; y < got.height(); ++y) {
        for (A_long x = 0; x < got.width(); ++x) {
            const P& a = (got.*at)(x, y);
            const P& b = (want.*at)(x, y);
            // Testing for equality first makes two equal infinities count as no difference;
            // subtracting them would give NaN.
            const auto diff = [](double u, double v) { return u == v ? 0.0 : std::fabs(u - v); };
            const double largest = std::max({diff(a.alpha, b.alpha), diff(a.red, b.red),
                                             diff(a.green, b.green), diff(a.blue, b.blue)});
            if (largest == 0.0) continue;
            // A float difference such as 0.0001 would be cut to 0 by the conversion and slip past
            // a tolerance of 0, hence the fixed 1. Integer channels keep their distance: 200
            // against 197 gives 3.
            const int d = sizeof(P) == sizeof(PF_PixelFloat) ? 1 : static_cast<int>(largest);
            if (c.pixels++ == 0) {
                // The unary plus promotes 8-bit channels to int, so that 65 prints as a number and
                // not as the letter A. Nine digits are enough to tell any two different floats
                // apart.
                std::ostringstream where;
                where.precision(9);
                where << "first at (" << x << ", " << y << "): render (" << +a.alpha << ", "
                      << +a.red << ", " << +a.green << ", " << +a.blue << "), reference ("
                      << +b.alpha << ", " << +b.red << ", " << +b.green << ", " << +b.blue << ")";
                c.first = where.str();
            }
            c.largest = std::max(c.largest, d);
        }
    }
    return c;
}

class AgainstReference
    : public testing::TestWithParam<std::tuple<Settings, Picture, Depth, unsigned>> {};

TEST_P(AgainstReference, FramesMatch) {
    const auto& [settings, kind, depth, threads] = GetParam();
    // Premiere Pro renders 8 and 16 bits only.
    if (depth == Depth::Float && settings.options.application == HostApplication::Premiere) {
        GTEST_SKIP() << "no float in Premiere Pro";
    }
    const World input = picture(settings, kind, depth);
    const World rendered = renderWith(render_test::stretchModule(), settings, threads, input);
    // The expected frame is made on one thread whatever the parameter says, so the all-threads
    // cases are also held to a single-threaded result.
    const World expected = renderWith(plugin_test::effectModule(), settings, 1, input);
    // These checks end the test on failure, which keeps compareFrames from reading outside the
    // smaller frame or through the wrong pixel type.
    ASSERT_EQ(rendered.width(), expected.width());
    ASSERT_EQ(rendered.height(), expected.height());
    ASSERT_EQ(rendered.depth(), expected.depth());
    // Not two equally empty frames.
    ASSERT_FALSE(
        render_test::sameBytes(expected, World(expected.width(), expected.height(), depth)));
    const Comparison c =
        depth == Depth::Float     ? compareFrames(rendered, expected, &World::pixelFloat)
        : depth == Depth::Sixteen ? compareFrames(rendered, expected, &World::pixel16)
                                  : compareFrames(rendered, expected, &World::pixel8);
    // The message gives the number of differing pixels and the first of them in row order, which
    // need not be the one with the largest difference.
    EXPECT_LE(c.largest, settings.tolerance) << c.pixels << " pixels differ, " << c.first;
}

// Twelve rows, two alphas, three depths and two thread counts make 144 tests, of which the
// Premiere row's four float cases are skipped.
INSTANTIATE_TEST_SUITE_P(Settings, AgainstReference,
                         testing::Combine(testing::ValuesIn(kSettings),
                                          testing::Values(Picture::Opaque, Picture::Translucent),
                                          testing::Values(Depth::Eight, Depth::Sixteen,
                                                          Depth::Float),
                                          testing::Values(1u, 0u)),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so a new row needs a name of that form that no other row
                             // has. One result is narrower_4_3_opaque_16bit_one_thread.
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == Picture::Opaque ? "_opaque"
                                                                                : "_translucent") +
                                    (std::get<2>(info.param) == Depth::Float     ? "_32bit"
                                     : std::get<2>(info.param) == Depth::Sixteen ? "_16bit"
                                                                                 : "_8bit") +
                                    (std::get<3>(info.param) == 1 ? "_one_thread" : "_all_threads");
                         });

}  // namespace
