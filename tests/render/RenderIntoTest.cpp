// Frames rendered as the command-line tool's video path renders them: each
// picture the layer of its own frame, rendered into the buffer of an earlier
// frame. Frame after frame the same
// buffer, and each frame the same bytes as a fresh host's render of the same
// picture, at full resolution (where the host takes the picture over) and at
// a source origin (where it copies the picture into its own input buffer,
// whose margin must stay transparent), also when the output size or the depth
// changes in between, at 8, 16 and 32 bits.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"

namespace {

using pellux::host::Depth;
using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::depthSuffix;
using render_test::sameBytes;
using render_test::startedHost;
using render_test::texturedPicture;

// A picture that differs from texturedPicture everywhere, so that a frame
// rendered from stale input cannot pass for the right one.
World invertedPicture(A_long width, A_long height, Depth depth) {
    World picture = texturedPicture(width, height, depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            switch (depth) {
                case Depth::Float: {
                    PF_PixelFloat& p = picture.pixelFloat(x, y);
                    p = {p.alpha, 1.0f - p.red, 1.0f - p.green, 1.0f - p.blue};
                    break;
                }
                case Depth::Sixteen: {
                    PF_Pixel16& p = picture.pixel16(x, y);
                    p = {p.alpha, A_u_short(PF_MAX_CHAN16 - p.red),
                         A_u_short(PF_MAX_CHAN16 - p.green), A_u_short(PF_MAX_CHAN16 - p.blue)};
                    break;
                }
                case Depth::Eight: {
                    PF_Pixel& p = picture.pixel8(x, y);
                    p = {p.alpha, A_u_char(PF_MAX_CHAN8 - p.red), A_u_char(PF_MAX_CHAN8 - p.green),
                         A_u_char(PF_MAX_CHAN8 - p.blue)};
                    break;
                }
            }
        }
    }
    return picture;
}

using Controls = std::vector<std::pair<StretchParam, double>>;

const Controls kControls = {
    {STRETCH_OUTPUT_FORMAT, FORMAT_16_9}, {STRETCH_OVERLAY, 1}, {STRETCH_VERTICAL_MODE, 2}};

struct Placement {
    const char* name;
    A_long sourceOriginX;
    A_long sourceOriginY;
};

HostOptions optionsFor(const Placement& placement) {
    HostOptions options;
    options.sourceOriginX = placement.sourceOriginX;
    options.sourceOriginY = placement.sourceOriginY;
    return options;
}

// One frame as the tool's video path stretches it
// (HostStretcher::stretchAlongside): `layer` stays as it is.
World stretchInto(EffectHost& host, const World& layer, World target) {
    return std::move(host.renderPictureInto(layer, std::move(target)).picture);
}

class RenderInto : public testing::TestWithParam<std::tuple<Placement, Depth>> {
protected:
    static const Placement& placement() { return std::get<0>(GetParam()); }
    static Depth depth() { return std::get<1>(GetParam()); }

    // What a host that has rendered nothing before makes of the picture.
    static World freshRender(const World& picture, const Controls& controls) {
        EffectHost host = startedHost(optionsFor(placement()), controls);
        return host.render(picture).picture;
    }
};

TEST_P(RenderInto, FrameAfterFrameTheSameBufferAndAFreshHostsBytes) {
    EffectHost host = startedHost(optionsFor(placement()), kControls);
    const World first = texturedPicture(120, 90, depth());
    const World second = invertedPicture(120, 90, depth());

    // A buffer of another size is let go for one of the frame's.
    World layer = first.copy();
    World one = stretchInto(host, layer, World(1, 1, false));
    EXPECT_EQ(one.width(), 160);
    EXPECT_TRUE(sameBytes(one, freshRender(first, kControls)));
    EXPECT_TRUE(sameBytes(layer, first));
    // Not an empty frame: the next frame is rendered over it.
    EXPECT_FALSE(sameBytes(one, World(160, 90, depth())));
    const World firstFrame = one.copy();
    const void* buffer = one.raw().data;

    layer = second.copy();
    World two = stretchInto(host, layer, std::move(one));
    EXPECT_EQ(two.raw().data, buffer);
    EXPECT_FALSE(sameBytes(two, firstFrame));
    EXPECT_TRUE(sameBytes(two, freshRender(second, kControls)));

    layer = first.copy();
    World three = stretchInto(host, layer, std::move(two));
    EXPECT_EQ(three.raw().data, buffer);
    EXPECT_TRUE(sameBytes(three, firstFrame));
}

TEST_P(RenderInto, ANewSizeOrDepthGetsANewBufferWithTheRightFrame) {
    EffectHost host = startedHost(optionsFor(placement()), kControls);
    const World picture = texturedPicture(120, 90, depth());
    World layer = picture.copy();
    World frame = stretchInto(host, layer, World(1, 1, depth()));
    EXPECT_EQ(frame.width(), 160);
    EXPECT_EQ(frame.depth(), depth());

    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
    Controls wider = kControls;
    wider[0].second = FORMAT_21_9;
    frame = stretchInto(host, layer, std::move(frame));
    EXPECT_EQ(frame.width(), 213);
    EXPECT_TRUE(sameBytes(frame, freshRender(picture, wider)));

    // Each other depth in turn, into the buffer of the frame before.
    for (const Depth other : {Depth::Eight, Depth::Sixteen, Depth::Float}) {
        if (other == depth()) continue;
        SCOPED_TRACE(depthSuffix(other));
        const World changed = texturedPicture(120, 90, other);
        World changedLayer = changed.copy();
        frame = stretchInto(host, changedLayer, std::move(frame));
        EXPECT_EQ(frame.depth(), other);
        EXPECT_TRUE(sameBytes(frame, freshRender(changed, wider)));
    }
}

INSTANTIATE_TEST_SUITE_P(PlacementsAndDepths, RenderInto,
                         testing::Combine(testing::Values(Placement{"FullResolution", 0, 0},
                                                          Placement{"AtSourceOrigin", 3, 2}),
                                          testing::Values(Depth::Eight, Depth::Sixteen,
                                                          Depth::Float)),
                         [](const testing::TestParamInfo<std::tuple<Placement, Depth>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    depthSuffix(std::get<1>(info.param));
                         });

}  // namespace
