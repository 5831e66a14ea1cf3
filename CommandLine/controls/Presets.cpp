/*
 * Turns JSON text into control values and control values back into JSON text. Reading goes from a
 * size-limited buffer through a parse that watches for repeated keys to a lookup of each key among
 * the effect's controls, whose kind decides which JSON type is accepted. Values are stored under
 * the control's parameter, not its key, and the first problem met ends the reading with a
 * UsageError. Writing walks the controls instead of the values, so the output follows the
 * controls' order.
 */
#include "Presets.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// A key as messages name it: at most 40 bytes, cut where a character starts.
std::string shown(const std::string& key) {
    constexpr std::size_t kLongest = 40;
    if (key.size() <= kLongest) return key;
    // key[40] exists here, as the key is longer than 40 bytes. If a two-byte character fills bytes
    // 39 and 40, byte 40 is a continuation byte, so the cut moves back to 39 and drops the
    // character whole.
    std::size_t end = kLongest;
    while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
    return key.substr(0, end) + "...";
}

// Line and column (from 1) of the byte before `offset` in `text`.
std::string placeOf(const std::string& text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    const std::size_t end = std::min(text.size(), offset > 0 ? offset - 1 : 0);
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The top-level object's members in the order met, each key once; a key
// given twice is refused, as only one of its values could count.
nlohmann::json parseDocument(const std::string& text, const std::string& name) {
    std::set<std::string> keys;
    std::string lastKey;
    const auto watchKeys = [&](int depth, nlohmann::json::parse_event_t event,
                               nlohmann::json& parsed) {
        // Depth 1 is the top-level object, so keys of nested objects may repeat. The check has to
        // run during the parse, because the finished document holds each key once.
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            lastKey = parsed.get<std::string>();
            if (!keys.insert(lastKey).second) {
                throw UsageError(name + ": " + shown(lastKey) +
                                 " is given twice; keep one of its values");
            }
        }
        // Returning false would drop the element from the document.
        return true;
    };
    try {
        return nlohmann::json::parse(text, watchKeys);
    } catch (const nlohmann::json::parse_error& error) {
        throw UsageError(name + " is not valid JSON at " + placeOf(text, error.byte) +
                         (lastKey.empty() ? "" : " (after the key " + shown(lastKey) + ")") +
                         "; a preset is an object such as { \"format\": \"16:9\" }");
    } catch (const nlohmann::json::out_of_range&) {
        // The only range error while parsing: a number beyond a double's.
        throw UsageError(name + ": " + shown(lastKey) +
                         " holds a number too large for any control");
    } catch (const nlohmann::json::exception&) {
        // The two exception types above derive from this one, so this handler must stay last.
        throw UsageError(name + " is not a valid preset: its JSON cannot be read");
    }
}

}  // namespace

ControlValues parsePreset(const std::string& text, const std::string& name,
                          const EffectControls& controls) {
    const nlohmann::json document = parseDocument(text, name);
    // Without this check an empty array would pass as a preset that sets nothing.
    if (!document.is_object()) {
        throw UsageError(name + " is not a valid preset: it must be a JSON object such as " +
                         "{ \"format\": \"16:9\", \"protected-area\": 20 }");
    }
    ControlValues values;
    for (const auto& [key, value] : document.items()) {
        const Control* control = controls.find(key);
        const std::string where = name + ": " + shown(key);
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
                if (!value.is_boolean()) throw UsageError(where + " must be true or false");
                // Stored as a number like the other kinds; presetText turns any nonzero value back
                // into true.
                values[control->option->param] = value.get<bool>() ? 1 : 0;
                break;
            case ControlKind::Number:
            case ControlKind::Angle:
                // Whole numbers and fractions both pass, so 20 and 20.0 give the same value; true
                // and "20" do not.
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
    const std::string name = path.string();
    std::error_code error;
    // The error_code form does not throw: a missing path gives false and is reported when opening
    // fails.
    if (std::filesystem::is_directory(path, error)) {
        throw UsageError("the preset " + name + " is a folder; give a preset file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw UsageError("cannot read preset " + name +
                         ": check that the file exists and is readable");
    }
    // Read up to one byte past the limit: a larger file is refused without
    // being read whole, whatever its size claims (a device, a pipe).
    std::string text(kMaxPresetBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case, so only
    // bad() counts as a failure.
    if (file.bad()) throw UsageError("cannot read preset " + name + ": reading it failed");
    // Cuts the unused zero bytes, which the parser would otherwise meet after the JSON.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxPresetBytes) {
        throw UsageError("the preset " + name + " is larger than " +
                         std::to_string(kMaxPresetBytes >> 20) +
                         " MiB; a preset is a small JSON file of control settings");
    }
    return parsePreset(text, name, controls);
}

std::string presetText(const ControlValues& values, const EffectControls& controls) {
    // The ordered type keeps keys as inserted; the plain json type would sort them by name.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const Control& control : controls.all()) {
        const auto value = valueOf(values, control.option->param);
        if (!value) continue;
        const char* key = control.option->key;
        switch (control.kind) {
            case ControlKind::Choice:
                document[key] = formatControlValue(control, *value);
                break;
            case ControlKind::Switch:
                // The comparison yields a JSON boolean, as parsePreset refuses a number for a
                // switch.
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
