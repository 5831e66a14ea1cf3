// PNG files kept in a palette of their colours.
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <optional>
#include <string>
#include <string_view>

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// Whether `path` is a PNG that keeps its colours in a palette: its header's
// colour type, which OpenImageIO does not pass on, is 3.
bool paletteSource(const std::string& path);

// The PNG file `encoded`, 8-bit RGB or RGBA as OpenImageIO wrote it from
// `pixels` (`channels` of each pixel's values), remade with its pixels as
// indices into a palette of their colours, in the order they first come;
// none when they are more than a palette holds. Every other chunk the writer
// made (profile, resolution, text, time) is kept as it is.
std::optional<std::string> asPalettePng(std::string_view encoded, const OIIO::ImageBuf& pixels,
                                        int channels);

}  // namespace pellux::cli::oiio
