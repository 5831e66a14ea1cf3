// Code values between decoded frames and the host's worlds, against the rule
// written out here in floating point: a code of `bits` bits is scaled by a
// power of two to the world's scale (255, or 32768 for deep worlds) and
// rounded half up; a chroma sample repeats over the pixels it covers on the
// way in and is the rounded mean of them on the way out, a transparent pixel
// of a format without alpha counting as black. Every format, odd sizes that
// cut chroma cells at the edges, and one thread or several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "CodeValues.h"
#include "RowSlices.h"

using namespace pellux;
using namespace pellux::cli;

namespace {

// One frame layout with the world depth and thread count it is tried at. Depth and threads are
// chosen apart from the format, so a 10-bit format also meets an 8-bit world.
struct Case {
    AVPixelFormat format;
    int width;
    int height;
    bool deep;
    int threads;
};

// Labels the failures of one table entry. The format must be one libavutil knows, since its name
// comes back null otherwise and a string cannot be built from that.
std::string nameOf(const Case& c) {
    return std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
           std::to_string(c.height) + (c.deep ? " deep" : " 8-bit") + " on " +
           std::to_string(c.threads) + " threads";
}

// 4:2:0, 4:2:2, 4:4:4, 4:1:1 and 4:1:0, with and without alpha, 8 to 16
// bits; sizes that are odd, and tall enough to be cut into several slices.
const Case kCases[] = {
    {AV_PIX_FMT_YUV420P, 37, 21, false, 1},      {AV_PIX_FMT_YUV420P, 37, 71, false, 4},
    {AV_PIX_FMT_YUV420P, 38, 70, true, 4},       {AV_PIX_FMT_YUV422P, 35, 66, false, 3},
    {AV_PIX_FMT_YUV444P, 33, 65, true, 3},       {AV_PIX_FMT_YUV411P, 39, 19, false, 1},
    {AV_PIX_FMT_YUV410P, 41, 67, true, 4},       {AV_PIX_FMT_YUVA420P, 37, 69, false, 4},
    {AV_PIX_FMT_YUV420P10LE, 37, 69, true, 4},   {AV_PIX_FMT_YUV420P10LE, 37, 21, false, 1},
    {AV_PIX_FMT_YUVA444P10LE, 31, 67, true, 4},  {AV_PIX_FMT_YUV422P12LE, 35, 67, true, 3},
    {AV_PIX_FMT_YUVA444P12LE, 30, 40, false, 2}, {AV_PIX_FMT_YUV444P16LE, 29, 66, true, 4},
};

// The highest value a channel may hold, which is also what opaque alpha reads as.
double worldTop(bool deep) { return deep ? 32768.0 : 255.0; }
// What a full 2^bits of code maps to. For 8-bit worlds this is 256, one above the top, so that
// scaling stays a pure power of two and the clamp deals with the excess.
double worldScale(bool deep) { return deep ? 32768.0 : 256.0; }

// A code of `bits` bits in the world's scale, and back.
int toWorld(int code, int bits, bool deep) {
    // In an 8-bit world the 10-bit code 1023 gives 255.75, rounds to 256 and is clamped to 255. In
    // a deep world the 8-bit code 128 gives 16384 exactly.
    const double scaled = std::floor(code * worldScale(deep) / std::ldexp(1.0, bits) + 0.5);
    return static_cast<int>(std::min(scaled, worldTop(deep)));
}

int toCode(double world, int bits, bool deep) {
    // The clamp is needed at the top: a deep 32768 scales to 1024 in 10 bits, one more than the
    // largest code, and becomes 1023.
    const double scaled = std::floor(world * std::ldexp(1.0, bits) / worldScale(deep) + 0.5);
    return static_cast<int>(std::min(scaled, std::ldexp(1.0, bits) - 1));
}

// Sample `x` of row `y` in a plane, both counted in that plane's own samples, so callers shift
// pixel positions down for chroma first.
int sampleAt(const AVFrame& frame, int plane, int x, int y, bool wide) {
    const std::uint8_t* row =
        frame.data[plane] + static_cast<std::ptrdiff_t>(frame.linesize[plane]) * y;
    // The line size is in bytes, so the row is found on the byte pointer and only then viewed as
    // 16-bit samples.
    return wide ? reinterpret_cast<const std::uint16_t*>(row)[x] : row[x];
}

void setSample(AVFrame& frame, int plane, int x, int y, bool wide, int value) {
    std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(frame.linesize[plane]) * y;
    if (wide) {
        reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(value);
    } else {
        row[x] = static_cast<std::uint8_t>(value);
    }
}

// A world pixel's values as Y, Cb, Cr and alpha.
struct Values {
    // Indexed by plane number, so entry `p` is compared directly with plane `p` of the frame.
    int value[4];
};

// Worlds carry Y in green, Cb in blue and Cr in red; both tests rely on this mapping.
Values valuesAt(const host::World& world, int x, int y) {
    if (world.deep()) {
        const PF_Pixel16& p = world.pixel16(x, y);
        return {{p.green, p.blue, p.red, p.alpha}};
    }
    const PF_Pixel& p = world.pixel8(x, y);
    return {{p.green, p.blue, p.red, p.alpha}};
}

void setValues(host::World& world, int x, int y, const Values& v) {
    if (world.deep()) {
        PF_Pixel16& p = world.pixel16(x, y);
        // The pixel's members run alpha, red, green, blue, hence the indices 3, 2, 0, 1. This must
        // stay the inverse of valuesAt.
        p = {static_cast<A_u_short>(v.value[3]), static_cast<A_u_short>(v.value[2]),
             static_cast<A_u_short>(v.value[0]), static_cast<A_u_short>(v.value[1])};
    } else {
        PF_Pixel& p = world.pixel8(x, y);
        p = {static_cast<A_u_char>(v.value[3]), static_cast<A_u_char>(v.value[2]),
             static_cast<A_u_char>(v.value[0]), static_cast<A_u_char>(v.value[1])};
    }
}

// What the tests need of a pixel format's descriptor. The depth is read from the first component
// and used for all of them, and only planes 1 and 2 are subsampled: alpha in plane 3 has full
// size, like luma.
struct Shape {
    const AVPixFmtDescriptor& d;
    int bits() const { return d.comp[0].depth; }
    bool wide() const { return bits() > 8; }
    bool alpha() const { return d.nb_components == 4; }
    int sw(int plane) const { return plane == 1 || plane == 2 ? d.log2_chroma_w : 0; }
    int sh(int plane) const { return plane == 1 || plane == 2 ? d.log2_chroma_h : 0; }
};

}  // namespace

TEST(CodeValues, FillingRepeatsEachSampleScaledOverThePixelsItCovers) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(nameOf(c));
        const Shape shape{*av_pix_fmt_desc_get(c.format)};
        FramePtr frame = makeFrame(c.format, c.width, c.height);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> code(0, (1 << shape.bits()) - 1);
        for (int p = 0; p < shape.d.nb_components; ++p) {
            // Plane sizes round up: 37 pixels at half width need 19 chroma samples, the last
            // covering a single column.
            for (int y = 0; y < AV_CEIL_RSHIFT(c.height, shape.sh(p)); ++y) {
                for (int x = 0; x < AV_CEIL_RSHIFT(c.width, shape.sw(p)); ++x) {
                    setSample(*frame, p, x, y, shape.wide(), code(random));
                }
            }
        }
        host::World world(c.width, c.height, c.deep);
        // The expected values do not depend on the thread count, so a row missed or misplaced
        // where slices meet shows up as a mismatch.
        RowSlices slices(c.threads);
        fillCodeValues(*frame, world, slices);

        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const Values got = valuesAt(world, x, y);
                for (int p = 0; p < 4; ++p) {
                    // Pixel 36 of a half-width plane takes sample 18. A format without an alpha
                    // plane must yield opaque pixels, so its fourth value is the world's top.
                    const int expected = p < shape.d.nb_components
                                             ? toWorld(sampleAt(*frame, p, x >> shape.sw(p),
                                                                y >> shape.sh(p), shape.wide()),
                                                       shape.bits(), c.deep)
                                             : static_cast<int>(worldTop(c.deep));
                    // The count grows only on a mismatch and just the first three are printed; the
                    // check after the loops reports the total.
                    if (got.value[p] != expected && ++wrong <= 3) {
                        ADD_FAILURE() << "value " << p << " of pixel " << x << ", " << y << ": "
                                      << got.value[p] << ", not " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CodeValues, ReadingGivesEachSampleTheRoundedMeanOfItsPixels) {
    for (const Case& c : kCases) {
        for (const bool fullRange : {false, true}) {
            SCOPED_TRACE(nameOf(c) + (fullRange ? ", full range" : ", limited range"));
            const Shape shape{*av_pix_fmt_desc_get(c.format)};
            // Soft alpha, a quarter of the pixels fully transparent.
            host::World world(c.width, c.height, c.deep);
            // Seeded anew for each pass, so limited and full range are judged on the same pixels.
            std::mt19937 random(11);
            std::uniform_int_distribution<int> value(0, static_cast<int>(worldTop(c.deep)));
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    Values v{{value(random), value(random), value(random), value(random)}};
                    // The colour under a transparent pixel stays random, so a reader that averaged
                    // it in instead of black would give a different mean.
                    if (random() % 4 == 0) v.value[3] = 0;
                    setValues(world, x, y, v);
                }
            }
            FramePtr frame = makeFrame(c.format, c.width, c.height);
            RowSlices slices(c.threads);
            readCodeValues(world, *frame, fullRange, slices);

            const int bits = shape.bits();
            // Black in world values. Limited-range luma in 10 bits is code 64, which becomes 16 in
            // an 8-bit world and 2048 in a deep one; chroma is the middle code, 128 or 16384.
            const int black[3] = {toWorld(fullRange ? 0 : 16 << (bits - 8), bits, c.deep),
                                  toWorld(1 << (bits - 1), bits, c.deep),
                                  toWorld(1 << (bits - 1), bits, c.deep)};
            int wrong = 0;
            for (int p = 0; p < shape.d.nb_components; ++p) {
                const int cellW = 1 << shape.sw(p);
                const int cellH = 1 << shape.sh(p);
                for (int cy = 0; cy * cellH < c.height; ++cy) {
                    for (int cx = 0; cx * cellW < c.width; ++cx) {
                        double sum = 0;
                        int count = 0;
                        // Cells are cut at the right and bottom edges and the mean divides by the
                        // pixels really there: the corner cell of 4:1:0 at 41x67 holds 1 by 3
                        // pixels, not 16.
                        for (int y = cy * cellH; y < std::min(c.height, (cy + 1) * cellH); ++y) {
                            for (int x = cx * cellW; x < std::min(c.width, (cx + 1) * cellW); ++x) {
                                const Values v = valuesAt(world, x, y);
                                // Black has no entry for alpha and needs none, because plane 3 is
                                // visited only in formats with alpha, where the pixel's own value
                                // is taken even if transparent.
                                sum += !shape.alpha() && v.value[3] == 0 ? black[p] : v.value[p];
                                ++count;
                            }
                        }
                        // Rounding happens twice, first to a whole world value and then to a code,
                        // and the order shows: a deep mean of 15.5 becomes 16 and then 10-bit code
                        // 1, while scaling 15.5 directly would give 0.
                        const int expected = toCode(std::floor(sum / count + 0.5), bits, c.deep);
                        const int got = sampleAt(*frame, p, cx, cy, shape.wide());
                        if (got != expected && ++wrong <= 3) {
                            ADD_FAILURE() << "plane " << p << " at " << cx << ", " << cy << ": "
                                          << got << ", not " << expected;
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}
