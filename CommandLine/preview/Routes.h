// The paths of the preview's data, which the server answers and its
// replies name. (The page's script names them too.)
#pragma once

namespace pellux::cli {

inline constexpr const char* kStateRoute = "/api/state";
inline constexpr const char* kOriginalRoute = "/api/original";
inline constexpr const char* kFrameRoute = "/api/frame";
inline constexpr const char* kRenderRoute = "/api/render";
inline constexpr const char* kPresetRoute = "/api/preset";

}  // namespace pellux::cli
