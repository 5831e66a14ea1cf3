// What the preview page asks of the effect, apart from serving it: the
// controls as the effect declares them, a request's settings checked
// against them, the effect's own greying out of controls, and the stretched
// frame rendered through our host exactly as render renders it, with the
// mapping plot, the equivalent render command and the preset.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Controls.h"
#include "Invocation.h"
#include "PreviewMedia.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

// A request the page sent that names no valid settings; the message says
// which value is wrong and what is accepted.
class RequestError : public std::runtime_error {
public:
    explicit RequestError(const std::string& message) : std::runtime_error(message) {}
};

// Settings whose frames the host cannot hold, or whose render would need
// more memory than --max-memory allows: refused before anything is
// rendered, as render refuses them. The message names the size.
class SettingsTooLarge : public std::runtime_error {
public:
    explicit SettingsTooLarge(const std::string& message) : std::runtime_error(message) {}
};

// One request's settings, checked.
struct PreviewRequest {
    ControlValues values;      // the controls the page set, as in a preset
    std::int64_t frame = 0;    // the frame of the input
    std::string resolution;    // the chosen resolution, a --resolution word
    std::string renderAt;      // the resolution to render this request at
    std::optional<Size> comp;  // the composition frame for Output format Auto
};

// The settings that render would take for a request: the controls the
// effect greys out are left out, as they take no part.
struct PreviewSettings {
    Invocation invocation;             // as render parses the equivalent command
    std::vector<std::string> command;  // that command's arguments
    std::set<std::string> disabled;    // the keys of the controls greyed out
};

class PreviewSession {
public:
    // `start` is the preview's own invocation: its controls, preset and
    // options are the page's starting values. Throws JobError for an input
    // that cannot be read, UsageError for a --frame outside the input.
    PreviewSession(const host::PluginModule& module, const EffectControls& controls,
                   const Invocation& start);

    // The page's starting point: the input, the controls as declared (in
    // declaration order, with the groups), the starting values and which
    // controls start greyed out. JSON.
    const std::string& stateJson() const { return state_; }

    // Reads a request body:
    //   { "settings": { preset keys and values }, "frame": N,
    //     "resolution": "full", "draft": "quarter", "comp": "1920x1080" }
    // Only "settings" is required. Throws RequestError (or UsageError for a
    // control value) naming what is wrong.
    PreviewRequest parseRequest(const std::string& body) const;

    // Runs the effect's UI update for the request's values and builds the
    // equivalent render command; throws UsageError where render would
    // refuse it.
    PreviewSettings settingsFor(const PreviewRequest& request) const;

    // The stretched frame's address (see renderedPng), its size, the
    // greyed-out controls, the mapping plot, the command, the render's
    // timings. JSON. Throws SettingsTooLarge before rendering, and
    // host::HostError when the effect cannot render the settings.
    std::string render(const PreviewRequest& request);

    // A frame that render made, as a PNG, while it is among the last few;
    // nothing once newer ones have replaced it. Safe from any thread.
    std::optional<std::string> renderedPng(std::uint64_t id) const;

    // The preset that render --save-preset writes for the same settings.
    std::string preset(const PreviewRequest& request) const;

    // The input frame, unstretched, as a PNG.
    std::string originalPng(std::int64_t frame);

    // What reading the input warned of.
    const std::vector<std::string>& warnings() const { return media_.warnings(); }

    // The frames the page may show, both included.
    std::int64_t firstFrame() const { return firstFrame_; }
    std::int64_t lastFrame() const { return lastFrame_; }

private:
    std::string buildState() const;  // PageState.cpp
    std::set<std::string> disabledFor(const ControlValues& values) const;

    const host::PluginModule& module_;
    const EffectControls& controls_;
    Invocation start_;
    PreviewMedia media_;
    std::int64_t firstFrame_ = 0;
    std::int64_t lastFrame_ = 0;
    std::string state_;
    // The last frames rendered, newest last, by id.
    mutable std::mutex renderedMutex_;
    std::deque<std::pair<std::uint64_t, std::string>> rendered_;
    std::uint64_t renderedCount_ = 0;
};

// `args` as one shell command line, quoted where needed.
std::string shellCommand(const std::vector<std::string>& args);

}  // namespace pellux::cli
