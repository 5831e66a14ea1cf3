// The quality a JPEG file was written with, from its quantisation tables.
#pragma once

#include <optional>
#include <string>

namespace pellux::cli::oiio {

// The quality (1 to 100) whose quantisers libjpeg would make nearest to the
// luminance table of the JPEG file `path`, or none when it has none. libjpeg
// scales the table of quality 50 by 5000 / quality percent below 50 and by
// 200 - 2 quality above, rounds, and keeps every entry from 1 to 255; of the
// tables so made, the one whose sum is nearest the file's is taken.
std::optional<int> jpegQuality(const std::string& path);

}  // namespace pellux::cli::oiio
