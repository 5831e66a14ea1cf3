// What the real-host probe and our host both render by smart rendering, so
// that their frames can be compared byte for byte: the input picture, made
// the same way in both programs, the requests, and the file our host's frame
// is written to. Standard library only: the probe includes none of our host
// interface declarations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace smart_frames {

// A 64 x 48 layer at 16:9: 48 x 16 / 9 = 85.3 gives 85 columns, the layer
// trunc((85 - 64) / 2) = 10 columns in, so the frame is x -10 .. 75.
constexpr int kWidth = 64, kHeight = 48;

struct Case {
    const char* name;
    int bits;              // 8 or 32
    std::int32_t rect[4];  // the request, in layer coordinates
};

const Case kCases[] = {
    {"8bit_whole", 8, {-30000, -30000, 30000, 30000}},
    {"8bit_part", 8, {-4, 5, 40, 30}},
    {"32bit_whole", 32, {-30000, -30000, 30000, 30000}},
    {"32bit_part", 32, {-4, 5, 40, 30}},
};

// The input pixel (x, y) as alpha, red, green, blue. At 8 bits the alpha
// varies in a band of columns, so that the sampler's alpha weighting shows;
// in float the colours reach beyond 0 .. 1.
inline void pixel8(int x, int y, unsigned char out[4]) {
    out[0] = static_cast<unsigned char>(x >= 20 && x < 28 ? 40 + 25 * (x - 20) : 255);
    out[1] = static_cast<unsigned char>((x * 37 + y * 11) % 256);
    out[2] = static_cast<unsigned char>(y * 5);
    out[3] = static_cast<unsigned char>(x * 4);
}

inline void pixelFloat(int x, int y, float out[4]) {
    out[0] = x >= 20 && x < 28 ? 0.125f * static_cast<float>(x - 19) : 1.0f;
    out[1] = static_cast<float>((x * 37 + y * 11) % 97) / 24.0f - 0.5f;
    out[2] = static_cast<float>(y) / 40.0f;
    out[3] = static_cast<float>(x % 7);
}

// The input at `bits`, rows `rowbytes` apart.
inline void fillInput(int bits, unsigned char* data, std::size_t rowbytes) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = data + static_cast<std::size_t>(y) * rowbytes;
            if (bits == 8) {
                pixel8(x, y, p + static_cast<std::size_t>(x) * 4);
            } else {
                float channels[4];
                pixelFloat(x, y, channels);
                std::memcpy(p + static_cast<std::size_t>(x) * 16, channels, sizeof channels);
            }
        }
    }
}

// Our host's frame of a case: its width and height as two 32-bit numbers,
// then its pixels row by row without padding.
inline std::string framePath(const std::string& folder, const Case& c) {
    return folder + "/" + c.name + ".frame";
}

}  // namespace smart_frames
