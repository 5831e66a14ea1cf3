// pellux-stretch: the Pellux Stretch effect at work outside a compositing
// application, through our host.
#include <iostream>
#include <new>
#include <set>
#include <string>

#include "FfmpegSupport.h"
#include "HostStretcher.h"
#include "Interrupt.h"
#include "Invocation.h"
#include "Join.h"
#include "Mapping.h"
#include "MediaKind.h"
#include "MemoryBudget.h"
#include "PelluxStretch_Version.h"
#include "PictureIO.h"
#include "Piece.h"
#include "Plan.h"
#include "Presets.h"
#include "Preview.h"
#include "SafeOutput.h"
#include "UsageError.h"
#include "VideoIO.h"
#include "pellux_host/Describe.h"
#include "pellux_host/HostError.h"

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

// The option that sets parameter `index`, or "-".
std::string optionFor(PF_ParamIndex index) {
    for (const ControlOption& option : controlOptions()) {
        if (option.param == index) return std::string("--") + option.key;
    }
    return "-";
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

int runParams(const host::PluginModule& module, const EffectControls& controls) {
    host::EffectHost effect(module);
    effect.start();
    host::describeParameters(std::cout, effect, host::ParameterColumn{"option", optionFor});
    std::cout << "\nWithout --format, pellux-stretch renders " << formatDefault(&controls) << ".\n";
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

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A job's message naming the output the user gave where it names the hidden
// temporary file that stands in for it until the job is done: the libraries'
// messages name the file they were handed, by its path or by its name.
std::string namingTheOutput(std::string message, const PendingOutput& pending) {
    replaceAll(message, pending.temporaryPath().string(), pending.target().string());
    replaceAll(message, pending.temporaryPath().filename().string(),
               pending.target().filename().string());
    return message;
}

void renderOne(const Job& job, const Invocation& inv, HostStretcher& stretcher) {
    const MediaType type = detectMediaType(job.input);
    // Both writers choose the format by the extension.
    if (job.output.extension().empty()) {
        throw JobError(job.output.string() +
                       " has no extension to tell the output's format; end it with .png, .jpg, "
                       ".tif, .exr or .dpx for a picture, or .mp4, .mov or .mkv for a video");
    }
    PendingOutput pending(job.output, inv.overwrite, inv.inputs);
    try {
        if (type.kind == MediaKind::Picture) {
            PictureSettings settings;
            settings.depth = inv.depth;
            settings.allowDamaged = inv.allowDamaged;
            for (const std::string& warning : stretchPicture(
                     job.input, type.pictureFormat, pending.temporaryPath(), settings, stretcher)) {
                report("warning: " + warning);
            }
        } else {
            VideoSettings settings;
            settings.encoder.codec = inv.codec;
            settings.encoder.crf = inv.crf;
            settings.encoder.preset = inv.encoderPreset;
            settings.encoder.bitrate = inv.bitrate;
            settings.frames = inv.frames;
            settings.pieceSettings = renderSettings(inv);
            settings.depth = inv.depth;
            settings.threads = inv.threads;
            settings.allowDamaged = inv.allowDamaged;
            const VideoOutcome outcome =
                stretchVideo(job.input, pending.temporaryPath(), settings, stretcher);
            for (const std::string& warning : outcome.warnings) report("warning: " + warning);
        }
    } catch (const host::HostError& error) {
        // The host's messages say what went wrong but not with which input.
        throw JobError(job.input.string() + ": " + namingTheOutput(error.what(), pending));
    } catch (const WriteError& error) {
        throw pending.failure(error);
    } catch (const JobError& error) {
        throw JobError(namingTheOutput(error.what(), pending));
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
        for (const std::string& warning : inv.warnings) report("warning: " + warning);
        switch (inv.command) {
            case Command::Help: {
                // The controls' ranges and defaults are the effect's.
                const EffectControls* controls = nullptr;
                std::string unloaded;
                try {
                    controls = &effect.controls(inv.plugin);
                } catch (const std::exception& error) {
                    unloaded = error.what();
                }
                std::cout << helpText(inv.helpTopic, controls, unloaded);
                return 0;
            }
            case Command::Version:
                std::cout << "pellux-stretch " << PELLUX_MAJOR_VERSION << "."
                          << PELLUX_MINOR_VERSION << "." << PELLUX_BUG_VERSION << "\n";
                return 0;
            case Command::Render:
                return runRender(effect, inv);
            case Command::Params:
                return runParams(effect.module(inv.plugin), effect.controls(inv.plugin));
            case Command::Info:
                host::describeModule(std::cout, effect.module(inv.plugin));
                return 0;
            case Command::Map:
            case Command::Plot:
                return runMap(effect.module(inv.plugin), effect.controls(inv.plugin), inv);
            case Command::Preview:
                return runPreview(effect.module(inv.plugin), effect.controls(inv.plugin), inv,
                                  report);
            case Command::Plan: {
                const FrameIndex index = FrameIndex::read(inv.inputs.front());
                const PlanRequest request{inv.pieces.value_or(0), inv.pieceFrames.value_or(0)};
                std::cout << planText(index, planSpans(index, request), inv.json);
                return 0;
            }
            case Command::Join:
                for (const std::string& warning :
                     joinPieces(inv.inputs, *inv.output, inv.overwrite, inv.allowDamaged)) {
                    report("warning: " + warning);
                }
                return 0;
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
