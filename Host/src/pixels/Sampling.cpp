/*
 * Both overloads interpolate in the world's own depth and convert the finished pixel, so the
 * conversion rounds one result instead of four separate neighbours.
 */
#include "pixels/Sampling.h"

namespace pellux::host {

void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel& out) {
    PF_Pixel16 deep;
    bilinear_sampling::sample(src, x, y, deep, HostInterpolation{});
    out = pixelTo8(deep);
}

void sampleConverted(const PF_EffectWorld& src, PF_Fixed x, PF_Fixed y, PF_Pixel16& out) {
    PF_Pixel shallow;
    bilinear_sampling::sample(src, x, y, shallow, HostInterpolation{});
    out = pixelTo16(shallow);
}

}  // namespace pellux::host
