// Operations on world records: worlds that our host allocates itself (the
// effect's temporary worlds and the buffers it renders into), views of a
// rectangle of a world, and transfer of one world into another.
#pragma once

#include "HostEffect.h"
#include "pellux_host/Depth.h"

namespace pellux::host {

// Fills `world` with a new width x height world: world_flags
// PF_WorldFlag_WRITEABLE (| PF_WorldFlag_DEEP for 16 bits per channel; a
// float world carries the host's float mark, Pixels.h), rows
// packed without padding, extent_hint the whole world, pixels zeroed when
// `clear` is set. Returns PF_Err_BAD_CALLBACK_PARAM for a size <= 0 and
// PF_Err_OUT_OF_MEMORY when the memory cannot be had (the record is zeroed
// in both cases). Never throws.
PF_Err allocateWorld(A_long width, A_long height, Depth depth, bool clear, PF_EffectWorld& world);

// Releases a world made by allocateWorld and zeroes the record; a zeroed
// record is left as it is.
void freeWorld(PF_EffectWorld& world);

// Transfers the whole of src into the whole of dst.
// - Same size: an exact copy (converted channel by channel when the depths
//   differ).
// - Different sizes: src is resampled so that its whole rectangle covers the
//   whole of dst, each axis on its own: destination pixel centre d + 0.5
//   maps to source position (d + 0.5) * srcSize / dstSize. Along an axis that
//   grows (or keeps its size) the filter is bilinear between the two nearest
//   source pixel centres, the position clamped to the outermost centres so
//   that the border does not fade. Along an axis that shrinks, each
//   destination pixel averages the source pixels it covers, weighted by the
//   covered length (a box prefilter, so that large reductions do not alias).
//   Colours are weighted by alpha so that transparent pixels do not bleed.
// - 8-bit into 16-bit and the reverse convert the channels (255 <-> 32768,
//   rounded to nearest); into float each code value is divided by its white
//   (255 or 32768), and from float it is limited to 0..1 and rounded. Float
//   into float keeps every value, those beyond 0..1 included.
// Returns PF_Err_BAD_CALLBACK_PARAM, leaving dst untouched, when either
// world has no pixels or src and dst are the same memory.
PF_Err copyWorld(const PF_EffectWorld& src, PF_EffectWorld& dst);

// A world record for the rectangle r of w (null: all of w) that shares w's
// pixels; false when r is empty or not inside w.
bool subWorld(const PF_EffectWorld& w, const PF_Rect* r, PF_EffectWorld& view);

}  // namespace pellux::host
