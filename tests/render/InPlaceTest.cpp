// Rendering into the buffer the host keeps: frame after frame the same
// buffer, and each frame the same bytes as a fresh host's render of the same
// picture, also when the layer sits at a source origin (whose margin must
// stay transparent when the input buffer is reused) and when the output size
// or the depth changes in between.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "RenderTestSupport.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::Frame;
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

const std::vector<std::pair<StretchParam, double>> kControls = {
    {STRETCH_OUTPUT_FORMAT, FORMAT_16_9}, {STRETCH_OVERLAY, 1}, {STRETCH_VERTICAL_MODE, 2}};

HostOptions atSourceOrigin() {
    HostOptions options;
    options.sourceOriginX = 3;
    options.sourceOriginY = 2;
    return options;
}

// What a host that has rendered nothing before makes of the picture.
World freshRender(const World& picture, std::vector<std::pair<StretchParam, double>> controls) {
    EffectHost host = startedHost(atSourceOrigin(), controls);
    return host.render(picture).picture;
}

TEST(InPlace, FrameAfterFrameTheSameBufferAndAFreshHostsBytes) {
    EffectHost host = startedHost(atSourceOrigin(), kControls);
    const World first = texturedPicture(120, 90, false);
    const World second = invertedPicture(120, 90, false);

    host.setLayer(first);
    const Frame& one = host.renderInPlace();
    const void* buffer = one.picture.raw().data;
    EXPECT_EQ(one.picture.width(), 160);
    EXPECT_TRUE(sameBytes(one.picture, freshRender(first, kControls)));

    // Not an empty frame, and kept aside: the next render overwrites it.
    EXPECT_FALSE(sameBytes(one.picture, World(160, 90, false)));
    const World firstFrame = one.picture.copy();

    host.setLayer(second);
    const Frame& two = host.renderInPlace();
    EXPECT_EQ(two.picture.raw().data, buffer);
    EXPECT_FALSE(sameBytes(two.picture, firstFrame));
    EXPECT_TRUE(sameBytes(two.picture, freshRender(second, kControls)));

    host.setLayer(first);
    EXPECT_EQ(host.renderInPlace().picture.raw().data, buffer);
    EXPECT_TRUE(sameBytes(host.renderInPlace().picture, freshRender(first, kControls)));
}

TEST(InPlace, ANewSizeOrDepthGetsANewBufferWithTheRightFrame) {
    EffectHost host = startedHost(atSourceOrigin(), kControls);
    const World picture = texturedPicture(120, 90, false);
    host.setLayer(picture);
    EXPECT_EQ(host.renderInPlace().picture.width(), 160);

    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_21_9);
    std::vector<std::pair<StretchParam, double>> wider = kControls;
    wider[0].second = FORMAT_21_9;
    const Frame& widened = host.renderInPlace();
    EXPECT_EQ(widened.picture.width(), 213);
    EXPECT_TRUE(sameBytes(widened.picture, freshRender(picture, wider)));

    const World deep = texturedPicture(120, 90, true);
    host.setLayer(deep);
    const Frame& deeper = host.renderInPlace();
    EXPECT_TRUE(deeper.picture.deep());
    EXPECT_TRUE(sameBytes(deeper.picture, freshRender(deep, wider)));

    // A plain render in between hands its own buffer to the caller and
    // leaves the kept one alone.
    const Frame handed = host.render();
    EXPECT_TRUE(sameBytes(handed.picture, deeper.picture));
    EXPECT_NE(handed.picture.raw().data, deeper.picture.raw().data);
}

}  // namespace
