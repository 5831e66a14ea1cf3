// The effect's controls as the tool exposes them, and the set of values a
// user chose. The tool keeps only its own side of each control: the option
// (and preset key) that sets it, which parameter that is, and the words its
// popups accept. What the control is, its name, type and range, is what the
// effect declares through our host. Controls a user does not set keep the
// effect's own default.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PelluxStretch_Params.h"
#include "pellux_host/EffectHost.h"

namespace pellux::cli {

// Whether a control shapes the mapping (where each output pixel samples the
// input) or is a visual aid that marks or colours the stretched picture: the
// overlay and the colour map group (STRETCH_COLORMAP_GROUP) are aids.
enum class ControlRole { Shape, Aid };

// The tool's side of a control: everything the tool states about it, once.
struct ControlOption {
    const char* key;  // option name without the dashes, and the preset key
    StretchParam param;
    std::vector<const char*> words;  // a popup's choices as the option reads them, in popup order
    const char* placeholder;         // the help's name for its value; a popup shows its words
    const char* help;                // what it does, beside the effect's range and default
    ControlRole role;
};

// Every control the tool can set, in parameter order.
const std::vector<ControlOption>& controlOptions();
const ControlOption* findControlOption(std::string_view key);
const ControlOption* controlOptionFor(StretchParam param);

enum class ControlKind {
    Choice,  // a popup: one of its words, stored as its position counted from 1
    Number,  // a float slider: a number within its valid range
    Switch,  // a checkbox: on or off, stored as 1 or 0
    Angle,   // degrees; the host stores 16.16 fixed point, so |value| stays below 32768
};

// A control: the tool's option joined with the effect's declaration.
struct Control {
    const ControlOption* option;
    ControlKind kind;
    // The declared name, for messages; a name that several controls share
    // is told apart by the group the control sits in.
    std::string label;
    double min = 0;  // Number, Angle: the values accepted
    double max = 0;
    std::vector<const char*> choices;  // Choice: the words of the declared positions
    double dephault = 0;               // the declared default, as the control stores values
};

// Every parameter a started host holds, by index.
std::vector<PF_ParamDef> declarations(const host::EffectHost& host);

// The tool's controls as the effect declared them.
class EffectControls {
public:
    // `declared[i]` is parameter i as the effect declared it (0 the input
    // layer). Throws host::HostError when a parameter the tool has an option
    // for is not declared, or is declared as a type that no option can set.
    explicit EffectControls(const std::vector<PF_ParamDef>& declared);

    // In parameter order.
    const std::vector<Control>& all() const { return controls_; }
    const Control* find(std::string_view key) const;

private:
    std::vector<Control> controls_;
};

// "1 to 100", "linear|exponential|gamma": what a choice or a number accepts,
// for messages.
std::string acceptedValues(const Control& control);

// Parses `text` as a value of a choice or a number as the effect stores it.
// `where` names the source for the message ("--curvature", "preset.json:
// curvature"). Throws UsageError for a value that is malformed or out of
// range; never clamps.
double parseControlValue(const Control& control, const std::string& text, const std::string& where);
// Checks a number (from a preset) against the range; throws UsageError.
double checkControlValue(const Control& control, double value, const std::string& where);
// The word or number that parseControlValue reads back as `value`.
std::string formatControlValue(const Control& control, double value);

// The shortest text that reads back as `value`.
std::string formatNumber(double value);

// The values the user set, keyed by parameter index.
using ControlValues = std::map<StretchParam, double>;

std::optional<double> valueOf(const ControlValues& values, StretchParam param);

// The options that set `values` on the command line, in parameter order:
// "--key VALUE", a switch named alone when on and left out when off (it
// then keeps its declared default).
std::vector<std::string> controlArguments(const ControlValues& values,
                                          const EffectControls& controls);

}  // namespace pellux::cli
