// The host's subpixel sampler: the colour of a world at a 16.16 position.
#pragma once

#include "BilinearSampling.h"
#include "HostEffect.h"
#include "pixels/Pixels.h"

namespace pellux::host {

// Bilinear sample of src at (x, y), 16.16 fixed point, whole numbers being
// pixel centres. Everything outside the world is transparent, so the picture
// fades out over one pixel at its edges. Colours are interpolated
// premultiplied by alpha and divided by the interpolated alpha, so that a
// transparent neighbour does not darken; a result with zero alpha is all
// zero. Channels are rounded to nearest; 16-bit channels run 0..32768. A
// world of the other depth is converted (255 <-> 32768, rounded) after
// interpolation, and a world without pixels samples as all zero. Exact in
// integer arithmetic for every PF_Fixed value (BilinearSampling.h). Inline,
// so that the sampling callbacks reach the arithmetic without a further call.
inline void sampleBilinear(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel& out) {
    if (!isDeep(src)) {
        bilinear_sampling::sample(src, x, y, out);
        return;
    }
    PF_Pixel16 deep;
    bilinear_sampling::sample(src, x, y, deep);
    out = pixelTo8(deep);
}

inline void sampleBilinear(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel16& out) {
    if (isDeep(src)) {
        bilinear_sampling::sample(src, x, y, out);
        return;
    }
    PF_Pixel shallow;
    bilinear_sampling::sample(src, x, y, shallow);
    out = pixelTo16(shallow);
}

}  // namespace pellux::host
