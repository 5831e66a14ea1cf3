/*
 * Turns preset JSON into control values and back. Reading gathers the whole file, then checks each
 * key and value against the controls the effect declares, so one bad entry rejects the preset.
 * Writing walks those same controls and emits the ones that have a value. JSON uses the option's
 * key, while the values in memory go by its param.
 */
#include "Presets.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "UsageError.h"

namespace pellux::cli {

ControlValues parsePreset(const std::string& text, const std::string& name,
                          const EffectControls& controls) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw UsageError(name + " is not a valid preset (JSON error: " + error.what() + ")");
    }
    if (!document.is_object()) {
        throw UsageError(name + " is not a valid preset: it must be a JSON object such as " +
                         "{ \"format\": \"16:9\", \"protected-area\": 20 }");
    }
    ControlValues values;
    // The parsed object is sorted by key, so of several faults the alphabetically first is
    // reported. A key given twice counts once, with its last value. An empty object passes and
    // sets nothing.
    for (const auto& [key, value] : document.items()) {
        const Control* control = controls.find(key);
        const std::string where = name + ": " + key;
        if (control == nullptr) {
            throw UsageError(where + " is not a control; the keys are the option names " +
                             "without dashes (format, protected-area, curvature, ...)");
        }
        switch (control->kind) {
            case ControlKind::Choice:
                if (!value.is_string()) {
                    throw UsageError(where + " must be one of " + acceptedValues(*control) +
                                     " in quotes");
                }
                values[control->option->param] =
                    parseControlValue(*control, value.get<std::string>(), where);
                break;
            case ControlKind::Switch:
                // Only the JSON words true and false pass; 1 or "true" in quotes is refused. The
                // value is then stored as 1 or 0.
                if (!value.is_boolean()) throw UsageError(where + " must be true or false");
                values[control->option->param] = value.get<bool>() ? 1 : 0;
                break;
            case ControlKind::Number:
            case ControlKind::Angle:
                if (!value.is_number()) {
                    throw UsageError(where + " must be a number from " + acceptedValues(*control));
                }
                values[control->option->param] =
                    checkControlValue(*control, value.get<double>(), where);
                break;
        }
    }
    return values;
}

ControlValues readPreset(const std::filesystem::path& path, const EffectControls& controls) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw UsageError("cannot read preset " + path.string() +
                         ": check that the file exists and is readable");
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parsePreset(text.str(), path.string(), controls);
}

std::string presetText(const ControlValues& values, const EffectControls& controls) {
    // The ordered type keeps keys in the order the effect declares its controls, and starting from
    // object() makes an empty set print as {} instead of null.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const Control& control : controls.all()) {
        const auto value = valueOf(values, control.option->param);
        // Tests whether a value is present, not what it is, so a control set to 0 is still
        // written.
        if (!value) continue;
        const char* key = control.option->key;
        switch (control.kind) {
            case ControlKind::Choice:
                document[key] = formatControlValue(control, *value);
                break;
            case ControlKind::Switch:
                document[key] = *value != 0;
                break;
            case ControlKind::Number:
            case ControlKind::Angle:
                document[key] = *value;
                break;
        }
    }
    return document.dump(2) + "\n";
}

}  // namespace pellux::cli
