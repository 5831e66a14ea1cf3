// Sizes and spans of frames, as every part of the tool counts them.
#pragma once

#include <cstdint>

#include "pellux_host/World.h"

namespace pellux::cli {

struct Size {
    int width = 0;
    int height = 0;
};

// A range of frames, counted from 0 in presentation order, both ends included.
struct FrameRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// A frame rate: `num` frames in `den` seconds.
struct FrameRate {
    int num = 24;
    int den = 1;
};

// The largest side of a frame the tool reads or writes: the host's own
// buffer limit, so that a size the tool accepts is one the host can render.
inline constexpr int kMaxFrameSide = host::World::maxSide;

}  // namespace pellux::cli
