// Every setting of a render, stated once: the option parser fills it, and
// the picture job, the video job, the preview and the pieces read it. The
// option table turns it back into options (see OptionTable.h).
#pragma once

#include <optional>

#include "EncodingOptions.h"
#include "Frames.h"
#include "StretchSettings.h"

namespace pellux::cli {

struct RenderSettings {
    StretchSettings stretch;
    EncodingOptions encoding;
    bool allowDamaged = false;   // a damaged input is stretched as far as it reads
    std::optional<int> quality;  // 1 to 100: a JPEG output's quality, a PNG output's compression
    std::optional<FrameRange> frames;  // only these frames of a video, as a piece for join
    std::optional<FrameRate> rate;     // of a video made from a picture sequence; 24 by default
};

}  // namespace pellux::cli
