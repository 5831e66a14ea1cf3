// Pictures through OpenImageIO: read a file into a host frame, stretch it and
// write the result with its alpha and colour profile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "HostStretcher.h"

namespace pellux::cli {

// Reads `input` with the OpenImageIO reader of `format`, stretches it and writes the picture to
// `output` (a file whose extension names the format). 8-bit sources take the 8-bit path and deeper
// ones (16-bit, half, float) the 16-bit path, unless `depth` forces one; the file keeps the
// source's channel type where its format allows. Alpha is kept where the output format has it, and
// so are the ICC profile, colour space, orientation and resolution tags. Throws JobError naming
// the file.
void stretchPicture(const std::filesystem::path& input, const std::string& format,
                    const std::filesystem::path& output, std::optional<int> depth,
                    HostStretcher& stretcher);

}  // namespace pellux::cli
