// A picture written, read back and compared with what was meant.
#pragma once

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <string>

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// Reads back the picture written to `path` and checks it is the one meant:
// the size, channels and type the writer took, and the first and last rows
// against the values it was given (`given`, whose first channels it wrote).
// A writer's fault is then a failed job, never a file that no reader opens
// published as a success. The last row comes at the end of the encoded
// data, so a file cut short fails too; two rows keep the check cheap.
// `part` is the subimage checked, of a file of several parts or pages.
void checkWritten(const std::string& path, const std::string& format, const OIIO::ImageSpec& meant,
                  const OIIO::ImageBuf& given, int part);

}  // namespace pellux::cli::oiio
