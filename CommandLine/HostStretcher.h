// The effect run through our host, as the picture and video paths use it:
// the module is loaded as a host loads it (registration record, entry point,
// command sequence) and the user's controls are set by parameter index.
#pragma once

#include <filesystem>
#include <memory>

#include "FrameStretcher.h"
#include "Invocation.h"
#include "pellux_host/EffectHost.h"
#include "pellux_host/PluginModule.h"

namespace pellux::cli {

// The module to load: --plugin, else $PELLUX_PLUGIN, else PelluxStretch.so
// beside the executable, else the installed module at its place relative to
// the executable (../lib/pellux-stretch/ by default), else, for the program in
// the build tree only, the module the build made. Throws UsageError naming
// where it looked.
std::filesystem::path locatePlugin(const std::optional<std::filesystem::path>& option);

host::HostOptions hostOptions(const Invocation& invocation);

// Sets every control the user gave. The host would clamp a value outside the
// range the effect declares; such a value is refused instead, naming the
// declared range. Throws UsageError.
void applyControls(host::EffectHost& host, const ControlValues& values);

class HostStretcher : public FrameStretcher {
public:
    // Starts the effect (global setup, parameter setup, UI update) and sets
    // the controls.
    HostStretcher(const host::PluginModule& module, const Invocation& invocation);

    Size outputSize(Size input, bool deep) override;
    Frame stretch(const Frame& input) override;

    host::EffectHost& host() { return *host_; }

private:
    std::unique_ptr<host::EffectHost> host_;
};

host::World toWorld(const Frame& frame);
Frame toFrame(const host::World& world);

}  // namespace pellux::cli
