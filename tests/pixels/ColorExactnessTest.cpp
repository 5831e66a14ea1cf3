// The host's colour conversions against the plain double-precision model
// (ReferenceColor.h), value for value: RGB to HLS for every 8-bit colour and
// for 16-bit colours spread over the whole cube (channels beyond 32768
// included), every difference between the largest and smallest channel and
// every divisor of the saturation in every order of the channels; HLS to RGB
// for every hue of a turn, for hues on and next to every multiple of 60
// degrees over many turns either side of 0 and at the ends of the 16.16
// range, for every lightness and saturation from just below 0 to just above
// 1, and for hues of every sign and size with lightness and saturation
// inside, on and beyond 0..1; both depths throughout.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

// The six orders of three channel values as red, green and blue.
template <class F>
void inEveryOrder(A_u_short high, A_u_short middle, A_u_short low, F f) {
    f(PF_Pixel16{0, high, middle, low});
    f(PF_Pixel16{0, high, low, middle});
    f(PF_Pixel16{0, middle, high, low});
    f(PF_Pixel16{0, low, high, middle});
    f(PF_Pixel16{0, middle, low, high});
    f(PF_Pixel16{0, low, middle, high});
}

// Every difference between the largest and the smallest channel (the hue's
// denominator), low and high in the range, with the middle channel on
// either, next to either and between, in every order (ties included).
TEST(RgbToHlsExactness, SixteenBitEveryDifferenceInEveryOrder) {
    unsigned differences = 0;
    std::string first;
    const auto check = [&](const PF_Pixel16& rgb) { sameHls(rgb, first, differences); };
    for (int delta = 0; delta <= 32768; ++delta) {
        for (const int lo : {0, 1, (32768 - delta) / 2, 32768 - delta}) {
            const int hi = lo + delta;
            if (hi > 32768) continue;
            for (const int mid : {lo, lo + 1, lo + delta / 2, hi - 1, hi}) {
                if (mid < lo || mid > hi) continue;
                inEveryOrder(A_u_short(hi), A_u_short(mid), A_u_short(lo), check);
            }
        }
    }
    EXPECT_EQ(differences, 0u) << first;
}

// Every sum of the largest and smallest channel (and so every divisor of
// the saturation, on both sides of the middle), with the smallest and
// largest possible differences and some between.
TEST(RgbToHlsExactness, SixteenBitEveryDivisorInEveryOrder) {
    unsigned differences = 0;
    std::string first;
    const auto check = [&](const PF_Pixel16& rgb) { sameHls(rgb, first, differences); };
    for (int sum = 0; sum <= 65536; ++sum) {
        // delta has the parity of sum and is limited by 0 <= lo, hi <= 32768.
        const int most = sum <= 32768 ? sum : 65536 - sum;
        for (const int wanted : {sum % 2, sum % 2 + 2, most / 3, most - 2, most}) {
            const int delta = wanted - (wanted - sum) % 2;
            if (delta < 0 || delta > most) continue;
            const int lo = (sum - delta) / 2, hi = lo + delta;
            for (const int mid : {lo, (lo + hi) / 2, hi}) {
                inEveryOrder(A_u_short(hi), A_u_short(mid), A_u_short(lo), check);
            }
        }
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

// Lightness and saturation values on, next to and beyond 0 and 1 and at
// the thirds, quarters and half, where q, p and the channels change form.
const PF_Fixed kAmounts[] = {std::numeric_limits<PF_Fixed>::min(),
                             -65536,
                             -2,
                             -1,
                             0,
                             1,
                             2,
                             255,
                             256,
                             16384,
                             21845,
                             21846,
                             32767,
                             32768,
                             32769,
                             43690,
                             49152,
                             65534,
                             65535,
                             65536,
                             65537,
                             65538,
                             131072,
                             std::numeric_limits<PF_Fixed>::max()};

void expectSameRgbBothDepths(const PF_HLS_Pixel hls, std::string& first, unsigned& differences) {
    expectSameRgb<PF_Pixel>(hls, first, differences);
    expectSameRgb<PF_Pixel16>(hls, first, differences);
}

// Every hue of one turn, each with its own lightness and saturation, which
// run through 0..1 many times over (two steps coprime to 65537).
TEST(HlsToRgbExactness, EveryHueOfATurn) {
    unsigned differences = 0;
    std::string first;
    for (PF_Fixed h = 0; h < 23592960; ++h) {
        const auto l = PF_Fixed((std::int64_t{h} * 7919) % 65537);
        const auto s = PF_Fixed((std::int64_t{h} * 104729 + 12345) % 65537);
        const PF_HLS_Pixel hls{h, l, s};
        expectSameRgbBothDepths(hls, first, differences);
    }
    EXPECT_EQ(differences, 0u) << first;
}

// Hues on every multiple of 60 degrees from 24 turns below 0 to 24 above,
// a few steps of 1/65536 either side, and at both ends of the 16.16 range,
// with every pair of the lightnesses and saturations above.
TEST(HlsToRgbExactness, SextantBoundariesInManyTurns) {
    unsigned differences = 0;
    std::string first;
    std::vector<PF_Fixed> hues;
    for (int k = -24 * 6; k <= 24 * 6; ++k) {
        for (int d = -3; d <= 3; ++d) hues.push_back(k * 3932160 + d);
    }
    for (int d = 0; d < 8; ++d) {
        hues.push_back(std::numeric_limits<PF_Fixed>::min() + d);
        hues.push_back(std::numeric_limits<PF_Fixed>::max() - d);
    }
    for (const PF_Fixed h : hues) {
        for (const PF_Fixed l : kAmounts) {
            for (const PF_Fixed s : kAmounts) {
                const PF_HLS_Pixel hls{h, l, s};
                expectSameRgbBothDepths(hls, first, differences);
            }
        }
    }
    EXPECT_EQ(differences, 0u) << first;
}

// Every lightness from just below 0 to just above 1 with each saturation
// above, and every saturation so with each lightness, at hues inside each
// sextant, on a boundary and next to one.
TEST(HlsToRgbExactness, EveryLightnessAndSaturation) {
    unsigned differences = 0;
    std::string first;
    const PF_Fixed hues[] = {0,        1,        1966080,  3932159,  3932160,  5898241,
                             9830399,  11796481, 13762560, 15728639, 19660800, 21626881,
                             23592959, -1,       -5898240, 27525121};
    int next = 0;
    for (PF_Fixed v = -4; v <= 65540; ++v) {
        for (const PF_Fixed other : kAmounts) {
            const PF_Fixed h = hues[next++ % 16];
            const PF_HLS_Pixel lightness{h, v, other}, saturation{h, other, v};
            expectSameRgbBothDepths(lightness, first, differences);
            expectSameRgbBothDepths(saturation, first, differences);
        }
    }
    EXPECT_EQ(differences, 0u) << first;
}

}  // namespace
}  // namespace pellux::host
