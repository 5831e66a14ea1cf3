/*
 * Moves planar Y'CbCr samples between FFmpeg frames and host worlds through lookup tables built
 * once per call. carriesCodeValues decides which pixel formats qualify, and fillCodeValues and
 * readCodeValues rely on its answer without testing it again. Each of those two picks sample and
 * pixel types from the file's depth and the world's, then hands ranges of rows to RowSlices, whose
 * callbacks share one table and only read it. fillRows and valueOf must agree on which channel
 * holds which component, so they change together. fieldOf stands apart: it turns a frame into a
 * view of every second row.
 */
#include "CodeValues.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "UsageError.h"

namespace pellux::cli {

namespace {

// The world's scale: 8-bit worlds run to 255, deep ones to 32768; a code
// value of `bits` bits is placed at the world's bits by a shift.
int worldBits(bool deep) { return deep ? 15 : 8; }

// One entry for each code value of the file. Eight bits into a deep world shift left by 7, so 255
// becomes 32640, not 32768: a pure shift is what lets fromWorldTable get the value back.
std::vector<std::uint16_t> toWorldTable(int bits, bool deep) {
    const int shift = worldBits(deep) - bits;
    const std::uint32_t top = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    std::vector<std::uint16_t> table(std::size_t{1} << bits);
    for (std::uint32_t v = 0; v < table.size(); ++v) {
        // Narrowing rounds to nearest by adding half a step, which can pass the top: 10-bit 1023
        // in an 8-bit world gives (1023 + 2) >> 2 = 256, capped to 255 on the next line.
        const std::uint32_t scaled = shift >= 0 ? v << shift : (v + (1u << (-shift - 1))) >> -shift;
        table[v] = static_cast<std::uint16_t>(std::min(scaled, top));
    }
    return table;
}

// The reverse table, indexed by world value. The maximum is itself an index, hence the extra
// entry: 256 or 32769 in all. Where the file has no more bits than the world, it undoes
// toWorldTable exactly.
std::vector<std::uint16_t> fromWorldTable(int bits, bool deep) {
    const int shift = worldBits(deep) - bits;
    const std::uint32_t top = (1u << bits) - 1;
    std::vector<std::uint16_t> table((deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8) + 1u);
    for (std::uint32_t w = 0; w < table.size(); ++w) {
        // A shift of 0 must take the second branch, since the rounding term would shift by -1.
        // With 10 bits in a deep world, 32768 gives (32768 + 16) >> 5 = 1024, which the cap brings
        // to 1023.
        const std::uint32_t scaled = shift > 0 ? (w + (1u << (shift - 1))) >> shift : w << -shift;
        table[w] = static_cast<std::uint16_t>(std::min(scaled, top));
    }
    return table;
}

template <class Row, class Base>
Row* rowOf(Base* base, std::ptrdiff_t bytes, int y) {
    using Byte = std::conditional_t<std::is_const_v<Row>, const std::uint8_t, std::uint8_t>;
    // The step is counted in bytes, not in elements, because rows may be padded; a negative
    // linesize, as in a frame stored bottom up, works too.
    return reinterpret_cast<Row*>(reinterpret_cast<Byte*>(base) + bytes * y);
}

// World rows [first, end) from the frame, every pixel written in one pass.
template <class Sample, class Pixel, bool Alpha>
void fillRows(const AVFrame& frame, PF_EffectWorld& raw, const AVPixFmtDescriptor& d,
              const std::uint16_t* table, bool deep, int first, int end) {
    using Channel = std::remove_reference_t<decltype(std::declval<Pixel&>().alpha)>;
    const auto opaque = static_cast<Channel>(deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8);
    const int sw = d.log2_chroma_w;
    const int sh = d.log2_chroma_h;
    for (int y = first; y < end; ++y) {
        auto* out = rowOf<Pixel>(raw.data, raw.rowbytes, y);
        const auto* luma = rowOf<const Sample>(frame.data[0], frame.linesize[0], y);
        // Shifting the row index repeats each chroma row: with sh = 1, world rows 4 and 5 both
        // read chroma row 2. The column index below is shifted likewise.
        const auto* cb = rowOf<const Sample>(frame.data[1], frame.linesize[1], y >> sh);
        const auto* cr = rowOf<const Sample>(frame.data[2], frame.linesize[2], y >> sh);
        [[maybe_unused]] const Sample* opacity =
            Alpha ? rowOf<const Sample>(frame.data[3], frame.linesize[3], y) : nullptr;
        for (int x = 0; x < raw.width; ++x) {
            Pixel& pixel = out[x];
            if constexpr (Alpha) {
                pixel.alpha = static_cast<Channel>(table[opacity[x]]);
            } else {
                pixel.alpha = opaque;
            }
            pixel.red = static_cast<Channel>(table[cr[x >> sw]]);
            pixel.green = static_cast<Channel>(table[luma[x]]);
            pixel.blue = static_cast<Channel>(table[cb[x >> sw]]);
        }
    }
}

template <class Sample, class Pixel>
void fill(const AVFrame& frame, PF_EffectWorld& raw, const AVPixFmtDescriptor& d, bool deep,
          RowSlices& slices) {
    // The first component's depth speaks for all planes, as carriesCodeValues accepts only formats
    // whose components share one depth.
    const std::vector<std::uint16_t> table = toWorldTable(d.comp[0].depth, deep);
    const bool alpha = d.nb_components == 4;
    // The callback borrows the table and the arguments by reference, so run must be finished with
    // it before it returns. fillRows writes only rows of its own range, so ranges that do not
    // overlap never write the same pixel.
    slices.run(raw.height, [&](int first, int end) {
        alpha ? fillRows<Sample, Pixel, true>(frame, raw, d, table.data(), deep, first, end)
              : fillRows<Sample, Pixel, false>(frame, raw, d, table.data(), deep, first, end);
    });
}

// Black in the world's scale, component by component: Y at the bottom of its
// range, Cb and Cr at their middle.
std::array<std::uint32_t, 3> blackInWorld(int bits, bool deep, bool fullRange) {
    const std::vector<std::uint16_t> table = toWorldTable(bits, deep);
    // Limited-range black is 16 at 8 bits and 64 at 10 bits; the shift needs at least 8 bits. In a
    // deep world, 10-bit black becomes 64 << 5 = 2048 for Y and 512 << 5 = 16384 for chroma.
    const std::uint32_t luma = fullRange ? 0 : 16u << (bits - 8);
    const std::uint32_t chroma = 1u << (bits - 1);
    return {table[luma], table[chroma], table[chroma]};
}

// How a world is read into a frame: the table to the file's bits, and what a
// transparent pixel counts as in a format without alpha.
struct Reading {
    // Borrowed: the vector behind it lives in read() and must outlast the slices.
    const std::uint16_t* table;
    // Kept in the world's scale, not the file's, so that it can be averaged with real pixels
    // before the table is applied.
    std::array<std::uint32_t, 3> black;
};

// Y, Cb or Cr of a world pixel (`component` 0, 1, 2); without alpha in the
// file, black where the pixel is transparent.
template <int Component, bool Alpha, class Pixel>
std::uint32_t valueOf(const Pixel& pixel, const Reading& k) {
    if constexpr (!Alpha) {
        // Only an alpha of exactly 0 counts; a partly transparent pixel keeps its own values.
        if (pixel.alpha == 0) return k.black[Component];
    }
    if constexpr (Component == 0) {
        return pixel.green;
    } else if constexpr (Component == 1) {
        return pixel.blue;
    } else {
        return pixel.red;
    }
}

// Every plane's rows of the bands [first, end), a band being the world rows
// one row of chroma covers, read in one pass. Y and alpha take each pixel's
// value; a chroma sample is the rounded mean of the (1 << SW) x (1 << SH)
// pixels it covers, or of those it holds where the world's right and bottom
// edges cut its cell.
template <int SW, int SH, bool Alpha, class Sample, class Pixel>
void readBands(const PF_EffectWorld& raw, AVFrame& frame, const Reading& k, int first, int end) {
    constexpr int cellRows = 1 << SH;
    constexpr int cellColumns = 1 << SW;
    const int wholeCells = raw.width >> SW;
    // Rounded up, so a cut cell at the right edge still gets a sample: a width of 5 with SW = 1
    // has 2 whole cells but 3 chroma columns.
    const int chromaWidth = AV_CEIL_RSHIFT(raw.width, SW);
    const std::uint16_t* table = k.table;
    for (int cy = first; cy < end; ++cy) {
        const int top = cy << SH;
        const int rows = std::min(raw.height - top, cellRows);
        // Entries past `rows` stay null in a cut bottom band; neither chroma loop below reads
        // them.
        std::array<const Pixel*, std::size_t{1} << SH> in{};
        for (int r = 0; r < rows; ++r) {
            const auto* pixels = rowOf<const Pixel>(raw.data, raw.rowbytes, top + r);
            in[static_cast<std::size_t>(r)] = pixels;
            auto* luma = rowOf<Sample>(frame.data[0], frame.linesize[0], top + r);
            for (int x = 0; x < raw.width; ++x) {
                luma[x] = static_cast<Sample>(table[valueOf<0, Alpha>(pixels[x], k)]);
            }
            if constexpr (Alpha) {
                auto* opacity = rowOf<Sample>(frame.data[3], frame.linesize[3], top + r);
                for (int x = 0; x < raw.width; ++x) {
                    opacity[x] = static_cast<Sample>(table[pixels[x].alpha]);
                }
            }
        }
        auto* cb = rowOf<Sample>(frame.data[1], frame.linesize[1], cy);
        auto* cr = rowOf<Sample>(frame.data[2], frame.linesize[2], cy);
        // Shared by both loops: the second goes on where the first stopped, or does the whole row
        // when the band is cut at the bottom.
        int cx = 0;
        if (rows == cellRows) {
            // Whole cells: the count is a power of two the compiler knows.
            constexpr std::uint32_t count = cellRows * cellColumns;
            for (; cx < wholeCells; ++cx) {
                std::uint32_t blue = 0;
                std::uint32_t red = 0;
                for (const Pixel* row : in) {
                    for (int i = 0; i < cellColumns; ++i) {
                        const Pixel& pixel = row[(cx << SW) + i];
                        blue += valueOf<1, Alpha>(pixel, k);
                        red += valueOf<2, Alpha>(pixel, k);
                    }
                }
                // The mean is taken in world values and converted once, so rounding to the file's
                // bits comes last. Blues of 10, 11, 11 and 11 give (43 + 2) / 4 = 11, and four
                // equal values give that value back. Even 16 pixels of 32768 stay far below the
                // 32-bit limit.
                cb[cx] = static_cast<Sample>(table[(blue + count / 2) / count]);
                cr[cx] = static_cast<Sample>(table[(red + count / 2) / count]);
            }
        }
        for (; cx < chromaWidth; ++cx) {
            const int left = cx << SW;
            const int right = std::min(raw.width, left + cellColumns);
            // Never 0, since a band holds at least one row and a cell at least one column. At a
            // width of 5 with SW = 1, the last cell spans only column 4, so two rows give a count
            // of 2.
            const auto count = static_cast<std::uint32_t>(rows * (right - left));
            std::uint32_t blue = 0;
            std::uint32_t red = 0;
            for (int r = 0; r < rows; ++r) {
                for (int x = left; x < right; ++x) {
                    const Pixel& pixel = in[static_cast<std::size_t>(r)][x];
                    blue += valueOf<1, Alpha>(pixel, k);
                    red += valueOf<2, Alpha>(pixel, k);
                }
            }
            cb[cx] = static_cast<Sample>(table[(blue + count / 2) / count]);
            cr[cx] = static_cast<Sample>(table[(red + count / 2) / count]);
        }
    }
}

template <int SW, int SH, class Sample, class Pixel>
void readAll(const PF_EffectWorld& raw, AVFrame& frame, const Reading& k, bool alpha,
             RowSlices& slices) {
    // Work is split by bands, not by world rows, so that a chroma row and all the pixels averaged
    // into it belong to a single slice.
    slices.run(AV_CEIL_RSHIFT(raw.height, SH), [&](int first, int end) {
        alpha ? readBands<SW, SH, true, Sample, Pixel>(raw, frame, k, first, end)
              : readBands<SW, SH, false, Sample, Pixel>(raw, frame, k, first, end);
    });
}

// The subsamplings planar formats have: 1, 2 or 4 pixels a side.
template <int SW, class Sample, class Pixel>
void readAcross(const PF_EffectWorld& raw, AVFrame& frame, const Reading& k, bool alpha, int sh,
                RowSlices& slices) {
    // Turns the run-time shift into a template argument, so that readBands has its cell size as a
    // constant. The default serves a shift of 2.
    switch (sh) {
        case 0:
            return readAll<SW, 0, Sample, Pixel>(raw, frame, k, alpha, slices);
        case 1:
            return readAll<SW, 1, Sample, Pixel>(raw, frame, k, alpha, slices);
        default:
            return readAll<SW, 2, Sample, Pixel>(raw, frame, k, alpha, slices);
    }
}

template <class Sample, class Pixel>
void read(const PF_EffectWorld& raw, AVFrame& frame, const AVPixFmtDescriptor& d, bool deep,
          bool fullRange, RowSlices& slices) {
    const int bits = d.comp[0].depth;
    const std::vector<std::uint16_t> table = fromWorldTable(bits, deep);
    const Reading k{table.data(), blackInWorld(bits, deep, fullRange)};
    // The frame's format decides this, not the world: without a fourth component, alpha only
    // selects the black of transparent pixels.
    const bool alpha = d.nb_components == 4;
    // Fixes the horizontal shift first, and readAcross then fixes the vertical one; 4:2:0, for
    // example, ends in readBands<1, 1>.
    switch (d.log2_chroma_w) {
        case 0:
            return readAcross<0, Sample, Pixel>(raw, frame, k, alpha, d.log2_chroma_h, slices);
        case 1:
            return readAcross<1, Sample, Pixel>(raw, frame, k, alpha, d.log2_chroma_h, slices);
        default:
            return readAcross<2, Sample, Pixel>(raw, frame, k, alpha, d.log2_chroma_h, slices);
    }
}

}  // namespace

bool carriesCodeValues(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d == nullptr || d->nb_components < 3 || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) {
        return false;
    }
    constexpr std::uint64_t excluded = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                       AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                       AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT;
    if ((d->flags & excluded) != 0) return false;
    const int depth = d->comp[0].depth;
    // AV_PIX_FMT_GRAY16 names the machine's own byte order.
    const std::uint64_t native = av_pix_fmt_desc_get(AV_PIX_FMT_GRAY16)->flags & AV_PIX_FMT_FLAG_BE;
    // Samples of 8 bits have no byte order, so the test is for deeper ones only; they are read as
    // native 16-bit integers.
    if (depth > 8 && (d->flags & AV_PIX_FMT_FLAG_BE) != native) return false;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        // Each component must fill a plane of its own, tightly packed and without padding bits
        // below the value. This turns away NV12, whose Cb and Cr share a plane.
        if (comp.plane != c || comp.shift != 0 || comp.offset != 0 || comp.depth != depth ||
            comp.step != (depth > 8 ? 2 : 1)) {
            return false;
        }
    }
    return depth <= 16;
}

void fillCodeValues(const AVFrame& frame, host::World& world, RowSlices& slices) {
    // The descriptor is used without a null check, so the format must already have passed
    // carriesCodeValues.
    const AVPixFmtDescriptor& d = *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    PF_EffectWorld& raw = world.raw();
    // Anything above 8 bits takes two bytes a sample, so 10-bit and 16-bit files share the
    // uint16_t path and differ only in their tables.
    const bool wide = d.comp[0].depth > 8;
    if (world.deep()) {
        wide ? fill<std::uint16_t, PF_Pixel16>(frame, raw, d, true, slices)
             : fill<std::uint8_t, PF_Pixel16>(frame, raw, d, true, slices);
    } else {
        wide ? fill<std::uint16_t, PF_Pixel>(frame, raw, d, false, slices)
             : fill<std::uint8_t, PF_Pixel>(frame, raw, d, false, slices);
    }
}

// Writes through the frame's existing plane pointers, so the caller must have allocated its
// buffers, with the format set.
void readCodeValues(const host::World& world, AVFrame& frame, bool fullRange, RowSlices& slices) {
    const AVPixFmtDescriptor& d = *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const PF_EffectWorld& raw = world.raw();
    const bool wide = d.comp[0].depth > 8;
    if (world.deep()) {
        wide ? read<std::uint16_t, PF_Pixel16>(raw, frame, d, true, fullRange, slices)
             : read<std::uint8_t, PF_Pixel16>(raw, frame, d, true, fullRange, slices);
    } else {
        wide ? read<std::uint16_t, PF_Pixel>(raw, frame, d, false, fullRange, slices)
             : read<std::uint8_t, PF_Pixel>(raw, frame, d, false, fullRange, slices);
    }
}

FramePtr fieldOf(const AVFrame& frame, int parity) {
    FramePtr field(av_frame_alloc());
    if (!field || av_frame_ref(field.get(), &frame) < 0) throw JobError("out of memory");
    for (int p = 0; p < AV_NUM_DATA_POINTERS && field->data[p] != nullptr; ++p) {
        // The offset needs the original linesize, so it comes before the doubling. With a linesize
        // of 1920, parity 1 starts 1920 bytes in and then steps 3840.
        field->data[p] += static_cast<std::ptrdiff_t>(field->linesize[p]) * parity;
        field->linesize[p] *= 2;
    }
    // An odd row goes to the top field: 5 rows split into 3 for parity 0 and 2 for parity 1.
    field->height = (frame.height + 1 - parity) / 2;
    return field;
}

}  // namespace pellux::cli
