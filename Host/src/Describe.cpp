/*
 * Turns a plug-in's registration record, about text and declared parameters into readable text on
 * a stream that the caller supplies. For the record, every property becomes a numbered line whose
 * value comes from the record's interpreted fields, or from the raw bytes where there is no
 * interpretation. For the parameters, rows of text cells are gathered first and then written as an
 * aligned table, because column widths depend on all the rows. The small helpers return strings
 * and keep no state between calls. Describing a whole module also builds an effect host from it,
 * while the parameter table reads a host the caller already has.
 */
#include "pellux_host/Describe.h"

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

namespace pellux::host {
namespace {

namespace key = registration::key;

// Quotation marks inside the text are not escaped, so the result is for reading and not for
// parsing back.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Text already at or over the width comes back whole, never cut; the test also keeps the unsigned
// subtraction from wrapping.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Default stream formatting gives six significant digits and no trailing zeros: 0.5 stays "0.5",
// while 1234567 becomes "1.23457e+06".
std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string versionPair(const VersionPair& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

// The fields PF_VERSION packs: the major version's low 3 bits at 19 and its
// high bits from 26, minor at 15, bug-fix at 11, stage at 9, build at 0.
std::string effectVersion(std::uint32_t packed) {
    // For 0x4080000 the low part is 1 and the high part is 1, which moves up three bits to 8, so
    // the major version is 9.
    const std::uint32_t major = ((packed >> 19) & 0x7) | (((packed >> 26) & 0x3F) << 3);
    std::ostringstream out;
    out << hexText(packed) << " (" << major << "." << ((packed >> 15) & 0xF) << "."
        << ((packed >> 11) & 0xF) << " stage " << ((packed >> 9) & 0x3) << " build "
        << (packed & 0x1FF) << ")";
    return out.str();
}

std::string dataBytes(const std::vector<std::uint8_t>& data) {
    std::string text = std::to_string(data.size()) + " bytes:";
    for (std::uint8_t byte : data) text += " " + hexText(byte);
    return text;
}

// Carries an absent field through as an absent text, which is what later makes describeRecord
// print the property's bytes instead.
template <class Value, class Text>
std::optional<std::string> textOf(const std::optional<Value>& value, Text text) {
    if (!value) return std::nullopt;
    return text(*value);
}

// The value of a property as the record's interpreted fields give it;
// nothing for a property the host does not interpret.
std::optional<std::string> interpretedValue(const RegistrationRecord& record,
                                            std::uint32_t property) {
    // Generic, so one lambda serves the flag fields whatever their integer type; a negative value
    // keeps its low 32 bits.
    const auto flags = [](auto value) { return hexText(static_cast<std::uint32_t>(value)); };
    switch (property) {
        case key::kKind:
            return textOf(record.kind, fourCharCodeText);
        case key::kName:
            // The text fields are not optional: an empty one shows as a pair of quotes and does
            // not fall back to the raw bytes.
            return quoted(record.name);
        case key::kCategory:
            return quoted(record.category);
        case key::kMatchName:
            return quoted(record.matchName);
        case key::kPiPLVersion:
            return textOf(record.piplVersion, versionPair);
        case key::kSpecVersion:
            return textOf(record.specVersion, versionPair);
        case key::kEffectVersion:
            return textOf(record.effectVersion, effectVersion);
        case key::kInfoFlags:
            return textOf(record.infoFlags, flags);
        case key::kOutFlags:
            return textOf(record.outFlags, flags);
        case key::kOutFlags2:
            return textOf(record.outFlags2, flags);
        case key::kReservedInfo:
            return textOf(record.reservedInfo, flags);
        default:
            break;
    }
    // Code entries are found by the property's own key in a map, so they can't be cases of the
    // switch above.
    if (const auto code = record.codeEntries.find(property); code != record.codeEntries.end()) {
        return quoted(code->second);
    }
    return std::nullopt;
}

// A flag and the name a table shows it by.
struct NamedFlag {
    A_long flag;
    const char* name;
};

// `flags` as the names of the `known` ones they hold, joined by "+", "none"
// when zero, and the rest in hexadecimal.
std::string flagsText(A_long flags, std::initializer_list<NamedFlag> known) {
    if (flags == 0) return "none";
    std::string text;
    // Starts as all the bits and loses those of each name shown, so whatever remains has no name
    // here and is still reported.
    A_long unknown = flags;
    for (const NamedFlag& named : known) {
        // One shared bit is enough for a match, so an entry of several bits would be named even
        // when just some of them are set.
        if ((flags & named.flag) == 0) continue;
        text += (text.empty() ? "" : "+") + std::string(named.name);
        unknown &= ~named.flag;
    }
    if (unknown != 0) text += (text.empty() ? "" : "+") + hexText(static_cast<A_u_long>(unknown));
    return text;
}

// Choice `position` (from 1) of a popup's bar-separated list.
std::string choice(const char* names, A_long position) {
    std::istringstream list(names != nullptr ? names : "");
    std::string item;
    // With "a|b|c", position 2 gives "b". Position 0, a negative one, one past the end or an empty
    // list gives "?", and so does the empty item after a trailing bar, since getline then has
    // nothing to read.
    for (A_long i = 1; std::getline(list, item, '|'); ++i) {
        if (i == position) return item;
    }
    return "?";
}

std::string sliderRange(const PF_FloatSliderDef& slider) {
    std::string text = number(slider.valid_min) + " to " + number(slider.valid_max);
    if ((slider.display_flags & PF_ValueDisplayFlag_PERCENT) != 0) text += " %";
    // The slider's own range is added only where it differs from the valid one: valid 0 to 200
    // with a slider of 0 to 100 and the percent flag reads "0 to 200 % (slider 0 to 100)".
    if (slider.slider_min != slider.valid_min || slider.slider_max != slider.valid_max) {
        text += " (slider " + number(slider.slider_min) + " to " + number(slider.slider_max) + ")";
    }
    return text;
}

// A dash marks a cell that does not apply; types that rangeAndDefault does not handle, such as
// groups and layers, keep all three.
struct RangeAndDefault {
    std::string range = "-";
    std::string dephault = "-";
    std::string precision = "-";
};

RangeAndDefault rangeAndDefault(const PF_ParamDef& def) {
    RangeAndDefault cells;
    switch (def.param_type) {
        case PF_Param_POPUP:
            // A null pointer must not be assigned to a std::string, hence the empty text in its
            // place.
            cells.range = def.u.pd.u.namesptr != nullptr ? def.u.pd.u.namesptr : "";
            cells.dephault = choice(def.u.pd.u.namesptr, def.u.pd.dephault);
            break;
        case PF_Param_FLOAT_SLIDER:
            cells.range = sliderRange(def.u.fs_d);
            cells.dephault = number(def.u.fs_d.dephault);
            cells.precision = std::to_string(def.u.fs_d.precision);
            break;
        case PF_Param_CHECKBOX:
            cells.range = "off|on";
            if (def.u.bd.u.nameptr != nullptr && def.u.bd.u.nameptr[0] != '\0') {
                cells.range += ", label " + quoted(def.u.bd.u.nameptr);
            }
            cells.dephault = def.u.bd.dephault != 0 ? "on" : "off";
            break;
        case PF_Param_ANGLE:
            cells.range = "degrees";
            // Angles are 16.16 fixed point: 5898240 / 65536.0 is 90 degrees. The floating divisor
            // keeps fractions of a degree.
            cells.dephault = number(def.u.ad.dephault / 65536.0);
            break;
        default:
            break;
    }
    return cells;
}

// Rows of cells in columns as wide as their widest cell, one space apart;
// the last column is not padded.
void writeTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the list of widths grows to the longest row and never
        // shrinks, with new columns starting at 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            // The extra 1 is the gap between columns: if "index" is the widest cell of its column,
            // each cell there fills 6 characters.
            line += column + 1 < row.size() ? padded(row[column], widths[column] + 1) : row[column];
        }
        out << line << "\n";
    }
}

}  // namespace

void describeRecord(std::ostream& out, const RegistrationRecord& record) {
    out << "Registration record: " << record.properties.size() << " properties\n";
    int position = 0;
    for (const RegistrationProperty& property : record.properties) {
        const char* name = registration::propertyName(property.key);
        const std::optional<std::string> value = interpretedValue(record, property.key);
        const std::string ordinal = std::to_string(++position);
        // Right-aligns the ordinal in three places, so 7 gets two spaces and 42 one. From 1000 on
        // the guard yields no spaces, where the bare unsigned subtraction would wrap to a huge
        // count.
        out << std::string(ordinal.size() < 3 ? 3 - ordinal.size() : 0, ' ') << ordinal << "  "
            << padded(fourCharCodeText(property.key), 4) << "  "
            << padded(name != nullptr ? name : "(unknown)", 28) << " "
            << (value ? *value : dataBytes(property.data)) << "\n";
    }
}

// Brings line ends to a single "\n": a carriage return before a line feed is dropped, as the line
// feed itself is copied next, and a lone one is replaced. "a\r\nb\rc" becomes "a\nb\nc".
void describeAbout(std::ostream& out, const std::string& about) {
    std::string text;
    for (std::size_t i = 0; i < about.size(); ++i) {
        if (about[i] != '\r') {
            text += about[i];
        } else if (i + 1 == about.size() || about[i + 1] != '\n') {
            text += '\n';
        }
    }
    out << "About:\n" << text << "\n";
}

void describeModule(std::ostream& out, const PluginModule& module) {
    if (!module.path().empty()) out << "Module: " << module.path().u8string() << "\n";
    // Written before the host is built, so the record is already on the stream should building the
    // host or asking for its about text throw.
    describeRecord(out, module.record());
    EffectHost host(module);
    out << "\n";
    describeAbout(out, host.about());
}

// Returns string literals, so the caller may keep the pointer and must not free it.
const char* parameterTypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER:
            return "layer";
        case PF_Param_ANGLE:
            return "angle";
        case PF_Param_CHECKBOX:
            return "checkbox";
        case PF_Param_POPUP:
            return "popup";
        case PF_Param_FLOAT_SLIDER:
            return "float slider";
        case PF_Param_GROUP_START:
            return "group start";
        case PF_Param_GROUP_END:
            return "group end";
        default:
            return "unknown";
    }
}

void describeParameters(std::ostream& out, const EffectHost& host,
                        const std::optional<ParameterColumn>& extra) {
    std::vector<std::vector<std::string>> rows;
    // The heading and the parameter rows both pass through here, so the optional column lands in
    // second place in all of them, or in none.
    const auto row = [&](std::string index, std::string extraCell, std::vector<std::string> rest) {
        std::vector<std::string> cells{std::move(index)};
        if (extra) cells.push_back(std::move(extraCell));
        cells.insert(cells.end(), rest.begin(), rest.end());
        rows.push_back(std::move(cells));
    };
    row("index", extra ? extra->heading : "",
        {"name", "type", "range", "default", "precision", "flags", "ui"});
    for (std::size_t i = 0; i < host.paramCount(); ++i) {
        const auto index = static_cast<PF_ParamIndex>(i);
        const PF_ParamDef& def = host.param(index);
        const RangeAndDefault cells = rangeAndDefault(def);
        // A group end's name is whatever the declaration before it left.
        row(std::to_string(i), extra ? extra->text(index) : "",
            {def.param_type == PF_Param_GROUP_END ? "-" : quoted(def.name),
             parameterTypeName(def.param_type), cells.range, cells.dephault, cells.precision,
             flagsText(def.flags,
                       {{PF_ParamFlag_CANNOT_TIME_VARY, "cannot-time-vary"},
                        {PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS, "use-value-for-old-projects"}}),
             flagsText(def.ui_flags, {{PF_PUI_DISABLED, "disabled"}})});
    }
    // Comes after the loop, since one long cell in the last row can still widen a column for the
    // heading.
    writeTable(out, rows);
}

}  // namespace pellux::host
