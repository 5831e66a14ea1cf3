/*
 * Ties option words to effect parameters through one table, and turns text into the doubles the
 * effect stores and back again. Parsing, range checks and error messages work from the same table
 * row, so a refusal quotes the limits that were applied. parseControlValue settles choices and
 * switches by their words and passes numbers on to checkControlValue, which words its refusal
 * through formatControlValue and acceptedValues. Chosen values sit in a map keyed by parameter,
 * where a missing key means that nothing was set.
 */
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
    // Built on the first call and kept until the program ends, so the pointers that findControl
    // returns stay valid. The order of a row's words matters, because a word's position is the
    // value stored for it.
    static const std::vector<ControlSpec> table = {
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
    return table;
}

const ControlSpec* findControl(std::string_view key) {
    for (const ControlSpec& controlSpec : controlSpecs()) {
        // The string_view on the left makes this compare characters, not pointers.
        if (key == controlSpec.key) return &controlSpec;
    }
    return nullptr;
}

std::string acceptedValues(const ControlSpec& controlSpec) {
    switch (controlSpec.kind) {
        case ControlKind::Choice: {
            std::string words;
            for (const char* choice : controlSpec.choices) {
                // The separator goes in before each word but the first, giving
                // "linear|exponential|gamma".
                if (!words.empty()) words += '|';
                words += choice;
            }
            return words;
        }
        case ControlKind::Switch:
            return "on or off";
        case ControlKind::Number:
        case ControlKind::Angle:
            return formatControlValue(controlSpec, controlSpec.min) + " to " +
                   formatControlValue(controlSpec, controlSpec.max);
    }
    return {};
}

double checkControlValue(const ControlSpec& controlSpec, double value, const std::string& where) {
    // NaN compares false with both limits and would pass the range tests, so isfinite has to stop
    // it. The limits themselves are accepted.
    if (!std::isfinite(value) || value < controlSpec.min || value > controlSpec.max) {
        throw UsageError(where + ": " + formatControlValue(controlSpec, value) +
                         " is out of range; " + controlSpec.label + " takes " +
                         acceptedValues(controlSpec));
    }
    return value;
}

double parseControlValue(const ControlSpec& controlSpec, const std::string& text,
                         const std::string& where) {
    switch (controlSpec.kind) {
        case ControlKind::Choice:
            for (std::size_t i = 0; i < controlSpec.choices.size(); ++i) {
                // Positions count from 1, so "21:9", at index 2, is stored as 3.
                if (text == controlSpec.choices[i]) return static_cast<double>(i + 1);
            }
            throw UsageError(where + ": '" + text + "' is not a choice; use one of " +
                             acceptedValues(controlSpec));
        case ControlKind::Switch:
            if (text == "on") return 1;
            if (text == "off") return 0;
            throw UsageError(where + ": '" + text + "' is not on or off");
        case ControlKind::Number:
        case ControlKind::Angle: {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            // from_chars accepts no leading space or plus sign and stops at the first character it
            // cannot use, so "5%" ends with ptr short of end and is refused.
            if (text.empty() || ec != std::errc() || ptr != end) {
                throw UsageError(where + ": '" + text + "' is not a number; " + controlSpec.label +
                                 " takes " + acceptedValues(controlSpec));
            }
            return checkControlValue(controlSpec, value, where);
        }
    }
    return 0;
}

std::string formatControlValue(const ControlSpec& controlSpec, double value) {
    switch (controlSpec.kind) {
        case ControlKind::Choice: {
            const auto position = static_cast<std::size_t>(value);
            // Only a whole position names a word: 2 gives the second one, while 2.5 truncates to
            // 2, no longer equals the value and is printed as a number.
            if (position >= 1 && position <= controlSpec.choices.size() &&
                static_cast<double>(position) == value) {
                return controlSpec.choices[position - 1];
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
    // The shortest form of a double needs at most 24 characters, so the buffer has room to spare.
    // to_chars writes no terminator, hence the string built from two pointers.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("?");
}

std::optional<double> valueOf(const ControlValues& values, StretchParam param) {
    const auto it = values.find(param);
    // A switch that is off is stored as 0, so an unset control must be told apart by an empty
    // optional.
    if (it == values.end()) return std::nullopt;
    return it->second;
}

}  // namespace pellux::cli
