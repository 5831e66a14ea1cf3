// The header OpenImageIO keeps with a reader of a picture file (sizes,
// channels, type, tags), through the library's one accessor for it: for
// tests that read what the tool wrote.
#pragma once

#include <OpenImageIO/imageio.h>

namespace pellux::clitest {

inline const OIIO_NAMESPACE::ImageSpec& headerOf(const OIIO_NAMESPACE::ImageInput& in) {
    return in.spec();
}

}  // namespace pellux::clitest
