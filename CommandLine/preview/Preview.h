// pellux-stretch preview: a page served on 127.0.0.1 that shows one input as
// the effect stretches it, with the effect's controls, and renders again
// through the effect module and our host whenever a control moves.
#pragma once

#include <functional>
#include <string>

#include "Controls.h"
#include "Invocation.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

// Serves the page until Ctrl-C (or SIGTERM) and returns 0 then. Prints the
// page's address on standard output once it can be opened, and tells the
// user through `report` what it serves, what reading the input warned of and
// when it stops. Throws UsageError or JobError when the input cannot be shown
// or the port cannot be had.
int runPreview(const host::PluginModule& module, const EffectControls& controls,
               const Invocation& invocation, const std::function<void(const std::string&)>& report);

}  // namespace pellux::cli
