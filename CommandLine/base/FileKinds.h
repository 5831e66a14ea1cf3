// The extensions the tool suggests when a file's name does not tell a kind
// of output it writes.
#pragma once

namespace pellux::cli {

inline constexpr const char* kPictureExtensions = ".png, .jpg, .tif, .exr or .dpx";
inline constexpr const char* kVideoExtensions = ".mp4, .mov or .mkv";

}  // namespace pellux::cli
