/*
 * Opens the module and reads its controls on first use, then returns the same objects, whatever
 * plugin path a later call passes.
 */
#include "LoadedEffect.h"

#include "HostStretcher.h"
#include "pellux_host/EffectHost.h"

namespace pellux::cli {

const host::PluginModule& LoadedEffect::module(const std::optional<std::filesystem::path>& plugin) {
    if (!module_) module_.emplace(host::PluginModule::open(locatePlugin(plugin)));
    return *module_;
}

const EffectControls& LoadedEffect::controls(const std::optional<std::filesystem::path>& plugin) {
    // If starting the effect throws, controls_ stays empty and the next call tries again.
    if (!controls_) {
        host::EffectHost started(module(plugin));
        started.start();
        controls_.emplace(declarations(started));
    }
    return *controls_;
}

}  // namespace pellux::cli
