// Frames rendered as the command-line tool's video path renders them: each
// picture the layer of its own frame, rendered into the buffer of an earlier
// frame. Frame after frame the same
// buffer, and each frame the same bytes as a fresh host's render of the same
// picture, at full resolution (where the host takes the picture over) and at
// a source origin (where it copies the picture into its own input buffer,
// whose margin must stay transparent), also when the output size or the depth
// changes in between.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostOptions;
using pellux::host::World;
using render_test::sameBytes;
using render_test::startedHost;
using render_test::texturedPicture;

// A picture that differs from texturedPicture everywhere, so that a frame
// rendered from stale input cannot pass for the right one.
World invertedPicture(A_long width, A_long height, bool deep) {
    World picture = texturedPicture(width, height, deep);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            if (deep) {
                PF_Pixel16& p = picture.pixel16(x, y);
                p = {p.alpha, A_u_short(PF_MAX_CHAN16 - p.red), A_u_short(PF_MAX_CHAN16 - p.green),
                     A_u_short(PF_MAX_CHAN16 - p.blue)};
            } else {
                PF_Pixel& p = picture.pixel8(x, y);
                p = {p.alpha, A_u_char(PF_MAX_CHAN8 - p.red), A_u_char(PF_MAX_CHAN8 - p.green),
                     A_u_char(PF_MAX_CHAN8 - p.blue)};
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

class RenderInto : public testing::TestWithParam<Placement> {
protected:
    // What a host that has rendered nothing before makes of the picture.
    static World freshRender(const World& picture, const Controls& controls) {
        EffectHost host = startedHost(optionsFor(GetParam()), controls);
        return host.render(picture).picture;
    }
};

TEST_P(RenderInto, FrameAfterFrameTheSameBufferAndAFreshHostsBytes) {
    EffectHost host = startedHost(optionsFor(GetParam()), kControls);
    const World first = texturedPicture(120, 90, false);
    const World second = invertedPicture(120, 90, false);

    // A buffer of another size is let go for one of the frame's.
    World layer = first.copy();
    World one = stretchInto(host, layer, World(1, 1, false));
    EXPECT_EQ(one.width(), 160);
    EXPECT_TRUE(sameBytes(one, freshRender(first, kControls)));
    EXPECT_TRUE(sameBytes(layer, first));
    // Not an empty frame: the next frame is rendered over it.
    EXPECT_FALSE(sameBytes(one, World(160, 90, false)));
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
    EffectHost host = startedHost(optionsFor(GetParam()), kControls);
    const World picture = texturedPicture(120, 90, false);
    World layer = picture.copy();
    World frame = stretchInto(host, layer, World(1, 1, false));
    EXPECT_EQ(frame.width(), 160);

    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
    Controls wider = kControls;
    wider[0].second = FORMAT_21_9;
    World widened = stretchInto(host, layer, std::move(frame));
    EXPECT_EQ(widened.width(), 213);
    EXPECT_TRUE(sameBytes(widened, freshRender(picture, wider)));

    const World deep = texturedPicture(120, 90, true);
    World deepLayer = deep.copy();
    World deeper = stretchInto(host, deepLayer, std::move(widened));
    EXPECT_TRUE(deeper.deep());
    EXPECT_TRUE(sameBytes(deeper, freshRender(deep, wider)));
}

INSTANTIATE_TEST_SUITE_P(Placements, RenderInto,
                         testing::Values(Placement{"FullResolution", 0, 0},
                                         Placement{"AtSourceOrigin", 3, 2}),
                         [](const testing::TestParamInfo<Placement>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
