// RGB <-> HLS conversion in the standard double-hexcone HLS model, on the
// host's PF_HLS_Pixel: hue in degrees (0..360), lightness and saturation
// (0..1), each 16.16 fixed point, in the order H, L, S.
#pragma once

#include "HostEffect.h"

namespace pellux::host {

// Hue in [0, 360), rounded to the nearest 1/65536; a grey has hue 0 and
// saturation 0. Alpha is ignored.
void rgbToHls(const PF_Pixel& rgb, PF_HLS_Pixel hls);
void rgbToHls(const PF_Pixel16& rgb, PF_HLS_Pixel hls);

// Writes red, green and blue (rounded to nearest) and leaves alpha alone.
// Any hue is accepted and wrapped into [0, 360), negative ones included;
// lightness and saturation outside 0..1 are clamped.
void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel& rgb);
void hlsToRgb(const PF_HLS_Pixel hls, PF_Pixel16& rgb);

}  // namespace pellux::host
