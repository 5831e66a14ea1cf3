/*
 * Answers questions about the effect by loading it through the shared LoadedEffect and printing
 * what it declares or does. The version needs no effect, and help manages without one. Only the
 * mapping can go to a file, as a drawing.
 */
#include "EffectCommands.h"

#include <iostream>

#include "Help.h"
#include "Mapping.h"
#include "PelluxStretch_Version.h"
#include "SafeOutput.h"
#include "pellux_host/Describe.h"

namespace pellux::cli {

namespace {

// The option that sets parameter `index`, or "-".
std::string optionFor(PF_ParamIndex index) {
    const ControlOption* option = controlOptionFor(static_cast<StretchParam>(index));
    return option != nullptr ? std::string("--") + option->key : "-";
}

}  // namespace

int runHelp(LoadedEffect& effect, const Invocation& inv) {
    // The controls' ranges and defaults are the effect's.
    const EffectControls* controls = nullptr;
    std::string unloaded;
    // Help must work without a loadable effect, so the failure is kept as text and helpText gets
    // null controls with it. Otherwise the pointer refers to the object LoadedEffect keeps, which
    // outlives this call.
    try {
        controls = &effect.controls(inv.plugin);
    } catch (const std::exception& error) {
        unloaded = error.what();
    }
    std::cout << helpText(inv.helpTopic, controls, unloaded);
    return 0;
}

int runVersion() {
    std::cout << "pellux-stretch " << PELLUX_MAJOR_VERSION << "." << PELLUX_MINOR_VERSION << "."
              << PELLUX_BUG_VERSION << "\n";
    return 0;
}

int runParams(LoadedEffect& effect, const Invocation& inv) {
    host::EffectHost started(effect.module(inv.plugin));
    started.start();
    // optionFor fills the extra column, with "-" for parameters that no option sets.
    host::describeParameters(std::cout, started, host::ParameterColumn{"option", optionFor});
    std::cout << "\nWithout --format, pellux-stretch renders "
              << formatDefault(&effect.controls(inv.plugin)) << ".\n";
    return 0;
}

int runInfo(LoadedEffect& effect, const Invocation& inv) {
    host::describeModule(std::cout, effect.module(inv.plugin));
    return 0;
}

// Every command other than Map takes the drawing branch, which needs both inv.output and
// stretch.size to be set.
int runMap(LoadedEffect& effect, const Invocation& inv) {
    const StretchSettings& stretch = inv.settings.stretch;
    const Mapping mapping = observeMapping(effect.module(inv.plugin), stretch);
    if (inv.command == Command::Map) {
        std::cout << mappingCsv(mapping);
    } else {
        writeTextFile(*inv.output, mappingSvg(mapping, *stretch.size, effect.controls(inv.plugin)),
                      inv.overwrite);
    }
    return 0;
}

}  // namespace pellux::cli
