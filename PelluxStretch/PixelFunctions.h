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

// Where the effect samples alone and reads the input itself (8 and 16 bits),
// the row function for the record's settings, otherwise null; with a row
// function, the level of vector lanes it samples with is recorded in `info`.
// The driver then iterates an area one column wide: each call, at a row's
// first pixel, renders the record's rowLength pixels of that row from there,
// equal to what the pixel function gives pixel by pixel.
PF_IteratePixel8Func stretchRows8(StretchInfo& info);
PF_IteratePixel16Func stretchRows16(StretchInfo& info);
