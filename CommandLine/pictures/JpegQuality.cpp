/*
 * Walks a JPEG's marker segments to the quantisation table numbered 0, sums its 64 entries, then
 * builds the table for each quality from 1 to 100 and returns the one whose sum is closest. It
 * gives no value when the file cannot be read, is not a JPEG or ends before such a table.
 */
#include "JpegQuality.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace pellux::cli::oiio {

std::optional<int> jpegQuality(const std::string& path) {
    // Listed row by row, while a JPEG stores its tables in zigzag order; comparing sums makes the
    // order irrelevant.
    static constexpr int kBaseLuminance[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    std::ifstream file(path, std::ios::binary);
    const auto byte = [&file] { return file.get(); };
    if (byte() != 0xFF || byte() != 0xD8) return std::nullopt;
    // The markers up to the scan's: each is FF, its code and a length that
    // counts its two bytes.
    long tableSum = -1;
    while (file && tableSum < 0) {
        int marker = byte();
        while (marker == 0xFF) marker = byte();
        if (!file || marker == 0xDA || marker == 0xD9) break;
        const int high = byte();
        const int length = high << 8 | byte();
        // A length below 2 would put `next` before the bytes just read, and the walk could go
        // round for ever.
        if (!file || length < 2) break;
        const std::streampos next = file.tellg() + std::streamoff(length - 2);
        // One segment may hold several tables: length 132 leaves 130 bytes, two tables of 65 (one
        // byte of precision and number, 64 entries). Two-byte entries take 129.
        for (int left = length - 2; marker == 0xDB && left >= 65;) {
            const int precisionAndTable = byte();
            const bool wide = (precisionAndTable >> 4) != 0;
            long sum = 0;
            for (int i = 0; i < 64; ++i) {
                // The high byte is read in its own statement because the operands of | have no
                // fixed order of evaluation.
                const int first = byte();
                sum += wide ? first << 8 | byte() : first;
            }
            if (!file) return std::nullopt;
            if ((precisionAndTable & 0x0F) == 0) tableSum = sum;
            left -= wide ? 129 : 65;
        }
        file.seekg(next);
    }
    if (tableSum < 0) return std::nullopt;
    int nearest = 0;
    long nearestGap = 0;
    for (int quality = 1; quality <= 100; ++quality) {
        // Quality 75 gives scale 50, so base 16 becomes (800 + 50) / 100 = 8. Quality 100 gives
        // scale 0, and the clamp lifts every entry to 1, a sum of 64.
        const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        long sum = 0;
        for (const int base : kBaseLuminance)
            sum += std::clamp((base * scale + 50) / 100, 1L, 255L);
        const long gap = std::abs(sum - tableSum);
        // Zero marks that no quality has been tried yet; on equal gaps the lower quality stays.
        if (nearest == 0 || gap < nearestGap) {
            nearest = quality;
            nearestGap = gap;
        }
    }
    return nearest;
}

}  // namespace pellux::cli::oiio
