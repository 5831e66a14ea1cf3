/*
 * Allocates, frees, copies and windows pixel worlds through their PF_EffectWorld records.
 * copyWorld checks both worlds, then takes one of two paths: equal sizes go row by row, by memcpy
 * or by typed conversion when the depths differ, while unequal sizes are resampled in doubles with
 * one filter per axis. A record from allocateWorld owns its memory until freeWorld; one from
 * subWorld borrows the pixels, so it must not be freed or outlive them.
 */
#include "pixels/WorldOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "pixels/Pixels.h"

namespace pellux::host {
namespace {

// Channels of one pixel in its world's own scale: 0..255, 0..32768 or float
// with white 1.0.
struct Channels {
    double alpha, red, green, blue;
};

double whiteOf(Depth depth) {
    switch (depth) {
        case Depth::Sixteen:
            return PF_MAX_CHAN16;
        case Depth::Float:
            return 1.0;
        case Depth::Eight:
            break;
    }
    return PF_MAX_CHAN8;
}

Channels readPixel(const PF_EffectWorld& world, A_long x, A_long y) {
    switch (depthOf(world)) {
        case Depth::Sixteen: {
            const PF_Pixel16& p = *pixelAt<PF_Pixel16>(world, x, y);
            const auto limit = [](A_u_short v) {
                return double(std::min<A_u_short>(v, PF_MAX_CHAN16));
            };
            return {limit(p.alpha), limit(p.red), limit(p.green), limit(p.blue)};
        }
        case Depth::Float: {
            const PF_PixelFloat& p = *pixelAt<PF_PixelFloat>(world, x, y);
            return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
        }
        case Depth::Eight:
            break;
    }
    const PF_Pixel& p = *pixelAt<PF_Pixel>(world, x, y);
    return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
}

// Stores channels given in the destination's scale: rounded to nearest and
// limited to the channel range at 8 and 16 bits, as they are in float.
void writePixel(PF_EffectWorld& world, A_long x, A_long y, const Channels& c) {
    const Depth depth = depthOf(world);
    if (depth == Depth::Float) {
        *pixelAt<PF_PixelFloat>(world, x, y) = {float(c.alpha), float(c.red), float(c.green),
                                                float(c.blue)};
        return;
    }
    const double maxChannel = whiteOf(depth);
    // Clamping comes before the cast, since converting a negative or too large double to an
    // integer is undefined. At 8 bits 127.5 is stored as 128 and 300 as 255.
    const auto round = [maxChannel](double v) {
        return static_cast<unsigned>(std::floor(std::clamp(v, 0.0, maxChannel) + 0.5));
    };
    if (depth == Depth::Sixteen) {
        *pixelAt<PF_Pixel16>(world, x, y) = {
            static_cast<A_u_short>(round(c.alpha)), static_cast<A_u_short>(round(c.red)),
            static_cast<A_u_short>(round(c.green)), static_cast<A_u_short>(round(c.blue))};
    } else {
        *pixelAt<PF_Pixel>(world, x, y) = {
            static_cast<A_u_char>(round(c.alpha)), static_cast<A_u_char>(round(c.red)),
            static_cast<A_u_char>(round(c.green)), static_cast<A_u_char>(round(c.blue))};
    }
}

// One pixel converted between depths by the rules of Pixels.h.
template <class To, class From>
To convertPixel(const From& p) {
    // Equal depths are tested first, so that float pixels pass through without being limited to
    // 0..1. After the two float tests only the 8-bit and 16-bit pair is left.
    if constexpr (kDepthOf<To> == kDepthOf<From>) {
        return p;
    } else if constexpr (kDepthOf<From> == Depth::Float) {
        return pixelFromFloat<To>(p);
    } else if constexpr (kDepthOf<To> == Depth::Float) {
        return pixelToFloat(p);
    } else if constexpr (kDepthOf<To> == Depth::Sixteen) {
        return pixelTo16(p);
    } else {
        return pixelTo8(p);
    }
}

template <class To, class From>
void convertRows(const PF_EffectWorld& src, PF_EffectWorld& dst) {
    for (A_long y = 0; y < src.height; ++y) {
        for (A_long x = 0; x < src.width; ++x) {
            *pixelAt<To>(dst, x, y) = convertPixel<To>(*pixelAt<From>(src, x, y));
        }
    }
}

// Second half of the depth dispatch: copySameSize fixes the source type and this the destination
// type, so the pixel loops run without testing depths.
template <class From>
void convertFrom(const PF_EffectWorld& src, PF_EffectWorld& dst) {
    switch (depthOf(dst)) {
        case Depth::Eight:
            convertRows<PF_Pixel, From>(src, dst);
            break;
        case Depth::Sixteen:
            convertRows<PF_Pixel16, From>(src, dst);
            break;
        case Depth::Float:
            convertRows<PF_PixelFloat, From>(src, dst);
            break;
    }
}

void copySameSize(const PF_EffectWorld& src, PF_EffectWorld& dst) {
    if (depthOf(src) == depthOf(dst)) {
        // Only the pixels of a row are copied, not rowbytes: the strides may differ, and in a view
        // from subWorld the bytes after a row belong to the surrounding world.
        const std::size_t rowBytes = static_cast<std::size_t>(src.width) * pixelBytes(src);
        for (A_long y = 0; y < src.height; ++y) {
            std::memcpy(pixelAt<char>(dst, 0, y), pixelAt<char>(src, 0, y), rowBytes);
        }
        return;
    }
    switch (depthOf(src)) {
        case Depth::Eight:
            convertFrom<PF_Pixel>(src, dst);
            break;
        case Depth::Sixteen:
            convertFrom<PF_Pixel16>(src, dst);
            break;
        case Depth::Float:
            convertFrom<PF_PixelFloat>(src, dst);
            break;
    }
}

// The source pixels that make up one destination pixel along one axis, with
// weights that add up to 1; taps of destination pixel d are
// taps[first[d]] .. taps[first[d + 1] - 1].
struct AxisFilter {
    struct Tap {
        A_long index;
        double weight;
    };
    std::vector<Tap> taps;
    std::vector<std::size_t> first;
};

AxisFilter makeAxisFilter(A_long srcSize, A_long dstSize) {
    AxisFilter filter;
    filter.first.reserve(static_cast<std::size_t>(dstSize) + 1);
    const double scale = double(srcSize) / double(dstSize);
    for (A_long d = 0; d < dstSize; ++d) {
        filter.first.push_back(filter.taps.size());
        // Example for 2 source pixels onto 4: scale is 0.5 and the positions -0.25, 0.25, 0.75 and
        // 1.25 are clamped to 0, 0.25, 0.75 and 1. Destination pixel 1 takes 0.75 of source 0 and
        // 0.25 of source 1.
        if (scale <= 1.0) {
            // Bilinear between the two source centres around the mapped
            // destination centre, clamped to the outermost centres.
            const double pos = std::clamp((d + 0.5) * scale - 0.5, 0.0, double(srcSize - 1));
            const A_long i0 = static_cast<A_long>(std::floor(pos));
            const double t = pos - i0;
            filter.taps.push_back({i0, 1.0 - t});
            // A position clamped to the last centre has t = 0; a second tap there would index
            // srcSize, outside the world.
            if (t > 0.0) filter.taps.push_back({i0 + 1, t});
        } else {
            // Box: every source pixel weighted by the length of it that the
            // destination pixel [d, d + 1) covers, mapped to source space.
            const double lo = d * scale;
            // The minimum stops rounding from carrying the end past the source, and dividing by hi
            // - lo keeps the weights adding up to 1. For 3 pixels onto 2, destination pixel 0
            // covers 0 to 1.5 and gets source 0 with weight 2/3 and source 1 with 1/3.
            const double hi = std::min((d + 1) * scale, double(srcSize));
            for (A_long i = static_cast<A_long>(std::floor(lo)); i < srcSize && i < hi; ++i) {
                const double covered = std::min(hi, i + 1.0) - std::max(lo, double(i));
                if (covered > 0.0) filter.taps.push_back({i, covered / (hi - lo)});
            }
        }
    }
    // This closing entry ends the last pixel's range, so first[d + 1] exists for the last d too.
    filter.first.push_back(filter.taps.size());
    return filter;
}

void resample(const PF_EffectWorld& src, PF_EffectWorld& dst) {
    // The filters are the only allocations here and come before the first write, so running out of
    // memory leaves dst untouched.
    const AxisFilter fx = makeAxisFilter(src.width, dst.width);
    const AxisFilter fy = makeAxisFilter(src.height, dst.height);
    // From 8 to 16 bits this is 32768 / 255, so a source value of 255 lands on 32768.
    const double toDst = whiteOf(depthOf(dst)) / whiteOf(depthOf(src));
    // A float destination keeps small alphas that an integer one would round to zero, hence the
    // two tests below. Both also keep zero out of the divisor.
    const bool toFloat = isFloat(dst);
    for (A_long y = 0; y < dst.height; ++y) {
        for (A_long x = 0; x < dst.width; ++x) {
            // Alpha and the alpha-premultiplied colours, in source scale.
            Channels sum{0.0, 0.0, 0.0, 0.0};
            const auto row = static_cast<std::size_t>(y);
            const auto column = static_cast<std::size_t>(x);
            for (std::size_t j = fy.first[row]; j < fy.first[row + 1]; ++j) {
                for (std::size_t i = fx.first[column]; i < fx.first[column + 1]; ++i) {
                    const Channels p = readPixel(src, fx.taps[i].index, fy.taps[j].index);
                    const double weightedAlpha = fx.taps[i].weight * fy.taps[j].weight * p.alpha;
                    sum.alpha += weightedAlpha;
                    sum.red += weightedAlpha * p.red;
                    sum.green += weightedAlpha * p.green;
                    sum.blue += weightedAlpha * p.blue;
                }
            }
            Channels out{0.0, 0.0, 0.0, 0.0};
            // A result that stores as zero alpha is all zero.
            if (toFloat ? sum.alpha != 0.0 : std::floor(sum.alpha * toDst + 0.5) > 0.0) {
                // An opaque pixel of red 255 averaged evenly with a transparent one gives
                // sum.alpha 127.5 and sum.red 32512.5; the division restores red 255, stored with
                // alpha 128 at 8 bits.
                out = {sum.alpha * toDst, sum.red / sum.alpha * toDst,
                       sum.green / sum.alpha * toDst, sum.blue / sum.alpha * toDst};
            }
            writePixel(dst, x, y, out);
        }
    }
}

}  // namespace

PF_Err allocateWorld(A_long width, A_long height, Depth depth, bool clear, PF_EffectWorld& world) {
    // The old contents are overwritten, not released, so the record must not still own pixels.
    world = PF_EffectWorld{};
    if (width <= 0 || height <= 0) return PF_Err_BAD_CALLBACK_PARAM;
    const std::size_t pixel = pixelBytes(depth);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixel;
    // rowbytes is an A_long, so a longer row could not be recorded. Dividing the size_t maximum by
    // rowBytes tests the total size before the multiplication below could wrap.
    if (rowBytes > static_cast<std::size_t>(std::numeric_limits<A_long>::max()) ||
        static_cast<std::size_t>(height) > std::numeric_limits<std::size_t>::max() / rowBytes) {
        return PF_Err_OUT_OF_MEMORY;
    }
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
    // Zero bytes are transparent black at every depth, float included. Without clear the pixels
    // are indeterminate until the caller writes them.
    void* data = clear ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (data == nullptr) return PF_Err_OUT_OF_MEMORY;
    world.world_flags = PF_WorldFlag_WRITEABLE | (depth == Depth::Sixteen ? PF_WorldFlag_DEEP : 0);
    if (depth == Depth::Float) markFloat(world);
    world.data = static_cast<PF_PixelPtr>(data);
    world.rowbytes = static_cast<A_long>(rowBytes);
    world.width = width;
    world.height = height;
    world.extent_hint = {0, 0, width, height};
    return PF_Err_NONE;
}

void freeWorld(PF_EffectWorld& world) {
    // Freeing null does nothing, and zeroing the record makes a second call harmless. Copies and
    // views of the record keep the old pointer and must no longer be used.
    std::free(world.data);
    world = PF_EffectWorld{};
}

PF_Err copyWorld(const PF_EffectWorld& src, PF_EffectWorld& dst) {
    // Both paths read src while writing dst, so shared memory is refused. hasPixels also turns
    // down a negative rowbytes, so bottom-up worlds are not copied.
    if (!hasPixels(src) || !hasPixels(dst) || src.data == dst.data) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (src.width == dst.width && src.height == dst.height) {
        copySameSize(src, dst);
        return PF_Err_NONE;
    }
    try {
        resample(src, dst);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
    return PF_Err_NONE;
}

bool subWorld(const PF_EffectWorld& w, const PF_Rect* r, PF_EffectWorld& view) {
    // The copy brings along the depth marks and the stride. It is made before the rectangle is
    // checked, so after a false result view describes all of w and the caller must test the result
    // first.
    view = w;
    if (r == nullptr) return true;
    if (r->left < 0 || r->top < 0 || r->right > w.width || r->bottom > w.height ||
        r->left >= r->right || r->top >= r->bottom) {
        return false;
    }
    // The offset is in bytes: left 2, top 3 in an 8-bit world with rowbytes 400 starts at 3 * 400
    // + 2 * 4 = 1208. rowbytes stays that of w, because the view's rows lie equally far apart.
    view.data = reinterpret_cast<PF_PixelPtr>(
        reinterpret_cast<char*>(w.data) + static_cast<std::ptrdiff_t>(r->top) * w.rowbytes +
        static_cast<std::ptrdiff_t>(r->left) * static_cast<std::ptrdiff_t>(pixelBytes(w)));
    view.width = r->right - r->left;
    view.height = r->bottom - r->top;
    view.extent_hint = {0, 0, view.width, view.height};
    return true;
}

}  // namespace pellux::host
