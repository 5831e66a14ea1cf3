// A probe effect linked into the host tests: its entry point hands every
// command to whatever the test installed, so that a test can call the host's
// callbacks and suites from inside a command exactly as an effect does.
#pragma once

#include <functional>

#include "HostEffect.h"
#include "HostSuites.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

namespace host_test {

using Handler = std::function<PF_Err(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*)>;

// Installs `handler` for the lifetime of the object; without one every
// command answers 0.
class Probe {
public:
    explicit Probe(Handler handler);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
};

// The probe as a module, with a valid registration record.
const pellux::host::PluginModule& probeModule();

// Runs `body` inside one command sent to `host` (About), so that it may use
// the callbacks and suites; returns what body returns.
PF_Err insideCommand(pellux::host::EffectHost& host, const std::function<PF_Err(PF_InData*)>& body);

// A suite acquired from in_data's basic suite; nullptr when refused.
template <class Suite>
const Suite* acquire(PF_InData* in, const char* name, A_long version) {
    const void* suite = nullptr;
    return in->pica_basicP->AcquireSuite(name, version, &suite) == 0
               ? static_cast<const Suite*>(suite)
               : nullptr;
}

// Declaration records as an effect fills them.
PF_ParamDef popup(A_long id, const char* name, A_short choices, A_short dephault,
                  const char* names);
PF_ParamDef slider(A_long id, const char* name, float min, float max, float dephault);
PF_ParamDef checkbox(A_long id, const char* name, const char* label);
PF_ParamDef angle(A_long id, const char* name, PF_Fixed dephault);

}  // namespace host_test
