// The render command that makes the frame the page shows, and the settings
// render takes from it.
#include <regex>

#include "OptionTable.h"
#include "PreviewSession.h"
#include "Resolution.h"

namespace pellux::cli {

std::string shellCommand(const std::vector<std::string>& args) {
    static const std::regex plain("[A-Za-z0-9_./:=@%+,-]+");
    std::string line = "pellux-stretch";
    for (const std::string& arg : args) {
        line += ' ';
        if (std::regex_match(arg, plain)) {
            line += arg;
            continue;
        }
        line += '\'';
        for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

PreviewSettings PreviewSession::settingsFor(const PreviewRequest& request) const {
    const std::filesystem::path& input = start_.inputs.front();
    // The preview's own settings, less those the page sets; a picture has
    // no encoding and no frames.
    Invocation render;
    render.command = Command::Render;
    render.inputs = {input};
    render.output = start_.output ? *start_.output
                                  : input.parent_path() / (input.stem().string() + "-stretched" +
                                                           input.extension().string());
    render.settings = start_.settings;
    render.settings.stretch.comp.reset();
    render.settings.stretch.downsample = downsampleOf(request.resolution);
    if (media_.kind() != MediaKind::Video) {
        render.settings.encoding = {};
        render.settings.frames.reset();
    }
    render.overwrite = start_.overwrite;
    render.plugin = start_.plugin;
    auto commandFor = [&](const ControlValues& values) {
        Invocation asked = render;
        asked.settings.stretch.controls = values;
        if (valueOf(values, STRETCH_OUTPUT_FORMAT) == double(FORMAT_AUTO)) {
            asked.settings.stretch.comp = request.comp;
        }
        return renderArguments(asked, controls_);
    };
    const ControlsLoader loader =
        [this](const std::optional<std::filesystem::path>&) -> const EffectControls& {
        return controls_;
    };

    PreviewSettings settings;
    // The values render would take before any is left out: the tool's own
    // defaults (the format), as a command without controls reads, under the
    // request's.
    ControlValues asked = parseInvocation(commandFor({}), loader).settings.stretch.controls;
    for (const auto& [param, value] : request.values) asked[param] = value;
    settings.disabled = disabledFor(asked);
    ControlValues taking;
    for (const Control& control : controls_.all()) {
        const auto value = valueOf(asked, control.option->param);
        if (value && settings.disabled.count(control.option->key) == 0) {
            taking[control.option->param] = *value;
        }
    }
    settings.command = commandFor(taking);
    settings.invocation = parseInvocation(settings.command, loader);
    return settings;
}

}  // namespace pellux::cli
