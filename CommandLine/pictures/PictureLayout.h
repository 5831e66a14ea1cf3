// Where a picture file keeps its pixels and how it is shown: channels, alpha,
// windows, pixel shape and orientation.
#pragma once

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <string>

#include "Frames.h"
#include "PixelPacking.h"

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// Asks a reader for colour as the file stores it beside alpha, and tells a
// writer that colour comes that way: the effect works on straight colour.
// Without it OpenImageIO multiplies colour by alpha when it reads PNG, TGA
// and unassociated TIFF, and divides it again when it writes them.
inline constexpr const char* kUnassociatedAlpha = "oiio:UnassociatedAlpha";

// The header OpenImageIO keeps with a reader, a writer or pixels in memory
// (sizes, channels, type, tags), through the library's one accessor for it;
// `editableHeaderOf` for pixels whose channel roles are changed in place.
inline const OIIO::ImageSpec& headerOf(const OIIO::ImageInput& in) { return in.spec(); }
inline const OIIO::ImageSpec& headerOf(const OIIO::ImageOutput& out) { return out.spec(); }
inline const OIIO::ImageSpec& headerOf(const OIIO::ImageBuf& pixels) { return pixels.spec(); }
inline OIIO::ImageSpec& editableHeaderOf(OIIO::ImageBuf& pixels) { return pixels.specmod(); }

// A world's red, green, blue and alpha as Value, in that order (alpha last,
// as the files' layout has it; opaque where the world has none to give).
template <class Value>
OIIO::ImageBuf worldAsRgba(const host::World& world) {
    OIIO::ImageSpec layout(world.width(), world.height(), 4,
                           OIIO::TypeDesc(OIIO::BaseTypeFromC<Value>::value));
    layout.alpha_channel = 3;
    OIIO::ImageBuf values(layout, OIIO::InitializePixels::No);
    FileRows rows;
    rows.rowBytes = static_cast<std::ptrdiff_t>(values.scanline_stride());
    readWorld(world, static_cast<Value*>(values.localpixels()), rows);
    return values;
}

// EXIF orientations 5 to 8 turn the picture a quarter: its sides swap.
bool turnsAQuarter(int orientation);

// Alpha is the channel the file names alpha, and no other: a depth or any
// data channel is not coverage.
bool hasAlpha(const OIIO::ImageSpec& header);

// Where a source pixel's values lie: the channels named R, G and B; else,
// grey, the one named Y; else the first three, or the first of fewer, for
// red, green and blue. Alpha is the channel the file names alpha.
FileRows sourceRows(const OIIO::ImageSpec& source);

// Whether the reader hands colour over multiplied by alpha even though it was
// asked for straight colour. Readers that honour the request say so in the
// header (PNG, TGA, unassociated TIFF, HEIF). OpenEXR is premultiplied by
// convention and a TIFF without that mark is associated, both handed over as
// stored. The other readers (DPX, BMP, SGI, ...) hand over the file's values
// untouched, which the tool takes as straight, as their writers store them.
bool premultipliedOnReading(const OIIO::ImageInput& in, const OIIO::ImageSpec& source);

// The picture a file shows: its display window (OpenEXR's, which may differ
// from the window its pixels cover), else the pixels' own.
OIIO::ROI shownWindow(const OIIO::ImageSpec& source);

// The width of the file's pixels over their height (OpenEXR's and DPX's
// pixel aspect ratio, a PNG's pHYs), 1 when square or unknown.
double pixelAspect(const OIIO::ImageSpec& source);

// The width of `stored` pixels of the source's shape in square pixels, as
// video takes its sample aspect; at most one more than the host renders.
int squareWidth(int stored, double aspect);

// The size of the picture as it is seen: its display window in square
// pixels, turned upright.
Size seenSize(const OIIO::ImageSpec& source);

}  // namespace pellux::cli::oiio
