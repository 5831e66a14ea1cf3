// pellux-stretch: the Pellux Stretch effect at work outside a compositing
// application, through our host.
#include <cstdio>
#include <iostream>
#include <new>
#include <set>
#include <sstream>
#include <string>

#include "FfmpegSupport.h"
#include "HostStretcher.h"
#include "Interrupt.h"
#include "Invocation.h"
#include "Mapping.h"
#include "MediaKind.h"
#include "MemoryBudget.h"
#include "PelluxStretch_Version.h"
#include "PictureIO.h"
#include "Presets.h"
#include "SafeOutput.h"
#include "UsageError.h"
#include "VideoIO.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace fs = std::filesystem;
using namespace pellux::cli;
namespace host = pellux::host;

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// One line per message: libraries' texts can hold line breaks.
void report(const std::string& message) {
    std::string line;
    for (char c : message) {
        if (c == '\n') {
            if (!line.empty() && line.back() != ' ') line += "; ";
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
    std::cerr << "pellux-stretch: " << line << "\n";
}

std::string choiceText(const char* names, A_long position) {
    std::istringstream list(names != nullptr ? names : "");
    std::string item;
    for (A_long i = 1; std::getline(list, item, '|'); ++i) {
        if (i == position) return item;
    }
    return "?";
}

const char* optionFor(PF_ParamIndex index) {
    for (const ControlOption& option : controlOptions()) {
        if (option.param == index) return option.key;
    }
    return nullptr;
}

// The effect module and the controls it declares, each read once: by the
// option parsing when a value needs checking, or by the command itself.
class Effect {
public:
    const host::PluginModule& module(const std::optional<fs::path>& plugin) {
        if (!module_) module_.emplace(host::PluginModule::open(locatePlugin(plugin)));
        return *module_;
    }

    const EffectControls& controls(const std::optional<fs::path>& plugin) {
        if (!controls_) {
            host::EffectHost started(module(plugin));
            started.start();
            controls_.emplace(declarations(started));
        }
        return *controls_;
    }

private:
    std::optional<host::PluginModule> module_;
    std::optional<EffectControls> controls_;
};

int runParams(const host::PluginModule& module) {
    host::EffectHost effect(module);
    effect.start();
    std::printf("%-5s %-20s %-22s %-12s %-38s %s\n", "index", "option", "name", "type", "range",
                "default");
    for (std::size_t i = 1; i < effect.paramCount(); ++i) {
        const PF_ParamDef& d = effect.param(static_cast<PF_ParamIndex>(i));
        const char* option = optionFor(static_cast<PF_ParamIndex>(i));
        std::string type, range = "-", dephault = "-";
        switch (d.param_type) {
            case PF_Param_POPUP:
                type = "popup";
                range = d.u.pd.u.namesptr != nullptr ? d.u.pd.u.namesptr : "";
                dephault = choiceText(d.u.pd.u.namesptr, d.u.pd.dephault);
                break;
            case PF_Param_FLOAT_SLIDER:
                type = "float slider";
                range =
                    formatNumber(d.u.fs_d.valid_min) + " to " + formatNumber(d.u.fs_d.valid_max);
                if (d.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) range += " %";
                dephault = formatNumber(d.u.fs_d.dephault);
                break;
            case PF_Param_CHECKBOX:
                type = "checkbox";
                range = "off|on";
                dephault = d.u.bd.dephault != 0 ? "on" : "off";
                break;
            case PF_Param_ANGLE:
                type = "angle";
                range = "degrees";
                dephault = formatNumber(d.u.ad.dephault / 65536.0);
                break;
            case PF_Param_GROUP_START:
                type = "group";
                break;
            case PF_Param_GROUP_END:
                type = "group end";
                break;
            default:
                type = "other";
                break;
        }
        // A group end's name is whatever the declaration before it left.
        const std::string name =
            d.param_type == PF_Param_GROUP_END ? "-" : std::string("\"") + d.name + "\"";
        std::printf("%-5zu %-20s %-22s %-12s %-38s %s\n", i,
                    option != nullptr ? (std::string("--") + option).c_str() : "-", name.c_str(),
                    type.c_str(), range.c_str(), dephault.c_str());
    }
    return 0;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

int runInfo(const host::PluginModule& module) {
    const host::RegistrationRecord& r = module.record();
    auto pair = [](const std::optional<host::VersionPair>& v) {
        return v ? std::to_string(v->major) + "." + std::to_string(v->minor) : std::string("-");
    };
    std::cout << "Module:          " << module.path().string() << "\n"
              << "Kind:            " << (r.kind ? host::fourCharCodeText(*r.kind) : "-") << "\n"
              << "Name:            " << r.name << "\n"
              << "Category:        " << r.category << "\n"
              << "Match name:      " << r.matchName << "\n";
    if (r.effectVersion) {
        const std::uint32_t v = *r.effectVersion;
        std::cout << "Version:         " << (v >> 19) << "." << ((v >> 15) & 0xF) << "."
                  << ((v >> 11) & 0xF) << " (stage " << ((v >> 9) & 0x3) << ", build "
                  << (v & 0x1FF) << ", " << hex(v) << ")\n";
    }
    std::cout << "PiPL version:    " << pair(r.piplVersion) << "\n"
              << "Effect API:      " << pair(r.specVersion) << "\n"
              << "Out-flags:       " << (r.outFlags ? hex(std::uint32_t(*r.outFlags)) : "-") << "\n"
              << "Out-flags 2:     " << (r.outFlags2 ? hex(std::uint32_t(*r.outFlags2)) : "-")
              << "\n"
              << "Info flags:      " << (r.infoFlags ? hex(*r.infoFlags) : "-") << "\n";
    for (const auto& [key, entry] : r.codeEntries) {
        std::cout << "Entry point:     " << entry << " (" << host::fourCharCodeText(key) << ")\n";
    }
    host::EffectHost effect(module);
    std::string about = effect.about();
    for (char& c : about) {
        if (c == '\r') c = '\n';
    }
    std::cout << "\nAbout:\n" << about << "\n";
    return 0;
}

// The controls that shape the mapping, as "key value" pairs; the visual aids
// do not shape it.
std::string mappingSettings(const Mapping& mapping, const EffectControls& controls) {
    std::string settings;
    const double format = valueOf(mapping.settings, STRETCH_OUTPUT_FORMAT).value_or(0);
    for (const Control& control : controls.all()) {
        const StretchParam param = control.option->param;
        if (control.kind == ControlKind::Switch || control.kind == ControlKind::Angle ||
            param >= STRETCH_COLORMAP_GROUP ||
            (param == STRETCH_CUSTOM_ASPECT && format != FORMAT_CUSTOM)) {
            continue;
        }
        const auto value = valueOf(mapping.settings, param);
        if (!value) continue;
        if (!settings.empty()) settings += ", ";
        settings += std::string(control.option->key) + " " + formatControlValue(control, *value);
    }
    return settings;
}

int runMap(const host::PluginModule& module, const EffectControls& controls,
           const Invocation& inv) {
    const Mapping mapping = observeMapping(module, inv);
    if (inv.command == Command::Map) {
        std::cout << mappingCsv(mapping);
    } else {
        writeTextFile(*inv.output,
                      mappingSvg(mapping,
                                 "Pellux Stretch mapping, " + std::to_string(inv.size->width) +
                                     " x " + std::to_string(inv.size->height),
                                 mappingSettings(mapping, controls)),
                      inv.overwrite);
    }
    return 0;
}

// One input and where its result goes.
struct Job {
    fs::path input;
    fs::path output;
};

std::vector<Job> planJobs(const Invocation& inv) {
    const fs::path& output = *inv.output;
    std::error_code error;
    const bool folder = inv.inputs.size() > 1 || fs::is_directory(output, error) ||
                        (!output.empty() && output.string().back() == '/');
    std::vector<Job> jobs;
    if (!folder) {
        jobs.push_back({inv.inputs.front(), output});
        return jobs;
    }
    if (!fs::is_directory(output, error)) {
        fs::create_directories(output, error);
        if (error) {
            throw UsageError("cannot create the output folder " + output.string() + " (" +
                             error.message() + ")");
        }
    }
    for (const fs::path& input : inv.inputs) jobs.push_back({input, output / input.filename()});
    return jobs;
}

void renderOne(const Job& job, const Invocation& inv, HostStretcher& stretcher) {
    const MediaType type = detectMediaType(job.input);
    PendingOutput pending(job.output, inv.overwrite, inv.inputs);
    try {
        if (type.kind == MediaKind::Picture) {
            stretchPicture(job.input, type.pictureFormat, pending.temporaryPath(), inv.depth,
                           stretcher);
        } else {
            VideoSettings settings;
            settings.codec = inv.codec;
            settings.crf = inv.crf;
            settings.frames = inv.frames;
            settings.depth = inv.depth;
            settings.threads = inv.threads;
            stretchVideo(job.input, pending.temporaryPath(), settings, stretcher);
        }
    } catch (const host::HostError& error) {
        // The host's messages say what went wrong but not with which input.
        throw JobError(job.input.string() + ": " + error.what());
    } catch (const WriteError& error) {
        throw pending.failure(error);
    } catch (const std::bad_alloc&) {
        throw JobError(job.input.string() + ": ran out of memory within the " +
                       memoryText(inv.maxMemory) +
                       " that --max-memory allows; raise it or use a lower --resolution");
    }
    checkInterrupt();
    pending.commit();
    std::cout << job.input.string() << " -> " << job.output.string() << "\n";
}

int runRender(Effect& effect, const Invocation& inv) {
    if (inv.savePreset) {
        checkOutputTarget(*inv.savePreset, inv.overwrite, inv.inputs);
        writeTextFile(*inv.savePreset, presetText(inv.controls, effect.controls(inv.plugin)),
                      inv.overwrite);
    }
    if (inv.inputs.empty()) return 0;
    limitProcessMemory(inv.maxMemory);
    HostStretcher stretcher(effect.module(inv.plugin), inv);
    const std::vector<Job> jobs = planJobs(inv);
    int failed = 0;
    std::set<fs::path> planned;
    for (const Job& job : jobs) {
        try {
            const fs::path normal = fs::absolute(job.output).lexically_normal();
            if (!planned.insert(normal).second) {
                throw UsageError(job.input.string() + " would be written to " +
                                 job.output.string() +
                                 " like an earlier input of the same name; render it separately");
            }
            renderOne(job, inv, stretcher);
        } catch (const Interrupted&) {
            throw;
        } catch (const std::exception& error) {
            report(error.what());
            ++failed;
        }
    }
    if (failed > 0 && jobs.size() > 1) {
        report(std::to_string(failed) + " of " + std::to_string(jobs.size()) +
               " inputs failed; the others were written");
    }
    return failed > 0 ? kExitFailed : 0;
}

}  // namespace

int main(int argc, char** argv) {
    installInterruptHandler();
    captureFfmpegLog();
    try {
        Effect effect;
        const Invocation inv = parseInvocation(
            std::vector<std::string>(argv + 1, argv + argc),
            [&effect](const std::optional<fs::path>& plugin) -> const EffectControls& {
                return effect.controls(plugin);
            });
        switch (inv.command) {
            case Command::Help:
                std::cout << usageText();
                return 0;
            case Command::Version:
                std::cout << "pellux-stretch " << PELLUX_MAJOR_VERSION << "."
                          << PELLUX_MINOR_VERSION << "." << PELLUX_BUG_VERSION << "\n";
                return 0;
            case Command::Render:
                return runRender(effect, inv);
            case Command::Params:
                return runParams(effect.module(inv.plugin));
            case Command::Info:
                return runInfo(effect.module(inv.plugin));
            case Command::Map:
            case Command::Plot:
                return runMap(effect.module(inv.plugin), effect.controls(inv.plugin), inv);
        }
    } catch (const Interrupted&) {
        report("interrupted; the unfinished output was removed");
        return kExitInterrupted;
    } catch (const UsageError& error) {
        report(error.what());
        return kExitUsage;
    } catch (const std::exception& error) {
        report(error.what());
        return kExitFailed;
    }
    return 0;
}
