#include "pellux_host/Interposer.h"

#include <utility>

#include "pellux_host/HostError.h"

namespace pellux::host {

namespace {

// The interposer whose host sends commands on this thread: the rewriting
// entry point is a plain function and finds its interposer here.
thread_local const Interposer* t_active = nullptr;

PF_Err interposedEntry(PF_Cmd command, PF_InData* inData, PF_OutData* outData,
                       PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    if (t_active == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    return t_active->call(command, inData, outData, params, output, extra);
}

}  // namespace

Interposer::Interposer(const PluginModule& effect, CallRewrite rewrite)
    : effect_(effect.entryPoint()),
      rewrite_(std::move(rewrite)),
      module_(PluginModule::inProcess(&interposedEntry, effect.record())) {
    if (t_active != nullptr) {
        throw HostError("Another interposer is active on this thread; use one at a time.");
    }
    t_active = this;
}

Interposer::~Interposer() { t_active = nullptr; }

PF_Err Interposer::call(PF_Cmd command, PF_InData* inData, PF_OutData* outData,
                        PF_ParamDef* params[], PF_LayerDef* output, void* extra) const {
    PF_InData in = *inData;
    std::vector<PF_ParamDef*> list;
    for (PF_ParamDef** p = params; p != nullptr && *p != nullptr; ++p) list.push_back(*p);
    InterposedCall interposed{command, in, *outData, list, output};
    if (rewrite_) rewrite_(interposed);
    list.push_back(nullptr);
    return effect_(command, &in, outData, list.data(), output, extra);
}

}  // namespace pellux::host
