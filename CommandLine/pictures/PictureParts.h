// The pictures one file holds (OpenEXR parts, TIFF pages: OpenImageIO's
// subimages) and how each is laid out: tiles, MIP levels, compression.
#pragma once

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

namespace pellux::cli::oiio {

namespace OIIO = OIIO_NAMESPACE;

// One picture of a file: its header at full size, and how many MIP levels
// it has (1 for a plain picture).
struct PicturePart {
    OIIO::ImageSpec header;
    int levels = 1;
};

// Every picture of the opened file, in its order; the reader is left on
// the first. Throws JobError for deep (per-sample) data, which the stretch
// cannot take: it would come out as an empty frame.
std::vector<PicturePart> picturePartsOf(OIIO::ImageInput& in, const std::string& name);

// "parts" of an OpenEXR file, "pages" of any other.
std::string partsWord(const OIIO::ImageInput& in);

// Throws JobError, before anything is read, where `out` cannot hold every
// part of the file faithfully: several pictures into a format of one.
void checkPartsFit(const OIIO::ImageInput& in, const std::vector<PicturePart>& parts,
                   const OIIO::ImageOutput& out, const std::string& name,
                   const std::string& outName);

// Throws JobError where the stretched parts' headers cannot share one file:
// the parts of an OpenEXR file share one display window, so pages of
// different sizes cannot become them.
void checkPartSizes(const std::vector<OIIO::ImageSpec>& headers, const OIIO::ImageOutput& out,
                    const std::string& name, const std::string& outName);

// Gives the output header the source part's layout where the output keeps
// it: the tile size (a file of the same format; another format's writer
// may not take that size), MIP levels (a format that holds them; tiled, as
// OpenEXR keeps levels in tiles only) and, with OpenEXR's DWA compression,
// its level. The compression itself is a tag, which copyTags keeps in a
// file of the same format. Returns whether levels are to be written.
bool keepLayout(const PicturePart& source, bool sameFormat, const OIIO::ImageOutput& out,
                OIIO::ImageSpec& header);

// Writes `level0` into the part the writer has open and, where `levels`,
// every MIP level below it, each made from the one above with a box filter
// (as texture tools make them) and rounded down in size, as OpenEXR's
// writer lays them out by default. False where the writer fails (its
// error says why); throws WriteError where a level cannot be made.
bool writeLevels(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& header,
                 const OIIO::ImageBuf& level0, bool levels);

}  // namespace pellux::cli::oiio
