// The tags of a source picture that stay true of its stretched result.
#pragma once

#include <OpenImageIO/imageio.h>

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// Copies to `header` the tags of `source` that stay true of the stretched
// picture (see falseAfterTheStretch), its colour tags kept consistent with the
// RGB pixels written: an ICC profile of another colour model (a grey or CMYK
// picture comes out RGB) is dropped; with a profile kept, the library's
// colour space is left out, since writers turn it into marks of their own
// (JPEG's and TIFF's EXIF sRGB, PNG's sRGB, gAMA and cHRM chunks) that would
// contradict the profile. Sizes in the EXIF data are the output's.
void copyTags(const OIIO::ImageSpec& source, bool sameFormat, OIIO::ImageSpec& header);

}  // namespace pellux::cli::oiio
