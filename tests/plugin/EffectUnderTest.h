// The effect linked into the test program, run through our host.
#pragma once

#include "HostEffect.h"
#include "PelluxStretch.h"
#include "pellux_host/PluginModule.h"

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                 PF_ParamDef* params[], PF_LayerDef* output, void* extra);

namespace plugin_test {

// The in-process module: our entry point with the registration record the
// build embeds for this platform.
const pellux::host::PluginModule& effectModule();

}  // namespace plugin_test
