// The commands that tell about the effect: help, --version, params, info,
// and the mapping (map, plot).
#pragma once

#include "Invocation.h"
#include "LoadedEffect.h"

namespace pellux::cli {

// Each returns the program's exit status.
int runHelp(LoadedEffect& effect, const Invocation& inv);
int runVersion();
int runParams(LoadedEffect& effect, const Invocation& inv);
int runInfo(LoadedEffect& effect, const Invocation& inv);
int runMap(LoadedEffect& effect, const Invocation& inv);  // map and plot

}  // namespace pellux::cli
