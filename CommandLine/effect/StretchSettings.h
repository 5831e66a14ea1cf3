// What the effect is asked to do with each frame: the controls, the frame
// it renders into, the resolution, depth and threads it renders with, and
// the memory a render may take. The option parser fills it (as part of the
// render settings); the stretcher and the mapping read it.
#pragma once

#include <cstdint>
#include <optional>

#include "Controls.h"
#include "Frames.h"

namespace pellux::cli {

// The memory a render may take unless --max-memory says otherwise: 4 GiB.
inline constexpr std::uint64_t kDefaultMaxMemory = std::uint64_t(4) << 30;

struct StretchSettings {
    // The preset's values overlaid with the options given; the format is
    // always set (the tool's default is 16:9).
    ControlValues controls;
    std::optional<Size> comp;  // the composition frame for --format auto (or --size)
    std::optional<Size> size;  // map and plot: the input size; render: the output frame
    std::optional<int> width;  // the output width at the input's height (--width)
    int downsample = 1;        // --resolution: see Resolution.h
    std::optional<int> depth;  // --depth 8|16|32; by default the source decides
    int threads = 0;           // 0: one per processor
    std::uint64_t maxMemory = kDefaultMaxMemory;  // --max-memory, in bytes
};

}  // namespace pellux::cli
