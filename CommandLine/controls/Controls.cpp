/*
 * Joins a fixed table of command-line options with the parameters an effect declares, and converts
 * option values to and from text. The EffectControls constructor looks up each table row's
 * declaration by parameter index and derives a kind, label, range, default and word list from it.
 * The parsing, checking and formatting functions then work from that joined record, so ranges and
 * error messages follow the declaration, not the table. Formatting reverses parsing, which lets
 * controlArguments turn stored values back into options that parse to the same values.
 */
#include "Controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// The largest angle that 16.16 fixed point holds; the host keeps an angle
// declared without a range within it.
constexpr double kMaxAngle = 32767.0;

// Throws for any other declared type, so the constructor's switch over the kinds needs no
// fallback.
ControlKind kindOf(const PF_ParamDef& def, const ControlOption& option) {
    switch (def.param_type) {
        case PF_Param_POPUP:
            return ControlKind::Choice;
        case PF_Param_FLOAT_SLIDER:
            return ControlKind::Number;
        case PF_Param_CHECKBOX:
            return ControlKind::Switch;
        case PF_Param_ANGLE:
            return ControlKind::Angle;
        default:
            throw host::HostError("the effect declares parameter " + std::to_string(option.param) +
                                  " (\"" + def.name + "\") as a type that --" + option.key +
                                  " cannot set");
    }
}

bool isGroupMark(const PF_ParamDef& def) {
    return def.param_type == PF_Param_GROUP_START || def.param_type == PF_Param_GROUP_END;
}

// The name of the group each parameter sits in, empty outside any.
std::vector<std::string> enclosingGroups(const std::vector<PF_ParamDef>& declared) {
    std::vector<std::string> groups(declared.size());
    std::vector<std::string> open;
    for (std::size_t i = 0; i < declared.size(); ++i) {
        // The order of these three steps matters. An end mark closes its group before its own
        // entry is recorded, and a start mark opens one after, so both marks belong to the
        // surrounding group: start "A", slider, end gives "", "A", "". The empty check lets a
        // stray end mark pass, since pop_back on an empty vector is undefined.
        if (declared[i].param_type == PF_Param_GROUP_END && !open.empty()) open.pop_back();
        if (!open.empty()) groups[i] = open.back();
        if (declared[i].param_type == PF_Param_GROUP_START) open.emplace_back(declared[i].name);
    }
    return groups;
}

std::string labelOf(const std::vector<PF_ParamDef>& declared, const std::string& group,
                    std::size_t index) {
    const std::string name = declared[index].name;
    // The count includes the control itself, so a name is shared from 2 upwards. Group marks are
    // left out: a group titled like a control inside it does not make that control's name
    // ambiguous. A shared name outside any group stays bare.
    const auto sharing = std::count_if(declared.begin(), declared.end(), [&](const PF_ParamDef& d) {
        return !isGroupMark(d) && name == d.name;
    });
    return sharing > 1 && !group.empty() ? name + " in " + group : name;
}

}  // namespace

const std::vector<ControlOption>& controlOptions() {
    using R = ControlRole;
    // Built once and never changed, so pointers to its rows, such as Control::option and the
    // lookups' results, stay valid. The order of a popup's words is significant: a word's place is
    // the value stored, so "16:9", second in its row, is stored as 2.
    static const std::vector<ControlOption> table = {
        {"format",
         STRETCH_OUTPUT_FORMAT,
         {"4:3", "16:9", "21:9", "auto", "custom"},
         "",
         "the target ratio (21:9 is 64:27)",
         R::Shape},
        {"aspect", STRETCH_CUSTOM_ASPECT, {}, "R", "the ratio of --format custom", R::Shape},
        {"protected-area",
         STRETCH_PROTECTED_AREA,
         {},
         "PCT",
         "the width kept undistorted, % of the input",
         R::Shape},
        {"protected-center",
         STRETCH_PROTECTED_CENTER,
         {},
         "PCT",
         "its centre, % of the input width",
         R::Shape},
        {"overlay", STRETCH_OVERLAY, {}, "", "tint the zones and draw the warped grid", R::Aid},
        {"interpolation",
         STRETCH_INTERP_MODE,
         {"linear", "exponential", "gamma"},
         "",
         "the curve of the horizontal stretch",
         R::Shape},
        {"curvature", STRETCH_CURVATURE, {}, "C", "the shape of that curve", R::Shape},
        {"vertical",
         STRETCH_VERTICAL_MODE,
         {"none", "same", "linear", "exponential", "gamma"},
         "",
         "the curve of the vertical stretch (same: as --interpolation)",
         R::Shape},
        {"vertical-amount",
         STRETCH_VERTICAL_AMOUNT,
         {},
         "PCT",
         "how much of the vertical stretch applies",
         R::Shape},
        {"vertical-curvature",
         STRETCH_VERTICAL_CURVATURE,
         {},
         "C",
         "the shape of the vertical curve",
         R::Shape},
        {"colormap",
         STRETCH_COLORMAP_ENABLE,
         {},
         "",
         "colour the stretched pixels by displacement, as --hue, --saturation and --lightness say",
         R::Aid},
        {"hue", STRETCH_COLORMAP_HUE, {}, "DEG", "colour map: the hue turn, degrees", R::Aid},
        {"saturation",
         STRETCH_COLORMAP_SATURATION,
         {},
         "V",
         "colour map: the saturation change",
         R::Aid},
        {"lightness",
         STRETCH_COLORMAP_LIGHTNESS,
         {},
         "V",
         "colour map: the lightness change",
         R::Aid},
    };
    return table;
}

const ControlOption* findControlOption(std::string_view key) {
    for (const ControlOption& option : controlOptions()) {
        if (key == option.key) return &option;
    }
    return nullptr;
}

const ControlOption* controlOptionFor(StretchParam param) {
    for (const ControlOption& option : controlOptions()) {
        if (option.param == param) return &option;
    }
    return nullptr;
}

// Pushed in index order with none skipped, since the EffectControls constructor takes the position
// in this vector as the parameter index.
std::vector<PF_ParamDef> declarations(const host::EffectHost& host) {
    std::vector<PF_ParamDef> declared;
    for (std::size_t i = 0; i < host.paramCount(); ++i) {
        declared.push_back(host.param(static_cast<PF_ParamIndex>(i)));
    }
    return declared;
}

EffectControls::EffectControls(const std::vector<PF_ParamDef>& declared) {
    const std::vector<std::string> groups = enclosingGroups(declared);
    for (const ControlOption& option : controlOptions()) {
        const auto index = static_cast<std::size_t>(option.param);
        // Must come before declared[index] and groups[index] are read; both vectors have the same
        // size, so one check covers them.
        if (index >= declared.size()) {
            throw host::HostError("the effect does not declare parameter " +
                                  std::to_string(option.param) + ", which --" + option.key +
                                  " sets; it declares " + std::to_string(declared.size()) +
                                  " parameters");
        }
        const PF_ParamDef& def = declared[index];
        // The zeros are placeholders for the switch below. A Choice or Switch keeps min and max at
        // 0, so those two fields mean something for Number and Angle alone.
        Control control{
            &option, kindOf(def, option), labelOf(declared, groups[index], index), 0, 0, {}, 0};
        switch (control.kind) {
            case ControlKind::Choice: {
                // Takes the shorter of the two lists: 5 words against 3 declared choices keeps the
                // first 3, against 7 keeps all 5. A negative declared count is raised to 0 first,
                // because cast to size_t it would become huge and let all the words through.
                const auto count = std::min<std::size_t>(
                    option.words.size(),
                    static_cast<std::size_t>(std::max<int>(0, def.u.pd.num_choices)));
                control.choices.assign(option.words.begin(),
                                       option.words.begin() + static_cast<std::ptrdiff_t>(count));
                // A popup's declared default is already a position counted from 1, so it is taken
                // unchanged.
                control.dephault = def.u.pd.dephault;
                break;
            }
            case ControlKind::Number:
                control.min = def.u.fs_d.valid_min;
                control.max = def.u.fs_d.valid_max;
                control.dephault = def.u.fs_d.dephault;
                break;
            case ControlKind::Switch:
                control.dephault = def.u.bd.dephault != 0 ? 1 : 0;
                break;
            case ControlKind::Angle: {
                // 65536 units make one degree, so a declared 5898240 becomes 90. Dividing by a
                // double keeps the fraction.
                control.dephault = def.u.ad.dephault / 65536.0;
                // As the host stores it: an angle whose range is empty or
                // inverted has no limits but those of its fixed point.
                const bool ranged = def.u.ad.valid_min < def.u.ad.valid_max;
                // Limits of -11796480 and 11796480 give -180 to 180; limits that are both 0 give
                // -32767 to 32767.
                control.min = ranged ? def.u.ad.valid_min / 65536.0 : -kMaxAngle;
                control.max = ranged ? def.u.ad.valid_max / 65536.0 : kMaxAngle;
                break;
            }
        }
        controls_.push_back(std::move(control));
    }
}

// The result points into controls_, so it must not outlive this object.
const Control* EffectControls::find(std::string_view key) const {
    for (const Control& control : controls_) {
        if (key == control.option->key) return &control;
    }
    return nullptr;
}

std::string acceptedValues(const Control& control) {
    if (control.kind != ControlKind::Choice) {
        return formatControlValue(control, control.min) + " to " +
               formatControlValue(control, control.max);
    }
    std::string words;
    for (const char* choice : control.choices) {
        if (!words.empty()) words += '|';
        words += choice;
    }
    return words;
}

double checkControlValue(const Control& control, double value, const std::string& where) {
    // The finiteness test is needed for NaN, which compares false with both limits and would
    // otherwise pass. Both ends are accepted: with 1 to 100, 100 passes and 100.5 throws.
    if (!std::isfinite(value) || value < control.min || value > control.max) {
        throw UsageError(where + ": " + formatControlValue(control, value) + " is out of range; " +
                         control.label + " takes " + acceptedValues(control));
    }
    return value;
}

double parseControlValue(const Control& control, const std::string& text,
                         const std::string& where) {
    if (control.kind == ControlKind::Choice) {
        for (std::size_t i = 0; i < control.choices.size(); ++i) {
            // Matching is exact, including case. For --interpolation, "exponential" is at index 1
            // and returns 2.
            if (text == control.choices[i]) return static_cast<double>(i + 1);
        }
        throw UsageError(where + ": '" + text + "' is not a choice; use one of " +
                         acceptedValues(control));
    }
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale and skips no leading blanks or plus sign. It stops at the
    // first character it cannot use, so "50%" leaves ptr before the end and is refused, and
    // "1e999" is refused through ec. It does read "inf" and "nan", which checkControlValue then
    // rejects.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw UsageError(where + ": '" + text + "' is not a number; " + control.label + " takes " +
                         acceptedValues(control));
    }
    return checkControlValue(control, value, where);
}

std::string formatControlValue(const Control& control, double value) {
    if (control.kind == ControlKind::Choice) {
        for (std::size_t i = 0; i < control.choices.size(); ++i) {
            // Comparing doubles for equality is sound here, as small whole numbers are exact. A
            // value that matches no position falls through and is shown as a number, so a message
            // can still name it.
            if (value == static_cast<double>(i + 1)) return control.choices[i];
        }
    }
    return formatNumber(value);
}

std::string formatNumber(double value) {
    char buffer[64];
    // Without a format or precision, to_chars writes the shortest text that reads back exactly,
    // well within 64 characters for a double. It adds no terminating null, hence the string built
    // from the two pointers.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("?");
}

std::optional<double> valueOf(const ControlValues& values, StretchParam param) {
    const auto it = values.find(param);
    // An empty result means the user did not set the control, which differs from a stored 0, such
    // as a switch set to off.
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> controlArguments(const ControlValues& values,
                                          const EffectControls& controls) {
    std::vector<std::string> args;
    // Walks the controls, not the map, so the arguments follow the table's order and a value
    // without a control is left out. An overlay of 1 and a hue of 30 give "--overlay", "--hue",
    // "30".
    for (const Control& control : controls.all()) {
        const auto value = valueOf(values, control.option->param);
        if (!value) continue;
        const std::string option = std::string("--") + control.option->key;
        if (control.kind == ControlKind::Switch) {
            if (*value != 0) args.push_back(option);
            continue;
        }
        args.push_back(option);
        // The value is an element of its own, and a choice is written as its word: 2 for
        // --interpolation becomes "exponential", not "2", which parseControlValue would refuse.
        args.push_back(formatControlValue(control, *value));
    }
    return args;
}

}  // namespace pellux::cli
