// The host's colour conversions against the plain double-precision model
// (ReferenceColor.h), value for value: RGB to HLS for every 8-bit colour and
// for 16-bit colours spread over the whole cube (channels beyond 32768
// included), HLS to RGB for hues of every sign and size and for lightness
// and saturation inside, on and beyond 0..1.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "ReferenceColor.h"
#include "TestWorld.h"
#include "pixels/Color.h"

namespace pellux::host {
namespace {

template <class P>
std::string describe(const P& rgb, const PF_HLS_Pixel got, const PF_HLS_Pixel want) {
    std::ostringstream text;
    text << rgb << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << "), reference ("
         << want[0] << ", " << want[1] << ", " << want[2] << ")";
    return text.str();
}

template <class P>
bool sameHls(const P& rgb, std::string& first, unsigned& differences) {
    PF_HLS_Pixel got{-1, -1, -1}, want{-2, -2, -2};
    rgbToHls(rgb, got);
    reference::rgbToHls(rgb, want);
    if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) return true;
    if (differences++ == 0) first = describe(rgb, got, want);
    return false;
}

TEST(RgbToHlsExactness, EveryEightBitColour) {
    unsigned differences = 0;
    std::string first;
    for (unsigned r = 0; r < 256; ++r) {
        for (unsigned g = 0; g < 256; ++g) {
            for (unsigned b = 0; b < 256; ++b) {
                sameHls(PF_Pixel{7, A_u_char(r), A_u_char(g), A_u_char(b)}, first, differences);
            }
        }
    }
    EXPECT_EQ(differences, 0u) << first;
}

TEST(RgbToHlsExactness, SixteenBitColours) {
    unsigned differences = 0;
    std::string first;
    // Every combination of values near the ends and the middle of the range,
    // where the divisors are smallest or the lightness changes side ...
    const A_u_short edges[] = {0,     1,     2,     3,     255,   256,   16383, 16384,
                               16385, 32765, 32766, 32767, 32768, 32769, 40000, 65535};
    for (A_u_short r : edges) {
        for (A_u_short g : edges) {
            for (A_u_short b : edges) sameHls(PF_Pixel16{0, r, g, b}, first, differences);
        }
    }
    // ... colours close to grey, where the difference between the largest
    // and smallest channel is a few steps ...
    std::mt19937 random(1609);
    std::uniform_int_distribution<int> any(0, 32768), near(-4, 4);
    for (int i = 0; i < 300000; ++i) {
        const int base = any(random);
        const auto channel = [&] { return A_u_short(std::clamp(base + near(random), 0, 32768)); };
        sameHls(PF_Pixel16{0, channel(), channel(), channel()}, first, differences);
    }
    // ... and colours anywhere.
    std::uniform_int_distribution<int> wide(0, 65535);
    for (int i = 0; i < 1000000; ++i) {
        const A_u_short r = A_u_short(i % 3 == 0 ? wide(random) : any(random));
        sameHls(PF_Pixel16{0, r, A_u_short(any(random)), A_u_short(any(random))}, first,
                differences);
    }
    EXPECT_EQ(differences, 0u) << first;
}

template <class P>
void expectSameRgb(const PF_HLS_Pixel hls, std::string& first, unsigned& differences) {
    P got{77, 1, 2, 3}, want{77, 4, 5, 6};
    hlsToRgb(hls, got);
    reference::hlsToRgb(hls, want);
    if (got == want) return;
    if (differences++ == 0) {
        std::ostringstream text;
        text << "(" << hls[0] << ", " << hls[1] << ", " << hls[2] << "): got " << got
             << ", reference " << want;
        first = text.str();
    }
}

TEST(HlsToRgbExactness, HuesLightnessesAndSaturations) {
    unsigned differences = 0;
    std::string first;
    std::mt19937 random(2203);
    constexpr PF_Fixed lo = std::numeric_limits<PF_Fixed>::min();
    constexpr PF_Fixed hi = std::numeric_limits<PF_Fixed>::max();
    const PF_Fixed hues[] = {lo,       -23592961, -23592960, -7864320, -1,
                             0,        1,         3932159,   3932160,  11796480,
                             15728640, 23592959,  23592960,  23592961, hi};
    const PF_Fixed amounts[] = {lo, -1, 0, 1, 21845, 32767, 32768, 32769, 65535, 65536, 65537, hi};
    for (PF_Fixed h : hues) {
        for (PF_Fixed l : amounts) {
            for (PF_Fixed s : amounts) {
                const PF_HLS_Pixel hls{h, l, s};
                expectSameRgb<PF_Pixel>(hls, first, differences);
                expectSameRgb<PF_Pixel16>(hls, first, differences);
            }
        }
    }
    std::uniform_int_distribution<PF_Fixed> anyHue(-3 * 23592960, 3 * 23592960);
    std::uniform_int_distribution<PF_Fixed> unit(0, 65536);
    for (int i = 0; i < 2000000; ++i) {
        const PF_HLS_Pixel hls{anyHue(random), unit(random), unit(random)};
        expectSameRgb<PF_Pixel>(hls, first, differences);
        expectSameRgb<PF_Pixel16>(hls, first, differences);
    }
    // The conversions of every 8-bit colour, converted back.
    for (unsigned c = 0; c < (1u << 24); c += 7) {
        PF_HLS_Pixel hls;
        reference::rgbToHls(PF_Pixel{0, A_u_char(c >> 16), A_u_char(c >> 8), A_u_char(c)}, hls);
        expectSameRgb<PF_Pixel>(hls, first, differences);
    }
    EXPECT_EQ(differences, 0u) << first;
}

}  // namespace
}  // namespace pellux::host
