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

std::vector<std::uint16_t> toWorldTable(int bits, bool deep) {
    const int shift = worldBits(deep) - bits;
    const std::uint32_t top = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    std::vector<std::uint16_t> table(std::size_t{1} << bits);
    for (std::uint32_t v = 0; v < table.size(); ++v) {
        const std::uint32_t scaled = shift >= 0 ? v << shift : (v + (1u << (-shift - 1))) >> -shift;
        table[v] = static_cast<std::uint16_t>(std::min(scaled, top));
    }
    return table;
}

std::vector<std::uint16_t> fromWorldTable(int bits, bool deep) {
    const int shift = worldBits(deep) - bits;
    const std::uint32_t top = (1u << bits) - 1;
    std::vector<std::uint16_t> table((deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8) + 1u);
    for (std::uint32_t w = 0; w < table.size(); ++w) {
        const std::uint32_t scaled = shift > 0 ? (w + (1u << (shift - 1))) >> shift : w << -shift;
        table[w] = static_cast<std::uint16_t>(std::min(scaled, top));
    }
    return table;
}

// Where each plane's value lies in a world pixel: Y, Cb, Cr, alpha.
template <class Pixel>
auto& channel(Pixel& pixel, int component) {
    switch (component) {
        case 0:
            return pixel.green;
        case 1:
            return pixel.blue;
        case 2:
            return pixel.red;
        default:
            return pixel.alpha;
    }
}

template <class Row, class Base>
Row* rowOf(Base* base, std::ptrdiff_t bytes, int y) {
    using Byte = std::conditional_t<std::is_const_v<Row>, const std::uint8_t, std::uint8_t>;
    return reinterpret_cast<Row*>(reinterpret_cast<Byte*>(base) + bytes * y);
}

// The subsampling of plane component `c`: chroma's, else none.
int shiftW(const AVPixFmtDescriptor& d, int c) { return c == 1 || c == 2 ? d.log2_chroma_w : 0; }
int shiftH(const AVPixFmtDescriptor& d, int c) { return c == 1 || c == 2 ? d.log2_chroma_h : 0; }

template <class Sample, class Pixel>
void fill(const AVFrame& frame, PF_EffectWorld& raw, const AVPixFmtDescriptor& d, bool deep) {
    using Channel = std::remove_reference_t<decltype(std::declval<Pixel&>().alpha)>;
    const std::vector<std::uint16_t> table = toWorldTable(d.comp[0].depth, deep);
    const auto opaque = static_cast<Channel>(deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8);
    for (int y = 0; y < raw.height; ++y) {
        auto* out = rowOf<Pixel>(raw.data, raw.rowbytes, y);
        if (d.nb_components < 4) {
            for (int x = 0; x < raw.width; ++x) out[x].alpha = opaque;
        }
        for (int c = 0; c < d.nb_components; ++c) {
            const auto* in =
                rowOf<const Sample>(frame.data[c], frame.linesize[c], y >> shiftH(d, c));
            const int sw = shiftW(d, c);
            for (int x = 0; x < raw.width; ++x) {
                channel(out[x], c) = static_cast<Channel>(table[in[x >> sw]]);
            }
        }
    }
}

// Black in the world's scale, component by component: Y at the bottom of its
// range, Cb and Cr at their middle.
std::array<std::uint32_t, 3> blackInWorld(int bits, bool deep, bool fullRange) {
    const std::vector<std::uint16_t> table = toWorldTable(bits, deep);
    const std::uint32_t luma = fullRange ? 0 : 16u << (bits - 8);
    const std::uint32_t chroma = 1u << (bits - 1);
    return {table[luma], table[chroma], table[chroma]};
}

template <class Sample, class Pixel>
void read(const PF_EffectWorld& raw, AVFrame& frame, const AVPixFmtDescriptor& d, bool deep,
          bool fullRange) {
    const int bits = d.comp[0].depth;
    const std::vector<std::uint16_t> table = fromWorldTable(bits, deep);
    const bool blackWhereTransparent = d.nb_components < 4;
    const std::array<std::uint32_t, 3> black = blackInWorld(bits, deep, fullRange);
    for (int c = 0; c < d.nb_components; ++c) {
        const int sw = shiftW(d, c);
        const int sh = shiftH(d, c);
        const int width = AV_CEIL_RSHIFT(raw.width, sw);
        const int height = AV_CEIL_RSHIFT(raw.height, sh);
        for (int cy = 0; cy < height; ++cy) {
            auto* out = rowOf<Sample>(frame.data[c], frame.linesize[c], cy);
            const int top = cy << sh;
            const int bottom = std::min(raw.height, (cy + 1) << sh);
            for (int cx = 0; cx < width; ++cx) {
                const int left = cx << sw;
                const int right = std::min(raw.width, (cx + 1) << sw);
                std::uint32_t sum = 0;
                for (int y = top; y < bottom; ++y) {
                    const auto* in = rowOf<const Pixel>(raw.data, raw.rowbytes, y);
                    for (int x = left; x < right; ++x) {
                        sum += blackWhereTransparent && in[x].alpha == 0
                                   ? black[static_cast<std::size_t>(c)]
                                   : channel(in[x], c);
                    }
                }
                const auto count = static_cast<std::uint32_t>((bottom - top) * (right - left));
                out[cx] = static_cast<Sample>(table[(sum + count / 2) / count]);
            }
        }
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
    if (depth > 8 && (d->flags & AV_PIX_FMT_FLAG_BE) != native) return false;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (comp.plane != c || comp.shift != 0 || comp.offset != 0 || comp.depth != depth ||
            comp.step != (depth > 8 ? 2 : 1)) {
            return false;
        }
    }
    return depth <= 16;
}

void fillCodeValues(const AVFrame& frame, host::World& world) {
    const AVPixFmtDescriptor& d = *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    PF_EffectWorld& raw = world.raw();
    const bool wide = d.comp[0].depth > 8;
    if (world.deep()) {
        wide ? fill<std::uint16_t, PF_Pixel16>(frame, raw, d, true)
             : fill<std::uint8_t, PF_Pixel16>(frame, raw, d, true);
    } else {
        wide ? fill<std::uint16_t, PF_Pixel>(frame, raw, d, false)
             : fill<std::uint8_t, PF_Pixel>(frame, raw, d, false);
    }
}

void readCodeValues(const host::World& world, AVFrame& frame, bool fullRange) {
    const AVPixFmtDescriptor& d = *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const PF_EffectWorld& raw = world.raw();
    const bool wide = d.comp[0].depth > 8;
    if (world.deep()) {
        wide ? read<std::uint16_t, PF_Pixel16>(raw, frame, d, true, fullRange)
             : read<std::uint8_t, PF_Pixel16>(raw, frame, d, true, fullRange);
    } else {
        wide ? read<std::uint16_t, PF_Pixel>(raw, frame, d, false, fullRange)
             : read<std::uint8_t, PF_Pixel>(raw, frame, d, false, fullRange);
    }
}

FramePtr fieldOf(const AVFrame& frame, int parity) {
    FramePtr field(av_frame_alloc());
    if (!field || av_frame_ref(field.get(), &frame) < 0) throw JobError("out of memory");
    for (int p = 0; p < AV_NUM_DATA_POINTERS && field->data[p] != nullptr; ++p) {
        field->data[p] += static_cast<std::ptrdiff_t>(field->linesize[p]) * parity;
        field->linesize[p] *= 2;
    }
    field->height = (frame.height + 1 - parity) / 2;
    return field;
}

}  // namespace pellux::cli
