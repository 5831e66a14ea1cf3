// A rendered frame (a video's, once stretched) written as a picture file.
#pragma once

#include <filesystem>

#include "PictureIO.h"
#include "pellux_host/World.h"

namespace pellux::cli::oiio {

// writeFrame of the picture library (PictureLibrary.h).
void writeFramePicture(const host::World& frame, bool alpha, const std::filesystem::path& output,
                       const FrameTags& tags);

}  // namespace pellux::cli::oiio
