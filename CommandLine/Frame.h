// One picture in the host's pixel layout: alpha, red, green, blue per pixel,
// rows packed. 8-bit frames hold 0..255, 16-bit frames the host's 0..32768.
#pragma once

#include <cstdint>
#include <vector>

namespace pellux::cli {

struct Frame {
    int width = 0;
    int height = 0;
    bool deep = false;                    // 16 bits per channel
    std::vector<std::uint8_t> pixels8;    // deep == false: 4 * width * height
    std::vector<std::uint16_t> pixels16;  // deep == true: 4 * width * height

    static Frame make(int width, int height, bool deep) {
        Frame frame;
        frame.width = width;
        frame.height = height;
        frame.deep = deep;
        const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (deep) {
            frame.pixels16.assign(count, 0);
        } else {
            frame.pixels8.assign(count, 0);
        }
        return frame;
    }
};

// The host's 16-bit channels run 0..32768, files' 16-bit channels 0..65535.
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

}  // namespace pellux::cli
