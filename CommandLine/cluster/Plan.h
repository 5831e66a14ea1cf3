// `plan`: the frame spans a scheduler hands out, one render --frames each,
// so that `join` puts the pieces back together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameIndex.h"
#include "Frames.h"
#include "Sequence.h"

namespace pellux::cli {

// How to cut: into `pieces` spans of about equal length, or into spans of
// about `pieceFrames` frames (the last may be shorter).
struct PlanRequest {
    std::int64_t pieces = 0;
    std::int64_t pieceFrames = 0;
};

// Spans that cover every frame of `index` once, in order. A boundary moves
// to the nearest keyframe within a quarter of a span's length, so that the
// render of the span after it starts decoding right there; where none lies
// that close, the boundary stays where even spans put it and that render
// decodes from the keyframe before. Throws UsageError when more pieces are
// asked for than the video has frames.
std::vector<FrameRange> planSpans(const FrameIndex& index, const PlanRequest& request);

// One "FIRST-LAST" line per span; or, with `json`, the source's frame count
// and each span with whether it starts on a keyframe.
std::string planText(const FrameIndex& index, const std::vector<FrameRange>& spans, bool json);

// The spans of a picture sequence, whose every frame decodes on its own: of
// about equal length, named by the frames' numbers (as --frames takes them
// for a sequence), as planText writes them.
std::string planSequenceText(const Sequence& sequence, const PlanRequest& request, bool json);

}  // namespace pellux::cli
