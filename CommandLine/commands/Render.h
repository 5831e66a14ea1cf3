// pellux-stretch render: every input through the effect into its output,
// and the preset the controls make (--save-preset).
#pragma once

#include "Invocation.h"
#include "LoadedEffect.h"

namespace pellux::cli {

// Renders each input in turn; one that fails is reported and the others go
// on. Returns kExitFailed when any failed, else 0.
int runRender(LoadedEffect& effect, const Invocation& inv);

}  // namespace pellux::cli
