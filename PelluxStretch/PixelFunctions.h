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

// The pixel function for the record's settings, with the record as its
// reference value. There is one for each combination of own sampling, the
// colour map and the overlay, chosen once per render, so that no pixel asks
// again.
PF_IteratePixel8Func stretchFunction8(const StretchInfo& info);
PF_IteratePixel16Func stretchFunction16(const StretchInfo& info);
PF_IteratePixelFloatFunc stretchFunctionFloat(const StretchInfo& info);
