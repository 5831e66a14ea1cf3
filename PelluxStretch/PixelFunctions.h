// The per-pixel functions the host's iterator calls, and the overlay's grid
// weight they use.
#pragma once

#include "HostEffect.h"
#include "StretchModel.h"

// Converts a position to 16.16 fixed point, rounding half away from zero.
PF_Fixed toFixed(float value);

// Grid weight (0 to 2) of the input-frame point (x, y).
float getLineIntensity(float x, float y, const StretchInfo* info);

PF_Err StretchFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err StretchFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
