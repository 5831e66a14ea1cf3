#include "Plan.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "UsageError.h"

namespace pellux::cli {

namespace {

using IsKeyframe = std::function<bool(std::int64_t)>;

// The keyframe nearest `target` within `reach` frames of it (the earlier
// one of two as near); `target` itself when there is none.
std::int64_t nearKeyframe(std::int64_t frames, const IsKeyframe& keyframe, std::int64_t target,
                          std::int64_t reach) {
    for (std::int64_t distance = 0; distance <= reach; ++distance) {
        if (target - distance > 0 && keyframe(target - distance)) return target - distance;
        if (target + distance < frames && keyframe(target + distance)) return target + distance;
    }
    return target;
}

// planSpans over `frames` frames counted from 0, of `what` ("video").
std::vector<FrameRange> cutSpans(std::int64_t frames, const IsKeyframe& keyframe,
                                 const PlanRequest& request, const std::string& what) {
    const std::int64_t pieces = request.pieces > 0
                                    ? request.pieces
                                    : (frames + request.pieceFrames - 1) / request.pieceFrames;
    if (pieces > frames) {
        throw UsageError("--pieces " + std::to_string(pieces) + ": the " + what + " has only " +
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
        const std::int64_t boundary = nearKeyframe(frames, keyframe, even, reach);
        spans.push_back({first, boundary - 1});
        first = boundary;
    }
    spans.push_back({first, frames - 1});
    return spans;
}

// planText of spans over `frames` frames whose first is numbered `offset`.
std::string spansText(std::int64_t frames, const IsKeyframe& keyframe,
                      const std::vector<FrameRange>& spans, std::int64_t offset, bool json) {
    if (!json) {
        std::string text;
        for (const FrameRange& span : spans) {
            text += std::to_string(span.first + offset) + "-" + std::to_string(span.last + offset) +
                    "\n";
        }
        return text;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const FrameRange& span : spans) {
        list.push_back({{"first", span.first + offset},
                        {"last", span.last + offset},
                        {"frames", span.last - span.first + 1},
                        {"keyframe", keyframe(span.first)}});
    }
    const nlohmann::json plan = {{"frames", frames}, {"spans", list}};
    return plan.dump(2) + "\n";
}

}  // namespace

std::vector<FrameRange> planSpans(const FrameIndex& index, const PlanRequest& request) {
    return cutSpans(
        index.frames(), [&index](std::int64_t frame) { return index.keyframe(frame); }, request,
        "video");
}

std::string planText(const FrameIndex& index, const std::vector<FrameRange>& spans, bool json) {
    return spansText(
        index.frames(), [&index](std::int64_t frame) { return index.keyframe(frame); }, spans, 0,
        json);
}

std::string planSequenceText(const Sequence& sequence, const PlanRequest& request, bool json) {
    const auto frames = static_cast<std::int64_t>(sequence.numbers.size());
    const auto everyFrame = [](std::int64_t) { return true; };
    return spansText(frames, everyFrame, cutSpans(frames, everyFrame, request, "sequence"),
                     sequence.numbers.front(), json);
}

}  // namespace pellux::cli
