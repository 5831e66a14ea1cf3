// The stretcher hands its input world to the host without a copy; what it
// renders must be what the host renders from a copied layer, at full
// resolution (the world taken over) and reduced (the world resampled).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "Controls.h"
#include "HostStretcher.h"
#include "Invocation.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

using namespace pellux::cli;
namespace host = pellux::host;

namespace {

// Every pixel different: red and green follow the position, blue the row.
host::World gradient(A_long width, A_long height, bool deep) {
    host::World world(width, height, deep);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            if (deep) {
                world.pixel16(x, y) = PF_Pixel16{32768, static_cast<A_u_short>(x * 500),
                                                 static_cast<A_u_short>(y * 900), 16000};
            } else {
                world.pixel8(x, y) =
                    PF_Pixel{255, static_cast<A_u_char>(x * 4), static_cast<A_u_char>(y * 7), 128};
            }
        }
    }
    return world;
}

bool samePixels(const host::World& a, const host::World& b) {
    for (A_long y = 0; y < a.height(); ++y) {
        for (A_long x = 0; x < a.width(); ++x) {
            if (a.deep() ? std::memcmp(&a.pixel16(x, y), &b.pixel16(x, y), sizeof(PF_Pixel16))
                         : std::memcmp(&a.pixel8(x, y), &b.pixel8(x, y), sizeof(PF_Pixel))) {
                ADD_FAILURE() << "pixel " << x << ", " << y << " differs";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

TEST(HostStretcher, RendersWhatTheHostRendersFromACopiedLayer) {
    const auto module = host::PluginModule::open(PELLUX_STRETCH_MODULE);
    host::EffectHost declaring(module);
    declaring.start();
    const EffectControls controls(declarations(declaring));
    const ControlsLoader loadControls =
        [&](const std::optional<std::filesystem::path>&) -> const EffectControls& {
        return controls;
    };
    for (const char* resolution : {"full", "half"}) {
        for (const bool deep : {false, true}) {
            SCOPED_TRACE(std::string(resolution) + (deep ? ", 16-bit" : ", 8-bit"));
            const StretchSettings settings =
                parseInvocation({"render", "in.png", "-o", "out.png", "--format", "21:9",
                                 "--resolution", resolution, "--interpolation", "gamma"},
                                loadControls)
                    .settings.stretch;
            host::EffectHost reference(module, hostOptions(settings));
            reference.start();
            applyControls(reference, settings.controls);
            // 85 columns at 21:9, 20 more than the input, and at half resolution 43,
            // 10 more than 33: widths the tool keeps.
            const host::World picture = gradient(65, 36, deep);
            const host::Frame expected = reference.render(picture);

            // A layer of another size first: the stretch must not keep its size.
            HostStretcher stretcher(module, settings);
            stretcher.outputSize({40, 30}, picture.depth());
            const host::World got = stretcher.stretch(picture.copy());
            const Size size = stretcher.outputSize({65, 36}, picture.depth());
            ASSERT_EQ(got.width(), expected.picture.width());
            ASSERT_EQ(got.height(), expected.picture.height());
            EXPECT_EQ(got.width(), size.width);
            EXPECT_EQ(got.height(), size.height);
            EXPECT_EQ(got.deep(), deep);
            EXPECT_TRUE(samePixels(got, expected.picture));
        }
    }
}
