/*
 * Recognises PNGs stored with a palette and turns an encoded RGB or RGBA PNG into one.
 * asPalettePng goes once through the pixels, gathering palette, opacity and index rows together,
 * then compresses the rows and walks the encoded file's chunks, replacing the header and pixel
 * data. The size and remaining chunks come from `encoded` but the colours from `pixels`, so both
 * must be the same picture.
 */
#include "PngPalette.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <unordered_map>

namespace pellux::cli::oiio {

namespace {

// PNG keeps at most this many colours in a palette.
constexpr std::size_t kPaletteSize = 256;

}  // namespace

bool paletteSource(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The signature takes 8 bytes, IHDR's length and type 8, width and height 8, the bit depth 1:
    // the colour type is byte 25. A shorter or unreadable file gives false.
    char header[26] = {};
    return file.read(header, sizeof header) && header[25] == 3;
}

std::optional<std::string> asPalettePng(std::string_view encoded, const OIIO::ImageBuf& pixels,
                                        int channels) {
    const auto* values = static_cast<const std::uint8_t*>(pixels.localpixels());
    // The step from pixel to pixel; it may exceed `used`, as the buffer can hold channels the file
    // leaves out.
    const auto held = static_cast<std::size_t>(pixels.nchannels());
    const auto width = static_cast<std::size_t>(pixels.roi().width());
    const auto height = static_cast<std::size_t>(pixels.roi().height());
    const auto used = static_cast<std::size_t>(channels);
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    std::string palette;
    std::string opacity;
    std::string rows;
    rows.reserve((width + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        rows += '\0';  // rows unfiltered
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = values + (y * width + x) * held;
            // Four shifts push this starting value out, leaving RGBA: hex 10, 20, 30 without alpha
            // becomes 0x102030FF.
            std::uint32_t colour = 0xFF;
            for (std::size_t c = 0; c < used; ++c) colour = colour << 8 | pixel[c];
            if (used == 3) colour = colour << 8 | 0xFF;
            auto found = index.find(colour);
            if (found == index.end()) {
                // Tested before adding, so indices stay within 0 to 255 and the 257th colour ends
                // the attempt.
                if (index.size() == kPaletteSize) return std::nullopt;
                found = index.emplace(colour, static_cast<std::uint8_t>(index.size())).first;
                palette.append(reinterpret_cast<const char*>(pixel), 3);
                opacity += static_cast<char>(used == 4 ? pixel[3] : 0xFF);
            }
            rows += static_cast<char>(found->second);
        }
    }
    // Goes in as the room available, the worst case for these rows, and comes back as the length
    // used, hence the resize below.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    packed.resize(packedSize);

    const auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::string file(encoded.substr(0, 8));
    // The length counts the data alone, while the CRC covers type and data.
    const auto chunk = [&](std::string_view type, std::string_view data) {
        std::string body = std::string(type) + std::string(data);
        file += bigEndian(static_cast<std::uint32_t>(data.size())) + body;
        file += bigEndian(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    bool pixelsWritten = false;
    // Length, type and CRC take 12 bytes around the data, so a chunk with 5 bytes of data moves
    // `at` by 17.
    for (std::size_t at = 8; at + 12 <= encoded.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(encoded[at + i]); };
        const std::size_t length = std::size_t(byte(0)) << 24 | std::size_t(byte(1)) << 16 |
                                   std::size_t(byte(2)) << 8 | byte(3);
        const std::string_view type = encoded.substr(at + 4, 4);
        const std::string_view data = encoded.substr(at + 8, length);
        at += 12 + length;
        if (type == "IHDR") {
            // The same size, 8 bits an index, colour type 3: a palette.
            chunk(type, std::string(data.substr(0, 8)) + std::string{8, 3, 0, 0, 0});
        } else if (type == "IDAT") {
            // Pixel data may be split over several IDAT chunks; the first is replaced by all of it
            // and the rest are dropped.
            if (pixelsWritten) continue;
            // PNG wants the palette before tRNS, and both before the pixel data.
            chunk("PLTE", palette);
            if (used == 4) chunk("tRNS", opacity);
            chunk("IDAT", packed);
            pixelsWritten = true;
        } else {
            chunk(type, data);
        }
    }
    return file;
}

}  // namespace pellux::cli::oiio
