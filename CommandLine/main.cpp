// pellux-stretch: the Pellux Stretch effect at work outside a compositing
// application, through our host. Reads the command line and hands it to
// the command it names.
#include "ClusterCommands.h"
#include "EffectCommands.h"
#include "FfmpegSupport.h"
#include "Interrupt.h"
#include "Invocation.h"
#include "LoadedEffect.h"
#include "Preview.h"
#include "Render.h"
#include "Report.h"
#include "UsageError.h"

namespace fs = std::filesystem;
using namespace pellux::cli;

namespace {

int run(LoadedEffect& effect, const Invocation& inv) {
    switch (inv.command) {
        case Command::Help:
            return runHelp(effect, inv);
        case Command::Version:
            return runVersion();
        case Command::Render:
            return runRender(effect, inv);
        case Command::Params:
            return runParams(effect, inv);
        case Command::Info:
            return runInfo(effect, inv);
        case Command::Map:
        case Command::Plot:
            return runMap(effect, inv);
        case Command::Preview:
            return runPreview(effect.module(inv.plugin), effect.controls(inv.plugin), inv, report);
        case Command::Plan:
            return runPlan(inv);
        case Command::Join:
            return runJoin(inv);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    installInterruptHandler();
    captureFfmpegLog();
    try {
        LoadedEffect effect;
        const Invocation inv = parseInvocation(
            std::vector<std::string>(argv + 1, argv + argc),
            [&effect](const std::optional<fs::path>& plugin) -> const EffectControls& {
                return effect.controls(plugin);
            });
        for (const std::string& warning : inv.warnings) report("warning: " + warning);
        return run(effect, inv);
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
}
