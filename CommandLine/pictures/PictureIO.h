// Pictures through OpenImageIO: read a file into a host frame, stretch it and
// write the result with its alpha and colour profile. The work is done by the
// picture library (PictureLibrary.h), loaded on the first call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HostStretcher.h"

namespace pellux::cli {

struct PictureSettings {
    std::optional<int> depth;    // forces the 8-, 16-bit or float path
    bool allowDamaged = false;   // a reader's error is a warning, not a failure
    std::optional<int> quality;  // of a JPEG output, or a PNG output's compression (--quality)
};

// A picture file's pixels as the effect takes them, upright and with straight colour (see
// stretchPicture), and what the file says of them.
struct Picture {
    host::World pixels;
    bool alpha = false;                 // the file has an alpha channel
    bool deepSource = false;            // the file has more than 8 bits a channel
    std::vector<std::string> warnings;  // the damage that the settings allowed
    // The file's SMPTE timecode (OpenEXR, DPX), coded as FrameTags::timecode says.
    std::optional<std::uint32_t> timecode;
};

// What a video's frame written as a picture says of its place in the video, where the format
// holds it (OpenEXR, DPX).
struct FrameTags {
    // The frame's SMPTE timecode as OpenEXR and DPX store it: hours, minutes, seconds and frames
    // in binary-coded decimal from the highest byte down, bit 6 the drop-frame flag.
    std::optional<std::uint32_t> timecode;
    // The video's frame rate, a fraction; 0/0 when unknown.
    int rateNumerator = 0;
    int rateDenominator = 0;
    // --quality: a JPEG's quality, a PNG's compression (as for pictures); none for the default.
    std::optional<int> quality;
};

// Reads `input` with the OpenImageIO reader of `format` as stretchPicture reads it, at the depth
// it takes. Throws JobError naming the file.
Picture readPicture(const std::filesystem::path& input, const std::string& format,
                    const PictureSettings& settings);

// Reads `input` with the OpenImageIO reader of `format`, stretches it and writes the picture to
// `output` (a file whose extension names the format). 8-bit sources take the 8-bit path, 16-bit and
// float ones (half, float) the float path, which keeps their values exactly (and float values
// beyond 0..1), and 32-bit whole numbers the 16-bit path, unless the settings force one; the file
// keeps the source's channel type where its format allows. A float source bound for a format of
// whole numbers gets its deepest (16 bits where it has them, or the depth the settings force),
// values limited to 0..1 with a warning counting those clipped.
//
// Alpha is the channel the file names alpha. Every other channel but colour is data: a file that
// keeps every channel (OpenEXR, TIFF) gets them all in the source's order, stretched by the same
// mapping in further passes, identifiers by the nearest sample; other files get colour and alpha,
// with a warning naming what was left out.
//
// The effect works on straight colour, so colour is read and written as it stands beside alpha:
// PNG, TGA, TIFF and the formats whose values OpenImageIO passes through keep straight colour.
// OpenEXR (premultiplied by convention) and associated TIFF are divided by alpha on reading, and an
// OpenEXR output is multiplied again. An output format without alpha gets the picture shown over
// black. A picture with an EXIF orientation is turned upright first and written upright, without
// the tag. The source's tags that the output format carries are kept, but those the stretch makes
// false (sizes, pixel shape, windows, thumbnails, the source file's layout); the colour tags stay
// consistent with the RGB pixels written (copyTags of the library).
//
// Every part or page of the file is stretched and written, each from its own size, where the
// output's format holds several; its tile size is kept in a file of the same format and its MIP
// levels are made again from the stretched picture. Several pictures into a format of one, and
// deep data, are refused before anything is written.
//
// The file written is read back before the job counts as done: its size, channels, type and first
// and last rows must be what was written, else the job fails with WriteError.
//
// A reader's error (a truncated or damaged file) fails the job unless the settings allow damage;
// then the part that could be read is stretched and the returned warnings say so. Throws JobError
// naming the file.
std::vector<std::string> stretchPicture(const std::filesystem::path& input,
                                        const std::string& format,
                                        const std::filesystem::path& output,
                                        const PictureSettings& settings, HostStretcher& stretcher);

}  // namespace pellux::cli
