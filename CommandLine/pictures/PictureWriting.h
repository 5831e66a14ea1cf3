// The last steps of every picture written: the pixels encoded in memory
// part by part, the file written whole, and read back before it counts.
#pragma once

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PictureOutput.h"

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// Throws JobError, saying which names are, when no picture writer goes by
// the extension of `outName`, for which `out` was made.
void requireWriter(const PictureOutput& out, const std::string& outName);

// Float values (0..1) as 16-bit codes rounded to nearest, for a file of
// whole numbers: a 16-bit or 8-bit code read as float comes back as itself,
// which the library's own conversion does not promise.
OIIO::ImageBuf asSixteenBitCodes(const OIIO::ImageBuf& floats);

// libpng's PNG_FILTER_NONE: rows as they are; PNG_ALL_FILTERS: each row
// with the filter libpng finds packs best.
constexpr int kPngNoFilter = 0x08;
constexpr int kPngAllFilters = 0xF8;

struct PngCompression {
    int level;    // zlib's, 1 (fastest) to 9 (smallest)
    int filters;  // libpng's choice of row filters
};

// By default as ffmpeg writes PNG: zlib's default level (6) and rows
// unfiltered, which is fast and about three times the size on photographs.
// --quality Q asks for a smaller file: the row filters, and Q's tens digit as
// zlib's level (below 20 level 1, 100 level 9).
PngCompression pngCompression(std::optional<int> quality);

// One picture of the file: its pixels (the header's channels first) and
// the header they are written with, with MIP levels below it where `levels`.
struct PartToWrite {
    const OIIO::ImageBuf& pixels;
    const OIIO::ImageSpec& header;
    bool levels = false;
};

// What the writer took of each part (JPEG takes 8 bits, whatever it is
// given) and the pixels given to it: what the file is checked against.
struct EncodedParts {
    std::vector<OIIO::ImageSpec> meant;
    std::vector<OIIO::ImageBuf> given;
};

// Encodes `parts` into `out`, made for `outName`, in their order. Throws
// WriteError with the writer's reason when it fails.
EncodedParts encodeParts(PictureOutput& out, const std::string& outName,
                         const std::vector<PartToWrite>& parts);

// Writes `encoded` to `output` with every write checked, then reads each
// part back (checkWritten); throws WriteError when any is not what was meant.
void writeChecked(const std::filesystem::path& output, std::string_view encoded,
                  const std::string& format, const EncodedParts& parts);

}  // namespace pellux::cli::oiio
