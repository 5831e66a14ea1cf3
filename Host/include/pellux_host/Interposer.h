// Fault injection for what no well-behaved host hands an effect: an entry
// point placed between our host and the effect that rewrites each command's
// records before the effect sees them (parameter values and the length of
// the parameter list, in-data fields, the output world), as a damaged
// project, an expression or an unusual host would deliver them.
//
//     Interposer hostile(effectModule, [](InterposedCall& call) {
//         if (call.command == PF_Cmd_RENDER) call.inData.downsample_x = {1, 0};
//     });
//     EffectHost host(hostile.module());  // made after, destroyed before
//
// Smart pre-render and smart render carry no parameter list: there the
// interposer checks the parameters out of the host first (the input layer's
// slot holding the world the host hands for the input, and `output` the
// host's output world, in smart render) and answers the effect's checkouts
// with the rewritten records.
//
// The host must send its commands on the thread that made the interposer,
// while the interposer lives; one interposer per thread at a time.
#pragma once

#include <functional>
#include <vector>

#include "HostEffect.h"
#include "pellux_host/Depth.h"
#include "pellux_host/PluginModule.h"

namespace pellux::host {

// One command on its way to the effect. Everything here is this call's own
// copy, apart from what the parameter pointers and the output point to,
// which the host made for this call alone.
struct InterposedCall {
    PF_Cmd command;
    PF_InData& inData;
    PF_OutData& outData;
    // The parameter list without its closing null, which is added back.
    std::vector<PF_ParamDef*>& params;
    PF_LayerDef*& output;
    // The depth of the host's output world, which its record alone does not
    // tell (a float world carries no flag); Eight when there is no output.
    Depth outputDepth;
};

using CallRewrite = std::function<void(InterposedCall&)>;

class Interposer {
public:
    // Throws HostError when another interposer is active on this thread.
    Interposer(const PluginModule& effect, CallRewrite rewrite);
    ~Interposer();
    Interposer(const Interposer&) = delete;
    Interposer& operator=(const Interposer&) = delete;

    // The effect behind the rewriting entry point, with its own record.
    const PluginModule& module() const { return module_; }

    // Passes one command through the rewrite to the effect.
    PF_Err call(PF_Cmd command, PF_InData* inData, PF_OutData* outData, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) const;

private:
    PF_EntryPointFunc effect_;
    CallRewrite rewrite_;
    PluginModule module_;
};

}  // namespace pellux::host
