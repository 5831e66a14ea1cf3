// Whether an input is a picture or a video, decided from its contents.
#pragma once

#include <filesystem>
#include <string>

namespace pellux::cli {

enum class MediaKind { Picture, Video };

struct MediaType {
    MediaKind kind = MediaKind::Picture;
    // For pictures, the OpenImageIO format that reads it ("png", "openexr",
    // ...), so that the name's extension does not decide.
    std::string pictureFormat;
};

// Pictures are recognised by their signature bytes (PNG, JPEG, TIFF, OpenEXR,
// DPX), by the OpenImageIO reader of their extension opening them as a still
// picture (TGA and the other formats it reads), or by FFmpeg's probe naming a
// picture format; anything else that FFmpeg opens with a video stream is a
// video. A file whose name alone says picture is not taken for a video. Throws
// JobError naming the file for a missing, unreadable, empty or unrecognised
// input.
MediaType detectMediaType(const std::filesystem::path& path);

// Whether the name ends in the extension of a video container (.mkv, .mp4,
// .mov, ...; in any case), which the image library reads, if at all, only
// through FFmpeg: detectMediaType leaves such a file to FFmpeg without asking
// the image library, which a video job so never loads.
bool namedAsVideo(const std::filesystem::path& path);

}  // namespace pellux::cli
