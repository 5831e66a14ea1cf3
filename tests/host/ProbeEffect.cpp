/*
 * Routes each plug-in command to one handler slot shared by the whole process, and fills parameter
 * records for tests. A Probe sets the slot and empties it when destroyed; the entry point behind
 * probeModule() reads the slot on each command, so hosts made from that module all reach the same
 * handler. insideCommand() joins the two: it installs a short-lived probe, sends one command and
 * returns the host's answer.
 */
#include "ProbeEffect.h"

#include <cstring>

namespace host_test {

using namespace pellux::host;

namespace {

Handler& installed() {
    static Handler handler;
    return handler;
}

PF_Err probeEntry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                  PF_LayerDef* output, void*) {
    // An empty slot counts as success, so a host that outlives its probe can still send its
    // closing commands.
    return installed() ? installed()(cmd, in, out, params, output) : PF_Err_NONE;
}

}  // namespace

Probe::Probe(Handler handler) { installed() = std::move(handler); }
// Empties the slot instead of restoring an earlier handler, so probes do not nest.
Probe::~Probe() { installed() = nullptr; }

const PluginModule& probeModule() {
    static const PluginModule module = [] {
        RegistrationRecord record;
        record.kind = pellux::registration::kKindEffect;
        record.name = "Probe";
        record.category = "Tests";
        record.matchName = "Probe";
        record.piplVersion = VersionPair{2, 0};
        record.specVersion = VersionPair{13, 9};
        record.effectVersion = 1;
        record.outFlags = 0;
        record.outFlags2 = 0;
        return PluginModule::inProcess(probeEntry, record);
    }();
    return module;
}

PF_Err insideCommand(EffectHost& host, const std::function<PF_Err(PF_InData*)>& body) {
    // Capturing body by reference is enough, because the probe is gone before this function
    // returns.
    Probe probe(
        [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*) { return body(in); });
    PF_OutData out{};
    return host.send(PF_Cmd_ABOUT, out);
}

PF_ParamDef popup(A_long id, const char* name, A_short choices, A_short dephault,
                  const char* names) {
    PF_ParamDef def{};
    def.param_type = PF_Param_POPUP;
    std::strcpy(def.name, name);
    def.uu.id = id;
    def.u.pd.num_choices = choices;
    def.u.pd.dephault = dephault;
    def.u.pd.value = dephault;
    def.u.pd.u.namesptr = names;
    return def;
}

PF_ParamDef slider(A_long id, const char* name, float min, float max, float dephault) {
    PF_ParamDef def{};
    def.param_type = PF_Param_FLOAT_SLIDER;
    std::strcpy(def.name, name);
    def.uu.id = id;
    def.u.fs_d.valid_min = def.u.fs_d.slider_min = min;
    def.u.fs_d.valid_max = def.u.fs_d.slider_max = max;
    def.u.fs_d.dephault = dephault;
    def.u.fs_d.value = dephault;
    return def;
}

PF_ParamDef checkbox(A_long id, const char* name, const char* label) {
    PF_ParamDef def{};
    def.param_type = PF_Param_CHECKBOX;
    std::strcpy(def.name, name);
    def.uu.id = id;
    def.u.bd.u.nameptr = label;
    return def;
}

PF_ParamDef angle(A_long id, const char* name, PF_Fixed dephault) {
    PF_ParamDef def{};
    def.param_type = PF_Param_ANGLE;
    std::strcpy(def.name, name);
    def.uu.id = id;
    def.u.ad.dephault = dephault;
    return def;
}

}  // namespace host_test
