/*
 * Stands between a host and an effect by offering an in-process module whose entry point passes
 * each command to the interposer active on the calling thread, which lets a rewrite function alter
 * the call before the effect sees it. Ordinary commands have their parameter array rebuilt as a
 * list. Smart commands carry no array, so the records are collected through the host's checkout
 * callbacks, rewritten, and then served to the effect by substitute callbacks. Those callbacks are
 * plain functions and reach their data through thread-local state, so pre-render and the render
 * that follows it must run on the thread that made the interposer.
 */
#include "pellux_host/Interposer.h"

#include <cstring>
#include <set>
#include <utility>

#include "pellux_host/HostError.h"
#include "pixels/Pixels.h"

namespace pellux::host {

namespace {

// The interposer whose host sends commands on this thread: the rewriting
// entry point is a plain function and finds its interposer here.
thread_local const Interposer* t_active = nullptr;

// Commands without an output buffer are reported to the rewrite as 8-bit.
Depth depthOrEight(const PF_LayerDef* world) {
    return world == nullptr ? Depth::Eight : depthOf(*world);
}

// The records a smart command's rewrite saw, which the effect's checkouts
// are answered from; the ids the effect checked its input out under in
// pre-render, kept for the render that follows on this thread.
struct SmartRecords {
    // Indexed by parameter index; record 0 is the input layer.
    std::vector<PF_ParamDef> defs;
    std::vector<bool> present;  // false where the rewrite took a record away
    // Points into defs[0], so defs must not be resized or replaced once this is set.
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    // The host's own callbacks, kept so that the noted layer checkout can forward to them.
    PF_PreRenderCallbacks hostPreRender{};
};
// Points at records on the stack of the running call and is null while no smart command is with
// the effect.
thread_local SmartRecords* t_records = nullptr;
thread_local std::set<A_long> t_inputIds;

// A command sent from a thread without an active interposer ends here with an error, and the
// effect is not entered.
PF_Err interposedEntry(PF_Cmd command, PF_InData* inData, PF_OutData* outData,
                       PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
    if (t_active == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    return t_active->call(command, inData, outData, params, output, extra);
}

// Hands out a copy of the rewritten record. The requested time is ignored: the records were taken
// at the frame's current time, and that is what any request gets.
PF_Err checkoutRewritten(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long,
                         PF_ParamDef* param) {
    if (t_records == nullptr || param == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= t_records->defs.size() ||
        !t_records->present[static_cast<std::size_t>(index)]) {
        return PF_Err_INVALID_INDEX;
    }
    *param = t_records->defs[static_cast<std::size_t>(index)];
    return PF_Err_NONE;
}

// Nothing to release, since the checkout gave the effect its own copy.
PF_Err checkinRewritten(PF_ProgPtr, PF_ParamDef*) { return PF_Err_NONE; }

// The host still decides whether the checkout succeeds. Only successful checkouts of parameter 0
// are noted, because the render will ask the host for pixels under exactly these ids.
PF_Err checkoutLayerNoted(PF_ProgPtr ref, PF_ParamIndex index, A_long id,
                          const PF_RenderRequest* req, A_long time, A_long step, A_u_long scale,
                          PF_CheckoutResult* result) {
    if (t_records == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    const PF_Err err =
        t_records->hostPreRender.checkout_layer(ref, index, id, req, time, step, scale, result);
    if (!err && index == 0) t_inputIds.insert(id);
    return err;
}

// Answers with the same world whatever the id. The result is null, without an error, when the
// rewrite took the input record away.
PF_Err inputRewritten(PF_ProgPtr, A_long, PF_EffectWorld** pixels) {
    if (t_records == nullptr || pixels == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = t_records->input;
    return PF_Err_NONE;
}

PF_Err checkinRewrittenInput(PF_ProgPtr, A_long) { return PF_Err_NONE; }

PF_Err outputRewritten(PF_ProgPtr, PF_EffectWorld** world) {
    if (t_records == nullptr || world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *world = t_records->output;
    return PF_Err_NONE;
}

// Restores the thread's records however the call ends.
class RecordsScope {
public:
    explicit RecordsScope(SmartRecords* records) : previous_(t_records) { t_records = records; }
    ~RecordsScope() { t_records = previous_; }
    RecordsScope(const RecordsScope&) = delete;
    RecordsScope& operator=(const RecordsScope&) = delete;

private:
    SmartRecords* previous_;
};

}  // namespace

// If this throws, the destructor does not run, so the interposer already active on the thread
// stays registered.
Interposer::Interposer(const PluginModule& effect, CallRewrite rewrite)
    : effect_(effect.entryPoint()),
      rewrite_(std::move(rewrite)),
      module_(PluginModule::inProcess(&interposedEntry, effect.record())) {
    if (t_active != nullptr) {
        throw HostError("Another interposer is active on this thread; use one at a time.");
    }
    t_active = this;
    t_inputIds.clear();
}

// Clears the slot of the thread it runs on, so an interposer has to be destroyed on the thread
// that made it.
Interposer::~Interposer() { t_active = nullptr; }

PF_Err Interposer::call(PF_Cmd command, PF_InData* inData, PF_OutData* outData,
                        PF_ParamDef* params[], PF_LayerDef* output, void* extra) const {
    // The rewrite and the effect work on a copy, so replaced callbacks and changed fields do not
    // reach the host's record. outData is the host's own.
    PF_InData in = *inData;
    std::vector<PF_ParamDef*> list;
    const bool smart = command == PF_Cmd_SMART_PRE_RENDER || command == PF_Cmd_SMART_RENDER;
    if (!smart || extra == nullptr) {
        for (PF_ParamDef** p = params; p != nullptr && *p != nullptr; ++p) list.push_back(*p);
        InterposedCall interposed{command, in, *outData, list, output, depthOrEight(output)};
        if (rewrite_) rewrite_(interposed);
        // The terminating null was left out while the rewrite ran, so that it saw only real
        // records; the effect needs it back to find the end.
        list.push_back(nullptr);
        return effect_(command, &in, outData, list.data(), output, extra);
    }

    SmartRecords records;
    records.defs.resize(static_cast<std::size_t>(in.num_params > 0 ? in.num_params : 0));
    for (std::size_t i = 0; i < records.defs.size(); ++i) {
        // Each record is checked in again at once and only the copy is kept, so an early return
        // leaves no parameter checked out.
        if (PF_Err err = in.inter.checkout_param(in.effect_ref, static_cast<PF_ParamIndex>(i),
                                                 in.current_time, in.time_step, in.time_scale,
                                                 &records.defs[i])) {
            return err;
        }
        in.inter.checkin_param(in.effect_ref, &records.defs[i]);
    }
    PF_PreRenderExtra preRender{};
    PF_PreRenderCallbacks preCallbacks{};
    PF_SmartRenderExtra render{};
    PF_SmartRenderCallbacks renderCallbacks{};
    PF_LayerDef* smartOutput = nullptr;
    if (command == PF_Cmd_SMART_PRE_RENDER) {
        preRender = *static_cast<PF_PreRenderExtra*>(extra);
        records.hostPreRender = *preRender.cb;
        preCallbacks = *preRender.cb;
        preCallbacks.checkout_layer = checkoutLayerNoted;
        preRender.cb = &preCallbacks;
        extra = &preRender;
        // A new pre-render starts a new frame; ids left from the previous one would make the
        // render ask for pixels this frame never checked out.
        t_inputIds.clear();
    } else {
        render = *static_cast<PF_SmartRenderExtra*>(extra);
        // The host's input and output, taken now so that the rewrite sees
        // them; the effect's own checkouts are then answered from here.
        for (A_long id : t_inputIds) {
            PF_EffectWorld* world = nullptr;
            if (PF_Err err = render.cb->checkout_layer_pixels(in.effect_ref, id, &world)) {
                return err;
            }
            // When the effect used several ids, the last one in ascending order that yields a
            // world supplies the input shown to the rewrite.
            if (world != nullptr) records.defs[0].u.ld = *world;
        }
        if (PF_Err err = render.cb->checkout_output(in.effect_ref, &smartOutput)) return err;
        renderCallbacks = *render.cb;
        renderCallbacks.checkout_layer_pixels = inputRewritten;
        renderCallbacks.checkin_layer_pixels = checkinRewrittenInput;
        renderCallbacks.checkout_output = outputRewritten;
        render.cb = &renderCallbacks;
        extra = &render;
    }
    // The list points into records.defs, which therefore must keep its storage until the rewritten
    // records have been copied out below.
    for (PF_ParamDef& def : records.defs) list.push_back(&def);
    PF_LayerDef* rewrittenOutput = smartOutput;
    // Pre-render has no output yet, so the rewrite gets a null output and a depth of eight there.
    InterposedCall interposed{
        command, in, *outData, list, rewrittenOutput, depthOrEight(smartOutput)};
    if (rewrite_) rewrite_(interposed);
    // The rewrite may have shortened the list or taken records away: the
    // effect's checkouts of them fail.
    std::vector<PF_ParamDef> rewritten(list.size());
    records.present.assign(list.size(), false);
    // Positions are kept, so a removed record leaves a gap instead of shifting the later ones.
    // With three records and the second set to null, present becomes true, false, true: checking
    // out index 1 fails, and index 2 still gives the third record.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == nullptr) continue;
        rewritten[i] = *list[i];
        records.present[i] = true;
    }
    // Replaced only after the copying, since the list's pointers may lead into the old storage.
    // The input pointer is taken afterwards so that it refers to the final records.
    records.defs = std::move(rewritten);
    records.input = records.defs.empty() || !records.present[0] ? nullptr : &records.defs[0].u.ld;
    records.output = rewrittenOutput;
    // Swapped in after the rewrite has returned, so a rewrite that checks out parameters itself
    // still reaches the host.
    in.inter.checkout_param = checkoutRewritten;
    in.inter.checkin_param = checkinRewritten;
    // Declared after the records and so destroyed before them: the thread's pointer is put back
    // while they still exist.
    RecordsScope scope(&records);
    return effect_(command, &in, outData, nullptr, output, extra);
}

}  // namespace pellux::host
