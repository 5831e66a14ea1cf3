// The channel depths of our host's worlds.
#pragma once

namespace pellux::host {

// 8 bits per channel (0 to 255), 16 bits (0 to 32768) or 32-bit float
// (white 1.0; values beyond 0..1 are colours too).
enum class Depth { Eight, Sixteen, Float };

inline const char* depthName(Depth depth) {
    switch (depth) {
        case Depth::Eight:
            return "8-bit";
        case Depth::Sixteen:
            return "16-bit";
        case Depth::Float:
            return "32-bit float";
    }
    return "unknown";
}

}  // namespace pellux::host
