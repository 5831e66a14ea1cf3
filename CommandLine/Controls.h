// The effect's controls as the tool exposes them: one option (and preset key)
// per control, with the ranges the effect declares, and the set of values a
// user chose. Controls a user does not set keep the effect's own default.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PelluxStretch_Params.h"

namespace pellux::cli {

enum class ControlKind {
    Choice,  // a popup: one of the listed words, stored as its position counted from 1
    Number,  // a float slider: a number within [min, max]
    Switch,  // a checkbox: on or off, stored as 1 or 0
    Angle,   // degrees; the effect stores 16.16 fixed point, so |value| stays below 32768
};

struct ControlSpec {
    const char* key;    // option name without the dashes, and the preset key
    const char* label;  // the control's name in the effect, for messages
    StretchParam param;
    ControlKind kind;
    double min = 0;
    double max = 0;
    std::vector<const char*> choices;  // Choice: the words, in popup order
};

// Every control the tool can set, in parameter order.
const std::vector<ControlSpec>& controlSpecs();
const ControlSpec* findControl(std::string_view key);

// "1 to 100", "linear|exponential|gamma": what a control accepts, for messages.
std::string acceptedValues(const ControlSpec& controlSpec);

// Parses `text` as a value of `controlSpec` as the effect stores it. `where` names the
// source for the message ("--curvature", "preset.json: curvature"). Throws
// UsageError for a value that is malformed or out of range; never clamps.
double parseControlValue(const ControlSpec& controlSpec, const std::string& text,
                         const std::string& where);
// Checks a number (from a preset) against the range; throws UsageError.
double checkControlValue(const ControlSpec& controlSpec, double value, const std::string& where);
// The word or number that parseControlValue reads back as `value`.
std::string formatControlValue(const ControlSpec& controlSpec, double value);

// The shortest text that reads back as `value`.
std::string formatNumber(double value);

// The values the user set, keyed by parameter index.
using ControlValues = std::map<StretchParam, double>;

std::optional<double> valueOf(const ControlValues& values, StretchParam param);

}  // namespace pellux::cli
