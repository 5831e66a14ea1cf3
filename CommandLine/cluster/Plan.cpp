#include "Plan.h"

#include <nlohmann/json.hpp>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// The keyframe nearest `target` within `reach` frames of it (the earlier
// one of two as near); `target` itself when there is none.
std::int64_t nearKeyframe(const FrameIndex& index, std::int64_t target, std::int64_t reach) {
    for (std::int64_t distance = 0; distance <= reach; ++distance) {
        if (target - distance > 0 && index.keyframe(target - distance)) return target - distance;
        if (target + distance < index.frames() && index.keyframe(target + distance)) {
            return target + distance;
        }
    }
    return target;
}

}  // namespace

std::vector<FrameRange> planSpans(const FrameIndex& index, const PlanRequest& request) {
    const std::int64_t frames = index.frames();
    const std::int64_t pieces = request.pieces > 0
                                    ? request.pieces
                                    : (frames + request.pieceFrames - 1) / request.pieceFrames;
    if (pieces > frames) {
        throw UsageError("--pieces " + std::to_string(pieces) + ": the video has only " +
                         std::to_string(frames) + " frames, so at most " + std::to_string(frames) +
                         " pieces");
    }
    // Even boundaries are at least `shortest` frames apart, and each moves by
    // at most a quarter of that, so the spans stay in order and none is empty.
    const std::int64_t shortest = request.pieces > 0 ? frames / pieces : request.pieceFrames;
    const std::int64_t reach = shortest / 4;
    std::vector<FrameRange> spans;
    std::int64_t first = 0;
    for (std::int64_t i = 1; i < pieces; ++i) {
        const std::int64_t even =
            request.pieces > 0 ? i * frames / pieces : i * request.pieceFrames;
        const std::int64_t boundary = nearKeyframe(index, even, reach);
        spans.push_back({first, boundary - 1});
        first = boundary;
    }
    spans.push_back({first, frames - 1});
    return spans;
}

std::string planText(const FrameIndex& index, const std::vector<FrameRange>& spans, bool json) {
    if (!json) {
        std::string text;
        for (const FrameRange& span : spans) {
            text += std::to_string(span.first) + "-" + std::to_string(span.last) + "\n";
        }
        return text;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const FrameRange& span : spans) {
        list.push_back({{"first", span.first},
                        {"last", span.last},
                        {"frames", span.last - span.first + 1},
                        {"keyframe", index.keyframe(span.first)}});
    }
    const nlohmann::json plan = {{"frames", index.frames()}, {"spans", list}};
    return plan.dump(2) + "\n";
}

}  // namespace pellux::cli
