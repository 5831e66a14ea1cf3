// The page's starting point: the input, the controls as the effect declares
// them, and the values the page starts from.
#include <sstream>

#include "Presets.h"
#include "PreviewJson.h"
#include "PreviewSession.h"
#include "Resolution.h"
#include "Values.h"
#include "pellux_host/EffectHost.h"

namespace pellux::cli {

namespace {

// The words of a popup as the effect declares them, '|'-separated.
std::vector<std::string> declaredChoices(const PF_ParamDef& def) {
    std::vector<std::string> labels;
    // A null list gives no labels. An empty word between two bars is kept, so the labels after it
    // stay at their popup positions: "A||B" gives three.
    std::istringstream list(def.u.pd.u.namesptr != nullptr ? def.u.pd.u.namesptr : "");
    for (std::string label; std::getline(list, label, '|');) labels.push_back(label);
    return labels;
}

// Builds one control's entry from two sources: the choice values and the outer limits come from
// `control`, while the name, slider range, precision and default come from the effect's
// declaration. Which further fields an entry has depends on its kind.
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
                // Values and labels are paired by position. Where the effect declares fewer labels
                // than there are values, the value serves as its own label, so no choice is lost.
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
            // A null caption becomes an empty string, so the field is present for every switch.
            entry["caption"] = def.u.bd.u.nameptr != nullptr ? def.u.bd.u.nameptr : "";
            entry["default"] = def.u.bd.dephault != 0;
            break;
        case ControlKind::Angle:
            entry["kind"] = "angle";
            entry["min"] = control.min;
            entry["max"] = control.max;
            // The declaration holds angles as 16.16 fixed point, so 2949120 becomes 45.0 degrees.
            entry["default"] = def.u.ad.dephault / 65536.0;
            break;
    }
    return entry;
}

}  // namespace

// Starts a separate effect instance just to read its declared parameters, then adds the input's
// facts and the starting values and returns everything as one JSON text.
std::string PreviewSession::buildState() const {
    host::EffectHost declared(module_, hostOptions(start_.settings.stretch));
    declared.start();
    Json params = Json::array();
    // Index 0 is the effect's input layer, not a control, so the walk begins at 1.
    for (std::size_t i = 1; i < declared.paramCount(); ++i) {
        const PF_ParamDef& def = declared.param(static_cast<PF_ParamIndex>(i));
        if (def.param_type == PF_Param_GROUP_START) {
            params.push_back({{"type", "group"}, {"name", def.name}});
        } else if (def.param_type == PF_Param_GROUP_END) {
            // Groups stay flat in the list: a "group" entry opens one and an "end" entry closes
            // it, so the declared order must be kept for the nesting to be read back.
            params.push_back({{"type", "end"}});
        } else {
            // Several controls may belong to one parameter, and each gets an entry of its own. A
            // parameter that no control refers to adds nothing.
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
    const StretchSettings& stretch = start_.settings.stretch;
    // The preset text is parsed again so that the settings go in as a JSON value, not as a quoted
    // string. The frame is dereferenced unchecked, so start_.frame must be set before this runs;
    // an absent comp becomes null.
    state["start"] = {{"settings", Json::parse(presetText(stretch.controls, controls_))},
                      {"frame", *start_.frame},
                      {"resolution", resolutionWord(stretch.downsample)},
                      {"comp", stretch.comp ? Json(sizeText(*stretch.comp)) : Json()}};
    Json resolutions = Json::array();
    for (const Resolution& resolution : kResolutions) resolutions.push_back(resolution.word);
    state["resolutions"] = resolutions;
    state["params"] = params;
    const std::set<std::string> disabled = disabledFor(stretch.controls);
    state["disabled"] = disabled;
    return textOf(state);
}

}  // namespace pellux::cli
