#include "Controls.h"

#include <charconv>
#include <cmath>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// The largest angle that 16.16 fixed point holds.
constexpr double kMaxAngle = 32767.0;

}  // namespace

const std::vector<ControlSpec>& controlSpecs() {
    using K = ControlKind;
    static const std::vector<ControlSpec> specs = {
        {"format",
         "Output format",
         STRETCH_OUTPUT_FORMAT,
         K::Choice,
         0,
         0,
         {"4:3", "16:9", "21:9", "auto", "custom"}},
        {"aspect", "Custom Aspect Ratio", STRETCH_CUSTOM_ASPECT, K::Number, 1, 5, {}},
        {"protected-area", "Protected Area", STRETCH_PROTECTED_AREA, K::Number, 1, 100, {}},
        {"protected-center", "Protected Center", STRETCH_PROTECTED_CENTER, K::Number, 0, 100, {}},
        {"overlay", "Stretching Overlay", STRETCH_OVERLAY, K::Switch, 0, 1, {}},
        {"interpolation",
         "Interpolation Mode",
         STRETCH_INTERP_MODE,
         K::Choice,
         0,
         0,
         {"linear", "exponential", "gamma"}},
        {"curvature", "Curvature", STRETCH_CURVATURE, K::Number, 1, 10, {}},
        {"vertical",
         "Vertical Interpolation Mode",
         STRETCH_VERTICAL_MODE,
         K::Choice,
         0,
         0,
         {"none", "same", "linear", "exponential", "gamma"}},
        {"vertical-amount", "Vertical Amount", STRETCH_VERTICAL_AMOUNT, K::Number, 0, 100, {}},
        {"vertical-curvature",
         "Vertical Curvature",
         STRETCH_VERTICAL_CURVATURE,
         K::Number,
         1,
         10,
         {}},
        {"colormap", "Stretch Colormapping", STRETCH_COLORMAP_ENABLE, K::Switch, 0, 1, {}},
        {"hue", "Hue", STRETCH_COLORMAP_HUE, K::Angle, -kMaxAngle, kMaxAngle, {}},
        {"saturation", "Saturation", STRETCH_COLORMAP_SATURATION, K::Number, -100, 100, {}},
        {"lightness", "Lightness", STRETCH_COLORMAP_LIGHTNESS, K::Number, -100, 100, {}},
    };
    return specs;
}

const ControlSpec* findControl(std::string_view key) {
    for (const ControlSpec& spec : controlSpecs()) {
        if (key == spec.key) return &spec;
    }
    return nullptr;
}

std::string acceptedValues(const ControlSpec& spec) {
    switch (spec.kind) {
        case ControlKind::Choice: {
            std::string words;
            for (const char* choice : spec.choices) {
                if (!words.empty()) words += '|';
                words += choice;
            }
            return words;
        }
        case ControlKind::Switch:
            return "on or off";
        case ControlKind::Number:
        case ControlKind::Angle:
            return formatControlValue(spec, spec.min) + " to " + formatControlValue(spec, spec.max);
    }
    return {};
}

double checkControlValue(const ControlSpec& spec, double value, const std::string& where) {
    if (!std::isfinite(value) || value < spec.min || value > spec.max) {
        throw UsageError(where + ": " + formatControlValue(spec, value) + " is out of range; " +
                         spec.label + " takes " + acceptedValues(spec));
    }
    return value;
}

double parseControlValue(const ControlSpec& spec, const std::string& text,
                         const std::string& where) {
    switch (spec.kind) {
        case ControlKind::Choice:
            for (std::size_t i = 0; i < spec.choices.size(); ++i) {
                if (text == spec.choices[i]) return static_cast<double>(i + 1);
            }
            throw UsageError(where + ": '" + text + "' is not a choice; use one of " +
                             acceptedValues(spec));
        case ControlKind::Switch:
            if (text == "on") return 1;
            if (text == "off") return 0;
            throw UsageError(where + ": '" + text + "' is not on or off");
        case ControlKind::Number:
        case ControlKind::Angle: {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            if (text.empty() || ec != std::errc() || ptr != end) {
                throw UsageError(where + ": '" + text + "' is not a number; " + spec.label +
                                 " takes " + acceptedValues(spec));
            }
            return checkControlValue(spec, value, where);
        }
    }
    return 0;
}

std::string formatControlValue(const ControlSpec& spec, double value) {
    switch (spec.kind) {
        case ControlKind::Choice: {
            const auto position = static_cast<std::size_t>(value);
            if (position >= 1 && position <= spec.choices.size() &&
                static_cast<double>(position) == value) {
                return spec.choices[position - 1];
            }
            break;
        }
        case ControlKind::Switch:
            return value != 0 ? "on" : "off";
        case ControlKind::Number:
        case ControlKind::Angle:
            break;
    }
    return formatNumber(value);
}

std::string formatNumber(double value) {
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("?");
}

std::optional<double> valueOf(const ControlValues& values, StretchParam param) {
    const auto it = values.find(param);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

}  // namespace pellux::cli
