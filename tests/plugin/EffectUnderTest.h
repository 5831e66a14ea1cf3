// The effect linked into the test program, run through our host.
#pragma once

#include "HostEffect.h"
#include "PelluxStretch.h"
#include "pellux_host/PluginModule.h"

namespace plugin_test {

// The in-process module: our entry point with the registration record the
// build embeds for this platform.
const pellux::host::PluginModule& effectModule();

}  // namespace plugin_test
