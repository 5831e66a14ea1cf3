// What the picture and video paths need from the effect: the output size for
// an input size (the effect's frame-setup answer) and the stretched frame.
#pragma once

#include "Frame.h"
#include "Invocation.h"

namespace pellux::cli {

// The largest frame side our host renders.
inline constexpr int kHostFrameLimit = 30000;

class FrameStretcher {
public:
    virtual ~FrameStretcher() = default;
    virtual Size outputSize(Size input, bool deep) = 0;
    // Returns a frame of outputSize(input size); same depth as the input.
    virtual Frame stretch(const Frame& input) = 0;
};

}  // namespace pellux::cli
