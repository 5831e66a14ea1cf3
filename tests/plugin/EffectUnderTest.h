// The effect linked into the test program, run through our host.
#pragma once

#include <string>

#include "HostEffect.h"
#include "PelluxStretch.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                 PF_ParamDef* params[], PF_LayerDef* output, void* extra);

namespace plugin_test {

// The in-process module: our entry point with the registration record the
// build embeds for this platform.
const pellux::host::PluginModule& effectModule();

// The error number of a command run through one of the host's typed
// commands, or 0 when it succeeded. The CommandError's message (with the
// effect's own text) goes to `message` when given.
template <typename Command>
PF_Err commandError(Command&& command, std::string* message = nullptr) {
    try {
        command();
    } catch (const pellux::host::CommandError& error) {
        if (message != nullptr) *message = error.what();
        return error.code();
    }
    return PF_Err_NONE;
}

}  // namespace plugin_test
