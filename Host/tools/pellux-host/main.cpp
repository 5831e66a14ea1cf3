// pellux-host: loads an effect module through our host and shows what it
// registers (`info`) or declares (`params`).
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "HostEffect.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/HostError.h"
#include "pellux_host/PluginModule.h"
#include "pellux_host/Registration.h"

using namespace pellux::host;

namespace {

const char* kUsage =
    "usage: pellux-host info MODULE     the registration record and the About text\n"
    "       pellux-host params MODULE   the parameters the effect declares\n";

std::string hex(unsigned long long value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The host's resource name of a property key, as a PiPL source names it.
const char* propertyName(std::uint32_t key) {
    struct Name {
        std::uint32_t key;
        const char* name;
    };
    static const Name names[] = {
        {fourCharCode("kind"), "Kind"},
        {fourCharCode("name"), "Name"},
        {fourCharCode("catg"), "Category"},
        {kCodeWindowsX64, "CodeWin64X86"},
        {kCodeMacIntel64, "CodeMacIntel64"},
        {kCodeMacArm64, "CodeMacARM64"},
        {kCodeLinuxX64, "CodeLinuxX64"},
        {fourCharCode("ePVR"), "AE_PiPL_Version"},
        {fourCharCode("eSVR"), "AE_Effect_Spec_Version"},
        {fourCharCode("eVER"), "AE_Effect_Version"},
        {fourCharCode("eINF"), "AE_Effect_Info_Flags"},
        {fourCharCode("eGLO"), "AE_Effect_Global_OutFlags"},
        {fourCharCode("eGL2"), "AE_Effect_Global_OutFlags_2"},
        {fourCharCode("eMNA"), "AE_Effect_Match_Name"},
        {fourCharCode("aeFL"), "AE_Reserved_Info"},
    };
    for (const Name& n : names) {
        if (n.key == key) return n.name;
    }
    return "(unknown)";
}

std::string versionText(std::uint32_t v) {
    std::ostringstream out;
    out << hex(v) << " (" << (v >> 19) << "." << ((v >> 15) & 0xF) << "." << ((v >> 11) & 0xF)
        << " stage " << ((v >> 9) & 0x3) << " build " << (v & 0x1FF) << ")";
    return out.str();
}

std::string propertyValue(const RegistrationRecord& record, const RegistrationProperty& p) {
    const std::uint32_t key = p.key;
    if (key == fourCharCode("kind") && record.kind) return fourCharCodeText(*record.kind);
    if (key == fourCharCode("name")) return quoted(record.name);
    if (key == fourCharCode("catg")) return quoted(record.category);
    if (key == fourCharCode("eMNA")) return quoted(record.matchName);
    if (auto code = record.codeEntries.find(key); code != record.codeEntries.end()) {
        return quoted(code->second);
    }
    auto pair = [](const VersionPair& v) {
        return std::to_string(v.major) + "." + std::to_string(v.minor);
    };
    if (key == fourCharCode("ePVR") && record.piplVersion) return pair(*record.piplVersion);
    if (key == fourCharCode("eSVR") && record.specVersion) return pair(*record.specVersion);
    if (key == fourCharCode("eVER") && record.effectVersion) {
        return versionText(*record.effectVersion);
    }
    if (key == fourCharCode("eINF") && record.infoFlags) return hex(*record.infoFlags);
    if (key == fourCharCode("eGLO") && record.outFlags) {
        return hex(static_cast<std::uint32_t>(*record.outFlags));
    }
    if (key == fourCharCode("eGL2") && record.outFlags2) {
        return hex(static_cast<std::uint32_t>(*record.outFlags2));
    }
    if (key == fourCharCode("aeFL") && record.reservedInfo) return hex(*record.reservedInfo);
    std::ostringstream bytes;
    bytes << p.data.size() << " bytes:";
    for (std::uint8_t b : p.data) bytes << " " << hex(b);
    return bytes.str();
}

int info(const PluginModule& module) {
    const RegistrationRecord& record = module.record();
    std::cout << "Registration record: " << record.properties.size() << " properties\n";
    int number = 0;
    for (const RegistrationProperty& p : record.properties) {
        std::printf("%3d  %-4s  %-28s %s\n", ++number, fourCharCodeText(p.key).c_str(),
                    propertyName(p.key), propertyValue(record, p).c_str());
    }
    EffectHost host(module);
    std::string about = host.about();
    for (char& c : about) {
        if (c == '\r') c = '\n';
    }
    std::cout << "\nAbout:\n" << about << "\n";
    return 0;
}

const char* typeName(PF_ParamType type) {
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

std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string flagsText(A_long flags, A_long known, const char* knownName) {
    if (flags == 0) return "none";
    std::string text = (flags & known) != 0 ? knownName : "";
    if ((flags & ~known) != 0) text += (text.empty() ? "" : "+") + hex(flags & ~known);
    return text;
}

// Choice `position` (from 1) of a popup's bar-separated list.
std::string choice(const char* names, A_long position) {
    std::istringstream list(names != nullptr ? names : "");
    std::string item;
    for (A_long i = 1; std::getline(list, item, '|'); ++i) {
        if (i == position) return item;
    }
    return "?";
}

int params(const PluginModule& module) {
    EffectHost host(module);
    host.start();
    std::printf("%-5s  %-22s %-12s %-40s %-14s %-9s %-8s %-16s %s\n", "index", "name", "type",
                "range", "default", "precision", "display", "flags", "ui");
    for (std::size_t i = 0; i < host.paramCount(); ++i) {
        const PF_ParamDef& d = host.param(static_cast<PF_ParamIndex>(i));
        std::string range = "-", dephault = "-", precision = "-", display = "-";
        switch (d.param_type) {
            case PF_Param_POPUP:
                range = "1.." + std::to_string(d.u.pd.num_choices) + " " +
                        quoted(d.u.pd.u.namesptr != nullptr ? d.u.pd.u.namesptr : "");
                dephault = std::to_string(d.u.pd.dephault) + " " +
                           quoted(choice(d.u.pd.u.namesptr, d.u.pd.dephault));
                break;
            case PF_Param_FLOAT_SLIDER:
                range = number(d.u.fs_d.valid_min) + ".." + number(d.u.fs_d.valid_max) +
                        " (slider " + number(d.u.fs_d.slider_min) + ".." +
                        number(d.u.fs_d.slider_max) + ")";
                dephault = number(d.u.fs_d.dephault);
                precision = std::to_string(d.u.fs_d.precision);
                display = flagsText(d.u.fs_d.display_flags, PF_ValueDisplayFlag_PERCENT, "percent");
                break;
            case PF_Param_CHECKBOX:
                range = "label " + quoted(d.u.bd.u.nameptr != nullptr ? d.u.bd.u.nameptr : "");
                dephault = d.u.bd.dephault != 0 ? "on" : "off";
                break;
            case PF_Param_ANGLE:
                dephault = number(d.u.ad.dephault / 65536.0) + " deg";
                break;
            default:
                break;
        }
        std::printf("%-5zu  %-22s %-12s %-40s %-14s %-9s %-8s %-16s %s\n", i,
                    quoted(d.name).c_str(), typeName(d.param_type), range.c_str(), dephault.c_str(),
                    precision.c_str(), display.c_str(),
                    flagsText(d.flags, PF_ParamFlag_CANNOT_TIME_VARY, "cannot-time-vary").c_str(),
                    flagsText(d.ui_flags, PF_PUI_DISABLED, "disabled").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    if (command != "info" && command != "params") {
        std::cerr << "pellux-host: unknown command \"" << command << "\".\n" << kUsage;
        return 2;
    }
    try {
        const PluginModule module = PluginModule::open(argv[2]);
        return command == "info" ? info(module) : params(module);
    } catch (const HostError& error) {
        std::cerr << "pellux-host: " << error.what() << "\n";
        return 1;
    }
}
