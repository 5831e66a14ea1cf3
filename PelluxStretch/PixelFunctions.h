// The per-pixel functions the host's iterator calls, and the overlay's grid
// weight of a point; the arithmetic they share with the column terms is in
// PixelMath.h.
#pragma once

#include "HostEffect.h"
#include "PixelMath.h"
#include "StretchModel.h"

// Grid weight (0 to 2) of the input-frame point (x, y): the sum of the
// weights along both axes.
float getLineIntensity(float x, float y, const StretchInfo* info);

PF_Err StretchFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err StretchFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
