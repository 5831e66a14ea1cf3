// How a video's frames are turned to be seen upright: the display matrix of
// its stream read as quarter turns and mirrorings, and worlds turned by it.
#pragma once

#include <cstdint>

#include "pellux_host/World.h"

namespace pellux::cli {

// Destination pixel (x, y) comes from the source pixel (x, y), or (y, x) when
// `transpose`; that position is then read from the right when `flipX` and
// from the bottom when `flipY`.
struct Orientation {
    bool transpose = false;
    bool flipX = false;
    bool flipY = false;
    bool upright() const { return !transpose && !flipX && !flipY; }
};

// What a display matrix asks for, as FFmpeg's own player turns such frames;
// a turn that is no whole quarter is taken to the nearest one. nullptr: the
// frames are upright already.
Orientation orientationOf(const std::int32_t* displayMatrix);

// Fills `turned` from `stored` seen through `orientation`; both have the same
// depth, and `turned` has the sides of `stored` swapped when it transposes.
void turn(const host::World& stored, host::World& turned, Orientation orientation);

}  // namespace pellux::cli
