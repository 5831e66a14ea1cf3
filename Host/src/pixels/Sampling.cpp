/*
 * Samples a world whose depth differs from that of the result. The bilinear arithmetic runs at the
 * world's own depth and only the finished pixel is converted, so rounding to the result's depth
 * comes last.
 */
#include "pixels/Sampling.h"

namespace pellux::host {

namespace {

template <class P>
P sampledInOwnDepth(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y) {
    P out;
    sampleBilinear(src, x, y, out);
    return out;
}

}  // namespace

void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel& out) {
    out = isFloat(src) ? pixelFromFloat<PF_Pixel>(sampledInOwnDepth<PF_PixelFloat>(src, x, y))
                       : pixelTo8(sampledInOwnDepth<PF_Pixel16>(src, x, y));
}

// Callers must have ruled out a 16-bit world: one that is not float is taken to be 8-bit.
void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel16& out) {
    out = isFloat(src) ? pixelFromFloat<PF_Pixel16>(sampledInOwnDepth<PF_PixelFloat>(src, x, y))
                       : pixelTo16(sampledInOwnDepth<PF_Pixel>(src, x, y));
}

void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_PixelFloat& out) {
    out = isDeep(src) ? pixelToFloat(sampledInOwnDepth<PF_Pixel16>(src, x, y))
                      : pixelToFloat(sampledInOwnDepth<PF_Pixel>(src, x, y));
}

}  // namespace pellux::host
