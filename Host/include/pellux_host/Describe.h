// Descriptions of an effect module for people to read: its registration
// record, its About text and the parameters it declares, as the `info` and
// `params` commands of pellux-host and pellux-stretch print them.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "HostEffect.h"
#include "pellux_host/Registration.h"

namespace pellux::host {

class EffectHost;
class PluginModule;

// "Registration record: N properties", then one line per property in file
// order: its number, its key, the name a host resource source gives it and
// its value. Strings are quoted, the record and interface versions written
// major.minor, the effect version packed in hexadecimal and unpacked after
// it ("0x80001 (1.0.0 stage 0 build 1)"), flags in hexadecimal, and a
// property the host does not interpret as its data bytes.
void describeRecord(std::ostream& out, const RegistrationRecord& record);

// "About:" and the effect's About text on the lines after it, its line
// breaks (CR, CR LF or LF) written as LF.
void describeAbout(std::ostream& out, const std::string& about);

// "Module: <path>" (left out for an effect linked into the program), the
// record, an empty line and the About text, which the module's About
// command answers.
void describeModule(std::ostream& out, const PluginModule& module);

// "layer", "popup", "float slider", ... ("unknown" for other types).
const char* parameterTypeName(PF_ParamType type);

// A column a program adds to the parameter table after the index, such as
// the command-line option that sets each parameter.
struct ParameterColumn {
    std::string heading;
    std::function<std::string(PF_ParamIndex)> text;
};

// The parameters `host` holds after params setup, index 0 the input layer,
// under a heading line, in columns as wide as their widest entry: index,
// the extra column if given, name (quoted; "-" for a group's end), type,
// range, default, precision, flags and ui. Popups give their choices and
// the default choice's name, float sliders their valid range (with " %"
// when shown as a percentage, and the slider's range when it differs),
// checkboxes "off|on" and the label beside the box, angles degrees.
void describeParameters(std::ostream& out, const EffectHost& host,
                        const std::optional<ParameterColumn>& extra = std::nullopt);

}  // namespace pellux::host
