/*
 * Carries the structure of a picture file, its parts, tiles, MIP levels and DWA setting, from a
 * source to an output. picturePartsOf walks the reader and records each part; the two check
 * functions refuse combinations the output format cannot hold, by throwing JobError. keepLayout
 * then completes an output header before the writer is opened on it, and its result is the
 * `levels` argument writeLevels expects. writeLevels needs the writer already open on that header,
 * and moves it on from level to level itself.
 */
#include "PictureParts.h"

#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "PictureLayout.h"
#include "UsageError.h"

namespace pellux::cli::oiio {

namespace {

// The tile size given to MIP levels of a source that had none: OpenEXR
// holds levels in tiles only, and 64 is the size its tools use.
constexpr int kLevelTile = 64;

std::string sizeOf(const OIIO::ImageSpec& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

}  // namespace

std::vector<PicturePart> picturePartsOf(OIIO::ImageInput& in, const std::string& name) {
    std::vector<PicturePart> parts;
    for (int subimage = 0; in.seek_subimage(subimage, 0); ++subimage) {
        PicturePart part;
        // Copied before the level search below, which moves the reader on to smaller levels whose
        // headers have other sizes.
        part.header = headerOf(in);
        if (part.header.deep) {
            const std::string kind =
                std::string_view(in.format_name()) == "openexr" ? "OpenEXR" : in.format_name();
            throw JobError(name + ": deep (per-sample) " + kind +
                           " is not supported, so nothing was written; flatten it to one sample "
                           "a pixel first (as oiiotool --flatten does) and stretch that");
        }
        while (in.seek_subimage(subimage, part.levels)) ++part.levels;
        // The count started at 1 for the full-size level, so the search probed level 1 first: a
        // part with levels 0 to 3 ends with 4.
        parts.push_back(std::move(part));
    }
    // A seek past the last picture is how their number is found, not a fault
    // of the file.
    (void)in.geterror();
    // The reader has run past the last picture, so it is brought back to the first for whoever
    // reads the pixels next.
    if (parts.empty() || !in.seek_subimage(0, 0)) {
        throw JobError(withReason(name + " cannot be read as a picture", in.geterror()));
    }
    return parts;
}

std::string partsWord(const OIIO::ImageInput& in) {
    return std::string_view(in.format_name()) == "openexr" ? "parts" : "pages";
}

void checkPartsFit(const OIIO::ImageInput& in, const std::vector<PicturePart>& parts,
                   const OIIO::ImageOutput& out, const std::string& name,
                   const std::string& outName) {
    // A single picture fits any format, so the writer is asked only when there are two or more.
    if (parts.size() < 2 || out.supports("multiimage")) return;
    throw JobError(name + " holds " + std::to_string(parts.size()) + " " + partsWord(in) + "; " +
                   outName + " (" + out.format_name() +
                   ") holds one picture, so nothing was written. Write it to OpenEXR or TIFF, "
                   "which keep every one, or take out the one you want first");
}

void checkPartSizes(const std::vector<OIIO::ImageSpec>& headers, const OIIO::ImageOutput& out,
                    const std::string& name, const std::string& outName) {
    if (std::string_view(out.format_name()) != "openexr") return;
    // front() is reached only through all_of, which never calls this for an empty list, so no
    // headers at all passes as equal sizes.
    const auto sameSize = [&headers](const OIIO::ImageSpec& header) {
        return header.width == headers.front().width && header.height == headers.front().height;
    };
    if (std::all_of(headers.begin(), headers.end(), sameSize)) return;
    std::string sizes;
    for (const OIIO::ImageSpec& header : headers) {
        sizes += (sizes.empty() ? "" : ", ") + sizeOf(header);
    }
    throw JobError(name + " comes out at different sizes (" + sizes +
                   "); the parts of an OpenEXR file share one display window, so nothing was "
                   "written to " +
                   outName + ". Write it to TIFF, which keeps pages of any size");
}

bool keepLayout(const PicturePart& source, bool sameFormat, const OIIO::ImageOutput& out,
                OIIO::ImageSpec& header) {
    const OIIO::ImageSpec& from = source.header;
    // A tile width of 0 means the source is stored in scanlines, and the header's tile fields are
    // then left alone.
    if (sameFormat && from.tile_width > 0 && out.supports("tiles")) {
        header.tile_width = from.tile_width;
        header.tile_height = from.tile_height;
        header.tile_depth = std::max(1, from.tile_depth);
    }
    const bool levels = source.levels > 1 && out.supports("mipmap");
    if (levels) {
        // Tiles taken from the source just above are kept; only a header still without tiles gets
        // the default.
        if (header.tile_width == 0) {
            header.tile_width = header.tile_height = kLevelTile;
            header.tile_depth = 1;
        }
        // OpenImageIO's OpenEXR writer decides from this tag whether to declare the file with MIP
        // levels, so it must be set before the writer is opened.
        header.attribute("textureformat", "Plain Texture");
    } else {
        // The tag may have come over with the source's other tags, and would announce levels that
        // are not going to be written.
        header.erase_attribute("textureformat");
    }
    // DWA's level is a header of its own, read as a format's tag; the
    // writer takes it as part of the compression's name.
    const std::string compression = header.get_string_attribute("compression");
    const float dwaLevel = from.get_float_attribute("openexr:dwaCompressionLevel", 0.0f);
    // "dwaa" with a level of 45 becomes "dwaa:45". A name that already has a colon carries its own
    // level and is kept, and a missing level reads as 0 and adds nothing.
    if (sameFormat && compression.rfind("dwa", 0) == 0 &&
        compression.find(':') == std::string::npos && dwaLevel > 0) {
        header.attribute("compression", compression + ":" + std::to_string(std::lround(dwaLevel)));
    }
    return levels;
}

bool writeLevels(OIIO::ImageOutput& out, const std::string& name, const OIIO::ImageSpec& header,
                 const OIIO::ImageBuf& level0, bool levels) {
    if (!out.write_image(level0.pixeltype(), level0.localpixels(), level0.pixel_stride())) {
        return false;
    }
    if (!levels) return true;
    OIIO::ImageSpec level = header;
    std::optional<OIIO::ImageBuf> above;
    // Sizes halve, rounding down, until both sides are 1, and a side that gets there first stays
    // at 1: 5 x 3 is followed by 2 x 1 and 1 x 1.
    while (level.width > 1 || level.height > 1) {
        // The display window shrinks with the pixels, so that each level's header describes a
        // whole picture and not a crop of the larger one.
        level.width = level.full_width = std::max(1, level.width / 2);
        level.height = level.full_height = std::max(1, level.height / 2);
        const OIIO::ImageBuf& from = above ? *above : level0;
        OIIO::ImageBuf smaller = OIIO::ImageBufAlgo::resize(
            from, "box", 0.0f,
            OIIO::ROI(0, level.width, 0, level.height, 0, 1, 0, from.nchannels()));
        if (smaller.has_error()) {
            // The reason is held by the buffer, not by the writer, so returning false would send
            // the caller to the wrong error.
            throw WriteError(withReason("the MIP levels cannot be made", smaller.geterror()));
        }
        if (!out.open(name, level, OIIO::ImageOutput::AppendMIPLevel) ||
            !out.write_image(smaller.pixeltype(), smaller.localpixels(), smaller.pixel_stride())) {
            return false;
        }
        // Replaces the buffer `from` may refer to, so it has to wait until the smaller level is
        // made and written; the next turn binds `from` afresh.
        above.emplace(std::move(smaller));
    }
    return true;
}

}  // namespace pellux::cli::oiio
