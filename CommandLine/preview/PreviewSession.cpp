/*
 * Turns checked requests into rendered frames, presets and original pictures for one opened input.
 * The constructor opens the input and settles the range of frames and the starting frame, which
 * later requests are checked against. A render takes its frame from the media, stretches it, then
 * encodes the PNG while a second thread draws the mapping plot. The reply carries only an id for
 * the PNG, which waits in a short queue behind a mutex until it is fetched or newer frames push it
 * out.
 */
#include "PreviewSession.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "HostStretcher.h"
#include "Mapping.h"
#include "Presets.h"
#include "PreviewJson.h"
#include "Resolution.h"
#include "Routes.h"
#include "UsageError.h"
#include "pellux_host/EffectHost.h"

namespace pellux::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Frames kept for the page to fetch: the one shown and those on their way.
constexpr std::size_t kRenderedKept = 4;

// The clock is steady, so a change of the system time does not bend the timings.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

PreviewSession::PreviewSession(const host::PluginModule& module, const EffectControls& controls,
                               const Invocation& start)
    : module_(module),
      controls_(controls),
      start_(start),
      media_(start.inputs.front(),
             PictureSettings{start.settings.stretch.depth, start.settings.allowDamaged,
                             start.settings.quality},
             start.settings.stretch.threads) {
    // The range asked for is cut to the input: with 300 frames, 10 to 500 becomes 10 to 299. A
    // range starting at 300 then has its first frame after its last and is refused.
    const std::int64_t count = media_.frameCount();
    const std::optional<FrameRange>& frames = start_.settings.frames;
    firstFrame_ = frames ? frames->first : 0;
    lastFrame_ = frames ? std::min(frames->last, count - 1) : count - 1;
    if (firstFrame_ > lastFrame_) {
        throw UsageError("--frames starts at frame " + std::to_string(firstFrame_) + ", but " +
                         start_.inputs.front().string() + " has " + std::to_string(count) +
                         " frames (0 to " + std::to_string(count - 1) + ")");
    }
    if (!start_.frame) start_.frame = firstFrame_;
    if (*start_.frame < firstFrame_ || *start_.frame > lastFrame_) {
        throw UsageError("--frame " + std::to_string(*start_.frame) + " is not among the frames " +
                         "shown, " + std::to_string(firstFrame_) + " to " +
                         std::to_string(lastFrame_));
    }
    // Built last, once the range and the starting frame have been settled.
    state_ = buildState();
}

// Asks the effect itself: a host of its own gets the values, runs the UI update, and the flags it
// leaves are read. The values must be applied before the update, or the flags would answer for
// other settings.
std::set<std::string> PreviewSession::disabledFor(const ControlValues& values) const {
    host::EffectHost host(module_, hostOptions(start_.settings.stretch));
    host.start();
    applyControls(host, values);
    host.updateParamsUI();
    std::set<std::string> disabled;
    for (const Control& control : controls_.all()) {
        if ((host.param(control.option->param).ui_flags & PF_PUI_DISABLED) != 0) {
            disabled.insert(control.option->key);
        }
    }
    return disabled;
}

std::string PreviewSession::render(const PreviewRequest& request) {
    const PreviewSettings settings = settingsFor(request);
    StretchSettings stretch = settings.invocation.settings.stretch;
    // Changes this copy only; the command in settings was built before and keeps its own
    // resolution.
    stretch.downsample = downsampleOf(request.renderAt);
    host::World input = media_.frame(request.frame);

    HostStretcher stretcher(module_, stretch);
    // Besides the stretch's own worlds: the mapping's render, at 8 bits per
    // channel, of an input and an output of the same sizes, and the PNG
    // file, made from a copy of the output's pixels.
    FileBuffers buffers;
    buffers.perInputPixel = 4;
    // A pixel of 4 bytes counts as 4 + 2 * 4 = 12: 4 for the mapping's output, and one pixel's
    // size each for the copy and the PNG file.
    buffers.perOutputPixel = 4 + 2 * static_cast<double>(worldBytes({1, 1}, input.depth()));
    try {
        stretcher.prepare(start_.inputs.front().string(), {input.width(), input.height()},
                          input.depth(), buffers);
    } catch (const JobError& error) {
        // A type of its own lets the caller tell a refusal made before rendering from a render
        // that failed.
        throw SettingsTooLarge(error.what());
    }
    Clock::time_point started = Clock::now();
    const host::World stretched = stretcher.stretch(std::move(input));
    const double renderMs = millisecondsSince(started);

    // The mapping needs a render of its own; it runs while the frame is
    // encoded.
    const Size inputSize{media_.width(), media_.height()};
    // The input has been moved into the stretcher by now, so its size is taken from the media.
    StretchSettings observed = stretch;
    observed.size = inputSize;
    double mappingMs = 0;
    // The task writes to locals by reference. They are declared before the future, whose
    // destructor waits for the task, so they outlive it even when encodePng throws.
    std::future<std::string> plot = std::async(std::launch::async, [&] {
        const Clock::time_point begun = Clock::now();
        std::string svg = mappingSvg(observeMapping(module_, observed), inputSize, controls_);
        mappingMs = millisecondsSince(begun);
        return svg;
    });
    started = Clock::now();
    const std::string png = encodePng(stretched, media_.hasAlpha(), media_.eightBit());
    const double encodeMs = millisecondsSince(started);
    // get also passes on an exception from the task, and mappingMs may be read only after it.
    const std::string svg = plot.get();

    Json reply;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(renderedMutex_);
        id = ++renderedCount_;
        rendered_.emplace_back(id, png);
        // Ids start at 1, so storing frame 5 drops frame 1.
        if (rendered_.size() > kRenderedKept) rendered_.pop_front();
    }
    reply["image"] = std::string(kFrameRoute) + "?id=" + std::to_string(id);
    reply["width"] = stretched.width();
    reply["height"] = stretched.height();
    reply["frame"] = request.frame;
    // The resolution really rendered, so a draft reports its own word.
    reply["resolution"] = request.renderAt;
    reply["disabled"] = settings.disabled;
    reply["command"] = shellCommand(settings.command);
    reply["plot"] = svg;
    reply["timing"] = {{"render", renderMs}, {"encode", encodeMs}, {"mapping", mappingMs}};
    return textOf(reply);
}

std::optional<std::string> PreviewSession::renderedPng(std::uint64_t id) const {
    std::lock_guard<std::mutex> lock(renderedMutex_);
    for (const auto& [kept, png] : rendered_) {
        // Copied under the lock, so a render that drops the frame meanwhile does not affect the
        // caller.
        if (kept == id) return png;
    }
    return std::nullopt;
}

std::string PreviewSession::preset(const PreviewRequest& request) const {
    return presetText(settingsFor(request).invocation.settings.stretch.controls, controls_);
}

std::string PreviewSession::originalPng(std::int64_t frame) {
    return encodePng(media_.frame(frame), media_.hasAlpha(), media_.eightBit());
}

}  // namespace pellux::cli
