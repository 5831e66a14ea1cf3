#include "PreviewSession.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "HostStretcher.h"
#include "Mapping.h"
#include "Presets.h"
#include "UsageError.h"
#include "pellux_host/EffectHost.h"

namespace pellux::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr const char* kResolutions[] = {"full", "half", "third", "quarter"};
// Frames kept for the page to fetch: the one shown and those on their way.
constexpr std::size_t kRenderedKept = 4;
constexpr const char* kRequestFields[] = {"settings", "frame", "resolution", "draft", "comp"};

// A file name need not be UTF-8; its stray bytes are replaced.
std::string textOf(const Json& document) {
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string sizeText(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// "1920x1080", each side from 1 to the host's largest.
Size parseComp(const std::string& text) {
    static const std::regex pattern("([0-9]{1,5})x([0-9]{1,5})");
    std::smatch match;
    if (std::regex_match(text, match, pattern)) {
        const Size size{std::stoi(match[1]), std::stoi(match[2])};
        if (size.width >= 1 && size.height >= 1 && size.width <= host::World::maxSide &&
            size.height <= host::World::maxSide) {
            return size;
        }
    }
    throw RequestError("comp '" + text + "' is not a composition frame; give WIDTHxHEIGHT with " +
                       "each side from 1 to " + std::to_string(host::World::maxSide));
}

std::string resolutionField(const Json& value, const char* field) {
    if (value.is_string() && downsampleOf(value.get<std::string>()) != 0) {
        return value.get<std::string>();
    }
    throw RequestError(std::string(field) + " " + value.dump() +
                       " is not a resolution; use one of \"full\", \"half\", \"third\", " +
                       "\"quarter\"");
}

// The words of a popup as the effect declares them, '|'-separated.
std::vector<std::string> declaredChoices(const PF_ParamDef& def) {
    std::vector<std::string> labels;
    std::istringstream list(def.u.pd.u.namesptr != nullptr ? def.u.pd.u.namesptr : "");
    for (std::string label; std::getline(list, label, '|');) labels.push_back(label);
    return labels;
}

Json declaredControl(const Control& control, const PF_ParamDef& def) {
    Json entry;
    entry["type"] = "control";
    entry["key"] = control.option->key;
    entry["name"] = def.name;
    entry["accepts"] = acceptedValues(control);
    switch (control.kind) {
        case ControlKind::Choice: {
            entry["kind"] = "choice";
            const std::vector<std::string> labels = declaredChoices(def);
            Json choices = Json::array();
            for (std::size_t i = 0; i < control.choices.size(); ++i) {
                choices.push_back({{"value", control.choices[i]},
                                   {"label", i < labels.size() ? labels[i] : control.choices[i]}});
            }
            entry["choices"] = choices;
            entry["default"] = formatControlValue(control, def.u.pd.dephault);
            break;
        }
        case ControlKind::Number:
            entry["kind"] = "number";
            entry["min"] = control.min;
            entry["max"] = control.max;
            entry["sliderMin"] = def.u.fs_d.slider_min;
            entry["sliderMax"] = def.u.fs_d.slider_max;
            entry["precision"] = def.u.fs_d.precision;
            entry["percent"] = (def.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) != 0;
            entry["default"] = def.u.fs_d.dephault;
            break;
        case ControlKind::Switch:
            entry["kind"] = "switch";
            entry["caption"] = def.u.bd.u.nameptr != nullptr ? def.u.bd.u.nameptr : "";
            entry["default"] = def.u.bd.dephault != 0;
            break;
        case ControlKind::Angle:
            entry["kind"] = "angle";
            entry["min"] = control.min;
            entry["max"] = control.max;
            entry["default"] = def.u.ad.dephault / 65536.0;
            break;
    }
    return entry;
}

// The options that set `values` on render's command line, in parameter
// order. A switch is on when named; off, it keeps its declared default.
std::vector<std::string> controlArguments(const ControlValues& values,
                                          const EffectControls& controls) {
    std::vector<std::string> args;
    for (const Control& control : controls.all()) {
        const auto value = valueOf(values, control.option->param);
        if (!value) continue;
        const std::string option = std::string("--") + control.option->key;
        if (control.kind == ControlKind::Switch) {
            if (*value != 0) args.push_back(option);
            continue;
        }
        args.push_back(option);
        args.push_back(formatControlValue(control, *value));
    }
    return args;
}

}  // namespace

int downsampleOf(const std::string& word) {
    for (int i = 0; i < 4; ++i) {
        if (word == kResolutions[i]) return i + 1;
    }
    return 0;
}

const char* resolutionWord(int downsample) {
    return downsample >= 1 && downsample <= 4 ? kResolutions[downsample - 1] : "full";
}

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

PreviewSession::PreviewSession(const host::PluginModule& module, const EffectControls& controls,
                               const Invocation& start)
    : module_(module),
      controls_(controls),
      start_(start),
      media_(start.inputs.front(), PictureSettings{start.depth, start.allowDamaged},
             start.threads) {
    const std::int64_t count = media_.frameCount();
    firstFrame_ = start_.frames ? start_.frames->first : 0;
    lastFrame_ = start_.frames ? std::min(start_.frames->last, count - 1) : count - 1;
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
    state_ = buildState();
}

std::string PreviewSession::buildState() const {
    host::EffectHost declared(module_, hostOptions(start_));
    declared.start();
    Json params = Json::array();
    for (std::size_t i = 1; i < declared.paramCount(); ++i) {
        const PF_ParamDef& def = declared.param(static_cast<PF_ParamIndex>(i));
        if (def.param_type == PF_Param_GROUP_START) {
            params.push_back({{"type", "group"}, {"name", def.name}});
        } else if (def.param_type == PF_Param_GROUP_END) {
            params.push_back({{"type", "end"}});
        } else {
            for (const Control& control : controls_.all()) {
                if (static_cast<std::size_t>(control.option->param) == i) {
                    params.push_back(declaredControl(control, def));
                }
            }
        }
    }
    const std::filesystem::path& input = start_.inputs.front();
    Json state;
    state["input"] = {{"name", input.filename().string()},
                      {"path", input.string()},
                      {"kind", media_.kind() == MediaKind::Video ? "video" : "picture"},
                      {"width", media_.width()},
                      {"height", media_.height()},
                      {"firstFrame", firstFrame_},
                      {"lastFrame", lastFrame_}};
    state["start"] = {{"settings", Json::parse(presetText(start_.controls, controls_))},
                      {"frame", *start_.frame},
                      {"resolution", resolutionWord(start_.downsample)},
                      {"comp", start_.comp ? Json(sizeText(*start_.comp)) : Json()}};
    state["resolutions"] = kResolutions;
    state["params"] = params;
    const std::set<std::string> disabled = disabledFor(start_.controls);
    state["disabled"] = disabled;
    return textOf(state);
}

PreviewRequest PreviewSession::parseRequest(const std::string& body) const {
    Json document;
    try {
        document = Json::parse(body);
    } catch (const Json::exception& error) {
        throw RequestError(std::string("the request is not valid JSON (") + error.what() + ")");
    }
    if (!document.is_object() || !document.contains("settings")) {
        throw RequestError(
            "the request must be a JSON object with the settings, e.g. "
            "{\"settings\": {\"format\": \"16:9\"}, \"frame\": 0}");
    }
    for (const auto& [field, value] : document.items()) {
        if (std::find(std::begin(kRequestFields), std::end(kRequestFields), field) ==
            std::end(kRequestFields)) {
            throw RequestError("unknown field '" + field +
                               "'; a request has settings, frame, resolution, draft and comp");
        }
    }
    const Json& settings = document["settings"];
    if (!settings.is_object()) {
        throw RequestError("settings must be a JSON object of controls, as in a preset");
    }
    PreviewRequest request;
    request.values = parsePreset(settings.dump(), "settings", controls_);
    request.frame = *start_.frame;
    if (document.contains("frame")) {
        const Json& frame = document["frame"];
        if (!frame.is_number_integer() || frame.get<std::int64_t>() < firstFrame_ ||
            frame.get<std::int64_t>() > lastFrame_) {
            throw RequestError("frame " + frame.dump() + " is not shown; give a whole number " +
                               "from " + std::to_string(firstFrame_) + " to " +
                               std::to_string(lastFrame_));
        }
        request.frame = frame.get<std::int64_t>();
    }
    request.resolution = document.contains("resolution")
                             ? resolutionField(document["resolution"], "resolution")
                             : resolutionWord(start_.downsample);
    request.renderAt = document.contains("draft") ? resolutionField(document["draft"], "draft")
                                                  : request.resolution;
    if (document.contains("comp") && !document["comp"].is_null()) {
        if (!document["comp"].is_string()) {
            throw RequestError("comp must be a string such as \"1920x1080\", or null");
        }
        request.comp = parseComp(document["comp"].get<std::string>());
    }
    return request;
}

std::set<std::string> PreviewSession::disabledFor(const ControlValues& values) const {
    host::EffectHost host(module_, hostOptions(start_));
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

PreviewSettings PreviewSession::settingsFor(const PreviewRequest& request) const {
    const std::filesystem::path& input = start_.inputs.front();
    const std::filesystem::path output =
        start_.output ? *start_.output
                      : input.parent_path() /
                            (input.stem().string() + "-stretched" + input.extension().string());
    const bool video = media_.kind() == MediaKind::Video;
    auto commandFor = [&](const ControlValues& values) {
        std::vector<std::string> args{"render", input.string(), "-o", output.string()};
        const std::vector<std::string> controls = controlArguments(values, controls_);
        args.insert(args.end(), controls.begin(), controls.end());
        if (request.comp && valueOf(values, STRETCH_OUTPUT_FORMAT) == double(FORMAT_AUTO)) {
            args.insert(args.end(), {"--comp", sizeText(*request.comp)});
        }
        if (request.resolution != "full") {
            args.insert(args.end(), {"--resolution", request.resolution});
        }
        if (start_.depth) args.insert(args.end(), {"--depth", std::to_string(*start_.depth)});
        if (start_.allowDamaged) args.emplace_back("--allow-damaged");
        if (start_.threads > 0) {
            args.insert(args.end(), {"--threads", std::to_string(start_.threads)});
        }
        if (video && start_.codec) args.insert(args.end(), {"--codec", codecName(*start_.codec)});
        if (video && start_.crf) args.insert(args.end(), {"--crf", std::to_string(*start_.crf)});
        if (video && start_.bitrate) {
            args.insert(args.end(), {"--bitrate", std::to_string(*start_.bitrate)});
        }
        if (video && start_.encoderPreset) {
            args.insert(args.end(), {"--encoder-preset", *start_.encoderPreset});
        }
        if (video && start_.frames) {
            args.insert(args.end(), {"--frames", std::to_string(start_.frames->first) + "-" +
                                                     std::to_string(start_.frames->last)});
        }
        if (start_.overwrite) args.emplace_back("--overwrite");
        if (start_.plugin) args.insert(args.end(), {"--plugin", start_.plugin->string()});
        return args;
    };
    const ControlsLoader loader =
        [this](const std::optional<std::filesystem::path>&) -> const EffectControls& {
        return controls_;
    };

    PreviewSettings settings;
    // The values render would take before any is left out: the tool's own
    // defaults (the format), as a command without controls reads, under the
    // request's.
    ControlValues asked = parseInvocation(commandFor({}), loader).controls;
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

std::string PreviewSession::render(const PreviewRequest& request) {
    const PreviewSettings settings = settingsFor(request);
    Invocation invocation = settings.invocation;
    invocation.downsample = downsampleOf(request.renderAt);
    host::World input = media_.frame(request.frame);

    Clock::time_point started = Clock::now();
    HostStretcher stretcher(module_, invocation);
    const host::World stretched = stretcher.stretch(std::move(input));
    const double renderMs = millisecondsSince(started);

    // The mapping needs a render of its own; it runs while the frame is
    // encoded.
    Invocation observed = invocation;
    observed.size = Size{media_.width(), media_.height()};
    double mappingMs = 0;
    std::future<std::string> plot = std::async(std::launch::async, [&] {
        const Clock::time_point begun = Clock::now();
        std::string controlsText;
        for (const std::string& arg : controlArguments(observed.controls, controls_)) {
            controlsText += (controlsText.empty() ? "" : " ") + arg;
        }
        std::string svg = mappingSvg(observeMapping(module_, observed),
                                     "Pellux Stretch mapping, " + std::to_string(media_.width()) +
                                         " x " + std::to_string(media_.height()),
                                     controlsText);
        mappingMs = millisecondsSince(begun);
        return svg;
    });
    started = Clock::now();
    const std::string png = encodePng(stretched, media_.hasAlpha(), media_.eightBit());
    const double encodeMs = millisecondsSince(started);
    const std::string svg = plot.get();

    Json reply;
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(renderedMutex_);
        id = ++renderedCount_;
        rendered_.emplace_back(id, png);
        if (rendered_.size() > kRenderedKept) rendered_.pop_front();
    }
    reply["image"] = "/api/frame?id=" + std::to_string(id);
    reply["width"] = stretched.width();
    reply["height"] = stretched.height();
    reply["frame"] = request.frame;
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
        if (kept == id) return png;
    }
    return std::nullopt;
}

std::string PreviewSession::preset(const PreviewRequest& request) const {
    return presetText(settingsFor(request).invocation.controls, controls_);
}

std::string PreviewSession::originalPng(std::int64_t frame) {
    return encodePng(media_.frame(frame), media_.hasAlpha(), media_.eightBit());
}

}  // namespace pellux::cli
