// Pixels between files' rows and the host's worlds. Files order a pixel's
// values red, green, blue, alpha; the host's PF_Pixel is alpha, red, green,
// blue. 8-bit values pass unchanged (0..255); 16-bit files run 0..65535 and
// the host's deep worlds 0..32768; float values pass unchanged (white 1.0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pellux_host/World.h"

namespace pellux::cli {

// Both directions round to nearest (the host's scale never lands on a half
// step, the file's lands on one only at 16384, which rounds up). A file value
// taken to the host and back comes back within one code value, because the
// host's step is a little under two file steps.
inline std::uint16_t fileToHost16(std::uint16_t value) {
    return static_cast<std::uint16_t>((std::uint32_t(value) * 32768u + 32767u) / 65535u);
}

inline std::uint16_t hostToFile16(std::uint16_t value) {
    const std::uint32_t v = value > 32768u ? 32768u : value;
    return static_cast<std::uint16_t>((v * 65535u + 16384u) / 32768u);
}

// Where a pixel's values lie in a file's rows: `channels` values a pixel, red,
// green and blue at their positions (a gray file puts all three at 0) and
// alpha at its own, or -1 for none. Rows start `rowBytes` apart.
struct FileRows {
    int channels = 4;
    int red = 0;
    int green = 1;
    int blue = 2;
    int alpha = 3;
    std::ptrdiff_t rowBytes = 0;
};

// Fills every pixel of `world` from rows of its size: 8-bit values into an
// 8-bit world, 16-bit ones into a deep world, float ones into a float world. Without alpha the
// pixels are opaque. Throws std::invalid_argument when the depths differ.
void fillWorld(host::World& world, const std::uint8_t* rows, const FileRows& layout);
void fillWorld(host::World& world, const std::uint16_t* rows, const FileRows& layout);
void fillWorld(host::World& world, const float* rows, const FileRows& layout);

// Writes every pixel of `world` into rows of its size, the reverse of
// fillWorld. Positions of a pixel that name no channel (a fourth value
// without alpha) are written opaque.
void readWorld(const host::World& world, std::uint8_t* rows, const FileRows& layout);
void readWorld(const host::World& world, std::uint16_t* rows, const FileRows& layout);
void readWorld(const host::World& world, float* rows, const FileRows& layout);

}  // namespace pellux::cli
